// Fixed-point play positions of the mixer: frame counts to a boundary and the
// wrap, turn and release at it. Positions and steps are 32.32 in an int64_t.
#pragma once
#include <cstdint>

#include "mixer/voice.h"
#include "song/module.h"

namespace traklet_internal {

constexpr int64_t kFrameUnit = int64_t{1} << 32;       // one frame in position units
constexpr int64_t kNeverFrames = INT64_MAX;            // a boundary the step never reaches
// Largest step the mixer moves by: 255 + (2^32 - 1) / 2^32 frames per frame.
constexpr uint64_t kMaxStep = (uint64_t{255} << 32) | 0xFFFFFFFFu;

inline int64_t mixer_voice_position(const Voice& v) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(v.pos)) << 32) |
                                v.pos_frac);
}

inline void mixer_store_position(Voice& v, int64_t position) {
    v.pos = static_cast<int32_t>(position >> 32);
    v.pos_frac = static_cast<uint32_t>(position);
}

enum class MixerLoopKind { none, forward, ping_pong };

struct LoopBounds {
    MixerLoopKind kind;
    int64_t start;   // first frame of the loop
    int64_t end;     // loop_start + loop_length; the sample's length without a loop
    int64_t length;  // frames in the loop, >= 1 for a loop
};

// The sample's loop as the mixer plays it: a loop of no frames counts as none.
LoopBounds mixer_loop_bounds(const Sample& s);

// Frames until the position reaches the boundary (>= moving forward, <= moving
// backward), from a position that has not reached it yet.
int64_t mixer_exact_frames(int64_t position, int64_t signed_step, int64_t boundary, bool forward);

// The step as the mixer moves by it: capped at kMaxStep.
uint64_t mixer_step(const Voice& v);

// Position after `frames` frames: each frame clears bit 0 of the fraction and then
// adds the signed step.
int64_t mixer_advance(int64_t position, int64_t signed_step, int64_t frames);

// Where one segment of a voice ends.
struct SegmentPlan {
    int64_t frames;  // frames to mix, at most the frames asked for
    bool boundary;   // the segment ends at the loop or sample boundary
};

// Plans a segment of at most `frames_left` frames for voice v playing sample s from
// `position`: the 24-bit frame count, replaced by the exact count where it would stop
// short of the boundary or mix a frame that reads outside the data, and a boundary
// that is reached or passed already handled at once (a segment of 0 frames).
SegmentPlan mixer_plan_segment(const Voice& v, const Sample& s, int64_t position,
                               int64_t frames_left);

// Whether interpolating at base + first_step + count * later_step (where mixer_advance
// puts a voice after count + 1 frames) reads inside the data of s. The sum is exact even
// where it lies beyond 64 bits.
bool mixer_reads_inside(const Sample& s, int64_t base, int64_t first_step, int64_t count,
                        int64_t later_step);

// Moves a voice through `frames` frames of a forward loop in one step, ending exactly where
// the segment-by-segment walk (plan, advance, wrap) would. Returns false, leaving
// `position` alone, where that is not certain: the walk then decides.
bool mixer_move_in_loop(const Voice& v, const Sample& s, int64_t& position, int64_t frames);

// Applies the boundary a segment ended at: wraps a forward loop, turns a ping-pong
// loop, or releases the voice. Returns false when the voice was released.
// `position` is updated in place and always ends inside the loop.
bool mixer_cross_boundary(Voice& v, const Sample& s, int64_t& position);

}  // namespace traklet_internal
