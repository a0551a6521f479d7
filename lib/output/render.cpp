// Offline rendering: the blocks song_play would stream, handed to the caller instead of a
// device. The same engine reset, buffers and block renderer as streaming, so the bytes match.
#include <cstdlib>
#include <cstring>
#include <new>

#include "output/output.h"
#include "output/status.h"
#include "traklet.h"

namespace traklet_internal {

// The ring block whose frames are being handed out and how many of them are gone; a new
// block is rendered only once the previous one is used up.
static int32_t render_block = 0;
static int32_t render_handed = 0;  // 0..block_samples
// The ring song_render_start allocated. song_stop frees the ring, and song_play cannot
// leave a ring without a device, so a matching ring and no device mean an offline render.
static const int16_t* render_ring = nullptr;

static bool rendering(const Module* song) {
    return song != nullptr && song == playing_module && output_device == nullptr &&
           render_ring != nullptr && output_buffer == render_ring && mix_buffer != nullptr &&
           block_status != nullptr;
}

extern "C" TRAKLET_API bool song_render_start(Module* song) {
    if (song == nullptr) return false;
    // A streaming song keeps the engine; the caller stops it first.
    if (output_device != nullptr || streaming_thread.joinable()) return false;
    // Releases an earlier offline render, or what a failed song_play left behind.
    song_stop(song);

    output_compute_sizes();
    output_reset_engine(song);
    playing_module = song;
    block_status = new (std::nothrow) BlockStatus[output_block_count()]{};
    if (block_status == nullptr) {
        song_stop(song);
        return false;
    }
    if (!output_allocate_buffers()) {
        song_stop(song);
        render_ring = nullptr;
        return false;
    }

    render_ring = output_buffer;
    render_block = 0;
    render_handed = block_samples;  // nothing rendered yet
    return true;
}

extern "C" TRAKLET_API int32_t song_render(Module* song, int16_t* out, int32_t frames, RenderStatus* status) {
    if (!rendering(song) || out == nullptr || frames <= 0) return 0;
    int32_t written = 0;
    while (written < frames) {
        if (render_handed == block_samples) {
            render_block = fill_block;
            output_render_block();
            render_handed = 0;
        }
        int32_t count = block_samples - render_handed;
        if (count > frames - written) count = frames - written;
        const int16_t* from =
            output_buffer + (static_cast<ptrdiff_t>(render_block) * block_samples + render_handed) * 2;
        memcpy(out + static_cast<ptrdiff_t>(written) * 2, from, static_cast<size_t>(count) * 4);
        written += count;
        render_handed += count;
    }
    if (status != nullptr) {
        const BlockStatus& entry = block_status[render_block];
        status->order = entry.order.load(std::memory_order_relaxed);
        status->row = entry.row.load(std::memory_order_relaxed);
        status->time_ms = entry.time_ms.load(std::memory_order_relaxed);
    }
    return written;
}

}  // namespace traklet_internal
