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

struct Channel {
    uint8_t note;              // 0-based note, selects the sample through the map
    uint8_t update_flags;      // kUpdate* bits for this tick
    Voice* voice;              // voices[i] or voices[i + 32]; never null while playing
    int32_t period;            // current period, without the per-tick offset
    int32_t volume;            // 0..64 (set-volume can store up to 255)
    int32_t pan;               // 0..255, 128 centre; volume-column slides may leave the range
    int32_t volume_delta;      // this tick only (tremolo, tremor)
    int32_t period_delta;      // this tick only (vibrato, arpeggio, auto-vibrato)
    int32_t vol_env_tick;      // ticks elapsed on the volume envelope
    int32_t vol_env_point;     // next point to reach
    int32_t vol_env_value;     // 16.16
    int32_t vol_env_volume;    // 0..64
    int32_t vol_env_delta;     // 16.16 per tick
    uint8_t vol_env_done;
    int32_t pan_env_tick;
    int32_t pan_env_point;
    int32_t pan_env_value;
    int32_t pan_env_pan;       // 0..64, 32 centre
    int32_t pan_env_delta;
    uint8_t pan_env_done;
    int32_t fadeout_volume;    // 65536 full .. 0 silent
    int32_t autovib_pos;       // 0..255
    int32_t autovib_sweep;     // 0..instrument's vibrato_sweep
    uint8_t key_off;
    uint8_t instrument;        // 0-based
    uint8_t real_note;         // note + relative_note, modulo 256
    int32_t note_period;       // period of the latest note
    uint8_t last_effect;       // effect of the most recent row
    int32_t sample_offset;     // remembered 9xx, units of 256 frames
    uint8_t porta_down_speed;
    uint8_t porta_up_speed;
    uint8_t xfine_porta_down;
    uint8_t xfine_porta_up;
    uint8_t volume_slide;      // shared by A, 5 and 6
    uint8_t pan_slide;
    uint8_t retrig_volume_op;  // 0..15
    uint8_t retrig_interval;   // 0..15
    int32_t porta_target;
    uint8_t porta_speed;       // shared by 3 and the volume column
    int8_t vibrato_pos;        // -32..31
    uint8_t vibrato_speed;
    uint8_t vibrato_depth;
    int8_t tremolo_pos;        // -32..31
    uint8_t tremolo_speed;
    uint8_t tremolo_depth;
    uint8_t tremor_count;
    uint8_t tremor_on;
    uint8_t tremor_off;
    int32_t loop_row;
    int32_t loop_count;
    uint8_t wave_control;      // low nibble vibrato control, high nibble tremolo control
    uint8_t fine_volume_slide; // shared by EA and EB
    uint8_t fine_porta_up;
    uint8_t fine_porta_down;
};

extern Channel channels[kMaxChannels];

}  // namespace traklet_internal
