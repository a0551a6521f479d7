# The Python module against quibrender and the library's own rules. Run by ctest with
# PYTHONPATH at the built module; TRAKLET_QUIBRENDER, TRAKLET_DEMO and TRAKLET_SHARED_SONGS
# name the renderer, the demo song and the optional folder of shared songs.
import glob
import math
import os
import struct
import subprocess

import numpy as np
import pytest

import traklet

QUIBRENDER = os.environ["TRAKLET_QUIBRENDER"]
DEMO = os.environ["TRAKLET_DEMO"]
SHARED = sorted(glob.glob(os.path.join(os.environ.get("TRAKLET_SHARED_SONGS", "/nonexistent"), "*.xm")))


def quibrender(song, *options, dtype="<i2"):
    raw = subprocess.run([QUIBRENDER, *options, song, "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=dtype).reshape(-1, 2)


@pytest.fixture(scope="module")
def demo():
    return traklet.Song(DEMO)


@pytest.mark.parametrize("kwargs, options, dtype", [
    ({}, [], "<i2"),                                                          # once through, 16-bit, 44100 Hz
    ({"rate": 48000, "dtype": "float32"}, ["--rate", "48000", "--float"], "<f4"),
    ({"seconds": 2.5, "rate": 22050}, ["--seconds", "2.5", "--rate", "22050"], "<i2"),  # fixed length
    ({"seconds": 70, "rate": 8000, "dtype": np.float32}, ["--seconds", "70", "--rate", "8000", "--float"], "<f4"),
])
def test_render_equals_quibrenders_bytes(demo, kwargs, options, dtype):
    pcm = demo.render(**kwargs)
    assert pcm.dtype == np.dtype(dtype) and pcm.ndim == 2 and pcm.shape[1] == 2
    assert pcm.tobytes() == quibrender(DEMO, *options, dtype=dtype).tobytes()


@pytest.mark.skipif(not SHARED, reason="no shared songs")
def test_shared_songs_render_as_quibrender_does():
    for path in SHARED:
        assert traklet.Song(path).render().tobytes() == quibrender(path).tobytes(), path


def test_float_is_the_mix_the_16_bit_samples_are_rounded_from(demo):
    mix = demo.render(dtype="float32")
    pcm = demo.render(dtype="int16")
    assert np.array_equal(np.clip(np.rint(mix.astype(np.float64) * 32768), -32768, 32767).astype(np.int16), pcm)


def test_bytes_and_path_loads_are_equal():
    data = open(DEMO, "rb").read()
    from_path = traklet.Song(DEMO)
    expected = from_path.render(seconds=5)
    for source in (data, bytearray(data), memoryview(data), np.frombuffer(data, dtype=np.uint8)):
        song = traklet.Song(source)
        assert song.info == from_path.info and song.duration_ms == from_path.duration_ms
        assert np.array_equal(song.render(seconds=5), expected)


def test_info_and_duration(demo):
    assert demo.info == {"name": "traklet demo", "tracker": "xmwrite", "channels": 10, "length": 7, "patterns": 7,
                         "instruments": 8, "linear_frequencies": True, "version": 0x0104, "format": "XM"}
    frames = len(quibrender(DEMO))
    assert demo.duration_ms == frames * 1000 // 44100


def patched(offset, value):
    data = bytearray(open(DEMO, "rb").read())
    data[offset:offset + 2] = struct.pack("<H", value)
    return bytes(data)


@pytest.mark.parametrize("source, reason", [
    (b"", "empty file"),
    (b"Extended Module: "[:9], "file ends inside the XM signature (9 bytes)"),
    (b"RIFF" + bytes(100), "no XM signature"),
    (patched(68, 40), "40 channels (at most 32)"),
])
def test_a_refused_song_raises_with_the_librarys_reason(source, reason):
    with pytest.raises(traklet.LoadError) as error:
        traklet.Song(source)
    assert str(error.value) == reason
    assert isinstance(error.value, ValueError)


def test_bad_arguments_raise(demo, tmp_path):
    with pytest.raises(FileNotFoundError):
        traklet.Song(tmp_path / "missing.xm")
    for kwargs in ({"rate": 7999}, {"rate": 192001}, {"dtype": "int32"}, {"dtype": ">f4"}, {"seconds": -1}):
        with pytest.raises(ValueError):
            demo.render(**kwargs)


def test_stereo_separation_renders_as_quibrender_does():
    song = traklet.Song(DEMO)
    assert song.stereo_separation == 100
    for percent in (0, 200, 100):
        song.stereo_separation = percent
        assert song.stereo_separation == percent
        expected = quibrender(DEMO, "--seconds", "5", "--stereo-separation", str(percent))
        assert song.render(seconds=5).tobytes() == expected.tobytes(), percent
    for bad in (-1, 201):
        with pytest.raises(ValueError):
            song.stereo_separation = bad
    assert song.stereo_separation == 100


def test_blocks_hand_out_the_render_in_pieces(demo):
    whole = demo.render(rate=48000)
    blocks = list(demo.blocks(rate=48000, frames=1000))
    assert all(len(b) == 1000 for b in blocks[:-1]) and 0 < len(blocks[-1]) <= 1000
    assert np.array_equal(np.concatenate(blocks), whole)
    fixed = list(demo.blocks(seconds=3, dtype="float32", frames=4096))
    assert sum(len(b) for b in fixed) == math.ceil(3 * 44100)
    stale = demo.blocks()
    next(stale)
    demo.render(seconds=1)
    with pytest.raises(RuntimeError):
        next(stale)


def test_events_match_the_rows(demo):
    # The opening rows come one after another, each the header's speed times the tick
    # (2.5 / BPM s) apart; a song playing once ends with an END event at its last frame.
    header = open(DEMO, "rb").read()
    speed, bpm = struct.unpack("<HH", header[76:80])
    row_frames = speed * int(44100 * 2.5 / bpm)
    demo.events()  # drop what earlier tests left
    pcm = demo.render()
    events = demo.events()
    assert events.dtype.names == ("kind", "order", "row", "frame")
    rows = events[events["kind"] == traklet.ROW]
    first = rows[rows["order"] == 0]
    assert list(first["row"][:16]) == list(range(16))
    assert list(first["frame"][:16]) == [i * row_frames for i in range(16)]
    assert np.all(np.diff(rows["frame"]) > 0) and rows["frame"][-1] < len(pcm)
    orders = events[events["kind"] == traklet.ORDER]
    assert list(orders["order"]) == list(range(demo.info["length"]))
    assert events[-1]["kind"] == traklet.END and events[-1]["frame"] == len(pcm)
    # Taken block by block, the same events, each within the frames handed out.
    taken, handed = [], 0
    for block in demo.blocks(frames=3000):
        handed += len(block)
        now = demo.events()
        assert np.all(now["frame"] <= handed)
        taken.append(now)
    assert np.array_equal(np.concatenate(taken), events)
