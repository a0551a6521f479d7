// Where quibrender's "once through" ends: the first frame of the row where the song
// starts to repeat, however it gets there, or of a row whose F00 stops it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../tools/song_once.h"
#include "song_fixture.h"
#include "song/module.h"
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

// Renders until the watch finds the repeat (or gives up after a minute of audio).
int64_t end_frame_of(const XmSong& description) {
    Module* song = load_song(description);
    EXPECT_NE(song, nullptr);
    if (song == nullptr) return -2;
    EXPECT_TRUE(song_render_start(song));
    song_once_watch(song);
    std::vector<int16_t> frames(884 * 2);
    for (int32_t block = 0; block < 3000 && song_once.end_frame < 0; block++)
        song_render(song, frames.data(), 884, nullptr);
    song_once_unwatch(song);
    song_free(song);
    return song_once.end_frame;
}

TEST(SongOnce, EndsWhereTheSongStartsToRepeat) {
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

// F00 stops the song: the pass ends at the first frame of that row, nothing of it kept.
TEST(SongOnce, EndsAtARowWhoseF00LeavesSpeedZero) {
    struct Case {
        const char* what;
        int32_t header_speed;
        std::vector<XmCell> row_cells;  // row 2 of pattern 0, channels 0 and 1
        int64_t end_frame;
    };
    const XmCell f00{0, 0, 0, 0x0F, 0x00};
    const XmCell none{};
    const Case cases[] = {
        {"F00 in the second channel", 6, {none, f00}, 2 * kRowFrames},
        {"F00 in the first channel", 6, {f00, none}, 2 * kRowFrames},
        {"a later F06 in the row wins", 6, {f00, {0, 0, 0, 0x0F, 0x06}}, 6 * kRowFrames},
        {"F03 only slows down", 6, {none, {0, 0, 0, 0x0F, 0x03}}, 2 * kRowFrames + 4 * 3 * 882},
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
    EXPECT_EQ(end_frame_of(song_with({0, 1}, {4, 2}, 0, [](XmSong& s) { put(s, 0, 0, 0x0F, 0); })), 0);
    // The last row of the pass is the one before the F00 row.
    end_frame_of(song_with({0, 1}, {4, 2}, 0, [](XmSong& s) { put(s, 1, 1, 0x0F, 0); }));
    EXPECT_EQ(song_once.last_order, 1);
    EXPECT_EQ(song_once.last_row, 0);
}

}  // namespace

}  // namespace traklet_internal
