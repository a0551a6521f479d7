#!/usr/bin/env bash
# Installs what the tests need, builds every configuration and runs every test:
# release (-Werror; with the GStreamer plugin, the SDL2 player and the Python module and
# their tests), without ALSA, the shared library and the installed package,
# AddressSanitizer+UBSan, ThreadSanitizer (streaming tests), the end-to-end run through a
# real sound server, Windows under Wine (unit tests, renders compared with the native
# build, quibplay.exe heard through a sound server; the 32-bit Windows build compiled),
# aarch64 (unit tests and renders) and i686 Linux (renders) under qemu-user, and the fuzz
# targets for two minutes each.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

bash tools/install-deps.sh test

step_started=$SECONDS
step() {
    printf '\n==== %s ==== (%s UTC; the step before took %d s)\n' "$*" "$(date -u +%T)" $((SECONDS - step_started))
    step_started=$SECONDS
}

step "release build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAKLET_WERROR=ON -DTRAKLET_E2E=ON >/dev/null
cmake --build build/release -j "$JOBS"
(cd build/release && ctest --output-on-failure -j "$JOBS")

# Without ALSA: everything builds and links, quibplay included, and every test passes;
# quibplay's console test checks that a play is refused in the no-device backend's words
# (exit 1). About 8 minutes on 2 shared cores, nearly all of it the build (no LTO). The
# GStreamer plugin, SDL2 player and Python module use no device: the release build tests them.
step "without ALSA (offline rendering only)"
cmake -S . -B build/no-alsa -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAKLET_WERROR=ON \
  -DTRAKLET_WITH_ALSA=OFF -DTRAKLET_BENCH=OFF -DTRAKLET_LTO=OFF \
  -DTRAKLET_GSTREAMER=OFF -DTRAKLET_SDL=OFF -DTRAKLET_PYTHON=OFF >/dev/null
cmake --build build/no-alsa -j "$JOBS"
(cd build/no-alsa && ctest --output-on-failure -j "$JOBS")

step "install, consumer programs, shared library, Debian packages, plugin and module from the prefix, pip"
JOBS=$JOBS bash tests/install/install_test.sh . build/release build/shared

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

# The cross targets compare their renders with the release build's quibrender: the golden
# songs for 1000 blocks each, and the shared songs whole under Wine, 1000 blocks each under
# qemu (README, Platforms).
step "Windows under Wine (MinGW-w64 x86-64; i686 compiled)"
JOBS=$JOBS bash tests/platforms/windows_wine.sh build/release/apps/quibrender/quibrender build

step "aarch64 Linux under qemu-user (unit tests, renders)"
JOBS=$JOBS bash tests/platforms/cross_linux_qemu.sh aarch64 build/release/apps/quibrender/quibrender all 1000 tests build

step "i686 Linux under qemu-user (renders)"
JOBS=$JOBS bash tests/platforms/cross_linux_qemu.sh i686 build/release/apps/quibrender/quibrender all 1000 "" build

step "fuzzing (libFuzzer, 2 minutes per target)"
bash tools/fuzz.sh 2

step "all tests passed"
