// Samples and voices built in memory for the mixer tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "song/module.h"

namespace traklet_internal {

class MixerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(voices, 0, sizeof voices);
    }
    void TearDown() override { std::memset(voices, 0, sizeof voices); }

    // A sample as the loader leaves it: length values, 8 more that are 0, and the loop
    // guard at the loop end. Without a loop, the loop covers the whole sample.
    Sample* make_sample(std::vector<int16_t> values, uint8_t loop_mode = kLoopNone,
                        int32_t loop_start = 0, int32_t loop_length = -1) {
        const int32_t length = static_cast<int32_t>(values.size());
        if (loop_mode == kLoopNone) {
            loop_start = 0;
            loop_length = length;
        }
        values.resize(values.size() + kSamplePadding, 0);
        const int32_t end = loop_start + loop_length;
        if (loop_mode == kLoopForward) values[end] = values[loop_start];
        if (loop_mode == kLoopPingPong) values[end] = values[end - 1];
        data_.push_back(std::move(values));
        Sample s{};
        s.data = data_.back().data();
        s.length = length;
        s.loop_start = loop_start;
        s.loop_length = loop_length;
        s.loop_mode = loop_mode;
        s.bits = 16;
        samples_.push_back(s);
        return &samples_.back();
    }

    Sample* constant_sample(int32_t length, int16_t value, uint8_t loop_mode = kLoopNone,
                            int32_t loop_start = 0, int32_t loop_length = -1) {
        return make_sample(std::vector<int16_t>(length, value), loop_mode, loop_start, loop_length);
    }

    // A voice to start playing forward; every call names the fields it sets.
    struct VoiceSetup {
        int index = 0;              // slot in the mixer's voices
        Sample* sample = nullptr;   // null: a free voice
        int32_t pos = 0;            // position pos + frac / 2^32 frames
        uint32_t frac = 0;
        uint32_t step_int;          // 32.32 step per output frame
        uint32_t step_frac;
        int32_t left;               // gains 0..255
        int32_t right;
        bool settled = true;        // no ramp runs: the applied gains already equal left/right
    };

    Voice& play(const VoiceSetup& setup) {
        Voice& v = voices[setup.index];
        v.index = setup.index;
        v.sample = setup.sample;
        v.pos = setup.pos;
        v.pos_frac = setup.frac;
        v.step_int = setup.step_int;
        v.step_frac = setup.step_frac;
        v.direction = kVoiceForward;
        v.left_volume = setup.left;
        v.right_volume = setup.right;
        if (setup.settled) {
            v.ramp_left_target = setup.left;
            v.ramp_right_target = setup.right;
            v.ramp_left = static_cast<uint32_t>(setup.left) * 256;
            v.ramp_right = static_cast<uint32_t>(setup.right) * 256;
        }
        return v;
    }

    // The ramp of the default rate; the voices as each test sets them.
    Mixer mixer{mixer_ramp_frames(kDefaultRate), 1.0f / static_cast<float>(mixer_ramp_frames(kDefaultRate)),
                false, {}};
    Voice (&voices)[kVoiceCount] = mixer.voices;

private:
    std::deque<std::vector<int16_t>> data_;
    std::deque<Sample> samples_;
};

// Gain 255 is 1.0 exactly after its single-precision 1/255: outputs equal x.
constexpr int32_t kUnitGain = 255;
constexpr uint32_t kHalf = 0x80000000u;
constexpr uint32_t kQuarter = 0x40000000u;

}  // namespace traklet_internal
