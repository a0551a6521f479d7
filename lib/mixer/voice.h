// A mixer voice: one sample playing at a 32.32 step with two gains and a volume ramp.
#pragma once
#include <cstdint>

#include "song/module.h"

namespace traklet_internal {

// Voice::direction values; only a ping-pong loop plays backward.
constexpr int32_t kVoiceForward = 1;
constexpr int32_t kVoiceBackward = 2;

struct Voice {
    int32_t index;             // own slot in the mixer's voices, 0..255
    int32_t volume;            // record of mix_volume; read by nothing
    int32_t frequency;         // Hz before the 100 Hz floor; read by nothing
    int32_t pan;               // 0..255, the song's pan before the stereo separation
    int32_t mix_volume;        // 0..127 while the channel volume is 0..64 (up to 508)
    int32_t mix_pan;           // 0..255, 255 = left only: pan spread by the stereo separation
    int32_t start_offset;      // frame the next trigger starts at (compared unsigned)
    const Sample* sample;      // null: voice is free
    int32_t left_volume;       // gain, mix_volume * mix_pan / 255
    int32_t right_volume;      // gain, mix_volume * (255 - mix_pan) / 255
    int32_t pos;               // integer play position, frames
    uint32_t pos_frac;         // fraction, units of 2^-32 frame
    uint32_t step_frac;        // step fraction, 2^-32 frame per output frame
    uint32_t step_int;         // whole frames per output frame; must stay below 256
    int32_t direction;         // kVoiceForward; any other value plays backward
    int32_t ramp_left_target;  // left_volume the running ramp leads to
    int32_t ramp_right_target;
    uint32_t ramp_left;        // applied gain * 256 between segments
    uint32_t ramp_right;
    float ramp_left_step;      // per-frame change on the gain/255 scale
    float ramp_right_step;
    int32_t ramp_count;        // frames left in the ramp, 0 = none
    // Levels (Mixer::levels) since the mixer last cleared them, on the 16-bit scale: the
    // largest products ramps mixed on each side; the largest interpolated magnitude mixed
    // at the fixed gains level_gain_*; and what earlier fixed gains gave, folded in.
    // mixer_voice_level tells the result. The mixing loops write the first two at their
    // end, where nothing waits for them.
    double ramp_peak[2];
    double plain_peak;
    float level_gain_left;
    float level_gain_right;
    float peak_left;
    float peak_right;
};

constexpr int kVoiceCount = 256;   // records; only the first kMixedVoices are mixed
constexpr int kMixedVoices = 64;
constexpr int kPairOffset = 32;    // channel i alternates between voice i and i + 32
static_assert(kMixedVoices == 2 * kPairOffset, "each channel owns a pair of voices");

}  // namespace traklet_internal
