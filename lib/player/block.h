// One block of a play: the sequencer's ticks alternating with the mixer, the events of its
// ticks, and the application's jump and tempo factor taken on the way.
#pragma once
#include <cstdint>

#include "player/engine.h"
#include "traklet.h"

namespace traklet_internal {

// The events of one block, in the order they happened.
struct BlockEvents {
    SongEvent* events;
    int32_t count;
    int32_t capacity;
    int64_t first_frame;  // event frame of the block's first frame
};

// Runs one block's ticks and mixes its block_frames frames into `region` (stereo, cleared),
// or without `region` only moves the voices. With `events`, the block's events replace
// what it held. Returns the frames the song filled.
int32_t player_run_block(Engine* engine, float* region, BlockEvents* events);

// Queues a jump to row `row` of order `order`, taken at the next row (`when` 0) or at the
// pattern's end (1); it replaces a jump not yet taken.
void player_queue_jump(Engine* engine, int32_t order, int32_t row, int32_t when);

// Events count afresh from where the engine stands, starting with an order event: a start
// or a seek's landing.
void player_restart_events(Engine* engine);

}  // namespace traklet_internal
