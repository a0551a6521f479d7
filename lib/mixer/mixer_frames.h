// The mixer's inner loops: interpolate, scale and add frames of one voice.
// They test nothing: the segment they are given lies before the boundary.
#pragma once
#include <cstdint>

namespace traklet_internal {

// Adds `frames` frames at fixed gains (on the gain / 255 scale) into the interleaved
// stereo `out`, starting at `position`; returns the position after the last frame. Where
// `peak` is not null it is raised to the largest magnitude among the interpolated values.
int64_t mixer_add_frames(float* out, int64_t frames, const int16_t* data, int64_t position,
                         int64_t signed_step, float gain_left, float gain_right, double* peak = nullptr);

// The same while a ramp runs: the first frame uses `gain_left` / `gain_right`, and
// each frame adds its step to them afterwards; they return as left after the last frame.
int64_t mixer_add_ramp_frames(float* out, int64_t frames, const int16_t* data,
                              int64_t position, int64_t signed_step, float& gain_left,
                              float& gain_right, float step_left, float step_right, double* peak = nullptr);
// (In a ramp `peak`, where not null, holds two values: the largest magnitudes of the products
// added on the left and on the right.)

}  // namespace traklet_internal
