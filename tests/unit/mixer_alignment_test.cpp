// Positions and steps where the 24-bit frame count, the wraps and the turns meet
// awkward alignments: tiny loops, loops at 0, huge steps, positions a unit short.
#include <random>
#include <vector>

#include "mixer/mixer_frame_ops.h"
#include "mixer/mixer_position.h"
#include "mixer_fixture.h"

namespace traklet_internal {

namespace {

using MixerAlignment = MixerFixture;

constexpr int16_t kLevel = 1000;  // every value of the alignment samples

struct Expect {
    int32_t pos;
    uint32_t frac;
    int32_t direction;
};

void expect_voice(const Voice& v, Expect e, const char* what) {
    EXPECT_EQ(v.pos, e.pos) << what;
    EXPECT_EQ(v.pos_frac, e.frac) << what;
    EXPECT_EQ(v.direction, e.direction) << what;
}

// Every mixed frame of a constant sample at unit gain adds exactly kLevel: a frame
// lost, doubled or read from outside the data shows.
void expect_all_frames(const std::vector<float>& buffer, int frames, const char* what) {
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(buffer[2 * i], kLevel) << what << " frame " << i;
    }
}

// Step 0.5 from 100 units more than two steps before the loop end at 4: the 24-bit
// count says 2 frames, which would stop short and wrap to frame -1.
TEST_F(MixerAlignment, CountThatWouldStopShortOfTheLoopEndIsMadeExact) {
    struct Case {
        uint8_t mode;
        Expect after;
        const char* what;
    };
    const Case cases[] = {
        {kLoopForward, {0, 0x7FFFFF9Cu, kVoiceForward},
         "forward: 4.5 - 100 units wraps to 0.5 - 100"},
        {kLoopPingPong, {3, 0x80000063u, kVoiceBackward}, "ping-pong: turns to 3.5 + 99 units"},
    };
    for (const Case& c : cases) {
        Voice& v = play({
                .sample = constant_sample(4, kLevel, c.mode, 0, 4), .pos = 2, .frac = 0xFFFFFF9Cu,
                .step_int = 0, .step_frac = kHalf, .left = kUnitGain, .right = 0});
        std::vector<float> buffer(2 * 3, 0.0f);
        mixer_mix(&mixer, buffer.data(), 3);
        expect_all_frames(buffer, 3, c.what);
        expect_voice(v, c.after, c.what);
    }
}

// One unit of 2^-32 short of the boundary: the 24-bit distance is 0, yet one more frame
// is needed to reach it.
TEST_F(MixerAlignment, PositionOneUnitShortOfTheBoundaryMixesOneFrameFirst) {
    const uint32_t step = 0x00418937u;  // about 0.001 frame per frame
    struct Case {
        uint8_t mode;
        int32_t pos;
        uint32_t frac;
        int32_t direction;
        Expect after;
        const char* what;
    };
    const Case cases[] = {
        {kLoopForward, 3, 0xFFFFFFFFu, kVoiceForward, {0, step - 2, kVoiceForward},
         "forward loop end"},
        {kLoopPingPong, 3, 0xFFFFFFFFu, kVoiceForward, {3, 1 - step, kVoiceBackward},
         "ping-pong loop end"},
        {kLoopPingPong, 0, 1u, kVoiceBackward, {0, step - 1, kVoiceForward},
         "ping-pong loop start at 0"},
    };
    for (const Case& c : cases) {
        Voice& v = play({
                .sample = constant_sample(4, kLevel, c.mode, 0, 4), .pos = c.pos, .frac = c.frac,
                .step_int = 0, .step_frac = step, .left = kUnitGain, .right = 0});
        v.direction = c.direction;
        std::vector<float> buffer(2, 0.0f);
        mixer_mix(&mixer, buffer.data(), 1);
        expect_all_frames(buffer, 1, c.what);
        expect_voice(v, c.after, c.what);
    }

    Voice& v = play({
            .sample = constant_sample(4, kLevel), .pos = 3, .frac = 0xFFFFFFFFu, .step_int = 0,
            .step_frac = step, .left = kUnitGain, .right = 0});
    std::vector<float> buffer(2 * 2, 0.0f);
    mixer_mix(&mixer, buffer.data(), 2);
    // Weight 1 - 2^-31 toward the zero after the data, then released.
    EXPECT_EQ(buffer[0], kLevel * 0x1p-31f);
    EXPECT_EQ(buffer[2], 0.0f);
    EXPECT_EQ(v.sample, nullptr);
}

TEST_F(MixerAlignment, TurnExactlyOnTheLoopStartStaysOnIt) {
    for (int32_t loop_start : {0, 2}) {
        Voice& v = play({
                .sample = constant_sample(8, kLevel, kLoopPingPong, loop_start, 4),
                .pos = loop_start + 1, .step_int = 1, .step_frac = 0, .left = kUnitGain,
                .right = 0});
        v.direction = kVoiceBackward;
        std::vector<float> buffer(2 * 3, 0.0f);
        mixer_mix(&mixer, buffer.data(), 1);
        expect_voice(v, {loop_start, 0, kVoiceForward}, "turned on the start");
        mixer_mix(&mixer, buffer.data() + 2, 2);
        expect_all_frames(buffer, 3, "turned on the start");
        expect_voice(v, {loop_start + 2, 0, kVoiceForward}, "moving forward again");
    }
}

// A voice that starts a call on or beyond its boundary (the last frame of the previous
// call passed it) is wrapped, turned or released before anything is mixed.
TEST_F(MixerAlignment, BoundaryAlreadyPassedIsHandledAtOnce) {
    std::vector<float> buffer(2 * 2, 0.0f);

    Voice& wrap = play({
            .sample = constant_sample(10, kLevel, kLoopForward, 2, 4), .pos = 6, .frac = 0x100u,
            .step_int = 1, .step_frac = 0, .left = kUnitGain, .right = 0});
    mixer_mix(&mixer, buffer.data(), 1);
    expect_voice(wrap, {3, 0x100u, kVoiceForward},
                 "forward loop: from 2 + 0x100 units, not on past 6");
    wrap.sample = nullptr;

    Voice& turn = play({
            .index = 1, .sample = constant_sample(10, kLevel, kLoopPingPong, 2, 4), .step_int = 1,
            .step_frac = 0, .left = kUnitGain, .right = 0});
    turn.direction = kVoiceBackward;  // below the loop, moving backward
    mixer_mix(&mixer, buffer.data(), 1);
    expect_voice(turn, {4, 0xFFFFFFFEu, kVoiceForward}, "ping-pong: mirrored above the start");
    turn.sample = nullptr;

    Voice& end = play({
            .index = 2, .sample = constant_sample(8, kLevel), .pos = 8, .frac = 5, .step_int = 1,
            .step_frac = 0, .left = kUnitGain, .right = 0});
    buffer.assign(4, 0.0f);
    mixer_mix(&mixer, buffer.data(), 2);
    EXPECT_EQ(buffer, std::vector<float>(4, 0.0f));
    EXPECT_EQ(end.sample, nullptr);
}

// Backward toward a loop at 0: the 24-bit count (3) mixes one frame more than the
// exact count (2), and that frame would sit 3 units below frame 0.
TEST_F(MixerAlignment, FramePastTheBoundaryThatWouldReadBeforeTheDataIsNotMixed) {
    const uint32_t frac = 255;  // step 100 + 255 units: the 24-bit step drops those
    Voice& v = play({
            .sample = constant_sample(300, kLevel, kLoopPingPong, 0, 300), .pos = 200, .frac = 508,
            .step_int = 100, .step_frac = frac, .left = kUnitGain, .right = 0});
    v.direction = kVoiceBackward;
    std::vector<float> buffer(2 * 3, 0.0f);
    mixer_mix(&mixer, buffer.data(), 3);
    expect_all_frames(buffer, 3, "backward to 0");
    expect_voice(v, {100, 257, kVoiceForward},
                 "turned 3 units below 0 to 2 units above, then one step");
}

TEST_F(MixerAlignment, StepsOf256FramesOrMoreAreCapped) {
    struct Case {
        uint32_t step_int;
        uint32_t step_frac;
    };
    for (const Case c : {Case{256, 0}, Case{300, 7}, Case{70000, 0xFFFFFFFFu}}) {
        Voice& v = play({
                .sample = constant_sample(1000, kLevel), .step_int = c.step_int,
                .step_frac = c.step_frac, .left = kUnitGain, .right = 0});
        std::vector<float> buffer(2 * 5, 0.0f);
        mixer_mix(&mixer, buffer.data(), 2);
        expect_all_frames(buffer, 2, "capped step");
        EXPECT_EQ(v.pos, 511) << c.step_int;  // two steps of 256 - 2^-32, less the cleared bit
        EXPECT_EQ(v.pos_frac, 0xFFFFFFFDu) << c.step_int;
        mixer_mix(&mixer, buffer.data(), 5);  // frames at 511.99.., 767.99.., then past 1000
        EXPECT_EQ(v.sample, nullptr);
    }
}

TEST_F(MixerAlignment, ZeroStepHoldsThePositionWithoutFailing) {
    Voice& v = play({
            .sample = constant_sample(10, kLevel), .pos = 3, .frac = 0x12345679u, .step_int = 0,
            .step_frac = 0, .left = kUnitGain, .right = 0});
    std::vector<float> buffer(2 * 64, 0.0f);
    mixer_mix(&mixer, buffer.data(), 64);
    expect_all_frames(buffer, 64, "zero step");
    expect_voice(v, {3, 0x12345678u, kVoiceForward}, "only bit 0 cleared");
}

// Tiny loops against every step up to the largest: after each call the voice is inside
// its loop and every frame added exactly one value of the data.
TEST_F(MixerAlignment, TinyLoopsStayInsideAtAnyStep) {
    struct Step {
        uint32_t step_int;
        uint32_t step_frac;
    };
    const Step steps[] = {{255, 0xFFFFFFFFu}, {255, 0}, {254, 0xFFFFFF01u}, {128, kHalf},
                          {3, 0},             {1, 0}, {0, 0xFFFFFFFFu},     {1, 1},
                          {0, 0x9E3779B9u},   {0, 0x418937u}};
    const uint32_t fractions[] = {0, 1, kHalf, 0xFFFFFFFFu, 0xFFFFFF00u};
    const int32_t calls[] = {1, 2, 7, 128, 300};
    for (uint8_t mode : {kLoopForward, kLoopPingPong}) {
        for (int32_t loop_length : {1, 2, 3}) {
            for (int32_t loop_start : {0, 5}) {
                Sample* s = constant_sample(loop_start + loop_length, kLevel, mode, loop_start,
                                            loop_length);
                for (const Step step : steps) {
                    for (uint32_t frac : fractions) {
                        Voice& v = play({
                                .sample = s, .pos = loop_start + loop_length - 1, .frac = frac,
                                .step_int = step.step_int, .step_frac = step.step_frac,
                                .left = kUnitGain, .right = 0});
                        for (int32_t frames : calls) {
                            std::vector<float> buffer(2 * frames, 0.0f);
                            mixer_mix(&mixer, buffer.data(), frames);
                            const char* what = mode == kLoopForward ? "forward" : "ping-pong";
                            for (int i = 0; i < frames; ++i) {
                                ASSERT_EQ(buffer[2 * i], kLevel)
                                    << what << " loop " << loop_start << "+" << loop_length
                                    << " step " << step.step_int << ":" << step.step_frac
                                    << " frac " << frac << " frame " << i;
                            }
                            ASSERT_EQ(v.sample, s);
                            ASSERT_GE(v.pos, loop_start);
                            ASSERT_LT(v.pos, loop_start + loop_length);
                        }
                    }
                }
            }
        }
    }
}

// The plan of a stretch against the plan without a limit and against a walk of the
// positions frame by frame: a stretch that ends before the boundary is mixed whole, one
// that reaches it ends where a longer one would, never short of the boundary. Stretches
// and steps of every size around the boundary, either way, landing on it exactly too.
TEST(MixerPlan, StretchesShortOfTheBoundaryAreWholeAndNoSegmentStopsShortOfIt) {
    std::mt19937_64 random(1213);
    std::vector<int16_t> data(4096 + kSamplePadding, kLevel);
    Sample s{};
    s.data = data.data();
    s.length = 4096;
    s.loop_start = 1000;
    s.loop_length = 2000;
    s.loop_mode = kLoopPingPong;
    for (int trial = 0; trial < 20000; ++trial) {
        Voice v{};
        const uint64_t step = trial % 3 == 0 ? random() % (uint64_t{3} << 32) : random() % (uint64_t{40} << 32);
        v.step_int = static_cast<uint32_t>(step >> 32);
        v.step_frac = static_cast<uint32_t>(step);
        const bool forward = random() % 2 == 0;
        v.direction = forward ? kVoiceForward : kVoiceBackward;
        v.pos = static_cast<int32_t>(1001 + random() % 1998);
        v.pos_frac = static_cast<uint32_t>(random());
        const int64_t frames_left = 1 + static_cast<int64_t>(random() % (trial % 2 ? 40 : 2500));
        const int64_t boundary = (forward ? int64_t{3000} : int64_t{1000}) << 32;
        if (trial % 4 == 0) {
            // Landing exactly on the boundary after n frames, n around the stretch's end.
            const int64_t even = static_cast<int64_t>(mixer_step(v) & ~uint64_t{1}) | 2;
            v.step_int = static_cast<uint32_t>(even >> 32);
            v.step_frac = static_cast<uint32_t>(even);
            const int64_t n = frames_left + static_cast<int64_t>(random() % 3) - 1;
            const int64_t start = forward ? boundary - n * even : boundary + n * even;
            if (n < 1 || start <= (int64_t{1000} << 32) || start >= (int64_t{3000} << 32)) continue;
            v.pos = static_cast<int32_t>(start >> 32);
            v.pos_frac = static_cast<uint32_t>(start);
        }
        const int64_t position = mixer_voice_position(v);

        const int64_t signed_step = forward ? static_cast<int64_t>(mixer_step(v)) : -static_cast<int64_t>(mixer_step(v));
        int64_t walk = position;
        int64_t reached = 0;  // frames until the boundary, 0 while not within frames_left
        for (int64_t f = 1; f <= frames_left && reached == 0; ++f) {
            walk = mixer_next_position(walk, signed_step);
            if (forward ? walk >= boundary : walk <= boundary) reached = f;
        }
        const SegmentPlan plan = mixer_plan_segment(v, s, position, frames_left);
        // Counted without any limit from the stretch: a longer stretch ends at the same
        // boundary, or the shorter one ends without it. (The data reach far beyond the
        // loop, so frames counted past the boundary always read inside.)
        const SegmentPlan unlimited = mixer_plan_segment(v, s, position, int64_t{1} << 40);
        ASSERT_TRUE(unlimited.boundary);
        const SegmentPlan expected = unlimited.frames <= frames_left ? unlimited : SegmentPlan{frames_left, false};
        EXPECT_EQ(plan.frames, expected.frames) << "trial " << trial;
        EXPECT_EQ(plan.boundary, expected.boundary) << "trial " << trial;
        if (reached == 0) {
            EXPECT_EQ(plan.frames, frames_left) << "trial " << trial;
            EXPECT_FALSE(plan.boundary) << "trial " << trial;
        } else {
            EXPECT_GE(plan.frames, reached) << "trial " << trial;
            EXPECT_LE(plan.frames, frames_left) << "trial " << trial;
        }
    }

    // A slow voice: the 24-bit step loses a large part of 0x2C38FF units, so the count
    // reaches 71243 frames where the boundary lies 71237 frames away; the frames between
    // read inside the data and are mixed.
    Voice slow{};
    slow.step_frac = 0x2C38FFu;
    slow.direction = kVoiceForward;
    slow.pos = 2951;
    slow.pos_frac = 0xEE4DECE0u;
    const int64_t at = mixer_voice_position(slow);
    const SegmentPlan counted = mixer_plan_segment(slow, s, at, 80000);
    EXPECT_EQ(counted.frames, 71243);
    EXPECT_TRUE(counted.boundary);
    const SegmentPlan cut = mixer_plan_segment(slow, s, at, 71240);
    EXPECT_EQ(cut.frames, 71240);
    EXPECT_FALSE(cut.boundary);
}

}  // namespace

}  // namespace traklet_internal
