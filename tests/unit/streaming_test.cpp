// Playback through the fake device: song_play, the streaming thread, song_stop, the getters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fake_device.h"
#include "song_fixture.h"
#include "mixer/mixer.h"
#include "output/output.h"
#include "player/player.h"
#include "stream/stream.h"
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

TEST(StreamingClip, RoundsHalvesToEvenAndClamps) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {0.5f, 0},         {1.5f, 2},          {2.5f, 2},        {-0.5f, 0},
        {-1.5f, -2},       {-2.5f, -2},        {0.49f, 0},       {-7.6f, -8},
        {32766.5f, 32766}, {32767.5f, 32767},  {40000.0f, 32767}, {-32768.5f, -32768},
        {-40000.0f, -32768}, {std::numeric_limits<float>::infinity(), 32767},
    };
    for (const Case& c : cases) {
        // Left and right alike: the same value in both halves of one frame.
        const float frame[2] = {c.in, c.in};
        int16_t out[2] = {123, 123};
        mixer_clip_to_16bit(out, frame, 1);
        EXPECT_EQ(out[0], c.out) << c.in;
        EXPECT_EQ(out[1], c.out) << c.in;
    }
}

TEST(StreamingClip, ConvertsTwoValuesPerFrameAndIgnoresEmptyCalls) {
    const float source[6] = {1.0f, -2.0f, 3.0f, -4.0f, 5.0f, -6.0f};
    int16_t out[6] = {9, 9, 9, 9, 9, 9};
    mixer_clip_to_16bit(out, source, 2);
    const int16_t expected[6] = {1, -2, 3, -4, 9, 9};
    EXPECT_EQ(0, memcmp(out, expected, sizeof(out)));

    mixer_clip_to_16bit(out, source, 0);
    mixer_clip_to_16bit(out, source, -1);
    mixer_clip_to_16bit(nullptr, source, 2);
    mixer_clip_to_16bit(out, nullptr, 2);
    EXPECT_EQ(0, memcmp(out, expected, sizeof(out)));
}

// Blocks of 20 ms rounded up to a multiple of 4 frames; ramps of rate * 128 / 44100 frames.
TEST(StreamingSizes, FollowTheRate) {
    struct Case {
        int32_t rate;
        int32_t block;
        int32_t ramp;
    };
    const Case cases[] = {{8000, 160, 23},   {22050, 444, 64},   {32000, 640, 92},  {44100, 884, 128},
                          {48000, 960, 139}, {96000, 1920, 278}, {192000, 3840, 557}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(mixer_block_frames(c.rate), c.block);
        Mixer mixer;
        mixer_reset(&mixer, c.rate);
        EXPECT_EQ(mixer.ramp_frames, c.ramp);
        EXPECT_EQ(mixer.ramp_reciprocal, 1.0f / static_cast<float>(c.ramp));
    }
    EXPECT_EQ(kBlockCount, 100);
    EXPECT_EQ(kRingFrames, 88400);
}

TEST(StreamingSizes, BytePositionMapsToTheBlockBeingPlayed) {
    struct Case {
        uint64_t bytes;
        int32_t block;
    };
    const Case cases[] = {
        {0, 0},       {3535, 0},      {3536, 1},     {3537, 1},
        {353599, 99}, {353600, 0},    {353600 + 3536 * 37, 37},
        // Counted across passes, past what 32 bits hold: frame 35674 of the ring.
        {(uint64_t{1} << 32) + 1000, 40},
    };
    for (const Case& c : cases) EXPECT_EQ(output_playing_block(c.bytes, kBlockFrames), c.block) << c.bytes;
}

// One channel playing a looped square wave from row 0, so the ring holds sound.
XmSong tone_song(int32_t bpm) {
    XmSong song;
    song.channel_count = 2;
    song.default_speed = 6;
    song.default_bpm = bpm;
    song.orders = {0};
    XmPattern pattern;
    xm_cell_at(pattern, song.channel_count, 0, 0) = XmCell{49, 1, 0, 0, 0};
    song.patterns.push_back(pattern);
    XmSample sample;
    for (int i = 0; i < 64; i++) sample.data.push_back(i < 32 ? 100 : -100);
    sample.loop_type = 1;
    sample.loop_length = 64;
    XmInstrument instrument;
    instrument.samples.push_back(sample);
    song.instruments.push_back(instrument);
    return song;
}

// Tick handler that notes which block each tick ran in, then runs the sequencer. The
// counts are written by whichever thread renders; tests read them only while the streaming
// thread has nothing to render or after it has been joined.
std::vector<int32_t> ticks_in_block;
int32_t tick_count = 0;

void counting_tick(Engine* engine) {
    const int32_t fill_block = engine->output->fill_block;
    if (fill_block < static_cast<int32_t>(ticks_in_block.size())) ticks_in_block[fill_block]++;
    tick_count++;
    player_tick(engine);
}

// Waits until the streaming thread has advanced the status to `block`, polling the getters
// meanwhile as a console would. The deadline only keeps a broken build from hanging.
bool wait_for_status_block(Module* song, int32_t block) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (streaming_engine.load()->output->status_block.load() != block) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        (void)song_get_order(song);
        (void)song_get_row(song);
        (void)song_get_time(song);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

constexpr uint64_t kBlockBytes = 884 * 4;
constexpr uint64_t kRingBytes = 88400 * 4;

class StreamingPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        fake_device_clear();
        ticks_in_block.assign(100, 0);
        tick_count = 0;
    }
    void TearDown() override {
        Module any{};
        song_stop(&any);
        for (Module* song : songs_) song_free(song);
        songs_.clear();
        fake_device_clear();
    }
    Module* load(int32_t bpm = 125) {
        Module* song = load_song(tone_song(bpm));
        if (song != nullptr) songs_.push_back(song);
        return song;
    }
    // For songs that a test frees itself.
    void forget(Module* song) { std::erase(songs_, song); }

private:
    std::vector<Module*> songs_;
};

// Nothing streams: the streaming engine, with its thread, ring and status, is gone.
void expect_idle(Module* song) {
    EXPECT_EQ(song_get_order(song), 0);
    EXPECT_EQ(song_get_row(song), 0);
    EXPECT_EQ(song_get_time(song), 0u);
    EXPECT_EQ(streaming_engine.load(), nullptr);
    EXPECT_EQ(song->engine, nullptr);
    EXPECT_EQ(fake_device_log().open_devices, 0);
}

TEST_F(StreamingPlayback, PrefillRendersTheWholeRingBeforeTheDeviceStarts) {
    struct Case {
        int32_t bpm;
        int32_t ticks;            // tick handler calls in the 100 blocks
        int32_t block0_ticks;
        std::vector<int32_t> ticks_per_block;  // every block runs one of these counts
        uint32_t first_time;      // getters' time right after song_play
        int32_t time_after;       // song's time_ms after the prefill
        int32_t samples_to_tick;  // countdown carried into the next block
    };
    const Case cases[] = {
        {125, 101, 2, {1, 2}, 20, 2004, 682},  // 882 frames per tick
        {255, 205, 3, {2, 3}, 20, 2004, 160},  // 432 frames per tick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        SetUp();
        Module* song = load(c.bpm);
        ASSERT_NE(song, nullptr);
        song->tick_handler = counting_tick;

        ASSERT_TRUE(song_play(song));
        ASSERT_EQ(streaming_engine.load(), song->engine);
        const OutputState* output = song->engine->output;
        EXPECT_EQ(fake_device_log().calls, "open start");
        EXPECT_EQ(fake_device_log().rate, 44100);
        EXPECT_EQ(fake_device_log().ring, output->ring);
        EXPECT_EQ(fake_device_log().ring_bytes, 353600u);
        EXPECT_EQ(fake_device_log().priority_raises, 1);
        EXPECT_TRUE(output->thread.joinable());
        EXPECT_EQ(output->fill_block, 0);
        EXPECT_EQ(output->status_block.load(), 0);
        EXPECT_EQ(song_get_order(song), 0);
        EXPECT_EQ(song_get_row(song), 0);
        EXPECT_EQ(song_get_time(song), c.first_time);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(output->mix_buffer) % 16, 0u);

        // The device sits at position 0, so the streaming thread has rendered nothing yet.
        EXPECT_EQ(song->engine->state.time_ms, c.time_after);
        EXPECT_EQ(song->engine->state.samples_to_tick, c.samples_to_tick);
        EXPECT_EQ(tick_count, c.ticks);
        EXPECT_EQ(ticks_in_block[0], c.block0_ticks);
        for (int32_t b = 1; b < 100; b++) {
            EXPECT_TRUE(ticks_in_block[b] == c.ticks_per_block[0] ||
                        ticks_in_block[b] == c.ticks_per_block[1])
                << "block " << b << ": " << ticks_in_block[b];
        }

        // The ring is the mix converted, block for block, and it is not silent.
        std::vector<int16_t> expected(88400 * 2);
        mixer_clip_to_16bit(expected.data(), output->mix_buffer, 88400);
        EXPECT_EQ(0, memcmp(expected.data(), output->ring, expected.size() * 2));
        int32_t loud = 0;
        for (int16_t v : expected) loud += v != 0;
        EXPECT_GT(loud, 88400);
        TearDown();
    }
}

TEST_F(StreamingPlayback, ThreadRendersEveryBlockTheDeviceLeftBehind) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_play(song));

    // Byte 3536 is in block 1: block 0 is re-rendered and the getters read entry 1, written
    // by the prefill (two blocks: 1768 frames, 40 ms).
    fake_device_set_position(kBlockBytes);
    ASSERT_TRUE(wait_for_status_block(song, 1));
    EXPECT_EQ(song_get_time(song), 40u);

    fake_device_set_position(kBlockBytes * 37);
    ASSERT_TRUE(wait_for_status_block(song, 37));
    EXPECT_EQ(song_get_time(song), 761u);  // entry 37 still holds block 37 of the prefill
    EXPECT_EQ(song_get_order(song), 0);

    // One whole ring: block 0 again, now holding the 101st render.
    fake_device_set_position(kRingBytes);
    ASSERT_TRUE(wait_for_status_block(song, 0));
    EXPECT_EQ(song_get_time(song), 2024u);

    // 100 blocks of prefill and 100 rendered by the thread: the last entry holds block 200.
    EXPECT_EQ(song->engine->output->status[kBlockCount - 1].time_ms.load(), 4009u);
    ASSERT_TRUE(song_stop(song));
}

TEST_F(StreamingPlayback, StopEndsTheThreadResetsTheDeviceThenCloses) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    // Nothing playing: true and nothing else happens.
    EXPECT_TRUE(song_stop(song));
    EXPECT_EQ(fake_device_log().calls, "");
    expect_idle(song);

    ASSERT_TRUE(song_play(song));
    // A null song stops nothing: the thread goes on following the device.
    EXPECT_FALSE(song_stop(nullptr));
    fake_device_set_position(kBlockBytes * 5);
    ASSERT_TRUE(wait_for_status_block(song, 5));

    EXPECT_TRUE(song_stop(song));
    EXPECT_EQ(fake_device_log().calls, "open start reset close");
    expect_idle(song);

    EXPECT_TRUE(song_stop(song));
    EXPECT_EQ(fake_device_log().calls, "open start reset close");
}

// Another song at the same rate takes over the open device: the block being handed to it
// and the next one play out, then the new song from its beginning. The same song again, or
// another rate, closes the device and opens it anew.
TEST_F(StreamingPlayback, AnotherSongAtTheSameRateTakesOverTheDevice) {
    Module* first = load();
    Module* second = load();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(song_play(first));
    fake_device_set_position(kBlockBytes * 20);
    ASSERT_TRUE(wait_for_status_block(first, 20));

    ASSERT_TRUE(song_play(second));
    EXPECT_EQ(fake_device_log().calls, "open start");
    ASSERT_NE(streaming_engine.load(), nullptr);
    EXPECT_EQ(streaming_engine.load()->song, second);
    EXPECT_EQ(first->engine, nullptr);
    const OutputState* output = second->engine->output;
    EXPECT_EQ(song_get_time(second), 0u);  // block 20 is the first song's
    EXPECT_EQ(output->status[21].time_ms.load(), 0u);
    EXPECT_EQ(output->status[22].time_ms.load(), 20u);  // the second song's first block
    EXPECT_EQ(output->status[19].time_ms.load(), 1964u);  // 98 blocks rendered ahead
    fake_device_set_position(kBlockBytes * 22);
    ASSERT_TRUE(wait_for_status_block(second, 22));
    EXPECT_EQ(song_get_time(second), 20u);

    // The same song again, while it plays: from its beginning once more, on a new device.
    fake_device_set_position(0);
    ASSERT_TRUE(song_play(second));
    EXPECT_EQ(fake_device_log().calls, "open start reset close open start");
    EXPECT_EQ(song_get_time(second), 20u);
    EXPECT_EQ(second->engine->output->status[kBlockCount - 1].time_ms.load(), 2004u);  // the prefill only

    // Another rate: a new device at that rate.
    ASSERT_TRUE(song_set_rate(first, 48000));
    ASSERT_TRUE(song_play(first));
    EXPECT_EQ(fake_device_log().calls, "open start reset close open start reset close open start");
    EXPECT_EQ(fake_device_log().rate, 48000);
    EXPECT_EQ(second->engine, nullptr);
    EXPECT_EQ(fake_device_log().open_devices, 1);
}

TEST_F(StreamingPlayback, FreeingThePlayingSongStopsPlaybackFirst) {
    Module* song = load();
    Module* other = load();
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_play(song));
    fake_device_set_position(kBlockBytes * 60);
    ASSERT_TRUE(wait_for_status_block(song, 60));

    forget(song);
    EXPECT_TRUE(song_free(song));
    EXPECT_EQ(fake_device_log().calls, "open start reset close");
    expect_idle(other);
}

// The priority is the streaming thread's own, raised on that thread: song_play waits for it,
// so each play reports its own grant, not the one before.
TEST_F(StreamingPlayback, PlayPriorityIsWhatThisPlaysThreadWasGranted) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    for (const int32_t granted : {SONG_PRIORITY_ORDINARY, SONG_PRIORITY_REALTIME, SONG_PRIORITY_NICE,
                                  SONG_PRIORITY_ORDINARY}) {
        SCOPED_TRACE(granted);
        fake_device_grant_priority(granted);
        ASSERT_TRUE(song_play(song));
        EXPECT_EQ(song_play_priority(), granted);
    }
    EXPECT_EQ(fake_device_log().priority_raises, 4);
    // A play that fails leaves the last one's report.
    fake_device_grant_priority(SONG_PRIORITY_REALTIME);
    fake_device_fail_open(true);
    EXPECT_FALSE(song_play(song));
    EXPECT_EQ(song_play_priority(), SONG_PRIORITY_ORDINARY);
}

TEST_F(StreamingPlayback, FailedOpenReleasesEverything) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    fake_device_fail_open(true);
    EXPECT_FALSE(song_play(song));
    EXPECT_STREQ(song_play_error(), "fake device: open refused");  // the device's own words
    EXPECT_EQ(fake_device_log().calls, "open-failed");
    expect_idle(song);
    EXPECT_TRUE(song_stop(song));
    EXPECT_EQ(fake_device_log().calls, "open-failed");  // nothing to reset or close
}

TEST_F(StreamingPlayback, DeviceThatCannotStartFailsThePlayAndReleasesEverything) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    fake_device_fail_start(true);
    EXPECT_FALSE(song_play(song));
    EXPECT_STREQ(song_play_error(), "fake device: start refused");
    EXPECT_EQ(fake_device_log().calls, "open start-failed reset close");
    expect_idle(song);

    // The next play starts normally.
    fake_device_fail_start(false);
    EXPECT_TRUE(song_play(song));
    EXPECT_STREQ(song_play_error(), "");
    ASSERT_NE(streaming_engine.load(), nullptr);
    EXPECT_TRUE(streaming_engine.load()->output->thread.joinable());
    EXPECT_TRUE(song_stop(song));
    expect_idle(song);
}

// A song holds everything it plays: one loaded from memory plays with no callbacks at all.
TEST_F(StreamingPlayback, PlaysWithoutFileCallbacks) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(song_play(song));
    EXPECT_STREQ(song_play_error(), "");
    EXPECT_EQ(fake_device_log().calls, "open start");
    EXPECT_TRUE(song_stop(song));
    expect_idle(song);
}

TEST_F(StreamingPlayback, NullSongsAreRefusedWhilePlaybackGoesOn) {
    EXPECT_FALSE(song_play(nullptr));
    EXPECT_FALSE(song_stop(nullptr));
    EXPECT_FALSE(song_free(nullptr));
    EXPECT_EQ(fake_device_log().calls, "");

    Module* song = load();
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_play(song));
    EXPECT_FALSE(song_play(nullptr));
    EXPECT_EQ(song_get_order(nullptr), 0);
    EXPECT_EQ(song_get_row(nullptr), 0);
    EXPECT_EQ(song_get_time(nullptr), 0u);
    EXPECT_EQ(song_get_time(song), 20u);
    EXPECT_EQ(fake_device_log().calls, "open start");
}

// Each song answers for itself: one that neither streams nor renders reports the start and
// no end, stopping it leaves the streaming song alone, and the device lost is the other's.
TEST_F(StreamingPlayback, AnIdleSongAnswersForItselfWhileAnotherStreams) {
    Module* playing = load();
    Module* idle = load();
    ASSERT_NE(idle, nullptr);
    ASSERT_TRUE(song_play(playing));
    fake_device_set_position(kBlockBytes * 3);
    ASSERT_TRUE(wait_for_status_block(playing, 3));
    EXPECT_EQ(song_get_time(playing), 80u);  // block 3 holds the play's first 80 ms
    EXPECT_EQ(song_get_order(idle), 0);
    EXPECT_EQ(song_get_row(idle), 0);
    EXPECT_EQ(song_get_time(idle), 0u);
    EXPECT_FALSE(song_is_finished(idle));

    EXPECT_TRUE(song_stop(idle));
    EXPECT_EQ(streaming_engine.load(), playing->engine);
    EXPECT_TRUE(playing->engine->output->thread.joinable());
    EXPECT_EQ(fake_device_log().calls, "open start");  // the device was not touched

    fake_device_set_failed(true);
    EXPECT_TRUE(song_device_lost(playing));
    EXPECT_FALSE(song_device_lost(idle));
    EXPECT_TRUE(song_stop(playing));
    EXPECT_EQ(streaming_engine.load(), nullptr);
}

// A stop right after play may come before the new thread runs; the next play must still
// leave exactly one thread. Two would race on the ring, which ThreadSanitizer reports
// (not on every run: the window depends on when the new thread is scheduled).
TEST_F(StreamingPlayback, QuickRestartsNeverLeaveTwoThreads) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    for (int i = 0; i < 40; i++) {
        fake_device_set_position(kBlockBytes * 2);
        ASSERT_TRUE(song_play(song));
        ASSERT_TRUE(song_stop(song));
        EXPECT_EQ(streaming_engine.load(), nullptr);
    }
    EXPECT_EQ(fake_device_log().open_devices, 0);
}

TEST_F(StreamingPlayback, DeviceLostIsReportedUntilStop) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    EXPECT_FALSE(song_device_lost(song));  // idle
    ASSERT_TRUE(song_play(song));
    EXPECT_FALSE(song_device_lost(song));
    fake_device_set_failed(true);
    EXPECT_TRUE(song_device_lost(song));
    EXPECT_FALSE(song_device_lost(nullptr));
    EXPECT_TRUE(song_stop(song));
    EXPECT_FALSE(song_device_lost(song));  // the device is gone with the playback
    EXPECT_EQ(fake_device_log().calls, "open start reset close");
}

// Play, stop and free, a thousand times, of songs that differ in channels, tempo and
// sound, ending each playback one of three ways while the streaming thread renders: the
// sanitizer builds report any race, leak or use after free.
TEST_F(StreamingPlayback, ThousandCyclesOfPlayStopAndFreeOfDifferentSongs) {
    std::vector<std::vector<uint8_t>> files;
    for (int32_t bpm : {32, 125, 255}) files.push_back(xm_write(tone_song(bpm)));
    XmSong wide = tone_song(200);
    wide.channel_count = 32;
    wide.patterns[0].cells.clear();
    for (int32_t ch = 0; ch < 32; ch += 3) xm_cell_at(wide.patterns[0], 32, ch % 4, ch) = XmCell{uint8_t(30 + ch), 1, 0, 0, 0};
    files.push_back(xm_write(wide));
    XmSong silent = tone_song(90);
    silent.patterns[0].cells.clear();
    files.push_back(xm_write(silent));

    Module* previous = nullptr;
    for (int32_t i = 0; i < 1000; i++) {
        SCOPED_TRACE(i);
        Module* song = load_song_bytes(files[i % files.size()]);
        ASSERT_NE(song, nullptr);
        fake_device_set_position(kBlockBytes * (i % 5));
        ASSERT_TRUE(song_play(song));
        if (i % 4 == 0) {
            ASSERT_TRUE(wait_for_status_block(song, i % 5));
        }
        switch (i % 3) {
            case 0:  // stopped, then freed
                EXPECT_TRUE(song_stop(song));
                EXPECT_TRUE(song_free(song));
                break;
            case 1:  // freed while it plays
                EXPECT_TRUE(song_free(song));
                break;
            case 2:  // left playing: the next song's play stops it, then it is freed
                previous = song;
                continue;
        }
        if (previous != nullptr) {
            EXPECT_TRUE(song_free(previous));
            previous = nullptr;
        }
        EXPECT_EQ(streaming_engine.load(), nullptr);
        EXPECT_EQ(fake_device_log().open_devices, 0);
    }
    if (previous != nullptr) song_free(previous);
    Module idle{};
    expect_idle(&idle);
}

// A UI thread pauses, resumes and seeks the song while the thread that started it polls
// and the device plays on: every call answers as for one thread, and the last state holds.
TEST_F(StreamingPlayback, PauseResumeAndSeekFromAnotherThread) {
    Module* song = load();
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_play(song));
    std::atomic<bool> done{false};
    std::thread ui([&] {
        for (int32_t i = 0; i < 200; i++) {
            EXPECT_TRUE(song_pause(song));
            EXPECT_TRUE(song_is_paused(song));
            EXPECT_TRUE(song_seek_ms(song, 100 + 10 * i));
            EXPECT_TRUE(song_resume(song));
            (void)song_get_time(song);
        }
        done.store(true);
    });
    uint64_t position = 0;
    while (!done.load()) {
        position += kBlockBytes;
        fake_device_set_position(position);
        (void)song_get_order(song);
        (void)song_get_row(song);
        (void)song_is_finished(song);
        std::this_thread::yield();
    }
    ui.join();
    EXPECT_FALSE(song_is_paused(song));
    const std::string& calls = fake_device_log().calls;
    EXPECT_EQ(calls.rfind("resume"), calls.size() - 6);
    size_t pauses = 0;
    for (size_t at = calls.find("pause"); at != std::string::npos; at = calls.find("pause", at + 1)) pauses++;
    EXPECT_EQ(pauses, 200u);
    EXPECT_TRUE(song_stop(song));
}

// Streaming, a block's events go out once it is heard: in frame order, never ahead of the
// device, and those of blocks the device passed between two looks of the streaming thread
// before the thread renders those blocks again.
TEST_F(StreamingPlayback, EventsComeInOrderAsTheDeviceHearsThem) {
    Module* song = load(255);  // short ticks: several rows in every block
    ASSERT_NE(song, nullptr);
    song_take_events(song, nullptr, 0);
    ASSERT_TRUE(song_play(song));
    std::vector<SongEvent> events;
    SongEvent buffer[64];
    uint64_t heard_blocks = 0;
    for (int32_t step = 0; step < 90; step++) {
        heard_blocks += 1 + step % 5;  // the device moves on by one to five blocks
        fake_device_set_position(heard_blocks * kBlockBytes);
        ASSERT_TRUE(wait_for_status_block(song, static_cast<int32_t>(heard_blocks % kBlockCount)));
        for (int32_t n; (n = song_take_events(song, buffer, 64)) > 0;) {
            for (int32_t i = 0; i < n; i++) {
                // Block `heard_blocks` is being heard: nothing beyond its end has been.
                EXPECT_LT(buffer[i].frame, static_cast<int64_t>((heard_blocks + 1) * kBlockFrames));
                events.push_back(buffer[i]);
            }
        }
    }
    ASSERT_GT(events.size(), 80u);
    int64_t rows = 0;
    for (size_t i = 1; i < events.size(); i++) {
        EXPECT_LE(events[i - 1].frame, events[i].frame) << "event " << i;
        rows += events[i].kind == SONG_EVENT_ROW;
    }
    // Every row of the blocks heard, none missing: 432 frames a tick at 255 BPM, speed 6.
    EXPECT_GE(rows, static_cast<int64_t>(heard_blocks * kBlockFrames / (6 * 432)) - 1);
    EXPECT_TRUE(song_stop(song));
}

}  // namespace

}  // namespace traklet_internal
