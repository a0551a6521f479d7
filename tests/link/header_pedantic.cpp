// traklet.h compiles in C++ with -pedantic -Werror, as the C consumer checks it in C11.
#include "traklet.h"

static_assert(TRAKLET_RATE_MIN < TRAKLET_RATE_DEFAULT && TRAKLET_RATE_DEFAULT < TRAKLET_RATE_MAX, "rate limits");
int traklet_header_pedantic_check() { return static_cast<int>(TRAKLET_SEEK_END) + static_cast<int>(TRAKLET_JUMP_END_OF_PATTERN); }
