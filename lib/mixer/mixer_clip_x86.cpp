// Vector 16-bit conversions: NaN to 0, clamp to the 16-bit range, then the CPU's
// conversion in the default rounding mode (halves to the even neighbour), exactly as
// the scalar one, without a branch per value.
#include "mixer/mixer_kernels.h"

#ifdef TRAKLET_X86_PATHS
#include <immintrin.h>

namespace traklet_internal {

namespace {

__attribute__((target("sse2"))) inline __m128i convert4(__m128 v) {
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN -> +0
    v = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f));
    return _mm_cvtps_epi32(v);
}

#ifdef TRAKLET_AVX_PATHS
__attribute__((target("avx2"))) inline __m256i convert8(__m256 v) {
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));  // NaN -> +0
    v = _mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(32767.0f)), _mm256_set1_ps(-32768.0f));
    return _mm256_cvtps_epi32(v);
}
#endif

}  // namespace

__attribute__((target("sse2"))) void mixer_clip_to_16bit_sse2(int16_t* destination, const float* source,
                                                              int32_t values) {
    int32_t i = 0;
    for (; i + 8 <= values; i += 8) {
        const __m128i low = convert4(_mm_loadu_ps(source + i));
        const __m128i high = convert4(_mm_loadu_ps(source + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packs_epi32(low, high));
    }
    mixer_clip_to_16bit_scalar(destination + i, source + i, values - i);
}

#ifdef TRAKLET_AVX_PATHS
__attribute__((target("avx2"))) void mixer_clip_to_16bit_avx2(int16_t* destination, const float* source,
                                                              int32_t values) {
    int32_t i = 0;
    for (; i + 16 <= values; i += 16) {
        const __m256i low = convert8(_mm256_loadu_ps(source + i));
        const __m256i high = convert8(_mm256_loadu_ps(source + i + 8));
        // The pack works within 128-bit lanes; the permute puts the quarters in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), packed);
    }
    mixer_clip_to_16bit_sse2(destination + i, source + i, values - i);
}

#endif

}  // namespace traklet_internal
#endif
