// The commands a pattern cell holds once read: one meaning each, whatever letter a format
// gives it. Each reader translates its own effect letters (and sub-commands such as XM's
// Exy) into these, so the player never asks which format it plays.
#pragma once
#include <cstdint>

namespace traklet_internal {

// NoteCell::command values. A parameter's meaning is given beside each; "remembered" means
// a parameter of 0 reuses the channel's last nonzero one.
enum Command : uint8_t {
    kCmdNone = 0,
    kCmdArpeggio,               // xy: semitone offsets for the second and third tick of three
    kCmdPortaUp,                // xx: remembered; 4 period units per unit per tick
    kCmdPortaDown,              // xx: likewise
    kCmdTonePorta,              // xx: remembered speed toward the cell's note
    kCmdVibrato,                // xy: speed, depth (each remembered)
    kCmdTonePortaVolumeSlide,   // xy: volume slide, tone portamento goes on
    kCmdVibratoVolumeSlide,     // xy: volume slide, vibrato goes on
    kCmdTremolo,                // xy: speed, depth (each remembered)
    kCmdSetPanning,             // xx: 0..255
    kCmdSampleOffset,           // xx: remembered, units of 256 frames
    kCmdVolumeSlide,            // xy: remembered; up x or down y per tick after the first
    kCmdPositionJump,           // xx: order position
    kCmdSetVolume,              // xx: volume as stored
    kCmdPatternBreak,           // xx: row, already decimal
    kCmdSetSpeed,               // xx: ticks per row; 0 stops the song (where the rules say so)
    kCmdSetTempo,               // xx: beats per minute
    kCmdGlobalVolume,           // xx: 0..64
    kCmdGlobalVolumeSlide,      // xy: remembered for the whole song
    kCmdKeyOff,                 // releases the note on the row's first tick
    kCmdEnvelopePosition,       // xx: tick of the volume envelope
    kCmdPanningSlide,           // xy: remembered; right x or left y per tick after the first
    kCmdMultiRetrigger,         // xy: volume operation x, interval y (remembered together)
    kCmdTremor,                 // xy: ticks on x + 1, off y + 1 (remembered together)
    kCmdExtraFinePortaUp,       // y: remembered, period units on the first tick
    kCmdExtraFinePortaDown,     // y: likewise
    kCmdFinePortaUp,            // y: remembered, 4 period units on the first tick
    kCmdFinePortaDown,          // y: likewise
    kCmdVibratoWaveform,        // y: waveform and retrigger control
    kCmdSetFinetune,            // y: the sample's finetune for the rest of the play
    kCmdPatternLoop,            // y: 0 marks the loop start, else play the section y more times
    kCmdTremoloWaveform,        // y: waveform and retrigger control
    kCmdCoarsePanning,          // y: pan y * 16
    kCmdRetrigger,              // y: restart the note every y ticks
    kCmdFineVolumeUp,           // y: remembered (shared with down), on the first tick
    kCmdFineVolumeDown,         // y: likewise
    kCmdNoteCut,                // y: volume 0 at tick y
    kCmdNoteDelay,              // y: the note starts at tick y
    kCmdPatternDelay,           // y: the row lasts y more rows' worth of ticks
    kCmdCount
};

}  // namespace traklet_internal
