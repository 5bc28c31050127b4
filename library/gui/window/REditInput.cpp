// How an REdit reacts to the user: mouse, keys and characters, the caret blink, the clipboard,
// the context menu, the on-screen keyboard window and the edit's help texts.

#include <algorithm>

#include "core/RException.h"
#include "gui/draw/RFont.h"
#include "gui/window/RButton.h"
#include "gui/window/RCharacterFilter.h"
#include "gui/window/RClipboard.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/ROnScreenKeyboard.h"
#include "io/RXmlElement.h"

namespace {

RString Text(const char* literal)
{
    return RString::Literal(literal);
}

// Digits and ASCII letters, also under an accent: what a double click selects together.
bool IsWordCharacter(char16_t c)
{
    const char16_t base = FoldAccent(c);
    return (base >= u'0' && base <= u'9') || (base >= u'A' && base <= u'Z') || (base >= u'a' && base <= u'z');
}

void AddHelpItem(RXmlElement& element, const char* text)
{
    RXmlElement* item = new RXmlElement(Text("controlitem"), &element);
    RVariant value;
    value.SetString(Text(text));
    item->SetValue(value);
}

void SetHelpAttribute(RXmlElement& element, const char* key, const char* text)
{
    RVariant value;
    value.SetString(Text(text));
    element.SetAttribute(RAttributeKey(key), value);
}

}  // namespace

// ---- Editing commands

void REdit::PostChange(REvent<RControlPayload>& event)
{
    RControlPayload payload;
    payload.control = this;
    event.PostPending(&GetGlobalEventSender(), payload);
}

void REdit::InsertCharacter(char16_t character)
{
    if (HasSelection())
        DeleteSelection();
    const int32_t at = std::min(cursor, text.GetLength());
    text.Insert(at, RTextRef(&character, 1));
    cursor = at + 1;
    selectionAnchor = cursor;
    BreakLines();
    ScrollToCursor();
    Repaint();
    PostChange(ChangeEvent);
}

void REdit::DeleteSelection()
{
    if (!HasSelection())
        return;
    int32_t first = 0, last = 0;
    GetSelectionRange(first, last);
    if (last >= first && first >= 0)
        text.Delete(first, last - first + 1);
    cursor = std::clamp(first, 0, text.GetLength());
    CollapseSelection();
    Repaint();
    BreakLines();
}

bool REdit::CopyToClipboard()
{
    if (!HasSelection())
        return false;
    int32_t first = 0, last = 0;
    GetSelectionRange(first, last);
    if (last < first || first < 0)
        return false;
    const RString selected = text.Mid(first, last - first + 1);
    try {
        CopyTextToClipboard(selected);
    } catch (const RException& error) {
        ErrorDialog(this, error.GetMessage());
        return false;
    }
    return true;
}

void REdit::PasteFromClipboard()
{
    RString pasted;
    try {
        pasted = GetClipboardText();
    } catch (const RException& error) {
        ErrorDialog(this, error.GetMessage());
        return;
    }
    if (pasted.GetLength() > kPasteLimit)
        pasted.Truncate(kPasteLimit);
    if (HasSelection())
        DeleteSelection();
    if (text.GetLength() >= maxLength)
        return;
    RString admitted;
    for (int32_t i = 0; i < pasted.GetLength(); ++i) {
        char16_t c = pasted[i];
        if (!HasFlag(kMultiLine) && c <= 32)
            c = u' ';
        if (filter->Accepts(c))
            admitted += c;
    }
    if (admitted.GetLength() > maxLength - text.GetLength())
        admitted.Truncate(maxLength - text.GetLength());
    const int32_t at = std::min(cursor, text.GetLength());
    text.Insert(at, admitted);
    cursor = at + admitted.GetLength();
    selectionAnchor = cursor;
    BreakLines();
    ScrollToCursor();
    Repaint();
    PostChange(ChangeEvent);
}

// ---- Caret

void REdit::RestartBlink()
{
    caretOn = 1;
    Repaint();
    RTimer::Stop();
    RTimer::Start(kBlinkPeriod);
}

void REdit::OnTimer()
{
    caretOn = caretOn ? 0 : 1;
    if (!Window)
        return;
    Invalidate();
    if (Window->IsWindowShown())
        UpdateNow();
}

// ---- Input

void REdit::FinishMove(bool extend)
{
    if (extend) {
        if (selectionEnd != cursor) {
            selectionEnd = cursor;
            Repaint();
        }
    } else {
        CollapseSelection();
    }
    ScrollToCursor();
}

void REdit::FinishTextChange()
{
    CollapseSelection();
    BreakLines();
    ScrollToCursor();
    Repaint();
    PostChange(ChangeEvent);
}

void REdit::SelectWordAt(int32_t index)
{
    cursor = std::clamp(index, 0, text.GetLength());
    selectionAnchor = selectionEnd = cursor;
    while (selectionAnchor > 0 && IsWordCharacter(text[selectionAnchor - 1]))
        --selectionAnchor;
    while (selectionEnd < text.GetLength() && IsWordCharacter(text[selectionEnd]))
        ++selectionEnd;
    ScrollToCursor();
    Repaint();
}

int32_t REdit::MoveVertically(int32_t key, bool extend)
{
    const int32_t line = GetCursorLine();
    const int32_t count = int32_t(lines.size());
    if (line < 0)
        return 1;
    int32_t target = -1;
    if ((key == 38 || key == 33) && line >= 1)
        target = key == 38 ? line - 1 : std::max(line - visibleLines, 0);
    else if ((key == 40 || key == 34) && line < count - 1)
        target = key == 40 ? line + 1 : std::min(line + visibleLines, count - 1);
    if (target < 0)
        return 1;
    const RFont& font = GetFont();
    const int32_t x = WidthOf(font, text, lines[line].start, cursor - lines[line].start);
    if (extend && !HasSelection())
        selectionAnchor = cursor;
    SetCursorPos(lines[target].start + FitWidth(font, text, lines[target].start, lines[target].length, x));
    FinishMove(extend);
    return 1;
}

int32_t REdit::HandleKeyDown(RControlEvent& event)
{
    const bool readOnly = HasFlag(kReadOnly);
    const bool ctrl = (event.keys & kKeyCtrl) != 0;
    const bool shift = (event.keys & kKeyShift) != 0;
    const int32_t length = text.GetLength();
    const auto move = [&](int32_t position) {
        // The anchor follows the cursor while nothing is selected, also after code moved it.
        if (shift && !HasSelection())
            selectionAnchor = cursor;
        SetCursorPos(position);
        FinishMove(shift);
        return 1;
    };
    switch (event.key) {
        case 8:
        case 46:
            if (readOnly)
                return RControl::HandleEvent(event);
            if (HasSelection())
                DeleteSelection();
            else if (event.key == 8 && cursor >= 1) {
                --cursor;
                text.Delete(cursor, 1);
            } else if (event.key == 46 && cursor < length)
                text.Delete(cursor, 1);
            FinishTextChange();
            return 1;
        case 9:
            if (ctrl && !readOnly) {
                InsertCharacter(9);
                return 1;
            }
            return RControl::HandleEvent(event);
        case 13:
            if (readOnly)
                return RControl::HandleEvent(event);
            if (HasFlag(kMultiLine)) {
                InsertCharacter(10);
                return 1;
            }
            PostChange(enterEvent);
            return enterEvent.GetSubscriberCount() > 0 ? 1 : RControl::HandleEvent(event);
        case 27:
            return RControl::HandleEvent(event);
        case 33:
        case 34:
        case 38:
        case 40:
            if (!HasFlag(kMultiLine))
                return RControl::HandleEvent(event);
            return MoveVertically(event.key, shift);
        case 36:
        case 35: {
            const int32_t line = HasFlag(kMultiLine) ? GetCursorLine() : -1;
            if (!HasFlag(kMultiLine))
                return move(event.key == 36 ? 0 : length);
            // Without lines (no usable width yet) there is no line to go to the start or end of.
            if (line < 0)
                return 1;
            return move(event.key == 36 ? lines[line].start : lines[line].start + lines[line].length);
        }
        case 37:
        case 39: {
            int32_t position = cursor;
            if (event.key == 37) {
                position = cursor - 1;
                if (ctrl) {
                    position = 0;
                    for (int32_t j = cursor - 2; j >= 0; --j)
                        if (text[j] <= 32) {
                            position = j + 1;
                            break;
                        }
                }
            } else {
                position = cursor + 1;
                if (ctrl) {
                    position = length;
                    for (int32_t j = cursor + 1; j < length; ++j)
                        if (text[j] <= 32) {
                            position = j;
                            break;
                        }
                }
            }
            if (!shift && HasSelection())
                position = event.key == 37 ? std::min(selectionAnchor, selectionEnd)
                                           : std::max(selectionAnchor, selectionEnd);
            return move(position);
        }
        case 65:
            if (ctrl) {
                selectionAnchor = 0;
                cursor = length;
                if (selectionEnd != cursor)
                    selectionEnd = cursor;
                Repaint();
            }
            return 1;
        case 67:
            if (ctrl && HasFlag(kClipboardAllowed))
                CopyToClipboard();
            return 1;
        case 86:
            if (ctrl && HasFlag(kClipboardAllowed) && !readOnly)
                PasteFromClipboard();
            return 1;
        default:
            return readOnly ? RControl::HandleEvent(event) : 1;
    }
}

int32_t REdit::HandleKeyUp(RControlEvent& event)
{
    if (HasFlag(kReadOnly))
        return RControl::HandleEvent(event);
    switch (event.key) {
        case 27:
            return RControl::HandleEvent(event);
        case 13:
            return HasFlag(kMultiLine) || enterEvent.GetSubscriberCount() > 0 ? 1
                                                                              : RControl::HandleEvent(event);
        case 38:
        case 40:
            return HasFlag(kMultiLine) ? 1 : RControl::HandleEvent(event);
        case 112:
            ShowF1Help(this);
            return 1;
        default:
            return 1;
    }
}

int32_t REdit::HandleEvent(RControlEvent& event)
{
    const int32_t x = event.x - WindowPosition.x, y = event.y - WindowPosition.y;
    switch (event.type) {
        case kLeftPress:
            RestartBlink();
            if ((event.keys & kKeyShift) && !HasSelection())
                selectionAnchor = cursor;
            cursor = std::clamp(PointToIndex(x, y), 0, text.GetLength());
            FinishMove((event.keys & kKeyShift) != 0);
            return 1;
        case kRightPress:
            return 1;
        case kRightRelease:
            OpenContextMenu();
            return 1;
        case kLeftDoubleClick:
            SelectWordAt(PointToIndex(x, y));
            return 1;
        case kMouseMove:
            if (Has(LeftPressed) && (event.keys & kKeyLeftButton)) {
                SetCursorPos(PointToIndex(x, y));
                if (selectionEnd != cursor) {
                    selectionEnd = cursor;
                    Repaint();
                }
                ScrollToCursor();
                return 1;
            }
            return RControl::HandleEvent(event);
        case kWheel:
            if (HasFlag(kMultiLine) && verticalScrollBar && !(event.keys & (kKeyCtrl | kKeyAlt | kKeyShift)))
                return verticalScrollBar->DispatchEvent(event);
            return RControl::HandleEvent(event);
        case kKeyDown:
            return HandleKeyDown(event);
        case kKeyUp:
            return HandleKeyUp(event);
        case kCharacter:
            if (!HasFlag(kReadOnly) && event.character >= 32 && text.GetLength() < maxLength &&
                filter->Accepts(event.character))
                InsertCharacter(event.character);
            return 1;
        case kFocusGained:
            RestartBlink();
            return RControl::HandleEvent(event);
        case kFocusLost:
            caretOn = 0;
            Repaint();
            RTimer::Stop();
            return RControl::HandleEvent(event);
        default:
            return RControl::HandleEvent(event);
    }
}

// ---- Context menu

std::vector<REditMenuEntry> REdit::BuildContextMenu() const
{
    const bool readOnly = HasFlag(kReadOnly);
    const bool clipboard = HasFlag(kClipboardAllowed);
    std::vector<REditMenuEntry> entries;
    entries.push_back({Text("Copy"), Text("clipboardcopy"), kCopy, clipboard && HasSelection()});
    if (!readOnly) {
        entries.push_back({Text("Paste"), Text("clipboardpaste"), kPaste, clipboard});
        entries.push_back({Text("Cut"), Text("delete"), kCut, HasSelection()});
        entries.push_back({Text("Clear"), Text("eraser"), kClear, !text.IsEmpty()});
    }
    entries.push_back({Text("Select all"), Text("selector"), kSelectAll, true});
    return entries;
}

void REdit::OpenContextMenu()
{
    const REditHooks& hooks = GetEditHooks();
    if (hooks.showMenu)
        hooks.showMenu(*this, BuildContextMenu(), [this](int32_t command) { OnMenuCommand(command); });
}

void REdit::OnMenuCommand(int32_t command)
{
    switch (command) {
        case kCopy:
            CopyToClipboard();
            break;
        case kPaste:
            PasteFromClipboard();
            break;
        case kCut:
            // A copy that failed keeps the selection, so nothing is lost.
            if (CopyToClipboard()) {
                DeleteSelection();
                CollapseSelection();
                Repaint();
                PostChange(ChangeEvent);
            }
            break;
        case kClear:
            SetText(RString());
            Repaint();
            PostChange(ChangeEvent);
            break;
        case kSelectAll:
            selectionAnchor = 0;
            selectionEnd = kNoLimit;
            // The end is held to the text so that painting and copying stay inside it.
            ClampPositions();
            Repaint();
            break;
        default:
            break;
    }
}

// ---- On-screen keyboard

ROnScreenKeyboard* REdit::CreateKeyboard(RControl* parent)
{
    auto* keyboard = new ROnScreenKeyboard(parent, Text("Keyboard"), filter, HasFlag(kMultiLine));
    keyboard->target = this;
    return keyboard;
}

void REdit::OpenKeyboardWindow(const RControlPayload&)
{
    keyboardEdit = nullptr;
    keyboardWindow =
        std::make_unique<ROnScreenKeyboard>(nullptr, Text("Keyboard"), filter, HasFlag(kMultiLine));
    ROnScreenKeyboard& keyboard = *keyboardWindow;
    keyboard.Context = Context;
    keyboard.ControlType = 2;
    REdit* copy = new REdit(&keyboard, Text("Edit"), text, false);
    CopySettingsTo(*copy);
    copy->LayoutRatio.y = HasFlag(kMultiLine) ? 100 : 0;
    keyboard.editArea->AddItem(copy);
    keyboard.target = copy;
    keyboardEdit = copy;
    keyboard.buttonArea->AddItem(new RButton(&keyboard, Text("Close"), RStandardButtonKind::Close));
    keyboard.ClosedEvent.Connect(this, &REdit::OnKeyboardClosed);
    if (!Window || !Window->Has(HasNativeWindow))
        return;
    keyboard.InitWindow(Window, Text("Keyboard"), false, {0, 0}, {0, 0}, false);
    keyboard.Set(AutoSaveState, false);
    keyboard.Set(Visible, true);
    keyboard.RelayoutWindow();
    keyboard.PlaceNextTo(this, true);
    copy->SetFocus();
    keyboard.ShowModeless();
}

void REdit::OnKeyboardClosed(const RControlPayload&)
{
    if (!keyboardEdit)
        return;
    keyboardEdit->CopySettingsTo(*this);
    PostChange(ChangeEvent);
    PostChange(enterEvent);
}

// ---- Help

void REdit::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    SetHelpAttribute(element, "controlname", "Edit");
    SetHelpAttribute(
        element, "control",
        "Edit control provides a standard way to specify any kind of text or numeric string. It can have a "
        "limited length or a limited set of allowed characters.");
    AddHelpItem(element, "<control>Shift+arrows/Home/End</control> modifies selection.");
    AddHelpItem(element, "<control>Ctrl+C</control> copies the selected text to the system clipboard.");
    AddHelpItem(
        element,
        "<control>Ctrl+V</control> pastes text from the system clipboard replacing the selected text or "
        "inserting it at the current cursor position.");
    AddHelpItem(element, "<control>Ctrl+A</control> selects the whole text.");
    AddHelpItem(element,
                "<control>Ctrl+Tab</control> inserts a tabulation character. This combination is provided "
                "because the "
                "Tab key alone moves the keyboard focus to the next control.");
}
