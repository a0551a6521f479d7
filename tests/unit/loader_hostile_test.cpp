// Broken and hostile files: nothing is read or written outside a record, memory stays
// bounded by the file's size, truncated files read on with zeros, refusals release all.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "song/xm_reader.h"
#include "song_fixture.h"

namespace traklet_internal {

namespace {

struct SongDeleter {
    void operator()(Module* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Module, SongDeleter>;

SongPtr load(const XmSong& song, SampleLoader loader = nullptr) { return SongPtr(load_song(song, loader)); }

XmSample ramp_sample(int32_t count, bool sixteen = false) {
    XmSample sample;
    sample.sixteen_bit = sixteen;
    for (int32_t k = 0; k < count; ++k) sample.data.push_back(k % 100 - 50);
    return sample;
}

XmSong song_with_samples(std::vector<XmSample> samples) {
    XmSong song;
    song.orders = {0};
    song.patterns.resize(1);
    song.instruments.resize(1);
    song.instruments[0].samples = std::move(samples);
    return song;
}

// Bytes the loaded song owns, record by record.
int64_t footprint(const Module& song) {
    int64_t total = sizeof(Module) + int64_t{song.pattern_count} * sizeof(Pattern);
    for (int32_t p = 0; p < song.pattern_count; ++p)
        if (song.patterns[p].cells != empty_pattern_cells)
            total += int64_t{song.patterns[p].rows} * song.channel_count * 5;
    for (int32_t i = 0; i < song.instrument_count; ++i) {
        total += sizeof(Instrument);
        if (song.instruments[i].samples != song.placeholder_slots) total += kMaxSamplesPerInstrument * sizeof(Sample*);
        for (int32_t j = 0; j < song.instruments[i].sample_count; ++j) {
            const Sample& sample = *song.instruments[i].samples[j];
            total += sizeof(Sample) + (sample.data ? 2 * int64_t{sample.length} + 16 : 0);
        }
    }
    return total;
}

// The fixed part of the bound: pattern and instrument tables at their largest, the cell
// budget and the zero allowance widened to 16 bits.
constexpr int64_t kFixedBound = 65535 * sizeof(Pattern) + 32767 * int64_t{sizeof(Instrument)} +
                                kMaxPatternCells * 5 + 2 * kMaxMissingSampleBytes;

}  // namespace

TEST(LoadHostile, SongLengthAbove256IsStoredAs256) {
    XmSong xm;
    xm.orders.assign(256, 0);
    xm.orders[255] = 3;
    xm.song_length = 300;
    xm.trailing.assign(64, 0xEE);  // bytes after the table must not count as orders
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->song_length, 256);
    EXPECT_EQ(song->used_pattern_count, 4);
    EXPECT_EQ(song->pattern_count, 4);
}

TEST(LoadHostile, EnvelopeCountsAbove12AreStoredAs12) {
    XmSong xm = song_with_samples({ramp_sample(4)});
    xm.instruments[0].volume_envelope.count = 200;
    xm.instruments[0].volume_envelope.flags = kEnvelopeOn | kEnvelopeSustain;
    xm.instruments[0].panning_envelope.count = 13;
    xm.instruments[0].volume_envelope.sustain = 250;  // indices stay as read; the player guards them
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->instruments[0].vol_env.count, 12);
    EXPECT_EQ(song->instruments[0].pan_env.count, 12);
    EXPECT_EQ(song->instruments[0].vol_env.flags, kEnvelopeOn | kEnvelopeSustain);
    EXPECT_EQ(song->instruments[0].vol_env.sustain, 250);
}

TEST(LoadHostile, LoopsReachingPastTheDataAreSwitchedOff) {
    struct Case {
        const char* what;
        bool sixteen;
        uint32_t start_bytes, length_bytes;
        uint8_t mode;
        int32_t start, length;
    };
    // 40 values of data: the guard may stand at index 47 at the furthest.
    const Case cases[] = {
        {"end at length + 7", false, 30, 17, kLoopForward, 30, 17},
        {"end at length + 8", false, 30, 18, kLoopNone, 0, 40},
        {"16-bit end at length + 7", true, 60, 34, kLoopForward, 30, 17},
        {"16-bit odd byte fields", true, 61, 35, kLoopForward, 30, 17},
        {"16-bit end at length + 8", true, 60, 36, kLoopNone, 0, 40},
        {"negative start", false, 0xFFFFFFF0u, 20, kLoopNone, 0, 40},
        {"negative length", false, 4, 0x80000000u, kLoopNone, 0, 40},
        {"sum overflows 32 bits", false, 0x7FFFFFFFu, 0x7FFFFFFFu, kLoopNone, 0, 40},
        {"start beyond the data", false, 1000, 4, kLoopNone, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmSample s = ramp_sample(40, c.sixteen);
        s.loop_type = 1;
        s.loop_start_bytes = c.start_bytes;
        s.loop_length_bytes = c.length_bytes;
        SongPtr song = load(song_with_samples({s}));
        ASSERT_TRUE(song);
        const Sample& sample = *song->instruments[0].samples[0];
        EXPECT_EQ(sample.length, 40);
        EXPECT_EQ(sample.loop_mode, c.mode);
        EXPECT_EQ(sample.loop_start, c.start);
        EXPECT_EQ(sample.loop_length, c.length);
        const int32_t guard = c.start + c.length;
        if (c.mode == kLoopForward) {
            EXPECT_EQ(sample.data[guard], sample.data[c.start]);
        }
        for (int32_t k = 40; k < 48; ++k) {
            if (k == guard && c.mode != kLoopNone) continue;
            EXPECT_EQ(sample.data[k], 0) << k;
        }
    }
}

TEST(LoadHostile, ZeroRowPatternStillHasACellRow) {
    XmSong xm;
    xm.orders = {0};
    xm.patterns.resize(1);
    xm.patterns[0].rows = 0;
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->patterns[0].rows, 0);
    ASSERT_NE(song->patterns[0].cells, nullptr);
    EXPECT_EQ(song->patterns[0].cells[3].note, 0);  // row 0 of every channel is readable
}

TEST(LoadHostile, EveryTruncationLoadsWithTheRestAsZeros) {
    XmSong xm;
    xm.channel_count = 2;
    xm.orders = {0, 1};
    xm.patterns.resize(2);
    xm.patterns[0].rows = 4;
    for (int r = 0; r < 4; ++r) xm_cell_at(xm.patterns[0], 2, r, r % 2) = {uint8_t(40 + r), 1, 0x30, 12, 0x40};
    xm.patterns[1].rows = 2;
    xm.instruments.resize(2);
    xm.instruments[0].samples = {ramp_sample(30), ramp_sample(12, true)};
    xm.instruments[0].volume_envelope.points = {{0, 64}, {8, 0}};
    xm.instruments[1].samples = {ramp_sample(50)};
    xm.instruments[1].samples[0].loop_type = 2;
    xm.instruments[1].samples[0].loop_start = 40;
    xm.instruments[1].samples[0].loop_length = 10;
    const std::vector<uint8_t> full = xm_write(xm);
    // Where the first sample's data begin: the file up to there holds headers only.
    XmSong headers = xm;
    headers.instruments.pop_back();
    for (XmSample& sample : headers.instruments[0].samples) {
        sample.length_bytes = static_cast<uint32_t>(sample.data.size() * (sample.sixteen_bit ? 2 : 1));
        sample.data.clear();
    }
    const size_t first_data = xm_write(headers).size();

    for (size_t cut = 17; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        SongPtr song(load_song_bytes(bytes));
        if (cut > first_data - 2 * 40 && cut <= first_data) {
            // The first sample's length is in, none of the data: refused, never silence.
            // Cut before it, no sample declares data and the song loads.
            EXPECT_FALSE(song);
            EXPECT_STREQ(song_load_error(), "instrument 1 sample 1: no sample data in the file, for it nor any other");
            continue;
        }
        ASSERT_TRUE(song);
        EXPECT_LE(song->channel_count, 2);
        EXPECT_LE(footprint(*song), 4096);
    }

    // Cut inside the last sample: it keeps its declared length; the missing bytes read as
    // zero deltas, so the values hold the last one the file delivered.
    const std::vector<uint8_t> cut(full.begin(), full.end() - 20);
    SongPtr song(load_song_bytes(cut));
    ASSERT_TRUE(song);
    const Sample& last = *song->instruments[1].samples[0];
    EXPECT_EQ(last.length, 50);
    EXPECT_EQ(last.loop_mode, kLoopPingPong);
    EXPECT_EQ(last.data[29], 29 * 256 - 50 * 256);
    for (int k = 30; k < 50; ++k) EXPECT_EQ(last.data[k], last.data[29]) << k;
    EXPECT_EQ(last.data[50], last.data[49]);  // ping-pong guard
    EXPECT_EQ(song->instruments[0].samples[1]->data[11], 11 - 50);
}

TEST(LoadHostile, TinyFileDeclaringHugeSizesStaysSmall) {
    // Every declared size is far beyond the file: samples of 4 GiB (and loops of 2 GiB), patterns of 65535 rows
    // on 32 channels, the largest pattern and instrument counts, header sizes of 4 GiB.
    XmSong xm;
    xm.channel_count = 32;
    xm.orders = {0, 1, 2};
    xm.patterns.resize(3);
    for (XmPattern& pattern : xm.patterns) pattern.rows = 0xFFFF;  // no data, packed size 0
    XmInstrument in;
    for (int j = 0; j < 6; ++j) {
        XmSample s = ramp_sample(3, j % 2 == 1);
        s.length_bytes = 0xFFFFFFFF;
        s.loop_type = 1;
        s.loop_length_bytes = 0x7FFFFFFF;
        in.samples.push_back(s);
    }
    xm.instruments.push_back(in);
    XmInstrument far;
    far.header_size = 0xFFFFFFFF;
    xm.instruments.push_back(far);
    xm.instrument_count = 32767;
    const std::vector<uint8_t> bytes = xm_write(xm);
    ASSERT_LT(bytes.size(), 1000u);

    SongPtr song(load_song_bytes(bytes));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->instrument_count, 32767);
    int64_t sample_values = 0;
    for (int j = 0; j < 6; ++j) sample_values += song->instruments[0].samples[j]->length;
    // What the file holds plus the zero allowance, nothing like 6 x 4 GiB.
    EXPECT_LE(sample_values, int64_t(bytes.size()) + kMaxMissingSampleBytes);
    EXPECT_GT(song->instruments[0].samples[0]->length, 0);
    int64_t cells = 0;
    for (int32_t p = 0; p < song->pattern_count; ++p) cells += int64_t{song->patterns[p].rows} * 32;
    EXPECT_LE(cells, kMaxPatternCells);
    EXPECT_EQ(song->patterns[0].rows, 0xFFFF);  // the first fits the budget whole
    EXPECT_EQ(song->patterns[1].rows, 1);       // the rest of the budget
    EXPECT_EQ(song->patterns[2].rows, 0);
    EXPECT_LE(footprint(*song), 4 * int64_t(bytes.size()) + kFixedBound);

    // The same declarations with the largest pattern count.
    xm.pattern_count = 65535;
    SongPtr many(load_song_bytes(xm_write(xm)));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->pattern_count, 65535);
    EXPECT_EQ(many->patterns[65534].rows, 0);
    EXPECT_LE(footprint(*many), 4 * int64_t(bytes.size()) + kFixedBound);
}

TEST(LoadHostile, PatternDataEndingEarlyLeavesTheRestEmpty) {
    XmSong xm;
    xm.channel_count = 32;
    xm.orders = {0};
    xm.patterns.resize(1);
    xm.patterns[0].rows = 0xFFFF;
    xm.patterns[0].packing = XmPacking::raw;
    xm.patterns[0].raw = {0x81, 50, 0x83, 51, 2};  // two cells, then the file ends
    xm.patterns[0].packed_size = 0xFFFF;
    SongPtr song = load(xm);
    ASSERT_TRUE(song);
    const Pattern& pattern = song->patterns[0];
    EXPECT_EQ(pattern.rows, 0xFFFF);
    EXPECT_EQ(pattern.cells[0].note, 50);
    EXPECT_EQ(pattern.cells[1].note, 51);
    EXPECT_EQ(pattern.cells[1].instrument, 2);
    EXPECT_EQ(pattern.cells[2].note, 0);
    EXPECT_EQ(pattern.cells[int64_t{0xFFFF} * 32 - 1].note, 0);
}

namespace {
std::vector<int32_t> requested_bytes;
void recording_loader(uint8_t* buffer, int32_t byte_count, int32_t, int32_t, int32_t) {
    requested_bytes.push_back(byte_count);
    buffer[byte_count - 1] = 0x7F;  // the whole requested range is writable
}
}  // namespace

TEST(LoadHostile, SampleLoaderIsAskedForNoMoreThanTheFileHolds) {
    // The loader stands in for data the file holds: a declared length beyond the file is
    // cut to what the file has from there plus what is left of the zero allowance, and
    // never beyond the length cap, as if the data were read.
    XmSample sixteen;
    sixteen.sixteen_bit = true;
    sixteen.length_bytes = 1000;
    XmSample eight;
    eight.length_bytes = 0xFFFFFFFF;
    struct Case {
        const char* what;
        std::vector<XmSample> samples;
        size_t file_bytes_after;  // data the file holds after the sample headers
        std::vector<int32_t> requested;
    };
    const int32_t allowance = int32_t(kMaxMissingSampleBytes);
    const Case cases[] = {
        {"no data: the allowance, first come", {sixteen, eight}, 1, {1000, allowance - 999}},
        {"allowance spent: nothing asked", {eight, sixteen}, 1, {allowance + 1}},
        {"the file's data and the allowance", {eight}, 3 << 20, {(3 << 20) + allowance}},
        {"more than the cap", {eight, sixteen}, size_t(kMaxSampleLength) + 16, {int32_t(kMaxSampleLength), 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmSong xm = song_with_samples(c.samples);
        xm.trailing.assign(c.file_bytes_after, 0);
        requested_bytes.clear();
        SongPtr song = load(xm, recording_loader);
        ASSERT_TRUE(song);
        EXPECT_EQ(requested_bytes, c.requested);
        for (size_t j = 0; j < c.requested.size(); ++j) {
            const Sample& sample = *song->instruments[0].samples[j];
            const int32_t values = c.requested[j] / (c.samples[j].sixteen_bit ? 2 : 1);
            EXPECT_EQ(sample.length, values);
            EXPECT_EQ(sample.data[values - 1], 0x7F00);
        }
    }
}

TEST(LoadHostile, RefusedFilesReleaseEverything) {
    // Refused after patterns, instruments and sample data were allocated; the leak checker
    // of the sanitizer build reports anything left behind.
    XmSong xm = song_with_samples({ramp_sample(100), ramp_sample(10, true)});
    xm.patterns[0].rows = 8;
    xm.instruments.push_back(XmInstrument{});
    xm.instruments.back().sample_count = 40;
    EXPECT_EQ(load_song(xm), nullptr);
    xm.channel_count = 40;
    EXPECT_EQ(load_song(xm), nullptr);
}

}  // namespace traklet_internal
