// What the fuzz targets do with one input, shared with the test that replays the kept
// regression inputs: load it from memory through the file callbacks, check the refusal
// message or the heap the load took, render blocks in uneven pieces, start over, free,
// and render the same frames from a fresh load in one piece to compare.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "traklet.h"

namespace traklet_internal {

// Heap a load may take at its peak for a file of `size` bytes.
int64_t fuzz_load_bound(size_t size);

// Empty when all went well, else what went wrong. `loader` may be null.
std::string fuzz_one_input(const uint8_t* data, size_t size, SampleLoader loader);

// A sample_loader that fills every byte it is asked for with values that depend on the
// sample, so a buffer smaller than promised shows under AddressSanitizer.
void fuzz_sample_loader(uint8_t* buffer, int32_t byte_count, int32_t bits, int32_t instrument_index,
                        int32_t sample_index);

}  // namespace traklet_internal
