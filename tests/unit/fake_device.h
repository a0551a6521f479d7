// A device whose play position the test sets; it records what the output asked of it.
#pragma once
#include <cstdint>
#include <string>

namespace traklet_internal {

struct FakeDeviceLog {
    std::string calls;            // "open start reset close ...", one word per call
    int32_t rate = 0;             // rate passed to the last open
    const int16_t* ring = nullptr;  // ring passed to the last start
    uint32_t ring_bytes = 0;
    int32_t priority_raises = 0;
    int32_t open_devices = 0;     // opened and not yet closed
};

// Forgets the log, sets the position to 0 and lets opens succeed.
void fake_device_clear();
const FakeDeviceLog& fake_device_log();
// Bytes "played"; read by the streaming thread.
void fake_device_set_position(uint64_t bytes);
void fake_device_fail_open(bool fail);
// The device reports that it failed for good (as when the sound server goes away).
void fake_device_set_failed(bool failed);
// Makes the next starts fail, as a device whose copier thread cannot start does.
void fake_device_fail_start(bool fail);
// What raising the streaming thread's priority gets (a SongPriority; realtime until set).
void fake_device_grant_priority(int32_t priority);

}  // namespace traklet_internal
