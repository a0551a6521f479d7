// The inner loops and the 16-bit conversion of each instruction-set path. Every path
// gives the same bytes as the scalar one; mixer_path.cpp picks which one runs. Where `peak`
// is not null the loops also raise it, for the level estimate: at fixed gains to the largest
// magnitude among the interpolated values (before the gains); in a ramp, peak[0] and peak[1]
// to the largest magnitudes of the products added on the left and on the right.
#pragma once
#include <cstdint>

namespace traklet_internal {

#if defined(__x86_64__) || defined(__i386__)
#define TRAKLET_X86_PATHS 1
// GCC on Windows does not keep the stack 32-byte aligned for spilled 256- and 512-bit
// vectors, so Windows builds stop at SSE2.
#if !defined(_WIN32)
#define TRAKLET_AVX_PATHS 1
#endif
#endif

int64_t mixer_add_frames_scalar(float* out, int64_t frames, const int16_t* data, int64_t position,
                                int64_t signed_step, float gain_left, float gain_right, double* peak);
int64_t mixer_add_ramp_frames_scalar(float* out, int64_t frames, const int16_t* data,
                                     int64_t position, int64_t signed_step, float& gain_left,
                                     float& gain_right, float step_left, float step_right, double* peak);
void mixer_clip_to_16bit_scalar(int16_t* destination, const float* source, int32_t values);

#ifdef TRAKLET_X86_PATHS
int64_t mixer_add_frames_sse2(float* out, int64_t frames, const int16_t* data, int64_t position,
                              int64_t signed_step, float gain_left, float gain_right, double* peak);
int64_t mixer_add_ramp_frames_sse2(float* out, int64_t frames, const int16_t* data,
                                   int64_t position, int64_t signed_step, float& gain_left,
                                   float& gain_right, float step_left, float step_right, double* peak);
void mixer_clip_to_16bit_sse2(int16_t* destination, const float* source, int32_t values);
#endif

#ifdef TRAKLET_AVX_PATHS
int64_t mixer_add_frames_avx2(float* out, int64_t frames, const int16_t* data, int64_t position,
                              int64_t signed_step, float gain_left, float gain_right, double* peak);
int64_t mixer_add_ramp_frames_avx2(float* out, int64_t frames, const int16_t* data,
                                   int64_t position, int64_t signed_step, float& gain_left,
                                   float& gain_right, float step_left, float step_right, double* peak);
void mixer_clip_to_16bit_avx2(int16_t* destination, const float* source, int32_t values);

int64_t mixer_add_frames_avx512(float* out, int64_t frames, const int16_t* data, int64_t position,
                                int64_t signed_step, float gain_left, float gain_right, double* peak);
int64_t mixer_add_ramp_frames_avx512(float* out, int64_t frames, const int16_t* data,
                                     int64_t position, int64_t signed_step, float& gain_left,
                                     float& gain_right, float step_left, float step_right, double* peak);
#endif

}  // namespace traklet_internal
