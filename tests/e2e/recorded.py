"""A recording of a sink's monitor set against the offline render of the same song (raw
16-bit stereo, read whole): the searches the end-to-end comparisons share."""
import array, sys


def _samples(path):
    values = array.array('h', open(path, 'rb').read())
    if sys.byteorder != 'little':
        values.byteswap()
    return values


class Recorded:
    def __init__(self, recording_path, render_path):
        self.recording = _samples(recording_path)
        self.render = _samples(render_path)
        self.frames = len(self.recording) // 2
        self.rendered = len(self.render) // 2
        self.haystack = self.render.tobytes()

    def silent(self, frame):
        return self.recording[2 * frame] == 0 and self.recording[2 * frame + 1] == 0

    def next_sound(self, frame):
        """The first recorded frame from `frame` on that is not silent, or None."""
        return next((f for f in range(frame, self.frames) if not self.silent(f)), None)

    def find(self, frame, window=2048, after=0):
        """The render frame, from `after` on, where the `window` recorded frames from `frame`
        appear; -1 if nowhere (or fewer are recorded)."""
        needle = self.recording[2 * frame:2 * (frame + window)].tobytes()
        if len(needle) < window * 4:
            return -1
        at = self.haystack.find(needle, 4 * after)
        while at >= 0 and at % 4:
            at = self.haystack.find(needle, at + 1)
        return at // 4 if at >= 0 else -1

    def equal_until(self, frame, shift):
        """The first recorded frame from `frame` on that differs from render frame
        frame + shift (or the end of either)."""
        recording, render = self.recording, self.render
        while frame < self.frames and frame + shift < self.rendered and \
                recording[2 * frame] == render[2 * (frame + shift)] and \
                recording[2 * frame + 1] == render[2 * (frame + shift) + 1]:
            frame += 1
        return frame
