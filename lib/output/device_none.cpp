// The device of a build without a sound system: there is none, so song_play reports
// failure and only offline rendering is available.
#include "output/device.h"
#include "traklet.h"

namespace traklet_internal {

static OutputDevice* none_open(int32_t) {
    output_set_play_error("this build has no sound output (offline rendering only)");
    return nullptr;
}
static bool none_start(OutputDevice*, const int16_t*, uint32_t) {
    output_set_play_error("this build has no sound output (offline rendering only)");
    return false;
}
static uint64_t none_position(OutputDevice*) { return 0; }
static void none_pause(OutputDevice*, bool) {}
static void none_reset(OutputDevice*) {}
static void none_close(OutputDevice*) {}
static bool none_failed(OutputDevice*) { return false; }
static int32_t none_raise_priority(OutputDevice*) { return SONG_PRIORITY_ORDINARY; }

const OutputBackend output_backend = {
    .open = none_open,
    .start = none_start,
    .position = none_position,
    .pause = none_pause,
    .reset = none_reset,
    .close = none_close,
    .failed = none_failed,
    .raise_priority = none_raise_priority,
};

}  // namespace traklet_internal
