// Offline rendering: the blocks song_play would stream, handed to the caller instead of a
// device. The same engine reset, buffers and block renderer as streaming, so the bytes match.
// Each song renders on its own engine: renders of different songs are independent, on one
// thread or several, and of a song that streams.
#include <cstdlib>
#include <cstring>

#include "output/output.h"
#include "output/status.h"

namespace traklet_internal {

static bool rendering(const Module* song) {
    return song != nullptr && song->engine != nullptr &&
           song->engine->output->mode == OutputMode::offline;
}

bool output_render_start(Module* song) {
    if (song->engine != nullptr) {
        // A streaming song keeps its engine; the caller stops it first.
        if (song->engine->output->mode == OutputMode::streaming) return false;
        output_engine_free(song->engine);  // an earlier render of this song
    }

    Engine* engine = output_engine_create(song);
    if (engine == nullptr) return false;
    output_engine_reset(engine);
    OutputState* output = engine->output;
    if (!output_allocate_buffers(engine, 1)) {
        output_engine_free(engine);
        return false;
    }
    output->mode = OutputMode::offline;
    output->render_block = 0;
    output->render_frames = engine->block_frames;
    output->render_handed = engine->block_frames;  // nothing rendered yet
    return true;
}

namespace {

// Hands out up to `frames` frames of the started render, block by block, through
// `copy(to_frame, block_frame, count)`, and fills `status`. Returns the frames handed out.
template <typename Copy>
int32_t hand_out(Module* song, int32_t frames, RenderStatus* status, Copy copy) {
    Engine* engine = song->engine;
    OutputState* output = engine->output;
    int32_t written = 0;
    while (written < frames) {
        if (output->render_handed == output->render_frames) {
            if (output->render_frames < engine->block_frames) break;  // the song has finished
            // Every frame of the block is out: so are its events, before the next block's.
            output_publish_events(output, output->render_block, INT64_MAX, &output->render_published);
            output->render_block = output->fill_block;
            output->render_frames = output_render_block(engine);
            output->render_handed = 0;
            output->render_published = 0;
            continue;
        }
        int32_t count = output->render_frames - output->render_handed;
        if (count > frames - written) count = frames - written;
        const ptrdiff_t from =
            static_cast<ptrdiff_t>(output->render_block) * engine->block_frames + output->render_handed;
        copy(static_cast<ptrdiff_t>(written), from, count);
        written += count;
        output->render_handed += count;
    }
    const bool all = engine->finished && output->render_handed == output->render_frames;
    if (output->render_frames > 0 || all) {
        // The events of the frames handed out; at the end, the end's own.
        const int64_t handed = output->block_events[output->render_block].first_frame + output->render_handed;
        output_publish_events(output, output->render_block, all ? INT64_MAX : handed, &output->render_published);
    }
    if (all) output->render_finished.store(1, std::memory_order_relaxed);
    if (status != nullptr) {
        const BlockStatus& entry = output->status[output->render_block];
        status->order = entry.order.load(std::memory_order_relaxed);
        status->row = entry.row.load(std::memory_order_relaxed);
        status->time_ms = entry.time_ms.load(std::memory_order_relaxed);
    }
    return written;
}

}  // namespace

int32_t output_render(Module* song, int16_t* out, int32_t frames, RenderStatus* status) {
    if (!rendering(song)) return 0;
    const int16_t* ring = song->engine->output->ring;
    return hand_out(song, frames, status, [&](ptrdiff_t to, ptrdiff_t from, int32_t count) {
        memcpy(out + to * 2, ring + from * 2, static_cast<size_t>(count) * 4);
    });
}

int32_t output_render_float(Module* song, float* out, int32_t frames, RenderStatus* status) {
    if (!rendering(song)) return 0;
    const OutputState* output = song->engine->output;
    return hand_out(song, frames, status, [&](ptrdiff_t to, ptrdiff_t from, int32_t count) {
        // The mix is on the 16-bit scale; a power of two makes full scale 1.0 exactly.
        const float* mix = output->mix_buffer + from * 2;
        float* into = out + to * 2;
        for (int32_t i = 0; i < count * 2; i++) into[i] = mix[i] * (1.0f / 32768.0f);
    });
}

}  // namespace traklet_internal
