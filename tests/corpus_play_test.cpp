// Every real XM file that loads plays 3000 ticks through the sequencer and the mixer
// without fault; run under the sanitizers this catches any read outside the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mixer/mixer.h"
#include "output/output.h"
#include "player/channel.h"
#include "player/player.h"
#include "song_fixture.h"
#include "traklet.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kTicks = 3000;

std::vector<fs::path> corpus_files(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        if (ext == ".xm") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Plays the song tick by tick, mixing each tick's frames, and checks that the position
// stays inside the song and the mix stays finite.
void play_and_check(Module* song, const std::string& name) {
    output_reset_engine(song);
    std::vector<float> buffer;
    const int32_t orders = std::max<int32_t>(1, std::min<int32_t>(song->song_length, 256));
    for (int32_t t = 0; t < kTicks; t++) {
        player_tick(song);
        ASSERT_GE(song->order, 0) << name << ", tick " << t;
        ASSERT_LT(song->order, orders) << name << ", tick " << t;
        ASSERT_GE(song->tick, 0) << name << ", tick " << t;
        ASSERT_GT(song->samples_per_tick, 0) << name << ", tick " << t;
        for (int32_t c = 0; c < std::min<int32_t>(song->channel_count, kMaxChannels); c++) {
            ASSERT_NE(channels[c].voice, nullptr) << name << ", channel " << c;
        }
        buffer.assign(2 * static_cast<size_t>(song->samples_per_tick), 0.0f);
        mixer_mix(buffer.data(), song->samples_per_tick);
        for (float value : buffer) {
            ASSERT_TRUE(std::isfinite(value)) << name << ", tick " << t;
        }
    }
}

TEST(CorpusPlay, EveryLoadableFilePlays3000TicksWithTheMixer) {
    const fs::path root = fs::path(TRAKLET_SHARED_DIR) / "xm";
    if (!fs::is_directory(root)) {
        GTEST_SKIP() << "no XM corpus at " << root.string() << "; nothing to play";
    }
    int32_t loaded = 0;
    for (const fs::path& path : corpus_files(root)) {
        const std::string name = fs::relative(path, root).string();
        Module* song = load_song_bytes(read_file(path));
        if (song == nullptr) continue;  // refused by the loader: nothing to play
        loaded++;
        play_and_check(song, name);
        song_free(song);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(loaded, 0) << "no file in " << root.string() << " loaded";
}

}  // namespace
