// XM reader, sample part: sample headers and sample data, decoded into one form for the
// mixer: signed 16-bit values, a loop guard, then zeros. The data come delta-coded (8- or
// 16-bit), as 4-bit ADPCM, or as two delta-coded channels that load as their mean.
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "song/load_error.h"
#include "song/xm_reader.h"

namespace traklet_internal {

namespace {

// The sample header's reserved byte on an ADPCM-packed sample.
constexpr uint8_t kAdpcmMark = 0xAD;
// The ADPCM data's table of deltas, before the indexes.
constexpr int64_t kAdpcmTableBytes = 16;

// Header fields as read, before the data decide the final length.
struct SampleHeader {
    int64_t length;       // frames, at most kMaxSampleLength
    int64_t loop_start;   // frames
    int64_t loop_length;  // frames
};

// Stores the final length and the loop. The guard is written at loop_start + loop_length,
// which must lie within the length + 8 values of the buffer: a loop reaching further, or
// with a negative start or length, plays the whole sample without a loop.
void settle_loop(Sample& sample, const SampleHeader& header, int64_t length) {
    sample.length = static_cast<int32_t>(length);
    int64_t start = header.loop_start;
    int64_t loop_length = header.loop_length;
    if (sample.loop_mode != kLoopNone && (start < 0 || loop_length < 0 || start + loop_length > length + 7))
        sample.loop_mode = kLoopNone;
    if (sample.loop_mode == kLoopNone) {
        start = 0;
        loop_length = length;
    }
    sample.loop_start = static_cast<int32_t>(start);
    sample.loop_length = static_cast<int32_t>(loop_length);
}

// Asks the kernel to map a large fresh buffer's pages at once, before it is written: one
// call instead of a fault per page. Only a hint; nothing changes where it is refused.
void prefault(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t kWorth = size_t{1} << 16;
    if (buffer == nullptr || bytes < kWorth) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

// Reads up to `count` bytes into a buffer that grows with what actually arrives, so a
// declared size far beyond the end of the file costs no more than the file holds.
uint8_t* read_available(XmReader& reader, int64_t count, int64_t& got) {
    got = 0;
    // Room for what the file holds from here on, within the count, so that a whole sample
    // arrives in one read; beyond what the file claims, only as the data arrives.
    const int64_t left = reader.file_size - stream_tell(reader.stream);
    const int64_t first = left > 65536 ? left : 65536;
    int64_t capacity = count < first ? count : first;
    uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity > 0 ? capacity : 1)));
    prefault(buffer, static_cast<size_t>(capacity));
    while (buffer && got < count) {
        const int32_t want = static_cast<int32_t>(capacity - got);
        const int32_t n = xm_read_zeroed(reader, buffer + got, want);
        got += n;
        if (n < want || got == count) break;
        capacity = capacity * 2 < count ? capacity * 2 : count;
        uint8_t* grown = static_cast<uint8_t*>(realloc(buffer, static_cast<size_t>(capacity)));
        if (!grown) free(buffer);
        buffer = grown;
    }
    return buffer;
}

// Little-endian 16-bit or 8-bit values (the byte becomes the high half) into `data`, as
// far as `available` bytes reach; the rest of its `length + kSamplePadding` values are 0.
void widen(int16_t* data, int64_t length, const uint8_t* bytes, int64_t available, uint8_t bits) {
    const int64_t whole = available / (bits / 8);
    const int64_t count = whole < length ? whole : length;
    // Separate plain loops: the compiler turns each into vector code.
    if (bits == 16) {
        for (int64_t k = 0; k < count; ++k) data[k] = static_cast<int16_t>(xm_u16(bytes + 2 * k));
    } else {
        for (int64_t k = 0; k < count; ++k) data[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[k] << 8));
    }
    memset(data + count, 0, static_cast<size_t>(length + kSamplePadding - count) * sizeof(int16_t));
}

// Running sum of the deltas, with the 16-bit wrap-around they were taken with.
void undelta(int16_t* data, int64_t length) {
    uint16_t sum = 0;
    for (int64_t k = 0; k < length; ++k) {
        sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(data[k]));
        data[k] = static_cast<int16_t>(sum);
    }
}

// Turns the left channel in `data` into the mean of both channels, rounded down: equal
// channels give exactly the one channel. The right channel's values start at byte
// `offset` of `bytes`; what lies beyond `available` reads as zeros, as for one channel.
void mix_in_right(int16_t* data, int64_t length, const uint8_t* bytes, int64_t available, int64_t offset,
                  uint8_t bits, bool deltas) {
    const int64_t value_bytes = bits / 8;
    uint16_t sum = 0;
    for (int64_t k = 0; k < length; ++k) {
        const int64_t at = offset + k * value_bytes;
        uint16_t value = 0;
        if (at + value_bytes <= available)
            value = bits == 16 ? xm_u16(bytes + at) : static_cast<uint16_t>(bytes[at] << 8);
        sum = deltas ? static_cast<uint16_t>(sum + value) : value;
        data[k] = static_cast<int16_t>((int32_t{data[k]} + int32_t{static_cast<int16_t>(sum)}) >> 1);
    }
}

// 8-bit values a sample_loader placed in the first `length` bytes of `data`, widened in
// place from the last down: value k is written at bytes 2k and 2k + 1, at or after byte k,
// whose value was taken already. The padding then replaces whatever the loader left there.
void widen_in_place(int16_t* data, int64_t length) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    for (int64_t k = length - 1; k >= 0; --k) {
        const uint8_t byte = bytes[k];
        data[k] = static_cast<int16_t>(static_cast<uint16_t>(byte << 8));
    }
    memset(data + length, 0, static_cast<size_t>(kSamplePadding) * sizeof(int16_t));
}

// Reads and decodes ADPCM data of `length` values a block at a time, so that only the
// values are held, never the packed bytes besides. Bytes the file lacks read as zeros.
// Returns the bytes the file delivered; `first` gets the data's first four bytes.
int64_t read_adpcm(XmReader& reader, int16_t* data, int64_t length, uint8_t* first) {
    uint8_t table[kAdpcmTableBytes];
    int64_t got = xm_read_zeroed(reader, table, sizeof table);
    std::memcpy(first, table, 4);
    uint8_t block[4096];
    uint8_t value = 0;  // the running value wraps in 8 bits
    int64_t k = 0;
    while (k < length) {
        const int64_t bytes_left = (length - k + 1) / 2;
        const int32_t want = static_cast<int32_t>(bytes_left < int64_t{sizeof block} ? bytes_left : int64_t{sizeof block});
        got += xm_read_zeroed(reader, block, want);
        for (int32_t i = 0; i < want; ++i) {
            value = static_cast<uint8_t>(value + table[block[i] & 0x0F]);
            data[k++] = static_cast<int16_t>(static_cast<uint16_t>(value << 8));
            if (k == length) break;
            value = static_cast<uint8_t>(value + table[block[i] >> 4]);
            data[k++] = static_cast<int16_t>(static_cast<uint16_t>(value << 8));
        }
    }
    memset(data + length, 0, static_cast<size_t>(kSamplePadding) * sizeof(int16_t));
    return got;
}

// File bytes that hold `frames` frames of the sample's data.
int64_t stored_bytes(const Sample& sample, int64_t frames) {
    const int64_t value_bytes = sample.bits / 8;
    if (sample.packing == kPackingAdpcm) return frames > 0 ? kAdpcmTableBytes + (frames + 1) / 2 : 0;
    if (sample.packing == kPackingStereo) return 2 * frames * value_bytes;
    return frames * value_bytes;
}

// Frames whose data `bytes` file bytes hold.
int64_t frames_within(const Sample& sample, int64_t bytes) {
    const int64_t value_bytes = sample.bits / 8;
    if (sample.packing == kPackingAdpcm) return bytes > kAdpcmTableBytes ? 2 * (bytes - kAdpcmTableBytes) : 0;
    if (sample.packing == kPackingStereo) return bytes / (2 * value_bytes);
    return bytes / value_bytes;
}

// Frames a sample keeps when the file delivers `got` of its `byte_count` bytes. Data the
// file lacks read as zeros, within the load's allowance; beyond it the sample keeps only
// what the file and the rest of the allowance can fill.
int64_t kept_length(XmReader& reader, const Sample& sample, int64_t length, int64_t byte_count, int64_t got) {
    if (byte_count - got > reader.missing_bytes_left) length = frames_within(sample, got + reader.missing_bytes_left);
    const int64_t padded = stored_bytes(sample, length) - got;
    if (padded > 0) reader.missing_bytes_left -= padded;
    return length;
}

bool is_ogg(const uint8_t* bytes, int64_t got) { return got >= 4 && std::memcmp(bytes, "OggS", 4) == 0; }

bool refuse_ogg(int32_t instrument_index, int32_t sample_index) {
    song_set_load_error("instrument %d sample %d holds Ogg Vorbis data (not supported)", instrument_index + 1,
                        sample_index + 1);
    return false;
}

int16_t* allocate_values(int64_t length, bool zeroed) {
    const size_t bytes = static_cast<size_t>(length + kSamplePadding) * sizeof(int16_t);
    int16_t* data = static_cast<int16_t*>(zeroed ? calloc(bytes, 1) : malloc(bytes));
    if (!data) song_set_load_error("out of memory");
    prefault(data, bytes);
    return data;
}

// The file's own data, from the reader's position.
bool read_file_data(XmReader& reader, Sample& sample, int64_t& length, int64_t byte_count, int64_t& got,
                    int32_t instrument_index, int32_t sample_index) {
    if (sample.packing == kPackingAdpcm) {
        // Decoded while read: the length is settled first, by what the file holds.
        int64_t available = reader.file_size - stream_tell(reader.stream);
        if (available < 0) available = 0;
        got = available < byte_count ? available : byte_count;
        length = kept_length(reader, sample, length, byte_count, got);
        if (length == 0) {
            xm_seek_forward(reader, stream_tell(reader.stream), static_cast<uint32_t>(byte_count));
            return true;
        }
        sample.data = allocate_values(length, false);
        if (!sample.data) return false;
        uint8_t first[4];
        got = read_adpcm(reader, sample.data, length, first);
        if (is_ogg(first, got)) return refuse_ogg(instrument_index, sample_index);
        return true;
    }
    uint8_t* bytes = read_available(reader, byte_count, got);
    if (!bytes) {
        song_set_load_error("out of memory");
        return false;
    }
    if (is_ogg(bytes, got)) {
        free(bytes);
        return refuse_ogg(instrument_index, sample_index);
    }
    length = kept_length(reader, sample, length, byte_count, got);
    if (length > 0) sample.data = allocate_values(length, false);  // widen writes every value
    if (sample.data) {
        const int64_t channel_bytes = byte_count / (sample.packing == kPackingStereo ? 2 : 1);
        widen(sample.data, length, bytes, got < channel_bytes ? got : channel_bytes, sample.bits);
        undelta(sample.data, length);
        if (sample.packing == kPackingStereo)
            mix_in_right(sample.data, length, bytes, got, channel_bytes, sample.bits, true);
    }
    free(bytes);
    return length == 0 || sample.data != nullptr;
}

// Data from the song's sample_loader, which stands in for data the file holds: it is asked
// for no more than the file has from here on (plus the allowance), as if the data were read.
bool read_loader_data(Module* song, XmReader& reader, Sample& sample, int64_t& length, int64_t byte_count,
                      int64_t& got, int32_t instrument_index, int32_t sample_index) {
    int64_t available = reader.file_size - stream_tell(reader.stream);
    if (available < 0) available = 0;
    got = available < byte_count ? available : byte_count;
    uint8_t first[4] = {};
    const int32_t peeked = stream_read(first, 4, reader.stream);
    if (peeked > 0) stream_seek(reader.stream, -peeked, 1);
    if (is_ogg(first, peeked)) return refuse_ogg(instrument_index, sample_index);
    length = kept_length(reader, sample, length, byte_count, got);
    stream_seek(reader.stream, static_cast<int32_t>(byte_count), 1);
    if (length == 0) return true;

    // ADPCM data arrive as plain 8-bit values, the same count; stereo as both channels.
    const int32_t channels = sample.packing == kPackingStereo ? 2 : 1;
    const int64_t asked = length * channels * (sample.bits / 8);
    if (sample.packing == kPackingAdpcm) {
        // Into the values' own buffer, which holds 2 * length + 16 zeroed bytes and more: a
        // second buffer would cost more than the file's packed bytes allow for.
        sample.data = allocate_values(length, true);
        if (!sample.data) return false;
        song->sample_loader(reinterpret_cast<uint8_t*>(sample.data), static_cast<int32_t>(asked), sample.bits,
                            instrument_index, sample_index);
        widen_in_place(sample.data, length);
        return true;
    }
    uint8_t* bytes = static_cast<uint8_t*>(calloc(static_cast<size_t>(2 * length * channels + 16), 1));
    if (!bytes) {
        song_set_load_error("out of memory");
        return false;
    }
    song->sample_loader(bytes, static_cast<int32_t>(asked), sample.bits, instrument_index, sample_index);
    sample.data = allocate_values(length, false);
    if (sample.data) {
        const int64_t channel_bytes = asked / channels;
        widen(sample.data, length, bytes, channel_bytes, sample.bits);
        if (channels == 2) mix_in_right(sample.data, length, bytes, asked, channel_bytes, sample.bits, false);
    }
    free(bytes);
    return sample.data != nullptr;
}

}  // namespace

void xm_read_sample_header(XmReader& reader, Sample& sample) {
    uint8_t bytes[18];
    xm_read_zeroed(reader, bytes, sizeof bytes);
    stream_seek(reader.stream, 22, 1);  // name

    // The length is a count and read unsigned; the loop fields are signed, and a negative
    // one switches the loop off later.
    SampleHeader header;
    header.length = xm_u32(bytes);
    header.loop_start = static_cast<int32_t>(xm_u32(bytes + 4));
    header.loop_length = static_cast<int32_t>(xm_u32(bytes + 8));
    sample.default_volume = bytes[12];
    sample.finetune = static_cast<int8_t>(bytes[13]);
    const uint8_t type = bytes[14];
    sample.default_pan = bytes[15];
    sample.relative_note = static_cast<int8_t>(bytes[16]);

    sample.loop_mode = kLoopNone;
    sample.bits = 8;
    sample.packing = kPackingDelta;
    if (type & 1) sample.loop_mode = kLoopForward;
    if (type & 2) sample.loop_mode = kLoopPingPong;
    if (type & 0x10) sample.bits = 16;
    if (type & 0x20) sample.packing = kPackingStereo;
    else if (sample.bits == 8 && bytes[17] == kAdpcmMark) sample.packing = kPackingAdpcm;
    if (sample.loop_mode == kLoopNone) {
        header.loop_start = 0;
        header.loop_length = header.length;
    }
    // The fields count bytes of all channels; rounding down, a 16-bit sample of odd byte
    // length reads one byte less.
    const int shift = (sample.bits == 16 ? 1 : 0) + (sample.packing == kPackingStereo ? 1 : 0);
    header.length >>= shift;
    header.loop_start >>= shift;
    header.loop_length >>= shift;
    if (header.loop_length == 0) {
        header.loop_start = 0;
        header.loop_length = header.length;
        sample.loop_mode = kLoopNone;
    }
    if (header.length > kMaxSampleLength) header.length = kMaxSampleLength;
    // Held in the record until the data are read (the old layouts keep them apart).
    sample.length = static_cast<int32_t>(header.length);
    sample.loop_start = static_cast<int32_t>(header.loop_start);
    sample.loop_length = static_cast<int32_t>(header.loop_length);
}

bool xm_read_sample_data(Module* song, XmReader& reader, Sample& sample, int32_t instrument_index,
                         int32_t sample_index) {
    const SampleHeader header = {sample.length, sample.loop_start, sample.loop_length};
    int64_t length = header.length;
    if (length == 0) {
        settle_loop(sample, header, 0);
        return true;
    }
    if (reader.first_data_instrument < 0) {
        reader.first_data_instrument = instrument_index;
        reader.first_data_sample = sample_index;
    }
    const int64_t byte_count = stored_bytes(sample, length);
    int64_t got = 0;
    const bool read = song->sample_loader
                          ? read_loader_data(song, reader, sample, length, byte_count, got, instrument_index, sample_index)
                          : read_file_data(reader, sample, length, byte_count, got, instrument_index, sample_index);
    if (!read) return false;
    reader.data_bytes_found += got;
    if (length == 0 || sample.data == nullptr) {
        settle_loop(sample, header, 0);
        return true;
    }
    sample.bits = 16;
    settle_loop(sample, header, length);
    const int64_t guard = int64_t{sample.loop_start} + sample.loop_length;
    if (sample.loop_mode == kLoopPingPong) sample.data[guard] = sample.data[guard - 1];
    else if (sample.loop_mode == kLoopForward) sample.data[guard] = sample.data[sample.loop_start];
    return true;
}

}  // namespace traklet_internal
