// song_play, song_stop, the block renderer and the streaming thread.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "mixer/mixer.h"
#include "output/device.h"
#include "output/output.h"
#include "output/status.h"
#include "stream/stream.h"
#include "traklet.h"

namespace traklet_internal {

extern "C" TRAKLET_API bool song_play(Module* song) {
    output_set_play_error("%s", "");
    if (song == nullptr) {
        output_set_play_error("no song");
        return false;
    }
    song_stop(song);
    if (!file_callbacks_installed()) {
        output_set_play_error("no file callbacks installed");
        return false;
    }

    output_compute_sizes();
    output_reset_engine(song);
    playing_module = song;
    const int32_t block_count = output_block_count();
    // No exceptions from the library: a failed allocation is a failed start.
    block_status = new (std::nothrow) BlockStatus[block_count]{};
    if (block_status == nullptr) {
        output_set_play_error("out of memory");
        return false;
    }

    output_device = output_device_open(mix_rate);
    // The song and the zeroed status ring stay until the next song_stop: getters give 0.
    if (output_device == nullptr) return false;  // the backend said why

    if (!output_allocate_buffers()) {
        song_stop(song);
        output_set_play_error("out of memory");
        return false;
    }

    // Prefill: every block once, on this thread; the song's first ticks run here.
    do {
        output_render_block();
    } while (fill_block != 0);

    if (!output_device_start(output_device, output_buffer,
                             static_cast<uint32_t>(ring_samples) * 4)) {
        song_stop(song);
        return false;  // the backend said why
    }
    stop_requested.store(0);
    // No exception leaves the library: a thread that cannot start is a failed start.
    try {
        streaming_thread = std::thread(output_thread);
    } catch (const std::system_error& error) {
        song_stop(song);
        output_set_play_error("cannot start the streaming thread: %s", error.what());
        return false;
    }
    output_device_raise_priority(streaming_thread);
    return true;
}

bool output_allocate_buffers() {
    output_buffer = static_cast<int16_t*>(calloc(static_cast<size_t>(ring_samples) * 4, 1));
    mix_allocation = static_cast<uint8_t*>(calloc(static_cast<size_t>(ring_samples) * 8 + 256, 1));
    if (output_buffer == nullptr || mix_allocation == nullptr) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(mix_allocation);
    mix_buffer = reinterpret_cast<float*>(mix_allocation + ((16 - address % 16) % 16));
    return true;
}

extern "C" TRAKLET_API bool song_stop(Module* song) {
    if (song == nullptr) return false;
    stop_requested.store(1);
    while (mixing_in_progress.load() != 0) std::this_thread::yield();
    // Joining rather than polling thread_finished: a thread that has not started yet is
    // waited for too, so a following song_play can never leave two threads running.
    if (streaming_thread.joinable()) streaming_thread.join();

    free(mix_allocation);
    mix_allocation = nullptr;
    mix_buffer = nullptr;
    if (output_device != nullptr) output_device_reset(output_device);
    free(output_buffer);  // only after the reset: the device no longer reads it
    output_buffer = nullptr;
    playing_module = nullptr;
    delete[] block_status;
    block_status = nullptr;
    if (output_device != nullptr) {
        output_device_close(output_device);
        output_device = nullptr;
    }
    fill_block = 0;
    status_block.store(0);
    return true;
}

int32_t output_playing_block(uint64_t byte_position) {
    const uint64_t frames = byte_position / 4;
    return static_cast<int32_t>(frames % static_cast<uint64_t>(ring_samples)) / block_samples;
}

void output_render_block() {
    Module* song = playing_module;
    const int32_t base = fill_block * block_samples;
    float* region = mix_buffer + static_cast<ptrdiff_t>(base) * 2;
    memset(region, 0, static_cast<size_t>(block_samples) * 2 * sizeof(float));

    int32_t countdown = song->samples_to_tick;
    int32_t done = 0;
    while (done < block_samples) {
        if (countdown == 0) {
            song->tick_handler(song);
            countdown = song->samples_per_tick;  // read after the tick: a tempo change counts now
        }
        const int32_t left = block_samples - done;
        const int32_t run = countdown < left ? countdown : left;
        mixer_mix(region + static_cast<ptrdiff_t>(done) * 2, run);
        done += run;
        countdown -= run;
        // The time follows the exact frame count, so it never drifts from the sound; the
        // 32-bit field wraps as an unsigned count after about 49 days.
        song->frames_rendered += static_cast<uint64_t>(run);
        song->time_ms = static_cast<int32_t>(
            static_cast<uint32_t>(song->frames_rendered * 1000u / static_cast<uint64_t>(mix_rate)));
    }
    status_record(fill_block, song);
    song->samples_to_tick = countdown;  // a tick's countdown runs on across blocks

    mixer_clip_to_16bit(output_buffer + static_cast<ptrdiff_t>(base) * 2, region, block_samples);
    fill_block++;
    if (fill_block == output_block_count()) fill_block = 0;
}

int output_thread() {
    thread_finished.store(0);
    const int32_t block_count = output_block_count();
    while (stop_requested.load() == 0) {
        const int32_t playing = output_playing_block(output_device_position(output_device));
        // Re-render every block the device has left behind, in ring order.
        while (fill_block != playing) {
            mixing_in_progress.store(1);
            output_render_block();
            int32_t next = status_block.load(std::memory_order_relaxed) + 1;
            if (next == block_count) next = 0;
            status_block.store(next, std::memory_order_relaxed);
            mixing_in_progress.store(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread_finished.store(1);
    return 0;
}

}  // namespace traklet_internal
