// Writes the fuzzers' starting corpus: small songs from our XM and MOD writers that between
// them reach every part of the readers and the player. make_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "mod_writer.h"
#include "xm_writer.h"

namespace traklet_internal {

namespace {

// A square wave of period 16 whose level climbs in fifths of the peak, so neighbouring values
// differ. At 8 bits, k = 0 gives 100 * 1 / 5 = 20 and k = 8 gives -100 * 4 / 5 = -80. A loop
// covers the middle half: 64 values loop from 16 for 32.
XmSample wave(int32_t count, bool sixteen, uint8_t loop_type) {
    XmSample sample;
    sample.sixteen_bit = sixteen;
    sample.loop_type = loop_type;
    const int32_t peak = sixteen ? 20000 : 100;
    for (int32_t k = 0; k < count; ++k) sample.data.push_back((k % 16 < 8 ? peak : -peak) * (k % 5 + 1) / 5);
    if (loop_type) {
        sample.loop_start = static_cast<uint32_t>(count / 4);
        sample.loop_length = static_cast<uint32_t>(count / 2);
    }
    return sample;
}

XmInstrument instrument(std::vector<XmSample> samples) {
    XmInstrument in;
    in.samples = std::move(samples);
    // Spreads the 96 notes evenly over the samples: with two, notes 0 to 47 take sample 0 and the
    // rest sample 1. Without samples every entry is 0. The samples must already be moved in, since
    // their count is read here.
    for (int n = 0; n < 96; ++n) in.sample_map[n] = static_cast<uint8_t>(n * in.samples.size() / 96);
    in.volume_envelope.points = {{0, 64}, {4, 40}, {12, 50}, {30, 0}};
    // In the XM format these bits turn on the envelope, its sustain and its loop. Sustain sits on
    // point 2 (tick 12), which is also the loop's end, so both rules meet on one point.
    in.volume_envelope.flags = 7;
    in.volume_envelope.sustain = 2;
    in.volume_envelope.loop_start = 1;
    in.volume_envelope.loop_end = 2;
    in.panning_envelope.points = {{0, 0}, {8, 64}};
    in.panning_envelope.flags = 1;
    in.vibrato_type = 1;
    in.vibrato_sweep = 4;
    in.vibrato_depth = 8;
    in.vibrato_rate = 20;
    in.fadeout = 512;
    return in;
}

// The orders play each pattern once, in index order. Callers pass the same channel count to
// xm_cell_at when they fill cells.
XmSong base(int32_t channels, int32_t patterns, int32_t rows) {
    XmSong xm;
    xm.channel_count = channels;
    xm.default_speed = 3;
    xm.patterns.resize(static_cast<size_t>(patterns));
    for (int32_t p = 0; p < patterns; ++p) {
        xm.patterns[p].rows = rows;
        xm.orders.push_back(static_cast<uint8_t>(p));
    }
    return xm;
}

// Notes on every channel, and on one channel every effect and volume-column command with
// a parameter that does something.
XmSong every_command() {
    XmSong xm = base(4, 2, 64);
    xm.instruments = {instrument({wave(64, false, 1), wave(48, true, 2)}), instrument({wave(100, false, 0)})};
    for (int32_t row = 0; row < 64; ++row) {
        // The channels take turns, each with a note every fourth row: channel 0 starts at row 0
        // with note 25, channel 1 at row 3 with note 25 + 10 = 35 and instrument 2. Notes stay
        // within 25 to 84.
        for (int32_t ch = 0; ch < 3; ++ch)
            if ((row + ch) % 4 == 0)
                xm_cell_at(xm.patterns[0], 4, row, ch) = {static_cast<uint8_t>(25 + (row + 7 * ch) % 60),
                                                          static_cast<uint8_t>(1 + ch % 2), 0, 0, 0};
        XmCell& cell = xm_cell_at(xm.patterns[0], 4, row, 3);
        // Note 97 is XM's key-off, so the envelopes' release and the fadeout get played too.
        cell.note = static_cast<uint8_t>(row % 8 == 7 ? 97 : 49);
        cell.instrument = 1;
        // Effects 0 to 35 fit in the 64 rows, and 0 to 27 come round again. As 36 is even, a
        // repeated effect gets the same parameter: effect 1 has 0x21 at rows 1 and 37.
        cell.effect = static_cast<uint8_t>(row % 36);
        cell.param = static_cast<uint8_t>(row % 2 ? 0x21 : 0x0F);
        // Runs from 0x10 to 0xFC in steps of 4 and starts over at row 60, so it passes through
        // every command range of the volume column without overflowing the byte.
        cell.volume = static_cast<uint8_t>(0x10 + (row * 4) % 0xF0);
    }
    for (int32_t row = 0; row < 64; ++row) {
        XmCell& cell = xm_cell_at(xm.patterns[1], 4, row, 0);
        cell.note = static_cast<uint8_t>(30 + row % 30);
        cell.instrument = 2;
        cell.effect = 14;
        // Effect 14 takes its subcommand from the high nibble. Each comes four times, 16 rows
        // apart, with the low nibble moving through 0, 1 and 2: subcommand 1 gets 0x11, 0x12, 0x10
        // and 0x11.
        cell.param = static_cast<uint8_t>((row % 16) << 4 | (row % 3));
    }
    return xm;
}

XmSong amiga_periods() {
    XmSong xm = every_command();
    // With the linear-frequency bit clear, an XM file asks for Amiga periods.
    xm.flags = 0;
    return xm;
}

XmSong flow_control() {
    XmSong xm = base(2, 3, 16);
    xm.orders = {0, 1, 2, 1, 0};
    xm.restart_position = 1;
    xm.instruments = {instrument({wave(32, false, 2)})};
    xm_cell_at(xm.patterns[0], 2, 0, 0) = {40, 1, 0, 0x0F, 0x02};   // speed 2
    xm_cell_at(xm.patterns[0], 2, 2, 1) = {44, 1, 0, 14, 0x60};     // loop start
    // On the same channel as the loop start, because XM keeps loop points per channel.
    xm_cell_at(xm.patterns[0], 2, 5, 1) = {0, 0, 0, 14, 0x62};      // loop twice
    // The parameter is read as two decimal digits, so 0x10 means row 10, which exists in these
    // 16-row patterns; row 16 would not.
    xm_cell_at(xm.patterns[0], 2, 8, 0) = {0, 0, 0, 13, 0x10};      // break to row 10
    xm_cell_at(xm.patterns[1], 2, 3, 0) = {47, 1, 0, 14, 0xE2};     // pattern delay
    xm_cell_at(xm.patterns[1], 2, 6, 1) = {0, 0, 0, 0x0F, 0xA0};    // BPM 160
    // Pattern 1 stands at orders 1 and 3, so the same jump goes on to the next order the first
    // time and back by one the second.
    xm_cell_at(xm.patterns[1], 2, 9, 0) = {0, 0, 0, 11, 0x02};      // jump to order 2
    xm_cell_at(xm.patterns[2], 2, 1, 0) = {52, 1, 0, 16, 0x20};     // global volume
    xm_cell_at(xm.patterns[2], 2, 4, 1) = {53, 1, 0, 17, 0x0F};     // global slide
    xm_cell_at(xm.patterns[2], 2, 15, 0) = {0, 0, 0, 0x0F, 0x00};   // speed 0
    return xm;
}

XmSong wide_unpacked() {
    XmSong xm = base(32, 1, 8);
    xm.instruments = {instrument({wave(40, true, 1)})};
    xm.patterns[0].packing = XmPacking::unpacked;
    // Row r holds channels r, r + 8, r + 16 and r + 24, and the panning parameter rises from 0 to
    // 248 across the channels.
    for (int32_t ch = 0; ch < 32; ++ch) xm_cell_at(xm.patterns[0], 32, ch % 8, ch) = {static_cast<uint8_t>(20 + ch), 1, 0x40, 8, static_cast<uint8_t>(ch * 8)};
    return xm;
}

XmSong no_channels() {
    XmSong xm = base(0, 2, 64);
    xm.instruments = {instrument({wave(16, false, 0)})};
    return xm;
}

XmSong missing_patterns() {
    XmSong xm = base(3, 1, 4);
    // Pattern 0 is the only one made, so orders 1 and 3 name patterns the file does not hold.
    xm.orders = {0, 5, 0, 9};
    xm.instruments = {instrument({}), instrument({wave(20, false, 1)})};
    xm_cell_at(xm.patterns[0], 3, 0, 0) = {60, 2, 0, 0, 0};
    xm_cell_at(xm.patterns[0], 3, 1, 1) = {61, 1, 0, 0, 0};  // an instrument without samples
    return xm;
}

XmSong cut_short() {
    XmSong xm = every_command();
    // Written once in full just to learn the length; the cut then falls 40 bytes before the end.
    const std::vector<uint8_t> whole = xm_write(xm);
    xm.truncate_at = whole.size() - 40;
    return xm;
}

// The old layouts: headers first, then patterns, then the sample data.
XmSong old_layout(uint16_t version) {
    XmSong xm = every_command();
    xm.version = version;
    return xm;
}

// An instrument of 32 samples, the last ones ADPCM-packed or stereo; the map reaches all.
XmSong packed_and_stereo() {
    XmSong xm = base(2, 1, 32);
    std::vector<XmSample> samples;
    // Lengths run from 16 to 47, and j % 3 cycles through 8-bit unlooped, 16-bit with a forward
    // loop and 8-bit with a ping-pong loop.
    for (int32_t j = 0; j < 32; ++j) samples.push_back(wave(16 + j, j % 3 == 1, static_cast<uint8_t>(j % 3)));
    for (int32_t j = 20; j < 26; ++j) {
        samples[j].sixteen_bit = false;
        samples[j].adpcm = true;
    }
    // The right channel is the previous sample's data, one value shorter than the left: sample 26
    // has 42 values against 41.
    for (int32_t j = 26; j < 32; ++j) samples[j].right = samples[j - 1].data;
    xm.instruments = {instrument(samples)};
    // With 32 samples each covers three notes, so note 1 + 3 * row picks the sample numbered like
    // the row, and all 32 are played.
    for (int32_t row = 0; row < 32; ++row)
        xm_cell_at(xm.patterns[0], 2, row, row % 2) = {static_cast<uint8_t>(1 + row * 3), 1, 0, 0, 0};
    return xm;
}

XmSong packed_old_layout_cut_short() {
    XmSong xm = packed_and_stereo();
    // Set before measuring, so the length is that of the layout that gets cut.
    xm.version = 0x0102;
    const std::vector<uint8_t> whole = xm_write(xm);
    xm.truncate_at = whole.size() - 30;
    return xm;
}

// A MOD with a note, a loop and a command of each effect nibble in every channel; `tag`
// picks the layout (empty: 15 samples, no tag).
std::vector<uint8_t> mod_seed(const std::string& tag, int channels) {
    ModWriterSong song;
    song.title = "seed";
    song.tag = tag;
    song.channels = channels;
    for (int i = 0; i < 4; ++i) {
        ModWriterSample s;
        s.name = "wave";
        for (int k = 0; k < 64; ++k) s.data.push_back(static_cast<int8_t>(k % 16 < 8 ? 90 : -90));
        // Gives 0, 5, 10 and 15; the field is a signed nibble, so the last two tune down by 6 and
        // 1.
        s.finetune = static_cast<uint8_t>(i * 5 % 16);
        s.loop_start = static_cast<uint16_t>(i);
        // A repeat length of 1 is how a MOD says "no loop", so the first sample plays once and the
        // others repeat.
        s.loop_length = static_cast<uint16_t>(i == 0 ? 1 : 16);
        song.samples.push_back(s);
    }
    // 856 to 113 is the usual three-octave MOD range; 1712 and 57 lie an octave below and above
    // its ends.
    static const uint16_t periods[] = {856, 428, 214, 113, 1712, 57};
    song.orders = {0, 1, 0};
    for (int p = 0; p < 2; ++p) {
        std::vector<ModWriterCell> cells = song.empty_pattern();
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < channels; ++c) {
                ModWriterCell& cell = cells[static_cast<size_t>(r * channels + c)];
                if (r % 4 == 0) cell.period = periods[(r / 4 + c) % 6];
                // Sample numbers come half as often as periods, so every second note, such as the
                // one at row 4, relies on the sample set before it.
                if (r % 8 == 0) cell.sample = static_cast<uint8_t>(1 + (r / 8 + c) % 4);
                cell.effect = static_cast<uint8_t>((r + p) % 16);
                // Wraps past 255: row 40 on channel 0 gives 280, stored as 24.
                cell.param = static_cast<uint8_t>(r * 7 + c);
            }
        song.patterns.push_back(cells);
    }
    return mod_write(song);
}

}  // namespace

}  // namespace traklet_internal

int main(int argc, char** argv) {
    using namespace traklet_internal;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 1;
    }
    const struct {
        const char* name;
        XmSong song;
    } seeds[] = {
        {"every-command", every_command()}, {"amiga-periods", amiga_periods()}, {"flow-control", flow_control()},
        {"wide-unpacked", wide_unpacked()}, {"no-channels", no_channels()},     {"missing-patterns", missing_patterns()},
        {"cut-short", cut_short()},
        {"layout-1.02", old_layout(0x0102)}, {"layout-1.03", old_layout(0x0103)},
        {"packed-and-stereo", packed_and_stereo()}, {"packed-old-layout-cut-short", packed_old_layout_cut_short()},
    };
    for (const auto& seed : seeds) {
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".xm";
        if (!xm_write_file(seed.song, path)) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // The tag and the channel count are given separately because FLT8 names an eight-channel song
    // whose patterns are stored as four-channel halves, hence its 4.
    const struct {
        const char* name;
        const char* tag;
        int channels;
    } mods[] = {{"protracker", "M.K.", 4}, {"eight-channels", "8CHN", 8}, {"startrekker-8", "FLT8", 4},
                {"soundtracker-15", "", 4}, {"taketracker-3", "TDZ3", 3}};
    for (const auto& mod : mods) {
        const std::string path = std::string(argv[1]) + "/" + mod.name + ".mod";
        const std::vector<uint8_t> bytes = mod_seed(mod.tag, mod.channels);
        FILE* file = std::fopen(path.c_str(), "wb");
        // A short write counts as a failure too, and the file is closed before leaving only if it
        // was opened.
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
            if (file != nullptr) std::fclose(file);
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}
