// The callback table and the stream layer: everything is forwarded unchanged, nothing added.
#include <gtest/gtest.h>

#include <string>

#include "song/module.h"
#include "stream/stream.h"
#include "traklet.h"

namespace traklet_internal {

namespace {

// Checks the stream layer by installing five fake callbacks that record their arguments in one
// shared record and return fixed values. A test calls a stream function, then compares the record
// and the result with what it passed in. The fixture resets the record and installs the fakes
// before each test, and empties the callback table afterwards. The address of a plain int serves
// as the handle, so the checks compare pointers and nothing reads through them.
struct Calls {
    std::string opened;
    void* closed = nullptr;
    void* read_buffer = nullptr;
    int32_t read_count = 0;
    void* read_handle = nullptr;
    void* seek_handle = nullptr;
    int32_t seek_offset = 0;
    int8_t seek_mode = 0;
    void* tell_handle = nullptr;
    bool refuse_open = false;
};
Calls calls;
int handle_object;  // its address is the handle

// The name is recorded before the refusal is decided, so a test can tell a refused open from one
// that never reached the callback.
void* fake_open(const char* name) {
    calls.opened = name;
    return calls.refuse_open ? nullptr : &handle_object;
}
void fake_close(void* handle) { calls.closed = handle; }
int32_t fake_read(void* buffer, int32_t count, void* handle) {
    calls.read_buffer = buffer;
    calls.read_count = count;
    calls.read_handle = handle;
    return -77;  // nonsense on purpose: the layer must not interpret it
}
void fake_seek(void* handle, int32_t offset, int8_t mode) {
    calls.seek_handle = handle;
    calls.seek_offset = offset;
    calls.seek_mode = mode;
}
int32_t fake_tell(void* handle) {
    calls.tell_handle = handle;
    return 123456;
}

class StreamLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // The record is global and outlives each test; without this reset, values left by an
        // earlier test could satisfy a later check.
        calls = Calls{};
        set_file_callbacks(fake_open, fake_close, fake_read, fake_seek, fake_tell);
    }
    void TearDown() override { set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }
};

}  // namespace

TEST_F(StreamLayer, ForwardsEveryOperationAndItsResultUnchanged) {
    Stream* stream = stream_open("songs/a.xm");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(calls.opened, "songs/a.xm");
    EXPECT_EQ(stream->handle, &handle_object);

    char buffer[8];
    EXPECT_EQ(stream_read(buffer, 5, stream), -77);
    EXPECT_EQ(calls.read_buffer, buffer);
    EXPECT_EQ(calls.read_count, 5);
    EXPECT_EQ(calls.read_handle, &handle_object);

    stream_seek(stream, -9, 1);
    EXPECT_EQ(calls.seek_handle, &handle_object);
    EXPECT_EQ(calls.seek_offset, -9);
    EXPECT_EQ(calls.seek_mode, 1);

    EXPECT_EQ(stream_tell(stream), 123456);
    EXPECT_EQ(calls.tell_handle, &handle_object);

    stream_close(stream);  // the Stream itself is released (the leak checker watches)
    // The stream has been released by now, so the handle is checked through the record and not
    // through the stream.
    EXPECT_EQ(calls.closed, &handle_object);
}

TEST_F(StreamLayer, OpenRefusedByTheCallbackGivesNull) {
    // Must come after SetUp, which puts this flag back to false.
    calls.refuse_open = true;
    EXPECT_EQ(stream_open("missing.xm"), nullptr);
    EXPECT_EQ(calls.opened, "missing.xm");
}

TEST_F(StreamLayer, AnyNullEntryEmptiesTheWholeTable) {
    // Copied before the loop, because each round leaves the global table empty.
    const FileCallbacks full = file_callbacks;
    for (int missing = 0; missing < 5; ++missing) {
        SCOPED_TRACE(missing);
        // Each round starts from a full table; otherwise, from the second round on, the entries
        // would already be null and the checks would prove nothing.
        set_file_callbacks(fake_open, fake_close, fake_read, fake_seek, fake_tell);
        set_file_callbacks(missing == 0 ? nullptr : fake_open, missing == 1 ? nullptr : fake_close,
                           missing == 2 ? nullptr : fake_read, missing == 3 ? nullptr : fake_seek,
                           missing == 4 ? nullptr : fake_tell);
        EXPECT_EQ(file_callbacks.open, nullptr);
        EXPECT_EQ(file_callbacks.close, nullptr);
        EXPECT_EQ(file_callbacks.read, nullptr);
        EXPECT_EQ(file_callbacks.seek, nullptr);
        EXPECT_EQ(file_callbacks.tell, nullptr);
        calls.opened.clear();
        EXPECT_EQ(stream_open("a.xm"), nullptr);
        EXPECT_TRUE(calls.opened.empty()) << "no callback may run with an empty table";
    }
    set_file_callbacks(full.open, full.close, full.read, full.seek, full.tell);
    EXPECT_EQ(file_callbacks.tell, fake_tell);  // a complete set installs again: the last call wins
}

TEST_F(StreamLayer, NullStreamReadsAndTellsZeroAndCallsNothing) {
    char buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(stream_read(buffer, 4, nullptr), 0);
    EXPECT_EQ(stream_tell(nullptr), 0);
    stream_seek(nullptr, 5, 0);
    stream_close(nullptr);
    // The count asked for was 4, so 0 here is the value from SetUp and shows that the read
    // callback never ran.
    EXPECT_EQ(calls.read_count, 0);
    EXPECT_EQ(calls.tell_handle, nullptr);
    EXPECT_EQ(calls.seek_handle, nullptr);
    EXPECT_EQ(calls.closed, nullptr);
}

}  // namespace traklet_internal
