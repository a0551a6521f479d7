// Moving a playing or rendering song to another place, and pausing the streaming one.
#include "output/device.h"
#include "output/output.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

// The song's engine when it is playing or rendering; null otherwise.
Engine* active_engine(Module* song) {
    if (song == nullptr || song->engine == nullptr) return nullptr;
    const OutputMode mode = song->engine->output->mode;
    return mode == OutputMode::idle ? nullptr : song->engine;
}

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
    output_fast_forward(engine, blocks);
    output->render_frames = output->block_frames;
    output->render_handed = output->block_frames;  // the next song_render starts a new block
    return true;
}

}  // namespace

extern "C" TRAKLET_API bool song_seek_ms(Module* song, int64_t ms) {
    Engine* engine = active_engine(song);
    if (engine == nullptr || ms < 0 || ms > int64_t{1} << 40) return false;
    return seek_to_block(engine, ms * engine->rate / 1000 / engine->output->block_frames);
}

extern "C" TRAKLET_API bool song_seek_order(Module* song, int32_t order, int32_t row) {
    Engine* engine = active_engine(song);
    if (engine == nullptr) return false;
    const int64_t frame = player_row_frame(song, order, row, engine->rate);
    if (frame < 0) return false;
    return seek_to_block(engine, frame / engine->output->block_frames);
}

// Pauses or resumes the streaming song; false for any other.
static bool set_paused(Module* song, bool paused) {
    if (song == nullptr || song->engine == nullptr || song->engine != streaming_engine.load()) return false;
    OutputState* output = song->engine->output;
    if (output->device == nullptr) return false;
    std::lock_guard<std::mutex> lock(output->control);
    if ((output->paused.load() != 0) != paused) output_device_pause(output->device, paused);
    output->paused.store(paused ? 1 : 0);
    return true;
}

extern "C" TRAKLET_API bool song_pause(Module* song) { return set_paused(song, true); }
extern "C" TRAKLET_API bool song_resume(Module* song) { return set_paused(song, false); }

extern "C" TRAKLET_API bool song_is_paused(Module* song) {
    return song != nullptr && song->engine != nullptr && song->engine == streaming_engine.load() &&
           song->engine->output->paused.load() != 0;
}

}  // namespace traklet_internal
