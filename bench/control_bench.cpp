// What following the music costs: a render of the demo song (or TRAKLET_BENCH_SONG) once
// through, plain, with every event taken, and with every channel's state read each block
// (which turns on the level estimate). Each should stay within 5 % of the plain render.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "traklet.h"

namespace {

std::vector<uint8_t> song_bytes() {
    const char* path = std::getenv("TRAKLET_BENCH_SONG");
    FILE* file = std::fopen(path != nullptr ? path : TRAKLET_SOURCE_DIR "/example/demo.xm", "rb");
    std::vector<uint8_t> bytes;
    if (file == nullptr) return bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

enum Follow { kPlain, kEvents, kStates };

void BM_RenderFollowing(benchmark::State& state) {
    const std::vector<uint8_t> bytes = song_bytes();
    Module* song = song_load_memory(bytes.data(), bytes.size(), nullptr);
    if (song == nullptr) {
        state.SkipWithError("the song did not load");
        return;
    }
    const Follow follow = static_cast<Follow>(state.range(0));
    SongInfo info{};
    song_get_info(song, &info);
    song_set_repeat(song, 0);
    std::vector<int16_t> frames(2 * 884);
    SongEvent events[256];
    ChannelState channel{};
    int64_t total = 0;
    if (follow == kEvents) song_take_events(song, nullptr, 0);
    if (follow == kStates) song_get_channel_state(song, 0, &channel);
    for (auto _ : state) {
        song_render_start(song);
        for (int32_t n; (n = song_render(song, frames.data(), 884, nullptr)) > 0;) {
            total += n;
            if (follow == kEvents) benchmark::DoNotOptimize(song_take_events(song, events, 256));
            if (follow == kStates)
                for (int32_t c = 0; c < info.channels; c++) benchmark::DoNotOptimize(song_get_channel_state(song, c, &channel));
        }
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    song_free(song);
}
BENCHMARK(BM_RenderFollowing)->Arg(kPlain)->Arg(kEvents)->Arg(kStates)->Unit(benchmark::kMillisecond);

}  // namespace
