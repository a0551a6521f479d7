// The tick clock: pending position, row or tick effects, default advance, tick count.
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
void choose_default_position(Module* song) {
    song->next_row = song->row + 1;
    if (song->next_row >= player_pattern_rows(song, song->order)) {
        int32_t next = song->order + 1;
        song->next_order = next >= player_order_count(song) ? restart_order(song) : next;
        song->next_row = 0;
    }
}

}  // namespace

void player_tick(Module* song) {
    if (song->tick == 0) {
        if (song->next_order >= 0) song->order = song->next_order;
        if (song->next_row >= 0) song->row = song->next_row;
        player_process_row(song);
        if (song->next_row == -1) choose_default_position(song);
    } else {
        player_process_tick(song);
    }

    song->tick++;
    if (song->tick >= song->speed + song->pattern_delay) {
        song->pattern_delay = 0;
        song->tick = 0;
    }
}

void player_set_bpm(Module* song, int32_t bpm) {
    if (bpm <= 0) bpm = kFallbackBpm;  // a header tempo of 0 or below would divide by zero
    song->bpm = bpm;
    // Single-precision 0.4 and 0.001 on purpose: their rounding decides a frame at
    // several tempos (126 BPM gives 875, not 874).
    const double frames = 1000.0 / (bpm * static_cast<double>(0.4f)) * kMixRate *
                          static_cast<double>(0.001f);
    song->samples_per_tick = static_cast<int32_t>(frames);
}

void player_reset(Engine* engine) {
    Module* song = engine->song;
    song->global_volume = song->default_global_volume;
    song->next_order = -1;
    song->next_row = -1;
    song->speed = song->default_speed;
    song->row = 0;
    song->order = 0;
    song->samples_to_tick = 0;
    song->tick = 0;
    song->pattern_delay = 0;
    song->time_ms = 0;
    song->frames_rendered = 0;
    player_set_bpm(song, song->default_bpm);
    // The loader leaves the handler empty; one a tool installed stays.
    if (song->tick_handler == nullptr) song->tick_handler = player_tick;

    memset(engine->played, 0, sizeof(engine->played));
    engine->passes_done = 0;
    engine->finished = false;

    // The loader refuses more channels than there are records.
    int32_t count = song->channel_count;
    if (count > kMaxChannels) count = kMaxChannels;
    for (int32_t i = 0; i < count; i++) {
        memset(&engine->channels[i], 0, sizeof(Channel));
        engine->channels[i].voice = &engine->mixer.voices[i];
    }
}

bool player_pass_ends(Engine* engine) {
    const Module* song = engine->song;
    if (song->tick != 0) return false;
    // -1: the order stays (the next row, or a pattern loop).
    const int32_t target = song->next_order;
    if (target < 0) return false;
    const bool leaves_last = song->order + 1 >= song->song_length && target <= song->order;
    if (!((target < 256 && engine->played[target]) || leaves_last)) return false;
    engine->passes_done++;
    memset(engine->played, 0, sizeof(engine->played));
    return true;
}

bool player_row_stops(const Module* song) {
    if (song->speed != 0 || song->order < 0 || song->order >= 256 || song->patterns == nullptr) return false;
    const int32_t number = song->orders[song->order];
    if (number >= song->pattern_count) return false;
    const Pattern& pattern = song->patterns[number];
    const int32_t channels = song->channel_count < kMaxChannels ? song->channel_count : kMaxChannels;
    if (channels <= 0 || pattern.cells == nullptr || song->row < 0 || song->row >= pattern.rows) return false;
    const NoteCell* cells = pattern.cells + static_cast<int64_t>(song->row) * channels;
    for (int32_t i = 0; i < channels; ++i)
        if (cells[i].effect == kEffectSpeedTempo && cells[i].param == 0) return true;
    return false;
}

void player_mark_played(Engine* engine) {
    const int32_t order = engine->song->order;
    if (order >= 0 && order < 256) engine->played[order] = true;
}

}  // namespace traklet_internal
