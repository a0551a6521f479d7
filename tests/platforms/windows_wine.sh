#!/usr/bin/env bash
# Windows, run for real under Wine: cross-builds the library, the unit tests, quibrender
# and quibplay with MinGW-w64 for x86-64 (and for 32-bit x86 as a build check: this kernel
# runs no 32-bit x86 programs, so 32-bit Wine cannot run them), then
# - runs the unit tests under Wine;
# - renders the golden songs (tests/data/golden) and the shared songs under Wine and
#   compares the bytes with the native quibrender;
# - plays the demo song with quibplay.exe through Wine's PulseAudio driver into a private
#   null-sink server, RUNS times, each recording compared with the offline render.
# Usage: windows_wine.sh NATIVE_QUIBRENDER [BUILD_ROOT]
# Environment: JOBS (build jobs), WINE_SOUND_RUNS (4), WINE_PLAY_SECONDS (12),
# WINE_SONGS (shared songs to compare: a count spread over the list, or "all"; default all),
# WINE_SOUND_KEEP (a folder for the playback's recordings, see wine_sound.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=$(realpath "$1")
build=$(realpath -m "${2:-$root/build}")
jobs=${JOBS:-$(nproc)}
runs=${WINE_SOUND_RUNS:-4}
play_seconds=${WINE_PLAY_SECONDS:-12}
songs=${WINE_SONGS:-all}
shared=$(realpath -m "$root/../shared")
wine_run="$root/tools/wine-run.sh"
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all

step() { printf '\n---- %s (%s)\n' "$*" "$(date -u +%T)"; }
die() { echo "FAIL: $*" >&2; exit 1; }

wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo true)
cleanup() {
    # Our prefix's server and its programs only.
    WINEPREFIX="$build/wine-prefix" "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

step "x86-64: library, unit tests, quibrender, quibplay"
cmake -S "$root" -B "$build/mingw" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTRAKLET_WERROR=ON -DTRAKLET_BENCH=OFF -DTRAKLET_INSTALL=OFF \
  -DTRAKLET_GTEST_SOURCE=/usr/src/googletest >/dev/null
cmake --build "$build/mingw" -j "$jobs" --target traklet_tests quibrender quibplay
ls -l "$build/mingw/apps/quibplay/quibplay.exe" "$build/mingw/apps/quibrender/quibrender.exe"

step "i686: library, quibrender, quibplay (build only)"
cmake -S "$root" -B "$build/mingw-i686" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTRAKLET_WERROR=ON -DTRAKLET_BENCH=OFF -DTRAKLET_INSTALL=OFF \
  -DTRAKLET_TESTS=OFF >/dev/null
cmake --build "$build/mingw-i686" -j "$jobs" --target quibrender quibplay
file "$build/mingw-i686/apps/quibplay/quibplay.exe" | grep -q 'Intel 80386' || die "the i686 quibplay.exe is no 32-bit x86 program"

step "unit tests under Wine"
# The prefix is made on first use (about a minute); the tests find the golden and shared
# songs through Wine's Z: drive, which is the Linux root.
(cd "$build/mingw" && bash "$wine_run" tests/traklet_tests.exe --gtest_brief=1) ||
    die "the unit tests failed under Wine"

step "quibrender.exe's output rules under Wine"
paths=$(mktemp -d)
trap 'rm -rf "$paths"; cleanup' EXIT
demo=$root/example/demo.xm
exe=$build/mingw/apps/quibrender/quibrender.exe
"$native" --blocks 200 "$demo" "$paths/native.wav"
# Twice to one name: the second render replaces the first (rename cannot there).
for pass in 1 2; do
    (cd "$paths" && bash "$wine_run" "$exe" --blocks 200 "$demo" out.wav) || die "render $pass to out.wav failed"
done
cmp "$paths/native.wav" "$paths/out.wav" || die "the WAV written under Wine differs from the native one"
# A reader that goes away: quiet, status 141, as a filter ends on Linux.
set +o pipefail
bash "$wine_run" "$exe" --seconds 600 "$demo" - 2>"$paths/pipe.err" | head -c 100 >/dev/null
pipe_status=${PIPESTATUS[0]}
set -o pipefail
[ "$pipe_status" = 141 ] && [ ! -s "$paths/pipe.err" ] ||
    die "closed pipe: status $pipe_status, said: $(cat "$paths/pipe.err")"
# Ctrl-C mid-render: status 1, no file and no temporary file left.
(cd "$paths" && exec bash "$wine_run" "$exe" --seconds 20000 "$demo" long.wav 2>"$paths/int.err") &
render_pid=$!
for _ in $(seq 300); do compgen -G "$paths/long.wav.part*" >/dev/null && break; sleep 0.1; done
kill -INT "$render_pid"
render_status=0
wait "$render_pid" || render_status=$?
[ "$render_status" = 1 ] && grep -q "interrupted; nothing written" "$paths/int.err" &&
    ! compgen -G "$paths/long.wav*" >/dev/null ||
    die "Ctrl-C: status $render_status, said: $(cat "$paths/int.err"); left: $(ls "$paths")"
echo "replaced a finished WAV, ended quietly on a closed pipe, left nothing on Ctrl-C"

step "renders under Wine compared with the native build"
bash "$root/tests/platforms/cross_render_compare.sh" "$native" "$shared" "$songs" once -- \
    bash "$wine_run" "$build/mingw/apps/quibrender/quibrender.exe" ||
    die "a render under Wine differs from the native one"

step "quibplay.exe through Wine's PulseAudio driver, $runs runs of $play_seconds s"
bash "$root/tests/platforms/wine_sound.sh" "$build/mingw/apps/quibplay/quibplay.exe" "$native" "$root/example/demo.xm" \
    "$runs" "$play_seconds"
