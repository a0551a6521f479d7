// The device of a build without a sound system: there is none, so song_play reports
// failure and only offline rendering is available.
#include "output/device.h"

namespace traklet_internal {

OutputDevice* output_device_open(int32_t) {
    output_set_play_error("this build has no sound output (offline rendering only)");
    return nullptr;
}
bool output_device_start(OutputDevice*, const int16_t*, uint32_t) {
    output_set_play_error("this build has no sound output (offline rendering only)");
    return false;
}
uint64_t output_device_position(OutputDevice*) { return 0; }
void output_device_reset(OutputDevice*) {}
void output_device_close(OutputDevice*) {}
bool output_device_failed(OutputDevice*) { return false; }
void output_device_raise_priority(std::thread&) {}

}  // namespace traklet_internal
