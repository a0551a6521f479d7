// Offline rendering gives the stream the device would play, byte for byte and block for
// block, however the caller splits the frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "fake_device.h"
#include "song_fixture.h"
#include "output/output.h"
#include "output/status.h"
#include "player/player.h"
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

constexpr int32_t kRingBlocks = kBlockCount;
constexpr int32_t kStreamBlocks = 200;  // the prefill and one more pass of the ring

struct Capture {
    std::vector<int16_t> frames;         // kStreamBlocks blocks, stereo
    std::vector<RenderStatus> statuses;  // one per block
};

// A looped square wave instrument; `sixteen_bit` also exercises the other sample width.
XmInstrument square_instrument(int32_t half, bool sixteen_bit) {
    XmSample sample;
    const int32_t high = sixteen_bit ? 9000 : 90;
    for (int i = 0; i < 2 * half; i++) sample.data.push_back(i < half ? high : -high);
    sample.sixteen_bit = sixteen_bit;
    sample.loop_type = 1;
    sample.loop_length = static_cast<uint32_t>(2 * half);
    XmInstrument instrument;
    instrument.samples.push_back(sample);
    return instrument;
}

XmSong tone_song(int32_t bpm) {
    XmSong song;
    song.channel_count = 2;
    song.default_bpm = bpm;
    song.orders = {0};
    XmPattern pattern;
    xm_cell_at(pattern, 2, 0, 0) = XmCell{49, 1, 0, 0, 0};
    song.patterns.push_back(pattern);
    song.instruments.push_back(square_instrument(32, false));
    return song;
}

// Several orders, tempo and speed changes, a pattern break, slides and a key-off: ticks
// fall at shifting places within blocks and the position moves on.
XmSong busy_song() {
    XmSong song;
    song.channel_count = 4;
    song.default_speed = 3;
    song.default_bpm = 140;
    song.orders = {0, 1, 0, 1};
    song.restart_position = 1;
    XmPattern first;
    first.rows = 16;
    xm_cell_at(first, 4, 0, 0) = XmCell{49, 1, 0, 0x0F, 99};          // tempo 99
    xm_cell_at(first, 4, 0, 1) = XmCell{56, 2, 0x30, 0x00, 0x37};     // arpeggio
    xm_cell_at(first, 4, 4, 0) = XmCell{61, 1, 0, 0x03, 0x20};        // tone portamento
    xm_cell_at(first, 4, 6, 2) = XmCell{37, 2, 0, 0x04, 0x46};        // vibrato
    xm_cell_at(first, 4, 8, 1) = XmCell{97, 0, 0, 0x0F, 201};         // key-off, tempo 201
    xm_cell_at(first, 4, 10, 3) = XmCell{44, 1, 0, 0x0F, 5};          // speed 5
    xm_cell_at(first, 4, 12, 0) = XmCell{0, 0, 0, 0x0D, 0x04};        // break to row 4
    song.patterns.push_back(first);
    XmPattern second;
    second.rows = 8;
    xm_cell_at(second, 4, 0, 0) = XmCell{25, 2, 0, 0x01, 0x08};       // slide up
    xm_cell_at(second, 4, 3, 1) = XmCell{68, 1, 0x20, 0x0A, 0x02};    // volume slide
    xm_cell_at(second, 4, 5, 2) = XmCell{49, 2, 0, 0x0F, 0x40};       // tempo 64
    song.patterns.push_back(second);
    song.instruments.push_back(square_instrument(16, false));
    song.instruments.push_back(square_instrument(50, true));
    return song;
}

void copy_status(int32_t block, RenderStatus& status) {
    const BlockStatus& entry = streaming_engine.load()->output->status[block];
    status.order = entry.order.load();
    status.row = entry.row.load();
    status.time_ms = entry.time_ms.load();
}

bool wait_for_status_block(int32_t block) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (streaming_engine.load()->output->status_block.load() != block) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the device would play: the prefilled ring, then the blocks the streaming thread
// writes behind the play position, taken from the ring once it has rendered them.
Capture stream(Module* song) {
    Capture capture;
    capture.frames.resize(static_cast<size_t>(kStreamBlocks) * kBlockFrames * 2);
    capture.statuses.resize(kStreamBlocks);
    fake_device_clear();
    EXPECT_TRUE(song_play(song));
    auto take = [&](int32_t first_ring_block, int32_t count, int32_t stream_block) {
        for (int32_t k = 0; k < count; k++) {
            const int32_t ring_block = first_ring_block + k;
            memcpy(&capture.frames[static_cast<size_t>(stream_block + k) * kBlockFrames * 2],
                   fake_device_log().ring + static_cast<size_t>(ring_block) * kBlockFrames * 2,
                   kBlockFrames * 4);
            copy_status(ring_block, capture.statuses[stream_block + k]);
        }
    };
    take(0, kRingBlocks, 0);
    // Half a ring played: blocks 0..49 re-rendered, then the other half.
    fake_device_set_position(uint64_t{kBlockFrames} * 4 * 50);
    EXPECT_TRUE(wait_for_status_block(50));
    take(0, 50, 100);
    fake_device_set_position(uint64_t{kBlockFrames} * 4 * kRingBlocks);
    EXPECT_TRUE(wait_for_status_block(0));
    take(50, 50, 150);
    song_stop(song);
    fake_device_clear();
    return capture;
}

std::vector<Module*> test_songs() {
    std::vector<Module*> songs = {load_song(tone_song(125)), load_song(tone_song(255)),
                                  load_song(busy_song())};
    // A real song when the shared files are at hand.
    const std::filesystem::path real =
        std::filesystem::path(TRAKLET_SHARED_DIR) / "xm/songs/milky_milky.xm";
    std::ifstream file(real, std::ios::binary);
    if (file) {
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        songs.push_back(load_song_bytes(bytes));
    }
    return songs;
}

TEST(OfflineRender, MatchesTheStreamedBlocksForAnyCallSize) {
    for (Module* song : test_songs()) {
        ASSERT_NE(song, nullptr);
        const Capture streamed = stream(song);
        const int32_t total = kStreamBlocks * kBlockFrames;
        for (int32_t call : {1, 884, 1000, 100000}) {
            SCOPED_TRACE(testing::Message() << "song " << song << ", " << call << " frames a call");
            ASSERT_TRUE(song_render_start(song));
            std::vector<int16_t> frames(streamed.frames.size(), 0x5555);
            int32_t done = 0;
            while (done < total) {
                const int32_t want = std::min(call, total - done);
                RenderStatus status{-1, -1, 0};
                ASSERT_EQ(song_render(song, &frames[static_cast<size_t>(done) * 2], want, &status), want);
                done += want;
                // The status is that of the block holding the last frame written.
                const RenderStatus& block = streamed.statuses[(done - 1) / kBlockFrames];
                ASSERT_EQ(status.order, block.order) << "at frame " << done;
                ASSERT_EQ(status.row, block.row) << "at frame " << done;
                ASSERT_EQ(status.time_ms, block.time_ms) << "at frame " << done;
            }
            for (int32_t b = 0; b < kStreamBlocks; b++) {
                const size_t at = static_cast<size_t>(b) * kBlockFrames * 2;
                ASSERT_EQ(0, memcmp(&frames[at], &streamed.frames[at], kBlockFrames * 4)) << "block " << b;
            }
            EXPECT_TRUE(song_stop(song));
        }
        song_free(song);
    }
}

TEST(OfflineRender, TheStreamHeldSoundAndMovedThroughTheSong) {
    // Guards the comparison above against two equally silent or frozen streams.
    Module* song = load_song(busy_song());
    ASSERT_NE(song, nullptr);
    const Capture streamed = stream(song);
    int32_t loud = 0;
    for (int16_t v : streamed.frames) loud += v != 0;
    EXPECT_GT(loud, kStreamBlocks * kBlockFrames);
    EXPECT_NE(streamed.statuses.front().order, streamed.statuses.back().order);
    EXPECT_GT(streamed.statuses.back().time_ms, 3000u);
    song_free(song);
}

// The streaming song cannot also render offline; another song renders on its own engine,
// byte for byte as it would alone, while the first plays on undisturbed.
TEST(OfflineRender, RefusesTheStreamingSongAndRendersAnotherBesideIt) {
    fake_device_clear();
    Module* song = load_song(tone_song(125));
    Module* other = load_song(busy_song());
    ASSERT_NE(song, nullptr);
    ASSERT_NE(other, nullptr);
    constexpr int32_t kFrames = 20000;
    std::vector<int16_t> alone(kFrames * 2);
    ASSERT_TRUE(song_render_start(other));
    ASSERT_EQ(song_render(other, alone.data(), kFrames, nullptr), kFrames);
    ASSERT_TRUE(song_stop(other));

    ASSERT_TRUE(song_play(song));
    int16_t frames[16];
    EXPECT_FALSE(song_render_start(song));
    EXPECT_EQ(song_render(song, frames, 8, nullptr), 0);
    ASSERT_TRUE(song_render_start(other));
    std::vector<int16_t> beside(kFrames * 2);
    // Half now, half after the streaming thread has rendered blocks of its own.
    ASSERT_EQ(song_render(other, beside.data(), kFrames / 2, nullptr), kFrames / 2);
    fake_device_set_position(uint64_t{kBlockFrames} * 4 * 3);
    EXPECT_TRUE(wait_for_status_block(3));
    ASSERT_EQ(song_render(other, &beside[kFrames], kFrames / 2, nullptr), kFrames / 2);
    EXPECT_EQ(0, memcmp(alone.data(), beside.data(), alone.size() * 2));

    // Ending and freeing the render leaves the stream alone.
    EXPECT_TRUE(song_stop(other));
    song_free(other);
    EXPECT_EQ(fake_device_log().calls, "open start");
    ASSERT_NE(streaming_engine.load(), nullptr);
    EXPECT_EQ(streaming_engine.load()->song, song);
    EXPECT_TRUE(streaming_engine.load()->output->thread.joinable());
    // The thread still follows the device.
    fake_device_set_position(uint64_t{kBlockFrames} * 4 * 7);
    EXPECT_TRUE(wait_for_status_block(7));
    song_free(song);
    EXPECT_EQ(streaming_engine.load(), nullptr);
    fake_device_clear();
}

int32_t replaced_ticks = 0;
void counting_tick(Engine*) { replaced_ticks++; }

bool all_silent(const int16_t* frames, int32_t count) {
    for (int32_t i = 0; i < count * 2; i++)
        if (frames[i] != 0) return false;
    return true;
}

// The loader leaves the tick handler empty: a start installs the sequencer, and a handler
// a tool put in its place stays through later starts.
TEST(OfflineRender, StartInstallsTheSequencerAndKeepsAReplacedTickHandler) {
    fake_device_clear();
    Module* song = load_song(tone_song(125));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->tick_handler, nullptr);
    int16_t frames[2000];
    ASSERT_TRUE(song_render_start(song));
    EXPECT_EQ(song->tick_handler, &player_tick);
    EXPECT_EQ(song_render(song, frames, 1000, nullptr), 1000);
    EXPECT_FALSE(all_silent(frames, 1000));  // row 0's note sounds

    song->tick_handler = counting_tick;
    replaced_ticks = 0;
    ASSERT_TRUE(song_render_start(song));
    EXPECT_EQ(song->tick_handler, &counting_tick);
    EXPECT_EQ(song_render(song, frames, 1000, nullptr), 1000);
    EXPECT_GE(replaced_ticks, 2);  // ticks at frames 0 and 882 at least; no sequencer, no note
    EXPECT_TRUE(all_silent(frames, 1000));
    song_free(song);
    fake_device_clear();
}

TEST(OfflineRender, RendersOnlyTheStartedSongUntilStopped) {
    fake_device_clear();
    Module* song = load_song(tone_song(125));
    Module* other = load_song(tone_song(125));
    ASSERT_NE(song, nullptr);
    int16_t first[2000];
    int16_t again[2000];
    EXPECT_FALSE(song_render_start(nullptr));
    EXPECT_EQ(song_render(song, first, 1000, nullptr), 0);  // not started

    ASSERT_TRUE(song_render_start(song));
    EXPECT_EQ(song_render(other, first, 1000, nullptr), 0);
    EXPECT_EQ(song_render(nullptr, first, 1000, nullptr), 0);
    EXPECT_EQ(song_render(song, nullptr, 1000, nullptr), 0);
    EXPECT_EQ(song_render(song, first, 0, nullptr), 0);
    EXPECT_EQ(song_render(song, first, 1000, nullptr), 1000);
    EXPECT_EQ(fake_device_log().calls, "");  // no device, no thread
    EXPECT_EQ(streaming_engine.load(), nullptr);

    // Starting again goes back to the song's beginning.
    ASSERT_TRUE(song_render_start(song));
    EXPECT_EQ(song_render(song, again, 1000, nullptr), 1000);
    EXPECT_EQ(0, memcmp(first, again, sizeof(first)));

    EXPECT_TRUE(song_stop(song));
    EXPECT_EQ(song_render(song, again, 1000, nullptr), 0);
    EXPECT_EQ(song->engine, nullptr);  // ring, mix buffer and status went with it

    // Streaming after an offline render starts from the beginning too, and ends the render.
    ASSERT_TRUE(song_render_start(song));
    EXPECT_EQ(song_render(song, again, 500, nullptr), 500);
    ASSERT_TRUE(song_play(song));
    EXPECT_EQ(0, memcmp(first, fake_device_log().ring, sizeof(first)));
    EXPECT_EQ(song_render(song, again, 1000, nullptr), 0);
    song_free(song);  // stops the streaming
    EXPECT_EQ(fake_device_log().open_devices, 0);

    // Freeing the song being rendered releases the render.
    ASSERT_TRUE(song_render_start(other));
    EXPECT_NE(other->engine, nullptr);
    song_free(other);  // the allocator's checks (ASan) see the engine released
    EXPECT_EQ(streaming_engine.load(), nullptr);
    fake_device_clear();
}

}  // namespace

}  // namespace traklet_internal
