// The output device as the streaming code needs it: one ring buffer of 16-bit stereo
// frames played in a loop from its start. One backend per platform is linked in.
#pragma once
#include <cstdint>
#include <thread>

namespace traklet_internal {

struct OutputDevice;

// Opens the default device for 16-bit stereo at `rate`; null when there is none, after
// recording the device layer's own words for it with output_set_play_error.
OutputDevice* output_device_open(int32_t rate);
// Records the reason song_play gives through song_play_error (printf-style; per thread).
void output_set_play_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Starts playing `ring` (bytes long) from its first byte, looping without end. The ring's
// memory is read as it plays, so blocks rewritten behind the play position are heard
// on the next pass. False when playback cannot start (the device is then reset), after
// recording why with output_set_play_error.
bool output_device_start(OutputDevice* device, const int16_t* ring, uint32_t bytes);
// Bytes played since start, counted across passes of the loop.
uint64_t output_device_position(OutputDevice* device);
// Paused: the device takes no more audio from the ring and its position stops; what it
// holds already is kept for the resume where the device can, else played out. Not paused:
// it goes on from the same place, nothing lost or repeated.
void output_device_pause(OutputDevice* device, bool paused);
// Stops at once; the ring is not read any more afterwards.
void output_device_reset(OutputDevice* device);
void output_device_close(OutputDevice* device);
// True once the device failed for good while playing (the sound server went away, the
// card vanished): it takes no more sound and its position stands still. Any thread.
bool output_device_failed(OutputDevice* device);
// Best effort: run the streaming thread ahead of ordinary threads.
void output_device_raise_priority(std::thread& thread);

}  // namespace traklet_internal
