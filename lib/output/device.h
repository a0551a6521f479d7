// The output device as the streaming code needs it: one ring buffer of 16-bit stereo
// frames played in a loop from its start. One backend per platform is linked in.
#pragma once
#include <cstdint>
#include <thread>

namespace traklet_internal {

struct OutputDevice;

// Records the reason song_play gives through song_play_error (printf-style; per thread).
void output_set_play_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* output_play_error();

// One call of a backend. It has no default and refuses null, so a backend's table that
// leaves a call out fails to compile on every compiler, instead of failing to link only
// in an application that happens to use the call.
template <typename Call>
struct OutputBackendCall {
    Call* call;
    constexpr OutputBackendCall(Call* given) : call(given) {}
    OutputBackendCall(decltype(nullptr)) = delete;
};

// The calls every backend gives, in one table: device_alsa.cpp, device_winmm.cpp,
// device_none.cpp, and the tests' fake device each define `output_backend`.
struct OutputBackend {
    // Opens the default device for 16-bit stereo at `rate`; null when there is none,
    // after recording the device layer's own words for it with output_set_play_error.
    OutputBackendCall<OutputDevice*(int32_t rate)> open;
    // Starts playing `ring` (bytes long) from its first byte, looping without end. The
    // ring's memory is read as it plays, so blocks rewritten behind the play position are
    // heard on the next pass. False when playback cannot start (the device is then
    // reset), after recording why with output_set_play_error.
    OutputBackendCall<bool(OutputDevice* device, const int16_t* ring, uint32_t bytes)> start;
    // Bytes played since start, counted across passes of the loop.
    OutputBackendCall<uint64_t(OutputDevice* device)> position;
    // Paused: the device takes no more audio from the ring and its position stops; what
    // it holds already is kept for the resume where the device can, else played out. Not
    // paused: it goes on from the same place, nothing lost or repeated.
    OutputBackendCall<void(OutputDevice* device, bool paused)> pause;
    // Stops at once; the ring is not read any more afterwards.
    OutputBackendCall<void(OutputDevice* device)> reset;
    OutputBackendCall<void(OutputDevice* device)> close;
    // True once the device failed for good while playing (the sound server went away,
    // the card vanished): it takes no more sound and its position stands still. Any thread.
    OutputBackendCall<bool(OutputDevice* device)> failed;
    // Called on the streaming thread once it runs: raises it (and any thread of the device
    // not raised yet) ahead of ordinary threads as far as the system allows. Returns what the
    // weakest of them got, a SongPriority value.
    OutputBackendCall<int32_t(OutputDevice* device)> raise_priority;
};

extern const OutputBackend output_backend;

// The output code calls the backend through these.
inline OutputDevice* output_device_open(int32_t rate) { return output_backend.open.call(rate); }
inline bool output_device_start(OutputDevice* device, const int16_t* ring, uint32_t bytes) {
    return output_backend.start.call(device, ring, bytes);
}
inline uint64_t output_device_position(OutputDevice* device) { return output_backend.position.call(device); }
inline void output_device_pause(OutputDevice* device, bool paused) { output_backend.pause.call(device, paused); }
inline void output_device_reset(OutputDevice* device) { output_backend.reset.call(device); }
inline void output_device_close(OutputDevice* device) { output_backend.close.call(device); }
inline bool output_device_failed(OutputDevice* device) { return output_backend.failed.call(device); }
inline int32_t output_device_raise_priority(OutputDevice* device) {
    return output_backend.raise_priority.call(device);
}

}  // namespace traklet_internal
