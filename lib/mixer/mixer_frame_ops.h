// One frame of the mixer's inner loops, shared by the scalar, SSE2 and AVX2 paths: the
// vector paths run these for the frames they do not take in whole vectors, so the edges
// of a segment come out exactly as in the scalar loop. AVX-512 takes its edges in masked
// vector passes instead.
#pragma once
#include <cstdint>

namespace traklet_internal {

// Linear interpolation at a 32.32 position, in double precision. The weight is the
// upper 31 bits of the fraction, exact as a double.
inline double mixer_interpolate(const int16_t* data, int64_t position) {
    const int64_t frame = position >> 32;
    const int32_t a = data[frame];
    const int32_t b = data[frame + 1];
    const double t = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(position) >> 1)) *
                     0x1p-31;
    return static_cast<double>(a) + t * static_cast<double>(b - a);
}

// One product and sum in double, rounded once to float.
inline void mixer_add_to(float& out, double x, double gain) {
    out = static_cast<float>(static_cast<double>(out) + x * gain);
}

// Each frame clears bit 0 of the fraction before adding the step. After the first
// frame bit 0 equals the step's, so from then on every frame moves by the step with
// bit 0 cleared: the vector paths rely on that.
inline int64_t mixer_next_position(int64_t position, int64_t signed_step) {
    return (position & ~int64_t{1}) + signed_step;
}

// The larger of `most` and the magnitude of `x`: the running peak of a voice's values.
inline double mixer_peak_of(double most, double x) {
    const double magnitude = __builtin_fabs(x);
    return most < magnitude ? magnitude : most;  // one max instruction, no branch
}

// Raises the two running peaks of a ramp, left and right, by one frame's mixed magnitudes.
inline void mixer_ramp_peak(double* peaks, double x, double left, double right) {
    peaks[0] = mixer_peak_of(peaks[0], x * left);
    peaks[1] = mixer_peak_of(peaks[1], x * right);
}

// One whole ramp frame at the gains given; it also raises `peaks` (left, right) unless null.
inline void mixer_add_one_ramp_frame(float* out, const int16_t* data, int64_t position, double left,
                                     double right, double* peaks) {
    const double x = mixer_interpolate(data, position);
    mixer_add_to(out[0], x, left);
    mixer_add_to(out[1], x, right);
    if (peaks != nullptr) mixer_ramp_peak(peaks, x, left, right);
}

// One whole frame at the gains given; its value also raises `*peak` unless that is null.
inline void mixer_add_one_frame(float* out, const int16_t* data, int64_t position, double left,
                                double right, double* peak) {
    const double x = mixer_interpolate(data, position);
    mixer_add_to(out[0], x, left);
    mixer_add_to(out[1], x, right);
    if (peak != nullptr) *peak = mixer_peak_of(*peak, x);
}

// The first frame of a vector loop at fixed gains, alone (from the second on, positions
// move by a fixed amount): mixes it and moves `out`, `frames` and `position` past it.
inline void mixer_first_frame(float*& out, int64_t& frames, const int16_t* data, int64_t& position,
                              int64_t signed_step, double left, double right, double* peak) {
    mixer_add_one_frame(out, data, position, left, right, peak);
    position = mixer_next_position(position, signed_step);
    out += 2;
    --frames;
}

// The frames after a vector loop's last whole pass at fixed gains, one by one; `even` is
// the step with bit 0 cleared. Returns the position after them.
inline int64_t mixer_last_frames(float* out, int64_t frames, const int16_t* data, int64_t position,
                                 int64_t even, double left, double right, double* peak) {
    for (; frames > 0; --frames, out += 2) {
        mixer_add_one_frame(out, data, position, left, right, peak);
        position += even;
    }
    return position;
}

// The first frame of a vector ramp loop, alone (from the second on, positions move by a
// fixed amount): mixes it and moves `out`, `frames`, the gains and `position` past it.
inline void mixer_first_ramp_frame(float*& out, int64_t& frames, const int16_t* data, int64_t& position,
                                   int64_t signed_step, float& left, float& right, float step_left,
                                   float step_right, double* peaks) {
    mixer_add_one_ramp_frame(out, data, position, left, right, peaks);
    left += step_left;  // float sums, as the scalar loop forms them
    right += step_right;
    position = mixer_next_position(position, signed_step);
    out += 2;
    --frames;
}

// The frames after a vector ramp loop's last whole pass, one by one; `even` is the step with
// bit 0 cleared. Returns the position after them.
inline int64_t mixer_last_ramp_frames(float* out, int64_t frames, const int16_t* data, int64_t position,
                                      int64_t even, float& left, float& right, float step_left,
                                      float step_right, double* peaks) {
    for (; frames > 0; --frames, out += 2) {
        mixer_add_one_ramp_frame(out, data, position, left, right, peaks);
        left += step_left;
        right += step_right;
        position += even;
    }
    return position;
}

}  // namespace traklet_internal
