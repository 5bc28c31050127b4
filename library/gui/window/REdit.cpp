/*
 * Keeps the text, cursor, selection and scroll state of a text-entry control, and measures and
 * paints them. In multi-line mode BreakLines turns the text into start and length records, which
 * painting, hit testing and scrolling to the cursor read, so a change to text, width or wrapping
 * has to reach BreakLines before those records are used again. Single-line mode needs no records:
 * painting itself picks the first visible character. Scroll positions make a round trip through
 * the scroll bars, whose stored value is read back after a range is set. Code that writes cursor
 * or selection fields directly finishes with ClampPositions.
 */
#include "gui/window/REdit.h"

#include <algorithm>

#include "core/RStringCompare.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/window/RButton.h"
#include "gui/window/RCharacterFilter.h"
#include "gui/window/RLayout.h"
#include "gui/window/ROnScreenKeyboard.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

RString Text(const char* literal)
{
    return RString::Literal(literal);
}

// The keyboard button's symbol, 19 x 11: a key frame with three rows of keys and a space bar.
const char* const kKeyboardIcon[] = {
    "###################", "#.................#", "#.##.##.##.##.##..#", "#.................#",
    "#..##.##.##.##.##.#", "#.................#", "#.##.##.##.##.##..#", "#.................#",
    "#....#########....#", "#.................#", "###################",
};

// 0 for a font without a face.
int32_t LineHeightOf(const RFont& font)
{
    return font.GetFace() ? font.GetFace()->GetLineHeight() : 0;
}

}  // namespace

// The table is created at the first call, so it can be filled at any time during start-up. Its
// pointers are null until then, and each edit looks at them in its constructor: an edit built
// earlier stays without scroll bars.
REditHooks& GetEditHooks()
{
    static REditHooks hooks;
    return hooks;
}

// Each of the height rows must hold at least width characters, since they are indexed without a
// length check. The 19 x 11 keyboard icon gives 4 + 16 + 209 = 229 bytes.
void LoadIconMask(RAlphaMask& mask, const char* const* rows, int32_t width, int32_t height)
{
    // The "MASK" memory form: magic, width, height, eight further header bytes, one alpha byte per
    // pixel.
    std::vector<uint8_t> bytes = {'M', 'A', 'S', 'K'};
    // Numbers go in lowest byte first, whatever the machine's own order: 19 becomes 19, 0, 0, 0.
    // The two zeros fill the eight further header bytes.
    for (int32_t value : {width, height, 0, 0})
        for (int32_t shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(uint32_t(value) >> shift));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bytes.push_back(rows[y][x] == '#' ? 255 : rows[y][x] == '+' ? 128 : 0);
    mask.LoadFromMemory(bytes.data(), int32_t(bytes.size()), false);
}

// ---- Construction

REdit::REdit(RControl* parent, const RString& name, const RString& initialText, bool withKeyboardButton)
    : RControl(parent, name), text(initialText), filter(&AnyCharacterFilter)
{
    ControlType = kEditElement;
    LayoutRatio.y = 0;
    const REditHooks& hooks = GetEditHooks();
    // Only this pointer is tested. Once the bars exist, setScrollRange and getScrollPosition are
    // called unchecked, so the three have to be installed together.
    if (hooks.createScrollBar) {
        verticalScrollBar = hooks.createScrollBar(this, Text("VScrollBar"), 0);
        horizontalScrollBar = hooks.createScrollBar(this, Text("HScrollBar"), 1);
        (new RSideLayout(this, 1))->AddItem(verticalScrollBar);
        (new RSideLayout(this, 3))->AddItem(horizontalScrollBar);
        for (RControl* bar : {verticalScrollBar, horizontalScrollBar}) {
            bar->SetVisible(false);
            bar->Set(Visible, false);
            bar->ChangeEvent.Connect(this, &REdit::OnScroll);
        }
    }
    if (withKeyboardButton) {
        // The caption receives the address of the member mask, which is why the mask belongs to
        // the edit and is not a local variable here.
        LoadIconMask(keyboardIcon, kKeyboardIcon, 19, 11);
        RContentRef caption;
        caption.Write().SetAlphaMask(&keyboardIcon, 0);
        keyboardButton = new RButton(this, Text("Key"), caption);
        keyboardButton->ControlType = RButton::kFlatElement;
        keyboardButton->Set(TabStop, false);
        keyboardButton->clickEvent.Connect(this, &REdit::OpenKeyboardWindow);
        (new RSideLayout(this, 1))->AddItem(keyboardButton);
    }
}

REdit::~REdit()
{
    // The keyboard's window may still hold the focus or a pending close; it goes first.
    keyboardWindow.reset();
    RTimer::Stop();
}

// ---- Properties

void REdit::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    // The keys are built at the first call and shared by all edits afterwards.
    static const struct {
        RAttributeKey wrap = RAttributeKey::Literal("wraplines");
        RAttributeKey readOnly = RAttributeKey::Literal("readonly");
        RAttributeKey multiLine = RAttributeKey::Literal("multiline");
        RAttributeKey centre = RAttributeKey::Literal("centertext");
        RAttributeKey maxLength = RAttributeKey::Literal("maxlength");
        RAttributeKey text = RAttributeKey::Literal("text");
        RAttributeKey cursor = RAttributeKey::Literal("cursorpos");
        RAttributeKey showChar = RAttributeKey::Literal("showchar");
        RAttributeKey selectionStart = RAttributeKey::Literal("selectionstart");
        RAttributeKey selectionEnd = RAttributeKey::Literal("selectionend");
        RAttributeKey filter = RAttributeKey::Literal("filter");
    } keys;
    // Only the lowest bit counts: 1 and 3 switch a property on, 0 and 2 switch it off.
    const auto boolean = [&](const RAttributeKey& key) {
        return (element.GetAttribute(key).GetInt32() & 1) != 0;
    };
    if (element.HasAttribute(keys.wrap))
        SetWrapLines(boolean(keys.wrap));
    if (element.HasAttribute(keys.readOnly))
        SetReadOnly(boolean(keys.readOnly));
    if (element.HasAttribute(keys.multiLine))
        SetFlag(kMultiLine, boolean(keys.multiLine));
    if (element.HasAttribute(keys.centre))
        SetFlag(kCentreText, boolean(keys.centre));
    if (element.HasAttribute(keys.maxLength))
        SetMaxLength(element.GetAttribute(keys.maxLength).GetInt32());
    // The text comes before cursor and selection. SetCursorPos clamps to the text present at that
    // moment, and SetText drops any selection, so the reverse order would lose the values from the
    // element.
    if (element.HasAttribute(keys.text))
        SetText(element.GetAttributeText(keys.text));
    if (element.HasAttribute(keys.cursor))
        SetCursorPos(element.GetAttribute(keys.cursor).GetInt32());
    if (element.HasAttribute(keys.showChar)) {
        const RString shown = element.GetAttributeText(keys.showChar);
        // Only the first character is used; an empty attribute leaves the current substitute in
        // place.
        if (!shown.IsEmpty())
            showCharacter = shown[0];
    }
    // The old values are kept because the fields are written directly below, without the repaint
    // that SetSelection would do.
    const int32_t oldAnchor = selectionAnchor, oldEnd = selectionEnd;
    if (element.HasAttribute(keys.selectionStart))
        selectionAnchor = element.GetAttribute(keys.selectionStart).GetInt32();
    if (element.HasAttribute(keys.selectionEnd))
        selectionEnd = element.GetAttribute(keys.selectionEnd).GetInt32();
    // Stored numbers are outside input: a selection beyond the text would paint and copy past it.
    ClampPositions();
    if (selectionAnchor != oldAnchor || selectionEnd != oldEnd)
        Repaint();
    if (element.HasAttribute(keys.filter)) {
        const RString name = element.GetAttributeText(keys.filter);
        // An unknown filter name falls back to accepting any character; the known names are
        // compared without regard to case.
        const RCharacterFilter* chosen = &AnyCharacterFilter;
        if (CompareAsciiNoCase(name, RTextRef("int")) == 0)
            chosen = &IntegerFilter;
        else if (CompareAsciiNoCase(name, RTextRef("float")) == 0)
            chosen = &FloatFilter;
        if (chosen != filter)
            SetFilter(*chosen);
    }
}

// Three minimal lines of a 14 pixel font ask for 42 pixels. A font without a face gives 0.
void REdit::GetContentMinimalSize(int32_t& /*width*/, int32_t& height)
{
    height = minimalLines * LineHeightOf(GetFont());
}

void REdit::Layout()
{
    // The base layout runs first, as the line breaks are measured from ClientRect.
    RControl::Layout();
    BreakLines();
}

bool REdit::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    RVariant value;
    value.SetString(text);
    element.SetAttribute(RAttributeKey::Literal("text"), value);
    return true;
}

// Unlike SetText this assigns the text directly, so cursor and selection survive as far as the
// restored text reaches. Subscribers run before the call returns and already see the clamped
// positions.
void REdit::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    const RAttributeKey key = RAttributeKey::Literal("text");
    if (element.HasAttribute(key))
        text = element.GetAttributeText(key);
    // The stored text may be shorter than where cursor and selection stood.
    ClampPositions();
    RControlPayload payload;
    payload.control = this;
    SecondChangeEvent.ExecuteImmediately(payload);
}

// ---- Operations

RFont& REdit::GetFont() const
{
    return GetStyles().GetFont(FontNumber, this);
}

void REdit::Repaint()
{
    if (Window)
        Invalidate();
}

// The order matters: the cursor is clamped against the new text, and the collapse then takes that
// cursor as the anchor. With the cursor at 8 and a new text of three characters, cursor and anchor
// both end at 3 and the selection end at -1.
bool REdit::SetText(const RString& newText)
{
    if (newText == text)
        return false;
    text = newText;
    SetCursorPos(cursor);
    BreakLines();
    CollapseSelection();
    Repaint();
    return true;
}

void REdit::SetCursorPos(int32_t position)
{
    position = std::clamp(position, 0, text.GetLength());
    if (position == cursor)
        return;
    cursor = position;
    Repaint();
}

// The positions are stored unclamped, which is what lets kNoLimit stand for the end of the text;
// GetSelectionRange caps them when they are read.
void REdit::SetSelection(int32_t anchor, int32_t end)
{
    if (anchor == selectionAnchor && end == selectionEnd)
        return;
    selectionAnchor = anchor;
    selectionEnd = end;
    Repaint();
}

// The larger position is exclusive, hence the - 1, and the two may come in either order. In a text
// of five characters, anchor 4 and end 1 give 1 to 3, while 0 and kNoLimit give 0 to 4. Equal
// positions give a last below first, an empty range.
void REdit::GetSelectionRange(int32_t& first, int32_t& last) const
{
    const int32_t cap = text.GetLength() - 1;
    first = std::min(std::min(selectionAnchor, selectionEnd), cap);
    last = std::min(std::max(selectionAnchor, selectionEnd) - 1, cap);
}

void REdit::ClampPositions()
{
    const int32_t length = text.GetLength();
    cursor = std::clamp(cursor, 0, length);
    selectionAnchor = std::clamp(selectionAnchor, 0, length);
    // A negative end means no selection and must stay negative; clamping it to 0 would create one.
    if (selectionEnd >= 0)
        selectionEnd = std::min(selectionEnd, length);
}

void REdit::CollapseSelection()
{
    // PaintContent comes here whenever the shown text is empty. Without this test each such paint
    // would ask for the next one.
    if (selectionEnd != -1)
        Repaint();
    selectionEnd = -1;
    selectionAnchor = cursor;
}

void REdit::SetMaxLength(int32_t length)
{
    if (maxLength == length)
        return;
    maxLength = length;
    // A negative limit cuts like 0, although the field keeps the number as given.
    if (text.GetLength() > std::max(length, 0))
        text.Truncate(std::max(length, 0));
    ClampPositions();
    Repaint();
}

void REdit::SetReadOnly(bool on)
{
    SetFlag(kReadOnly, on);
    if (keyboardButton)
        keyboardButton->SetVisible(!on);
}

void REdit::SetFilter(const RCharacterFilter& newFilter)
{
    // Filters are compared by address, which suffices because they are shared objects.
    if (filter == &newFilter)
        return;
    filter = &newFilter;
    if (Window && Window->IsWindowShown())
        Relayout();
}

void REdit::SetWrapLines(bool on)
{
    if (HasFlag(kWrapLines) == on)
        return;
    SetFlag(kWrapLines, on);
    // An edit that is not shown only records the flag; its next Layout breaks the lines.
    if (Window && Window->IsWindowShown()) {
        BreakLines();
        Repaint();
    }
}

// The substitute text has exactly as many characters as the real one, so cursor, selection and
// hit-test indices are valid in both.
RString REdit::GetDisplayText() const
{
    if (HasFlag(kMultiLine) || showCharacter == 0)
        return text;
    RString shown;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        shown += showCharacter;
    return shown;
}

void REdit::CopySettingsTo(REdit& other) const
{
    // The text goes first, because SetText moves the cursor and drops the selection of the target,
    // which would undo the assignments below.
    other.SetText(text);
    other.FontNumber = FontNumber;
    other.cursor = cursor;
    other.selectionAnchor = selectionAnchor;
    other.selectionEnd = selectionEnd;
    other.maxLength = maxLength;
    other.filter = filter;
    other.showCharacter = showCharacter;
    other.hintText = hintText;
    other.minimalLines = minimalLines;
    // The read-only bit is not copied, so the target keeps its own. Wrapping goes through its
    // setter after the multi-line bit is in place, so that a shown target breaks its lines in the
    // right mode.
    for (uint8_t bit : {kMultiLine, kCentreText, kClipboardAllowed})
        other.SetFlag(bit, HasFlag(bit));
    other.SetWrapLines(HasFlag(kWrapLines));
    other.MinimalClientSize = MinimalClientSize;
    other.ClampPositions();
}

int32_t REdit::GetCursorLine() const
{
    const int32_t count = int32_t(lines.size());
    for (int32_t i = 0; i < count; ++i) {
        const int32_t offset = cursor - lines[i].start;
        if (offset >= 0 && (offset <= lines[i].length || i == count - 1))
            return i;
    }
    return count - 1;
}

// ---- Measuring

int32_t REdit::WidthOf(const RFont& font, const RString& shown, int32_t start, int32_t count) const
{
    int32_t width = 0;
    const int32_t end = std::min(start + count, shown.GetLength());
    // An advance depends on the preceding character as well, so the one before start is passed in
    // even though its own width is not counted.
    for (int32_t i = std::max(start, 0); i < end; ++i)
        width += font.GetUnitAdvance(i > 0 ? shown[i - 1] : 0, shown[i]);
    return width;
}

int32_t REdit::CaretOffset(const RFont& font, const RString& shown, int32_t start, int32_t count, bool lineEnd,
                           int32_t shadow) const
{
    const int32_t width = WidthOf(font, shown, start, count);
    const int32_t last = std::min(start + count, shown.GetLength()) - 1;
    // Inside a line, for an empty range or without a face the plain advance width is the answer;
    // only the last glyph of a line can need more room.
    if (!lineEnd || count <= 0 || last < std::max(start, 0) || !font.GetFace())
        return width;
    const uint16_t previous = last > 0 ? shown[last - 1] : 0;
    const uint32_t character = RFont::CharacterAt(previous, shown[last]);
    if (character == RFont::kNoCharacter || character < 32)
        return width;
    const RGlyph* glyph = font.GetFace()->GetGlyph(font.MapCode(character));
    if (!glyph->mask)
        return width;
    // The pen is where the last glyph began. With a width of 30 and a last advance of 6 it is 24;
    // a mask 7 wide, placed 1 to the right, with a shadow of 1 ends at 33, so the caret stands at
    // 33 instead of 30.
    const int32_t pen = width - font.GetUnitAdvance(previous, shown[last]);
    return std::max(width, pen + glyph->left + glyph->mask->GetWidth() + shadow);
}

// The whole characters from start (at most count) whose widths add up to no more than width.
int32_t REdit::FitWidth(const RFont& font, const RString& shown, int32_t start, int32_t count,
                        int32_t width) const
{
    int32_t used = 0;
    int32_t n = 0;
    const int32_t end = std::min(start + count, shown.GetLength());
    for (int32_t i = start; i < end; ++i, ++n) {
        used += font.GetUnitAdvance(i > 0 ? shown[i - 1] : 0, shown[i]);
        // Leaving here skips the increment of n, so the character that overflows is not counted.
        // Three advances of 5 in a width of 12 give 2; in a width of 15 they give 3.
        if (used > width)
            break;
    }
    return n;
}

// ---- Lines and scrolling

void REdit::BreakLines()
{
    if (!HasFlag(kMultiLine)) {
        UpdateScrollBars();
        return;
    }
    lines.clear();
    const RRect area = GetTextRect(ClientRect);
    // Rectangle edges are inclusive: left 0 and right 99 are 100 pixels.
    const int32_t width = area.right - area.left + 1;
    // The list stays empty here, and GetCursorLine then returns -1, which ScrollToCursor checks
    // for.
    if (width <= 0)
        return;
    const RFont& font = GetFont();
    const int32_t length = text.GetLength();
    if (length > 0) {
        if (HasFlag(kWrapLines)) {
            int32_t p = 0;
            int32_t rest = length;
            while (rest >= 1) {
                // A width too narrow for one character still takes one per line, so that breaking
                // always advances.
                const int32_t n = std::clamp(font.GetWrappedLength(text, width - 1, nullptr, p), 1, rest);
                const bool endsWithFeed = text[p + n - 1] == u'\n';
                const int32_t start = p;
                p += n;
                // A line feed at the very end opens an empty line for the cursor to stand on: "ab"
                // plus a feed gives {0,2} and {3,0}.
                if (n == rest && endsWithFeed) {
                    lines.push_back({start, n - 1});
                    lines.push_back({p, 0});
                    break;
                }
                lines.push_back({start, endsWithFeed ? n - 1 : n});
                rest -= n;
            }
        } else {
            widestLine = 0;
            int32_t start = 0;
            // The loop runs one step past the last character so that a final line without a line
            // feed is recorded too.
            for (int32_t i = 0; i <= length; ++i) {
                if (i == length || text[i] == u'\n') {
                    if (i == length && start == length && i > 0 && text[i - 1] != u'\n')
                        break;
                    lines.push_back({start, i - start});
                    widestLine = std::max(widestLine, WidthOf(font, text, start, i - start));
                    start = i + 1;
                }
            }
        }
    }
    // An empty text still has one line, which gives the cursor a place and keeps the upper bound
    // of the clamp below at 0 or more.
    if (lines.empty())
        lines.push_back({0, 0});
    firstVisibleLine = std::clamp(firstVisibleLine, 0, int32_t(lines.size()) - 1);
    // At least 1, since a font without a face has height 0 and the next line divides by it. Only
    // whole lines count: 50 pixels at height 14 show 3.
    const int32_t lineHeight = std::max(LineHeightOf(font), 1);
    visibleLines = (area.bottom - area.top + 1) / lineHeight;
    UpdateScrollBars();
}

void REdit::UpdateScrollBars()
{
    // The constructor creates both bars or neither, so testing one is enough.
    if (!verticalScrollBar)
        return;
    const REditHooks& hooks = GetEditHooks();
    if (!HasFlag(kMultiLine)) {
        verticalScrollBar->SetVisible(false);
        horizontalScrollBar->SetVisible(false);
        return;
    }
    const RRect area = GetTextRect(ClientRect);
    horizontalScrollBar->SetVisible(!HasFlag(kWrapLines));
    // The page is what fits, and the last position is the one where the page ends at the widest
    // line. With a widest line of 300 and 99 pixels of room, the page is 99 and the offset at most
    // 202.
    const int32_t hPage = std::max(std::min(widestLine + 1, area.right - area.left), 1);
    const int32_t hPosition = std::max(std::min(horizontalOffset, widestLine + 1 - hPage), 0);
    hooks.setScrollRange(*horizontalScrollBar, 0, widestLine, hPosition, hPage);
    // The bar has the last word on the position, so the edit takes over what it reports and the
    // two cannot drift apart.
    horizontalOffset = hooks.getScrollPosition(*horizontalScrollBar);
    verticalScrollBar->SetVisible(true);
    const int32_t count = std::max(int32_t(lines.size()), 1);
    const int32_t vPage = std::max(std::min(count, visibleLines), 1);
    // With 10 lines and 4 visible the first line is at most 6, so scrolling stops when the last
    // line reaches the bottom.
    const int32_t vPosition = std::max(std::min(firstVisibleLine, count - vPage), 0);
    hooks.setScrollRange(*verticalScrollBar, 0, count - 1, vPosition, vPage);
    firstVisibleLine = hooks.getScrollPosition(*verticalScrollBar);
}

// Connected to both bars, it reads both positions without asking which one moved. UpdateScrollBars
// does not lead back here, because the range hook sets a bar without its change event.
void REdit::OnScroll(const RControlPayload&)
{
    const REditHooks& hooks = GetEditHooks();
    firstVisibleLine = hooks.getScrollPosition(*verticalScrollBar);
    horizontalOffset = hooks.getScrollPosition(*horizontalScrollBar);
    Repaint();
}

void REdit::ScrollToCursor()
{
    if (!HasFlag(kMultiLine))
        return;
    const int32_t line = GetCursorLine();
    // Without lines (no usable width yet) there is no line record to scroll to.
    if (line < 0)
        return;
    if (line < firstVisibleLine || line >= firstVisibleLine + visibleLines) {
        firstVisibleLine = line < firstVisibleLine ? line : line - visibleLines + 1;
        UpdateScrollBars();
        Repaint();
    }
    if (HasFlag(kWrapLines))
        return;
    const RRect area = GetTextRect(ClientRect);
    const int32_t width = area.right - area.left + 1;
    // Measured from the start of the line, before scrolling, so it compares directly with the
    // offset. For x 250 and width 100 the offset becomes 151, which puts the cursor in the last
    // visible column.
    const int32_t x = WidthOf(GetFont(), text, lines[line].start, cursor - lines[line].start);
    int32_t offset = horizontalOffset;
    if (x < horizontalOffset)
        offset = std::max(x, 0);
    else if (x >= horizontalOffset + width)
        offset = std::max(x - width + 1, 0);
    if (offset != horizontalOffset) {
        horizontalOffset = offset;
        UpdateScrollBars();
        Repaint();
    }
}

int32_t REdit::PointToIndex(int32_t x, int32_t y)
{
    // For centred text no index is worked out from the point; the cursor's own position is
    // returned, so a click leaves it where it is.
    if (HasFlag(kCentreText))
        return cursor;
    const RRect area = GetTextRect(ClientRect);
    const RFont& font = GetFont();
    const RString shown = GetDisplayText();
    if (HasFlag(kMultiLine)) {
        if (lines.empty())
            return 0;
        const int32_t h = std::max(LineHeightOf(font), 1);
        const int32_t line =
            std::clamp((y + h * firstVisibleLine - area.top) / h, 0, int32_t(lines.size()) - 1);
        const int32_t d = std::max(x + horizontalOffset - area.left, 0);
        return lines[line].start + FitWidth(font, shown, lines[line].start, lines[line].length, d);
    }
    int32_t d = x - area.left;
    if (d >= 0)
        return horizontalOffset + FitWidth(font, shown, horizontalOffset, shown.GetLength(), d);
    // Left of the area the hidden characters are walked back until their widths cover the
    // distance. From offset 5, 12 pixels to the left with advances of 8 lead to index 3. When the
    // characters run out first the result is -1, which SetCursorPos holds to 0.
    int32_t index = horizontalOffset;
    while (d < 0 && index > 0) {
        --index;
        d += font.GetUnitAdvance(index > 0 ? shown[index - 1] : 0, shown[index]);
    }
    return index - (d < 0 ? 1 : 0);
}

// ---- Painting

void REdit::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    const RString shown = GetDisplayText();
    if (shown.IsEmpty())
        CollapseSelection();
    RFont& font = GetFont();
    RColor color;
    GetStyles().GetColor(color, textColorIndex, this, GetPaintState());
    // Without a selection these stay an empty range.
    int32_t first = 0, last = -1;
    const bool selected = HasSelection();
    if (selected)
        GetSelectionRange(first, last);
    const RRect area = GetTextRect(ClientRect);
    RRect previous;
    // The drawer's clip is saved here and put back at the end. The return for an empty
    // intersection comes before the clip is changed, so it has nothing to restore.
    drawer->GetClipRect(previous);
    const RRect clip = area.Intersected(previous);
    if (clip.IsEmpty())
        return;
    drawer->SetClipRect(clip);
    const uint8_t centre = HasFlag(kCentreText) ? 1 : 0;
    const bool showCaret = caretOn != 0 && !HasFlag(kReadOnly);
    const RPen pen{RColor::FromRGB(255, 255, 255), 1, DrawingMode::Invert};
    // The drawer's text shadow lies one pixel right of the glyphs (as AlignedTextOut draws it).
    const int32_t shadow = drawer->GetTextShadow() > 0 && font.GetFace() && font.GetFace()->GetLineHeight() >= 11 &&
                                   (color.alpha + 1) * drawer->GetTextShadow() >= 256
                               ? 1
                               : 0;
    const RColor white = RColor::FromRGB(255, 255, 255);
    // The hint needs both conditions: an empty edit that has the focus takes one of the branches
    // below and shows its caret instead.
    if (shown.IsEmpty() && !IsFocused()) {
        if (!hintText.IsEmpty()) {
            RRect box = area;
            drawer->AlignedTextOut(GetStyles().GetFont(2, this), box, hintText, uint8_t(0x18 | centre), color,
                                   DrawingMode::AlphaBlend);
        }
    } else if (HasFlag(kMultiLine)) {
        const int32_t h = std::max(LineHeightOf(font), 1);
        const int32_t left = area.left - horizontalOffset;
        const int32_t count = int32_t(lines.size());
        // The lines below the text area are cut by the clip; stop at the first one wholly below.
        for (int32_t i = firstVisibleLine, top = area.top; i < count && top <= clip.bottom; ++i, top += h) {
            const REditLine& line = lines[i];
            RRect box{left, top, std::max(area.right, left + widestLine), top + h - 1};
            drawer->AlignedTextOut(font, box, shown.Mid(line.start, line.length), uint8_t(0x10 | centre),
                                   color, DrawingMode::AlphaBlend);
            if (selected) {
                // The selection is cut down to this line, in indices relative to its start.
                // Selection 4 to 9 on line {6,5} gives 0 to 3; a line outside the selection ends
                // with b below a and gets no mark.
                const int32_t a = std::max(first - line.start, 0);
                const int32_t b = std::min(last - line.start, line.length - 1);
                if (b >= a) {
                    const int32_t x = left + WidthOf(font, shown, line.start, a);
                    RRect mark{x, top, x + WidthOf(font, shown, line.start + a, b - a + 1) - 1, top + h - 1};
                    // Inverting acts on the pixels already there, so the mark has to follow the
                    // text.
                    drawer->FillRectangle(mark, white, DrawingMode::Invert);
                }
            }
            const int32_t o = cursor - line.start;
            if (showCaret && o >= 0 && (o <= line.length || i == count - 1)) {
                const int32_t x = left + CaretOffset(font, shown, line.start, o, o >= line.length, shadow);
                drawer->Line({x, top}, {x, top + h - 1}, pen);
            }
        }
    } else {
        const int32_t l = area.left, r = area.right;
        const int32_t length = shown.GetLength();
        // Painting also settles the sideways scroll, which PointToIndex later relies on. Text that
        // fits starts at 0, a cursor left of the view becomes the first character, and otherwise
        // the view advances one character at a time until the cursor fits.
        if (WidthOf(font, shown, 0, length) < r - l)
            horizontalOffset = 0;
        else if (cursor < horizontalOffset)
            horizontalOffset = std::max(cursor, 0);
        else
            while (horizontalOffset < length &&
                   WidthOf(font, shown, horizontalOffset, cursor - horizontalOffset) > r - l)
                ++horizontalOffset;
        RRect box = area;
        const RString visible = shown.Mid(horizontalOffset, length - horizontalOffset);
        drawer->AlignedTextOut(font, box, visible, uint8_t(0x18 | centre), color, DrawingMode::AlphaBlend);
        if (selected && last >= horizontalOffset) {
            // The indices are shifted because visible begins at the offset: selection 2 to 6 with
            // offset 4 marks 0 to 2. A selection that ends before the offset was ruled out above.
            const int32_t a = std::max(first - horizontalOffset, 0);
            const int32_t b = last - horizontalOffset;
            const int32_t x = l + WidthOf(font, visible, 0, a);
            RRect mark{x, area.top, x + WidthOf(font, visible, a, b - a + 1) - 1, area.bottom};
            drawer->FillRectangle(mark, white, DrawingMode::Invert);
        }
        if (showCaret) {
            const int32_t x = l + CaretOffset(font, visible, 0, cursor - horizontalOffset,
                                              cursor >= length, shadow);
            drawer->Line({x, area.top}, {x, area.bottom}, pen);
        }
    }
    drawer->SetClipRect(previous);
}
