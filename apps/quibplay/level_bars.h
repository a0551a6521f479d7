// The channel meters under the status line: one line per channel, the left side's level
// growing leftward from the middle and the right side's rightward, on a decibel scale, so
// the picture reads like a stereo meter at a glance.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "traklet.h"

// Bar cells on each side, 0..width, for a peak level (1.0 = full 16-bit scale): -40 dB
// and below is empty (the library's levels are estimates above that), 0 dB and above full.
inline int32_t level_cells(float level, int32_t width) {
    if (!(level > 0.01f)) return 0;
    const double db = 20.0 * std::log10(static_cast<double>(level));
    const double filled = (db + 40.0) / 40.0 * width;
    return filled >= width ? width : static_cast<int32_t>(std::lround(filled));
}

// One meter line, `width` cells a side: "  3 ......#####|###....... " with '!' at an end
// whose level reached full scale; a muted channel shows "muted" across its middle.
inline std::string level_bar_line(int32_t channel, const ChannelState& state, bool muted, int32_t width) {
    char label[16];
    snprintf(label, sizeof label, "%3d ", channel + 1);
    std::string line = label;
    if (muted) {
        const std::string word = " muted ";
        const int32_t side = width > 3 ? width - 3 : 0;
        return line + std::string(static_cast<size_t>(side), '-') + word + std::string(static_cast<size_t>(side), '-');
    }
    const int32_t left = level_cells(state.level_left, width);
    const int32_t right = level_cells(state.level_right, width);
    line += std::string(static_cast<size_t>(width - left), ' ');
    // Appended piece by piece: GCC 12 warns falsely about "!" + a string of '#'.
    if (left > 0) {
        const bool full = state.level_left >= 1.0f;
        if (full) line += '!';
        line.append(static_cast<size_t>(full ? left - 1 : left), '#');
    }
    line += '|';
    if (right > 0) {
        const bool full = state.level_right >= 1.0f;
        line.append(static_cast<size_t>(full ? right - 1 : right), '#');
        if (full) line += '!';
    }
    line += std::string(static_cast<size_t>(width - right), ' ');
    return line;
}
