// The check that the last frame of a segment reads inside the sample's data, at positions
// whose exact value leaves 64 bits: a sum that wrapped would land inside by accident.
#include <gtest/gtest.h>

#include <cstdint>

#include "mixer/mixer_position.h"

namespace traklet_internal {

namespace {

constexpr int64_t kUnit = int64_t{1} << 32;  // one frame
constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kLaterMax = static_cast<int64_t>(kMaxStep & ~uint64_t{1});

struct ReadsInsideCase {
    const char* what;
    int32_t length;
    int64_t base;
    int64_t first_step;
    int64_t count;
    int64_t later_step;
    bool inside;
};

TEST(MixerReadsInside, ExactAtTheEdgesOfTheDataAndBeyond64Bits) {
    // (2^33 - 1) * (2^30 - 2) fits in 63 bits and carries through every partial product.
    constexpr int64_t kWideCount = (int64_t{1} << 33) - 1;
    constexpr int64_t kWideStep = (int64_t{1} << 30) - 2;
    constexpr int64_t kWideProduct = kWideCount * kWideStep;
    const ReadsInsideCase cases[] = {
        {"first frame", 100, 0, 0, 0, 0, true},
        {"one unit before the data", 100, 0, -1, 0, 0, false},
        {"last frame interpolation may read (length + 6)", 100, 106 * kUnit, kUnit - 1, 0, 0, true},
        {"one unit beyond it", 100, 106 * kUnit, kUnit, 0, 0, false},
        {"counted frames end on the last readable frame", 100, 0, kUnit, 105, kUnit, true},
        {"one counted frame more", 100, 0, kUnit, 106, kUnit, false},
        {"backward to frame 0", 100, 50 * kUnit, -kUnit, 49, -kUnit, true},
        {"backward one frame below 0", 100, 50 * kUnit, -kUnit, 50, -kUnit, false},
        // Exactly 2^64 ahead or behind: wrapped to 64 bits this would be frame 0.
        {"2^64 ahead", 100, 0, 0, kUnit, kUnit, false},
        {"2^64 behind", 100, 0, 0, kUnit, -kUnit, false},
        {"2^64 ahead plus a frame", 100, kUnit, 0, kUnit, kUnit, false},
        {"largest count and step forward", 100, 0, 0, kMax, kLaterMax, false},
        {"largest count and step backward", 100, 106 * kUnit, 0, kMax, -kLaterMax, false},
        {"from the highest position forward", 100, kMax - 1, static_cast<int64_t>(kMaxStep), 0, 0,
         false},
        {"from the lowest position backward", 100, kMin, -static_cast<int64_t>(kMaxStep), 0, 0,
         false},
        // Sums whose parts leave 64 bits but whose total is back inside.
        {"lowest position brought back to frame 5", 100, kMin, 5 * kUnit, int64_t{1} << 31, kUnit,
         true},
        {"lowest position short of frame 0 by one unit", 100, kMin, -1, int64_t{1} << 31, kUnit,
         false},
        {"partial products carry", 100, -kWideProduct, 3 * kUnit, kWideCount, kWideStep, true},
        {"partial products carry, backward", 100, kWideProduct, 3 * kUnit, kWideCount, -kWideStep,
         true},
        {"partial products carry, one unit short", 100, -kWideProduct, -1, kWideCount, kWideStep,
         false},
        // The data's end beyond 2^63 units: the highest position is still inside.
        {"longest sample, highest position", INT32_MAX, kMax - 1, 1, 0, 0, true},
        {"longest sample, its last readable unit", INT32_MAX, kMax, 6 * kUnit, 0, 0, true},
        {"longest sample, one unit beyond", INT32_MAX, kMax, 6 * kUnit + 1, 0, 0, false},
        {"empty sample reads its 8 guard values", 0, 6 * kUnit, 0, 0, 0, true},
        {"empty sample, beyond the guard", 0, 7 * kUnit, 0, 0, 0, false},
    };
    for (const ReadsInsideCase& c : cases) {
        Sample s{};
        s.length = c.length;
        EXPECT_EQ(mixer_reads_inside(s, c.base, c.first_step, c.count, c.later_step), c.inside)
            << c.what;
    }
}

}  // namespace

}  // namespace traklet_internal
