#!/usr/bin/env bash
# quibplay's steering keys heard through a real sound server: quibplay plays the demo song
# (10 channels) through ALSA into a private PulseAudio null sink; 1..9 and 0 mute every
# channel, and the recording goes silent while the time goes on; the same keys sound them
# again, and the sound comes back. + shows the tempo factor 1.10 in the status line.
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
python3 - "$quibplay" "$song" "$work/recording.raw" "$work/recorder.pid" <<'PY' || die "the keys did not do what they should"
import array, os, pty, re, select, signal, subprocess, sys, time
player, song, recording, pid_file = sys.argv[1:5]
rate = 44100

pid, fd = pty.fork()
if pid == 0:
    try:
        os.nice(-10)
    except OSError:
        pass
    os.execv(player, [player, song])
keys = [(1.0, b'1234567890'), (6.0, b'1234567890'), (6.5, b'+'), (11.0, b'\x1b')]
start = None
recorder = None
output = b''
marks = {}  # screen output length when each key was sent
deadline = time.time() + 60
while time.time() < deadline:
    time.sleep(0.02)
    ended = False
    while select.select([fd], [], [], 0)[0]:
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b''
        if not data:
            ended = True
            break
        output += data
    if ended:
        break
    if start is None and b'Playing song' in output:
        recorder = subprocess.Popen(['parec', '-d', 'e2e.monitor', '--raw', '--format=s16le',
                                     '--rate=%d' % rate, '--channels=2'], stdout=open(recording, 'wb'))
        open(pid_file, 'w').write(str(recorder.pid))
        start = time.time()
    while start is not None and keys and time.time() - start >= keys[0][0]:
        marks[keys[0][0]] = len(output)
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

# Windows of the recording: sound before the mute, silence once it is heard, sound again
# once the second press is heard.
for name, begin, end, loud in (('before muting', 0.2, 1.0, True), ('all muted', 4.0, 6.0, False),
                               ('sounding again', 9.0, 11.0, True)):
    level = peak(begin, end)
    if level is None:
        problems.append('%s: the recording ends before %.1f s' % (name, end))
    elif loud != (level > 100):
        problems.append('%s (%.1f to %.1f s): peak %d' % (name, begin, end, level))
screen = output.decode('latin-1')
muted_screen = screen[marks[1.0]:marks[6.0]]
if 'muted 1 2 3 4 5 6 7 8 9 10' not in muted_screen:
    problems.append('the status line does not list the muted channels: %r' % muted_screen[-300:])
times = [float(t) for t in re.findall(r'seconds +([0-9.]+) ', muted_screen)]
if not times or times[-1] - times[0] < 4:
    problems.append('the time did not go on while muted: %r' % times[:1] + times[-1:])
if 'tempo 1.10' not in screen[marks[6.5]:] or 'tempo 1.10' in screen[:marks[6.5]]:
    problems.append('+ does not show the tempo factor 1.10')
if 'muted' in screen[marks[6.5]:]:
    problems.append('the channels still show as muted after the second press')
for problem in problems:
    print('FAIL: ' + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "end to end: the mute keys silence and restore the sound, + changes the tempo"
