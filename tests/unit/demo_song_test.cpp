// The bundled demo song: the committed file is exactly what the composer writes, and it
// loads with the variety of instruments, samples and commands it is there to show.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "demo_song.h"
#include "sequencer_test_util.h"

namespace traklet_internal {

namespace {

constexpr uint8_t kSustainOn = kEnvelopeOn | kEnvelopeSustain;
constexpr uint8_t kLoopOn = kEnvelopeOn | kEnvelopeLoop;

std::vector<uint8_t> committed_demo() {
    const std::string path = std::string(TRAKLET_SOURCE_DIR) + "/example/demo.xm";
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

// An 8-bit sample is widened at load as value x 256, so its low bytes are all zero.
bool widened_from_8_bits(const Sample& s) {
    for (int32_t i = 0; i < s.length; i++)
        if (s.data[i] & 0xFF) return false;
    return true;
}

TEST(DemoSong, CommittedFileIsWhatTheComposerWrites) {
    const std::vector<uint8_t> committed = committed_demo();
    ASSERT_FALSE(committed.empty()) << "example/demo.xm is missing; run compose_demo example/demo.xm";
    const std::vector<uint8_t> composed = xm_write(demo_song());
    size_t first_difference = 0;
    while (first_difference < committed.size() && first_difference < composed.size() &&
           committed[first_difference] == composed[first_difference])
        first_difference++;
    EXPECT_EQ(committed.size(), composed.size());
    EXPECT_EQ(first_difference, composed.size())
        << "example/demo.xm differs from the composer's output at byte " << first_difference
        << "; regenerate it with compose_demo example/demo.xm";
}

TEST(DemoSong, LoadsWithInstrumentsOfEveryKind) {
    const std::vector<uint8_t> bytes = committed_demo();
    Module* song = load_song_bytes(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->restart_position, 0);
    EXPECT_GE(song->instrument_count, 6);

    std::set<int> loop_modes;
    int eight_bit = 0, sixteen_bit = 0;
    bool volume_sustain_with_fadeout = false, envelope_loop = false, panning_envelope = false;
    bool auto_vibrato = false;
    for (int i = 0; i < song->instrument_count; i++) {
        const Instrument& ins = song->instruments[i];
        ASSERT_GE(ins.sample_count, 1) << "instrument " << i + 1;
        for (int j = 0; j < ins.sample_count; j++) {
            const Sample& s = *ins.samples[j];
            ASSERT_GT(s.length, 0);
            loop_modes.insert(s.loop_mode);
            (widened_from_8_bits(s) ? eight_bit : sixteen_bit)++;
        }
        if ((ins.vol_env.flags & kSustainOn) == kSustainOn && ins.fadeout > 0) volume_sustain_with_fadeout = true;
        if ((ins.vol_env.flags & kLoopOn) == kLoopOn || (ins.pan_env.flags & kLoopOn) == kLoopOn) envelope_loop = true;
        if (ins.pan_env.flags & kEnvelopeOn) panning_envelope = true;
        if (ins.vibrato_depth > 0 && ins.vibrato_rate > 0) auto_vibrato = true;
    }
    EXPECT_EQ(loop_modes, (std::set<int>{kLoopNone, kLoopForward, kLoopPingPong})) << "no loop, forward and ping-pong";
    EXPECT_GE(eight_bit, 2);
    EXPECT_GE(sixteen_bit, 2);
    EXPECT_TRUE(volume_sustain_with_fadeout);
    EXPECT_TRUE(envelope_loop);
    EXPECT_TRUE(panning_envelope);
    EXPECT_TRUE(auto_vibrato);
    song_free(song);
}

// The names after the signature: song_get_info hands them out as stored (the GStreamer
// element's title tag and the Python module's info read them).
TEST(DemoSong, InfoNamesTheSongAndItsTracker) {
    Module* song = load_song_bytes(committed_demo());
    ASSERT_NE(song, nullptr);
    SongInfo info{};
    ASSERT_TRUE(song_get_info(song, &info));
    EXPECT_STREQ(info.name, "traklet demo");
    EXPECT_STREQ(info.tracker_name, "xmwrite");
    song_free(song);
}

TEST(DemoSong, PatternsUseTheWholeCommandSet) {
    const std::vector<uint8_t> bytes = committed_demo();
    Module* song = load_song_bytes(bytes);
    ASSERT_NE(song, nullptr);
    std::set<int> commands;
    std::set<int> volume_commands;  // high nibble of the volume byte; 1 stands for 0x10..0x50
    bool key_off = false;
    for (int o = 0; o < song->song_length; o++) {
        const Pattern& p = song->patterns[song->orders[o]];
        for (int32_t i = 0; i < p.rows * song->channel_count; i++) {
            const NoteCell& c = p.cells[i];
            if (c.note == kNoteKeyOff) key_off = true;
            commands.insert(c.command);
            if (c.volume >= 0x10) volume_commands.insert(c.volume <= 0x50 ? 1 : c.volume >> 4);
        }
    }
    // arpeggio, portamentos, tone portamento, vibrato, tremolo, panning, volume slide,
    // break, speed, tempo, global volume and its slide, key-off, panning slide, multi retrigger;
    // retrigger, note cut, note delay, pattern loop and pattern delay.
    for (int command : {kCmdArpeggio, kCmdPortaUp, kCmdPortaDown, kCmdTonePorta, kCmdVibrato, kCmdTremolo,
                        kCmdSetPanning, kCmdVolumeSlide, kCmdPatternBreak, kCmdSetSpeed, kCmdSetTempo,
                        kCmdGlobalVolume, kCmdGlobalVolumeSlide, kCmdKeyOff, kCmdPanningSlide,
                        kCmdMultiRetrigger, kCmdRetrigger, kCmdNoteCut, kCmdNoteDelay, kCmdPatternLoop,
                        kCmdPatternDelay})
        EXPECT_TRUE(commands.count(command)) << "command " << command;
    // set volume, slides, fine slide, vibrato depth, panning and its slides, tone portamento.
    for (int v : {1, 6, 7, 9, 0xB, 0xC, 0xD, 0xE, 0xF}) EXPECT_TRUE(volume_commands.count(v)) << "volume command " << v;
    EXPECT_TRUE(key_off);
    song_free(song);
}

// Walks the song tick by tick through the sequencer: it visits every order once, in
// order, then wraps to its start after 30 to 60 seconds; the pattern loop repeats rows
// and the pattern break leaves an order early.
TEST(DemoSong, PlaysEveryOrderOnceWithinAMinute) {
    seqtest::LoadedSong song(demo_song());
    ASSERT_NE(song.song, nullptr);
    std::vector<std::vector<int>> visits(song->song_length);  // rows seen per order
    int64_t frames = 0;
    int32_t last_order = 0;
    for (int64_t tick = 0; tick < 60 * 50 * 2; tick++) {
        const bool row_start = song.play().tick == 0;
        player_tick(song.engine());
        if (row_start) {
            if (song.play().order < last_order) break;  // wrapped: this row starts the song again
            last_order = song.play().order;
            visits[song.play().order].push_back(song.play().row);
        }
        frames += song.play().samples_per_tick;
    }
    EXPECT_EQ(last_order, song->song_length - 1);
    EXPECT_EQ(song.play().order, song->restart_position);
    for (int o = 0; o < song->song_length; o++) EXPECT_FALSE(visits[o].empty()) << "order " << o;
    const double seconds = static_cast<double>(frames) / kDefaultRate;
    EXPECT_GE(seconds, 30.0);
    EXPECT_LE(seconds, 60.0);

    bool repeats = false, broken_off = false;
    for (const std::vector<int>& rows : visits) {
        repeats |= std::set<int>(rows.begin(), rows.end()).size() < rows.size();
        broken_off |= !rows.empty() && rows.back() < 63;
    }
    EXPECT_TRUE(repeats) << "no pattern loop";
    EXPECT_TRUE(broken_off) << "no pattern break";
}

}  // namespace

}  // namespace traklet_internal
