/*
 * Namespace-wide output state at its starting values: sizes for 44100 Hz, no device or buffers
 * yet, and thread flags at rest.
 */
#include "output/output.h"

namespace traklet_internal {

int32_t mix_rate = 44100;
int32_t buffer_ms = 1000;
int32_t block_samples = 884;
// kBlockCount blocks of block_samples: 100 * 884 = 88400.
int32_t ring_samples = 88400;
int32_t ramp_samples = 128;
// 1 / ramp_samples, here 1 / 128; the two must change together.
float ramp_reciprocal = 0.0078125f;
float mix_rate_reciprocal = 1.0f / 44100.0f;

Module* playing_module = nullptr;
int32_t fill_block = 0;

OutputDevice* output_device = nullptr;
int16_t* output_buffer = nullptr;
uint8_t* mix_allocation = nullptr;
float* mix_buffer = nullptr;
std::thread streaming_thread;

std::atomic<uint8_t> stop_requested{0};
std::atomic<uint8_t> mixing_in_progress{0};
// Starts at 1 because no streaming thread exists yet.
std::atomic<uint8_t> thread_finished{1};

}  // namespace traklet_internal
