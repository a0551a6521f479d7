#include "mixer/mixer_frames.h"

namespace {

// Linear interpolation at a 32.32 position, in double precision. The weight is the
// upper 31 bits of the fraction, exact as a double.
inline double interpolate(const int16_t* data, int64_t position) {
    const int64_t frame = position >> 32;
    const int32_t a = data[frame];
    const int32_t b = data[frame + 1];
    const double t = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(position) >> 1)) *
                     0x1p-31;
    return static_cast<double>(a) + t * static_cast<double>(b - a);
}

// One product and sum in double, rounded once to float.
inline void add_to(float& out, double x, double gain) {
    out = static_cast<float>(static_cast<double>(out) + x * gain);
}

// Each frame clears bit 0 of the fraction before adding the step.
inline int64_t advance(int64_t position, int64_t signed_step) {
    return (position & ~int64_t{1}) + signed_step;
}

}  // namespace

int64_t mixer_add_frames(float* out, int64_t frames, const int16_t* data, int64_t position,
                         int64_t signed_step, float gain_left, float gain_right) {
    const double left = gain_left;
    const double right = gain_right;
    // Two frames per pass: the loads and conversions of both overlap.
    for (; frames >= 2; frames -= 2, out += 4) {
        const int64_t next = advance(position, signed_step);
        const double x0 = interpolate(data, position);
        const double x1 = interpolate(data, next);
        position = advance(next, signed_step);
        add_to(out[0], x0, left);
        add_to(out[1], x0, right);
        add_to(out[2], x1, left);
        add_to(out[3], x1, right);
    }
    if (frames == 1) {
        const double x = interpolate(data, position);
        add_to(out[0], x, left);
        add_to(out[1], x, right);
        position = advance(position, signed_step);
    }
    return position;
}

int64_t mixer_add_ramp_frames(float* out, int64_t frames, const int16_t* data,
                              int64_t position, int64_t signed_step, float& gain_left,
                              float& gain_right, float step_left, float step_right) {
    float left = gain_left;
    float right = gain_right;
    for (; frames > 0; --frames, out += 2) {
        const double x = interpolate(data, position);
        add_to(out[0], x, left);
        add_to(out[1], x, right);
        left += step_left;  // float sum, rounded to single precision each frame
        right += step_right;
        position = advance(position, signed_step);
    }
    gain_left = left;
    gain_right = right;
    return position;
}
