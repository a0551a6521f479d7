// The playback status line: order, row, seconds and a marker every eighth row.
#pragma once
#include <cstdint>

// Ends in spaces and a carriage return so each line overwrites the last.
inline constexpr char kStatusFormat[] = "ord %2d row %2d seconds %5.02f %s      \r";

// Single-precision 0.001 on purpose: the product is formed in double from that value.
inline double status_seconds(uint32_t time_ms) {
    return static_cast<double>(time_ms) * static_cast<double>(0.001f);
}

inline const char* status_marker(int32_t row) { return row % 8 == 0 ? "TICK" : "    "; }
