/*
 * Turns the identified tracker of a MOD into playback settings, and its raw effect bytes into the
 * player's commands. mod_choose_rules comes first: its ModRules result is passed both to
 * mod_apply_rules, which fills the song's rules and tracker text, and to mod_translate_command,
 * which rewrites one cell at a time. Nothing is kept between calls, so the same ModRules must go
 * to both for periods and commands to agree. mod_soundtracker_tempo stands apart and needs no
 * rules.
 */
#include "song/mod_rules.h"

#include <cmath>
#include <cstdio>

namespace traklet_internal {

namespace {

// The M.K. tag alone doesn't prove ProTracker, so the name is given only when the channel count
// and notes fit too.
const char* tracker_name(const ModRules& rules) {
    switch (rules.tracker) {
        case kModProTracker: return rules.protracker ? "ProTracker" : "unknown (M.K. tag)";
        case kModNoiseTracker: return "NoiseTracker";
        case kModStartrekker: return "Startrekker";
        case kModSoundtracker: return "Soundtracker";
        case kModFastTracker: return "FastTracker";
        case kModTakeTracker: return "TakeTracker";
        case kModOctalyser: return "Octalyser";
        case kModDigitalTracker: return "Digital Tracker";
        case kModModsGrave: return "Mod's Grave";
        case kModIceTracker: return "Ice Tracker";
    }
    return "";
}

// E-commands by x. ProTracker ignores E8x (panning) and E0x, E3x, EFx are Amiga-only.
constexpr uint8_t kExtended[16] = {
    kCmdNone, kCmdFinePortaUp, kCmdFinePortaDown, kCmdNone,
    kCmdVibratoWaveform, kCmdSetFinetune, kCmdPatternLoop, kCmdTremoloWaveform,
    kCmdCoarsePanning, kCmdRetrigger, kCmdFineVolumeUp, kCmdFineVolumeDown,
    kCmdNoteCut, kCmdNoteDelay, kCmdPatternDelay, kCmdNone};

}  // namespace

ModRules mod_choose_rules(ModTracker tracker, int32_t channels, bool amiga_notes) {
    ModRules rules = {tracker, false, false};
    const bool amiga_tracker = tracker == kModProTracker || tracker == kModNoiseTracker ||
                               tracker == kModStartrekker || tracker == kModSoundtracker ||
                               tracker == kModIceTracker;
    // All three must hold: a four-channel file with one note outside the Amiga's octaves gets the
    // computed periods instead.
    rules.protracker = amiga_tracker && channels == 4 && amiga_notes;
    // Depends on the tracker alone, so a file that fails the test above can still have every
    // nonzero Fxx set the speed.
    rules.vblank = tracker == kModNoiseTracker || tracker == kModStartrekker || tracker == kModSoundtracker ||
                               tracker == kModIceTracker;
    return rules;
}

void mod_apply_rules(Module* song, const ModRules& rules) {
    PlaybackRules& r = song->rules;
    r.pitch = kPitchAmiga;
    r.stereo_separation = 100;
    if (rules.protracker) {
        r.periods = kPeriodsProTracker;
        r.amiga_numerator = kAmigaNumeratorPal;
        // Slides stop at 452 and 3424.
        r.period_min = 4 * 113;  // the replay's fixed slide limits
        r.period_max = 4 * 856;
        r.flags = kRulePassEndsOnPlayedRow | kRuleTempoAfterFirstTick | kRuleVibratoSkipsFirstTick |
                  kRuleTonePortaOwnTarget;
    } else {
        r.periods = kPeriodsComputed;
        r.amiga_numerator = kAmigaNumeratorXm;
        r.period_min = 56;
        // No upper limit: downward slides aren't held to the Amiga's lowest note here.
        r.period_max = INT32_MAX;
        r.flags = kRuleTremoloKeepsOffset | kRulePassEndsOnPlayedRow;
    }
    std::snprintf(song->tracker, sizeof song->tracker, "%s", tracker_name(rules));
}

// Writes only the cell's command and param; note, instrument and volume stay as they are. An
// effect that comes to nothing is stored as kCmdNone with param 0.
void mod_translate_command(const ModRules& rules, uint8_t effect, uint8_t param, NoteCell* cell) {
    const bool pt = rules.protracker;
    uint8_t command = kCmdNone;
    switch (effect) {
        case 0x0: command = param != 0 ? kCmdArpeggio : kCmdNone; break;
        // ProTracker's slides have no memory: a parameter of 0 does nothing.
        case 0x1: command = (param != 0 || !pt) ? kCmdPortaUp : kCmdNone; break;
        case 0x2: command = (param != 0 || !pt) ? kCmdPortaDown : kCmdNone; break;
        case 0x3: command = kCmdTonePorta; break;
        case 0x4: command = kCmdVibrato; break;
        // The slide half drops out at 0, but the portamento must go on, so 500 becomes a plain
        // tone portamento; 600 likewise keeps its vibrato.
        case 0x5: command = (param != 0 || !pt) ? kCmdTonePortaVolumeSlide : kCmdTonePorta; break;
        case 0x6: command = (param != 0 || !pt) ? kCmdVibratoVolumeSlide : kCmdVibrato; break;
        case 0x7: command = kCmdTremolo; break;
        case 0x8: command = pt ? kCmdNone : kCmdSetPanning; break;
        case 0x9: command = kCmdSampleOffset; break;
        case 0xA: command = (param != 0 || !pt) ? kCmdVolumeSlide : kCmdNone; break;
        case 0xB:
            command = kCmdPositionJump;
            // Keeps the target within 0..127: B85 jumps to position 5.
            param &= 0x7F;
            break;
        case 0xC:
            command = kCmdSetVolume;
            if (param > 64) param = 64;
            break;
        case 0xD: command = kCmdPatternBreak; break;
        case 0xE: {
            // Taken before the mask below, which leaves only the low nibble: E93 gives x = 9 and
            // param = 3.
            const uint8_t x = param >> 4;
            param &= 0x0F;
            // Startrekker's E-commands drive its AM synthesis, which is not played.
            if (rules.tracker == kModStartrekker) break;
            command = kExtended[x];
            if (pt && command == kCmdCoarsePanning) command = kCmdNone;
            // Fine slides and retrigger without a parameter do nothing in ProTracker.
            if (pt && param == 0 && (x == 0x1 || x == 0x2 || x == 0x9 || x == 0xA || x == 0xB)) command = kCmdNone;
            // The parameter becomes the finetune itself: a signed nibble, in 16ths.
            if (command == kCmdSetFinetune) param = static_cast<uint8_t>(param << 4);
            break;
        }
        case 0xF:
            // 0 neither stops the song nor changes the speed.
            if (param == 0) break;
            // Startrekker's speeds end at 31, so F80 becomes speed 31.
            if (rules.tracker == kModStartrekker && param > 0x1F) param = 0x1F;
            // F20 is speed 32 with vblank timing, but tempo 32 without it.
            command = (rules.vblank || param < 32) ? kCmdSetSpeed : kCmdSetTempo;
            break;
        default: break;
    }
    cell->command = command;
    // Clears what a dropped effect left in param, such as the pan value of an 8xx under ProTracker
    // rules.
    cell->param = command == kCmdNone ? 0 : param;
}

int16_t mod_soundtracker_tempo(uint8_t byte) {
    // 0x78 needs its own case, as the formula would give 121.
    if (byte == 0 || byte == 0x78) return 125;
    // The timer value the byte stood for, as a tempo; 240 and up would stop the timer.
    if (byte >= 240) return 125;
    // Larger bytes mean shorter timer periods and faster tempos: 0x80 gives 1773447.5 / (112 *
    // 122), about 129.8, so 130. From byte 184 on the result passes 255 and is clamped.
    const double bpm = 709379.0 * 2.5 / ((240.0 - byte) * 122.0);
    const long rounded = std::lround(bpm);
    return static_cast<int16_t>(rounded < 32 ? 32 : (rounded > 255 ? 255 : rounded));
}

}  // namespace traklet_internal
