// Where a song played once through ends: the first frame of the row where it starts to
// repeat, however it gets there; the same length measured without rendering; and further
// passes with song_set_repeat.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "song_fixture.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

constexpr int64_t kRowFrames = 6 * 882;  // speed 6 at 125 BPM

// Orders `orders` over patterns of the given row counts; `edit` places the effects.
XmSong song_with(std::vector<uint8_t> orders, std::vector<int32_t> rows, int32_t restart,
                 const std::function<void(XmSong&)>& edit) {
    XmSong song;
    song.channel_count = 2;
    song.orders = std::move(orders);
    song.restart_position = restart;
    for (int32_t count : rows) {
        XmPattern pattern;
        pattern.rows = count;
        song.patterns.push_back(pattern);
    }
    XmInstrument instrument;
    XmSample sample;
    sample.data = {0, 40, 0, -40};
    sample.loop_type = 1;
    sample.loop_length = 4;
    instrument.samples.push_back(sample);
    song.instruments.push_back(instrument);
    edit(song);
    return song;
}

void put(XmSong& song, int32_t pattern, int32_t row, uint8_t effect, uint8_t param) {
    xm_cell_at(song.patterns[pattern], song.channel_count, row, 1) = XmCell{0, 0, 0, effect, param};
}

// Renders with the given repeat count until the render ends (or gives up after a minute
// of audio): the frames it gave. Checks that the song then reports its end, and that
// nothing more comes.
int64_t rendered_frames(Module* song, int32_t repeat) {
    EXPECT_TRUE(song_set_repeat(song, repeat));
    EXPECT_TRUE(song_render_start(song));
    std::vector<int16_t> frames(1000 * 2);
    int64_t total = 0;
    for (int32_t call = 0; call < 3000; call++) {
        EXPECT_FALSE(song_is_finished(song)) << "before frame " << total;
        const int32_t got = song_render(song, frames.data(), 1000, nullptr);
        total += got;
        if (got < 1000) break;
    }
    EXPECT_TRUE(song_is_finished(song));
    EXPECT_EQ(song_render(song, frames.data(), 1000, nullptr), 0);
    EXPECT_TRUE(song_stop(song));
    EXPECT_FALSE(song_is_finished(song));
    return total;
}

int64_t end_frame_of(const XmSong& description) {
    Module* song = load_song(description);
    EXPECT_NE(song, nullptr);
    if (song == nullptr) return -2;
    const int64_t rendered = rendered_frames(song, 0);
    // Measured without rendering, to the frame.
    EXPECT_EQ(song_duration_frames(song), rendered);
    EXPECT_EQ(song_duration_ms(song), rendered * 1000 / 44100);
    song_free(song);
    return rendered;
}

TEST(SongRepeat, OnceThroughEndsWhereTheSongStartsToRepeat) {
    const auto none = [](XmSong&) {};
    struct Case {
        const char* what;
        XmSong song;
        int64_t end_frame;
    };
    const Case cases[] = {
        {"wrap to the start", song_with({0, 1}, {4, 2}, 0, none), 6 * kRowFrames},
        {"wrap to a later restart position", song_with({0, 1, 0}, {4, 2}, 1, none), 10 * kRowFrames},
        {"pattern loop twice more", song_with({0, 1}, {4, 2}, 0,
                                              [](XmSong& s) {
                                                  put(s, 0, 1, 0x0E, 0x60);
                                                  put(s, 0, 2, 0x0E, 0x62);
                                              }),
         10 * kRowFrames},
        {"jump back", song_with({0, 1, 0}, {4, 2}, 0, [](XmSong& s) { put(s, 1, 0, 0x0B, 0); }),
         5 * kRowFrames},
        {"jump to its own order", song_with({0, 1}, {4, 2}, 0, [](XmSong& s) { put(s, 1, 1, 0x0B, 1); }),
         6 * kRowFrames},
        {"jump forward over an order, then the wrap", song_with({0, 1, 2}, {4, 2, 3}, 0,
                                                                [](XmSong& s) { put(s, 0, 0, 0x0B, 2); }),
         4 * kRowFrames},
        // Order 1 never played, but the song has left its last order for an earlier one.
        {"wrap to a restart position skipped so far", song_with({0, 1, 2}, {4, 2, 3}, 1,
                                                                [](XmSong& s) { put(s, 0, 0, 0x0B, 2); }),
         4 * kRowFrames},
        {"pattern break forward", song_with({0, 1}, {4, 5}, 0, [](XmSong& s) { put(s, 0, 1, 0x0D, 0x03); }),
         4 * kRowFrames},
        {"pattern break past the last order", song_with({0, 1}, {4, 5}, 0,
                                                        [](XmSong& s) { put(s, 1, 0, 0x0D, 0x00); }),
         5 * kRowFrames},
        // Speed 3 from row 1 and 80 BPM (1378 frames a tick) from row 2: tick lengths change.
        {"speed and tempo changes", song_with({0}, {4}, 0,
                                              [](XmSong& s) {
                                                  put(s, 0, 1, 0x0F, 3);
                                                  put(s, 0, 2, 0x0F, 80);
                                              }),
         kRowFrames + 3 * 882 + 2 * 3 * 1378},
    };
    for (const Case& c : cases) EXPECT_EQ(end_frame_of(c.song), c.end_frame) << c.what;
}

// Each further pass starts at the repeat row and ends at the next repeat.
// F00 stops the song: with a repeat count the pass ends at the first frame of that row,
// nothing of it heard; without one the song plays on as the file says.
TEST(SongRepeat, EndsAtARowWhoseF00LeavesSpeedZero) {
    struct Case {
        const char* what;
        int32_t header_speed;
        std::vector<XmCell> row_cells;  // row 2 of pattern 0, channels 0 and 1
        int64_t end_frame;
    };
    const XmCell f00{0, 0, 0, kEffectSpeedTempo, 0x00};
    const XmCell none{};
    const Case cases[] = {
        {"F00 in the second channel", 6, {none, f00}, 2 * kRowFrames},
        {"F00 in the first channel", 6, {f00, none}, 2 * kRowFrames},
        {"a later F06 in the row wins", 6, {f00, {0, 0, 0, kEffectSpeedTempo, 0x06}}, 6 * kRowFrames},
        {"F03 only slows down", 6, {none, {0, 0, 0, kEffectSpeedTempo, 0x03}}, 2 * kRowFrames + 4 * 3 * 882},
        {"a header speed of 0 is no stop (a row is then one tick)", 0, {none, none}, 6 * 882},
    };
    for (const Case& c : cases) {
        XmSong song = song_with({0, 1}, {4, 2}, 0, [&](XmSong& s) {
            s.default_speed = c.header_speed;
            for (int32_t channel = 0; channel < 2; channel++)
                xm_cell_at(s.patterns[0], s.channel_count, 2, channel) = c.row_cells[channel];
        });
        EXPECT_EQ(end_frame_of(song), c.end_frame) << c.what;
    }
    // F00 in the very first row: nothing at all is rendered.
    EXPECT_EQ(end_frame_of(song_with({0, 1}, {4, 2}, 0, [](XmSong& s) { put(s, 0, 0, kEffectSpeedTempo, 0); })), 0);

    // Without a repeat count the F00 row is played like any other.
    Module* endless = load_song(song_with({0, 1}, {4, 2}, 0, [](XmSong& s) { put(s, 0, 2, kEffectSpeedTempo, 0); }));
    ASSERT_NE(endless, nullptr);
    ASSERT_TRUE(song_render_start(endless));
    std::vector<int16_t> frames(2 * 4 * kRowFrames);
    EXPECT_EQ(song_render(endless, frames.data(), 4 * kRowFrames, nullptr), 4 * kRowFrames);
    EXPECT_FALSE(song_is_finished(endless));
    song_free(endless);
}

TEST(SongRepeat, FurtherPassesEndAtTheNextRepeat) {
    struct Case {
        const char* what;
        XmSong song;
        int32_t repeat;
        int64_t end_frame;
    };
    const auto none = [](XmSong&) {};
    const Case cases[] = {
        {"wrap to the start, twice", song_with({0, 1}, {4, 2}, 0, none), 1, 12 * kRowFrames},
        {"wrap to the start, three times", song_with({0, 1}, {4, 2}, 0, none), 2, 18 * kRowFrames},
        // Orders 0 1 0 (10 rows), then from order 1: 1 0 (6 rows) a pass.
        {"wrap to a later restart position", song_with({0, 1, 0}, {4, 2}, 1, none), 2,
         10 * kRowFrames + 2 * 6 * kRowFrames},
    };
    for (const Case& c : cases) {
        Module* song = load_song(c.song);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(rendered_frames(song, c.repeat), c.end_frame) << c.what;
        song_free(song);
    }
}

// The end is silence from its first frame: the voices are cut, the position and time stay.
TEST(SongRepeat, TheEndIsSilenceAndTheStatusStays) {
    Module* song = load_song(song_with({0, 1}, {4, 2}, 0, [](XmSong& s) {
        for (int32_t row = 0; row < 4; row++)
            xm_cell_at(s.patterns[0], 2, row, 0) = XmCell{49, 1, 0, 0, 0};
        xm_cell_at(s.patterns[1], 2, 0, 0) = XmCell{49, 1, 0, 0, 0};
    }));
    ASSERT_NE(song, nullptr);
    const int64_t end = 6 * kRowFrames;
    ASSERT_TRUE(song_set_repeat(song, 0));
    ASSERT_TRUE(song_render_start(song));
    std::vector<int16_t> frames(static_cast<size_t>(end + 5000) * 2, 0x5555);
    RenderStatus status{};
    ASSERT_EQ(song_render(song, frames.data(), static_cast<int32_t>(end + 5000), &status), end);
    // Sound up to the end (the last row's note is still playing).
    int32_t loud = 0;
    for (int64_t i = (end - 1000) * 2; i < end * 2; i++) loud += frames[i] != 0;
    EXPECT_GT(loud, 1000);
    EXPECT_EQ(frames[end * 2], 0x5555) << "nothing written past the end";
    EXPECT_EQ(status.order, 1);
    EXPECT_EQ(status.row, 1);
    EXPECT_EQ(status.time_ms, static_cast<uint32_t>(end * 1000 / 44100));
    EXPECT_TRUE(song_is_finished(song));

    // The default plays on, through the same frames and beyond. Measuring the song halfway
    // leaves the render as it was.
    std::vector<int16_t> again(frames.size());
    ASSERT_TRUE(song_set_repeat(song, -1));
    ASSERT_TRUE(song_render_start(song));
    ASSERT_EQ(song_render(song, again.data(), 10000, nullptr), 10000);
    EXPECT_EQ(song_duration_frames(song), end);
    ASSERT_EQ(song_render(song, &again[20000], static_cast<int32_t>(end + 5000 - 10000), nullptr),
              end + 5000 - 10000);
    EXPECT_EQ(0, memcmp(again.data(), frames.data(), static_cast<size_t>(end) * 4));
    EXPECT_FALSE(song_is_finished(song));
    song_free(song);
}

TEST(SongRepeat, RefusesNullAndCountsBelowMinusOne) {
    Module* song = load_song(song_with({0}, {4}, 0, [](XmSong&) {}));
    ASSERT_NE(song, nullptr);
    EXPECT_FALSE(song_set_repeat(nullptr, 0));
    EXPECT_FALSE(song_set_repeat(song, -2));
    EXPECT_FALSE(song_is_finished(nullptr));
    EXPECT_FALSE(song_is_finished(song));
    EXPECT_EQ(song_duration_frames(nullptr), -1);
    EXPECT_EQ(song_duration_ms(nullptr), -1);
    // -2 was refused: the default (no end) still holds.
    ASSERT_TRUE(song_render_start(song));
    std::vector<int16_t> frames(200000 * 2);
    EXPECT_EQ(song_render(song, frames.data(), 200000, nullptr), 200000);
    song_free(song);
}

}  // namespace

}  // namespace traklet_internal
