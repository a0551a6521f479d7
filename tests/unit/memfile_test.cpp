// quibplay's in-memory file: whole file read at open, reads and seeks kept in bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "memfile.h"

namespace traklet_internal {

namespace {

// A file of `size` bytes 0, 1, 2, ... under a random name in the temporary folder;
// removed afterwards.
class TempFile {
public:
    // Byte i holds i modulo 256, so in the 100-byte files used here a value read equals its offset
    // and shows where the read began. Size 0 still creates the file, with nothing in it.
    explicit TempFile(size_t size) {
        std::random_device random;
        const std::string name = "memfile_test_" + std::to_string(random()) + "_" + std::to_string(random());
        path_ = (std::filesystem::temp_directory_path() / name).string();
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
        FILE* file = fopen(path_.c_str(), "wb");
        // EXPECT rather than ASSERT: googletest's fatal assertions return from the function, which
        // a constructor does not allow. The null case is therefore skipped by hand below.
        EXPECT_NE(file, nullptr) << path_;
        if (file != nullptr) {
            if (size > 0) {  // an empty vector's data may be null, which fwrite does not take
                EXPECT_EQ(fwrite(bytes.data(), 1, size, file), size);
            }
            // fclose writes out what stdio still buffers, so a failed write may show only here. It
            // must also come before a test opens the path, or the bytes might not be in the file
            // yet.
            EXPECT_EQ(fclose(file), 0);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    // The pointer belongs to path_ and is valid only while this object lives.
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

MemFile* as_memfile(void* handle) { return static_cast<MemFile*>(handle); }

}  // namespace

TEST(MemFile, OpenReadsTheWholeFile) {
    TempFile file(100);
    void* handle = memfile_open(file.path());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(as_memfile(handle)->length, 100);
    EXPECT_EQ(memfile_tell(handle), 0);
    uint8_t buffer[100] = {};
    EXPECT_EQ(memfile_read(buffer, 100, handle), 100);  // exactly the bytes left: all of them
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[99], 99);
    EXPECT_EQ(memfile_tell(handle), 100);
    memfile_close(handle);
}

TEST(MemFile, ReadsStopAtTheEnd) {
    TempFile file(100);
    void* handle = memfile_open(file.path());
    // Mode 0 counts from the start: 4 bytes, 96 to 99, are left for a read of 10.
    memfile_seek(handle, 96, 0);
    uint8_t buffer[10] = {};
    EXPECT_EQ(memfile_read(buffer, 10, handle), 4);
    EXPECT_EQ(buffer[0], 96);
    EXPECT_EQ(buffer[3], 99);
    EXPECT_EQ(buffer[4], 0);  // nothing written beyond what was copied
    EXPECT_EQ(memfile_tell(handle), 100);
    EXPECT_EQ(memfile_read(buffer, 10, handle), 0);
    EXPECT_EQ(memfile_tell(handle), 100);
    memfile_close(handle);
}

TEST(MemFile, NegativeCountReadsNothing) {
    TempFile file(100);
    void* handle = memfile_open(file.path());
    memfile_seek(handle, 50, 0);
    uint8_t buffer[4] = {7, 7, 7, 7};
    EXPECT_EQ(memfile_read(buffer, -5, handle), 0);
    EXPECT_EQ(memfile_read(buffer, INT32_MIN, handle), 0);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(memfile_tell(handle), 50);
    // A count so large that pos + count overflows 32 bits reads only what is left.
    memfile_seek(handle, 99, 0);
    EXPECT_EQ(memfile_read(buffer, INT32_MAX, handle), 1);
    memfile_close(handle);
}

TEST(MemFile, SeeksStayWithinTheFile) {
    struct Case {
        int32_t start, offset;
        int8_t mode;
        int32_t expected;
    };
    // Modes 0, 1 and 2 count from the start, the current position and the end, and the result is
    // clamped to 0..100. From the end, 100 - 60 gives 40; from 10, adding INT32_MAX leaves the
    // 32-bit range and must still give 100. Mode 7 is none of these and leaves the position at 33.
    const Case cases[] = {
        {10, -60, 2, 40},  {10, 200, 0, 100}, {98, 5, 1, 100},     {33, 12, 7, 33},
        {10, -5, 0, 0},    {10, -11, 1, 0},   {10, -200, 2, 0},    {10, INT32_MAX, 1, 100},
        {90, INT32_MIN, 1, 0}, {0, 100, 2, 100}, {10, 0, 2, 100},
    };
    TempFile file(100);
    void* handle = memfile_open(file.path());
    for (const Case& c : cases) {
        // int{} because an int8_t would be streamed as a character, not as a number.
        SCOPED_TRACE(testing::Message() << "from " << c.start << " offset " << c.offset << " mode " << int{c.mode});
        // An absolute seek first, so the cases can share one handle without one result reaching
        // the next.
        memfile_seek(handle, c.start, 0);
        memfile_seek(handle, c.offset, c.mode);
        EXPECT_EQ(memfile_tell(handle), c.expected);
    }
    memfile_close(handle);
}

TEST(MemFile, MissingOrEmptyFileOpensEmpty) {
    TempFile empty(0);
    const std::string missing = std::string(empty.path()) + ".missing";
    // "/" is a directory: on Linux fopen can open it for reading, but reads from it fail.
    for (const char* path : {missing.c_str(), empty.path(), "/"}) {
        SCOPED_TRACE(path);
        void* handle = memfile_open(path);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(as_memfile(handle)->length, 0);
        uint8_t buffer[17] = {};
        EXPECT_EQ(memfile_read(buffer, 17, handle), 0);
        memfile_seek(handle, 40, 0);
        EXPECT_EQ(memfile_tell(handle), 0);
        memfile_close(handle);
    }
}

}  // namespace traklet_internal
