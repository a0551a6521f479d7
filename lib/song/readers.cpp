#include "song/readers.h"

#include <cstring>

namespace traklet_internal {

namespace {

bool xm_probe(const uint8_t* head, int32_t size) {
    return size >= 17 && std::memcmp(head, "Extended Module: ", 17) == 0;
}

constexpr SongReader kReaders[] = {
    {"XM", xm_probe, xm_read},
};

}  // namespace

const SongReader& song_find_reader(const uint8_t* head, int32_t size) {
    for (const SongReader& reader : kReaders)
        if (reader.probe(head, size)) return reader;
    return kReaders[0];
}

}  // namespace traklet_internal
