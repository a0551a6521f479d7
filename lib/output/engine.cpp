// Engines: created when a song starts to play or render, freed when it stops.
#include <chrono>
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
    output->seek_target = -1;
    output->seek_done = -1;
    output->queued_jump.store(kJumpNone);
    output->tempo_factor = 1.0;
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
    output->block_frames = mixer_block_frames(engine->rate);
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
    output->event_base = 0;
    output->event_order = -1;
    output->event_landing = true;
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

bool output_allocate_buffers(OutputState* output, int32_t blocks) {
    output->ring_blocks = blocks;
    output->block_events = static_cast<BlockEvents*>(calloc(static_cast<size_t>(blocks), sizeof(BlockEvents)));
    output->channel_states = static_cast<ChannelSnapshot*>(
        calloc(static_cast<size_t>(blocks) * kMaxChannels, sizeof(ChannelSnapshot)));
    if (output->block_events == nullptr || output->channel_states == nullptr) return false;
    const size_t frames = static_cast<size_t>(blocks) * static_cast<size_t>(output->block_frames);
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
    if (output->seek_engine != nullptr) {
        player_engine_release(output->seek_engine);
        delete output->seek_engine->output;
        delete output->seek_engine;
    }
    if (output->device != nullptr) output_device_reset(output->device);
    free(output->ring);  // only after the reset: the device no longer reads it
    if (output->device != nullptr) output_device_close(output->device);

    if (streaming_engine.load() == engine) streaming_engine.store(nullptr);
    output->song->engine = nullptr;
    player_engine_release(engine);
    delete output;
    delete engine;
}

namespace {

// The engine at the song's start for a seek: voices and sequencer, at the song's own tempo
// (song time counts the blocks of a play at factor 1).
void seek_from_start(Engine* engine) {
    mixer_reset(&engine->mixer, engine->rate);
    player_reset(engine);
    engine->output->tempo_factor = 1.0;
}

// Where a seek lands: no jump stays queued, and events count afresh from here, starting with
// an order event.
void seek_landed(Engine* engine) {
    OutputState* output = engine->output;
    output->queued_jump.store(kJumpNone);
    output->event_base = engine->state.frames_rendered;
    output->event_order = -1;
    output->event_landing = true;
}

// The streaming engine takes up the play where the seek engine stands; the channels keep
// their voices by index.
void take_over(Engine* to, const Engine* from) {
    to->state = from->state;
    to->tick_handler = from->tick_handler;
    const bool levels = to->mixer.levels;
    to->mixer = from->mixer;
    to->mixer.levels = levels;
    for (int32_t c = 0; c < kMaxChannels; c++) {
        to->channels[c] = from->channels[c];
        if (from->channels[c].voice != nullptr)
            to->channels[c].voice = to->mixer.voices + (from->channels[c].voice - from->mixer.voices);
    }
    player_copy_changes(to, from);
    memcpy(to->played, from->played, sizeof(to->played));
    to->passes_done = from->passes_done;
    to->finished = from->finished;
    to->pass_restarts = from->pass_restarts;
}

}  // namespace

void output_fast_forward(Engine* engine, int64_t blocks) {
    seek_from_start(engine);
    for (int64_t b = 0; b < blocks && !engine->finished; b++) output_run_block(engine, nullptr);
    seek_landed(engine);
}

Engine* output_seek_engine_create(const Engine* engine) {
    Engine* seek = new (std::nothrow) Engine{};
    OutputState* output = new (std::nothrow) OutputState{};
    if (seek == nullptr || output == nullptr) {
        delete seek;
        delete output;
        return nullptr;
    }
    output->song = engine->output->song;
    output->block_frames = engine->output->block_frames;
    output->queued_jump.store(kJumpNone);  // the application's jumps are the streaming engine's
    output->seek_blocks.store(-1);
    output->tempo_factor = 1.0;
    seek->output = output;
    seek->song = engine->song;
    seek->rate = engine->rate;
    if (!player_engine_prepare(seek)) {
        delete seek;
        delete output;
        return nullptr;
    }
    return seek;
}

void output_seek_request(Engine* engine, int64_t blocks) {
    OutputState* output = engine->output;
    Engine* seek = output->seek_engine;
    const int32_t repeat = engine->repeat.load(std::memory_order_relaxed);
    // A play from the start passes every place on its way, so a later target goes on from
    // where the seek engine stands; an earlier one, or another repeat count, starts afresh.
    if (output->seek_done < 0 || blocks < output->seek_done || seek->finished ||
        seek->repeat.load(std::memory_order_relaxed) != repeat) {
        seek->repeat.store(repeat, std::memory_order_relaxed);
        seek_from_start(seek);
        output->seek_done = 0;
    }
    output->seek_target = blocks;
}

bool output_seek_slice(Engine* engine, int64_t budget_us) {
    OutputState* output = engine->output;
    Engine* seek = output->seek_engine;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(budget_us);
    while (output->seek_done < output->seek_target && !seek->finished) {
        output_run_block(seek, nullptr);
        output->seek_done++;
        if (std::chrono::steady_clock::now() >= until) return false;
    }
    take_over(engine, seek);
    seek_landed(engine);
    output->seek_target = -1;
    return true;
}

}  // namespace traklet_internal
