// AVX-512 inner loop at fixed gains: eight frames per pass in eight doubles. The
// arithmetic is the scalar loop's, operation for operation.
#include "mixer/mixer_kernels.h"

#ifdef TRAKLET_AVX_PATHS
#include <immintrin.h>

#include "mixer/mixer_frame_ops.h"

namespace traklet_internal {

// GCC 12's AVX-512 headers fill unused inputs with deliberately undefined vectors and then
// warn about them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define AVX512 __attribute__((target("avx512f")))

namespace {

AVX512 inline __m512d interpolate8(const int16_t* data, __m512i positions) {
    // Low halves (fractions) to the first eight lanes, high halves (frames) to the last.
    const __m512i split = _mm512_permutexvar_epi32(
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15), positions);
    const __m256i fractions = _mm512_castsi512_si256(split);
    const __m256i frames = _mm512_extracti64x4_epi64(split, 1);
    // data[frame] in the low half of each word, data[frame + 1] in the high half.
    const __m256i pairs = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), frames, 2);
    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
    const __m256i b = _mm256_srai_epi32(pairs, 16);
    const __m512d t = _mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_srli_epi32(fractions, 1)), _mm512_set1_pd(0x1p-31));
    return _mm512_add_pd(_mm512_cvtepi32_pd(a), _mm512_mul_pd(t, _mm512_cvtepi32_pd(_mm256_sub_epi32(b, a))));
}

AVX512 inline void add8(float* out, __m512d x, __m512d gains) {
    const __m512 o = _mm512_loadu_ps(out);
    const __m512d o0 = _mm512_cvtps_pd(_mm512_castps512_ps256(o));
    const __m512d o1 = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(o), 1)));
    const __m512d x0 = _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3), x);
    const __m512d x1 = _mm512_permutexvar_pd(_mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7), x);
    const __m256 r0 = _mm512_cvtpd_ps(_mm512_add_pd(o0, _mm512_mul_pd(x0, gains)));
    const __m256 r1 = _mm512_cvtpd_ps(_mm512_add_pd(o1, _mm512_mul_pd(x1, gains)));
    const __m512d both = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(r0)), _mm256_castps_pd(r1), 1);
    _mm512_storeu_ps(out, _mm512_castpd_ps(both));
}

}  // namespace

AVX512 int64_t mixer_add_frames_avx512(float* out, int64_t frames, const int16_t* data, int64_t position,
                                       int64_t signed_step, float gain_left, float gain_right) {
    if (frames <= 0) return position;
    const double left = gain_left;
    const double right = gain_right;
    // The first frame alone: from the second on, positions move by a fixed amount.
    mixer_add_one_frame(out, data, position, left, right);
    position = mixer_next_position(position, signed_step);
    out += 2;
    --frames;
    const int64_t even = signed_step & ~int64_t{1};
    if (frames >= 8) {
        const __m512d gains = _mm512_setr_pd(left, right, left, right, left, right, left, right);
        const __m512i advance = _mm512_set1_epi64(8 * even);
        __m512i positions = _mm512_setr_epi64(position, position + even, position + 2 * even,
                                              position + 3 * even, position + 4 * even,
                                              position + 5 * even, position + 6 * even,
                                              position + 7 * even);
        for (; frames >= 8; frames -= 8, out += 16) {
            add8(out, interpolate8(data, positions), gains);
            positions = _mm512_add_epi64(positions, advance);
            position += 8 * even;
        }
    }
    // What is left goes the AVX2 way: up to one pass of four, then single frames. A call
    // may start anywhere in a segment: past its first frame a position advances by the
    // step with bit 0 cleared, as here.
    if (frames > 0) {
        position = mixer_add_frames_avx2(out, frames, data, position, signed_step, gain_left, gain_right);
    }
    return position;
}

}  // namespace traklet_internal
#endif
