#include "stream/stream.h"

#include <cstdlib>

namespace traklet_internal {

FileCallbacks file_callbacks = {};

extern "C" TRAKLET_API void set_file_callbacks(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                        FileSeekCallback seek, FileTellCallback tell) {
    if (open && close && read && seek && tell)
        file_callbacks = {open, close, read, seek, tell};
    else
        file_callbacks = {};
}

bool file_callbacks_installed() {
    return file_callbacks.open && file_callbacks.close && file_callbacks.read &&
           file_callbacks.seek && file_callbacks.tell;
}

Stream* stream_open(const char* name) {
    if (!file_callbacks_installed()) return nullptr;
    Stream* stream = static_cast<Stream*>(calloc(1, sizeof(Stream)));
    if (!stream) return nullptr;
    stream->handle = file_callbacks.open(name);
    if (!stream->handle) {
        free(stream);
        return nullptr;
    }
    return stream;
}

// The operations below forward and add nothing: no buffering, no position of their own.
void stream_close(Stream* stream) {
    if (!stream) return;
    file_callbacks.close(stream->handle);
    free(stream);
}

int32_t stream_read(void* buffer, int32_t count, Stream* stream) {
    if (!stream) return 0;
    return file_callbacks.read(buffer, count, stream->handle);
}

void stream_seek(Stream* stream, int32_t offset, int8_t mode) {
    if (!stream) return;
    file_callbacks.seek(stream->handle, offset, mode);
}

int32_t stream_tell(Stream* stream) {
    if (!stream) return 0;
    return file_callbacks.tell(stream->handle);
}

}  // namespace traklet_internal
