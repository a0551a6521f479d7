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
#include "player/engine.h"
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

// The events of one ring block, in the order they happened.
struct BlockEvents {
    SongEvent* events;
    int32_t count;
    int32_t capacity;
    int64_t first_frame;  // event frame of the block's first frame
};

constexpr int64_t kJumpNone = -1;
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
    int32_t block_frames;         // frames per block at the engine's rate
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
    uint64_t event_base;          // frames_rendered where the event frame count starts
    int32_t event_order;          // order of the last order event; -1: the next row gives one
    bool event_landing;           // the next block starts at a start or a seek's landing
    int32_t published_block;      // streaming: the last block whose events went to the queue
    int32_t render_published;     // offline: events of render_block already in the queue

    // ring_blocks * kMaxChannels channel states, block by block.
    ChannelSnapshot* channel_states;

    // song_queue_jump: kJumpNone, or packed target and moment (output_queue_jump).
    std::atomic<int64_t> queued_jump;
    double tempo_factor;          // of the block being rendered; 1 while seeking

    // Streaming only.
    OutputDevice* device;         // null until opened
    std::atomic<uint8_t> paused;  // song_pause: the device takes no audio
    std::mutex control;           // pause and resume from different threads, one at a time
    std::atomic<int64_t> seek_blocks;  // controlling -> streaming: blocks to fast-forward to, -1 none
    // A streaming seek runs on an engine of its own, a slice at a time between refills, so
    // the device is fed the song as it was until the new place is ready. Streaming thread only.
    Engine* seek_engine;          // allocated with the ring
    int64_t seek_target;          // blocks from the start the seek lands at; -1: none running
    int64_t seek_done;            // blocks seek_engine has run from the start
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
// mix_buffer on its 16-byte boundary. False when memory ran out; output_engine_free releases whatever was allocated.
bool output_allocate_buffers(OutputState* output, int32_t blocks);

// Block the device is playing at a byte position counted from the start of a ring of
// kBlockCount blocks of `block_frames` frames.
int32_t output_playing_block(uint64_t byte_position, int32_t block_frames);

// Runs one block's ticks and mixes its frames into `region` (block_frames stereo frames,
// cleared), or without `region` only moves the voices. Returns the frames the song filled.
int32_t output_run_block(Engine* engine, float* region);
// Puts the engine where a play from the start is after `blocks` blocks, exactly: the
// sequencer, the voices and the end of the song as rendering would leave them.
void output_fast_forward(Engine* engine, int64_t blocks);
// The engine a streaming seek runs on: the song's, with no ring and no events, at `engine`'s
// rate and block size; null when memory ran out. Freed with its engine.
Engine* output_seek_engine_create(const Engine* engine);
// Sets the streaming seek's target: blocks from the start.
void output_seek_request(Engine* engine, int64_t blocks);
// Moves the seek engine toward seek_target for about `budget_us` microseconds at most; once
// it is there (or the song has ended on the way), the streaming engine takes its place and
// true is returned.
bool output_seek_slice(Engine* engine, int64_t budget_us);
// Renders the block at fill_block into the ring, records its status and moves fill_block
// on round the ring; returns the frames the song filled: block_frames, or fewer once it
// has finished (the rest is silence).
int32_t output_render_block(Engine* engine);
int output_thread(Engine* engine);
// Hands the events of block `block` with frames below `before` to the queue, from the
// `*published`-th on, and moves `*published` past them.
void output_publish_events(OutputState* output, int32_t block, int64_t before, int32_t* published);

}  // namespace traklet_internal
