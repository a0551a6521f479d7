// Which tracker wrote a MOD, and what that decides: the playback rules and what some
// commands mean.
#pragma once
#include <cstdint>

#include "song/module.h"

namespace traklet_internal {

enum ModTracker : uint8_t {
    kModProTracker,
    kModNoiseTracker,
    kModStartrekker,
    kModSoundtracker,
    kModFastTracker,
    kModTakeTracker,
    kModOctalyser,
    kModDigitalTracker,
    kModModsGrave,
    kModIceTracker,
};

struct ModRules {
    ModTracker tracker;
    bool protracker;  // the Amiga replay's rules (4 channels, notes within its 3 octaves)
    bool vblank;      // ticks at 50 Hz: every Fxx sets the speed
};

// ProTracker rules for 4-channel files of the Amiga trackers whose notes stay within the
// Amiga's octaves; the rules of an XM player in Amiga mode for the rest.
ModRules mod_choose_rules(ModTracker tracker, int32_t channels, bool amiga_notes);
// The song's playback rules and tracker name.
void mod_apply_rules(Module* song, const ModRules& rules);
// A cell's effect nibble and parameter as a command.
void mod_translate_command(const ModRules& rules, uint8_t effect, uint8_t param, NoteCell* cell);
// A 15-sample file's tempo byte as a tempo (0x78 and 0: 125).
int16_t mod_soundtracker_tempo(uint8_t byte);

}  // namespace traklet_internal
