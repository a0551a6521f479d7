/*
 * Serves a byte vector to song_load through file callbacks. Installing them points a shared global
 * at the caller's bytes; each open then makes a handle with its own position, which read and seek
 * move and close deletes. Handles only borrow the bytes, which must outlive them.
 */
#include "song_fixture.h"

#include <cstring>

namespace traklet_internal {

namespace {

const std::vector<uint8_t>* fixture_bytes = nullptr;

struct FixtureFile {
    const std::vector<uint8_t>* bytes;
    int64_t pos;
};

void* fixture_open(const char*) {
    if (!fixture_bytes) return nullptr;
    return new FixtureFile{fixture_bytes, 0};
}

void fixture_close(void* handle) { delete static_cast<FixtureFile*>(handle); }

int32_t fixture_read(void* buffer, int32_t count, void* handle) {
    auto* file = static_cast<FixtureFile*>(handle);
    const int64_t left = static_cast<int64_t>(file->bytes->size()) - file->pos;
    // At position 95 of 100, a count of 10 gives 5.
    const int64_t n = count < 0 ? 0 : (count < left ? count : left);
    if (n > 0) std::memcpy(buffer, file->bytes->data() + file->pos, static_cast<size_t>(n));
    file->pos += n;
    return static_cast<int32_t>(n);
}

void fixture_seek(void* handle, int32_t offset, int8_t mode) {
    auto* file = static_cast<FixtureFile*>(handle);
    const int64_t size = static_cast<int64_t>(file->bytes->size());
    int64_t pos = file->pos;
    if (mode == 0) pos = offset;
    else if (mode == 1) pos += offset;
    else if (mode == 2) pos = size + offset;
    // The clamp also keeps the remaining count in fixture_read from going negative.
    file->pos = pos < 0 ? 0 : (pos > size ? size : pos);
}

int32_t fixture_tell(void* handle) { return static_cast<int32_t>(static_cast<FixtureFile*>(handle)->pos); }

}  // namespace

void install_song_bytes(const std::vector<uint8_t>& bytes) {
    fixture_bytes = &bytes;
    set_file_callbacks(fixture_open, fixture_close, fixture_read, fixture_seek, fixture_tell);
}

Module* load_song_bytes(const std::vector<uint8_t>& bytes, SampleLoader loader) {
    install_song_bytes(bytes);
    Module* song = song_load("fixture.xm", loader);
    // The bytes may be a temporary, as in load_song, so later opens must fail rather than use a
    // dangling pointer.
    fixture_bytes = nullptr;
    return song;
}

Module* load_song(const XmSong& song, SampleLoader loader) { return load_song_bytes(xm_write(song), loader); }

}  // namespace traklet_internal
