// Per-channel sequencer state; 32 records, channel i reads column i of each row.
#pragma once
#include <cstdint>

#include "mixer/voice.h"
#include "song/module.h"

namespace traklet_internal {

// update_flags bits: what the voice update carries into the voice at the end of a tick.
constexpr uint8_t kUpdateFrequency = 1;
constexpr uint8_t kUpdateVolume = 2;
constexpr uint8_t kUpdatePan = 4;
constexpr uint8_t kUpdateTrigger = 8;
constexpr uint8_t kUpdateRewind = 32;
// What a note delay holds back from the voice until the note starts.
constexpr uint8_t kUpdateNoteDelayed =
    kUpdateFrequency | kUpdateVolume | kUpdatePan | kUpdateTrigger;

// Where a channel stands on one of its instrument's envelopes. Reset with each instrument
// (level, point, tick, delta, done; value carries over); stepped once a tick while the
// instrument's envelope is on and done is clear.
struct EnvelopeState {
    int32_t tick;    // ticks since the envelope's start, by its points' tick scale
    int32_t point;   // index of the next point to reach, 0..count-1
    int32_t value;   // 16.16 level between points
    int32_t delta;   // 16.16 change per tick toward the next point; 0 for two points on one tick
    int32_t level;   // whole level the voice update uses: 0..64 (pan: 32 centre) for sane points
    uint8_t done;    // 1 once the last point is reached: the level holds, no more steps
};

// Written only by the sequencer (lib/player): the row processing, the tick effects, and the
// voice update at the end of each tick, which also moves `voice` to its pair. Playback's
// start zeroes the record and sets voice. "Remembered" parameters keep the last nonzero
// value an effect gave them.
struct Channel {
    uint8_t note;              // cell note - 1: 0..95 (hostile cells up to 253); picks the sample
    uint8_t update_flags;      // kUpdate* bits for this tick; cleared at the start of each tick
    Voice* voice;              // the engine's voice i or i + 32; never null while playing
    int32_t period;            // without the per-tick offset: linear, 64 per semitone (note 0 =
                               // 7680), or Amiga period units; slides may take it anywhere
    int32_t volume;            // 0..64 (set-volume can store up to 255)
    int32_t pan;               // 0..255, 128 centre; volume-column slides may leave the range
    int32_t volume_delta;      // this tick only (tremolo, tremor), added to volume; >= -volume
    int32_t period_delta;      // this tick only (vibrato, arpeggio, auto-vibrato), period units
    EnvelopeState vol_env;     // volume envelope; level 64 without one
    EnvelopeState pan_env;     // panning envelope; level 32 (no move) without one
    int32_t fadeout_volume;    // 65536 full .. 0 silent; falls by the fadeout after key-off
    int32_t autovib_pos;       // auto-vibrato waveform position 0..255
    int32_t autovib_sweep;     // ticks since the note, 0..the instrument's vibrato_sweep
    uint8_t key_off;           // 1 after a key-off note or K; 0 again on an instrument reset
    uint8_t instrument;        // 0-based (cell instrument - 1); out of range plays the placeholder
    uint8_t real_note;         // note + relative_note, modulo 256
    int32_t note_period;       // period of the latest note (the tone portamento's target)
    uint8_t last_command;      // Command of the most recent row
    int32_t sample_offset;     // remembered 9xx, units of 256 frames
    uint8_t porta_down_speed;  // remembered 2xx; 4 period units per unit per tick
    uint8_t porta_up_speed;    // remembered 1xx; 4 period units per unit per tick
    uint8_t xfine_porta_down;  // remembered X2y, 0..15 period units
    uint8_t xfine_porta_up;    // remembered X1y, 0..15 period units
    uint8_t volume_slide;      // remembered, shared by A, 5 and 6: high nibble up, low down
    uint8_t pan_slide;         // remembered Pxy: high nibble right, low left
    uint8_t retrig_volume_op;  // Rxy's x, 0..15: the volume change at each retrigger
    uint8_t retrig_interval;   // Rxy's y, 0..15 ticks; 0 never retriggers
    int32_t porta_target;      // period the tone portamento moves toward
    uint8_t porta_speed;       // shared by 3 and the volume column (Fx as x * 16); 4 units per unit
    int8_t vibrato_pos;        // -32..31
    uint8_t vibrato_speed;     // 0..15, added to vibrato_pos each tick
    uint8_t vibrato_depth;     // 0..15
    int8_t tremolo_pos;        // -32..31
    uint8_t tremolo_speed;     // 0..15, added to tremolo_pos each tick
    uint8_t tremolo_depth;     // 0..15
    uint8_t tremor_count;      // ticks into the on + off cycle; muted from tremor_on on
    uint8_t tremor_on;         // Txy's x + 1: 1..16 ticks sounding (0 before any T)
    uint8_t tremor_off;        // Txy's y + 1: 1..16 ticks muted
    int32_t loop_row;          // row E60 marked; outlives the pattern
    int32_t loop_count;        // repeats still to play; 0 = no loop running
    uint8_t wave_control;      // low nibble vibrato control, high nibble tremolo control
    uint8_t fine_volume_slide; // remembered EAy / EBy, 0..15
    uint8_t fine_porta_up;     // remembered E1y, 0..15; 4 period units each
    uint8_t fine_porta_down;   // remembered E2y, 0..15; 4 period units each
    // The last linear frequency worked out and its period offset: most ticks repeat the
    // offset, and pow() on every tick was the sequencer's largest cost. A pure function of
    // the offset, so zeroed (unknown) or copied records stay right.
    uint8_t index;             // the channel's column: which of the song's channel volumes applies
    float volume_factor;       // that channel volume as the voice's gains were last set with
    int32_t separation;        // the song's stereo separation (percent) the voice's pan was last
                               // spread by: 100 at a start, as voices start unspread
    bool linear_known;         // linear_offset and linear_frequency hold a result
    int64_t linear_offset;     // 4608 - period + period_delta
    int32_t linear_frequency;  // Hz as computed, before the floor and the cap
};

}  // namespace traklet_internal
