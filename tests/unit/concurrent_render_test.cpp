// Offline renders of different songs on different threads at once: each song has its own
// engine, so every thread gets exactly the bytes its song renders alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "song_fixture.h"
#include "traklet.h"
#include "xm_writer.h"

namespace traklet_internal {

namespace {

constexpr int32_t kFrames = 44100 * 6;
constexpr int32_t kCallFrames = 1000;  // not a whole block: renders cross block edges

// A looped square wave at `half` frames per half period.
XmInstrument square(int32_t half, int32_t level) {
    XmSample sample;
    for (int32_t i = 0; i < 2 * half; i++) sample.data.push_back(i < half ? level : -level);
    sample.loop_type = 1;
    sample.loop_length = static_cast<uint32_t>(2 * half);
    XmInstrument instrument;
    instrument.samples.push_back(sample);
    return instrument;
}

// Songs that differ in tempo, notes and effects, so that any state one engine leaked into
// another would change the bytes.
XmSong made_song(int32_t variant) {
    XmSong song;
    song.channel_count = 4;
    song.default_speed = 3 + variant;
    song.default_bpm = 100 + 37 * variant;
    song.orders = {0, 1};
    for (int32_t p = 0; p < 2; p++) {
        XmPattern pattern;
        pattern.rows = 16;
        for (int32_t row = 0; row < 16; row += 2) {
            const uint8_t note = static_cast<uint8_t>(37 + (row * (variant + 2) + 7 * p) % 36);
            xm_cell_at(pattern, 4, row, row % 4) =
                XmCell{note, static_cast<uint8_t>(1 + row % 2), 0, 0x04, 0x46};  // vibrato
        }
        xm_cell_at(pattern, 4, 5, 1) = XmCell{0, 0, 0, 0x0A, 0x03};  // volume slide
        song.patterns.push_back(pattern);
    }
    song.instruments.push_back(square(8 + 4 * variant, 60));
    song.instruments.push_back(square(30 - 3 * variant, 90));
    return song;
}

// Four songs: three golden songs and a shared one when at hand, written ones otherwise.
// Not amiga.xm: its set-finetune rewrites the song's own samples, so a second render of the
// same loaded song differs from the first whatever the threads do.
std::vector<Module*> load_songs() {
    std::vector<Module*> songs;
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(TRAKLET_SOURCE_DIR) / "tests/data/golden";
    const fs::path shared = fs::path(TRAKLET_SHARED_DIR) / "xm/songs";
    for (const fs::path& path :
         {shared / "milky_milky.xm", golden / "basic.xm", golden / "env.xm", golden / "volcol.xm"}) {
        std::ifstream file(path, std::ios::binary);
        if (!file) continue;
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        songs.push_back(load_song_bytes(bytes));
    }
    for (int32_t variant = 0; songs.size() < 4; variant++) songs.push_back(load_song(made_song(variant)));
    return songs;
}

std::vector<int16_t> render(Module* song) {
    std::vector<int16_t> frames(static_cast<size_t>(kFrames) * 2);
    if (!song_render_start(song)) return {};
    for (int32_t done = 0; done < kFrames; done += kCallFrames) {
        const int32_t want = std::min(kCallFrames, kFrames - done);
        if (song_render(song, &frames[static_cast<size_t>(done) * 2], want, nullptr) != want) return {};
    }
    song_stop(song);
    return frames;
}

TEST(ConcurrentRender, FourSongsOnFourThreadsEqualTheirRendersAlone) {
    std::vector<Module*> songs = load_songs();
    ASSERT_EQ(songs.size(), 4u);
    for (Module* song : songs) ASSERT_NE(song, nullptr);

    std::vector<std::vector<int16_t>> alone;
    for (Module* song : songs) alone.push_back(render(song));
    for (const std::vector<int16_t>& frames : alone) {
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames) * 2);
        int32_t loud = 0;
        for (int16_t v : frames) loud += v != 0;
        EXPECT_GT(loud, kFrames / 4) << "a silent render would prove nothing";
    }
    for (size_t i = 1; i < alone.size(); i++) EXPECT_NE(alone[0], alone[i]) << "songs " << i;

    std::vector<std::vector<int16_t>> together(songs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < songs.size(); i++)
        threads.emplace_back([&, i] { together[i] = render(songs[i]); });
    for (std::thread& thread : threads) thread.join();

    for (size_t i = 0; i < songs.size(); i++) {
        ASSERT_EQ(together[i].size(), alone[i].size()) << "song " << i;
        EXPECT_EQ(0, memcmp(together[i].data(), alone[i].data(), alone[i].size() * 2)) << "song " << i;
        song_free(songs[i]);
    }
}

// A render started on one song leaves another song's render where it was.
TEST(ConcurrentRender, StartingASecondRenderLeavesTheFirstGoing) {
    Module* a = load_song(made_song(0));
    Module* b = load_song(made_song(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::vector<int16_t> a_alone = render(a);
    ASSERT_FALSE(a_alone.empty());

    std::vector<int16_t> a_split(a_alone.size());
    ASSERT_TRUE(song_render_start(a));
    ASSERT_EQ(song_render(a, a_split.data(), kFrames / 2, nullptr), kFrames / 2);
    ASSERT_TRUE(song_render_start(b));
    int16_t b_frames[2000];
    ASSERT_EQ(song_render(b, b_frames, 1000, nullptr), 1000);
    ASSERT_EQ(song_render(a, &a_split[kFrames], kFrames / 2, nullptr), kFrames / 2);
    EXPECT_EQ(a_split, a_alone);
    // Stopping one render leaves the other.
    EXPECT_TRUE(song_stop(b));
    EXPECT_EQ(song_render(b, b_frames, 1000, nullptr), 0);
    EXPECT_EQ(song_render(a, b_frames, 1000, nullptr), 1000);
    song_free(a);
    song_free(b);
}

// What a UI thread asks while the audio thread renders: the position, the song's info and
// length, whether it finished; and it turns the stereo separation. Set-finetune in the song
// rewrites a sample meanwhile.
TEST(ConcurrentRender, GettersRunOnAnotherThreadWhileTheSongRenders) {
    XmSong xm = made_song(2);
    xm_cell_at(xm.patterns[0], 4, 3, 2) = XmCell{50, 1, 0, 0x0E, 0x53};
    Module* song = load_song(xm);
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_set_repeat(song, 0));
    const int64_t length = song_duration_frames(song);
    ASSERT_GT(length, 0);
    ASSERT_TRUE(song_render_start(song));

    std::atomic<bool> done{false};
    std::atomic<int64_t> polls{0};
    bool time_went_back = false;
    bool length_changed = false;
    std::thread poller([&] {
        uint32_t last = 0;
        while (!done.load()) {
            SongInfo info;
            EXPECT_TRUE(song_get_info(song, &info));
            const uint32_t time = song_get_time(song);
            time_went_back |= time < last;
            last = time;
            EXPECT_LT(song_get_order(song), 2);
            EXPECT_LT(song_get_row(song), 16);
            EXPECT_FALSE(song_is_paused(song));
            (void)song_is_finished(song);
            EXPECT_TRUE(song_set_stereo_separation(song, static_cast<int32_t>(polls % 201)));
            EXPECT_EQ(song_get_stereo_separation(song), polls % 201);
            if (polls % 64 == 0) length_changed |= song_duration_frames(song) != length;
            polls++;
        }
    });
    std::vector<int16_t> frames(2 * 500);
    int64_t rendered = 0;
    for (int64_t calls = 0;; calls++) {
        while (polls.load() <= calls) std::this_thread::yield();  // the poller runs between calls
        const int32_t n = song_render(song, frames.data(), 500, nullptr);
        if (n == 0) break;
        rendered += n;
    }
    EXPECT_TRUE(song_is_finished(song));
    done.store(true);
    poller.join();
    EXPECT_GT(polls.load(), rendered / 500);
    EXPECT_FALSE(time_went_back);
    EXPECT_FALSE(length_changed);
    EXPECT_EQ(rendered, length);
    song_free(song);
}

// Loads through callbacks given with each load need no process-wide state: two threads
// load at once, each through its own callbacks and pointer, and get what one load gets.
TEST(ConcurrentRender, PerLoadCallbacksLoadOnTwoThreadsAtOnce) {
    struct File {
        std::vector<uint8_t> bytes;
        int32_t position = 0;
        int32_t reads = 0;
    };
    TrakletIo io{};
    io.open = [](void* user, const char*) -> void* { return user; };
    io.close = [](void*, void*) {};
    io.read = [](void* user, void*, void* buffer, int32_t count) -> int32_t {
        File& file = *static_cast<File*>(user);
        file.reads++;
        const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(file.bytes.size()) - file.position);
        if (n <= 0) return 0;
        memcpy(buffer, file.bytes.data() + file.position, static_cast<size_t>(n));
        file.position += n;
        return n;
    };
    io.seek = [](void* user, void*, int32_t offset, int8_t mode) {
        File& file = *static_cast<File*>(user);
        const int32_t size = static_cast<int32_t>(file.bytes.size());
        const int32_t base = mode == 0 ? 0 : (mode == 1 ? file.position : size);
        file.position = std::clamp(base + offset, 0, size);
    };
    io.tell = [](void* user, void*) { return static_cast<File*>(user)->position; };

    set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    File files[2] = {{xm_write(made_song(0))}, {xm_write(made_song(3))}};
    Module* loaded[2] = {};
    std::thread first([&] { loaded[0] = song_load_io(&io, &files[0], "a", nullptr); });
    std::thread second([&] { loaded[1] = song_load_io(&io, &files[1], "b", nullptr); });
    first.join();
    second.join();
    for (int32_t i = 0; i < 2; i++) {
        ASSERT_NE(loaded[i], nullptr) << i;
        EXPECT_GT(files[i].reads, 0);
        Module* alone = song_load_memory(files[i].bytes.data(), files[i].bytes.size(), nullptr);
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(render(loaded[i]), render(alone)) << i;
        song_free(alone);
        song_free(loaded[i]);
    }
}

}  // namespace

}  // namespace traklet_internal
