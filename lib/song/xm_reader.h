// Internal to the XM reader: the read context, little-endian helpers and the limits that
// keep a hostile or truncated file from reading out of bounds or allocating without end.
#pragma once
#include <cstdint>

#include "song/module.h"
#include "stream/stream.h"

namespace traklet_internal {

// Cells of all patterns read from the file, together: 256 patterns of 256 rows on 32
// channels, the largest song the format's editors make. A pattern that would exceed it
// keeps only the rows that still fit.
constexpr int64_t kMaxPatternCells = int64_t{256} * 256 * 32;
// Sample lengths in values; longer declarations are cut to this. Keeps 2 * length + 16 far
// from overflow and bounds what a sample_loader is asked for (64 MiB per sample).
constexpr int64_t kMaxSampleLength = int64_t{1} << 25;
// Sample data bytes a load may read as zeros past the end of the file, for all samples
// together: a song cut short in its last sample still loads whole.
constexpr int64_t kMaxMissingSampleBytes = int64_t{1} << 20;

struct XmReader {
    Stream* stream;
    int64_t file_size;           // bytes, as the stream reports its end
    int64_t cells_left;          // of kMaxPatternCells
    int64_t missing_bytes_left;  // of kMaxMissingSampleBytes
    // Whether the file holds any sample data at all: the first sample that declares data
    // (-1: none does) and the bytes of sample data the file delivered.
    int32_t first_data_instrument;
    int32_t first_data_sample;
    int64_t data_bytes_found;
};

// The layouts: from 0x0104 each instrument's sample data follow its headers, after the
// patterns; 0x0102 and 0x0103 put all instrument and sample headers before the patterns and
// all sample data after them. 0x0102 also has shorter pattern headers.
constexpr uint16_t kXmVersionOldest = 0x0102;
constexpr uint16_t kXmVersionShortPatternHeader = 0x0102;
constexpr uint16_t kXmVersionCurrent = 0x0104;

// Reads `count` bytes; what the file does not deliver reads as zeros. Returns bytes delivered.
int32_t xm_read_zeroed(XmReader& reader, void* buffer, int32_t count);
// Seeks (from the start) to base + offset, the offset taken as unsigned and the sum clamped
// to the largest position a stream can express: a declared size never places anything
// before its base, so the reader cannot be sent back to read the same bytes again.
void xm_seek_forward(XmReader& reader, int64_t base, uint32_t offset);

inline uint16_t xm_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t xm_u32(const uint8_t* p) {
    return static_cast<uint32_t>(xm_u16(p)) | (static_cast<uint32_t>(xm_u16(p + 2)) << 16);
}

// Instruments: the table, then each instrument's header and sample headers; with
// `with_data` (the current layout) each instrument's sample data right after its headers.
bool xm_read_instruments(Module* song, XmReader& reader, bool with_data);
// The sample data of every instrument in turn, for the old layouts, which keep them last.
bool xm_read_all_sample_data(Module* song, XmReader& reader);
// Refuses a song whose samples declare data of which the file holds not one byte: a layout
// not understood, which would otherwise play as silence.
bool xm_check_sample_data_found(const XmReader& reader);

// One 40-byte sample header. The length and loop fields keep the header's values, in
// frames, until xm_read_sample_data settles them.
void xm_read_sample_header(XmReader& reader, Sample& sample);
// The sample's data from the reader's position (or from the song's sample_loader), decoded.
bool xm_read_sample_data(Module* song, XmReader& reader, Sample& sample, int32_t instrument_index,
                         int32_t sample_index);

}  // namespace traklet_internal
