// Mixer throughput: 32 voices on looping 16-bit samples at mixed pitches, counted in
// voice-frames per second, and the 16-bit conversion in values per second; each on every
// instruction-set path the CPU has (the name's suffix).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/mixer.h"
#include "mixer/mixer_path.h"
#include "mixer/voice.h"
#include "output/output.h"
#include "song/module.h"

namespace traklet_internal {

namespace {

constexpr int kVoices = 32;
constexpr int32_t kSampleLength = 30000;

struct Bank {
    std::vector<std::vector<int16_t>> data;
    std::vector<Sample> samples;
};

// Forward and ping-pong loops in turn, each with its guard after the loop.
Bank& bank() {
    static Bank b = [] {
        Bank bank;
        bank.data.resize(kVoices);
        bank.samples.resize(kVoices);
        uint32_t noise = 12345;
        for (int i = 0; i < kVoices; ++i) {
            std::vector<int16_t>& d = bank.data[i];
            d.assign(kSampleLength + kSamplePadding, 0);
            for (int32_t j = 0; j < kSampleLength; ++j) {
                noise = noise * 1664525u + 1013904223u;
                d[j] = static_cast<int16_t>(noise >> 16);
            }
            Sample& s = bank.samples[i];
            s.data = d.data();
            s.length = kSampleLength;
            s.loop_start = 1000 + 300 * i;
            s.loop_length = 5000 + 700 * i;
            s.loop_mode = (i % 2 == 0) ? kLoopForward : kLoopPingPong;
            s.bits = 16;
            const int32_t end = s.loop_start + s.loop_length;
            d[end] = (s.loop_mode == kLoopForward) ? d[s.loop_start] : d[end - 1];
        }
        return bank;
    }();
    return b;
}

// Steps from about a quarter to three frames per frame, with uneven fractions.
Mixer mixer;
Voice (&voices)[kVoiceCount] = mixer.voices;

void start_voices(int32_t left, int32_t right) {
    mixer_reset(&mixer, 44100);  // the ramp length among the rest: without it no ramp runs
    for (int i = 0; i < kVoices; ++i) {
        Voice& v = voices[i];
        v.index = i;
        v.sample = &bank().samples[i];
        v.pos = 1000 + 97 * i;
        v.direction = kVoiceForward;
        const uint64_t step = (uint64_t{1} << 30) + uint64_t{0x9E3779B9u} * static_cast<uint64_t>(i) * 3 / 2;
        v.step_int = static_cast<uint32_t>(step >> 32);
        v.step_frac = static_cast<uint32_t>(step);
        v.left_volume = left;
        v.right_volume = right;
        v.ramp_left_target = left;
        v.ramp_right_target = right;
        v.ramp_left = static_cast<uint32_t>(left) << 8;
        v.ramp_right = static_cast<uint32_t>(right) << 8;
    }
}

void count_voice_frames(benchmark::State& state, int32_t frames) {
    state.counters["voice_frames"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kVoices * frames, benchmark::Counter::kIsRate);
}

// Mixes the voices as they stand into a cleared block of `frames` per iteration.
void mix_blocks(benchmark::State& state, int32_t frames) {
    std::vector<float> buffer(2 * frames);
    for (auto _ : state) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        mixer_mix(&mixer, buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
    }
    count_voice_frames(state, frames);
}

// Settled gains: every frame at fixed gains, one block of 884 frames per call.
void BM_MixSettled(benchmark::State& state, MixerPath path) {
    mixer_use_path(path);
    start_voices(63, 64);
    mix_blocks(state, 884);
}

// Gains change before every call of 128 frames: every frame runs inside a ramp.
void BM_MixRamping(benchmark::State& state, MixerPath path) {
    mixer_use_path(path);
    constexpr int32_t frames = 128;
    start_voices(63, 64);
    std::vector<float> buffer(2 * frames);
    int32_t gain = 63;
    for (auto _ : state) {
        gain = gain == 63 ? 20 : 63;
        for (int i = 0; i < kVoices; ++i) {
            voices[i].left_volume = gain;
            voices[i].right_volume = 127 - gain;
        }
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        mixer_mix(&mixer, buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
    }
    count_voice_frames(state, frames);
}

// Chip-style voices: forward loops of 32 to 94 frames at steps of 0.5 to 0.8 frames, so
// each call of one block crosses a loop boundary every 40 to 190 frames: the cost of
// segments, and the reads of steps below two frames.
void BM_MixShortLoops(benchmark::State& state, MixerPath path) {
    mixer_use_path(path);
    static std::vector<std::vector<int16_t>> data(kVoices);
    static std::vector<Sample> samples(kVoices);
    std::memset(voices, 0, sizeof voices);
    for (int i = 0; i < kVoices; ++i) {
        const int32_t length = 32 + 2 * i;
        data[i].assign(static_cast<size_t>(length + kSamplePadding), 0);
        for (int32_t j = 0; j < length; ++j) data[i][j] = static_cast<int16_t>((j * 2731 + i * 977) % 60000 - 30000);
        data[i][length] = data[i][0];
        Sample& s = samples[i];
        s = Sample{};
        s.data = data[i].data();
        s.length = length;
        s.loop_start = 0;
        s.loop_length = length;
        s.loop_mode = kLoopForward;
        s.bits = 16;
        Voice& v = voices[i];
        v.index = i;
        v.sample = &s;
        v.direction = kVoiceForward;
        const uint64_t step = (uint64_t{1} << 31) + uint64_t{0x9E3779B9u} * static_cast<uint64_t>(i) / 64;
        v.step_int = static_cast<uint32_t>(step >> 32);
        v.step_frac = static_cast<uint32_t>(step);
        v.left_volume = v.ramp_left_target = 40;
        v.right_volume = v.ramp_right_target = 50;
        v.ramp_left = 40u << 8;
        v.ramp_right = 50u << 8;
    }
    mix_blocks(state, 884);
}

// Voices left by their channels: gain 0 after the fade, still moving through their loops.
void BM_MixSilent(benchmark::State& state, MixerPath path) {
    mixer_use_path(path);
    constexpr int32_t frames = 884;
    start_voices(0, 0);
    std::vector<float> buffer(2 * frames);
    for (auto _ : state) {
        mixer_mix(&mixer, buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
    }
    count_voice_frames(state, frames);
}

// One block of mix values, every kind the conversion meets, into 16-bit samples.
void BM_ClipTo16Bit(benchmark::State& state, MixerPath path) {
    mixer_use_path(path);
    constexpr int32_t frames = 884;
    std::vector<float> mix(2 * frames);
    for (size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<float>(static_cast<int32_t>(i * 977 % 90001) - 45000) * 0.73f;
    std::vector<int16_t> out(2 * frames);
    for (auto _ : state) {
        mixer_clip_to_16bit(out.data(), mix.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["values"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * frames,
                                                  benchmark::Counter::kIsRate);
}

// Each benchmark once per path this CPU can run, named BM_Name/path.
[[maybe_unused]] const bool registered = [] {
    const struct {
        const char* name;
        void (*run)(benchmark::State&, MixerPath);
    } benchmarks[] = {{"BM_MixSettled", BM_MixSettled},
                      {"BM_MixRamping", BM_MixRamping},
                      {"BM_MixShortLoops", BM_MixShortLoops},
                      {"BM_MixSilent", BM_MixSilent},
                      {"BM_ClipTo16Bit", BM_ClipTo16Bit}};
    for (const auto& b : benchmarks) {
        for (int32_t p = 0; p < kMixerPathCount; ++p) {
            const MixerPath path = static_cast<MixerPath>(p);
            if (!mixer_path_available(path)) continue;
            benchmark::RegisterBenchmark((std::string(b.name) + "/" + mixer_path_name(path)).c_str(), b.run, path);
        }
    }
    return true;
}();

}  // namespace

}  // namespace traklet_internal
