// libFuzzer target: a song from the file's own sample data.
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"

namespace traklet_internal {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = fuzz_one_input(data, size, nullptr);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_load_render: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace traklet_internal
