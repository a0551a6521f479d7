// The heap a load takes at its peak, for files at the extreme of every count they declare,
// stays within the loader's bound: 4 x the file size plus 32 MiB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "heap_meter.h"
#include "song_fixture.h"

namespace traklet_internal {

namespace {

constexpr int64_t kFixedPart = int64_t{32} << 20;
// The size is widened to 64 bits before it is multiplied. A file of 32 MiB may take 4 x 32 + 32 =
// 160 MiB.
int64_t load_bound(size_t file_size) { return 4 * static_cast<int64_t>(file_size) + kFixedPart; }

// Fills every byte it is handed, so that the whole buffer is really used.
void filling_loader(uint8_t* buffer, int32_t byte_count, int32_t, int32_t, int32_t) {
    std::memset(buffer, 0x11, static_cast<size_t>(byte_count));
}

XmSong largest_header(int32_t channels) {
    XmSong xm;
    xm.channel_count = channels;
    xm.orders.resize(256);
    for (int32_t k = 0; k < 256; ++k) xm.orders[k] = static_cast<uint8_t>(k);
    return xm;
}

// 65535 patterns of 65535 rows without data (packed size 0), the form trackers use for
// empty patterns.
void add_largest_patterns(XmSong& xm) {
    // On 32 channels these rows would make 65535 x 65535 x 32 = 137434759200 cells, so the bound
    // can hold only if rows without data are not stored as cells.
    xm.patterns.resize(65535);
    for (XmPattern& pattern : xm.patterns) pattern.rows = 65535;
}

std::vector<uint8_t> trailing_bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t k = 0; k < count; ++k) bytes[k] = static_cast<uint8_t>(k * 7 + 3);
    return bytes;
}

XmSample declared_huge(bool sixteen) {
    XmSample sample;
    sample.sixteen_bit = sixteen;
    // Only the declared length is set and data stays empty: whatever such a sample loads must come
    // from the bytes that follow it, which the cases supply through xm.trailing.
    sample.length_bytes = 0xFFFFFFFFu;
    return sample;
}

struct Case {
    const char* what;
    // A function rather than finished bytes, so a case's file is built only when its turn comes,
    // not for the whole table at program start.
    std::function<std::vector<uint8_t>()> build;
    std::function<void(const Module&)> check;  // what must have loaded
};

const Case kCases[] = {
    {"every count at its maximum",
     [] {
         XmSong xm = largest_header(32);
         add_largest_patterns(xm);
         XmInstrument full;
         full.samples.resize(kMaxSamplesPerInstrument);
         xm.instruments.assign(32767, full);
         // Only the very last sample claims data, so the 2 MiB of trailing bytes go to it. Its
         // length, checked below, shows that the loader got through all the records before it.
         xm.instruments.back().samples.back() = declared_huge(false);
         xm.trailing = trailing_bytes(2 << 20);
         return xm_write(xm);
     },
     [](const Module& song) {
         EXPECT_EQ(song.pattern_count, 65535);
         EXPECT_EQ(song.patterns[0].rows, 65535);
         EXPECT_EQ(song.instrument_count, 32767);
         EXPECT_EQ(song.instruments[32766].sample_count, kMaxSamplesPerInstrument);
         EXPECT_GE(song.instruments[32766].samples[kMaxSamplesPerInstrument - 1]->length, 2 << 20);
     }},
    {"no channels, 65535 patterns of 65535 rows",
     [] {
         XmSong xm = largest_header(0);
         add_largest_patterns(xm);
         return xm_write(xm);
     },
     [](const Module& song) {
         EXPECT_EQ(song.channel_count, 0);
         EXPECT_EQ(song.pattern_count, 65535);
         EXPECT_EQ(song.patterns[65534].rows, 65535);  // a row without channels costs nothing
     }},
    {"no channels, rows and cell data in every pattern",
     [] {
         XmSong xm = largest_header(0);
         add_largest_patterns(xm);
         // Each pattern claims 65535 packed bytes, 4294836225 over all of them, while no channel
         // exists to hold a cell.
         for (XmPattern& pattern : xm.patterns) pattern.packed_size = 0xFFFF;
         return xm_write(xm);
     },
     [](const Module& song) { EXPECT_EQ(song.patterns[65534].rows, 65535); }},
    {"65535 patterns of no rows on 32 channels",
     [] {
         XmSong xm = largest_header(32);
         xm.patterns.resize(65535);
         // Zero rows must stay zero, unlike a pattern the file lacks, which is expected to have
         // 64.
         for (XmPattern& pattern : xm.patterns) pattern.rows = 0;
         return xm_write(xm);
     },
     [](const Module& song) { EXPECT_EQ(song.patterns[65534].rows, 0); }},
    {"256 orders naming patterns the file lacks",
     [] {
         XmSong xm = largest_header(32);
         xm.orders[255] = 255;
         return xm_write(xm);
     },
     [](const Module& song) {
         // No pattern is added to the file, so the count follows from the highest order: 255 + 1 =
         // 256.
         EXPECT_EQ(song.pattern_count, 256);
         EXPECT_EQ(song.patterns[255].rows, 64);
     }},
    {"32767 instruments declared, none in the file",
     [] {
         XmSong xm = largest_header(32);
         // The count is set by hand while xm.instruments stays empty, so the header promises
         // instruments that the body does not hold.
         xm.instrument_count = 32767;
         return xm_write(xm);
     },
     [](const Module& song) { EXPECT_EQ(song.instrument_count, 32767); }},
    {"32 samples of 0xFFFFFFFF bytes, 8- and 16-bit",
     [] {
         XmSong xm = largest_header(4);
         XmInstrument in;
         // Odd samples are 16-bit. The first is 8-bit, one value to a byte, so 4 MiB of trailing
         // bytes give it at least 4194304 values.
         for (int32_t j = 0; j < kMaxSamplesPerInstrument; ++j) in.samples.push_back(declared_huge(j % 2 == 1));
         xm.instruments.assign(3, in);
         xm.trailing = trailing_bytes(4 << 20);
         return xm_write(xm);
     },
     [](const Module& song) {
         // The first takes what the file holds and the zero allowance; nothing is left.
         EXPECT_GE(song.instruments[0].samples[0]->length, 4 << 20);
         EXPECT_EQ(song.instruments[0].samples[1]->length, 0);
     }},
    {"8-bit sample data filling the file",
     [] {
         XmSong xm = largest_header(4);
         XmInstrument in;
         // 16 samples of 1 MiB in 2 instruments: about 32 MiB of real data, so here the bound
         // grows mainly with the file size.
         for (int32_t j = 0; j < 16; ++j) {
             XmSample sample;
             sample.data.assign(1 << 20, j);
             in.samples.push_back(sample);
         }
         xm.instruments.assign(2, in);
         return xm_write(xm);
     },
     [](const Module& song) { EXPECT_EQ(song.instruments[1].samples[15]->length, 1 << 20); }},
    // Four bits per value: the most values per file byte. In the 1.02 layout, which holds
    // every sample record before the first data are read.
    {"ADPCM-packed data filling the file, 1.02 layout",
     [] {
         XmSong xm = largest_header(4);
         xm.version = 0x0102;
         XmInstrument in;
         for (int32_t j = 0; j < kMaxSamplesPerInstrument; ++j) {
             XmSample sample;
             sample.adpcm = true;
             // 2097152 values pack into about 1 MiB, so 32 samples fill about 32 MiB of file. Each
             // packed byte gives two values, and at 16 bits a value that is four bytes of heap:
             // the samples alone use up the 4 x file size, and everything else has to fit in the
             // 32 MiB.
             sample.data.assign(2 << 20, j);
             in.samples.push_back(sample);
         }
         xm.instruments.assign(1, in);
         return xm_write(xm);
     },
     [](const Module& song) { EXPECT_EQ(song.instruments[0].samples[31]->length, 2 << 20); }},
    {"32 ADPCM samples of 0xFFFFFFFF values",
     [] {
         XmSong xm = largest_header(4);
         XmInstrument in;
         for (int32_t j = 0; j < kMaxSamplesPerInstrument; ++j) {
             XmSample sample = declared_huge(false);
             sample.adpcm = true;
             in.samples.push_back(sample);
         }
         xm.instruments.assign(3, in);
         xm.trailing = trailing_bytes(4 << 20);
         return xm_write(xm);
     },
     [](const Module& song) {
         // What the file holds and the zero allowance, two values to a byte.
         EXPECT_GE(song.instruments[0].samples[0]->length, 8 << 20);
         EXPECT_EQ(song.instruments[0].samples[1]->length, 0);
     }},
};

}  // namespace

TEST(LoaderMemory, PeakHeapStaysWithinTheBoundAtEveryCountsExtreme) {
    for (const Case& c : kCases) {
        // Built once for both loaders and before the meter starts, so the file's own bytes belong
        // to the baseline and not to the load.
        const std::vector<uint8_t> bytes = c.build();
        for (SampleLoader loader : {SampleLoader{nullptr}, SampleLoader{filling_loader}}) {
            const std::string what = std::string(c.what) + (loader ? ", through a sample_loader" : "");
            SCOPED_TRACE(what);
            install_song_bytes(bytes);
            // The meter sees every allocation in the process, so it starts right before the load,
            // after the trace text and the installed bytes, and its peak is read right after,
            // before assertions or checks can allocate.
            heap_meter_start();
            Module* song = song_load("crafted.xm", loader);
            const int64_t peak = heap_meter_peak();
            ASSERT_NE(song, nullptr);
            // The checks read the song's own memory and so must run before song_free. They guard
            // against a load that stays within the bound by dropping content.
            c.check(*song);
            song_free(song);
            // Printed before the comparison, so the figures also appear when the bound holds and
            // show how much room is left.
            std::printf("[   heap   ] %s: file %zu bytes, peak %lld bytes, bound %lld\n", what.c_str(),
                        bytes.size(), static_cast<long long>(peak), static_cast<long long>(load_bound(bytes.size())));
            EXPECT_LE(peak, load_bound(bytes.size()));
        }
    }
}

}  // namespace traklet_internal
