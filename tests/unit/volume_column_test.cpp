#include <gtest/gtest.h>

#include "player/player.h"

namespace traklet_internal {

namespace {

struct VolumeCase {
    uint8_t byte;
    int32_t volume, pan;              // before
    int32_t want_volume, want_pan;    // after
    uint8_t want_flags;
};

TEST(VolumeColumn, FirstTickChangesVolumeAndPan) {
    const VolumeCase cases[] = {
        {0x10, 30, 128, 0, 128, kUpdateVolume},
        {0x50, 30, 128, 64, 128, kUpdateVolume},
        {0x30, 30, 128, 32, 128, kUpdateVolume},
        {0x51, 30, 128, 30, 128, 0},   // no command
        {0x0F, 30, 128, 30, 128, 0},
        {0x5F, 30, 128, 30, 128, 0},
        {0x65, 40, 128, 35, 128, kUpdateVolume},
        {0x63, 2, 128, 0, 128, kUpdateVolume},      // not below 0
        {0x85, 40, 128, 35, 128, kUpdateVolume},    // fine slide, same arithmetic
        {0x7F, 60, 128, 64, 128, kUpdateVolume},    // not above 64
        {0x95, 62, 128, 64, 128, kUpdateVolume},
        {0x71, 80, 128, 64, 128, kUpdateVolume},    // a set-volume above 64 is pulled to 64
        {0x62, 80, 128, 78, 128, kUpdateVolume},
        {0xC8, 30, 7, 30, 128, kUpdatePan},
        {0xC0, 30, 7, 30, 0, kUpdatePan},
        {0xCF, 30, 7, 30, 240, kUpdatePan},
        {0xD3, 30, 0, 30, -3, kUpdatePan},          // pan slides are unlimited
        {0xE5, 30, 254, 30, 259, kUpdatePan},
    };
    for (const VolumeCase& c : cases) {
        Channel ch = {};
        ch.volume = c.volume;
        ch.pan = c.pan;
        channel_volume_command(&ch, c.byte);
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
        EXPECT_EQ(ch.volume, c.want_volume);
        EXPECT_EQ(ch.pan, c.want_pan);
        EXPECT_EQ(ch.update_flags, c.want_flags);
    }
}

TEST(VolumeColumn, PlainSlideRepeatedOverSixTicksTakesThirty) {
    // The tick effects repeat the first-tick call; the column has no memory of its own.
    Channel ch = {};
    ch.volume = 50;
    for (int tick = 0; tick < 6; ++tick) channel_volume_command(&ch, 0x65);
    EXPECT_EQ(ch.volume, 20);
}

TEST(VolumeColumn, VibratoNibblesAreStoredEvenWhenZero) {
    Channel ch = {};
    ch.vibrato_speed = 5;
    ch.vibrato_depth = 7;
    ch.period_delta = 33;
    channel_volume_command(&ch, 0xA0);
    EXPECT_EQ(ch.vibrato_speed, 0);
    channel_volume_command(&ch, 0xB0);
    EXPECT_EQ(ch.vibrato_depth, 0);
    channel_volume_command(&ch, 0xAC);
    channel_volume_command(&ch, 0xB9);
    EXPECT_EQ(ch.vibrato_speed, 12);
    EXPECT_EQ(ch.vibrato_depth, 9);
    // No update bit and no vibrato step on the first tick.
    EXPECT_EQ(ch.update_flags, 0);
    EXPECT_EQ(ch.period_delta, 33);
}

TEST(VolumeColumn, TonePortamentoTargetsTheLatestNoteAndKeepsItsPitch) {
    Channel ch = {};
    ch.porta_speed = 7;
    ch.note_period = 4000;
    ch.period = 4000;
    ch.update_flags = kUpdateFrequency | kUpdateVolume | kUpdateTrigger;
    channel_volume_command(&ch, 0xF0);  // zero keeps the shared speed
    EXPECT_EQ(ch.porta_speed, 7);
    EXPECT_EQ(ch.porta_target, 4000);
    // Only the restart is dropped; the new note's pitch still reaches the voice.
    EXPECT_EQ(ch.update_flags, kUpdateFrequency | kUpdateVolume);
    EXPECT_EQ(ch.period, 4000);

    // Without a note the target is the latest note's period, and the later ticks slide
    // there at 4 * 32 = 128 units per tick.
    ch.period = 3000;
    channel_volume_command(&ch, 0xF2);
    EXPECT_EQ(ch.porta_speed, 32);
    EXPECT_EQ(ch.porta_target, 4000);
    channel_tone_portamento(&ch);
    EXPECT_EQ(ch.period, 3128);
}

}  // namespace

}  // namespace traklet_internal
