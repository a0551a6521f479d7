// Public calls: the library's version and block size, a song's info, length and settings.
#include "mixer/mixer.h"
#include "player/engine.h"
#include "song/info.h"
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

extern "C" TRAKLET_API const char* traklet_version(void) { return TRAKLET_VERSION_STRING; }

// A rate outside kMinRate to kMaxRate gives 0 without asking the mixer, so check the result before
// sizing a buffer or dividing by it.
extern "C" TRAKLET_API int32_t traklet_block_frames(int32_t rate) {
    return rate >= kMinRate && rate <= kMaxRate ? mixer_block_frames(rate) : 0;
}

// On false nothing has been written to info.
extern "C" TRAKLET_API bool song_get_info(const Module* song, SongInfo* info) {
    if (song == nullptr || info == nullptr) return false;
    song_fill_info(song, info);
    return true;
}

// Only a negative index is caught here; the result for one past the last instrument is up to
// song_instrument_name.
extern "C" TRAKLET_API const char* song_get_instrument_name(const Module* song, int32_t instrument) {
    if (song == nullptr || instrument < 0) return nullptr;
    return song_instrument_name(song, instrument);
}

extern "C" TRAKLET_API int64_t song_duration_frames(const Module* song) {
    if (song == nullptr) return -1;
    return player_duration_frames(song);
}

// Asks the player for milliseconds directly rather than converting the result of
// song_duration_frames; a null song gives -1 in both.
extern "C" TRAKLET_API int64_t song_duration_ms(const Module* song) {
    if (song == nullptr) return -1;
    return player_duration_ms(song);
}

// Uses the same inclusive limits as traklet_block_frames, so a rate refused here gives 0 there.
extern "C" TRAKLET_API bool song_set_rate(Module* song, int32_t rate) {
    if (song == nullptr || rate < kMinRate || rate > kMaxRate) return false;
    song_set_play_rate(song, rate);
    return true;
}

// A null song gives 0 here, not the -1 of the duration calls.
extern "C" TRAKLET_API int32_t song_get_rate(const Module* song) {
    if (song == nullptr) return 0;
    return player_song_rate(song);
}

}  // namespace traklet_internal
