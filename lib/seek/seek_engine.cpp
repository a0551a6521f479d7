#include "seek/seek_engine.h"

#include <chrono>
#include <cstring>
#include <new>

#include "mixer/mixer.h"
#include "player/block.h"

namespace traklet_internal {

namespace {

// The engine at the song's start for a seek: voices and sequencer, at the song's own tempo
// (song time counts the blocks of a play at factor 1).
void seek_from_start(Engine* engine) {
    mixer_reset(&engine->mixer, engine->rate);
    player_reset(engine);
    engine->tempo_factor = 1.0;
}

// Where a seek lands: no jump stays queued, and events count afresh from here.
void seek_landed(Engine* engine) {
    engine->queued_jump.store(kJumpNone);
    player_restart_events(engine);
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

void seek_fast_forward(Engine* engine, int64_t blocks) {
    seek_from_start(engine);
    for (int64_t b = 0; b < blocks && !engine->finished; b++) player_run_block(engine, nullptr, nullptr);
    seek_landed(engine);
}

Engine* seek_engine_create(const Engine* engine) {
    // The application's jumps are the streaming engine's: this one's stays kJumpNone.
    Engine* seek = new (std::nothrow) Engine{};
    if (seek == nullptr) return nullptr;
    seek->song = engine->song;
    seek->rate = engine->rate;
    seek->block_frames = engine->block_frames;
    if (!player_engine_prepare(seek)) {
        delete seek;
        return nullptr;
    }
    return seek;
}

void seek_engine_free(Engine* seek) {
    if (seek == nullptr) return;
    player_engine_release(seek);
    delete seek;
}

void seek_request(Engine* engine, SeekRun* run, int64_t blocks) {
    Engine* seek = run->engine;
    const int32_t repeat = engine->repeat.load(std::memory_order_relaxed);
    // A play from the start passes every place on its way, so a later target goes on from
    // where the seek engine stands; an earlier one, or another repeat count, starts afresh.
    if (run->done < 0 || blocks < run->done || seek->finished ||
        seek->repeat.load(std::memory_order_relaxed) != repeat) {
        seek->repeat.store(repeat, std::memory_order_relaxed);
        seek_from_start(seek);
        run->done = 0;
    }
    run->target = blocks;
}

bool seek_slice(Engine* engine, SeekRun* run, int64_t budget_us) {
    Engine* seek = run->engine;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(budget_us);
    while (run->done < run->target && !seek->finished) {
        player_run_block(seek, nullptr, nullptr);
        run->done++;
        if (std::chrono::steady_clock::now() >= until) return false;
    }
    take_over(engine, seek);
    seek_landed(engine);
    run->target = -1;
    return true;
}

}  // namespace traklet_internal
