// Internal: the reason of the last refused song_load on this thread (song_load_error).
#pragma once

namespace traklet_internal {

// Records a short English phrase (printf-style) as the reason; every refusal sets one.
void song_set_load_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Empties the reason: a load starting, or a successful one.
void song_clear_load_error();
const char* song_load_error_text();

}  // namespace traklet_internal
