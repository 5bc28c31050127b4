/*
 * Builds a panel of clickable keys and turns each click into events for `target`. The constructor
 * makes the areas, picks the blocks by the filter's page bits and connects the keys: character
 * keys and the space bar to TypeCharacter, the special column to PressSpecialKey. TypeCharacter
 * asks GetCharacterToSend for the case, and both handlers deliver through Send, which calls the
 * target's HandleEvent directly. The constructor leaves `target` null, and clicks do nothing until
 * the owner sets it.
 */
#include "gui/window/ROnScreenKeyboard.h"

#include <algorithm>

#include "gui/window/RCharacterFilter.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"

namespace {

RString Text(const char* literal)
{
    return RString::Literal(literal);
}

// The "Enter" key's arrow, 24 x 12: down from the top right, then left to an arrow head.
const char* const kEnterIcon[] = {
    "....................##..", "....................##..", "....................##..",
    "....#...............##..", "...##...............##..", "..###...............##..",
    ".######################.", "########################", ".######################.",
    "..###...................", "...##...................", "....#...................",
};

// The "BackSpace" key's arrow, 20 x 5: a head pointing left on a bar.
const char* const kBackspaceIcon[] = {
    "..#.................", ".##.................", "####################",
    ".##.................", "..#.................",
};

// The settings every inner panel of the keyboard shares.
RPanel* MakePanel(RControl* parent, const char* name)
{
    auto* panel = new RPanel(parent, Text(name), false);
    panel->ControlType = 0;
    panel->Set(RControl::TabStop, false);
    panel->Set(RControl::CursorFromParent, true);
    panel->Set(RControl::UseParentHelp, true);
    panel->Set(RControl::HelpRoot, true);
    return panel;
}

// A gap between blocks: at least 8 by 8, with a ratio of 0 so that it claims no share of the spare
// room.
RControl* MakeSpacer(RControl* parent, RLayout* area)
{
    auto* spacer = new RControl(parent, RString());
    spacer->ControlType = 0;
    spacer->MinimalClientSize = {8, 8};
    spacer->LayoutRatio = {0, 0};
    area->AddItem(spacer);
    return spacer;
}

}  // namespace

ROnScreenKey::ROnScreenKey(RControl* parent, const RString& name, const RContentRef& caption, int32_t code)
    : RButton(parent, name, caption), code(code)
{
    // The keys stay out of the Tab order, like the panels that hold them.
    Set(TabStop, false);
}

ROnScreenKeyboard::ROnScreenKeyboard(RControl* parent, const RString& name, const RCharacterFilter* filter,
                                     bool full)
{
    Id = name;
    if (parent)
        SetParent(parent);
    ControlType = 0;
    // Both branches must set `keyArea`, because every block and spacer below is added to it. The
    // two modes create their three areas in different orders.
    RLayout* keyArea = nullptr;
    if (full) {
        buttonArea = new RSideLayout(this, 3);
        auto* keys = new RSideLayout(this, 3);
        editArea = new RStackLayout(this, 0);
        keyArea = keys;
    } else {
        editArea = new RSideLayout(this, 2);
        buttonArea = new RSideLayout(this, 3);
        keyArea = new RStackLayout(this, 0);
    }
    // The masks are members and are loaded before the key captions below are given their
    // addresses.
    LoadIconMask(enterIcon, kEnterIcon, 24, 12);
    LoadIconMask(backspaceIcon, kBackspaceIcon, 20, 5);

    // Bits 1 or 8 bring the letter block and bit 2 the number block. The default 23 is 16 + 4 + 2
    // + 1, so it brings both; a filter answering 2 gets numbers alone, one answering 8 letters
    // alone.
    const int32_t pages = filter ? filter->GetKeyboardPages() : 23;
    const bool letters = (pages & 1) || (pages & 8);
    if (letters) {
        RControl* block = MakeBlock(keyArea, "Letters", 10);
        CreateButtonLine(block, "QWERTYUIOP", filter, 0, 0);
        CreateButtonLine(block, "ASDFGHJKL", filter, 10, 10);
        CreateButtonLine(block, "ZXCVBNM", filter, 20, 30);
        // The space bar goes below the three letter lines in the same stack. It needs a container
        // of its own because the indents come from a border layout on the panel around it. Code 32
        // is outside A to Z, so the case choice leaves it unchanged.
        RPanel* container = MakePanel(block, "SpacebarContainer");
        block->Layouts.back()->AddItem(container);
        auto* border = new ROccupyBorderLayout(container);
        border->left = 30;
        border->right = 40;
        auto* space = new ROnScreenKey(container, Text("Spacebar"), RContentRef::MakeText(RString(), 24), 32);
        space->clickEvent.Connect(this, &ROnScreenKeyboard::TypeCharacter);
        container->SetClientControl(space);
        MakeSpacer(this, keyArea);
    }
    if (pages & 2) {
        RControl* block = MakeBlock(keyArea, "Numbers", 3);
        // With no letter block beside it, the number block gets a minimum width of its own.
        if (!letters)
            block->MinimalClientSize.x = 150;
        for (const char* line : {"789", "456", "123", ".0-"})
            CreateButtonLine(block, line, filter, 0, 0);
    }
    MakeSpacer(this, keyArea);
    RControl* special = MakeBlock(keyArea, "SpecKeys2", 0);
    RLayout* column = special->Layouts.back();
    // These codes are key codes, not characters: 46 here is "Delete", while the '.' key of the
    // number block also has code 46 but sends a character. What tells them apart is the handler
    // connected, so a special key must go to PressSpecialKey.
    const auto addKey = [&](const char* keyName, const RContentRef& caption, int32_t code) {
        auto* key = new ROnScreenKey(special, Text(keyName), caption, code);
        key->clickEvent.Connect(this, &ROnScreenKeyboard::PressSpecialKey);
        column->AddItem(key);
    };
    RContentRef backspace;
    backspace.Write().SetAlphaMask(&backspaceIcon, 0);
    addKey("BackSpace", backspace, 8);
    addKey("Delete", RContentRef::MakeText(Text("Del"), 24), 46);
    if (full) {
        addKey("Tab", RContentRef::MakeText(Text("Tab"), 24), 9);
        RContentRef enter = RContentRef::MakeText(Text("Enter"), 24);
        enter.Write().SetAlphaMask(&enterIcon, 0);
        addKey("Enter", enter, 13);
    }
}

// Makes a panel in the key area with a stack layout of its own. Callers reach that layout as
// `Layouts.back()`, so no other layout may be added to the block before its lines and keys are in.
RControl* ROnScreenKeyboard::MakeBlock(RLayout* keyArea, const char* name, int32_t ratioX)
{
    RPanel* block = MakePanel(keyArea->GetOwner(), name);
    block->LayoutRatio.x = ratioX;
    keyArea->AddItem(block);
    new RStackLayout(block, 1);
    return block;
}

void ROnScreenKeyboard::CreateButtonLine(RControl* panel, const char* characters,
                                         const RCharacterFilter* filter, int32_t indentLeft,
                                         int32_t indentRight)
{
    RPanel* line = MakePanel(panel, "ButtonLine");
    panel->Layouts.back()->AddItem(line);
    auto* border = new ROccupyBorderLayout(line);
    border->left = indentLeft;
    border->right = indentRight;
    // The line has two layouts: the border keeps the indents free and the stack places the keys
    // between them.
    RLayout* keys = new RStackLayout(line, 0);
    for (const char* c = characters; *c; ++c) {
        // Each byte of the string becomes one key, so the lines must be plain ASCII.
        const char16_t code = char16_t(*c);
        auto* key =
            new ROnScreenKey(line, RString(), RContentRef::MakeText(RString(RTextRef(&code, 1)), 24), code);
        key->FontNumber = 5;
        key->clickEvent.Connect(this, &ROnScreenKeyboard::TypeCharacter);
        keys->AddItem(key);
        // A rejected key is disabled rather than left out, so the other keys keep their usual
        // places.
        if (filter && !filter->Accepts(code))
            key->SetEnabled(false);
    }
}

// Chooses the case by scanning the edit's text backwards for the nearest character that decides.
// `code` is expected as a capital, digit or sign; only A to Z has another form, as 'Q' (81) gives
// 'q' (113).
int32_t ROnScreenKeyboard::GetCharacterToSend(int32_t code) const
{
    const int32_t lower = code >= 'A' && code <= 'Z' ? code + 32 : code;
    auto* edit = dynamic_cast<REdit*>(target);
    // `upperCase` counts only here, when capitalising is off or the target is not an edit.
    if (!autoCapitalize || !edit)
        return upperCase ? code : lower;
    const RString& text = edit->GetText();
    int32_t i = edit->cursor;
    // With a selection the scan starts before its first character, so the selected text has no say
    // in the case.
    if (edit->HasSelection()) {
        int32_t first = 0, last = 0;
        edit->GetSelectionRange(first, last);
        i = first - 1;
    }
    // Keeps the index inside the text. Empty text gives -1, which skips the loop and returns the
    // capital.
    i = std::min(i, text.GetLength() - 1);
    // A letter or digit means the sentence has begun; '!', '.' or '?' means a new one starts.
    // Anything else, such as a space or comma, is passed over. At the end of "Hi. " the scan
    // passes the space, meets '.' and keeps the capital; at the end of "Hi" it meets 'i' and gives
    // lower case.
    for (; i >= 0; --i) {
        const char16_t c = text[i];
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return lower;
        if (c == '!' || c == '.' || c == '?')
            return code;
    }
    return code;
}

// Needs a target; both callers check for one first. The event is handled before this returns.
void ROnScreenKeyboard::Send(int32_t type, int32_t key, uint16_t character, uint8_t extraKeys)
{
    RControlEvent event;
    event.control = target;
    event.type = type;
    event.key = key;
    event.character = character;
    if (Window && Window->Has(HasNativeWindow)) {
        const RPoint point = GetCursorPosition();
        event.x = point.x;
        event.y = point.y;
        event.keys = GetMouseKeyState();
    }
    // Added after the mouse state, which is assigned to `keys` above and would otherwise wipe out
    // the extra Ctrl.
    event.keys |= extraKeys;
    target->HandleEvent(event);
}

void ROnScreenKeyboard::TypeCharacter(const RControlPayload& payload)
{
    auto* key = dynamic_cast<ROnScreenKey*>(payload.control);
    if (!key || !target)
        return;
    // The case is worked out at each click, so it follows the text and cursor as they are now.
    const int32_t code = GetCharacterToSend(key->code);
    Send(kCharacter, 0, uint16_t(code), 0);
}

void ROnScreenKeyboard::PressSpecialKey(const RControlPayload& payload)
{
    auto* key = dynamic_cast<ROnScreenKey*>(payload.control);
    if (!key || !target)
        return;
    // Ctrl makes the edit insert a tab instead of moving the focus.
    const uint8_t extra = key->code == 9 ? kKeyCtrl : 0;
    // The release carries the same modifier as the press, so the target sees a matching pair:
    // "Tab" sends 9 with Ctrl down and up, "BackSpace" 8 with none.
    Send(kKeyDown, key->code, 0, extra);
    Send(kKeyUp, key->code, 0, extra);
}
