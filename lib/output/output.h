// Output state: the looping ring of blocks, the float mix buffer and the streaming thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "song/module.h"

namespace traklet_internal {

struct OutputDevice;

// Fixed settings.
extern int32_t mix_rate;        // output frames per second, 44100
extern int32_t buffer_ms;       // ring sizing, 1000

// Computed by song_play; the mixer's ramp values start at their 44100 Hz figures.
extern int32_t block_samples;   // frames per block, 884 at 44100 Hz
extern int32_t ring_samples;    // frames in the ring, 88400
extern int32_t ramp_samples;    // volume-ramp length, 128
extern float ramp_reciprocal;   // 1 / ramp_samples, single precision
extern float mix_rate_reciprocal;  // 1 / mix_rate rounded to single precision

extern Module* playing_module;
extern int32_t fill_block;      // next block to render, 0..block_count-1

// Exist from song_play to song_stop; null otherwise.
extern OutputDevice* output_device;
extern int16_t* output_buffer;     // the ring the device plays: ring_samples stereo frames
extern uint8_t* mix_allocation;    // ring_samples * 8 + 256 zeroed bytes holding mix_buffer
extern float* mix_buffer;          // first 16-byte boundary in mix_allocation, 2 floats a frame
extern std::thread streaming_thread;  // joinable while a streaming thread exists

// One-byte flags ordering the controlling and streaming threads; each has one writer.
extern std::atomic<uint8_t> stop_requested;      // controlling -> streaming
extern std::atomic<uint8_t> mixing_in_progress;  // streaming -> controlling
extern std::atomic<uint8_t> thread_finished;     // streaming -> controlling

inline int32_t output_block_count() { return ring_samples / block_samples; }

// Sizes from mix_rate and buffer_ms: blocks, ring, ramp and the reciprocals.
void output_compute_sizes();
// Puts the engine at the song's start: voices cleared (index, step 1), the song's
// playback fields reset (tempo through player_set_bpm), its channels cleared and bound
// to voices 0..channel_count-1. Touches no device or buffer.
void output_reset_engine(Module* song);

// Zero-filled output_buffer and mix allocation for ring_samples frames, mix_buffer on its
// 16-byte boundary. False when memory ran out; song_stop releases whatever was allocated.
bool output_allocate_buffers();

// Block the device is playing at a byte position counted from the start of the ring.
int32_t output_playing_block(uint64_t byte_position);

void output_render_block();
int output_thread();
void mixer_clip_to_16bit(int16_t* destination, const float* source, int32_t frames);

}  // namespace traklet_internal
