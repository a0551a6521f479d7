# Compares a recording of the player (raw 16-bit stereo from a sink's monitor, at RATE,
# 44100 unless given) with the offline render of the same song: the recording's first
# sound is found in the render, and from there both must be equal sample for sample up to
# where the player was stopped, then silent. A failure says whether the stream paused (an underrun) or played
# wrong audio (a block lost, repeated or stale).
# Usage: recording_compare.py RECORDING.raw RENDER.raw PLAYED_SECONDS [RATE]
# Exit status: 0 equal; 2 the stream paused and went on where it was (an underrun);
# 3 sound skipped forward (lost); 4 sound from earlier in the song (a repeated or stale
# block); 5 no sound at all; 1 anything else.
import array, sys
recording = array.array('h', open(sys.argv[1], 'rb').read())
render = array.array('h', open(sys.argv[2], 'rb').read())
if sys.byteorder != 'little':
    recording.byteswap()
    render.byteswap()
played = float(sys.argv[3])
rate = int(sys.argv[4]) if len(sys.argv) > 4 else 44100
frames = len(recording) // 2
rendered = len(render) // 2

def fail(message, status=1):
    print('FAIL: ' + message, file=sys.stderr)
    sys.exit(status)

def silent(frame):
    return recording[2 * frame] == 0 and recording[2 * frame + 1] == 0

# Before the player's stream starts the monitor records silence.
first = next((f for f in range(frames) if not silent(f)), None)
if first is None:
    fail('the recording of %.2f s holds no sound: the player did not reach the server' % (frames / rate), 5)
# The monitor starts some way into the song: find its first 4096 frames in the render.
window = 4096
needle = recording[2 * first:2 * (first + window)].tobytes()
haystack = render.tobytes()
at = haystack.find(needle)
while at >= 0 and at % 4:
    at = haystack.find(needle, at + 1)
if len(needle) < window * 4 or at < 0:
    fail('the first %d recorded frames (from %.3f s) are nowhere in the render' % (window, first / rate))
shift = at // 4 - first  # render frame = recording frame + shift
# Equal sample for sample up to the cut; after it, only the silence of the stopped stream.
end = first
while end < frames and end + shift < rendered and \
        recording[2 * end] == render[2 * (end + shift)] and recording[2 * end + 1] == render[2 * (end + shift) + 1]:
    end += 1
loud_after = next((f for f in range(end, frames) if not silent(f)), None)
matched = (end - first) / rate
print('recording %.2f s; sound from %.3f s, render %.3f s on; %.2f s equal; then %.2f s of silence'
      % (frames / rate, first / rate, (first + shift) / rate, matched, (frames - end) / rate))
if loud_after is not None:
    # Tell a pause of the stream (silence put in, then the song goes on where it was: the
    # audio came too late) from wrong audio (a block lost, repeated or stale).
    # The nearest place in the render, up to 3 s either way, where the sound goes on:
    # a ring pass is 2 s, so a stale block lies within reach.
    resumed = recording[2 * loud_after:2 * (loud_after + 256)].tobytes()
    expected = end + shift
    found = None
    at = haystack.find(resumed, 4 * max(0, expected - 3 * rate))
    while at >= 0 and at // 4 <= expected + 3 * rate:
        if at % 4 == 0 and (found is None or abs(at // 4 - expected) < abs(found - expected)):
            found = at // 4
        at = haystack.find(resumed, at + 1)
    status = 1
    if found == expected and all(silent(f) for f in range(end, loud_after)):
        kind = 'the stream paused for %.1f ms of silence and then went on where it was (an underrun)' \
               % (1000.0 * (loud_after - end) / rate)
        status = 2
    elif found is not None:
        kind = 'the sound after it is the render from frame %d (expected %d: %+.3f s)' \
               % (found, expected, (found - expected) / rate)
        status = 3 if found >= expected else 4
    else:
        kind = 'the sound after it is not in the render'
    fail('recorded frame %d (render frame %d, %.3f s into the song) differs from the render, '
         'and sound follows at recorded frame %d: %s' % (end, end + shift, (end + shift) / rate, loud_after, kind),
         status)
if matched < played - 2:
    fail('only %.2f s of the %.0f s played were recorded' % (matched, played))
