// Every input that once broke the loader or the player, replayed through the fuzz targets'
// own steps, with and without a sample_loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_input.h"

namespace traklet_internal {

TEST(FuzzRegressions, EveryKeptInputLoadsPlaysAndFreesCleanly) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(TRAKLET_FUZZ_REGRESSIONS)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    ASSERT_FALSE(paths.empty());
    for (const std::filesystem::path& path : paths) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(fuzz_one_input(bytes.data(), bytes.size(), nullptr), "") << path.filename();
        EXPECT_EQ(fuzz_one_input(bytes.data(), bytes.size(), fuzz_sample_loader), "")
            << path.filename() << " through a sample_loader";
    }
}

}  // namespace traklet_internal
