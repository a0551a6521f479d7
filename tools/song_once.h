// Finds the frame where a song's single pass ends, watching its position from inside the
// tick handler: the renderer calls the handler at the first frame of each tick and reloads
// its countdown from samples_per_tick right afterwards, so tick starts are known exactly.
//
// The pass ends at the first frame of a row that either
// - repeats: its order was chosen by the previous row (position jump, pattern break, or
//   the wrap after the last order) and is an order already played, or lies at or before
//   the last order when the song leaves it (a pattern loop stays in its order and never
//   ends the song); or
// - stops: an F00 in the row leaves the speed at 0, the song's way of saying "stop here".
// Either way nothing of that row is heard.
#pragma once
#include <cstdint>

#include "song/module.h"
#include "traklet.h"

struct SongOnce {
    traklet_internal::TickHandler engine_tick;  // the song's own handler
    bool played[256];         // order positions whose rows have started
    int64_t next_tick_frame;  // first frame of the next tick
    int64_t end_frame;        // first frame of the row that ends the pass; -1 until found
    int32_t last_order;       // position of the last row of the pass
    int32_t last_row;
};

inline SongOnce song_once{};

// True when the row the engine has just processed holds F00 and leaves the speed at 0
// (a later Fxx in the same row wins, as in the engine).
inline bool song_once_row_stops(const Module* song) {
    if (song->speed != 0 || song->order < 0 || song->order >= 256 || song->patterns == nullptr) return false;
    const int32_t number = song->orders[song->order];
    if (number >= song->pattern_count) return false;
    const traklet_internal::Pattern& pattern = song->patterns[number];
    const int32_t channels = song->channel_count < traklet_internal::kMaxChannels ? song->channel_count
                                                                      : traklet_internal::kMaxChannels;
    if (channels <= 0 || pattern.cells == nullptr || song->row < 0 || song->row >= pattern.rows) return false;
    const traklet_internal::NoteCell* cells = pattern.cells + static_cast<int64_t>(song->row) * channels;
    for (int32_t i = 0; i < channels; ++i)
        if (cells[i].effect == traklet_internal::kEffectSpeedTempo && cells[i].param == 0) return true;
    return false;
}

// The once-through rule, for the row the engine has just started. `previous_order` is the
// order before the row, `target` the order the previous row chose (-1: the order stays).
inline bool song_once_row_ends_pass(const Module* song, int32_t previous_order, int32_t target) {
    const bool leaves_last = previous_order + 1 >= song->song_length && target <= previous_order;
    const bool repeats = target >= 0 && ((target < 256 && song_once.played[target]) || leaves_last);
    return repeats || song_once_row_stops(song);
}

inline void song_once_tick(Module* song) {
    const int64_t this_tick = song_once.next_tick_frame;
    const bool row_start = song->tick == 0;
    const int32_t previous_order = song->order;
    const int32_t target = song->next_order;
    song_once.engine_tick(song);
    if (row_start && song_once.end_frame < 0) {
        if (song_once_row_ends_pass(song, previous_order, target)) {
            song_once.end_frame = this_tick;
        } else {
            song_once.last_order = song->order;
            song_once.last_row = song->row;
        }
    }
    if (song->order >= 0 && song->order < 256) song_once.played[song->order] = true;
    song_once.next_tick_frame += song->samples_per_tick;
}

// Call right after song_render_start (the first tick is then at frame 0).
inline void song_once_watch(Module* song) {
    song_once = SongOnce{};
    song_once.engine_tick = song->tick_handler;
    song_once.end_frame = -1;
    song->tick_handler = song_once_tick;
}

inline void song_once_unwatch(Module* song) {
    if (song->tick_handler == song_once_tick) song->tick_handler = song_once.engine_tick;
}
