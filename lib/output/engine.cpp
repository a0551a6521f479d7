// Engines: created when a song starts to play or render, freed when it stops; their buffers.
#include <cstdlib>
#include <cstring>
#include <new>

#include "mixer/mixer.h"
#include "output/device.h"
#include "output/output.h"
#include "player/engine.h"
#include "player/player.h"

namespace traklet_internal {

std::atomic<Engine*> streaming_engine{nullptr};

Engine* output_engine_create(Module* song) {
    // No exceptions from the library: a failed allocation is a failed start.
    Engine* engine = new (std::nothrow) Engine{};
    OutputState* output = new (std::nothrow) OutputState{};
    if (engine == nullptr || output == nullptr) {
        delete engine;
        delete output;
        return nullptr;
    }
    output->thread_finished.store(1);
    output->priority.store(-1);
    output->seek_blocks.store(-1);
    output->seek.target = -1;
    output->seek.done = -1;
    if (!event_queue_init(&output->events)) {
        delete engine;
        delete output;
        return nullptr;
    }
    engine->output = output;
    output->song = song;
    engine->song = song;
    if (!player_engine_prepare(engine)) {
        event_queue_free(&output->events);
        delete engine;
        delete output;
        return nullptr;
    }
    engine->rate = player_song_rate(song);
    engine->block_frames = mixer_block_frames(engine->rate);
    engine->repeat.store(song->repeat);
    song->engine = engine;
    return engine;
}

void output_engine_reset(Engine* engine) {
    // The song records which handler its plays run: one a tool installed stays.
    Module* song = engine->output->song;
    if (song->tick_handler == nullptr) song->tick_handler = player_tick;
    mixer_reset(&engine->mixer, engine->rate);
    player_reset(engine);
    OutputState* output = engine->output;
    output->fill_block = 0;
    output->status_block.store(0);
    player_restart_events(engine);
    output->published_block = -1;
    output->render_published = 0;
    for (BlockStatus& entry : output->status) {
        entry.order.store(0);
        entry.row.store(0);
        entry.time_ms.store(0);
        entry.finished.store(0);
        entry.first_frame.store(0);
    }
}

bool output_allocate_buffers(Engine* engine, int32_t blocks) {
    OutputState* output = engine->output;
    output->ring_blocks = blocks;
    output->block_events = static_cast<BlockEvents*>(calloc(static_cast<size_t>(blocks), sizeof(BlockEvents)));
    output->channel_states = static_cast<ChannelSnapshot*>(
        calloc(static_cast<size_t>(blocks) * kMaxChannels, sizeof(ChannelSnapshot)));
    if (output->block_events == nullptr || output->channel_states == nullptr) return false;
    const size_t frames = static_cast<size_t>(blocks) * static_cast<size_t>(engine->block_frames);
    output->ring = static_cast<int16_t*>(calloc(frames * 4, 1));
    output->mix_allocation = static_cast<uint8_t*>(calloc(frames * 8 + 256, 1));
    if (output->ring == nullptr || output->mix_allocation == nullptr) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(output->mix_allocation);
    output->mix_buffer = reinterpret_cast<float*>(output->mix_allocation + ((16 - address % 16) % 16));
    return true;
}

void output_engine_free(Engine* engine) {
    OutputState* output = engine->output;
    output->stop_requested.store(1);
    // No block may be rendered from the song while its engine goes.
    while (output->mixing_in_progress.load() != 0) std::this_thread::yield();
    // Joining rather than polling thread_finished: a thread that has not started yet is
    // waited for too, so a following song_play can never leave two threads running.
    if (output->thread.joinable()) output->thread.join();

    free(output->mix_allocation);
    if (output->block_events != nullptr) {
        for (int32_t b = 0; b < output->ring_blocks; b++) free(output->block_events[b].events);
        free(output->block_events);
    }
    event_queue_free(&output->events);
    free(output->channel_states);
    seek_engine_free(output->seek.engine);
    if (output->device != nullptr) output_device_reset(output->device);
    free(output->ring);  // only after the reset: the device no longer reads it
    if (output->device != nullptr) output_device_close(output->device);

    if (streaming_engine.load() == engine) streaming_engine.store(nullptr);
    output->song->engine = nullptr;
    player_engine_release(engine);
    delete output;
    delete engine;
}

Engine* output_active_engine(const Module* song) {
    if (song == nullptr || song->engine == nullptr) return nullptr;
    return song->engine->output->mode == OutputMode::idle ? nullptr : song->engine;
}

Engine* output_streaming(const Module* song) {
    Engine* engine = streaming_engine.load();
    return song != nullptr && engine != nullptr && song->engine == engine ? engine : nullptr;
}

}  // namespace traklet_internal
