# Compares a recording of the player (raw 16-bit stereo from a sink's monitor, at RATE,
# 44100 unless given) with the offline render of the same song: the recording's first
# sound is found in the render, and from there both must be equal sample for sample up to
# where the player was stopped, then silent. Where they part, the comparison finds where the
# sound goes on, says what happened (the stream paused and went on where it was: an
# underrun; sound was lost; sound from earlier in the song was played: a repeated or stale
# block), and carries on from there, so that one falter does not hide what follows.
# Usage: recording_compare.py RECORDING.raw RENDER.raw PLAYED_SECONDS [RATE]
# Exit status, the gravest event found: 0 equal; 2 underruns only; 3 sound skipped forward
# (lost); 6 the sound stopped for good well before the player did; 4 sound from earlier in
# the song; 5 no sound at all; 1 anything else (sound that is not in the render).
import os, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recorded import Recorded

r = Recorded(sys.argv[1], sys.argv[2])
recording, frames, haystack = r.recording, r.frames, r.haystack
silent, next_sound, equal_until = r.silent, r.next_sound, r.equal_until
played = float(sys.argv[3])
rate = int(sys.argv[4]) if len(sys.argv) > 4 else 44100

def fail(message, status=1):
    print('FAIL: ' + message, file=sys.stderr)
    sys.exit(status)

def nearest_in_render(frame, expected, reach):
    """The render frame nearest `expected`, within `reach` frames either way, where the 256
    recorded frames from `frame` appear; None if nowhere."""
    needle = recording[2 * frame:2 * (frame + 256)].tobytes()
    found = None
    at = haystack.find(needle, 4 * max(0, expected - reach))
    while at >= 0 and at // 4 <= expected + reach:
        if at % 4 == 0 and (found is None or abs(at // 4 - expected) < abs(found - expected)):
            found = at // 4
        at = haystack.find(needle, at + 1)
    return found

# Before the player's stream starts the monitor records silence.
first = next_sound(0)
if first is None:
    fail('the recording of %.2f s holds no sound: the player did not reach the server' % (frames / rate), 5)
# The monitor starts some way into the song: find its first 4096 frames in the render, or,
# where the stream faltered within them, the first such stretch further on (up to 2 s).
window = 4096
anchor = None
for start in range(first, min(frames - window, first + 2 * rate) + 1, window):
    at = r.find(start, window)
    if at >= 0:
        anchor = start
        break
if anchor is None:
    fail('the first %d recorded frames (from %.3f s) are nowhere in the render, nor any %d after them '
         'within 2 s' % (window, first / rate, window))
shift = at - anchor  # render frame = recording frame + shift
first_in_render = at - (anchor - first)

events = []  # (status, description)
if anchor > first:
    events.append((1, 'the first %.1f ms of sound (from recorded frame %d) do not match the render where the '
                   'sound after them lies' % (1000.0 * (anchor - first) / rate, first)))

# Walk the recording stretch by stretch of equal sound; each parting is an event.
matched = 0
start = anchor
while True:
    end = equal_until(start, shift)
    matched += end - start
    resumed = next_sound(end)
    if resumed is None:
        break  # silence to the end: the stopped stream
    expected = end + shift
    # A ring pass is 2 s, so a stale block lies within 3 s.
    found = nearest_in_render(resumed, expected, 3 * rate)
    where = 'recorded frame %d (render frame %d, %.3f s into the song)' % (end, expected, expected / rate)
    if found is None:
        events.append((1, '%s: the sound from recorded frame %d on is not in the render' % (where, resumed)))
        break
    # Where the sound goes on against where it left off: the same place after silence is a
    # pause, a later one lost sound, an earlier one repeated sound.
    gap = '%d frames (%.1f ms) later' % (resumed - end, 1000.0 * (resumed - end) / rate)
    if found == expected and all(silent(f) for f in range(end, resumed)):
        events.append((2, '%s: the stream paused for %d frames (%.1f ms) of silence and went on where it was '
                       '(an underrun)' % (where, resumed - end, 1000.0 * (resumed - end) / rate)))
    elif found > expected:
        events.append((3, '%s: %s the sound went on %d frames further in the song (%.3f s lost)'
                       % (where, gap, found - expected, (found - expected) / rate)))
    else:
        events.append((4, '%s: %s the sound went on %d frames back in the song (%.3f s played again)'
                       % (where, gap, expected - found, (expected - found) / rate)))
    shift = found - resumed
    start = resumed

tail = frames - end
print('recording %.2f s; sound from %.3f s, render %.3f s on; %.2f s equal to the render, %d event%s; '
      'then %.2f s of silence' % (frames / rate, first / rate, first_in_render / rate, matched / rate,
                                   len(events), '' if len(events) == 1 else 's', tail / rate))
for _, description in events:
    print('  ' + description, file=sys.stderr)
stopped = matched / rate < played - 2
if stopped:
    events.append((6, 'only %.2f s of the %.0f s played were recorded equal to the render, and the sound '
                   'ended %.2f s before the recording did' % (matched / rate, played, tail / rate)))
if events:
    gravity = [5, 4, 6, 1, 3, 2]
    status = min((s for s, _ in events), key=gravity.index)
    worst = next(d for s, d in events if s == status)
    fail(worst, status)
