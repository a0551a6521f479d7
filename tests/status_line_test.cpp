/*
 * Checks the text of the playback status line. A local helper feeds order, row and time through
 * the header's format string, seconds conversion and row marker, and a table compares each result
 * with an exact string, trailing carriage return included. A second test pins the conversion
 * itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
    // Seconds are padded to five characters, so 1904 ms gives " 1.90". Rows 0 and 8 carry TICK; 1,
    // 17 and 255 do not.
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
    // Compared exactly: a double-precision 0.001 would give 65.432 and fail.
    EXPECT_EQ(status_seconds(65432), 65.43200310785323);
}

}  // namespace

}  // namespace traklet_internal
