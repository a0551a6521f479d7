// AVX2 inner loop at fixed gains: four frames per pass in four doubles, positions in four 64-bit
// lanes, both values of each interpolation fetched from a window of 8 values where the step
// allows, else by one gather. The arithmetic is the scalar loop's, operation for operation.
#include "mixer/mixer_kernels.h"

#ifdef TRAKLET_AVX_PATHS
#include <immintrin.h>

#include "mixer/mixer_frame_ops.h"

namespace traklet_internal {

#define AVX2 __attribute__((target("avx2,fma")))

namespace {

// Fractions (low halves of the positions) in the first four 32-bit lanes, frames (high
// halves) in the last four.
AVX2 inline __m256i split_positions(__m256i positions) {
    return _mm256_permutevar8x32_epi32(positions, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// a + t * (b - a) of each lane, from the value pairs (a in the low half of each word, b in
// the high half) and the fractions.
AVX2 inline __m256d interpolate_pairs(__m128i pairs, __m128i fractions) {
    // a = a * 1 + b * 0 and b - a = a * -1 + b * 1, each one multiply-add of word pairs.
    const __m128i a = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00000001));
    const __m128i difference = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF));
    const __m256d t = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(fractions, 1)), _mm256_set1_pd(0x1p-31));
    // t * (b - a) is exact (31 bits times 17), so one fused multiply-add rounds as the
    // separate product and sum do.
    return _mm256_fmadd_pd(t, _mm256_cvtepi32_pd(difference), _mm256_cvtepi32_pd(a));
}

// Interpolated values of the four frames at the positions in `positions`.
AVX2 inline __m256d interpolate4(const int16_t* data, __m256i positions) {
    const __m256i split = split_positions(positions);
    // data[frame] in the low half of each word, data[frame + 1] in the high half.
    // The gather merges into its destination register, so it waits for whatever that
    // register held last; a merge source and mask the compiler cannot see through make it
    // start each pass from a fresh register.
    __m128i merged = _mm_setzero_si128();
    __m128i all = _mm_set1_epi32(-1);
    __asm__("" : "+x"(merged), "+x"(all));
    const __m128i pairs = _mm_mask_i32gather_epi32(merged, reinterpret_cast<const int*>(data),
                                                   _mm256_extracti128_si256(split, 1), all, 2);
    return interpolate_pairs(pairs, _mm256_castsi256_si128(split));
}

// The same where the four frames lie in data[base .. base + 7] (a step below two frames):
// two loads of 8 values, at base and base + 1, hold every pair the lanes need, picked by
// permutes instead of a gather. Reads up to data[base + 8].
AVX2 inline __m256d interpolate4_window(const int16_t* data, __m256i positions, int64_t base) {
    const __m256i split = split_positions(positions);
    const __m128i offsets = _mm_sub_epi32(_mm256_extracti128_si256(split, 1),
                                          _mm_set1_epi32(static_cast<int32_t>(base)));
    const __m128 even_pairs = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base)));
    const __m128 odd_pairs = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base + 1)));
    const __m128i index = _mm_srli_epi32(offsets, 1);
    const __m128 from_even = _mm_permutevar_ps(even_pairs, index);
    const __m128 from_odd = _mm_permutevar_ps(odd_pairs, index);
    // The blend takes the odd pair where bit 0 of the offset, moved to the sign, is set.
    const __m128i pairs = _mm_castps_si128(
        _mm_blendv_ps(from_even, from_odd, _mm_castsi128_ps(_mm_slli_epi32(offsets, 31))));
    return interpolate_pairs(pairs, _mm256_castsi256_si128(split));
}

// Adds four frames' values times their gains (left, right, left, right) to out[0..7].
AVX2 inline void add4(float* out, __m256d x, __m256d gains) {
    // Two loads of halves instead of one load and an extract.
    const __m256d o01 = _mm256_cvtps_pd(_mm_loadu_ps(out));
    const __m256d o23 = _mm256_cvtps_pd(_mm_loadu_ps(out + 4));
    const __m256d x01 = _mm256_permute4x64_pd(x, 0x50);  // x0 x0 x1 x1
    const __m256d x23 = _mm256_permute4x64_pd(x, 0xFA);  // x2 x2 x3 x3
    const __m128 r01 = _mm256_cvtpd_ps(_mm256_add_pd(o01, _mm256_mul_pd(x01, gains)));
    const __m128 r23 = _mm256_cvtpd_ps(_mm256_add_pd(o23, _mm256_mul_pd(x23, gains)));
    _mm_storeu_ps(out, r01);
    _mm_storeu_ps(out + 4, r23);
}

AVX2 inline __m256i four_positions(int64_t position, int64_t even) {
    return _mm256_setr_epi64x(position, position + even, position + 2 * even, position + 3 * even);
}

template <bool kTrack>
AVX2 int64_t add_frames(float* out, int64_t frames, const int16_t* data, int64_t position,
                        int64_t signed_step, float gain_left, float gain_right, double* peak) {
    if (frames <= 0) return position;
    const double left = gain_left;
    const double right = gain_right;
    // The first frame alone: from the second on, positions move by a fixed amount.
    mixer_add_one_frame(out, data, position, left, right, peak);
    position = mixer_next_position(position, signed_step);
    out += 2;
    --frames;
    const int64_t even = signed_step & ~int64_t{1};
    if (frames >= 4) {
        const __m256d gains = _mm256_setr_pd(left, right, left, right);
        __m256d most = _mm256_setzero_pd();
        const __m256i advance = _mm256_set1_epi64x(4 * even);
        __m256i positions = four_positions(position, even);
        // Four frames a pass apart by `even` lie within 7 frames for a step below two.
        constexpr int64_t kTwoFrames = int64_t{2} << 32;
        if (even >= -kTwoFrames && even <= kTwoFrames) {
            // The window starts at lane 0's frame, or at lane 3's when playing backward.
            const int64_t lowest = even < 0 ? 3 * even : 0;
            for (; frames >= 4; frames -= 4, out += 8) {
                const __m256d x = interpolate4_window(data, positions, (position + lowest) >> 32);
                add4(out, x, gains);
                if (kTrack) most = _mm256_max_pd(most, _mm256_andnot_pd(_mm256_set1_pd(-0.0), x));
                positions = _mm256_add_epi64(positions, advance);
                position += 4 * even;
            }
        }
        for (; frames >= 4; frames -= 4, out += 8) {
            const __m256d x = interpolate4(data, positions);
            add4(out, x, gains);
            if (kTrack) most = _mm256_max_pd(most, _mm256_andnot_pd(_mm256_set1_pd(-0.0), x));
            positions = _mm256_add_epi64(positions, advance);
            position += 4 * even;
        }
        if (kTrack) {
            const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(most), _mm256_extractf128_pd(most, 1));
            *peak = mixer_peak_of(mixer_peak_of(*peak, _mm_cvtsd_f64(half)), _mm_cvtsd_f64(_mm_unpackhi_pd(half, half)));
        }
    }
    for (; frames > 0; --frames, out += 2) {
        mixer_add_one_frame(out, data, position, left, right, peak);
        position += even;
    }
    return position;
}

}  // namespace

AVX2 int64_t mixer_add_frames_avx2(float* out, int64_t frames, const int16_t* data, int64_t position,
                                   int64_t signed_step, float gain_left, float gain_right, double* peak) {
    return peak != nullptr ? add_frames<true>(out, frames, data, position, signed_step, gain_left, gain_right, peak)
                           : add_frames<false>(out, frames, data, position, signed_step, gain_left, gain_right, peak);
}

}  // namespace traklet_internal
#endif
