#pragma once

#include <functional>

#include "platform/RPlatformX11.h"

// Waiting for the X server and the drawers in GUI tests. Every test runs in a process of its own
// with its own Xvfb and, for OpenGL windows, a software renderer, so on a loaded machine a first
// map and paint can take seconds: the limits are generous, and a test that passes returns as soon
// as its condition holds.
namespace RTest {

constexpr double kGuiWaitSeconds = 30.0;

// Dispatches the native messages that wait until none is left, or `seconds` passed; false when the
// time ran out first. "Until none is left" is a wait too: a timer whose handling (or the paint it
// brings) takes longer than its period is due again each time the queue is looked at, as happens
// on a core shared with busy processes, and a drain without a bound then never returns.
bool PumpNativePending(double seconds = kGuiWaitSeconds);

// Pumps the native event queue until done() holds; false when the time ran out first (also while
// the queue never empties).
bool PumpNativeUntil(const std::function<bool()>& done, double seconds = kGuiWaitSeconds);

// Pumps until the window is mapped and the paint its mapping asked for is done.
bool PumpUntilShownAndPainted(RPlatform::RNativeWindow window, double seconds = kGuiWaitSeconds);

}  // namespace RTest
