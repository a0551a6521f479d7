// Finds the frame where a song starts to repeat, watching its position from inside the tick
// handler: the renderer calls the handler at the first frame of each tick and reloads its
// countdown from samples_per_tick right afterwards, so tick starts are known exactly.
//
// The song repeats at the first row whose order was chosen by the previous row (position
// jump, pattern break, or the wrap after the last order) and is an order already played,
// or lies at or before the last order when the song leaves it. A pattern loop stays in its
// order and never ends the song.
#pragma once
#include <cstdint>

#include "song/module.h"
#include "traklet.h"

struct SongOnce {
    traklet_internal::TickHandler engine_tick;  // the song's own handler
    bool played[256];         // order positions whose rows have started
    int64_t next_tick_frame;  // first frame of the next tick
    int64_t end_frame;        // first frame of the repeat; -1 until found
    int32_t last_order;       // position of the last row started before the repeat
    int32_t last_row;
};

inline SongOnce song_once{};

inline void song_once_tick(Module* song) {
    const int64_t this_tick = song_once.next_tick_frame;
    const bool row_start = song->tick == 0;
    if (row_start && song_once.end_frame < 0) {
        // -1: the order stays (the next row, or a pattern loop).
        const int32_t target = song->next_order;
        const bool leaves_last = song->order + 1 >= song->song_length && target <= song->order;
        if (target >= 0 && ((target < 256 && song_once.played[target]) || leaves_last))
            song_once.end_frame = this_tick;
    }
    song_once.engine_tick(song);
    if (song->order >= 0 && song->order < 256) song_once.played[song->order] = true;
    if (row_start && song_once.end_frame < 0) {
        song_once.last_order = song->order;
        song_once.last_row = song->row;
    }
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
