// A row's first tick: notes, instruments, the order of the steps, and each effect's
// first-tick action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer_test_util.h"

namespace traklet_internal {

using namespace seqtest;

namespace {

using Probe = int32_t (*)(const PlayState*, const Channel*);

// In an XM cell 1 to 96 are notes and 97 is the key-off. A channel counts notes from 0, which is
// why the tests compare its note with kC4 - 1.
constexpr uint8_t kKeyOffNote = 97;

// The probes take both the play state and the channel so that one table can mix values of the song
// with values of a channel. The unused argument has no name. Lambdas without captures convert to
// the same function pointer type.
int32_t probe_volume(const PlayState*, const Channel* c) { return c->volume; }
int32_t probe_period(const PlayState*, const Channel* c) { return c->period; }
int32_t probe_pan(const PlayState*, const Channel* c) { return c->pan; }

// The effect sits beside the note on row 0, and probe reads one value after that row's first tick.
struct FirstTickCase {
    std::string name;
    uint8_t effect;
    uint8_t param;
    Probe probe;
    int32_t expected;
};

// Row 0 carries a C-4 with instrument 1 (volume 48, pan 128, period 4608) and the effect.
TEST(SequencerRow, FirstTickActions) {
    // Worked values: E13 moves the period by 3 * 4 = 12, to 4596, but X13 by 3, to 4605. E84 sets
    // panning 4 * 16 = 64. F below 0x20 is a speed and from 0x20 on a tempo, so F1F and F20 sit on
    // either side of the border. C50 stores 80 as it is, without limiting it to 64. E4 fills the
    // low nibble of wave_control and E7 the high one.
    const std::vector<FirstTickCase> cases = {
        {"F00 sets speed 0", 0x0F, 0x00, [](const PlayState* s, const Channel*) { return s->speed; }, 0},
        {"F1F sets speed 31", 0x0F, 0x1F, [](const PlayState* s, const Channel*) { return s->speed; }, 31},
        {"F20 sets 32 BPM", 0x0F, 0x20, [](const PlayState* s, const Channel*) { return s->bpm; }, 32},
        {"F20 sets this tick's length", 0x0F, 0x20,
         [](const PlayState* s, const Channel*) { return s->samples_per_tick; }, 3445},
        {"C50 stores 80", 0x0C, 0x50, probe_volume, 80},
        {"G20 sets global volume 32", 0x10, 0x20,
         [](const PlayState* s, const Channel*) { return s->global_volume; }, 32},
        {"8 sets panning", 0x08, 0x40, probe_pan, 0x40},
        {"E8 sets coarse panning", 0x0E, 0x84, probe_pan, 64},
        {"EA fine volume up", 0x0E, 0xA5, probe_volume, 53},
        {"EB fine volume down", 0x0E, 0xB5, probe_volume, 43},
        {"E1 fine porta up, 4 units a step", 0x0E, 0x13, probe_period, 4596},
        {"E2 fine porta down", 0x0E, 0x23, probe_period, 4620},
        {"X1 extra-fine porta up", 0x21, 0x13, probe_period, 4605},
        {"X2 extra-fine porta down", 0x21, 0x23, probe_period, 4611},
        {"X with another nibble does nothing", 0x21, 0x33, probe_period, 4608},
        {"E4 sets the vibrato control", 0x0E, 0x47,
         [](const PlayState*, const Channel* c) { return int32_t{c->wave_control}; }, 0x07},
        {"E7 sets the tremolo control", 0x0E, 0x73,
         [](const PlayState*, const Channel* c) { return int32_t{c->wave_control}; }, 0x30},
        {"EE2 at speed 6 delays 12 ticks", 0x0E, 0xE2,
         [](const PlayState* s, const Channel*) { return s->pattern_delay; }, 12},
        {"R takes operation and interval", 0x1B, 0x4A,
         [](const PlayState*, const Channel* c) { return c->retrig_volume_op * 16 + c->retrig_interval; },
         0x4A},
        {"T on and off times are the nibbles plus 1", 0x1D, 0x23,
         [](const PlayState*, const Channel* c) { return c->tremor_on * 16 + c->tremor_off; }, 0x34},
        {"H is one memory for the song", 0x11, 0x25,
         [](const PlayState* s, const Channel*) { return int32_t{s->global_volume_slide}; }, 0x25},
        {"P stores the slide, no move yet", 0x19, 0x0F, probe_pan, 128},
        {"A on the first tick only stores", 0x0A, 0x20, probe_volume, 48},
        {"1 on the first tick only stores", 0x01, 0x20, probe_period, 4608},
    };
    for (const FirstTickCase& c : cases) {
        XmSong xm = basic_song();
        cell(xm, 0, 0, 0) = note_cell(kC4, c.effect, c.param);
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        // One tick and no more: the slides A, 1 and P move on later ticks, and their cases must
        // still find the starting value.
        player_tick(song.engine());
        EXPECT_EQ(c.probe(&song.play(), &song.channels()[0]), c.expected) << c.name;
    }
}

// The value is read on row 1's first tick, so it holds what both cells did.
struct MemoryCase {
    std::string name;
    XmCell first;   // on row 0, with the note
    XmCell second;  // on row 1, parameter 0 or another command
    Probe probe;
    int32_t expected;
};

// A zero parameter, or a zero nibble for effect 4, takes the value remembered from row 0. E13 then
// E10 moves the period twice by 12, from 4608 to 4584. EA3 raises the volume to 51 and EB0,
// sharing its memory, takes the 3 off again. 437 then 450 leaves speed 5 and depth 7. G80 asks for
// 128 and is limited to 64.
TEST(SequencerRow, ParameterZeroContinuesWithTheRememberedValue) {
    const std::vector<MemoryCase> cases = {
        {"E10 repeats E13", note_cell(kC4, 0x0E, 0x13), effect_cell(0x0E, 0x10), probe_period,
         4608 - 12 - 12},
        {"EB0 uses EA's memory", note_cell(kC4, 0x0E, 0xA3), effect_cell(0x0E, 0xB0), probe_volume,
         48},
        {"X10 repeats X12", note_cell(kC4, 0x21, 0x12), effect_cell(0x21, 0x10), probe_period,
         4604},
        {"300 keeps the tone porta speed", note_cell(kC4, 0x03, 0x20), effect_cell(0x03, 0x00),
         [](const PlayState*, const Channel* c) { return int32_t{c->porta_speed}; }, 0x20},
        {"5 never changes the tone porta speed", note_cell(kC4, 0x03, 0x20),
         effect_cell(0x05, 0x10),
         [](const PlayState*, const Channel* c) { return int32_t{c->porta_speed}; }, 0x20},
        {"R00 keeps operation and interval", note_cell(kC4, 0x1B, 0x14), effect_cell(0x1B, 0x00),
         [](const PlayState*, const Channel* c) { return c->retrig_volume_op * 16 + c->retrig_interval; },
         0x14},
        {"4 with one nibble keeps the other", note_cell(kC4, 0x04, 0x37), effect_cell(0x04, 0x50),
         [](const PlayState*, const Channel* c) { return c->vibrato_speed * 16 + c->vibrato_depth; },
         0x57},
        {"G80 sets 64", note_cell(kC4, 0x10, 0x20), effect_cell(0x10, 0x80),
         [](const PlayState* s, const Channel*) { return s->global_volume; }, 64},
    };
    for (const MemoryCase& c : cases) {
        XmSong xm = basic_song();
        cell(xm, 0, 0, 0) = c.first;
        cell(xm, 0, 1, 0) = c.second;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        // Row 0 is played to its end, so the fine slides also show that they act once a row:
        // acting on each of the six ticks, E13 would have moved the period by 72.
        play_row(song.engine());
        player_tick(song.engine());
        EXPECT_EQ(c.probe(&song.play(), &song.channels()[0]), c.expected) << c.name;
    }
}

// Each step may overwrite what the one before it set, so the results give the order away. Volume
// column 0x20 means 0x20 - 0x10 = 16 and replaces the sample's 48; C3F replaces that with 63. The
// key-off comes last and leaves the volume the instrument has just set. K55 names a tick far
// beyond the row's six, yet it acts on the first one.
TEST(SequencerRow, InstrumentThenVolumeColumnThenEffectThenKeyOff) {
    struct Case {
        std::string name;
        XmCell cell;
        int32_t volume;
        int32_t key_off;
    };
    const std::vector<Case> cases = {
        {"instrument gives the sample's volume", note_cell(kC4), 48, 0},
        {"volume column overrides the sample's", note_cell(kC4, 0, 0, 0x20), 16, 0},
        {"C overrides the volume column", note_cell(kC4, 0x0C, 0x3F, 0x20), 63, 0},
        {"instrument with a key-off ends released", note_cell(kKeyOffNote), 48, 1},
        {"K with a parameter acts on the first tick", note_cell(0, 0x14, 0x55), 48, 1},
    };
    for (const Case& c : cases) {
        XmSong xm = basic_song();
        cell(xm, 0, 0, 0) = c.cell;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        player_tick(song.engine());
        EXPECT_EQ(song.channels()[0].volume, c.volume) << c.name;
        EXPECT_EQ(song.channels()[0].key_off, c.key_off) << c.name;
    }
}

// A key-off starts the fadeout in both cases: 65536 - 2000 = 63536 after one tick and 61536 after
// two. Without an envelope the level drops to 0 at once. With one it leaves the sustain point and
// falls by 6.4 a tick; the first tick still gives 64 and the second 57.6, cut to 57.
TEST(SequencerRow, KeyOffSilencesWithoutEnvelopeAndReleasesWithOne) {
    struct Case {
        std::string name;
        bool envelope;
        XmCell key_off_cell;
        int32_t env_volume[2];  // after ticks 0 and 1 of the key-off row
        int32_t fade[2];
    };
    const std::vector<Case> cases = {
        {"key-off note, no envelope", false, effect_cell(0, 0), {0, 0}, {63536, 61536}},
        {"K00, no envelope", false, effect_cell(0x14, 0x00), {0, 0}, {63536, 61536}},
        {"key-off note leaves the sustain", true, effect_cell(0, 0), {64, 57}, {63536, 61536}},
        {"K00 leaves the sustain", true, effect_cell(0x14, 0x00), {64, 57}, {63536, 61536}},
        {"no key-off holds the sustain", true, effect_cell(0x0A, 0x00), {64, 64}, {65536, 65536}},
    };
    for (const Case& c : cases) {
        XmSong xm = basic_song();
        xm.instruments[0].fadeout = 1000;  // 2000 per tick once loaded
        // The first point is also the sustain point, so the level stays at 64 through row 0 and
        // the key-off row starts from a known value.
        if (c.envelope) {
            xm.instruments[0].volume_envelope.points = {{0, 64}, {10, 0}};
            xm.instruments[0].volume_envelope.flags = kEnvelopeOn | kEnvelopeSustain;  // sustain at point 0
        }
        cell(xm, 0, 0, 0) = note_cell(kC4);
        XmCell off = c.key_off_cell;
        // Effect 0 in the table stands for a key-off note, which effect_cell can't carry by
        // itself. The case without a key-off uses A00 so that it isn't turned into one here.
        if (off.effect == 0) off.note = kKeyOffNote;
        cell(xm, 0, 1, 0) = off;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        play_row(song.engine());
        for (int32_t t = 0; t < 2; t++) {
            player_tick(song.engine());
            EXPECT_EQ(song.channels()[0].vol_env.level, c.env_volume[t]) << c.name << ", tick " << t;
            EXPECT_EQ(song.channels()[0].fadeout_volume, c.fade[t]) << c.name << ", tick " << t;
        }
    }
}

// With effect 3 the new note is just a target: the voice plays on, and the channel's note and
// instrument stay. The cell's instrument number still resets the volume, but to the default of the
// sample being played.
TEST(SequencerRow, TonePortamentoKeepsNoteAndInstrumentAndAimsAtTheNewNote) {
    XmSong xm = basic_song();
    XmInstrument second = xm.instruments[0];
    // Volume 20 and twelve semitones of tuning make any use of the second instrument visible. The
    // volume could end at 16 if kept, 20 if taken from the new instrument, or 48 if reset from the
    // current one.
    second.samples[0].volume = 20;
    second.samples[0].relative_note = 12;
    xm.instruments.push_back(second);
    cell(xm, 0, 0, 0) = note_cell(kC4, 0, 0, 0x20);
    XmCell porta = note_cell(kE4, 0x03, 0x10);
    porta.instrument = 2;
    cell(xm, 0, 1, 0) = porta;
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    play_row(song.engine());
    Voice* voice = song.channels()[0].voice;
    // A position no fresh start would have; a new trigger or a rewind would lose it.
    voice->pos = 700;

    player_tick(song.engine());
    const Channel& ch = song.channels()[0];
    EXPECT_EQ(ch.note, kC4 - 1);
    EXPECT_EQ(ch.instrument, 0);
    EXPECT_EQ(ch.porta_target, linear_period(kE4));  // with the current sample's tuning
    // The first tick sets the target but doesn't slide; the movement begins on tick 1.
    EXPECT_EQ(ch.period, linear_period(kC4));
    EXPECT_EQ(ch.volume, kSampleVolume);  // the current sample's default, reset
    EXPECT_EQ(ch.update_flags & kUpdateTrigger, 0);
    EXPECT_EQ(ch.voice, voice);
    EXPECT_EQ(voice->pos, 700);

    // 64 units a tick, stopping at the target on tick 4.
    for (int32_t expected : {4544, 4480, 4416, 4352, 4352}) {
        // Parameter 0x10 gives 16 * 4 = 64 units. The target lies four semitones up, 4608 - 4 * 64
        // = 4352, so tick 4 reaches it and tick 5 must not pass it.
        player_tick(song.engine());
        EXPECT_EQ(ch.period, expected) << "tick " << song.play().tick;
    }
}

// The parameter counts blocks of 256 frames: 0F is 3840 and still inside the 4000 frames, 10 is
// 4096 and beyond them. Beyond the end no new voice starts; the current one goes back to its
// beginning. Without a note the playing voice isn't moved, and 8 * 256 = 2048 waits in
// start_offset.
TEST(SequencerRow, SampleOffsetStartsInsideTheSampleAndRewindsBeyondIt) {
    struct Case {
        std::string name;
        XmCell cell;
        bool triggered;
        int32_t pos;
        int32_t start_offset;
    };
    const std::vector<Case> cases = {
        {"90F with a note starts at 3840", note_cell(kC4, 0x09, 0x0F), true, 3840, 0},
        {"910 is beyond the 4000 frames: rewind", note_cell(kC4, 0x09, 0x10), false, 0, 0},
        {"908 without a note waits for the next trigger", effect_cell(0x09, 0x08), false, 700,
         2048},
        {"900 with nothing remembered starts at 0", note_cell(kC4, 0x09, 0x00), true, 0, 0},
    };
    for (const Case& c : cases) {
        XmSong xm = basic_song();
        cell(xm, 0, 0, 0) = note_cell(kC4);
        cell(xm, 0, 1, 0) = c.cell;
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        play_row(song.engine());
        // A trigger moves the channel to another voice, so the old pointer is what tells a new
        // start from a rewind of the same voice.
        Voice* old_voice = song.channels()[0].voice;
        const Sample* sample = old_voice->sample;
        // Distinguishes a voice left alone, still at 700, from one that was rewound to 0.
        old_voice->pos = 700;

        player_tick(song.engine());
        const Channel& ch = song.channels()[0];
        EXPECT_EQ(ch.voice != old_voice, c.triggered) << c.name;
        EXPECT_EQ(ch.voice->sample, sample) << c.name;
        EXPECT_EQ(ch.voice->pos, c.pos) << c.name;
        EXPECT_EQ(ch.voice->start_offset, c.start_offset) << c.name;
        bool rewound = (ch.update_flags & kUpdateRewind) != 0;
        // Of these cases 910 alone has parameter 0x10, so the parameter picks out the one case
        // that must rewind.
        EXPECT_EQ(rewound, c.cell.param == 0x10) << c.name;
    }
}

// Until tick x of EDx the old note keeps its volume and period, and no update flag may be set, not
// even on the row's first tick. A row of speed 6 has ticks 0 to 5, so ED7 is never reached; ED0
// doesn't start either.
TEST(SequencerRow, NoteDelayKeepsTheOldNoteUntilItsTick) {
    struct Case {
        std::string name;
        uint8_t param;
        uint8_t volume_column;
        int32_t start_tick;  // -1: never starts
        int32_t volume;      // from the start tick on
    };
    const std::vector<Case> cases = {
        {"ED2 with volume column 0x30", 0xD2, 0x30, 2, 32},
        {"ED3 takes the sample's volume", 0xD3, 0, 3, kSampleVolume},
        {"ED0 never starts", 0xD0, 0x30, -1, 64},
        {"ED7 at speed 6 never starts", 0xD7, 0, -1, 64},
    };
    for (const Case& c : cases) {
        XmSong xm = basic_song();
        // Volume column 0x50 means 64, which differs from both volumes the delayed notes can
        // bring, 32 and 48.
        cell(xm, 0, 0, 0) = note_cell(kC4, 0, 0, 0x50);  // volume 64
        cell(xm, 0, 1, 0) = note_cell(kE4, 0x0E, c.param, c.volume_column);
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        play_row(song.engine());
        const Channel& ch = song.channels()[0];
        for (int32_t t = 0; t < 6; t++) {
            player_tick(song.engine());
            // The test for -1 is needed: without it t >= -1 would hold on each tick and a note
            // that never starts would count as started.
            bool started = c.start_tick >= 0 && t >= c.start_tick;
            EXPECT_EQ(ch.volume, started ? c.volume : 64) << c.name << ", tick " << t;
            EXPECT_EQ(ch.period, started ? linear_period(kE4) : linear_period(kC4))
                << c.name << ", tick " << t;
            // With a start tick of -1 no t matches, so the flags are expected to stay clear for
            // the whole row.
            uint8_t expected_flags = t == c.start_tick ? kUpdateVolume | kUpdatePan | kUpdateTrigger : 0;
            EXPECT_EQ(ch.update_flags & (kUpdateVolume | kUpdatePan | kUpdateTrigger),
                      expected_flags)
                << c.name << ", tick " << t;
        }
        // The note number is taken over even when the note never starts, so it can't be used to
        // tell what is sounding.
        EXPECT_EQ(ch.note, kE4 - 1) << c.name;
    }
}

// The envelope falls by 3.2 a tick between its points. L05 starts at 64 - 16 = 48 and goes on to
// 44.8, cut to 44; L0F starts at 32 - 16 = 16 and goes on to 12. point is the index of the point
// being approached: 1 before tick 10, 2 before tick 20. L19 is position 25, past the last point at
// 20, so the level holds at 0 with done set.
TEST(SequencerRow, SetEnvelopePositionMovesTheVolumeEnvelope) {
    struct Case {
        std::string name;
        uint8_t position;
        uint8_t flags;
        int32_t count;  // overrides the loaded count when above 0
        int32_t volume[2];  // after ticks 0 and 1
        int32_t point;
        uint8_t done;
    };
    const std::vector<Case> cases = {
        {"L00 at the first point", 0x00, kEnvelopeOn, 0, {64, 60}, 1, 0},
        {"L05 between the first points", 0x05, kEnvelopeOn, 0, {48, 44}, 1, 0},
        {"L0F between the last points", 0x0F, kEnvelopeOn, 0, {16, 12}, 2, 0},
        {"L19 beyond the last point holds it", 0x19, kEnvelopeOn, 0, {0, 0}, 3, 1},
        {"a count beyond the point array stops the search there", 0xFF, kEnvelopeOn, 200, {0, 0}, 19, 1},
        {"no volume envelope: nothing moves", 0x05, 0, 0, {64, 64}, 0, 0},
    };
    for (const Case& c : cases) {
        XmSong xm = basic_song();
        xm.instruments[0].volume_envelope.points = {{0, 64}, {10, 32}, {20, 0}};
        xm.instruments[0].volume_envelope.flags = c.flags;
        cell(xm, 0, 0, 0) = note_cell(kC4, 0x15, c.position);
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr) << c.name;
        // Written into the loaded instrument, past whatever the loader does with the count. The
        // search must end at point 19 rather than run on towards 200.
        if (c.count > 0) song->instruments[0].vol_env.count = static_cast<uint8_t>(c.count);
        // The position is set before this tick's level is worked out, so the level already belongs
        // to the new place.
        player_tick(song.engine());
        EXPECT_EQ(song.channels()[0].vol_env.level, c.volume[0]) << c.name;
        EXPECT_EQ(song.channels()[0].vol_env.point, c.point) << c.name;
        EXPECT_EQ(song.channels()[0].vol_env.done, c.done) << c.name;
        player_tick(song.engine());
        EXPECT_EQ(song.channels()[0].vol_env.level, c.volume[1]) << c.name;
    }
}

// E5x changes a finetune value that the engine keeps for the sample, not the sample in the song,
// so another play of the same song begins with the loaded tuning.
TEST(SequencerRow, SetFinetuneChangesTheSampleForLaterNotesOfThePlay) {
    XmSong xm = basic_song();
    cell(xm, 0, 0, 0) = note_cell(kC4, 0x0E, 0x53);
    // On another channel than the effect, to show that the new finetune belongs to the sample and
    // not to the channel that set it.
    cell(xm, 0, 1, 1) = note_cell(kC4);
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    player_tick(song.engine());
    EXPECT_EQ(song.channels()[0].note_period, 4608);  // this row's period was already computed
    EXPECT_EQ(engine_finetune(song.engine(), song->instruments[0].samples[0]), 3);
    EXPECT_EQ(song->instruments[0].samples[0]->finetune, 0);  // the song stays as loaded
    // The second note is on row 1, so row 0 has to end before its period can be read.
    play_row(song.engine());
    player_tick(song.engine());
    EXPECT_EQ(song.channels()[1].note_period, 4608 - 1);  // 3 / 2 truncates to 1
}

// Channels are processed from left to right within a tick. Channel 0 has computed its mix volume
// before G20 on channel 1 halves the global volume, and it keeps the old result until its volume
// is next updated.
TEST(SequencerRow, GlobalVolumeReachesEarlierChannelsOnTheirNextVolumeUpdate) {
    XmSong xm = basic_song();
    cell(xm, 0, 0, 0) = note_cell(kC4);
    cell(xm, 0, 0, 1) = note_cell(kC4, 0x10, 0x20);
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    player_tick(song.engine());
    // 48 * 64 * 65536 * global * 255 / 2^35: 95 at global 64, 47 at 32.
    EXPECT_EQ(song.channels()[0].voice->mix_volume, 95);
    EXPECT_EQ(song.channels()[1].voice->mix_volume, 47);
    // Ticks 1 to 5 finish row 0. Nothing updates channel 0's volume there, so it stays at 95; the
    // tick after them opens row 1 and brings it to 47, although that row has no cell for it.
    run_ticks(song.engine(), 5);
    EXPECT_EQ(song.channels()[0].voice->mix_volume, 95);
    player_tick(song.engine());
    EXPECT_EQ(song.channels()[0].voice->mix_volume, 47);
}

// Such notes have no entry in an instrument's note map. They must still count as triggered notes,
// so that the channel leaves its former sample instead of playing on.
TEST(SequencerRow, NotesBeyondTheMapPlayThePlaceholderSample) {
    for (uint8_t note : {98, 150, 254}) {
        XmSong xm = basic_song();
        cell(xm, 0, 0, 0) = note_cell(note);
        LoadedSong song(xm);
        ASSERT_NE(song.song, nullptr);
        // Makes sure the loader hands the note on unchanged; a note replaced there would leave the
        // sequencer's own handling untested.
        ASSERT_EQ(song->patterns[0].cells[0].note, note);
        player_tick(song.engine());
        EXPECT_EQ(song.channels()[0].note, note - 1);
        EXPECT_EQ(song.channels()[0].voice->sample, &song->placeholder_sample) << int{note};
        EXPECT_NE(song.channels()[0].update_flags & kUpdateTrigger, 0) << int{note};
    }
}

// The number 5 is kept as index 4 and not limited to the instruments there are. The channel gets
// volume 0 and a placeholder sample without data.
TEST(SequencerRow, InstrumentOutOfRangeFallsSilentOnThePlaceholders) {
    XmSong xm = basic_song();
    XmCell c = note_cell(kC4);
    c.instrument = 5;
    cell(xm, 0, 0, 0) = c;
    cell(xm, 0, 1, 0) = effect_cell(0, 0);
    // The note is put in by hand because note_cell would add a valid instrument number. Without
    // one, the note has to use the channel's remembered index, which is still out of range.
    cell(xm, 0, 1, 0).note = kE4;
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    player_tick(song.engine());
    EXPECT_EQ(song.channels()[0].instrument, 4);
    EXPECT_EQ(song.channels()[0].volume, 0);
    EXPECT_EQ(song.channels()[0].voice->sample, &song->placeholder_sample);
    EXPECT_EQ(song->placeholder_sample.data, nullptr);
    play_row(song.engine());
    player_tick(song.engine());
    EXPECT_EQ(song.channels()[0].voice->sample, &song->placeholder_sample) << "later notes too";
}

// While tremolo runs, its offset is kept apart from the channel's volume. On the first row without
// the effect the last offset is added to the volume for good. Channel 1 ends after row 0 and
// channel 0 a row later, so each checks the other's timing.
TEST(SequencerRow, TremoloOffsetStaysInTheVolumeWhenTheEffectEnds) {
    XmSong xm = basic_song();
    cell(xm, 0, 0, 0) = note_cell(kC4, 0x07, 0x48, 0x30);  // volume 32, speed 4, depth 8
    cell(xm, 0, 0, 1) = note_cell(kC4, 0x07, 0x2F, 0x20);  // volume 16, speed 2, depth 15
    cell(xm, 0, 1, 0) = effect_cell(0x07, 0x00);           // tremolo goes on: no carry yet
    LoadedSong song(xm);
    ASSERT_NE(song.song, nullptr);
    play_row(song.engine());
    // The first tick of row 1: channel 0 still has tremolo and keeps 32, while channel 1 has none
    // and takes its offset over.
    player_tick(song.engine());
    // Channel 1's last tick sat at position 8: sine 181 * 15 / 64 = 42.
    EXPECT_EQ(song.channels()[0].volume, 32);
    EXPECT_EQ(song.channels()[1].volume, 16 + 42);
    run_ticks(song.engine(), 5);
    // The first tick of row 2. Channel 0 now takes its offset over too; channel 1 must stay at 58,
    // since an offset added again on each row would make it 100.
    player_tick(song.engine());
    // Channel 0 ended its second row at position -28: sine 97 * 8 / 64 = 12, downward.
    EXPECT_EQ(song.channels()[0].volume, 32 - 12);
    EXPECT_EQ(song.channels()[1].volume, 16 + 42);
}

}  // namespace

}  // namespace traklet_internal
