#include "player/block.h"

#include <cstddef>
#include <cstdlib>

#include "mixer/mixer.h"

namespace traklet_internal {

namespace {

// Records an event in the block being run; out of memory, the event is dropped.
void record_event(BlockEvents* block, int32_t kind, const PlayState& play, int64_t frame) {
    if (block->count == block->capacity) {
        const int32_t capacity = block->capacity == 0 ? 16 : block->capacity * 2;
        void* grown = realloc(block->events, static_cast<size_t>(capacity) * sizeof(SongEvent));
        if (grown == nullptr) return;
        block->events = static_cast<SongEvent*>(grown);
        block->capacity = capacity;
    }
    block->events[block->count++] = SongEvent{kind, play.order, play.row, frame};
}

// A queued jump due at this tick (the first of a row) becomes the song's pending position,
// as a jump and a break would make it, and starts a new pass.
void take_queued_jump(Engine* engine) {
    PlayState& play = engine->state;
    const int64_t jump = engine->queued_jump.load(std::memory_order_relaxed);
    if (jump == kJumpNone || play.tick != 0) return;
    const int32_t when = static_cast<int32_t>(jump >> 40);
    // At a pattern's end the pending order is set: by a jump, a break or the end of its rows.
    if (when == 1 && play.next_order < 0) return;
    int64_t expected = jump;
    if (!engine->queued_jump.compare_exchange_strong(expected, kJumpNone)) return;  // replaced meanwhile
    play.next_order = static_cast<int32_t>((jump >> 16) & 0xFFFF);
    play.next_row = static_cast<int32_t>(jump & 0xFFFF);
    player_restart_pass(engine);
}

// Frames of the tick just run: the tempo's frames, divided by the tempo factor.
int32_t tick_frames(const Engine* engine) {
    const double factor = engine->tempo_factor;
    if (factor == 1.0) return engine->state.samples_per_tick;
    const int32_t frames = static_cast<int32_t>(engine->state.samples_per_tick / factor);
    return frames > 0 ? frames : 1;
}

}  // namespace

void player_queue_jump(Engine* engine, int32_t order, int32_t row, int32_t when) {
    const int64_t packed = (int64_t{when} << 40) | (int64_t{order} << 16) | row;
    engine->queued_jump.store(packed, std::memory_order_relaxed);
}

void player_restart_events(Engine* engine) {
    engine->event_base = engine->state.frames_rendered;
    engine->event_order = -1;
    engine->event_landing = true;
}

int32_t player_run_block(Engine* engine, float* region, BlockEvents* events) {
    PlayState& play = engine->state;
    const int32_t block_frames = engine->block_frames;
    if (events != nullptr) {
        events->count = 0;
        events->first_frame = static_cast<int64_t>(play.frames_rendered - engine->event_base);
        if (engine->event_landing) {
            record_event(events, SONG_EVENT_ORDER, play, events->first_frame);
            engine->event_order = play.order;
        }
    }
    engine->event_landing = false;
    int32_t countdown = play.samples_to_tick;
    int32_t done = 0;
    // After the last pass the rest is silence: no tick runs, no voice moves, the time stops.
    while (done < block_frames && !engine->finished) {
        if (countdown == 0) {
            take_queued_jump(engine);
            const int64_t frame = static_cast<int64_t>(play.frames_rendered - engine->event_base);
            const int32_t passes = engine->passes_done;
            const bool row_start = play.tick == 0;
            const bool goes_on = player_step(engine);
            if (events != nullptr) {
                if (engine->finished) {
                    record_event(events, SONG_EVENT_END, play, frame);
                } else if (row_start) {
                    if (engine->passes_done != passes) record_event(events, SONG_EVENT_LOOP, play, frame);
                    if (play.order != engine->event_order) {
                        record_event(events, SONG_EVENT_ORDER, play, frame);
                        engine->event_order = play.order;
                    }
                    record_event(events, SONG_EVENT_ROW, play, frame);
                }
            }
            if (!goes_on) break;
            countdown = tick_frames(engine);  // read after the tick: a tempo change counts now
        }
        const int32_t left = block_frames - done;
        const int32_t run = countdown < left ? countdown : left;
        if (region != nullptr) {
            mixer_mix(&engine->mixer, region + static_cast<ptrdiff_t>(done) * 2, run);
        } else {
            mixer_skip(&engine->mixer, run);
        }
        done += run;
        countdown -= run;
        // The time follows the exact frame count, so it never drifts from the sound; the
        // 32-bit field wraps as an unsigned count after about 49 days.
        play.frames_rendered += static_cast<uint64_t>(run);
        play.time_ms = static_cast<int32_t>(
            static_cast<uint32_t>(play.frames_rendered * 1000u / static_cast<uint64_t>(engine->rate)));
    }
    play.samples_to_tick = countdown;  // a tick's countdown runs on across blocks
    return done;
}

}  // namespace traklet_internal
