// How a song is to be played where formats and trackers differ: filled by the song's reader
// (for its format, adjusted by the tracker that wrote the file), read by the player at the one
// place each rule applies. Rules are named after what they do, never after a format.
#pragma once
#include <cstdint>

namespace traklet_internal {

// Which file format a song was read from (SongInfo::format).
enum SongFormat : uint8_t {
    kFormatNone = 0,
    kFormatXm = 1,
    kFormatMod = 2,
};

// How notes and slides turn into pitch.
enum PitchMode : uint8_t {
    kPitchAmiga = 0,   // Amiga periods: frequency = clock / period
    kPitchLinear = 1,  // 64 units per semitone, frequency by a power of two
};

// PlaybackRules::flags bits.
// A set-speed of 0 ends the song where a repeat count is set (song_set_repeat).
constexpr uint32_t kRuleSpeedZeroStops = 1u << 0;
// The volume offset a tremolo reached on its last tick stays in the channel's volume when
// the next row has another command.
constexpr uint32_t kRuleTremoloKeepsOffset = 1u << 1;
// An instrument's sample sets the channel's panning; without it a channel keeps the pan it
// starts with (Module::channel_pan) until a panning command.
constexpr uint32_t kRuleSamplesSetPan = 1u << 2;
// A pass of the song ends at a jump to a row already played in it, not at any jump to an
// order already played (a jump within an order plays on).
constexpr uint32_t kRulePassEndsOnPlayedRow = 1u << 3;
// A new tempo takes effect from the row's second tick (from the next row at speed 1).
constexpr uint32_t kRuleTempoAfterFirstTick = 1u << 4;
// Vibrato leaves the row's first tick at the unmodulated pitch.
constexpr uint32_t kRuleVibratoSkipsFirstTick = 1u << 5;
// A tone portamento's target is set only by a note beside it, and is forgotten once
// reached: a new note alone keeps the old target, a later slide after reaching it does
// nothing.
constexpr uint32_t kRuleTonePortaOwnTarget = 1u << 6;

// Where Amiga periods come from.
enum PeriodSource : uint8_t {
    kPeriodsComputed = 0,    // a power of two per note, the finetune between neighbours
    kPeriodsProTracker = 1,  // the 16 finetune rows of the ProTracker table, octaves by halving
};

// Frequency of an Amiga period P (in quarter Amiga units): amiga_numerator / P.
constexpr uint32_t kAmigaNumeratorXm = 14317056;   // 8363 Hz at period 1712
constexpr uint32_t kAmigaNumeratorPal = 14187580;  // 4 x the PAL Paula clock, 3546895 Hz

struct PlaybackRules {
    uint8_t pitch;              // PitchMode
    uint8_t periods;            // PeriodSource, for kPitchAmiga
    uint32_t amiga_numerator;   // kAmigaNumerator*, for kPitchAmiga
    int32_t period_min;         // porta up stops at this period
    int32_t period_max;         // porta down stops at this period
    int32_t stereo_separation;  // percent, 0..200, until an application sets its own
    uint32_t flags;             // kRule* bits
};

}  // namespace traklet_internal
