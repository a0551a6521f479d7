// The 32-bit device count widened to 64 bits: wraps through zero count, backward readings
// (a jittering driver, a failed query reading 0) never do.
#include <gtest/gtest.h>

#include <cstdint>

#include "output/device_position.h"

namespace traklet_internal {

namespace {

struct Step {
    uint32_t reading;
    uint64_t expected;
};

uint64_t run(WidePosition& position, std::initializer_list<Step> steps) {
    uint64_t got = 0;
    for (const Step& step : steps) {
        got = output_position_widen(position, step.reading);
        EXPECT_EQ(got, step.expected) << "after reading " << step.reading;
    }
    return got;
}

TEST(DevicePosition, CountsForwardAndAcrossTheWrapThroughZero) {
    WidePosition position;
    // The device is read every few milliseconds: steps far below 2^31 bytes.
    run(position, {{0, 0},
                   {3536, 3536},
                   {0x40000000u, 0x40000000ull},
                   {0xA0000000u, 0xA0000000ull},
                   {0xFFFFFF00u, 0xFFFFFF00ull},
                   {0x100u, 0x100000100ull},  // 0x200 bytes later, past the wrap
                   {0x70000000u, 0x170000000ull},
                   {0xE0000000u, 0x1E0000000ull},
                   {0xFFFFFFF0u, 0x1FFFFFFF0ull},
                   {0x10u, 0x200000010ull}});
}

TEST(DevicePosition, BackwardReadingAddsNothingAndTheNextCountsFromTheFurthest) {
    WidePosition position;
    run(position, {{400000, 400000},
                   {399000, 400000},   // jitter backwards
                   {0, 400000},        // a failed query
                   {401000, 401000},   // counts from 400000, not from 0 or 399000
                   {0x70000000u, 0x70000000ull},
                   {0xE0000000u, 0xE0000000ull},
                   {0xFFFFFFFFu - 10, 0xFFFFFFFFull - 10},
                   {0xFFFFFFFFu - 3000, 0xFFFFFFFFull - 10},  // backwards just before the wrap
                   {5, 0x100000005ull}});
}

TEST(DevicePosition, HalfTheCountIsTheLargestForwardStep) {
    WidePosition forward;
    EXPECT_EQ(output_position_widen(forward, 0x7FFFFFFFu), 0x7FFFFFFFull);
    WidePosition backward;
    EXPECT_EQ(output_position_widen(backward, 0x80000000u), 0u);  // read as 2^31 backwards
}

}  // namespace

}  // namespace traklet_internal
