// Builds XM files byte by byte from a plain description: test fixtures and the demo song.
//
// Fill an XmSong (every field has a usable default), then call xm_write() for the bytes or
// xm_write_file() to store them. Every length, count and size field that the file carries
// is derived from the description unless its std::optional override is set, so broken and
// hostile files are described by overriding just the field in question.
//
// Layout written (offsets as in the file):
//   0   signature (17 bytes, "Extended Module: " unless overridden), name (20), 0x1A,
//       tracker name (20), version (2)
//   60  header size H, song length, restart, channels, pattern count, instrument count,
//       flags, speed, BPM (2 bytes each after H), 256 order bytes        -> ends at 336
//   60+H the patterns, then the instruments, then `trailing`. With version 0x0102 or 0x0103,
//        the old layout: every instrument's headers (no data), then the patterns, then
//        every sample's data in instrument order, then `trailing`; 0x0102 also writes
//        8-byte pattern headers with the row count as one byte, rows - 1.
// Where a declared size that places the next part (H, an instrument's header size) is
// smaller than what was written, the next part starts at the declared position and
// overwrites the tail; where it is larger, zeros fill the gap. A pattern's header length
// places nothing: its cells always follow the 9 header bytes. A gap of more than 64 MiB is
// not padded: the file ends before it (reading on past the end sees zeros either way).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct XmCell {
    uint8_t note = 0;        // 0 none, 1..96, 97 key-off
    uint8_t instrument = 0;  // 0 none, 1..128
    uint8_t volume = 0;      // volume-column byte
    uint8_t effect = 0;
    uint8_t param = 0;
};

enum class XmPacking {
    packed,    // every cell as a flag byte (0x80 | present fields) + the non-zero fields
    unpacked,  // every cell as its five bytes (a note of 0x80 or more would read as flags)
    raw,       // XmPattern::raw written as it stands
};

struct XmPattern {
    int32_t rows = 64;            // row count field, low 16 bits written
    // Cells row by row, `channel_count` of the song per row; missing cells are empty.
    // An empty vector with packed mode writes no cell data and a packed size of 0,
    // the form trackers use for an all-empty pattern.
    std::vector<XmCell> cells;
    XmPacking packing = XmPacking::packed;
    std::vector<uint8_t> raw;     // cell bytes for XmPacking::raw
    std::optional<uint32_t> header_length;  // header length field; default 9 (8 in the 0x0102 layout)
    uint8_t packing_type = 0;
    std::optional<uint16_t> packed_size;  // default: bytes of cell data written (low 16 bits)
};

struct XmEnvelope {
    std::vector<std::pair<uint16_t, uint16_t>> points;  // (tick, value); the first 12 are written
    std::optional<uint8_t> count;                       // default: points.size()
    uint8_t sustain = 0;     // point indices
    uint8_t loop_start = 0;
    uint8_t loop_end = 0;
    uint8_t flags = 0;       // bit 0 on, bit 1 sustain, bit 2 loop
};

struct XmSample {
    // Plain signed values (-128..127 for 8-bit, -32768..32767 for 16-bit); written
    // delta-coded in the sample's width. For a stereo sample, the left channel.
    std::vector<int32_t> data;
    // Not empty: a stereo sample (type bit 0x20) with this right channel, as long as `data`;
    // the channels are written one after the other, each delta-coded, and the header's
    // length and loop fields count the bytes of both.
    std::vector<int32_t> right;
    // 8-bit only: written 4-bit ADPCM-packed (reserved byte 0xAD): a table of the distinct
    // steps between successive values, in order of first use, then an index per value, low
    // nibble first. Steps beyond the first 16 distinct ones are written as the first. The
    // header's length counts values, as for plain data.
    bool adpcm = false;
    bool sixteen_bit = false;        // type bit 4
    uint8_t loop_type = 0;           // type bits 0-1: 0 none, 1 forward, 2 or 3 ping-pong
    uint8_t type_extra_bits = 0;     // or-ed into the type byte as they stand
    uint32_t loop_start = 0;         // in values; written in bytes (doubled for 16-bit)
    uint32_t loop_length = 0;        // in values; written in bytes
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t pan = 128;
    int8_t relative_note = 0;
    uint8_t reserved = 0;            // 0xAD regardless with `adpcm`
    std::string name;                // up to 22 characters
    // Header overrides, in bytes as the file counts them.
    std::optional<uint32_t> length_bytes;       // default: bytes of data written (values with `adpcm`)
    std::optional<uint32_t> loop_start_bytes;
    std::optional<uint32_t> loop_length_bytes;
    // Data bytes written as they stand in place of the delta-coded `data`.
    std::optional<std::vector<uint8_t>> raw_data;
};

struct XmInstrument {
    std::string name;                // up to 22 characters
    uint8_t type = 0;
    // Header size field. Default: 263 (the full header) with samples, 29 without.
    std::optional<uint32_t> header_size;
    std::optional<uint16_t> sample_count;  // default: samples.size(); decides the header form
    uint32_t sample_header_size = 40;
    uint8_t sample_map[96] = {};     // slot per note
    XmEnvelope volume_envelope;
    XmEnvelope panning_envelope;
    uint8_t vibrato_type = 0;
    uint8_t vibrato_sweep = 0;
    uint8_t vibrato_depth = 0;
    uint8_t vibrato_rate = 0;
    uint16_t fadeout = 0;            // as the file stores it
    std::vector<XmSample> samples;   // headers, then data, in this order
};

struct XmSong {
    std::optional<std::string> signature;  // default "Extended Module: "; first 17 bytes, zero padded
    std::string name;                      // up to 20 characters
    std::string tracker = "xmwrite";       // up to 20 characters
    uint16_t version = 0x0104;
    uint32_t header_size = 276;            // H; patterns start at 60 + H
    std::optional<int32_t> song_length;    // default: orders.size(); low 16 bits written
    int32_t restart_position = 0;
    int32_t channel_count = 4;             // low 16 bits written; also the cells per pattern row
    std::optional<int32_t> pattern_count;     // default: patterns.size()
    std::optional<int32_t> instrument_count;  // default: instruments.size()
    int32_t flags = 1;                     // bit 0 linear frequency table
    int32_t default_speed = 6;
    int32_t default_bpm = 125;
    std::vector<uint8_t> orders;           // the first 256 are written, zero padded
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
    std::vector<uint8_t> trailing;         // appended after the last instrument
    std::optional<size_t> truncate_at;     // cut the output to this many bytes
};

// Convenience: the cell of (row, channel) for `channels` cells per row, growing the
// pattern's cell vector as needed.
XmCell& xm_cell_at(XmPattern& pattern, int32_t channels, int32_t row, int32_t channel);

// The whole file in memory.
std::vector<uint8_t> xm_write(const XmSong& song);
// Writes the file; false when it cannot be created or written completely.
bool xm_write_file(const XmSong& song, const std::string& path);
