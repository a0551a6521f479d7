// The tick clock and the song position: tempo, row lengths, the default advance and its
// wrap, jumps, breaks, loops, and rows that have nothing to play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer_test_util.h"

namespace traklet_internal {

using namespace seqtest;

namespace {

// Letters as in the case names: effect_cell(kB, 5) is B05 and effect_cell(kE, 0x61) is E61.
constexpr uint8_t kB = kEffectPositionJump;
constexpr uint8_t kD = kEffectPatternBreak;
constexpr uint8_t kE = kEffectExtended;
constexpr uint8_t kF = kEffectSpeedTempo;

// A tick lasts 2.5 / BPM seconds, which is 110250 / BPM frames at 44100 Hz, with the fraction
// dropped: 100 BPM gives 1102.5 and so 1102, 32767 BPM gives 3.36 and so 3.
TEST(SequencerTempo, FramesPerTickAreTheTickLengthRoundedDown) {
    Module song = {};
    Engine engine = {};
    engine.song = &song;
    // A reference into the engine, so it shows the result of each player_set_bpm call without
    // being fetched again.
    const PlayState& play = engine.state;
    struct Case { int32_t bpm; int32_t frames; };
    // 126 BPM is one of the tempos the single-precision constants move by a frame.
    for (Case c : {Case{125, 882}, Case{32, 3445}, Case{255, 432}, Case{126, 875},
                   Case{100, 1102}, Case{32767, 3}}) {
        player_set_bpm(&engine, c.bpm);
        EXPECT_EQ(play.bpm, c.bpm);
        EXPECT_EQ(play.samples_per_tick, c.frames) << c.bpm << " BPM";
    }
    for (int32_t bpm = 1; bpm <= 255; bpm++) {
        player_set_bpm(&engine, bpm);
        // 44100 * 5 / 2 is exactly 110250, so the division by bpm is the one place where this
        // integer expression rounds. Written as 44100 / bpm * 5 / 2 it would round twice and give
        // 880 instead of 882 at 125 BPM.
        EXPECT_EQ(play.samples_per_tick, 44100 * 5 / 2 / bpm) << bpm << " BPM";
    }
}

TEST(SequencerTempo, TempoOfZeroOrBelowFallsBackTo125) {
    Module song = {};
    Engine engine = {};
    engine.song = &song;
    const PlayState& play = engine.state;
    for (int32_t bpm : {0, -1, -32768}) {
        player_set_bpm(&engine, bpm);
        // The stored tempo itself becomes 125, not just the tick length, so a later reader of bpm
        // doesn't meet the zero or negative value.
        EXPECT_EQ(play.bpm, 125);
        EXPECT_EQ(play.samples_per_tick, 882);
    }
    XmSong xm = basic_song();
    // The same fallback has to hold for a tempo that comes from the song's header rather than from
    // a direct call: 110250 / 125 = 882.
    xm.default_bpm = 0;
    LoadedSong loaded(xm);
    ASSERT_NE(loaded.song, nullptr);
    EXPECT_EQ(loaded.play().samples_per_tick, 882);
}

// One song of default speed `speed` with two cells on row 0. The second row has no effects, so its
// length shows what row 0 left behind: a new speed lasts, a pattern delay does not.
struct RowLengthCase {
    std::string name;
    int32_t speed;
    XmCell channel0;
    XmCell channel1;
    int32_t first_row_ticks;
    int32_t second_row_ticks;
};

// EEx adds x times the speed in force when its channel is processed, and channels go from left to
// right. With EE2 left of F03 the delay is 2 * 6 = 12 and the row lasts 3 + 12 = 15 ticks; with
// F03 first it is 2 * 3 = 6, and the row lasts 3 + 6 = 9. A speed of 0 still gives the row one
// tick, so the clock can't stand still.
TEST(SequencerClock, RowLastsSpeedPlusPatternDelayTicks) {
    const std::vector<RowLengthCase> cases = {
        {"speed 6", 6, {}, {}, 6, 6},
        {"F00 gives one-tick rows", 6, effect_cell(kF, 0x00), {}, 1, 1},
        {"header speed 0 gives one-tick rows", 0, {}, {}, 1, 1},
        {"F1F", 6, effect_cell(kF, 0x1F), {}, 31, 31},
        {"EE2 at speed 6", 6, effect_cell(kE, 0xE2), {}, 18, 6},
        {"EE2 before F03 uses speed 6", 6, effect_cell(kE, 0xE2), effect_cell(kF, 0x03), 15, 3},
        {"F03 before EE2 uses speed 3", 6, effect_cell(kF, 0x03), effect_cell(kE, 0xE2), 9, 3},
    };
    for (const RowLengthCase& c : cases) {
        XmSong xm = basic_song();
        xm.default_speed = c.speed;
        cell(xm, 0, 0, 0) = c.channel0;
        cell(xm, 0, 0, 1) = c.channel1;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        std::vector<RowVisit> visits = walk(song.engine(), 2);
        EXPECT_EQ(visits[0], (RowVisit{0, 0, c.first_row_ticks})) << c.name;
        EXPECT_EQ(visits[1], (RowVisit{0, 1, c.second_row_ticks})) << c.name;
        // The delay must be used up by the end of its row, or the rows after it would be stretched
        // too.
        EXPECT_EQ(song.play().pattern_delay, 0) << c.name;
    }
}

// With speed 6 and EE2 the row has 6 + 12 = 18 ticks, and tick counts straight on from 0 to 17.
// Starting again at 0 for each repeat would process the row anew and trigger the note at ticks 6
// and 12 as well.
TEST(SequencerClock, PatternDelayRunsTickEffectsWithoutReprocessingTheRow) {
    XmSong xm = basic_song();
    cell(xm, 0, 0, 0) = note_cell(kC4);
    cell(xm, 0, 0, 1) = effect_cell(kE, 0xE2);
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    std::vector<int32_t> ticks_seen;
    std::vector<int32_t> trigger_ticks;
    // Before a call, tick is the number of the tick about to be played; after the row's last tick
    // it is 0 again. It is 0 at the start too, so the condition has to come after the body.
    do {
        ticks_seen.push_back(song.play().tick);
        player_tick(song.engine());
        EXPECT_EQ(song.play().row, 0);
        // The flags describe the tick just played, so they are paired with the number saved before
        // the call.
        if (song.channels()[0].update_flags & kUpdateTrigger) trigger_ticks.push_back(ticks_seen.back());
    } while (song.play().tick != 0);
    ASSERT_EQ(ticks_seen.size(), 18u);
    for (int32_t t = 0; t < 18; t++) EXPECT_EQ(ticks_seen[t], t);
    EXPECT_EQ(trigger_ticks, std::vector<int32_t>{0});
}

// The wrap at the song's end follows the restart position if it names a played order. Three orders
// make 0 to 2 valid, so 3 is the first value past the range and -1 the first below it.
TEST(SequencerClock, LastRowOfLastOrderContinuesAtRestartPosition) {
    struct Case { int32_t restart; int32_t continues_at; };
    // Positions outside the played orders continue at order 0.
    for (Case c : {Case{1, 1}, Case{2, 2}, Case{0, 0}, Case{3, 0}, Case{200, 0}, Case{-1, 0}}) {
        XmSong xm = basic_song(2, 2, 3);
        xm.restart_position = c.restart;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr);
        // Three orders of two rows make six visits; the last two show where the song goes on, and
        // that it plays on normally from there.
        std::vector<RowVisit> visits = walk(song.engine(), 8);
        const std::vector<RowVisit> first_pass = {{0, 0, 6}, {0, 1, 6}, {1, 0, 6},
                                                  {1, 1, 6}, {2, 0, 6}, {2, 1, 6}};
        EXPECT_EQ(std::vector<RowVisit>(visits.begin(), visits.begin() + 6), first_pass);
        EXPECT_EQ(visits[6], (RowVisit{c.continues_at, 0, 6})) << "restart " << c.restart;
        EXPECT_EQ(visits[7], (RowVisit{c.continues_at, 1, 6})) << "restart " << c.restart;
    }
}

// The cells all go on row 0 of start_order; order and row tell where the very next row must be.
struct JumpCase {
    std::string name;
    int32_t start_order;
    std::vector<std::pair<int32_t, XmCell>> cells;  // channel, cell on the start order's row 0
    int32_t order;
    int32_t row;
};

// The cells act from left to right on one pending position. B sets the order and puts the row back
// to 0; D sets the row and keeps an order that B has already chosen, else takes the next one. So
// B05 then D10 leads to order 5, row 10, while D10 then B05 leads to order 5, row 0. D's parameter
// is read as tens and units: 1A is 1 * 10 + 10 = 20, and 99 is above row 63, so it becomes 0.
TEST(SequencerClock, JumpsAndBreaksChooseTheNextPosition) {
    const std::vector<JumpCase> cases = {
        {"B05 in channel 0, D10 in channel 3", 0,
         {{0, effect_cell(kB, 5)}, {3, effect_cell(kD, 0x10)}}, 5, 10},
        {"D10 in channel 0, B05 in channel 3", 0,
         {{0, effect_cell(kD, 0x10)}, {3, effect_cell(kB, 5)}}, 5, 0},
        {"D on the last order goes to order 0", 5, {{0, effect_cell(kD, 0x10)}}, 0, 10},
        {"B past the song's end goes to order 0", 2, {{1, effect_cell(kB, 6)}}, 0, 0},
        {"D40 is row 40", 0, {{0, effect_cell(kD, 0x40)}}, 1, 40},
        {"D99 falls back to row 0", 0, {{0, effect_cell(kD, 0x99)}}, 1, 0},
        {"D1A is row 20", 0, {{0, effect_cell(kD, 0x1A)}}, 1, 20},
        {"D63 is row 63", 2, {{0, effect_cell(kD, 0x63)}}, 3, 63},
        {"the last B wins", 0, {{0, effect_cell(kB, 3)}, {2, effect_cell(kB, 4)}}, 4, 0},
        {"the last D wins", 0, {{0, effect_cell(kD, 0x05)}, {1, effect_cell(kD, 0x07)}}, 1, 7},
        {"D after a loop end overrides its row", 0,
         {{0, effect_cell(kE, 0x61)}, {1, effect_cell(kD, 0x05)}}, 1, 5},
        {"a loop end after D keeps D's order", 0,
         {{0, effect_cell(kD, 0x05)}, {1, effect_cell(kE, 0x61)}}, 1, 0},
    };
    for (const JumpCase& c : cases) {
        XmSong xm = basic_song(4, 64, 6);
        // A restart position other than 0 tells the two wraps apart: a D on the last order and a B
        // past the end must go to order 0, not to order 2.
        xm.restart_position = 2;
        for (const auto& [channel, value] : c.cells) cell(xm, c.start_order, 0, channel) = value;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        // Set before the first tick, so that playback begins at the order holding the cells.
        song.play().next_order = c.start_order;
        std::vector<RowVisit> visits = walk(song.engine(), 2);
        EXPECT_EQ(visits[0], (RowVisit{c.start_order, 0, 6})) << c.name;
        EXPECT_EQ(visits[1], (RowVisit{c.order, c.row, 6})) << c.name;
    }
}

// E62 asks for two repeats, so rows 8 to 11 are heard 1 + 2 = 3 times.
TEST(SequencerClock, PatternLoopPlaysTheSectionThreeTimes) {
    XmSong xm = basic_song(2, 16);
    cell(xm, 0, 8, 1) = effect_cell(kE, 0x60);
    cell(xm, 0, 11, 1) = effect_cell(kE, 0x62);
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    std::vector<int32_t> rows;
    for (const RowVisit& v : walk(song.engine(), 18)) rows.push_back(v.row);
    const std::vector<int32_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                           8, 9, 10, 11, 8, 9};
    EXPECT_EQ(rows, expected);
    // This walk goes on from where the first one stopped, at the third pass's row 10. Row 12 after
    // row 11 shows that the loop's count has run out.
    std::vector<RowVisit> rest = walk(song.engine(), 3);
    EXPECT_EQ(rest[0].row, 10);
    EXPECT_EQ(rest[1].row, 11);
    EXPECT_EQ(rest[2].row, 12);
}

// D40 leads to row 40 of a pattern that has 16 rows. That row lasts its full 6 ticks without
// touching the channels, and then the song goes to the next order instead of counting on to row
// 41.
TEST(SequencerClock, RowBeyondThePatternPlaysEmptyThenAdvances) {
    XmSong xm = basic_song(2, 64, 3);
    xm.patterns[1].rows = 16;
    cell(xm, 0, 0, 0) = effect_cell(kD, 0x40);
    cell(xm, 2, 0, 0) = note_cell(kC4);
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    // Plays order 0's single row, so the next tick is the first one of the row that doesn't exist.
    walk(song.engine(), 1);
    // Bit 6 is never set by the sequencer: it shows whether the channel was touched.
    song.channels()[0].update_flags = 0x40;
    for (int32_t t = 0; t < 6; t++) {
        player_tick(song.engine());
        EXPECT_EQ(song.play().order, 1);
        EXPECT_EQ(song.play().row, 40);
        EXPECT_EQ(song.channels()[0].update_flags, 0x40) << "tick " << t;
    }
    EXPECT_EQ(song.voices()[0].sample, nullptr);
    player_tick(song.engine());
    EXPECT_EQ(song.play().order, 2);
    EXPECT_EQ(song.play().row, 0);
    // Read through the channel, because a triggered note may move the channel to another voice
    // than the one it had.
    EXPECT_NE(song.channels()[0].voice->sample, nullptr);
}

TEST(SequencerClock, PatternsWithoutRowsOrCellsAdvanceAsEmptyRows) {
    {
        // A pattern of 0 rows still takes the time of one empty row, visited as row 0, before
        // order 2 follows.
        XmSong xm = basic_song(2, 2, 3);
        xm.patterns[1].rows = 0;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr);
        const std::vector<RowVisit> expected = {{0, 0, 6}, {0, 1, 6}, {1, 0, 6},
                                                {2, 0, 6}, {2, 1, 6}, {0, 0, 6}};
        EXPECT_EQ(walk(song.engine(), 6), expected) << "0-row pattern";
    }
    {
        XmSong xm = basic_song(2, 2, 3);
        cell(xm, 1, 0, 0) = note_cell(kC4);
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr);
        // The pointer is kept and put back below, so the song goes out of scope with the cells it
        // was loaded with.
        NoteCell* cells = song->patterns[1].cells;
        song->patterns[1].cells = nullptr;
        // The row count is still 2, so order 1 keeps both its rows although there is nothing to
        // read in them.
        const std::vector<RowVisit> expected = {{0, 0, 6}, {0, 1, 6}, {1, 0, 6},
                                                {1, 1, 6}, {2, 0, 6}};
        EXPECT_EQ(walk(song.engine(), 5), expected) << "pattern without cells";
        EXPECT_EQ(song.channels()[0].voice->sample, nullptr) << "its note was not played";
        song->patterns[1].cells = cells;
    }
    {
        XmSong xm = basic_song(2, 2, 2);
        cell(xm, 0, 0, 0) = note_cell(kC4);
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr);
        // Changed after loading, so the patterns keep their cells: the clock has to run on with no
        // channel to process, and the note on row 0 must stay unplayed.
        song->channel_count = 0;
        const std::vector<RowVisit> expected = {{0, 0, 6}, {0, 1, 6}, {1, 0, 6}, {1, 1, 6},
                                                {0, 0, 6}};
        EXPECT_EQ(walk(song.engine(), 5), expected) << "no channels";
        EXPECT_EQ(song.voices()[0].sample, nullptr);
        song->channel_count = 2;
    }
    {
        // No played orders: order 0 names a pattern the song does not have.
        XmSong xm = basic_song(2, 2, 1);
        // With no order to advance to, each row is followed by order 0, row 0 again: the song
        // keeps its clock and visits the same empty row over and over.
        xm.song_length = 0;
        xm.orders = {5};
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr);
        const std::vector<RowVisit> expected = {{0, 0, 6}, {0, 0, 6}, {0, 0, 6}};
        EXPECT_EQ(walk(song.engine(), 3), expected) << "song length 0";
    }
}

// One walk through the whole set of position rules, long enough for an error in the state carried
// from one pass to the next to show up. Order and pattern numbers differ here: pattern 1 is played
// by orders 1 and 3, entered at row 3 the first time and at row 2 in the cycle.
TEST(SequencerClock, MultiPatternSongWalksJumpsBreaksLoopsAndTheWrap) {
    XmSong xm = basic_song(4, 8, 4);
    xm.patterns[2].rows = 4;
    xm.patterns[3].rows = 6;
    xm.orders = {0, 1, 2, 1, 3};
    xm.restart_position = 2;
    cell(xm, 0, 2, 1) = effect_cell(kE, 0x60);
    cell(xm, 0, 4, 1) = effect_cell(kE, 0x61);
    cell(xm, 0, 6, 0) = effect_cell(kD, 0x03);
    cell(xm, 1, 5, 0) = effect_cell(kD, 0x00);
    // The speed of 3 lasts beyond this pattern, through order 3, until F06 in pattern 3 sets 6
    // again.
    cell(xm, 2, 0, 2) = effect_cell(kF, 0x03);
    cell(xm, 2, 1, 0) = effect_cell(kB, 0x03);
    cell(xm, 2, 1, 3) = effect_cell(kD, 0x02);
    cell(xm, 3, 0, 1) = effect_cell(kF, 0x06);
    // One extra row length at speed 6: 6 + 6 = 12 ticks for this row.
    cell(xm, 3, 3, 2) = effect_cell(kE, 0xE1);
    for (int32_t row = 0; row < 8; row++) cell(xm, 1, row, 1) = note_cell(kC4 + row);
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);

    std::vector<RowVisit> expected = {
        {0, 0, 6}, {0, 1, 6}, {0, 2, 6}, {0, 3, 6}, {0, 4, 6},  // loop back once
        {0, 2, 6}, {0, 3, 6}, {0, 4, 6}, {0, 5, 6}, {0, 6, 6},  // then D03
        {1, 3, 6}, {1, 4, 6}, {1, 5, 6},                        // D00
    };
    const std::vector<RowVisit> cycle = {
        {2, 0, 3}, {2, 1, 3},                          // F03, then B03 + D02
        {3, 2, 3}, {3, 3, 3}, {3, 4, 3}, {3, 5, 3},    // D00
        {4, 0, 6}, {4, 1, 6}, {4, 2, 6}, {4, 3, 12}, {4, 4, 6}, {4, 5, 6},  // wrap to 2
    };
    int32_t ticks = 0;
    for (const RowVisit& v : expected) ticks += v.ticks;
    // The opening takes 13 * 6 = 78 ticks and the cycle 6 + 12 + 42 = 60, so 49 cycles are added:
    // 78 + 2940 = 3018 ticks in 13 + 49 * 12 = 601 visits.
    while (ticks < 3000) {
        for (const RowVisit& v : cycle) {
            expected.push_back(v);
            ticks += v.ticks;
        }
    }
    std::vector<RowVisit> visits = walk(song.engine(), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(visits.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        // Stops at the first difference, since one wrong step would shift the visits after it.
        ASSERT_EQ(visits[i], expected[i]) << "row visit " << i;
    }
}

}  // namespace

}  // namespace traklet_internal
