// The streaming thread: follows the device round the ring, re-renders the blocks it has
// left behind, publishes the events of the blocks heard and runs a seek's slices.
#include <chrono>
#include <system_error>

#include "output/device.h"
#include "output/output.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

std::atomic<int32_t> play_priority{SONG_PRIORITY_ORDINARY};

// The priority is known before song_play returns, so song_play_priority tells of this play;
// the streaming thread raises itself first thing.
void wait_for_priority(const OutputState* output) {
    while (output->priority.load(std::memory_order_acquire) < 0) std::this_thread::yield();
    play_priority.store(output->priority.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace

int32_t output_playing_block(uint64_t byte_position, int32_t block_frames) {
    const uint64_t frames = byte_position / 4;
    const uint64_t ring_frames = static_cast<uint64_t>(kBlockCount) * static_cast<uint64_t>(block_frames);
    return static_cast<int32_t>(frames % ring_frames) / block_frames;
}

int output_thread(Engine* engine) {
    OutputState* output = engine->output;
    output->thread_finished.store(0);
    output->priority.store(output_device_raise_priority(output->device), std::memory_order_release);
    while (output->stop_requested.load() == 0) {
        // A seek moves its own engine a slice at a time; the ring goes on being refilled from
        // the place the song is leaving until the new one is ready.
        const int64_t seek = output->seek_blocks.exchange(-1);
        if (seek >= 0) seek_request(engine, &output->seek, seek);
        bool landed = false;
        if (output->seek.target >= 0) {
            output->mixing_in_progress.store(1);
            landed = seek_slice(engine, &output->seek, kSeekSliceUs);
            output->mixing_in_progress.store(0);
        }
        const int32_t playing =
            output_playing_block(output_device_position(output->device), engine->block_frames);
        // The events of every block heard up to the one being heard go out first: the blocks
        // the device has left behind are rendered again below, with the events of later ticks.
        while (output->published_block != playing) {
            output->published_block = output->published_block + 1 == kBlockCount ? 0 : output->published_block + 1;
            int32_t published = 0;
            output_publish_events(output, output->published_block, INT64_MAX, &published);
        }
        // Once a seek lands, everything after the block being heard is rendered again from there.
        if (landed) output->fill_block = playing + 1 == kBlockCount ? 0 : playing + 1;
        // Re-render every block the device has left behind, in ring order.
        while (output->fill_block != playing) {
            output->mixing_in_progress.store(1);
            output_render_block(engine);
            output->mixing_in_progress.store(0);
        }
        // The getters read the block being heard.
        output->status_block.store(playing, std::memory_order_relaxed);
        // A block's time between looks at the device: the ring holds two seconds, so this
        // only sets how soon the status, the events and a seek follow the device (the status
        // moves by whole blocks anyway), and every wake-up costs the player time. A seek's
        // slices alternate with shorter sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(output->seek.target >= 0 ? 5 : 20));
    }
    output->thread_finished.store(1);
    return 0;
}

bool output_start_thread(Engine* engine) {
    OutputState* output = engine->output;
    output->stop_requested.store(0);
    // No exception leaves the library: a thread that cannot start stops the play.
    try {
        output->thread = std::thread(output_thread, engine);
    } catch (const std::system_error& error) {
        output_stop(output->song);
        output_set_play_error("cannot start the streaming thread: %s", error.what());
        return false;
    }
    wait_for_priority(output);
    return true;
}

int32_t output_play_priority() { return play_priority.load(std::memory_order_relaxed); }

}  // namespace traklet_internal
