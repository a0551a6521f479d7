// Loads songs from bytes in memory, for tests. Installs its own file callbacks (in-process
// only, nothing on disk), so tests in parallel processes do not meet.
#pragma once
#include <cstdint>
#include <vector>

#include "song/module.h"
#include "song/xm_effects.h"
#include "traklet.h"
#include "xm_writer.h"

namespace traklet_internal {

// Loads `bytes` as if they were a file on disk: reads past the end deliver nothing, seeks
// clamp to 0..size. The callbacks stay installed afterwards. Null when the load fails.
Module* load_song_bytes(const std::vector<uint8_t>& bytes, SampleLoader loader = nullptr);

// xm_write + load_song_bytes.
Module* load_song(const XmSong& song, SampleLoader loader = nullptr);

// Installs the in-memory callbacks over `bytes` (kept by reference until the next call).
void install_song_bytes(const std::vector<uint8_t>& bytes);

}  // namespace traklet_internal
