// Tone portamento, vibrato, tremolo, tremor and the instrument's auto-vibrato.
#include <cmath>
#include <cstdint>

#include "player/player.h"
#include "player/waveforms.h"

namespace traklet_internal {

namespace {

// Just below pi/64, so the peak at |p| = 16 is 255, not 256.
constexpr double kVibratoSineStep = 0.049087375;
// Single precision on purpose: slightly below pi/128, so the peaks are +-63, not 64.
constexpr float kAutoVibratoSineStep = 0.0245436877f;

}  // namespace

int8_t channel_advance_wave_position(int8_t position, uint8_t speed) {
    int8_t next = static_cast<int8_t>(position + speed);
    if (next > 31) next = static_cast<int8_t>(next - 64);
    return next;
}

namespace {

// Truncates toward zero.
int32_t sine_value(int32_t position) {
    return static_cast<int32_t>(std::fabs(std::sin(2.0 * position * kVibratoSineStep) * 256.0));
}

int32_t autovib_sine_value(int32_t position) {
    return static_cast<int32_t>(std::sin(position * static_cast<double>(kAutoVibratoSineStep)) * 64.0);
}

// The waves run every tick on every channel that uses them: their values at the positions
// the effects keep (-32..31 and 0..255) come from tables filled once by the same formulas.
struct SineTables {
    int32_t vibrato[64];    // position + 32
    int32_t autovib[256];
};

const SineTables& sine_tables() {
    static const SineTables tables = [] {
        SineTables t{};
        for (int32_t p = -32; p < 32; ++p) t.vibrato[p + 32] = sine_value(p);
        for (int32_t p = 0; p < 256; ++p) t.autovib[p] = autovib_sine_value(p);
        return t;
    }();
    return tables;
}

}  // namespace

int32_t channel_sine_value(int8_t position) {
    if (position >= -32 && position < 32) return sine_tables().vibrato[position + 32];
    return sine_value(position);
}

int32_t channel_ramp_value(int8_t position) {
    if (position >= 0) return 8 * position;
    return 255 - ((8 * position) & 0xFF);  // (8p) mod 256, non-negative
}

int32_t channel_autovib_value(uint8_t type, int32_t position) {
    switch (type) {
    case 0:
        if (position >= 0 && position < 256) return sine_tables().autovib[position];
        return autovib_sine_value(position);
    case 1:
        return position < 128 ? 64 : -64;
    case 2:  // arithmetic shift: rounds down
        return (128 - ((position + 128) & 0xFF)) >> 1;
    case 3:
        return (128 - ((384 - position) & 0xFF)) >> 1;
    default:  // not produced by valid files: no auto-vibrato
        return 0;
    }
}

void channel_tone_portamento(Channel* channel) {
    // 64-bit so a period near the 32-bit limit cannot overflow on its way to the target.
    const int64_t amount = 4 * static_cast<int64_t>(channel->porta_speed);
    const int64_t period = channel->period;
    if (period < channel->porta_target) {
        channel->period = period + amount > channel->porta_target
                              ? channel->porta_target
                              : static_cast<int32_t>(period + amount);
    } else if (period > channel->porta_target) {
        channel->period = period - amount < channel->porta_target
                              ? channel->porta_target
                              : static_cast<int32_t>(period - amount);
    }
    channel->update_flags |= kUpdateFrequency;
}

void channel_vibrato(Channel* channel) {
    int32_t value;
    switch (channel->wave_control & 3) {
    case 0: value = channel_sine_value(channel->vibrato_pos); break;
    case 1: value = channel_ramp_value(channel->vibrato_pos); break;
    default: value = 255; break;  // 2 and 3: square
    }
    // Whole multiples of 4 period units.
    const int32_t d = ((value * channel->vibrato_depth) / 32) & ~3;
    channel->period_delta = channel->vibrato_pos >= 0 ? -d : d;
    channel->update_flags |= kUpdateFrequency;
}

void channel_tremolo(Channel* channel) {
    int32_t value;
    switch ((channel->wave_control >> 4) & 3) {
    case 1: value = channel_ramp_value(channel->tremolo_pos); break;
    case 2: value = 255; break;
    default: value = channel_sine_value(channel->tremolo_pos); break;  // 0 and 3
    }
    int32_t delta = (value * channel->tremolo_depth) / 64;
    if (channel->tremolo_pos >= 0) {
        // Negative when the volume is above 64: the sum lands on exactly 64.
        if (channel->volume + delta > 64) delta = 64 - channel->volume;
        channel->volume_delta = delta;
    } else {
        if (channel->volume - delta < 0) delta = channel->volume;
        channel->volume_delta = -delta;
    }
    channel->tremolo_pos = channel_advance_wave_position(channel->tremolo_pos, channel->tremolo_speed);
    channel->update_flags |= kUpdateVolume;
}

void channel_tremor(Channel* channel) {
    if (channel->tremor_count >= channel->tremor_on) channel->volume_delta = -channel->volume;
    channel->tremor_count = static_cast<uint8_t>(channel->tremor_count + 1);
    if (channel->tremor_count >= channel->tremor_on + channel->tremor_off) channel->tremor_count = 0;
    channel->update_flags |= kUpdateVolume;
}

void channel_auto_vibrato(Channel* channel, const Instrument* instrument) {
    int32_t w = channel_autovib_value(instrument->vibrato_type, channel->autovib_pos);
    w *= instrument->vibrato_depth;
    if (instrument->vibrato_sweep != 0) {
        // The counter is used before it moves: the first tick after a reset adds nothing.
        w = w * channel->autovib_sweep / instrument->vibrato_sweep;
    }
    channel->period_delta += w >> 6;  // arithmetic shift: rounds down
    channel->autovib_sweep += 1;
    if (channel->autovib_sweep > instrument->vibrato_sweep) {
        channel->autovib_sweep = instrument->vibrato_sweep;
    }
    channel->autovib_pos += instrument->vibrato_rate;
    if (channel->autovib_pos > 255) channel->autovib_pos -= 256;
    channel->update_flags |= kUpdateFrequency;
}

}  // namespace traklet_internal
