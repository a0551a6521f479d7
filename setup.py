# The Python module is built by the project's CMake (python/, TRAKLET_PYTHON) with the
# interpreter running pip, so it gets the library's own compile options; setuptools only
# packs the result. See pyproject.toml.
import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        out = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DTRAKLET_PYTHON=ON", "-DTRAKLET_GSTREAMER=OFF", "-DTRAKLET_SDL=OFF",
                        "-DTRAKLET_TOOLS=OFF", "-DTRAKLET_TESTS=OFF", "-DTRAKLET_BENCH=OFF",
                        "-DTRAKLET_INSTALL=OFF", "-DTRAKLET_WITH_ALSA=OFF",  # renders only
                        "-DPython3_EXECUTABLE=" + sys.executable, "-DTRAKLET_PYTHON_OUTPUT_DIR=" + out],
                       check=True)
        subprocess.run(["cmake", "--build", build, "--target", "traklet_python", "-j", str(os.cpu_count() or 1)],
                       check=True)


setup(ext_modules=[Extension("traklet", sources=[])], cmdclass={"build_ext": CMakeBuild})
