// What a seek costs against rendering the same stretch: five minutes of the demo song, the
// golden songs and a small file whose voices sit in short ping-pong loops (kept with the
// fuzz regressions), or the file TRAKLET_BENCH_SONG names. A seek only moves the voices,
// so it should cost well under the render (the aim: at most half).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "traklet.h"

namespace {

constexpr int64_t kStretchMs = 5 * 60 * 1000;

const char* const kSongs[] = {
    "example/demo.xm", "tests/data/golden/basic.xm", "tests/data/golden/amiga.xm",
    "tests/fuzz/regressions/seek-through-short-ping-pong-loops-takes-as-long-as-rendering.xm"};

std::vector<uint8_t> read_song(int64_t which) {
    const char* chosen = std::getenv("TRAKLET_BENCH_SONG");
    const std::string path = chosen != nullptr ? chosen : std::string(TRAKLET_SOURCE_DIR "/") + kSongs[which];
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// Arg 0: which song; arg 1: 0 renders the stretch, 1 seeks past it.
void BM_SeekAgainstRender(benchmark::State& state) {
    const std::vector<uint8_t> bytes = read_song(state.range(0));
    Module* song = song_load_memory(bytes.data(), bytes.size(), nullptr);
    if (song == nullptr) {
        state.SkipWithError("the song did not load");
        return;
    }
    state.SetLabel(kSongs[state.range(0)]);
    const bool seek = state.range(1) != 0;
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
BENCHMARK(BM_SeekAgainstRender)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
