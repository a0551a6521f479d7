// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "player/player.h"

void channel_tone_portamento(Channel*) { std::abort(); }
void channel_vibrato(Channel*) { std::abort(); }
void channel_tremolo(Channel*) { std::abort(); }
void channel_tremor(Channel*) { std::abort(); }
void channel_auto_vibrato(Channel*, const Instrument*) { std::abort(); }
