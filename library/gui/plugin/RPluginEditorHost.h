#pragma once

// What the host bindings share to show a plug-in's editor in a host's window: the translation of
// a VST host's key events into the framework's keyboard events (VST 2 and VST 3 send the same
// virtual key numbers), and the pump that drives the window service from the host's own calls
// (VST 2 editor idle, the VST 3 run loop's descriptor and timer, the AAX harness). There is no
// GUI thread of ours: everything here runs on the host's user-interface thread.

#include <cstdint>

class RControl;

// The framework key code (a Windows virtual-key code) of a VST virtual key (1 back .. 23 help).
// kSpaceKey for space, which travels as the character 32 only; 0 for a key the editor leaves to
// the host (clear, pause, select, snapshot, the number pad, function and modifier keys).
inline constexpr int32_t kSpaceKey = -1;
int32_t TranslateVSTVirtualKey(int32_t virtualKey);

// One key of the host's: the character path (Shift makes letters upper case and digits the
// shifted symbols of a US keyboard ")!@#$%^&*("; without Shift letters are lower case) sends a
// character event on key down, then a key event (13 down, 14 up) with the upper-case letter or
// the digit; return and backspace, and the virtual keys of the table, send the key event alone.
// Events carry the window's current pointer position and modifier byte. True when a control
// handled the key; false leaves it to the host. Never throws ("ProcessVSTKeyDown").
bool ProcessVSTKeyDown(int32_t character, int32_t virtualKey, RControl* window, bool keyDown);

// One pump step of the window service: the waiting native messages (input, paints, timers), then
// the GUI tick when it is due. Does nothing without a window service, and nothing while the
// framework's runner is in a round of owner's-thread work (ROwnerThreadRunner). Never throws.
void PumpPluginEditors();
