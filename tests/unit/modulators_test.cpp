/*
 * Checks a channel's per-tick modulation arithmetic against fixed integers, with no module, engine
 * or mixer involved. The first tests pin down the waveform lookups that turn a position into a
 * value; the later ones call effect functions that scale such a value by a depth or step a counter
 * held in the channel. These start from a zeroed Channel, set the fields that matter, make the
 * call and compare what it leaves behind, such as the offset, the position and the update flag.
 * Where an offset starts at an odd value, the test tells replacing it from adding to it.
 */
#include <gtest/gtest.h>

#include "player/player.h"
#include "player/waveforms.h"

namespace traklet_internal {

namespace {

// The lookup gives a magnitude without a sign, so p and -p must agree; the effects apply the sign
// themselves. Position -32 has no positive twin in the table and is checked apart: it reads 0,
// like position 0.
TEST(Waveforms, SineTablePeaksAt255AndIsSymmetric) {
    const int32_t by_magnitude[32] = {0,   25,  49,  74,  97,  120, 142, 162, 181, 197, 212,
                                      225, 236, 244, 251, 254, 255, 254, 251, 244, 236, 225,
                                      212, 197, 181, 162, 142, 120, 97,  74,  49,  25};
    for (int p = 0; p < 32; ++p) {
        EXPECT_EQ(channel_sine_value(static_cast<int8_t>(p)), by_magnitude[p]) << p;
        EXPECT_EQ(channel_sine_value(static_cast<int8_t>(-p)), by_magnitude[p]) << -p;
    }
    EXPECT_EQ(channel_sine_value(-32), 0);
}

// The negative half is 255 - 8 * (p + 32), so -16 gives 255 - 128 = 127. It ends at 7, not 0, just
// before the position returns to 0.
TEST(Waveforms, RampRisesBy8ThenFallsFrom255) {
    for (int p = 0; p < 32; ++p) EXPECT_EQ(channel_ramp_value(static_cast<int8_t>(p)), 8 * p);
    EXPECT_EQ(channel_ramp_value(-32), 255);
    EXPECT_EQ(channel_ramp_value(-31), 247);
    EXPECT_EQ(channel_ramp_value(-16), 127);
    EXPECT_EQ(channel_ramp_value(-1), 7);
}

// Positions live in -32..31, a cycle of 64. A sum above 31 has 64 taken off: 30 + 5 = 35 becomes
// -29, while 26 + 5 = 31 is still in range and stays.
TEST(Waveforms, PositionAdvanceWrapsAbove31) {
    EXPECT_EQ(channel_advance_wave_position(30, 5), -29);
    EXPECT_EQ(channel_advance_wave_position(26, 5), 31);
    EXPECT_EQ(channel_advance_wave_position(-32, 15), -17);
    EXPECT_EQ(channel_advance_wave_position(31, 15), -18);
}

// Positions here run 0..255 for one cycle. Both ramps halve a signed distance and round down,
// which makes them uneven around zero: type 2 at 127 is -63.5 and gives -64, and type 3 at 129 is
// (129 - 256) / 2 = -63.5, also -64.
TEST(Waveforms, AutoVibratoShapes) {
    struct Case { uint8_t type; int32_t pos; int32_t want; };
    const Case cases[] = {
        // Sine: the single-precision factor keeps the peaks at 63.
        {0, 0, 0}, {0, 32, 45}, {0, 57, 63}, {0, 64, 63}, {0, 71, 63}, {0, 56, 62},
        {0, 72, 62}, {0, 128, 0}, {0, 160, -45}, {0, 185, -63}, {0, 192, -63},
        {0, 199, -63}, {0, 255, -1},
        // Square.
        {1, 0, 64}, {1, 127, 64}, {1, 128, -64}, {1, 255, -64},
        // Ramp down.
        {2, 0, 0}, {2, 1, -1}, {2, 127, -64}, {2, 128, 64}, {2, 255, 0},
        // Ramp up.
        {3, 0, 0}, {3, 1, 0}, {3, 2, 1}, {3, 127, 63}, {3, 128, 64}, {3, 129, -64},
        {3, 255, -1},
        // Undefined types carry no vibrato.
        {4, 64, 0}, {255, 200, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channel_autovib_value(c.type, c.pos), c.want)
            << "type " << int{c.type} << " pos " << c.pos;
    }
}

// One call moves the period by four times the speed, so speed 4 takes 1000 to 1016. With 1010 as
// the target that step would overshoot, and the period stops on the target instead. Speed 0 leaves
// it where it is.
TEST(TonePortamento, MovesTowardTargetWithoutPassingIt) {
    struct Case { int32_t period, target; uint8_t speed; int32_t want; };
    const Case cases[] = {
        {1000, 1010, 4, 1010}, {1000, 1100, 4, 1016}, {1100, 1000, 4, 1084},
        {1010, 1000, 4, 1000}, {1000, 1000, 4, 1000}, {1000, 2000, 0, 1000},
    };
    for (const Case& c : cases) {
        Channel ch = {};
        ch.period = c.period;
        ch.porta_target = c.target;
        ch.porta_speed = c.speed;
        channel_tone_portamento(&ch);
        EXPECT_EQ(ch.period, c.want) << c.period << " -> " << c.target;
        EXPECT_EQ(ch.update_flags, kUpdateFrequency);  // raised even at the target
    }
}

// The offset is value * depth / 32 with its two low bits cleared, negated for positions from 0 up.
// The bits are cleared on the magnitude, before the sign, so 119 gives 116 or -116.
TEST(Vibrato, DepthWaveformAndSign) {
    struct Case { uint8_t wave; int8_t pos; uint8_t depth; int32_t want; };
    const Case cases[] = {
        {0, 16, 15, -116},   // (255 * 15) / 32 = 119, cleared to 116
        {0, -16, 15, 116},
        {0, 0, 15, 0},
        {2, 0, 1, -4},       // square: 255 / 32 = 7, cleared to 4
        {0, 3, 1, 0},        // sine 74 / 32 = 2, cleared to 0
        {3, -5, 1, 4},       // waveform 3 is square too
        {1, 31, 15, -116},   // ramp 248
        {1, -32, 8, 60},     // ramp 255: 63, cleared to 60
        {1, -1, 15, 0},      // ramp 7: 105 / 32 = 3, cleared to 0
        {4, 8, 15, -84},     // bits above 0 and 1 ignored: sine 181 -> 84
    };
    for (const Case& c : cases) {
        Channel ch = {};
        ch.wave_control = c.wave;
        ch.vibrato_pos = c.pos;
        ch.vibrato_depth = c.depth;
        // A nonzero speed makes the position check below meaningful: a function that advanced the
        // position itself would move it by 9.
        ch.vibrato_speed = 9;
        ch.period_delta = 999;  // replaced, not added to
        channel_vibrato(&ch);
        EXPECT_EQ(ch.period_delta, c.want) << "wave " << int{c.wave} << " pos " << int{c.pos};
        EXPECT_EQ(ch.vibrato_pos, c.pos);  // the caller advances it
        EXPECT_EQ(ch.update_flags, kUpdateFrequency);
    }
}

// The offset is value * depth / 64, added for positions from 0 up and subtracted below, the
// reverse of vibrato's sign. It is then limited so that volume plus offset stays in 0..64, which
// is why volume 80 yields -16 even at depth 0.
TEST(Tremolo, KeepsVolumeWithinRangeAndAdvances) {
    struct Case {
        uint8_t wave;  // high nibble of wave_control
        int8_t pos; uint8_t speed, depth; int32_t volume;
        int32_t want_delta; int8_t want_pos;
    };
    const Case cases[] = {
        {1, 10, 0, 8, 60, 4, 10},     // ramp 80 -> 10, limited to 64 - 60
        {1, 10, 0, 8, 20, 10, 10},
        {2, -3, 0, 4, 5, -5, -3},     // square 255 -> 15, limited to the volume
        {0, 0, 0, 0, 80, -16, 0},     // above 64: the sum lands on 64 whatever the wave
        {2, 5, 0, 15, 80, -16, 5},
        {3, 8, 0, 15, 0, 42, 8},      // waveform 3 is the sine (181), not the square
        {1, 8, 0, 15, 0, 15, 8},      // ramp 64
        {0, -16, 0, 15, 64, -59, -16},
        {0, 30, 5, 0, 40, 0, -29},    // 35 is above 31
    };
    for (const Case& c : cases) {
        Channel ch = {};
        // The low nibble asks for a square. Were it read instead of the high one, the ramp row at
        // volume 20 would give 255 * 8 / 64 = 31 rather than 10.
        ch.wave_control = static_cast<uint8_t>(c.wave << 4 | 0x2);  // vibrato bits ignored
        ch.tremolo_pos = c.pos;
        ch.tremolo_speed = c.speed;
        ch.tremolo_depth = c.depth;
        ch.volume = c.volume;
        ch.volume_delta = 77;
        channel_tremolo(&ch);
        SCOPED_TRACE(testing::Message() << "wave " << int{c.wave} << " pos " << int{c.pos});
        EXPECT_EQ(ch.volume_delta, c.want_delta);
        EXPECT_EQ(ch.tremolo_pos, c.want_pos);
        EXPECT_EQ(ch.update_flags, kUpdateVolume);
        EXPECT_EQ(ch.volume, c.volume);
    }
}

// Silence is an offset of minus the volume; the volume itself is left alone, so sound returns as
// soon as the offset is 0 again.
TEST(Tremor, SoundsForOnTicksThenSilentForOffTicks) {
    Channel ch = {};
    ch.volume = 40;
    ch.tremor_on = 2;
    ch.tremor_off = 3;
    const int32_t want[] = {0, 0, -40, -40, -40, 0, 0, -40, -40, -40, 0};
    for (int32_t w : want) {
        ch.volume_delta = 0;  // cleared at the start of every tick
        ch.update_flags = 0;
        channel_tremor(&ch);
        EXPECT_EQ(ch.volume_delta, w);
        EXPECT_EQ(ch.update_flags, kUpdateVolume);
    }
    // Eleven calls are two cycles of 2 + 3 ticks and one more, so a counter that wraps at 5 ends
    // on 1.
    EXPECT_EQ(ch.tremor_count, 1);
}

// The depth is scaled by counter / sweep, using the counter before it steps: the first call adds
// 0, the second 64 * 16 * 1 / 4 / 64 = 4. The counter stops at the sweep length, which holds the
// depth at full.
TEST(AutoVibrato, SweepRampsDepthInOverSweepTicks) {
    Instrument ins = {};
    ins.vibrato_type = 1;  // square: 64 at position 0
    ins.vibrato_depth = 16;
    ins.vibrato_sweep = 4;
    Channel ch = {};
    const int32_t want[] = {0, 4, 8, 12, 16, 16, 16};
    for (int32_t w : want) {
        ch.period_delta = 100;  // the effect's offset for this tick; auto-vibrato adds
        ch.update_flags = 0;
        channel_auto_vibrato(&ch, &ins);
        EXPECT_EQ(ch.period_delta, 100 + w);
        EXPECT_EQ(ch.update_flags, kUpdateFrequency);
    }
    EXPECT_EQ(ch.autovib_sweep, 4);
}

// The two divisions round differently, and the third row tells them apart: -128 * 65 / 129 is
// about -64.5, and rounding that down to -65 would make the final result -2 instead of -1.
TEST(AutoVibrato, RoundingPositionAndZeroSweep) {
    struct Case {
        uint8_t type, depth, sweep, rate; int32_t pos, counter;
        int32_t want_delta, want_pos, want_counter;
    };
    const Case cases[] = {
        {1, 16, 0, 0, 0, 0, 16, 0, 0},         // sweep 0: full depth at once, counter stays 0
        {0, 1, 0, 0, 160, 0, -1, 160, 0},      // -45 / 64 rounds down, not toward zero
        {1, 2, 129, 0, 128, 65, -1, 128, 66},  // -128 * 65 / 129 = -64 truncated, then / 64
        {1, 0, 0, 10, 250, 0, 0, 4, 0},        // 260 wraps to 4
        {0, 15, 0, 255, 255, 0, -1, 254, 0},
    };
    for (const Case& c : cases) {
        Instrument ins = {};
        ins.vibrato_type = c.type;
        ins.vibrato_depth = c.depth;
        ins.vibrato_sweep = c.sweep;
        ins.vibrato_rate = c.rate;
        Channel ch = {};
        ch.autovib_pos = c.pos;
        ch.autovib_sweep = c.counter;
        channel_auto_vibrato(&ch, &ins);
        SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " pos " << c.pos);
        EXPECT_EQ(ch.period_delta, c.want_delta);
        EXPECT_EQ(ch.autovib_pos, c.want_pos);
        EXPECT_EQ(ch.autovib_sweep, c.want_counter);
    }
}

// The flag does not depend on the instrument contributing anything, and the offset already set by
// an effect survives.
TEST(AutoVibrato, PlaceholderInstrumentAddsNothingButRaisesFrequency) {
    Channel ch = {};
    ch.period_delta = -12;
    channel_auto_vibrato(&ch, &placeholder_instrument);
    EXPECT_EQ(ch.period_delta, -12);
    EXPECT_EQ(ch.update_flags, kUpdateFrequency);
}

}  // namespace

}  // namespace traklet_internal
