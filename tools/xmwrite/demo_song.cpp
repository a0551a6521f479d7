#include "demo_song.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "demo_samples.h"

namespace {

constexpr int32_t kChannels = 10;
enum Channel : int { kKickCh, kSnareCh, kHatCh, kBassCh, kPadCh /* 4..6 */, kArpCh = 7, kLeadCh, kVibesCh };
// Instrument numbers, in the order demo_instruments() lists them.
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
        // A late ghost note, delayed half a row.
        w.note(row + 15, kSnareCh, nt(4, C), kSnare, vol(20), kExt, kDelay | 3);
        return;
    }
    w.note(row + 10, kSnareCh, nt(4, C), kSnare, vol(24), kOffset, 0x04);  // past the body: noise only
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
        {44, nt(5, E), vol(44)}, {46, nt(5, D), vol(40), kExt, 0x11},  // fine slide up: a slight lift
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
        // The last note at the sample's own volume, a little to the left.
        {48, nt(5, A), kPanSet | 9}, {49, 0, 0, kVibrato, 0x42}, {50, 0, 0, kVibrato, 0}, {51, 0, 0, kVibrato, 0},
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
    song.instruments = demo_instruments();
    return song;
}
