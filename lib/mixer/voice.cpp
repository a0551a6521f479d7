/*
 * Holds the voice records, zeroed at start so each begins free.
 */
#include "mixer/voice.h"

namespace traklet_internal {

Voice voices[kVoiceCount] = {};

}  // namespace traklet_internal
