#include "output/status.h"

#include "output/device.h"
#include "output/output.h"
#include "traklet.h"

namespace traklet_internal {

BlockStatus* block_status = nullptr;
std::atomic<int32_t> status_block{0};

void status_record(int32_t block, const Module* song) {
    BlockStatus& entry = block_status[block];
    entry.time_ms.store(static_cast<uint32_t>(song->time_ms), std::memory_order_relaxed);
    entry.row.store(static_cast<uint8_t>(song->row), std::memory_order_relaxed);
    entry.order.store(static_cast<uint8_t>(song->order), std::memory_order_relaxed);
}

// The entry of the block being heard; null for a null song or when nothing is set up.
// Any song will do: the status describes the output, not the song passed.
static const BlockStatus* heard_entry(const Module* song) {
    if (song == nullptr || block_status == nullptr) return nullptr;
    return &block_status[status_block.load(std::memory_order_relaxed)];
}

extern "C" TRAKLET_API int32_t song_get_order(Module* song) {
    const BlockStatus* entry = heard_entry(song);
    return entry ? entry->order.load(std::memory_order_relaxed) : 0;
}

extern "C" TRAKLET_API int32_t song_get_row(Module* song) {
    const BlockStatus* entry = heard_entry(song);
    return entry ? entry->row.load(std::memory_order_relaxed) : 0;
}

extern "C" TRAKLET_API uint32_t song_get_time(Module* song) {
    const BlockStatus* entry = heard_entry(song);
    return entry ? entry->time_ms.load(std::memory_order_relaxed) : 0;
}

extern "C" TRAKLET_API bool song_device_lost(Module* song) {
    return song != nullptr && output_device != nullptr && output_device_failed(output_device);
}

}  // namespace traklet_internal
