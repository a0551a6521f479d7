#!/usr/bin/env bash
# Playback soak under load: quibplay plays the demo song (or SONG) through ALSA into a
# private PulseAudio null sink for MINUTES (default 10) while every core is kept busy by
# ordinary-priority busy loops; the recording must equal the offline render sample for
# sample, with no dropout and no repeated or stale block. Not part of the test command.
#   bash tools/soak.sh [MINUTES] [SONG.xm]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
song=${2:-example/demo.xm}
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')

bash tools/install-deps.sh test
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAKLET_WERROR=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target quibplay quibrender

loads=()
stop_load() { for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop_load EXIT
for _ in $(seq "$(nproc)"); do
    ( while :; do :; done ) &
    loads+=("$!")
done
echo "soak: ${#loads[@]} busy loops, ${minutes} min of $song"
E2E_KEEP_LOG=1 E2E_PLAY_SECONDS=$seconds bash tests/e2e_sound_server.sh build/release/example/quibplay \
    build/release/tools/quibrender "$song"
