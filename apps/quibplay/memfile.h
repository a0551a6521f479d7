// quibplay's file callbacks: the whole file is read into memory at open, and reads,
// seeks and position queries are served from that copy.
#pragma once
#include <cstdint>

struct MemFile {
    int32_t length;  // bytes in the file
    int32_t pos;     // 0..length
    uint8_t* data;   // the whole file; null when it could not be opened or held
};

// Never null while memory lasts: a file that cannot be opened, sized or held opens empty.
void* memfile_open(const char* name);
void memfile_close(void* memfile);
// Copies up to count bytes from the position; a negative count copies nothing.
int32_t memfile_read(void* buffer, int32_t count, void* memfile);
// mode 0 from the start, 1 from the position, 2 from the end; others leave the position.
// The result is kept within 0..length.
void memfile_seek(void* memfile, int32_t offset, int8_t mode);
int32_t memfile_tell(void* memfile);
