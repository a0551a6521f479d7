// libFuzzer target: a song whose sample data a sample_loader supplies.
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"

namespace traklet_internal {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = fuzz_one_input(data, size, fuzz_sample_loader);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_sample_loader: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace traklet_internal
