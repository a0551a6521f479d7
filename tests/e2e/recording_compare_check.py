# recording_compare.py tells each kind of falter apart, carries on past it, and reports
# the sound that follows truthfully: recordings cut from a noise "render" with silence put
# in (once, or every 10 ms), sound lost, sound played again, sound that stops for a while or
# for good, and sound that is not the song's.
# Usage: recording_compare_check.py (exit 0 when every case is classified as expected)
import array, os, random, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))
rate = 44100
random.seed(26)
render = array.array('h', (random.randint(-30000, 30000) for _ in range(2 * 10 * rate)))

def frames(start, count):
    return render[2 * start:2 * (start + count)]

def silence(count):
    return array.array('h', bytes(4 * count))

def stutter(start, cycles, sound, pause):
    """`cycles` times: `sound` frames of the render from `start` on, then `pause` frames of silence."""
    pieces = []
    for cycle in range(cycles):
        pieces += [frames(start + cycle * sound, sound), silence(pause)]
    return pieces

other = array.array('h', (random.randint(-30000, 30000) for _ in range(2 * 3 * rate)))

# (name, pieces, seconds played, expected status, words the report must hold)
cases = [
    ('equal', [silence(2000), frames(5000, 4 * rate), silence(3000)], 4, 0, ['0 events']),
    ('underrun', [silence(500), frames(1000, 2 * rate), silence(1000), frames(1000 + 2 * rate, 2 * rate)], 4, 2,
     ['paused for 1000 frames (22.7 ms)', '4.00 s equal']),
    ('lost', [frames(0, rate), frames(rate + 700, 3 * rate)], 4, 3, ['700 frames further']),
    ('played again', [frames(0, 2 * rate), frames(2 * rate - 3000, 2 * rate)], 4, 4, ['3000 frames back']),
    ('lost, then an underrun: the graver one decides', [frames(0, rate), frames(rate + 50, rate), silence(400),
                                                         frames(2 * rate + 50, 2 * rate)], 4, 3,
     ['50 frames further', 'paused for 400 frames (9.1 ms)', '2 events']),
    ('a falter within the first stretch the comparison places', [frames(0, 1000), silence(300), frames(1000, 3 * rate)],
     3, 1, ['do not match', '1 event;']),
    # A server that underruns every 10 ms for 4 s: stretches of sound shorter than a 256-frame
    # probe, 2.19 s of pauses in all; the sound goes on to the end.
    ('underruns closer together than a probe', [frames(0, rate)] + stutter(rate, 400, 200, 241) +
     [frames(rate + 400 * 200, 3 * rate), silence(rate // 2)], 8, 2,
     ['5.81 s equal', 'sound until 8.00 s', '400 events', 'paused for 241 frames (5.5 ms)']),
    ('stopped for good', [silence(100), frames(0, rate), silence(8 * rate)], 9, 6, ['1.00 s equal', '8.00 s of silence']),
    ('stopped for a second and a half, then went on', [frames(0, 2 * rate), silence(3 * rate // 2),
                                                       frames(2 * rate, 2 * rate)], 5, 6, ['stopped for 1.50 s']),
    ('something else played', [silence(100), other], 3, 7, ['anywhere in the render']),
    ('nothing heard', [silence(rate)], 1, 5, ['no sound']),
]

failures = 0
with tempfile.TemporaryDirectory() as work:
    render_path = os.path.join(work, 'render.raw')
    with open(render_path, 'wb') as f:
        render.tofile(f)
    for name, pieces, played, want, words in cases:
        recording = array.array('h')
        for piece in pieces:
            recording.extend(piece)
        path = os.path.join(work, 'recording.raw')
        with open(path, 'wb') as f:
            recording.tofile(f)
        result = subprocess.run([sys.executable, os.path.join(here, 'recording_compare.py'), path, render_path,
                                 str(played)], capture_output=True, text=True)
        report = result.stdout + result.stderr
        missing = [w for w in words if w not in report]
        if result.returncode != want or missing:
            failures += 1
            print('%s: status %d (want %d), missing %s\n%s' % (name, result.returncode, want, missing, report))
        else:
            print('%s: status %d as expected' % (name, want))
sys.exit(1 if failures else 0)
