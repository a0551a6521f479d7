// The library reads files only through five callbacks the application installs once.
#pragma once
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

bool file_callbacks_installed();

struct Stream {
    void* handle;  // never null in a live stream
};

Stream* stream_open(const char* name);
void stream_close(Stream* stream);
int32_t stream_read(void* buffer, int32_t count, Stream* stream);
void stream_seek(Stream* stream, int32_t offset, int8_t mode);
int32_t stream_tell(Stream* stream);

}  // namespace traklet_internal
