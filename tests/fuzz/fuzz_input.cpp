/*
 * Feeds one byte buffer to the loader through file callbacks that read from memory, then checks
 * the heap peak, the refusal reason and the rendered frames. The callbacks share one input and one
 * open handle at file scope, so one load runs at a time. The first fault found comes back as text
 * and ends the run; an empty string means none.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "heap_meter.h"

namespace traklet_internal {

namespace {

struct MemoryFile {
    const uint8_t* data;
    int64_t size;
    int64_t pos;
};

// Each open copies input over open_file, which puts the position back at 0; a second open would
// also rewind the first handle.
MemoryFile input = {nullptr, 0, 0};
MemoryFile open_file = {nullptr, 0, 0};

void* file_open(const char*) {
    open_file = input;
    return &open_file;
}
void file_close(void*) {}
// Reads stop at the end of the data: with size 10 and pos 8, a request for 4 bytes copies and
// returns 2. A negative count reads nothing.
int32_t file_read(void* buffer, int32_t count, void* handle) {
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    const int64_t left = file->size - file->pos;
    const int64_t n = count < 0 ? 0 : (count < left ? count : left);
    if (n > 0) std::memcpy(buffer, file->data + file->pos, static_cast<size_t>(n));
    file->pos += n;
    return static_cast<int32_t>(n);
}
// Modes 0, 1 and 2 count from the start, the position and the end; others change nothing. The
// result is clamped to 0..size, which keeps file_read's remainder from going negative.
void file_seek(void* handle, int32_t offset, int8_t mode) {
    MemoryFile* file = static_cast<MemoryFile*>(handle);
    int64_t pos = offset;
    if (mode == 1) pos += file->pos;
    else if (mode == 2) pos += file->size;
    else if (mode != 0) return;
    file->pos = pos < 0 ? 0 : (pos > file->size ? file->size : pos);
}
int32_t file_tell(void* handle) { return static_cast<int32_t>(static_cast<MemoryFile*>(handle)->pos); }

// The bytes are not copied here, so data must stay alive during the load. The file name is ignored
// by file_open.
Module* load(const uint8_t* data, size_t size, SampleLoader loader) {
    input = {data, static_cast<int64_t>(size), 0};
    set_file_callbacks(file_open, file_close, file_read, file_seek, file_tell);
    return song_load("input.xm", loader);
}

// Uneven pieces around the 884-frame block: single frames, block edges, several blocks.
constexpr int32_t kPieces[] = {1, 883, 2, 885, 1767, 300, 4096, 7};

std::string format(const char* what, long long a, long long b) {
    char text[160];
    std::snprintf(text, sizeof text, what, a, b);
    return text;
}

}  // namespace

// Four times the file plus 32 MiB: a 1 MiB file may take 36 MiB.
int64_t fuzz_load_bound(size_t size) { return 4 * static_cast<int64_t>(size) + (int64_t{32} << 20); }

void fuzz_sample_loader(uint8_t* buffer, int32_t byte_count, int32_t bits, int32_t instrument_index,
                        int32_t sample_index) {
    // The sum wraps to a byte: instrument 1, sample 2 at 16 bits gives 31 + 14 + 16 = 61, so the
    // buffer starts 61, 74, 87.
    const uint8_t seed = static_cast<uint8_t>(instrument_index * 31 + sample_index * 7 + bits);
    for (int32_t k = 0; k < byte_count; ++k) buffer[k] = static_cast<uint8_t>(seed + k * 13);
}

std::string fuzz_one_input(const uint8_t* data, size_t size, SampleLoader loader) {
    heap_meter_start();
    Module* song = load(data, size, loader);
    // Read before anything is rendered, so the peak covers the load alone, refused loads included.
    const int64_t peak = heap_meter_peak();
    if (peak > fuzz_load_bound(size))
        return format("the load took %lld bytes of heap for a file of %lld bytes", peak, static_cast<long long>(size));
    if (song == nullptr) {
        const char* why = song_load_error();
        if (why == nullptr || *why == '\0' || std::strchr(why, '\n') != nullptr)
            return "a refused load gave no one-line reason";
        return "";
    }

    std::vector<int16_t> first;
    if (song_render_start(song)) {
        for (int32_t piece : kPieces) {
            std::vector<int16_t> out(static_cast<size_t>(piece) * 2);
            // The -1 values fail the range check below if the render leaves the status unfilled.
            RenderStatus status = {-1, -1, 0};
            const int32_t got = song_render(song, out.data(), piece, &status);
            if (got != piece) return format("song_render wrote %lld of %lld frames", got, piece);
            if (status.order < 0 || status.order > 255 || status.row < 0 || status.row > 255)
                return format("render status out of range: order %lld, row %lld", status.order, status.row);
            first.insert(first.end(), out.begin(), out.end());
        }
        // Start over and play on a little; the song's own state is reset by the start.
        if (song_render_start(song)) {
            std::vector<int16_t> out(2000 * 2);
            song_render(song, out.data(), 1000, nullptr);
            song_render(song, out.data() + 2000, 1000, nullptr);
        }
    }
    if (!song_free(song)) return "song_free refused a loaded song";

    // The frames do not depend on how they are asked for: a fresh load, one piece.
    if (!first.empty()) {
        Module* again = load(data, size, loader);
        if (again == nullptr) return "a second load of the same bytes failed";
        std::vector<int16_t> whole(first.size());
        // The pieces add up to 7941 frames.
        const int32_t frames = static_cast<int32_t>(first.size() / 2);
        const bool rendered = song_render_start(again) && song_render(again, whole.data(), frames, nullptr) == frames;
        song_free(again);
        if (rendered && whole != first) return "the frames differ with the split of the render calls";
    }
    return "";
}

}  // namespace traklet_internal
