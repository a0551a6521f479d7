// The device on Windows: one waveform-audio buffer over the whole ring, looped forever.
#include <new>
#include <windows.h>
#include <mmsystem.h>

#include "output/device.h"
#include "output/device_position.h"
#include "traklet.h"

namespace traklet_internal {

struct OutputDevice {
    HWAVEOUT wave_out;
    WAVEHDR header;     // describes the whole ring
    bool prepared;
    WidePosition position;  // the device counts in 32 bits
};

static OutputDevice* winmm_open(int32_t rate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    HWAVEOUT wave_out = nullptr;
    const MMRESULT result = waveOutOpen(&wave_out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        char text[MAXERRORLENGTH] = "";
        if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR) text[0] = '\0';
        output_set_play_error("waveform audio: %s (error %u)", text, static_cast<unsigned>(result));
        return nullptr;
    }
    OutputDevice* device = new (std::nothrow) OutputDevice{};
    if (device == nullptr) {
        output_set_play_error("out of memory");
        waveOutClose(wave_out);
        return nullptr;
    }
    device->wave_out = wave_out;
    return device;
}

static bool winmm_start(OutputDevice* device, const int16_t* ring, uint32_t bytes) {
    if (device == nullptr) {
        output_set_play_error("waveform audio: no device open");
        return false;
    }
    if (device->prepared) return true;  // already playing
    WAVEHDR& header = device->header;
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(ring));
    header.dwBufferLength = bytes;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFF;
    // Results ignored: once the device is open, playback counts as started.
    waveOutPrepareHeader(device->wave_out, &header, sizeof(WAVEHDR));
    device->prepared = true;
    waveOutWrite(device->wave_out, &header, sizeof(WAVEHDR));
    return true;
}

static uint64_t winmm_position(OutputDevice* device) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    // Only the streaming thread asks, so the widening state needs no guard. A failed query
    // or one answered in other units leaves the position where it was.
    if (waveOutGetPosition(device->wave_out, &time, sizeof(MMTIME)) != MMSYSERR_NOERROR || time.wType != TIME_BYTES)
        return device->position.bytes;
    // Counting every lower reading as a wrap made one backward step of the count jump the
    // position by 2^32 bytes, a different block of the ring: the streaming thread then
    // refilled the wrong blocks and the device played a stretch of the previous pass.
    return output_position_widen(device->position, static_cast<uint32_t>(time.u.cb));
}

static void winmm_pause(OutputDevice* device, bool paused) {
    if (device == nullptr) return;
    if (paused) {
        waveOutPause(device->wave_out);
    } else {
        waveOutRestart(device->wave_out);
    }
}

static void winmm_reset(OutputDevice* device) {
    if (device == nullptr) return;
    waveOutReset(device->wave_out);
    if (device->prepared) {
        waveOutUnprepareHeader(device->wave_out, &device->header, sizeof(WAVEHDR));
        device->header.dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
        device->header.lpData = nullptr;
        device->prepared = false;
    }
}

static void winmm_close(OutputDevice* device) {
    if (device == nullptr) return;
    winmm_reset(device);
    waveOutClose(device->wave_out);
    delete device;
}

// WinMM plays the ring by itself: the streaming thread is the only one of ours.
static int32_t winmm_raise_priority(OutputDevice*) {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) ? SONG_PRIORITY_REALTIME
                                                                                 : SONG_PRIORITY_ORDINARY;
}

// WinMM plays the looping ring by itself; a device that goes away is not noticed here.
static bool winmm_failed(OutputDevice*) { return false; }

const OutputBackend output_backend = {
    .open = winmm_open,
    .start = winmm_start,
    .position = winmm_position,
    .pause = winmm_pause,
    .reset = winmm_reset,
    .close = winmm_close,
    .failed = winmm_failed,
    .raise_priority = winmm_raise_priority,
};

}  // namespace traklet_internal
