// Every real XM file in the shared folder loads or is refused; none crashes or leaks (the
// sanitizer build checks that), and what loads keeps the promises the engine relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "memfile.h"
#include "song/module.h"
#include "traklet.h"

namespace traklet_internal {

namespace fs = std::filesystem;

namespace {

// Returns an empty list when the folder is absent, which the test turns into a skip rather than a
// failure.
std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    const fs::path root = fs::path(TRAKLET_SHARED_DIR) / "xm";
    std::error_code error;
    if (!fs::is_directory(root, error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        std::string ext = entry.path().extension().string();
        // Lowercased so that .XM files count too; the unsigned char parameter keeps tolower
        // defined for bytes above 127.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".xm") files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

// An ASSERT here returns from this helper only, so the caller still frees the song and goes on to
// the next file.
void expect_engine_invariants(const Module& song) {
    EXPECT_GE(song.channel_count, 0);
    EXPECT_LE(song.channel_count, 32);
    EXPECT_LE(song.song_length, 256);
    EXPECT_GE(song.pattern_count, song.used_pattern_count);
    // Each order must index an existing pattern, so playback can look it up without a range check.
    for (int32_t i = 0; i < song.song_length; ++i) EXPECT_LT(song.orders[i], song.pattern_count);
    for (int32_t p = 0; p < song.pattern_count; ++p) {
        const Pattern& pattern = song.patterns[p];
        ASSERT_NE(pattern.cells, nullptr);
        // With no rows or no channels the index below would be -1. For 64 rows of 4 channels it is
        // 255.
        if (pattern.rows > 0 && song.channel_count > 0) {
            // The last cell is inside the allocation (ASan reports otherwise).
            const NoteCell& last = pattern.cells[int64_t{pattern.rows} * song.channel_count - 1];
            EXPECT_LE(last.instrument, 128);
        }
    }
    for (int32_t i = 0; i < song.instrument_count; ++i) {
        const Instrument& instrument = song.instruments[i];
        EXPECT_LE(instrument.vol_env.count, 12);
        EXPECT_LE(instrument.pan_env.count, 12);
        for (int32_t j = 0; j < 16; ++j) {
            const Sample* sample = instrument.samples[j];
            ASSERT_NE(sample, nullptr);
            // Slots past sample_count share the song's one placeholder, so all 16 can be
            // dereferenced.
            if (j >= instrument.sample_count) {
                EXPECT_EQ(sample, &song.placeholder_sample);
                continue;
            }
            EXPECT_EQ(sample->data == nullptr, sample->length == 0);
            // An empty sample has no data to hold a guard value, so the checks below don't apply.
            if (!sample->data) continue;
            EXPECT_EQ(sample->bits, 16);
            // Index just past the loop: start 100 and length 50 give 150. A forward loop repeats
            // data[100] there, a ping-pong loop data[149].
            const int64_t guard = int64_t{sample->loop_start} + sample->loop_length;
            EXPECT_GE(sample->loop_start, 0);
            EXPECT_GE(sample->loop_length, 0);
            EXPECT_LE(guard, int64_t{sample->length} + 7);
            if (sample->loop_mode == kLoopForward) {
                EXPECT_EQ(sample->data[guard], sample->data[sample->loop_start]);
            }
            if (sample->loop_mode == kLoopPingPong) {
                EXPECT_EQ(sample->data[guard], sample->data[guard - 1]);
            }
            // Without a loop the range spans the whole sample, and eight zeros follow it: for
            // length 1000, indices 1000 to 1007.
            if (sample->loop_mode == kLoopNone) {
                EXPECT_EQ(sample->loop_start, 0);
                EXPECT_EQ(sample->loop_length, sample->length);
                for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(sample->data[sample->length + k], 0);
            }
        }
    }
}

}  // namespace

TEST(CorpusLoad, EveryRealFileLoadsOrIsRefusedCleanly) {
    const std::vector<fs::path> files = corpus_files();
    if (files.empty())
        GTEST_SKIP() << "no XM files under " << TRAKLET_SHARED_DIR << "/xm; the real-file corpus is not here";

    // song_load receives just a path, so the file callbacks must be in place before the first
    // load.
    set_file_callbacks(memfile_open, memfile_close, memfile_read, memfile_seek, memfile_tell);
    // Must end above half the file count, rounded down: of 7 files, at least 4 have to load.
    int loaded = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        Module* song = song_load(path.string().c_str(), nullptr);
        // Null means the loader refused the file, which is allowed here and leaves nothing to
        // free.
        if (!song) continue;
        ++loaded;
        expect_engine_invariants(*song);
        EXPECT_TRUE(song_free(song));
    }
    // Refusals are rare (an instrument of more than 32 samples, a foreign layout); a loader
    // that refuses everything must not pass here.
    EXPECT_GT(loaded, static_cast<int>(files.size()) / 2);
    std::printf("corpus: %d of %zu files loaded, the rest refused\n", loaded, files.size());
}

}  // namespace traklet_internal
