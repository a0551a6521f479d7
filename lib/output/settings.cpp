// Settings a song keeps for its next play or render.
#include "mixer/mixer.h"
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

// A rate outside kMinRate..kMaxRate is refused and the stored one stays as it was.
extern "C" TRAKLET_API bool song_set_rate(Module* song, int32_t rate) {
    if (song == nullptr || rate < kMinRate || rate > kMaxRate) return false;
    song->rate = rate;
    return true;
}

extern "C" TRAKLET_API int32_t song_get_rate(const Module* song) {
    if (song == nullptr) return 0;
    // A stored rate outside the range reads back as kDefaultRate, so 0 comes only from a null
    // song.
    return song->rate >= kMinRate && song->rate <= kMaxRate ? song->rate : kDefaultRate;
}

extern "C" TRAKLET_API const char* traklet_version(void) { return TRAKLET_VERSION_STRING; }

extern "C" TRAKLET_API int32_t traklet_block_frames(int32_t rate) {
    // 0 marks a rate that song_set_rate would refuse.
    return rate >= kMinRate && rate <= kMaxRate ? mixer_block_frames(rate) : 0;
}

}  // namespace traklet_internal
