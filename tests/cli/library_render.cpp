// The library's own render of a song at a rate, for the command-line tests to compare the
// tools with: FRAMES frames of 16-bit stereo (machine order) on standard output, or with
// no FRAMES the length of one pass at that rate (song_duration_frames), or with "ms" that
// length in milliseconds (song_duration_ms).
// Usage: library_render SONG.xm RATE [FRAMES | ms]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "traklet.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: library_render SONG.xm RATE [FRAMES | ms]\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (file == nullptr) return 1;
    std::vector<char> bytes;
    char buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(file);
    Module* song = song_load_memory(bytes.data(), bytes.size(), nullptr);
    if (song == nullptr || !song_set_rate(song, atoi(argv[2]))) return 1;
    if (argc == 3) {
        printf("%lld\n", static_cast<long long>(song_duration_frames(song)));
        return song_free(song) ? 0 : 1;
    }
    if (std::string(argv[3]) == "ms") {
        printf("%lld\n", static_cast<long long>(song_duration_ms(song)));
        return song_free(song) ? 0 : 1;
    }
    long long left = atoll(argv[3]);
    if (!song_render_start(song)) return 1;
    std::vector<int16_t> pcm(2 * 4096);
    while (left > 0) {
        const int32_t got = song_render(song, pcm.data(), left < 4096 ? static_cast<int32_t>(left) : 4096, nullptr);
        if (got <= 0) break;
        fwrite(pcm.data(), 4, static_cast<size_t>(got), stdout);
        left -= got;
    }
    song_free(song);
    return left == 0 ? 0 : 1;
}
