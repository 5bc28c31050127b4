#pragma once

// ROnScreenKeyboard: a panel of clickable keys that types into a target control, normally an
// edit (the edit's keyboard button opens it in a window of its own; a text-entry dialog can embed
// one). A letter block in the QWERTY arrangement with a space bar, a number block and a column of
// special keys; which blocks appear follows the character filter, and keys whose character the
// filter rejects are disabled. Character keys send character events, capitalising at the start
// of the text and after a sentence end; special keys send a key down and a key up. The owner puts
// the edit into `editArea` and its buttons into `buttonArea`.
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/draw/RAlphaMask.h"
#include "gui/window/RButton.h"

class RCharacterFilter;
class RLayout;

// One key: the character or key code it sends.
class ROnScreenKey : public RButton {
public:
    ROnScreenKey(RControl* parent, const RString& name, const RContentRef& caption, int32_t code);

    int32_t code;
};

class ROnScreenKeyboard : public RControl {
public:
    // A null parent makes a free panel that its owner turns into a window. Without a filter every
    // block appears; `full` (a multi-line edit) adds "Tab" and "Enter".
    ROnScreenKeyboard(RControl* parent, const RString& name, const RCharacterFilter* filter, bool full);

    // A row of character keys in the parent panel's last layout, with a reserved border left and
    // right (pixels).
    void CreateButtonLine(RControl* panel, const char* characters, const RCharacterFilter* filter,
                          int32_t indentLeft, int32_t indentRight);
    // The click of a character key or the space bar.
    void TypeCharacter(const RControlPayload& payload);
    // The click of "BackSpace", "Delete", "Tab" or "Enter".
    void PressSpecialKey(const RControlPayload& payload);
    // The code a character key sends now (case from the target's text, see TypeCharacter).
    int32_t GetCharacterToSend(int32_t code) const;

    bool autoCapitalize = true;
    bool upperCase = false;
    RAlphaMask enterIcon;
    RAlphaMask backspaceIcon;
    RLayout* editArea = nullptr;
    RLayout* buttonArea = nullptr;
    RControl* target = nullptr;

private:
    RControl* MakeBlock(RLayout* keyArea, const char* name, int32_t ratioX);
    void Send(int32_t type, int32_t key, uint16_t character, uint8_t extraKeys);
};
