#include "mixer/voice.h"

Voice voices[kVoiceCount] = {};
