// Frequency to the voice's 32.32 step per output frame.
#pragma once
#include <cstdint>

#include "mixer/mixer.h"
#include "mixer/voice.h"

namespace traklet_internal {

// Floors the frequency at 100 Hz and caps it below 256 * rate (the mixer keeps only 8 bits
// of the whole step), then sets step_int and step_frac: frequency / rate frames per output
// frame, rounded down. Leaves the voice's `frequency` record alone.
void player_set_voice_step(Voice* voice, int32_t frequency, int32_t rate = kDefaultRate);

}  // namespace traklet_internal
