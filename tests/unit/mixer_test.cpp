/*
 * Mixes small hand-made samples and compares the output buffer and the voice fields with values
 * worked out in advance, nearly all of them for exact equality. A test sets up voices with play,
 * hands mixer_mix an interleaved stereo buffer, then reads left at 2 * i and right at 2 * i + 1.
 * The mixer adds to what the buffer holds, so a non-zero fill shows which frames were left alone.
 * Position, fraction, direction and ramp state stay in the voice between calls, so the order of
 * calls matters. A voice that keeps its sample goes on sounding in later calls, which is why some
 * tests clear the sample before the next step.
 */
#include <climits>
#include <vector>

#include "mixer_fixture.h"

namespace traklet_internal {

namespace {

using Mixer = MixerFixture;

// The float nearest to 1/255, a little above it. Rounding 255.0 * kInv255 to float still gives
// exactly 1.0f, because the excess of about 5.914e-8 is under half a float step at 1 (5.960e-8).
constexpr float kInv255 = 0.003921568859368563f;

// The voice is unsettled, so mixing even one frame would start a ramp. Comparing the whole voice
// byte for byte therefore also catches ramp fields set up before the frame count is checked.
TEST_F(Mixer, FrameCountOfZeroOrLessChangesNothing) {
    Voice& v = play({
            .sample = constant_sample(100, 1000), .pos = 3, .step_int = 1, .step_frac = 0,
            .left = 40, .right = 40, .settled = false});
    const Voice before = v;
    // INT32_MIN has no positive counterpart in 32 bits, so a mixer that negated the count would
    // overflow here.
    for (int32_t frames : {0, -1, INT32_MIN}) {
        std::vector<float> buffer(8, 2.5f);
        mixer_mix(&mixer, buffer.data(), frames);
        EXPECT_EQ(buffer, std::vector<float>(8, 2.5f)) << frames;
        EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0) << frames;
    }
}

TEST_F(Mixer, MixesOnlyVoicesWithASampleAmongTheFirst64) {
    Sample* s = constant_sample(100, 1000, kLoopForward, 0, 100);
    // A free voice: skipped.
    play({.sample = nullptr, .step_int = 1, .step_frac = 0, .left = 255, .right = 255});
    play({.index = 63, .sample = s, .step_int = 1, .step_frac = 0, .left = kUnitGain, .right = 0});
    play({
            .index = 64, .sample = s, .step_int = 1, .step_frac = 0, .left = kUnitGain,
            .right = kUnitGain});  // beyond the mixed voices
    std::vector<float> buffer(4, 0.5f);
    mixer_mix(&mixer, buffer.data(), 2);
    // Only voice 63 adds 1000, and only on the left. Voice 64 has gain on both sides, so mixing it
    // too would give 2000.5 and 1000.5.
    EXPECT_EQ(buffer, (std::vector<float>{1000.5f, 0.5f, 1000.5f, 0.5f}));
    EXPECT_EQ(voices[63].pos, 2);
    EXPECT_EQ(voices[64].pos, 0);
}

TEST_F(Mixer, StepOfOneReadsTheValuesUnchangedAndAddsToTheBuffer) {
    const std::vector<int16_t> values{100, -3000, 32767, -32768, 5, -1, 0, 77, 12, 13};
    play({
            .sample = make_sample(values), .step_int = 1, .step_frac = 0, .left = kUnitGain,
            .right = kUnitGain});
    play({
            .index = 1, .sample = make_sample(values), .pos = 2, .step_int = 1, .step_frac = 0,
            .left = kUnitGain, .right = 0});
    std::vector<float> buffer(12, 0.25f);
    mixer_mix(&mixer, buffer.data(), 6);
    for (int i = 0; i < 6; ++i) {
        // These sums fit a float exactly, so the order in which the voices are added cannot change
        // the result. For i = 0 it is 0.25 + 100 + 32767 = 32867.25.
        const float left = static_cast<float>(0.25 + values[i] + values[i + 2]);
        EXPECT_EQ(buffer[2 * i], left) << i;
        EXPECT_EQ(buffer[2 * i + 1], 0.25f + values[i]) << i;
    }
    EXPECT_EQ(voices[0].pos, 6);
    EXPECT_EQ(voices[0].pos_frac, 0u);
}

// Gains are volume * (1/255) rounded to float; each frame's product and sum are formed
// in double and rounded to float once.
TEST_F(Mixer, PlainGainsAndSumsRoundToSinglePrecisionOnce) {
    play({
            .sample = constant_sample(20, 3, kLoopForward, 0, 20), .step_int = 1, .step_frac = 0,
            .left = 40, .right = 127});
    std::vector<float> buffer(2, 0.1f);
    mixer_mix(&mixer, buffer.data(), 1);
    // Once the gain is a float, 3.0 * left and its sum with 0.1f are both exact in double, so the
    // final cast is the only place where the expected value is rounded.
    const double left = static_cast<float>(40.0 * kInv255);
    const double right = static_cast<float>(127.0 * kInv255);
    const float expected_left = static_cast<float>(static_cast<double>(0.1f) + 3.0 * left);
    ASSERT_NE(expected_left, 0.1f + static_cast<float>(3.0 * left));  // the fixture tells them apart
    EXPECT_EQ(buffer[0], expected_left);
    EXPECT_EQ(buffer[1], static_cast<float>(static_cast<double>(0.1f) + 3.0 * right));
}

// Weights come from the upper 31 bits of the fraction; each frame clears bit 0 of the
// fraction before adding the step.
TEST_F(Mixer, InterpolatesFromTheUpper31BitsAndAdvancesWithBitZeroCleared) {
    // With a whole step of 0 and tiny fractions, all four frames stay between the first two
    // values, 0 and 2, so the output shows the weight alone.
    play({
            .sample = make_sample({0, 2, 2, 2}), .frac = 1, .step_int = 0, .step_frac = 3,
            .left = kUnitGain, .right = 0});
    std::vector<float> buffer(8, 0.0f);
    mixer_mix(&mixer, buffer.data(), 4);
    // Fractions 1, 3, 5, 7 units: weights 0, 1, 2, 3 times 2^-31, times b - a = 2.
    EXPECT_EQ(buffer[0], 0.0f);
    EXPECT_EQ(buffer[2], 0x1p-30f);
    EXPECT_EQ(buffer[4], 0x1p-29f);
    EXPECT_EQ(buffer[6], 3 * 0x1p-30f);
    EXPECT_EQ(voices[0].pos, 0);
    // The fraction goes 1, 3, 5, 7, 9: each odd value first drops to the even one below it, then
    // gains 3, a net 2 per frame.
    EXPECT_EQ(voices[0].pos_frac, 9u);  // 13 without the cleared bit

    // Backward, each odd fraction costs one more unit.
    Voice& back = play({
            .index = 1, .sample = constant_sample(12, 0, kLoopPingPong, 0, 10), .pos = 5,
            .frac = 11, .step_int = 0, .step_frac = 3, .left = 0, .right = 0});
    back.direction = kVoiceBackward;
    // 11 drops to 10 and loses 3, giving 7, then 3, then -1, which borrows from the whole
    // position: 5 becomes 4 and the fraction 0xFFFFFFFF. Without the clearing, 11 - 9 = 2 would
    // leave the position at 5. Voice 0 still plays into the buffer, so only the fields of this
    // voice are checked.
    mixer_mix(&mixer, buffer.data(), 3);
    EXPECT_EQ(back.pos, 4);
    EXPECT_EQ(back.pos_frac, 0xFFFFFFFFu);
    EXPECT_EQ(back.direction, kVoiceBackward);
}

// Per-frame applied gains of a ramp from `from` (gain * 256) by `step`, as floats.
std::vector<float> ramp_gains(uint32_t from, float step, int frames) {
    std::vector<float> gains;
    // Computed in double and rounded once. A start of 4000 stands for 4000 / 256 = 15.625 of 255.
    float gain = static_cast<float>(from * (1.0 / 256.0) * kInv255);
    for (int i = 0; i < frames; ++i) {
        gains.push_back(gain);
        // The steps must be added one by one in float. Computing start + i * step rounds
        // differently and would break the exact comparisons. The gain is stored before the step,
        // so frame 0 has the starting gain.
        gain += step;
    }
    return gains;
}

TEST_F(Mixer, NewNoteRampsFromSilenceToItsGainOver128Frames) {
    // The sample value 1024 is a power of two, so scaling by it adds no rounding and the output
    // shows the gain bit for bit. The 200 frames cover the 128 of the ramp and 72 after it,
    // without reaching the loop end at 400.
    Voice& v = play({
            .sample = constant_sample(400, 1024, kLoopForward, 0, 400), .step_int = 1,
            .step_frac = 0, .left = 40, .right = 0, .settled = false});
    std::vector<float> buffer(2 * 200, 0.0f);
    mixer_mix(&mixer, buffer.data(), 200);

    // 0.0078125 is 1/128, the share of the whole change made in one frame.
    const float step = static_cast<float>(40.0 * kInv255 * 0.0078125);
    EXPECT_NEAR(step, 40.0 / 255 / 128, 1e-9);
    const std::vector<float> gains = ramp_gains(0, step, 128);
    EXPECT_EQ(buffer[0], 0.0f);  // the first frame uses the starting gain
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(buffer[2 * i], static_cast<float>(1024.0 * gains[i])) << i;
        EXPECT_EQ(buffer[2 * i + 1], 0.0f) << i;
    }
    // After the ramp the gain comes straight from the volume, not from the sum of 128 rounded
    // steps, so the accumulated error does not last.
    const float settled = static_cast<float>(1024.0 * static_cast<float>(40.0 * kInv255));
    for (int i = 128; i < 200; ++i) EXPECT_EQ(buffer[2 * i], settled) << i;
    EXPECT_EQ(v.ramp_left, 40u * 256);
    EXPECT_EQ(v.ramp_right, 0u);
    EXPECT_EQ(v.ramp_count, 0);
    EXPECT_EQ(v.ramp_left_step, 0.0f);
    EXPECT_EQ(v.ramp_left_target, 40);
    EXPECT_EQ(v.pos, 200);  // the ramp's end split the stretch, not the position
}

TEST_F(Mixer, RampCarriesOverCallsAndRestartsFromTheValueReachedWhenGainsChange) {
    Sample* s = constant_sample(400, 1024, kLoopForward, 0, 400);
    const float step = static_cast<float>(40.0 * kInv255 * 0.0078125);
    std::vector<float> buffer(2 * 128, 0.0f);

    // Same gains: the second call goes on with the stored step and count.
    Voice& v = play({
            .sample = s, .step_int = 1, .step_frac = 0, .left = 40, .right = 0, .settled = false});
    mixer_mix(&mixer, buffer.data(), 50);
    EXPECT_EQ(v.ramp_count, 78);
    EXPECT_EQ(v.ramp_left, 4000u);  // 50 of 128 frames toward 40 * 256
    EXPECT_EQ(v.ramp_left_step, step);
    std::vector<float> more(2 * 78, 0.0f);
    mixer_mix(&mixer, more.data(), 78);
    // The second call starts from the stored whole number 4000, not from the float the first call
    // had reached, so the expected gains are built from 4000 as well.
    const std::vector<float> gains = ramp_gains(4000, step, 78);
    for (int i = 0; i < 78; ++i) EXPECT_EQ(more[2 * i], static_cast<float>(1024.0 * gains[i])) << i;
    EXPECT_EQ(v.ramp_left, 40u * 256);
    EXPECT_EQ(v.ramp_count, 0);

    // The stored value is the nearest whole number: after 37 frames toward gain 7 the
    // float ramp stands at 517.9999995 / 65280.
    Voice& near = play({
            .index = 2, .sample = s, .step_int = 1, .step_frac = 0, .left = 7, .right = 0,
            .settled = false});
    v.sample = nullptr;
    mixer_mix(&mixer, buffer.data(), 37);
    // 7 * 256 * 37 / 128 is exactly 518. Cutting off the fraction of the float value would store
    // 517, and the ramp would slip a little between calls.
    EXPECT_EQ(near.ramp_left, 518u);
    near.sample = nullptr;

    // Changed gains: a new ramp of 128 frames from 4000 (gain 15) toward 20.
    Voice& w = play({
            .index = 1, .sample = s, .step_int = 1, .step_frac = 0, .left = 40, .right = 0,
            .settled = false});
    std::vector<float> first(2 * 50, 0.0f);
    mixer_mix(&mixer, first.data(), 50);
    w.left_volume = 20;
    v.sample = nullptr;
    std::vector<float> after(2 * 10, 0.0f);
    mixer_mix(&mixer, after.data(), 10);
    // The step uses only the whole part of the gain reached: 15.625 counts as 15, so 20 - 15 = 5
    // is spread over 128 frames, although the ramp itself starts from 15.625.
    const float restep = static_cast<float>(5.0 * kInv255 * 0.0078125);
    EXPECT_EQ(w.ramp_left_step, restep);
    EXPECT_EQ(w.ramp_left_target, 20);
    EXPECT_EQ(w.ramp_count, 118);
    const std::vector<float> regains = ramp_gains(4000, restep, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(after[2 * i], static_cast<float>(1024.0 * regains[i])) << i;

    // From 15.625 the steps toward 20 would end at 20.625; the end drops that error.
    std::vector<float> rest(2 * 120, 0.0f);
    // Mixes exactly the 118 frames left (128 - 10), which shows that the target is stored as the
    // ramp runs out and not on a later call.
    mixer_mix(&mixer, rest.data(), 118);
    EXPECT_EQ(w.ramp_left, 20u * 256);
    EXPECT_EQ(w.ramp_count, 0);
    mixer_mix(&mixer, rest.data() + 2 * 118, 2);
    EXPECT_EQ(rest[2 * 119], static_cast<float>(1024.0 * static_cast<float>(20.0 * kInv255)));
}

TEST_F(Mixer, VoiceLeftByItsChannelFadesOutThenAddsNothingButKeepsMoving) {
    Voice& v = play({
            .sample = constant_sample(1000, -2000, kLoopForward, 0, 1000), .step_int = 1,
            .step_frac = 0, .left = 40, .right = 40});
    // Only the volumes change here. The mixer has to notice that they differ from the gains it
    // last settled on and start the fade itself.
    v.left_volume = 0;
    v.right_volume = 0;
    std::vector<float> buffer(2 * 300, 7.0f);
    mixer_mix(&mixer, buffer.data(), 300);
    // The sample is negative, so an audible frame lies below 7. Frame 0 still has the full gain,
    // about 7 - 2000 * 40 / 255 = -306.7, and the fade climbs back toward 7.
    EXPECT_LT(buffer[0], 7.0f);
    EXPECT_GT(buffer[2 * 127], buffer[2 * 126]);  // fading toward silence
    for (int i = 128; i < 300; ++i) {
        EXPECT_EQ(buffer[2 * i], 7.0f) << i;
        EXPECT_EQ(buffer[2 * i + 1], 7.0f) << i;
    }
    EXPECT_EQ(v.ramp_left, 0u);
    EXPECT_EQ(v.ramp_count, 0);
    EXPECT_EQ(v.sample != nullptr, true);
    EXPECT_EQ(v.pos, 300);
}

// A silent voice skips the arithmetic; it must still move exactly as an audible one.
TEST_F(Mixer, SilentVoiceMovesExactlyLikeAnAudibleOne) {
    // The loop has 4 frames and the step is about 1.618, so the 485 frames of the five calls turn
    // round at both ends many times. The step fraction is odd, so the clearing of bit 0 affects
    // the path too.
    Sample* s = make_sample({1, -5, 9, 300, -7, 22, 4}, kLoopPingPong, 2, 4);
    play({
            .sample = s, .pos = 1, .frac = 12345, .step_int = 1, .step_frac = 0x9E3779B9u,
            .left = 0, .right = 0});
    play({
            .index = 1, .sample = s, .pos = 1, .frac = 12345, .step_int = 1,
            .step_frac = 0x9E3779B9u, .left = 90, .right = 30});
    std::vector<float> buffer(2 * 97, 0.0f);
    for (int call = 0; call < 5; ++call) {
        mixer_mix(&mixer, buffer.data(), 97);
        EXPECT_EQ(voices[0].pos, voices[1].pos) << call;
        EXPECT_EQ(voices[0].pos_frac, voices[1].pos_frac) << call;
        EXPECT_EQ(voices[0].direction, voices[1].direction) << call;
    }
}

TEST_F(Mixer, ForwardLoopWrapsBackKeepingTheFraction) {
    std::vector<int16_t> values(1600);
    // Each value is 4 times its index, so an interpolated output divided by 4 gives the position
    // it was read from: 4003 means 1000.75.
    for (int i = 0; i < 1600; ++i) values[i] = static_cast<int16_t>(4 * i);
    Voice& v = play({
            .sample = make_sample(values, kLoopForward, 1000, 500), .pos = 1499, .frac = kQuarter,
            .step_int = 1, .step_frac = kHalf, .left = kUnitGain, .right = 0});
    std::vector<float> buffer(2 * 3, 0.0f);
    mixer_mix(&mixer, buffer.data(), 1);
    EXPECT_EQ(v.pos, 1000);  // 1500.75 wraps to 1000.75
    EXPECT_EQ(v.pos_frac, 0xC0000000u);
    // Had frame 1500 kept its own value of 6000 instead of the guard, the first output would be
    // 5997 rather than 5497.
    mixer_mix(&mixer, buffer.data() + 2, 2);
    // 1499.25 reads the guard (a copy of frame 1000), then 1000.75 and 1002.25.
    EXPECT_EQ(buffer[0], 5996.0f + 0.25f * (4000.0f - 5996.0f));
    EXPECT_EQ(buffer[2], 4003.0f);
    EXPECT_EQ(buffer[4], 4009.0f);
    EXPECT_EQ(v.pos, 1003);
    EXPECT_EQ(v.pos_frac, 0xC0000000u);
}

TEST_F(Mixer, PingPongLoopTurnsAtBothEndsOneUnitInside) {
    std::vector<int16_t> values(1600);
    for (int i = 0; i < 1600; ++i) values[i] = static_cast<int16_t>(4 * i);
    Sample* s = make_sample(values, kLoopPingPong, 1000, 500);

    Voice& up = play({
            .sample = s, .pos = 1499, .step_int = 1, .step_frac = kHalf, .left = kUnitGain,
            .right = 0});
    std::vector<float> buffer(2 * 2, 0.0f);
    // The turn mirrors the position about the loop end: 2 * 1500 - 1500.5 = 1499.5. The unit taken
    // off keeps a landing on exactly 1500 inside the loop, at 1499 with fraction 0xFFFFFFFF.
    mixer_mix(&mixer, buffer.data(), 1);
    EXPECT_EQ(buffer[0], 5996.0f);
    EXPECT_EQ(up.direction, kVoiceBackward);  // 1500.5 turns to 1499.5 less one unit
    EXPECT_EQ(up.pos, 1499);
    EXPECT_EQ(up.pos_frac, 0x7FFFFFFFu);
    // The next frame reads frame 1499 and the guard, its copy; then moves back by
    // 1.5 and the unit of the odd fraction.
    mixer_mix(&mixer, buffer.data() + 2, 1);
    EXPECT_EQ(buffer[2], 5996.0f);
    // 0x7FFFFFFF is cleared to 0x7FFFFFFE. Taking off half a frame then borrows one, so the whole
    // position falls by two, from 1499 to 1497.
    EXPECT_EQ(up.pos, 1497);
    EXPECT_EQ(up.pos_frac, 0xFFFFFFFEu);

    up.sample = nullptr;
    Voice& down = play({
            .index = 1, .sample = s, .pos = 1000, .frac = kQuarter, .step_int = 0,
            .step_frac = kHalf, .left = kUnitGain, .right = 0});
    down.direction = kVoiceBackward;
    // At the lower end the mirror is the loop start: 2 * 1000 - 999.75 = 1000.25, again less one
    // unit.
    mixer_mix(&mixer, buffer.data(), 1);
    EXPECT_EQ(down.direction, kVoiceForward);  // 999.75 turns to 1000.25 less one unit
    EXPECT_EQ(down.pos, 1000);
    EXPECT_EQ(down.pos_frac, 0x3FFFFFFFu);
}

TEST_F(Mixer, SampleWithoutLoopIsReleasedAfterItsLastFrame) {
    Voice& v = play({
            .sample = make_sample({10, 20, 30, 40, 50, 60, 70, 80}), .pos = 5, .step_int = 0,
            .step_frac = 0xC0000000u, .left = kUnitGain, .right = 0});
    std::vector<float> buffer(2 * 10, 7.0f);
    mixer_mix(&mixer, buffer.data(), 10);
    // Frames at 5, 5.75, 6.5 and 7.25; the last reads the zero after the data.
    const std::vector<float> expected{67.0f, 74.5f, 82.0f, 67.0f};
    // The fourth step goes from 7.25 to 8, the sample's length, so the voice ends there and the
    // other six frames keep their 7.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[2 * i], expected[i]) << i;
    for (int i = 4; i < 10; ++i) EXPECT_EQ(buffer[2 * i], 7.0f) << i;
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.pos, 0);
    EXPECT_EQ(v.pos_frac, 0u);
}

TEST_F(Mixer, EmptySamplesAreReleasedWithoutAnyRead) {
    Sample placeholder{};  // no data, no loop fields, loop_mode 0
    Sample loaded{};       // length 0 as the loader leaves it
    loaded.loop_mode = kLoopNone;
    loaded.bits = 8;
    // Both samples have length 0 but differ in loop_mode and bits, so the release must not depend
    // on the loop mode. Position 0 is already the end, and a loop of length 0 could never bring it
    // back inside.
    for (Sample* s : {&placeholder, &loaded}) {
        Voice& v = play({
                .sample = s, .step_int = 1, .step_frac = 0, .left = 64, .right = 64,
                .settled = false});
        std::vector<float> buffer(2 * 4, 1.0f);
        mixer_mix(&mixer, buffer.data(), 4);
        EXPECT_EQ(buffer, std::vector<float>(8, 1.0f));
        EXPECT_EQ(v.sample, nullptr);
        EXPECT_EQ(v.pos, 0);
    }
}

}  // namespace

}  // namespace traklet_internal
