#!/usr/bin/env bash
# TRAKLET as a dependency, the way an application meets it:
#   1. the release build installed to a temporary prefix: header, static library, tools,
#      manual pages, CMake package and traklet.pc;
#   2. a shared build installed likewise: its dynamic symbols are exactly the calls
#      traklet.h declares, with a versioned SONAME;
#   3. tests/install/consumer (the README's program) built against them by find_package and by
#      pkg-config, and against the source tree by add_subdirectory (without ALSA): each
#      renders the demo song, byte for byte what quibrender renders;
#   4. the Debian packages from the shared build, installed into this system with dpkg,
#      their programs run from /usr/bin, the GStreamer plugin found by gst-inspect-1.0 and
#      the Python module imported by Debian's python3, then removed;
#   5. where they are built, in both prefixes: gst-inspect-1.0 finds trakletdec under the
#      prefix and its render equals quibrender's; Debian's python3 imports the module from
#      the prefix and renders the same; and `pip install --no-build-isolation .` builds the
#      module into a virtual environment without downloading anything.
# usage: install_test.sh SOURCE_DIR RELEASE_BUILD_DIR SHARED_BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
header_version=$(sed -n 's/^#define TRAKLET_VERSION_STRING "\(.*\)"$/\1/p' "$src/lib/traklet.h")
release=$(cd "$2" && pwd)
shared=$3
mkdir -p "$shared"
shared=$(cd "$shared" && pwd)
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d /tmp/traklet-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
demo=$src/example/demo.xm
seconds=20
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { printf -- '-- %s\n' "$*"; }
# Debian's interpreter: its NumPy and pybind11 are the ones the module is built against.
python=/usr/bin/python3

# What an application may see: the calls traklet.h declares.
declared=$(grep -oE '^TRAKLET_API [^(]*[ *]([a-z_][a-z0-9_]*)\(' "$src/lib/traklet.h" |
           sed -E 's/.*[ *]([a-z_][a-z0-9_]*)\($/\1/' | sort)
[ -n "$declared" ] || fail "no calls found in traklet.h"
# A call declared without TRAKLET_API would be hidden in the shared library.
undecorated=$(grep -E '^[A-Za-z_][^/#(]*[ *][a-z_][a-z0-9_]*\(' "$src/lib/traklet.h" |
              grep -vE '^(TRAKLET_API|typedef|struct|extern) ' || true)
[ -z "$undecorated" ] || fail "calls in traklet.h without TRAKLET_API: $undecorated"

check_install() {  # prefix, library file name
    local p=$1 lib
    lib=$(find "$p" -name "$2" -print -quit)
    [ -n "$lib" ] || fail "$p: no $2"
    for f in include/traklet.h bin/quibplay bin/quibrender share/man/man1/quibplay.1 \
             share/man/man1/quibrender.1; do
        [ -e "$p/$f" ] || fail "$p: $f missing"
    done
    find "$p" -path '*/cmake/traklet/traklet-config.cmake' | grep -q . || fail "$p: no CMake package"
    find "$p" -path '*/pkgconfig/traklet.pc' | grep -q . || fail "$p: no traklet.pc"
    # Only the public header, and it stands on its own.
    [ "$(find "$p/include" -type f)" = "$p/include/traklet.h" ] ||
        fail "$p: headers beyond traklet.h: $(find "$p/include" -type f | tr '\n' ' ')"
    echo '#include "traklet.h"' | g++ -std=c++11 -Wall -Wextra -Werror -fsyntax-only -x c++ -I"$p/include" - ||
        fail "$p: traklet.h does not compile on its own"
    man -l "$p/share/man/man1/quibplay.1" >/dev/null 2>&1 || [ ! -x "$(command -v man)" ] ||
        fail "quibplay.1 does not format"
}

same_as_reference() {  # label, raw file
    cmp "$work/reference.raw" "$2" >/dev/null || fail "$1: render differs from quibrender's"
    note "$1: $(stat -c %s "$2") bytes, equal to quibrender's"
}

pc_dir() { dirname "$(find "$1" -path '*/pkgconfig/traklet.pc' -print -quit)"; }

# The integrations a prefix holds: the GStreamer plugin (found by gst-inspect-1.0 through
# GST_PLUGIN_PATH, its render the reference's first seconds) and the Python module (imported
# through PYTHONPATH by Debian's python3, the same render). A build without them has none.
check_integrations() {  # prefix, label
    local p=$1 plugin module
    plugin=$(find "$p" -name libgsttraklet.so -print -quit)
    if [ -n "$plugin" ]; then
        # Whole output first: grep -q would close the pipe early (pipefail).
        inspected=$(GST_PLUGIN_PATH=$(dirname "$plugin") GST_REGISTRY="$work/registry-$2.bin" gst-inspect-1.0 trakletdec) ||
            fail "$2: gst-inspect-1.0 does not find trakletdec"
        grep -q "Filename *$plugin\$" <<<"$inspected" || fail "$2: gst-inspect-1.0's trakletdec is not $plugin"
        GST_PLUGIN_PATH=$(dirname "$plugin") GST_REGISTRY="$work/registry-$2.bin" gst-launch-1.0 -q \
            filesrc location="$demo" ! trakletdec ! audio/x-raw,format=S16LE,rate=44100 ! filesink location="$work/gst-$2.raw"
        cmp -n "$(stat -c %s "$work/reference.raw")" "$work/gst-$2.raw" "$work/reference.raw" >/dev/null ||
            fail "$2: the installed plugin renders differently"
        note "$2: gst-inspect-1.0 finds trakletdec in ${plugin#"$p"/}; its render equals quibrender's"
    fi
    module=$(find "$p" -name 'traklet.cpython-*.so' -print -quit)
    if [ -n "$module" ]; then
        (cd "$work" && PYTHONPATH=$(dirname "$module") $python - "$demo" "$work/reference.raw" "$module" <<'PY'
import sys, numpy, traklet
song, reference, module = sys.argv[1:]
assert traklet.__file__ == module, traklet.__file__
pcm = traklet.Song(song).render(seconds=20)
assert pcm.tobytes() == open(reference, "rb").read(), "the module renders differently"
PY
        ) || fail "$2: Debian's python3 does not import the module from the prefix, or it renders differently"
        note "$2: python3 imports traklet from ${module#"$p"/}; its render equals quibrender's"
    fi
}

# 1. The release build (static library), installed.
note "installing the release build"
cmake --install "$release" --prefix "$work/static" >/dev/null
check_install "$work/static" libtraklet.a
"$work/static/bin/quibrender" --seconds $seconds "$demo" - > "$work/reference.raw"
[ "$(stat -c %s "$work/reference.raw")" -eq $((seconds * 44100 * 4)) ] || fail "reference length"
check_integrations "$work/static" static

# 2. The shared library: exports, SONAME, install.
note "shared build"
cmake -S "$src" -B "$shared" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
  -DTRAKLET_TESTS=OFF -DTRAKLET_BENCH=OFF -DTRAKLET_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$shared" -j "$jobs" >/dev/null
so=$(find "$shared" -maxdepth 1 -name 'libtraklet.so.*.*.*' -print -quit)
[ -n "$so" ] || fail "no shared library built"
exported=$(nm -D --defined-only "$so" | awk '{print $NF}' | sort)
if [ "$exported" != "$declared" ]; then
    diff <(echo "$declared") <(echo "$exported") >&2 || true
    fail "exported symbols (right) differ from traklet.h's calls (left)"
fi
note "exports exactly the $(echo "$exported" | wc -l) calls of traklet.h"
soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
major_minor=${header_version%.*}
[ "$soname" = "libtraklet.so.$major_minor" ] || fail "SONAME '$soname'"
cmake --install "$shared" --prefix "$work/shared" >/dev/null
check_install "$work/shared" libtraklet.so
"$work/shared/bin/quibrender" --seconds $seconds "$demo" - | cmp - "$work/reference.raw" >/dev/null ||
    fail "the installed shared quibrender renders differently"
check_integrations "$work/shared" shared

# 3. The outside program, five ways. It is the README's example, which must compile as shown.
consumer=$src/tests/install/consumer
awk '/^## Using the library/ {in_section = 1} in_section && /^```cpp$/ {copy = 1; next}
     copy && /^```$/ {exit} copy' "$src/README.md" | cmp - "$consumer/render_raw.cpp" >/dev/null ||
    fail "README's library example differs from tests/install/consumer/render_raw.cpp"
for kind in static shared; do
    note "find_package, $kind"
    cmake -S "$consumer" -B "$work/fp-$kind" -DCMAKE_PREFIX_PATH="$work/$kind" >/dev/null
    cmake --build "$work/fp-$kind" >/dev/null
    "$work/fp-$kind/render_raw" "$demo" "$work/fp-$kind.raw" $seconds
    same_as_reference "find_package ($kind)" "$work/fp-$kind.raw"
done
note "pkg-config, static"
g++ -std=c++17 -o "$work/pc-static" "$consumer/render_raw.cpp" \
    $(PKG_CONFIG_PATH=$(pc_dir "$work/static") pkg-config --static --cflags --libs traklet)
"$work/pc-static" "$demo" "$work/pc-static.raw" $seconds
same_as_reference "pkg-config --static" "$work/pc-static.raw"
note "pkg-config, shared"
g++ -std=c++17 -o "$work/pc-shared" "$consumer/render_raw.cpp" \
    $(PKG_CONFIG_PATH=$(pc_dir "$work/shared") pkg-config --cflags --libs traklet)
readelf -d "$work/pc-shared" | grep -q "NEEDED.*libtraklet.so.$major_minor" || fail "pkg-config shared: not linked to libtraklet.so.$major_minor"
readelf -d "$work/pc-shared" | grep -q 'NEEDED.*libasound' && fail "pkg-config shared: links ALSA itself"
LD_LIBRARY_PATH=$(dirname "$(find "$work/shared" -name libtraklet.so -print -quit)") \
    "$work/pc-shared" "$demo" "$work/pc-shared.raw" $seconds
same_as_reference "pkg-config (shared)" "$work/pc-shared.raw"
note "add_subdirectory, without ALSA"
cmake -S "$consumer" -B "$work/sub" -DTRAKLET_SOURCE="$src" -DTRAKLET_WITH_ALSA=OFF >/dev/null
cmake --build "$work/sub" -j "$jobs" >/dev/null
[ ! -e "$work/sub/traklet/tests" ] && [ ! -e "$work/sub/traklet/tools" ] && [ ! -e "$work/sub/traklet/apps" ] ||
    fail "add_subdirectory built the tests or tools"
readelf -d "$work/sub/render_raw" | grep -q 'NEEDED.*libasound' && fail "render-only build links ALSA"
"$work/sub/render_raw" "$demo" "$work/sub.raw" $seconds
same_as_reference "add_subdirectory" "$work/sub.raw"

# 4. The Debian packages: traklet, and where they are built gstreamer1.0-traklet and
# python3-traklet. dpkg serialises on its own lock; a second run of this test at the same
# time waits here rather than failing on it.
note "Debian packages"
# (CPack warns, for the plugin and the module, that a shared object without a SONAME adds
# nothing to the shlibs file: true, and meant.)
(cd "$shared" && cpack -G DEB >/dev/null 2>"$work/cpack.log") || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$shared" -maxdepth 1 -name 'traklet_*.deb' -print -quit)
[ -n "$deb" ] || fail "cpack made no .deb"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quibplay ./usr/bin/quibrender ./usr/include/traklet.h ./usr/share/man/man1/quibplay.1; do
    grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done
grep -qE 'gstreamer|python' <<<"$contents" && fail "the traklet package holds the plugin or the module"
note "$(basename "$deb"): depends on $(dpkg-deb -f "$deb" Depends)"
debs=("$deb")
packages=(traklet)
gst_deb=$(find "$shared" -maxdepth 1 -name 'gstreamer1.0-traklet_*.deb' -print -quit)
py_deb=$(find "$shared" -maxdepth 1 -name 'python3-traklet_*.deb' -print -quit)
if [ -e "$shared/gst/libgsttraklet.so" ]; then
    [ -n "$gst_deb" ] || fail "cpack made no gstreamer1.0-traklet package"
    plugin_dir=$(pkg-config --variable=pluginsdir gstreamer-1.0)
    grep -q " .$plugin_dir/libgsttraklet.so\$" <<<"$(dpkg-deb -c "$gst_deb")" || fail "gstreamer1.0-traklet: no plugin in $plugin_dir"
    note "$(basename "$gst_deb"): depends on $(dpkg-deb -f "$gst_deb" Depends)"
    debs+=("$gst_deb")
    packages=(gstreamer1.0-traklet "${packages[@]}")
fi
if [ -n "$(find "$shared/python" -maxdepth 1 -name 'traklet.cpython-*.so' 2>/dev/null)" ]; then
    [ -n "$py_deb" ] || fail "cpack made no python3-traklet package"
    grep -q ' ./usr/lib/python3/dist-packages/traklet.cpython-[^ ]*\.so$' <<<"$(dpkg-deb -c "$py_deb")" ||
        fail "python3-traklet: no module in /usr/lib/python3/dist-packages"
    note "$(basename "$py_deb"): depends on $(dpkg-deb -f "$py_deb" Depends)"
    debs+=("$py_deb")
    packages=(python3-traklet "${packages[@]}")
fi
exec 9>/tmp/traklet-deb-test.lock
flock 9
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        fail "a $package package is already installed; not touching it"
    fi
done
trap '$SUDO dpkg -r "${packages[@]}" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
$SUDO dpkg -i "${debs[@]}" >/dev/null
version=$(/usr/bin/quibplay --version 2>&1 | head -1) || fail "installed quibplay --version failed"
case "$version" in
    *"$header_version"*) note "installed quibplay --version: $version" ;;
    *) fail "installed quibplay --version: '$version'" ;;
esac
(cd "$work" && /usr/bin/quibrender "$demo" out.wav) || fail "installed quibrender failed"
"$release/apps/quibrender/quibrender" "$demo" "$work/build-tree.wav"
cmp "$work/out.wav" "$work/build-tree.wav" >/dev/null || fail "installed quibrender's WAV differs"
[ "$(pkg-config --modversion traklet)" = "$header_version" ] || fail "pkg-config does not see the installed package"
man -w quibrender >/dev/null 2>&1 || [ ! -x "$(command -v man)" ] || fail "man quibrender not found"
if [ -n "${plugin_dir:-}" ]; then
    # The system's plugin directory alone (no GST_PLUGIN_PATH), in a registry of this run's own.
    inspected=$(unset GST_PLUGIN_PATH; GST_REGISTRY="$work/registry-deb.bin" gst-inspect-1.0 trakletdec) ||
        fail "gst-inspect-1.0 does not find the packaged trakletdec"
    # The same file by another name counts (/lib is /usr/lib on Debian 12).
    found=$(sed -n 's/^ *Filename *//p' <<<"$inspected")
    [ "$(readlink -f "$found")" = "$(readlink -f "$plugin_dir/libgsttraklet.so")" ] ||
        fail "the packaged trakletdec is $found, not in $plugin_dir"
    note "gst-inspect-1.0 finds the packaged trakletdec in $plugin_dir"
fi
if [ -n "$py_deb" ]; then
    where=$(cd "$work" && env -u PYTHONPATH $python -c 'import traklet; print(traklet.__file__)') ||
        fail "python3 does not import the packaged module"
    case "$where" in /usr/lib/python3/dist-packages/*) ;; *) fail "python3 imports traklet from $where" ;; esac
    note "python3 imports the packaged traklet from $where"
fi
$SUDO dpkg -r "${packages[@]}" >/dev/null
[ ! -e /usr/bin/quibplay ] || fail "quibplay left behind after dpkg -r"
note "installed, ran and removed the packages: ${packages[*]}"

# 5. pip, as a Python user installs from the source tree: Debian's python3 packages, no
# download, into a virtual environment that sees them.
if [ -n "$py_deb" ]; then
    note "pip install --no-build-isolation ."
    $python -m venv --system-site-packages "$work/venv"
    # setuptools builds in the tree (build/, traklet.egg-info, both ignored by git).
    (cd "$src" && "$work/venv/bin/pip" install -q --no-build-isolation --no-index . >"$work/pip.log" 2>&1) ||
        { cat "$work/pip.log" >&2; fail "pip install --no-build-isolation . failed"; }
    (cd "$work" && "$work/venv/bin/python" - "$demo" "$work/reference.raw" <<'PY'
import sys, traklet
assert "/venv/" in traklet.__file__, traklet.__file__
assert traklet.Song(sys.argv[1]).render(seconds=20).tobytes() == open(sys.argv[2], "rb").read()
PY
    ) || fail "the module pip installed does not render as quibrender does"
    note "pip built and installed traklet into a virtual environment; its render equals quibrender's"
fi
echo "install test passed in ${SECONDS} s"
