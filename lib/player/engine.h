// The engine a song plays on: everything that changes while it plays, apart from the
// position fields the song record holds. Each song being played or rendered has its own,
// so songs on different engines never share state and may run on different threads.
// The song reaches it through song->engine; the output owns its allocation.
#pragma once
#include <atomic>
#include <cstdint>

#include "mixer/mixer.h"
#include "player/channel.h"
#include "song/module.h"

namespace traklet_internal {

struct OutputState;

struct Engine {
    Module* song;                     // the song bound to this engine
    Channel channels[kMaxChannels];   // the sequencer's channels, one per pattern column
    Mixer mixer;                      // the voices the channels play on
    OutputState* output;              // ring, status ring, streaming thread: the output's part

    // Where the song ends (song_set_repeat). A pass ends at the first row where the song
    // starts to repeat; see player_pass_ends.
    bool played[256];                 // order positions whose rows have started in this pass
    int32_t passes_done;              // passes completed so far
    std::atomic<int32_t> repeat;      // passes after the first: -1 without end
    bool finished;                    // the last pass has ended: nothing more is played
    // Only the timing is wanted (song_duration_ms): the song's own sample records, which
    // set-finetune rewrites, are left alone, so a song may be measured while it plays.
    bool measuring;
};

// Puts the sequencer at the song's start: the song's position fields reset (tempo through
// player_set_bpm) and its channels cleared and bound to voices 0..channel_count-1. The
// mixer's voices are the mixer's to reset.
void player_reset(Engine* engine);

// Called before each tick. True when this tick starts the song's repeat: the first row
// whose order was chosen by the row before it (jump, break, or the wrap after the last
// order) and is an order already played in this pass, or lies at or before the last order
// when the song leaves it. A pattern loop stays in its order and never ends a pass. The
// pass count goes up and the next pass starts with no order played.
bool player_pass_ends(Engine* engine);
// Called after a tick that started a row: true when that row holds F00 and leaves the
// speed at 0 (a later Fxx in the same row wins), the song's way of saying "stop here".
// With a repeat count the song ends there, before anything of that row is heard.
bool player_row_stops(const Module* song);
// Called after each tick: the order now playing counts as played.
void player_mark_played(Engine* engine);

// First frame of the tick that starts row `row` of order `order` in a play from the start,
// within the first pass; -1 when the pass does not reach it. The sequencer runs alone on an
// engine of its own: the song may be playing meanwhile.
int64_t player_row_frame(const Module* song, int32_t order, int32_t row);

}  // namespace traklet_internal
