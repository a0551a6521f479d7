// MOD reader: ProTracker-family 4-channel files, multichannel files and 15-sample
// Soundtracker files. Cells are read raw first: which tracker wrote the file (and so which
// playback rules apply, and what some commands mean) depends on the notes it uses.
#include "song/mod_reader.h"

#include <cstdlib>
#include <cstring>

#include "song/load_error.h"
#include "song/mod_rules.h"
#include "song/protracker_periods.h"
#include "stream/stream.h"

namespace traklet_internal {

namespace {

constexpr int32_t kRows = 64;
constexpr int32_t kTagOffset = 1080;
constexpr int32_t kHeaderBytes = 1084;       // with a tag
constexpr int32_t kShortHeaderBytes = 600;   // 15 samples, no tag
constexpr int32_t kMaxOrders = 128;
// Soundtracker 2.6 and Ice Tracker: a table of 4 tracks per order, a tag at 1464, then
// tracks of 64 cells, each order its own pattern.
constexpr int32_t kTrackTagOffset = 1464;
constexpr int32_t kTrackHeaderBytes = 1468;
constexpr int32_t kTrackBytes = kRows * 4;
// Each 8-bit sample is at most 65535 words; longer fields cannot be written.
constexpr int32_t kMaxModSampleBytes = 2 * 65535;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct TagInfo {
    char tag[5];
    int8_t channels;
    ModTracker tracker;
};

constexpr TagInfo kTags[] = {
    {"M.K.", 4, kModProTracker},    {"M!K!", 4, kModProTracker},     {"PATT", 4, kModProTracker},
    {"NSMS", 4, kModProTracker},    {"LARD", 4, kModProTracker},     {"M&K!", 4, kModNoiseTracker},
    {"N.T.", 4, kModNoiseTracker},  {"FEST", 4, kModNoiseTracker},   {"FLT4", 4, kModStartrekker},
    {"EXO4", 4, kModStartrekker},   {"FLT8", 8, kModStartrekker},    {"EXO8", 8, kModStartrekker},
    {"CD61", 6, kModOctalyser},     {"CD81", 8, kModOctalyser},      {"OKTA", 8, kModOctalyser},
    {"OCTA", 8, kModOctalyser},     {"FA04", 4, kModDigitalTracker}, {"FA06", 6, kModDigitalTracker},
    {"FA08", 8, kModDigitalTracker},
};

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Channels and tracker from the 4-byte tag; 0 channels when the tag is not one.
TagInfo read_tag(const uint8_t* t) {
    for (const TagInfo& info : kTags)
        if (std::memcmp(t, info.tag, 4) == 0) return info;
    TagInfo info = {{}, 0, kModFastTracker};
    std::memcpy(info.tag, t, 4);
    if (is_digit(t[0]) && std::memcmp(t + 1, "CHN", 3) == 0) {
        info.channels = static_cast<int8_t>(t[0] - '0');
    } else if (is_digit(t[0]) && is_digit(t[1]) && (std::memcmp(t + 2, "CH", 2) == 0 || std::memcmp(t + 2, "CN", 2) == 0)) {
        info.channels = static_cast<int8_t>((t[0] - '0') * 10 + (t[1] - '0'));
    } else if (std::memcmp(t, "TDZ", 3) == 0 && t[3] >= '1' && t[3] <= '9') {
        info.channels = static_cast<int8_t>(t[3] - '0');
        info.tracker = kModTakeTracker;
        return info;
    }
    if (info.channels % 2 == 1) info.tracker = kModTakeTracker;  // FastTracker writes even counts
    return info;
}

// Bytes of the sample headers that no tracker writes (volume above 64, finetune above 15, a
// loop starting past twice the length), as a measure of whether a tag is to be believed.
int32_t bad_header_bytes(const uint8_t* head, int32_t samples) {
    int32_t bad = 0;
    for (int32_t i = 0; i < samples; ++i) {
        const uint8_t* h = head + 20 + 30 * i;
        if (h[25] > 64) bad++;
        if (h[24] > 15) bad++;
        if (be16(h + 26) > 2 * be16(h + 22)) bad++;
    }
    return bad;
}

// Printable text up to its end: what a name field holds in a real file (the bytes after
// a terminating NUL are often left over from an editor's memory).
bool name_looks_right(const uint8_t* p, int32_t size) {
    int32_t bad = 0;
    for (int32_t i = 0; i < size && p[i] != 0; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) bad++;
    return bad <= size / 4;
}

struct RawSample {
    char name[23];
    int32_t bytes;        // declared length
    int32_t loop_start;   // bytes
    int32_t loop_length;  // bytes
    uint8_t finetune;     // low nibble
    uint8_t volume;
};

struct ModFile {
    Stream* stream;
    int64_t file_size;
    int32_t samples;          // 15 or 31
    int32_t header_bytes;     // where the patterns start
    TagInfo tag;
    RawSample sample[31];
    uint8_t length;           // orders played
    uint8_t restart;          // as stored
    uint8_t orders[kMaxOrders];
    int32_t stored_patterns;  // 4-channel halves for FLT8; tracks in a track layout
    uint8_t* cells;           // stored_patterns * 64 rows * stored channels * 4 bytes
    bool tracks;              // the track layout: orders[4 * order + channel] name tracks
    uint8_t track_table[4 * kMaxOrders];
};

bool is_flt8(const ModFile& f) { return std::memcmp(f.tag.tag, "FLT8", 4) == 0 || std::memcmp(f.tag.tag, "EXO8", 4) == 0; }
int32_t stored_channels(const ModFile& f) { return is_flt8(f) ? 4 : f.tag.channels; }
int64_t pattern_bytes(const ModFile& f) { return f.tracks ? kTrackBytes : int64_t{kRows} * stored_channels(f) * 4; }

void read_sample_headers(ModFile& f, const uint8_t* head, bool byte_loops) {
    for (int32_t i = 0; i < f.samples; ++i) {
        const uint8_t* h = head + 20 + 30 * i;
        RawSample& s = f.sample[i];
        std::memcpy(s.name, h, 22);
        s.name[22] = 0;
        s.bytes = 2 * be16(h + 22);
        s.finetune = h[24] & 0x0F;
        s.volume = h[25] > 64 ? 64 : h[25];
        s.loop_start = byte_loops ? be16(h + 26) : 2 * be16(h + 26);
        s.loop_length = 2 * be16(h + 28);
    }
}

// Pattern count from the orders: PT's loader takes the highest of all 128 entries, but a
// file too short for those keeps only the patterns its played orders reach.
int32_t count_patterns(const ModFile& f) {
    if (f.tracks) {
        int32_t tracks = 0;
        for (int32_t i = 0; i < 4 * f.length; ++i)
            if (f.track_table[i] + 1 > tracks) tracks = f.track_table[i] + 1;
        return tracks;
    }
    int32_t all = 0, played = 0;
    for (int32_t i = 0; i < kMaxOrders; ++i) {
        const int32_t p = f.orders[i] < 0x80 ? f.orders[i] : 0;
        if (p + 1 > all) all = p + 1;
        if (i < f.length && p + 1 > played) played = p + 1;
    }
    if (is_flt8(f)) {
        all = 2 * (all / 2 + 1);
        played = 2 * (played / 2 + 1);
    }
    const int64_t room = f.file_size - f.header_bytes;
    return int64_t{all} * pattern_bytes(f) <= room ? all : played;
}

bool read_header(ModFile& f, bool soundtracker) {
    uint8_t head[kHeaderBytes] = {};
    stream_seek(f.stream, 0, 0);
    const int32_t want = soundtracker ? kShortHeaderBytes : kHeaderBytes;
    const int32_t got = stream_read(head, want, f.stream);
    if (got < want) {
        song_set_load_error("file ends inside the MOD header (%d of %d bytes)", got < 0 ? 0 : got, want);
        return false;
    }
    f.samples = soundtracker ? 15 : 31;
    f.header_bytes = want;
    uint8_t track_tag[4] = {};
    if (!soundtracker) {
        stream_seek(f.stream, kTrackTagOffset, 0);
        stream_read(track_tag, 4, f.stream);
    }
    if (std::memcmp(track_tag, "MTN", 4) == 0 || std::memcmp(track_tag, "IT10", 4) == 0) {
        f.tracks = true;
        f.tag = {"", 4, track_tag[0] == 'I' ? kModIceTracker : kModSoundtracker};
        f.header_bytes = kTrackHeaderBytes;
        read_sample_headers(f, head, false);
        f.length = head[950] > kMaxOrders ? kMaxOrders : head[950];
        if (f.length == 0) f.length = 1;
        stream_seek(f.stream, 952, 0);
        stream_read(f.track_table, sizeof f.track_table, f.stream);
        for (int32_t i = 0; i < kMaxOrders; ++i) f.orders[i] = static_cast<uint8_t>(i < f.length ? i : 0);
        return true;
    }
    if (soundtracker) {
        f.tag = {"", 4, kModSoundtracker};
    } else {
        f.tag = read_tag(head + kTagOffset);
        if (std::memcmp(f.tag.tag, "FA0", 3) == 0) f.header_bytes += 4;  // 00 40 00 00 follow
    }
    if (f.tag.channels < 1 || f.tag.channels > kMaxChannels) {
        song_set_load_error("%d channels (at most %d)", f.tag.channels, kMaxChannels);
        return false;
    }
    read_sample_headers(f, head, soundtracker);
    const int32_t at = 20 + 30 * f.samples;
    f.length = head[at];
    f.restart = head[at + 1];
    std::memcpy(f.orders, head + at + 2, kMaxOrders);
    if (f.length > kMaxOrders) f.length = kMaxOrders;
    if (f.length == 0) {
        // Some writers leave the length out: play up to the last order that names a pattern.
        for (int32_t i = 0; i < kMaxOrders; ++i)
            if (f.orders[i] != 0) f.length = static_cast<uint8_t>(i + 1);
        if (f.length == 0) f.length = 1;
    }
    // Mod's Grave: an M.K. tag on 8 channels, told apart by the file's size.
    if (std::memcmp(f.tag.tag, "M.K.", 4) == 0 && f.restart == 0) {
        int32_t highest = 0;
        for (int32_t i = 0; i < kMaxOrders; ++i)
            if (f.orders[i] < 0x80 && f.orders[i] + 1 > highest) highest = f.orders[i] + 1;
        int64_t data = 0;
        for (int32_t i = 0; i < f.samples; ++i) data += f.sample[i].bytes;
        if (kHeaderBytes + int64_t{highest} * 2048 + data == (f.file_size & ~int64_t{1})) {
            f.tag.channels = 8;
            f.tag.tracker = kModModsGrave;
        }
    }
    return true;
}

bool read_patterns(ModFile& f) {
    f.stored_patterns = count_patterns(f);
    const int64_t bytes = f.stored_patterns * pattern_bytes(f);
    f.cells = static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes > 0 ? bytes : 1), 1));
    if (!f.cells) {
        song_set_load_error("out of memory");
        return false;
    }
    stream_seek(f.stream, f.header_bytes, 0);
    const int32_t got = stream_read(f.cells, static_cast<int32_t>(bytes), f.stream);
    // A file cut inside its patterns keeps the rows it holds; its samples are gone.
    if (bytes > 0 && got <= 0) {
        song_set_load_error("file ends before its patterns");
        return false;
    }
    return true;
}

constexpr uint8_t kEmptyCell[4] = {};

// The raw 4 bytes of a logical cell (FLT8 keeps channels 5..8 in the odd stored pattern).
const uint8_t* raw_cell(const ModFile& f, int32_t pattern, int32_t row, int32_t channel) {
    if (f.tracks) {
        const int32_t track = f.track_table[4 * pattern + channel];
        if (track >= f.stored_patterns) return kEmptyCell;
        return f.cells + int64_t{track} * kTrackBytes + row * 4;
    }
    int32_t stored = pattern;
    int32_t column = channel;
    if (is_flt8(f)) {
        stored = 2 * pattern + (channel >= 4 ? 1 : 0);
        column = channel % 4;
    }
    return f.cells + (stored * pattern_bytes(f)) + (row * stored_channels(f) + column) * 4;
}

int32_t logical_patterns(const ModFile& f) {
    if (f.tracks) return f.length;
    return is_flt8(f) ? f.stored_patterns / 2 : f.stored_patterns;
}

uint8_t logical_order(const ModFile& f, int32_t i) {
    const uint8_t o = f.orders[i] < 0x80 ? f.orders[i] : 0;
    return is_flt8(f) ? static_cast<uint8_t>(o / 2) : o;
}

// True when every note lies within the Amiga's three octaves (periods 113..856, a step of
// tolerance), as a ProTracker file's do.
bool notes_within_amiga_octaves(const ModFile& f) {
    for (int32_t p = 0; p < logical_patterns(f); ++p)
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < f.tag.channels; ++c) {
                const uint8_t* b = raw_cell(f, p, r, c);
                const int32_t period = ((b[0] & 0x0F) << 8) | b[1];
                if (period != 0 && period != 0xFFF && (period < 108 || period > 907)) return false;
            }
    return true;
}

bool read_cells(Module* song, const ModFile& f, const ModRules& rules) {
    song->pattern_count = logical_patterns(f);
    song->used_pattern_count = 0;
    for (int32_t i = 0; i < song->song_length; ++i)
        if (song->orders[i] + 1 > song->used_pattern_count) song->used_pattern_count = song->orders[i] + 1;
    if (song->used_pattern_count > song->pattern_count) song->pattern_count = song->used_pattern_count;
    song->patterns = static_cast<Pattern*>(calloc(static_cast<size_t>(song->pattern_count > 0 ? song->pattern_count : 1), sizeof(Pattern)));
    if (!song->patterns) {
        song_set_load_error("out of memory");
        return false;
    }
    for (int32_t p = 0; p < song->pattern_count; ++p) {
        Pattern& pattern = song->patterns[p];
        pattern.rows = kRows;
        if (p >= logical_patterns(f)) {
            pattern.cells = empty_pattern_cells;
            continue;
        }
        pattern.cells = static_cast<NoteCell*>(calloc(static_cast<size_t>(kRows * f.tag.channels), sizeof(NoteCell)));
        if (!pattern.cells) {
            song_set_load_error("out of memory");
            return false;
        }
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < f.tag.channels; ++c) {
                const uint8_t* b = raw_cell(f, p, r, c);
                NoteCell& cell = pattern.cells[r * f.tag.channels + c];
                const int32_t period = ((b[0] & 0x0F) << 8) | b[1];
                const int32_t note = period == 0xFFF ? -1 : pt_nearest_note(period);
                cell.note = note < 0 ? 0 : static_cast<uint8_t>(note + 1);
                cell.instrument = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
                if (cell.instrument > f.samples) cell.instrument = 0;
                mod_translate_command(rules, b[2] & 0x0F, b[3], &cell);
            }
    }
    return true;
}

bool allocate_instruments(Module* song, const ModFile& f) {
    for (Sample*& slot : song->placeholder_slots) slot = &song->placeholder_sample;
    song->instrument_count = static_cast<int16_t>(f.samples);
    song->instruments = static_cast<Instrument*>(calloc(static_cast<size_t>(f.samples), sizeof(Instrument)));
    if (!song->instruments) {
        song_set_load_error("out of memory");
        return false;
    }
    for (int32_t i = 0; i < f.samples; ++i) {
        Instrument& instrument = song->instruments[i];
        std::memcpy(instrument.name, f.sample[i].name, sizeof instrument.name);
        instrument.samples = static_cast<Sample**>(calloc(kMaxSamplesPerInstrument, sizeof(Sample*)));
        if (!instrument.samples) {
            song_set_load_error("out of memory");
            return false;
        }
        instrument.sample_count = 1;
        instrument.samples[0] = static_cast<Sample*>(calloc(1, sizeof(Sample)));
        if (!instrument.samples[0]) {
            song_set_load_error("out of memory");
            return false;
        }
        for (int32_t j = 1; j < kMaxSamplesPerInstrument; ++j) instrument.samples[j] = &song->placeholder_sample;
    }
    return true;
}

// The loop as peers settle it: active for more than one word; a start given in bytes by
// a converter is halved when only that makes it fit; one running past the end is cut.
void settle_loop(Sample& s, const RawSample& raw, int32_t length) {
    int32_t start = raw.loop_start;
    int32_t loop = raw.loop_length;
    s.loop_mode = kLoopNone;
    if (loop > 2 && length > 0) {
        if (start + loop > length && start / 2 + loop <= length) start /= 2;
        if (start < length) {
            if (start + loop > length) loop = length - start;
            if (loop > 2) s.loop_mode = kLoopForward;
        }
    }
    s.length = length;
    s.loop_start = s.loop_mode == kLoopNone ? 0 : start;
    s.loop_length = s.loop_mode == kLoopNone ? length : loop;
}

bool read_sample_data(Module* song, ModFile& f, int64_t data_start) {
    int64_t at = data_start;
    for (int32_t i = 0; i < f.samples; ++i) {
        const RawSample& raw = f.sample[i];
        Sample& s = *song->instruments[i].samples[0];
        s.default_volume = raw.volume;
        s.finetune = static_cast<int8_t>(raw.finetune << 4);
        s.default_pan = 128;
        s.bits = 8;
        int64_t available = f.file_size - at;
        if (available < 0) available = 0;
        // A truncated file keeps what it holds.
        const int32_t length = static_cast<int32_t>(raw.bytes < available ? raw.bytes : available);
        if (length > 0) {
            uint8_t* bytes = static_cast<uint8_t*>(calloc(static_cast<size_t>(2 * length + 16), 1));
            s.data = static_cast<int16_t*>(calloc(static_cast<size_t>(length + kSamplePadding), sizeof(int16_t)));
            if (!bytes || !s.data) {
                free(bytes);
                song_set_load_error("out of memory");
                return false;
            }
            if (song->sample_loader) {
                song->sample_loader(bytes, length, 8, i, 0);
            } else {
                stream_seek(f.stream, static_cast<int32_t>(at), 0);
                stream_read(bytes, length, f.stream);
            }
            for (int32_t k = 0; k < length; ++k) s.data[k] = static_cast<int16_t>(static_cast<int8_t>(bytes[k]) * 256);
            free(bytes);
        }
        at += raw.bytes;
        s.bits = 16;
        settle_loop(s, raw, length);
        if (s.loop_mode == kLoopForward) s.data[s.loop_start + s.loop_length] = s.data[s.loop_start];
    }
    return true;
}

// Panning by the Amiga's wiring: channels 1 and 4 of each four left, 2 and 3 right
// (the mixer's pan 255 is the left output).
void set_channel_pans(Module* song) {
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        const int32_t k = c % 4;
        song->channel_pan[c] = (k == 0 || k == 3) ? 255 : 0;
    }
}

bool read_mod(Module* song, Stream* stream, bool soundtracker) {
    ModFile f = {};
    f.stream = stream;
    stream_seek(stream, 0, 2);
    f.file_size = stream_tell(stream);
    if (!read_header(f, soundtracker)) return false;

    uint8_t title[20] = {};
    stream_seek(stream, 0, 0);
    stream_read(title, 20, stream);
    std::memcpy(song->name, title, 20);
    song->name[20] = 0;
    song->format = kFormatMod;
    song->channel_count = f.tag.channels;
    song->default_speed = 6;
    song->default_bpm = 125;
    song->default_global_volume = 64;
    song->song_length = f.length;
    for (int32_t i = 0; i < kMaxOrders; ++i) song->orders[i] = logical_order(f, i);
    // ProTracker starts over at order 0; others honour a restart within the song.
    song->restart_position = (f.restart < f.length && f.restart != 0x78 && f.restart != 0x7F &&
                              f.tag.tracker != kModProTracker)
                                 ? f.restart
                                 : 0;
    if (soundtracker) song->default_bpm = mod_soundtracker_tempo(f.restart);

    const bool ok = read_patterns(f);
    if (!ok) {
        free(f.cells);
        return false;
    }
    const ModRules rules = mod_choose_rules(f.tag.tracker, f.tag.channels, notes_within_amiga_octaves(f));
    mod_apply_rules(song, rules);
    set_channel_pans(song);
    bool read = read_cells(song, f, rules) && allocate_instruments(song, f);
    free(f.cells);
    if (!read) return false;
    return read_sample_data(song, f, f.header_bytes + int64_t{f.stored_patterns} * pattern_bytes(f));
}

}  // namespace

bool mod_probe(const uint8_t* head, int32_t size) {
    if (size < kHeaderBytes) return false;
    if (size >= kTrackHeaderBytes &&
        (std::memcmp(head + kTrackTagOffset, "MTN", 4) == 0 || std::memcmp(head + kTrackTagOffset, "IT10", 4) == 0))
        return bad_header_bytes(head, 31) <= 40;
    const TagInfo tag = read_tag(head + kTagOffset);
    return tag.channels > 0 && bad_header_bytes(head, 31) <= 40;
}

// No tag: believed only when the header and the first pattern look like one.
bool soundtracker_probe(const uint8_t* head, int32_t size) {
    if (size < kShortHeaderBytes + 1024) return false;
    if (!name_looks_right(head, 20)) return false;
    int32_t sounding = 0;
    for (int32_t i = 0; i < 15; ++i) {
        const uint8_t* h = head + 20 + 30 * i;
        if (!name_looks_right(h, 22) || h[24] != 0 || h[25] > 64 || be16(h + 22) > 37000) return false;
        if (be16(h + 22) != 0 && h[25] != 0) sounding++;
    }
    const uint8_t length = head[470];
    if (sounding == 0 || length == 0 || length > 128 || head[471] > 220) return false;
    for (int32_t i = 0; i < kMaxOrders; ++i)
        if (head[472 + i] > 127) return false;
    // The first pattern holds only table periods and sample numbers up to 15.
    for (int32_t k = 0; k < 256; ++k) {
        const uint8_t* b = head + kShortHeaderBytes + 4 * k;
        const int32_t period = ((b[0] & 0x0F) << 8) | b[1];
        const int32_t instrument = (b[0] & 0xF0) | (b[2] >> 4);
        if (instrument > 15) return false;
        if (period == 0) continue;
        const int32_t note = pt_nearest_note(period);
        if (note < kPtFirstNote + 12 || note >= kPtFirstNote + 48) return false;
        if (std::abs(pt_period(0, note) - period) > 1) return false;
    }
    return true;
}

bool mod_read(Module* song, Stream* stream) { return read_mod(song, stream, false); }
bool soundtracker_read(Module* song, Stream* stream) { return read_mod(song, stream, true); }

}  // namespace traklet_internal
