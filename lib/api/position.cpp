// Public calls: where a playing or rendering song stands, as heard.
#include "output/output.h"
#include "output/status.h"
#include "traklet.h"

namespace traklet_internal {

// With no status entry the result is 0, which also is a valid order. The relaxed load makes this
// one field atomic but orders nothing else, so order and row read by two calls may belong to
// different moments.
extern "C" TRAKLET_API int32_t song_get_order(Module* song) {
    const BlockStatus* entry = output_heard_status(song);
    return entry ? entry->order.load(std::memory_order_relaxed) : 0;
}

extern "C" TRAKLET_API int32_t song_get_row(Module* song) {
    const BlockStatus* entry = output_heard_status(song);
    return entry ? entry->row.load(std::memory_order_relaxed) : 0;
}

// Milliseconds in 32 bits reach about 49.7 days before the value wraps.
extern "C" TRAKLET_API uint32_t song_get_time(Module* song) {
    const BlockStatus* entry = output_heard_status(song);
    return entry ? entry->time_ms.load(std::memory_order_relaxed) : 0;
}

extern "C" TRAKLET_API int64_t song_get_frame(Module* song) { return output_frame(song); }

extern "C" TRAKLET_API bool song_is_finished(Module* song) { return output_is_finished(song); }

extern "C" TRAKLET_API bool song_device_lost(Module* song) { return output_device_lost(song); }

}  // namespace traklet_internal
