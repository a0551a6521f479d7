// One pass through a song (the demo song, or TRAKLET_BENCH_SONG) measured two ways: song_duration_frames, which runs the
// sequencer alone, and a render once through. The measurement should cost a small fraction
// of the render (the aim: at most 2 %).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "traklet.h"

namespace traklet_internal {

namespace {

void* open_file(const char* name) { return std::fopen(name, "rb"); }
void close_file(void* handle) { std::fclose(static_cast<FILE*>(handle)); }
int32_t read_file(void* buffer, int32_t count, void* handle) {
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE*>(handle)));
}
void seek_file(void* handle, int32_t offset, int8_t mode) {
    std::fseek(static_cast<FILE*>(handle), offset, mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END);
}
int32_t tell_file(void* handle) { return static_cast<int32_t>(std::ftell(static_cast<FILE*>(handle))); }

// The demo song, or the file TRAKLET_BENCH_SONG names.
Module* demo_song() {
    set_file_callbacks(open_file, close_file, read_file, seek_file, tell_file);
    const char* path = std::getenv("TRAKLET_BENCH_SONG");
    return song_load(path != nullptr ? path : TRAKLET_SOURCE_DIR "/example/demo.xm", nullptr);
}

void BM_DurationOnePass(benchmark::State& state) {
    Module* song = demo_song();
    if (song == nullptr) {
        state.SkipWithError("the demo song did not load");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        frames = song_duration_frames(song);
        benchmark::DoNotOptimize(frames);
    }
    state.counters["song_seconds"] = static_cast<double>(frames) / 44100.0;
    song_free(song);
}
BENCHMARK(BM_DurationOnePass)->Unit(benchmark::kMillisecond);

void BM_RenderOnePass(benchmark::State& state) {
    Module* song = demo_song();
    if (song == nullptr) {
        state.SkipWithError("the demo song did not load");
        return;
    }
    std::vector<int16_t> out(2 * 4096);
    int64_t frames = 0;
    for (auto _ : state) {
        song_set_repeat(song, 0);
        song_render_start(song);
        frames = 0;
        for (int32_t got; (got = song_render(song, out.data(), 4096, nullptr)) > 0;) frames += got;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["song_seconds"] = static_cast<double>(frames) / 44100.0;
    song_free(song);
}
BENCHMARK(BM_RenderOnePass)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace traklet_internal
