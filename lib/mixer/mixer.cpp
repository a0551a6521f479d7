#include "mixer/mixer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "mixer/mixer_frames.h"
#include "mixer/mixer_kernels.h"
#include "mixer/mixer_position.h"
#include "mixer/voice.h"

namespace traklet_internal {

// Every float and double operation must round to its own type, as the results are
// compared bit for bit across targets; x87 arithmetic (32-bit x86 without SSE2) keeps
// wider intermediates and gives other sums.
#if FLT_EVAL_METHOD != 0
#error "build with arithmetic in each operand's own precision (on 32-bit x86: -msse2 -mfpmath=sse)"
#endif

namespace {

// 1/255 in single precision on purpose: its rounding is part of every gain and ramp step.
constexpr float kInv255 = 1.0f / 255.0f;
static_assert(kInv255 == 0.003921568859368563f);

// A gain on the gain / 255 scale, formed in double and rounded to float.
float plain_gain(int32_t gain) {
    return static_cast<float>(static_cast<double>(gain) * static_cast<double>(kInv255));
}

float ramp_step(int64_t difference, float ramp_reciprocal) {
    if (difference == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(difference) * static_cast<double>(kInv255) *
                              static_cast<double>(ramp_reciprocal));
}

void end_ramp(Voice& v) {
    v.ramp_count = 0;
    v.ramp_left_step = 0.0f;
    v.ramp_right_step = 0.0f;
    v.ramp_left = static_cast<uint32_t>(v.left_volume) << 8;
    v.ramp_right = static_cast<uint32_t>(v.right_volume) << 8;
}

// Continues the running ramp while the gains still lead to its targets, otherwise
// starts a new one from the gains reached. Returns whether a ramp runs.
bool set_up_ramp(Voice& v, const Mixer& mixer) {
    if (v.ramp_count != 0 && v.left_volume == v.ramp_left_target &&
        v.right_volume == v.ramp_right_target) {
        return v.ramp_count > 0;
    }
    v.ramp_left_target = v.left_volume;
    v.ramp_right_target = v.right_volume;
    const int64_t left = int64_t{v.left_volume} - (v.ramp_left >> 8);
    const int64_t right = int64_t{v.right_volume} - (v.ramp_right >> 8);
    v.ramp_left_step = ramp_step(left, mixer.ramp_reciprocal);
    v.ramp_right_step = ramp_step(right, mixer.ramp_reciprocal);
    if (left == 0 && right == 0) {
        end_ramp(v);
        return false;
    }
    v.ramp_count = mixer.ramp_frames;
    return v.ramp_count > 0;
}

// Applied ramp gain (gain * 256, 8 fraction bits) on the gain / 255 scale.
float ramp_gain(uint32_t ramp_value) {
    return static_cast<float>(static_cast<double>(ramp_value) * (1.0 / 256.0) *
                              static_cast<double>(kInv255));
}

uint32_t ramp_value(float gain) {
    const double scaled = static_cast<double>(gain) * 255.0 * 256.0;
#if defined(__x86_64__)
    // llrint itself (the current rounding mode, the same result for any input), without
    // the library call every ramped segment would make.
    return static_cast<uint32_t>(_mm_cvtsd_si64(_mm_set_sd(scaled)));
#else
    return static_cast<uint32_t>(std::llrint(scaled));
#endif
}

float magnitude(float gain) { return gain < 0 ? -gain : gain; }

// Folds the peak mixed at the voice's last fixed gains into its level; the next fixed
// gains start a peak of their own.
void fold_plain_peak(Voice& v, float left, float right) {
    const float most = static_cast<float>(v.plain_peak);
    v.peak_left = std::max(v.peak_left, most * magnitude(v.level_gain_left));
    v.peak_right = std::max(v.peak_right, most * magnitude(v.level_gain_right));
    v.plain_peak = 0.0;
    v.level_gain_left = left;
    v.level_gain_right = right;
}

// Mixes one voice over the whole stretch, segment by segment: each segment ends at
// the stretch's end, at the loop or sample boundary, or at the end of a ramp. Without
// `out` the voice only moves: position, direction and ramp end exactly as when mixed.
void mix_voice(const Mixer& mixer, Voice& v, float* out, int64_t frames_left) {
    if (!set_up_ramp(v, mixer) && (out == nullptr || (v.left_volume == 0 && v.right_volume == 0))) {
        // A voice not heard only moves: through a loop in one step where that is exact.
        int64_t position = mixer_voice_position(v);
        if (mixer_move_in_loop(v, *v.sample, position, frames_left)) {
            mixer_store_position(v, position);
            return;
        }
    }
    for (;;) {
        const Sample& s = *v.sample;
        int64_t position = mixer_voice_position(v);
        const SegmentPlan plan = mixer_plan_segment(v, s, position, frames_left);
        const bool ramp = set_up_ramp(v, mixer);
        int64_t frames = plan.frames;
        if (ramp && frames > v.ramp_count) {
            frames = v.ramp_count;
        }
        const int64_t step = static_cast<int64_t>(mixer_step(v));
        const int64_t signed_step = v.direction == kVoiceForward ? step : -step;

        if (ramp) {
            if (frames > 0) {
                float left = ramp_gain(v.ramp_left);
                float right = ramp_gain(v.ramp_right);
                if (out != nullptr) {
                    position = mixer_add_ramp_frames(out, frames, s.data, position, signed_step, left, right,
                                                     v.ramp_left_step, v.ramp_right_step,
                                                     mixer.levels ? v.ramp_peak : nullptr);
                } else {
                    // The gains as the mixing loop sums them, frame by frame in float.
                    for (int64_t f = 0; f < frames; ++f) {
                        left += v.ramp_left_step;
                        right += v.ramp_right_step;
                    }
                    position = mixer_advance(position, signed_step, frames);
                }
                v.ramp_left = ramp_value(left);
                v.ramp_right = ramp_value(right);
            }
            v.ramp_count -= static_cast<int32_t>(frames);
            if (v.ramp_count == 0) {
                end_ramp(v);  // the float ramp's rounding error is dropped
            }
        } else if (out == nullptr || (v.left_volume == 0 && v.right_volume == 0)) {
            // Adding x * 0 leaves every value the mix can hold unchanged: only move.
            position = mixer_advance(position, signed_step, frames);
        } else {
            const float left = plain_gain(v.left_volume);
            const float right = plain_gain(v.right_volume);
            if (mixer.levels && (left != v.level_gain_left || right != v.level_gain_right))
                fold_plain_peak(v, left, right);
            position = mixer_add_frames(out, frames, s.data, position, signed_step, left, right,
                                        mixer.levels ? &v.plain_peak : nullptr);
        }
        if (out != nullptr) {
            out += 2 * frames;
        }
        frames_left -= frames;

        if (frames < plan.frames) {
            // The ramp ended first; the boundary still lies ahead.
            mixer_store_position(v, position);
            continue;
        }
        if (!plan.boundary) {
            mixer_store_position(v, position);
            return;
        }
        if (!mixer_cross_boundary(v, s, position)) {
            return;  // released: nothing more from this voice
        }
        mixer_store_position(v, position);
        if (frames_left == 0) {
            return;
        }
    }
}

}  // namespace

void mixer_reset(Mixer* mixer, int32_t rate) {
    mixer->ramp_frames = mixer_ramp_frames(rate);
    mixer->ramp_reciprocal = 1.0f / static_cast<float>(mixer->ramp_frames);
    memset(mixer->voices, 0, sizeof(mixer->voices));
    for (int32_t i = 0; i < kVoiceCount; i++) {
        mixer->voices[i].index = i;
        mixer->voices[i].step_int = 1;
    }
}

void mixer_clear_peaks(Mixer* mixer) {
    for (int i = 0; i < kMixedVoices; ++i) {
        Voice& v = mixer->voices[i];
        v.ramp_peak[0] = v.ramp_peak[1] = v.plain_peak = 0.0;
        v.peak_left = v.peak_right = 0.0f;
    }
}

void mixer_voice_level(const Voice& v, float& left, float& right) {
    const float plain = static_cast<float>(v.plain_peak);
    // A ramp with gains below zero (hostile volumes) mixes inverted values.
    const float ramp_left = magnitude(static_cast<float>(v.ramp_peak[0]));
    const float ramp_right = magnitude(static_cast<float>(v.ramp_peak[1]));
    left = std::max({v.peak_left, plain * magnitude(v.level_gain_left), ramp_left});
    right = std::max({v.peak_right, plain * magnitude(v.level_gain_right), ramp_right});
}

void mixer_mix(Mixer* mixer, float* buffer, int32_t frames) {
    if (frames <= 0) {
        return;
    }
    for (int i = 0; i < kMixedVoices; ++i) {
        Voice& v = mixer->voices[i];
        if (v.sample != nullptr) {
            mix_voice(*mixer, v, buffer, frames);
        }
    }
}

void mixer_skip(Mixer* mixer, int32_t frames) {
    if (frames <= 0) {
        return;
    }
    for (int i = 0; i < kMixedVoices; ++i) {
        Voice& v = mixer->voices[i];
        if (v.sample != nullptr) {
            mix_voice(*mixer, v, nullptr, frames);
        }
    }
}

}  // namespace traklet_internal
