// Output state: the looping ring of blocks, the float mix buffer and the streaming thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "song/module.h"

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

void output_render_block();
int output_thread();
void mixer_clip_to_16bit(int16_t* destination, const float* source, int32_t frames);
