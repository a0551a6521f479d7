// Signed 128-bit arithmetic for the few sums that can leave 64 bits.
#pragma once
#include <cstdint>

namespace traklet_internal {

// A signed 128-bit value in two halves, two's complement: the exact position of a frame
// far ahead can leave 64 bits, and not every target's compiler has a 128-bit integer.
struct Wide {
    uint64_t high;
    uint64_t low;
};

inline Wide wide_from(int64_t value) {
    return {value < 0 ? ~uint64_t{0} : 0, static_cast<uint64_t>(value)};
}

inline Wide wide_add(Wide a, Wide b) {
    const uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

inline Wide wide_negate(Wide a) {
    const uint64_t low = ~a.low + 1;
    return {~a.high + (low == 0 ? 1 : 0), low};
}

inline Wide wide_multiply(int64_t a, int64_t b) {
    const uint64_t x = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    const uint64_t y = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    const uint64_t x_low = x & 0xFFFFFFFFu, x_high = x >> 32;
    const uint64_t y_low = y & 0xFFFFFFFFu, y_high = y >> 32;
    const uint64_t low_low = x_low * y_low;
    const uint64_t high_low = x_high * y_low;
    const uint64_t low_high = x_low * y_high;
    // At most (2^32 - 1) + (2^32 - 1) + (2^32 - 1)^2: no carry out of 64 bits.
    const uint64_t middle = (low_low >> 32) + (high_low & 0xFFFFFFFFu) + low_high;
    const Wide product{x_high * y_high + (high_low >> 32) + (middle >> 32),
                       (middle << 32) | (low_low & 0xFFFFFFFFu)};
    return (a < 0) != (b < 0) ? wide_negate(product) : product;
}

inline bool wide_less(Wide a, Wide b) {
    if (a.high != b.high) {
        return static_cast<int64_t>(a.high) < static_cast<int64_t>(b.high);
    }
    return a.low < b.low;
}

}  // namespace traklet_internal
