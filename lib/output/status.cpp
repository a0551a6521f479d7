#include "output/status.h"

#include "output/device.h"
#include "output/output.h"
#include "traklet.h"

namespace traklet_internal {

void status_record(BlockStatus& entry, const PlayState& play, bool finished, int64_t first_frame) {
    entry.first_frame.store(first_frame, std::memory_order_relaxed);
    entry.time_ms.store(static_cast<uint32_t>(play.time_ms), std::memory_order_relaxed);
    entry.row.store(static_cast<uint8_t>(play.row), std::memory_order_relaxed);
    entry.order.store(static_cast<uint8_t>(play.order), std::memory_order_relaxed);
    entry.finished.store(finished ? 1 : 0, std::memory_order_relaxed);
}

// The entry of the song's own block being heard (streaming) or handed out (offline); null
// for a null song or one that neither streams nor renders.
static const BlockStatus* heard_entry(const Module* song) {
    if (song == nullptr || song->engine == nullptr) return nullptr;
    const OutputState* output = song->engine->output;
    if (output->mode == OutputMode::idle) return nullptr;
    return &output->status[output->status_block.load(std::memory_order_relaxed)];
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

extern "C" TRAKLET_API int64_t song_get_frame(Module* song) {
    const BlockStatus* entry = heard_entry(song);
    if (entry == nullptr) return -1;
    const OutputState* output = song->engine->output;
    if (output->mode == OutputMode::offline) {
        // The frames of the rendered block not yet handed out lie before the engine's count.
        return static_cast<int64_t>(song->engine->state.frames_rendered) - (output->render_frames - output->render_handed);
    }
    return entry->first_frame.load(std::memory_order_relaxed);
}

extern "C" TRAKLET_API bool song_device_lost(Module* song) {
    const Engine* engine = streaming_engine.load();
    return song != nullptr && engine != nullptr && song->engine == engine && engine->output->device != nullptr &&
           output_device_failed(engine->output->device);
}

extern "C" TRAKLET_API bool song_is_finished(Module* song) {
    const BlockStatus* entry = heard_entry(song);
    if (song == nullptr || song->engine == nullptr || entry == nullptr) return false;
    // Offline, every frame before the end has been handed out (the block holding the end is
    // rendered before that); streaming, the end must have been heard.
    const OutputState* output = song->engine->output;
    if (output->mode == OutputMode::offline) return output->render_finished.load(std::memory_order_relaxed) != 0;
    if (song->engine != streaming_engine.load()) return false;
    return entry->finished.load(std::memory_order_relaxed) != 0;
}

extern "C" TRAKLET_API bool song_set_repeat(Module* song, int32_t repeat) {
    if (song == nullptr || repeat < -1) return false;
    song->repeat = repeat;
    if (song->engine != nullptr) song->engine->repeat.store(repeat, std::memory_order_relaxed);
    return true;
}
}  // namespace traklet_internal
