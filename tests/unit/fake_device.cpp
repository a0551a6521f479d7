/*
 * Stands in for a sound device: the output reaches these functions through the output_backend
 * table, and open, start, pause, reset and close each add a word to one shared log that a test
 * reads back. Position, failure state and granted priority flow the other way, from values the
 * test sets. The state is global, not kept per device, so fake_device_clear has to run between
 * tests to keep one from seeing another's values.
 */
#include "fake_device.h"

#include <atomic>

#include "output/device.h"
#include "traklet.h"

namespace traklet_internal {

struct OutputDevice {
    int32_t rate;
};

// The log is written by the controlling thread (song_play/song_stop run there), and the
// priority count by the streaming thread before song_play returns; the position is the
// value the streaming thread reads.
static FakeDeviceLog device_log;
static std::atomic<uint64_t> device_position{0};
static bool open_fails = false;
static std::atomic<bool> device_failed{false};
static bool start_fails = false;
static std::atomic<int32_t> granted_priority{SONG_PRIORITY_REALTIME};

static void note(const char* call) {
    if (!device_log.calls.empty()) device_log.calls += ' ';
    device_log.calls += call;
}

void fake_device_clear() {
    // This zeroes the open count too: a device still open here would take it to -1 when closed.
    device_log = FakeDeviceLog{};
    device_position.store(0);
    open_fails = false;
    device_failed.store(false);
    start_fails = false;
    granted_priority.store(SONG_PRIORITY_REALTIME);
}

const FakeDeviceLog& fake_device_log() { return device_log; }
void fake_device_set_position(uint64_t bytes) { device_position.store(bytes); }
void fake_device_fail_open(bool fail) { open_fails = fail; }
void fake_device_set_failed(bool failed) { device_failed.store(failed); }
void fake_device_fail_start(bool fail) { start_fails = fail; }

static OutputDevice* fake_open(int32_t rate) {
    note(open_fails ? "open-failed" : "open");
    // Recorded for refused opens as well, while open_devices counts successful ones only.
    device_log.rate = rate;
    if (open_fails) {
        output_set_play_error("fake device: open refused");
        return nullptr;
    }
    device_log.open_devices++;
    return new OutputDevice{rate};
}

static bool fake_start(OutputDevice*, const int16_t* ring, uint32_t bytes) {
    note(start_fails ? "start-failed" : "start");
    if (start_fails) {
        output_set_play_error("fake device: start refused");
        return false;
    }
    // The ring stays the caller's memory; a refused start leaves these two fields as they were.
    device_log.ring = ring;
    device_log.ring_bytes = bytes;
    return true;
}

static uint64_t fake_position(OutputDevice*) { return device_position.load(); }

// Leaves the position alone: it changes only when the test sets or clears it.
static void fake_reset(OutputDevice*) { note("reset"); }

static void fake_close(OutputDevice* device) {
    note("close");
    device_log.open_devices--;
    delete device;
}

static bool fake_failed(OutputDevice*) { return device_failed.load(); }

// Called on the streaming thread, so it leaves the unlocked call string alone and only counts.
static int32_t fake_raise_priority(OutputDevice*) {
    device_log.priority_raises++;
    return granted_priority.load();
}

void fake_device_grant_priority(int32_t priority) { granted_priority.store(priority); }

static void fake_pause(OutputDevice*, bool paused) { note(paused ? "pause" : "resume"); }

const OutputBackend output_backend = {
    .open = fake_open,
    .start = fake_start,
    .position = fake_position,
    .pause = fake_pause,
    .reset = fake_reset,
    .close = fake_close,
    .failed = fake_failed,
    .raise_priority = fake_raise_priority,
};

}  // namespace traklet_internal
