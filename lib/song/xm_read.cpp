// XM reader, first half: signature, song header, order table and patterns.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "song/load_error.h"
#include "song/xm_effects.h"
#include "song/xm_reader.h"

namespace traklet_internal {

int32_t xm_read_zeroed(XmReader& reader, void* buffer, int32_t count) {
    if (count <= 0) return 0;
    int32_t got = stream_read(buffer, count, reader.stream);
    got = got < 0 ? 0 : (got > count ? count : got);
    // Only what did not arrive is cleared: sample data come in blocks of up to megabytes.
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
    return got;
}

void xm_seek_forward(XmReader& reader, int64_t base, uint32_t offset) {
    int64_t target = base + offset;
    if (target > INT32_MAX) target = INT32_MAX;
    stream_seek(reader.stream, static_cast<int32_t>(target), 0);
}

namespace {

// Cells for rows x channels, charged to the cell budget by the caller. A pattern with no
// cells to hold shares the empty rows, so that none has a null cell array and a pattern
// the file declares without channels or rows costs no memory.
NoteCell* allocate_cells(int64_t rows, int32_t channels) {
    const int64_t count = rows * channels;
    if (count <= 0) return empty_pattern_cells;
    return static_cast<NoteCell*>(calloc(static_cast<size_t>(count), sizeof(NoteCell)));
}

// Pattern bytes read ahead in blocks: a cell is one to six bytes, and a read per cell
// costs far more than decoding it. What was read beyond the pattern is given back with a
// seek, so the next read starts where the pattern's cells end, as if read one by one.
struct CellBytes {
    Stream* stream;
    uint8_t bytes[4096];
    int32_t filled;  // delivered by the last read
    int32_t used;
    bool ended;      // a read delivered nothing: the end of the file
};

// Takes `count` (at most 6) bytes; what the file does not deliver reads as zeros.
// Returns the bytes delivered.
int32_t take_bytes(CellBytes& in, uint8_t* out, int32_t count) {
    int32_t got = 0;
    while (got < count) {
        if (in.used == in.filled) {
            if (in.ended) break;
            // A short read is taken as it comes; only a read of nothing ends the file.
            const int32_t n = stream_read(in.bytes, sizeof in.bytes, in.stream);
            in.used = 0;
            in.filled = n < 0 ? 0 : (n > int32_t{sizeof in.bytes} ? int32_t{sizeof in.bytes} : n);
            if (in.filled == 0) {
                in.ended = true;
                break;
            }
        }
        out[got++] = in.bytes[in.used++];
    }
    for (int32_t k = got; k < count; ++k) out[k] = 0;
    return got;
}

// Gives back the bytes read ahead but not decoded.
void return_unused(CellBytes& in) {
    if (in.filled > in.used) stream_seek(in.stream, in.used - in.filled, 1);
    in.filled = in.used = 0;
}

// The program that wrote the file, from the name it stored there: the tracker's own name
// for those known, else the stored text.
void xm_name_tracker(Module* song) {
    static constexpr struct {
        const char* prefix;
        const char* name;
    } kTrackers[] = {
        {"FastTracker v2", "FastTracker 2"},
        {"FastTracker v 2", "FastTracker 2"},
        {"MilkyTracker", "MilkyTracker"},
        {"OpenMPT", "OpenMPT"},
        {"ModPlug Tracker", "ModPlug Tracker"},
        {"MadTracker 2", "MadTracker 2"},
    };
    const char* name = song->tracker_name;
    for (const auto& tracker : kTrackers) {
        if (std::strncmp(song->tracker_name, tracker.prefix, std::strlen(tracker.prefix)) == 0) {
            name = tracker.name;
            break;
        }
    }
    std::snprintf(song->tracker, sizeof song->tracker, "%s", name);
    // Stored names are padded with spaces.
    for (size_t n = std::strlen(song->tracker); n > 0 && song->tracker[n - 1] == ' '; --n) song->tracker[n - 1] = 0;
}

// XM's effect letter and parameter as a command: Exy and Xxy name one command each by x,
// and Fxx is a speed below 32, a tempo from there. Letters XM does not play give none (the
// parameter is kept as read).
void translate_effect(uint8_t effect, uint8_t param, NoteCell& cell) {
    static constexpr uint8_t kExtended[16] = {
        kCmdNone, kCmdFinePortaUp, kCmdFinePortaDown, kCmdNone,
        kCmdVibratoWaveform, kCmdSetFinetune, kCmdPatternLoop, kCmdTremoloWaveform,
        kCmdCoarsePanning, kCmdRetrigger, kCmdFineVolumeUp, kCmdFineVolumeDown,
        kCmdNoteCut, kCmdNoteDelay, kCmdPatternDelay, kCmdNone};
    uint8_t command = kCmdNone;
    switch (effect) {
        case kEffectArpeggio: command = param != 0 ? kCmdArpeggio : kCmdNone; break;
        case kEffectPortaUp: command = kCmdPortaUp; break;
        case kEffectPortaDown: command = kCmdPortaDown; break;
        case kEffectTonePorta: command = kCmdTonePorta; break;
        case kEffectVibrato: command = kCmdVibrato; break;
        case kEffectTonePortaVolumeSlide: command = kCmdTonePortaVolumeSlide; break;
        case kEffectVibratoVolumeSlide: command = kCmdVibratoVolumeSlide; break;
        case kEffectTremolo: command = kCmdTremolo; break;
        case kEffectSetPanning: command = kCmdSetPanning; break;
        case kEffectSampleOffset: command = kCmdSampleOffset; break;
        case kEffectVolumeSlide: command = kCmdVolumeSlide; break;
        case kEffectPositionJump: command = kCmdPositionJump; break;
        case kEffectSetVolume: command = kCmdSetVolume; break;
        case kEffectPatternBreak: command = kCmdPatternBreak; break;
        case kEffectExtended:
            command = kExtended[param >> 4];
            param &= 0x0F;
            break;
        case kEffectSpeedTempo: command = param < 32 ? kCmdSetSpeed : kCmdSetTempo; break;
        case kEffectGlobalVolume: command = kCmdGlobalVolume; break;
        case kEffectGlobalVolumeSlide: command = kCmdGlobalVolumeSlide; break;
        case kEffectKeyOff: command = kCmdKeyOff; break;
        case kEffectEnvelopePosition: command = kCmdEnvelopePosition; break;
        case kEffectPanningSlide: command = kCmdPanningSlide; break;
        case kEffectMultiRetrigger: command = kCmdMultiRetrigger; break;
        case kEffectTremor: command = kCmdTremor; break;
        case kEffectExtraFinePorta:
            command = (param >> 4) == 1 ? kCmdExtraFinePortaUp : (param >> 4) == 2 ? kCmdExtraFinePortaDown : kCmdNone;
            param &= 0x0F;
            break;
        default: break;
    }
    cell.command = command;
    cell.param = param;
}

// Decodes one packed cell. False when the file ended inside it: the fields it did not
// deliver are zero, and so is everything after it.
bool read_cell(CellBytes& in, NoteCell& cell) {
    uint8_t first = 0;
    if (take_bytes(in, &first, 1) < 1) return false;
    uint8_t fields[5] = {};
    bool complete = true;
    if (first & 0x80) {
        uint8_t bytes[5];
        int32_t present = 0;
        for (int bit = 0; bit < 5; ++bit)
            if (first & (1 << bit)) ++present;
        complete = take_bytes(in, bytes, present) == present;
        int32_t next = 0;
        for (int bit = 0; bit < 5; ++bit)
            if (first & (1 << bit)) fields[bit] = bytes[next++];
    } else {
        fields[0] = first;
        complete = take_bytes(in, fields + 1, 4) == 4;
    }
    cell.note = fields[0] == 97 ? kNoteKeyOff : fields[0];
    cell.instrument = fields[1] > 128 ? 0 : fields[1];
    cell.volume = fields[2];
    translate_effect(fields[3], fields[4], cell);
    return complete;
}

// The header's length field places nothing: the cells follow the header's fixed bytes.
bool read_pattern(Module* song, XmReader& reader, Pattern& pattern) {
    uint8_t header[9];
    int64_t rows = 0;
    uint16_t packed_size = 0;
    if (song->version == kXmVersionShortPatternHeader) {
        // One byte of rows, stored as rows - 1.
        xm_read_zeroed(reader, header, 8);
        rows = int64_t{header[5]} + 1;
        packed_size = xm_u16(header + 6);
    } else {
        xm_read_zeroed(reader, header, 9);
        rows = xm_u16(header + 5);
        packed_size = xm_u16(header + 7);
    }
    const int32_t channels = song->channel_count;

    int64_t kept_rows = rows;
    if (channels > 0 && rows * channels > reader.cells_left) kept_rows = reader.cells_left / channels;
    reader.cells_left -= kept_rows * channels;
    pattern.rows = static_cast<int32_t>(kept_rows);
    pattern.cells = allocate_cells(kept_rows, channels);
    if (!pattern.cells) {
        song_set_load_error("out of memory");
        return false;
    }
    if (packed_size == 0) return true;

    // Rows beyond the kept ones are still decoded, so the next pattern starts where the
    // file puts it. Past the end of the file every cell is empty: stop there.
    const int64_t declared = rows * channels;
    const int64_t kept = kept_rows * channels;
    NoteCell discard;
    CellBytes in;
    in.stream = reader.stream;
    in.filled = in.used = 0;
    in.ended = false;
    for (int64_t i = 0; i < declared; ++i) {
        if (!read_cell(in, i < kept ? pattern.cells[i] : discard)) break;
    }
    return_unused(in);
    return true;
}

}  // namespace

bool xm_read(Module* song, Stream* stream) {
    XmReader reader = {stream, 0, kMaxPatternCells, kMaxMissingSampleBytes, -1, -1, 0};

    uint8_t signature[17];
    stream_seek(stream, 0, 0);
    const int32_t signature_bytes = stream_read(signature, 17, stream);
    if (signature_bytes < 17) {
        if (signature_bytes <= 0) song_set_load_error("empty file");
        else song_set_load_error("file ends inside the XM signature (%d bytes)", signature_bytes);
        return false;
    }
    if (std::memcmp(signature, "Extended Module: ", 17) != 0) {
        song_set_load_error("no XM signature");
        return false;
    }
    stream_seek(stream, 0, 2);
    reader.file_size = stream_tell(stream);

    song->default_global_volume = 64;
    song->format = kFormatXm;
    song->rules.period_min = 56;  // porta up stops there; down has no limit
    song->rules.period_max = INT32_MAX;
    song->rules.flags = kRuleSpeedZeroStops | kRuleTremoloKeepsOffset | kRuleSamplesSetPan;
    song->rules.amiga_numerator = kAmigaNumeratorXm;
    song->rules.stereo_separation = 100;

    // Names of up to 20 bytes; the records keep a terminating NUL after them.
    stream_seek(stream, 17, 0);
    xm_read_zeroed(reader, song->name, 20);
    stream_seek(stream, 38, 0);
    xm_read_zeroed(reader, song->tracker_name, 20);
    xm_name_tracker(song);
    // A file that ends before its version word declares no layout: it reads on as zeros in
    // the current one, as every field after it does.
    uint8_t version[2];
    song->version = xm_read_zeroed(reader, version, 2) == 2 ? xm_u16(version) : kXmVersionCurrent;
    if (song->version < kXmVersionOldest) {
        song_set_load_error("XM version 0x%04X (at least 0x%04X)", song->version, kXmVersionOldest);
        return false;
    }
    const bool old_layout = song->version < kXmVersionCurrent;

    uint8_t header[276];
    stream_seek(stream, 60, 0);
    xm_read_zeroed(reader, header, sizeof header);
    const uint32_t header_size = xm_u32(header);
    song->song_length = static_cast<int16_t>(xm_u16(header + 4));
    song->restart_position = static_cast<int16_t>(xm_u16(header + 6));
    song->channel_count = static_cast<int16_t>(xm_u16(header + 8));
    const int32_t file_patterns = xm_u16(header + 10);
    song->instrument_count = static_cast<int16_t>(xm_u16(header + 12));
    song->rules.pitch = (xm_u16(header + 14) & 1) != 0 ? kPitchLinear : kPitchAmiga;
    song->default_speed = static_cast<int16_t>(xm_u16(header + 16));
    song->default_bpm = static_cast<int16_t>(xm_u16(header + 18));
    std::memcpy(song->orders, header + 20, 256);

    // The engine has 32 channel records; a negative count reads as 32768 and up.
    if (song->channel_count < 0 || song->channel_count > kMaxChannels) {
        song_set_load_error("%u channels (at most %d)", static_cast<unsigned>(xm_u16(header + 8)), kMaxChannels);
        return false;
    }
    // The order table has 256 entries.
    if (song->song_length > 256) song->song_length = 256;

    xm_seek_forward(reader, 60, header_size);

    song->used_pattern_count = 0;
    for (int32_t i = 0; i < song->song_length; ++i)
        if (song->orders[i] >= song->used_pattern_count) song->used_pattern_count = song->orders[i] + 1;
    song->pattern_count = file_patterns > song->used_pattern_count ? file_patterns : song->used_pattern_count;
    if (song->pattern_count > 0) {
        song->patterns = static_cast<Pattern*>(calloc(static_cast<size_t>(song->pattern_count), sizeof(Pattern)));
        if (!song->patterns) {
            song_set_load_error("out of memory");
            return false;
        }
    }

    if (old_layout && !xm_read_instruments(song, reader, false)) return false;
    for (int32_t i = 0; i < file_patterns; ++i)
        if (!read_pattern(song, reader, song->patterns[i])) return false;
    // Patterns the orders play but the file does not hold: 64 empty rows, shared.
    for (int32_t i = file_patterns; i < song->used_pattern_count; ++i) {
        song->patterns[i].rows = kEmptyPatternRows;
        song->patterns[i].cells = empty_pattern_cells;
    }

    const bool read = old_layout ? xm_read_all_sample_data(song, reader) : xm_read_instruments(song, reader, true);
    return read && xm_check_sample_data_found(reader);
}

}  // namespace traklet_internal
