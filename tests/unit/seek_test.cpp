// Seeking: a song moved to a place goes on with the very bytes a play from its start gives
// there, offline and while streaming; pausing stops the device where it is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "fake_device.h"
#include "output/output.h"
#include "song_fixture.h"
#include "traklet.h"
#include "xm_writer.h"

namespace traklet_internal {

namespace {

constexpr int32_t kBlock = 884;
constexpr int64_t kRowFrames = 6 * 882;  // speed 6 at 125 BPM

// Four orders of 16 rows: notes on two instruments with a looped and a ping-pong sample,
// volume and panning envelopes, vibrato, slides, a global volume slide and a set-finetune
// (which changes the sample's later notes for the rest of the play), so that a seek has
// sequencer, envelope, voice and sample state to get right.
XmSong busy_song() {
    XmSong song;
    song.channel_count = 3;
    song.orders = {0, 1, 2, 3};
    for (int32_t p = 0; p < 4; p++) {
        XmPattern pattern;
        pattern.rows = 16;
        for (int32_t row = 0; row < 16; row += 3) {
            const uint8_t note = static_cast<uint8_t>(40 + (row * 5 + p * 7) % 30);
            xm_cell_at(pattern, 3, row, row % 3) =
                XmCell{note, static_cast<uint8_t>(1 + (row + p) % 2), 0, 0x04, 0x38};
        }
        xm_cell_at(pattern, 3, 7, 1) = XmCell{0, 0, 0x65, 0x0A, 0x02};
        xm_cell_at(pattern, 3, 9, 2) = XmCell{97, 0, 0, 0, 0};  // key-off: the envelope releases
        if (p == 2) xm_cell_at(pattern, 3, 4, 0) = XmCell{0, 0, 0, 0x11, 0x04};  // global slide down
        if (p == 1) xm_cell_at(pattern, 3, 10, 2) = XmCell{45, 1, 0, 0x0E, 0x5B};  // set-finetune
        song.patterns.push_back(pattern);
    }
    for (int32_t i = 0; i < 2; i++) {
        XmInstrument instrument;
        XmSample sample;
        for (int32_t k = 0; k < 300; k++) sample.data.push_back((k * (i + 3)) % 120 - 60);
        sample.loop_type = i == 0 ? 1 : 2;
        sample.loop_start = 50;
        sample.loop_length = 200;
        instrument.volume_envelope.points = {{0, 64}, {8, 20}, {30, 50}, {60, 0}};
        instrument.volume_envelope.sustain = 2;
        instrument.volume_envelope.flags = 1 | 2;
        instrument.panning_envelope.points = {{0, 0}, {20, 64}};
        instrument.panning_envelope.flags = 1;
        instrument.fadeout = 300;
        instrument.samples.push_back(sample);
        song.instruments.push_back(instrument);
    }
    return song;
}

std::vector<Module*> test_songs() {
    std::vector<Module*> songs = {load_song(busy_song())};
    const std::filesystem::path dir = std::filesystem::path(TRAKLET_SHARED_DIR) / "xm/songs";
    for (const char* name : {"milky_milky.xm", "env.xm", "amiga.xm"}) {
        std::ifstream file(dir / name, std::ios::binary);
        if (!file) continue;
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        songs.push_back(load_song_bytes(bytes));
    }
    return songs;
}

std::vector<int16_t> render_frames(Module* song, int64_t frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    EXPECT_EQ(song_render(song, out.data(), static_cast<int32_t>(frames), nullptr), frames);
    return out;
}

// Frames of a straight render from `from` on.
bool equals_straight(const std::vector<int16_t>& straight, int64_t from, const std::vector<int16_t>& got) {
    return from * 2 + static_cast<int64_t>(got.size()) <= static_cast<int64_t>(straight.size()) &&
           std::memcmp(&straight[static_cast<size_t>(from) * 2], got.data(), got.size() * 2) == 0;
}

TEST(Seek, ByTimeGoesOnWithTheBytesOfAStraightPlay) {
    constexpr int64_t kStraight = 44100 * 14;
    constexpr int64_t kAfter = 44100 * 2;
    for (Module* song : test_songs()) {
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(song_render_start(song));
        const std::vector<int16_t> straight = render_frames(song, kStraight);
        int32_t loud = 0;
        for (int16_t v : straight) loud += v != 0;
        EXPECT_GT(loud, kStraight / 4) << "a silent song would prove nothing";

        // Forward from the start, back after having played on, a whole block, block 0: a play
        // that went past the set-finetune leaves nothing behind for a later play.
        ASSERT_TRUE(song_render_start(song));
        (void)render_frames(song, 3000);
        for (int64_t ms : {int64_t{7321}, int64_t{2000}, int64_t{11000}, int64_t{0}, int64_t{40}}) {
            SCOPED_TRACE(testing::Message() << "song " << song << ", " << ms << " ms");
            ASSERT_TRUE(song_seek_ms(song, ms));
            const int64_t block_start = ms * 44100 / 1000 / kBlock * kBlock;
            RenderStatus status{};
            std::vector<int16_t> got(static_cast<size_t>(kAfter) * 2);
            ASSERT_EQ(song_render(song, got.data(), static_cast<int32_t>(kAfter), &status), kAfter);
            EXPECT_TRUE(equals_straight(straight, block_start, got));
            EXPECT_EQ(status.time_ms, static_cast<uint32_t>((block_start + kAfter + kBlock - 1) / kBlock *
                                                            kBlock * 1000 / 44100));
        }
        song_free(song);
    }
}

TEST(Seek, ByOrderAndRowLandsOnTheBlockWhereTheRowStarts) {
    Module* song = load_song(busy_song());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_render_start(song));
    const std::vector<int16_t> straight = render_frames(song, 64 * kRowFrames);
    struct Case {
        int32_t order, row;
    };
    for (const Case c : {Case{2, 5}, Case{0, 0}, Case{3, 15}, Case{1, 0}, Case{0, 9}}) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << ", row " << c.row);
        ASSERT_TRUE(song_seek_order(song, c.order, c.row));
        const int64_t row_start = (16 * c.order + c.row) * kRowFrames;
        const int64_t block_start = row_start / kBlock * kBlock;
        const std::vector<int16_t> got = render_frames(song, 64 * kRowFrames - row_start - kBlock);
        EXPECT_TRUE(equals_straight(straight, block_start, got));
    }
    // Rows the song never reaches, orders beyond it, and songs not playing.
    EXPECT_FALSE(song_seek_order(song, 0, 16));
    EXPECT_FALSE(song_seek_order(song, 4, 0));
    EXPECT_FALSE(song_seek_order(song, -1, 0));
    EXPECT_FALSE(song_seek_ms(song, -1));
    EXPECT_FALSE(song_seek_ms(nullptr, 0));
    EXPECT_FALSE(song_seek_order(nullptr, 0, 0));
    ASSERT_TRUE(song_stop(song));
    EXPECT_FALSE(song_seek_ms(song, 1000));
    EXPECT_FALSE(song_seek_order(song, 1, 0));
    song_free(song);
}

// A seek near the end of a song played once through ends it where a straight play ends.
TEST(Seek, NearTheEndStillEndsWhereTheSongEnds) {
    Module* song = load_song(busy_song());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_set_repeat(song, 0));
    ASSERT_TRUE(song_render_start(song));
    ASSERT_TRUE(song_seek_order(song, 3, 14));
    std::vector<int16_t> frames(20000 * 2);
    const int64_t end = 64 * kRowFrames;
    const int64_t from = (16 * 3 + 14) * kRowFrames / kBlock * kBlock;
    EXPECT_EQ(song_render(song, frames.data(), 20000, nullptr), end - from);
    EXPECT_TRUE(song_is_finished(song));
    song_free(song);
}

template <typename Ready>
bool wait_until(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Song time in the status of ring block `block`: what the device hears there.
uint32_t ring_block_time(int32_t block) {
    return streaming_engine.load()->output->status[block].time_ms.load();
}

TEST(StreamingSeek, TheThreadRendersTheRestOfTheRingFromTheNewPlace) {
    fake_device_clear();
    Module* song = load_song(busy_song());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_play(song));
    fake_device_set_position(uint64_t{kBlock} * 4 * 5);
    ASSERT_TRUE(wait_until([&] { return song_get_time(song) == 5 * 20 + 20; }));  // entry 5: 120 ms

    ASSERT_TRUE(song_seek_ms(song, 10000));
    const int64_t block = int64_t{10000} * 44100 / 1000 / kBlock;  // 498
    const auto time_after = [](int64_t blocks) { return static_cast<uint32_t>(blocks * kBlock * 1000 / 44100); };
    // Landed: the block after the one being heard is the first from the new place.
    ASSERT_TRUE(wait_until([&] { return ring_block_time(6) == time_after(block + 1); }));
    fake_device_set_position(uint64_t{kBlock} * 4 * 7);
    EXPECT_TRUE(wait_until([&] { return song_get_time(song) == time_after(block + 2); })) << song_get_time(song);

    // And by order: the status reports the row's order.
    ASSERT_TRUE(song_seek_order(song, 3, 0));
    ASSERT_TRUE(wait_until([&] { return streaming_engine.load()->output->status[8].order.load() == 3; }));
    fake_device_set_position(uint64_t{kBlock} * 4 * 9);
    EXPECT_TRUE(wait_until([&] { return song_get_order(song) == 3; }));
    song_free(song);
    fake_device_clear();
}

// A seek whose fast-forward takes far longer than the ring lasts (a song of 3-frame ticks,
// minutes ahead): the device, moving at about six times real speed, enters only blocks rendered
// since it last left them, and the song lands where it was sent.
TEST(StreamingSeek, ALongSeekNeverLeavesTheDeviceAStaleBlock) {
    fake_device_clear();
    std::ifstream file(std::filesystem::path(TRAKLET_SOURCE_DIR) /
                           "tests/fuzz/regressions/seek-through-3-frame-ticks-of-a-silent-song.xm",
                       std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    Module* song = load_song_bytes(bytes);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_set_repeat(song, -1));
    ASSERT_TRUE(song_play(song));
    constexpr int32_t kRing = 100;
    constexpr int64_t kTargetMs = 10 * 60 * 1000;
    const uint32_t target_time = static_cast<uint32_t>(kTargetMs * 44100 / 1000 / kBlock * kBlock * 1000 / 44100);
    // What each ring block held when the device last entered it.
    std::vector<uint32_t> heard(kRing);
    for (int32_t b = 0; b < kRing; b++) heard[static_cast<size_t>(b)] = ring_block_time(b);
    ASSERT_TRUE(song_seek_ms(song, kTargetMs));
    uint64_t position = 0;
    int32_t stale = 0;
    bool landed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int64_t step = 1; !landed || step < 2 * kRing; step++) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the seek never landed";
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        position += uint64_t{kBlock} * 4;
        fake_device_set_position(position);
        const int32_t block = static_cast<int32_t>(step % kRing);
        const uint32_t now = ring_block_time(block);
        if (step >= kRing && now == heard[static_cast<size_t>(block)]) stale++;
        heard[static_cast<size_t>(block)] = now;
        landed = landed || now >= target_time;
    }
    EXPECT_EQ(stale, 0);
    song_free(song);
    fake_device_clear();
}

TEST(StreamingPause, PausesAndResumesTheDeviceOfTheStreamingSongOnly) {
    fake_device_clear();
    Module* song = load_song(busy_song());
    Module* other = load_song(busy_song());
    ASSERT_NE(song, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(song_pause(song));  // not playing
    ASSERT_TRUE(song_play(song));
    EXPECT_FALSE(song_pause(other));
    EXPECT_FALSE(song_pause(nullptr));
    EXPECT_FALSE(song_resume(nullptr));
    EXPECT_FALSE(song_is_paused(song));
    ASSERT_TRUE(song_pause(song));
    ASSERT_TRUE(song_pause(song));  // once is enough for the device
    EXPECT_TRUE(song_is_paused(song));
    EXPECT_EQ(fake_device_log().calls, "open start pause");
    ASSERT_TRUE(song_resume(song));
    ASSERT_TRUE(song_resume(song));
    EXPECT_FALSE(song_is_paused(song));
    EXPECT_EQ(fake_device_log().calls, "open start pause resume");
    // Stopping a paused song stops it as any other.
    ASSERT_TRUE(song_pause(song));
    ASSERT_TRUE(song_stop(song));
    EXPECT_EQ(fake_device_log().calls, "open start pause resume pause reset close");
    EXPECT_FALSE(song_is_paused(song));
    EXPECT_FALSE(song_resume(song));
    song_free(song);
    song_free(other);
    fake_device_clear();
}

}  // namespace

}  // namespace traklet_internal
