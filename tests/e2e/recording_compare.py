# Compares a recording of the player (raw 16-bit stereo from a sink's monitor, at RATE,
# 44100 unless given) with the offline render of the same song: the recording's first
# sound is found in the render, and from there both must be equal sample for sample up to
# where the player was stopped, then silent. Where they part, the comparison finds where the
# sound goes on, says what happened (the stream paused and went on where it was: an
# underrun; sound was lost; sound from earlier in the song was played: a repeated or stale
# block), and carries on from there, so that one falter does not hide what follows.
# Usage: recording_compare.py RECORDING.raw RENDER.raw PLAYED_SECONDS [RATE]
# Exit status, the gravest event found: 0 equal; 2 underruns only; 3 sound skipped forward
# (lost); 6 the sound stopped while the player played (for good, more than 2 s before it
# was stopped, or for a second or more); 7 less than half the time played is equal to the
# render; 4 sound from earlier in the song; 5 no sound at all; 1 anything else (sound that
# is not in the render).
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

def nearest_in_render(frame, expected, reach, length=256):
    """The render frame nearest `expected`, within `reach` frames either way, where the
    `length` recorded frames from `frame` appear; None if nowhere or fewer are recorded."""
    if frame + length > frames:
        return None
    needle = recording[2 * frame:2 * (frame + length)].tobytes()
    found = None
    at = haystack.find(needle, 4 * max(0, expected - reach))
    while at >= 0 and at // 4 <= expected + reach:
        if at % 4 == 0 and (found is None or abs(at // 4 - expected) < abs(found - expected)):
            found = at // 4
        at = haystack.find(needle, at + 1)
    return found

def sounding(frame, limit):
    """How many frames from `frame` on are not silent, up to `limit`."""
    count = 0
    while count < limit and frame + count < frames and not silent(frame + count):
        count += 1
    return count

# A server that underruns again and again leaves stretches of sound shorter than 256
# frames between its pauses: a 256-frame probe there takes in the next pause and is found
# nowhere. Such a stretch is placed by its own frames, if it has this many.
SHORTEST_PROBE = 16

def place(frame, expected, reach):
    """Where in the render the sound from recorded frame `frame` lies, nearest `expected`:
    by 256 frames (silent ones included: the song has its own), else by the sound up to the
    next silent frame. None if neither is found."""
    found = nearest_in_render(frame, expected, reach)
    if found is None:
        length = sounding(frame, 256)
        if SHORTEST_PROBE <= length < 256:
            found = nearest_in_render(frame, expected, reach, length)
    return found

# Before the player's stream starts the monitor records silence.
first = next_sound(0)
if first is None:
    fail('the recording of %.2f s holds no sound: the player did not reach the server' % (frames / rate), 5)
# The monitor starts some way into the song: find its first 4096 frames in the render or,
# where the stream faltered within them, the first such stretch further on.
window = 4096
anchor = None
for start in range(first, frames - window + 1, 1024):
    at = r.find(start, window)
    if at >= 0:
        anchor = start
        break
if anchor is None:
    fail('no %d recorded frames of sound from %.3f s on are anywhere in the render: the player played '
         'something else' % (window, first / rate), 7)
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
    where = 'recorded frame %d (render frame %d, %.3f s into the song)' % (end, expected, expected / rate)
    # The first sound from `resumed` on that lies in the render near where the song left
    # off; what cannot be placed is stepped over. A ring pass is 2 s, so a stale block lies
    # within 3 s, and the song may have gone on meanwhile by as long as the step took.
    probe = resumed
    while True:
        found = place(probe, expected, 3 * rate + (probe - end))
        if found is not None:
            break
        probe = next_sound(probe + max(1, sounding(probe, 1024)))
        if probe is None:
            break
    unplaced = sum(1 for f in range(resumed, probe if probe is not None else frames) if not silent(f))
    if probe is None:
        events.append((1, '%s: the sound from recorded frame %d on (%d frames) is not in the render'
                       % (where, resumed, unplaced)))
        break
    gap = '%d frames (%.1f ms) later' % (probe - end, 1000.0 * (probe - end) / rate)
    apart = abs(found - expected)
    if found == expected:
        went_on = 'went on where it was'
    elif found > expected:
        went_on = 'went on %d frames further in the song (%.3f s lost)' % (apart, apart / rate)
    else:
        went_on = 'went on %d frames back in the song (%.3f s played again)' % (apart, apart / rate)
    stray = ' (%d frames of it stray sound)' % unplaced if 0 < unplaced < 256 else ''
    if unplaced >= 256:
        events.append((1, '%s: %d frames of sound from recorded frame %d on are not in the render, then the song '
                       '%s' % (where, unplaced, resumed, went_on)))
    elif probe - end >= rate:
        # A server's underrun lasts a few periods, not a second.
        events.append((6, '%s: the sound stopped for %.2f s while the player played%s, then %s'
                       % (where, (probe - end) / rate, stray, went_on)))
    elif found == expected:
        events.append((2, '%s: the stream paused for %d frames (%.1f ms) of silence%s and went on where it was '
                       '(an underrun)' % (where, probe - end, 1000.0 * (probe - end) / rate, stray)))
    elif found > expected:
        events.append((3, '%s: %s the sound %s' % (where, gap, went_on)))
    if found < expected:
        events.append((4, '%s: %s the sound %s' % (where, gap, went_on)))
    shift = found - probe
    start = probe

# The last sound of any kind: where the stream stopped.
heard_until = next((f + 1 for f in range(frames - 1, first - 1, -1) if not silent(f)), first)
tail = frames - heard_until
print('recording %.2f s; sound from %.3f s, render %.3f s on; %.2f s equal to the render, %d event%s; '
      'sound until %.2f s, then %.2f s of silence'
      % (frames / rate, first / rate, first_in_render / rate, matched / rate, len(events),
         '' if len(events) == 1 else 's', heard_until / rate, tail / rate))
for _, description in events:
    print('  ' + description, file=sys.stderr)
# The player is stopped `played` seconds into the recording. Pauses are judged above, one
# by one: a server's many short underruns do not add up to a stop.
if heard_until / rate < played - 2:
    events.append((6, 'the sound ended for good %.2f s into the recording, %.2f s before the player was stopped'
                   % (heard_until / rate, played - heard_until / rate)))
if matched / rate < played / 2:
    events.append((7, 'only %.2f s of the %.0f s played were recorded equal to the render'
                   % (matched / rate, played)))
if events:
    gravity = [5, 4, 6, 7, 1, 3, 2]
    status = min((s for s, _ in events), key=gravity.index)
    worst = next(d for s, d in events if s == status)
    fail(worst, status)
