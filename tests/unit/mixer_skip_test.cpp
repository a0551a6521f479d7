// Moving voices without mixing them leaves each exactly where mixing would: the fast
// forward a seek runs on.
#include <cstring>
#include <random>
#include <vector>

#include "mixer/mixer_frame_ops.h"
#include "mixer_fixture.h"

namespace traklet_internal {

namespace {

using MixerSkip = MixerFixture;

bool same_voice(const Voice& a, const Voice& b) { return std::memcmp(&a, &b, sizeof(Voice)) == 0; }

TEST_F(MixerSkip, VoicesEndWhereMixingLeavesThem) {
    std::vector<int16_t> values(3000);
    for (int i = 0; i < 3000; ++i) values[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    Sample* once = make_sample(values);
    Sample* forward = make_sample(values, kLoopForward, 700, 900);
    Sample* ping_pong = make_sample(values, kLoopPingPong, 100, 333);
    Sample* tiny = make_sample({5, -5, 7}, kLoopPingPong, 1, 1);
    // Ramps starting (unsettled gains), settled voices, a silent one, one that runs out.
    play({.index = 0, .sample = forward, .pos = 650, .frac = 12345, .step_int = 1, .step_frac = 0x9E3779B9u, .left = 200, .right = 30, .settled = false});
    play({.index = 1, .sample = ping_pong, .pos = 400, .frac = 0, .step_int = 2, .step_frac = 0x40000000u, .left = 90, .right = 90});
    play({.index = 2, .sample = once, .pos = 2900, .frac = kHalf, .step_int = 1, .step_frac = 0, .left = 60, .right = 0});
    play({.index = 3, .sample = tiny, .pos = 1, .frac = 0, .step_int = 3, .step_frac = 0x12345678u, .left = 10, .right = 250, .settled = false});
    play({.index = 4, .sample = ping_pong, .pos = 200, .frac = kQuarter, .step_int = 0, .step_frac = 0x3000000u, .left = 0, .right = 0});
    play({.index = 33, .sample = forward, .pos = 1599, .frac = 77, .step_int = 7, .step_frac = 0xFFFFFFFFu, .left = 255, .right = 255, .settled = false});
    play({.index = 63, .sample = once, .pos = 0, .frac = 0, .step_int = 0, .step_frac = 0x800000u, .left = 128, .right = 1, .settled = false});

    Mixer skipped = mixer;
    std::vector<float> buffer(2 * 1000, 0.0f);
    // Uneven stretches, so ramps and boundaries fall inside them.
    for (int32_t frames : {1, 127, 5, 300, 884, 2, 1000}) {
        mixer_mix(&mixer, buffer.data(), frames);
        mixer_skip(&skipped, frames);
        for (int i = 0; i < kVoiceCount; ++i)
            ASSERT_TRUE(same_voice(mixer.voices[i], skipped.voices[i])) << "voice " << i << " after " << frames;
    }
    // The mixing did something: some voices moved and one ran out.
    EXPECT_EQ(mixer.voices[2].sample, nullptr);
    EXPECT_NE(mixer.voices[1].pos, 400);
    float loud = 0.0f;
    for (float v : buffer) loud += v != 0.0f;
    EXPECT_GT(loud, 100.0f);
}

// Frames until the k-th time the voice's positions reach the loop end, counting wraps
// by whole loops (0 when that lies beyond `limit` frames).
int64_t frames_to_loop_end(const Voice& v, const Sample& s, int k, int64_t limit) {
    const int64_t end = int64_t{s.loop_start + s.loop_length} << 32;
    const int64_t step = static_cast<int64_t>((uint64_t{v.step_int} << 32) | v.step_frac);
    int64_t position = (int64_t{v.pos} << 32) | v.pos_frac;
    for (int64_t f = 1; f <= limit; ++f) {
        position = mixer_next_position(position, step);
        if (position >= end) {
            if (--k == 0) return f;
            while (position >= end) position -= int64_t{s.loop_length} << 32;
        }
    }
    return 0;
}

// Voices that are not heard cross whole forward loops in one step; mixing walks them
// segment by segment, where the 24-bit count lets a wrap come some frames after the
// boundary, so a call that ends just after it leaves the position beyond the loop end.
// Random loops and steps (slow ones losing most to the 24-bit cut), starts before and
// inside the loop, calls ending on and just after the k-th loop end or anywhere.
TEST_F(MixerSkip, ForwardLoopsCrossedInOneStepEndWhereMixingLeavesThem) {
    std::mt19937_64 random(20261213);
    std::vector<int16_t> values(6000 + kSamplePadding, 100);
    Sample sample{};
    sample.data = values.data();
    sample.loop_mode = kLoopForward;
    sample.bits = 16;
    Sample* s = &sample;
    int beyond_end = 0;  // calls the walk ended past the loop end, not wrapped yet
    for (int trial = 0; trial < 4000; ++trial) {
        // Slow steps: the loop's frames grow as 2^32 / step, so their loops are short.
        const int scale = static_cast<int>(random() % 4);
        const uint64_t step = scale == 0   ? (uint64_t{1} << 24) + (random() % (uint64_t{1} << 27) | 0xFF)
                              : scale == 1 ? random() % (uint64_t{2} << 32)
                              : scale == 2 ? random() % (uint64_t{16} << 32)
                                           : random() % (uint64_t{256} << 32);
        const int32_t loop_length = 1 + static_cast<int32_t>(random() % (trial % 3 == 0 ? 8 : scale == 0 ? 300 : 4000));
        const int32_t loop_start = static_cast<int32_t>(random() % (6000 - loop_length));
        sample.length = loop_start + loop_length;
        sample.loop_start = loop_start;
        sample.loop_length = loop_length;
        const int32_t pos = static_cast<int32_t>(random() % static_cast<uint64_t>(loop_start + loop_length));
        mixer = Mixer{};
        play({.sample = s, .pos = pos, .frac = static_cast<uint32_t>(random()),
              .step_int = static_cast<uint32_t>(step >> 32), .step_frac = static_cast<uint32_t>(step),
              .left = 80, .right = 80});
        Mixer skipped = mixer;
        std::vector<float> buffer;
        for (int call = 0; call < 6; ++call) {
            const Voice& v = mixer.voices[0];
            int64_t frames = frames_to_loop_end(v, *s, 1 + static_cast<int>(random() % 3), 60000);
            frames = frames == 0 || call == 5 ? 1 + static_cast<int64_t>(random() % 3000)
                                              : frames + static_cast<int64_t>(random() % 4);
            buffer.assign(2 * static_cast<size_t>(frames), 0.0f);
            mixer_mix(&mixer, buffer.data(), static_cast<int32_t>(frames));
            mixer_skip(&skipped, static_cast<int32_t>(frames));
            ASSERT_TRUE(same_voice(v, skipped.voices[0]))
                << "trial " << trial << " call " << call << ": pos " << v.pos << "+" << v.pos_frac
                << " against " << skipped.voices[0].pos << "+" << skipped.voices[0].pos_frac;
            beyond_end += v.pos >= loop_start + loop_length;
        }
    }
    // The case the one-step move must leave to the walk did occur.
    EXPECT_GT(beyond_end, 5);
}

}  // namespace

}  // namespace traklet_internal
