#pragma once
#include <cstdint>

// Adds voices 0..63 into `frames` interleaved stereo float frames at `buffer`
// (left first, on the 16-bit sample scale). Only adds; never clears.
void mixer_mix(float* buffer, int32_t frames);
