#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "level_bars.h"
#include "status_line.h"

namespace traklet_internal {

namespace {

std::string status_line(int32_t order, int32_t row, uint32_t time_ms) {
    char line[128];
    snprintf(line, sizeof(line), kStatusFormat, order, row, status_seconds(time_ms),
             status_marker(row));
    return line;
}

TEST(StatusLine, FormatsOrderRowSecondsAndTheEighthRowMarker) {
    struct Case {
        int32_t order, row;
        uint32_t time_ms;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, 19, "ord  0 row  0 seconds  0.02 TICK      \r"},
        {3, 17, 65432, "ord  3 row 17 seconds 65.43           \r"},
        {12, 8, 1904, "ord 12 row  8 seconds  1.90 TICK      \r"},
        {0, 0, 100000, "ord  0 row  0 seconds 100.00 TICK      \r"},  // one wider than the field
        {255, 255, 0, "ord 255 row 255 seconds  0.00           \r"},
        // The largest time, as an unsigned count.
        {0, 1, 4294967295u, "ord  0 row  1 seconds 4294967.50           \r"},
    };
    for (const Case& c : cases) EXPECT_EQ(status_line(c.order, c.row, c.time_ms), c.line);
}

TEST(StatusLine, SecondsUseTheSinglePrecisionThousandth) {
    // 0.001f is slightly above 0.001, which shows at large times.
    EXPECT_EQ(status_seconds(1000), 1.0000000474974513);
    EXPECT_EQ(status_seconds(65432), 65.43200310785323);
}

// The meters: a decibel scale from -40 dB (empty) to full scale, each side growing away
// from the middle, '!' at an end that reached full scale, and "muted" across a muted one.
TEST(LevelBars, DrawEachSideOnADecibelScale) {
    struct Case {
        float left, right;
        bool muted;
        const char* line;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false, "  3           |          "},
        {0.01f, 0.009f, false, "  3           |          "},              // -40 dB and below: nothing
        {0.1f, 0.0f, false, "  3      #####|          "},                 // -20 dB: half
        {0.5f, 0.0398f, false, "  3   ########|###       "},               // -6 dB, -28 dB
        {1.0f, 2.0f, false, "  3 !#########|#########!"},                 // full scale and beyond
        {0.5f, 0.5f, true, "  3 ------- muted -------"},
        {-1.0f, std::nanf(""), false, "  3           |          "},      // no level is empty
    };
    for (const Case& c : cases) {
        ChannelState state{};
        state.level_left = c.left;
        state.level_right = c.right;
        EXPECT_EQ(level_bar_line(2, state, c.muted, 10), c.line) << c.left << " " << c.right;
    }
}

}  // namespace

}  // namespace traklet_internal
