// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "player/player.h"

void player_process_row(Module*) { std::abort(); }
void channel_reset_instrument(Channel*, Sample*) { std::abort(); }
