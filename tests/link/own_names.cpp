// A program with globals of its own named like common words the library might use
// internally: it links with the static library, and neither side disturbs the other.
//   own_names song.xm
#include <cstdio>
#include <vector>

#include "traklet.h"

// Loads the song named on the command line through stdio callbacks, renders one second into
// memory, then checks that the globals still hold their starting values. These have external
// linkage, so a library symbol with the same name could clash at link time or share their storage.
// The exit code is 0 only if both render and globals pass.
double mix_rate = 0.5;
int channels[3] = {7, 8, 9};
float voices = 2.5f;
int fill_block(int block) { return block * 2; }
long buffer_ms = 11;
const char* streaming_thread = "ours";
int output_buffer(void) { return 42; }
unsigned placeholder_sample = 5;
bool file_callbacks = true;

static void* open_file(const char* name) { return std::fopen(name, "rb"); }
static void close_file(void* file) { std::fclose(static_cast<FILE*>(file)); }
static int32_t read_file(void* buffer, int32_t count, void* file) {
    // A negative count cast to size_t would ask for a huge read.
    if (count <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE*>(file)));
}
static void seek_file(void* file, int32_t offset, int8_t mode) {
    // Mode 0 counts from the start, 1 from the current position, anything else from the end.
    std::fseek(static_cast<FILE*>(file), offset, mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END);
}
static int32_t tell_file(void* file) { return static_cast<int32_t>(std::ftell(static_cast<FILE*>(file))); }

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    set_file_callbacks(open_file, close_file, read_file, seek_file, tell_file);
    Module* song = song_load(argv[1], nullptr);
    if (song == nullptr || !song_render_start(song)) {
        std::fprintf(stderr, "own_names: cannot render '%s'\n", argv[1]);
        return 1;
    }
    std::vector<int16_t> pcm(2 * 44100);
    const int32_t written = song_render(song, pcm.data(), 44100, nullptr);
    int32_t nonzero = 0;
    for (const int16_t value : pcm) nonzero += value != 0;
    song_free(song);

    // Checked after song_free, so a change made while loading, rendering or freeing shows.
    const bool ours_intact = mix_rate == 0.5 && channels[0] == 7 && channels[2] == 9 &&
                             voices == 2.5f && fill_block(3) == 6 && buffer_ms == 11 &&
                             streaming_thread[0] == 'o' && output_buffer() == 42 &&
                             placeholder_sample == 5 && file_callbacks;
    std::printf("rendered %d frames, %d nonzero values; own globals %s\n", written, nonzero,
                ours_intact ? "intact" : "changed");
    // More than half of the 88200 values must be nonzero, so a silent render fails.
    return written == 44100 && nonzero > 44100 && ours_intact ? 0 : 1;
}
