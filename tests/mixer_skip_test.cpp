// Moving voices without mixing them leaves each exactly where mixing would: the fast
// forward a seek runs on.
#include <cstring>
#include <vector>

#include "mixer_fixture.h"

namespace {

using MixerSkip = MixerFixture;

bool same_voice(const Voice& a, const Voice& b) { return std::memcmp(&a, &b, sizeof(Voice)) == 0; }

TEST_F(MixerSkip, VoicesEndWhereMixingLeavesThem) {
    std::vector<int16_t> values(3000);
    for (int i = 0; i < 3000; ++i) values[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
    Sample* once = make_sample(values);
    Sample* forward = make_sample(values, kForwardLoop, 700, 900);
    Sample* ping_pong = make_sample(values, kPingPongLoop, 100, 333);
    Sample* tiny = make_sample({5, -5, 7}, kPingPongLoop, 1, 1);
    // Ramps starting (unsettled gains), settled voices, a silent one, one that runs out.
    play(0, forward, 650, 12345, 1, 0x9E3779B9u, 200, 30, false);
    play(1, ping_pong, 400, 0, 2, 0x40000000u, 90, 90);
    play(2, once, 2900, kHalf, 1, 0, 60, 0);
    play(3, tiny, 1, 0, 3, 0x12345678u, 10, 250, false);
    play(4, ping_pong, 200, kQuarter, 0, 0x3000000u, 0, 0);
    play(33, forward, 1599, 77, 7, 0xFFFFFFFFu, 255, 255, false);
    play(63, once, 0, 0, 0, 0x800000u, 128, 1, false);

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
