#!/usr/bin/env bash
# Playback soak under load: quibplay plays the demo song (or SONG) through ALSA into a
# private PulseAudio null sink for MINUTES (default 10) while ordinary-priority work keeps
# the cores busy; the recording must equal the offline render sample for sample, with no
# dropout and no repeated or stale block. quibplay runs at whatever priority the library
# gets for its threads (nothing raises it from outside). Not part of the test command.
#   bash tools/soak.sh [--busy N] [--build JOBS] [MINUTES] [SONG.xm]
# --busy N: N busy loops (default: one per core). --build JOBS: beside them, this project
# built over and over with JOBS parallel jobs in a build directory of its own, as a
# desktop's compile would load the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
busy=$(nproc)
build_jobs=0
while [ $# -gt 0 ]; do
    case $1 in
        --busy) busy=$2; shift 2 ;;
        --build) build_jobs=$2; shift 2 ;;
        *) break ;;
    esac
done
minutes=${1:-10}
song=${2:-example/demo.xm}
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')

bash tools/install-deps.sh test
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAKLET_WERROR=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target quibplay quibrender

loads=()
stop_load() {
    for pid in "${loads[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop_load EXIT
set -m  # each load in a process group of its own, so the build loop ends with its compilers
for _ in $(seq "$busy"); do
    ( while :; do :; done ) &
    loads+=("$!")
done
if [ "$build_jobs" -gt 0 ]; then
    cmake -S . -B build/soak-load -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    ( while :; do
          cmake --build build/soak-load --target clean >/dev/null 2>&1
          cmake --build build/soak-load -j "$build_jobs" >/dev/null 2>&1
      done ) &
    loads+=("$!")
fi
set +m
echo "soak: $busy busy loops, build jobs $build_jobs, ${minutes} min of $song"
E2E_KEEP_LOG=1 E2E_PLAYER_AS_IS=1 E2E_PLAY_SECONDS=$seconds bash tests/e2e/e2e_sound_server.sh \
    build/release/apps/quibplay/quibplay build/release/apps/quibrender/quibrender "$song"
