// Per-block playback status: what the listener hears, not what was just rendered.
#pragma once
#include <atomic>
#include <cstdint>

#include "player/engine.h"

namespace traklet_internal {

// Written by the thread that renders, read by the getters without a lock. Relaxed atomics:
// a reader may see fields of two different renders side by side, but never a torn value.
struct BlockStatus {
    std::atomic<uint8_t> order;     // low 8 bits of the song's order after the block
    std::atomic<uint8_t> row;       // low 8 bits of the row
    std::atomic<uint32_t> time_ms;  // song time after the block
    std::atomic<uint8_t> finished;  // 1: the song's last pass ended in or before the block
    std::atomic<int64_t> first_frame;  // output frames of the play before the block
};

// Writes `entry` from the play's position after the block that began at `first_frame`:
// the frame, time, row, order, then the end.
void status_record(BlockStatus& entry, const PlayState& play, bool finished, int64_t first_frame);

}  // namespace traklet_internal
