// A playlist's next song takes over the device of the song streaming until now: a sound
// server takes a second or two to start a stream, so the device is kept rather than closed
// and opened again for every song.
#include <cstring>

#include "output/device.h"
#include "output/output.h"
#include "player/sequencer_shared.h"

namespace traklet_internal {

namespace {

// Moves the device and the ring from the engine streaming until now to `engine` and frees
// the old one: its thread stops first, and the device goes on playing the ring throughout.
void take_device(Engine* engine, Engine* old) {
    OutputState* from = old->output;
    OutputState* to = engine->output;
    from->stop_requested.store(1);
    while (from->mixing_in_progress.load() != 0) std::this_thread::yield();
    if (from->thread.joinable()) from->thread.join();
    to->device = from->device;
    to->ring = from->ring;
    to->mix_allocation = from->mix_allocation;
    to->mix_buffer = from->mix_buffer;
    to->ring_blocks = from->ring_blocks;
    to->block_events = from->block_events;
    to->channel_states = from->channel_states;
    if (from->paused.load() != 0) output_device_pause(to->device, false);
    from->device = nullptr;
    from->ring = nullptr;
    from->mix_allocation = nullptr;
    from->block_events = nullptr;
    from->channel_states = nullptr;
    output_engine_free(old);
}

}  // namespace

Engine* output_device_to_keep(const Module* song) {
    // The song streaming now plays at the song's rate and has not failed.
    Engine* engine = streaming_engine.load();
    if (engine == nullptr || engine->output->song == song) return nullptr;
    const OutputState* output = engine->output;
    if (output->device == nullptr || output->ring == nullptr || output->thread_finished.load() != 0 ||
        output_device_failed(output->device) || engine->rate != player_song_rate(song)) {
        return nullptr;
    }
    return engine;
}

// The block being handed to the device now and the next one play out as they are (the
// copier may be reading the next one already); from the one after, the ring is the new
// song's, rendered here.
bool output_continue_device(Engine* engine, Engine* old) {
    OutputState* output = engine->output;
    output->seek.engine = seek_engine_create(engine);
    if (output->seek.engine == nullptr) {
        output_stop_streaming();
        output_engine_free(engine);
        output_set_play_error("out of memory");
        return false;
    }
    take_device(engine, old);
    streaming_engine.store(engine);
    const int32_t playing = output_playing_block(output_device_position(output->device), engine->block_frames);
    // Nothing of the old song reaches the new one's events or channel states.
    for (int32_t b = 0; b < output->ring_blocks; b++) output->block_events[b].count = 0;
    memset(output->channel_states, 0, static_cast<size_t>(output->ring_blocks) * kMaxChannels * sizeof(ChannelSnapshot));
    output->published_block = playing;
    output->status_block.store(playing);
    output->fill_block = (playing + 2) % kBlockCount;
    while (output->fill_block != playing) output_render_block(engine);
    return output_start_thread(engine);
}

}  // namespace traklet_internal
