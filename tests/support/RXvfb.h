#pragma once

#include <string>

// A private X server for GUI tests: Xvfb on a free display (it picks the number and reports it
// through -displayfd), depth 24, started once per test process and stopped at exit. DISPLAY is set
// to it, so the X11 layer and tools such as xdotool, xwininfo and xclip all talk to it.
namespace RTest {

// The display name (":N"), or empty when Xvfb is missing or did not start (tests then skip).
std::string StartXvfb();

}  // namespace RTest

#define R_REQUIRE_XVFB()                                                   \
    do {                                                                   \
        if (RTest::StartXvfb().empty())                                    \
            GTEST_SKIP() << "Xvfb is not available: GUI test not run";     \
    } while (0)
