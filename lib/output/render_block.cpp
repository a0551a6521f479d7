// One block into the ring: the player runs it into the mix buffer, then its status, channel
// states and 16-bit frames are recorded for the block's ring slot.
#include <cstring>

#include "mixer/mixer.h"
#include "output/output.h"
#include "output/status.h"
#include "player/block.h"
#include "player/sequencer_shared.h"

namespace traklet_internal {

namespace {

// What each channel sounds like at the end of the block, for song_get_channel_state.
void record_channels(Engine* engine, ChannelSnapshot* states) {
    const int32_t count = player_channel_count(engine->song);
    const Mixer& mixer = engine->mixer;
    for (int32_t c = 0; c < count; c++) {
        const Channel& channel = engine->channels[c];
        const Voice& voice = *channel.voice;
        const bool sounding = voice.sample != nullptr;
        const int32_t volume = channel.volume < 0 ? 0 : (channel.volume > 64 ? 64 : channel.volume);
        // The channel's two voices: the note playing and the one it left fading out.
        const Voice& a = mixer.voices[c];
        const Voice& b = mixer.voices[c + kPairOffset];
        float a_left, a_right, b_left, b_right;
        mixer_voice_level(a, a_left, a_right);
        mixer_voice_level(b, b_left, b_right);
        float left = (a_left > b_left ? a_left : b_left) * (1.0f / 32768.0f);
        float right = (a_right > b_right ? a_right : b_right) * (1.0f / 32768.0f);
        ChannelSnapshot& state = states[c];
        __atomic_store_n(&state.note, sounding ? channel.note + 1 : 0, __ATOMIC_RELAXED);
        __atomic_store_n(&state.instrument, sounding ? channel.instrument + 1 : 0, __ATOMIC_RELAXED);
        __atomic_store_n(&state.volume, volume, __ATOMIC_RELAXED);
        __atomic_store_n(&state.panning, voice.mix_pan, __ATOMIC_RELAXED);
        __atomic_store(&state.level_left, &left, __ATOMIC_RELAXED);
        __atomic_store(&state.level_right, &right, __ATOMIC_RELAXED);
    }
}

}  // namespace

int32_t output_render_block(Engine* engine) {
    OutputState* output = engine->output;
    engine->tempo_factor = song_control_tempo_factor(engine->song);
    engine->mixer.levels = __atomic_load_n(&output->song->levels_wanted, __ATOMIC_RELAXED) != 0;
    if (engine->mixer.levels) mixer_clear_peaks(&engine->mixer);
    const int32_t block_frames = engine->block_frames;
    const int32_t base = output->fill_block * block_frames;
    float* region = output->mix_buffer + static_cast<ptrdiff_t>(base) * 2;
    memset(region, 0, static_cast<size_t>(block_frames) * 2 * sizeof(float));
    const int64_t first_frame = static_cast<int64_t>(engine->state.frames_rendered);
    // The block's events are recorded only once the application has asked for some.
    BlockEvents* events = output->block_events != nullptr &&
                                  __atomic_load_n(&output->song->events_wanted, __ATOMIC_RELAXED) != 0
                              ? &output->block_events[output->fill_block]
                              : nullptr;
    const int32_t done = player_run_block(engine, region, events);
    status_record(output->status[output->fill_block], engine->state, engine->finished, first_frame);
    record_channels(engine, output->channel_states + static_cast<ptrdiff_t>(output->fill_block) * kMaxChannels);

    mixer_clip_to_16bit(output->ring + static_cast<ptrdiff_t>(base) * 2, region, block_frames);
    output->fill_block++;
    if (output->fill_block == output->ring_blocks) output->fill_block = 0;
    return done;
}

}  // namespace traklet_internal
