// Why the last song_play on this thread failed: set by song_play and the device backends.
#include <cstdarg>
#include <cstdio>

#include "output/device.h"

namespace traklet_internal {

static thread_local char play_error[160];

void output_set_play_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(play_error, sizeof play_error, format, args);
    va_end(args);
}

const char* output_play_error() { return play_error; }

}  // namespace traklet_internal
