/*
 * Turns a host's key events into keyboard events for one control, and drives the window service's
 * messages and timer from the host's own calls. A key is first resolved to a key code, a character
 * or both, then sent through one dispatch helper; a key without a mapping ends early and counts as
 * not handled. Both entry points work inside RunGuarded, and the pump also holds the runner's work
 * slot while it runs.
 */
#include "gui/plugin/RPluginEditorHost.h"

#include "core/RExceptionGuard.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "plugin/ROwnerThreadRunner.h"

namespace {

struct RVirtualKey {
    int32_t vst;
    int32_t code;
};

// VST virtual key number to Windows virtual-key code.
constexpr RVirtualKey kVirtualKeys[] = {
    {1, 8},   {2, 9},   {4, 13},  {6, 27},  {7, kSpaceKey}, {8, 34},  {9, 35},  {10, 36}, {11, 37}, {12, 38},
    {13, 39}, {14, 40}, {15, 33}, {16, 34}, {18, 42},       {19, 13}, {21, 45}, {22, 46}, {23, 47},
};

int32_t Dispatch(RControl& window, int32_t type, int32_t key, uint16_t character, uint8_t keys, RPoint at)
{
    RControlEvent event;
    event.control = &window;
    event.type = type;
    event.x = at.x;
    event.y = at.y;
    event.keys = keys;
    event.key = key;
    event.character = character;
    return window.DispatchEvent(event);
}

}  // namespace

int32_t TranslateVSTVirtualKey(int32_t virtualKey)
{
    // Several VST numbers may share one code: 4 and 19 both give 13, 8 and 16 both give 34. Number
    // 7 gives kSpaceKey, which is -1 and no real key code, so a caller has to test for it before
    // sending a key event.
    for (const RVirtualKey& key : kVirtualKeys)
        if (key.vst == virtualKey)
            return key.code;
    return 0;
}

bool ProcessVSTKeyDown(int32_t character, int32_t virtualKey, RControl* window, bool keyDown)
{
    bool handled = false;
    RunGuarded("ProcessVSTKeyDown", [&] {
        if (!window)
            return;
        const uint8_t keys = window->GetMouseKeyState();
        const RPoint at = window->GetCursorPosition();
        int32_t keyCode = 0;
        bool characterPath = false;
        if (character == 13 || character == 8) {
            keyCode = character;
        } else if (character == 0) {
            const int32_t mapped = TranslateVSTVirtualKey(virtualKey);
            if (mapped == 0)
                return;
            // Space has no key code to send, so it joins the character path as 32. Being neither
            // letter nor digit it stops before the key event, and its key up sends nothing.
            if (mapped == kSpaceKey) {
                character = 32;
                characterPath = true;
            } else {
                keyCode = mapped;
            }
        } else {
            characterPath = true;
        }
        if (characterPath) {
            // The modifier byte alone decides the case, whatever case the host sent: 'A' without
            // Shift becomes 'a'. With Shift, '2' picks index 2 of the symbol string, '@'.
            if (keys & kKeyShift) {
                if (character >= 'a' && character <= 'z')
                    character -= 'a' - 'A';
                if (character >= '0' && character <= '9')
                    character = ")!@#$%^&*("[character - '0'];
            } else if (character >= 'A' && character <= 'Z') {
                character += 'a' - 'A';
            }
            if (keyDown)
                handled = Dispatch(*window, kCharacter, 0, uint16_t(character), keys, at) != 0;
            if (character >= 'a' && character <= 'z')
                keyCode = character - ('a' - 'A');
            else if ((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9'))
                keyCode = character;
            else
                return;
        }
        // The key event can raise the result but not lower it: a key whose character event was
        // taken stays handled even if this event is refused.
        if (Dispatch(*window, keyDown ? kKeyDown : kKeyUp, keyCode, 0, keys, at) != 0)
            handled = true;
    });
    return handled;
}

void PumpPluginEditors()
{
    // The owner's-thread work of this tick waits while the framework's runner is in a round of
    // it: the host's thread never waits for the runner, and the next pump runs the tick.
    if (!ROwnerThreadRunner::TryEnterWork())
        return;
    // Declared after TryEnterWork has succeeded, so LeaveWork runs on the way out exactly when the
    // slot was taken.
    struct RLeave {
        ~RLeave() { ROwnerThreadRunner::LeaveWork(); }
    } leave;
    RunGuarded("PumpPluginEditors", [] {
        RWindows& windows = RWindows::Get();
        if (RWin32WindowSystem* service = windows.GetWindowService())
            service->ProcessPendingMessages();
        windows.PumpTimer();
    });
}
