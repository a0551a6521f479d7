/*
 * Derives the block, ring and ramp sizes from mix_rate and buffer_ms, which must be set first, and
 * puts the shared voices and channels and the song's position back to their starting state.
 */
#include <cstring>

#include "mixer/voice.h"
#include "output/output.h"
#include "player/channel.h"
#include "player/player.h"

namespace traklet_internal {

void output_compute_sizes() {
    mix_rate_reciprocal = static_cast<float>(1.0 / mix_rate);
    block_samples = mix_rate * 20 / 1000;
    // Rounds up to a multiple of 4: at 44100 Hz, 882 becomes 884.
    block_samples = (block_samples + 3) / 4 * 4;  // a multiple of 4 stays unchanged
    // The division comes first, so a remainder of buffer_ms below 20 adds no partial block.
    ring_samples = (buffer_ms / 20) * block_samples * 2;
    // Keeps the ramp's duration about the same at each rate: 48000 Hz gives 139.
    ramp_samples = mix_rate * 128 / 44100;
    ramp_reciprocal = 1.0f / static_cast<float>(ramp_samples);
}

void output_reset_engine(Module* song) {
    memset(voices, 0, sizeof(voices));
    for (int32_t i = 0; i < kVoiceCount; i++) {
        voices[i].index = i;
        voices[i].step_int = 1;
    }

    song->global_volume = song->default_global_volume;
    song->next_order = -1;
    song->next_row = -1;
    song->speed = song->default_speed;
    song->row = 0;
    song->order = 0;
    song->samples_to_tick = 0;
    song->tick = 0;
    song->pattern_delay = 0;
    song->time_ms = 0;
    song->frames_rendered = 0;
    player_set_bpm(song, song->default_bpm);
    // The loader leaves the handler empty; one a tool installed stays.
    if (song->tick_handler == nullptr) song->tick_handler = player_tick;

    // The loader refuses more channels than there are records.
    int32_t count = song->channel_count;
    if (count > kMaxChannels) count = kMaxChannels;
    for (int32_t i = 0; i < count; i++) {
        memset(&channels[i], 0, sizeof(Channel));
        // Set after the memset, which clears the pointer.
        channels[i].voice = &voices[i];
    }
}

}  // namespace traklet_internal
