#pragma once

// REdit: the text-entry control of the framework, single-line or multi-line. A multi-line edit
// breaks its text into lines (wrapping, or only at line feeds) and shows a vertical and, without
// wrapping, a horizontal scroll bar; a single-line edit scrolls sideways by whole characters so
// that the cursor stays in view. The text is limited to a maximum length and to the characters of
// a shared character filter; a single-line edit can show a substitute character for every
// character (passwords); a hint text shows while the edit is empty and unfocused; an optional
// button opens the on-screen keyboard.
//
// Operations called by code (SetText and the other setters) change state without firing events;
// a user's edit posts the change event (queued, run later on the GUI thread), so subscribers never
// run inside the edit's own input handling. The caret blinks on the GUI timer while the edit has
// the focus. The scroll bars and the context menu are the toolkit's, a layer above, reached
// through REditHooks.
// Threads: the user-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/RTimer.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/window/RControl.h"

class RButton;
class RCharacterFilter;
class RFont;
class ROnScreenKeyboard;

// One line of a multi-line edit: the index of its first character and the number of characters
// it shows (a line feed that ends it is not counted; a blank at a wrap break is).
struct REditLine {
    int32_t start = 0;
    int32_t length = 0;
};

// One entry of the edit's context menu.
struct REditMenuEntry {
    RString caption;
    RString icon;  // a standard icon name
    int32_t command = 0;
    bool enabled = true;
};

// What the edit takes from the toolkit a layer above: its scroll bar control and the popup menu.
// The toolkit installs them when the program starts; without them the edit has no scroll bars and
// no context menu.
struct REditHooks {
    // A scroll bar child (orientation 1 horizontal, else vertical) with range 0 to 100, position
    // 0 and page 10, disabled rather than hidden when it cannot scroll.
    RControl* (*createScrollBar)(RControl* parent, const RString& name, int32_t orientation) = nullptr;
    // Sets the range as the scroll bar's own SetRange does, without its change event.
    void (*setScrollRange)(RControl& bar, int32_t minimum, int32_t maximum, int32_t position,
                           int32_t page) = nullptr;
    int32_t (*getScrollPosition)(const RControl& bar) = nullptr;
    // Shows the entries at the pointer and returns at once; `chosen` hears the chosen command, -1
    // when none, when the menu closes.
    void (*showMenu)(RControl& owner, const std::vector<REditMenuEntry>& entries,
                     std::function<void(int32_t command)> chosen) = nullptr;
};
REditHooks& GetEditHooks();

// Loads a small key icon drawn as text rows ('#' opaque, '+' half, anything else clear) through
// the "MASK" memory form.
void LoadIconMask(RAlphaMask& mask, const char* const* rows, int32_t width, int32_t height);

class REdit : public RControl, public RTimer {
public:
    // Bits of `flags`.
    static constexpr uint8_t kWrapLines = 0x01;
    static constexpr uint8_t kReadOnly = 0x02;
    static constexpr uint8_t kMultiLine = 0x04;
    static constexpr uint8_t kCentreText = 0x08;
    static constexpr uint8_t kClipboardAllowed = 0x10;
    static constexpr int32_t kEditElement = 17;
    static constexpr int32_t kBlinkPeriod = 200;
    static constexpr int32_t kPasteLimit = 65536;
    static constexpr int32_t kNoLimit = 2147483647;
    // Commands of the context menu.
    enum : int32_t { kCopy = 0, kPaste = 1, kCut = 2, kClear = 3, kSelectAll = 4 };

    // Single-line, wrapping, clipboard allowed, both scroll bars hidden.
    REdit(RControl* parent, const RString& name, const RString& text = RString(),
          bool withKeyboardButton = false);
    ~REdit() override;

    // ---- Control operations
    // The common properties, then "wraplines", "readonly", "multiline", "centertext",
    // "maxlength", "text", "cursorpos", "showchar", "selectionstart", "selectionend", "filter".
    void ApplyLayoutElement(RXmlElement& element) override;
    // The height of `minimalLines` lines of the control's font; the width stays.
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    int32_t GetResizability() override { return (flags & kMultiLine) ? 3 : 1; }
    // 3 for a multi-line edit (it takes Enter and the arrows), 1 for a single-line one.
    uint8_t GetInputDemand() override { return (flags & kMultiLine) ? 3 : 1; }
    void Layout() override;
    void PaintContent() override;
    void CollectHelp(RXmlElement& element) override;
    int32_t HandleEvent(RControlEvent& event) override;
    // The text-insertion cursor.
    int32_t GetCursor(RPoint, const void**) override { return 3; }
    bool SaveWindowState(RXmlElement& element) override;
    // The stored "text" is taken as it is (lines follow at the next layout); the restore event
    // runs at once.
    void RestoreWindowState(RXmlElement& element) override;
    // The caret blink.
    void OnTimer() override;
    // The text area inside a control rectangle (own coordinates).
    virtual RRect GetTextRect(const RRect& rect) const { return rect; }

    // ---- Editing operations
    const RString& GetText() const { return text; }
    // False (and nothing changes) when the text equals the current one, case counting. Otherwise
    // the cursor is held inside the new text, the lines are broken again and the selection goes.
    bool SetText(const RString& newText);
    // Held to 0 .. length; repaints when it moved. Does not scroll.
    void SetCursorPos(int32_t position);
    // (0, kNoLimit) selects everything.
    void SetSelection(int32_t anchor, int32_t end);
    bool HasSelection() const { return selectionEnd >= 0; }
    // The first and last selected index, each capped at length - 1 (only while HasSelection).
    void GetSelectionRange(int32_t& first, int32_t& last) const;
    // Cuts a longer text; cursor and selection are held inside what is left.
    void SetMaxLength(int32_t length);
    // Hides the keyboard button while read-only.
    void SetReadOnly(bool on);
    // The filter is one of the shared ones and never owned.
    void SetFilter(const RCharacterFilter& newFilter);
    const RCharacterFilter& GetFilter() const { return *filter; }
    // As the "wraplines" property: a change re-breaks and repaints a shown edit.
    void SetWrapLines(bool on);
    void SetFlag(uint8_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
    bool HasFlag(uint8_t bit) const { return (flags & bit) != 0; }
    // The text, or in a single-line edit with a substitute character that character for each.
    RString GetDisplayText() const;
    // Replaces a selection, inserts at the cursor and posts the change event.
    void InsertCharacter(char16_t character);
    // Removes the selected characters; posts nothing.
    void DeleteSelection();
    // The selection to the clipboard; a failure is shown in the error dialog. True when the
    // selection reached the clipboard.
    bool CopyToClipboard();
    void PasteFromClipboard();
    // Text, font, cursor, selection, limits, filter, substitute and hint texts, the line and
    // wrap settings and the minimal client size.
    void CopySettingsTo(REdit& other) const;
    // The line holding the cursor: -1 only while there are no lines.
    int32_t GetCursorLine() const;
    // The character index before which a point (own coordinates) lies.
    int32_t PointToIndex(int32_t x, int32_t y);
    void BreakLines();
    void UpdateScrollBars();
    // Either scroll bar moved: the first line and the horizontal offset follow.
    void OnScroll(const RControlPayload& payload);
    // Multi-line: scrolls so that the cursor's line (and without wrapping, its column) shows.
    void ScrollToCursor();
    // A chosen entry of the context menu (-1: none).
    void OnMenuCommand(int32_t command);
    void OpenContextMenu();
    // The keyboard button's click: the on-screen keyboard in a window of its own.
    void OpenKeyboardWindow(const RControlPayload& payload);
    // A keyboard panel typing into this edit, under `parent`; the caller places it.
    ROnScreenKeyboard* CreateKeyboard(RControl* parent);
    void OnKeyboardClosed(const RControlPayload& payload);
    const std::vector<REditLine>& GetLines() const { return lines; }
    RControl* GetVerticalScrollBar() const { return verticalScrollBar; }
    RControl* GetHorizontalScrollBar() const { return horizontalScrollBar; }
    ROnScreenKeyboard* GetKeyboardWindow() const { return keyboardWindow.get(); }
    REdit* GetKeyboardEdit() const { return keyboardEdit; }
    // The entries the context menu shows in the edit's state.
    std::vector<REditMenuEntry> BuildContextMenu() const;

    int32_t cursor = 0;
    // Single-line: the first visible character; multi-line without wrapping: pixels scrolled.
    int32_t horizontalOffset = 0;
    int32_t firstVisibleLine = 0;
    int32_t visibleLines = 1;
    int32_t widestLine = 0;
    int32_t caretOn = 0;
    int32_t selectionAnchor = 0;
    // -1 (any negative value): no selection.
    int32_t selectionEnd = -1;
    int32_t maxLength = kNoLimit;
    char16_t showCharacter = 0;
    RString hintText;
    int32_t minimalLines = 1;
    RAlphaMask keyboardIcon;
    RButton* keyboardButton = nullptr;
    // Enter in a single-line edit, or the keyboard window closed.
    REvent<RControlPayload> enterEvent;
    int32_t textColorIndex = 0;
    uint8_t flags = kWrapLines | kClipboardAllowed;

protected:
    RFont& GetFont() const;
    // Collapses the selection at the cursor (repaint when there was one).
    void CollapseSelection();
    // With Shift the selection reaches to the cursor, otherwise it collapses; then scrolls.
    void FinishMove(bool extend);
    // Posts the change event (or `event`) with the edit as payload.
    void PostChange(REvent<RControlPayload>& event);
    // Invalidate, guarded for a control outside a window.
    void Repaint();
    // After a command changed the text: collapse, lines, scroll, repaint, change event.
    void FinishTextChange();
    // Holds cursor, anchor and selection end inside 0 .. length.
    void ClampPositions();
    int32_t WidthOf(const RFont& font, const RString& shown, int32_t start, int32_t count) const;
    // Where the caret stands after `count` characters from `start`: their advances, and at the
    // end of a line clear of the last glyph's pixels (and `shadow` columns of the text's
    // shadow), which may reach past its advance (an "f", a full stop at some sizes).
    int32_t CaretOffset(const RFont& font, const RString& shown, int32_t start, int32_t count, bool lineEnd,
                        int32_t shadow) const;
    int32_t FitWidth(const RFont& font, const RString& shown, int32_t start, int32_t count,
                     int32_t width) const;
    int32_t HandleKeyDown(RControlEvent& event);
    int32_t HandleKeyUp(RControlEvent& event);
    int32_t MoveVertically(int32_t key, bool extend);
    void SelectWordAt(int32_t index);
    void RestartBlink();

    std::vector<REditLine> lines;
    RString text;
    RControl* verticalScrollBar = nullptr;
    RControl* horizontalScrollBar = nullptr;
    const RCharacterFilter* filter;
    std::unique_ptr<ROnScreenKeyboard> keyboardWindow;
    REdit* keyboardEdit = nullptr;
};
