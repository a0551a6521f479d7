// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "player/player.h"

void channel_volume_command(Channel*, uint8_t) { std::abort(); }
