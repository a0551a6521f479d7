# The sync example, run offline on a song for a few seconds, prints the song's rows in
# order with the frames where they are heard: order 0 from row 0, one row after another,
# spaced by the song's opening speed times its tick length (2.5 / BPM seconds), none missing.
# Usage: sync_example_check.py SYNC_EXAMPLE SONG.xm
import re, struct, subprocess, sys

example, song = sys.argv[1], sys.argv[2]
seconds, rate = 4, 44100
output = subprocess.run([example, '--offline', song, str(seconds)], capture_output=True, text=True, timeout=60)
if output.returncode != 0:
    sys.exit('FAIL: the example exited %d: %s' % (output.returncode, output.stderr))
rows = [tuple(float(x) if '.' in x else int(x) for x in m.groups())
        for m in re.finditer(r'^ *(\d+\.\d{3}) s  frame +(\d+)  order +(\d+)  row +(\d+)$', output.stdout, re.M)]
if len(rows) != len(output.stdout.splitlines()):
    sys.exit('FAIL: lines that are no row:\n' + output.stdout[:500])
speed, bpm = struct.unpack('<HH', open(song, 'rb').read()[76:80])
row_frames = speed * int(rate * 2.5 / bpm)
problems = []
# Every row heard within the render's frames, and no more than its last block's worth beyond.
expected = seconds * rate // row_frames + 1
if not expected <= len(rows) <= expected + 1:
    problems.append('%d rows in %d s, expected %d' % (len(rows), seconds, expected))
for i, (time, frame, order, row) in enumerate(rows):
    if (order, row, frame) != (0, i, i * row_frames):
        problems.append('line %d: order %d row %d at frame %d, expected order 0 row %d at frame %d'
                        % (i, order, row, frame, i, i * row_frames))
    if abs(time - frame / rate) > 0.0005:
        problems.append('line %d: %.3f s for frame %d' % (i, time, frame))
for problem in problems[:10]:
    print('FAIL: ' + problem)
if problems:
    sys.exit(1)
print('sync example: %d rows, %d frames apart, as the song plays them' % (len(rows), row_frames))
