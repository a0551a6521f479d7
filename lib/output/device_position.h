// A device's play position counted in 32 bits, widened to 64. The count wraps through zero
// after 2^32 bytes (about 6.8 hours of 16-bit stereo at 44.1 kHz); a reading below the
// previous one is not a wrap when it comes from a driver whose count jitters backwards a
// little, or from a failed query. Each reading adds its distance from the previous one
// taken modulo 2^32, and only when that is below 2^31: a wrap adds the few bytes past it,
// a backward reading adds nothing and the next one counts from the furthest point.
#pragma once
#include <cstdint>

namespace traklet_internal {

struct WidePosition {
    uint64_t bytes = 0;  // played since start
    uint32_t last = 0;   // the furthest reading so far, as the device counts
};

inline uint64_t output_position_widen(WidePosition& position, uint32_t reading) {
    const uint32_t step = reading - position.last;  // modulo 2^32
    if (step < 0x80000000u) {
        position.bytes += step;
        position.last = reading;
    }
    return position.bytes;
}

}  // namespace traklet_internal
