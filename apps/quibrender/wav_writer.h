// Stereo samples as little-endian bytes, and the RIFF/WAVE header in front of them: 44 bytes
// for 16- or 24-bit PCM, 58 for 32-bit IEEE float (format 3, whose readers expect the fmt chunk's
// extension size and a fact chunk with the frame count).
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kWavFloatHeaderBytes = 58;
// The RIFF size field counts everything after its own 8 bytes in 32 bits.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - (kWavHeaderBytes - 8);
constexpr uint64_t kWavFloatMaxDataBytes = 0xFFFFFFFFull - (kWavFloatHeaderBytes - 8);

inline void wav_put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void wav_put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Header for `data_bytes` of 16-bit (or `bits` 24) stereo PCM at `rate` frames per second.
inline void wav_header(uint8_t (&header)[kWavHeaderBytes], uint32_t rate, uint32_t data_bytes, uint16_t bits = 16) {
    const uint16_t frame_bytes = static_cast<uint16_t>(bits / 8 * 2);
    memcpy(header, "RIFF", 4);
    wav_put32(header + 4, data_bytes + (kWavHeaderBytes - 8));
    memcpy(header + 8, "WAVEfmt ", 8);
    wav_put32(header + 16, 16);        // fmt chunk size
    wav_put16(header + 20, 1);         // PCM
    wav_put16(header + 22, 2);         // channels
    wav_put32(header + 24, rate);
    wav_put32(header + 28, rate * frame_bytes);  // bytes per second
    wav_put16(header + 32, frame_bytes);         // bytes per frame
    wav_put16(header + 34, bits);                // bits per sample
    memcpy(header + 36, "data", 4);
    wav_put32(header + 40, data_bytes);
}

// Header for `data_bytes` of 32-bit float stereo at `rate` frames per second.
inline void wav_float_header(uint8_t (&header)[kWavFloatHeaderBytes], uint32_t rate, uint32_t data_bytes) {
    memcpy(header, "RIFF", 4);
    wav_put32(header + 4, data_bytes + (kWavFloatHeaderBytes - 8));
    memcpy(header + 8, "WAVEfmt ", 8);
    wav_put32(header + 16, 18);        // fmt chunk size, with the extension size below
    wav_put16(header + 20, 3);         // IEEE float
    wav_put16(header + 22, 2);         // channels
    wav_put32(header + 24, rate);
    wav_put32(header + 28, rate * 8);  // bytes per second
    wav_put16(header + 32, 8);         // bytes per frame
    wav_put16(header + 34, 32);        // bits per sample
    wav_put16(header + 36, 0);         // no extension
    memcpy(header + 38, "fact", 4);
    wav_put32(header + 42, 4);
    wav_put32(header + 46, data_bytes / 8);  // frames
    memcpy(header + 50, "data", 4);
    wav_put32(header + 54, data_bytes);
}

// Frames of interleaved floats into little-endian bytes (8 per frame).
inline void wav_float_bytes(uint8_t* out, const float* samples, int32_t frames) {
    if constexpr (std::endian::native == std::endian::little) {
        if (frames > 0) memcpy(out, samples, static_cast<size_t>(frames) * 8);
        return;
    }
    for (int32_t i = 0; i < frames * 2; i++) wav_put32(out + 4 * i, std::bit_cast<uint32_t>(samples[i]));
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

// Frames of interleaved 24-bit samples (held in int32_t, -2^23..2^23-1) into little-endian
// bytes (6 per frame).
inline void wav_pcm24_bytes(uint8_t* out, const int32_t* samples, int32_t frames) {
    for (int32_t i = 0; i < frames * 2; i++) {
        const uint32_t value = static_cast<uint32_t>(samples[i]);
        out[3 * i] = static_cast<uint8_t>(value);
        out[3 * i + 1] = static_cast<uint8_t>(value >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(value >> 16);
    }
}
