// The MOD reader's entries for the reader table.
#pragma once
#include <cstdint>

#include "song/module.h"

namespace traklet_internal {

struct Stream;

// A tagged MOD (31 samples, tag at 1080): needs the file's first 1084 bytes.
bool mod_probe(const uint8_t* head, int32_t size);
bool mod_read(Module* song, Stream* stream);
// A 15-sample Soundtracker file, which has no tag: needs the first 1624 bytes.
bool soundtracker_probe(const uint8_t* head, int32_t size);
bool soundtracker_read(Module* song, Stream* stream);

}  // namespace traklet_internal
