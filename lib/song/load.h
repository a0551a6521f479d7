// Reading a song into a new Module, and releasing one.
#pragma once
#include <cstddef>

#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

// A song read from the file `path` through the process's file callbacks, from the
// application's io calls, or from memory; null after recording why (song_load_error).
Module* song_read_path(const char* path, SampleLoader sample_loader);
Module* song_read_io(const TrakletIo* io, void* user, const char* name, SampleLoader sample_loader);
Module* song_read_memory(const void* data, size_t size, SampleLoader sample_loader);
// Frees the song's records and the song, also one a failed load left half built (records
// not yet allocated are null). Its play or render must be stopped.
void song_release(Module* song);

}  // namespace traklet_internal
