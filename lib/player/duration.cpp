// The length of one pass through a song, from the sequencer alone: no voice is mixed.
#include <new>

#include "mixer/mixer.h"
#include "player/engine.h"
#include "player/player.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

// A song that never comes back is measured this far and no further.
constexpr int64_t kLongestMeasuredFrames = int64_t{60} * 60 * kMixRate;

// Walks the song's first pass tick by tick on an engine of its own, as a play with no
// repeat runs it: the song is only read, so it may be playing meanwhile. Returns the first
// frame of the tick that starts row `row` of order `order`, or with order -1 the frame
// where the pass ends; -1 when the pass ends first, after kLongestMeasuredFrames, or
// without memory.
int64_t walk_first_pass(const Module* song, int32_t order, int32_t row) {
    Engine* engine = new (std::nothrow) Engine{};
    if (engine == nullptr) return -1;
    engine->song = song;
    engine->measuring = true;
    engine->repeat.store(0);
    mixer_reset(&engine->mixer);
    player_reset(engine);
    engine->tick_handler = player_tick;  // a tool's handler is for plays, not for measuring
    const PlayState& play = engine->state;
    int64_t frames = -1;
    // The ticks as the block renderer runs them: each starts when the previous one's
    // frames are used up, whatever the blocks.
    int64_t at = 0;
    while (at <= kLongestMeasuredFrames) {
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

int64_t player_row_frame(const Module* song, int32_t order, int32_t row) {
    if (song == nullptr || order < 0 || row < 0) return -1;
    return walk_first_pass(song, order, row);
}

extern "C" TRAKLET_API int64_t song_duration_frames(const Module* song) {
    if (song == nullptr) return -1;
    return walk_first_pass(song, -1, 0);
}

extern "C" TRAKLET_API int64_t song_duration_ms(const Module* song) {
    const int64_t frames = song_duration_frames(song);
    return frames < 0 ? -1 : frames * 1000 / kMixRate;
}

}  // namespace traklet_internal
