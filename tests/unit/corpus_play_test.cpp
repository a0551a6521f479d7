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
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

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
    ASSERT_NE(output_engine_create(song), nullptr);
    output_engine_reset(song->engine);
    std::vector<float> buffer;
    const int32_t orders = std::max<int32_t>(1, std::min<int32_t>(song->song_length, 256));
    Engine* engine = song->engine;
    const PlayState& play = engine->state;
    for (int32_t t = 0; t < kTicks; t++) {
        player_tick(engine);
        ASSERT_GE(play.order, 0) << name << ", tick " << t;
        ASSERT_LT(play.order, orders) << name << ", tick " << t;
        ASSERT_GE(play.tick, 0) << name << ", tick " << t;
        ASSERT_GT(play.samples_per_tick, 0) << name << ", tick " << t;
        for (int32_t c = 0; c < std::min<int32_t>(song->channel_count, kMaxChannels); c++) {
            ASSERT_NE(song->engine->channels[c].voice, nullptr) << name << ", channel " << c;
        }
        buffer.assign(2 * static_cast<size_t>(play.samples_per_tick), 0.0f);
        mixer_mix(&engine->mixer, buffer.data(), play.samples_per_tick);
        for (float value : buffer) {
            ASSERT_TRUE(std::isfinite(value)) << name << ", tick " << t;
        }
    }
}

fs::path corpus_root() { return fs::path(TRAKLET_SHARED_DIR) / "xm"; }

// One case per file; a single empty entry when the corpus is absent, so the run says so.
std::vector<std::string> corpus_entries() {
    std::vector<std::string> names;
    const fs::path root = corpus_root();
    if (fs::is_directory(root)) {
        for (const fs::path& path : corpus_files(root)) {
            names.push_back(fs::relative(path, root).generic_string());
        }
    }
    if (names.empty()) names.push_back("");
    return names;
}

class CorpusPlay : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusPlay, Plays3000TicksWithTheMixerIfItLoads) {
    if (GetParam().empty()) {
        GTEST_SKIP() << "no XM files at " << corpus_root().string() << "; nothing to play";
    }
    const fs::path path = corpus_root() / GetParam();
    Module* song = load_song_bytes(read_file(path));
    if (song == nullptr) GTEST_SKIP() << GetParam() << " is refused by the loader";
    play_and_check(song, GetParam());
    song_free(song);
}

// The length measured by the sequencer alone equals, to the frame, a render played once
// through (up to 60 minutes of audio; a song that never ends is measured as -1).
TEST_P(CorpusPlay, MeasuredLengthEqualsTheOnceThroughRender) {
    if (GetParam().empty()) GTEST_SKIP() << "no XM files at " << corpus_root().string();
    Module* song = load_song_bytes(read_file(corpus_root() / GetParam()));
    if (song == nullptr) GTEST_SKIP() << GetParam() << " is refused by the loader";
    const int64_t measured = song_duration_frames(song);
    ASSERT_TRUE(song_set_repeat(song, 0));
    ASSERT_TRUE(song_render_start(song));
    std::vector<int16_t> out(2 * 65536);
    int64_t rendered = 0;
    for (int32_t got; rendered <= int64_t{60} * 60 * 44100 &&
                      (got = song_render(song, out.data(), 65536, nullptr)) > 0;)
        rendered += got;
    EXPECT_EQ(measured, song_is_finished(song) ? rendered : -1) << GetParam();
    song_free(song);
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (char ch : info.param) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusPlay, ::testing::ValuesIn(corpus_entries()), case_name);

}  // namespace

}  // namespace traklet_internal
