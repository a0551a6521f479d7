// Moving a playing or rendering song to another place, and pausing the streaming one.
#include "output/device.h"
#include "output/output.h"

namespace traklet_internal {

namespace {

// The song goes on from the start of block `blocks`, as a play from its start renders it.
bool seek_to_block(Engine* engine, int64_t blocks) {
    OutputState* output = engine->output;
    if (output->mode == OutputMode::streaming) {
        // The streaming thread moves the engine and renders the ring again behind the block
        // being heard; without a device (a failed start) there is nothing to move.
        if (output->device == nullptr) return false;
        output->seek_blocks.store(blocks);
        return true;
    }
    seek_fast_forward(engine, blocks);
    output->render_frames = engine->block_frames;
    output->render_handed = engine->block_frames;  // the next song_render starts a new block
    return true;
}

}  // namespace

bool output_seek_ms(Module* song, int64_t ms) {
    Engine* engine = output_active_engine(song);
    if (engine == nullptr) return false;
    return seek_to_block(engine, ms * engine->rate / 1000 / engine->block_frames);
}

bool output_seek_order(Module* song, int32_t order, int32_t row) {
    Engine* engine = output_active_engine(song);
    if (engine == nullptr) return false;
    const int64_t frame = player_row_frame(song, order, row, engine->rate);
    if (frame < 0) return false;
    return seek_to_block(engine, frame / engine->block_frames);
}

bool output_set_paused(Module* song, bool paused) {
    Engine* engine = output_streaming(song);
    if (engine == nullptr) return false;
    OutputState* output = engine->output;
    if (output->device == nullptr) return false;
    std::lock_guard<std::mutex> lock(output->control);
    if ((output->paused.load() != 0) != paused) output_device_pause(output->device, paused);
    output->paused.store(paused ? 1 : 0);
    return true;
}

bool output_is_paused(const Module* song) {
    const Engine* engine = output_streaming(song);
    return engine != nullptr && engine->output->paused.load() != 0;
}

}  // namespace traklet_internal
