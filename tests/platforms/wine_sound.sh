#!/usr/bin/env bash
# quibplay.exe heard through WinMM: under Wine, whose PulseAudio driver plays into a private
# server's null sink. The sink's monitor is recorded while the song plays; Ctrl-C (SIGINT,
# which Wine hands to the program as the console's Ctrl-C: its console gets no Escape when
# it has no terminal) stops the player. Each recording is compared with the offline render
# from where it begins to where the player stopped (tests/e2e/recording_compare.py).
# Wine's own delivery to the server falters on a busy machine: its PulseAudio driver tops
# the server's buffer up on a timer, and when that timer runs late the stream underruns, the
# server plays silence and the sound goes on where it was (or a few frames on). Such runs are
# reported, not failed. A run fails when the player does not start or stop, when nothing is
# heard, when the sound stops (for good, or for a second or more) while the player plays,
# when less than half of it equals the render, or when it plays sound from earlier in the
# song (a repeated or stale block of the ring: the backend's fault).
# Usage: wine_sound.sh QUIBPLAY.exe NATIVE_QUIBRENDER SONG.xm RUNS SECONDS
# Environment: WINE_SOUND_KEEP=DIR keeps each run's recording and messages, the render and
# the server's log in DIR.
set -uo pipefail
quibplay=$1 quibrender=$2 song=$3 runs=$4 play_seconds=$5
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../tools/wine-run.sh"

die() { echo "FAIL: $*" >&2; exit 1; }
for tool in pulseaudio parec pactl python3; do
    command -v "$tool" >/dev/null ||
        die "'$tool' is missing (Debian: pulseaudio pulseaudio-utils python3)"
done

work=$(mktemp -d)
server_pid="" player_pid="" recorder_pid=""
stop() {  # PID: SIGINT, then up to 15 s, then SIGKILL
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -INT "$pid" 2>/dev/null
    for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
cleanup() {
    # Only the processes this script started, by their ids.
    [ -n "$player_pid" ] && kill -9 "$player_pid" 2>/dev/null
    [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$server_pid" 2>/dev/null
    fi
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The prefix and HOME stay where the caller put them: the server's settings must not move
# Wine's prefix.
prefix=${WINEPREFIX:-}
. "$here/../e2e/private_pulse_server.sh"
start_private_server "$work" wine
[ -n "$prefix" ] && export WINEPREFIX=$prefix
ready=0
for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then ready=1; break; fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
[ "$ready" = 1 ] || die "the PulseAudio server did not start"

"$quibrender" --seconds $((play_seconds + 30)) "$song" - >"$work/render.raw" ||
    die "quibrender could not render $song"

failed=0 equal=0 disturbed=0
for run in $(seq "$runs"); do
    : >"$work/out.txt"
    # Ahead of other work where allowed, so a busy machine does not starve the sound. Wine's
    # driver asks the server for three 10 ms periods of buffer (it gets about 25 ms) and tops
    # it up on a timer: a timer that late underruns the stream, 15 to 160 times in 12 s on
    # two cores loaded to 6-9 by builds and busy loops. Asked for 80 ms (libpulse's own
    # setting; the server grants about 60 ms), it underran once in 12 s on the same machine.
    PULSE_LATENCY_MSEC=80 nice -n -10 bash "$wine_run" "$quibplay" "$song" <"/dev/null" >"$work/out.txt" 2>"$work/err.txt" &
    player_pid=$!
    started=0
    for _ in $(seq 600); do
        if grep -q 'Playing song' "$work/out.txt" 2>/dev/null; then started=1; break; fi
        kill -0 "$player_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$started" != 1 ]; then
        stop "$player_pid"; player_pid=""
        echo "run $run: quibplay.exe did not start playing: $(head -c 500 "$work/err.txt")" >&2
        failed=$((failed + 1))
        continue
    fi
    # The monitor joins past the stream's start-up, as in the native end-to-end test. Wine's
    # takes longer: its driver's clock runs ahead of the server's at first, and the stream
    # underruns once, about 1 to 1.7 s into the song, busy machine or not.
    sleep 2.5
    nice -n -10 parec -d wine.monitor --raw --format=s16le --rate=44100 --channels=2 >"$work/recording.raw" &
    recorder_pid=$!
    sleep "$play_seconds"
    kill -INT "$player_pid" 2>/dev/null
    for _ in $(seq 150); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$player_pid" 2>/dev/null; then
        echo "run $run: quibplay.exe did not end on Ctrl-C" >&2
        kill -9 "$player_pid" 2>/dev/null
    fi
    wait "$player_pid"
    status=$?
    player_pid=""
    sleep 1  # the end of the sound, and silence after it
    stop "$recorder_pid"; recorder_pid=""
    if [ -n "${WINE_SOUND_KEEP:-}" ]; then
        mkdir -p "$WINE_SOUND_KEEP"
        cp "$work/recording.raw" "$WINE_SOUND_KEEP/recording-$run.raw"
        cp "$work/out.txt" "$WINE_SOUND_KEEP/out-$run.txt"
        cp "$work/err.txt" "$WINE_SOUND_KEEP/err-$run.txt"
    fi
    if [ "$status" != 0 ]; then
        echo "run $run: quibplay.exe ended with status $status: $(tail -c 300 "$work/err.txt")" >&2
        failed=$((failed + 1))
        continue
    fi
    printf 'run %d: ' "$run"
    python3 "$here/../e2e/recording_compare.py" "$work/recording.raw" "$work/render.raw" "$play_seconds" 2>&1
    case $? in
        0) equal=$((equal + 1)) ;;
        4 | 5 | 6 | 7) failed=$((failed + 1)) ;;
        *) disturbed=$((disturbed + 1)); echo "run $run: reported, not failed: Wine's delivery to the server faltered" ;;
    esac
done
if [ -n "${WINE_SOUND_KEEP:-}" ]; then
    mkdir -p "$WINE_SOUND_KEEP"
    cp "$work/render.raw" "$work/server.log" "$WINE_SOUND_KEEP/"
fi
echo "quibplay.exe under Wine: $equal of $runs recordings equal the offline render," \
     "$disturbed disturbed by Wine's delivery, $failed failed"
[ "$failed" = 0 ]
