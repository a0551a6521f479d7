// The console key reader, fed through a pipe in place of the terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

// Compiled in here: the test binary does not link quibplay's sources.
#include "keys_posix.cpp"

namespace traklet_internal {

namespace {

// Every key the reader hands out for `input`, until the input has ended.
std::vector<int> keys_from(const std::string& input) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    input_fd = fds[0];
    pending = -1;
    input_ended = false;
    std::vector<int> keys;
    while (keys_hit()) keys.push_back(keys_get());
    close(fds[0]);
    input_fd = STDIN_FILENO;
    return keys;
}

TEST(ConsoleKeys, OnlyALoneEscapeReads27AndOnlyLeftAndRightAreArrows) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"plain keys", "aq ", {'a', 'q', ' '}},
        {"lone Escape", "\x1b", {27}},
        {"Escape after a key", "x\x1b", {'x', 27}},
        {"arrow up", "\x1b[A", {0}},
        {"arrows, then a key", "\x1b[B\x1b[Cz", {0, kKeyRight, 'z'}},
        {"left arrow", "\x1b[D", {kKeyLeft}},
        {"application-mode arrows", "\x1bOD\x1bOC\x1bOA", {kKeyLeft, kKeyRight, 0}},
        {"ctrl-right with parameters", "\x1b[1;5C", {kKeyRight}},
        {"F1", "\x1bOP", {0}},
        {"F5 with parameters", "\x1b[15~", {0}},
        {"shifted arrow", "\x1b[1;2A", {0}},
        {"Linux console F1", "\x1b[[A", {0}},
        {"Alt with a key", "\x1bx", {0}},
        {"Escape twice", "\x1b\x1b", {27, 27}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_from(c.input), c.keys) << c.what;
}

TEST(ConsoleKeys, EndedInputReportsNoKey) {
    EXPECT_TRUE(keys_from("").empty());
    // Once the pipe is empty and closed the test stays false instead of spinning on EOF.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    input_fd = fds[0];
    pending = -1;
    input_ended = false;
    EXPECT_FALSE(keys_hit());
    EXPECT_FALSE(keys_hit());
    EXPECT_EQ(keys_get(), 0);
    close(fds[0]);
    input_fd = STDIN_FILENO;
}

}  // namespace

}  // namespace traklet_internal
