// XM reader, second half: instrument headers with their sample headers, and the order in
// which the layouts keep them and the sample data.
#include <cstdlib>
#include <cstring>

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

// The instrument's header and its sample headers.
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
    if (count == 0) {
        instrument.samples = song->placeholder_slots;
        xm_seek_forward(reader, start, header_size);
        return true;
    }

    xm_read_zeroed(reader, bytes, 4);  // sample header size: every header is taken as 40 bytes
    read_instrument_body(reader, instrument);
    xm_seek_forward(reader, start, header_size);

    // Slots first, all null, so that a failure part way leaves nothing song_free cannot tell.
    instrument.samples = static_cast<Sample**>(calloc(kMaxSamplesPerInstrument, sizeof(Sample*)));
    if (!instrument.samples) {
        song_set_load_error("out of memory");
        return false;
    }
    instrument.sample_count = count;
    for (int32_t j = 0; j < count; ++j) {
        instrument.samples[j] = static_cast<Sample*>(calloc(1, sizeof(Sample)));
        if (!instrument.samples[j]) {
            song_set_load_error("out of memory");
            return false;
        }
        xm_read_sample_header(reader, *instrument.samples[j]);
    }
    for (int32_t j = count; j < kMaxSamplesPerInstrument; ++j) instrument.samples[j] = &song->placeholder_sample;
    return true;
}

bool read_instrument_data(Module* song, XmReader& reader, int32_t index) {
    Instrument& instrument = song->instruments[index];
    for (int32_t j = 0; j < instrument.sample_count; ++j)
        if (!xm_read_sample_data(song, reader, *instrument.samples[j], index, j)) return false;
    return true;
}

}  // namespace

bool xm_read_instruments(Module* song, XmReader& reader, bool with_data) {
    for (Sample*& slot : song->placeholder_slots) slot = &song->placeholder_sample;
    if (song->instrument_count <= 0) return true;
    song->instruments = static_cast<Instrument*>(calloc(static_cast<size_t>(song->instrument_count), sizeof(Instrument)));
    if (!song->instruments) {
        song_set_load_error("out of memory");
        return false;
    }
    for (int32_t i = 0; i < song->instrument_count; ++i) {
        if (!read_instrument(song, reader, i)) return false;
        if (with_data && !read_instrument_data(song, reader, i)) return false;
    }
    return true;
}

bool xm_read_all_sample_data(Module* song, XmReader& reader) {
    for (int32_t i = 0; i < song->instrument_count; ++i)
        if (!read_instrument_data(song, reader, i)) return false;
    return true;
}

bool xm_check_sample_data_found(const XmReader& reader) {
    if (reader.first_data_instrument < 0 || reader.data_bytes_found > 0) return true;
    song_set_load_error("instrument %d sample %d: no sample data in the file, for it nor any other",
                        reader.first_data_instrument + 1, reader.first_data_sample + 1);
    return false;
}

}  // namespace traklet_internal
