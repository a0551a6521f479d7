// The shared MOD files: every one loads (but the packed ones named below), every broken
// file is refused with a reason or plays, and the self-checking test files are judged by
// their two sides (left_right_judge.h), each against the verdict docs/DECISIONS.md gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "left_right_judge.h"
#include "traklet.h"

namespace {

namespace fs = std::filesystem;

const fs::path kModules = fs::path(TRAKLET_SHARED_DIR) / "modules";

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> mods_under(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mod") == 0) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Packed files no reader here unpacks (neither peer plays the ice*.mod ones at all).
bool packed(const std::string& name) { return name == "InTheKitchen.mod" || name.rfind("ice", 0) == 0; }

TEST(ModCorpus, EveryModuleLoadsButThePackedOnes) {
    const std::vector<fs::path> files = mods_under(kModules / "songs");
    if (files.empty()) GTEST_SKIP() << "no MOD files under " << kModules.string() << "; the shared corpus is not here";
    std::vector<fs::path> all = files;
    for (const char* dir : {"tests/libxmp", "tests/openmpt/mod"}) {
        const std::vector<fs::path> more = mods_under(kModules / dir);
        all.insert(all.end(), more.begin(), more.end());
    }
    int loaded = 0;
    for (const fs::path& path : all) {
        const std::vector<uint8_t> bytes = read_file(path);
        Module* song = song_load_memory(bytes.data(), bytes.size(), nullptr);
        if (packed(path.filename().string())) {
            EXPECT_EQ(song, nullptr) << path;
        } else {
            EXPECT_NE(song, nullptr) << path << ": " << song_load_error();
            if (song != nullptr) loaded++;
        }
        if (song != nullptr) song_free(song);
    }
    EXPECT_GE(loaded, 64);  // all that are here today
}

// Each broken file is refused with a reason, or loads and renders its first seconds.
TEST(ModCorpus, BrokenFilesAreRefusedWithAReasonOrPlay) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(kModules / "tests/malformed", error), end; !error && it != end; it.increment(error))
        files.push_back(it->path());
    if (files.empty()) GTEST_SKIP() << "no broken files under " << kModules.string();
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = read_file(path);
        Module* song = song_load_memory(bytes.data(), bytes.size(), nullptr);
        if (song == nullptr) {
            EXPECT_STRNE(song_load_error(), "");
            continue;
        }
        ASSERT_TRUE(song_render_start(song));
        std::vector<int16_t> frames(2 * 44100);
        song_render(song, frames.data(), 44100, nullptr);
        song_free(song);
    }
}

enum Check { kSidesAlike, kListen };

struct SelfCheck {
    Check check;
    bool passes;         // the verdict today, as DECISIONS lists it
    const char* reason;  // why it does not pass, or what to listen for
};

// The test files put the player under test on the left and ProTracker's recording on the
// right, unless they ask to be listened to. A file passes when at most 12 % of its audible
// frames differ.
const std::map<std::string, SelfCheck> kSelfChecks = {
    {"AmigaLimitsFinetune.mod", {kSidesAlike, false, "period limits do not follow the finetune row"}},
    {"ArpWraparound.mod", {kSidesAlike, false, "arpeggio above B-3 does not wrap"}},
    {"DelayBreak.mod", {kSidesAlike, false, "EEx with Dxx plays the break's target row"}},
    {"InstrDelay.mod", {kSidesAlike, false, "sample settings are not loaded on tick 0 under EDx"}},
    {"InstrSwapRetrigger.mod", {kSidesAlike, false, "no sample swap"}},
    {"NoteDelay-NextRow.mod", {kSidesAlike, false, "EDx past the speed is dropped"}},
    {"PTInstrSwap.mod", {kListen, false, "no sample swap"}},
    {"PTInstrVolume.mod", {kListen, false, "listen: the volume set beside a lone sample number stays"}},
    {"PTRetrigger.mod", {kSidesAlike, false, "E9x counts ticks as FastTracker 2 does"}},
    {"PTStoppedSwap.mod", {kSidesAlike, false, "no sample swap"}},
    {"PTSwapEmpty.mod", {kSidesAlike, false, "no sample swap"}},
    {"PTSwapNoLoop.mod", {kSidesAlike, false, "no sample swap"}},
    {"PatLoop-Break.mod", {kListen, false, "listen: two noise bursts, then \"success\""}},
    {"PatternDelaysRetrig.mod", {kSidesAlike, false, "EEx repeats do not re-run the first tick"}},
    {"PatternJump.mod", {kSidesAlike, true, ""}},
    {"PortaSmpChange.mod", {kSidesAlike, false, "no sample swap under 3xx"}},
    {"PortaSwapPT.mod", {kSidesAlike, false, "no sample swap under 3xx"}},
    {"PortaTarget.mod", {kListen, false, "listen: the portamento target outlives a note"}},
    {"TempoChange.mod", {kSidesAlike, true, ""}},
    {"VibratoReset.mod", {kSidesAlike, false, "vibrato acts on tick 0"}},
    {"finetune.mod", {kSidesAlike, false, "E5x changes the sample, not the channel"}},
    {"ptoffset.mod", {kSidesAlike, false, "9xx is not added twice"}},
};

TEST(ModCorpus, SelfCheckingFilesMeetTheirVerdicts) {
    const std::vector<fs::path> files = mods_under(kModules / "tests/openmpt/mod");
    if (files.empty()) GTEST_SKIP() << "no self-checking MOD files under " << kModules.string();
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const auto it = kSelfChecks.find(name);
        ASSERT_NE(it, kSelfChecks.end()) << "a test file without a verdict";
        const std::vector<uint8_t> bytes = read_file(path);
        Module* song = song_load_memory(bytes.data(), bytes.size(), nullptr);
        ASSERT_NE(song, nullptr) << song_load_error();
        song_set_repeat(song, 0);
        ASSERT_TRUE(song_render_start(song));
        std::vector<float> frames;
        std::vector<float> block(2 * 4096);
        int32_t got;
        while ((got = song_render_float(song, block.data(), 4096, nullptr)) > 0)
            frames.insert(frames.end(), block.begin(), block.begin() + 2 * got);
        song_free(song);
        if (it->second.check == kListen) continue;
        const left_right::Verdict v = left_right::judge(frames.data(), frames.size() / 2, 44100);
        const bool passes = v.audible_frames > 0 && v.differing_share() <= 0.12;
        EXPECT_EQ(passes, it->second.passes) << v.differing_frames << " of " << v.audible_frames
                                             << " frames differ; " << it->second.reason;
    }
}

}  // namespace
