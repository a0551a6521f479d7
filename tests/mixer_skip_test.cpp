// Moving voices without mixing them leaves each exactly where mixing would: the fast
// forward a seek runs on.
#include <cstring>
#include <vector>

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

}  // namespace

}  // namespace traklet_internal
