#!/usr/bin/env bash
# Pause and seek latency as heard: quibplay plays the demo song (or SONG) through ALSA into
# a private null sink (PulseAudio; E2E_SERVER=pipewire for PipeWire) while the sink's monitor
# is recorded in 10 ms pieces, each stamped with the time it arrived. Space pauses and
# resumes three times, then Right seeks to the next order twice. A key's latency is the time
# from the key to where the recording leaves the offline render (the pause's silence, the
# seek's new place), less the recorder's own 10 ms. Measured, never asserted.
#   bash bench/pause_seek_latency.sh QUIBPLAY QUIBRENDER [SONG.xm]
set -uo pipefail
quibplay=$1
quibrender=$2
song=${3:-$(dirname "$0")/../example/demo.xm}
server=${E2E_SERVER:-pulse}
. "$(dirname "$0")/../tests/e2e/private_${server}_server.sh"
work=$(mktemp -d)
server_pid=""
trap 'private_server_cleanup "$work"' EXIT
trap 'exit 1' INT TERM
start_private_server "$work" e2e
wait_private_server "$work" || { echo "the $server server did not start" >&2; exit 1; }
"$quibrender" --seconds 60 "$song" - >"$work/render.raw" || exit 1

python3 - "$quibplay" "$song" "$work/render.raw" "$work/recorder.pid" <<'PY'
import os, pty, select, signal, subprocess, sys, threading, time
player, song, render_path, pid_file = sys.argv[1:5]
rate = 44100
render = open(render_path, 'rb').read()

pid, fd = pty.fork()
if pid == 0:
    os.execv(player, [player, song])
tail = b''
while b'Playing song' not in tail:
    if not select.select([fd], [], [], 10)[0]:
        sys.exit('quibplay did not start')
    tail = (tail + os.read(fd, 65536))[-4000:]

recorder = subprocess.Popen(['parec', '-d', 'e2e.monitor', '--raw', '--format=s16le', '--rate=44100',
                             '--channels=2', '--latency-msec=10'], stdout=subprocess.PIPE)
open(pid_file, 'w').write(str(recorder.pid))
pieces = []  # (arrival time, bytes so far)
data = bytearray()
def record():
    while True:
        piece = os.read(recorder.stdout.fileno(), 1764)
        if not piece:
            return
        data.extend(piece)
        pieces.append((time.monotonic(), len(data)))
reader = threading.Thread(target=record)
reader.start()

def drain():
    while select.select([fd], [], [], 0)[0]:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return

start = time.monotonic()
plan = [(2.0, 'pause', b' '), (3.0, 'resume', b' '), (4.0, 'pause', b' '), (5.0, 'resume', b' '),
        (6.0, 'pause', b' '), (7.0, 'resume', b' '), (8.0, 'seek', b'\x1b[C'), (10.0, 'seek', b'\x1b[C')]
sent = []
for at, what, key in plan:
    while time.monotonic() < start + at:
        drain()
        time.sleep(0.005)
    sent.append((time.monotonic(), what))
    os.write(fd, key)
while time.monotonic() < start + 12:
    drain()
    time.sleep(0.01)
os.write(fd, b'\x1b')
drain()
os.waitpid(pid, 0)
time.sleep(0.3)
recorder.send_signal(signal.SIGINT)
recorder.wait(10)
reader.join()

frames = len(data) // 4
def heard_at(frame):
    # A piece's last frame reached the recorder when the piece arrived; earlier ones before.
    for arrival, size in pieces:
        if size // 4 > frame:
            return arrival - (size // 4 - 1 - frame) / rate
    return None
def frame_at(t):
    lo, hi = 0, frames - 1
    while lo < hi:
        mid = (lo + hi) // 2
        if heard_at(mid) < t: lo = mid + 1
        else: hi = mid
    return lo
def aligned(frame):
    # Render frame of the recording's frame, from the 2048 frames that follow it.
    piece = bytes(data[4 * frame:4 * (frame + 2048)])
    at = render.find(piece)
    while at >= 0 and at % 4 != 0:
        at = render.find(piece, at + 1)
    return None if at < 0 else at // 4
def same(frame, offset):
    return data[4 * frame:4 * frame + 4] == render[4 * (frame + offset):4 * (frame + offset) + 4]
def sounding(frame):
    return data[4 * frame:4 * frame + 4] != b'\0\0\0\0'

frame = next(f for f in range(frames) if sounding(f)) + 10
offset = aligned(frame) - frame
results = {'pause': [], 'seek': [], 'resume': []}
resumed = None
for when, what in sent:
    if what == 'resume':
        results[what].append((heard_at(resumed) - when - 0.010) * 1000)
        continue
    k = max(frame, frame_at(when - 0.1))
    while k < frames and same(k, offset):
        k += 1
    if k >= frames:
        sys.exit('%s: no change heard' % what)
    results[what].append((heard_at(k) - when - 0.010) * 1000)
    # Where the sound goes on from: after a pause's silence, or the seek's new place.
    while k < frames and not sounding(k):
        k += 1
    frame = resumed = k
    place = aligned(frame)
    if place is None:
        sys.exit('%s: the sound after it is not in the render' % what)
    offset = place - frame
for what in ('pause', 'resume', 'seek'):
    print('%s: %s ms' % (what, ', '.join('%.0f' % v for v in results[what])))
PY
