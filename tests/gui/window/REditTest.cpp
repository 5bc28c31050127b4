// The edit control without a screen: its line table, limits and properties, scroll bars, painting
// into a bitmap (the software drawer of an in-memory window service) with the DejaVu test font,
// and its input handler fed with the records the window procedure makes.

#include "gui/window/REdit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RPaintedWindowFixture.h"
#include "core/RTimer.h"
#include "gui/controls/RScrollBar.h"
#include "gui/window/RCharacterFilter.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"

namespace {

// Converts to UTF-8 so that expectations can compare against plain literals and a failure prints
// readable text.
std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

// Builds edits inside the painted window fixture and feeds them events directly through
// HandleEvent, so a test reads the result as soon as the helper returns. MakeEdit adds edits to
// the same window at the same position, which lets a test compare the pictures of two of them.
struct EditFixture : RTest::RPaintedWindowFixture {
    REdit* MakeEdit(const char* text, bool multiLine, RPoint size = {150, 60})
    {
        auto* edit = new REdit(window, RString("Edit"), RString(text));
        edit->SetFlag(REdit::kMultiLine, multiLine);
        edit->Position = {10, 10};
        edit->Size = size;
        // Position and Size are plain assignments, so the layout comes last, when the multi-line
        // flag and the size it works from are final.
        edit->Layout();
        return edit;
    }
    // Lays the edit out at a width that gives the text area exactly `areaWidth` pixels.
    void SetAreaWidth(REdit& edit, int32_t areaWidth)
    {
        edit.Layout();
        // Whatever the edit takes off its width stays constant between the two layouts: with a
        // size of 150 and a client width of 140, 10 is taken, and an area of 2 needs a size of 12.
        // The assertion after the second layout confirms this. When it fails it leaves only this
        // helper, and the calling test runs on.
        const int32_t taken = edit.Size.x - edit.ClientRect.GetWidth();
        edit.Size.x = areaWidth + taken;
        edit.Layout();
        ASSERT_EQ(edit.ClientRect.GetWidth(), areaWidth);
    }
    // Flattens the line table to (start, length) pairs that compare and print easily. A line feed
    // is not part of the length, so "abc\n" gives {0, 3} and {4, 0}.
    static std::vector<std::pair<int32_t, int32_t>> Lines(const REdit& edit)
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const REditLine& line : edit.GetLines())
            out.emplace_back(line.start, line.length);
        return out;
    }
    // Returns the handler's result: 1 when the edit used the key, 0 when it leaves the key to the
    // window.
    static int32_t Key(REdit& edit, int32_t key, uint8_t modifiers = 0, int32_t type = kKeyDown)
    {
        RControlEvent event;
        event.control = &edit;
        event.type = type;
        event.key = key;
        event.keys = modifiers;
        return edit.HandleEvent(event);
    }
    static void Type(REdit& edit, const char* text)
    {
        for (const char* c = text; *c; ++c) {
            RControlEvent event;
            event.control = &edit;
            event.type = kCharacter;
            // Each byte becomes one character, so the text must be ASCII. The cast through uint8_t
            // keeps a byte above 127 from being sign-extended. The handler's result is dropped, so
            // a refused character shows only in the text.
            event.character = uint16_t(uint8_t(*c));
            edit.HandleEvent(event);
        }
    }
    // The cast is unchecked: pass only what GetVerticalScrollBar or GetHorizontalScrollBar
    // returns.
    static RScrollBar& Bar(RControl* bar) { return *static_cast<RScrollBar*>(bar); }
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(EditFixture, InputDemandIsOneForASingleLineEditAndThreeForAMultiLineOneAndItsPanel)
{
    REdit* single = MakeEdit("a", false);
    EXPECT_EQ(single->GetInputDemand(), 1);
    EXPECT_EQ(window->GetTreeInputDemand(), 1);
    auto* panel = new RControl(window, RString("Panel"));
    EXPECT_EQ(panel->GetTreeInputDemand(), 0);
    auto* multi = new REdit(panel, RString("Edit"), RString("b"));
    multi->SetFlag(REdit::kMultiLine, true);
    EXPECT_EQ(multi->GetInputDemand(), 3);
    EXPECT_EQ(panel->GetTreeInputDemand(), 3);
    // The window now holds an edit that asks for 1 and a panel that asks for 3, and reports 3, not
    // 4: demands in a tree are not added up.
    EXPECT_EQ(window->GetTreeInputDemand(), 3);
}

TEST_F(EditFixture, LinesEndAtLineFeedsAndWrapAfterTheLastBlankThatFits)
{
    REdit* edit = MakeEdit("", true);
    EXPECT_EQ(Lines(*edit), (Pairs{{0, 0}})) << "an empty multi-line edit has one line";
    edit->SetText(RString("abc\n"));
    EXPECT_EQ(Lines(*edit), (Pairs{{0, 3}, {4, 0}}));

    // Room for the first word, its blank and one letter of the next (FitLine measures width - 1).
    edit->SetText(RString("abc def"));
    SetAreaWidth(*edit, Width("abc d") + 1);
    // The blank stays on the line it ends, so "abc " has length 4 and "def" starts right behind it
    // at 4. A line feed, in contrast, leaves a gap of one index between two lines.
    EXPECT_EQ(Lines(*edit), (Pairs{{0, 4}, {4, 3}}));

    // Without wrapping only line feeds break, and the widest line is measured.
    edit->SetWrapLines(false);
    edit->SetText(RString("ab\nabcdefgh\n"));
    edit->BreakLines();
    // The line feeds stand at 2 and 11, so the lines start at 0, 3 and 12. The last one is empty
    // because the text ends with a line feed.
    EXPECT_EQ(Lines(*edit), (Pairs{{0, 2}, {3, 8}, {12, 0}}));
    EXPECT_EQ(edit->widestLine, Width("abcdefgh"));
}

// A "W" is wider than the area of 2 pixels, yet each line has to take one character. If a line
// took none, the next would start at the same index and breaking could not get past the first
// letter.
TEST_F(EditFixture, WrappingWhereNoCharacterFitsStillAdvancesOnePerLine)
{
    REdit* edit = MakeEdit("WWW", true);
    SetAreaWidth(*edit, 2);
    EXPECT_EQ(Lines(*edit), (Pairs{{0, 1}, {1, 1}, {2, 1}}));
}

// A width of 0 leaves no room to break lines, so there is no line to look up, not even the single
// one of an empty text. Code that indexes the table must cope with a cursor line of -1.
TEST_F(EditFixture, WithoutAUsableWidthTheLineTableStaysEmptyAndNavigationReadsNoLine)
{
    REdit* edit = MakeEdit("two\nlines", true);
    edit->Size = {0, 40};
    edit->Layout();
    ASSERT_TRUE(edit->GetLines().empty());
    EXPECT_EQ(edit->GetCursorLine(), -1);
    edit->SetCursorPos(4);
    for (int32_t key : {36, 35, 38, 40, 33, 34}) {
        SCOPED_TRACE(key);
        // The keys still count as used although there is no line to move on, and the cursor stays
        // at 4.
        EXPECT_EQ(Key(*edit, key), 1);
        EXPECT_EQ(edit->cursor, 4);
    }
    // Nothing is checked after this call: it only has to return without reading a line from the
    // empty table.
    edit->ScrollToCursor();
    EXPECT_EQ(edit->PointToIndex(5, 5), 0);
}

TEST_F(EditFixture, LimitsSelectionsAndRestoredStateStayInsideTheText)
{
    REdit* edit = MakeEdit("abcdef", false);
    edit->SetCursorPos(6);
    edit->SetSelection(1, 6);
    // Cutting the text to 3 must also pull in the cursor and the selection end, which both stood
    // at 6 and would otherwise point past the text.
    edit->SetMaxLength(3);
    EXPECT_EQ(Utf8(edit->GetText()), "abc");
    EXPECT_EQ(edit->cursor, 3);
    EXPECT_EQ(edit->selectionEnd, 3);
    edit->SetText(RString("abcdef"));  // code may set a longer text; typing may not
    edit->SetMaxLength(3);
    EXPECT_EQ(Utf8(edit->GetText()), "abcdef") << "a second call with the same limit changes nothing";

    RXmlElement element(RString("edit"));
    element.SetAttribute("text", RVariant()).SetString(RString("xy"));
    element.SetAttribute("selectionstart", RVariant()).SetInt32(-4);
    element.SetAttribute("selectionend", RVariant()).SetInt32(99);
    // The selection is limited by the new text, not the old one: with "xy", -4 becomes 0 and 99
    // becomes 2, the length.
    edit->ApplyLayoutElement(element);
    EXPECT_EQ(Utf8(edit->GetText()), "xy");
    EXPECT_EQ(edit->selectionAnchor, 0);
    EXPECT_EQ(edit->selectionEnd, 2);

    RXmlElement state(RString("state"));
    state.SetAttribute("text", RVariant()).SetString(RString(""));
    edit->SetCursorPos(2);
    // The state carries no selection, but its empty text is shorter than the cursor position 2, so
    // both positions have to fall back to 0.
    edit->RestoreWindowState(state);
    EXPECT_EQ(edit->cursor, 0);
    EXPECT_EQ(edit->selectionEnd, 0);
}

TEST_F(EditFixture, ClicksLeftOfAScrolledSingleLineTextLandBeforeTheFirstVisibleCharacter)
{
    REdit* edit = MakeEdit("abcdefghijklmnopqrstuvwxyz", false);
    // Ten characters are scrolled out, so "k", index 10, is the first one visible and x = 0 is its
    // left edge.
    edit->horizontalOffset = 10;
    const int32_t k = font.GetAdvance(u'k');
    EXPECT_EQ(edit->PointToIndex(k / 2, 5), 10) << "inside the first visible character: before it";
    EXPECT_EQ(edit->PointToIndex(k + 1, 5), 11);
    const int32_t j = font.GetAdvance(u'j');
    // "j", index 9, ends at x = 0 and begins one advance further left. One more pixel to the left
    // falls into "i", index 8.
    EXPECT_EQ(edit->PointToIndex(-(j + 1), 5), 8) << "left of the area: by pixel distance";
    EXPECT_EQ(edit->PointToIndex(-1000, 5), -1) << "past the start (the cursor setter clamps it)";
}

TEST_F(EditFixture, SettingTheCurrentTextChangesNothing)
{
    REdit* edit = MakeEdit("same", false);
    edit->SetCursorPos(2);
    edit->SetSelection(1, 3);
    // Painting first and then lowering the flag by hand gives a known start: a dirty rectangle
    // found afterwards can only come from SetText.
    window->WindowDrawer->PaintControl(window, RRect{0, 0, 199, 99});
    edit->HasDirtyRect = false;
    EXPECT_FALSE(edit->SetText(RString("same")));
    EXPECT_FALSE(edit->HasDirtyRect);
    EXPECT_EQ(edit->cursor, 2);
    EXPECT_EQ(edit->selectionAnchor, 1);
    EXPECT_EQ(edit->selectionEnd, 3);
}

TEST_F(EditFixture, FilterPropertyChoosesIntFloatOrAny)
{
    const struct {
        const char* value;
        const RCharacterFilter* filter;
    } cases[] = {{"FLOAT", &FloatFilter},
                 {"int", &IntegerFilter},
                 {"Int", &IntegerFilter},
                 {"alpha", &AnyCharacterFilter},
                 {"", &AnyCharacterFilter}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        REdit* edit = MakeEdit("", false);
        // Starts from a filter that none of the cases expects, so an unknown or empty value must
        // really set the any-character filter and cannot pass by leaving the old one in place.
        edit->SetFilter(AlphanumericFilter);
        RXmlElement element(RString("edit"));
        element.SetAttribute("filter", RVariant()).SetString(RString(c.value));
        edit->ApplyLayoutElement(element);
        // Filters are compared by address, so the edit must hand back the shared filter object
        // itself and not a copy.
        EXPECT_EQ(&edit->GetFilter(), c.filter);
        delete edit;
    }
}

TEST_F(EditFixture, VerticalBarCoversTheLinesAndIsDisabledWhenAllShow)
{
    std::string twenty;
    for (int32_t i = 0; i < 19; ++i)
        twenty += "x\n";
    twenty += "x";
    REdit* edit = MakeEdit(twenty.c_str(), true, {150, 5 * LineHeight()});
    ASSERT_EQ(edit->GetLines().size(), 20u);
    EXPECT_EQ(edit->visibleLines, 5);
    RScrollBar& bar = Bar(edit->GetVerticalScrollBar());
    EXPECT_TRUE(bar.Has(RControl::Visible));
    // The maximum is the index of the last line, 19, not the number of lines.
    EXPECT_EQ(bar.maximum, 19);
    EXPECT_EQ(bar.pageSize, 5);
    EXPECT_TRUE(bar.IsEnabledFlag());
    EXPECT_FALSE(edit->GetHorizontalScrollBar()->Has(RControl::Visible)) << "wrapping: no horizontal bar";

    edit->SetText(RString("a\nb\nc"));
    // Three lines fit into the five visible ones. The bar is kept and only disabled, so the text
    // area does not change its width with the number of lines.
    EXPECT_TRUE(bar.Has(RControl::Visible));
    EXPECT_FALSE(bar.IsEnabledFlag());

    REdit* single = MakeEdit("abc", false);
    EXPECT_FALSE(single->GetVerticalScrollBar()->Has(RControl::Visible));
}

TEST_F(EditFixture, SubstituteCharacterShowsOnlyInASingleLineEdit)
{
    // An edit that really holds "###" supplies the reference picture for the substituted text.
    REdit* plain = MakeEdit("###", false);
    REdit* hidden = MakeEdit("abc", false);
    hidden->showCharacter = u'#';
    EXPECT_EQ(Utf8(hidden->GetDisplayText()), "###");
    const std::vector<RColor> hashes = Paint(*plain);
    // Rules out that the two pictures are equal merely because both are blank.
    EXPECT_GT(Lit(hashes), 10);
    EXPECT_EQ(Paint(*hidden), hashes);

    REdit* lettersMulti = MakeEdit("abc", true);
    REdit* hiddenMulti = MakeEdit("abc", true);
    hiddenMulti->showCharacter = u'#';
    EXPECT_EQ(Paint(*hiddenMulti), Paint(*lettersMulti));
    EXPECT_NE(Paint(*hiddenMulti), hashes);
}

TEST_F(EditFixture, HintShowsOnlyWhileEmptyAndUnfocused)
{
    REdit* edit = MakeEdit("", false);
    edit->hintText = RString("Search");
    EXPECT_GT(Lit(Paint(*edit)), 10);
    // The focus is assigned directly, without a focus event, so the caret has not been switched on
    // and the picture must be entirely dark.
    window->FocusedControl = edit;
    EXPECT_EQ(Lit(Paint(*edit)), 0) << "focused: the empty text and a caret that is off";
    window->FocusedControl = nullptr;
    edit->SetText(RString("x"));
    const int32_t withText = Lit(Paint(*edit));
    edit->hintText = RString();
    EXPECT_EQ(Lit(Paint(*edit)), withText) << "with a text the hint is not painted";
}

// The clock is installed as a plain function without state, so its time has to live outside the
// test.
int64_t fakeNow = 0;
int64_t FakeClock()
{
    return fakeNow;
}

TEST_F(EditFixture, CaretBlinksEveryTwoHundredMillisecondsOnTheTimerClock)
{
    // The clock is shared by the process and is put back further down. The checks in between are
    // EXPECTs, which do not leave the test, so the restoring line is reached even when one fails.
    const RPlatform::RMillisecondClock saved = RPlatform::SetMillisecondClock(&FakeClock);
    fakeNow = 1000000;
    REdit* edit = MakeEdit("abc", false);
    RControlEvent focus;
    focus.type = kFocusGained;
    edit->HandleEvent(focus);
    EXPECT_EQ(edit->caretOn, 1);
    // Times count from the focus event, which switches the caret on. It turns at 200, 400 and 600,
    // while 199 and 399 are one millisecond too early.
    const struct {
        int64_t at;
        int32_t caret;
    } ticks[] = {{199, 1}, {200, 0}, {399, 0}, {400, 1}, {600, 0}};
    for (const auto& tick : ticks) {
        SCOPED_TRACE(tick.at);
        RTimer::RunDue(1000000 + tick.at);
        EXPECT_EQ(edit->caretOn, tick.caret);
    }
    RControlEvent lost;
    lost.type = kFocusLost;
    edit->HandleEvent(lost);
    EXPECT_EQ(edit->caretOn, 0);
    EXPECT_FALSE(edit->IsRunning());
    // 2000 is a multiple of the blink interval, so a timer still running would switch the caret
    // here.
    RTimer::RunDue(1000000 + 2000);
    EXPECT_EQ(edit->caretOn, 0);
    RPlatform::SetMillisecondClock(saved);

    // A read-only edit draws no caret: it paints as one whose caret is off.
    edit->SetReadOnly(true);
    REdit* twin = MakeEdit("abc", false);
    twin->SetReadOnly(true);
    // The caret is forced on because the timer has stopped. The twin differs in this field alone,
    // so equal pictures show that read-only suppresses the caret.
    edit->caretOn = 1;
    twin->caretOn = 0;
    window->FocusedControl = edit;
    const std::vector<RColor> caret = Paint(*edit);
    window->FocusedControl = twin;
    EXPECT_EQ(caret, Paint(*twin));
}

// The caret at the end of the text stands after the last glyph's advance and clear of its
// pixels, at every size: the one column the caret changes is right of every pixel the text paints
// with the caret off. An "f" reaches past its advance, and the caret used to stand on it.
TEST_F(EditFixture, TheCaretStandsBesideTheLastGlyphsPixels)
{
    for (const double size : {8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0, 18.0, 20.0, 22.0, 24.0, 28.0})
    for (const char* text : {"142.", "7.", "f"}) {
        SCOPED_TRACE(text);
        SCOPED_TRACE(size);
        // The face is set before the edit is made, so the edit is laid out with the metrics of the
        // size under test.
        UseFace(font, "DejaVu Sans Book", size);
        REdit* edit = MakeEdit(text, false, {160, 40});
        window->FocusedControl = edit;
        edit->SetCursorPos(edit->GetText().GetLength());
        edit->caretOn = 0;
        const std::vector<RColor> plain = Paint(*edit);
        edit->caretOn = 1;
        const std::vector<RColor> caret = Paint(*edit);
        const int32_t width = edit->Size.x;
        // The start values stand for "nothing found": without a changed pixel caretLeft stays at
        // the width and caretRight at -1, and the check that they are in order fails.
        int32_t lastInk = -1, caretLeft = width, caretRight = -1;
        for (size_t i = 0; i < plain.size(); ++i) {
            // The pixels are stored row by row, so the remainder gives the column: at a width of
            // 160, index 325 is column 5 of row 2.
            const int32_t x = int32_t(i % size_t(width));
            if (plain[i] != RTest::kOpaqueBlack)
                lastInk = std::max(lastInk, x);
            if (plain[i] != caret[i])
                caretLeft = std::min(caretLeft, x), caretRight = std::max(caretRight, x);
        }
        ASSERT_GE(lastInk, 0);
        ASSERT_LE(caretLeft, caretRight) << "no caret painted";
        EXPECT_EQ(caretLeft, caretRight) << "the caret is one column";
        EXPECT_GT(caretLeft, lastInk) << "the caret stands on the text's pixels";
        delete edit;
    }
}

// ---- Input

TEST_F(EditFixture, ArrowsMoveAndShiftSelects)
{
    REdit* edit = MakeEdit("abcdefg", false);
    edit->SetCursorPos(2);
    for (int32_t i = 0; i < 3; ++i)
        Key(*edit, 39, kKeyShift);
    int32_t first = 0, last = 0;
    edit->GetSelectionRange(first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
    Key(*edit, 39);
    // Four presses, three of them with Shift, have taken the cursor from 2 only to 5, so one of
    // them does not step.
    EXPECT_EQ(edit->cursor, 5);
    EXPECT_FALSE(edit->HasSelection());

    const struct {
        const char* text;
        int32_t from, key;
        uint8_t keys;
        int32_t to;
    } moves[] = {
        {"one two three", 9, 39, kKeyCtrl, 13},  // inside the last word: to the end
        {"one two three", 4, 39, kKeyCtrl, 7},   // onto the blank that ends the word
        {"one two three", 8, 37, kKeyCtrl, 4},   // just after a blank: the word before it
        {"one two three", 2, 37, kKeyCtrl, 0},
        {"one two", 3, 36, 0, 0},
        {"one two", 3, 35, 0, 7},
        {"one", 0, 37, 0, 0},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.text << " from " << m.from << " key " << m.key);
        edit->SetText(RString(m.text));
        edit->SetCursorPos(m.from);
        // An end of -1 means no selection. It is cleared for each case because a selection left by
        // an earlier one could change what the key does.
        edit->SetSelection(edit->cursor, -1);
        // The key counts as used even where the cursor cannot move, as in the last case, which
        // starts and ends at 0.
        EXPECT_EQ(Key(*edit, m.key, m.keys), 1);
        EXPECT_EQ(edit->cursor, m.to);
    }
}

TEST_F(EditFixture, DeletingTypingAndTheirLimits)
{
    REdit* edit = MakeEdit("ab", false);
    // The handler is empty: it is there so that the event has a subscriber and its pending calls
    // can be counted.
    struct Sink : REventReceiver {
        void OnChange(const RControlPayload&) {}
    } sink;
    edit->ChangeEvent.Connect(&sink, &Sink::OnChange);
    Key(*edit, 8);
    EXPECT_EQ(Utf8(edit->GetText()), "ab") << "Backspace at 0 removes nothing";
    edit->SetCursorPos(2);
    Key(*edit, 8);
    EXPECT_EQ(Utf8(edit->GetText()), "a");
    // Two changes are pending although the first Backspace removed nothing: the key posts the
    // event, whether or not the text changed.
    EXPECT_EQ(GetGlobalEventSender().CountPending(&edit->ChangeEvent), 2) << "each key posts a change";
    GetGlobalEventSender().ExecutePendingEvents();

    edit->SetFilter(IntegerFilter);
    edit->SetText(RString());
    Type(*edit, "1a-2b-");
    EXPECT_EQ(Utf8(edit->GetText()), "1-2-") << "letters dropped, minus admitted anywhere";

    // Enter in a multi-line edit and Ctrl+Tab insert past the limit and the filter.
    REdit* lines = MakeEdit("12", true);
    lines->SetFilter(IntegerFilter);
    lines->SetMaxLength(2);
    lines->SetCursorPos(2);
    Type(*lines, "3");
    // The text already has its two characters, so "3" is refused by the limit although the filter
    // admits it.
    EXPECT_EQ(Utf8(lines->GetText()), "12");
    EXPECT_EQ(Key(*lines, 13), 1);
    EXPECT_EQ(Key(*lines, 9, kKeyCtrl), 1);
    EXPECT_EQ(Utf8(lines->GetText()), "12\n\t");

    // A read-only edit passes the editing keys to the window and keeps its text.
    REdit* fixed = MakeEdit("keep", false);
    fixed->SetReadOnly(true);
    fixed->SetCursorPos(4);
    Key(*fixed, 8);
    Key(*fixed, 46);
    Type(*fixed, "x");
    EXPECT_EQ(Utf8(fixed->GetText()), "keep");
    EXPECT_EQ(Key(*fixed, 65, kKeyCtrl), 1) << "select all works read-only";
    EXPECT_EQ(fixed->selectionEnd, 4);
    GetGlobalEventSender().ExecutePendingEvents();
}

TEST_F(EditFixture, CutKeepsTheSelectionWhenTheCopyFails)
{
    // Without a display the clipboard cannot be opened.
    unsetenv("DISPLAY");
    REdit* edit = MakeEdit("keep this", false);
    edit->SetSelection(0, 4);
    // A display opened earlier in this process outlasts the removed variable. The copy then
    // succeeds and there is no failure to test.
    if (edit->CopyToClipboard())
        GTEST_SKIP() << "this process already holds a display";
    ASSERT_EQ(errors().size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the beginning of the message
    // and leaves the rest open.
    EXPECT_EQ(errors()[0].rfind("Error opening system clipboard. ", 0), 0u) << errors()[0];
    // Cutting copies first and deletes only after the copy has succeeded. The failed copy reports
    // a second error, and the text and selection stay.
    edit->OnMenuCommand(REdit::kCut);
    EXPECT_EQ(Utf8(edit->GetText()), "keep this");
    EXPECT_EQ(edit->selectionEnd, 4);
    EXPECT_EQ(errors().size(), 2u);
}

TEST_F(EditFixture, EnterInASingleLineEditIsUsedOnlyWithASubscriber)
{
    REdit* edit = MakeEdit("x", false);
    EXPECT_EQ(Key(*edit, 13), 0) << "no subscriber: the window gets it";
    struct Sink : REventReceiver {
        int32_t calls = 0;
        void OnEnter(const RControlPayload&) { ++calls; }
    } sink;
    edit->enterEvent.Connect(&sink, &Sink::OnEnter);
    EXPECT_EQ(Key(*edit, 13), 1);
    EXPECT_EQ(sink.calls, 0);
    // The release is used as well, but posts nothing: after the queue has run, the handler has
    // been called once.
    EXPECT_EQ(Key(*edit, 13, 0, kKeyUp), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(sink.calls, 1) << "posted by the press, not run inside the key handler";
}

TEST_F(EditFixture, PageDownKeepsThePixelColumn)
{
    std::string text;
    for (int32_t i = 0; i < 12; ++i)
        text += i % 2 ? "iiiiiiii\n" : "WWWWWWWW\n";
    REdit* edit = MakeEdit(text.c_str(), true, {200, 5 * LineHeight()});
    ASSERT_EQ(edit->visibleLines, 5);
    edit->SetCursorPos(2);  // line 0, after two wide letters
    Key(*edit, 34);
    EXPECT_EQ(edit->GetCursorLine(), 5);
    const int32_t x = Width("WW");
    const int32_t expected = 5 * 9 + font.GetLineWidth(RString("iiiiiiii"), x, nullptr);
    // Makes sure that more than two narrow letters fit; otherwise a move that kept the character
    // column, 45 + 2, would pass too.
    ASSERT_GT(expected, 5 * 9 + 2);
    EXPECT_EQ(edit->cursor, expected);
    EXPECT_EQ(edit->firstVisibleLine, 1) << "the cursor's line scrolled into view";
    Key(*edit, 34);
    Key(*edit, 34);
    EXPECT_EQ(edit->GetCursorLine(), 12) << "the last line stops the move";
}

TEST_F(EditFixture, DoubleClickSelectsTheWordAndMenuFollowsReadOnly)
{
    REdit* edit = MakeEdit("", false);
    // "Café crème, déjà": word characters are those whose unaccented form is a letter or digit.
    edit->SetText(RString(u"Caf\u00e9 cr\u00e8me, d\u00e9j\u00e0"));
    // One pixel past "Caf" is inside the accented letter, index 3. The word then has to extend
    // over that letter to the end at 4, which lies one past its last character.
    const int32_t x = Width("Caf") + 1;
    RControlEvent click;
    click.type = kLeftDoubleClick;
    // Mouse events carry window coordinates, so the edit's own position is added to the point
    // inside it.
    click.x = edit->WindowPosition.x + x;
    click.y = edit->WindowPosition.y + 5;
    edit->HandleEvent(click);
    EXPECT_EQ(edit->selectionAnchor, 0);
    EXPECT_EQ(edit->selectionEnd, 4);
    EXPECT_EQ(edit->cursor, 3) << "the cursor stays where the click was";

    // Lists the captions in menu order and marks a disabled entry with a trailing minus, so one
    // comparison covers presence, order and state.
    const auto captions = [](const REdit& e) {
        std::vector<std::string> out;
        for (const REditMenuEntry& entry : e.BuildContextMenu())
            out.push_back(Utf8(entry.caption) + (entry.enabled ? "" : "-"));
        return out;
    };
    EXPECT_EQ(captions(*edit), (std::vector<std::string>{"Copy", "Paste", "Cut", "Clear", "Select all"}));
    edit->SetReadOnly(true);
    edit->SetSelection(0, -1);
    // Read-only removes the entries that would change the text, whereas the missing selection only
    // disables Copy.
    EXPECT_EQ(captions(*edit), (std::vector<std::string>{"Copy-", "Select all"}));
}

}  // namespace
