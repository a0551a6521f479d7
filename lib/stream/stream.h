// The library reads files only through five callbacks the application installs once.
#pragma once
#include <cstdint>

typedef void* (*FileOpenCallback)(const char* name);        // null: cannot open
typedef void (*FileCloseCallback)(void* handle);
typedef int32_t (*FileReadCallback)(void* buffer, int32_t count, void* handle);  // bytes placed
typedef void (*FileSeekCallback)(void* handle, int32_t offset, int8_t mode);     // 0 set, 1 cur, 2 end
typedef int32_t (*FileTellCallback)(void* handle);

struct FileCallbacks {
    FileOpenCallback open;
    FileCloseCallback close;
    FileReadCallback read;
    FileSeekCallback seek;
    FileTellCallback tell;
};

// All five set, or all five null.
extern FileCallbacks file_callbacks;

void set_file_callbacks(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                        FileSeekCallback seek, FileTellCallback tell);
bool file_callbacks_installed();

struct Stream {
    void* handle;  // never null in a live stream
};

Stream* stream_open(const char* name);
void stream_close(Stream* stream);
int32_t stream_read(void* buffer, int32_t count, Stream* stream);
void stream_seek(Stream* stream, int32_t offset, int8_t mode);
int32_t stream_tell(Stream* stream);
