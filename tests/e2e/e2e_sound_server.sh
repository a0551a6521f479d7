#!/usr/bin/env bash
# End to end through a real sound server: quibplay plays a song through ALSA's "default",
# routed by the PulseAudio plugin to a private server with a null sink; the sink's monitor
# is recorded and must equal quibrender's render of the same song sample for sample, from
# where the recording begins to where Escape stopped the sound (no dropout, no stale block).
# RATE (44100 unless given) is the rate quibplay plays at (--rate), the sink's and the render's.
# E2E_SERVER=pipewire: the server is PipeWire with pipewire-pulse, not PulseAudio.
# E2E_PLAY_SECONDS: how long it plays (6 s); E2E_PLAYER_AS_IS=1: the player is not put ahead
# of other work from outside, and runs at the priority the library gets for it.
# Usage: e2e_sound_server.sh QUIBPLAY QUIBRENDER SONG.xm [RATE]
set -uo pipefail
quibplay=$1
quibrender=$2
song=$3
rate=${4:-44100}
play_seconds=${E2E_PLAY_SECONDS:-6}

die() { echo "FAIL: $*" >&2; exit 1; }
server=${E2E_SERVER:-pulse}
if [ "$server" = pipewire ]; then
    servers="pipewire wireplumber pipewire-pulse"
    packages="pipewire wireplumber pipewire-pulse"
else
    servers=pulseaudio
    packages=pulseaudio
fi
for tool in $servers parec pactl python3; do
    command -v "$tool" >/dev/null ||
        die "'$tool' is missing (Debian: $packages pulseaudio-utils libasound2-plugins python3)"
done
[ -f "$song" ] || die "song $song is missing"

. "$(dirname "$0")/private_${server}_server.sh"
work=$(mktemp -d)
server_pid=""
trap 'private_server_cleanup "$work"' EXIT
trap 'exit 1' INT TERM

# A private server with a null sink; ALSA's "default" plays into it.
start_private_server "$work" e2e "$rate"
wait_private_server "$work" || die "the $server server did not start"

# quibplay on a pseudo-terminal, as at a console. The recording starts once the player is
# under way (the monitor joins some way into the song, past the stream's start-up, when
# the server settles its latency); Escape follows a few seconds later.
PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$quibplay" "$song" "$play_seconds" "$work/recording.raw" "$work/recorder.pid" "$rate" \
    "${E2E_PLAYER_AS_IS:-0}" <<'PY' ||
import os, signal, sys, time
from pty_player import read_ready, record, spawn
player, song, seconds, recording, pid_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
rate = sys.argv[6]
player_as_is = sys.argv[7] == '1'

def cpu_seconds(process):
    # User and system time of the whole process, all its threads, from /proc.
    fields = open('/proc/%d/stat' % process).read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')

# The test proves the samples, not the machine's spare time: where allowed, the player
# and the recorder run ahead of other work (builds, other tests), so a busy machine does
# not starve the sound server's client thread.
pid, fd = spawn([player, '--rate', rate, song], ahead=not player_as_is)
# Timed from the moment the player reports that it plays: loading and the prefill before
# that may be slow on a busy machine.
record_at = escape_at = None
cpu_from = cpu_to = None
deadline = time.time() + 60
recorder = None
sent = False
tail = b''
while time.time() < deadline:
    # Everything the player wrote is read each time, so it never waits on the terminal:
    # its CPU use below is its own loop's.
    time.sleep(0.05)
    data, ended = read_ready(fd)
    tail = (tail + data)[-4000:]
    if ended:
        break
    if escape_at is None and b'Playing song' in tail:
        record_at = time.time() + 0.5
        escape_at = record_at + seconds
        deadline = escape_at + 15
    if cpu_from is None and record_at is not None and time.time() >= record_at:
        cpu_from = (time.time(), cpu_seconds(pid))
    if cpu_to is None and escape_at is not None and time.time() >= escape_at:
        cpu_to = (time.time(), cpu_seconds(pid))
    if recorder is None and record_at is not None and time.time() >= record_at:
        recorder = record(recording, pid_file, int(rate))
    if not sent and escape_at is not None and time.time() >= escape_at:
        os.write(fd, b'\x1b')
        sent = True
else:
    os.kill(pid, signal.SIGKILL)
    print('quibplay did not end after Escape', file=sys.stderr)
_, status = os.waitpid(pid, 0)
if recorder is not None:
    time.sleep(1)  # the end of the sound, and silence after it
    recorder.send_signal(signal.SIGINT)
    recorder.wait(10)
if not sent or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    print('quibplay: status %d; last output: %r' % (status, tail[-300:]), file=sys.stderr)
    sys.exit(1)
# Reported; only a loop that clearly spins (above 20 % of a core) fails the test.
if cpu_from is None or cpu_to is None or cpu_to[0] - cpu_from[0] < 5:
    print('quibplay: CPU use not measured over 5 s of play', file=sys.stderr)
    sys.exit(1)
share = (cpu_to[1] - cpu_from[1]) / (cpu_to[0] - cpu_from[0]) * 100
if b'no priority' in tail:
    print('quibplay: the system granted the sound no priority over other work')
print('quibplay CPU use while playing: %.1f %% of a core over %.1f s' % (share, cpu_to[0] - cpu_from[0]))
if share > 20:
    print('quibplay takes more than 20 %% of a core while playing', file=sys.stderr)
    sys.exit(1)
PY
    die "quibplay did not play and stop as it should"

"$quibrender" --rate "$rate" --seconds $((play_seconds + 30)) "$song" - >"$work/render.raw" ||
    die "quibrender could not render $song"

python3 "$(dirname "$0")/recording_compare.py" "$work/recording.raw" "$work/render.raw" "$play_seconds" "$rate"
status=$?
[ "$status" = 0 ] || { echo "--- server log:" >&2; grep -v "^W:" "$work/server.log" | tail -n 40 >&2; exit 1; }
echo "end to end through $server at $rate Hz: the recording equals the offline render"
