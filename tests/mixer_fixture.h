// Samples and voices built in memory for the mixer tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "output/output.h"
#include "song/module.h"

namespace traklet_internal {

class MixerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(voices, 0, sizeof voices);
        ramp_samples = 128;
        ramp_reciprocal = 0.0078125f;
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
        values.resize(values.size() + 8, 0);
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

    // A playing voice at position pos + frac / 2^32 with a 32.32 step. `settled`: no
    // ramp runs, the applied gains already equal the voice's gains.
    static Voice& play(int index, Sample* s, int32_t pos, uint32_t frac, uint32_t step_int,
                       uint32_t step_frac, int32_t left, int32_t right, bool settled = true) {
        Voice& v = voices[index];
        v.index = index;
        v.sample = s;
        v.pos = pos;
        v.pos_frac = frac;
        v.step_int = step_int;
        v.step_frac = step_frac;
        v.direction = kVoiceForward;
        v.left_volume = left;
        v.right_volume = right;
        if (settled) {
            v.ramp_left_target = left;
            v.ramp_right_target = right;
            v.ramp_left = static_cast<uint32_t>(left) * 256;
            v.ramp_right = static_cast<uint32_t>(right) * 256;
        }
        return v;
    }

private:
    std::deque<std::vector<int16_t>> data_;
    std::deque<Sample> samples_;
};

// Gain 255 is 1.0 exactly after its single-precision 1/255: outputs equal x.
constexpr int32_t kUnitGain = 255;
constexpr uint32_t kHalf = 0x80000000u;
constexpr uint32_t kQuarter = 0x40000000u;

}  // namespace traklet_internal
