// Renders the first seconds of a song to raw 16-bit stereo PCM at 44100 Hz.
//   render_raw song.xm out.raw [seconds]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "traklet.h"

// The library reads songs only through these: here, plain stdio.
static void* open_file(const char* name) { return std::fopen(name, "rb"); }
static void close_file(void* file) { std::fclose(static_cast<FILE*>(file)); }
static int32_t read_file(void* buffer, int32_t count, void* file) {
    if (count <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE*>(file)));
}
static void seek_file(void* file, int32_t offset, int8_t mode) {
    std::fseek(static_cast<FILE*>(file), offset, mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END);
}
static int32_t tell_file(void* file) { return static_cast<int32_t>(std::ftell(static_cast<FILE*>(file))); }

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: render_raw song.xm out.raw [seconds]\n");
        return 2;
    }
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    set_file_callbacks(open_file, close_file, read_file, seek_file, tell_file);

    Module* song = song_load(argv[1], nullptr);
    if (song == nullptr || !song_render_start(song)) {
        std::fprintf(stderr, "render_raw: cannot load '%s'\n", argv[1]);
        song_free(song);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        song_free(song);
        return 1;
    }
    const int32_t frames = 44100;  // one second a call; any split gives the same bytes
    std::vector<int16_t> pcm(2 * static_cast<size_t>(frames));
    bool ok = true;
    for (int second = 0; second < seconds && ok; ++second) {
        ok = song_render(song, pcm.data(), frames, nullptr) == frames &&
             std::fwrite(pcm.data(), sizeof(int16_t), pcm.size(), out) == pcm.size();
    }
    ok = std::fclose(out) == 0 && ok;
    song_free(song);
    return ok ? 0 : 1;
}
