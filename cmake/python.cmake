# Finds what the Python module is built with: the interpreter, its headers and pybind11.
# Debian's pybind11-dev and python3-numpy serve Debian's own interpreter, /usr/bin/python3,
# so that one is used unless another is named (-DPython3_EXECUTABLE=...): a pyenv or venv
# python3 first on PATH would otherwise be taken. Sets TRAKLET_PYTHON_FOUND.
macro(traklet_find_python mode)
  if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 3.7 ${mode} COMPONENTS Interpreter Development.Module)
  set(TRAKLET_PYTHON_FOUND OFF)
  if(Python3_FOUND)
    find_package(pybind11 2.6 CONFIG ${mode})
    if(pybind11_FOUND)
      set(TRAKLET_PYTHON_FOUND ON)
    endif()
  endif()
endmacro()
