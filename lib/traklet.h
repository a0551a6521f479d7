// TRAKLET: an XM module player library. Public calls.
#pragma once
#include <cstdint>

#include "song/module.h"
#include "stream/stream.h"

// Loads a song through the installed file callbacks; null on failure (all released).
// sample_loader may be null: the file's own sample data are used.
Module* song_load(const char* path, SampleLoader sample_loader);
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
