// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "mixer/mixer.h"

void mixer_mix(float*, int32_t) { std::abort(); }
