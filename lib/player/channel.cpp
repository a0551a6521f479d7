#include "player/channel.h"

Channel channels[kMaxChannels] = {};
