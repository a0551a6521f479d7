// The ticks after a row's first: running effects and volume-column commands, retriggers,
// note cut, and the song-wide global volume slide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer_test_util.h"

namespace traklet_internal {

using namespace seqtest;

namespace {

using Probe = int32_t (*)(const Channel*);

int32_t volume(const Channel* c) { return c->volume; }
int32_t volume_delta(const Channel* c) { return c->volume_delta; }
int32_t period(const Channel* c) { return c->period; }
int32_t period_delta(const Channel* c) { return c->period_delta; }
// The channel's running value, which volume-column slides may carry outside 0..255; voice_pan
// reads the value after it is limited for the mixer.
int32_t pan(const Channel* c) { return c->pan; }
// Follows the channel's voice pointer without a check, so the case must put a note in its cell.
int32_t voice_pan(const Channel* c) { return c->voice->mix_pan; }
int32_t vibrato_pos(const Channel* c) { return c->vibrato_pos; }
// Returns the masked flag and not 0 or 1, so a set bit shows up in the tables as 2.
int32_t volume_bit(const Channel* c) { return c->update_flags & kUpdateVolume; }

// One row of the table: a single cell, the field to watch and the values expected while that
// cell's row plays.
struct TickCase {
    std::string name;
    XmCell cell;  // row 0, channel 0; a note with instrument 1 (volume 48, pan 128)
    Probe probe;
    std::vector<int32_t> by_tick;  // after ticks 0..5 of the row, speed 6
    // Left out by the cases that use linear periods, where 64 units make a semitone; true loads
    // the song with Amiga periods.
    bool amiga = false;
};

// Each case gets a freshly loaded song, so no effect memory or slide carries over from one case to
// the next.
TEST(SequencerTickEffects, RunningEffectsTickByTick) {
    // Linear arpeggio offsets are positive for a higher note, 3 * 64 = 192 and 7 * 64 = 448, while
    // Amiga offsets are period differences and negative. Portamento moves four times its
    // parameter: 0xFF * 4 = 1020, so 4608 becomes 3588, and the last step from 528 is held at 56.
    // Tremor 1,2 gives 1 + 1 ticks on and 2 + 1 off, with -48 cancelling the volume. Tremolo stops
    // at 16 because 48 + 16 = 64. The vibrato position wraps from 31 to -32, so 24 + 8 reads as
    // -32.
    const std::vector<TickCase> cases = {
        {"arpeggio 037", note_cell(kC4, 0x00, 0x37), period_delta, {0, 192, 448, 0, 192, 448}},
        {"arpeggio 037, Amiga periods", note_cell(kC4, 0x00, 0x37), period_delta,
         {0, 1439 - 1712, 1142 - 1712, 0, 1439 - 1712, 1142 - 1712}, true},
        {"arpeggio 000 does nothing", note_cell(kC4, 0x00, 0x00), period_delta, {0, 0, 0, 0, 0, 0}},
        {"1FF stops at 56", note_cell(kC4, 0x01, 0xFF), period, {4608, 3588, 2568, 1548, 528, 56}},
        {"2FF has no upper limit", note_cell(kC4, 0x02, 0xFF), period,
         {4608, 5628, 6648, 7668, 8688, 9708}},
        {"A23 slides up by 2 only", note_cell(kC4, 0x0A, 0x23), volume, {48, 50, 52, 54, 56, 58}},
        {"A0F slides down to 0", note_cell(kC4, 0x0A, 0x0F), volume, {48, 33, 18, 3, 0, 0}},
        {"A00 with nothing remembered still sets the volume bit", note_cell(kC4, 0x0A, 0x00),
         volume_bit, {2, 2, 2, 2, 2, 2}},
        {"no effect sets no volume bit after the first tick", note_cell(kC4), volume_bit,
         {2, 0, 0, 0, 0, 0}},
        {"volume column 0x65 acts on every tick", note_cell(kC4, 0, 0, 0x65), volume,
         {43, 38, 33, 28, 23, 18}},
        {"volume column 0x85 acts once", note_cell(kC4, 0, 0, 0x85), volume,
         {43, 43, 43, 43, 43, 43}},
        {"volume column 0x7F stops at 64", note_cell(kC4, 0, 0, 0x7F), volume,
         {63, 64, 64, 64, 64, 64}},
        {"EC3 cuts on tick 3", note_cell(kC4, 0x0E, 0xC3), volume, {48, 48, 48, 0, 0, 0}},
        {"EC7 at speed 6 never cuts", note_cell(kC4, 0x0E, 0xC7), volume, {48, 48, 48, 48, 48, 48}},
        {"EC0 never cuts", note_cell(kC4, 0x0E, 0xC0), volume, {48, 48, 48, 48, 48, 48}},
        {"T12: two ticks on, three off", note_cell(kC4, 0x1D, 0x12), volume_delta,
         {0, 0, -48, -48, -48, 0}},
        {"tremolo 748 keeps the sum within 64", note_cell(kC4, 0x07, 0x48), volume_delta,
         {0, 0, 12, 16, 16, 16}},
        {"vibrato 448 advances 4 a tick", note_cell(kC4, 0x04, 0x48), vibrato_pos,
         {0, 4, 8, 12, 16, 20}},
        {"volume column B4 with vibrato 448 advances twice a tick",
         note_cell(kC4, 0x04, 0x48, 0xB4), vibrato_pos, {0, 8, 16, 24, -32, -24}},
        {"P0F slides down", note_cell(kC4, 0x19, 0x0F), pan, {128, 113, 98, 83, 68, 53}},
        {"PF0 stops at 255", note_cell(kC4, 0x19, 0xF0, 0xCF), pan, {240, 255, 255, 255, 255, 255}},
        {"volume column D8 on pan 4 goes below 0", note_cell(kC4, 0x08, 0x04, 0xD8), pan,
         {4, -4, -12, -20, -28, -36}},
        {"the voice hears at least 0", note_cell(kC4, 0x08, 0x04, 0xD8), voice_pan,
         {4, 0, 0, 0, 0, 0}},
        {"volume column E5 on pan 254 goes above 255", note_cell(kC4, 0x08, 0xFE, 0xE5), pan,
         {254, 259, 264, 269, 274, 279}},
        {"the voice hears at most 255", note_cell(kC4, 0x08, 0xFE, 0xE5), voice_pan,
         {254, 255, 255, 255, 255, 255}},
    };
    for (const TickCase& c : cases) {
        XmSong xm = basic_song();
        xm.flags = c.amiga ? 0 : 1;  // bit 0: linear frequencies
        cell(xm, 0, 0, 0) = c.cell;
        // The song is serialised and loaded here, so the flags and the cell must be set before
        // this line; later edits to xm would not reach the engine.
        LoadedSong song(xm);
        // Must come before engine(), which dereferences the song. A failure here leaves the whole
        // test, while the EXPECT below lets the other cases run.
        ASSERT_NE(song.song, nullptr) << c.name;
        std::vector<int32_t> seen;
        for (int32_t t = 0; t < 6; t++) {
            player_tick(song.engine());
            // Read after the tick, so entry 0 is the state left by the row's first tick, when the
            // note has already started.
            seen.push_back(c.probe(&song.channels()[0]));
        }
        EXPECT_EQ(seen, c.by_tick) << c.name;
    }
}

// The volume is planted between two ticks, so each operation is checked on a chosen start value,
// even one such as 80 that is above the normal range.
TEST(SequencerTickEffects, MultiRetriggerVolumeOperations) {
    struct Case {
        uint8_t op;
        int32_t before;
        int32_t after;
        // Separate from the volume itself: operation 8 leaves 40 unchanged yet sets the bit, while
        // operation 0 does not set it.
        bool volume_bit;
    };
    // Fractions are dropped and results held in 0..64: operation 6 takes two thirds, 64 to 42; 7
    // halves 33 to 16; 14 makes 21 into 31; 13 adds 16, so 60 ends at 64.
    const std::vector<Case> cases = {
        {0, 40, 40, false}, {1, 40, 39, true},  {3, 2, 0, true},   {5, 10, 0, true},
        {6, 64, 42, true},  {6, 5, 3, true},    {7, 33, 16, true}, {8, 40, 40, true},
        {8, 80, 64, true},  {9, 64, 64, true},  {13, 60, 64, true}, {14, 50, 64, true},
        {14, 21, 31, true}, {15, 20, 40, true}, {15, 40, 64, true},
    };
    for (const Case& c : cases) {
        XmSong xm = basic_song();
        // The operation is the high digit and the interval the low one; interval 1 makes the very
        // next tick retrigger. Operation 6 gives 0x61.
        cell(xm, 0, 0, 0) = note_cell(kC4, 0x1B, static_cast<uint8_t>(c.op << 4 | 1));
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr);
        player_tick(song.engine());
        // Overwrites what the note set on the first tick; it has to happen before the second tick,
        // which applies the operation.
        song.channels()[0].volume = c.before;
        player_tick(song.engine());
        std::string name = "op " + std::to_string(c.op) + " on " + std::to_string(c.before);
        EXPECT_EQ(song.channels()[0].volume, c.after) << name;
        EXPECT_EQ((song.channels()[0].update_flags & kUpdateVolume) != 0, c.volume_bit) << name;
        // Expected for every operation, including those that leave the volume alone.
        EXPECT_NE(song.channels()[0].update_flags & kUpdateTrigger, 0) << name;
    }
}

TEST(SequencerTickEffects, RetriggersFollowTheRowsTickCount) {
    struct Case {
        std::string name;
        XmCell channel0;
        XmCell channel1;
        // Ticks count through the whole delayed row and do not restart halfway: interval 3 in 12
        // ticks gives 3, 6 and 9, as tick 12 already belongs to the next row.
        std::vector<int32_t> trigger_ticks;  // after the first tick
        int32_t volume_at_end;
    };
    const XmCell delay = effect_cell(0x0E, 0xE1);  // doubles the row to 12 ticks
    // Each R14 retrigger takes 1 from 48, so one leaves 47 and two leave 46. EC7 needs a tick 7,
    // which exists in the row of 12 but not in the row of 6.
    const std::vector<Case> cases = {
        {"E93 at speed 6", note_cell(kC4, 0x0E, 0x93), {}, {3}, 48},
        {"E93 with a pattern delay", note_cell(kC4, 0x0E, 0x93), delay, {3, 6, 9}, 48},
        {"E90 never retriggers", note_cell(kC4, 0x0E, 0x90), {}, {}, 48},
        {"R14 at speed 6", note_cell(kC4, 0x1B, 0x14), {}, {4}, 47},
        {"R14 with a pattern delay", note_cell(kC4, 0x1B, 0x14), delay, {4, 8}, 46},
        {"R04 keeps the volume", note_cell(kC4, 0x1B, 0x04), {}, {4}, 48},
        {"EC7 with a pattern delay cuts", note_cell(kC4, 0x0E, 0xC7), delay, {}, 0},
    };
    for (const Case& c : cases) {
        XmSong xm = basic_song();
        cell(xm, 0, 0, 0) = c.channel0;
        cell(xm, 0, 0, 1) = c.channel1;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        // Played outside the loop because the note's own start is not a retrigger, and because the
        // counter is 0 before it, which would end the loop at once.
        player_tick(song.engine());
        std::vector<int32_t> triggers;
        while (song.play().tick != 0) {
            // The counter names the tick about to be played; it must be saved first, since
            // player_tick advances it and wraps it to 0 after the row's last tick.
            int32_t tick = song.play().tick;
            player_tick(song.engine());
            if (song.channels()[0].update_flags & kUpdateTrigger) triggers.push_back(tick);
        }
        EXPECT_EQ(triggers, c.trigger_ticks) << c.name;
        EXPECT_EQ(song.channels()[0].volume, c.volume_at_end) << c.name;
    }
}

TEST(SequencerTickEffects, GlobalVolumeSlidesOncePerChannelAndTick) {
    struct Case {
        std::string name;
        XmCell cells[3];
        int32_t global_at_end;
    };
    const XmCell g20 = effect_cell(0x10, 0x20);
    const XmCell h01 = effect_cell(0x11, 0x01);
    const XmCell h40 = effect_cell(0x11, 0x40);
    // The slide runs on the 5 ticks after the first, once for each channel that has it, starting
    // from 64 or from the 32 set by G20. With two H40 the sum 32 + 2 * 20 = 72 is held at 64.
    const std::vector<Case> cases = {
        {"H01 on one channel", {{}, h01, {}}, 64 - 5},
        {"H01 on two channels", {h01, {}, h01}, 64 - 10},
        {"H40 after G20", {g20, h40, {}}, 32 + 20},
        {"H40 on two channels stops at 64", {g20, h40, h40}, 64},
    };
    for (const Case& c : cases) {
        XmSong xm = basic_song(3);
        for (int32_t i = 0; i < 3; i++) cell(xm, 0, 0, i) = c.cells[i];
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        play_row(song.engine());
        EXPECT_EQ(song.play().global_volume, c.global_at_end) << c.name;
    }
}

// Channel 0 has a plain note, so its volume bit stays clear after the first tick while channel 1
// moves the global volume.
TEST(SequencerTickEffects, GlobalVolumeSlideReachesAVoiceOnlyWithItsVolumeBit) {
    XmSong xm = basic_song();
    cell(xm, 0, 0, 0) = note_cell(kC4);
    cell(xm, 0, 0, 1) = effect_cell(0x11, 0x05);
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    play_row(song.engine());
    // Five ticks of 5 each: the song's value has moved to 39 although the voice has not followed.
    EXPECT_EQ(song.play().global_volume, 64 - 25);
    EXPECT_EQ(song.channels()[0].voice->mix_volume, 95) << "still the first tick's gain";
    // First tick of row 1, whose cells are empty: no new note and no further slide, yet the
    // voice's gain is worked out again with global volume 39.
    player_tick(song.engine());
    EXPECT_EQ(song.channels()[0].voice->mix_volume, 58);  // 95.625 * 39 / 64, truncated
}

}  // namespace

}  // namespace traklet_internal
