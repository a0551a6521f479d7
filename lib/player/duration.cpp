// The length of one pass through a song, from the sequencer alone: no voice is mixed.
#include <new>

#include "mixer/mixer.h"
#include "player/engine.h"
#include "player/player.h"

namespace traklet_internal {

namespace {

// A song that never comes back is measured this far and no further.
constexpr int64_t kLongestMeasuredSeconds = int64_t{60} * 60;

// Walks the song's first pass tick by tick on an engine of its own at `rate`, as a play with no
// repeat runs it: the song is only read, so it may be playing meanwhile. Returns the first
// frame of the tick that starts row `row` of order `order`, or with order -1 the frame
// where the pass ends; -1 when the pass ends first, after kLongestMeasuredSeconds, or
// without memory.
int64_t walk_first_pass(const Module* song, int32_t order, int32_t row, int32_t rate) {
    Engine* engine = new (std::nothrow) Engine{};
    if (engine == nullptr) return -1;
    engine->song = song;
    engine->rate = rate;
    engine->measuring = true;
    engine->repeat.store(0);
    mixer_reset(&engine->mixer, engine->rate);
    player_reset(engine);
    engine->tick_handler = player_tick;  // a tool's handler is for plays, not for measuring
    const PlayState& play = engine->state;
    int64_t frames = -1;
    // The ticks as the block renderer runs them: each starts when the previous one's
    // frames are used up, whatever the blocks.
    int64_t at = 0;
    const int64_t longest = kLongestMeasuredSeconds * engine->rate;
    while (at <= longest) {
        if (!player_step_begin(engine)) {
            if (order < 0) frames = at;
            break;
        }
        if (order >= 0 && play.tick == 0) {
            // The row this tick starts: a pending position, or the one in place.
            const int32_t next_order = play.next_order >= 0 ? play.next_order : play.order;
            const int32_t next_row = play.next_row >= 0 ? play.next_row : play.row;
            if (next_order == order && next_row == row) {
                frames = at;
                break;
            }
        }
        if (!player_step_tick(engine)) {
            if (order < 0) frames = at;
            break;
        }
        at += play.samples_per_tick;
    }
    delete engine;
    return frames;
}

}  // namespace

int64_t player_row_frame(const Module* song, int32_t order, int32_t row, int32_t rate) {
    if (song == nullptr || order < 0 || row < 0) return -1;
    return walk_first_pass(song, order, row, rate);
}

int64_t player_duration_frames(const Module* song) {
    return walk_first_pass(song, -1, 0, player_song_rate(song));
}

int64_t player_duration_ms(const Module* song) {
    const int32_t rate = player_song_rate(song);
    const int64_t frames = walk_first_pass(song, -1, 0, rate);
    return frames < 0 ? -1 : frames * 1000 / rate;
}

}  // namespace traklet_internal
