// Recorded renders of songs built to exercise the whole engine (tests/data/golden): every
// block's position, time and sound must come out as recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sha256.h"
#include "song_fixture.h"
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(TRAKLET_SOURCE_DIR) / "tests/data/golden";
constexpr int32_t kBlockFrames = 884;

// One row of a recording. The block number serves the failure message only; rows are matched to
// rendered blocks by their order in the file.
struct ExpectedBlock {
    int32_t block;
    int32_t order;
    int32_t row;
    uint32_t time_ms;
    std::string sha256_16;
};

// A file that cannot be opened gives an empty list, which the caller has to reject. A row counts
// only if all five fields parse.
std::vector<ExpectedBlock> read_expectations(const fs::path& path) {
    std::vector<ExpectedBlock> blocks;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        ExpectedBlock b{};
        fields >> b.block >> b.order >> b.row >> b.time_ms >> b.sha256_16;
        if (fields) blocks.push_back(b);
    }
    return blocks;
}

std::vector<std::string> golden_songs() {
    std::vector<std::string> names;
    // With the error code, a missing directory gives an empty list instead of an exception while
    // the tests are being registered.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kGoldenDir, error)) {
        const fs::path& path = entry.path();
        // The inner path is a copy because replace_extension changes its object: amiga.xm is
        // looked up as amiga.blocks.tsv, and path itself keeps .xm for the stem below.
        if (path.extension() == ".xm" && fs::exists(fs::path(path).replace_extension(".blocks.tsv")))
            names.push_back(path.stem().string());
    }
    // Directory order is unspecified; the comparison with the fixed list below needs a sorted one.
    std::sort(names.begin(), names.end());
    return names;
}

// The recordings are part of the tree: a missing one is a fault, not a reason to skip.
TEST(GoldenRenders, RecordingsArePresent) {
    // Keep this list sorted and extend it with each new recording. Without this check an empty
    // directory would give the parameterised test no cases, and so nothing to fail.
    const std::vector<std::string> want = {"amiga", "basic", "env", "volcol"};
    EXPECT_EQ(golden_songs(), want) << "NAME.xm with NAME.blocks.tsv in " << kGoldenDir;
}

class GoldenRender : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRender, EveryBlockMatchesItsRecording) {
    const fs::path xm = kGoldenDir / (GetParam() + ".xm");
    const std::vector<ExpectedBlock> expected =
        read_expectations(kGoldenDir / (GetParam() + ".blocks.tsv"));
    // With no rows the loop below would compare nothing and the test would pass.
    ASSERT_FALSE(expected.empty());

    std::ifstream file(xm, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    Module* song = load_song_bytes(bytes);
    ASSERT_NE(song, nullptr) << xm;
    ASSERT_TRUE(song_render_start(song));

    // Two samples per frame: 884 frames make 1768 values, or 3536 bytes to hash.
    std::vector<int16_t> block(kBlockFrames * 2);
    std::vector<uint8_t> le(block.size() * 2);
    int32_t mismatches = 0;
    for (const ExpectedBlock& want : expected) {
        RenderStatus status{};
        // Rendering continues from the block before, so every row needs exactly one full block,
        // even after a mismatch.
        ASSERT_EQ(song_render(song, block.data(), kBlockFrames, &status), kBlockFrames);
        for (size_t i = 0; i < block.size(); i++) {
            // Bytes are laid out low first whatever the host's own order, so the hash is the same
            // on every machine: -2 becomes 0xFFFE and is stored as FE FF.
            const auto value = static_cast<uint16_t>(block[i]);
            le[2 * i] = static_cast<uint8_t>(value);
            le[2 * i + 1] = static_cast<uint8_t>(value >> 8);
        }
        // The recording keeps the first 16 hex digits, which are 64 bits of the digest.
        const std::string hash = sha256_hex(le.data(), le.size()).substr(0, 16);
        const bool same = status.order == want.order && status.row == want.row &&
                          status.time_ms == want.time_ms && hash == want.sha256_16;
        if (same) continue;
        // The first difference tells where to look; later ones mostly follow from it.
        if (mismatches++ == 0) {
            ADD_FAILURE() << GetParam() << ": block " << want.block << " differs first: got order "
                          << status.order << " row " << status.row << " time " << status.time_ms
                          << " hash " << hash << "; recorded order " << want.order << " row "
                          << want.row << " time " << want.time_ms << " hash " << want.sha256_16;
        }
    }
    EXPECT_EQ(mismatches, 0) << "blocks differing of " << expected.size();
    song_free(song);
}

INSTANTIATE_TEST_SUITE_P(Songs, GoldenRender, ::testing::ValuesIn(golden_songs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters are replaced. Two songs whose names differ only in such
                             // characters would end up with the same test name.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Checks the hash by itself, so that a fault in it can be told from a change in the rendered
// sound.
TEST(Sha256, KnownDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The lengths exercise the padding of 64-byte blocks: an empty message is padding alone, 3
    // bytes fit one block, and 1000000 bytes fill exactly 15625 blocks, so the padding takes a
    // block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size()),
                  c.digest)
            << c.message.size() << " bytes";
    }
}

}  // namespace

}  // namespace traklet_internal
