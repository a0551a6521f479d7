// Public calls: offline rendering.
#include "output/output.h"
#include "traklet.h"

namespace traklet_internal {

// Only null is refused here; whether rendering can start is decided by output_render_start.
extern "C" TRAKLET_API bool song_render_start(Module* song) {
    if (song == nullptr) return false;
    return output_render_start(song);
}

// Bad arguments return 0 before status is touched, so a caller that reads status afterwards must
// have initialised it.
extern "C" TRAKLET_API int32_t song_render(Module* song, int16_t* out, int32_t frames, RenderStatus* status) {
    if (song == nullptr || out == nullptr || frames <= 0) return 0;
    return output_render(song, out, frames, status);
}

// Applies the same checks as song_render, with the same untouched status on an early 0.
extern "C" TRAKLET_API int32_t song_render_float(Module* song, float* out, int32_t frames,
                                                 RenderStatus* status) {
    if (song == nullptr || out == nullptr || frames <= 0) return 0;
    return output_render_float(song, out, frames, status);
}

}  // namespace traklet_internal
