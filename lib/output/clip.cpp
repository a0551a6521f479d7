// Placeholder until this file is written; every call aborts.
#include <cstdlib>
#include "output/output.h"

void mixer_clip_to_16bit(int16_t*, const float*, int32_t) { std::abort(); }
