// Play positions: the step, the advance, the wrap, turn and release at a boundary, and
// whole loops crossed in one move.
#include "mixer/mixer_position.h"

namespace traklet_internal {

namespace {

void release(Voice& v, int64_t& position) {
    v.sample = nullptr;
    position = 0;
    mixer_store_position(v, position);
}

}  // namespace

LoopBounds mixer_loop_bounds(const Sample& s) {
    LoopBounds loop{MixerLoopKind::none, s.loop_start, int64_t{s.loop_start} + s.loop_length,
                    s.loop_length};
    // A loop of no frames could never be left: it counts as no loop.
    if (s.loop_length > 0) {
        if (s.loop_mode & kLoopForward) {
            loop.kind = MixerLoopKind::forward;
        } else if (s.loop_mode & kLoopPingPong) {
            loop.kind = MixerLoopKind::ping_pong;
        }
    }
    return loop;
}


// Frames until the position reaches the boundary (>= moving forward, <= moving
// backward), from a position that has not reached it yet.
int64_t mixer_exact_frames(int64_t position, int64_t signed_step, int64_t boundary, bool forward) {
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

bool mixer_move_in_loop(const Voice& v, const Sample& s, int64_t& position, int64_t frames) {
    const LoopBounds loop = mixer_loop_bounds(s);
    if (s.data == nullptr || loop.kind != MixerLoopKind::forward || v.direction != kVoiceForward ||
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
    const int64_t reached = mixer_exact_frames(position, signed_step, end + (wraps - 1) * loop_units, true);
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
    const LoopBounds loop = mixer_loop_bounds(s);
    if (s.data == nullptr || loop.kind == MixerLoopKind::none) {
        release(v, position);
        return false;
    }
    const int64_t start = loop.start * kFrameUnit;
    const int64_t end = loop.end * kFrameUnit;

    if (loop.kind == MixerLoopKind::forward) {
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

}  // namespace traklet_internal
