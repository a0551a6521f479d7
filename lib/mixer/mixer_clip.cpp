#include <cmath>

#include "mixer/mixer_kernels.h"

namespace traklet_internal {

// The reference conversion; the vector paths clamp and round every value the same way.
void mixer_clip_to_16bit_scalar(int16_t* destination, const float* source, int32_t values) {
    for (int32_t i = 0; i < values; i++) {
        const float v = source[i];
        int16_t s;
        // Clamp before converting: anything at or beyond the limits rounds onto them anyway.
        if (v >= 32767.0f) {
            s = 32767;
        } else if (v <= -32768.0f) {
            s = -32768;
        } else if (v == v) {
            // nearbyint in the default rounding mode: halves go to the even neighbour.
            s = static_cast<int16_t>(std::nearbyint(v));
        } else {
            s = 0;  // NaN has no integer value; converting it would be undefined
        }
        destination[i] = s;
    }
}

}  // namespace traklet_internal
