// 16-bit stereo PCM as little-endian bytes, and the 44-byte RIFF/WAVE header in front of it.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

constexpr uint32_t kWavHeaderBytes = 44;
// The RIFF size field counts everything after its own 8 bytes in 32 bits.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - (kWavHeaderBytes - 8);

inline void wav_put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void wav_put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Header for `data_bytes` of 16-bit stereo PCM at `rate` frames per second.
inline void wav_header(uint8_t (&header)[kWavHeaderBytes], uint32_t rate, uint32_t data_bytes) {
    memcpy(header, "RIFF", 4);
    wav_put32(header + 4, data_bytes + (kWavHeaderBytes - 8));
    memcpy(header + 8, "WAVEfmt ", 8);
    wav_put32(header + 16, 16);        // fmt chunk size
    wav_put16(header + 20, 1);         // PCM
    wav_put16(header + 22, 2);         // channels
    wav_put32(header + 24, rate);
    wav_put32(header + 28, rate * 4);  // bytes per second
    wav_put16(header + 32, 4);         // bytes per frame
    wav_put16(header + 34, 16);        // bits per sample
    memcpy(header + 36, "data", 4);
    wav_put32(header + 40, data_bytes);
}

// Frames of interleaved samples into little-endian bytes (4 per frame).
inline void wav_pcm_bytes(uint8_t* out, const int16_t* samples, int32_t frames) {
    if constexpr (std::endian::native == std::endian::little) {
        // Already in file order: one copy instead of a shift and a store per byte.
        if (frames > 0) memcpy(out, samples, static_cast<size_t>(frames) * 4);
        return;
    }
    for (int32_t i = 0; i < frames * 2; i++) wav_put16(out + 2 * i, static_cast<uint16_t>(samples[i]));
}
