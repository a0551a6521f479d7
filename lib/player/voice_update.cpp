// Periods to Hz and steps, and the channel's update flags carried into its mixer voice.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "mixer/mixer.h"
#include "player/engine.h"
#include "player/player.h"
#include "player/voice_step.h"
#include "song/protracker_periods.h"

namespace traklet_internal {

namespace {

// Single precision on purpose: each rounding is part of the results.
constexpr float kTwelfth = static_cast<float>(1.0 / 12);       // 0.0833333358...
constexpr float kLinearStep = static_cast<float>(1.0 / 768);   // 0.0013020833721...
constexpr float kVolumeScale = 255.0f / 34359738368.0f;        // 255 / 2^35, exact

// 13.375 * 2^(offset / 12) with offset = 132 - note, truncated toward zero.
// Left and right gains from the voice's volume and pan (255 = left only), truncated.
void set_gains(Voice* v) {
    v->left_volume = v->mix_volume * v->mix_pan / 255;
    v->right_volume = (255 - v->mix_pan) * v->mix_volume / 255;
}

int32_t amiga_table(int32_t offset) {
    return static_cast<int32_t>(13.375 * std::pow(2.0, offset * static_cast<double>(kTwelfth)));
}

}  // namespace

void player_set_voice_step(Voice* v, int32_t frequency, int32_t output_rate) {
    const int32_t g = frequency < 100 ? 100 : frequency;  // signed comparison
    const uint32_t rate = static_cast<uint32_t>(output_rate);
    // One frame short of 256 whole frames per output frame.
    const uint32_t capped = std::min(static_cast<uint32_t>(g), 256 * rate - 1);
    v->step_int = capped / rate;
    v->step_frac = static_cast<uint32_t>((static_cast<uint64_t>(capped % rate) << 32) / rate);
}

int32_t amiga_period(int32_t note, int32_t finetune) {
    const int32_t base = amiga_table(132 - note);
    if (finetune < 0 && note != 0) {
        const int32_t below = amiga_table(133 - note);
        return base + (std::abs(finetune) * (base - below)) / -128;
    }
    // Note 0 with a negative finetune also uses the gap to the note above.
    const int32_t above = amiga_table(131 - note);
    return base + ((base - above) * finetune) / -128;
}

int32_t player_note_period(const Module* song, int32_t note, int32_t finetune) {
    // 64 units per semitone; the finetune halves toward zero.
    if (song->rules.pitch == kPitchLinear) return 7680 - 64 * note - finetune / 2;
    if (song->rules.periods == kPeriodsProTracker) {
        const int32_t period = pt_period(pt_finetune_row(finetune), note);
        if (period != 0) return 4 * period;
    }
    return amiga_period(note, finetune);
}

void channel_update_voice(Channel* channel, const Sample* sample, Engine* engine) {
    const Module* song = engine->song;
    // Measuring a song's length needs the sequencer's timing alone, which no voice feeds.
    if (engine->measuring) return;
    Voice* v = channel->voice;
    // The application's volume for the channel: a change is heard like any volume change.
    const float factor = song_control_channel_volume(song, channel->index);
    if (factor != channel->volume_factor) {
        channel->volume_factor = factor;
        channel->update_flags |= kUpdateVolume;
    }
    // The application's stereo separation: a change respreads the voice's own pan at once,
    // also on ticks that leave the pan as it is (a note delay).
    const int32_t separation = song_control_stereo_separation(song);
    if (separation != channel->separation) {
        channel->separation = separation;
        v->mix_pan = player_separate_pan(v->pan, separation);
        set_gains(v);
    }
    // 64-bit: hostile periods cannot overflow the sum.
    const int64_t pitch = int64_t{channel->period} + channel->period_delta;
    if (pitch == 0) channel->update_flags &= static_cast<uint8_t>(~kUpdateFrequency);

    if (channel->update_flags & kUpdateTrigger) {
        if (v->sample != nullptr) {
            // The old note fades out on its own voice; the new one starts on the pair.
            const int32_t pair_index = v->index < kPairOffset ? v->index + kPairOffset
                                                              : v->index - kPairOffset;
            Voice* pair = &engine->mixer.voices[pair_index];
            *pair = *v;
            pair->index = pair_index;
            v->mix_volume = 0;
            v->volume = 0;
            v->left_volume = 0;
            v->right_volume = 0;
            channel->voice = pair;
            v = pair;
        }
        v->sample = sample;
        const uint32_t loop_end =
            static_cast<uint32_t>(sample->loop_start) + static_cast<uint32_t>(sample->loop_length);
        if (static_cast<uint32_t>(v->start_offset) >= loop_end) v->start_offset = 0;
        v->pos_frac = 0;
        v->pos = v->start_offset;
        v->direction = kVoiceForward;
        v->start_offset = 0;
        v->ramp_left = 0;
        v->ramp_right = 0;
        v->ramp_count = 0;
    }

    if (channel->update_flags & kUpdateVolume) {
        // Exact in double; truncates toward zero.
        const double product = static_cast<double>(channel->volume + channel->volume_delta) *
                               channel->vol_env.level * channel->fadeout_volume *
                               engine->state.global_volume * static_cast<double>(kVolumeScale);
        int32_t m = static_cast<int32_t>(product);
        if (channel->volume_factor != 1.0f) m = static_cast<int32_t>(m * static_cast<double>(channel->volume_factor));
        v->mix_volume = m;
        v->volume = m;
        set_gains(v);
    }

    if (channel->update_flags & kUpdatePan) {
        // The envelope's reach is truncated to a whole multiple (0..4 for pans in range) first.
        const int32_t reach = (128 - std::abs(channel->pan - 128)) / 32;
        int32_t p = channel->pan + reach * (channel->pan_env.level - 32);
        if (p < 0) p = 0;
        if (p > 255) p = 255;
        v->mix_pan = player_separate_pan(p, channel->separation);
        v->pan = p;
        set_gains(v);
    }

    if (channel->update_flags & kUpdateFrequency) {
        int32_t f;
        if (song->rules.pitch == kPitchLinear) {
            const int64_t offset = (4608 - int64_t{channel->period}) + channel->period_delta;
            if (!channel->linear_known || channel->linear_offset != offset) {
                const double hz =
                    8363.0 * std::pow(2.0, static_cast<double>(offset) * static_cast<double>(kLinearStep));
                // Out of the 32-bit range becomes the most negative value, which plays at 100 Hz.
                channel->linear_frequency = hz < 2147483648.0 ? static_cast<int32_t>(hz) : INT32_MIN;
                channel->linear_offset = offset;
                channel->linear_known = true;
            }
            f = channel->linear_frequency;
        } else {
            f = static_cast<int32_t>(static_cast<int64_t>(song->rules.amiga_numerator) / pitch);
        }
        v->frequency = f;  // kept as computed, before the floor and the cap
        player_set_voice_step(v, f, engine->rate);
    }

    if (channel->update_flags & kUpdateRewind) {
        v->pos_frac = 0;
        v->pos = 0;
        v->start_offset = 0;
        // Forward again: backward from 0 would leave the sample data.
        v->direction = kVoiceForward;
    }
}

}  // namespace traklet_internal
