// The device on Linux: ALSA's "default" PCM, fed from the ring by a copy thread of its own.
// The reported position counts only bytes already handed to ALSA, so the streaming thread
// never rewrites audio that has not left the ring.
#include <alsa/asoundlib.h>
#include <dirent.h>
#include <new>

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "output/device.h"
#include "output/priority.h"
#include "traklet.h"

namespace traklet_internal {

struct OutputDevice {
    snd_pcm_t* pcm;
    int32_t rate;                    // frames per second
    const int16_t* ring;             // stereo frames, set by start
    uint32_t ring_frames;
    std::thread copier;
    std::atomic<uint8_t> running;    // cleared by reset: the copier stops reading the ring
    std::atomic<uint8_t> paused;     // set by pause: the copier hands nothing to ALSA
    std::atomic<uint64_t> handed;    // bytes given to ALSA since start
    std::atomic<uint8_t> failed;     // a write failed and could not be recovered
    // Threads a plugin started inside snd_pcm_open (the pulse plugin's client thread): they
    // carry the sound to the server, so they are raised with ours.
    int32_t plugin_threads[8];
    int32_t plugin_thread_count;
    std::atomic<int32_t> priority;   // what the copier and the plugin's threads got; -1 until known
};

// ALSA's own buffer: what pause, resume and seek lag the sound by. Through a sound server an
// underrun costs up to 2 s of silence while the stream is re-created, far more than the lag:
// at 100 ms, four busy loops and a parallel build on two cores ran the server's side dry
// within a minute even with our threads realtime; at 200 ms they did not in ten.
constexpr unsigned kAlsaLatencyUs = 200000;
// Frames per copy: 20 ms at the device's rate, a tenth of ALSA's buffer. Each copy wakes
// this thread and the sound server's client thread in the plugin, so fewer, larger copies
// keep playback light.
constexpr int32_t kCopiesPerSecond = 50;

// ALSA prints its complaints to stderr by default; the library reports by results only.
static void silent_errors(const char*, int, const char*, int, const char*, ...) {}

// The process's thread ids, up to `capacity`; returns how many.
static int32_t process_threads(int32_t* ids, int32_t capacity) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    int32_t count = 0;
    while (const dirent* entry = readdir(tasks)) {
        const int32_t id = static_cast<int32_t>(std::atoi(entry->d_name));
        if (id > 0 && count < capacity) ids[count++] = id;
    }
    closedir(tasks);
    return count;
}

// Threads in `after` that are not in `before`, into the device's plugin thread list.
static void note_plugin_threads(OutputDevice* device, const int32_t* before, int32_t before_count,
                                const int32_t* after, int32_t after_count) {
    for (int32_t a = 0; a < after_count; a++) {
        bool known = false;
        for (int32_t b = 0; b < before_count && !known; b++) known = after[a] == before[b];
        if (!known && device->plugin_thread_count < 8) device->plugin_threads[device->plugin_thread_count++] = after[a];
    }
}

static OutputDevice* alsa_open(int32_t rate) {
    snd_lib_error_set_handler(silent_errors);
    snd_pcm_t* pcm = nullptr;
    int32_t before[64], after[64];
    const int32_t before_count = process_threads(before, 64);
    int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    const int32_t after_count = process_threads(after, 64);
    if (error < 0) {
        output_set_play_error("ALSA 'default': %s", snd_strerror(error));
        return nullptr;
    }
    error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                               static_cast<unsigned>(rate), 1, kAlsaLatencyUs);
    if (error < 0) {
        output_set_play_error("ALSA 'default' refuses 16-bit stereo at %d Hz: %s", rate, snd_strerror(error));
        snd_pcm_close(pcm);
        return nullptr;
    }
    OutputDevice* device = new (std::nothrow) OutputDevice{};
    if (device == nullptr) {
        output_set_play_error("out of memory");
        snd_pcm_close(pcm);
        return nullptr;
    }
    device->pcm = pcm;
    device->rate = rate;
    note_plugin_threads(device, before, before_count, after, after_count);
    return device;
}

static void copy_loop(OutputDevice* device) {
    int32_t priority = output_priority_raise(0);
    for (int32_t t = 0; t < device->plugin_thread_count; t++) {
        const int32_t got = output_priority_raise(device->plugin_threads[t]);
        if (got < priority) priority = got;
    }
    device->priority.store(priority, std::memory_order_release);
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(device->rate / kCopiesPerSecond);
    if (period == 0) period = 1;
    uint32_t offset = 0;  // frame in the ring where the next copy starts
    uint64_t handed = 0;
    // While paused ALSA is fed silence, not the ring: the stream never runs dry, so nothing
    // it holds is dropped and the server keeps it as it is (a PulseAudio stream that runs
    // dry or is paused loses a little of what it held). The ring resumes where it stopped.
    static const int16_t silence[2 * 512] = {};
    const snd_pcm_uframes_t silent_chunk = period < 512 ? period : 512;
    while (device->running.load(std::memory_order_acquire) != 0) {
        if (device->paused.load(std::memory_order_acquire) != 0) {
            const snd_pcm_sframes_t written = snd_pcm_writei(device->pcm, silence, silent_chunk);
            if (written < 0 && snd_pcm_recover(device->pcm, static_cast<int>(written), 1) < 0) {
                device->failed.store(1, std::memory_order_release);
                return;
            }
            continue;
        }
        snd_pcm_uframes_t chunk = device->ring_frames - offset;
        if (chunk > period) chunk = period;
        const snd_pcm_sframes_t written =
            snd_pcm_writei(device->pcm, device->ring + static_cast<size_t>(offset) * 2, chunk);
        if (written < 0) {
            // An underrun or a suspend is recovered from. Anything else (the sound server
            // went away) is for good: the copier stops and the failure is reported.
            if (snd_pcm_recover(device->pcm, static_cast<int>(written), 1) < 0) {
                device->failed.store(1, std::memory_order_release);
                return;
            }
            continue;
        }
        offset += static_cast<uint32_t>(written);
        if (offset >= device->ring_frames) offset = 0;
        handed += static_cast<uint64_t>(written) * 4;
        // Release: the copy out of the ring happens before the streaming thread may refill it.
        device->handed.store(handed, std::memory_order_release);
    }
}

static bool alsa_start(OutputDevice* device, const int16_t* ring, uint32_t bytes) {
    if (device == nullptr || ring == nullptr || bytes < 4) {
        output_set_play_error("ALSA: nothing to play");
        return false;
    }
    if (device->copier.joinable()) return true;  // already playing
    device->ring = ring;
    device->ring_frames = bytes / 4;
    device->handed.store(0);
    device->failed.store(0);
    device->paused.store(0);
    device->running.store(1);
    device->priority.store(-1);
    snd_pcm_prepare(device->pcm);
    // No exception leaves the library: a copier that cannot start is a failed start.
    try {
        device->copier = std::thread(copy_loop, device);
    } catch (const std::system_error& error) {
        output_set_play_error("ALSA: cannot start the copying thread: %s", error.what());
        device->running.store(0, std::memory_order_release);
        snd_pcm_drop(device->pcm);
        return false;
    }
    return true;
}

static uint64_t alsa_position(OutputDevice* device) {
    return device->handed.load(std::memory_order_acquire);
}

static void alsa_pause(OutputDevice* device, bool paused) {
    if (device == nullptr) return;
    device->paused.store(paused ? 1 : 0, std::memory_order_release);
}

static void alsa_reset(OutputDevice* device) {
    if (device == nullptr) return;
    device->running.store(0, std::memory_order_release);
    // The copier finishes its current period (at most about one period of waiting).
    if (device->copier.joinable()) device->copier.join();
    snd_pcm_drop(device->pcm);
}

static void alsa_close(OutputDevice* device) {
    if (device == nullptr) return;
    alsa_reset(device);
    snd_pcm_close(device->pcm);
    delete device;
}

static bool alsa_failed(OutputDevice* device) {
    return device != nullptr && device->failed.load(std::memory_order_acquire) != 0;
}

static int32_t alsa_raise_priority(OutputDevice* device) {
    const int32_t own = output_priority_raise(0);
    // The copier raises itself and the plugin's threads first thing.
    int32_t copier = device->priority.load(std::memory_order_acquire);
    while (copier < 0) {
        std::this_thread::yield();
        copier = device->priority.load(std::memory_order_acquire);
    }
    return own < copier ? own : copier;
}

const OutputBackend output_backend = {
    .open = alsa_open,
    .start = alsa_start,
    .position = alsa_position,
    .pause = alsa_pause,
    .reset = alsa_reset,
    .close = alsa_close,
    .failed = alsa_failed,
    .raise_priority = alsa_raise_priority,
};

}  // namespace traklet_internal
