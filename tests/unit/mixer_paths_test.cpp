// Every instruction-set path of the mixer's inner loops and of the 16-bit conversion
// gives the scalar path's bytes: loop by loop on random segments, value by value over the
// conversion's edges, and render by render over real songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mixer/mixer_frame_ops.h"
#include "mixer/mixer_frames.h"
#include "mixer/mixer_path.h"
#include "output/output.h"
#include "song_fixture.h"
#include "traklet.h"

namespace traklet_internal {

// Names in failure messages instead of bytes.
void PrintTo(MixerPath path, std::ostream* out) { *out << mixer_path_name(path); }

namespace {

namespace fs = std::filesystem;

std::vector<MixerPath> vector_paths() {
    std::vector<MixerPath> paths;
    for (int32_t p = 1; p < kMixerPathCount; ++p)
        if (mixer_path_available(static_cast<MixerPath>(p))) paths.push_back(static_cast<MixerPath>(p));
    return paths;
}

std::string path_case_name(const ::testing::TestParamInfo<MixerPath>& info) {
    return mixer_path_name(info.param);
}

// Puts the start-up choice back whatever a test forced.
class ForcedPath : public ::testing::Test {
protected:
    void TearDown() override { mixer_use_path(mixer_best_path()); }
};

TEST_F(ForcedPath, ScalarAlwaysRunsAndAnUnknownPathIsRefused) {
    EXPECT_TRUE(mixer_path_available(MixerPath::scalar));
    EXPECT_TRUE(mixer_path_available(mixer_best_path()));
    ASSERT_TRUE(mixer_use_path(MixerPath::scalar));
    EXPECT_EQ(mixer_current_path(), MixerPath::scalar);
    EXPECT_FALSE(mixer_use_path(static_cast<MixerPath>(kMixerPathCount)));
    EXPECT_EQ(mixer_current_path(), MixerPath::scalar);
    for (MixerPath path : vector_paths()) {
        ASSERT_TRUE(mixer_use_path(path));
        EXPECT_EQ(mixer_current_path(), path);
    }
#if defined(__x86_64__)
    EXPECT_TRUE(mixer_path_available(MixerPath::sse2)) << "every x86-64 CPU has SSE2";
#endif
}

class VectorPath : public ::testing::TestWithParam<MixerPath> {
protected:
    void SetUp() override { ASSERT_TRUE(mixer_use_path(GetParam())); }
    void TearDown() override { mixer_use_path(mixer_best_path()); }
};

// A segment as the mixer hands it over: always reading inside `data`.
struct Segment {
    int64_t frames;
    int64_t position;
    int64_t signed_step;
    float gain_left, gain_right, step_left, step_right;
    size_t out_offset;  // floats: vector loads and stores at every alignment
};

struct SegmentResult {
    std::vector<float> out;
    int64_t position;
    float gain_left, gain_right;
    // The level estimate's peaks, when asked for (-1 otherwise): the largest interpolated
    // magnitude at fixed gains; in a ramp the largest products on the left and the right.
    double peak[2];
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

SegmentResult run(const Segment& s, const std::vector<int16_t>& data, const std::vector<float>& start,
                  bool ramp, bool peak) {
    SegmentResult r{start, 0, s.gain_left, s.gain_right, {peak ? 0.0 : -1.0, peak && ramp ? 0.0 : -1.0}};
    float* out = r.out.data() + s.out_offset;
    double* most = peak ? r.peak : nullptr;
    if (ramp) {
        r.position = mixer_add_ramp_frames(out, s.frames, data.data(), s.position, s.signed_step,
                                           r.gain_left, r.gain_right, s.step_left, s.step_right, most);
    } else {
        r.position = mixer_add_frames(out, s.frames, data.data(), s.position, s.signed_step,
                                      s.gain_left, s.gain_right, most);
    }
    return r;
}

// The peaks the level estimate asks for, frame by frame: the largest interpolated magnitude,
// or in a ramp the largest products with the running float gains on each side.
std::pair<double, double> expected_peaks(const Segment& s, const std::vector<int16_t>& data, bool ramp) {
    double most[2] = {0.0, ramp ? 0.0 : -1.0};
    int64_t position = s.position;
    float left = s.gain_left, right = s.gain_right;
    for (int64_t f = 0; f < s.frames; ++f) {
        const double x = mixer_interpolate(data.data(), position);
        if (ramp) {
            most[0] = std::max(most[0], std::fabs(x * left));
            most[1] = std::max(most[1], std::fabs(x * right));
            left += s.step_left;
            right += s.step_right;
        } else {
            most[0] = std::max(most[0], std::fabs(x));
        }
        position = mixer_next_position(position, s.signed_step);
    }
    return {most[0], most[1]};
}

std::pair<double, double> peaks_of(const SegmentResult& r) { return {r.peak[0], r.peak[1]}; }

TEST_P(VectorPath, RandomSegmentsMatchTheScalarLoopsBitForBit) {
    std::mt19937_64 random(20261213);
    constexpr int64_t kFrames = 1 << 16;
    std::vector<int16_t> data(kFrames + kSamplePadding);
    for (int16_t& v : data) v = static_cast<int16_t>(random());
    // Full-scale jumps: the widest differences the interpolation meets.
    for (int64_t i = 0; i < 4096; i += 2) {
        data[i] = -32768;
        data[i + 1] = 32767;
    }
    std::vector<float> start(2 * 300 + 8);

    for (int trial = 0; trial < 4000; ++trial) {
        Segment s{};
        s.frames = static_cast<int64_t>(random() % 300);
        // Steps from tiny to the largest, odd and even, forward and backward; most within
        // the eight frames a vector pass reads from one window.
        const uint64_t whole = trial % 7 == 0 ? random() % 256 : trial % 3 == 0 ? random() % 9 : random() % 4;
        const uint64_t fraction = trial % 5 == 0 ? random() % 4 : random() & 0xFFFFFFFFu;
        const int64_t step = static_cast<int64_t>((whole << 32) | fraction);
        const bool forward = random() % 2 == 0;
        s.signed_step = forward ? step : -step;
        const int64_t reach = (s.frames + 1) * (static_cast<int64_t>(whole) + 1) + 1;
        if (reach >= kFrames / 2) s.frames = std::max<int64_t>(0, kFrames / 2 / (whole + 1) - 2);
        const int64_t first = forward ? static_cast<int64_t>(random() % 4096)
                                      : kFrames - 2 - static_cast<int64_t>(random() % 4096);
        s.position = (first << 32) | static_cast<int64_t>(random() & 0xFFFFFFFFu);
        // Gains as the mixer forms them, and running ramps of either sign.
        s.gain_left = static_cast<float>((random() % 509) * static_cast<double>(1.0f / 255.0f));
        s.gain_right = static_cast<float>((random() % 509) * static_cast<double>(1.0f / 255.0f));
        s.step_left = static_cast<float>((static_cast<int64_t>(random() % 1017) - 508) / 255.0 / 128.0);
        s.step_right = static_cast<float>((static_cast<int64_t>(random() % 1017) - 508) / 255.0 / 128.0);
        s.out_offset = random() % 8;
        // A mix already holding other voices, loud ones too.
        for (float& v : start) v = static_cast<float>(static_cast<int32_t>(random() % 200001) - 100000) * 0.37f;

        // The path's loops with the level estimate's peak taken: the same bytes, and the
        // exact largest interpolated magnitude.
        for (bool ramp : {false, true}) {
            ASSERT_TRUE(mixer_use_path(MixerPath::scalar));
            const SegmentResult want = run(s, data, start, ramp, false);
            const SegmentResult scalar = run(s, data, start, ramp, true);
            ASSERT_TRUE(same_bits(scalar.out, want.out)) << "trial " << trial;
            ASSERT_EQ(peaks_of(scalar), expected_peaks(s, data, ramp)) << "trial " << trial;
            ASSERT_TRUE(mixer_use_path(GetParam()));
            const SegmentResult got = run(s, data, start, ramp, true);
            ASSERT_EQ(peaks_of(got), expected_peaks(s, data, ramp)) << (ramp ? "ramp" : "plain") << " trial " << trial;
            ASSERT_TRUE(same_bits(got.out, want.out))
                << (ramp ? "ramp" : "plain") << " trial " << trial << ": " << s.frames << " frames, step "
                << s.signed_step << ", position " << s.position;
            ASSERT_EQ(got.position, want.position) << "trial " << trial;
            ASSERT_EQ(std::memcmp(&got.gain_left, &want.gain_left, sizeof(float)), 0) << "trial " << trial;
            ASSERT_EQ(std::memcmp(&got.gain_right, &want.gain_right, sizeof(float)), 0) << "trial " << trial;
        }
    }
}

// Every value near the 16-bit range in steps of a quarter, both limits from either side,
// zeros, the smallest and largest floats, infinities and NaNs.
std::vector<float> conversion_edges() {
    std::vector<float> values;
    for (int32_t k = -32780; k <= 32780; ++k) {
        for (float part : {0.0f, 0.25f, 0.5f, 0.75f}) values.push_back(static_cast<float>(k) + part);
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float limit : {32767.0f, 32766.5f, 32767.5f, -32768.0f, -32767.5f, -32768.5f, 0.5f, -0.5f}) {
        values.push_back(std::nextafter(limit, inf));
        values.push_back(std::nextafter(limit, -inf));
    }
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                              inf, -inf, 1e9f, -1e9f, 2147483648.0f, -2147483904.0f};
    values.insert(values.end(), std::begin(specials), std::end(specials));
    for (uint32_t bits : {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFBFFFFFu, 0x7FFFFFFFu}) {
        float nan;
        std::memcpy(&nan, &bits, sizeof nan);
        values.push_back(nan);
    }
    if (values.size() % 2) values.push_back(1.0f);
    return values;
}

TEST_P(VectorPath, ConversionMatchesTheScalarOneOnEveryEdgeValue) {
    const std::vector<float> values = conversion_edges();
    const int32_t frames = static_cast<int32_t>(values.size() / 2);
    std::vector<int16_t> want(values.size()), got(values.size());
    ASSERT_TRUE(mixer_use_path(MixerPath::scalar));
    mixer_clip_to_16bit(want.data(), values.data(), frames);
    ASSERT_TRUE(mixer_use_path(GetParam()));
    mixer_clip_to_16bit(got.data(), values.data(), frames);
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << "value " << i << ": " << values[i];
    }

    // Every start and length near a vector's width: loads and stores at any alignment,
    // tails of every size, and nothing written beyond the frames asked for.
    for (int32_t offset = 0; offset < 8; ++offset) {
        for (int32_t count = 0; count <= 40; ++count) {
            std::vector<int16_t> out(2 * 48 + 16, 0x5A5A);
            mixer_clip_to_16bit(out.data() + offset, values.data() + 2 * 32768 * 4 + offset, count);
            for (int32_t i = 0; i < static_cast<int32_t>(out.size()); ++i) {
                const bool inside = i >= offset && i < offset + 2 * count;
                const int16_t expected = inside ? want[2 * 32768 * 4 + i] : int16_t{0x5A5A};
                ASSERT_EQ(out[i], expected) << "offset " << offset << ", frames " << count << ", value " << i;
            }
        }
    }
}

TEST_P(VectorPath, ConversionRoundsHalvesToEvenClampsAndZeroesNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Sixteen values, twice over: a whole vector of every width, then the scalar tail.
    const float in[34] = {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 32766.5f, 32767.5f,
                          -32767.5f, -32768.5f, 40000.0f, -40000.0f, inf, -inf, nan, -nan,
                          0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 32766.5f, 32767.5f,
                          -32767.5f, -32768.5f, 40000.0f, -40000.0f, inf, -inf, nan, -nan, -0.0f, 3.5f};
    const int16_t expected[16] = {0, 2, 2, 0, -2, -2, 32766, 32767, -32768, -32768, 32767, -32768,
                                  32767, -32768, 0, 0};
    int16_t out[34];
    mixer_clip_to_16bit(out, in, 17);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], expected[i % 16]) << "value " << i;
    EXPECT_EQ(out[32], 0);
    EXPECT_EQ(out[33], 4);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorPath);
INSTANTIATE_TEST_SUITE_P(Paths, VectorPath, ::testing::ValuesIn(vector_paths()), path_case_name);

// Whole renders: the first blocks of the golden songs, the demo song and, where the shared
// folder is present, every XM file in it, with each path in turn, must be the scalar
// render's bytes. The shared folder's golden songs are the repository's, byte for byte.
constexpr int32_t kSongBlocks = 1000;  // about 20 seconds of a song
constexpr int32_t kQuirkBlocks = 250;  // the one-quirk files under xm/tests are short
constexpr int32_t kBlockFrames = 884;

// Paths under the shared folder start with "xm/"; the others are the repository's.
fs::path song_path(const std::string& name) {
    return name.rfind("xm/", 0) == 0 ? fs::path(TRAKLET_SHARED_DIR) / name
                                     : fs::path(TRAKLET_SOURCE_DIR) / name;
}

std::vector<std::string> song_files() {
    std::vector<std::string> files = {"example/demo.xm"};
    const std::pair<fs::path, const char*> folders[] = {{TRAKLET_SOURCE_DIR, "tests/data/golden"},
                                                        {TRAKLET_SHARED_DIR, "xm"}};
    for (const auto& [base, folder] : folders) {
        std::error_code error;
        if (!fs::is_directory(base / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(base / folder, error)) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (entry.is_regular_file() && ext == ".xm")
                files.push_back(fs::relative(entry.path(), base).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// False when the loader refuses the file.
bool render(const std::vector<uint8_t>& bytes, int32_t blocks, std::vector<int16_t>& pcm) {
    Module* song = load_song_bytes(bytes);
    if (song == nullptr) return false;
    pcm.assign(static_cast<size_t>(blocks) * kBlockFrames * 2, 0);
    bool ok = song_render_start(song);
    for (int32_t b = 0; ok && b < blocks; ++b) {
        ok = song_render(song, pcm.data() + static_cast<size_t>(b) * kBlockFrames * 2, kBlockFrames,
                         nullptr) == kBlockFrames;
    }
    song_free(song);
    return ok;
}

class PathRender : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { mixer_use_path(mixer_best_path()); }
};

TEST_P(PathRender, EveryPathRendersTheScalarBytes) {
    const bool shared = GetParam().rfind("xm/", 0) == 0;
    std::ifstream file(song_path(GetParam()), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(bytes.empty()) << song_path(GetParam());
    const int32_t blocks = GetParam().rfind("xm/tests/", 0) == 0 ? kQuirkBlocks : kSongBlocks;
    std::vector<int16_t> want;
    ASSERT_TRUE(mixer_use_path(MixerPath::scalar));
    // Some shared files are refused on purpose; the repository's songs all load.
    if (!render(bytes, blocks, want)) {
        ASSERT_TRUE(shared) << GetParam() << " is refused by the loader";
        GTEST_SKIP() << GetParam() << " is refused by the loader";
    }
    for (MixerPath path : vector_paths()) {
        ASSERT_TRUE(mixer_use_path(path));
        std::vector<int16_t> got;
        ASSERT_TRUE(render(bytes, blocks, got)) << mixer_path_name(path);
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        EXPECT_TRUE(diff.first == got.end())
            << mixer_path_name(path) << " differs first at frame " << (diff.first - got.begin()) / 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, PathRender, ::testing::ValuesIn(song_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = std::to_string(info.index) + "_";
                             for (char c : info.param)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace

}  // namespace traklet_internal
