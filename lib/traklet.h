// TRAKLET: an XM module player library. Public calls.
#pragma once
#include <cstdint>

#include "song/module.h"
#include "stream/stream.h"

// Loads a song through the installed file callbacks; null on failure (all released).
// sample_loader may be null: the file's own sample data are used.
Module* song_load(const char* path, SampleLoader sample_loader);
// Why the last song_load on this thread failed: a short English phrase with the numbers
// involved ("no XM signature", "40 channels (at most 32)", "out of memory", ...).
// Empty after a successful load. Valid until the next song_load on this thread.
const char* song_load_error(void);
// Stops playback if needed and releases the song. False for null.
bool song_free(Module* song);

// Starts streaming the song to the default output device from its beginning,
// stopping whatever played before. False for null, no callbacks, or no device.
bool song_play(Module* song);
// Stops whatever is playing. False only for null.
bool song_stop(Module* song);

// Position of the block being heard; 0 when idle or for null.
int32_t song_get_order(Module* song);
int32_t song_get_row(Module* song);
uint32_t song_get_time(Module* song);

// Offline rendering: the exact stream song_play would send to the device, block for block,
// into the caller's buffer, without device or thread.
struct RenderStatus {
    int32_t order;     // order of the block just rendered, 0..255 (low 8 bits)
    int32_t row;       // row after that block, 0..255 (low 8 bits)
    uint32_t time_ms;  // play time after that block, as song_get_time counts it
};
// Puts the song at its start for song_render. False for null, or while a song streams
// (that playback is left alone). song_stop or song_free ends the render and frees its buffers.
bool song_render_start(Module* song);
// Writes `frames` stereo frames (left first) of the started song into `out` and returns how
// many were written: `frames`, or 0 when `song` is not the one being rendered, `out` is null
// or frames <= 0. Blocks are rendered whole and handed out across calls, so any split of
// the frames gives the same bytes. `status` (may be null) receives the position of the block
// the last written frame belongs to.
int32_t song_render(Module* song, int16_t* out, int32_t frames, RenderStatus* status);
