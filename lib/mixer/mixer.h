#pragma once
#include <cstdint>

namespace traklet_internal {

// Adds voices 0..63 into `frames` interleaved stereo float frames at `buffer`
// (left first, on the 16-bit sample scale). Only adds; never clears.
void mixer_mix(float* buffer, int32_t frames);

}  // namespace traklet_internal
