/*
 * Routes the mixer's add, ramp and clip work to one set of kernels, held as a constant table per
 * instruction set. A single atomic pointer, shared by all callers, names the table in use. The
 * first call that needs it reads the environment and the CPU, unless mixer_use_path has already
 * stored a choice. After that, each forwarding call costs one relaxed load and one indirect call.
 */
#include "mixer/mixer_path.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "mixer/mixer_frames.h"
#include "mixer/mixer_kernels.h"
#include "mixer/mixer.h"

namespace traklet_internal {

namespace {

// One pointer to this record switches all three kernels together with the path they report. The
// scalar signatures set the types, so a kernel with different parameters does not compile here.
struct Kernels {
    MixerPath path;
    decltype(&mixer_add_frames_scalar) add;
    decltype(&mixer_add_ramp_frames_scalar) add_ramp;
    decltype(&mixer_clip_to_16bit_scalar) clip;
};

constexpr Kernels kScalar{MixerPath::scalar, mixer_add_frames_scalar, mixer_add_ramp_frames_scalar,
                          mixer_clip_to_16bit_scalar};
#ifdef TRAKLET_X86_PATHS
constexpr Kernels kSse2{MixerPath::sse2, mixer_add_frames_sse2, mixer_add_ramp_frames_sse2,
                        mixer_clip_to_16bit_sse2};
#endif
#ifdef TRAKLET_AVX_PATHS
// The conversion is bound by memory, so AVX-512 keeps the AVX2 one.
constexpr Kernels kAvx2{MixerPath::avx2, mixer_add_frames_avx2, mixer_add_ramp_frames_avx2,
                        mixer_clip_to_16bit_avx2};
constexpr Kernels kAvx512{MixerPath::avx512, mixer_add_frames_avx512, mixer_add_ramp_frames_avx512,
                          mixer_clip_to_16bit_avx2};
#endif

// Null means the path is not compiled in. Callers pass only paths that mixer_path_available
// accepts, which sits behind the same macros, so they never store null.
const Kernels* kernels_for(MixerPath path) {
    switch (path) {
#ifdef TRAKLET_X86_PATHS
        case MixerPath::sse2: return &kSse2;
#endif
#ifdef TRAKLET_AVX_PATHS
        case MixerPath::avx2: return &kAvx2;
        case MixerPath::avx512: return &kAvx512;
#endif
        case MixerPath::scalar: return &kScalar;
        default: return nullptr;
    }
}

// Null until the first use picks the path.
std::atomic<const Kernels*> active{nullptr};

// The path TRAKLET_MIXER_PATH names when this CPU has it, else the best one.
MixerPath first_path() {
    const char* wanted = std::getenv("TRAKLET_MIXER_PATH");
    if (wanted != nullptr) {
        for (int32_t p = 0; p < kMixerPathCount; ++p) {
            const MixerPath path = static_cast<MixerPath>(p);
            // The match is exact and case-sensitive: "AVX2" or a path this CPU lacks falls through
            // to the best one.
            if (std::strcmp(wanted, mixer_path_name(path)) == 0 && mixer_path_available(path)) return path;
        }
    }
    return mixer_best_path();
}

const Kernels& kernels() {
    const Kernels* k = active.load(std::memory_order_relaxed);
    // Threads that meet here together each make the choice and store it. Relaxed order is enough
    // because the tables are compile-time constants, with no earlier writes to publish.
    if (k == nullptr) {
        k = kernels_for(first_path());
        active.store(k, std::memory_order_relaxed);
    }
    return *k;
}

}  // namespace

bool mixer_path_available(MixerPath path) {
    switch (path) {
        case MixerPath::scalar: return true;
#ifdef TRAKLET_X86_PATHS
        case MixerPath::sse2: __builtin_cpu_init(); return __builtin_cpu_supports("sse2");
#endif
#ifdef TRAKLET_AVX_PATHS
        case MixerPath::avx2:
            __builtin_cpu_init();
            // Both features are required, as a CPU may report one without the other.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case MixerPath::avx512:
            __builtin_cpu_init();
            // AVX2 is tested as well because the AVX-512 table borrows the AVX2 conversion.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx2") &&
                   __builtin_cpu_supports("fma");
#endif
        default: return false;
    }
}

MixerPath mixer_best_path() {
    // Counts down from the highest enum value, so MixerPath must stay ordered from slowest to
    // fastest. Scalar needs no test and is the fallback.
    for (int32_t p = kMixerPathCount - 1; p > 0; --p) {
        if (mixer_path_available(static_cast<MixerPath>(p))) return static_cast<MixerPath>(p);
    }
    return MixerPath::scalar;
}

bool mixer_use_path(MixerPath path) {
    // Checked before the store, so a refused path leaves the active one in place.
    if (!mixer_path_available(path)) return false;
    active.store(kernels_for(path), std::memory_order_relaxed);
    return true;
}

MixerPath mixer_current_path() { return kernels().path; }

const char* mixer_path_name(MixerPath path) {
    switch (path) {
        case MixerPath::scalar: return "scalar";
        case MixerPath::sse2: return "sse2";
        case MixerPath::avx2: return "avx2";
        case MixerPath::avx512: return "avx512";
    }
    return "unknown";
}

int64_t mixer_add_frames(float* out, int64_t frames, const int16_t* data, int64_t position,
                         int64_t signed_step, float gain_left, float gain_right, double* peak) {
    return kernels().add(out, frames, data, position, signed_step, gain_left, gain_right, peak);
}

int64_t mixer_add_ramp_frames(float* out, int64_t frames, const int16_t* data,
                              int64_t position, int64_t signed_step, float& gain_left,
                              float& gain_right, float step_left, float step_right, double* peak) {
    return kernels().add_ramp(out, frames, data, position, signed_step, gain_left, gain_right,
                              step_left, step_right, peak);
}

void mixer_clip_to_16bit(int16_t* destination, const float* source, int32_t frames) {
    if (frames <= 0 || destination == nullptr || source == nullptr) return;
    // The kernel counts single values, two per stereo frame: 512 frames become 1024 values.
    kernels().clip(destination, source, frames * 2);
}

}  // namespace traklet_internal
