# The SDL2 player without a sound card: SDL's disk driver writes what the callback rendered.
# After the silence SDL writes before the first callback (whole device buffers), the file
# holds quibrender's float render at the rate SDL chose, byte for byte, then silence; the
# rows the player prints are the song's rows as the sync example prints them at 44100 Hz,
# in the same order and within 2 ms.
# Usage: sdl_play_check.py TRAKLET_SDL_PLAY QUIBRENDER SYNC_EXAMPLE SONG.xm
import os, re, subprocess, sys, tempfile

player, quibrender, sync_example, song = sys.argv[1:5]
ROW = re.compile(r'^ *(\d+\.\d{3}) s  frame +(\d+)  order +(\d+)  row +(\d+)$', re.M)

with tempfile.TemporaryDirectory() as work:
    written = os.path.join(work, 'sdl.raw')
    env = dict(os.environ, SDL_AUDIODRIVER='disk', SDL_DISKAUDIOFILE=written, SDL_DISKAUDIODELAY='0')
    run = subprocess.run([player, song], env=env, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit('FAIL: the player exited %d: %s' % (run.returncode, run.stderr))
    header = re.search(r'on "disk" at (\d+) Hz, (\d+) frames a callback', run.stdout)
    if header is None:
        sys.exit('FAIL: no device line:\n' + run.stdout[:300])
    rate, callback_frames = int(header.group(1)), int(header.group(2))
    data = open(written, 'rb').read()

reference = subprocess.run([quibrender, '--float', '--rate', str(rate), song, '-'], capture_output=True,
                           check=True).stdout

def first_sound(pcm):  # byte offset of the first frame that is not silence
    for at in range(0, len(pcm), 8):
        if any(pcm[at:at + 8]):
            return at
    return len(pcm)

problems = []
lead, reference_lead = first_sound(data), first_sound(reference)
silence = lead - reference_lead
body = data[silence:silence + len(reference)]
if silence < 0 or silence % (8 * callback_frames) != 0:
    problems.append('%d bytes of silence before the song: not whole callbacks of %d frames'
                    % (silence, callback_frames))
elif body != reference:
    differ = next((i for i in range(min(len(body), len(reference))) if body[i] != reference[i]), len(body))
    problems.append('the written audio differs from quibrender --float --rate %d at byte %d of %d'
                    % (rate, differ, len(reference)))
elif any(data[silence + len(reference):]):
    problems.append('sound after the song\'s end')

rows = [(int(m.group(3)), int(m.group(4)), float(m.group(1)), int(m.group(2))) for m in ROW.finditer(run.stdout)]
seconds = len(reference) / 8 / rate
synced = subprocess.run([sync_example, '--offline', song, str(int(seconds) + 2)], capture_output=True, text=True,
                        check=True).stdout
expected = [(int(m.group(3)), int(m.group(4)), float(m.group(1))) for m in ROW.finditer(synced)]
expected = [row for row in expected if row[2] < seconds]
if [r[:2] for r in rows] != [r[:2] for r in expected]:
    problems.append('%d rows printed, the song has %d in one pass; first printed %s, expected %s'
                    % (len(rows), len(expected), rows[:3], expected[:3]))
else:
    for (order, row, time, frame), (_, _, sync_time) in zip(rows, expected):
        if abs(time - sync_time) > 0.002 or abs(time - frame / rate) > 0.0005:
            problems.append('order %d row %d at %.3f s (frame %d), the sync example hears it at %.3f s'
                            % (order, row, time, frame, sync_time))
for problem in problems[:10]:
    print('FAIL: ' + problem)
if problems:
    sys.exit(1)
print('SDL disk driver at %d Hz: %d bytes of silence, then the float render (%d bytes) byte for byte; '
      '%d rows printed, as the song plays them' % (rate, silence, len(reference), len(rows)))
