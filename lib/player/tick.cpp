// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "player/player.h"

void player_tick(Module*) { std::abort(); }
void player_set_bpm(Module*, int32_t) { std::abort(); }
