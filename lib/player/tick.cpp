// The tick clock: pending position, row or tick effects, default advance, tick count.
#include "output/output.h"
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
    const double frames = 1000.0 / (bpm * static_cast<double>(0.4f)) * mix_rate *
                          static_cast<double>(0.001f);
    song->samples_per_tick = static_cast<int32_t>(frames);
}

}  // namespace traklet_internal
