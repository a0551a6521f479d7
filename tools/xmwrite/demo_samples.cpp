#include "demo_samples.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sine from a Taylor series after reduction to [-pi/2, pi/2]: only + - * / and floor, which
// are exact the same everywhere, unlike the maths library's sin.
double sine(double x) {
    x -= 2 * kPi * std::floor(x / (2 * kPi) + 0.5);
    if (x > kPi / 2) x = kPi - x;
    if (x < -kPi / 2) x = -kPi - x;
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int k = 1; k <= 9; ++k) {
        term *= -x2 / ((2.0 * k) * (2.0 * k + 1));
        sum += term;
    }
    return sum;
}

double cosine(double x) { return sine(x + kPi / 2); }

// e^x by halving into [-0.5, 0.5], a Taylor series, and squaring back.
double expo(double x) {
    int halvings = 0;
    while (x < -0.5 || x > 0.5) {
        x /= 2;
        ++halvings;
    }
    double term = 1;
    double sum = 1;
    for (int k = 1; k <= 14; ++k) {
        term *= x / k;
        sum += term;
    }
    while (halvings-- > 0) sum *= sum;
    return sum;
}

// Fixed LCG: the noise of the snare and hat is part of the song.
struct Noise {
    uint32_t state = 0x2545F491u;
    double next() {  // -1 .. 1
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// Scales so the largest magnitude is `peak` (0..1 of full scale) and rounds to the width.
std::vector<int32_t> quantize(const std::vector<double>& wave, double peak, bool sixteen_bit) {
    double largest = 0;
    for (double v : wave) largest = std::fmax(largest, std::fabs(v));
    const double full = sixteen_bit ? 32767.0 : 127.0;
    const double scale = largest > 0 ? peak * full / largest : 0;
    std::vector<int32_t> out;
    out.reserve(wave.size());
    for (double v : wave) out.push_back(static_cast<int32_t>(std::floor(v * scale + 0.5)));
    return out;
}

// Tonal samples hold cycles of 64 values played 12 semitones up (16726 Hz at C-4), so a
// cell's C-4 sounds at 261 Hz, close to concert pitch (261.6 Hz).
constexpr int kCycle = 64;
constexpr int8_t kTonalRelative = 12;
constexpr double kDrumRate = 16726.0;  // drums are written at the rate C-4 plays them

// One cycle of sum(amps[k-1] * sin(2 pi k n / 64)).
std::vector<double> cycle(const std::vector<double>& amps) {
    std::vector<double> wave(kCycle, 0.0);
    for (int n = 0; n < kCycle; ++n)
        for (size_t k = 1; k <= amps.size(); ++k)
            wave[n] += amps[k - 1] * sine(2 * kPi * static_cast<double>(k) * n / kCycle);
    return wave;
}

XmSample looped_cycle(const std::vector<double>& amps, double peak, bool sixteen_bit, uint8_t volume,
                      const char* name) {
    XmSample s;
    s.data = quantize(cycle(amps), peak, sixteen_bit);
    s.sixteen_bit = sixteen_bit;
    s.loop_type = 1;
    s.loop_start = 0;
    s.loop_length = kCycle;
    s.volume = volume;
    s.relative_note = kTonalRelative;
    s.name = name;
    return s;
}

// Kick: a sine falling from about 170 Hz to 48 Hz, decaying.
XmSample kick_sample() {
    const int length = static_cast<int>(0.32 * kDrumRate);
    std::vector<double> wave(length);
    double phase = 0;
    for (int n = 0; n < length; ++n) {
        const double t = n / kDrumRate;
        const double freq = 48 + 120 * expo(-t / 0.025);
        phase += 2 * kPi * freq / kDrumRate;
        wave[n] = expo(-t / 0.16) * sine(phase);
    }
    XmSample s;
    s.data = quantize(wave, 0.85, true);
    s.sixteen_bit = true;
    s.volume = 60;
    s.relative_note = 12;
    s.name = "kick";
    return s;
}

// Snare: low-passed noise over a short 190 Hz body.
XmSample snare_sample() {
    const int length = static_cast<int>(0.22 * kDrumRate);
    std::vector<double> wave(length);
    Noise noise;
    double smooth = 0;
    for (int n = 0; n < length; ++n) {
        const double t = n / kDrumRate;
        smooth += 0.6 * (noise.next() - smooth);
        wave[n] = 0.55 * expo(-t / 0.055) * smooth + 0.5 * expo(-t / 0.035) * sine(2 * kPi * 190 * t);
    }
    XmSample s;
    s.data = quantize(wave, 0.9, false);
    s.volume = 46;
    s.pan = 116;
    s.relative_note = 12;
    s.name = "snare";
    return s;
}

// Hat: high-passed noise at twice the drum rate (played 24 semitones up); long enough to
// ring as an open hat, and cut short by note cuts for the closed ones.
XmSample hat_sample() {
    const double rate = 2 * kDrumRate;
    const int length = static_cast<int>(0.3 * rate);
    std::vector<double> wave(length);
    Noise noise;
    noise.state = 0x9E3779B9u;
    double last = 0;
    for (int n = 0; n < length; ++n) {
        const double v = noise.next();
        wave[n] = expo(-(n / rate) / 0.07) * (v - last);
        last = v;
    }
    XmSample s;
    s.data = quantize(wave, 0.6, false);
    s.volume = 34;
    s.pan = 156;
    s.relative_note = 24;
    s.name = "hat";
    return s;
}

// Pad: two cosine series 13.6 cents apart (periods 64 and 63.5 values). Both are symmetric
// about 0 and about 4064 = 127 x 32 = 128 x 31.75, so a ping-pong loop over 0..4064 turns
// at points where every partial is at a turning point: the chorus plays on seamlessly.
XmSample pad_sample() {
    constexpr int kLength = 4064;
    const double amps[] = {1.0, 0.45, 0.25, 0.12, 0.08, 0.05};
    std::vector<double> wave(kLength, 0.0);
    for (int n = 0; n < kLength; ++n)
        for (int k = 1; k <= 6; ++k)
            wave[n] += amps[k - 1] * (cosine(2 * kPi * k * n / 64.0) + cosine(2 * kPi * k * n / 63.5));
    XmSample s;
    s.data = quantize(wave, 0.6, true);
    s.sixteen_bit = true;
    s.loop_type = 2;
    s.loop_start = 0;
    s.loop_length = kLength;
    s.volume = 34;
    s.relative_note = kTonalRelative;
    s.name = "pad";
    return s;
}

std::vector<double> rolled_off(int harmonics, double (*partial)(int)) {
    std::vector<double> amps;
    for (int k = 1; k <= harmonics; ++k)
        amps.push_back(partial(k) * (1.0 - static_cast<double>(k) / (harmonics + 2)));
    return amps;
}

XmSample bass_sample() {  // band-limited sawtooth
    return looped_cycle(rolled_off(14, [](int k) { return 1.0 / k; }), 0.7, true, 52, "bass");
}

XmSample lead_sample() {  // 25 % pulse, softened
    return looped_cycle(rolled_off(12, [](int k) { return sine(kPi * k * 0.25) / k; }), 0.6, true, 44,
                        "lead");
}

XmSample arp_sample() {  // square: odd partials only
    return looped_cycle(rolled_off(11, [](int k) { return k % 2 ? 1.0 / k : 0.0; }), 0.55, false, 30,
                        "square");
}

XmSample vibes_sample() {  // sine with the bar's fourth partial
    return looped_cycle({1.0, 0.0, 0.0, 0.12}, 0.6, false, 40, "vibes");
}

XmEnvelope envelope(std::vector<std::pair<uint16_t, uint16_t>> points, uint8_t flags, uint8_t sustain = 0,
                    uint8_t loop_start = 0, uint8_t loop_end = 0) {
    XmEnvelope e;
    e.points = std::move(points);
    e.flags = flags;
    e.sustain = sustain;
    e.loop_start = loop_start;
    e.loop_end = loop_end;
    return e;
}

constexpr uint8_t kEnvOn = 1, kEnvSustain = 2, kEnvLoop = 4;

XmInstrument instrument(const char* name, XmSample sample) {
    XmInstrument ins;
    ins.name = name;
    ins.samples.push_back(std::move(sample));
    return ins;
}

}  // namespace

std::vector<XmInstrument> demo_instruments() {
    std::vector<XmInstrument> list;
    list.push_back(instrument("kick", kick_sample()));
    list.push_back(instrument("snare", snare_sample()));
    list.push_back(instrument("hat", hat_sample()));

    XmInstrument bass = instrument("bass", bass_sample());
    bass.volume_envelope = envelope({{0, 64}, {8, 52}, {20, 44}}, kEnvOn | kEnvSustain, 2);
    bass.fadeout = 2048;  // silent 16 ticks after a key-off
    list.push_back(bass);

    // Slow swell held at the sustain point, a release after key-off, and a looping drift
    // of the panning.
    XmInstrument pad = instrument("pad", pad_sample());
    pad.volume_envelope = envelope({{0, 8}, {12, 50}, {48, 60}, {90, 44}}, kEnvOn | kEnvSustain, 2);
    pad.panning_envelope = envelope({{0, 32}, {60, 42}, {120, 22}, {180, 32}}, kEnvOn | kEnvLoop, 0, 0, 3);
    pad.fadeout = 256;
    list.push_back(pad);

    // Delayed auto-vibrato: full depth after 48 ticks.
    XmInstrument lead = instrument("lead", lead_sample());
    lead.volume_envelope = envelope({{0, 0}, {3, 64}, {12, 50}, {30, 0}}, kEnvOn | kEnvSustain, 2);
    lead.fadeout = 1024;
    lead.vibrato_type = 0;
    lead.vibrato_sweep = 48;
    lead.vibrato_depth = 6;
    lead.vibrato_rate = 16;
    list.push_back(lead);

    // A one-row gate loops in the volume envelope; the panning envelope swings across.
    XmInstrument arp = instrument("square", arp_sample());
    arp.volume_envelope = envelope({{0, 56}, {6, 30}, {9, 44}, {12, 30}}, kEnvOn | kEnvLoop, 0, 1, 3);
    arp.panning_envelope = envelope({{0, 32}, {32, 52}, {96, 12}, {128, 32}}, kEnvOn | kEnvLoop, 0, 0, 3);
    arp.fadeout = 2048;
    list.push_back(arp);

    XmInstrument vibes = instrument("vibes", vibes_sample());
    vibes.volume_envelope = envelope({{0, 64}, {20, 36}, {60, 12}, {120, 0}}, kEnvOn);
    list.push_back(vibes);
    return list;
}
