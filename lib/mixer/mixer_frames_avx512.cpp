// AVX-512 inner loops: eight frames per pass in eight doubles, positions in eight 64-bit
// lanes. A whole segment runs in vectors: the first frame in the first lane, the last pass
// masked. Lanes hold frames 0, 4, 1, 5, 2, 6, 3, 7 of a pass, so that pairing each value
// with the left and right gains stays within 128-bit lanes. A pass picks its values from a
// window loaded around its frames where the step allows, else gathers them. The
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

// The loops use AVX2's 256-bit gather and multiply-adds and AVX-512 BW's word permutes too
// (checked at start-up, with FMA).
#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2")))

namespace {

// The low halves of the positions (fractions) in the first eight 32-bit lanes, the high
// halves (frames) in the last eight.
AVX512 inline __m512i split_positions(__m512i positions) {
    return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15),
                                    positions);
}

// a + t * (b - a) of each lane, from the value pairs (a in the low half of each word, b
// in the high half) and the fractions.
AVX512 inline __m512d interpolate_pairs(__m256i pairs, __m256i fractions) {
    // a = a * 1 + b * 0 and b - a = a * -1 + b * 1, each one multiply-add of word pairs.
    const __m256i a = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00000001));
    const __m256i difference = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0001FFFF));
    const __m512d t = _mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_srli_epi32(fractions, 1)), _mm512_set1_pd(0x1p-31));
    // t * (b - a) is exact (31 bits times 17), so one fused multiply-add rounds as the
    // separate product and sum do.
    return _mm512_fmadd_pd(t, _mm512_cvtepi32_pd(difference), _mm512_cvtepi32_pd(a));
}

// Interpolated values at the positions of the eight lanes, each inside the data.
AVX512 inline __m512d interpolate8(const int16_t* data, __m512i positions) {
    const __m512i split = split_positions(positions);
    // data[frame] in the low half of each word, data[frame + 1] in the high half.
    // The gather merges into its destination register, so it waits for whatever that
    // register held last (measured: half the speed when the compiler picks one written at
    // the end of the previous pass). A merge source and mask the compiler cannot see
    // through make it start each pass from a fresh register.
    __m256i merged = _mm256_setzero_si256();
    __m256i all = _mm256_set1_epi32(-1);
    __asm__("" : "+x"(merged), "+x"(all));
    const __m256i pairs = _mm256_mask_i32gather_epi32(merged, reinterpret_cast<const int*>(data),
                                                      _mm512_extracti64x4_epi64(split, 1), all, 2);
    return interpolate_pairs(pairs, _mm512_castsi512_si256(split));
}

// Word indexes of each lane's pair in the window from data[base]: the lane's offset f - base
// in the low half, the offset plus one in the high half, so that one word permute yields
// the pairs. Formed as f + (f << 16) - (base + (base << 16) - 0x10000), exact modulo 2^32.
AVX512 inline __m256i pair_indexes(__m512i split, int64_t base) {
    const __m256i frames = _mm512_extracti64x4_epi64(split, 1);
    const uint32_t b = static_cast<uint32_t>(base);
    return _mm256_sub_epi32(_mm256_add_epi32(frames, _mm256_slli_epi32(frames, 16)),
                            _mm256_set1_epi32(static_cast<int32_t>(b + (b << 16) - 0x10000u)));
}

// How a pass reads its values: eight frames a pass apart by `even` fit a window of 16
// values (within 15 frames: a step of at most two), one of 32 (at most four), one of 64
// (at most eight), or none.
enum class Reach { window, wide, far, gather };

AVX512 inline Reach reach_of(int64_t even) {
    const int64_t size = even < 0 ? -even : even;
    if (size <= (int64_t{2} << 32)) return Reach::window;
    if (size <= (int64_t{4} << 32)) return Reach::wide;
    if (size <= (int64_t{8} << 32)) return Reach::far;
    return Reach::gather;
}

// The same as interpolate8 where all eight frames and the ones after them lie in the
// window of `reach` from data[base]: its values are loaded whole and each lane's pair
// picked by a word permute instead of a gather's eight loads. Reads up to data[base + 63].
AVX512 inline __m512d interpolate8_window(Reach reach, const int16_t* data, __m512i positions, int64_t base) {
    const __m512i split = split_positions(positions);
    const __m256i index = pair_indexes(split, base);
    __m256i pairs;
    if (reach == Reach::window) {
        pairs = _mm256_permutexvar_epi16(index, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base)));
    } else if (reach == Reach::wide) {
        pairs = _mm512_castsi512_si256(_mm512_permutexvar_epi16(_mm512_castsi256_si512(index), _mm512_loadu_si512(data + base)));
    } else {
        pairs = _mm512_castsi512_si256(_mm512_permutex2var_epi16(_mm512_loadu_si512(data + base), _mm512_castsi256_si512(index),
                                                                 _mm512_loadu_si512(data + base + 32)));
    }
    return interpolate_pairs(pairs, _mm512_castsi512_si256(split));
}

// The first frame of the window for the first `frames` frames of a pass whose frame 0 lies
// at `lane0`: frame 0's, or the last one's when the voice plays backward.
AVX512 inline int64_t window_base(int64_t lane0, int64_t even, int64_t frames = 8) {
    return (even < 0 ? lane0 + (frames - 1) * even : lane0) >> 32;
}

// Interpolated values of a pass read the way `reach` says (`base` unused by a gather).
AVX512 inline __m512d interpolate_by(Reach reach, const int16_t* data, __m512i positions, int64_t base) {
    if (reach == Reach::gather) return interpolate8(data, positions);
    return interpolate8_window(reach, data, positions, base);
}

// The lanes that hold frames 0..count-1 of a pass.
AVX512 inline __mmask8 lanes_of_frames(int64_t count) {
    constexpr uint8_t kLanes[9] = {0x00, 0x01, 0x05, 0x15, 0x55, 0x57, 0x5F, 0x7F, 0xFF};
    return kLanes[count];
}

// Interpolated values of the first `count` frames (1..7) of a last pass whose lane 0 lies
// at `lane0`: the other lanes take lane 0's position, so that every read lies inside the
// data and inside the window of the frames that are mixed; their values are not stored.
AVX512 inline __m512d interpolate_last(const int16_t* data, __m512i positions, int64_t lane0,
                                       int64_t even, Reach reach, int64_t count) {
    const __m512i first = _mm512_permutexvar_epi64(_mm512_setzero_si512(), positions);
    return interpolate_by(reach, data, _mm512_mask_blend_epi64(lanes_of_frames(count), first, positions),
                          window_base(lane0, even, count));
}

// Adds eight frames' values times their gains to out[0..15]: `gains_low` holds left and
// right of frames 0 to 3, `gains_high` of frames 4 to 7. Values outside `values` (two per
// frame) are neither read nor written.
AVX512 inline void add8(float* out, __m512d x, __m512d gains_low, __m512d gains_high, __mmask16 values) {
    // Two halves of eight values each: loads and stores instead of extracting and inserting.
    const __mmask8 low_values = static_cast<__mmask8>(values);
    const __mmask8 high_values = static_cast<__mmask8>(values >> 8);
    const bool all = values == 0xFFFF;
    const __m256 h0 = all ? _mm256_loadu_ps(out) : _mm256_maskz_loadu_ps(low_values, out);
    const __m256 h1 = all ? _mm256_loadu_ps(out + 8) : _mm256_maskz_loadu_ps(high_values, out + 8);
    const __m512d x0 = _mm512_unpacklo_pd(x, x);  // frames 0 0 1 1 2 2 3 3
    const __m512d x1 = _mm512_unpackhi_pd(x, x);  // frames 4 4 5 5 6 6 7 7
    const __m256 r0 = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(h0), _mm512_mul_pd(x0, gains_low)));
    const __m256 r1 = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(h1), _mm512_mul_pd(x1, gains_high)));
    if (all) {
        _mm256_storeu_ps(out, r0);
        _mm256_storeu_ps(out + 8, r1);
    } else {
        _mm256_mask_storeu_ps(out, low_values, r0);
        _mm256_mask_storeu_ps(out + 8, high_values, r1);
    }
}

// Lane 0 at the segment's first position, the others at the positions of their frames.
AVX512 inline __m512i first_positions(int64_t position, int64_t signed_step, int64_t even) {
    const int64_t p = mixer_next_position(position, signed_step);  // frame 1
    return _mm512_setr_epi64(position, p + 3 * even, p, p + 4 * even, p + even, p + 5 * even,
                             p + 2 * even, p + 6 * even);
}

AVX512 inline int64_t position_after(int64_t position, int64_t signed_step, int64_t frames) {
    return mixer_next_position(position, signed_step) + (frames - 1) * (signed_step & ~int64_t{1});
}

// The left and right gains of the ramp frames j = 0..7 as (left, right) pairs, where frame
// j's gain is the running float sum after j steps. The sum is a chain of roundings, but
// while a gain stays within one binade each step adds the same rounded amount q, so the
// pass guesses gain + j * q and keeps the guess only if every lane passes the chain's own
// test: adding the step to the guess of frame j rounds to the guess of frame j + 1.
struct RampGains {
    __m512 steps;   // (step_left, step_right) in every pair
    __m512 amount;  // q in every pair: what one step adds within the current binade
};

AVX512 inline __m512 pairs_of(float left, float right) {
    // One 64-bit broadcast of the pair.
    return _mm512_castpd_ps(_mm512_broadcastsd_pd(_mm_castps_pd(_mm_setr_ps(left, right, 0.0f, 0.0f))));
}

// Left and right of the pair in lanes 0 and 1.
AVX512 inline void split_pair(__m512 pairs, float& left, float& right) {
    const __m128 pair = _mm512_castps512_ps128(pairs);
    left = _mm_cvtss_f32(pair);
    right = _mm_cvtss_f32(_mm_shuffle_ps(pair, pair, 1));
}

// The gains of frames 0..7 from `start` (the gain pair of frame 0 in every pair), and in
// `next` the pair of frame 8 in every pair.
AVX512 inline __m512 ramp_pass(RampGains& r, __m512 start, __m512& next) {
    const __m512 index = _mm512_setr_ps(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    // Only a guess, checked below: fused multiply-adds are as good as any.
    __m512 guess = _mm512_fmadd_ps(index, r.amount, start);
    next = _mm512_fmadd_ps(_mm512_set1_ps(8.0f), r.amount, start);
    // The guess of each frame's successor: the guesses moved down one frame, frame 8 last.
    const __m512i following = _mm512_alignr_epi32(_mm512_castps_si512(next), _mm512_castps_si512(guess), 2);
    const __mmask16 same = _mm512_cmpeq_epi32_mask(_mm512_castps_si512(_mm512_add_ps(guess, r.steps)), following);
    if (same == 0xFFFF) return guess;
    // A binade edge or a tie in the rounding: the chain itself, step by step, kept in
    // registers (a store and a wide reload would stall on the forwarding).
    const __m128 s = _mm512_castps512_ps128(r.steps);  // (left, right, left, right)
    const __m128 g0 = _mm512_castps512_ps128(start);
    const __m128 g1 = _mm_add_ps(g0, s);
    const __m128 g2 = _mm_add_ps(g1, s);
    const __m128 g3 = _mm_add_ps(g2, s);
    const __m128 g4 = _mm_add_ps(g3, s);
    const __m128 g5 = _mm_add_ps(g4, s);
    const __m128 g6 = _mm_add_ps(g5, s);
    const __m128 g7 = _mm_add_ps(g6, s);
    const __m128 g8 = _mm_add_ps(g7, s);
    guess = _mm512_insertf32x4(_mm512_castps128_ps512(_mm_movelh_ps(g0, g1)), _mm_movelh_ps(g2, g3), 1);
    guess = _mm512_insertf32x4(guess, _mm_movelh_ps(g4, g5), 2);
    guess = _mm512_insertf32x4(guess, _mm_movelh_ps(g6, g7), 3);
    next = _mm512_broadcast_f32x4(g8);
    // The amount of the binade reached.
    const __m512 after = _mm512_add_ps(next, r.steps);
    r.amount = _mm512_sub_ps(after, next);
    return guess;
}

// Raises `most` to the magnitudes of the values of `x` in `lanes`: one range operation
// picks the larger magnitude and clears its sign.
AVX512 inline __m512d peak8(__m512d most, __m512d x, __mmask8 lanes = 0xFF) {
    return _mm512_mask_range_pd(most, lanes, most, x, 0x0B);
}

// The larger of `*peak` and every lane of `most`.
AVX512 inline void store_peak(double* peak, __m512d most) {
    const double lanes = _mm512_reduce_max_pd(most);
    *peak = lanes > *peak ? lanes : *peak;
}

// Raises `most` (left, right pairs) to the mixed magnitudes of a ramp pass's values in
// `values` (two per frame), as add8 forms the products.
AVX512 inline __m512d ramp_peak8(__m512d most, __m512d x, __m512d gains_low, __m512d gains_high, __mmask16 values) {
    const __m512d x0 = _mm512_unpacklo_pd(x, x);
    const __m512d x1 = _mm512_unpackhi_pd(x, x);
    most = _mm512_mask_range_pd(most, static_cast<__mmask8>(values), most, _mm512_mul_pd(x0, gains_low), 0x0B);
    return _mm512_mask_range_pd(most, static_cast<__mmask8>(values >> 8), most, _mm512_mul_pd(x1, gains_high), 0x0B);
}

// The larger of `peaks` (left, right) and the pairs of `most`.
AVX512 inline void store_ramp_peak(double* peaks, __m512d most) {
    const double left = _mm512_mask_reduce_max_pd(0x55, most);
    const double right = _mm512_mask_reduce_max_pd(0xAA, most);
    peaks[0] = left > peaks[0] ? left : peaks[0];
    peaks[1] = right > peaks[1] ? right : peaks[1];
}

// The whole passes of a segment at fixed gains, read as kReach says; `o`, `left`, `lane0`
// and `positions` move on past them, and with kTrack `most` takes their values' magnitudes.
template <Reach kReach, bool kTrack>
AVX512 inline void add_passes(float*& o, int64_t& left, int64_t& lane0, __m512i& positions,
                              const int16_t* data, int64_t even, __m512d gains, __m512d& most) {
    const __m512i advance = _mm512_set1_epi64(8 * even);
    __m512d peak = most;
    for (; left >= 8; left -= 8, o += 16, lane0 += 8 * even) {
        const __m512d x = interpolate_by(kReach, data, positions, window_base(lane0, even));
        add8(o, x, gains, gains, 0xFFFF);
        if (kTrack) peak = peak8(peak, x);
        positions = _mm512_add_epi64(positions, advance);
    }
    most = peak;
}

// add_passes for the way of reading `reach`: one loop per way, so that the choice stays
// out of the passes.
template <bool kTrack>
AVX512 inline void add_passes_by(Reach reach, float*& o, int64_t& left, int64_t& lane0, __m512i& positions,
                                 const int16_t* data, int64_t even, __m512d gains, __m512d& most) {
    switch (reach) {
        case Reach::window: add_passes<Reach::window, kTrack>(o, left, lane0, positions, data, even, gains, most); break;
        case Reach::wide: add_passes<Reach::wide, kTrack>(o, left, lane0, positions, data, even, gains, most); break;
        case Reach::far: add_passes<Reach::far, kTrack>(o, left, lane0, positions, data, even, gains, most); break;
        case Reach::gather: add_passes<Reach::gather, kTrack>(o, left, lane0, positions, data, even, gains, most); break;
    }
}

}  // namespace

AVX512 int64_t mixer_add_frames_avx512(float* out, int64_t frames, const int16_t* data, int64_t position,
                                       int64_t signed_step, float gain_left, float gain_right, double* peak) {
    if (frames <= 0) return position;
    const int64_t even = signed_step & ~int64_t{1};
    const __m512d gains = _mm512_setr_pd(gain_left, gain_right, gain_left, gain_right, gain_left,
                                         gain_right, gain_left, gain_right);
    __m512i positions = first_positions(position, signed_step, even);
    // Lane 0 reads the frame the first position reads (they differ in bit 0 at most), and
    // frame k of a pass lies k steps past frame 0.
    int64_t lane0 = mixer_next_position(position, signed_step) - even;
    const Reach reach = reach_of(even);
    float* o = out;
    int64_t left = frames;
    const bool track = peak != nullptr;
    __m512d most = _mm512_setzero_pd();
    if (track) {
        add_passes_by<true>(reach, o, left, lane0, positions, data, even, gains, most);
    } else {
        add_passes_by<false>(reach, o, left, lane0, positions, data, even, gains, most);
    }
    if (left > 0) {
        const __mmask16 values = static_cast<__mmask16>((1u << (2 * left)) - 1);
        const __m512d x = interpolate_last(data, positions, lane0, even, reach, left);
        add8(o, x, gains, gains, values);
        if (track) most = peak8(most, x, lanes_of_frames(left));
    }
    if (track) store_peak(peak, most);
    return position_after(position, signed_step, frames);
}

AVX512 int64_t mixer_add_ramp_frames_avx512(float* out, int64_t frames, const int16_t* data,
                                            int64_t position, int64_t signed_step, float& gain_left,
                                            float& gain_right, float step_left, float step_right, double* peak) {
    if (frames <= 0) return position;
    const int64_t even = signed_step & ~int64_t{1};
    const __m512i advance = _mm512_set1_epi64(8 * even);
    const bool track = peak != nullptr;
    __m512d most = _mm512_setzero_pd();
    __m512i positions = first_positions(position, signed_step, even);
    RampGains r;
    r.steps = pairs_of(step_left, step_right);
    __m512 start = pairs_of(gain_left, gain_right);
    r.amount = _mm512_sub_ps(_mm512_add_ps(start, r.steps), start);
    // Lane 0 reads the frame the first position reads (they differ in bit 0 at most), and
    // frame k of a pass lies k steps past frame 0.
    int64_t lane0 = mixer_next_position(position, signed_step) - even;
    const Reach reach = reach_of(even);
    float* o = out;
    for (int64_t left = frames; left > 0; left -= 8, o += 16) {
        __m512 next;
        const __m512 g = ramp_pass(r, start, next);
        const __m512d low = _mm512_cvtps_pd(_mm512_castps512_ps256(g));
        const __m512d high = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(g), 1)));
        if (left >= 8) {
            const __m512d x = interpolate_by(reach, data, positions, window_base(lane0, even));
            add8(o, x, low, high, 0xFFFF);
            if (track) most = ramp_peak8(most, x, low, high, 0xFFFF);
            positions = _mm512_add_epi64(positions, advance);
            lane0 += 8 * even;
            start = next;
        } else {
            const __mmask16 values = static_cast<__mmask16>((1u << (2 * left)) - 1);
            const __m512d x = interpolate_last(data, positions, lane0, even, reach, left);
            add8(o, x, low, high, values);
            if (track) store_ramp_peak(peak, ramp_peak8(most, x, low, high, values));
            // The pair of frame `left`: the last frame's gains plus one step (float sums).
            const __m512i last = _mm512_add_epi32(_mm512_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1),
                                                  _mm512_set1_epi32(static_cast<int32_t>(2 * (left - 1))));
            split_pair(_mm512_add_ps(_mm512_permutexvar_ps(last, g), r.steps), gain_left, gain_right);
            return position_after(position, signed_step, frames);
        }
    }
    if (track) store_ramp_peak(peak, most);
    split_pair(start, gain_left, gain_right);
    return position_after(position, signed_step, frames);
}

}  // namespace traklet_internal
#endif
