// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "player/player.h"

int32_t amiga_period(int32_t, int32_t) { std::abort(); }
void channel_update_voice(Channel*, Sample*, Module*) { std::abort(); }
