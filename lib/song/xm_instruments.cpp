// XM reader, second half: instrument headers, sample headers and sample data, decoded into
// one form for the mixer: signed 16-bit values, a loop guard, then zeros.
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

// One envelope: its 12 points (48 bytes), its count, its sustain, loop start and loop end
// indices (three bytes in a row) and its flags, which the file keeps in separate places.
// Flags without two points to go between are dropped.
void read_envelope(Envelope& envelope, const uint8_t* points, uint8_t count,
                   const uint8_t* indices, uint8_t flags) {
    for (int32_t k = 0; k < kEnvelopeFilePoints; ++k) {
        envelope.points[k].tick = xm_u16(points + 4 * k);
        envelope.points[k].value = xm_u16(points + 4 * k + 2);
    }
    // The point array holds 12 from the file (plus the zero ones the step reads).
    envelope.count = count > kEnvelopeFilePoints ? kEnvelopeFilePoints : count;
    envelope.sustain = indices[0];
    envelope.loop_start = indices[1];
    envelope.loop_end = indices[2];
    envelope.flags = envelope.count < 2 ? 0 : flags;
}

// Envelope data and auto-vibrato: map, points, counts, indices, flags, vibrato, fadeout.
void read_instrument_body(XmReader& reader, Instrument& instrument) {
    uint8_t body[96 + 48 + 48 + 16];
    xm_read_zeroed(reader, body, sizeof body);
    std::memcpy(instrument.note_sample_map, body, 96);
    const uint8_t* tail = body + 192;
    read_envelope(instrument.vol_env, body + 96, tail[0], tail + 2, tail[8]);
    read_envelope(instrument.pan_env, body + 144, tail[1], tail + 5, tail[9]);
    instrument.vibrato_type = tail[10];
    instrument.vibrato_sweep = tail[11];
    instrument.vibrato_depth = tail[12];
    instrument.vibrato_rate = tail[13];
    instrument.fadeout = static_cast<uint16_t>(xm_u16(tail + 14) * 2);
}

// Header fields as read, before the data decide the final length.
struct SampleHeader {
    int64_t length;       // values, at most kMaxSampleLength
    int64_t loop_start;   // values
    int64_t loop_length;  // values
};

void read_sample_header(XmReader& reader, Sample& sample, SampleHeader& header) {
    uint8_t bytes[17];
    xm_read_zeroed(reader, bytes, sizeof bytes);
    stream_seek(reader.stream, 23, 1);  // reserved byte and name

    // The length is a count and read unsigned; the loop fields are signed, and a negative
    // one switches the loop off later.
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
    if (type & 1) sample.loop_mode = kLoopForward;
    if (type & 2) sample.loop_mode = kLoopPingPong;
    if (type & 0x10) sample.bits = 16;
    if (sample.loop_mode == kLoopNone) {
        header.loop_start = 0;
        header.loop_length = header.length;
    }
    if (sample.bits == 16) {
        // Rounding down; a 16-bit sample of odd byte length reads one byte less.
        header.length >>= 1;
        header.loop_start >>= 1;
        header.loop_length >>= 1;
    }
    if (header.loop_length == 0) {
        header.loop_start = 0;
        header.loop_length = header.length;
        sample.loop_mode = kLoopNone;
    }
    if (header.length > kMaxSampleLength) header.length = kMaxSampleLength;
}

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

// Values a sample keeps when the file delivers `got` of its `byte_count` bytes. Data the
// file lacks read as zeros, within the load's allowance; beyond it the sample keeps only
// what the file and the rest of the allowance can fill.
int64_t kept_length(XmReader& reader, int64_t length, int64_t value_bytes, int64_t byte_count, int64_t got) {
    if (byte_count - got > reader.missing_bytes_left) length = (got + reader.missing_bytes_left) / value_bytes;
    const int64_t padded = length * value_bytes - got;
    if (padded > 0) reader.missing_bytes_left -= padded;
    return length;
}

bool read_sample_data(Module* song, XmReader& reader, Sample& sample, const SampleHeader& header,
                      int32_t instrument_index, int32_t sample_index) {
    int64_t length = header.length;
    if (length == 0) {
        settle_loop(sample, header, 0);
        return true;
    }
    const int64_t value_bytes = sample.bits / 8;
    const int64_t byte_count = length * value_bytes;
    uint8_t* bytes = nullptr;
    int64_t got = byte_count;
    if (song->sample_loader) {
        // The loader stands in for data the file holds, so it is asked for no more than
        // the file has from here on (plus the allowance), as if the data were read.
        int64_t available = reader.file_size - stream_tell(reader.stream);
        if (available < 0) available = 0;
        length = kept_length(reader, length, value_bytes, byte_count, available < byte_count ? available : byte_count);
        stream_seek(reader.stream, static_cast<int32_t>(byte_count), 1);
        if (length == 0) {
            settle_loop(sample, header, 0);
            return true;
        }
        bytes = static_cast<uint8_t*>(calloc(static_cast<size_t>(2 * length + 16), 1));
        if (!bytes) {
            song_set_load_error("out of memory");
            return false;
        }
        got = length * value_bytes;
        song->sample_loader(bytes, static_cast<int32_t>(got), sample.bits, instrument_index, sample_index);
    } else {
        bytes = read_available(reader, byte_count, got);
        if (!bytes) {
            song_set_load_error("out of memory");
            return false;
        }
        length = kept_length(reader, length, value_bytes, byte_count, got);
        if (length == 0) {
            free(bytes);
            settle_loop(sample, header, 0);
            return true;
        }
    }

    // Not cleared first: widen writes every value.
    const size_t data_bytes = static_cast<size_t>(length + kSamplePadding) * sizeof(int16_t);
    sample.data = static_cast<int16_t*>(malloc(data_bytes));
    if (!sample.data) {
        free(bytes);
        song_set_load_error("out of memory");
        return false;
    }
    prefault(sample.data, data_bytes);
    widen(sample.data, length, bytes, got, sample.bits);
    free(bytes);
    sample.bits = 16;

    if (!song->sample_loader) {
        uint16_t sum = 0;  // 16-bit wrap-around, as the deltas were taken
        for (int64_t k = 0; k < length; ++k) {
            sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(sample.data[k]));
            sample.data[k] = static_cast<int16_t>(sum);
        }
    }

    settle_loop(sample, header, length);
    const int64_t guard = int64_t{sample.loop_start} + sample.loop_length;
    if (sample.loop_mode == kLoopPingPong) sample.data[guard] = sample.data[guard - 1];
    else if (sample.loop_mode == kLoopForward) sample.data[guard] = sample.data[sample.loop_start];
    return true;
}

bool read_instrument(Module* song, XmReader& reader, int32_t index) {
    Instrument& instrument = song->instruments[index];
    const int64_t start = stream_tell(reader.stream);
    uint8_t bytes[4];
    xm_read_zeroed(reader, bytes, 4);
    const uint32_t header_size = xm_u32(bytes);
    xm_read_zeroed(reader, instrument.name, 22);
    stream_seek(reader.stream, 1, 1);  // type
    xm_read_zeroed(reader, bytes, 2);
    const int32_t count = xm_u16(bytes);
    if (count > kMaxSamplesPerInstrument) {
        song_set_load_error("instrument %d declares %d samples (at most %d)", index + 1, count,
                            kMaxSamplesPerInstrument);
        return false;
    }
    instrument.sample_count = count;
    if (count == 0) {
        for (Sample*& slot : instrument.samples) slot = &song->placeholder_sample;
        xm_seek_forward(reader, start, header_size);
        return true;
    }

    xm_read_zeroed(reader, bytes, 4);  // sample header size: every header is taken as 40 bytes
    read_instrument_body(reader, instrument);
    xm_seek_forward(reader, start, header_size);

    SampleHeader headers[kMaxSamplesPerInstrument];
    for (int32_t j = 0; j < count; ++j) {
        instrument.samples[j] = static_cast<Sample*>(calloc(1, sizeof(Sample)));
        if (!instrument.samples[j]) {
            song_set_load_error("out of memory");
            return false;
        }
        read_sample_header(reader, *instrument.samples[j], headers[j]);
    }
    for (int32_t j = count; j < kMaxSamplesPerInstrument; ++j) instrument.samples[j] = &song->placeholder_sample;
    for (int32_t j = 0; j < count; ++j)
        if (!read_sample_data(song, reader, *instrument.samples[j], headers[j], index, j)) return false;
    return true;
}

}  // namespace

bool xm_read_instruments(Module* song, XmReader& reader) {
    if (song->instrument_count <= 0) return true;
    song->instruments = static_cast<Instrument*>(calloc(static_cast<size_t>(song->instrument_count), sizeof(Instrument)));
    if (!song->instruments) {
        song_set_load_error("out of memory");
        return false;
    }
    for (int32_t i = 0; i < song->instrument_count; ++i)
        if (!read_instrument(song, reader, i)) return false;
    return true;
}

}  // namespace traklet_internal
