#include "mixer/mixer_position.h"

namespace traklet_internal {

namespace {

// Step used for the 24-bit count when the voice's step is 0: 256 Hz at 44100 Hz,
// floor(2^40 / 44100). The voice itself does not move with it.
constexpr uint64_t kSubstituteStepFrac = 24932236;

enum class LoopKind { none, forward, ping_pong };

struct LoopBounds {
    LoopKind kind;
    int64_t start;   // first frame of the loop
    int64_t end;     // loop_start + loop_length; the sample's length without a loop
    int64_t length;  // frames in the loop, >= 1 for a loop
};

LoopBounds loop_bounds(const Sample& s) {
    LoopBounds loop{LoopKind::none, s.loop_start, int64_t{s.loop_start} + s.loop_length,
                    s.loop_length};
    // A loop of no frames could never be left: it counts as no loop.
    if (s.loop_length > 0) {
        if (s.loop_mode & kLoopForward) {
            loop.kind = LoopKind::forward;
        } else if (s.loop_mode & kLoopPingPong) {
            loop.kind = LoopKind::ping_pong;
        }
    }
    return loop;
}

// Frames until the position reaches the boundary (>= moving forward, <= moving
// backward), from a position that has not reached it yet.
int64_t exact_frames(int64_t position, int64_t signed_step, int64_t boundary, bool forward) {
    const int64_t first = (position & ~int64_t{1}) + signed_step;
    if (forward ? first >= boundary : first <= boundary) {
        return 1;
    }
    // After the first frame bit 0 of the fraction equals the step's, so every later
    // frame moves by the step with bit 0 cleared.
    const int64_t later = signed_step & ~int64_t{1};
    if (later == 0) {
        return kNeverFrames;
    }
    const uint64_t rest = static_cast<uint64_t>(forward ? boundary - first : first - boundary);
    const uint64_t per_frame = static_cast<uint64_t>(forward ? later : -later);
    return 1 + static_cast<int64_t>(rest / per_frame + (rest % per_frame != 0));
}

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

// A signed 128-bit value in two halves, two's complement: the exact position of a frame
// far ahead can leave 64 bits, and not every target's compiler has a 128-bit integer.
struct Wide {
    uint64_t high;
    uint64_t low;
};

Wide wide_from(int64_t value) {
    return {value < 0 ? ~uint64_t{0} : 0, static_cast<uint64_t>(value)};
}

Wide wide_add(Wide a, Wide b) {
    const uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

Wide wide_negate(Wide a) {
    const uint64_t low = ~a.low + 1;
    return {~a.high + (low == 0 ? 1 : 0), low};
}

Wide wide_multiply(int64_t a, int64_t b) {
    const uint64_t x = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    const uint64_t y = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    const uint64_t x_low = x & 0xFFFFFFFFu, x_high = x >> 32;
    const uint64_t y_low = y & 0xFFFFFFFFu, y_high = y >> 32;
    const uint64_t low_low = x_low * y_low;
    const uint64_t high_low = x_high * y_low;
    const uint64_t low_high = x_low * y_high;
    // At most (2^32 - 1) + (2^32 - 1) + (2^32 - 1)^2: no carry out of 64 bits.
    const uint64_t middle = (low_low >> 32) + (high_low & 0xFFFFFFFFu) + low_high;
    const Wide product{x_high * y_high + (high_low >> 32) + (middle >> 32),
                       (middle << 32) | (low_low & 0xFFFFFFFFu)};
    return (a < 0) != (b < 0) ? wide_negate(product) : product;
}

bool wide_less(Wide a, Wide b) {
    if (a.high != b.high) {
        return static_cast<int64_t>(a.high) < static_cast<int64_t>(b.high);
    }
    return a.low < b.low;
}

void release(Voice& v, int64_t& position) {
    v.sample = nullptr;
    position = 0;
    mixer_store_position(v, position);
}

}  // namespace

uint64_t mixer_step(const Voice& v) {
    const uint64_t step = (uint64_t{v.step_int} << 32) | v.step_frac;
    return step < kMaxStep ? step : kMaxStep;
}

int64_t mixer_advance(int64_t position, int64_t signed_step, int64_t frames) {
    if (frames <= 0) {
        return position;
    }
    return (position & ~int64_t{1}) + signed_step + (frames - 1) * (signed_step & ~int64_t{1});
}

SegmentPlan mixer_plan_segment(const Voice& v, const Sample& s, int64_t position,
                               int64_t frames_left) {
    if (s.data == nullptr) {
        return {0, true};  // nothing to read: released at once
    }
    const LoopBounds loop = loop_bounds(s);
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
    const int64_t exact = exact_frames(position, signed_step, boundary, forward);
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

bool mixer_move_in_loop(const Voice& v, const Sample& s, int64_t& position, int64_t frames) {
    const LoopBounds loop = loop_bounds(s);
    if (s.data == nullptr || loop.kind != LoopKind::forward || v.direction != kVoiceForward ||
        loop.end >= (int64_t{1} << 24) || frames <= 0 || frames > (int64_t{1} << 20)) {
        return false;
    }
    const int64_t end = loop.end * kFrameUnit;
    const uint64_t step = mixer_step(v);
    // From beyond the loop end the walk plays on to the end of the data.
    if (position < 0 || position >= end || step < (uint64_t{1} << 24)) {
        return false;
    }
    // Segments and wraps split the walk but never change where a frame lands (each
    // segment's first frame clears bit 0 the previous frames already cleared), and every
    // wrap moves by whole loops into the loop. So the walk ends at the last position
    // taken back into the loop, unless its last wrap is still to come: each wrap follows
    // the frame that first reaches its boundary by at most `slack` frames, the most the
    // 24-bit count can exceed the exact one from within a loop (d / (s - 255) + 1 - d / s
    // for a distance d and step s).
    const int64_t signed_step = static_cast<int64_t>(step);
    const int64_t last = mixer_advance(position, signed_step, frames);
    if (last < end) {
        position = last;
        return true;
    }
    const int64_t loop_units = loop.length * kFrameUnit;
    const int64_t wraps = 1 + ((last >> 32) - loop.end) / loop.length;
    const int64_t reached = exact_frames(position, signed_step, end + (wraps - 1) * loop_units, true);
    const double distance = static_cast<double>(end - position > loop_units ? end - position : loop_units);
    const double excess = distance * 255.0 / (static_cast<double>(step) * static_cast<double>(step - 255));
    // One frame more than the bound, against the rounding of the estimate.
    const int64_t slack = 2 + static_cast<int64_t>(excess);
    if (frames - reached < slack) {
        return false;
    }
    position = last - wraps * loop_units;
    return true;
}

bool mixer_cross_boundary(Voice& v, const Sample& s, int64_t& position) {
    const LoopBounds loop = loop_bounds(s);
    if (s.data == nullptr || loop.kind == LoopKind::none) {
        release(v, position);
        return false;
    }
    const int64_t start = loop.start * kFrameUnit;
    const int64_t end = loop.end * kFrameUnit;

    if (loop.kind == LoopKind::forward) {
        if (v.direction != kVoiceForward) {
            // Only a ping-pong loop runs backward: turn forward at the loop start.
            v.direction = kVoiceForward;
            position = start;
            return true;
        }
        // The integer part is at or beyond the loop end: step it back by whole loops
        // into the loop, keeping the fraction.
        const int64_t frame = position >> 32;
        const int64_t beyond = frame - loop.end;
        // Mostly less than one loop beyond: no division.
        const int64_t loops = (beyond >= 0 && beyond < loop.length) ? 1 : 1 + beyond / loop.length;
        position -= loops * loop.length * kFrameUnit;
        return true;
    }

    // Ping-pong: mirror about the end reached (less one unit) until inside the loop.
    // Two mirrors in turn move the position by twice the loop, so whole double loops
    // beyond the first mirror are skipped at once.
    const uint64_t twice_loop = 2 * static_cast<uint64_t>(loop.length) << 32;
    bool at_end = v.direction == kVoiceForward;
    if (at_end) {
        const uint64_t beyond = static_cast<uint64_t>(position - end);
        position -= static_cast<int64_t>(beyond / twice_loop * twice_loop);
    } else {
        const uint64_t below = static_cast<uint64_t>(start - position);
        if (below > 0) {
            position += static_cast<int64_t>((below - 1) / twice_loop * twice_loop);
        }
    }
    for (;;) {
        if (at_end) {
            position = static_cast<int64_t>(2 * static_cast<uint64_t>(end) -
                                            static_cast<uint64_t>(position) - 1);
            v.direction = kVoiceBackward;
            if (position >= start) {
                return true;
            }
        } else {
            // A turn exactly on the loop start stays there instead of one unit below it.
            if (position != start) {
                position = static_cast<int64_t>(2 * static_cast<uint64_t>(start) -
                                                static_cast<uint64_t>(position) - 1);
            }
            v.direction = kVoiceForward;
            if (position < end) {
                return true;
            }
        }
        at_end = !at_end;
    }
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
