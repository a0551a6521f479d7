// Waveform values shared by the vibrato, the tremolo and the auto-vibrato.
#pragma once
#include <cstdint>

namespace traklet_internal {

// Vibrato/tremolo sine, 0..255, for a position -32..31; depends only on |p|.
int32_t channel_sine_value(int8_t position);
// Vibrato/tremolo ramp: 8p for 0..31, 255 falling by 8 to 7 for -32..-1.
int32_t channel_ramp_value(int8_t position);
// Auto-vibrato waveform -64..64 for a position 0..255; types above 3 give 0.
int32_t channel_autovib_value(uint8_t type, int32_t position);
// Vibrato/tremolo position advance: signed 8-bit sum, minus 64 above 31.
int8_t channel_advance_wave_position(int8_t position, uint8_t speed);

}  // namespace traklet_internal
