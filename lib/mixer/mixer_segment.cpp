// Segment planning: how many frames a voice mixes before its loop or sample boundary,
// by the 24-bit count the mixer keeps, checked against the exact count.
#include "mixer/mixer_position.h"
#include "mixer/mixer_wide.h"

namespace traklet_internal {

namespace {

// Step used for the 24-bit count when the voice's step is 0: 256 Hz at 44100 Hz,
// floor(2^40 / 44100). The voice itself does not move with it.
constexpr uint64_t kSubstituteStepFrac = 24932236;

// The 24-bit frame count: distance and step cut to 24 fraction bits, rounded up.
int64_t counted_frames(uint64_t distance, uint64_t step) {
    if ((distance >> 32) >= (uint64_t{1} << 24)) {
        return kNeverFrames;  // 2^24 frames or more away: no boundary in this call
    }
    const uint64_t distance24 = distance >> 8;
    const uint64_t step24 = (step == 0 ? kSubstituteStepFrac : step) >> 8;
    if (step24 == 0) {
        return kNeverFrames;  // below 2^-24 frame per frame: only the exact count works
    }
    return static_cast<int64_t>(distance24 / step24 + (distance24 % step24 != 0));
}

// counted_frames where it exceeds `exact` (>= 1), otherwise `exact`. A count above exact
// means distance24 > exact * step24, which a product tells without the division in most
// segments.
int64_t counted_frames_beyond(uint64_t distance, uint64_t step, int64_t exact) {
    if ((distance >> 32) < (uint64_t{1} << 24) && exact < (int64_t{1} << 24)) {
        const uint64_t step24 = (step == 0 ? kSubstituteStepFrac : step) >> 8;
        // distance24 < 2^48 and exact * step24 < 2^24 * 2^32: no overflow.
        if (step24 != 0 && (distance >> 8) <= static_cast<uint64_t>(exact) * step24) return exact;
    }
    return counted_frames(distance, step);
}

// Whether the position stays short of the boundary for all `frames` frames, so that the
// exact count exceeds `frames`; told by one product for stretches up to 2^20 frames from
// positions within 2^29 frames of 0 (false otherwise: the caller counts).
bool stays_short(int64_t position, int64_t signed_step, int64_t boundary, bool forward, int64_t frames) {
    constexpr int64_t kNear = int64_t{1} << 61;
    if (frames <= 0 || frames > (int64_t{1} << 20) || position > kNear || position < -kNear) return false;
    // Steps are below 2^40, so the last frame's position lies within 2^61 + 2^60 + 2^40
    // of 0: inside 64 bits.
    const int64_t last = (position & ~int64_t{1}) + signed_step + (frames - 1) * (signed_step & ~int64_t{1});
    return forward ? last < boundary : last > boundary;
}

}  // namespace

SegmentPlan mixer_plan_segment(const Voice& v, const Sample& s, int64_t position,
                               int64_t frames_left) {
    if (s.data == nullptr) {
        return {0, true};  // nothing to read: released at once
    }
    const LoopBounds loop = mixer_loop_bounds(s);
    const bool forward = v.direction == kVoiceForward;
    int64_t boundary;
    if (forward) {
        // A voice beyond the loop end (started there) plays on to the end of the data.
        boundary = (v.pos > loop.end ? int64_t{s.length} : loop.end) * kFrameUnit;
        if (position >= boundary) {
            return {0, true};
        }
    } else {
        boundary = loop.start * kFrameUnit;
        if (position <= boundary) {
            return {0, true};
        }
    }

    const uint64_t step = mixer_step(v);
    const int64_t signed_step = forward ? static_cast<int64_t>(step) : -static_cast<int64_t>(step);
    if (stays_short(position, signed_step, boundary, forward, frames_left)) {
        // The boundary lies beyond this stretch by the exact count, and the 24-bit count
        // decides only where it exceeds the exact one.
        return {frames_left, false};
    }
    const uint64_t distance = static_cast<uint64_t>(forward ? boundary - position : position - boundary);
    const int64_t exact = mixer_exact_frames(position, signed_step, boundary, forward);
    // The 24-bit count decides, except that it may never end a segment short of the boundary.
    const int64_t counted = counted_frames_beyond(distance, step, exact);
    const int64_t frames_to_boundary = counted > exact ? counted : exact;

    SegmentPlan plan{frames_left, false};
    if (frames_to_boundary <= frames_left) {
        plan = {frames_to_boundary, true};
    }
    if (plan.frames > exact) {
        // Frames past the boundary are mixed as counted while what they read lies
        // inside the data; otherwise the segment ends exactly at the boundary.
        if (!mixer_reads_inside(s, position & ~int64_t{1}, signed_step, plan.frames - 2,
                                signed_step & ~int64_t{1})) {
            plan = {exact, true};
        }
    }
    return plan;
}

bool mixer_reads_inside(const Sample& s, int64_t base, int64_t first_step, int64_t count,
                        int64_t later_step) {
    const Wide position = wide_add(wide_add(wide_from(base), wide_from(first_step)),
                                   wide_multiply(count, later_step));
    // Interpolation reads the frame at the position and the next one; the data hold
    // `length` values and 8 more, so frames 0 to length + 6 may be read from.
    const Wide end = wide_multiply(int64_t{s.length} + 7, kFrameUnit);
    return !wide_less(position, wide_from(0)) && wide_less(position, end);
}

}  // namespace traklet_internal
