/*
 * Builds a Module from a path, io calls or a block of memory, and frees one. Each entry point
 * clears the load error, opens a stream over its source and hands it to load_from, which picks a
 * reader by the first bytes and closes the stream whether or not the read succeeds. A song that
 * fails part way goes through song_release, which tells what was allocated by the pointers that
 * are not null.
 */
#include <cstdint>
#include <cstdlib>

#include "song/load.h"

#include "song/load_error.h"
#include "song/module.h"
#include "song/readers.h"
#include "stream/stream.h"

namespace traklet_internal {

namespace {

// Numbers the song's samples for the tables a play keeps of them; a sample that several
// instruments share gets one number.
void number_samples(Module* song) {
    // Numbers start at 1 because a play_index of 0 marks a sample not numbered yet; that test is
    // what skips a shared sample the second time.
    int32_t next = 1;
    for (int32_t i = 0; i < song->instrument_count && song->instruments != nullptr; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int32_t j = 0; j < instrument.sample_count && j < kMaxSamplesPerInstrument; ++j) {
            Sample* sample = instrument.samples[j];
            if (sample != nullptr && sample != &song->placeholder_sample && sample->play_index == 0)
                sample->play_index = static_cast<uint32_t>(next++);
        }
    }
    // One above the highest number, leaving room for index 0: three distinct samples get 1 to 3
    // and sample_slots is 4.
    song->sample_slots = next;
}

// Reads a whole song from an open stream, which it closes; null after recording why.
Module* load_from(Stream* stream, SampleLoader sample_loader) {
    // Must be zeroed: song_release depends on null pointers when a reader stops early.
    Module* song = static_cast<Module*>(calloc(1, sizeof(Module)));
    if (!song) {
        stream_close(stream);
        song_set_load_error("out of memory");
        return nullptr;
    }
    song->sample_loader = sample_loader;
    song->repeat = -1;
    for (float& volume : song->channel_volume) volume = 1.0f;
    song->tempo_factor = 1.0;
    uint8_t head[kProbeBytes];
    int32_t got = stream_read(head, kProbeBytes, stream);
    if (got < 0) got = 0;
    // The probe has already moved the stream on, so a reader must seek to its own starting point.
    const bool ok = song_find_reader(head, got).read(song, stream);
    stream_close(stream);
    if (ok) {
        number_samples(song);
        // Only valid after the read, since the reader fills in the rules.
        song->stereo_separation = song->rules.stereo_separation;
        return song;
    }
    song_release(song);
    return nullptr;
}

}  // namespace

Module* song_read_path(const char* path, SampleLoader sample_loader) {
    song_clear_load_error();
    Stream* stream = stream_open(path);
    if (!stream) {
        song_set_load_error(file_callbacks_installed() ? "cannot open the file" : "no file callbacks installed");
        return nullptr;
    }
    return load_from(stream, sample_loader);
}

Module* song_read_io(const TrakletIo* io, void* user, const char* name, SampleLoader sample_loader) {
    song_clear_load_error();
    if (!stream_io_complete(io)) {
        song_set_load_error("incomplete io: all five calls are needed");
        return nullptr;
    }
    Stream* stream = stream_open_io(io, user, name);
    if (!stream) {
        song_set_load_error("cannot open the file");
        return nullptr;
    }
    return load_from(stream, sample_loader);
}

Module* song_read_memory(const void* data, size_t size, SampleLoader sample_loader) {
    song_clear_load_error();
    if (data == nullptr && size != 0) {
        song_set_load_error("no data");
        return nullptr;
    }
    // Stream positions are 32-bit.
    if (size > static_cast<size_t>(INT32_MAX)) {
        song_set_load_error("%llu bytes (at most %d)", static_cast<unsigned long long>(size), INT32_MAX);
        return nullptr;
    }
    // This record lives on the stack, which works because load_from closes the stream before
    // returning.
    MemoryFile file = {static_cast<const uint8_t*>(data), static_cast<int32_t>(size), 0};
    Stream* stream = stream_open_io(&stream_memory_io, &file, "");
    if (!stream) {
        song_set_load_error("out of memory");
        return nullptr;
    }
    return load_from(stream, sample_loader);
}

void song_release(Module* song) {
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrument_count; ++i) {
            Instrument& instrument = song->instruments[i];
            // Null before the instrument was read; the song's own slots when it has no samples.
            if (instrument.samples == nullptr || instrument.samples == song->placeholder_slots) continue;
            // Stops at sample_count because the MOD reader points the later slots at the
            // placeholder inside the Module, which is no heap block of its own.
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
        // Patterns sharing empty_pattern_cells do not own them.
        for (int32_t i = 0; i < song->pattern_count; ++i)
            if (song->patterns[i].cells != empty_pattern_cells) free(song->patterns[i].cells);
        free(song->patterns);
    }
    free(song);
}

}  // namespace traklet_internal
