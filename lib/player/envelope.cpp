// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "player/player.h"

void channel_envelope_step(Channel*, int32_t*, int32_t*, uint8_t, int32_t, const EnvelopePoint*, uint8_t, uint8_t, uint8_t, int32_t*, int32_t*, uint8_t*, int32_t*, uint8_t) { std::abort(); }
