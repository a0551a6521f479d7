// The file formats song_load reads: each reader says from a file's first bytes whether the
// file is its own, and song_load hands the file to the first that claims it.
#pragma once
#include <cstdint>

#include "song/module.h"

namespace traklet_internal {

// Bytes a probe is shown: a MOD's tag at 1080, and a 15-sample file's first pattern.
constexpr int32_t kProbeBytes = 2048;

struct SongReader {
    SongFormat id;
    const char* format;  // e.g. "XM"
    // True when `head` (the file's first `size` bytes, fewer for a short file) starts a
    // file of this format.
    bool (*probe)(const uint8_t* head, int32_t size);
    // Fills a fresh zeroed song from the stream (positioned anywhere); false after
    // recording the reason with song_set_load_error.
    bool (*read)(Module* song, Stream* stream);
};

// The reader that claims the file's first bytes; the first reader (XM) when none does, so
// that its checks report why the file is not one.
const SongReader& song_find_reader(const uint8_t* head, int32_t size);
// The short name of a format ("XM"); "" for none.
const char* song_format_name(uint8_t format);

}  // namespace traklet_internal
