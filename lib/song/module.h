// Song records: what the XM reader builds and the sequencer and mixer read.
#pragma once
#include <cstdint>

#include "song/commands.h"
#include "song/rules.h"
#include "traklet.h"

namespace traklet_internal {

// NoteCell::note of a key-off.
constexpr uint8_t kNoteKeyOff = 0xFF;

// One pattern cell, five bytes.
struct NoteCell {
    uint8_t note;        // 0 none, 1..96 a note (sequencer uses note-1), kNoteKeyOff; others as read
    uint8_t instrument;  // 0 none, 1..128 instrument number (file values above 128 load as 0)
    uint8_t volume;      // volume column: 0x10..0x50 set 0..64, 0x60..0xFF the XM commands
    uint8_t command;     // Command, translated by the reader
    uint8_t param;       // the command's parameter (see Command)
};
static_assert(sizeof(NoteCell) == 5, "cells are five packed bytes");

struct Pattern {
    int32_t rows;     // row count from the file (0..65535), or 64 for a pattern the reader creates
    NoteCell* cells;  // rows * channel_count cells, row by row, or empty_pattern_cells
};

struct EnvelopePoint {
    uint16_t tick;   // ticks from the envelope's start
    uint16_t value;  // 0..64
};

// Sample::loop_mode values: distinct bits.
constexpr uint8_t kLoopNone = 1;
constexpr uint8_t kLoopForward = 2;
constexpr uint8_t kLoopPingPong = 4;

// Values after a sample's data: the loop guard and zeros. Interpolation reads up to 8 past
// the length; the vector loops load windows of up to 64 values from the first frame they
// mix, which reach 64 further.
constexpr int32_t kSamplePadding = 72;

struct Sample {
    int16_t* data;           // length values + kSamplePadding more (loop guard / zeros); null when length is 0
    int32_t length;          // values, not bytes
    int32_t loop_start;      // values
    int32_t loop_length;     // values; equals length (start 0) without a loop
    uint8_t default_volume;  // 0..64 in a well-formed file
    int8_t finetune;         // as read; a play's set-finetune changes its own copy
    int32_t default_pan;     // 0..255
    uint8_t bits;            // 8 or 16 as stored in the file; 16 once loaded (reader only)
    uint8_t loop_mode;       // kLoopNone, kLoopForward or kLoopPingPong
    int8_t relative_note;    // semitones added to the cell's note
    uint8_t packing;         // kPacking*: how the file stores the data (reader only)
    uint32_t play_index;     // 1..Module::sample_slots - 1 (0: the placeholder): where a play
                             // keeps what it changes of this sample; set once the reader is done
};

// Sample::packing values. Between a sample's header and its data (which the old layouts
// keep apart) the length and loop fields hold the header's values, in frames.
constexpr uint8_t kPackingDelta = 0;   // delta-coded values, the format's own
constexpr uint8_t kPackingAdpcm = 1;   // 16 signed deltas, then a 4-bit table index per value
constexpr uint8_t kPackingStereo = 2;  // delta-coded left channel, then the right

// Envelope flag bits.
constexpr uint8_t kEnvelopeOn = 1;
constexpr uint8_t kEnvelopeSustain = 2;
constexpr uint8_t kEnvelopeLoop = 4;

// Samples an instrument may have: the note-to-sample map's entries reach all of them.
constexpr int kMaxSamplesPerInstrument = 32;
constexpr int kEnvelopeFilePoints = 12;  // points an XM file can hold
constexpr int kEnvelopePoints = 20;      // array size: the step reads one point beyond the last

// An instrument's volume or panning envelope as loaded.
struct Envelope {
    uint8_t count;       // points in use: 0..12 (a larger file value loads as 12)
    uint8_t sustain;     // point index, as read (may lie beyond count)
    uint8_t loop_start;  // point index, as read
    uint8_t loop_end;    // point index, as read
    uint8_t flags;       // kEnvelope* bits; 0 when count < 2
    // Last, so that a read past the array leaves the record, where a sanitizer sees it.
    EnvelopePoint points[kEnvelopePoints];  // first 12 from the file, the rest zero
};

// Written by the loader only; read by the sequencer.
struct Instrument {
    char name[23];                                // as stored (22 bytes), NUL-terminated
    int32_t sample_count;                         // 0..kMaxSamplesPerInstrument
    // kMaxSamplesPerInstrument slots: own samples, then the song's placeholder_sample; never
    // null once loaded. Allocated per instrument with samples; one without points at the
    // song's placeholder_slots. Kept out of the record, which every declared instrument costs.
    Sample** samples;
    uint8_t note_sample_map[96];                  // slot per note 0..95; 32+ picks the placeholder
    Envelope vol_env;            // values 0..64 scale the volume
    Envelope pan_env;            // values 0..64, 32 centre, move the pan
    uint8_t vibrato_type;        // auto-vibrato waveform 0..3: sine, square, two ramps
    uint8_t vibrato_sweep;       // ticks for the depth to build up after a note; 0 = full at once
    uint8_t vibrato_depth;       // 0..255; depth * waveform / 64 period units at full sweep
    uint8_t vibrato_rate;        // 0..255 waveform steps per tick, of 256 per cycle
    uint16_t fadeout;            // subtracted per tick from the 65536 fade level after key-off:
                                 // twice the file's value, kept to 16 bits
};

// Channels an application can set a volume for.
constexpr int32_t kMaxChannelControls = 32;

// Order positions a song can hold: the order table's size and every index into it.
constexpr int32_t kOrderSlots = 256;

struct Engine;
typedef void (*TickHandler)(Engine* engine);

}  // namespace traklet_internal

// The song: what the loader read, and the settings that outlive a play. Players only
// read it: everything a play changes lives in its engine (player/engine.h), so a song can be
// played again, or measured or sought on one engine while it plays on another, with the
// bytes of a straight play.
struct Module {
    char name[21];              // song name as stored (20 bytes), NUL-terminated
    char tracker_name[21];      // name of the program that wrote the file, likewise
    uint16_t version;           // format version word: 0x0102 and up (0x0104 when the file ends before it)
    // The samples of every instrument without samples of its own: all placeholder_sample.
    traklet_internal::Sample* placeholder_slots[traklet_internal::kMaxSamplesPerInstrument];
    traklet_internal::Pattern* patterns;          // pattern_count entries
    traklet_internal::Instrument* instruments;    // instrument_count entries, indexed by instrument number - 1
    int16_t song_length;        // order positions played (at most 256 once loaded)
    int16_t restart_position;   // order to continue at after the last
    int16_t channel_count;      // channels per row, 0..32 once loaded
    int32_t used_pattern_count; // 1 + highest pattern number among the played orders
    int32_t pattern_count;      // max(file's pattern count, used_pattern_count)
    int16_t instrument_count;   // as read; 0 or below: no instruments (cells reach 1..128)
    traklet_internal::PlaybackRules rules;  // how the player plays it, set by the reader
    uint8_t format;             // SongFormat
    // Each channel's pan (0..255, 128 centre) at the start of a play.
    uint8_t channel_pan[traklet_internal::kMaxChannelControls];
    char tracker[32];           // the program that wrote the file, as the reader tells it
    int16_t default_speed;      // ticks per row at the start
    int16_t default_bpm;        // tempo at the start; 0 or below plays at 125
    uint8_t orders[traklet_internal::kOrderSlots];  // pattern number per order position, as read
    uint8_t default_global_volume;  // always 64
    SampleLoader sample_loader;     // from song_load; null: the file's own sample data
    // Stands in for missing samples of this song: no data, never sounds (play_index 0).
    traklet_internal::Sample placeholder_sample;
    int32_t sample_slots;       // 1 + the samples numbered by play_index

    // Settings and binding, not loaded data.
    // Runs each tick of a play: null once loaded, and a start installs player_tick; a tool
    // may put its own in place before a start, which later starts keep.
    traklet_internal::TickHandler tick_handler;
    traklet_internal::Engine* engine;  // the engine the song plays or renders on; null while idle
    int32_t repeat;                 // passes after the first (song_set_repeat); -1 without end
    int32_t rate;                   // output frames per second for the next start (song_set_rate); 0: the default
    // Controls an application may change while the song plays, from any thread: read and
    // written whole (song_control_* below).
    float channel_volume[traklet_internal::kMaxChannelControls];  // 0..4, 1 leaves the sound as it is; 1 once loaded
    double tempo_factor;            // 0.25..4, 1 once loaded; ticks last their frames / factor
    int32_t stereo_separation;      // percent, 0..200: how far voices' pans spread from the centre;
                                    // rules.stereo_separation once loaded, 100 leaves them as they are
    uint8_t events_wanted;          // 1 once song_take_events asked for the song's events
    uint8_t levels_wanted;          // 1 once song_get_channel_state asked for the song's levels
};

namespace traklet_internal {

constexpr int kMaxChannels = 32;

// Stand-in for missing instruments; zero for the whole run and only read.
extern const Instrument placeholder_instrument;
// Empty rows shared by every pattern that owns no cells: one without rows or channels, one
// the cell budget left without rows, and one the reader creates for an order the file lacks.
// Enough for the largest such pattern (64 rows of kMaxChannels); never written, never freed.
constexpr int kEmptyPatternRows = 64;
extern NoteCell empty_pattern_cells[kEmptyPatternRows * kMaxChannels];

// Internal: fills a fresh zeroed Module from an open stream.
struct Stream;
bool xm_read(Module* song, Stream* stream);

}  // namespace traklet_internal

namespace traklet_internal {

// The controls of Module, read and written whole from any thread.
inline float song_control_channel_volume(const Module* song, int32_t channel) {
    float volume;
    __atomic_load(&song->channel_volume[channel], &volume, __ATOMIC_RELAXED);
    return volume;
}
inline double song_control_tempo_factor(const Module* song) {
    double factor;
    __atomic_load(&song->tempo_factor, &factor, __ATOMIC_RELAXED);
    return factor >= 0.25 && factor <= 4.0 ? factor : 1.0;  // a song record the loader did not fill
}
inline int32_t song_control_stereo_separation(const Module* song) {
    return __atomic_load_n(&song->stereo_separation, __ATOMIC_RELAXED);
}
inline void song_control_set_channel_volume(Module* song, int32_t channel, float volume) {
    __atomic_store(&song->channel_volume[channel], &volume, __ATOMIC_RELAXED);
}
inline void song_control_set_tempo_factor(Module* song, double factor) {
    __atomic_store(&song->tempo_factor, &factor, __ATOMIC_RELAXED);
}
inline void song_control_set_stereo_separation(Module* song, int32_t percent) {
    __atomic_store_n(&song->stereo_separation, percent, __ATOMIC_RELAXED);
}
// The rate of the song's next play or render (song_set_rate).
inline void song_set_play_rate(Module* song, int32_t rate) { song->rate = rate; }

}  // namespace traklet_internal
