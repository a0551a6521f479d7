// Refused loads name their cause, per thread; a successful load leaves no reason behind.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "song_fixture.h"

namespace traklet_internal {

namespace {

// The smallest song these tests use, and one that loads as it stands. Each case spoils one thing
// in it, so the reason reported can only come from that change.
XmSong one_pattern_song() {
    XmSong song;
    song.orders = {0};
    song.patterns.resize(1);
    return song;
}

// Gives every sample two values, so each one declares some data. Sample 0 holds two zeros, which
// still count as data.
XmInstrument instrument_of(int32_t samples) {
    XmInstrument instrument;
    for (int32_t j = 0; j < samples; ++j) {
        XmSample sample;
        sample.data = {j, -j};
        instrument.samples.push_back(sample);
    }
    return instrument;
}

}  // namespace

TEST(LoadError, EachRefusalNamesItsCauseWithTheNumbers) {
    struct Case {
        const char* name;
        XmSong song;
        const char* reason;
    };
    // Each entry holds its own copy of the song, so a block can go on changing its song after
    // adding it.
    std::vector<Case> cases;
    {
        XmSong song = one_pattern_song();
        song.truncate_at = 0;
        cases.push_back({"empty", song, "empty file"});
        song.truncate_at = 5;
        cases.push_back({"five bytes", song, "file ends inside the XM signature (5 bytes)"});
        // The cut has to be lifted first, or the file would still end inside the signature and
        // give the previous reason.
        song.truncate_at.reset();
        // Still 17 characters long, with only the last one wrong, so a comparison that stopped
        // after 16 would accept it.
        song.signature = "Extended Module:_";
        cases.push_back({"wrong signature", song, "no XM signature"});
    }
    {
        XmSong song = one_pattern_song();
        song.channel_count = 40;
        cases.push_back({"40 channels", song, "40 channels (at most 32)"});
        song.channel_count = 0xFFFF;  // negative as a signed 16-bit count
        cases.push_back({"65535 channels", song, "65535 channels (at most 32)"});
    }
    {
        XmSong song = one_pattern_song();
        // The second instrument sits exactly at the limit of 32 and has to pass, so the refusal
        // names the third. Instruments and samples are numbered from 1 in the reasons.
        song.instruments = {instrument_of(2), instrument_of(32), instrument_of(33)};
        cases.push_back({"33 samples", song, "instrument 3 declares 33 samples (at most 32)"});
        song.instruments = {XmInstrument{}};
        // Only the declared count is large; no samples are supplied, so the refusal has to come
        // from the count itself.
        song.instruments[0].sample_count = 0xFFFF;
        cases.push_back({"declared 65535", song, "instrument 1 declares 65535 samples (at most 32)"});
    }
    // 0x0101 is the last version below the accepted range, and 0x0000 shows that the reason pads
    // the number to four digits.
    for (uint16_t version : {0x0000, 0x0101}) {
        XmSong song = one_pattern_song();
        song.version = version;
        cases.push_back({"old version", song,
                         version == 0 ? "XM version 0x0000 (at least 0x0102)" : "XM version 0x0101 (at least 0x0102)"});
    }
    {
        // Ogg Vorbis data in the second sample of the second instrument, in either layout.
        XmSong song = one_pattern_song();
        song.instruments = {instrument_of(1), instrument_of(2)};
        // The data begin with the four bytes OggS, and the sound samples before them have to be
        // passed over without complaint.
        song.instruments[1].samples[1].raw_data = std::vector<uint8_t>{'O', 'g', 'g', 'S', 0, 2, 0, 0};
        cases.push_back({"Ogg sample", song, "instrument 2 sample 2 holds Ogg Vorbis data (not supported)"});
        song.version = 0x0103;
        cases.push_back({"Ogg sample, old layout", song, "instrument 2 sample 2 holds Ogg Vorbis data (not supported)"});
        // The song keeps version 0x0103 from the case above. The declared length equals the 8 raw
        // bytes, and the Ogg reason has to win over the ADPCM mark.
        song.instruments[1].samples[1].adpcm = true;
        song.instruments[1].samples[1].length_bytes = 8;
        cases.push_back({"Ogg sample marked ADPCM", song, "instrument 2 sample 2 holds Ogg Vorbis data (not supported)"});
    }
    {
        // Every sample's data lie past the end of the file: a layout not understood.
        XmSong song = one_pattern_song();
        song.instruments = {XmInstrument{}, instrument_of(2)};
        // Sample 1 now declares no data, so sample 2 is the first that does and the one the reason
        // names.
        song.instruments[1].samples[0].data.clear();
        const size_t size = xm_write(song).size();
        // Sample 2 holds two 8-bit values at the end of the file, so taking off 2 bytes removes
        // all its data and leaves every header whole.
        song.truncate_at = size - 2;
        cases.push_back({"no sample data", song, "instrument 2 sample 2: no sample data in the file, for it nor any other"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load_song(c.song), nullptr);
        EXPECT_STREQ(song_load_error(), c.reason);
    }
}

TEST(LoadError, MissingCallbacksAndRefusedOpenAreNamed) {
    set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(song_load("any.xm", nullptr), nullptr);
    EXPECT_STREQ(song_load_error(), "no file callbacks installed");
    // Only the open callback matters here: it refuses by returning null. The other four do nothing
    // and are there so that a full set is installed.
    set_file_callbacks([](const char*) -> void* { return nullptr; }, [](void*) {},
                       [](void*, int32_t, void*) -> int32_t { return 0; }, [](void*, int32_t, int8_t) {},
                       [](void*) -> int32_t { return 0; });
    EXPECT_EQ(song_load("any.xm", nullptr), nullptr);
    EXPECT_STREQ(song_load_error(), "cannot open the file");
}

TEST(LoadError, SuccessfulLoadEmptiesTheReason) {
    XmSong bad = one_pattern_song();
    // One above the limit of 32.
    bad.channel_count = 33;
    EXPECT_EQ(load_song(bad), nullptr);
    // Makes sure there is a reason to clear; otherwise the empty string expected at the end would
    // prove nothing.
    ASSERT_STRNE(song_load_error(), "");
    Module* song = load_song(one_pattern_song());
    ASSERT_NE(song, nullptr);
    EXPECT_STREQ(song_load_error(), "");
    song_free(song);
}

TEST(LoadError, ReasonsBelongToTheThreadThatLoaded) {
    XmSong bad = one_pattern_song();
    bad.signature = "Not a module at a";
    ASSERT_EQ(load_song(bad), nullptr);
    ASSERT_STREQ(song_load_error(), "no XM signature");
    // Another thread's successful load, then its failure, leave this thread's reason alone.
    std::string seen_there;
    std::thread other([&] {
        // Copied as text, because a pointer to a per-thread reason need not outlive its thread.
        seen_there = song_load_error();  // nothing loaded on this thread yet
        Module* song = load_song(one_pattern_song());
        song_free(song);
        XmSong wide = one_pattern_song();
        wide.channel_count = 99;
        // Refused for its 99 channels, which sets a reason on this thread that differs from the
        // outer one; had they shared storage, the last check would see it.
        load_song(wide);
    });
    // The join has to come before seen_there is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(seen_there, "");
    EXPECT_STREQ(song_load_error(), "no XM signature");
}

}  // namespace traklet_internal
