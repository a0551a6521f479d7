#include "memfile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void* memfile_open(const char* name) {
    MemFile* file = static_cast<MemFile*>(calloc(1, sizeof(MemFile)));
    if (!file) return nullptr;
    FILE* handle = std::fopen(name, "rb");
    if (!handle) return file;
    // A size that cannot be learned or held in 32 bits, or a buffer that cannot be had,
    // leaves the file empty, as if it could not be opened.
    long size = -1;
    if (std::fseek(handle, 0, SEEK_END) == 0) size = std::ftell(handle);
    if (size > 0 && size <= INT32_MAX) {
        file->data = static_cast<uint8_t*>(calloc(static_cast<size_t>(size), 1));
        if (file->data) {
            file->length = static_cast<int32_t>(size);
            file->pos = 0;
            std::fseek(handle, 0, SEEK_SET);
            // Whatever the read leaves out stays zero.
            (void)std::fread(file->data, 1, static_cast<size_t>(size), handle);
        }
    }
    std::fclose(handle);
    return file;
}

void memfile_close(void* memfile) {
    MemFile* file = static_cast<MemFile*>(memfile);
    if (!file) return;
    free(file->data);
    free(file);
}

int32_t memfile_read(void* buffer, int32_t count, void* memfile) {
    MemFile* file = static_cast<MemFile*>(memfile);
    if (count < 0) return 0;
    // In 64 bits: pos + count must not overflow.
    if (int64_t{file->pos} + count >= file->length) count = file->length - file->pos;
    if (count > 0) std::memcpy(buffer, file->data + file->pos, static_cast<size_t>(count));
    file->pos += count;
    return count;
}

void memfile_seek(void* memfile, int32_t offset, int8_t mode) {
    MemFile* file = static_cast<MemFile*>(memfile);
    int64_t pos = file->pos;
    if (mode == SEEK_SET) pos = offset;
    else if (mode == SEEK_CUR) pos += offset;
    else if (mode == SEEK_END) pos = int64_t{file->length} + offset;
    if (pos > file->length) pos = file->length;
    if (pos < 0) pos = 0;  // before the start clamps to the start
    file->pos = static_cast<int32_t>(pos);
}

int32_t memfile_tell(void* memfile) { return static_cast<MemFile*>(memfile)->pos; }
