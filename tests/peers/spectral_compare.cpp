// How alike two renders of a song sound, by their spectra over time: spectral_compare A B
// reads two raw 16-bit little-endian stereo PCM files at 44.1 kHz and prints a score from
// -1 to 1 (0 when either is silent).
//
// Renders by different players of the same song never match sample for sample: mixing,
// volume ramping, interpolation and panning differ. What the same song keeps is where each
// frequency band rises and falls in time. So each render becomes a spectrogram of band
// levels: mono, Hann-windowed frames of 4096 values (93 ms), power summed into 24 bands
// spaced evenly in log frequency from 60 Hz to 16 kHz, in dB above a floor of -100 dB. Each
// band's mean over the render is removed, so the general shape of a spectrum (much bass,
// little treble, common to all music) counts for nothing and only its movement does. The
// score is the correlation of the two centred spectrograms over all frames and bands: near 1
// when the same notes sound at the same times, near 0 for unrelated music.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "left_right_judge.h"  // its FFT

namespace {

constexpr int kFrame = 4096;
constexpr int kBands = 24;
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

std::vector<double> read_mono(const char* path) {
    std::vector<double> mono;
    FILE* file = std::fopen(path, "rb");
    if (!file) return mono;
    uint8_t frame[4];
    while (std::fread(frame, 1, 4, file) == 4) {
        const int16_t left = static_cast<int16_t>(frame[0] | frame[1] << 8);
        const int16_t right = static_cast<int16_t>(frame[2] | frame[3] << 8);
        mono.push_back((left + right) / 65536.0);
    }
    std::fclose(file);
    return mono;
}

// Band levels in dB, frame by frame.
std::vector<double> band_levels(const std::vector<double>& mono, size_t frames) {
    int first_bin[kBands + 1];
    for (int b = 0; b <= kBands; ++b) {
        const double hz = 60.0 * std::pow(16000.0 / 60.0, static_cast<double>(b) / kBands);
        first_bin[b] = static_cast<int>(hz * kFrame / kRate);
    }
    std::vector<double> levels;
    std::vector<std::complex<double>> buffer(kFrame);
    for (size_t f = 0; f < frames; ++f) {
        for (int k = 0; k < kFrame; ++k) {
            const double window = 0.5 - 0.5 * std::cos(2 * kPi * k / kFrame);
            buffer[k] = mono[f * kFrame + k] * window;
        }
        left_right::detail::fft(buffer);
        for (int b = 0; b < kBands; ++b) {
            double power = 0;
            for (int k = first_bin[b]; k < first_bin[b + 1] || k == first_bin[b]; ++k) power += std::norm(buffer[k]);
            levels.push_back(10 * std::log10(power + 1e-10));
        }
    }
    return levels;
}

void centre_bands(std::vector<double>& levels, size_t frames) {
    for (int b = 0; b < kBands; ++b) {
        double mean = 0;
        for (size_t f = 0; f < frames; ++f) mean += levels[f * kBands + b];
        mean /= static_cast<double>(frames);
        for (size_t f = 0; f < frames; ++f) levels[f * kBands + b] -= mean;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: spectral_compare A.raw B.raw\n");
        return 2;
    }
    const std::vector<double> a = read_mono(argv[1]);
    const std::vector<double> b = read_mono(argv[2]);
    const size_t frames = std::min(a.size(), b.size()) / kFrame;
    if (frames < 2) {
        std::fprintf(stderr, "spectral_compare: fewer than two frames of %d values\n", kFrame);
        return 2;
    }
    std::vector<double> x = band_levels(a, frames);
    std::vector<double> y = band_levels(b, frames);
    centre_bands(x, frames);
    centre_bands(y, frames);
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        xy += x[i] * y[i];
        xx += x[i] * x[i];
        yy += y[i] * y[i];
    }
    std::printf("%.3f\n", xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0);
    return 0;
}
