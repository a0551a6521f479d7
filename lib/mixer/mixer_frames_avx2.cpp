// AVX2 inner loops, at fixed gains and in ramps: four frames per pass in four doubles,
// positions in four 64-bit lanes, both values of each interpolation picked from a window of
// 8 values where the step allows, else fetched by one gather. The arithmetic is the scalar loop's,
// operation for operation.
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

// The same where the four frames lie in data[base .. base + 7] (a step of at most two
// frames), base being lane 0's frame, or lane 3's with kBackward: one load of 8 values
// holds every pair the lanes need, picked by a byte shuffle instead of a gather.
template <bool kBackward>
AVX2 inline __m256d interpolate4_window(const int16_t* data, __m256i positions, int64_t base) {
    const __m256i split = split_positions(positions);
    const __m128i frames = _mm256_extracti128_si256(split, 1);
    const __m128i first = _mm_shuffle_epi32(frames, kBackward ? 0xFF : 0x00);
    // Each lane's offset (0 to 6) in bytes, in every byte of the lane, plus 0 to 3: the
    // bytes of its pair.
    const __m128i twice = _mm_slli_epi32(_mm_sub_epi32(frames, first), 1);
    const __m128i spread = _mm_shuffle_epi8(twice, _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    const __m128i bytes = _mm_add_epi8(spread, _mm_set1_epi32(0x03020100));
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base));
    return interpolate_pairs(_mm_shuffle_epi8(window, bytes), _mm256_castsi256_si128(split));
}

// Adds four frames' values times their gains to out[0..7]: `gains01` holds left and right
// of frames 0 and 1, `gains23` of frames 2 and 3. With kTrack `most` (left, right, left,
// right) takes the products' magnitudes.
template <bool kTrack = false>
AVX2 inline void add4(float* out, __m256d x, __m256d gains01, __m256d gains23, __m256d* most = nullptr) {
    // Two loads of halves instead of one load and an extract.
    const __m256d o01 = _mm256_cvtps_pd(_mm_loadu_ps(out));
    const __m256d o23 = _mm256_cvtps_pd(_mm_loadu_ps(out + 4));
    // The lanes hold frames 0, 2, 1, 3: pairing within 128-bit lanes.
    const __m256d x01 = _mm256_unpacklo_pd(x, x);  // x0 x0 x1 x1
    const __m256d x23 = _mm256_unpackhi_pd(x, x);  // x2 x2 x3 x3
    const __m256d p01 = _mm256_mul_pd(x01, gains01);
    const __m256d p23 = _mm256_mul_pd(x23, gains23);
    _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_add_pd(o01, p01)));
    _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(_mm256_add_pd(o23, p23)));
    if (kTrack) {
        const __m256d sign = _mm256_set1_pd(-0.0);
        *most = _mm256_max_pd(*most, _mm256_max_pd(_mm256_andnot_pd(sign, p01), _mm256_andnot_pd(sign, p23)));
    }
}

// Frames 0, 2, 1, 3 of a pass from `position` (frame 0), in that order.
AVX2 inline __m256i four_positions(int64_t position, int64_t even) {
    return _mm256_setr_epi64x(position, position + 2 * even, position + even, position + 3 * even);
}

AVX2 inline __m256 pairs_of(float left, float right) {
    return _mm256_setr_ps(left, right, left, right, left, right, left, right);
}

// The gains of a ramp, (left, right) in every pair. Frame j's gain is the running float
// sum after j steps: a chain of roundings, one per frame, that would bound a pass by the
// latency of four sums. While a gain stays within one binade every step adds the same
// rounded amount, so a pass guesses start + j * amount and keeps the guess only if every
// link passes the chain's own test: adding the step to frame j's guess rounds to frame
// j + 1's.
struct RampGains {
    __m256 steps;
    __m256 amount;  // what one step adds within the current binade
    __m256 start;   // the gains of the next pass's first frame
};

AVX2 inline RampGains ramp_from(float left, float right, float step_left, float step_right) {
    RampGains r;
    r.steps = pairs_of(step_left, step_right);
    r.start = pairs_of(left, right);
    r.amount = _mm256_sub_ps(_mm256_add_ps(r.start, r.steps), r.start);
    return r;
}

// The gains of frames 0..3 of a pass as (left, right) pairs; `r.start` moves on to frame 4.
AVX2 inline __m256 ramp_pass(RampGains& r) {
    // Frame 0 is the start itself (start + 0 * amount may differ from it in a zero's sign).
    const __m256 guess = _mm256_blend_ps(_mm256_fmadd_ps(_mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3), r.amount, r.start),
                                         r.start, 0x03);
    // Frame j + 1's guess in lane j, formed as that frame's own is.
    const __m256 after = _mm256_fmadd_ps(_mm256_setr_ps(1, 1, 2, 2, 3, 3, 4, 4), r.amount, r.start);
    const __m256i same = _mm256_cmpeq_epi32(_mm256_castps_si256(_mm256_add_ps(guess, r.steps)), _mm256_castps_si256(after));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(same)) == 0xFF) {
        r.start = _mm256_fmadd_ps(_mm256_set1_ps(4.0f), r.amount, r.start);  // lanes 6 and 7 of `after`
        return guess;
    }
    // A binade edge or a tie in the rounding: the chain itself.
    const __m128 s = _mm256_castps256_ps128(r.steps);
    const __m128 g0 = _mm256_castps256_ps128(r.start);
    const __m128 g1 = _mm_add_ps(g0, s);
    const __m128 g2 = _mm_add_ps(g1, s);
    const __m128 g3 = _mm_add_ps(g2, s);
    const __m128 g4 = _mm_add_ps(g3, s);
    r.start = _mm256_set_m128(g4, g4);
    r.amount = _mm256_sub_ps(_mm256_add_ps(r.start, r.steps), r.start);
    return _mm256_set_m128(_mm_movelh_ps(g2, g3), _mm_movelh_ps(g0, g1));
}

// How a pass reads its values: from a window of 8 values starting at frame 0's (forward)
// or frame 3's (backward) for steps of at most two frames, else by a gather.
enum class Read { forward_window, backward_window, gather };

// The whole passes of four frames from `position`, which has moved by a fixed amount since
// the segment's first frame: at the fixed `gains`, or with kRamp at the gains of `ramp`.
// `out`, `frames` and `position` move past them. With kTrack `most` takes the magnitudes
// of the values at fixed gains, of the products in a ramp.
template <Read kRead, bool kRamp, bool kTrack>
AVX2 inline void add_passes(float*& out, int64_t& frames, const int16_t* data, int64_t& position,
                            int64_t even, __m256d gains, RampGains* ramp, __m256d& most) {
    const __m256i advance = _mm256_set1_epi64x(4 * even);
    __m256i positions = four_positions(position, even);
    for (; frames >= 4; frames -= 4, out += 8) {
        __m256d x;
        if (kRead == Read::forward_window) {
            x = interpolate4_window<false>(data, positions, position >> 32);
        } else if (kRead == Read::backward_window) {
            x = interpolate4_window<true>(data, positions, (position + 3 * even) >> 32);
        } else {
            x = interpolate4(data, positions);
        }
        if (kRamp) {
            const __m256 g = ramp_pass(*ramp);
            add4<kTrack>(out, x, _mm256_cvtps_pd(_mm256_castps256_ps128(g)),
                         _mm256_cvtps_pd(_mm256_extractf128_ps(g, 1)), &most);
        } else {
            add4(out, x, gains, gains);
            if (kTrack) most = _mm256_max_pd(most, _mm256_andnot_pd(_mm256_set1_pd(-0.0), x));
        }
        positions = _mm256_add_epi64(positions, advance);
        position += 4 * even;
    }
}

template <bool kRamp, bool kTrack>
AVX2 inline void add_passes_by_step(float*& out, int64_t& frames, const int16_t* data, int64_t& position,
                                    int64_t even, __m256d gains, RampGains* ramp, __m256d& most) {
    // Four frames a pass apart by `even` lie within 7 frames for a step of at most two.
    constexpr int64_t kTwoFrames = int64_t{2} << 32;
    if (even >= 0 && even <= kTwoFrames) {
        add_passes<Read::forward_window, kRamp, kTrack>(out, frames, data, position, even, gains, ramp, most);
    } else if (even < 0 && even >= -kTwoFrames) {
        add_passes<Read::backward_window, kRamp, kTrack>(out, frames, data, position, even, gains, ramp, most);
    } else {
        add_passes<Read::gather, kRamp, kTrack>(out, frames, data, position, even, gains, ramp, most);
    }
}

template <bool kTrack>
AVX2 int64_t add_frames(float* out, int64_t frames, const int16_t* data, int64_t position,
                        int64_t signed_step, float gain_left, float gain_right, double* peak) {
    if (frames <= 0) return position;
    const double left = gain_left;
    const double right = gain_right;
    mixer_first_frame(out, frames, data, position, signed_step, left, right, peak);
    const int64_t even = signed_step & ~int64_t{1};
    if (frames >= 4) {
        __m256d most = _mm256_setzero_pd();
        add_passes_by_step<false, kTrack>(out, frames, data, position, even,
                                          _mm256_setr_pd(left, right, left, right), nullptr, most);
        if (kTrack) {
            const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(most), _mm256_extractf128_pd(most, 1));
            *peak = mixer_peak_of(mixer_peak_of(*peak, _mm_cvtsd_f64(half)), _mm_cvtsd_f64(_mm_unpackhi_pd(half, half)));
        }
    }
    return mixer_last_frames(out, frames, data, position, even, left, right, peak);
}

template <bool kTrack>
AVX2 int64_t add_ramp_frames(float* out, int64_t frames, const int16_t* data, int64_t position,
                             int64_t signed_step, float& gain_left, float& gain_right, float step_left,
                             float step_right, double* peak) {
    if (frames <= 0) return position;
    float left = gain_left;
    float right = gain_right;
    mixer_first_ramp_frame(out, frames, data, position, signed_step, left, right, step_left, step_right, peak);
    const int64_t even = signed_step & ~int64_t{1};
    if (frames >= 4) {
        RampGains r = ramp_from(left, right, step_left, step_right);
        __m256d most = _mm256_setzero_pd();  // left, right, left, right
        add_passes_by_step<true, kTrack>(out, frames, data, position, even, _mm256_setzero_pd(), &r, most);
        if (kTrack) {
            const __m128d pair = _mm_max_pd(_mm256_castpd256_pd128(most), _mm256_extractf128_pd(most, 1));
            peak[0] = mixer_peak_of(peak[0], _mm_cvtsd_f64(pair));
            peak[1] = mixer_peak_of(peak[1], _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair)));
        }
        const __m128 start = _mm256_castps256_ps128(r.start);
        left = _mm_cvtss_f32(start);
        right = _mm_cvtss_f32(_mm_shuffle_ps(start, start, 1));
    }
    position = mixer_last_ramp_frames(out, frames, data, position, even, left, right, step_left, step_right, peak);
    gain_left = left;
    gain_right = right;
    return position;
}

}  // namespace

AVX2 int64_t mixer_add_frames_avx2(float* out, int64_t frames, const int16_t* data, int64_t position,
                                   int64_t signed_step, float gain_left, float gain_right, double* peak) {
    return peak != nullptr ? add_frames<true>(out, frames, data, position, signed_step, gain_left, gain_right, peak)
                           : add_frames<false>(out, frames, data, position, signed_step, gain_left, gain_right, peak);
}

AVX2 int64_t mixer_add_ramp_frames_avx2(float* out, int64_t frames, const int16_t* data, int64_t position,
                                        int64_t signed_step, float& gain_left, float& gain_right,
                                        float step_left, float step_right, double* peak) {
    return peak != nullptr ? add_ramp_frames<true>(out, frames, data, position, signed_step, gain_left,
                                                   gain_right, step_left, step_right, peak)
                           : add_ramp_frames<false>(out, frames, data, position, signed_step, gain_left,
                                                    gain_right, step_left, step_right, peak);
}

}  // namespace traklet_internal
#endif
