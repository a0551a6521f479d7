/*
 * Zero-filled data, shared by patterns that have no cells of their own.
 */
#include "song/module.h"

namespace traklet_internal {

const Instrument placeholder_instrument = {};
NoteCell empty_pattern_cells[kEmptyPatternRows * kMaxChannels] = {};

}  // namespace traklet_internal
