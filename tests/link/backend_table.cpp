// A backend's table of device calls. Built whole with the library's tests; the test
// BackendTableWithoutACallDoesNotCompile builds it again without the pause call and
// expects the compiler, not the linker, to refuse it, warnings as errors or not.
#include "output/device.h"

namespace traklet_internal {

[[maybe_unused]] static OutputDevice* table_open(int32_t) { return nullptr; }
[[maybe_unused]] static bool table_start(OutputDevice*, const int16_t*, uint32_t) { return false; }
[[maybe_unused]] static uint64_t table_position(OutputDevice*) { return 0; }
[[maybe_unused]] static void table_pause(OutputDevice*, bool) {}
[[maybe_unused]] static void table_reset(OutputDevice*) {}
[[maybe_unused]] static void table_close(OutputDevice*) {}
[[maybe_unused]] static bool table_failed(OutputDevice*) { return false; }
[[maybe_unused]] static int32_t table_raise_priority(OutputDevice*) { return 0; }

// Named apart from the real table: this object is never linked.
extern const OutputBackend test_backend;
const OutputBackend test_backend = {
    .open = table_open,
    .start = table_start,
    .position = table_position,
#ifndef TRAKLET_LEAVE_OUT_PAUSE
    .pause = table_pause,
#endif
    .reset = table_reset,
    .close = table_close,
    .failed = table_failed,
    .raise_priority = table_raise_priority,
};

}  // namespace traklet_internal
