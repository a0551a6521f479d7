// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "player/player.h"

void player_process_tick(Module*) { std::abort(); }
