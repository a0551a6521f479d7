// The sequencer: tick clock, row processing, tick effects and the per-channel steps.
#pragma once
#include <cstdint>

#include "player/channel.h"
#include "song/module.h"

namespace traklet_internal {

// Tick handler and tempo.
void player_tick(Engine* engine);
void player_set_bpm(Engine* engine, int32_t bpm);

// First tick of a row, and the other ticks.
void player_process_row(Engine* engine);
void player_process_tick(Engine* engine);
void channel_reset_instrument(Channel* channel, const Sample* sample, const Module* song);

// Volume column, first-tick meaning; b is nonzero.
void channel_volume_command(Channel* channel, uint8_t b);

// Modulators.
void channel_tone_portamento(Channel* channel);
void channel_vibrato(Channel* channel);
void channel_tremolo(Channel* channel);
void channel_tremor(Channel* channel);
void channel_auto_vibrato(Channel* channel, const Instrument* instrument);

// One envelope, one tick: 16.16 interpolation, sustain hold (until key-off), loop, stop
// at the last point. `bit` (kUpdateVolume or kUpdatePan) is raised on every step.
void channel_envelope_step(Channel* channel, EnvelopeState* state, const Envelope* envelope,
                           uint8_t bit);

// Pitch and voice update.
int32_t amiga_period(int32_t note, int32_t finetune);
// The period of `note` (0-based, after the sample's relative note) at `finetune`, by the
// song's pitch mode and period source.
int32_t player_note_period(const Module* song, int32_t note, int32_t finetune);
// The pan (0..255, 128 centre) heard at a stereo separation of `percent`: 128 + (pan - 128)
// * percent / 100, truncated toward zero, clamped to 0..255; `pan` itself at 100.
int32_t player_separate_pan(int32_t pan, int32_t percent);
void channel_update_voice(Channel* channel, const Sample* sample, Engine* engine);

}  // namespace traklet_internal
