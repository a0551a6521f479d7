// Loading well-formed songs: header, orders, patterns, instruments and samples, field by field.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "player/player.h"
#include "song_fixture.h"

namespace traklet_internal {

namespace {

// Values in data are the levels the loaded sample should have before widening, not the deltas
// stored in the file: {3, 4} loads as 768 and 1024. The sample stays 8-bit because sixteen_bit is
// left at its default.
XmSample sample_8bit(std::vector<int32_t> data) {
    XmSample sample;
    sample.data = std::move(data);
    return sample;
}

// Sets the sample list and leaves the envelopes, note map and declared sizes at their defaults. A
// test that needs a different header changes the returned value.
XmInstrument instrument_with(std::vector<XmSample> samples) {
    XmInstrument instrument;
    instrument.samples = std::move(samples);
    return instrument;
}

// A song with one pattern and the given instruments.
XmSong song_with(std::vector<XmInstrument> instruments) {
    // The channel count is not set here, so cells are laid out for the fixture's default of 4
    // channels unless a test overrides it. Cell indices such as 7 for row 1, channel 3 depend on
    // that.
    XmSong song;
    song.orders = {0};
    song.patterns.resize(1);
    song.instruments = std::move(instruments);
    return song;
}

// Releases a loaded song through song_free. Since the ASSERT macros return from the test early,
// the song has to be freed by scope and not by a call at the end.
struct SongDeleter {
    void operator()(Module* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Module, SongDeleter>;

// A failed load gives an empty SongPtr, which ASSERT_TRUE(song) catches before any field is read.
// Tests that expect failure may call load_song directly, as there is then nothing to own.
SongPtr load(const XmSong& song, SampleLoader loader = nullptr) { return SongPtr(load_song(song, loader)); }

// Copies count values without comparing against sample.length. Some callers ask for one value past
// the end to check the padding, so data must be non-null and count must stay inside the padded
// buffer.
std::vector<int16_t> values(const Sample& sample, int32_t count) {
    return std::vector<int16_t>(sample.data, sample.data + count);
}

}  // namespace

TEST(LoadHeader, HeaderFieldsAndOrdersAsRead) {
    XmSong xm;
    xm.channel_count = 6;
    xm.restart_position = 2;
    // A flags word of 0 is what selects kPitchAmiga below.
    xm.flags = 0;
    xm.default_speed = 3;
    xm.default_bpm = 140;
    xm.orders = {0, 2, 1, 2, 9};  // entry 9 stands beyond the played orders
    xm.song_length = 4;
    xm.patterns.resize(3);
    xm.instruments.resize(2);
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->song_length, 4);
    EXPECT_EQ(song->restart_position, 2);
    EXPECT_EQ(song->channel_count, 6);
    EXPECT_EQ(song->instrument_count, 2);
    EXPECT_EQ(song->rules.pitch, kPitchAmiga);
    EXPECT_EQ(song->default_speed, 3);
    EXPECT_EQ(song->default_bpm, 140);
    EXPECT_EQ(song->orders[1], 2);
    // The order table is stored beyond song_length, so entry 4 keeps its 9. That 9 must not count
    // as a used pattern: the played orders 0, 2, 1, 2 peak at 2, which gives 3 used patterns.
    EXPECT_EQ(song->orders[4], 9);
    EXPECT_EQ(song->orders[5], 0);
    EXPECT_EQ(song->used_pattern_count, 3);
    EXPECT_EQ(song->pattern_count, 3);
    EXPECT_EQ(song->default_global_volume, 64);
    EXPECT_EQ(song->tick_handler, nullptr);  // the sequencer is installed by playback
    EXPECT_EQ(song->sample_loader, nullptr);
    EXPECT_EQ(song->engine, nullptr);
}

// The used count is the highest pattern number among the first song_length orders, plus one. The
// pattern count is the larger of that and the number in the file. With song_length 2 the orders 0
// and 5 give 6 used, and a file with 2 patterns grows to 6.
TEST(LoadHeader, UsedPatternCountFollowsOnlyThePlayedOrders) {
    struct Case {
        int32_t song_length;
        int32_t file_patterns;
        int32_t used, count;
    };
    // orders: 0, 5, 1, 7 ...
    const Case cases[] = {
        {0, 2, 0, 2},  // no order scanned
        {1, 2, 1, 2},  // P larger than used: all P kept
        {2, 2, 6, 6},  // pattern 5 is played: 2..5 created empty
        {4, 3, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song_length);
        XmSong xm;
        xm.orders = {0, 5, 1, 7};
        xm.song_length = c.song_length;
        xm.patterns.resize(c.file_patterns);
        // Three rows mark the patterns that came from the file, so they can be told apart from
        // created ones, which have 64.
        for (XmPattern& pattern : xm.patterns) pattern.rows = 3;
        SongPtr song = load(xm);
        ASSERT_TRUE(song);
        EXPECT_EQ(song->used_pattern_count, c.used);
        EXPECT_EQ(song->pattern_count, c.count);
        for (int32_t p = 0; p < song->pattern_count; ++p) {
            ASSERT_NE(song->patterns[p].cells, nullptr);
            EXPECT_EQ(song->patterns[p].rows, p < c.file_patterns ? 3 : 64);
        }
        if (c.count > c.file_patterns) {
            // A created pattern has 64 rows of empty cells for every channel.
            const Pattern& created = song->patterns[c.count - 1];
            // Last cell of the last row with the default 4 channels, index 255. Reading it also
            // shows that the cell array spans the full 64 rows.
            const NoteCell& last = created.cells[64 * 4 - 1];
            // The OR is zero just when all five fields are zero.
            EXPECT_EQ(last.note | last.instrument | last.volume | last.command | last.param, 0);
        }
    }
}

TEST(LoadHeader, SignatureMustMatchExactly) {
    // Each string is 17 bytes long and differs in one way: the case of either word, the final
    // byte, or the whole text shifted by one.
    const char* wrong[] = {"extended Module: ", "Extended module: ", "Extended Module:_",
                           "Extended Module:\0", "XExtended Module:"};
    for (const char* signature : wrong) {
        SCOPED_TRACE(signature);
        XmSong xm = song_with({});
        // The explicit length keeps the embedded NUL of the fourth string; building from the
        // pointer alone would stop at 16 characters.
        xm.signature = std::string(signature, 17);
        EXPECT_EQ(load_song(xm), nullptr);
    }
    // Shorter than 17 bytes, the correct prefix notwithstanding.
    for (size_t size : {size_t{0}, size_t{1}, size_t{16}}) {
        XmSong xm = song_with({});
        xm.truncate_at = size;
        EXPECT_EQ(load_song(xm), nullptr) << size;
    }
    // Exactly the signature and nothing else: read on as zeros, an empty song.
    XmSong xm = song_with({});
    // The fixture song has one pattern and one order, but the cut drops them. The counts read as
    // 0, and with a song length of 0 no order asks for a pattern to be created either.
    xm.truncate_at = 17;
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->channel_count, 0);
    EXPECT_EQ(song->pattern_count, 0);
    EXPECT_EQ(song->instrument_count, 0);
}

// Both failures must come back as a null song: with no callbacks installed there is nothing to
// call, and with callbacks installed the open itself may be refused.
TEST(LoadHeader, NoCallbacksOrRefusedOpenGiveNull) {
    set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(song_load("any.xm", nullptr), nullptr);
    // The first callback receives the file name and returns a null handle, which counts as a
    // refused open. The other four are stubs that do nothing.
    set_file_callbacks([](const char*) -> void* { return nullptr; }, [](void*) {},
                       [](void*, int32_t, void*) -> int32_t { return 0; }, [](void*, int32_t, int8_t) {},
                       [](void*) -> int32_t { return 0; });
    EXPECT_EQ(song_load("any.xm", nullptr), nullptr);
    // Freeing null is allowed and reports false, meaning that nothing was released.
    EXPECT_FALSE(song_free(nullptr));
}

TEST(LoadHeader, HeaderSizePlacesTheFirstPattern) {
    // 276 is the usual XM header size. The larger values leave a gap after the order table that
    // the loader has to skip to find the first pattern.
    for (uint32_t header_size : {276u, 300u, 1000u}) {
        SCOPED_TRACE(header_size);
        XmSong xm = song_with({});
        xm.header_size = header_size;
        xm.orders = {0, 0, 0};
        xm.patterns[0].rows = 2;
        // Row 1, channel 3 of 4 lands at index 1 * 4 + 3 = 7. It is the last cell of the two-row
        // pattern, so a wrong start offset would shift or lose it. Effect 15 with parameter 6 is
        // below 32, so the parameter stays 6.
        xm_cell_at(xm.patterns[0], 4, 1, 3) = {49, 1, 0x20, 15, 6};
        SongPtr song = load(xm);
        ASSERT_TRUE(song);
        EXPECT_EQ(song->song_length, 3);  // the header fields are where they always are
        EXPECT_EQ(song->patterns[0].rows, 2);
        EXPECT_EQ(song->patterns[0].cells[7].note, 49);
        EXPECT_EQ(song->patterns[0].cells[7].param, 6);
    }
}

// The same cells are written in both encodings and must decode to identical results, so the
// expected table is shared by the two passes.
TEST(LoadPatterns, PackedAndUnpackedCellsDecode) {
    for (XmPacking packing : {XmPacking::packed, XmPacking::unpacked}) {
        SCOPED_TRACE(static_cast<int>(packing));
        XmSong xm = song_with({});
        xm.channel_count = 2;
        XmPattern& pattern = xm.patterns[0];
        pattern.packing = packing;
        pattern.rows = 3;
        pattern.header_length = 20;  // ignored: cells follow the 9 header bytes
        // Note 97 becomes 0xFF, while 98 in a later cell is kept as it is. Instrument 128 is the
        // highest one kept here; 129 and 255 both load as 0. Effect 0x0F with 0x7F is at least 32,
        // hence a tempo.
        xm_cell_at(pattern, 2, 0, 0) = {97, 128, 0x40, 0x0F, 0x7F};
        xm_cell_at(pattern, 2, 0, 1) = {96, 129, 0, 0, 0};
        xm_cell_at(pattern, 2, 1, 1) = {98, 255, 0, 35, 0};
        xm_cell_at(pattern, 2, 2, 0) = {0, 0, 0, 0, 1};
        SongPtr song = load(xm);
        ASSERT_TRUE(song);
        const NoteCell* cells = song->patterns[0].cells;
        // Cells are stored row by row, at row * 2 + channel, so the cell written at row 2, channel
        // 0 is entry 4. Entries 2 and 5 were never written and must be empty.
        const NoteCell expected[6] = {{0xFF, 128, 0x40, kCmdSetTempo, 0x7F}, {96, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
                                      {98, 0, 0, kCmdNone, 0}, {0, 0, 0, kCmdArpeggio, 1}, {0, 0, 0, 0, 0}};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cells[i].note, expected[i].note);
            EXPECT_EQ(cells[i].instrument, expected[i].instrument);
            EXPECT_EQ(cells[i].volume, expected[i].volume);
            EXPECT_EQ(cells[i].command, expected[i].command);
            EXPECT_EQ(cells[i].param, expected[i].param);
        }
    }
}

// Each XM letter becomes one command; Exy and Xxy pick theirs by x and keep y, and Fxx
// splits into speed and tempo at 32.
TEST(LoadPatterns, XmEffectLettersBecomeCommands) {
    struct Case {
        uint8_t effect, param, command, command_param;
    };
    // Effect 0 is an arpeggio only with a nonzero parameter. For 0xE and 0x21 the high digit is
    // dropped even when it selects no command, so 0xE with 0x31 leaves parameter 1. The other
    // unsupported effects, 0x12 and 0x23, keep the whole parameter.
    const Case cases[] = {
        {0x0, 0x00, kCmdNone, 0x00},          {0x0, 0x37, kCmdArpeggio, 0x37},
        {0x3, 0x10, kCmdTonePorta, 0x10},     {0x5, 0x0F, kCmdTonePortaVolumeSlide, 0x0F},
        {0x7, 0x44, kCmdTremolo, 0x44},       {0xF, 0x00, kCmdSetSpeed, 0x00},
        {0xF, 0x1F, kCmdSetSpeed, 0x1F},      {0xF, 0x20, kCmdSetTempo, 0x20},
        {0xE, 0x13, kCmdFinePortaUp, 0x3},    {0xE, 0x5F, kCmdSetFinetune, 0xF},
        {0xE, 0x62, kCmdPatternLoop, 0x2},    {0xE, 0x9A, kCmdRetrigger, 0xA},
        {0xE, 0xC4, kCmdNoteCut, 0x4},        {0xE, 0xD2, kCmdNoteDelay, 0x2},
        {0xE, 0xE1, kCmdPatternDelay, 0x1},   {0xE, 0x31, kCmdNone, 0x1},
        {0x14, 0x05, kCmdKeyOff, 0x05},       {0x21, 0x18, kCmdExtraFinePortaUp, 0x8},
        {0x21, 0x2F, kCmdExtraFinePortaDown, 0xF}, {0x21, 0x35, kCmdNone, 0x5},
        {0x12, 0x44, kCmdNone, 0x44},         {0x23, 0x01, kCmdNone, 0x01},
    };
    XmSong xm = song_with({});
    // With one channel, row i is also cell i, so a case index addresses its result directly.
    xm.channel_count = 1;
    XmPattern& pattern = xm.patterns[0];
    pattern.rows = static_cast<int>(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        xm_cell_at(pattern, 1, static_cast<int>(i), 0) = {0, 0, 0, cases[i].effect, cases[i].param};
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(song->patterns[0].cells[i].command, cases[i].command);
        EXPECT_EQ(song->patterns[0].cells[i].param, cases[i].command_param);
    }
}

TEST(LoadPatterns, RawCellFormsConsumeExactlyTheirBytes) {
    // One channel, five rows: 0x80 alone; 0x9F and five fields; a mask of bits 1 and 3
    // plus ignored bits 5 and 6; an unpacked cell; 0x80. Then a second pattern, which
    // only decodes right if every form consumed exactly its bytes.
    XmSong xm;
    xm.channel_count = 1;
    xm.orders = {0, 1};
    xm.patterns.resize(2);
    xm.patterns[0].rows = 5;
    xm.patterns[0].packing = XmPacking::raw;
    // A lead byte with bit 7 set is a mask whose bits 0 to 4 announce note, instrument, volume,
    // effect and parameter. 0xEA is 1110 1010, so an instrument (9) and an effect (10) follow.
    // 0x31 has bit 7 clear and is therefore the note itself, with four more bytes after it. The
    // five rows take 1 + 6 + 3 + 5 + 1 = 16 bytes.
    xm.patterns[0].raw = {0x80, 0x9F, 1, 2, 3, 4, 5, 0xEA, 9, 10, 0x31, 0x41, 0x51, 0x61, 0x71, 0x80};
    xm.patterns[1].rows = 1;
    xm.patterns[1].packing = XmPacking::raw;
    xm.patterns[1].raw = {0x81, 60};
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    const NoteCell* c = song->patterns[0].cells;
    EXPECT_EQ(c[0].note | c[0].instrument | c[0].volume | c[0].command | c[0].param, 0);
    EXPECT_EQ(c[1].note, 1);
    EXPECT_EQ(c[1].param, 5);
    EXPECT_EQ(c[2].note, 0);
    EXPECT_EQ(c[2].instrument, 9);
    EXPECT_EQ(c[2].volume, 0);
    // Effect 10 arrives without a parameter, as bit 4 of its mask is clear, so the command is set
    // and the parameter reads 0.
    EXPECT_EQ(c[2].command, kCmdVolumeSlide);
    EXPECT_EQ(c[2].param, 0);
    EXPECT_EQ(c[3].note, 0x31);
    EXPECT_EQ(c[3].instrument, 0x41);
    EXPECT_EQ(c[3].param, 0x71);
    EXPECT_EQ(song->patterns[1].cells[0].note, 60);
}

TEST(LoadPatterns, ZeroPackedSizeMeansEmptyRowsAndNoData) {
    XmSong xm;
    xm.orders = {0, 1};
    xm.patterns.resize(2);
    xm.patterns[0].rows = 16;  // no cells given: written with packed size 0 and no data
    xm.patterns[1].rows = 1;
    // This cell sits directly behind the empty pattern's header. If the loader read cell data for
    // the empty pattern, it would consume these bytes and note 12 would be lost.
    xm_cell_at(xm.patterns[1], 4, 0, 2) = {12, 0, 0, 0, 0};
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->patterns[0].rows, 16);
    for (int i = 0; i < 16 * 4; ++i) EXPECT_EQ(song->patterns[0].cells[i].note, 0);
    EXPECT_EQ(song->patterns[1].cells[2].note, 12);
}

TEST(LoadPatterns, ChannelCountLimits) {
    struct Case {
        int32_t channels;
        bool loads;
    };
    // 0 and 32 are the accepted limits. 0x8000 and 0xFFFF are negative when taken as signed 16-bit
    // values, so a check for more than 32 has to treat the count as unsigned or it would let them
    // through.
    const Case cases[] = {{0, true}, {1, true}, {32, true}, {33, false}, {0xFFFF, false}, {0x8000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        XmSong xm = song_with({instrument_with({sample_8bit({1, 2, 3})})});
        xm.channel_count = c.channels;
        xm.patterns[0].rows = 2;
        // Marks the last channel of the last row, index 2 * channels - 1, so the whole pattern has
        // to be decoded in step. Zero channels have no cell to mark, and the rejected counts never
        // get as far as being read back.
        if (c.channels > 0 && c.channels <= 32) xm_cell_at(xm.patterns[0], c.channels, 1, c.channels - 1) = {5, 1, 0, 0, 0};
        SongPtr song = load(xm);
        ASSERT_EQ(song != nullptr, c.loads);
        if (!song) continue;
        EXPECT_EQ(song->channel_count, c.channels);
        EXPECT_EQ(song->instruments[0].samples[0]->length, 3);  // what follows still reads right
        if (c.channels > 0) {
            EXPECT_EQ(song->patterns[0].cells[2 * c.channels - 1].note, 5);
        }
    }
}

TEST(LoadInstruments, InstrumentHeaderFields) {
    XmInstrument in = instrument_with({sample_8bit({1})});
    // The map points at samples 0 to 19 although the instrument has one sample. Entries are stored
    // as read, without checking them against the sample count; note 95 gives 95 % 20 = 15.
    for (int n = 0; n < 96; ++n) in.sample_map[n] = static_cast<uint8_t>(n % 20);
    in.volume_envelope.points = {{0, 64}, {10, 32}, {30, 0}};
    in.volume_envelope.sustain = 1;
    in.volume_envelope.loop_start = 0;
    in.volume_envelope.loop_end = 2;
    in.volume_envelope.flags = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
    in.panning_envelope.points = {{0, 32}, {5, 50}};
    in.panning_envelope.sustain = 9;  // indices are stored as read
    in.panning_envelope.loop_start = 3;
    in.panning_envelope.loop_end = 4;
    in.panning_envelope.flags = kEnvelopeOn;
    in.vibrato_type = 2;
    in.vibrato_sweep = 0x10;
    in.vibrato_depth = 0x0F;
    in.vibrato_rate = 0x22;
    in.fadeout = 300;
    in.sample_header_size = 99;  // disregarded: sample headers are 40 bytes
    SongPtr song = load(song_with({in}));
    ASSERT_TRUE(song);
    const Instrument& i = song->instruments[0];
    EXPECT_EQ(i.sample_count, 1);
    EXPECT_EQ(i.note_sample_map[0], 0);
    EXPECT_EQ(i.note_sample_map[19], 19);
    EXPECT_EQ(i.note_sample_map[95], 15);
    EXPECT_EQ(i.vol_env.count, 3);
    EXPECT_EQ(i.vol_env.points[1].tick, 10);
    EXPECT_EQ(i.vol_env.points[1].value, 32);
    EXPECT_EQ(i.vol_env.points[2].tick, 30);
    // Only three points were given, so the remaining entries of the table stay zero.
    EXPECT_EQ(i.vol_env.points[12].tick, 0);
    EXPECT_EQ(i.vol_env.sustain, 1);
    EXPECT_EQ(i.vol_env.loop_end, 2);
    EXPECT_EQ(i.vol_env.flags, kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop);
    EXPECT_EQ(i.pan_env.count, 2);
    EXPECT_EQ(i.pan_env.points[1].value, 50);
    EXPECT_EQ(i.pan_env.sustain, 9);
    EXPECT_EQ(i.pan_env.loop_start, 3);
    EXPECT_EQ(i.pan_env.loop_end, 4);
    EXPECT_EQ(i.pan_env.flags, kEnvelopeOn);
    EXPECT_EQ(i.vibrato_type, 2);
    EXPECT_EQ(i.vibrato_sweep, 0x10);
    EXPECT_EQ(i.vibrato_depth, 0x0F);
    EXPECT_EQ(i.vibrato_rate, 0x22);
    // The file's fadeout of 300 is doubled on load.
    EXPECT_EQ(i.fadeout, 600);
    EXPECT_EQ(i.samples[0]->length, 1);
}

TEST(LoadInstruments, EnvelopeFlagsNeedTwoPointsAndFadeoutKeeps16Bits) {
    struct Case {
        uint8_t count;
        uint16_t fadeout;
        uint8_t flags, count_loaded;
        uint16_t fadeout_loaded;
    };
    // With fewer than two points the envelope flags are cleared, but the count is kept as read.
    // Doubling the fadeout wraps at 16 bits: 32768 becomes 65536 and loads as 0, and 0xFFFF
    // becomes 0x1FFFE and loads as 0xFFFE.
    const Case cases[] = {{1, 32768, 0, 1, 0}, {0, 1, 0, 0, 2}, {2, 0xFFFF, kEnvelopeOn | kEnvelopeLoop, 2, 0xFFFE},
                           {12, 300, kEnvelopeOn | kEnvelopeLoop, 12, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.count});
        XmInstrument in = instrument_with({sample_8bit({1})});
        in.volume_envelope.points = {{0, 64}, {4, 0}};
        // Overrides the declared number of points independently of the two listed above, so the
        // counts 0, 1 and 12 can be tried with the same envelope.
        in.volume_envelope.count = c.count;
        in.volume_envelope.flags = kEnvelopeOn | kEnvelopeLoop;
        in.panning_envelope.count = c.count;
        in.panning_envelope.flags = kEnvelopeOn | kEnvelopeLoop;
        in.fadeout = c.fadeout;
        SongPtr song = load(song_with({in}));
        ASSERT_TRUE(song);
        EXPECT_EQ(song->instruments[0].vol_env.count, c.count_loaded);
        EXPECT_EQ(song->instruments[0].vol_env.flags, c.flags);
        EXPECT_EQ(song->instruments[0].pan_env.flags, c.flags);
        EXPECT_EQ(song->instruments[0].fadeout, c.fadeout_loaded);
    }
}

TEST(LoadInstruments, SampleSlotsAndEmptyInstruments) {
    XmInstrument empty;
    empty.header_size = 263;   // the reader seeks past the rest of the header...
    empty.name = "skipped";
    XmInstrument three = instrument_with({sample_8bit({1}), sample_8bit({2}), sample_8bit({3})});
    XmInstrument padded = instrument_with({sample_8bit({4})});
    padded.header_size = 300;  // ...and sample headers begin at the declared size
    SongPtr song = load(song_with({empty, three, padded}));
    ASSERT_TRUE(song);
    const Instrument& e = song->instruments[0];
    EXPECT_EQ(e.sample_count, 0);
    // Unused slots point at a placeholder inside the song itself, never at null, so a note mapped
    // to a missing sample still finds a Sample. The same holds for the slots after the third in
    // the next instrument.
    for (int j = 0; j < kMaxSamplesPerInstrument; ++j) EXPECT_EQ(e.samples[j], &song->placeholder_sample);
    EXPECT_EQ(e.vol_env.flags, 0);
    EXPECT_EQ(e.fadeout, 0);
    EXPECT_EQ(e.note_sample_map[0], 0);

    const Instrument& t = song->instruments[1];
    EXPECT_EQ(t.sample_count, 3);
    for (int j = 0; j < 3; ++j) {
        // Must stop the test on failure, because the next line reads through data, which a
        // placeholder need not have.
        ASSERT_NE(t.samples[j], &song->placeholder_sample);
        EXPECT_EQ(t.samples[j]->data[0], (j + 1) * 256);
    }
    for (int j = 3; j < kMaxSamplesPerInstrument; ++j) EXPECT_EQ(t.samples[j], &song->placeholder_sample);
    // The value 4 loads as 1024 only if the reader stepped correctly over the empty instrument's
    // header, three sets of sample data and the padded header.
    EXPECT_EQ(song->instruments[2].samples[0]->data[0], 4 * 256);
}

TEST(LoadInstruments, ThirtyTwoSamplesLoadThirtyThreeFail) {
    std::vector<XmSample> samples;
    // Each sample holds its own index, so sample 31 must load as 31 * 256 = 7936; a swapped or
    // skipped sample would show.
    for (int j = 0; j < 32; ++j) samples.push_back(sample_8bit({j}));
    SongPtr song = load(song_with({instrument_with(samples)}));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->instruments[0].sample_count, 32);
    EXPECT_EQ(song->instruments[0].samples[31]->data[0], 31 * 256);

    // The instrument before the bad one is complete when the load fails; all is released.
    samples.push_back(sample_8bit({32}));
    EXPECT_EQ(load_song(song_with({instrument_with({sample_8bit({1, 2})}), instrument_with(samples)})), nullptr);
    XmInstrument declared;
    // Here the header claims 33 samples while the sample list is empty, so the load has to fail on
    // the declared count.
    declared.sample_count = 33;
    EXPECT_EQ(load_song(song_with({declared})), nullptr);
}

TEST(LoadSamples, EightBitDeltasWidenToTheHighByte) {
    XmSample s;
    s.raw_data = std::vector<uint8_t>{0x10, 0x10, 0xF0, 0x70, 0x20};  // 0x70 + 0x20 wraps in 8 bits
    s.length_bytes = 5;
    s.volume = 40;
    s.finetune = -16;
    s.pan = 200;
    s.relative_note = -12;
    SongPtr song = load(song_with({instrument_with({s})}));
    ASSERT_TRUE(song);
    const Sample& sample = *song->instruments[0].samples[0];
    EXPECT_EQ(sample.length, 5);
    // Running sums in 8 bits are 0x10, 0x20, 0x10 (0x20 + 0xF0 drops the carry), 0x80 and 0xA0.
    // Each then moves to the high byte, which makes the last two negative as int16_t.
    EXPECT_EQ(values(sample, 5), (std::vector<int16_t>{0x1000, 0x2000, 0x1000, int16_t(0x8000), int16_t(0xA000)}));
    // Describes the data in memory, not in the file: 8-bit samples are widened, so a loaded one
    // reports 16.
    EXPECT_EQ(sample.bits, 16);
    EXPECT_EQ(sample.default_volume, 40);
    EXPECT_EQ(sample.finetune, -16);
    EXPECT_EQ(sample.default_pan, 200);
    EXPECT_EQ(sample.relative_note, -12);
    EXPECT_EQ(sample.loop_mode, kLoopNone);
    EXPECT_EQ(sample.loop_start, 0);
    // Without a loop the range covers the whole sample, so the length equals the 5 values.
    EXPECT_EQ(sample.loop_length, 5);
    // The buffer holds eight zero values past the end of the sample, indices 5 to 12 here.
    for (int k = 5; k < 13; ++k) EXPECT_EQ(sample.data[k], 0);
}

TEST(LoadSamples, SixteenBitLengthsAreHalvedAndOddBytesLeftOver) {
    XmSample a;
    a.sixteen_bit = true;
    for (int k = 0; k < 500; ++k) a.data.push_back(k * 60 - 15000);
    XmSample odd;
    odd.sixteen_bit = true;
    // Deltas 0x0100, 0x0200, 0x8000 (wraps), then one stray byte that belongs to the next sample.
    odd.raw_data = std::vector<uint8_t>{0x00, 0x01, 0x00, 0x02, 0x00, 0x80, 0x05};
    XmSample next;
    // The seven bytes of the odd sample give three values and consume six bytes. The leftover 0x05
    // becomes the first delta here and 0x03 the second, so the sums 5 and 8 load as 0x0500 and
    // 0x0800.
    next.raw_data = std::vector<uint8_t>{0x03};  // starts at the odd sample's last byte
    next.length_bytes = 2;
    SongPtr song = load(song_with({instrument_with({a, odd, next})}));
    ASSERT_TRUE(song);
    const Instrument& i = song->instruments[0];
    EXPECT_EQ(i.samples[0]->length, 500);
    EXPECT_EQ(i.samples[0]->data[0], -15000);
    EXPECT_EQ(i.samples[0]->data[499], 499 * 60 - 15000);
    EXPECT_EQ(i.samples[1]->length, 3);
    // The third sum is 0x0300 + 0x8000 = 0x8300, which is negative in 16 bits. The fourth value
    // lies past the end and is padding.
    EXPECT_EQ(values(*i.samples[1], 4), (std::vector<int16_t>{0x0100, 0x0300, int16_t(0x8300), 0}));
    EXPECT_EQ(i.samples[2]->length, 2);
    EXPECT_EQ(values(*i.samples[2], 2), (std::vector<int16_t>{0x0500, 0x0800}));
}

// The guard is the value right after the loop, written over whatever was there. A forward loop
// repeats its first value and a ping-pong loop its last, so reading one step past the loop end
// finds the value that playback reaches next.
TEST(LoadSamples, LoopsAndTheirGuardValue) {
    struct Case {
        const char* what;
        uint8_t loop_type;
        uint32_t start, length;
        uint8_t mode;
        int32_t loop_start, loop_length;
    };
    // Type 3 counts as ping-pong. A zero loop length, or type 0 whatever its start and length,
    // turns the loop off and reports the whole sample as 0 to 100. In the last case the loop ends
    // at 100, so its guard falls in the padding and not on a sample value.
    const Case cases[] = {
        {"forward", 1, 10, 20, kLoopForward, 10, 20},      {"ping-pong", 2, 10, 20, kLoopPingPong, 10, 20},
        {"type 3", 3, 10, 20, kLoopPingPong, 10, 20},       {"zero loop length", 1, 10, 0, kLoopNone, 0, 100},
        {"none", 0, 10, 20, kLoopNone, 0, 100},         {"to the end", 1, 50, 50, kLoopForward, 50, 50},
    };
    for (const Case& c : cases) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (sixteen ? " 16-bit" : " 8-bit"));
            XmSample s;
            s.sixteen_bit = sixteen;
            // Values run from -25 to 24, which fits 8 bits, so one waveform serves both widths.
            for (int k = 0; k < 100; ++k) s.data.push_back((k * 7 % 50) - 25);
            s.loop_type = c.loop_type;
            s.loop_start = c.start;
            s.loop_length = c.length;
            SongPtr song = load(song_with({instrument_with({s})}));
            ASSERT_TRUE(song);
            const Sample& sample = *song->instruments[0].samples[0];
            EXPECT_EQ(sample.loop_mode, c.mode);
            EXPECT_EQ(sample.loop_start, c.loop_start);
            EXPECT_EQ(sample.loop_length, c.loop_length);
            const int scale = sixteen ? 1 : 256;
            const int32_t guard = c.loop_start + c.loop_length;
            // Checks the 100 sample values and the 8 padding values. For the forward loop 10 + 20
            // the guard is index 30, where the original -15 gives way to the -5 of index 10. The
            // ping-pong loop puts -22 there, from index 29. The 8-bit runs expect these times 256.
            for (int k = 0; k < 108; ++k) {
                int expected = k < 100 ? ((k * 7 % 50) - 25) * scale : 0;
                if (k == guard && c.mode == kLoopForward) expected = ((c.loop_start * 7 % 50) - 25) * scale;
                if (k == guard && c.mode == kLoopPingPong) expected = (((guard - 1) * 7 % 50) - 25) * scale;
                EXPECT_EQ(sample.data[k], expected) << "value " << k;
            }
        }
    }
}

TEST(LoadSamples, EmptySampleHasNoDataAndKeepsItsWidth) {
    XmSample empty8;
    XmSample empty16;
    empty16.sixteen_bit = true;
    XmSample after = sample_8bit({3, 4});
    SongPtr song = load(song_with({instrument_with({empty8, empty16, after})}));
    ASSERT_TRUE(song);
    const Instrument& i = song->instruments[0];
    EXPECT_EQ(i.samples[0]->data, nullptr);
    EXPECT_EQ(i.samples[0]->length, 0);
    // Widening happens to the data, and an empty sample has none, so its file width of 8 stays.
    // Code that reads bits can meet 8 only on such a sample in these tests.
    EXPECT_EQ(i.samples[0]->bits, 8);
    EXPECT_EQ(i.samples[1]->data, nullptr);
    EXPECT_EQ(i.samples[1]->bits, 16);
    EXPECT_EQ(values(*i.samples[2], 2), (std::vector<int16_t>{3 * 256, 4 * 256}));
}

namespace {

struct LoaderCall {
    int32_t byte_count, bits, instrument, sample;
};
// The loader is a plain function without a user pointer, so its calls are recorded here. The list
// outlives a test and has to be cleared before each load that uses it.
std::vector<LoaderCall> loader_calls;

// Delivers plain PCM: 8-bit values 10, 20, 30 ... or 16-bit values 1000, 2000, ...
void plain_pcm_loader(uint8_t* buffer, int32_t byte_count, int32_t bits, int32_t instrument, int32_t sample) {
    loader_calls.push_back({byte_count, bits, instrument, sample});
    if (bits == 8) {
        for (int32_t k = 0; k < byte_count; ++k) buffer[k] = static_cast<uint8_t>(10 * (k + 1));
    } else {
        for (int32_t k = 0; k < byte_count / 2; ++k) {
            const uint16_t v = static_cast<uint16_t>(1000 * (k + 1));
            buffer[2 * k] = static_cast<uint8_t>(v);
            buffer[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

}  // namespace

TEST(LoadSamples, SampleLoaderSuppliesPlainDataInFileOrder) {
    // The 9s in the file differ from what the callback delivers, so data taken from the file by
    // mistake would be noticed.
    XmSample eight = sample_8bit({9, 9, 9, 9});
    eight.loop_type = 1;
    // The loop covers values 1 and 2, so its guard is index 3. The delivered 40, widened to 10240,
    // is replaced there by value 1, which is 20 * 256 = 5120.
    eight.loop_start = 1;
    eight.loop_length = 2;
    XmSample empty;
    XmSample sixteen;
    sixteen.sixteen_bit = true;
    sixteen.data = {5, 5, 5};
    sixteen.loop_type = 2;
    sixteen.loop_start = 0;
    sixteen.loop_length = 2;
    XmSong xm = song_with({instrument_with({eight, empty}), XmInstrument{}, instrument_with({sixteen})});
    xm.instruments.push_back(instrument_with({sample_8bit({1, 1})}));  // must read right after the skip
    loader_calls.clear();
    SongPtr song = load(xm, plain_pcm_loader);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->sample_loader, &plain_pcm_loader);
    // The empty sample and the empty instrument cause no call, which leaves three. The size must
    // be asserted first because the loop below indexes the list.
    ASSERT_EQ(loader_calls.size(), 3u);
    // Instrument numbers count from 0 and include the empty one, so the 16-bit sample belongs to
    // instrument 2. Its three values are requested as 6 bytes.
    const LoaderCall expected[3] = {{4, 8, 0, 0}, {6, 16, 2, 0}, {2, 8, 3, 0}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(loader_calls[k].byte_count, expected[k].byte_count);
        EXPECT_EQ(loader_calls[k].bits, expected[k].bits);
        EXPECT_EQ(loader_calls[k].instrument, expected[k].instrument);
        EXPECT_EQ(loader_calls[k].sample, expected[k].sample);
    }
    // Widened, not delta-decoded, loop guard written (forward: value 1 at 3; ping-pong: value 1 at 2).
    EXPECT_EQ(values(*song->instruments[0].samples[0], 5), (std::vector<int16_t>{2560, 5120, 7680, 5120, 0}));
    EXPECT_EQ(song->instruments[2].samples[0]->loop_mode, kLoopPingPong);
    // The loop of two values puts its guard at index 2, where the delivered 3000 is replaced by
    // the last loop value, 2000. Index 3 is padding.
    EXPECT_EQ(values(*song->instruments[2].samples[0], 4), (std::vector<int16_t>{1000, 2000, 2000, 0}));
    EXPECT_EQ(values(*song->instruments[3].samples[0], 2), (std::vector<int16_t>{2560, 5120}));
}

}  // namespace traklet_internal
