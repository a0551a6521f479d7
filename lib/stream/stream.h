// The library reads files only through callbacks: the five an application installs for
// the whole process, or a set given with one load, with a pointer of the caller's own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "traklet.h"

namespace traklet_internal {

struct FileCallbacks {
    FileOpenCallback open;
    FileCloseCallback close;
    FileReadCallback read;
    FileSeekCallback seek;
    FileTellCallback tell;
};

// All five set, or all five null.
extern FileCallbacks file_callbacks;

// The process's file callbacks (set_file_callbacks): all five, or none installed.
void stream_set_callbacks(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                          FileSeekCallback seek, FileTellCallback tell);
bool file_callbacks_installed();

struct Stream {
    TrakletIo io;           // what the stream reads through
    void* user;             // handed to every call of io
    void* handle;           // never null in a live stream
    FileCallbacks process;  // the process-wide callbacks as they were at the open
};

// Opens `name` through the process-wide callbacks; null without them or when the file
// cannot be opened.
Stream* stream_open(const char* name);
// Opens `name` through `io` (all five calls set); null otherwise or when it cannot be opened.
Stream* stream_open_io(const TrakletIo* io, void* user, const char* name);
bool stream_io_complete(const TrakletIo* io);
void stream_close(Stream* stream);
int32_t stream_read(void* buffer, int32_t count, Stream* stream);
void stream_seek(Stream* stream, int32_t offset, int8_t mode);
int32_t stream_tell(Stream* stream);

// A file held in memory, read through the io calls of stream_memory_io (user: the record).
struct MemoryFile {
    const uint8_t* data;
    int32_t size;
    int32_t position;
};
extern const TrakletIo stream_memory_io;

}  // namespace traklet_internal
