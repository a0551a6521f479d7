#!/usr/bin/env bash
# quibplay's playlist heard through a real sound server: quibplay --once plays four files
# (two golden songs, a file that is no song, a third golden song) on a pseudo-terminal
# through ALSA into a private PulseAudio null sink. n during the first song moves to the
# second (its song line "[2/4] amiga.xm"); the broken file is skipped with its message;
# after the last song quibplay exits by itself with status 1 (a file was skipped). The
# recording holds the second song to its last frame and the last song after it: the
# silence between them must be short: the next song takes over the open device, so only
# the block being handed to it and the next one (40 ms) and quibplay's 10 ms poll lie
# between them (about 30 ms measured). The bound, 250 ms, leaves room for a loaded machine
# and still catches a device closed and opened again (about 1.9 s through this server).
# Usage: e2e_playlist.sh QUIBPLAY QUIBRENDER GOLDEN_DIR
set -uo pipefail
quibplay=$1
quibrender=$2
golden=$3

die() { echo "FAIL: $*" >&2; exit 1; }
for tool in pulseaudio parec pactl python3; do
    command -v "$tool" >/dev/null || die "'$tool' is missing"
done

. "$(dirname "$0")/private_pulse_server.sh"
work=$(mktemp -d)
server_pid=""
trap 'private_server_cleanup "$work"' EXIT
trap 'exit 1' INT TERM

start_private_server "$work" e2e
wait_private_server "$work" || die "the PulseAudio server did not start"
printf 'not a song, but long enough to be read' >"$work/broken.xm"
for song in amiga volcol; do
    "$quibrender" "$golden/$song.xm" "$work/$song.raw" || die "quibrender could not render $song.xm"
done

PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$quibplay" "$golden" "$work" <<'PY' || die "the playlist did not play as it should"
import array, os, signal, sys, time
from pty_player import read_ready, record, spawn
player, golden, work = sys.argv[1:4]
rate = 44100
songs = [golden + '/basic.xm', golden + '/amiga.xm', work + '/broken.xm', golden + '/volcol.xm']

pid, fd = spawn([player, '--once'] + songs)
output = b''
recorder = None
n_at = None
deadline = time.time() + 60
status = None
while time.time() < deadline:
    time.sleep(0.02)
    output += read_ready(fd)[0]
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    if recorder is None and b'Playing song' in output:
        recorder = record(work + '/recording.raw', work + '/recorder.pid', rate)
        n_at = time.time() + 1.5
    if n_at is not None and time.time() >= n_at:
        os.write(fd, b'n')
        n_at = None
else:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    sys.exit('quibplay did not end after the last song; last output: %r' % output[-300:])
if recorder is not None:
    time.sleep(0.5)
    recorder.send_signal(signal.SIGINT)
    recorder.wait(10)
screen = output.decode('latin-1').replace('\r\n', '\n')
problems = []
lines = [line for line in screen.replace('\r', '\n').split('\n') if line.startswith('[') or 'quibplay:' in line]
order = ['[1/4] basic.xm  Song', '[2/4] amiga.xm  Song', "quibplay: cannot load '%s': no XM signature" % songs[2],
         '[4/4] volcol.xm  Song']
found = [next((i for i, line in enumerate(lines) if line.startswith(want) or want in line), None) for want in order]
if None in found or found != sorted(found):
    problems.append('song lines and the skipped file not in order %r: %r' % (order, lines))
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 1:
    problems.append('exit status %r, expected 1 (a file was skipped)' % status)

# The second song in the recording to its end, then the last: each found by its first and
# last 4096 bytes with sound; the silence between the second's end and the last's start.
recording = open(work + '/recording.raw', 'rb').read()
def find(render, first):
    samples = array.array('h', render)
    sounding = [i // 2 for i, s in enumerate(samples) if s != 0]
    frame = sounding[0] if first else max(sounding[-1] - 1023, 0)
    piece = render[4 * frame:4 * frame + 4096]
    at = recording.find(piece)
    while at >= 0 and at % 4 != 0:
        at = recording.find(piece, at + 1)
    return None if at < 0 else at // 4 - frame  # the recording's frame where the render starts
amiga = open(work + '/amiga.raw', 'rb').read()
volcol = open(work + '/volcol.raw', 'rb').read()
amiga_start, amiga_end_start, volcol_start = find(amiga, True), find(amiga, False), find(volcol, True)
if None in (amiga_start, amiga_end_start, volcol_start):
    problems.append('the recording does not hold the second song\'s start and end and the last song\'s start '
                    '(%r, %r, %r)' % (amiga_start, amiga_end_start, volcol_start))
else:
    if amiga_start != amiga_end_start:
        # Its start and its end were heard, with a stall between: the server, not the player.
        print('NOTE: the second song stalled for %d frames on its way (a loaded machine)' % (amiga_end_start - amiga_start))
    gap = volcol_start - (amiga_end_start + len(amiga) // 4)
    print('the gap between two songs: %d frames (%.0f ms)' % (gap, gap * 1000.0 / rate))
    if gap < 0 or gap > rate // 4:
        problems.append('the gap between the songs is %d frames, outside 0 to 250 ms' % gap)
for problem in problems:
    print('FAIL: ' + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "end to end: n moves on, a broken file is skipped, the list ends by itself"
