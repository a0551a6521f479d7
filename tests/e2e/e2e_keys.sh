#!/usr/bin/env bash
# quibplay's steering keys heard through a real sound server: quibplay plays the demo song
# (10 channels) through ALSA into a private PulseAudio null sink; 1..9 and 0 mute every
# channel, and the recording goes silent while the time goes on; the same keys sound them
# again, and the sound comes back. + shows the tempo factor 1.10 in the status line; ten
# presses of [ show the stereo separation at 0 %, and the sound coming back is mono. On a
# terminal of 100 columns and 40 lines the channel meters are drawn under the status line:
# one line per channel, moving with the sound, "muted" while muted, redrawn in place. Three
# Rights sent at once, before the first seek is heard, go to order 3.
# Usage: e2e_keys.sh QUIBPLAY SONG.xm
set -uo pipefail
quibplay=$1
song=$2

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

# Keys at fixed times after the recording starts. A change is rendered at once but heard
# after what is already rendered ahead (about 2 s) and the device's latency: each window
# checked starts 3 s after its key.
PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$quibplay" "$song" "$work/recording.raw" "$work/recorder.pid" <<'PY' || die "the keys did not do what they should"
import array, os, re, signal, sys, time
from pty_player import read_ready, record, spawn
player, song, recording, pid_file = sys.argv[1:5]
rate = 44100

pid, fd = spawn([player, song], size=(40, 100))
# Three Rights at once, long before the first seek is heard: they add up to order 3.
keys = [(1.0, b'\x1b[C\x1b[C\x1b[C'), (3.0, b'1234567890'), (8.0, b'1234567890'), (8.5, b'+'), (9.0, b'[' * 10),
        (13.0, b'\x1b')]
start = None
recorder = None
output = b''
marks = {}  # screen output length when each key was sent
deadline = time.time() + 60
while time.time() < deadline:
    time.sleep(0.02)
    data, ended = read_ready(fd)
    output += data
    if ended:
        break
    if start is None and b'Playing song' in output:
        recorder = record(recording, pid_file, rate)
        start = time.time()
    while start is not None and keys and time.time() - start >= keys[0][0]:
        marks[keys[0][0]] = len(output.replace(b'\r\n', b'\n'))
        os.write(fd, keys.pop(0)[1])
else:
    os.kill(pid, signal.SIGKILL)
_, status = os.waitpid(pid, 0)
if recorder is not None:
    recorder.send_signal(signal.SIGINT)
    recorder.wait(10)
problems = []
if keys or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    sys.exit('quibplay: status %d, keys left %d; last output: %r' % (status, len(keys), output[-300:]))
samples = array.array('h', open(recording, 'rb').read())
if sys.byteorder != 'little':
    samples.byteswap()

def peak(begin, end):  # the loudest sample between two times after the recording started
    part = samples[2 * int(begin * rate):2 * int(end * rate)]
    return max((abs(s) for s in part), default=None)

def spread(begin, end):  # how far the sides differ, against the left side's sound
    part = samples[2 * int(begin * rate):2 * int(end * rate)]
    return sum(abs(l - r) for l, r in zip(part[0::2], part[1::2])) / max(1, sum(abs(l) for l in part[0::2]))

# Windows of the recording: sound before the mute, silence once it is heard, sound again
# once the second press is heard.
for name, begin, end, loud in (('before muting', 0.2, 3.0, True), ('all muted', 6.0, 8.0, False),
                               ('sounding again', 11.0, 13.0, True)):
    level = peak(begin, end)
    if level is None:
        problems.append('%s: the recording ends before %.1f s' % (name, end))
    elif loud != (level > 100):
        problems.append('%s (%.1f to %.1f s): peak %d' % (name, begin, end, level))
# The song's own stereo, then mono once the separation at 0 is heard (the rendering of the
# centre pan leaves the sides about 2 % apart).
if not spread(0.2, 3.0) > 0.15 or not spread(12.0, 13.0) < 0.05:
    problems.append('the sides differ by %.3f before the separation keys, %.3f at 0 %%' % (spread(0.2, 3.0), spread(12.0, 13.0)))
screen = output.decode('latin-1').replace('\r\n', '\n')  # the terminal's own line ends
muted_screen = screen[marks[3.0]:marks[8.0]]
if 'muted 1 2 3 4 5 6 7 8 9 10' not in muted_screen:
    problems.append('the status line does not list the muted channels: %r' % muted_screen[-300:])
times = [float(t) for t in re.findall(r'seconds +([0-9.]+) ', muted_screen)]
if not times or times[-1] - times[0] < 4:
    problems.append('the time did not go on while muted: %r' % times[:1] + times[-1:])
orders = [int(o) for o in re.findall(r'ord +(\d+) row', screen[marks[1.0]:marks[3.0]])]
if 3 not in orders or any(o in (1, 2) for o in orders):
    problems.append('three quick Rights did not go to order 3: orders shown %r' % sorted(set(orders)))
if 'tempo 1.10' not in screen[marks[8.5]:] or 'tempo 1.10' in screen[:marks[8.5]]:
    problems.append('+ does not show the tempo factor 1.10')
if 'stereo 0%' not in screen[marks[9.0]:] or 'stereo' in screen[:marks[9.0]]:
    problems.append('[ does not show the stereo separation, or shows it before a key changed it')
if 'muted' in screen[marks[8.5]:]:
    problems.append('the channels still show as muted after the second press')
# The meters: each redraw is the status line, ten meter lines and the cursor back up ten
# lines; each meter line is its channel's number and a bar around '|', "muted" when muted.
meter = r'\n +(\d+) ([ #!]{30}\|[ #!]{30}|-{27} muted -{27})\x1b\[K'
redraw = r'tempo [0-9.]+[^\n\x1b]*((?:\n +\d+ (?:[ #!]{30}\|[ #!]{30}|-{27} muted -{27})\x1b\[K){10})\x1b\[10A\r'
def redraws(part):  # each redraw's meter lines as (number, bar) pairs
    return [re.findall(meter, block) for block in re.findall(redraw, part)]
draws = redraws(screen)
if len(draws) < 50:
    problems.append('%d meter redraws in place: %r' % (len(draws), screen[-600:]))
else:
    if any([int(n) for n, _ in d] != list(range(1, 11)) for d in draws):
        problems.append('meter lines not numbered 1 to 10: %r' % draws[:1])
    def sounding(part):  # the channels whose meters show a level, over a stretch of screen
        return {int(n) for d in redraws(part) for n, bar in d if '#' in bar}
    def all_muted(part):
        return any(all('muted' in bar for _, bar in d) for d in redraws(part))
    if len(sounding(screen[:marks[3.0]])) < 2:
        problems.append('before muting, fewer than two meters move: %r' % sorted(sounding(screen[:marks[3.0]])))
    if not all_muted(screen[marks[3.0]:marks[8.0]]) or all_muted(screen[marks[8.0] + 2000:]):
        problems.append('the meters do not show "muted" while, and only while, the channels are muted')
    if len(sounding(screen[marks[8.0] + 2000:])) < 2:
        problems.append('after the second press, fewer than two meters move')
for problem in problems:
    print('FAIL: ' + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "end to end: three quick Rights go to order 3, the mute keys silence and restore the sound, + changes the tempo, [ makes it mono"
