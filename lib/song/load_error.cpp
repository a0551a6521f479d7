#include "song/load_error.h"

#include <cstdarg>
#include <cstdio>

namespace traklet_internal {

// Per thread: loads on different threads keep their own reasons.
static thread_local char load_error[128];

void song_set_load_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(load_error, sizeof load_error, format, args);
    va_end(args);
}

void song_clear_load_error() { load_error[0] = '\0'; }

const char* song_load_error_text() { return load_error; }

}  // namespace traklet_internal
