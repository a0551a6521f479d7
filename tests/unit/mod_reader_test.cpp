// The MOD reader: tags, tracker and rules, 15-sample files, loops, command meanings, the
// Amiga's panning, and passes that end on a played row. Files come from mod_writer.h.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "song/mod_rules.h"
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {
namespace {

ModWriterSample square(int bytes = 64) {
    ModWriterSample s;
    s.name = "square";
    for (int i = 0; i < bytes; ++i) s.data.push_back(static_cast<int8_t>((i / 8) % 2 ? 100 : -100));
    s.loop_start = 0;
    s.loop_length = static_cast<uint16_t>(bytes / 2);
    return s;
}

ModWriterSong one_note_song(const std::string& tag, int channels, int channel = 0, uint16_t period = 428) {
    ModWriterSong song;
    song.title = "test";
    song.tag = tag;
    song.channels = channels;
    song.samples.push_back(square());
    song.patterns.push_back(song.empty_pattern());
    song.patterns[0][channel] = {period, 1, 0, 0};
    return song;
}

struct Loaded {
    Module* song;
    explicit Loaded(const std::vector<uint8_t>& bytes) : song(song_load_memory(bytes.data(), bytes.size(), nullptr)) {}
    ~Loaded() {
        if (song) song_free(song);
    }
};

TEST(ModReader, TagsGiveChannelsTrackerAndRules) {
    struct Case { const char* tag; int channels; const char* tracker; uint8_t periods; };
    const Case cases[] = {
        {"M.K.", 4, "ProTracker", kPeriodsProTracker},   {"M!K!", 4, "ProTracker", kPeriodsProTracker},
        {"FLT4", 4, "Startrekker", kPeriodsProTracker},  {"6CHN", 6, "FastTracker", kPeriodsComputed},
        {"5CHN", 5, "TakeTracker", kPeriodsComputed},    {"12CH", 12, "FastTracker", kPeriodsComputed},
        {"32CN", 32, "FastTracker", kPeriodsComputed},   {"FLT8", 8, "Startrekker", kPeriodsComputed},
        {"CD81", 8, "Octalyser", kPeriodsComputed},      {"TDZ3", 3, "TakeTracker", kPeriodsComputed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ModWriterSong mod = one_note_song(c.tag, c.channels);
        if (std::string(c.tag) == "FLT8") {  // stored as pairs of 4-channel patterns
            mod.patterns[0].resize(64 * 4);
            mod.patterns.push_back(std::vector<ModWriterCell>(64 * 4));
        }
        Loaded loaded(mod_write(mod));
        ASSERT_NE(loaded.song, nullptr) << song_load_error();
        SongInfo info{};
        song_get_info(loaded.song, &info);
        EXPECT_EQ(info.format, TRAKLET_FORMAT_MOD);
        EXPECT_STREQ(info.format_name, "MOD");
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_STREQ(info.tracker, c.tracker);
        EXPECT_EQ(loaded.song->rules.periods, c.periods);
        EXPECT_EQ(loaded.song->rules.amiga_numerator,
                  c.periods == kPeriodsProTracker ? kAmigaNumeratorPal : kAmigaNumeratorXm);
    }
    ModWriterSong wide = one_note_song("40CH", 40);
    Loaded refused(mod_write(wide));
    EXPECT_EQ(refused.song, nullptr);
    EXPECT_STREQ(song_load_error(), "40 channels (at most 32)");
}

// A note outside the Amiga's three octaves means a tracker other than ProTracker wrote it.
TEST(ModReader, ProTrackerRulesOnlyForNotesWithinTheAmigaOctaves) {
    Loaded amiga(mod_write(one_note_song("M.K.", 4, 0, 113)));
    Loaded wide(mod_write(one_note_song("M.K.", 4, 0, 1712)));
    ASSERT_NE(amiga.song, nullptr);
    ASSERT_NE(wide.song, nullptr);
    EXPECT_EQ(amiga.song->rules.periods, kPeriodsProTracker);
    EXPECT_EQ(amiga.song->rules.period_min, 4 * 113);
    EXPECT_EQ(wide.song->rules.periods, kPeriodsComputed);
    EXPECT_STREQ(wide.song->tracker, "unknown (M.K. tag)");
    // Periods become the player's notes: 428 is note 48 (period 1712 in quarter units).
    EXPECT_EQ(amiga.song->patterns[0].cells[0].note, 36 + 35 + 1);  // 113: B-3
    EXPECT_EQ(wide.song->patterns[0].cells[0].note, 24 + 1);
}

TEST(ModReader, FifteenSampleFilesLoadAndOtherDataDoesNot) {
    ModWriterSong st = one_note_song("", 4);
    st.samples[0].loop_start = 8;  // bytes in these files
    st.samples[0].loop_length = 16;
    const std::vector<uint8_t> bytes = mod_write(st);
    Loaded loaded(bytes);
    ASSERT_NE(loaded.song, nullptr) << song_load_error();
    EXPECT_STREQ(loaded.song->tracker, "Soundtracker");
    EXPECT_EQ(loaded.song->instrument_count, 15);
    EXPECT_EQ(loaded.song->instruments[0].samples[0]->loop_start, 8);
    EXPECT_EQ(loaded.song->instruments[0].samples[0]->loop_length, 32);

    // The same bytes with a note off the period table, or random bytes, are no song.
    std::vector<uint8_t> odd = bytes;
    odd[600 + 1] = 0x77;  // period 0x177 = 375: between table entries
    Loaded refused_odd(odd);
    EXPECT_EQ(refused_odd.song, nullptr);
    std::vector<uint8_t> noise(4096);
    uint32_t x = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    Loaded refused_noise(noise);
    EXPECT_EQ(refused_noise.song, nullptr);
    EXPECT_STREQ(song_load_error(), "no XM signature");
}

TEST(ModReader, LoopsAreSettledAsThePeersSettleThem) {
    struct Case { uint16_t start_words, length_words; int32_t start, length; bool loops; };
    const Case cases[] = {
        {10, 20, 20, 40, true},   // fits
        {45, 10, 45, 20, true},   // 90 + 20 runs past 100 bytes; a start in bytes (45) fits
        {48, 40, 96, 4, true},    // halving does not fit either: cut at the end
        {0, 1, 0, 100, false},    // one word: no loop
        {60, 30, 0, 100, false},  // starts past the end, in words and in bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start_words << "+" << c.length_words);
        ModWriterSong mod = one_note_song("M.K.", 4);
        mod.samples[0] = square(100);
        mod.samples[0].loop_start = c.start_words;
        mod.samples[0].loop_length = c.length_words;
        Loaded loaded(mod_write(mod));
        ASSERT_NE(loaded.song, nullptr);
        const Sample& s = *loaded.song->instruments[0].samples[0];
        EXPECT_EQ(s.length, 100);
        EXPECT_EQ(s.loop_mode, c.loops ? kLoopForward : kLoopNone);
        EXPECT_EQ(s.loop_start, c.start);
        EXPECT_EQ(s.loop_length, c.length);
    }
}

TEST(ModReader, CommandsTakeTheirTrackersMeaning) {
    const ModRules pt = {kModProTracker, true, false};
    const ModRules ft = {kModFastTracker, false, false};
    const ModRules vblank = {kModNoiseTracker, true, true};
    struct Case { const ModRules* rules; uint8_t effect, param, command, out; };
    const Case cases[] = {
        {&pt, 0x1, 0x00, kCmdNone, 0},          // no memory
        {&ft, 0x1, 0x00, kCmdPortaUp, 0},       // memory
        {&pt, 0x5, 0x00, kCmdTonePorta, 0},     // the slide alone
        {&pt, 0xA, 0x00, kCmdNone, 0},
        {&pt, 0x8, 0x80, kCmdNone, 0},          // no panning on the Amiga
        {&ft, 0x8, 0x80, kCmdSetPanning, 0x80},
        {&pt, 0xB, 0x85, kCmdPositionJump, 0x05},
        {&pt, 0xC, 0x50, kCmdSetVolume, 64},
        {&pt, 0xE, 0x5F, kCmdSetFinetune, 0xF0},  // -1, in 16ths
        {&pt, 0xE, 0x10, kCmdNone, 0},
        {&pt, 0xE, 0x88, kCmdNone, 0},
        {&ft, 0xE, 0x88, kCmdCoarsePanning, 8},
        {&pt, 0xF, 0x00, kCmdNone, 0},          // no stop
        {&pt, 0xF, 0x1F, kCmdSetSpeed, 0x1F},
        {&pt, 0xF, 0x20, kCmdSetTempo, 0x20},
        {&vblank, 0xF, 0x40, kCmdSetSpeed, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.effect) << int(c.param));
        NoteCell cell{};
        mod_translate_command(*c.rules, c.effect, c.param, &cell);
        EXPECT_EQ(cell.command, c.command);
        EXPECT_EQ(cell.param, c.out);
    }
}

// Channels 1 and 4 of each four sound on the left only, 2 and 3 on the right only.
TEST(ModReader, AmigaChannelsAreHardLeftAndRight) {
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        Loaded loaded(mod_write(one_note_song("M.K.", 4, channel)));
        ASSERT_NE(loaded.song, nullptr);
        ASSERT_TRUE(song_render_start(loaded.song));
        std::vector<float> frames(2 * 4410);
        ASSERT_EQ(song_render_float(loaded.song, frames.data(), 4410, nullptr), 4410);
        double left = 0, right = 0;
        for (size_t i = 0; i < frames.size(); i += 2) {
            left += std::fabs(frames[i]);
            right += std::fabs(frames[i + 1]);
        }
        const bool on_left = channel == 0 || channel == 3;
        EXPECT_GT(on_left ? left : right, 100.0);
        EXPECT_EQ(on_left ? right : left, 0.0);
    }
}

TEST(ModReader, OtherFormatsSayWhatTheyAre) {
    std::vector<uint8_t> s3m(2048);
    std::memcpy(&s3m[44], "SCRM", 4);
    Loaded a(s3m);
    EXPECT_EQ(a.song, nullptr);
    EXPECT_STREQ(song_load_error(), "an S3M module: not supported yet");
    std::vector<uint8_t> it(2048);
    std::memcpy(&it[0], "IMPM", 4);
    Loaded b(it);
    EXPECT_EQ(b.song, nullptr);
    EXPECT_STREQ(song_load_error(), "an IT module: not supported yet");
}

// B00 with D03 in order 0 goes on at row 3 of the same order: a row not played yet, so the
// pass goes on to the pattern's end (63 rows), where it comes back to row 0.
TEST(ModReader, PassEndsOnAPlayedRowNotOnAJumpWithinTheOrder) {
    ModWriterSong mod = one_note_song("M.K.", 4);
    mod.patterns[0][1 * 4 + 0] = {0, 0, 0xB, 0x00};
    mod.patterns[0][1 * 4 + 1] = {0, 0, 0xD, 0x03};
    Loaded loaded(mod_write(mod));
    ASSERT_NE(loaded.song, nullptr);
    EXPECT_EQ(song_duration_ms(loaded.song), (2 + 61) * 120);
    // The same jump after a loop back to row 0 ends the pass there.
    mod.patterns[0][1 * 4 + 1] = {0, 0, 0xD, 0x00};
    Loaded again(mod_write(mod));
    ASSERT_NE(again.song, nullptr);
    EXPECT_EQ(song_duration_ms(again.song), 2 * 120);
}

}  // namespace
}  // namespace traklet_internal

namespace traklet_internal {
namespace {

// ProTracker takes a new tempo up from the row's second tick; the first keeps the old one.
TEST(ModRules, NewTempoTakesEffectAfterTheFirstTick) {
    ModWriterSong mod = one_note_song("M.K.", 4);
    mod.patterns[0][1] = {0, 0, 0xF, 0x02};  // speed 2
    mod.patterns[0][2] = {0, 0, 0xF, 0x40};  // tempo 64
    Loaded loaded(mod_write(mod));
    ASSERT_NE(loaded.song, nullptr);
    // 882 frames a tick at 125, 1722 at 64: one tick at the old tempo, 127 at the new.
    EXPECT_EQ(song_duration_frames(loaded.song), 882 + 127 * 1722);
}

}  // namespace
}  // namespace traklet_internal
