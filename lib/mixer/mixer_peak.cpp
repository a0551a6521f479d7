// The largest magnitude among sample values, for the level estimate: one pass over the
// values a segment read, as wide as the CPU's path allows (-32768 counts as 32767 on
// every path, as a saturating negation gives it).
#include "mixer/mixer_kernels.h"
#include "mixer/mixer_path.h"

#ifdef TRAKLET_X86_PATHS
#include <immintrin.h>
#endif

namespace traklet_internal {

// GCC 12's AVX-512 headers fill unused inputs with deliberately undefined vectors and then
// warn about them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

int32_t peak_scalar(const int16_t* data, int64_t count) {
    int32_t peak = 0;
    for (int64_t i = 0; i < count; i++) {
        // Negation happens in int, where -32768 would give 32768, so that one value is capped to
        // match the vector paths. With a count of 0 the peak stays 0.
        const int32_t value = data[i] < 0 ? (data[i] == -32768 ? 32767 : -data[i]) : data[i];
        peak = value > peak ? value : peak;
    }
    return peak;
}

#ifdef TRAKLET_X86_PATHS
// Folds eight lanes into lane 0 by taking the maximum with swapped halves, then swapped pairs,
// then swapped neighbours. For 3 9 1 4 7 2 8 5 the low four lanes become 7 9 8 5, then 8 9 8 9,
// then all 9.
__attribute__((target("sse2"))) int32_t reduce8(__m128i most) {
    most = _mm_max_epi16(most, _mm_shuffle_epi32(most, 0x4E));
    most = _mm_max_epi16(most, _mm_shuffle_epi32(most, 0xB1));
    most = _mm_max_epi16(most, _mm_shufflelo_epi16(most, 0xB1));
    // The low 32 bits hold two lanes; the cast keeps only lane 0.
    return static_cast<int16_t>(_mm_cvtsi128_si32(most));
}

__attribute__((target("sse2"))) int32_t peak_sse2(const int16_t* data, int64_t count) {
    __m128i most = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // SSE2 has no 16-bit absolute value, so the larger of a value and its negation serves. The
        // saturating subtraction turns -32768 into 32767.
        most = _mm_max_epi16(most, _mm_max_epi16(values, _mm_subs_epi16(_mm_setzero_si128(), values)));
    }
    const int32_t rest = peak_scalar(data + i, count - i);
    const int32_t peak = reduce8(most);
    return peak > rest ? peak : rest;
}
#endif

#ifdef TRAKLET_AVX_PATHS
__attribute__((target("avx2"))) int32_t peak_avx2(const int16_t* data, int64_t count) {
    __m256i most = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        // The absolute value of -32768 stays -32768 in 16 bits, and the signed maximum would then
        // ignore the loudest sample. Raising it to -32767 first yields 32767.
        most = _mm256_max_epi16(most, _mm256_abs_epi16(_mm256_max_epi16(values, _mm256_set1_epi16(-32767))));
    }
    const int32_t rest = peak_sse2(data + i, count - i);
    const int32_t peak = reduce8(_mm_max_epi16(_mm256_castsi256_si128(most), _mm256_extracti128_si256(most, 1)));
    return peak > rest ? peak : rest;
}

__attribute__((target("avx512f,avx512bw"))) int32_t peak_avx512(const int16_t* data, int64_t count) {
    __m512i most = _mm512_setzero_si512();
    int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m512i values = _mm512_loadu_si512(data + i);
        most = _mm512_max_epi16(most, _mm512_abs_epi16(_mm512_max_epi16(values, _mm512_set1_epi16(-32767))));
    }
    // Each width hands its remainder to the next narrower one. Of 61 values, 32 are read here, 16
    // by AVX2, 8 by SSE2 and 5 by the scalar loop.
    const int32_t rest = peak_avx2(data + i, count - i);
    const __m256i half = _mm256_max_epi16(_mm512_castsi512_si256(most), _mm512_extracti64x4_epi64(most, 1));
    const int32_t peak = reduce8(_mm_max_epi16(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1)));
    return peak > rest ? peak : rest;
}
#endif

}  // namespace

// Asking for the current path may make the first-use choice. It also ensures the CPU has the
// instructions of the chosen case, including those of the narrower functions it falls back on.
int32_t mixer_peak_values(const int16_t* data, int64_t count) {
    switch (mixer_current_path()) {
#ifdef TRAKLET_AVX_PATHS
        case MixerPath::avx512: return peak_avx512(data, count);
        case MixerPath::avx2: return peak_avx2(data, count);
#endif
#ifdef TRAKLET_X86_PATHS
        case MixerPath::sse2: return peak_sse2(data, count);
#endif
        default: return peak_scalar(data, count);
    }
}

}  // namespace traklet_internal
