// The mixer: its voices, its fixed output rate and ramp, and the call that adds the voices
// into a buffer.
#pragma once
#include <cstdint>

#include "mixer/voice.h"
#include "traklet.h"

namespace traklet_internal {

// Output frames per second: the default, and the range a song may play at.
constexpr int32_t kDefaultRate = TRAKLET_RATE_DEFAULT;
constexpr int32_t kMinRate = TRAKLET_RATE_MIN;
constexpr int32_t kMaxRate = TRAKLET_RATE_MAX;

// Frames in one 20 ms block, rounded up to a multiple of 4.
constexpr int32_t mixer_block_frames(int32_t rate) { return (rate * 20 / 1000 + 3) / 4 * 4; }
// Length of a volume ramp: 128 frames at 44100 Hz, in proportion at other rates.
constexpr int32_t mixer_ramp_frames(int32_t rate) { return rate * 128 / 44100; }

// The block at the default rate.
constexpr int32_t kBlockFrames = mixer_block_frames(kDefaultRate);
static_assert(kBlockFrames == 884, "a block is 884 frames at 44100 Hz");
static_assert(mixer_ramp_frames(kDefaultRate) == 128, "a volume ramp is 128 frames at 44100 Hz");
static_assert(mixer_ramp_frames(kMinRate) > 0, "every rate has a ramp");

// The voices of one engine. Only the first kMixedVoices are mixed; the sequencer keeps
// the rest zero.
struct Mixer {
    int32_t ramp_frames;    // volume-ramp length at the output rate
    float ramp_reciprocal;  // 1 / ramp_frames in single precision: it enters every ramp step
    bool levels;            // mixing also estimates each voice's peak (mixer_voice_level)
    Voice voices[kVoiceCount];
};

// Clears every voice and gives each its own index and a step of one frame per frame; the
// ramp follows `rate` (kMinRate..kMaxRate).
void mixer_reset(Mixer* mixer, int32_t rate = kDefaultRate);

// Adds voices 0..63 into `frames` interleaved stereo float frames at `buffer`
// (left first, on the 16-bit sample scale). Only adds; never clears.
void mixer_mix(Mixer* mixer, float* buffer, int32_t frames);

// Moves voices 0..63 on by `frames` frames exactly as mixer_mix would, adding nothing:
// a fast-forward that leaves every voice where mixing would have left it.
void mixer_skip(Mixer* mixer, int32_t frames);

// Clears the voices' peaks (Mixer::levels) before a stretch whose levels are wanted.
void mixer_clear_peaks(Mixer* mixer);
// The largest magnitude the voice added on each side since the peaks were cleared, on the
// 16-bit scale (an estimate where it both ramped and mixed at fixed gains: never below).
void mixer_voice_level(const Voice& v, float& left, float& right);

// Converts `frames` stereo frames of a mix to 16-bit: NaN to 0, clamped to the 16-bit
// range, rounded to nearest (halves to even). Nothing for a null buffer or frames <= 0.
void mixer_clip_to_16bit(int16_t* destination, const float* source, int32_t frames);

}  // namespace traklet_internal
