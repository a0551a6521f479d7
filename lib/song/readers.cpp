#include "song/readers.h"

#include <cstring>

namespace traklet_internal {

namespace {

bool xm_probe(const uint8_t* head, int32_t size) {
    return size >= 17 && std::memcmp(head, "Extended Module: ", 17) == 0;
}

constexpr SongReader kReaders[] = {
    {kFormatXm, "XM", xm_probe, xm_read},
};

}  // namespace

const SongReader& song_find_reader(const uint8_t* head, int32_t size) {
    for (const SongReader& reader : kReaders)
        if (reader.probe(head, size)) return reader;
    return kReaders[0];
}

const char* song_format_name(uint8_t format) {
    for (const SongReader& reader : kReaders)
        if (reader.id == format) return reader.format;
    return "";
}

}  // namespace traklet_internal
