#pragma once

#include <functional>

#include "platform/RPlatformX11.h"

// Waiting for the X server and the drawers in GUI tests. Every test runs in a process of its own
// with its own Xvfb and, for OpenGL windows, a software renderer, so on a loaded machine a first
// map and paint can take seconds: the limits are generous, and a test that passes returns as soon
// as its condition holds.
namespace RTest {

constexpr double kGuiWaitSeconds = 30.0;

// Pumps the native event queue until done() holds; false when the time ran out first.
bool PumpNativeUntil(const std::function<bool()>& done, double seconds = kGuiWaitSeconds);

// Pumps until the window is mapped and the paint its mapping asked for is done.
bool PumpUntilShownAndPainted(RPlatform::RNativeWindow window, double seconds = kGuiWaitSeconds);

}  // namespace RTest
