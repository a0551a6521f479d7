// Public calls: seeking and pausing.
#include "output/output.h"
#include "traklet.h"

namespace traklet_internal {

// The shift binds before the comparison, and int64_t{1} keeps it from overflowing a 32-bit int.
// The limit, 2^40 ms, is about 34.8 years and is itself accepted.
extern "C" TRAKLET_API bool song_seek_ms(Module* song, int64_t ms) {
    if (song == nullptr || ms < 0 || ms > int64_t{1} << 40) return false;
    return output_seek_ms(song, ms);
}

extern "C" TRAKLET_API bool song_seek_order(Module* song, int32_t order, int32_t row) {
    if (song == nullptr || order < 0 || row < 0) return false;
    return output_seek_order(song, order, row);
}

// Pause and resume share output_set_paused and differ only in the flag.
extern "C" TRAKLET_API bool song_pause(Module* song) {
    if (song == nullptr) return false;
    return output_set_paused(song, true);
}

extern "C" TRAKLET_API bool song_resume(Module* song) {
    if (song == nullptr) return false;
    return output_set_paused(song, false);
}

// A null song reads as not paused.
extern "C" TRAKLET_API bool song_is_paused(Module* song) { return song != nullptr && output_is_paused(song); }

}  // namespace traklet_internal
