/*
 * Stands in for the audio device behind the output_device_* functions, so playback code can run
 * without hardware. Open, start, reset, pause and close leave their names in one shared log, while
 * the fake_device_* functions let a test read that log, move the play position and choose what
 * fails. This state is file-wide and lasts until fake_device_clear resets it.
 */
#include "fake_device.h"

#include <atomic>

#include "output/device.h"

namespace traklet_internal {

struct OutputDevice {
    int32_t rate;
};

// The log is written only by the controlling thread (song_play/song_stop run there);
// the position is the one value the streaming thread reads.
static FakeDeviceLog device_log;
static std::atomic<uint64_t> device_position{0};
static bool open_fails = false;
static std::atomic<bool> device_failed{false};
static bool start_fails = false;

// Names are joined by single spaces, so a test can compare the order of calls as one string such
// as "open start close".
static void note(const char* call) {
    if (!device_log.calls.empty()) device_log.calls += ' ';
    device_log.calls += call;
}

void fake_device_clear() {
    device_log = FakeDeviceLog{};
    device_position.store(0);
    open_fails = false;
    device_failed.store(false);
    start_fails = false;
}

const FakeDeviceLog& fake_device_log() { return device_log; }
void fake_device_set_position(uint64_t bytes) { device_position.store(bytes); }
void fake_device_fail_open(bool fail) { open_fails = fail; }
void fake_device_set_failed(bool failed) { device_failed.store(failed); }
void fake_device_fail_start(bool fail) { start_fails = fail; }

// A refused open still logs its rate but leaves open_devices alone, so that count balances against
// the closes.
OutputDevice* output_device_open(int32_t rate) {
    note(open_fails ? "open-failed" : "open");
    device_log.rate = rate;
    if (open_fails) {
        output_set_play_error("fake device: open refused");
        return nullptr;
    }
    device_log.open_devices++;
    return new OutputDevice{rate};
}

bool output_device_start(OutputDevice*, const int16_t* ring, uint32_t bytes) {
    note(start_fails ? "start-failed" : "start");
    if (start_fails) {
        output_set_play_error("fake device: start refused");
        return false;
    }
    // Only the pointer is kept: the ring can be read through the log just as long as the caller's
    // buffer lives.
    device_log.ring = ring;
    device_log.ring_bytes = bytes;
    return true;
}

uint64_t output_device_position(OutputDevice*) { return device_position.load(); }

void output_device_reset(OutputDevice*) { note("reset"); }

void output_device_close(OutputDevice* device) {
    note("close");
    device_log.open_devices--;
    delete device;
}

bool output_device_failed(OutputDevice*) { return device_failed.load(); }

void output_device_raise_priority(std::thread&) { device_log.priority_raises++; }

void output_device_pause(OutputDevice*, bool paused) { note(paused ? "pause" : "resume"); }

}  // namespace traklet_internal
