// The words of an end-to-end session's waits, the same for every kind of
// session (tests/session.hpp, tests/windows/windows_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <string>

// Whether a wait holds each frame's picture against the scene: that takes
// a core for a while, which a wait for a window manager to act may not have
// to spare.
enum class Pictures { checked, skipped };

// What a wait found: whether what it waited for came to hold in time, and
// the first thing found wrong with the program meanwhile.  It holds, for
// EXPECT_TRUE and ASSERT_TRUE, if the one did and there was none of the
// other; otherwise it says which.

struct Waited {
    bool done = false;
    std::string fault; // empty if nothing was wrong

    operator ::testing::AssertionResult() const
    {
        if (!fault.empty()) {
            return ::testing::AssertionFailure() << fault;
        }
        if (!done) {
            return ::testing::AssertionFailure() << "not so in time";
        }
        return ::testing::AssertionSuccess();
    }
};
