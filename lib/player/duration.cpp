// The length of one pass through a song, from the sequencer alone: no voice is mixed.
#include <cstring>
#include <new>

#include "mixer/mixer.h"
#include "player/engine.h"
#include "player/player.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

// A song that never comes back is measured this far and no further.
constexpr int64_t kLongestMeasuredFrames = int64_t{60} * 60 * kMixRate;

// The song's loaded records, without its position fields: the song may be playing on
// another thread, which writes those. Patterns and instruments are shared, only read.
void copy_loaded(Module* to, const Module* from) {
    to->patterns = from->patterns;
    to->instruments = from->instruments;
    to->song_length = from->song_length;
    to->restart_position = from->restart_position;
    to->channel_count = from->channel_count;
    to->used_pattern_count = from->used_pattern_count;
    to->pattern_count = from->pattern_count;
    to->instrument_count = from->instrument_count;
    to->flags = from->flags;
    to->default_speed = from->default_speed;
    to->default_bpm = from->default_bpm;
    memcpy(to->orders, from->orders, sizeof(to->orders));
    to->default_global_volume = from->default_global_volume;
    to->tick_handler = player_tick;
}

// Walks the song's first pass tick by tick on an engine of its own. Returns the first frame
// of the tick that starts row `row` of order `order`, or with order -1 the frame where the
// pass ends; -1 when the pass ends first, after kLongestMeasuredFrames, or without memory.
int64_t walk_first_pass(const Module* song, int32_t order, int32_t row) {
    Module* shadow = new (std::nothrow) Module{};
    Engine* engine = new (std::nothrow) Engine{};
    int64_t frames = -1;
    if (shadow != nullptr && engine != nullptr) {
        copy_loaded(shadow, song);
        shadow->engine = engine;
        engine->song = shadow;
        engine->measuring = true;
        mixer_reset(&engine->mixer);
        player_reset(engine);
        // The ticks as the block renderer runs them: each starts when the previous one's
        // frames are used up, whatever the blocks.
        int64_t at = 0;
        while (at <= kLongestMeasuredFrames) {
            const bool ends = player_pass_ends(engine);
            if (ends) {
                if (order < 0) frames = at;
                break;
            }
            if (order >= 0 && shadow->tick == 0) {
                // The row this tick starts: a pending position, or the one in place.
                const int32_t next_order = shadow->next_order >= 0 ? shadow->next_order : shadow->order;
                const int32_t next_row = shadow->next_row >= 0 ? shadow->next_row : shadow->row;
                if (next_order == order && next_row == row) {
                    frames = at;
                    break;
                }
            }
            const bool row_start = shadow->tick == 0;
            player_tick(shadow);
            if (row_start && player_row_stops(shadow)) {
                if (order < 0) frames = at;
                break;
            }
            player_mark_played(engine);
            at += shadow->samples_per_tick;
        }
    }
    delete engine;
    delete shadow;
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
