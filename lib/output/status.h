// Per-block playback status: what the listener hears, not what was just rendered.
#pragma once
#include <atomic>
#include <cstdint>

#include "song/module.h"

namespace traklet_internal {

// Written by the streaming thread, read by the getters without a lock. Relaxed atomics:
// a reader may see fields of two different renders side by side, but never a torn value.
struct BlockStatus {
    std::atomic<uint8_t> order;     // low 8 bits of the song's order after the block
    std::atomic<uint8_t> row;       // low 8 bits of the row
    std::atomic<uint32_t> time_ms;  // song time after the block
};

extern BlockStatus* block_status;          // block_count records, or null when idle
extern std::atomic<int32_t> status_block;  // entry the getters read, 0..block_count-1

// Writes the entry of `block` from the song's position: time first, then row, then order.
void status_record(int32_t block, const Module* song);

}  // namespace traklet_internal
