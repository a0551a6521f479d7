#include "demo_song.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// ---- Synthesis ------------------------------------------------------------------------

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

std::vector<XmInstrument> instruments() {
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

// ---- Composition ----------------------------------------------------------------------

constexpr int32_t kChannels = 10;
enum Channel : int { kKickCh, kSnareCh, kHatCh, kBassCh, kPadCh /* 4..6 */, kArpCh = 7, kLeadCh, kVibesCh };
enum Ins : uint8_t { kKick = 1, kSnare, kHat, kBass, kPad, kLead, kArp, kVibes };

enum Tone : int { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };
constexpr uint8_t nt(int octave, int tone) { return static_cast<uint8_t>(1 + 12 * octave + tone); }
constexpr uint8_t kOff = 97;

enum Fx : uint8_t {
    kArpeggio = 0, kPortaUp = 1, kPortaDown = 2, kTonePorta = 3, kVibrato = 4, kTremolo = 7,
    kSetPan = 8, kOffset = 9, kVolSlide = 10, kBreak = 13, kExt = 14, kSpeed = 15, kGlobal = 16,
    kGlobalSlide = 17, kKeyOffFx = 20, kPanSlide = 25, kRetrig = 27,
};
// Extended commands: high nibble of the parameter.
constexpr uint8_t kLoop = 0x60, kRetrigE = 0x90, kCut = 0xC0, kDelay = 0xD0, kPatternDelay = 0xE0;

// Volume column.
constexpr uint8_t vol(int v) { return static_cast<uint8_t>(0x10 + v); }
constexpr uint8_t kVolDown = 0x60, kVolUp = 0x70, kFineUp = 0x90, kVibDepth = 0xB0, kPanSet = 0xC0,
                  kPanLeftSlide = 0xD0, kPanRightSlide = 0xE0, kPortaCol = 0xF0;

struct Chord {
    uint8_t bass;
    uint8_t pad[3];
    uint8_t arp;
    uint8_t arp_param;  // semitones above the root: minor 3/7, major 4/7
};
const Chord kAm{nt(2, A), {nt(3, A), nt(4, C), nt(4, E)}, nt(4, A), 0x37};
const Chord kFmaj{nt(2, F), {nt(3, A), nt(4, C), nt(4, F)}, nt(4, F), 0x47};
const Chord kCmaj{nt(3, C), {nt(3, G), nt(4, C), nt(4, E)}, nt(5, C), 0x47};
const Chord kGmaj{nt(2, G), {nt(3, G), nt(3, B), nt(4, D)}, nt(4, G), 0x47};
const Chord* const kVerse[4] = {&kAm, &kFmaj, &kCmaj, &kGmaj};

struct Writer {
    XmPattern& pattern;

    XmCell& at(int row, int ch) { return xm_cell_at(pattern, kChannels, row, ch); }
    void note(int row, int ch, uint8_t note, uint8_t ins, uint8_t volume = 0, uint8_t fx = 0, uint8_t param = 0) {
        at(row, ch) = XmCell{note, ins, volume, fx, param};
    }
    void effect(int row, int ch, uint8_t fx, uint8_t param) {
        at(row, ch).effect = fx;
        at(row, ch).param = param;
    }
    void volume(int row, int ch, uint8_t v) { at(row, ch).volume = v; }
    void effects(int from, int to, int ch, uint8_t fx, uint8_t param) {
        for (int row = from; row <= to; ++row) effect(row, ch, fx, param);
    }
};

void pads(Writer& w, int row, const Chord& chord, uint8_t volume) {
    const uint8_t pans[3] = {0x50, 0x80, 0xB0};
    for (int i = 0; i < 3; ++i) w.note(row, kPadCh + i, chord.pad[i], kPad, volume, kSetPan, pans[i]);
}

void pad_release(Writer& w, int row) {
    for (int i = 0; i < 3; ++i) w.note(row, kPadCh + i, kOff, 0);
}

// One bar of bass: root, octave and fifth, with key-offs for the short notes.
void bass_bar(Writer& w, int row, const Chord& chord) {
    const uint8_t root = chord.bass;
    w.note(row + 0, kBassCh, root, kBass, vol(64));
    w.note(row + 2, kBassCh, kOff, 0);
    w.note(row + 3, kBassCh, root, kBass, vol(44));
    w.note(row + 6, kBassCh, root + 12, kBass, vol(52));
    w.note(row + 7, kBassCh, kOff, 0);
    w.note(row + 8, kBassCh, root, kBass, vol(64));
    w.note(row + 11, kBassCh, root, kBass, vol(44));
    w.note(row + 12, kBassCh, root + 7, kBass, vol(52));
    w.note(row + 14, kBassCh, root + 12, kBass, vol(48));
}

// Arpeggiated chord: the arpeggio runs on every row, the note is struck every `every` rows.
void arp_bar(Writer& w, int row, int rows, const Chord& chord, uint8_t volume, int every) {
    for (int i = 0; i < rows; ++i) {
        if (i % every == 0) w.note(row + i, kArpCh, chord.arp, kArp, volume, kArpeggio, chord.arp_param);
        else w.effect(row + i, kArpCh, kArpeggio, chord.arp_param);
    }
}

void hats(Writer& w, int row, int rows) {
    for (int i = 0; i < rows; i += 2) {
        const bool offbeat = i % 4 == 2;
        if (i % 16 == 14) w.note(row + i, kHatCh, nt(4, C), kHat, vol(36));  // open
        else w.note(row + i, kHatCh, nt(4, C), kHat, vol(offbeat ? 40 : 22), kExt, kCut | (offbeat ? 3 : 1));
    }
}

// Four on the floor with the snare on two and four; `fill` ends the bar with a snare roll
// that grows louder on every retrigger.
void beat_bar(Writer& w, int row, bool fill) {
    for (int i = 0; i < 16; i += 4) w.note(row + i, kKickCh, nt(4, C), kKick);
    w.note(row + 4, kSnareCh, nt(4, C), kSnare);
    hats(w, row, 16);
    if (!fill) {
        w.note(row + 12, kSnareCh, nt(4, C), kSnare);
        // A late ghost note: delayed half a row, started past the body of the sample.
        w.note(row + 15, kSnareCh, nt(4, C), kSnare, vol(20), kExt, kDelay | 3);
        return;
    }
    w.note(row + 10, kSnareCh, nt(4, C), kSnare, vol(24), kOffset, 0x04);
    w.note(row + 12, kSnareCh, nt(4, C), kSnare, vol(28), kRetrig, 0xA3);  // +2 every 3 ticks
    w.effects(row + 13, row + 15, kSnareCh, kRetrig, 0xA3);
    w.note(row + 13, kHatCh, nt(4, C), kHat, vol(30), kExt, kRetrigE | 2);
}

void backing(Writer& w, const Chord* const chords[4], bool arp, uint8_t arp_volume) {
    for (int bar = 0; bar < 4; ++bar) {
        const int row = bar * 16;
        pads(w, row, *chords[bar], vol(34));
        bass_bar(w, row, *chords[bar]);
        beat_bar(w, row, bar == 3);
        if (arp) arp_bar(w, row, 16, *chords[bar], arp_volume, 8);
    }
}

struct Phrase {
    int row = 0;
    uint8_t note = 0;    // 0: no new note
    uint8_t volume = 0;  // volume column
    uint8_t fx = 0;
    uint8_t param = 0;
};

void lead(Writer& w, std::initializer_list<Phrase> phrase) {
    for (const Phrase& p : phrase)
        w.note(p.row, kLeadCh, p.note, p.note && p.note != kOff ? kLead : 0, p.volume, p.fx, p.param);
}

// Intro: the global volume rises from 4; pads, then hats and arpeggio; the last bar, with
// kick and bass, plays twice through a pattern loop.
XmPattern intro() {
    XmPattern p;
    Writer w{p};
    // The first channel sets the global volume, so no voice starts loud on the first tick.
    w.effect(0, kKickCh, kGlobal, 4);
    w.effect(0, kSnareCh, kSpeed, 6);   // tempo and speed again for every replay:
    w.effect(0, kBassCh, kSpeed, 125);  // the outro slows down
    w.effects(0, 11, kVibesCh, kGlobalSlide, 0x10);
    for (int bar = 0; bar < 4; ++bar) pads(w, bar * 16, *kVerse[bar], vol(bar == 0 ? 24 : 34));
    hats(w, 16, 48);
    arp_bar(w, 32, 16, kCmaj, vol(20), 8);
    // The arpeggio swings from side to side through volume-column panning slides.
    for (int row = 33; row < 40; ++row) w.volume(row, kArpCh, kPanRightSlide | 2);
    for (int row = 41; row < 48; ++row) w.volume(row, kArpCh, kPanLeftSlide | 2);
    arp_bar(w, 48, 16, kGmaj, vol(24), 4);
    bass_bar(w, 48, kGmaj);
    for (int i = 0; i < 16; i += 4) w.note(48 + i, kKickCh, nt(4, C), kKick, vol(i == 0 ? 52 : 40));
    w.note(60, kSnareCh, nt(4, C), kSnare, vol(24), kRetrig, 0x93);
    w.effects(61, 63, kSnareCh, kRetrig, 0x93);
    w.effect(48, kVibesCh, kExt, kLoop | 0);
    w.effect(63, kVibesCh, kExt, kLoop | 1);
    return p;
}

XmPattern verse_a() {
    XmPattern p;
    Writer w{p};
    backing(w, kVerse, true, vol(26));
    return p;
}

XmPattern verse_b() {
    XmPattern p;
    Writer w{p};
    backing(w, kVerse, true, vol(16));
    lead(w, {
        {0, nt(4, A), vol(40)}, {2, nt(5, C), vol(44)}, {4, nt(5, E), vol(48)},
        {5, 0, 0, kVibrato, 0x52}, {6, 0, 0, kVibrato, 0}, {7, 0, 0, kVibrato, 0},
        {8, nt(5, D), vol(44)}, {10, nt(5, C), vol(40)}, {12, nt(5, E), 0, kTonePorta, 0x08},
        {13, 0, 0, kVibrato, 0}, {14, 0, 0, kVibrato, 0}, {15, 0, 0, kVibrato, 0},
        {16, nt(5, F), vol(48)}, {18, 0, kVibDepth | 2}, {19, 0, kVibDepth | 2},
        {20, nt(5, E), vol(44)}, {22, nt(5, C), vol(40)}, {24, nt(4, A), vol(44)},
        {25, 0, 0, kVibrato, 0x42}, {26, 0, 0, kVibrato, 0}, {27, 0, 0, kVibrato, 0},
        {28, 0, kVolDown | 2, kVibrato, 0}, {29, 0, kVolDown | 2, kVibrato, 0}, {30, kOff, 0},
        {32, nt(4, G), vol(40)}, {34, nt(5, C), vol(44)}, {36, nt(5, E), vol(44)},
        {38, nt(5, G), 0, kTonePorta, 0x10}, {39, 0, 0, kTonePorta, 0},
        {40, 0, 0, kVibrato, 0x52}, {41, 0, 0, kVibrato, 0}, {42, 0, 0, kVibrato, 0}, {43, 0, 0, kVibrato, 0},
        {44, nt(5, E), vol(44)}, {46, nt(5, D), vol(40), kExt, 0x11},  // a touch sharp: fine slide up
        {48, nt(5, D), vol(48)}, {49, 0, kVibDepth | 2}, {50, 0, kVibDepth | 2}, {51, 0, kVibDepth | 3},
        {52, nt(4, B), vol(40)}, {54, nt(5, C), vol(44), 0, 0}, {56, nt(5, D), vol(48)},
        {57, 0, 0, kVibrato, 0x52}, {58, 0, 0, kVibrato, 0}, {59, 0, 0, kVibrato, 0},
        // The last note falls away and fades.
        {60, 0, kVolDown | 1, kPortaDown, 0x03}, {61, 0, kVolDown | 2, kPortaDown, 0},
        {62, 0, kVolDown | 2, kPortaDown, 0}, {63, kOff, 0},
    });
    return p;
}

// Breakdown, 32 rows then a pattern break: vibes with the motor's tremolo over pads, a
// bass that dives, a rising square and a snare roll held for an extra row.
XmPattern breakdown() {
    XmPattern p;
    Writer w{p};
    pads(w, 0, kFmaj, vol(30));
    pads(w, 16, kGmaj, vol(34));
    w.note(0, kBassCh, kFmaj.bass, kBass, vol(56));
    w.note(14, kBassCh, kOff, 0);
    w.note(16, kBassCh, kGmaj.bass, kBass, vol(56));
    w.effects(26, 31, kBassCh, kPortaDown, 0x06);
    const uint8_t vibes[8] = {nt(5, A), nt(5, C), nt(5, F), nt(5, E), nt(5, D), nt(4, B), nt(4, G), nt(5, D)};
    for (int i = 0; i < 8; ++i) {
        w.note(i * 4, kVibesCh, vibes[i], kVibes, vol(44), kTremolo, 0x44);
        w.effects(i * 4 + 1, i * 4 + 3, kVibesCh, kTremolo, 0);
    }
    for (int row = 2; row < 32; row += 4) w.note(row, kHatCh, nt(4, C), kHat, vol(20), kExt, kCut | 2);
    // Riser: the square climbs an octave over 16 rows while it swells.
    w.note(16, kArpCh, nt(4, G), kArp, vol(8), kPortaUp, 0x02);
    for (int row = 17; row < 32; ++row) w.note(row, kArpCh, 0, 0, kVolUp | 1, kPortaUp, 0);
    w.note(24, kSnareCh, nt(4, C), kSnare, vol(16), kRetrig, 0xA6);
    w.effects(25, 27, kSnareCh, kRetrig, 0xA6);
    w.effects(28, 31, kSnareCh, kRetrig, 0xA3);
    w.note(31, kKickCh, nt(4, C), kKick, vol(48), kExt, kPatternDelay | 1);
    w.effect(31, kVibesCh, kBreak, 0x00);
    return p;
}

void chorus_backing(Writer& w) {
    backing(w, kVerse, true, vol(14));
    // Vibes answer on the offbeat of every bar, with tremolo.
    const uint8_t tones[4] = {nt(5, E), nt(5, C), nt(5, G), nt(5, D)};
    for (int bar = 0; bar < 4; ++bar) {
        w.note(bar * 16 + 6, kVibesCh, tones[bar], kVibes, vol(30), kTremolo, 0x44);
        w.effects(bar * 16 + 7, bar * 16 + 13, kVibesCh, kTremolo, 0);
    }
}

XmPattern chorus() {
    XmPattern p;
    Writer w{p};
    chorus_backing(w);
    lead(w, {
        {0, nt(5, A), vol(48)}, {2, 0, 0, kVibrato, 0x53}, {3, 0, 0, kVibrato, 0}, {4, 0, 0, kVibrato, 0},
        {6, nt(5, G), kPortaCol}, {8, nt(5, E), vol(44)}, {10, nt(5, G), vol(44)}, {12, nt(5, A), vol(48)},
        {14, nt(6, C), 0, kTonePorta, 0x10}, {15, 0, 0, kTonePorta, 0},
        {16, 0, 0, kVibrato, 0x53}, {17, 0, 0, kVibrato, 0}, {18, 0, 0, kVibrato, 0}, {19, 0, 0, kVibrato, 0},
        {20, 0, 0, kVibrato, 0}, {22, nt(5, A), vol(44)}, {24, nt(5, F), vol(44)}, {26, nt(5, A), kPortaCol},
        {28, nt(5, G), vol(44)}, {30, nt(5, F), vol(40)},
        {32, nt(5, E), vol(48)}, {33, 0, 0, kVibrato, 0x52}, {34, 0, 0, kVibrato, 0}, {35, 0, 0, kVibrato, 0},
        {36, 0, 0, kVibrato, 0}, {38, nt(5, G), vol(44)}, {40, nt(6, C), 0, kTonePorta, 0x0C},
        {41, 0, 0, kTonePorta, 0}, {42, 0, 0, kVibrato, 0x53}, {43, 0, 0, kVibrato, 0}, {44, 0, 0, kVibrato, 0},
        {46, nt(5, B), vol(44)},
        {48, nt(6, D), vol(48)}, {49, 0, kVibDepth | 3}, {50, 0, kVibDepth | 3}, {51, 0, kVibDepth | 3},
        {52, 0, kVibDepth | 3}, {54, 0, kVibDepth | 3}, {56, nt(5, B), 0, kTonePorta, 0x0C},
        {57, 0, 0, kTonePorta, 0}, {58, nt(5, A), vol(44)}, {60, nt(5, G), vol(48)},
        {61, 0, 0, kVibrato, 0x52}, {62, 0, 0, kVibrato, 0}, {63, 0, 0, kVibrato, 0},
    });
    return p;
}

// Second chorus: the lead an octave lower with a rising ending, the arpeggio drifting
// across the stereo field with panning slides.
XmPattern chorus_two() {
    XmPattern p;
    Writer w{p};
    chorus_backing(w);
    for (int bar = 0; bar < 4; ++bar)
        for (int i = 1; i < 8; ++i)
            w.volume(bar * 16 + i, kArpCh, (bar % 2 ? kPanLeftSlide : kPanRightSlide) | 3);
    lead(w, {
        {0, nt(4, A), vol(48)}, {2, nt(5, C), vol(44)}, {4, nt(5, E), vol(48)}, {5, 0, 0, kVibrato, 0x52},
        {6, 0, 0, kVibrato, 0}, {8, nt(5, D), vol(44)}, {10, nt(5, E), kPortaCol}, {12, nt(5, A), vol(48)},
        {13, 0, 0, kVibrato, 0}, {14, 0, 0, kVibrato, 0},
        {16, nt(5, A), vol(48)}, {18, nt(5, G), kPortaCol}, {20, nt(5, F), vol(44)}, {21, 0, 0, kVibrato, 0},
        {22, 0, 0, kVibrato, 0}, {24, nt(5, C), vol(44)}, {26, nt(5, F), 0, kTonePorta, 0x10},
        {27, 0, 0, kTonePorta, 0}, {28, 0, 0, kVibrato, 0x52}, {29, 0, 0, kVibrato, 0}, {30, 0, 0, kVibrato, 0},
        {32, nt(5, G), vol(48)}, {34, nt(5, E), vol(44)}, {36, nt(5, C), vol(44)}, {38, nt(5, E), vol(44)},
        {40, nt(5, G), vol(48)}, {41, 0, 0, kVibrato, 0x52}, {42, 0, 0, kVibrato, 0}, {43, 0, 0, kVibrato, 0},
        {44, nt(6, C), vol(44)}, {46, nt(5, B), vol(44)},
        {48, nt(5, B), vol(48)}, {50, nt(5, A), kPortaCol}, {52, nt(5, G), vol(44)}, {54, nt(5, D), vol(40)},
        // Scoop up into the outro's first note.
        {56, nt(5, D), vol(44)}, {57, 0, 0, kPortaUp, 0x04}, {58, 0, 0, kPortaUp, 0}, {59, 0, 0, kPortaUp, 0},
        {60, nt(5, E), vol(48), kVibrato, 0x52}, {61, 0, 0, kVibrato, 0}, {62, 0, 0, kVibrato, 0},
        {63, 0, 0, kVibrato, 0},
    });
    // Panning slide on the vibes' answers.
    for (int bar = 0; bar < 4; ++bar) w.effect(bar * 16 + 14, kVibesCh, kPanSlide, bar % 2 ? 0x04 : 0x40);
    return p;
}

// Outro: Am F G Am. The drums stop, everything is released, the song slows down and the
// global volume fades out before the wrap.
XmPattern outro() {
    XmPattern p;
    Writer w{p};
    const Chord* const chords[4] = {&kAm, &kFmaj, &kGmaj, &kAm};
    for (int bar = 0; bar < 3; ++bar) {
        pads(w, bar * 16, *chords[bar], vol(34));
        bass_bar(w, bar * 16, *chords[bar]);
        arp_bar(w, bar * 16, 16, *chords[bar], vol(12), 8);
    }
    beat_bar(w, 0, false);
    beat_bar(w, 16, true);
    hats(w, 32, 14);
    w.note(32, kKickCh, nt(4, C), kKick);
    w.note(40, kKickCh, nt(4, C), kKick, vol(40));
    // The final chord.
    w.note(48, kKickCh, nt(4, C), kKick);
    w.note(48, kHatCh, nt(4, C), kHat, vol(40));
    pads(w, 48, kAm, vol(40));
    w.note(48, kBassCh, nt(2, A), kBass, vol(60));
    w.note(48, kArpCh, 0, 0, 0, kKeyOffFx, 0);
    w.note(48, kVibesCh, nt(5, A), kVibes, vol(36), kTremolo, 0x34);
    w.effects(49, 51, kVibesCh, kTremolo, 0);
    lead(w, {
        {0, nt(5, E), vol(48)}, {1, 0, 0, kVibrato, 0}, {2, 0, 0, kVibrato, 0}, {4, nt(5, C), vol(44)},
        {8, nt(4, B), vol(40)}, {10, nt(5, C), vol(44)}, {12, nt(4, A), vol(40), kVibrato, 0x42},
        {13, 0, 0, kVibrato, 0}, {14, 0, 0, kVibrato, 0}, {15, kOff, 0},
        {16, nt(5, C), vol(44)}, {20, nt(5, A), vol(48)}, {21, 0, 0, kVibrato, 0x52}, {22, 0, 0, kVibrato, 0},
        {24, nt(5, G), vol(44)}, {28, nt(5, F), vol(40)},
        {32, nt(5, D), vol(44)}, {36, nt(5, B), vol(44)}, {40, nt(5, G), vol(44)}, {44, nt(5, B), 0, kTonePorta, 0x06},
        {45, 0, 0, kTonePorta, 0}, {46, 0, 0, kTonePorta, 0},
        {48, nt(5, A), vol(44)}, {49, 0, 0, kVibrato, 0x42}, {50, 0, 0, kVibrato, 0}, {51, 0, 0, kVibrato, 0},
        {52, 0, kFineUp | 2, kVibrato, 0}, {53, 0, 0, kVibrato, 0}, {54, 0, 0, kVibrato, 0}, {56, kOff, 0},
    });
    w.note(56, kBassCh, kOff, 0);
    pad_release(w, 58);
    w.effects(59, 63, kPadCh + 1, kVolSlide, 0x02);
    w.effect(48, kSnareCh, kSpeed, 7);  // slowing down
    w.effect(56, kSnareCh, kSpeed, 8);
    w.effects(54, 63, kHatCh, kGlobalSlide, 0x01);
    return p;
}

}  // namespace

XmSong demo_song() {
    XmSong song;
    song.name = "traklet demo";
    song.channel_count = kChannels;
    song.default_speed = 6;
    song.default_bpm = 125;
    song.restart_position = 0;
    song.patterns = {intro(), verse_a(), verse_b(), breakdown(), chorus(), chorus_two(), outro()};
    song.orders = {0, 1, 2, 3, 4, 5, 6};
    song.instruments = instruments();
    return song;
}
