// Per-block playback status: what the listener hears, not what was just rendered.
#pragma once
#include <atomic>
#include <cstdint>

// Written by the streaming thread, read by the getters without a lock.
struct BlockStatus {
    std::atomic<uint8_t> order;     // low 8 bits of the song's order after the block
    std::atomic<uint8_t> row;       // low 8 bits of the row
    std::atomic<uint32_t> time_ms;  // song time after the block
};

extern BlockStatus* block_status;          // block_count records, or null when idle
extern std::atomic<int32_t> status_block;  // entry the getters read
