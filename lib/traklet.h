// traklet.h: TRAKLET, a tracker module player library (XM today).
//
// This header is all an application includes, from C (C11) or C++. It declares an opaque
// song type, the callback types the application supplies, and the calls below; it needs
// nothing but <stdint.h>, <stddef.h> and, in C, <stdbool.h>.
//
// USING IT
//   1. The library never opens a file by itself, so songs may come from disk, memory or an
//      archive: load a song from a buffer (song_load_memory), through callbacks given with
//      the load (song_load_io), or through five callbacks installed for the whole process
//      (set_file_callbacks, then song_load).
//   2. Optionally choose its output rate (song_set_rate).
//   3. Either song_play it to the sound card (a streaming thread of the library's own
//      keeps the device fed) and poll song_get_order / song_get_row / song_get_time,
//      or render it offline with song_render_start and song_render: the same bytes,
//      without a device or a thread.
//   4. song_free it.
//
//      set_file_callbacks(my_open, my_close, my_read, my_seek, my_tell);
//      Module* song = song_load("song.xm", NULL);
//      if (song != NULL && song_render_start(song)) {
//          int16_t pcm[2 * 4096];
//          song_render(song, pcm, 4096, NULL);   // 4096 stereo frames, left first
//      }
//      song_free(song);
//
// OUTPUT
//   Stereo, left sample first, at the song's rate (TRAKLET_RATE_DEFAULT unless song_set_rate
//   chose another, TRAKLET_RATE_MIN..TRAKLET_RATE_MAX): 16-bit signed in the machine's byte order (song_render, and
//   what song_play sends to the device), or 32-bit float (song_render_float: the same mix
//   before its conversion to 16 bits, full scale 1.0, not clipped). Every rate follows the
//   same formulas: 20 ms blocks rounded up to a multiple of 4 frames (traklet_block_frames),
//   ticks of 2.5 / BPM seconds, volume ramps of rate * 128 / 44100 frames.
//
// THREADS
//   Songs share no state: different songs may load, render and stream at the same time on
//   different threads, each giving the bytes it gives alone. At most one song streams:
//   song_play stops the song that streamed before. Starting and ending (song_play,
//   song_render_start, song_stop, song_free) and, for a render, song_render and its seeks
//   are made by one thread at a time for a song. While a song plays or renders, any other
//   thread may meanwhile call song_get_order, song_get_row, song_get_time, song_get_info,
//   song_get_instrument_name, song_is_finished, song_is_paused, song_duration_frames,
//   song_duration_ms, song_take_events, song_get_channel_state, song_set_channel_volume,
//   song_set_tempo_factor, song_set_stereo_separation, song_get_stereo_separation and
//   song_queue_jump, and for the streaming song song_pause, song_resume, song_seek_ms and
//   song_seek_order: the library's streaming thread never waits for them;
//   song_play_priority may be called from any thread at any time.
//   song_load_error and song_play_error are kept per thread;
//   set_file_callbacks must not run while a song loads through it.
//
// LINKING
//   find_package(traklet) and target traklet::traklet, pkg-config traklet, or the
//   source tree through add_subdirectory. The calls have C linkage (unmangled names);
//   every other symbol of the library is hidden or internal. The library is C++: a C
//   program links it with the C++ runtime (pkg-config and CMake's target say so).
#ifndef TRAKLET_H
#define TRAKLET_H
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

// The version of this header; traklet_version() tells the library's.
#define TRAKLET_VERSION_MAJOR 0
#define TRAKLET_VERSION_MINOR 10
#define TRAKLET_VERSION_PATCH 0
#define TRAKLET_VERSION_STRING "0.10.0"
// One number that grows with every version: major * 10000 + minor * 100 + patch.
#define TRAKLET_VERSION (TRAKLET_VERSION_MAJOR * 10000 + TRAKLET_VERSION_MINOR * 100 + TRAKLET_VERSION_PATCH)

// Output rates the library renders at, in frames per second.
#define TRAKLET_RATE_MIN 8000
#define TRAKLET_RATE_MAX 192000
#define TRAKLET_RATE_DEFAULT 44100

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
typedef struct Module Module;

// Where a FileSeekCallback or TrakletIo seek counts its offset from.
enum TrakletSeekOrigin {
    TRAKLET_SEEK_SET = 0,  // the start of the file
    TRAKLET_SEEK_CUR = 1,  // the current position
    TRAKLET_SEEK_END = 2,  // the end of the file
};

// File callbacks. `name` is the path given to song_load.
typedef void* (*FileOpenCallback)(const char* name);  // a handle, or null: cannot open
typedef void (*FileCloseCallback)(void* handle);
// Reads up to `count` bytes into `buffer`; returns the bytes placed (0 at the end).
typedef int32_t (*FileReadCallback)(void* buffer, int32_t count, void* handle);
// Moves to `offset` from where `mode` says (a TrakletSeekOrigin).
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

// Callbacks for one load (song_load_io), each given the `user` pointer of that load, so
// that no process-wide state is needed and loads may run on several threads at once.
typedef struct TrakletIo {
    void* (*open)(void* user, const char* name);  // a handle, or null: cannot open
    void (*close)(void* user, void* handle);
    // Reads up to `count` bytes into `buffer`; returns the bytes placed (0 at the end).
    int32_t (*read)(void* user, void* handle, void* buffer, int32_t count);
    // Moves to `offset` from where `mode` says (a TrakletSeekOrigin).
    void (*seek)(void* user, void* handle, int32_t offset, int8_t mode);
    int32_t (*tell)(void* user, void* handle);  // the current position in bytes from the start
} TrakletIo;

// Where an offline render stands (song_render).
typedef struct RenderStatus {
    int32_t order;     // order of the block just rendered, 0..255 (low 8 bits)
    int32_t row;       // row after that block, 0..255 (low 8 bits)
    uint32_t time_ms;  // play time after that block, as song_get_time counts it
} RenderStatus;

// Something the music did, stamped with the output frame where it is heard (song_take_events).
typedef enum SongEventKind {
    SONG_EVENT_ROW = 1,    // a row starts: its first tick
    SONG_EVENT_ORDER = 2,  // the order position changes (jump, break, end of a pattern; also at
                           // the start and where a seek lands, with the position there)
    SONG_EVENT_LOOP = 3,   // a pass ends and the song repeats: the row that starts the repeat
    SONG_EVENT_END = 4,    // the song ends (song_set_repeat reached): the last row played
} SongEventKind;
typedef struct SongEvent {
    int32_t kind;   // a SongEventKind
    int32_t order;  // order position, 0..255
    int32_t row;    // row, 0-based
    int64_t frame;  // output frames at the song's rate from the start of the play or render,
                    // or from where the last seek landed
} SongEvent;

// What song_get_channel_state tells about one channel, for the block being heard
// (streaming) or the block song_render last handed out (offline).
typedef struct ChannelState {
    int32_t note;         // 0 none, 1..96 the last note played on the channel
    int32_t instrument;   // 0 none, 1..128
    int32_t volume;       // 0..64 as the voice update last applied it (set-volume can store more)
    int32_t panning;      // 0..255 as the voice update last applied it (stereo separation included)
    float level_left;     // peak of the channel's own sound in the block on each side,
    float level_right;    // 1.0 = full 16-bit scale: the louder of its note and the note
                          // fading out, each exact; their sum may differ where they overlap
} ChannelState;

// The file formats a song is read from (SongInfo::format).
typedef enum TrakletFormat {
    TRAKLET_FORMAT_XM = 1,   // "Extended Module: " files
    TRAKLET_FORMAT_MOD = 2,  // ProTracker-family, multichannel and 15-sample Soundtracker MODs
} TrakletFormat;

// What song_get_info tells about a loaded song.
typedef struct SongInfo {
    const char* name;          // song name as stored, up to 20 bytes; lives as long as the song
    const char* tracker_name;  // program that wrote the file, up to 20 bytes; likewise
    int32_t channels;          // pattern columns, 0..32
    int32_t length;            // order positions played, 0..256
    int32_t patterns;          // patterns held (at least those the orders name)
    int32_t instruments;       // 0..128 in a well-formed file
    bool linear_frequencies;   // linear frequency table; false: Amiga periods
    uint16_t version;          // the file's format version word: 0x0104, or the older 0x0102 or
                               // 0x0103 (headers first, then patterns, then sample data)
    int32_t format;            // a TrakletFormat
    const char* format_name;   // the format's short name, e.g. "XM"; static
    const char* tracker;       // the program that wrote the file, by its own name where the
                               // file tells it (e.g. "FastTracker 2"), else the stored text;
                               // lives as long as the song
} SongInfo;

#ifdef __cplusplus
extern "C" {
#endif

// traklet_version: the version of the library linked, as TRAKLET_VERSION_STRING gives it
// for the header (e.g. "0.10.0"). Static; any thread.
TRAKLET_API const char* traklet_version(void);

// traklet_block_frames: the frames of one block at `rate`: 20 ms rounded up to a multiple
// of 4 frames (884 at 44100 Hz, 960 at 48000 Hz). A render, a streaming ring and the
// status all move by whole blocks; a host that hands out one block per buffer asks for
// this many. 0 for a rate outside TRAKLET_RATE_MIN..TRAKLET_RATE_MAX.
TRAKLET_API int32_t traklet_block_frames(int32_t rate);

// set_file_callbacks: installs the callbacks every later song_load reads through.
// Give all five, or all five null to remove them (any other mix removes them too).
// Not while a song loads.
TRAKLET_API void set_file_callbacks(FileOpenCallback open, FileCloseCallback close,
                                    FileReadCallback read, FileSeekCallback seek,
                                    FileTellCallback tell);

// song_load: opens `path` through the file callbacks, reads the whole song and closes it.
// Returns the song, or null when there are no callbacks, the file cannot be opened, is
// not an XM or MOD module or memory runs out (everything allocated is released). `sample_loader`
// may be null: the file's own sample data are used.
TRAKLET_API Module* song_load(const char* path, SampleLoader sample_loader);

// song_load_io: the same load through `io` (all five calls set), which gets `user` with
// every call; `name` is handed to io->open. Nothing process-wide is used: loads on
// different threads may run at once.
TRAKLET_API Module* song_load_io(const TrakletIo* io, void* user, const char* name,
                                 SampleLoader sample_loader);

// song_load_memory: the same load from `size` bytes at `data` (at most 2^31 - 1), which
// are only read during the call. No callbacks are needed.
TRAKLET_API Module* song_load_memory(const void* data, size_t size, SampleLoader sample_loader);

// song_load_error: why the last song_load (or song_load_io, song_load_memory) on this thread failed, a short English phrase
// with the numbers involved ("no XM signature", "40 channels (at most 32)", "out of
// memory", ...). Empty after a successful load. Valid until the next song_load on this
// thread.
TRAKLET_API const char* song_load_error(void);

// song_free: stops the song's playback or render if it has one, then releases the song;
// whatever another song plays goes on. False for null.
TRAKLET_API bool song_free(Module* song);

// song_set_rate: the output rate, 8000..192000 frames per second (44100 until set), for the
// song's next song_play or song_render_start; a play or render under way keeps its rate.
// Its durations (song_duration_frames) count frames at this rate. False for null or a rate
// out of range (nothing changes).
TRAKLET_API bool song_set_rate(Module* song, int32_t rate);
// The rate song_set_rate gave the song: 44100 until set; 0 for null.
TRAKLET_API int32_t song_get_rate(const Module* song);

// song_play: streams the song from its beginning to the default output device at the
// song's rate, stopping whatever streamed before and this song's own render. Another song
// streaming at the same rate hands over its open device: what the device was being given
// (up to two 20 ms blocks) plays out, then this song, without closing and opening the
// device (a sound server takes a second or more to start a stream). Returns at once; a
// thread of the library's own keeps the device fed until song_stop or song_free.
// False for null, when there is no device (also in a build without one), it refuses the
// rate, or memory runs out: nothing of the play is kept then, and the song is idle.
TRAKLET_API bool song_play(Module* song);

// song_play_error: why the last song_play on this thread failed, in the device layer's
// own words where the device refused (e.g. "ALSA 'default': No such file or directory").
// Empty after a success. Valid until the next song_play on this thread.
TRAKLET_API const char* song_play_error(void);

// song_stop: ends the song's own play (the device and the streaming thread are released)
// or offline render; a song doing neither is left as it is, and whatever another song plays
// goes on. False only for null.
TRAKLET_API bool song_stop(Module* song);

// song_get_order, song_get_row, song_get_time: the song's own position: the block being
// heard while it streams, the block song_render last handed out while it renders (order
// 0..255, row 0..255, play time in milliseconds). 0 for null and for a song that neither
// streams nor renders.
TRAKLET_API int32_t song_get_order(Module* song);
TRAKLET_API int32_t song_get_row(Module* song);
TRAKLET_API uint32_t song_get_time(Module* song);
// True when the device playing this song stopped taking sound for good (the sound server
// went away): the position then stands still until song_stop. False for null, for a song
// that does not stream, and on platforms that cannot tell.
TRAKLET_API bool song_device_lost(Module* song);

// How far ahead of ordinary work the threads carrying the sound of the last successful
// song_play run: the weakest of them (the streaming thread and the device's own). Linux:
// realtime (SCHED_FIFO) where RLIMIT_RTPRIO or CAP_SYS_NICE allows, else a nice value down
// to -11 where RLIMIT_NICE allows; Windows: time-critical threads. ORDINARY means none was
// granted, and a busy machine may interrupt the sound; an application may say so.
// ORDINARY before any play.
typedef enum SongPriority {
    SONG_PRIORITY_ORDINARY = 0,
    SONG_PRIORITY_NICE = 1,      // a raised nice value
    SONG_PRIORITY_REALTIME = 2,  // realtime scheduling, or Windows' time-critical priority
} SongPriority;
TRAKLET_API int32_t song_play_priority(void);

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
// song_render_float: as song_render, in 32-bit floats: each value is the mix the 16-bit
// output is rounded and clipped from, divided by 32768 (so 1.0 is full scale; loud songs go
// beyond it). Calls to song_render and song_render_float may alternate on one render: they
// hand out the same frames in turn.
TRAKLET_API int32_t song_render_float(Module* song, float* out, int32_t frames,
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
// time, also while the song plays or renders, without effect on them, on any thread. In
// frames of the song's rate (song_set_rate): equal, to the frame, to what a render at that
// rate with song_set_repeat(song, 0) gives. -1 for null, when memory runs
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

// --- Following and steering the music -------------------------------------------------

// song_take_events: moves up to `max` events not yet taken into `out`, oldest first, and
// returns how many. A song keeps its events from the first call of song_take_events on (a
// call with max 0 just asks for them): call it once before song_play or song_render_start
// to receive every event of the play. None is lost while the play or render goes on; a new
// song_play or song_render_start, song_stop and song_free drop what was not taken.
// Offline, the events within the frames song_render has handed out; streaming, those within
// what has been heard, by the clock of song_get_time. Any thread, one caller at a time or
// several in turn; the streaming thread never waits for it. A seek starts the frame count
// afresh where it lands and gives an order event there, at frame 0.
TRAKLET_API int32_t song_take_events(Module* song, SongEvent* out, int32_t max);

// song_queue_jump: moves the song to row `row` of order position `order` the way a pattern
// jump and break do - voices, envelopes, tempo and global volume go on - at the end of the
// current row (`when` TRAKLET_JUMP_END_OF_ROW) or of the current pattern
// (TRAKLET_JUMP_END_OF_PATTERN). The current row is the one
// being rendered: streaming, that is up to the ring's length (about 2 s) ahead of what is
// heard, and nothing already rendered is rendered again. The jump starts a new pass: it
// neither ends the song nor counts as a repeat. A later call replaces a jump not yet taken.
// False for null, an order at or beyond the song's length, a row beyond that order's
// pattern, `when` not a TrakletJumpWhen, or a song neither playing nor rendering.
typedef enum TrakletJumpWhen {
    TRAKLET_JUMP_END_OF_ROW = 0,
    TRAKLET_JUMP_END_OF_PATTERN = 1,
} TrakletJumpWhen;
TRAKLET_API bool song_queue_jump(Module* song, int32_t order, int32_t row, int32_t when);

// song_set_channel_volume: scales channel `channel`'s (0..31) sound by `volume`, 0..4: 0
// mutes it, 1 (the default) leaves it exactly as the song has it. Kept by the song for
// every later play; takes effect on the next tick, ramped like any other change of volume.
// False for null, a channel out of range or a volume outside 0..4.
TRAKLET_API bool song_set_channel_volume(Module* song, int32_t channel, float volume);

// song_get_channel_state: fills `out` for channel `channel` (0..channels-1) of a playing or
// rendering song. A song measures levels from the first call on (a call on an idle song is
// enough): call it once before song_play or song_render_start to have levels from the first
// block; until then they read 0. False for null, a channel out of range, or an idle song.
TRAKLET_API bool song_get_channel_state(Module* song, int32_t channel, ChannelState* out);

// song_set_tempo_factor: plays faster (above 1) or slower without changing the pitch: each
// tick lasts its frames divided by `factor`, truncated (at least one frame), 0.25..4. 1
// (the default) leaves the output exactly as it is. Kept by the song; takes effect at the
// next tick. song_duration_frames and song_duration_ms stay the song's own length at
// factor 1, and seeks count song time at factor 1 as well. False for null or a factor out
// of range.
TRAKLET_API bool song_set_tempo_factor(Module* song, double factor);

// song_set_stereo_separation: how far apart the channels sound, in percent, 0..200: each
// voice's pan p (0..255, 128 the centre) is heard at 128 + (p - 128) * percent / 100,
// truncated toward zero and clamped to 0..255. 0 is mono, 200 twice as wide, and 100 leaves
// the output exactly as it is. A song starts at its format's own separation: 100 for XM.
// Kept by the song for every later play; takes effect on the next tick for every channel,
// ramped like any other change of volume. False for null or a percent outside 0..200
// (nothing changes).
TRAKLET_API bool song_set_stereo_separation(Module* song, int32_t percent);
// The separation song_set_stereo_separation last gave the song, or the song's own since its
// load; -1 for null.
TRAKLET_API int32_t song_get_stereo_separation(const Module* song);

// --- Moving and pausing -------------------------------------------------------------

// Moves a playing or rendering song so that it goes on as a play from its start would:
// sequencer, tempo, global volume, envelopes and voices exactly as they are there. The
// place is the start of the 20 ms block holding the target (`ms` of song time, or the first
// tick of row `row` of order position `order` as a play from the start first reaches it
// within its first pass), so from there on the bytes equal those of a straight play. A song
// streaming is moved by its streaming thread on an engine of its own, a slice of at most
// 5 ms at a time between refills of the device's buffer (half of a core at most): the song goes on being heard as
// it was until the new place is ready, then everything after the block being heard is
// rendered again from there (heard within about 20 ms of that, plus the device's latency).
// A later seek while one is on its way replaces it. A render goes on with the next
// song_render. Whatever the play changed before (set-finetune's samples among it) is as a
// play from the start has it at the new place. song_get_frame tells where it landed.
// False for null, a song neither playing nor rendering, an `ms` below 0 or above 2^40, or
// a row the first pass does not reach.
TRAKLET_API bool song_seek_ms(Module* song, int64_t ms);
TRAKLET_API bool song_seek_order(Module* song, int32_t order, int32_t row);
// song_get_frame: where the song stands, in output frames from the start of its play or
// render: offline, the frame song_render hands out next (on the thread that renders);
// streaming, the first frame of the block being heard. Right after a seek, the frame where
// it landed: the first frame of its block, as a play from the start counts it. A tempo
// factor other than 1 counts the frames rendered since. -1 for null or a song that neither
// streams nor renders.
TRAKLET_API int64_t song_get_frame(Module* song);
// Pauses the streaming song: the device takes no more audio and the status time stops.
// song_resume goes on exactly where it stopped. True for the streaming song (also when it
// already was paused or playing), false for null or any other song.
TRAKLET_API bool song_pause(Module* song);
TRAKLET_API bool song_resume(Module* song);
TRAKLET_API bool song_is_paused(Module* song);

#ifdef __cplusplus
}
#endif
#endif  // TRAKLET_H
