// traklet.h: TRAKLET, an XM module ("Extended Module: " file) player library.
//
// This header is all an application includes. It declares an opaque song type, the
// callback types the application supplies, and the calls below; it needs nothing but
// <cstdint>.
//
// USING IT
//   1. Install the five file callbacks (set_file_callbacks): the library never opens a
//      file by itself, so songs may come from disk, memory or an archive.
//   2. song_load a song.
//   3. Either song_play it to the sound card (a streaming thread of the library's own
//      keeps the device fed) and poll song_get_order / song_get_row / song_get_time,
//      or render it offline with song_render_start and song_render: the same bytes,
//      without a device or a thread.
//   4. song_free it.
//
//      set_file_callbacks(my_open, my_close, my_read, my_seek, my_tell);
//      Module* song = song_load("song.xm", nullptr);
//      if (song != nullptr && song_render_start(song)) {
//          int16_t pcm[2 * 4096];
//          song_render(song, pcm, 4096, nullptr);   // 4096 stereo frames, left first
//      }
//      song_free(song);
//
// OUTPUT
//   16-bit signed stereo at 44100 Hz, left sample first, in the machine's byte order.
//
// THREADS
//   Call the library from one thread at a time (song_load_error is kept per thread).
//   One song plays or renders at a time: starting another stops the first.
//
// LINKING
//   find_package(traklet) and target traklet::traklet, pkg-config traklet, or the
//   source tree through add_subdirectory. The calls have C linkage (unmangled names);
//   every other symbol of the library is hidden or internal.
#pragma once
#include <cstdint>

#if defined(_WIN32) && defined(TRAKLET_SHARED)
#if defined(TRAKLET_BUILDING)
#define TRAKLET_API __declspec(dllexport)
#else
#define TRAKLET_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && !defined(_WIN32)
#define TRAKLET_API __attribute__((visibility("default")))
#else
#define TRAKLET_API
#endif

// A loaded song. Opaque: only pointers from song_load are used.
struct Module;

// File callbacks. `name` is the path given to song_load.
typedef void* (*FileOpenCallback)(const char* name);  // a handle, or null: cannot open
typedef void (*FileCloseCallback)(void* handle);
// Reads up to `count` bytes into `buffer`; returns the bytes placed (0 at the end).
typedef int32_t (*FileReadCallback)(void* buffer, int32_t count, void* handle);
// Moves to `offset` from the start (mode 0), the current position (1) or the end (2).
typedef void (*FileSeekCallback)(void* handle, int32_t offset, int8_t mode);
// The current position in bytes from the start.
typedef int32_t (*FileTellCallback)(void* handle);

// Supplies plain signed PCM (8-bit, or 16-bit little-endian) in place of the file's
// delta-coded sample data: `buffer` holds 2 * length + 16 zeroed bytes, of which
// `byte_count` are to be filled, for sample `sample_index` of instrument
// `instrument_index` (both from 0). `bits` is 8 or 16 as the file declares. A 4-bit ADPCM
// sample is asked for as 8-bit values; a stereo sample for its left channel's values, then
// its right channel's (the buffer then holds 4 * length + 16), and loads as their mean.
typedef void (*SampleLoader)(uint8_t* buffer, int32_t byte_count, int32_t bits,
                             int32_t instrument_index, int32_t sample_index);

// Where an offline render stands (song_render).
struct RenderStatus {
    int32_t order;     // order of the block just rendered, 0..255 (low 8 bits)
    int32_t row;       // row after that block, 0..255 (low 8 bits)
    uint32_t time_ms;  // play time after that block, as song_get_time counts it
};

// What song_get_info tells about a loaded song.
struct SongInfo {
    const char* name;          // song name as stored, up to 20 bytes; lives as long as the song
    const char* tracker_name;  // program that wrote the file, up to 20 bytes; likewise
    int32_t channels;          // pattern columns, 0..32
    int32_t length;            // order positions played, 0..256
    int32_t patterns;          // patterns held (at least those the orders name)
    int32_t instruments;       // 0..128 in a well-formed file
    bool linear_frequencies;   // linear frequency table; false: Amiga periods
    uint16_t version;          // the file's format version word: 0x0104, or the older 0x0102 or
                               // 0x0103 (headers first, then patterns, then sample data)
};

#ifdef __cplusplus
extern "C" {
#endif

// set_file_callbacks: installs the callbacks every later song_load reads through.
// Give all five, or all five null to remove them (any other mix removes them too).
// Not while a song loads.
TRAKLET_API void set_file_callbacks(FileOpenCallback open, FileCloseCallback close,
                                    FileReadCallback read, FileSeekCallback seek,
                                    FileTellCallback tell);

// song_load: opens `path` through the file callbacks, reads the whole song and closes it.
// Returns the song, or null when there are no callbacks, the file cannot be opened, is
// not an XM module or memory runs out (everything allocated is released). `sample_loader`
// may be null: the file's own sample data are used.
TRAKLET_API Module* song_load(const char* path, SampleLoader sample_loader);

// song_load_error: why the last song_load on this thread failed, a short English phrase
// with the numbers involved ("no XM signature", "40 channels (at most 32)", "out of
// memory", ...). Empty after a successful load. Valid until the next song_load on this
// thread.
TRAKLET_API const char* song_load_error(void);

// song_free: stops the song's playback or render if it has one, then releases the song;
// whatever another song plays goes on. False for null.
TRAKLET_API bool song_free(Module* song);

// song_play: streams the song from its beginning to the default output device, stopping
// whatever played or rendered before. Returns at once; a thread of the library's own
// keeps the device fed until song_stop or song_free. False for null, without file
// callbacks, when there is no device (also in a build without one) or memory runs out.
TRAKLET_API bool song_play(Module* song);

// song_play_error: why the last song_play on this thread failed, in the device layer's
// own words where the device refused (e.g. "ALSA 'default': No such file or directory").
// Empty after a success. Valid until the next song_play on this thread.
TRAKLET_API const char* song_play_error(void);

// song_stop: ends the song's offline render when it has one; otherwise stops whatever
// streams and releases the output buffers. False only for null.
TRAKLET_API bool song_stop(Module* song);

// song_get_order, song_get_row, song_get_time: the position of the block being heard
// (order 0..255, row 0..255, play time in milliseconds). 0 when idle or for null. A song
// rendering offline reports its render's block; any other song reports the streaming output.
TRAKLET_API int32_t song_get_order(Module* song);
TRAKLET_API int32_t song_get_row(Module* song);
TRAKLET_API uint32_t song_get_time(Module* song);
// True when the device playing stopped taking sound for good (the sound server went away):
// the position then stands still until song_stop. False when idle, for null, and on
// platforms that cannot tell.
TRAKLET_API bool song_device_lost(Module* song);

// song_render_start: puts the song at its start for song_render: the exact stream
// song_play would send to the device, block for block, without device or thread. Each
// song renders on an engine of its own: different songs may render at the same time, on
// different threads, while another streams; one song is used by one thread at a time.
// False for null, while this song streams (its playback is left alone) or when memory
// runs out. song_stop or song_free ends the render and frees its buffers.
TRAKLET_API bool song_render_start(Module* song);

// song_render: writes `frames` stereo frames (left first) of the started song into `out`
// (2 * frames values) and returns how many were written: `frames`; fewer when the song
// finishes within them (song_set_repeat); 0 once it has finished, or when `song` is not
// being rendered, `out` is null or frames <= 0. Blocks are rendered whole and
// handed out across calls, so any split of the frames gives the same bytes. `status`
// (may be null) receives the position of the block the last written frame belongs to.
TRAKLET_API int32_t song_render(Module* song, int16_t* out, int32_t frames,
                                RenderStatus* status);

// --- About a song -------------------------------------------------------------------

// Fills `info` for a loaded song, at any time (also while it plays). False for null.
TRAKLET_API bool song_get_info(const Module* song, SongInfo* info);
// Name of instrument 0..instruments-1 (cell instrument number - 1), as stored, up to 22
// bytes; null for a null song or an index out of range. Any time.
TRAKLET_API const char* song_get_instrument_name(const Module* song, int32_t instrument);

// Length of one pass through the song: up to the first row where it starts to repeat (the
// row whose order was chosen by the row before it - jump, break or the wrap after the last
// order - and was played already, or lies at or before the last order when the song leaves
// it), or up to a row whose F00 sets the speed to 0 (the song's way of saying "stop
// here"). The sequencer runs alone on an engine of its own, so this may be called at any
// time, also while the song plays or renders, without effect on them. Equal, to the frame,
// to what a render with song_set_repeat(song, 0) gives. -1 for null, when memory runs
// out, or for a song that neither repeats nor stops within 60 minutes.
TRAKLET_API int64_t song_duration_frames(const Module* song);
// The same in milliseconds, truncated; -1 where song_duration_frames gives -1.
TRAKLET_API int64_t song_duration_ms(const Module* song);

// --- Playing a song once or a number of times ----------------------------------------

// How many times the song repeats before it ends: -1 without end (the default), 0 plays it
// once through, n plays it n more times; with a count set, a row whose F00 sets the speed
// to 0 ends the song too. At the end (the repeat row of the last pass) the
// output becomes silence at once, the time stops, and song_is_finished reports it. Takes
// effect on the next song_play or song_render_start, and at once on a song playing or
// rendering (a pass already past the new count ends at its next repeat). False for null
// or a count below -1 (nothing changes).
TRAKLET_API bool song_set_repeat(Module* song, int32_t repeat);
// True once the song's last pass has ended: offline, when song_render has rendered the end
// (it then returns fewer frames than asked, and 0 afterwards); streaming, when the block
// being heard is past the end. False for null, and for a song neither playing nor rendering.
TRAKLET_API bool song_is_finished(Module* song);

// --- Moving and pausing -------------------------------------------------------------

// Moves a playing or rendering song so that it goes on as a play from its start would:
// sequencer, tempo, global volume, envelopes and voices exactly as they are there. The
// place is the start of the 20 ms block holding the target (`ms` of song time, or the first
// tick of row `row` of order position `order` as a play from the start first reaches it
// within its first pass), so from there on the bytes equal those of a straight play. A song
// streaming is moved by its streaming thread, which renders again everything after the block
// being heard (heard within about 20 ms plus the device's latency). A render goes on with
// the next song_render. Set-finetune's changes to the song's samples stay as they are.
// False for null, a song neither playing nor rendering, a negative `ms`, or a row the first
// pass does not reach.
TRAKLET_API bool song_seek_ms(Module* song, int64_t ms);
TRAKLET_API bool song_seek_order(Module* song, int32_t order, int32_t row);
// Pauses the streaming song: the device takes no more audio and the status time stops.
// song_resume goes on exactly where it stopped. True for the streaming song (also when it
// already was paused or playing), false for null or any other song.
TRAKLET_API bool song_pause(Module* song);
TRAKLET_API bool song_resume(Module* song);
TRAKLET_API bool song_is_paused(Module* song);

#ifdef __cplusplus
}
#endif
