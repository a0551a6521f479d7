/*
 * Picks a file's reader by running the probes over its first bytes in table order, where the first
 * match wins. Formats recognised but not played get a reader that only records its refusal and
 * fails. The same table turns a format id back into a short name.
 */
#include "song/readers.h"

#include <cstring>

#include "song/load_error.h"
#include "song/mod_reader.h"

namespace traklet_internal {

namespace {

bool xm_probe(const uint8_t* head, int32_t size) {
    return size >= 17 && std::memcmp(head, "Extended Module: ", 17) == 0;
}

// The tag fills bytes 44 to 47, so a head under 48 bytes is turned down before the compare.
bool s3m_probe(const uint8_t* head, int32_t size) { return size >= 48 && std::memcmp(head + 44, "SCRM", 4) == 0; }
bool it_probe(const uint8_t* head, int32_t size) { return size >= 4 && std::memcmp(head, "IMPM", 4) == 0; }
bool mtm_probe(const uint8_t* head, int32_t size) { return size >= 3 && std::memcmp(head, "MTM", 3) == 0; }
// Three of the four bytes are compared, so MMD0 and MMD1 both match.
bool med_probe(const uint8_t* head, int32_t size) { return size >= 4 && std::memcmp(head, "MMD", 3) == 0; }

// Formats told apart but not played yet: the load says which it is.
constexpr char kS3mRefusal[] = "an S3M module: not supported yet";
constexpr char kItRefusal[] = "an IT module: not supported yet";
constexpr char kMtmRefusal[] = "an MTM module: not supported";
constexpr char kMedRefusal[] = "a MED module: not supported";
template <const char* kWhy>
bool refuse(Module*, Stream*) {
    song_set_load_error("%s", kWhy);
    return false;
}

// Signatures at fixed places first; the 15-sample files, which have none, last.
constexpr SongReader kReaders[] = {
    {kFormatXm, "XM", xm_probe, xm_read},
    {kFormatNone, "IT", it_probe, refuse<kItRefusal>},
    {kFormatNone, "S3M", s3m_probe, refuse<kS3mRefusal>},
    {kFormatNone, "MTM", mtm_probe, refuse<kMtmRefusal>},
    {kFormatNone, "MED", med_probe, refuse<kMedRefusal>},
    {kFormatMod, "MOD", mod_probe, mod_read},
    {kFormatMod, "MOD", soundtracker_probe, soundtracker_read},
};

}  // namespace

const SongReader& song_find_reader(const uint8_t* head, int32_t size) {
    for (const SongReader& reader : kReaders)
        if (reader.probe(head, size)) return reader;
    // Relies on XM staying first in the table.
    return kReaders[0];
}

const char* song_format_name(uint8_t format) {
    // Without the kFormatNone test, id 0 would return "IT", the first refused entry.
    for (const SongReader& reader : kReaders)
        if (reader.id == format && format != kFormatNone) return reader.format;
    return "";
}

}  // namespace traklet_internal
