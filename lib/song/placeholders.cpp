#include "song/module.h"

Sample placeholder_sample = {};
Instrument placeholder_instrument = {};
NoteCell empty_pattern_cells[kEmptyPatternRows * kMaxChannels] = {};
