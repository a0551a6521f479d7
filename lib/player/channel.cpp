/*
 * Holds the program-wide channel records, zeroed until output_reset_engine assigns their voices.
 */
#include "player/channel.h"

namespace traklet_internal {

Channel channels[kMaxChannels] = {};

}  // namespace traklet_internal
