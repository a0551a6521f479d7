// The status of the block being heard, and what the getters make of it.
#include "output/status.h"

#include "output/device.h"
#include "output/output.h"

namespace traklet_internal {

void status_record(BlockStatus& entry, const PlayState& play, bool finished, int64_t first_frame) {
    entry.first_frame.store(first_frame, std::memory_order_relaxed);
    entry.time_ms.store(static_cast<uint32_t>(play.time_ms), std::memory_order_relaxed);
    entry.row.store(static_cast<uint8_t>(play.row), std::memory_order_relaxed);
    entry.order.store(static_cast<uint8_t>(play.order), std::memory_order_relaxed);
    entry.finished.store(finished ? 1 : 0, std::memory_order_relaxed);
}

const BlockStatus* output_heard_status(const Module* song) {
    const Engine* engine = output_active_engine(song);
    if (engine == nullptr) return nullptr;
    const OutputState* output = engine->output;
    return &output->status[output->status_block.load(std::memory_order_relaxed)];
}

int64_t output_frame(const Module* song) {
    const BlockStatus* entry = output_heard_status(song);
    if (entry == nullptr) return -1;
    const OutputState* output = song->engine->output;
    if (output->mode == OutputMode::offline) {
        // The frames of the rendered block not yet handed out lie before the engine's count.
        return static_cast<int64_t>(song->engine->state.frames_rendered) - (output->render_frames - output->render_handed);
    }
    return entry->first_frame.load(std::memory_order_relaxed);
}

bool output_device_lost(const Module* song) {
    const Engine* engine = output_streaming(song);
    return engine != nullptr && engine->output->device != nullptr && output_device_failed(engine->output->device);
}

bool output_is_finished(const Module* song) {
    const BlockStatus* entry = output_heard_status(song);
    if (entry == nullptr) return false;
    // Offline, every frame before the end has been handed out (the block holding the end is
    // rendered before that); streaming, the end must have been heard.
    const OutputState* output = song->engine->output;
    if (output->mode == OutputMode::offline) return output->render_finished.load(std::memory_order_relaxed) != 0;
    if (output_streaming(song) == nullptr) return false;
    return entry->finished.load(std::memory_order_relaxed) != 0;
}

}  // namespace traklet_internal
