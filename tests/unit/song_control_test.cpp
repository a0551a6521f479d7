// Music that follows the application: events stamped with the frame where they are heard,
// queued jumps, channel volumes and the tempo factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "mixer/mixer.h"
#include "song_fixture.h"
#include "traklet.h"
#include "xm_writer.h"

namespace traklet_internal {

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> song_file(const char* name) {
    std::ifstream in(fs::path(TRAKLET_SOURCE_DIR) / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Songs with jumps, breaks, loops and tempo changes: the demo and the golden songs.
const char* const kSongs[] = {"example/demo.xm", "tests/data/golden/basic.xm", "tests/data/golden/env.xm",
                              "tests/data/golden/volcol.xm", "tests/data/golden/amiga.xm"};

std::vector<SongEvent> take_all(Module* song) {
    std::vector<SongEvent> events(4096);
    std::vector<SongEvent> all;
    for (int32_t n; (n = song_take_events(song, events.data(), 4096)) > 0;)
        all.insert(all.end(), events.begin(), events.begin() + n);
    return all;
}

// Renders once through in blocks of `call` frames; the events taken after each call.
struct Rendered {
    std::vector<int16_t> frames;
    std::vector<SongEvent> events;
};

Rendered render_with_events(Module* song, int32_t call, int64_t limit = int64_t{44100} * 120) {
    Rendered out;
    song_take_events(song, nullptr, 0);  // ask for them before the start
    EXPECT_TRUE(song_render_start(song));
    std::vector<int16_t> frames(2 * static_cast<size_t>(call));
    int64_t done = 0;
    for (int32_t n; done < limit && (n = song_render(song, frames.data(), call, nullptr)) > 0; done += n) {
        out.frames.insert(out.frames.end(), frames.begin(), frames.begin() + 2 * n);
        const std::vector<SongEvent> taken = take_all(song);
        out.events.insert(out.events.end(), taken.begin(), taken.end());
    }
    return out;
}

bool same_events(const std::vector<SongEvent>& a, const std::vector<SongEvent>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const SongEvent& x, const SongEvent& y) {
               return x.kind == y.kind && x.order == y.order && x.row == y.row && x.frame == y.frame;
           });
}

// For every block the last row event at or before its end names the block's status, the
// song's start gives an order event at frame 0, and the end event falls on the song's length.
TEST(SongEvents, RowEventsMatchEveryBlocksStatusAndTheEndFallsOnTheLength) {
    for (const char* name : kSongs) {
        SCOPED_TRACE(name);
        Module* song = load_song_bytes(song_file(name));
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(song_set_repeat(song, 0));
        const int64_t length = song_duration_frames(song);
        ASSERT_GT(length, 0);
        song_take_events(song, nullptr, 0);
        ASSERT_TRUE(song_render_start(song));
        std::vector<int16_t> frames(2 * kBlockFrames);
        std::vector<SongEvent> events;
        int64_t done = 0;
        SongEvent last_row{};
        RenderStatus status{};
        for (int32_t n; (n = song_render(song, frames.data(), kBlockFrames, &status)) > 0;) {
            done += n;
            for (const SongEvent& e : take_all(song)) {
                EXPECT_LT(e.frame, done + (e.kind == SONG_EVENT_END)) << "an event before it is heard";
                if (e.kind == SONG_EVENT_ROW) last_row = e;
                events.push_back(e);
            }
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(last_row.order & 0xFF, status.order) << "block ending at frame " << done;
            EXPECT_EQ(last_row.row & 0xFF, status.row) << "block ending at frame " << done;
        }
        EXPECT_EQ(done, length);
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().kind, SONG_EVENT_ORDER);
        EXPECT_EQ(events.front().frame, 0);
        EXPECT_EQ(events.back().kind, SONG_EVENT_END);
        EXPECT_EQ(events.back().frame, length);
        for (size_t i = 1; i < events.size(); i++) EXPECT_LE(events[i - 1].frame, events[i].frame);
        song_free(song);
    }
}

// With one repeat, the pass event falls where the first pass ends, on the repeat's first row.
TEST(SongEvents, LoopEventFallsWhereTheFirstPassEnds) {
    for (const char* name : kSongs) {
        SCOPED_TRACE(name);
        Module* song = load_song_bytes(song_file(name));
        ASSERT_NE(song, nullptr);
        const int64_t length = song_duration_frames(song);
        ASSERT_TRUE(song_set_repeat(song, 1));
        const Rendered rendered = render_with_events(song, 4000);
        std::vector<SongEvent> loops;
        for (const SongEvent& e : rendered.events)
            if (e.kind == SONG_EVENT_LOOP) loops.push_back(e);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].frame, length);
        // The row event of the same row follows at the same frame.
        auto at = std::find_if(rendered.events.begin(), rendered.events.end(),
                               [](const SongEvent& e) { return e.kind == SONG_EVENT_LOOP; });
        ASSERT_NE(at + 1, rendered.events.end());
        EXPECT_EQ((at + 1)->frame, length);
        EXPECT_EQ((at + 1)->row, loops[0].row);
        song_free(song);
    }
}

// Taken in uneven pieces on another thread while the song renders: the same events.
TEST(SongEvents, TakenInPiecesOnAnotherThreadTheyAreTheSame) {
    Module* song = load_song_bytes(song_file("example/demo.xm"));
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_set_repeat(song, 0));
    const std::vector<SongEvent> at_once = render_with_events(song, 1 << 20, int64_t{1} << 40).events;
    ASSERT_GT(at_once.size(), 100u);

    song_take_events(song, nullptr, 0);
    ASSERT_TRUE(song_render_start(song));
    std::atomic<bool> done{false};
    std::vector<SongEvent> pieces;
    std::thread taker([&] {
        SongEvent buffer[7];
        int32_t size = 1;
        for (;;) {
            const bool last = done.load();
            const int32_t n = song_take_events(song, buffer, size);
            pieces.insert(pieces.end(), buffer, buffer + n);
            size = size % 7 + 1;
            if (last && n == 0) break;
        }
    });
    std::vector<int16_t> frames(2 * 333);
    while (song_render(song, frames.data(), 333, nullptr) > 0) {
    }
    done.store(true);
    taker.join();
    EXPECT_TRUE(same_events(pieces, at_once));
    song_free(song);
}

// Two short patterns of eight rows; every row has a note so that a jump is heard.
XmSong jump_song() {
    XmSong song;
    song.channel_count = 2;
    song.default_speed = 3;
    song.orders = {0, 1, 0, 1};
    for (int32_t p = 0; p < 2; p++) {
        XmPattern pattern;
        pattern.rows = 8;
        for (int32_t row = 0; row < 8; row++)
            xm_cell_at(pattern, 2, row, 0) = XmCell{static_cast<uint8_t>(40 + 12 * p + row), 1, 0, 0, 0};
        song.patterns.push_back(pattern);
    }
    XmSample sample;
    for (int32_t i = 0; i < 32; i++) sample.data.push_back(i < 16 ? 90 : -90);
    sample.loop_type = 1;
    sample.loop_length = 32;
    XmInstrument instrument;
    instrument.samples.push_back(sample);
    song.instruments.push_back(instrument);
    return song;
}

// A jump queued for the pattern's end: the row after the current pattern's last is the
// target's, and everything before it sounds as a plain render.
TEST(SongJump, QueuedForThePatternEndTheNextPatternIsTheTarget) {
    Module* song = load_song(jump_song());
    ASSERT_NE(song, nullptr);
    const Rendered plain = render_with_events(song, 1000, 44100 * 4);

    song_take_events(song, nullptr, 0);
    ASSERT_TRUE(song_render_start(song));
    std::vector<int16_t> frames(2 * 1000);
    std::vector<int16_t> heard;
    ASSERT_EQ(song_render(song, frames.data(), 1000, nullptr), 1000);  // in order 0, row 0
    heard.insert(heard.end(), frames.begin(), frames.end());
    EXPECT_FALSE(song_queue_jump(song, 4, 0, 1));  // order beyond the song
    EXPECT_FALSE(song_queue_jump(song, 1, 8, 1));  // row beyond the pattern
    EXPECT_FALSE(song_queue_jump(song, 1, 0, 2));
    EXPECT_FALSE(song_queue_jump(nullptr, 1, 0, 1));
    ASSERT_TRUE(song_queue_jump(song, 3, 5, 1));
    std::vector<SongEvent> events = take_all(song);
    for (int32_t i = 0; i < 60; i++) {
        ASSERT_EQ(song_render(song, frames.data(), 1000, nullptr), 1000);
        heard.insert(heard.end(), frames.begin(), frames.end());
        const std::vector<SongEvent> more = take_all(song);
        events.insert(events.end(), more.begin(), more.end());
    }
    std::vector<SongEvent> rows;
    for (const SongEvent& e : events)
        if (e.kind == SONG_EVENT_ROW) rows.push_back(e);
    ASSERT_GE(rows.size(), 10u);
    EXPECT_EQ(rows[7].order, 0);
    EXPECT_EQ(rows[7].row, 7);
    EXPECT_EQ(rows[8].order, 3);
    EXPECT_EQ(rows[8].row, 5);
    EXPECT_EQ(rows[9].order, 3);
    EXPECT_EQ(rows[9].row, 6);
    // Up to the jump's row the sound is the plain render's.
    const size_t before = static_cast<size_t>(rows[8].frame) * 2;
    ASSERT_LE(before, plain.frames.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + before, plain.frames.begin()));
    EXPECT_FALSE(std::equal(heard.begin() + before, heard.begin() + before + 2000, plain.frames.begin() + before));
    // A jump back to an order already played starts a new pass: it neither ends the song
    // nor counts as a repeat. The pass ends where the song wraps after its last order.
    std::vector<SongEvent> loops;
    for (const SongEvent& e : events)
        if (e.kind == SONG_EVENT_LOOP) loops.push_back(e);
    ASSERT_FALSE(loops.empty());
    EXPECT_EQ(loops[0].frame, rows[11].frame);
    EXPECT_EQ(loops[0].order, 0);
    song_free(song);
    Module* idle = load_song(jump_song());
    EXPECT_FALSE(song_queue_jump(idle, 1, 0, 0));  // neither playing nor rendering
    song_free(idle);
}

TEST(SongJump, QueuedForTheRowEndTheNextRowIsTheTarget) {
    Module* song = load_song(jump_song());
    ASSERT_NE(song, nullptr);
    song_take_events(song, nullptr, 0);
    ASSERT_TRUE(song_render_start(song));
    std::vector<int16_t> frames(2 * 1500);
    ASSERT_EQ(song_render(song, frames.data(), 1500, nullptr), 1500);  // row 0 of three ticks: 2646 frames
    ASSERT_TRUE(song_queue_jump(song, 1, 2, 0));
    ASSERT_EQ(song_render(song, frames.data(), 1500, nullptr), 1500);
    std::vector<SongEvent> rows;
    for (const SongEvent& e : take_all(song))
        if (e.kind == SONG_EVENT_ROW) rows.push_back(e);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].order, 1);
    EXPECT_EQ(rows[1].row, 2);
    EXPECT_EQ(rows[1].frame, 3 * 882);
    song_free(song);
}

// All channels at 1 change no byte; all at 0 are silence; one at 0.5 is quieter.
TEST(SongChannelVolume, OneIsExactZeroIsSilence) {
    for (const char* name : kSongs) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = song_file(name);
        Module* song = load_song_bytes(bytes);
        ASSERT_NE(song, nullptr);
        const std::vector<int16_t> plain = render_with_events(song, 4000, 44100 * 10).frames;
        Module* again = load_song_bytes(bytes);
        for (int32_t c = 0; c < 32; c++) ASSERT_TRUE(song_set_channel_volume(again, c, 1.0f));
        EXPECT_EQ(render_with_events(again, 4000, 44100 * 10).frames, plain);
        for (int32_t c = 0; c < 32; c++) ASSERT_TRUE(song_set_channel_volume(again, c, 0.0f));
        const std::vector<int16_t> muted = render_with_events(again, 4000, 44100 * 10).frames;
        EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](int16_t v) { return v == 0; }));
        song_free(song);
        song_free(again);
    }
    Module* song = load_song(jump_song());
    for (float bad : {-0.1f, 4.01f, NAN}) EXPECT_FALSE(song_set_channel_volume(song, 0, bad));
    EXPECT_FALSE(song_set_channel_volume(song, 32, 1.0f));
    EXPECT_FALSE(song_set_channel_volume(song, -1, 1.0f));
    EXPECT_FALSE(song_set_channel_volume(nullptr, 0, 1.0f));
    song_free(song);
}

// Tempo factor 2 halves the frames between rows; 1 changes no byte.
TEST(SongTempoFactor, TwoHalvesTheRowsOneIsExact) {
    for (const char* name : kSongs) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = song_file(name);
        Module* song = load_song_bytes(bytes);
        ASSERT_NE(song, nullptr);
        const Rendered plain = render_with_events(song, 4000, 44100 * 10);
        // A fresh load: set-finetune leaves its mark on the samples of a song that played.
        Module* again = load_song_bytes(bytes);
        ASSERT_TRUE(song_set_tempo_factor(again, 1.0));
        EXPECT_EQ(render_with_events(again, 4000, 44100 * 10).frames, plain.frames);
        song_free(again);
        const int64_t length = song_duration_frames(song);
        ASSERT_TRUE(song_set_tempo_factor(song, 2.0));
        EXPECT_EQ(song_duration_frames(song), length);  // the song's own length
        const Rendered fast = render_with_events(song, 4000, 44100 * 5);
        std::vector<int64_t> plain_rows, fast_rows;
        for (const SongEvent& e : plain.events)
            if (e.kind == SONG_EVENT_ROW) plain_rows.push_back(e.frame);
        for (const SongEvent& e : fast.events)
            if (e.kind == SONG_EVENT_ROW) fast_rows.push_back(e.frame);
        ASSERT_GT(fast_rows.size(), 20u);
        for (size_t i = 1; i < 20; i++) {
            const int64_t plain_gap = plain_rows[i] - plain_rows[i - 1];
            const int64_t fast_gap = fast_rows[i] - fast_rows[i - 1];
            // Each tick is its frames halved, truncated: a row of k ticks loses at most k frames.
            EXPECT_LE(std::abs(2 * fast_gap - plain_gap), 2 * 32) << "row " << i;
        }
        song_free(song);
    }
    Module* song = load_song(jump_song());
    for (double bad : {0.24, 4.01, 0.0, -1.0, double{NAN}}) EXPECT_FALSE(song_set_tempo_factor(song, bad));
    EXPECT_FALSE(song_set_tempo_factor(nullptr, 1.0));
    song_free(song);
}

// XM songs start at 100 percent; 0..200 are taken and kept for later plays, anything else
// leaves the separation as it was.
TEST(SongStereoSeparation, StartsAtTheFormatsOwnAndTakesZeroToTwoHundred) {
    Module* song = load_song_bytes(song_file("example/demo.xm"));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song_get_stereo_separation(song), 100);
    for (int32_t percent : {0, 37, 200}) {
        EXPECT_TRUE(song_set_stereo_separation(song, percent));
        EXPECT_EQ(song_get_stereo_separation(song), percent);
    }
    for (int32_t bad : {-1, 201, INT32_MIN, INT32_MAX}) EXPECT_FALSE(song_set_stereo_separation(song, bad)) << bad;
    EXPECT_EQ(song_get_stereo_separation(song), 200);
    ASSERT_TRUE(song_render_start(song));
    EXPECT_EQ(song_get_stereo_separation(song), 200);
    EXPECT_FALSE(song_set_stereo_separation(nullptr, 100));
    EXPECT_EQ(song_get_stereo_separation(nullptr), -1);
    song_free(song);
}

// One channel, a note every row of three ticks, the sample panned to one side: one side is
// silent. Set to 0 while rendering, the silent side sounds from the first tick the render has
// not yet reached, within a row (ticks of 882 frames; three 884-frame blocks are rendered
// when the change comes, so the tick starting at 4 * 882), and once the change's ramp is
// over both sides carry the same sound but for the gains' rounding.
TEST(SongStereoSeparation, AChangeWhileRenderingIsHeardFromTheNextTick) {
    XmSong xm = jump_song();
    xm.instruments[0].samples[0].pan = 255;
    for (int32_t percent : {100, 0}) {
        SCOPED_TRACE(percent);
        Module* song = load_song(xm);
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(song_render_start(song));
        std::vector<float> heard(2 * 6000);
        ASSERT_EQ(song_render_float(song, heard.data(), 2000, nullptr), 2000);
        ASSERT_TRUE(song_set_stereo_separation(song, percent));
        ASSERT_EQ(song_render_float(song, heard.data() + 4000, 4000, nullptr), 4000);
        // The silent side: the right one, as the pan's gains have it.
        for (int32_t f = 0; f < 3528; f++) ASSERT_EQ(heard[2 * f + 1], 0.0f) << "frame " << f;
        int32_t first = -1;
        for (int32_t f = 3528; f < 6000 && first < 0; f++)
            if (heard[2 * f + 1] != 0.0f) first = f;
        if (percent == 100) {
            EXPECT_EQ(first, -1);
        } else {
            EXPECT_EQ(first, 3528 + 1);  // the ramp's first frame still has the old gain, 0
            double left = 0, difference = 0;
            for (int32_t f = 3528 + 256; f < 6000; f++) {
                left += std::fabs(heard[2 * f]);
                difference += std::fabs(heard[2 * f] - heard[2 * f + 1]);
            }
            EXPECT_GT(left, 100.0);
            EXPECT_LT(difference, left / 50);  // the gains of pan 128: 128/255 and 127/255
        }
        song_free(song);
    }
}

// The state of each channel: its level against the peak of that channel rendered alone,
// block by block, wherever that peak is above -40 dB. The level is the largest magnitude
// each of the channel's two voices mixed: it is never more than 1 dB below the true peak,
// and within 1 dB of it in at least 99.5 % of blocks. The others are blocks where a note's
// fade-out overlaps the next note: their sum may be quieter than the louder of the two.
TEST(SongChannelState, LevelIsWithinOneDecibelOfTheChannelAlone) {
    for (const char* name : kSongs) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = song_file(name);
        Module* song = load_song_bytes(bytes);
        ASSERT_NE(song, nullptr);
        ChannelState state{};
        EXPECT_FALSE(song_get_channel_state(song, 0, &state));  // idle: nothing to tell
        SongInfo info{};
        ASSERT_TRUE(song_get_info(song, &info));
        constexpr int32_t kBlocks = 400;
        // Levels of every channel, block by block, from one render of the whole song.
        std::vector<std::vector<ChannelState>> levels(kBlocks);
        ASSERT_TRUE(song_render_start(song));
        std::vector<float> block(2 * kBlockFrames);
        for (int32_t b = 0; b < kBlocks; b++) {
            ASSERT_EQ(song_render_float(song, block.data(), kBlockFrames, nullptr), kBlockFrames);
            for (int32_t c = 0; c < info.channels; c++) {
                ASSERT_TRUE(song_get_channel_state(song, c, &state));
                EXPECT_GE(state.volume, 0);
                EXPECT_LE(state.volume, 64);
                EXPECT_LE(state.note, 96);
                levels[b].push_back(state);
            }
        }
        EXPECT_FALSE(song_get_channel_state(song, info.channels, &state));
        song_free(song);

        int32_t compared = 0;
        int32_t within = 0;
        double worst = 0;
        for (int32_t c = 0; c < info.channels; c++) {
            Module* alone = load_song_bytes(bytes);
            for (int32_t other = 0; other < 32; other++)
                ASSERT_TRUE(song_set_channel_volume(alone, other, other == c ? 1.0f : 0.0f));
            ASSERT_TRUE(song_render_start(alone));
            for (int32_t b = 0; b < kBlocks; b++) {
                ASSERT_EQ(song_render_float(alone, block.data(), kBlockFrames, nullptr), kBlockFrames);
                float peak[2] = {0, 0};
                for (int32_t i = 0; i < 2 * kBlockFrames; i++) peak[i % 2] = std::max(peak[i % 2], std::fabs(block[i]));
                const float estimate[2] = {levels[b][c].level_left, levels[b][c].level_right};
                for (int32_t side = 0; side < 2; side++) {
                    if (peak[side] <= 0.01f) continue;  // -40 dB
                    compared++;
                    const double db = 20 * std::log10(estimate[side] / peak[side]);
                    worst = std::max(worst, std::fabs(db));
                    within += std::fabs(db) <= 1.0;
                    EXPECT_GE(db, -1.0) << "channel " << c << " block " << b << " side " << side;
                }
            }
            song_free(alone);
        }
        EXPECT_GT(compared, 100);
        EXPECT_GE(within, compared * 995 / 1000) << "worst " << worst << " dB";
    }
}

}  // namespace

}  // namespace traklet_internal
