// XM's effect letters as its files store them: digits 0..9, then letters from A = 10. The
// reader translates them into commands (song/commands.h); the XM writer and tests use them.
#pragma once
#include <cstdint>

namespace traklet_internal {

enum XmEffect : uint8_t {
    kEffectArpeggio = 0x00,
    kEffectPortaUp = 0x01,
    kEffectPortaDown = 0x02,
    kEffectTonePorta = 0x03,
    kEffectVibrato = 0x04,
    kEffectTonePortaVolumeSlide = 0x05,
    kEffectVibratoVolumeSlide = 0x06,
    kEffectTremolo = 0x07,
    kEffectSetPanning = 0x08,
    kEffectSampleOffset = 0x09,
    kEffectVolumeSlide = 0x0A,
    kEffectPositionJump = 0x0B,
    kEffectSetVolume = 0x0C,
    kEffectPatternBreak = 0x0D,
    kEffectExtended = 0x0E,  // E: the high nibble of the parameter picks the command
    kEffectSpeedTempo = 0x0F,
    kEffectGlobalVolume = 0x10,       // G
    kEffectGlobalVolumeSlide = 0x11,  // H
    kEffectKeyOff = 0x14,             // K
    kEffectEnvelopePosition = 0x15,   // L
    kEffectPanningSlide = 0x19,       // P
    kEffectMultiRetrigger = 0x1B,     // R
    kEffectTremor = 0x1D,             // T
    kEffectExtraFinePorta = 0x21,     // X
};

}  // namespace traklet_internal
