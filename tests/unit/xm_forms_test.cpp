// The other forms an XM file may take play exactly as the current one: the old layouts
// (1.02, 1.03), instruments of up to 32 samples, ADPCM-packed and stereo samples. Each is
// the demo song rewritten in that form and rendered byte for byte against its plain form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "demo_song.h"
#include "song_fixture.h"

namespace traklet_internal {

namespace {

struct SongDeleter {
    void operator()(Module* song) const { song_free(song); }
};
using SongPtr = std::unique_ptr<Module, SongDeleter>;

// 30 s of the song, as song_render gives it.
std::vector<int16_t> render(const XmSong& xm) {
    constexpr int32_t kFrames = 44100 * 30;
    SongPtr song(load_song(xm));
    EXPECT_TRUE(song) << song_load_error();
    if (!song || !song_render_start(song.get())) return {};
    std::vector<int16_t> pcm(2 * kFrames);
    EXPECT_EQ(song_render(song.get(), pcm.data(), kFrames, nullptr), kFrames);
    return pcm;
}

bool heard(const std::vector<int16_t>& pcm) {
    for (int16_t v : pcm)
        if (std::abs(v) > 1000) return true;
    return false;
}

// Re-steps 8-bit values so that every step between successive values is one of 16: the
// form an ADPCM table can hold without loss. Each value moves as near its target as a
// step allows.
std::vector<int32_t> sixteen_steps(const std::vector<int32_t>& values) {
    static const int32_t kSteps[16] = {0, 1, -1, 2, -2, 4, -4, 8, -8, 16, -16, 32, -32, 64, -64, -128};
    std::vector<int32_t> out;
    int32_t now = 0;
    for (int32_t target : values) {
        int32_t best = now;
        for (int32_t step : kSteps) {
            const int32_t next = now + step;
            if (next >= -128 && next <= 127 && std::abs(next - target) < std::abs(best - target)) best = next;
        }
        now = best;
        out.push_back(now);
    }
    return out;
}

// The demo song with every sample 8-bit and within sixteen steps.
XmSong demo_in_sixteen_steps() {
    XmSong xm = demo_song();
    for (XmInstrument& instrument : xm.instruments)
        for (XmSample& sample : instrument.samples) {
            if (sample.sixteen_bit)
                for (int32_t& v : sample.data) v >>= 8;
            sample.sixteen_bit = false;
            sample.data = sixteen_steps(sample.data);
        }
    return xm;
}

}  // namespace

TEST(XmForms, EachFormRendersExactlyAsThePlainSong) {
    struct Case {
        const char* what;
        std::function<XmSong()> plain;
        std::function<void(XmSong&)> rewrite;
    };
    const Case cases[] = {
        {"1.03 layout: headers, patterns, then the sample data", demo_song,
         [](XmSong& xm) { xm.version = 0x0103; }},
        {"1.02 layout: 8-byte pattern headers besides", demo_song, [](XmSong& xm) { xm.version = 0x0102; }},
        {"the samples at slots 16 and up, behind 16 empty ones", demo_song,
         [](XmSong& xm) {
             for (XmInstrument& instrument : xm.instruments) {
                 instrument.samples.insert(instrument.samples.begin(), 16, XmSample{});
                 for (uint8_t& slot : instrument.sample_map) slot = static_cast<uint8_t>(slot + 16);
             }
         }},
        {"map entries at or beyond the sample count: the missing sample, as entries of 255",
         [] {
             XmSong xm = demo_song();
             for (XmInstrument& instrument : xm.instruments)
                 for (int note = 0; note < 96; note += 2) instrument.sample_map[note] = 255;
             return xm;
         },
         [](XmSong& xm) {
             for (XmInstrument& instrument : xm.instruments) {
                 instrument.samples.resize(5, instrument.samples[0]);
                 for (int note = 0; note < 96; note += 2) instrument.sample_map[note] = static_cast<uint8_t>(5 + note % 27);
             }
         }},
        {"ADPCM-packed samples", demo_in_sixteen_steps,
         [](XmSong& xm) {
             for (XmInstrument& instrument : xm.instruments)
                 for (XmSample& sample : instrument.samples) sample.adpcm = true;
         }},
        {"stereo samples with equal channels", demo_song,
         [](XmSong& xm) {
             for (XmInstrument& instrument : xm.instruments)
                 for (XmSample& sample : instrument.samples) sample.right = sample.data;
         }},
        {"all four at once, in the 1.02 layout", demo_in_sixteen_steps,
         [](XmSong& xm) {
             xm.version = 0x0102;
             for (size_t i = 0; i < xm.instruments.size(); ++i) {
                 XmInstrument& instrument = xm.instruments[i];
                 XmSample& sample = instrument.samples[0];
                 if (i % 2) sample.adpcm = true;
                 else sample.right = sample.data;
                 instrument.samples.insert(instrument.samples.begin(), 31, XmSample{});
                 for (uint8_t& slot : instrument.sample_map) slot = 31;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XmSong plain = c.plain();
        XmSong rewritten = plain;
        c.rewrite(rewritten);
        ASSERT_NE(xm_write(rewritten), xm_write(plain));
        const std::vector<int16_t> expected = render(plain);
        ASSERT_TRUE(heard(expected));
        EXPECT_TRUE(render(rewritten) == expected);
    }
}

TEST(XmForms, VersionIsToldAndOldPatternHeadersHoldRowsMinusOne) {
    for (uint16_t version : {0x0102, 0x0103, 0x0104, 0x0105}) {
        SCOPED_TRACE(version);
        XmSong xm;
        xm.version = version;
        xm.orders = {0, 1};
        xm.patterns.resize(2);
        xm.patterns[0].rows = 256;  // 0xFF in the one-byte form
        xm.patterns[1].rows = 1;    // 0x00
        xm_cell_at(xm.patterns[0], 4, 255, 3) = {49, 1, 0, 0, 0};
        xm_cell_at(xm.patterns[1], 4, 0, 0) = {50, 1, 0, 0, 0};
        xm.instruments.resize(1);
        xm.instruments[0].samples.resize(1);
        xm.instruments[0].samples[0].data = {1, 2, 3};
        SongPtr song(load_song(xm));
        ASSERT_TRUE(song) << song_load_error();
        SongInfo info{};
        ASSERT_TRUE(song_get_info(song.get(), &info));
        EXPECT_EQ(info.version, version);
        EXPECT_EQ(song->patterns[0].rows, 256);
        EXPECT_EQ(song->patterns[0].cells[255 * 4 + 3].note, 49);
        EXPECT_EQ(song->patterns[1].rows, 1);
        EXPECT_EQ(song->patterns[1].cells[0].note, 50);
        EXPECT_EQ(song->instruments[0].samples[0]->data[2], 3 * 256);
    }
}

// Decoding, value by value, where the render above cannot look: wrap-around, rounding and
// data the file lacks.
TEST(XmForms, PackedAndStereoDataDecodeValueByValue) {
    struct Case {
        const char* what;
        XmSample sample;
        std::vector<int16_t> values;  // the loaded data, then one value of the padding
        size_t cut_bytes;             // bytes cut off the end of the file
    };
    std::vector<Case> cases;
    {
        XmSample s;
        s.adpcm = true;
        s.data = {100, 120, -116, 0, 127};  // +20, +20 wrapping past 127, +116, +127; odd count
        cases.push_back({"ADPCM: steps wrap in 8 bits", s, {100 * 256, 120 * 256, -116 * 256, 0, 127 * 256, 0}, 0});
        s.data = {5, 15, 25, 35, 45, 55};  // table {5, 10}; indexes 0 1 1 1 1 1
        // Cut after the table and one byte: the missing index bytes read as zeros, each
        // adding the table's first step.
        cases.push_back({"ADPCM: missing bytes are index 0", s, {5 * 256, 15 * 256, 20 * 256, 25 * 256, 30 * 256, 35 * 256, 0}, 2});
    }
    {
        XmSample s;
        s.data = {1, -1, 127, 0};
        s.right = {-2, -2, 127, 0};
        cases.push_back({"stereo 8-bit: the mean, rounded down", s, {-128, -384, 127 * 256, 0, 0}, 0});
        // The right channel's last two values missing: they read as zero deltas.
        s.right = {-2, -2, 100, 0};
        cases.push_back({"stereo 8-bit: missing data are zero deltas", s, {-128, -384, (127 * 256 - 2 * 256) >> 1, -256, 0}, 2});
        s.sixteen_bit = true;
        s.data = {3, -32768, 32767};
        s.right = {-4, -32768, 32767};
        cases.push_back({"stereo 16-bit", s, {-1, -32768, 32767, 0}, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmSong xm;
        xm.instruments.resize(1);
        xm.instruments[0].samples = {c.sample};
        const std::vector<uint8_t> whole = xm_write(xm);
        xm.truncate_at = whole.size() - c.cut_bytes;
        SongPtr song(load_song(xm));
        ASSERT_TRUE(song) << song_load_error();
        const Sample& sample = *song->instruments[0].samples[0];
        ASSERT_EQ(sample.length, static_cast<int32_t>(c.values.size()) - 1);
        for (size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(sample.data[k], c.values[k]) << k;
    }
}

namespace {
// Writes value k = 10 * (k + 1) in the sample's width, into every byte asked for.
std::vector<int32_t> asked;
void counting_loader(uint8_t* buffer, int32_t byte_count, int32_t bits, int32_t, int32_t) {
    asked.push_back(byte_count);
    for (int32_t k = 0; k < byte_count / (bits / 8); ++k) {
        if (bits == 16) {
            buffer[2 * k] = 0;
            buffer[2 * k + 1] = static_cast<uint8_t>(10 * (k + 1));
        } else {
            buffer[k] = static_cast<uint8_t>(10 * (k + 1));
        }
    }
}
}  // namespace

TEST(XmForms, SampleLoaderGivesAdpcmAsEightBitAndStereoAsBothChannels) {
    XmSample adpcm;
    adpcm.adpcm = true;
    adpcm.data = {1, 2, 3};
    XmSample stereo;
    stereo.sixteen_bit = true;
    stereo.data = {1, 2};
    stereo.right = {1, 2};
    XmSong xm;
    xm.instruments.resize(1);
    xm.instruments[0].samples = {adpcm, stereo};
    asked.clear();
    SongPtr song(load_song(xm, counting_loader));
    ASSERT_TRUE(song) << song_load_error();
    EXPECT_EQ(asked, (std::vector<int32_t>{3, 8}));
    const Sample& a = *song->instruments[0].samples[0];
    EXPECT_EQ(a.length, 3);
    EXPECT_EQ(a.data[0], 10 * 256);
    EXPECT_EQ(a.data[2], 30 * 256);
    EXPECT_EQ(a.data[3], 0);  // the padding, whatever the loader left in its buffer
    // Left values 10, 20 and right values 30, 40 (high bytes): their means.
    const Sample& s = *song->instruments[0].samples[1];
    EXPECT_EQ(s.length, 2);
    EXPECT_EQ(s.data[0], 20 * 256);
    EXPECT_EQ(s.data[1], 30 * 256);

    // Ogg Vorbis data are refused before the loader is asked for anything.
    xm.instruments[0].samples[1].raw_data = std::vector<uint8_t>{'O', 'g', 'g', 'S', 0, 2, 0, 0};
    asked.clear();
    EXPECT_EQ(load_song(xm, counting_loader), nullptr);
    EXPECT_STREQ(song_load_error(), "instrument 1 sample 2 holds Ogg Vorbis data (not supported)");
    EXPECT_EQ(asked, (std::vector<int32_t>{3}));
}

}  // namespace traklet_internal
