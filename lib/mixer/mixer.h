// The mixer: its voices, its fixed output rate and ramp, and the call that adds the voices
// into a buffer.
#pragma once
#include <cstdint>

#include "mixer/voice.h"

namespace traklet_internal {

// Output frames per second. Everything below is fixed at this rate.
constexpr int32_t kMixRate = 44100;
// Frames in one 20 ms block, rounded up to a multiple of 4.
constexpr int32_t kBlockFrames = (kMixRate * 20 / 1000 + 3) / 4 * 4;
static_assert(kBlockFrames == 884, "a block is 884 frames at 44100 Hz");
// Length of a volume ramp: 128 frames at 44100 Hz.
constexpr int32_t kRampFrames = kMixRate * 128 / 44100;
static_assert(kRampFrames == 128, "a volume ramp is 128 frames");
// Single precision on purpose: it enters every ramp step.
constexpr float kRampReciprocal = 1.0f / static_cast<float>(kRampFrames);
static_assert(kRampReciprocal == 0.0078125f, "1/128 is exact");

// The voices of one engine. Only the first kMixedVoices are mixed; the sequencer keeps
// the rest zero.
struct Mixer {
    Voice voices[kVoiceCount];
};

// Clears every voice and gives each its own index and a step of one frame per frame.
void mixer_reset(Mixer* mixer);

// Adds voices 0..63 into `frames` interleaved stereo float frames at `buffer`
// (left first, on the 16-bit sample scale). Only adds; never clears.
void mixer_mix(Mixer* mixer, float* buffer, int32_t frames);

// Moves voices 0..63 on by `frames` frames exactly as mixer_mix would, adding nothing:
// a fast-forward that leaves every voice where mixing would have left it.
void mixer_skip(Mixer* mixer, int32_t frames);

// Converts `frames` stereo frames of a mix to 16-bit: NaN to 0, clamped to the 16-bit
// range, rounded to nearest (halves to even). Nothing for a null buffer or frames <= 0.
void mixer_clip_to_16bit(int16_t* destination, const float* source, int32_t frames);

}  // namespace traklet_internal
