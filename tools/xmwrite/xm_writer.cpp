/*
 * Serialises an in-memory song description into XM bytes, appending to one growing buffer with
 * little-endian helpers. Headers come first, then patterns and instruments in an order that
 * depends on the version, and each instrument hands its sample data back in a separate buffer so
 * the caller decides where it lands. Declared sizes, not written sizes, place the parts after the
 * song and instrument headers. Once such a gap is too large, a flag stops all later parts, though
 * the final cut still applies.
 */
#include "xm_writer.h"

#include <cstdio>

namespace {

// Keeps only the low byte of v. The wider writers and the delta coder rely on this, so negative or
// oversized values wrap instead of being rejected.
void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }

// Low byte first whatever the host's byte order: 0x0104 is written as 04 01.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    put8(out, v);
    put8(out, v >> 8);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v);
    put16(out, v >> 16);
}

// Fixed-size text field, zero padded, cut at `size`.
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Gaps larger than this are not padded: the file ends there instead.
constexpr size_t kMaxGap = size_t{64} << 20;

// Places the next part at `start + declared`: cuts what was written beyond it or pads with
// zeros. False when the gap is too large to write; the file then ends here.
bool place_at(std::vector<uint8_t>& out, size_t start, uint32_t declared) {
    // Checked before resizing, so a refused gap leaves the buffer as it was and allocates nothing.
    // `declared` counts from `start`, not from the current end.
    if (start + declared > out.size() + kMaxGap) return false;
    out.resize(start + declared, 0);
    return true;
}

// Only these two exact values select the old order; any other version, known or not, takes the
// current one.
bool old_layout(const XmSong& song) { return song.version == 0x0102 || song.version == 0x0103; }

void put_pattern(std::vector<uint8_t>& out, const XmPattern& pattern, int32_t channels, uint16_t version) {
    std::vector<uint8_t> body;
    if (pattern.packing == XmPacking::raw) {
        body = pattern.raw;
    } else if (!(pattern.packing == XmPacking::packed && pattern.cells.empty())) {
        // The row count is masked to the 16 bits the header can carry, and a negative channel
        // count gives no cells. The product is 64-bit because 65535 rows times a large channel
        // count would overflow 32 bits.
        const int64_t count = static_cast<int64_t>(pattern.rows & 0xFFFF) * (channels > 0 ? channels : 0);
        for (int64_t i = 0; i < count; ++i) {
            const XmCell cell = i < static_cast<int64_t>(pattern.cells.size()) ? pattern.cells[i] : XmCell{};
            const uint8_t fields[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
            if (pattern.packing == XmPacking::unpacked) {
                for (uint8_t f : fields) put8(body, f);
                continue;
            }
            // Bit 0 stands for the note, up to bit 4 for the parameter. A cell with note 49,
            // effect 15 and parameter 6 gives 0x80 + 1 + 8 + 16 = 0x99, then the bytes 49, 15, 6.
            // An empty cell still takes one byte, 0x80, which keeps the cell positions in step.
            uint8_t mask = 0x80;
            for (int bit = 0; bit < 5; ++bit)
                if (fields[bit]) mask |= static_cast<uint8_t>(1 << bit);
            put8(body, mask);
            for (uint8_t f : fields)
                if (f) put8(body, f);
        }
    }
    const bool short_header = version == 0x0102;
    put32(out, pattern.header_length ? *pattern.header_length : (short_header ? 8 : 9));
    put8(out, pattern.packing_type);
    if (short_header)
        put8(out, static_cast<uint32_t>(pattern.rows - 1));
    else
        put16(out, static_cast<uint32_t>(pattern.rows));
    // The body is built before the header because its size is needed here. An override changes
    // only this field; the whole body is still written.
    put16(out, pattern.packed_size ? *pattern.packed_size : static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

// Pads to 12 points, 48 bytes per envelope, so the fields that follow keep their fixed offsets.
void put_envelope_points(std::vector<uint8_t>& out, const XmEnvelope& envelope) {
    for (size_t i = 0; i < 12; ++i) {
        const auto point = i < envelope.points.size() ? envelope.points[i] : std::pair<uint16_t, uint16_t>{};
        put16(out, point.first);
        put16(out, point.second);
    }
}

uint8_t envelope_count(const XmEnvelope& envelope) {
    return envelope.count ? *envelope.count : static_cast<uint8_t>(envelope.points.size());
}

// One channel's values as deltas in the sample's width.
void put_deltas(std::vector<uint8_t>& bytes, const std::vector<int32_t>& values, bool sixteen_bit) {
    int32_t previous = 0;
    for (int32_t value : values) {
        // Differences wrap in the sample's width, and a reader adding them with the same wrap
        // recovers the value. In 8 bits, 100 then -100 gives deltas 100 and 56 (-200 modulo 256),
        // and 100 + 56 = 156 reads as -100.
        const uint32_t delta = static_cast<uint32_t>(value - previous);
        if (sixteen_bit)
            put16(bytes, delta);
        else
            put8(bytes, delta);
        previous = value;
    }
}

// The table of steps, then the indexes, two to a byte, low nibble first.
std::vector<uint8_t> adpcm_bytes(const std::vector<int32_t>& values) {
    std::vector<uint8_t> table;
    std::vector<uint8_t> indexes;
    uint8_t previous = 0;
    for (int32_t value : values) {
        // The values 0, 5, 10, 8 give steps 0, 5, 5, 254, so the table is {0, 5, 254}, the indexes
        // are 0, 1, 1, 2 and the packed bytes are 0x10, 0x21.
        const uint8_t step = static_cast<uint8_t>(value - previous);
        size_t index = 0;
        while (index < table.size() && table[index] != step) ++index;
        if (index == table.size()) {
            if (table.size() < 16) table.push_back(step);
            else index = 0;
        }
        indexes.push_back(static_cast<uint8_t>(index));
        // Follows the value a reader will have reached, not the input value. After a substituted
        // step the next difference is taken from that result, so the error is not carried along
        // blindly.
        previous = static_cast<uint8_t>(previous + table[index]);
    }
    std::vector<uint8_t> bytes(table.begin(), table.end());
    // The table always takes 16 bytes, even when fewer steps were found, so the indexes start at a
    // fixed place.
    bytes.resize(16, 0);
    for (size_t k = 0; k < indexes.size(); k += 2)
        bytes.push_back(static_cast<uint8_t>(indexes[k] | (k + 1 < indexes.size() ? indexes[k + 1] << 4 : 0)));
    return bytes;
}

// The sample's data bytes as the file stores them.
std::vector<uint8_t> sample_bytes(const XmSample& sample) {
    // Raw bytes win over every encoding, including ADPCM.
    if (sample.raw_data) return *sample.raw_data;
    if (sample.adpcm) return adpcm_bytes(sample.data);
    std::vector<uint8_t> bytes;
    put_deltas(bytes, sample.data, sample.sixteen_bit);
    // Restarts from zero for the right channel, and adds nothing for a mono sample.
    put_deltas(bytes, sample.right, sample.sixteen_bit);
    return bytes;
}

void put_sample_header(std::vector<uint8_t>& out, const XmSample& sample, size_t data_bytes) {
    const bool stereo = !sample.right.empty();
    // Turns loop points in values into bytes over both channels: for 16-bit stereo the scale is 4,
    // so a loop start of 100 is written as 400.
    const uint32_t scale = (sample.sixteen_bit ? 2 : 1) * (stereo ? 2 : 1);
    // The packed size would be wrong here, since the field counts values. Raw data keeps its own
    // byte count even with `adpcm` set.
    if (sample.adpcm && !sample.raw_data) data_bytes = sample.data.size();
    put32(out, sample.length_bytes ? *sample.length_bytes : static_cast<uint32_t>(data_bytes));
    put32(out, sample.loop_start_bytes ? *sample.loop_start_bytes : sample.loop_start * scale);
    put32(out, sample.loop_length_bytes ? *sample.loop_length_bytes : sample.loop_length * scale);
    put8(out, sample.volume);
    put8(out, static_cast<uint8_t>(sample.finetune));
    put8(out, static_cast<uint32_t>((sample.loop_type & 3) | (sample.sixteen_bit ? 0x10 : 0) | (stereo ? 0x20 : 0) |
                                    sample.type_extra_bits));
    put8(out, sample.pan);
    put8(out, static_cast<uint8_t>(sample.relative_note));
    put8(out, sample.adpcm ? 0xAD : sample.reserved);
    put_text(out, sample.name, 22);
}

// The instrument's header and sample headers; its samples' data go to `data`, which the
// current layout writes right after them and the old one after the patterns.
bool put_instrument(std::vector<uint8_t>& out, const XmInstrument& instrument, std::vector<uint8_t>& data) {
    const size_t start = out.size();
    const uint16_t count =
        instrument.sample_count ? *instrument.sample_count : static_cast<uint16_t>(instrument.samples.size());
    // 29 is the short form: size 4, name 22, type 1, count 2. The block below adds 234 bytes,
    // which makes 263.
    const uint32_t header_size = instrument.header_size ? *instrument.header_size : (count > 0 ? 263 : 29);
    put32(out, header_size);
    put_text(out, instrument.name, 22);
    put8(out, instrument.type);
    put16(out, count);
    if (count > 0) {
        put32(out, instrument.sample_header_size);
        for (uint8_t slot : instrument.sample_map) put8(out, slot);
        put_envelope_points(out, instrument.volume_envelope);
        put_envelope_points(out, instrument.panning_envelope);
        put8(out, envelope_count(instrument.volume_envelope));
        put8(out, envelope_count(instrument.panning_envelope));
        put8(out, instrument.volume_envelope.sustain);
        put8(out, instrument.volume_envelope.loop_start);
        put8(out, instrument.volume_envelope.loop_end);
        put8(out, instrument.panning_envelope.sustain);
        put8(out, instrument.panning_envelope.loop_start);
        put8(out, instrument.panning_envelope.loop_end);
        put8(out, instrument.volume_envelope.flags);
        put8(out, instrument.panning_envelope.flags);
        put8(out, instrument.vibrato_type);
        put8(out, instrument.vibrato_sweep);
        put8(out, instrument.vibrato_depth);
        put8(out, instrument.vibrato_rate);
        put16(out, instrument.fadeout);
        put_text(out, "", 22);  // reserved
    }
    // The size is measured from the instrument's first byte. On failure no sample header is
    // written and `data` is left unchanged.
    if (!place_at(out, start, header_size)) return false;

    // Goes through the samples present, not the declared count, so an overridden count changes the
    // field and header form but not how many samples are written.
    for (const XmSample& sample : instrument.samples) {
        const std::vector<uint8_t> bytes = sample_bytes(sample);
        put_sample_header(out, sample, bytes.size());
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return true;
}

}  // namespace

XmCell& xm_cell_at(XmPattern& pattern, int32_t channels, int32_t row, int32_t channel) {
    // `channels` must match the song's channel_count, or the cells land in other rows when
    // written. With 4 channels, row 2, channel 1 is index 9, growing the vector to 10 cells. The
    // returned reference is invalidated if a later call grows it.
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(channels) + static_cast<size_t>(channel);
    if (pattern.cells.size() <= index) pattern.cells.resize(index + 1);
    return pattern.cells[index];
}

std::vector<uint8_t> xm_write(const XmSong& song) {
    std::vector<uint8_t> out;
    put_text(out, song.signature ? *song.signature : std::string("Extended Module: "), 17);
    put_text(out, song.name, 20);
    put8(out, 0x1A);
    put_text(out, song.tracker, 20);
    put16(out, song.version);

    put32(out, song.header_size);
    put16(out, static_cast<uint32_t>(song.song_length ? *song.song_length : static_cast<int32_t>(song.orders.size())));
    put16(out, static_cast<uint32_t>(song.restart_position));
    put16(out, static_cast<uint32_t>(song.channel_count));
    put16(out, static_cast<uint32_t>(song.pattern_count ? *song.pattern_count : static_cast<int32_t>(song.patterns.size())));
    put16(out, static_cast<uint32_t>(song.instrument_count ? *song.instrument_count
                                                           : static_cast<int32_t>(song.instruments.size())));
    put16(out, static_cast<uint32_t>(song.flags));
    put16(out, static_cast<uint32_t>(song.default_speed));
    put16(out, static_cast<uint32_t>(song.default_bpm));
    for (size_t i = 0; i < 256; ++i) put8(out, i < song.orders.size() ? song.orders[i] : 0);
    // The fields up to the version fill exactly 60 bytes, and the header size counts from there:
    // 20 bytes of fields plus 256 orders make the default 276.
    bool complete = place_at(out, 60, song.header_size);
    std::vector<uint8_t> data;
    if (old_layout(song)) {
        // `data` is not cleared between instruments here, so it gathers all samples in order until
        // the patterns are out.
        for (size_t i = 0; complete && i < song.instruments.size(); ++i) complete = put_instrument(out, song.instruments[i], data);
        if (complete)
            for (const XmPattern& pattern : song.patterns) put_pattern(out, pattern, song.channel_count, song.version);
        if (complete) out.insert(out.end(), data.begin(), data.end());
    } else {
        if (complete)
            for (const XmPattern& pattern : song.patterns) put_pattern(out, pattern, song.channel_count, song.version);
        for (size_t i = 0; complete && i < song.instruments.size(); ++i) {
            data.clear();
            complete = put_instrument(out, song.instruments[i], data);
            // After a failure `data` is empty, because it was cleared first and put_instrument
            // gave up before filling it, so this adds nothing.
            out.insert(out.end(), data.begin(), data.end());
        }
    }
    if (complete) out.insert(out.end(), song.trailing.begin(), song.trailing.end());
    // Applied last and only ever shortens: a cut at or beyond the end has no effect.
    if (song.truncate_at && *song.truncate_at < out.size()) out.resize(*song.truncate_at);
    return out;
}

bool xm_write_file(const XmSong& song, const std::string& path) {
    const std::vector<uint8_t> bytes = xm_write(song);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so the file is closed even after a short write, and so
    // that an error in flushing buffered bytes is reported too. A partly written file is not
    // removed.
    return std::fclose(file) == 0 && written;
}
