// Public calls: file callbacks, loading and freeing songs.
#include "output/output.h"
#include "song/load.h"
#include "song/load_error.h"
#include "stream/stream.h"
#include "traklet.h"

namespace traklet_internal {

extern "C" TRAKLET_API void set_file_callbacks(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                                               FileSeekCallback seek, FileTellCallback tell) {
    stream_set_callbacks(open, close, read, seek, tell);
}

extern "C" TRAKLET_API Module* song_load(const char* path, SampleLoader sample_loader) {
    return song_read_path(path, sample_loader);
}

extern "C" TRAKLET_API Module* song_load_io(const TrakletIo* io, void* user, const char* name,
                                            SampleLoader sample_loader) {
    return song_read_io(io, user, name, sample_loader);
}

extern "C" TRAKLET_API Module* song_load_memory(const void* data, size_t size, SampleLoader sample_loader) {
    return song_read_memory(data, size, sample_loader);
}

extern "C" TRAKLET_API const char* song_load_error(void) { return song_load_error_text(); }

extern "C" TRAKLET_API bool song_free(Module* song) {
    if (song == nullptr) return false;
    // A song that plays or renders is stopped first (waiting for the block being rendered);
    // freeing an idle song leaves whatever else plays alone.
    output_stop(song);
    song_release(song);
    return true;
}

}  // namespace traklet_internal
