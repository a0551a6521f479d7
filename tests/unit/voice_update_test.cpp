#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "mixer/mixer.h"
#include "player/engine.h"
#include "player/player.h"
#include "player/voice_step.h"

namespace traklet_internal {

namespace {

TEST(AmigaPeriod, TableAndFinetune) {
    struct Case { int32_t note, finetune, want; };
    const Case cases[] = {
        {48, 0, 1712}, {48, 127, 1616}, {48, 64, 1664}, {48, -128, 1813},
        {0, 0, 27392}, {0, -1, 27404},   // note 0 uses the gap to the note above
        {1, -128, 27392}, {96, 0, 107},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(amiga_period(c.note, c.finetune), c.want)
            << "note " << c.note << " finetune " << c.finetune;
    }
}

TEST(VoiceStep, FloorAndThirtyTwoBitFraction) {
    struct Case { int32_t frequency; uint32_t want_int, want_frac; };
    const Case cases[] = {
        {8363, 0, 814485521u},
        {100, 0, 9739154u},
        {44100, 1, 0},
        {50, 0, 9739154u},          // below the floor: plays at 100 Hz
        {-5000, 0, 9739154u},
        {INT32_MIN, 0, 9739154u},
        {88201, 2, 97391u},
        // At 256 frames per frame and beyond the step stays just under 256.
        {256 * 44100, 255, 4294869904u},
        {INT32_MAX, 255, 4294869904u},
    };
    ASSERT_EQ(kDefaultRate, 44100);
    for (const Case& c : cases) {
        Voice v = {};
        v.frequency = 1234;
        player_set_voice_step(&v, c.frequency);
        EXPECT_EQ(v.step_int, c.want_int) << c.frequency;
        EXPECT_EQ(v.step_frac, c.want_frac) << c.frequency;
        EXPECT_EQ(v.frequency, 1234);
    }
}

class VoiceUpdate : public testing::Test {
protected:
    void SetUp() override {
        song.engine = &engine;
        engine.song = &song;
        for (float& volume : song.channel_volume) volume = 1.0f;
        song.stereo_separation = 100;  // as XM's reader leaves it
        std::memset(voices, 0, sizeof voices);
        for (int i = 0; i < kVoiceCount; ++i) {
            voices[i].index = i;
            voices[i].step_int = 1;
        }
        song.rules.pitch = kPitchLinear;
        song.rules.amiga_numerator = kAmigaNumeratorXm;
        engine.state.global_volume = 64;
        sample.length = 1000;
        sample.loop_start = 200;
        sample.loop_length = 300;
        ch.voice = &voices[0];
        ch.volume_factor = 1.0f;  // as a start leaves it
        ch.separation = 100;
        ch.volume = 64;
        ch.vol_env.level = 64;
        ch.fadeout_volume = 65536;
        ch.pan = 128;
        ch.pan_env.level = 32;
        ch.period = 4608;
    }

    void update(uint8_t flags) {
        ch.update_flags = flags;
        channel_update_voice(&ch, &sample, &engine);
    }

    Module song = {};
    Engine engine = {};  // the song's engine: the voice pair lives in its mixer
    Voice (&voices)[kVoiceCount] = engine.mixer.voices;
    Sample sample = {};
    Channel ch = {};
};

TEST_F(VoiceUpdate, LinearAndAmigaFrequencies) {
    struct Case { bool linear; int32_t period, delta, want; uint32_t numerator = kAmigaNumeratorXm; };
    const Case cases[] = {
        {true, 4608, 0, 8363}, {true, 4544, 0, 8860}, {true, 5376, 0, 4181},
        {true, 4608, 64, 8860},                       // positive offset: higher
        {true, 3652, 0, 19819},                       // 19818 with a double 1/768
        {true, 3200, 63, 31546},
        {false, 1712, 0, 8362}, {false, 1712, 64, 8061},  // positive offset: lower
        {false, 286341, 0, 50},                       // stored below the floor
        {false, -1712, 0, -8362},
        {true, -40000, 0, INT32_MIN},                 // too large for 32 bits
        {false, 1712, 0, 8287, kAmigaNumeratorPal},   // the Amiga's own clock
    };
    for (const Case& c : cases) {
        song.rules.pitch = c.linear ? kPitchLinear : kPitchAmiga;
        song.rules.amiga_numerator = c.numerator;
        ch.period = c.period;
        ch.period_delta = c.delta;
        update(kUpdateFrequency);
        SCOPED_TRACE(testing::Message() << "period " << c.period << " + " << c.delta);
        EXPECT_EQ(ch.voice->frequency, c.want);
        Voice expected = {};
        player_set_voice_step(&expected, c.want);
        EXPECT_EQ(ch.voice->step_int, expected.step_int);
        EXPECT_EQ(ch.voice->step_frac, expected.step_frac);
        EXPECT_EQ(ch.update_flags, kUpdateFrequency);
    }
    // 8363 Hz end to end.
    song.rules.pitch = kPitchLinear;
    ch.period = 4608;
    ch.period_delta = 0;
    update(kUpdateFrequency);
    EXPECT_EQ(ch.voice->step_int, 0u);
    EXPECT_EQ(ch.voice->step_frac, 814485521u);
}

TEST_F(VoiceUpdate, ZeroPitchLeavesFrequencyAndStepInBothModes) {
    for (uint8_t pitch : {kPitchAmiga, kPitchLinear}) {
        song.rules.pitch = pitch;
        ch.voice->frequency = 777;
        ch.voice->step_int = 3;
        ch.voice->step_frac = 5;
        ch.period = 100;
        ch.period_delta = -100;
        update(kUpdateFrequency | kUpdateVolume);
        EXPECT_EQ(ch.update_flags, kUpdateVolume);  // only the frequency bit is cleared
        EXPECT_EQ(ch.voice->frequency, 777);
        EXPECT_EQ(ch.voice->step_int, 3u);
        EXPECT_EQ(ch.voice->step_frac, 5u);
    }
}

TEST_F(VoiceUpdate, VolumeFromAllFactors) {
    struct Case { int32_t volume, volume_delta, env, fadeout, global, pan, want, left, right; };
    const Case cases[] = {
        {64, 0, 64, 65536, 64, 128, 127, 63, 63},   // 127.5 truncated
        {64, 0, 64, 65536, 32, 128, 63, 31, 31},    // 63.75 truncated
        {60, 4, 64, 65536, 64, 255, 127, 127, 0},   // tremolo offset counts
        {64, 0, 64, 32768, 64, 0, 63, 0, 63},
        {0, 0, 64, 65536, 64, 128, 0, 0, 0},
        {255, 0, 64, 65536, 64, 128, 508, 254, 253},  // set-volume above 64 is not limited
    };
    for (const Case& c : cases) {
        ch.volume = c.volume;
        ch.volume_delta = c.volume_delta;
        ch.vol_env.level = c.env;
        ch.fadeout_volume = c.fadeout;
        engine.state.global_volume = c.global;
        ch.voice->mix_pan = c.pan;
        update(kUpdateVolume);
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " global " << c.global);
        EXPECT_EQ(ch.voice->mix_volume, c.want);
        EXPECT_EQ(ch.voice->volume, c.want);
        EXPECT_EQ(ch.voice->left_volume, c.left);
        EXPECT_EQ(ch.voice->right_volume, c.right);
    }
}

TEST_F(VoiceUpdate, PanWithEnvelopeReachClampedToRange) {
    struct Case { int32_t pan, env, want; };
    const Case cases[] = {
        {128, 64, 255},   // 128 + 4 * 32, clamped
        {100, 0, 4},      // reach 3, not 100 / 32 exact
        {156, 0, 60},
        {128, 32, 128},
        {0, 64, 0},       // reach 0 at the edges
        {255, 0, 255},
        {-3, 32, 0},      // volume-column slides beyond the range
        {259, 32, 255},
        {300, 0, 255},
    };
    ch.voice->mix_volume = 100;
    for (const Case& c : cases) {
        ch.pan = c.pan;
        ch.pan_env.level = c.env;
        update(kUpdatePan);
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " env " << c.env);
        EXPECT_EQ(ch.voice->mix_pan, c.want);
        EXPECT_EQ(ch.voice->pan, c.want);
        EXPECT_EQ(ch.voice->left_volume, 100 * c.want / 255);
        EXPECT_EQ(ch.voice->right_volume, (255 - c.want) * 100 / 255);
    }
}

// The pan after its envelope, spread by the song's separation: 128 + (p - 128) * percent /
// 100, truncated toward zero, clamped; the voice keeps the song's own pan beside it.
TEST_F(VoiceUpdate, StereoSeparationSpreadsThePanFromTheCentre) {
    struct Case { int32_t pan, env, percent, own, want; };
    const Case cases[] = {
        {0, 32, 100, 0, 0}, {64, 32, 100, 64, 64}, {200, 32, 100, 200, 200}, {255, 32, 100, 255, 255},
        {0, 32, 0, 0, 128}, {255, 32, 0, 255, 128}, {77, 32, 0, 77, 128},     // mono
        {0, 32, 50, 0, 64}, {255, 32, 50, 255, 191}, {200, 32, 50, 200, 164},
        {127, 32, 50, 127, 128}, {129, 32, 50, 129, 128},                     // half a step: toward the centre
        {0, 32, 200, 0, 0}, {255, 32, 200, 255, 255},                         // clamped
        {100, 32, 200, 100, 72}, {160, 32, 200, 160, 192}, {127, 32, 200, 127, 126},
        {128, 64, 50, 255, 191},                                              // the envelope's pan, spread
    };
    ch.voice->mix_volume = 100;
    for (const Case& c : cases) {
        ASSERT_TRUE(song_set_stereo_separation(&song, c.percent));
        ch.pan = c.pan;
        ch.pan_env.level = c.env;
        update(kUpdatePan);
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " env " << c.env << " at " << c.percent << "%");
        EXPECT_EQ(ch.voice->mix_pan, c.want);
        EXPECT_EQ(ch.voice->pan, c.own);
        EXPECT_EQ(ch.voice->left_volume, 100 * c.want / 255);
        EXPECT_EQ(ch.voice->right_volume, (255 - c.want) * 100 / 255);
        EXPECT_EQ(ch.update_flags, kUpdatePan);
    }
}

// A change of the separation during play is heard at the channel's next voice update, also
// on a tick without a pan update: the voice's own pan is spread again, whatever the channel
// holds meanwhile (a delayed note's pan waits for its note), and the pair a new note takes
// carries it. Back at 100 the pan is the song's again.
TEST_F(VoiceUpdate, StereoSeparationChangeReachesTheVoiceAtTheNextTick) {
    ch.pan = 200;
    update(kUpdateVolume | kUpdatePan);
    ASSERT_EQ(ch.voice->mix_pan, 200);
    ASSERT_EQ(ch.voice->mix_volume, 127);
    ch.pan = 40;  // not yet the voice's
    struct Step { int32_t percent, want_pan, want_left, want_right; };
    const Step steps[] = {
        {0, 128, 63, 63},
        {150, 236, 117, 9},
        {100, 200, 99, 27},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(song_set_stereo_separation(&song, s.percent));
        update(0);
        SCOPED_TRACE(testing::Message() << s.percent << "%");
        EXPECT_EQ(ch.voice->pan, 200);
        EXPECT_EQ(ch.voice->mix_pan, s.want_pan);
        EXPECT_EQ(ch.voice->left_volume, s.want_left);
        EXPECT_EQ(ch.voice->right_volume, s.want_right);
        EXPECT_EQ(ch.update_flags, 0);  // nothing else of the voice is touched
    }
    ASSERT_TRUE(song_set_stereo_separation(&song, 0));
    ch.voice->sample = &sample;  // sounding: a new note moves to the pair
    update(kUpdateTrigger);
    ASSERT_EQ(ch.voice, &voices[32]);
    EXPECT_EQ(voices[32].mix_pan, 128);
    EXPECT_EQ(voices[32].left_volume, 63);
    EXPECT_EQ(voices[32].pan, 200);
}

TEST_F(VoiceUpdate, VolumeAndPanTogetherUseTheNewPan) {
    ch.voice->mix_pan = 0;
    ch.pan = 255;
    update(kUpdateVolume | kUpdatePan);
    EXPECT_EQ(ch.voice->mix_volume, 127);
    EXPECT_EQ(ch.voice->left_volume, 127);
    EXPECT_EQ(ch.voice->right_volume, 0);
}

TEST_F(VoiceUpdate, TriggerOnFreeVoiceStartsInPlace) {
    Voice& v = voices[0];
    v.start_offset = 499;  // one frame before the loop end
    v.pos = 77;
    v.pos_frac = 9;
    v.direction = kVoiceBackward;
    v.ramp_left = 5000;
    v.ramp_right = 6000;
    v.ramp_count = 12;
    v.step_int = 4;
    v.ramp_left_target = 33;
    update(kUpdateTrigger);
    EXPECT_EQ(ch.voice, &voices[0]);
    EXPECT_EQ(v.sample, &sample);
    EXPECT_EQ(v.pos, 499);
    EXPECT_EQ(v.pos_frac, 0u);
    EXPECT_EQ(v.start_offset, 0);
    EXPECT_EQ(v.direction, kVoiceForward);
    EXPECT_EQ(v.ramp_left, 0u);
    EXPECT_EQ(v.ramp_right, 0u);
    EXPECT_EQ(v.ramp_count, 0);
    EXPECT_EQ(v.step_int, 4u);  // untouched without the frequency bit
    EXPECT_EQ(v.ramp_left_target, 33);
    EXPECT_EQ(voices[32].sample, nullptr);

    // An offset at the loop end, or one that is negative as a signed number, starts at 0.
    for (int32_t offset : {500, 900, -1}) {
        v.sample = nullptr;
        v.start_offset = offset;
        update(kUpdateTrigger);
        EXPECT_EQ(v.pos, 0) << offset;
    }
}

TEST_F(VoiceUpdate, TriggerWhileSoundingAlternatesBetweenPairVoices) {
    Sample first = {};
    first.length = 50;
    first.loop_length = 50;
    Voice& v0 = voices[0];
    v0.sample = &first;
    v0.pos = 40;
    v0.pos_frac = 123;
    v0.mix_volume = 100;
    v0.volume = 100;
    v0.mix_pan = 200;
    v0.left_volume = 78;
    v0.right_volume = 21;
    v0.ramp_left = 78 * 256;
    v0.step_int = 0;
    v0.step_frac = 814485521u;
    voices[32].sample = &first;  // whatever sounded there is cut off

    update(kUpdateTrigger);
    Voice& v32 = voices[32];
    ASSERT_EQ(ch.voice, &v32);
    // The old voice keeps its sample and position, silenced so the mixer fades it out.
    EXPECT_EQ(v0.index, 0);
    EXPECT_EQ(v0.sample, &first);
    EXPECT_EQ(v0.pos, 40);
    EXPECT_EQ(v0.pos_frac, 123u);
    EXPECT_EQ(v0.ramp_left, 78u * 256);
    EXPECT_EQ(v0.mix_volume, 0);
    EXPECT_EQ(v0.volume, 0);
    EXPECT_EQ(v0.left_volume, 0);
    EXPECT_EQ(v0.right_volume, 0);
    // The pair is a copy with its own index and a fresh start.
    EXPECT_EQ(v32.index, 32);
    EXPECT_EQ(v32.sample, &sample);
    EXPECT_EQ(v32.pos, 0);
    EXPECT_EQ(v32.pos_frac, 0u);
    EXPECT_EQ(v32.ramp_left, 0u);
    EXPECT_EQ(v32.mix_volume, 100);
    EXPECT_EQ(v32.mix_pan, 200);
    EXPECT_EQ(v32.left_volume, 78);
    EXPECT_EQ(v32.step_frac, 814485521u);

    // The next note, with volume and frequency on the same tick, goes back to voice 0.
    update(kUpdateTrigger | kUpdateVolume | kUpdateFrequency);
    ASSERT_EQ(ch.voice, &v0);
    EXPECT_EQ(v0.index, 0);
    EXPECT_EQ(v0.sample, &sample);
    EXPECT_EQ(v0.mix_volume, 127);
    EXPECT_EQ(v0.frequency, 8363);
    EXPECT_EQ(v32.sample, &sample);
    EXPECT_EQ(v32.mix_volume, 0);
    EXPECT_EQ(v32.frequency, 0);  // the old voice is not retuned

    // A channel on an upper voice pairs downward.
    Channel upper = ch;
    upper.voice = &voices[35];
    voices[35].sample = &first;
    upper.update_flags = kUpdateTrigger;
    channel_update_voice(&upper, &sample, &engine);
    EXPECT_EQ(upper.voice, &voices[3]);
    EXPECT_EQ(voices[3].index, 3);
}

TEST_F(VoiceUpdate, RewindRestartsFromFirstFrameAndPlaysForward) {
    Voice& v = voices[0];
    v.sample = &sample;
    v.pos = 350;
    v.pos_frac = 77;
    v.start_offset = 256;
    v.direction = kVoiceBackward;  // inside a ping-pong loop, moving backward
    v.step_int = 2;
    v.step_frac = 99;
    v.left_volume = 40;
    v.ramp_left = 1234;
    v.ramp_count = 9;
    update(kUpdateRewind);
    EXPECT_EQ(v.pos, 0);
    EXPECT_EQ(v.pos_frac, 0u);
    EXPECT_EQ(v.start_offset, 0);
    EXPECT_EQ(v.direction, kVoiceForward);
    EXPECT_EQ(v.sample, &sample);
    EXPECT_EQ(v.step_int, 2u);
    EXPECT_EQ(v.step_frac, 99u);
    EXPECT_EQ(v.left_volume, 40);
    EXPECT_EQ(v.ramp_left, 1234u);
    EXPECT_EQ(v.ramp_count, 9);
    EXPECT_EQ(ch.voice, &v);
}

}  // namespace

}  // namespace traklet_internal
