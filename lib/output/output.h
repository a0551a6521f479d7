// The output's part of an engine: the looping ring of blocks, the float mix buffer, the
// status ring, and for the one streaming song the device and the streaming thread.
#pragma once
#include <atomic>
#include <mutex>
#include <cstdint>
#include <thread>

#include "mixer/mixer.h"
#include "output/events.h"
#include "output/status.h"
#include "player/block.h"
#include "player/engine.h"
#include "seek/seek_engine.h"
#include "song/module.h"

namespace traklet_internal {

struct OutputDevice;

constexpr int32_t kBufferMs = 1000;  // ring sizing
// Blocks in the streaming ring: two passes of kBufferMs worth of 20 ms blocks, at any rate.
constexpr int32_t kBlockCount = (kBufferMs / 20) * 2;
// Frames in the ring at the default rate.
constexpr int32_t kRingFrames = kBlockCount * kBlockFrames;
static_assert(kRingFrames == 88400, "the ring holds 100 blocks");

// What an engine's output is doing. Streaming: the one song sent to the device (the
// device may be missing after a failed open). Offline: blocks handed to song_render.
enum class OutputMode : uint8_t { idle, streaming, offline };

// Longest stretch a streaming seek works before the ring is looked at again. The thread
// then sleeps as between refills: it runs ahead of ordinary threads (the sound server's
// among them), so a long seek takes at most half a core from them.
constexpr int64_t kSeekSliceUs = 5000;

// One channel as a block left it (song_get_channel_state); fields read and written whole.
struct ChannelSnapshot {
    int32_t note;
    int32_t instrument;
    int32_t volume;
    int32_t panning;
    float level_left;
    float level_right;
};

struct OutputState {
    Module* song;                 // the song bound to the engine (song->engine), unbound on free
    OutputMode mode;
    int32_t fill_block;           // next block to render, 0..ring_blocks-1
    int32_t ring_blocks;          // blocks the ring holds: kBlockCount streaming, 1 offline
    int16_t* ring;                // ring_blocks blocks of stereo frames: what the device plays
    uint8_t* mix_allocation;      // ring frames * 8 + 256 zeroed bytes holding mix_buffer
    float* mix_buffer;            // first 16-byte boundary in mix_allocation, 2 floats a frame
    BlockStatus status[kBlockCount];   // one entry per ring block
    std::atomic<int32_t> status_block; // entry the getters read, 0..kBlockCount-1

    // Offline: the ring block whose frames are being handed out and how many of them are
    // gone; a new block is rendered only once the previous one is used up.
    int32_t render_block;
    int32_t render_frames;        // frames of that block the song filled (less at its end)
    int32_t render_handed;        // 0..render_frames
    std::atomic<uint8_t> render_finished;  // 1 once every frame up to the song's end is handed out

    // Events (song_take_events): each ring block keeps the events of its frames until it is
    // heard (streaming) or handed out (offline); then they go to the queue.
    EventQueue events;
    BlockEvents* block_events;    // ring_blocks entries
    int32_t published_block;      // streaming: the last block whose events went to the queue
    int32_t render_published;     // offline: events of render_block already in the queue

    // ring_blocks * kMaxChannels channel states, block by block.
    ChannelSnapshot* channel_states;

    // Streaming only.
    OutputDevice* device;         // null until opened
    std::atomic<uint8_t> paused;  // song_pause: the device takes no audio
    std::mutex control;           // pause and resume from different threads, one at a time
    std::atomic<int64_t> seek_blocks;  // controlling -> streaming: blocks to fast-forward to, -1 none
    // A streaming seek runs on an engine of its own, a slice at a time between refills, so
    // the device is fed the song as it was until the new place is ready; its engine is
    // allocated with the ring.
    SeekRun seek;
    std::thread thread;           // joinable while a streaming thread exists
    // One-byte flags ordering the controlling and streaming threads; each has one writer.
    std::atomic<uint8_t> stop_requested;      // controlling -> streaming
    std::atomic<uint8_t> mixing_in_progress;  // streaming -> controlling
    std::atomic<uint8_t> thread_finished;     // streaming -> controlling
    std::atomic<int32_t> priority;            // streaming -> controlling: SongPriority, -1 until raised
};

// The engine of the song that streams, or null. song_play and song_stop change it; the
// getters, pause and seek read it from any thread.
extern std::atomic<Engine*> streaming_engine;

// Engines (engine.cpp).
// A new zeroed engine bound to the song (song->engine), mode idle, no buffers; null when
// memory ran out. The song must not have one already.
Engine* output_engine_create(Module* song);
// Stops the engine (its streaming thread and device, when it streams), frees its buffers and
// the engine itself, and unbinds the song.
void output_engine_free(Engine* engine);
// Puts the engine at the song's start: voices, channels and the song's position, and the
// output's ring position and status. Touches no device or buffer.
void output_engine_reset(Engine* engine);
// Zero-filled ring and mix allocation for `blocks` blocks (kBlockCount to stream; one for an
// offline render, which hands each block over before the next), recorded in ring_blocks;
// mix_buffer on its 16-byte boundary. False when memory ran out; output_engine_free releases
// whatever was allocated.
bool output_allocate_buffers(Engine* engine, int32_t blocks);
// The song's engine when it is playing or rendering; null otherwise (a null song too).
Engine* output_active_engine(const Module* song);
// The song's engine when it is the one streaming; null otherwise (a null song too).
Engine* output_streaming(const Module* song);

// Blocks (render_block.cpp).
// Renders the block at fill_block into the ring, records its status, channel states and
// events, and moves fill_block on round the ring; returns the frames the song filled:
// block_frames, or fewer once it has finished (the rest is silence).
int32_t output_render_block(Engine* engine);

// Events (events.cpp): hands the events of block `block` with frames below `before` to the
// queue, from the `*published`-th on, and moves `*published` past them.
void output_publish_events(OutputState* output, int32_t block, int64_t before, int32_t* published);
int32_t output_take_events(Module* song, SongEvent* out, int32_t max);

// Streaming (stream_thread.cpp).
// Block the device is playing at a byte position counted from the start of a ring of
// kBlockCount blocks of `block_frames` frames.
int32_t output_playing_block(uint64_t byte_position, int32_t block_frames);
int output_thread(Engine* engine);
// Starts the streaming thread of a play whose ring is filled and whose device plays it;
// false (the play stopped) when no thread can start.
bool output_start_thread(Engine* engine);
// The priority the streaming thread of the last play got (song_play_priority).
int32_t output_play_priority();

// Device hand-over between songs (handover.cpp).
// The engine streaming now, when `song` may take over its device; null otherwise.
Engine* output_device_to_keep(const Module* song);
// The play of `engine` goes on with the device and ring of `old`, which is freed.
bool output_continue_device(Engine* engine, Engine* old);

// Plays (play.cpp): song_play, song_stop.
bool output_start_streaming(Module* song);
void output_stop_streaming();
void output_stop(Module* song);

// Offline rendering (render.cpp).
bool output_render_start(Module* song);
int32_t output_render(Module* song, int16_t* out, int32_t frames, RenderStatus* status);
int32_t output_render_float(Module* song, float* out, int32_t frames, RenderStatus* status);

// Seeks and pause (seek.cpp).
bool output_seek_ms(Module* song, int64_t ms);
bool output_seek_order(Module* song, int32_t order, int32_t row);
bool output_set_paused(Module* song, bool paused);
bool output_is_paused(const Module* song);

// What the application reads and steers (status.cpp, control.cpp).
// The status entry of the block being heard (streaming) or handed out (offline); null when
// the song neither streams nor renders.
const BlockStatus* output_heard_status(const Module* song);
int64_t output_frame(const Module* song);
bool output_is_finished(const Module* song);
bool output_device_lost(const Module* song);
bool output_queue_jump(Module* song, int32_t order, int32_t row, int32_t when);
bool output_channel_state(Module* song, int32_t channel, ChannelState* out);

}  // namespace traklet_internal
