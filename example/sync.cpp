// Following the music from a game: every row of the song, printed when it is heard, with
// its time. The library stamps each event with the output frame where it is heard, so a
// game can time its own events to the beat instead of to the moment it polls.
//
//   traklet-sync-example SONG.xm [SECONDS]            plays it (offline without a device)
//   traklet-sync-example --offline SONG.xm [SECONDS]  renders it offline, as fast as it can
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "traklet.h"

// Prints the events waiting: each row, and where the song starts again.
static void print_events(Module* song) {
    SongEvent events[64];
    for (int32_t count; (count = song_take_events(song, events, 64)) > 0;) {
        for (int32_t i = 0; i < count; ++i) {
            const SongEvent& e = events[i];
            const double seconds = static_cast<double>(e.frame) / song_get_rate(song);
            if (e.kind == SONG_EVENT_ROW) printf("%8.3f s  frame %8lld  order %3d  row %3d\n", seconds,
                                                 static_cast<long long>(e.frame), e.order, e.row);
            if (e.kind == SONG_EVENT_LOOP) printf("%8.3f s  the song starts again\n", seconds);
        }
    }
    fflush(stdout);
}

int main(int argc, char** argv) {
    const bool offline = argc > 1 && strcmp(argv[1], "--offline") == 0;
    const int first = offline ? 2 : 1;
    if (argc <= first) {
        fprintf(stderr, "usage: traklet-sync-example [--offline] SONG.xm [SECONDS]\n");
        return 2;
    }
    FILE* file = fopen(argv[first], "rb");
    std::vector<char> bytes;
    char chunk[65536];
    for (size_t got; file != nullptr && (got = fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (file != nullptr) fclose(file);
    Module* song = song_load_memory(bytes.data(), bytes.size(), nullptr);
    if (song == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", argv[first], song_load_error());
        return 1;
    }
    const double seconds = argc > first + 1 ? atof(argv[first + 1]) : 10.0;
    song_take_events(song, nullptr, 0);  // keep events from the start on

    if (!offline && song_play(song)) {
        // Events arrive as their frames are heard; poll as often as a game draws a frame.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            print_events(song);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else if (song_render_start(song)) {
        // No device (or --offline): render the sound, which a game would hand to its own
        // mixer, and take the events that came with it.
        std::vector<int16_t> pcm(2 * 1024);
        int64_t left = static_cast<int64_t>(seconds * song_get_rate(song));
        for (; left > 0 && song_render(song, pcm.data(), 1024, nullptr) > 0; left -= 1024) print_events(song);
    }
    song_free(song);
    return 0;
}
