#!/usr/bin/env bash
# Pause, resume and seek heard through a real sound server: quibplay plays through ALSA into
# a private PulseAudio null sink; Space pauses, Space resumes, Right goes to the next order.
# The recording must be the offline render with the pause cut out (silence, then the song
# goes on where it stopped), then a jump at a block boundary to a later block boundary of
# the render, which it follows from there to Escape.
# Usage: e2e_pause_seek.sh QUIBPLAY QUIBRENDER SONG.xm
set -uo pipefail
quibplay=$1
quibrender=$2
song=$3

die() { echo "FAIL: $*" >&2; exit 1; }
for tool in pulseaudio parec pactl python3; do
    command -v "$tool" >/dev/null || die "'$tool' is missing"
done
[ -f "$song" ] || die "song $song is missing"

. "$(dirname "$0")/private_pulse_server.sh"
work=$(mktemp -d)
server_pid=""
trap 'private_server_cleanup "$work"' EXIT
trap 'exit 1' INT TERM

start_private_server "$work" e2e
wait_private_server "$work" || die "the PulseAudio server did not start"

# Keys at fixed times after the recording starts: Space, Space, Right, Escape.
PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$quibplay" "$song" "$work/recording.raw" "$work/recorder.pid" <<'PY' || die "quibplay did not play and stop as it should"
import os, signal, sys, time
from pty_player import read_ready, record, spawn
player, song, recording, pid_file = sys.argv[1:5]

pid, fd = spawn([player, song])
keys = [(2.0, b' '), (3.5, b' '), (5.5, b'\x1b[C'), (8.5, b'\x1b')]
start = None
recorder = None
tail = b''
deadline = time.time() + 60
while time.time() < deadline:
    time.sleep(0.02)
    data, ended = read_ready(fd)
    tail = (tail + data)[-4000:]
    if ended:
        break
    if start is None and b'Playing song' in tail:
        time.sleep(0.5)
        start = time.time()
        recorder = record(recording, pid_file)
        deadline = start + 30
    while start is not None and keys and time.time() >= start + keys[0][0]:
        os.write(fd, keys.pop(0)[1])
else:
    os.kill(pid, signal.SIGKILL)
    print('quibplay did not end after Escape', file=sys.stderr)
_, status = os.waitpid(pid, 0)
if recorder is not None:
    time.sleep(1)
    recorder.send_signal(signal.SIGINT)
    recorder.wait(10)
if keys or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    print('quibplay: status %d, keys left %d; last output: %r' % (status, len(keys), tail[-300:]), file=sys.stderr)
    sys.exit(1)
PY

"$quibrender" --seconds 60 "$song" - >"$work/render.raw" || die "quibrender could not render $song"

PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$work/recording.raw" "$work/render.raw" <<'PY'
import sys
from recorded import Recorded
r = Recorded(sys.argv[1], sys.argv[2])
next_sound, find, equal_until = r.next_sound, r.find, r.equal_until
rate, block = 44100, 884

def fail(message):
    print('FAIL: ' + message, file=sys.stderr)
    sys.exit(1)

first = next_sound(0)
if first is None:
    fail('the recording holds no sound')
start = find(first)
if start < 0:
    fail('the start of the recording is nowhere in the render')
shift = start - first
paused_at = equal_until(first, shift)
print('played %.2f s, then a stop at song frame %d' % ((paused_at - first) / rate, paused_at + shift))
resumed = next_sound(paused_at)
if resumed is None:
    fail('nothing after the pause')
gap = (resumed - paused_at) / rate
if not 0.8 < gap < 2.5:
    fail('the pause lasted %.2f s of silence; Space, Space were 1.5 s apart' % gap)
# Resumed exactly where it stopped: nothing lost, nothing repeated.
if find(resumed, 256, max(0, paused_at + shift - rate)) != paused_at + shift:
    fail('after the pause the song did not go on where it stopped (render frame %d, expected %d)'
         % (find(resumed, 256), paused_at + shift))
shift2 = paused_at + shift - resumed
jumped_at = equal_until(resumed, shift2)
print('paused %.2f s, played on %.2f s to song frame %d' % (gap, (jumped_at - resumed) / rate, jumped_at + shift2))
if (jumped_at + shift2) % block:
    fail('the seek cut in at song frame %d, not at a block boundary' % (jumped_at + shift2))
target = find(jumped_at, 2048, jumped_at + shift2 + 1)
if target < 0:
    fail('the sound after the seek is nowhere later in the render')
if target % block:
    fail('the seek landed at render frame %d, not at a block start' % target)
end = equal_until(jumped_at, target - jumped_at)
after = (end - jumped_at) / rate
print('seek from song frame %d to %d (%.2f s later); then %.2f s equal to the render'
      % (jumped_at + shift2, target, (target - jumped_at - shift2) / rate, after))
if after < 2:
    fail('only %.2f s after the seek follow the render' % after)
if next_sound(end) is not None:
    fail('sound after the cut at recorded frame %d is not the render' % end)
PY
status=$?
[ "$status" = 0 ] || { echo "--- server log:" >&2; grep -v "^W:" "$work/server.log" | tail -n 30 >&2; exit 1; }
echo "end to end: pause, resume and seek heard as the render says"
