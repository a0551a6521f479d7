/*
 * Gives the loaders one way to read a file, whether its bytes come through process-wide callbacks,
 * a caller's own set or memory. Opening fills a heap-allocated Stream with a call table, a user
 * pointer and a handle, and the read, seek, tell and close functions just forward through these.
 * The process-wide callbacks take no user pointer, so small adapters fetch them from the copy
 * inside the stream. That copy keeps an open stream unaffected when other callbacks are installed
 * later.
 */
#include "stream/stream.h"

#include <cstdlib>
#include <cstring>

namespace traklet_internal {

FileCallbacks file_callbacks = {};

void stream_set_callbacks(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                          FileSeekCallback seek, FileTellCallback tell) {
    // An incomplete set also clears callbacks installed earlier, so a failed install never leaves
    // the old ones active.
    if (open && close && read && seek && tell)
        file_callbacks = {open, close, read, seek, tell};
    else
        file_callbacks = {};
}

bool file_callbacks_installed() {
    return file_callbacks.open && file_callbacks.close && file_callbacks.read &&
           file_callbacks.seek && file_callbacks.tell;
}

namespace {

// The process-wide callbacks seen through the io calls; `user` is the stream's copy of them.
const FileCallbacks& process(void* user) { return *static_cast<const FileCallbacks*>(user); }
void* process_open(void* user, const char* name) { return process(user).open(name); }
void process_close(void* user, void* handle) { process(user).close(handle); }
// The handle comes last in the process-wide read callback but second here, so the arguments are
// reordered.
int32_t process_read(void* user, void* handle, void* buffer, int32_t count) {
    return process(user).read(buffer, count, handle);
}
void process_seek(void* user, void* handle, int32_t offset, int8_t mode) {
    process(user).seek(handle, offset, mode);
}
int32_t process_tell(void* user, void* handle) { return process(user).tell(handle); }

MemoryFile& memory(void* user) { return *static_cast<MemoryFile*>(user); }
// The record serves as its own handle, so a null user makes the open fail. The position is not
// rewound: reading starts wherever the record stands.
void* memory_open(void* user, const char*) { return user; }
void memory_close(void*, void*) {}
int32_t memory_read(void* user, void*, void* buffer, int32_t count) {
    MemoryFile& file = memory(user);
    if (count <= 0) return 0;
    const int32_t left = file.size - file.position;
    // With size 10, position 8 and count 4, left is 2, so 2 bytes are copied and the position
    // becomes 10.
    const int32_t n = count < left ? count : left;
    if (n <= 0) return 0;
    memcpy(buffer, file.data + file.position, static_cast<size_t>(n));
    file.position += n;
    return n;
}
// Positions outside the file are clamped to it, as reading there delivers nothing anyway.
void memory_seek(void* user, void*, int32_t offset, int8_t mode) {
    MemoryFile& file = memory(user);
    // Summed in 64 bits, since position plus offset can exceed 32 bits before the clamp. A mode
    // other than 1 or 2 counts from the start.
    int64_t target = offset;
    if (mode == 1) target += file.position;
    if (mode == 2) target += file.size;
    file.position = static_cast<int32_t>(target < 0 ? 0 : (target > file.size ? file.size : target));
}
int32_t memory_tell(void* user, void*) { return memory(user).position; }

}  // namespace

const TrakletIo stream_memory_io = {memory_open, memory_close, memory_read, memory_seek, memory_tell};

bool stream_io_complete(const TrakletIo* io) {
    return io != nullptr && io->open && io->close && io->read && io->seek && io->tell;
}

Stream* stream_open_io(const TrakletIo* io, void* user, const char* name) {
    if (!stream_io_complete(io)) return nullptr;
    Stream* stream = static_cast<Stream*>(calloc(1, sizeof(Stream)));
    if (!stream) return nullptr;
    // The table is copied, but user is kept as a bare pointer and must stay valid until the close.
    stream->io = *io;
    stream->user = user;
    stream->handle = io->open(user, name);
    if (!stream->handle) {
        free(stream);
        return nullptr;
    }
    return stream;
}

Stream* stream_open(const char* name) {
    if (!file_callbacks_installed()) return nullptr;
    static constexpr TrakletIo kProcessIo = {process_open, process_close, process_read, process_seek,
                                             process_tell};
    // The stream keeps its own copy, so the calls it reads through stay those of its open.
    FileCallbacks copy = file_callbacks;
    Stream* stream = static_cast<Stream*>(calloc(1, sizeof(Stream)));
    if (!stream) return nullptr;
    stream->process = copy;
    stream->io = kProcessIo;
    // Points into this same allocation, so a Stream copied by value would still refer to the
    // original's callbacks.
    stream->user = &stream->process;
    stream->handle = copy.open(name);
    if (!stream->handle) {
        free(stream);
        return nullptr;
    }
    return stream;
}

// The operations below forward and add nothing: no buffering, no position of their own.
void stream_close(Stream* stream) {
    if (!stream) return;
    // The close call may read its callbacks from inside the stream, so the memory is freed only
    // afterwards.
    stream->io.close(stream->user, stream->handle);
    free(stream);
}

int32_t stream_read(void* buffer, int32_t count, Stream* stream) {
    if (!stream) return 0;
    return stream->io.read(stream->user, stream->handle, buffer, count);
}

void stream_seek(Stream* stream, int32_t offset, int8_t mode) {
    if (!stream) return;
    stream->io.seek(stream->user, stream->handle, offset, mode);
}

int32_t stream_tell(Stream* stream) {
    if (!stream) return 0;
    return stream->io.tell(stream->user, stream->handle);
}

}  // namespace traklet_internal
