// Judges a self-checking test module's render: such files put the player under test on the
// left and the original tracker's recording on the right, so a correct player renders two
// sides that sound alike. Never sample for sample (the recording went through other
// resampling and ramping), so each side becomes band levels over time: Hann-windowed frames
// of 2048 values, hop 1024, power in 24 bands spaced evenly in log frequency from 60 Hz to
// 16 kHz, in dB. A frame where either side is audible differs when the two overall levels
// are more than kLevelDb apart, or the bands within 40 dB of the frame's loudest differ by
// more than kBandDb on average. Header-only: the test and the peers' tool include it.
#pragma once
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace left_right {

constexpr double kPi = 3.14159265358979323846;  // M_PI is not standard C++
constexpr int kFrame = 2048;
constexpr int kHop = 1024;
constexpr int kBands = 24;
constexpr double kLevelDb = 6.0;
constexpr double kBandDb = 8.0;
constexpr double kAudibleDb = -50.0;  // frame level, dB of full scale

struct Verdict {
    int audible_frames = 0;    // frames where either side is audible
    int differing_frames = 0;  // of those, frames where the sides differ
    double peak = 0;           // largest sample magnitude of either side
    double differing_share() const { return audible_frames == 0 ? 0 : double(differing_frames) / audible_frames; }
};

namespace detail {

inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Band powers in dB and the frame's overall level in dB.
inline void bands(const float* stereo, size_t first, int side, double rate, double* out, double* level) {
    std::vector<std::complex<double>> a(kFrame);
    double sum = 0;
    for (int i = 0; i < kFrame; ++i) {
        const double v = stereo[2 * (first + i) + side];
        sum += v * v;
        const double hann = 0.5 - 0.5 * std::cos(2 * kPi * i / (kFrame - 1));
        a[i] = v * hann;
    }
    *level = 10 * std::log10(sum / kFrame + 1e-12);
    fft(a);
    for (int b = 0; b < kBands; ++b) out[b] = 0;
    const double lo = std::log(60.0), hi = std::log(16000.0);
    for (int k = 1; k < kFrame / 2; ++k) {
        const double f = k * rate / kFrame;
        if (f < 60 || f >= 16000) continue;
        const int b = static_cast<int>((std::log(f) - lo) / (hi - lo) * kBands);
        out[b] += std::norm(a[k]);
    }
    for (int b = 0; b < kBands; ++b) out[b] = 10 * std::log10(out[b] + 1e-10);
}

}  // namespace detail

// `stereo`: interleaved float frames at `rate`.
inline Verdict judge(const float* stereo, size_t frames, double rate) {
    Verdict v;
    for (size_t i = 0; i < 2 * frames; ++i) v.peak = std::fmax(v.peak, std::fabs(stereo[i]));
    for (size_t first = 0; first + kFrame <= frames; first += kHop) {
        double left[kBands], right[kBands], left_level, right_level;
        detail::bands(stereo, first, 0, rate, left, &left_level);
        detail::bands(stereo, first, 1, rate, right, &right_level);
        if (left_level < kAudibleDb && right_level < kAudibleDb) continue;
        v.audible_frames++;
        double loudest = -1e9;
        for (int b = 0; b < kBands; ++b) loudest = std::fmax(loudest, std::fmax(left[b], right[b]));
        double gap = 0;
        int counted = 0;
        for (int b = 0; b < kBands; ++b) {
            if (std::fmax(left[b], right[b]) < loudest - 40) continue;
            gap += std::fabs(left[b] - right[b]);
            counted++;
        }
        const bool differs = std::fabs(left_level - right_level) > kLevelDb || (counted > 0 && gap / counted > kBandDb);
        if (differs) v.differing_frames++;
    }
    return v;
}

}  // namespace left_right
