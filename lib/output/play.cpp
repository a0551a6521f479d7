// Starting and stopping a song's play on the device: song_play and song_stop.
#include "output/device.h"
#include "output/output.h"

namespace traklet_internal {

void output_stop_streaming() {
    Engine* engine = streaming_engine.load();
    if (engine != nullptr) output_engine_free(engine);
}

void output_stop(Module* song) {
    // Only the song's own play or render stops; whatever another song plays goes on.
    if (song->engine != nullptr) output_engine_free(song->engine);
}

bool output_start_streaming(Module* song) {
    output_set_play_error("%s", "");
    if (song == nullptr) {
        output_set_play_error("no song");
        return false;
    }
    // Whatever streams stops, unless this song takes over its device; an offline render of
    // this song ends.
    Engine* kept = output_device_to_keep(song);
    if (kept == nullptr) output_stop_streaming();
    if (song->engine != nullptr) output_engine_free(song->engine);

    // No exceptions from the library: a failed allocation is a failed start.
    Engine* engine = output_engine_create(song);
    if (engine == nullptr) {
        output_set_play_error("out of memory");
        return false;
    }
    output_engine_reset(engine);
    OutputState* output = engine->output;
    output->mode = OutputMode::streaming;
    if (kept != nullptr) return output_continue_device(engine, kept);
    streaming_engine.store(engine);

    output->device = output_device_open(engine->rate);
    if (output->device == nullptr) {
        output_engine_free(engine);  // nothing of the play stays; the backend said why
        return false;
    }

    output->seek.engine = seek_engine_create(engine);
    if (output->seek.engine == nullptr || !output_allocate_buffers(engine, kBlockCount)) {
        output_stop(song);
        output_set_play_error("out of memory");
        return false;
    }

    // Prefill: every block once, on this thread; the song's first ticks run here.
    do {
        output_render_block(engine);
    } while (output->fill_block != 0);

    const uint32_t ring_bytes = static_cast<uint32_t>(kBlockCount * engine->block_frames) * 4;
    if (!output_device_start(output->device, output->ring, ring_bytes)) {
        output_stop(song);
        return false;  // the backend said why
    }
    return output_start_thread(engine);
}

}  // namespace traklet_internal
