/*
 * With the callbacks cleared, opening a stream must return null.
 */
#include <gtest/gtest.h>

#include "traklet.h"

TEST(FileCallbacks, NullEntryEmptiesTheTableAndOpenFails) {
    set_file_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(stream_open("anything.xm"), nullptr);
}
