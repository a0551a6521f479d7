#include <cstdlib>

#include "song/load_error.h"
#include "song/module.h"
#include "stream/stream.h"
#include "traklet.h"

namespace traklet_internal {

extern "C" TRAKLET_API Module* song_load(const char* path, SampleLoader sample_loader) {
    song_clear_load_error();
    Module* song = static_cast<Module*>(calloc(1, sizeof(Module)));
    if (!song) {
        song_set_load_error("out of memory");
        return nullptr;
    }
    Stream* stream = stream_open(path);
    if (!stream) {
        song_set_load_error(file_callbacks_installed() ? "cannot open the file" : "no file callbacks installed");
        free(song);
        return nullptr;
    }
    song->sample_loader = sample_loader;
    song->repeat = -1;
    const bool ok = xm_read(song, stream);
    stream_close(stream);
    if (ok) return song;
    song_free(song);
    return nullptr;
}

// Also releases a song that a failed load left half built: records not yet allocated are
// null, so every free below is safe on them.
extern "C" TRAKLET_API bool song_free(Module* song) {
    if (!song) return false;
    // A song that plays or renders is stopped first (song_stop waits for the block being
    // rendered); freeing an idle song leaves whatever else plays alone.
    if (song->engine != nullptr) song_stop(song);
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrument_count; ++i) {
            Instrument& instrument = song->instruments[i];
            // Null before the instrument was read; the song's own slots when it has no samples.
            if (instrument.samples == nullptr || instrument.samples == song->placeholder_slots) continue;
            for (int32_t j = 0; j < instrument.sample_count && j < kMaxSamplesPerInstrument; ++j) {
                Sample* sample = instrument.samples[j];
                if (!sample) continue;
                free(sample->data);
                free(sample);
            }
            free(instrument.samples);
        }
        free(song->instruments);
    }
    if (song->patterns) {
        for (int32_t i = 0; i < song->pattern_count; ++i)
            if (song->patterns[i].cells != empty_pattern_cells) free(song->patterns[i].cells);
        free(song->patterns);
    }
    free(song);
    return true;
}

}  // namespace traklet_internal
