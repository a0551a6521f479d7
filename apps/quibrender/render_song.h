// quibrender's render of one song into one output: the library's offline render in chunks,
// converted to the output's samples (16-bit as rendered, 32-bit float, or 24-bit rounded
// from the float mix), optionally cut after the last audible frame (--trim), written
// through an AudioWriter. Used alike by the one-file form and by every thread of a batch.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_writer.h"
#include "traklet.h"

// What a render makes of the song.
struct RenderSettings {
    int32_t rate = 44100;        // frames per second, for song_set_rate
    bool float_samples = false;  // --float
    bool pcm24 = false;          // --bits 24
    int64_t frames = -1;         // fixed length, or -1: once through
    int32_t repeat = 0;          // passes after the first, when not a fixed length
    int64_t limit = 0;           // frames at most (the fixed length, or the once-through cap)
    bool trim = false;           // --trim: no trailing silence
    int32_t stereo_separation = -1;  // --stereo-separation, 0..200 percent; -1: the song's own
};

struct RenderResult {
    int64_t rendered = 0;      // frames taken from the library
    int64_t written = 0;       // frames written (fewer than rendered when trimmed)
    bool write_failed = false; // the writer's error says why
    bool interrupted = false;
    bool finished = false;     // the song ended by itself (song_is_finished)
    RenderStatus status{};     // where the last chunk ended
};

// The mix in 24-bit samples: the float mix (full scale 1.0) times 2^23, rounded to the
// even neighbour at halves and clipped, as the library rounds and clips its 16-bit samples
// from the same mix times 2^15.
inline int32_t render_pcm24(float value) {
    const float v = value * 8388608.0f;  // a power of two: exact
    if (v >= 8388607.0f) return 8388607;
    if (v <= -8388608.0f) return -8388608;
    if (v != v) return 0;
    return static_cast<int32_t>(std::nearbyint(v));
}

namespace render_detail {
template <class Sample>
int32_t last_sounding_frame(const Sample* samples, int32_t frames) {
    for (int32_t f = frames - 1; f >= 0; --f)
        if (samples[2 * f] != 0 || samples[2 * f + 1] != 0) return f;
    return -1;
}
}  // namespace render_detail

// Renders the started song (song_render_start) into `writer` until `settings.limit`
// frames, the song's end (once through) or `stop` is set. `progress(rendered, status)` is
// called after every chunk. With `settings.trim`, frames whose samples are all zero after
// the last frame with a sample that is not are left out; they are held back as a count
// only, so a silence in the middle costs no memory, and written when sound follows.
template <class Progress>
RenderResult render_song(Module* song, const RenderSettings& settings, AudioWriter& writer,
                         const std::atomic<int>& stop, Progress&& progress) {
    constexpr int32_t kChunkFrames = 16 * 884;
    RenderResult result;
    std::vector<int16_t> samples;
    std::vector<float> floats;
    std::vector<int32_t> wide;
    if (settings.float_samples || settings.pcm24) {
        floats.resize(2 * static_cast<size_t>(kChunkFrames));
        if (settings.pcm24) wide.resize(floats.size());
    } else {
        samples.resize(2 * static_cast<size_t>(kChunkFrames));
    }
    // Writes `count` frames of the chunk just rendered, or `count` silent frames.
    auto write = [&](int32_t count) {
        if (count <= 0) return true;
        if (settings.pcm24) return audio_writer_write_pcm24(writer, wide.data(), count);
        if (settings.float_samples) return audio_writer_write_float(writer, floats.data(), count);
        return audio_writer_write(writer, samples.data(), count);
    };
    std::vector<int16_t> zero_samples;
    std::vector<float> zero_floats;
    std::vector<int32_t> zero_wide;
    auto write_silence = [&](int32_t count) {
        const size_t values = 2 * static_cast<size_t>(kChunkFrames);
        if (settings.pcm24) {
            zero_wide.resize(values);
            return audio_writer_write_pcm24(writer, zero_wide.data(), count);
        }
        if (settings.float_samples) {
            zero_floats.resize(values);
            return audio_writer_write_float(writer, zero_floats.data(), count);
        }
        zero_samples.resize(values);
        return audio_writer_write(writer, zero_samples.data(), count);
    };
    int64_t held = 0;  // silent frames not yet written (--trim)
    while (result.rendered < settings.limit) {
        if (stop.load(std::memory_order_relaxed) != 0) {
            result.interrupted = true;
            break;
        }
        const int64_t left = settings.limit - result.rendered;
        const int32_t want = left < kChunkFrames ? static_cast<int32_t>(left) : kChunkFrames;
        const int32_t got = settings.float_samples || settings.pcm24
                                ? song_render_float(song, floats.data(), want, &result.status)
                                : song_render(song, samples.data(), want, &result.status);
        if (settings.pcm24)
            for (int32_t i = 0; i < 2 * got; i++) wide[static_cast<size_t>(i)] = render_pcm24(floats[static_cast<size_t>(i)]);
        result.rendered += got;
        bool ok = true;
        if (!settings.trim) {
            ok = write(got);
            if (ok) result.written += got;
        } else {
            const int32_t last = settings.pcm24          ? render_detail::last_sounding_frame(wide.data(), got)
                                 : settings.float_samples ? render_detail::last_sounding_frame(floats.data(), got)
                                                          : render_detail::last_sounding_frame(samples.data(), got);
            if (last < 0) {
                held += got;
            } else {
                // The silence held back goes out first, in pieces no longer than a chunk.
                while (ok && held > 0) {
                    const int32_t piece = held < kChunkFrames ? static_cast<int32_t>(held) : kChunkFrames;
                    ok = write_silence(piece);
                    if (ok) result.written += piece;
                    held -= piece;
                }
                if (ok) ok = write(last + 1);
                if (ok) result.written += last + 1;
                held = got - 1 - last;
            }
        }
        if (!ok) {
            result.write_failed = true;
            break;
        }
        progress(result.rendered, result.status);
        if (got < want) break;  // the song has ended
    }
    result.finished = song_is_finished(song);
    return result;
}
