// The application's stereo separation applied to a voice's pan.
#include "player/player.h"

namespace traklet_internal {

int32_t player_separate_pan(int32_t pan, int32_t percent) {
    if (percent == 100) return pan;  // the song's own pan, untouched
    // Truncated toward zero, so both sides spread alike.
    const int32_t p = 128 + (pan - 128) * percent / 100;
    return p < 0 ? 0 : p > 255 ? 255 : p;
}

}  // namespace traklet_internal
