#!/usr/bin/env bash
# Other CPUs under qemu-user: cross-builds for ARCH with Debian's cross compiler
# (cmake/linux-ARCH.cmake) and renders the golden songs (tests/data/golden, 1000 blocks
# each) and SONGS shared songs (BLOCKS blocks each) with the emulated quibrender, compared
# byte for byte with the native quibrender; with "tests", also runs the unit tests under
# the emulator.
# Usage: cross_linux_qemu.sh ARCH NATIVE_QUIBRENDER SONGS BLOCKS [tests] [BUILD_ROOT]
# ARCH: aarch64 or i686. Environment: JOBS (build jobs), QEMU_GTEST_FILTER (unit tests to
# run; default all).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
arch=$1
native=$(realpath "$2")
songs=$3 blocks=$4
with_tests=${5:-}
build=$(realpath -m "${6:-$root/build}")/linux-$arch
jobs=${JOBS:-$(nproc)}
shared=$(realpath -m "$root/../shared")
case $arch in
    aarch64) qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu) ;;
    i686) qemu=(qemu-i386 -L /usr/i686-linux-gnu) ;;
    *) echo "unknown ARCH $arch" >&2; exit 2 ;;
esac
step() { printf '\n---- %s (%s)\n' "$*" "$(date -u +%T)"; }

targets=(quibrender)
tests_flag=-DTRAKLET_TESTS=OFF
if [ "$with_tests" = tests ]; then
    targets+=(traklet_tests)
    tests_flag="-DTRAKLET_TESTS=ON -DTRAKLET_GTEST_SOURCE=/usr/src/googletest"
fi
step "$arch: build (${targets[*]})"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTRAKLET_WERROR=ON -DTRAKLET_BENCH=OFF -DTRAKLET_INSTALL=OFF \
  $tests_flag >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

if [ "$with_tests" = tests ]; then
    step "$arch: unit tests under ${qemu[0]} (filter ${QEMU_GTEST_FILTER:-*})"
    "${qemu[@]}" "$build/tests/traklet_tests" --gtest_brief=1 --gtest_filter="${QEMU_GTEST_FILTER:-*}"
fi

# qemu-i386 (Debian 12's 7.2) emulates some AVX2 sequences of the mixer wrongly: the same
# i686 binary gives the native bytes when the CPU runs it. Under the emulator the i686 build
# therefore renders on its SSE2 path; its best path runs on the CPU itself below.
emulated=("${qemu[@]}")
[ "$arch" = i686 ] && emulated=(env TRAKLET_MIXER_PATH=sse2 "${qemu[@]}")
step "$arch: renders under ${qemu[0]} compared with the native build"
bash "$root/tests/platforms/cross_render_compare.sh" "$native" "$shared" "$songs" "$blocks" -- \
    "${emulated[@]}" "$build/apps/quibrender/quibrender"

loader=/usr/i686-linux-gnu/lib/ld-linux.so.2
if [ "$arch" = i686 ]; then
    if "$loader" --library-path /usr/i686-linux-gnu/lib "$build/apps/quibrender/quibrender" --version >/dev/null 2>&1; then
        step "i686: renders run by the CPU itself (its best mixer path) compared with the native build"
        bash "$root/tests/platforms/cross_render_compare.sh" "$native" "$shared" "$songs" "$blocks" -- \
            "$loader" --library-path /usr/i686-linux-gnu/lib "$build/apps/quibrender/quibrender"
    else
        echo "this kernel does not run 32-bit programs: the i686 build ran under the emulator only"
    fi
fi
