// Output for applications: any rate from 8000 to 192000 by the same formulas as 44100, the
// float mix beside the 16-bit output, loads from memory and through callbacks per load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mixer/mixer.h"
#include "mixer/mixer_path.h"
#include "output/output.h"
#include "player/engine.h"
#include "song_fixture.h"
#include "traklet.h"
#include "xm_writer.h"

namespace traklet_internal {

namespace {

namespace fs = std::filesystem;

// Reads raw bytes through stream buffer iterators, which skip no whitespace. A file that cannot be
// opened gives an empty vector.
std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> demo_bytes() { return read_file(fs::path(TRAKLET_SOURCE_DIR) / "example" / "demo.xm"); }

// A looped square wave on two channels, each row a new note at set-volume 255 on both: the
// mix goes far beyond full scale, so the 16-bit output clips where the float one does not.
XmSong loud_song() {
    XmSong song;
    song.channel_count = 2;
    song.default_speed = 3;
    song.default_bpm = 150;
    song.orders = {0};
    XmPattern pattern;
    pattern.rows = 8;
    for (int32_t row = 0; row < 8; row++) {
        // Notes climb from 40 to 61 in steps of 3, with the second channel 7 higher, so the voices
        // run at changing steps and rarely line up.
        const uint8_t note = static_cast<uint8_t>(40 + 3 * row);
        xm_cell_at(pattern, 2, row, 0) = XmCell{note, 1, 0, 0x0C, 0xFF};
        xm_cell_at(pattern, 2, row, 1) = XmCell{static_cast<uint8_t>(note + 7), 1, 0, 0x0C, 0xFF};
    }
    song.patterns.push_back(pattern);
    XmSample sample;
    // One full cycle of 32 high and 32 low values, looped whole, so the sound lasts until the next
    // note however long the row is.
    for (int32_t i = 0; i < 64; i++) sample.data.push_back(i < 32 ? 30000 : -30000);
    sample.sixteen_bit = true;
    sample.loop_type = 1;
    sample.loop_length = 64;
    sample.volume = 64;
    XmInstrument instrument;
    instrument.samples.push_back(sample);
    song.instruments.push_back(instrument);
    return song;
}

// Renders `frames` frames in calls of `call` frames through `render` (song_render or
// song_render_float).
template <typename T>
std::vector<T> render_with(int32_t (*render)(Module*, T*, int32_t, RenderStatus*), Module* song, int32_t frames,
                           int32_t call) {
    // Two values a frame. Starting the render here puts the song back at its beginning, so results
    // of separate calls can be compared from frame 0. The check is an EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    std::vector<T> out(2 * static_cast<size_t>(frames));
    EXPECT_TRUE(song_render_start(song));
    int32_t done = 0;
    while (done < frames) {
        const int32_t n = render(song, out.data() + 2 * done, std::min(call, frames - done), nullptr);
        // A return of 0 means nothing more will come, because the song ended or the call was
        // refused; without this exit the loop would never finish.
        if (n == 0) break;
        done += n;
    }
    // Cut to what was really written, so a render that stops early shows up as a size mismatch and
    // not as trailing zeros.
    out.resize(2 * static_cast<size_t>(done));
    return out;
}

// The default of 1000 frames is not a multiple of the 884-frame block at 44100, so calls end in
// the middle of blocks.
std::vector<int16_t> render16(Module* song, int32_t frames, int32_t call = 1000) {
    return render_with<int16_t>(song_render, song, frames, call);
}

std::vector<float> render_float(Module* song, int32_t frames, int32_t call = 1000) {
    return render_with<float>(song_render_float, song, frames, call);
}

// The 16-bit conversion of a float value: scaled back, rounded half to even, clipped.
int16_t to16(float value) {
    // Scaling by a power of two loses no precision here. The limits are tested before the cast
    // because converting a float outside the int16_t range is undefined. In the default rounding
    // mode nearbyint sends 2.5 to 2 and 3.5 to 4.
    const float scaled = value * 32768.0f;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::nearbyint(scaled));
}

// Both ends of the accepted range are included. 22050 is the one rate here whose 20 ms, 441
// frames, is not already a multiple of 4.
constexpr int32_t kRates[] = {8000, 22050, 32000, 48000, 96000, 192000};

TEST(OutputRate, SetRateTakesRatesInRangeForTheNextStart) {
    Module* song = load_song_bytes(demo_bytes());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song_get_rate(song), 44100);
    // 7999 and 192001 lie just outside the range. A refused rate must leave the earlier one in
    // place, which is read back below.
    for (int32_t bad : {0, 7999, 192001, -44100}) EXPECT_FALSE(song_set_rate(song, bad)) << bad;
    EXPECT_FALSE(song_set_rate(nullptr, 48000));
    EXPECT_EQ(song_get_rate(song), 44100);
    ASSERT_TRUE(song_render_start(song));
    ASSERT_TRUE(song_set_rate(song, 48000));
    EXPECT_EQ(song->engine->rate, 44100);  // the render under way keeps its rate
    ASSERT_TRUE(song_render_start(song));
    EXPECT_EQ(song->engine->rate, 48000);
    EXPECT_EQ(song_get_rate(song), 48000);
    song_free(song);
}

// Each rate against the formulas computed here: the block (20 ms rounded up to a multiple
// of 4 frames) through the status time of each block, the tick (2.5 / BPM seconds with the
// single-precision constants) through the once-through length of a song of known ticks,
// and the voice step (frequency / rate in 32.32).
TEST(OutputRate, BlocksTicksAndStepsFollowTheRate) {
    XmSong xm = loud_song();
    xm.patterns[0].rows = 16;
    for (int32_t rate : kRates) {
        SCOPED_TRACE(rate);
        Module* song = load_song(xm);
        ASSERT_NE(song, nullptr);
        ASSERT_TRUE(song_set_rate(song, rate));
        // With no repeats the render ends after one pass; the counting loop at the end of this
        // test relies on that to stop.
        ASSERT_TRUE(song_set_repeat(song, 0));

        // At 22050 this is 441 rounded up to 444 frames.
        const int32_t block = (rate / 50 + 3) / 4 * 4;
        // The tick is truncated to whole frames before it is multiplied: at 22050 it is 367.5, so
        // 367, and 16 rows of 3 ticks make 17616 frames, or 798 ms rather than the ideal 800. The
        // float constants are widened to double to get the same product, since a slightly
        // different one could truncate to another frame.
        const int32_t tick = static_cast<int32_t>(1000.0 / (150 * static_cast<double>(0.4f)) * rate *
                                                  static_cast<double>(0.001f));
        EXPECT_EQ(song_duration_frames(song), int64_t{16} * 3 * tick);
        EXPECT_EQ(song_duration_ms(song), int64_t{16} * 3 * tick * 1000 / rate);

        ASSERT_TRUE(song_render_start(song));
        std::vector<int16_t> out(2 * static_cast<size_t>(block));
        for (int32_t b = 1; b <= 5; b++) {
            RenderStatus status{};
            // Asking for exactly one block a call makes the status after call b describe block b,
            // whose time is the end of that block.
            ASSERT_EQ(song_render(song, out.data(), block, &status), block);
            EXPECT_EQ(status.time_ms, static_cast<uint32_t>(int64_t{b} * block * 1000 / rate)) << "block " << b;
        }
        const Voice& voice = song->engine->mixer.voices[0];
        // Makes sure the voice is really playing; a zero frequency would satisfy the step checks
        // below with zeros.
        ASSERT_GE(voice.frequency, 100);
        const uint32_t f = static_cast<uint32_t>(voice.frequency);
        EXPECT_EQ(voice.step_int, f / static_cast<uint32_t>(rate));
        // The remainder becomes a 32-bit fraction, shifted in 64 bits so that nothing is lost. A
        // frequency of 12000 at rate 8000 gives a whole step of 1 and 4000 / 8000, which is 2^31.
        EXPECT_EQ(voice.step_frac, static_cast<uint32_t>((uint64_t{f % static_cast<uint32_t>(rate)} << 32) / rate));
        // The volume ramp keeps its duration, not its frame count: 128 frames at 44100 become 139
        // at 48000 and 23 at 8000.
        EXPECT_EQ(song->engine->mixer.ramp_frames, rate * 128 / 44100);

        // Once through, to the frame.
        int64_t total = 0;
        std::vector<int16_t> rest(2 * 4096);
        // The start discards the five blocks already taken, so the total counts from frame 0. The
        // last call may return fewer than 4096 frames, hence the sum of returned counts.
        ASSERT_TRUE(song_render_start(song));
        for (int32_t n; (n = song_render(song, rest.data(), 4096, nullptr)) > 0;) total += n;
        EXPECT_EQ(total, song_duration_frames(song));
        song_free(song);
    }
}

TEST(OutputRate, EveryPathRendersTheScalarBytesAtOtherRates) {
    // The mixer path belongs to the process, not to a song, so it is remembered here and put back
    // at the end for the tests that follow.
    const MixerPath before = mixer_current_path();
    for (int32_t rate : {48000, 192000}) {
        for (const std::vector<uint8_t>& bytes : {demo_bytes(), xm_write(loud_song())}) {
            Module* song = load_song_bytes(bytes);
            ASSERT_NE(song, nullptr);
            ASSERT_TRUE(song_set_rate(song, rate));
            const int32_t frames = rate * 8;
            ASSERT_TRUE(mixer_use_path(MixerPath::scalar));
            const std::vector<int16_t> want16 = render16(song, frames);
            const std::vector<float> want_float = render_float(song, frames);
            for (int32_t p = 1; p < kMixerPathCount; p++) {
                const MixerPath path = static_cast<MixerPath>(p);
                // A path that cannot be selected on this machine is passed over without failing
                // the test.
                if (!mixer_use_path(path)) continue;
                SCOPED_TRACE(testing::Message() << mixer_path_name(path) << " at " << rate);
                EXPECT_EQ(render16(song, frames), want16);
                const std::vector<float> got = render_float(song, frames);
                ASSERT_EQ(got.size(), want_float.size());
                // Comparing bytes is stricter than comparing floats, since 0.0 and -0.0 would
                // count as equal. The size check above keeps the comparison inside both buffers.
                EXPECT_EQ(0, std::memcmp(got.data(), want_float.data(), got.size() * sizeof(float)));
            }
            song_free(song);
        }
    }
    mixer_use_path(before);
}

// The float output is the mix itself: the 16-bit output is its rounding and clipping, value
// for value, beyond full scale too; and the two may be taken in turn from one render.
TEST(OutputFloat, SixteenBitOutputIsTheFloatRoundedAndClipped) {
    const std::vector<uint8_t> loud = xm_write(loud_song());
    const std::vector<uint8_t> demo = demo_bytes();
    for (const std::vector<uint8_t>* song_bytes : {&loud, &demo}) {
        const std::vector<uint8_t>& bytes = *song_bytes;
        Module* song = load_song_bytes(bytes);
        ASSERT_NE(song, nullptr);
        const int32_t frames = 44100 * 4;
        // Different call sizes, neither a multiple of the block, mean the two outputs must also
        // agree however the frames are split.
        const std::vector<int16_t> pcm = render16(song, frames, 777);
        const std::vector<float> mix = render_float(song, frames, 1313);
        ASSERT_EQ(pcm.size(), mix.size());
        int32_t beyond = 0;
        for (size_t i = 0; i < mix.size(); i++) {
            ASSERT_EQ(to16(mix[i]), pcm[i]) << "value " << i;
            // The comparison adds 1 or 0. Without enough values past full scale, the clipping half
            // of to16 would go untested.
            beyond += std::fabs(mix[i]) > 1.0f;
        }
        if (&bytes == &loud) {
            EXPECT_GT(beyond, 1000);  // the loud song goes past full scale
        }

        // Alternating calls hand out the same frames in turn.
        ASSERT_TRUE(song_render_start(song));
        std::vector<int16_t> pcm_part(2 * 500);
        std::vector<float> mix_part(2 * 700);
        int32_t done = 0;
        // Both calls advance one shared position, so frames taken as 16-bit are missing from the
        // float output and the other way round. The 176400 frames divide into 147 passes of 500 +
        // 700.
        while (done + 1200 <= frames) {
            ASSERT_EQ(song_render(song, pcm_part.data(), 500, nullptr), 500);
            ASSERT_EQ(0, std::memcmp(pcm_part.data(), pcm.data() + 2 * done, pcm_part.size() * 2));
            done += 500;
            ASSERT_EQ(song_render_float(song, mix_part.data(), 700, nullptr), 700);
            ASSERT_EQ(0, std::memcmp(mix_part.data(), mix.data() + 2 * done, mix_part.size() * 4));
            done += 700;
        }
        song_free(song);
    }
}

TEST(OutputFloat, BlockIsTheEngineMixOverFullScale) {
    Module* song = load_song(loud_song());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(song_render_start(song));
    std::vector<float> out(2 * kBlockFrames);
    for (int32_t b = 0; b < 20; b++) {
        ASSERT_EQ(song_render_float(song, out.data(), kBlockFrames, nullptr), kBlockFrames);
        // Block-sized calls from the start keep the engine's buffer in step with the output: after
        // a call it still holds the block just handed out. Dividing by a power of two is exact, so
        // the floats can be compared for equality.
        const float* mix = song->engine->output->mix_buffer;
        for (int32_t i = 0; i < 2 * kBlockFrames; i++) ASSERT_EQ(out[i], mix[i] / 32768.0f) << b << " " << i;
    }
    EXPECT_EQ(song_render_float(song, nullptr, 10, nullptr), 0);
    EXPECT_EQ(song_render_float(song, out.data(), 0, nullptr), 0);
    EXPECT_EQ(song_render_float(nullptr, out.data(), 10, nullptr), 0);
    song_free(song);
}

// Loads of the same bytes by every way in: the same song, the same render.
TEST(OutputLoad, MemoryAndPerLoadCallbacksLoadWhatAFileLoads) {
    const std::vector<uint8_t> bytes = demo_bytes();
    Module* from_file = load_song_bytes(bytes);
    // The file load comes first; clearing the global callbacks after it shows that the loads below
    // do not lean on them.
    set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);  // not needed below
    Module* from_memory = song_load_memory(bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(from_file, nullptr);
    ASSERT_NE(from_memory, nullptr) << song_load_error();
    EXPECT_STREQ(song_load_error(), "");
    const std::vector<int16_t> want = render16(from_file, 44100 * 5);
    EXPECT_EQ(render16(from_memory, 44100 * 5), want);
    song_free(from_file);
    song_free(from_memory);

    struct Opened {
        std::vector<std::string> names;
        int32_t closes = 0;
    } opened;
    // The callbacks get two pointers: the user pointer, here the Opened log, and the handle that
    // open returned, here a read position over the bytes.
    struct Handle {
        const std::vector<uint8_t>* bytes;
        int32_t position;
    } handle{&bytes, 0};
    TrakletIo io{};
    io.open = [](void* user, const char* name) -> void* {
        static_cast<Opened*>(user)->names.push_back(name);
        return nullptr;
    };
    // With four calls still unset the load must be refused before any is used; the empty list of
    // names shows open was not reached.
    EXPECT_EQ(song_load_io(&io, &opened, "song.xm", nullptr), nullptr);
    EXPECT_STREQ(song_load_error(), "incomplete io: all five calls are needed");
    EXPECT_TRUE(opened.names.empty());
    io.close = [](void* user, void*) { static_cast<Opened*>(user)->closes++; };
    io.read = [](void*, void* h, void* buffer, int32_t count) -> int32_t {
        Handle& at = *static_cast<Handle*>(h);
        // Limited to the bytes left, so a read across the end is short and one at the end returns
        // 0.
        const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(at.bytes->size()) - at.position);
        if (n <= 0) return 0;
        std::memcpy(buffer, at.bytes->data() + at.position, static_cast<size_t>(n));
        at.position += n;
        return n;
    };
    io.seek = [](void*, void* h, int32_t offset, int8_t mode) {
        Handle& at = *static_cast<Handle*>(h);
        // Mode 0 counts from the start, 1 from the current position and anything else from the
        // end; the result is kept within the data.
        const int32_t base = mode == 0 ? 0 : (mode == 1 ? at.position : static_cast<int32_t>(at.bytes->size()));
        at.position = std::clamp<int32_t>(base + offset, 0, static_cast<int32_t>(at.bytes->size()));
    };
    io.tell = [](void*, void* h) { return static_cast<Handle*>(h)->position; };
    EXPECT_EQ(song_load_io(&io, &opened, "song.xm", nullptr), nullptr);  // open gives no handle
    EXPECT_STREQ(song_load_error(), "cannot open the file");

    EXPECT_EQ(opened.names, std::vector<std::string>{"song.xm"});
    opened.names.clear();
    // The open callback captures nothing, so it reaches the handle through a static.
    static Handle* the_handle = nullptr;
    the_handle = &handle;
    io.open = [](void* user, const char* name) -> void* {
        static_cast<Opened*>(user)->names.push_back(name);
        return the_handle;
    };
    Module* through_io = song_load_io(&io, &opened, "song.xm", nullptr);
    ASSERT_NE(through_io, nullptr) << song_load_error();
    EXPECT_EQ(opened.names, std::vector<std::string>{"song.xm"});
    // The close count was not cleared with the names, so 1 covers both attempts: the failed open
    // closed nothing and the successful load closed its handle once.
    EXPECT_EQ(opened.closes, 1);
    EXPECT_EQ(render16(through_io, 44100 * 5), want);
    song_free(through_io);

    // Memory that is no module, or none at all, fails with its reason.
    const uint8_t junk[40] = {'E', 'x', 't'};
    EXPECT_EQ(song_load_memory(junk, sizeof junk, nullptr), nullptr);
    EXPECT_STREQ(song_load_error(), "no XM signature");
    // A valid pointer with length 0 and a null pointer with a nonzero length are told apart by
    // their messages.
    EXPECT_EQ(song_load_memory(junk, 0, nullptr), nullptr);
    EXPECT_STREQ(song_load_error(), "empty file");
    EXPECT_EQ(song_load_memory(nullptr, 10, nullptr), nullptr);
    EXPECT_STREQ(song_load_error(), "no data");
}

}  // namespace

}  // namespace traklet_internal
