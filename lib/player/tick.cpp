// The tick clock: pending position, row or tick effects, default advance, tick count.
#include <cstdlib>
#include <cstring>

#include "mixer/mixer.h"
#include "player/engine.h"
#include "player/player.h"
#include "player/sequencer_shared.h"

namespace traklet_internal {

namespace {

constexpr int32_t kFallbackBpm = 125;  // the format's usual default tempo

// Where the song goes after its last order: the restart position, or order 0 when
// that position lies outside the orders the song plays.
int32_t restart_order(const Module* song) {
    int32_t restart = song->restart_position;
    return restart < 0 || restart >= player_order_count(song) ? 0 : restart;
}

// No effect chose a position: the next row, or row 0 of the next order after the
// pattern's last row (or after a row beyond it, which played as an empty row).
void choose_default_position(Engine* engine) {
    PlayState& play = engine->state;
    play.next_row = play.row + 1;
    if (play.next_row >= player_pattern_rows(engine->song, play.order)) {
        int32_t next = play.order + 1;
        play.next_order = next >= player_order_count(engine->song) ? restart_order(engine->song) : next;
        play.next_row = 0;
    }
}

void forget_played(Engine* engine) {
    memset(engine->played, 0, sizeof(engine->played));
    memset(engine->played_rows, 0, sizeof(engine->played_rows));
}

// True when the tick about to run starts the song's repeat (see player_step_begin); the
// pass count goes up and the next pass starts with no order played.
bool pass_ends(Engine* engine) {
    const PlayState& play = engine->state;
    if (play.tick != 0) return false;
    if (engine->pass_restarts) {
        engine->pass_restarts = false;
        return false;
    }
    // -1: the order stays (the next row, or a pattern loop).
    const int32_t target = play.next_order;
    if (target < 0) return false;
    bool ends = (target < kOrderSlots && engine->played[target]) ||
                (play.order + 1 >= engine->song->song_length && target <= play.order);
    // By rows, a jump back from the last order to rows not yet played plays on too; while
    // a pattern loop runs, rows play again on purpose, wherever its breaks lead.
    if ((engine->song->rules.flags & kRulePassEndsOnPlayedRow) != 0 && target < kOrderSlots && play.next_row >= 0 &&
        play.next_row < 256) {
        ends = (engine->played_rows[target][play.next_row >> 6] >> (play.next_row & 63)) & 1;
        for (int32_t i = 0; i < player_channel_count(engine->song); ++i)
            if (engine->channels[i].loop_count != 0) ends = false;
    }
    if (!ends) return false;
    engine->passes_done++;
    forget_played(engine);
    return true;
}

// Entries of an engine's finetune table: one per numbered sample and the placeholder.
int32_t finetune_slots(const Module* song) { return song->sample_slots > 0 ? song->sample_slots : 1; }

// After a tick that started a row: true when that row holds F00 and leaves the speed at 0.
bool row_stops(const Engine* engine) {
    if (engine->state.speed != 0 || (engine->song->rules.flags & kRuleSpeedZeroStops) == 0) return false;
    const NoteCell* cells = player_row_cells(engine);
    const int32_t channels = player_channel_count(engine->song);
    if (cells == nullptr) return false;
    for (int32_t i = 0; i < channels; ++i)
        if (cells[i].command == kCmdSetSpeed && cells[i].param == 0) return true;
    return false;
}

}  // namespace

void player_tick(Engine* engine) {
    PlayState& play = engine->state;
    if (play.pending_bpm != 0) {
        player_set_bpm(engine, play.pending_bpm);
        play.pending_bpm = 0;
    }
    if (play.tick == 0) {
        if (play.next_order >= 0) play.order = play.next_order;
        if (play.next_row >= 0) play.row = play.next_row;
        player_process_row(engine);
        if (play.next_row == -1) choose_default_position(engine);
    } else {
        player_process_tick(engine);
    }

    play.tick++;
    if (play.tick >= play.speed + play.pattern_delay) {
        play.pattern_delay = 0;
        play.tick = 0;
    }
}

void player_set_bpm(Engine* engine, int32_t bpm) {
    if (bpm <= 0) bpm = kFallbackBpm;  // a header tempo of 0 or below would divide by zero
    engine->state.bpm = bpm;
    // Single-precision 0.4 and 0.001 on purpose: their rounding decides a frame at
    // several tempos (126 BPM gives 875, not 874).
    const double frames = 1000.0 / (bpm * static_cast<double>(0.4f)) * engine->rate *
                          static_cast<double>(0.001f);
    engine->state.samples_per_tick = static_cast<int32_t>(frames);
}

void player_reset(Engine* engine) {
    const Module* song = engine->song;
    PlayState& play = engine->state;
    play = PlayState{};
    play.global_volume = song->default_global_volume;
    play.next_order = -1;
    play.next_row = -1;
    play.speed = song->default_speed;
    player_set_bpm(engine, song->default_bpm);
    engine->tick_handler = song->tick_handler != nullptr ? song->tick_handler : player_tick;

    if (engine->finetunes != nullptr)
        for (int32_t i = 0; i < finetune_slots(song); i++) engine->finetunes[i] = kFinetuneAsLoaded;
    forget_played(engine);
    engine->passes_done = 0;
    engine->finished = false;
    engine->pass_restarts = false;

    // The loader refuses more channels than there are records.
    int32_t count = song->channel_count;
    if (count > kMaxChannels) count = kMaxChannels;
    for (int32_t i = 0; i < count; i++) {
        memset(&engine->channels[i], 0, sizeof(Channel));
        engine->channels[i].voice = &engine->mixer.voices[i];
        engine->channels[i].index = static_cast<uint8_t>(i);
        engine->channels[i].volume_factor = 1.0f;
        engine->channels[i].pan = song->channel_pan[i];
        engine->channels[i].separation = 100;
    }
}

bool player_engine_prepare(Engine* engine) {
    const size_t slots = static_cast<size_t>(finetune_slots(engine->song));
    engine->finetunes = static_cast<int16_t*>(malloc(slots * sizeof(int16_t)));
    if (engine->finetunes == nullptr) return false;
    for (size_t i = 0; i < slots; i++) engine->finetunes[i] = kFinetuneAsLoaded;
    return true;
}

void player_engine_release(Engine* engine) {
    free(engine->finetunes);
    engine->finetunes = nullptr;
}

void player_copy_changes(Engine* to, const Engine* from) {
    if (to->finetunes == nullptr || from->finetunes == nullptr) return;
    memcpy(to->finetunes, from->finetunes, static_cast<size_t>(finetune_slots(to->song)) * sizeof(int16_t));
}

void player_restart_pass(Engine* engine) {
    forget_played(engine);
    engine->pass_restarts = true;
}

bool player_step_begin(Engine* engine) {
    if (engine->finished) return false;
    if (pass_ends(engine)) {
        const int32_t repeat = engine->repeat.load(std::memory_order_relaxed);
        if (repeat >= 0 && engine->passes_done > repeat) engine->finished = true;
    }
    return !engine->finished;
}

bool player_step_tick(Engine* engine) {
    const bool row_start = engine->state.tick == 0;
    engine->tick_handler(engine);
    if (row_start && row_stops(engine) && engine->repeat.load(std::memory_order_relaxed) >= 0) {
        engine->finished = true;  // nothing of the stopping row is heard
        return false;
    }
    // The order now playing counts as played.
    const int32_t order = engine->state.order;
    const int32_t row = engine->state.row;
    if (order >= 0 && order < kOrderSlots) {
        engine->played[order] = true;
        if (row_start && row >= 0 && row < 256) engine->played_rows[order][row >> 6] |= uint64_t{1} << (row & 63);
    }
    return true;
}

void player_set_repeat(Module* song, int32_t repeat) {
    song->repeat = repeat;
    if (song->engine != nullptr) song->engine->repeat.store(repeat, std::memory_order_relaxed);
}

}  // namespace traklet_internal
