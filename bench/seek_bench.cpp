// What a seek costs against rendering the same stretch: five minutes of the demo song, the
// golden songs, a small file of 3-frame ticks (kept with the fuzz regressions) and every song
// in the shared corpus when it is there (TRAKLET_BENCH_SONGS names another folder). A seek
// only moves the voices, so it should cost well under the render (the aim: at most half).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "traklet.h"

namespace {

constexpr int64_t kStretchMs = 5 * 60 * 1000;

std::vector<std::filesystem::path> bench_songs() {
    const std::filesystem::path source = TRAKLET_SOURCE_DIR;
    std::vector<std::filesystem::path> songs = {
        source / "example/demo.xm", source / "tests/data/golden/basic.xm", source / "tests/data/golden/amiga.xm",
        source / "tests/fuzz/regressions/seek-through-3-frame-ticks-of-a-silent-song.xm"};
    const char* chosen = std::getenv("TRAKLET_BENCH_SONGS");
    const std::filesystem::path corpus = chosen != nullptr ? std::filesystem::path(chosen)
                                                           : std::filesystem::path(TRAKLET_SHARED_DIR) / "xm/songs";
    std::vector<std::filesystem::path> more;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(corpus, error))
        if (entry.path().extension() == ".xm") more.push_back(entry.path());
    std::sort(more.begin(), more.end());
    songs.insert(songs.end(), more.begin(), more.end());
    return songs;
}

// Renders the stretch, or seeks past it, once per iteration from a fresh start.
void seek_against_render(benchmark::State& state, const std::filesystem::path& path, bool seek) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    Module* song = song_load_memory(bytes.data(), bytes.size(), nullptr);
    if (song == nullptr) {
        state.SkipWithError("the song did not load");
        return;
    }
    song_set_repeat(song, -1);  // the whole stretch is played, however short the song
    std::vector<int16_t> frames(2 * 4096);
    for (auto _ : state) {
        song_render_start(song);
        if (seek) {
            song_seek_ms(song, kStretchMs);
        } else {
            for (int64_t left = kStretchMs * 441 / 10; left > 0; left -= 4096)
                song_render(song, frames.data(), static_cast<int32_t>(left < 4096 ? left : 4096), nullptr);
        }
        benchmark::DoNotOptimize(song_render(song, frames.data(), 1, nullptr));
    }
    song_free(song);
}

const bool registered = [] {
    for (const std::filesystem::path& song : bench_songs()) {
        for (const bool seek : {false, true}) {
            const std::string name = std::string("SeekAgainstRender/") + song.stem().string() + (seek ? "/seek" : "/render");
            benchmark::RegisterBenchmark(name.c_str(), seek_against_render, song, seek)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    return true;
}();

}  // namespace
