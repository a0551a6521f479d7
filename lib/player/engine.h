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

constexpr int64_t kJumpNone = -1;

// Where a play stands and how fast it goes: reset by each start, then moved by the
// sequencer and the block renderer.
struct PlayState {
    int32_t samples_to_tick;      // output frames left before the next tick
    int32_t samples_per_tick;     // output frames per tick at the current BPM
    int32_t global_volume;        // 0..64
    uint8_t global_volume_slide;  // remembered H parameter, one for the song
    int32_t tick;                 // tick within the row, 0 = first
    int32_t speed;                // ticks per row (0 behaves as 1)
    int32_t bpm;                  // tempo: the song's default at the start, 32..255 from F
    int32_t row;                  // row being played, 0-based
    int32_t order;                // order position being played, 0-based
    int32_t pattern_delay;        // extra ticks for the current row
    int32_t next_row;             // pending row, -1 none
    int32_t next_order;           // pending order, -1 none
    int32_t pending_bpm;          // a tempo the next tick takes up, 0 none
    int32_t time_ms;              // play time in ms: frames_rendered * 1000 / mix rate, wraps
    uint64_t frames_rendered;     // output frames since the start of the play or render
};

struct Engine {
    const Module* song;               // the song played: only read (but see its samples)
    PlayState state;                  // the play's position and tempo
    TickHandler tick_handler;         // what runs each tick: the song's, set at the start
    int32_t rate = kDefaultRate;      // output frames per second, from the song at the start
    int32_t block_frames;             // frames per block at that rate
    Channel channels[kMaxChannels];   // the sequencer's channels, one per pattern column
    Mixer mixer;                      // the voices the channels play on
    OutputState* output;              // ring, status ring, streaming thread: the output's part; null on a seek's engine

    // song_queue_jump: kJumpNone, or packed target and moment (player_queue_jump); any
    // thread writes it, the block runner takes it.
    std::atomic<int64_t> queued_jump{kJumpNone};
    double tempo_factor = 1.0;        // of the block being rendered; 1 while seeking
    // Events of the blocks run (player_run_block).
    uint64_t event_base;              // frames_rendered where the event frame count starts
    int32_t event_order;              // order of the last order event; -1: the next row gives one
    bool event_landing;               // the next block starts at a start or a seek's landing

    // Where the song ends (song_set_repeat). A pass ends at the first row where the song
    // starts to repeat; see player_step.
    bool played[kOrderSlots];         // order positions whose rows have started in this pass
    // Rows 0..255 of each order position that have started in this pass, a bit each (for
    // songs whose pass ends on a played row).
    uint64_t played_rows[kOrderSlots][4];
    int32_t passes_done;              // passes completed so far
    std::atomic<int32_t> repeat;      // passes after the first: -1 without end
    bool finished;                    // the last pass has ended: nothing more is played
    bool pass_restarts;               // the next tick starts a new pass without ending one
    // Only the timing is wanted (song_duration_ms): the ticks after a row's first are skipped.
    bool measuring;
    // What the play changed of the song's samples, by Sample::play_index (song->sample_slots
    // entries): the finetune a set-finetune gave, or kFinetuneAsLoaded. Null on an engine that
    // only measures: set-finetune then changes nothing, as the timing does not hear it.
    int16_t* finetunes;
};

constexpr int16_t kFinetuneAsLoaded = INT16_MAX;

// The finetune a play hears for `sample`: the song's, unless the play changed it.
inline int8_t engine_finetune(const Engine* engine, const Sample* sample) {
    if (engine->finetunes == nullptr) return sample->finetune;
    const int16_t changed = engine->finetunes[sample->play_index];
    return changed == kFinetuneAsLoaded ? sample->finetune : static_cast<int8_t>(changed);
}
inline void engine_set_finetune(Engine* engine, const Sample* sample, int8_t finetune) {
    if (engine->finetunes != nullptr) engine->finetunes[sample->play_index] = finetune;
}

// Gives an engine the tables of what a play changes of its song (finetunes); false when
// memory ran out. player_engine_release frees them; player_reset sets them as loaded.
bool player_engine_prepare(Engine* engine);
void player_engine_release(Engine* engine);
// Copies the play's changes to the song from one engine of the song to another.
void player_copy_changes(Engine* to, const Engine* from);

// The rate a start gives the song's engine: its song_set_rate, or the default.
inline int32_t player_song_rate(const Module* song) {
    return song->rate >= kMinRate && song->rate <= kMaxRate ? song->rate : kDefaultRate;
}

// Puts the sequencer at the song's start: the play state reset (tempo through
// player_set_bpm), the tick handler taken from the song (player_tick when it has none), its
// channels cleared and bound to voices 0..channel_count-1. The mixer's voices are the
// mixer's to reset.
void player_reset(Engine* engine);

// The tick clock as every loop runs it, in two halves so that a caller may look at the
// position between them (player_row_frame). The play ends (engine->finished) where the
// repeat count is reached:
// - before a tick, when it starts the song's repeat: the first row whose order was chosen
//   by the row before it (jump, break, or the wrap after the last order) and is an order
//   already played in this pass, or lies at or before the last order when the song leaves
//   it. A pattern loop stays in its order and never ends a pass. The pass count goes up and
//   the next pass starts with no order played;
// - after a tick that started a row holding F00 that leaves the speed at 0 (a later Fxx in
//   the same row wins), the song's way of saying "stop here", when a repeat count is set:
//   nothing of that row is heard.
// player_step_begin returns false when the play has ended before the tick;
// player_step_tick runs the tick and returns false when the play ended after it.
bool player_step_begin(Engine* engine);
bool player_step_tick(Engine* engine);
// The next tick starts a new pass, with no order played, without ending the one before: the
// application moved the song (song_queue_jump), the song did not repeat.
void player_restart_pass(Engine* engine);
// Both halves: false when the play has ended and no frame of this tick is to be heard.
inline bool player_step(Engine* engine) { return player_step_begin(engine) && player_step_tick(engine); }

// First frame of the tick that starts row `row` of order `order` in a play from the start
// at `rate`, within the first pass; -1 when the pass does not reach it. The sequencer runs
// alone on an engine of its own: the song may be playing meanwhile.
int64_t player_row_frame(const Module* song, int32_t order, int32_t row, int32_t rate);
// Frames (at the song's rate) and milliseconds of the song's first pass; -1 for a song that
// never comes back within an hour.
int64_t player_duration_frames(const Module* song);
int64_t player_duration_ms(const Module* song);

// Passes after the first for the song's next plays and the one under way (song_set_repeat).
void player_set_repeat(Module* song, int32_t repeat);

}  // namespace traklet_internal
