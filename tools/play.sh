#!/usr/bin/env bash
# Installs what playback needs, builds quibplay and plays the named song
# (the bundled demo song when none is named).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
song="${1:-$here/example/demo.xm}"
case "$song" in /*) ;; *) song="$PWD/$song" ;; esac
cd "$here"
bash tools/install-deps.sh play
cmake -S . -B build/play -DCMAKE_BUILD_TYPE=Release -DTRAKLET_TESTS=OFF -DTRAKLET_BENCH=OFF >/dev/null
cmake --build build/play -j "$(nproc)" --target quibplay >/dev/null
exec build/play/apps/quibplay/quibplay "$song"
