// Public calls: playing a song on the device and stopping it.
#include "output/device.h"
#include "output/output.h"
#include "traklet.h"

namespace traklet_internal {

extern "C" TRAKLET_API bool song_play(Module* song) { return output_start_streaming(song); }

extern "C" TRAKLET_API const char* song_play_error(void) { return output_play_error(); }

extern "C" TRAKLET_API int32_t song_play_priority(void) { return output_play_priority(); }

extern "C" TRAKLET_API bool song_stop(Module* song) {
    if (song == nullptr) return false;
    output_stop(song);
    return true;
}

}  // namespace traklet_internal
