// The ProTracker period table: 36 periods (C-1..B-3) for each of the 16 finetunes, as the
// Amiga replay uses them, widened by an octave each way for multichannel files.
#pragma once
#include <cstdint>

namespace traklet_internal {

// Notes the table covers, numbered as the player numbers notes: 24 is the octave below the
// Amiga's lowest (period 1712 at finetune 0), 36 the Amiga's C-1 (856), 83 the top (57).
constexpr int32_t kPtFirstNote = 24;
constexpr int32_t kPtNoteCount = 60;

// Period in Amiga units of note `note` (kPtFirstNote..+kPtNoteCount-1) at finetune nibble
// `row` (0..7 up, 8..15 down from -8); 0 outside the table.
int32_t pt_period(int32_t row, int32_t note);
// The note whose finetune-0 period lies nearest `period` (Amiga units); -1 for none (0).
int32_t pt_nearest_note(int32_t period);
// The finetune nibble of a finetune stored as nibble * 16.
inline int32_t pt_finetune_row(int32_t finetune) { return (finetune >> 4) & 15; }

}  // namespace traklet_internal
