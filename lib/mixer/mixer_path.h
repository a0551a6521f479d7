// Which instruction-set path the mixer's inner loops and the 16-bit conversion take.
// All paths give identical bytes. On first use the path named by the environment variable
// TRAKLET_MIXER_PATH (scalar, sse2, avx2 or avx512) is chosen when the CPU has it, otherwise
// the best one the CPU has: so every path can be measured through the tools.
#pragma once
#include <cstdint>

namespace traklet_internal {

enum class MixerPath : int32_t { scalar, sse2, avx2, avx512 };
constexpr int32_t kMixerPathCount = 4;

// Whether this build and this CPU can run the path.
bool mixer_path_available(MixerPath path);
// The fastest available path: what runs unless another is chosen.
MixerPath mixer_best_path();
// Runs `path` from now on, for every song; false (and nothing changes) when it is not
// available. For tests and benchmarks: call it while nothing renders.
bool mixer_use_path(MixerPath path);
MixerPath mixer_current_path();
const char* mixer_path_name(MixerPath path);

}  // namespace traklet_internal
