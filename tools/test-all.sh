#!/usr/bin/env bash
# Installs what the tests need, builds every configuration and runs every test:
# release (-Werror), AddressSanitizer+UBSan, ThreadSanitizer (streaming tests),
# the Windows cross build, the end-to-end run through a real sound server, and the
# fuzz targets for two minutes each.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

bash tools/install-deps.sh test

step() { printf '\n==== %s ====\n' "$*"; }

step "release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAKLET_WERROR=ON -DTRAKLET_E2E=ON >/dev/null
cmake --build build/release -j "$JOBS"
(cd build/release && ctest --output-on-failure -j "$JOBS")

step "install, consumer programs, shared library and Debian package"
JOBS=$JOBS bash tests/install_test.sh . build/release build/shared

step "address + undefined-behaviour sanitizers"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DTRAKLET_WERROR=ON -DTRAKLET_BENCH=OFF \
  -DTRAKLET_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$JOBS"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$JOBS")

step "thread sanitizer (streaming tests)"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DTRAKLET_WERROR=ON -DTRAKLET_BENCH=OFF \
  -DTRAKLET_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$JOBS" --target traklet_tests
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$JOBS" -R '^(Streaming|ConcurrentRender)')

step "Windows cross build (MinGW-w64)"
cmake -S . -B build/mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DTRAKLET_WERROR=ON -DTRAKLET_TESTS=OFF -DTRAKLET_BENCH=OFF >/dev/null
cmake --build build/mingw -j "$JOBS" --target quibplay
ls -l build/mingw/example/quibplay.exe

step "fuzzing (libFuzzer, 2 minutes per target)"
bash tools/fuzz.sh 2

step "all tests passed"
