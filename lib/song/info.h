// What an application may show about a song.
#pragma once
#include <cstdint>

#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

void song_fill_info(const Module* song, SongInfo* info);
// The name of instrument `instrument` (0-based, not negative); null beyond the song's.
const char* song_instrument_name(const Module* song, int32_t instrument);

}  // namespace traklet_internal
