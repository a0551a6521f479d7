// Builds MOD files in memory, for tests: a 31-sample tagged file (or a 15-sample one
// without a tag) from plain records. Header-only.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ModWriterSample {
    std::string name;
    std::vector<int8_t> data;  // even length; written as words
    uint8_t finetune = 0;      // low nibble as stored
    uint8_t volume = 64;
    uint16_t loop_start = 0;   // as stored: words (bytes in a 15-sample file)
    uint16_t loop_length = 1;  // words; 1 = no loop
};

struct ModWriterCell {
    uint16_t period = 0;  // Amiga period, 0 = none
    uint8_t sample = 0;   // 0 = none
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct ModWriterSong {
    std::string title;
    std::string tag = "M.K.";  // empty: a 15-sample file without a tag
    int channels = 4;
    std::vector<ModWriterSample> samples;       // up to 31 (15 without a tag)
    std::vector<uint8_t> orders = {0};
    uint8_t restart = 0x7F;
    // Patterns of 64 rows * channels cells, row by row.
    std::vector<std::vector<ModWriterCell>> patterns;
    // A pattern of 64 empty rows.
    std::vector<ModWriterCell> empty_pattern() const { return std::vector<ModWriterCell>(64 * channels); }
};

inline void mod_put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

inline std::vector<uint8_t> mod_write(const ModWriterSong& song) {
    const bool tagged = !song.tag.empty();
    const int sample_count = tagged ? 31 : 15;
    const size_t header = tagged ? 1084 : 600;
    std::vector<uint8_t> out(header, 0);
    std::memcpy(out.data(), song.title.data(), song.title.size() < 20 ? song.title.size() : 20);
    for (int i = 0; i < sample_count && i < static_cast<int>(song.samples.size()); ++i) {
        const ModWriterSample& s = song.samples[i];
        const size_t at = 20 + 30 * static_cast<size_t>(i);
        std::memcpy(&out[at], s.name.data(), s.name.size() < 22 ? s.name.size() : 22);
        mod_put16(out, at + 22, static_cast<uint16_t>(s.data.size() / 2));
        out[at + 24] = s.finetune;
        out[at + 25] = s.volume;
        mod_put16(out, at + 26, s.loop_start);
        mod_put16(out, at + 28, s.loop_length);
    }
    const size_t at = 20 + 30 * static_cast<size_t>(sample_count);
    out[at] = static_cast<uint8_t>(song.orders.size());
    out[at + 1] = song.restart;
    for (size_t i = 0; i < song.orders.size() && i < 128; ++i) out[at + 2 + i] = song.orders[i];
    if (tagged) std::memcpy(&out[1080], song.tag.data(), 4);
    for (const auto& pattern : song.patterns)
        for (const ModWriterCell& c : pattern) {
            out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
            out.push_back(static_cast<uint8_t>(c.period));
            out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
            out.push_back(c.param);
        }
    for (int i = 0; i < sample_count && i < static_cast<int>(song.samples.size()); ++i)
        for (int8_t v : song.samples[i].data) out.push_back(static_cast<uint8_t>(v));
    return out;
}
