// SSE2 inner loops: four frames per pass, two in each pair of doubles. Positions and
// loads stay in general registers (SSE2 has no gather); the arithmetic is the scalar
// loop's, operation for operation.
#include "mixer/mixer_kernels.h"

#ifdef TRAKLET_X86_PATHS
#include <emmintrin.h>

#include "mixer/mixer_frame_ops.h"

namespace traklet_internal {

#define SSE2 __attribute__((target("sse2")))

namespace {

// Both values an interpolation reads, loaded as one 32-bit word straight into the low lane:
// the first in the low half.
SSE2 inline __m128i value_pair(const int16_t* data, int64_t position) {
    return _mm_loadu_si32(data + (position >> 32));
}

// Interpolated values of four frames whose positions are p, p + d, p + 2d, p + 3d;
// frames 0 and 1 in `x01`, 2 and 3 in `x23`. `lanes01` and `lanes23` hold the same
// positions in 64-bit lanes: their fractions come from there in one shuffle.
SSE2 inline void interpolate4(const int16_t* data, int64_t p, int64_t d, __m128i lanes01, __m128i lanes23,
                              __m128d& x01, __m128d& x23) {
    const int64_t p1 = p + d;
    const int64_t p2 = p1 + d;
    const int64_t p3 = p2 + d;
    const __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(value_pair(data, p), value_pair(data, p1)),
                                             _mm_unpacklo_epi32(value_pair(data, p2), value_pair(data, p3)));
    const __m128i fractions = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(lanes01), _mm_castsi128_ps(lanes23), _MM_SHUFFLE(2, 0, 2, 0)));
    // a = a * 1 + b * 0 and b - a = a * -1 + b * 1, each one multiply-add of word pairs.
    const __m128i a = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00000001));
    const __m128i diff = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF));
    const __m128i weight = _mm_srli_epi32(fractions, 1);
    const __m128d scale = _mm_set1_pd(0x1p-31);
    const __m128d t01 = _mm_mul_pd(_mm_cvtepi32_pd(weight), scale);
    const __m128d t23 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(weight, 0xEE)), scale);
    const __m128d d01 = _mm_cvtepi32_pd(diff);
    const __m128d d23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(diff, 0xEE));
    x01 = _mm_add_pd(_mm_cvtepi32_pd(a), _mm_mul_pd(t01, d01));
    x23 = _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(a, 0xEE)), _mm_mul_pd(t23, d23));
}

// The positions p, p + d in one register and p + 2d, p + 3d in another, and what moves each
// on by a pass.
struct Lanes {
    __m128i lanes01, lanes23, advance;
};

SSE2 inline Lanes lanes_from(int64_t p, int64_t d) {
    return {_mm_set_epi64x(p + d, p), _mm_set_epi64x(p + 3 * d, p + 2 * d), _mm_set1_epi64x(4 * d)};
}

SSE2 inline void advance(Lanes& l) {
    l.lanes01 = _mm_add_epi64(l.lanes01, l.advance);
    l.lanes23 = _mm_add_epi64(l.lanes23, l.advance);
}

// Raises `most` to the magnitudes of both values of `x`.
SSE2 inline __m128d peak2(__m128d most, __m128d x) {
    return _mm_max_pd(most, _mm_andnot_pd(_mm_set1_pd(-0.0), x));
}

// The larger of `*peak` and both values of `most`.
SSE2 inline void store_peak(double* peak, __m128d most) {
    const double a = _mm_cvtsd_f64(most);
    const double b = _mm_cvtsd_f64(_mm_unpackhi_pd(most, most));
    *peak = mixer_peak_of(mixer_peak_of(*peak, a), b);
}

// Adds two frames' values times their gains (left, right of each frame) to out[0..3], each
// frame's pair of floats loaded and stored as one 64-bit word: no shuffles of the halves.
SSE2 inline void add2(float* out, __m128d x01, __m128d gains0, __m128d gains1) {
    const __m128d o0 = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out))));
    const __m128d o1 = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 2))));
    const __m128d r0 = _mm_add_pd(o0, _mm_mul_pd(_mm_unpacklo_pd(x01, x01), gains0));
    const __m128d r1 = _mm_add_pd(o1, _mm_mul_pd(_mm_unpackhi_pd(x01, x01), gains1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(r0)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2), _mm_castps_si128(_mm_cvtpd_ps(r1)));
}

}  // namespace

SSE2 int64_t mixer_add_frames_sse2(float* out, int64_t frames, const int16_t* data, int64_t position,
                                   int64_t signed_step, float gain_left, float gain_right, double* peak) {
    if (frames <= 0) return position;
    const double left = gain_left;
    const double right = gain_right;
    mixer_first_frame(out, frames, data, position, signed_step, left, right, peak);
    const int64_t even = signed_step & ~int64_t{1};
    const __m128d gains = _mm_setr_pd(left, right);
    __m128d most = _mm_setzero_pd();
    Lanes lanes = lanes_from(position, even);
    for (; frames >= 4; frames -= 4, out += 8) {
        __m128d x01, x23;
        interpolate4(data, position, even, lanes.lanes01, lanes.lanes23, x01, x23);
        advance(lanes);
        add2(out, x01, gains, gains);
        add2(out + 4, x23, gains, gains);
        if (peak != nullptr) most = peak2(peak2(most, x01), x23);
        position += 4 * even;
    }
    if (peak != nullptr) store_peak(peak, most);
    return mixer_last_frames(out, frames, data, position, even, left, right, peak);
}

SSE2 int64_t mixer_add_ramp_frames_sse2(float* out, int64_t frames, const int16_t* data,
                                        int64_t position, int64_t signed_step, float& gain_left,
                                        float& gain_right, float step_left, float step_right, double* peak) {
    if (frames <= 0) return position;
    float left = gain_left;
    float right = gain_right;
    mixer_first_ramp_frame(out, frames, data, position, signed_step, left, right, step_left, step_right, peak);
    const int64_t even = signed_step & ~int64_t{1};
    // Left and right gains side by side, summed in single precision frame by frame.
    __m128 gains = _mm_setr_ps(left, right, 0.0f, 0.0f);
    const __m128 steps = _mm_setr_ps(step_left, step_right, 0.0f, 0.0f);
    __m128d most = _mm_setzero_pd();
    Lanes lanes = lanes_from(position, even);
    for (; frames >= 4; frames -= 4, out += 8) {
        __m128d x01, x23;
        interpolate4(data, position, even, lanes.lanes01, lanes.lanes23, x01, x23);
        advance(lanes);
        const __m128 g0 = gains;
        const __m128 g1 = _mm_add_ps(g0, steps);
        const __m128 g2 = _mm_add_ps(g1, steps);
        const __m128 g3 = _mm_add_ps(g2, steps);
        gains = _mm_add_ps(g3, steps);
        add2(out, x01, _mm_cvtps_pd(g0), _mm_cvtps_pd(g1));
        add2(out + 4, x23, _mm_cvtps_pd(g2), _mm_cvtps_pd(g3));
        if (peak != nullptr) {
            // The mixed magnitudes, left and right side by side.
            most = peak2(most, _mm_mul_pd(_mm_unpacklo_pd(x01, x01), _mm_cvtps_pd(g0)));
            most = peak2(most, _mm_mul_pd(_mm_unpackhi_pd(x01, x01), _mm_cvtps_pd(g1)));
            most = peak2(most, _mm_mul_pd(_mm_unpacklo_pd(x23, x23), _mm_cvtps_pd(g2)));
            most = peak2(most, _mm_mul_pd(_mm_unpackhi_pd(x23, x23), _mm_cvtps_pd(g3)));
        }
        position += 4 * even;
    }
    if (peak != nullptr) {
        peak[0] = mixer_peak_of(peak[0], _mm_cvtsd_f64(most));
        peak[1] = mixer_peak_of(peak[1], _mm_cvtsd_f64(_mm_unpackhi_pd(most, most)));
    }
    left = _mm_cvtss_f32(gains);
    right = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, 1));
    position = mixer_last_ramp_frames(out, frames, data, position, even, left, right, step_left, step_right, peak);
    gain_left = left;
    gain_right = right;
    return position;
}

}  // namespace traklet_internal
#endif
