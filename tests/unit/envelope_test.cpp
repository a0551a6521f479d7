#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "player/player.h"

namespace traklet_internal {

namespace {

// One envelope with the channel state the step works on. The envelope record is a heap
// allocation of its own, its point array at the end, so a read past the points is caught
// by AddressSanitizer.
struct EnvelopeRun {
    std::unique_ptr<Envelope> owned = std::make_unique<Envelope>();
    Envelope& shape = *owned;
    Channel ch = {};

    EnvelopeRun(std::initializer_list<EnvelopePoint> pts) {
        int i = 0;
        for (const EnvelopePoint& p : pts) shape.points[i++] = p;
        shape.count = static_cast<uint8_t>(i);
        shape.flags = kEnvelopeOn;
        ch.vol_env.level = 64;
    }

    int32_t step() {
        ch.update_flags = 0;
        channel_envelope_step(&ch, &ch.vol_env, &shape, kUpdateVolume);
        EXPECT_EQ(ch.update_flags, kUpdateVolume);
        return ch.vol_env.level;
    }

    // Steps as the sequencer does: only while the done flag is clear.
    std::vector<int32_t> run(int ticks) {
        std::vector<int32_t> out;
        for (int i = 0; i < ticks && !ch.vol_env.done; ++i) out.push_back(step());
        return out;
    }
};

using Outputs = std::vector<int32_t>;

TEST(Envelope, InterpolatesAndStopsAtTheLastPoint) {
    EnvelopeRun env({{0, 64}, {10, 0}});
    EXPECT_EQ(env.run(20), (Outputs{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0}));
    EXPECT_EQ(env.ch.vol_env.delta, -419430);
    EXPECT_EQ(env.ch.vol_env.done, 1);
    EXPECT_EQ(env.ch.vol_env.tick, 10);  // the last point does not advance the counter
}

TEST(Envelope, SustainHoldsUntilKeyOffThenGoesOn) {
    EnvelopeRun env({{0, 0}, {4, 64}, {8, 32}});
    env.shape.flags = kEnvelopeOn | kEnvelopeSustain;
    env.shape.sustain = 1;
    EXPECT_EQ(env.run(9), (Outputs{0, 16, 32, 48, 64, 64, 64, 64, 64}));
    EXPECT_EQ(env.ch.vol_env.tick, 4);
    EXPECT_EQ(env.ch.vol_env.done, 0);
    env.ch.key_off = 1;
    EXPECT_EQ(env.run(9), (Outputs{64, 56, 48, 40, 32}));
    EXPECT_EQ(env.ch.vol_env.done, 1);
}

TEST(Envelope, LoopJumpsBackFromItsEndPoint) {
    EnvelopeRun env({{0, 0}, {4, 64}, {8, 32}});
    env.shape.flags = kEnvelopeOn | kEnvelopeLoop;
    env.shape.loop_start = 1;
    env.shape.loop_end = 2;
    EXPECT_EQ(env.run(8), (Outputs{0, 16, 32, 48, 64, 56, 48, 40}));
    // Tick 8: the end point's own value is never output; the jump lands on point 1.
    EXPECT_EQ(env.step(), 64);
    EXPECT_EQ(env.ch.vol_env.tick, 5);
    EXPECT_EQ(env.run(8), (Outputs{56, 48, 40, 64, 56, 48, 40, 64}));
    EXPECT_EQ(env.ch.vol_env.done, 0);
}

TEST(Envelope, LoopOntoSustainPointHoldsOnlyAtTheLoopStart) {
    // Loop end 2 is also the sustain point: the jump comes first, so the hold looks at
    // point 1, which is not the sustain point, and the loop keeps running.
    EnvelopeRun env({{0, 0}, {4, 64}, {8, 32}});
    env.shape.flags = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
    env.shape.loop_start = 1;
    env.shape.loop_end = 2;
    env.shape.sustain = 2;
    EXPECT_EQ(env.run(13), (Outputs{0, 16, 32, 48, 64, 56, 48, 40, 64, 56, 48, 40, 64}));

    // Sustain on the loop start: it holds while the key is down; after the key-off the
    // loop goes on through the former hold.
    EnvelopeRun held({{0, 0}, {4, 64}, {8, 32}});
    held.shape.flags = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
    held.shape.loop_start = 1;
    held.shape.loop_end = 2;
    held.shape.sustain = 1;
    EXPECT_EQ(held.run(7), (Outputs{0, 16, 32, 48, 64, 64, 64}));
    held.ch.key_off = 1;
    EXPECT_EQ(held.run(9), (Outputs{64, 56, 48, 40, 64, 56, 48, 40, 64}));
}

TEST(Envelope, PointsOnOneTickFreezeAtTheFirstValue) {
    EnvelopeRun env({{0, 10}, {0, 50}, {4, 20}});
    EXPECT_EQ(env.run(6), (Outputs{10, 10, 10, 10, 10, 10}));
    EXPECT_EQ(env.ch.vol_env.delta, 0);
    EXPECT_EQ(env.ch.vol_env.done, 0);
}

TEST(Envelope, FirstPointAfterTickZeroShowsTheLeftoverValue) {
    EnvelopeRun env({{2, 40}, {6, 0}});
    env.ch.vol_env.value = 18 * 65536 + 0x3456;  // left from the previous note
    EXPECT_EQ(env.run(8), (Outputs{18, 18, 40, 30, 20, 10, 0}));
}

TEST(Envelope, OutOfRangeIndicesAndCountsStayInsideThePoints) {
    // Each run must end without reading past the 20-point array.
    {
        // Loop start beyond the points in use: the jump is skipped, the envelope ends.
        EnvelopeRun env({{0, 0}, {2, 20}, {4, 40}});
        env.shape.flags = kEnvelopeOn | kEnvelopeLoop;
        env.shape.loop_end = 1;
        env.shape.loop_start = 3;
        EXPECT_EQ(env.run(10), (Outputs{0, 10, 20, 30, 40}));
        EXPECT_EQ(env.ch.vol_env.done, 1);
    }
    {
        // Loop end and sustain beyond the count never match a point.
        EnvelopeRun env({{0, 0}, {2, 20}});
        env.shape.flags = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
        env.shape.loop_end = 200;
        env.shape.loop_start = 0;
        env.shape.sustain = 255;
        EXPECT_EQ(env.run(10), (Outputs{0, 10, 20}));
    }
    {
        // A count beyond the array is cut to the array: point 19 is the last.
        EnvelopeRun env({});
        for (int i = 0; i < kEnvelopePoints; ++i) {
            env.shape.points[i] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i)};
        }
        env.shape.count = 255;
        env.shape.flags = kEnvelopeOn | kEnvelopeLoop;
        env.shape.loop_end = 19;
        env.shape.loop_start = 40;
        const Outputs out = env.run(40);
        ASSERT_EQ(out.size(), 20u);
        EXPECT_EQ(out.back(), 19);
        EXPECT_EQ(env.ch.vol_env.done, 1);
    }
    {
        // A loop from the last array point to itself keeps holding its value.
        EnvelopeRun env({});
        for (int i = 0; i < kEnvelopePoints; ++i) {
            env.shape.points[i] = {static_cast<uint16_t>(2 * i), 30};
        }
        env.shape.count = kEnvelopePoints;
        env.shape.flags = kEnvelopeOn | kEnvelopeLoop;
        env.shape.loop_start = 0;
        env.shape.loop_end = kEnvelopePoints - 1;
        const Outputs out = env.run(100);
        EXPECT_EQ(out.size(), 100u);
        EXPECT_EQ(out.back(), 30);
    }
}

TEST(Envelope, FileValuesAbove16BitsWrapInsteadOfOverflowing) {
    // Point values are not checked at load; the 16.16 value wraps modulo 2^32.
    EnvelopeRun env({{0, 65535}, {2, 0}});
    EXPECT_EQ(env.run(5), (Outputs{-1, -1, 0}));
    EXPECT_EQ(env.ch.vol_env.done, 1);
}

}  // namespace

}  // namespace traklet_internal
