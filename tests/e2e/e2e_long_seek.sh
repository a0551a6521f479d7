#!/usr/bin/env bash
# A seek whose fast-forward outlasts the device's ring, heard through a real sound server:
# quibplay plays a generated song (a tone whose note and loudness change every row, over 31
# silent voices bouncing in one-frame ping-pong loops, which make skipping slow: about 3 s to
# reach order 1, over two minutes in) through ALSA into a private PulseAudio null sink, and
# Right is pressed once. The recording must be the render without a break until the seek
# lands, then the render from the block holding order 1's first row, with no silence longer
# than one block anywhere: the device is fed the song as it was while the seek runs.
# Usage: e2e_long_seek.sh QUIBPLAY QUIBRENDER
set -uo pipefail
quibplay=$1
quibrender=$2

die() { echo "FAIL: $*" >&2; exit 1; }
for tool in pulseaudio parec pactl python3; do
    command -v "$tool" >/dev/null || die "'$tool' is missing"
done

. "$(dirname "$0")/private_pulse_server.sh"
work=$(mktemp -d)
server_pid=""
trap 'private_server_cleanup "$work"' EXIT
trap 'exit 1' INT TERM

python3 - "$work/slow.xm" <<'PY' || die "could not write the song"
import struct, sys
rows, orders, silent_voices = 64, 2, 31
head = b'Extended Module: ' + b'slow seek'.ljust(20, b'\0') + b'\x1a' + b'e2e'.ljust(20, b'\0')
head += struct.pack('<HI', 0x0104, 276)
head += struct.pack('<8H', orders, 0, 1 + silent_voices, orders, 2, 1, 6, 125)
head += bytes(range(orders)).ljust(256, b'\0')
patterns = b''
for p in range(orders):
    cells = b''
    for r in range(rows):
        # A new note every row, with EEF stretching the row to 16 times its length.
        cells += bytes([25 + r, 1, 0x10 + 64 - 12 * p, 0x0E, 0xEF])
        for c in range(silent_voices):
            cells += bytes([85 + c % 8, 2, 0, 0, 0]) if r == 0 and p == 0 else bytes(5)
    patterns += struct.pack('<IBHH', 9, 0, rows, len(cells)) + cells

def instrument(values, loop_type, loop_start, loop_length, volume):
    header = (struct.pack('<I', 263) + b'i'.ljust(22, b'\0') + struct.pack('<BHI', 0, 1, 40)).ljust(263, b'\0')
    sample = struct.pack('<III', len(values), loop_start, loop_length)
    sample += struct.pack('<BbBBbB', volume, 0, loop_type, 128, 0, 0) + b's'.ljust(22, b'\0')
    deltas, old = b'', 0
    for v in values:
        deltas += struct.pack('<b', ((v - old + 128) % 256) - 128)
        old = v
    return header + sample + deltas

instruments = instrument([i * 4 - 64 for i in range(32)], 1, 0, 32, 48) + instrument([40, -40], 2, 1, 1, 0)
open(sys.argv[1], 'wb').write(head + patterns + instruments)
PY

start_private_server "$work" e2e
wait_private_server "$work" || die "the PulseAudio server did not start"

# Right 1.5 s after the recording starts; Escape 3 s after the status shows order 1.
PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$quibplay" "$work/slow.xm" "$work/recording.raw" "$work/recorder.pid" <<'PY' || die "quibplay did not play, seek and stop as it should"
import os, signal, sys, time
from pty_player import read_ready, record, spawn
player, song, recording, pid_file = sys.argv[1:5]

pid, fd = spawn([player, song])
start = recorder = landed = None
pressed = False
tail = b''
deadline = time.time() + 90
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
    if start is not None and not pressed and time.time() >= start + 1.5:
        os.write(fd, b'\x1b[C')
        pressed = True
        tail = b''
    if pressed and landed is None and b'ord  1 ' in tail:
        landed = time.time()
        print('the status showed order 1 %.2f s after Right' % (landed - start - 1.5))
    if landed is not None and time.time() >= landed + 3:
        os.write(fd, b'\x1b')
        landed = float('inf')
else:
    os.kill(pid, signal.SIGKILL)
    print('quibplay did not end', file=sys.stderr)
_, status = os.waitpid(pid, 0)
if recorder is not None:
    time.sleep(1)
    recorder.send_signal(signal.SIGINT)
    recorder.wait(10)
if landed != float('inf') or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    print('quibplay: status %d, landed %r; last output: %r' % (status, landed, tail[-300:]), file=sys.stderr)
    sys.exit(1)
PY

"$quibrender" --seconds 135 "$work/slow.xm" - >"$work/render.raw" || die "quibrender could not render the song"

PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$work/recording.raw" "$work/render.raw" <<'PY'
import sys
from recorded import Recorded
r = Recorded(sys.argv[1], sys.argv[2])
frames = r.frames
silent, find, equal_until = r.silent, r.find, r.equal_until
rate, block = 44100, 884
order_1 = 64 * 16 * 6 * 882 // block * block  # the block holding order 1's first row

def fail(message):
    print('FAIL: ' + message, file=sys.stderr)
    sys.exit(1)

first = next((f for f in range(frames) if not silent(f)), None)
if first is None:
    fail('the recording holds no sound')
last = max(f for f in range(frames) if not silent(f))
run = longest = 0
for f in range(first, last + 1):
    run = run + 1 if silent(f) else 0
    longest = max(longest, run)
if longest > block:
    fail('%d frames of silence in the recording: the device ran dry' % longest)
start = find(first)
if start < 0:
    fail('the start of the recording is nowhere in the render')
jumped_at = equal_until(first, start - first)
print('the render followed for %.2f s before the jump (song frame %d)' % ((jumped_at - first) / rate, jumped_at + start - first))
if (jumped_at + start - first) % block:
    fail('the seek cut in at song frame %d, not at a block boundary' % (jumped_at + start - first))
end = equal_until(jumped_at, order_1 - jumped_at)
after = (end - jumped_at) / rate
print('then %.2f s equal to the render from order 1 (frame %d)' % (after, order_1))
if after < 2:
    fail('the sound after the jump is not the render from order 1 (%.2f s matched)' % after)
if next((f for f in range(end, frames) if not silent(f)), None) is not None:
    fail('sound after recorded frame %d is not the render' % end)
PY
status=$?
[ "$status" = 0 ] || { echo "--- server log:" >&2; grep -v "^W:" "$work/server.log" | tail -n 30 >&2; exit 1; }
echo "end to end: a seek slower than the ring left no gap and landed on order 1"
