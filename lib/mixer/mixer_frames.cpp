// The scalar inner loops: the reference every vector path must match bit for bit, and
// the path on machines without one.
#include "mixer/mixer_frame_ops.h"
#include "mixer/mixer_kernels.h"

namespace traklet_internal {

namespace {

// With kTrack false, `peak` is never dereferenced, so it may be null; the choice is made at
// compile time and the loop carries no test for it.
template <bool kTrack>
int64_t add_frames(float* out, int64_t frames, const int16_t* data, int64_t position, int64_t signed_step,
                   float gain_left, float gain_right, double* peak) {
    const double left = gain_left;
    const double right = gain_right;
    // Starts at 0, the least magnitude, so with no frames to mix the final merge leaves a
    // non-negative `*peak` as it was.
    double most = 0.0;
    // Two frames per pass: the loads and conversions of both overlap.
    for (; frames >= 2; frames -= 2, out += 4) {
        // Both positions come from the one-frame rule, not from adding twice the step, because bit
        // 0 is cleared before each add: from position 1 with step 3 they run 1, 3, 5, not 1, 4, 7.
        const int64_t next = mixer_next_position(position, signed_step);
        const double x0 = mixer_interpolate(data, position);
        const double x1 = mixer_interpolate(data, next);
        position = mixer_next_position(next, signed_step);
        mixer_add_to(out[0], x0, left);
        mixer_add_to(out[1], x0, right);
        mixer_add_to(out[2], x1, left);
        mixer_add_to(out[3], x1, right);
        if (kTrack) most = mixer_peak_of(mixer_peak_of(most, x0), x1);
    }
    // An odd count leaves one frame: 5 frames make two passes and this one.
    if (frames == 1) {
        mixer_add_one_frame(out, data, position, left, right, kTrack ? &most : nullptr);
        position = mixer_next_position(position, signed_step);
    }
    if (kTrack) *peak = mixer_peak_of(*peak, most);
    return position;
}

}  // namespace

int64_t mixer_add_frames_scalar(float* out, int64_t frames, const int16_t* data, int64_t position,
                                int64_t signed_step, float gain_left, float gain_right, double* peak) {
    return peak != nullptr ? add_frames<true>(out, frames, data, position, signed_step, gain_left, gain_right, peak)
                           : add_frames<false>(out, frames, data, position, signed_step, gain_left, gain_right, peak);
}

int64_t mixer_add_ramp_frames_scalar(float* out, int64_t frames, const int16_t* data,
                                     int64_t position, int64_t signed_step, float& gain_left,
                                     float& gain_right, float step_left, float step_right, double* peak) {
    float left = gain_left;
    float right = gain_right;
    // Each frame is mixed before its gains move: from gain 0 with step 0.25, three frames use 0,
    // 0.25 and 0.5, and 0.75 is handed back.
    for (; frames > 0; --frames, out += 2) {
        mixer_add_one_ramp_frame(out, data, position, left, right, peak);
        left += step_left;  // float sum, rounded to single precision each frame
        right += step_right;
        position = mixer_next_position(position, signed_step);
    }
    // Handing back the running sums lets a ramp split over several calls go on with the same
    // roundings as one unbroken call.
    gain_left = left;
    gain_right = right;
    return position;
}

}  // namespace traklet_internal
