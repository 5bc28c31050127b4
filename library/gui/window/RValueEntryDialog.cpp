#include "gui/window/RValueEntryDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/RCurrentTempo.h"
#include "core/RValueFormatting.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RFont.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"

namespace {

// Attachment of the octave buttons: tag 0, a value slot holding the direction.
constexpr uint32_t kStepTag = 0;
constexpr int32_t kValueAttachment = 1;

RString Text(const char* literal)
{
    return RString::Literal(literal);
}

// Notes per whole note of the plain length of each group of three.
constexpr double kNotesPerWhole[13] = {128, 64, 32, 16, 8, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625, 0.03125};

}  // namespace

// ---- RPiano

RPiano::RPiano(RControl* parent, const RString& id) : RControl(parent, id) {}

void RPiano::SelectNote(int32_t note, bool)
{
    const int32_t clamped = std::clamp(note, 0, 127);
    if (clamped != selectedNote) {
        selectedNote = clamped;
        Invalidate();
    }
}

void RPiano::PressKey(int32_t note)
{
    SelectNote(note, false);
    RControlPayload payload;
    payload.control = this;
    ClickEvent.ExecuteImmediately(payload);
}

// ---- RSelector

RSelector::RSelector(RControl* parent, const RString& id, std::vector<RString> items, int32_t index)
    : RControl(parent, id), items(std::move(items)), index(index)
{
    cells.assign(this->items.size(), RRect{0, 0, -1, -1});
}

RSelector::~RSelector()
{
    if (ownsSource)
        delete source;
}

void RSelector::SetSource(RSelectorSource* newSource, bool owned)
{
    if (ownsSource && source != newSource)
        delete source;
    source = newSource;
    ownsSource = owned && newSource;
    if (source) {
        const int32_t count = std::max(source->GetItemCount(), 0);
        items.clear();
        items.reserve(count);
        for (int32_t i = 0; i < count; ++i)
            items.push_back(source->GetItemText(i));
        cells.assign(items.size(), RRect{0, 0, -1, -1});
        if (index >= count)
            index = -1;
    }
    Relayout();
}

void RSelector::AddItem(const RString& text)
{
    items.push_back(text);
    cells.push_back(RRect{0, 0, -1, -1});
}

RContentRef RSelector::GetEmptyValueContent()
{
    return RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
}

void RSelector::Store(int32_t newIndex)
{
    index = newIndex;
    if (boundIndex)
        *boundIndex = newIndex;
}

void RSelector::Select(int32_t newIndex)
{
    if (newIndex < -1 || newIndex >= int32_t(items.size()) || newIndex == index)
        return;
    Store(newIndex);
    Invalidate();
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.ExecuteImmediately(payload);
}

void RSelector::SetSelection(int32_t newIndex, bool notify)
{
    if (!(Options & kUnclamped))
        newIndex = items.empty() ? 0 : std::clamp(newIndex, 0, int32_t(items.size()) - 1);
    if (newIndex == index)
        return;
    Store(newIndex);
    Relayout();
    Invalidate();
    if (notify) {
        RControlPayload payload;
        payload.control = this;
        ChangeEvent.ExecuteImmediately(payload);
    }
}

void RSelector::BindIndex(int32_t* variable)
{
    boundIndex = variable;
    if (!variable)
        return;
    index = *variable >= 0 && *variable < int32_t(items.size()) ? *variable : -1;
    Invalidate();
}

int32_t RSelector::ItemAt(RPoint point) const
{
    for (size_t i = 0; i < cells.size(); ++i) {
        const RRect& c = cells[i];
        if (c.right >= c.left && point.x >= c.left && point.x <= c.right && point.y >= c.top &&
            point.y <= c.bottom)
            return int32_t(i);
    }
    return -1;
}

void RSelector::Layout()
{
    RControl::Layout();
    const int32_t n = int32_t(items.size());
    cells.assign(items.size(), RRect{0, 0, -1, -1});
    if (n == 0)
        return;
    const RRect area = ClientRect;
    const int32_t c = (Options & kVertical) ? std::max(Columns, 1) : n;
    const int32_t r = (n + c - 1) / c;
    const int64_t w = int64_t(area.right) - area.left + 1, h = int64_t(area.bottom) - area.top + 1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t col = k % c, row = k / c;
        cells[size_t(k)] =
            RRect{area.left + int32_t(w * col / c), area.top + int32_t(h * row / r),
                  area.left + int32_t(w * (col + 1) / c) - 1, area.top + int32_t(h * (row + 1) / r) - 1};
    }
}

void RSelector::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    const int32_t n = int32_t(items.size());
    if (n == 0) {
        width = GetStyles().ScaleX(16);
        height = GetStyles().ScaleY(16);
        return;
    }
    RFont& font = GetStyles().GetFont(FontNumber, this);
    int32_t w = 0;
    for (const RString& item : items)
        w = std::max(w, font.GetTextWidth(item));
    const int32_t h = (font.GetFace() ? font.GetFace()->GetLineHeight() : 0) + ItemMargin;
    w += ItemMargin;
    if (Options & kVertical) {
        const int32_t c = std::max(Columns, 1);
        width = c * w;
        height = h * ((n + c - 1) / c);
    } else {
        width = n * w;
        height = h;
    }
}

int32_t RSelector::GetResizability()
{
    return (Options & kVertical) ? 3 : RControl::GetResizability();
}

void RSelector::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    RColor text;
    drawer->GetStyleColor(text, 1);
    RFont& font = GetStyles().GetFont(FontNumber, this);
    for (size_t i = 0; i < items.size(); ++i) {
        RRect cell = cells[i];
        if (cell.right < cell.left || cell.bottom < cell.top)
            continue;
        if (int32_t(i) == index || int32_t(i) == hoverItem) {
            RColor fill = text;
            fill.alpha = uint8_t((fill.alpha + 1) * (int32_t(i) == index ? 100 : 30) / 256);
            drawer->FillRectangle(cell, fill, DrawingMode::AlphaBlend);
        }
        drawer->AlignedTextOut(font, cell, items[i], 25, text, DrawingMode::AlphaBlend);
    }
}

int32_t RSelector::HandleEvent(RControlEvent& event)
{
    const RPoint at{event.x - WindowPosition.x, event.y - WindowPosition.y};
    switch (event.type) {
        case kLeftPress: {
            const int32_t hit = ItemAt(at);
            if (hit >= 0)
                SetSelection(hit, true);
            break;
        }
        case kMouseMove: {
            const int32_t hit = ItemAt(at);
            if (hit != hoverItem) {
                hoverItem = hit;
                Invalidate();
            }
            return 1;
        }
        case kMouseLeave:
            if (hoverItem != -1) {
                hoverItem = -1;
                Invalidate();
            }
            break;
        case kKeyDown:
            if (event.key == 39) {
                if (index + 1 < int32_t(items.size()))
                    SetSelection(index + 1, true);
                return 1;
            }
            if (event.key == 37) {
                if (index > 0)
                    SetSelection(index - 1, true);
                return 1;
            }
            break;
        case kKeyUp:
            if (event.key == 37 || event.key == 39)
                return 1;
            break;
        default:
            break;
    }
    return RControl::HandleEvent(event);
}

void RSelector::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    for (RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
        if (CompareFolded(RTextRef(child->GetName()), RTextRef("item")) == 0)
            AddItem(child->GetValue().GetString());
}

bool RSelector::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    RVariant v;
    v.SetInt32(index);
    element.SetAttribute("selected", v);
    return true;
}

void RSelector::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    const RAttributeNode* node = element.FindAttribute("selected");
    if (!node)
        return;
    const int32_t stored =
        items.empty() ? 0 : std::clamp(node->GetValue().GetInt32(), 0, int32_t(items.size()) - 1);
    if (stored != index) {
        Store(stored);
        Relayout();
    }
}

// ---- RValueEntryDialog

RValueEntryDialog::RValueEntryDialog()
    : field(new REdit(this, Text("Edit"))), extra(new RControl(this, Text("Extra")))
{
}

RValueEntryDialog::RValueEntryDialog(const RString& text) : RValueEntryDialog()
{
    field->SetText(text);
}

void RValueEntryDialog::ShowNextTo(RControl* anchor, const RString& caption)
{
    if (!anchor)
        return;
    Context = anchor->Context;
    if (Layouts.empty()) {
        RSideLayout* rows = new RSideLayout(this, 2);
        field->MinimalClientSize = {std::max(field->MinimalClientSize.x, 160),
                                    std::max(field->MinimalClientSize.y, 20)};
        rows->AddItem(field);
        rows->AddItem(extra);
    }
    if (!RWindows::Get().GetWindowService())
        return;
    InitWindow(anchor, caption, false, {0, 0}, {180, 40}, false);
    Set(AutoSaveState, false);
    Set(Visible, true);
    PlaceNextTo(anchor, true);
    RelayoutWindow();
    ShowModeless();
    field->SetFocus();
}

void RValueEntryDialog::Accept()
{
    RValueEntryPayload payload;
    payload.control = this;
    payload.text = field->GetText();
    AcceptEvent.ExecuteImmediately(payload);
    if (Has(HasNativeWindow))
        EndModal(1);
}

int32_t RValueEntryDialog::HandleWindowEvent(RControlEvent& event)
{
    if (event.type == kKeyDown && event.key == 13) {
        Accept();
        return 1;
    }
    if (event.type == kKeyUp && event.key == 13)
        return 1;
    return RControl::HandleWindowEvent(event);
}

void RValueEntryDialog::AddSyncPicker()
{
    new RTempoSyncPanel(*this);
}

void RValueEntryDialog::AddNotePicker(double minimumHertz, double maximumHertz)
{
    if (maximumHertz > 20.0 && minimumHertz < 20000.0)
        new RFrequencyNotePanel(*this);
}

void RValueEntryDialog::AddNoteNumberPicker()
{
    new RNotePanel(*this);
}

RControl* RValueEntryDialog::GetEntryPanel() const
{
    for (RControl* child : extra->Children)
        if (dynamic_cast<RValueEntryPanel*>(child))
            return child;
    return nullptr;
}

// ---- Panels chosen by the unit of a value text

namespace {

// The leading integer of a text: an optional "-" and decimal digits (held below 10^9); 0 when
// there is none.
int64_t LeadingInteger(const RString& text)
{
    int32_t i = 0;
    const int32_t length = text.GetLength();
    while (i < length && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const bool negative = i < length && text[i] == u'-';
    if (negative)
        ++i;
    int64_t value = 0;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), 1000000000);
    return negative ? -value : value;
}

}  // namespace

void OpenEntryPanelByUnit(const RString& valueText, RValueEntryDialog& dialog)
{
    const int32_t space = valueText.FindLastChar(u' ');
    if (space < 0)
        return;
    const int32_t unitLength = valueText.GetLength() - space - 1;
    auto unitIs = [&](const char* unit, int32_t length) {
        return unitLength == length && valueText.CompareRangeNoCase(space + 1, Text(unit), 0, length) == 0;
    };
    if (unitIs("ms", 2)) {
        if (valueText.GetLength() > 3)
            dialog.AddSyncPicker();
    } else if (unitIs("khz", 3) || (unitIs("hz", 2) && LeadingInteger(valueText) > 19)) {
        dialog.AddNotePicker(20.0, 20000.0);
    }
}

// ---- RValueEntryPanel

RValueEntryPanel::RValueEntryPanel(RValueEntryDialog& dialog)
    : RControl(dialog.GetExtraPanel(), Text("NoteToFrequency")), dialog(dialog)
{
    Set(TabStop, false);
    Set(CursorFromParent, true);
    Set(UseParentHelp, true);
    Set(HelpRoot, true);
    ControlType = 0;
}

void RValueEntryPanel::CollapseChanged(bool)
{
    // The window re-measures itself when its pending change arrives.
    if (Window) {
        RControlPayload payload;
        payload.control = Window;
        Window->ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    }
}

void RValueEntryPanel::Place()
{
    RControl* panel = dialog.GetExtraPanel();
    RSideLayout* side = new RSideLayout(panel, 2);
    panel->AddLayout(side);
    side->AddItem(this);
    dialog.Relayout();
}

// ---- RFrequencyNotePanel

RFrequencyNotePanel::RFrequencyNotePanel(RValueEntryDialog& dialog) : RValueEntryPanel(dialog)
{
    piano = new RPiano(this, Text("Piano"));
    SetClientControl(piano);
    piano->ClickEvent.Connect(this, &RFrequencyNotePanel::PianoKeyToFrequency);
    SelectFieldNote();

    Place();
    RControl* panel = dialog.GetExtraPanel();
    panel->AddLayout(new RSideLayout(panel, 2));

    octaveDown = new RControl(panel, Text("Octave down"));
    octaveUp = new RControl(panel, Text("Octave up"));
    const struct {
        RControl* button;
        intptr_t step;
    } buttons[] = {{octaveDown, -1}, {octaveUp, 1}};
    for (const auto& b : buttons) {
        b.button->CaptionText = b.button->Id;
        b.button->AttachRaw(kStepTag, kValueAttachment, reinterpret_cast<void*>(b.step));
        panel->Layouts.back()->AddItem(b.button);
        b.button->ClickEvent.Connect(this, &RFrequencyNotePanel::OctaveStep);
    }
    dialog.Relayout();
}

double RFrequencyNotePanel::ReadFrequency() const
{
    const RString text = dialog.GetField()->GetText();
    double f = text.ToDouble();
    if (text.FindNoCase(Text("kHz")) >= 0)
        f *= 1000.0;
    // A NaN text reads as the lower end, like any other out-of-range number.
    return std::isnan(f) ? 0.00001 : std::clamp(f, 0.00001, 20000.0);
}

void RFrequencyNotePanel::SetTuning(double hertz)
{
    if (std::isfinite(hertz))
        tuning = std::clamp(hertz, 400.0, 480.0);
}

void RFrequencyNotePanel::SelectFieldNote()
{
    const double note = std::rint(std::log(ReadFrequency() / tuning) * 17.31234049066756 + 69.0);
    piano->SelectNote(int32_t(std::clamp(note, 0.0, 127.0)), true);
    piano->options |= RPiano::kFollowSelection;
    piano->Set(EnableSaveState, false);
}

void RFrequencyNotePanel::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    SelectFieldNote();
}

void RFrequencyNotePanel::PianoKeyToFrequency(const RControlPayload&)
{
    const double f = std::exp2((piano->GetSelectedNote() - 69) / 12.0) * tuning;
    SetFieldText(RString::FromDouble(f, 4));
}

void RFrequencyNotePanel::OctaveStep(const RControlPayload& payload)
{
    if (!payload.control)
        return;
    const intptr_t step = reinterpret_cast<intptr_t>(payload.control->FindAttachment(kStepTag));
    const double factor = step < 1 ? 0.5 : 2.0;
    SetFieldText(RString::FromDouble(ReadFrequency() * factor, 4));
}

// ---- RTempoSyncPanel

const std::vector<RString>& RTempoSyncPanel::GetNoteLengthNames()
{
    static const std::vector<RString> names = [] {
        static const char* const kLengths[13] = {"1/128", "1/64", "1/32", "1/16", "1/8", "1/4", "1/2",
                                                 "1",     "2",    "4",    "8",    "16",  "32"};
        std::vector<RString> list;
        for (const char* length : kLengths) {
            const RString plain = RString::Literal(length);
            list.push_back(plain + Text(" T"));
            list.push_back(plain);
            list.push_back(plain + Text(" D"));
        }
        return list;
    }();
    return names;
}

RTempoSyncPanel::RTempoSyncPanel(RValueEntryDialog& dialog) : RValueEntryPanel(dialog)
{
    AddLayout(new RSideLayout(this, 2));
    selector = new RSelector(this, Text("Sync"), GetNoteLengthNames(), kDefaultLength);
    selector->CaptionText = Text("Sync");
    Layouts.back()->AddItem(selector);
    selector->ChangeEvent.Connect(this, &RTempoSyncPanel::SyncChanged);

    tapButton = new RControl(this, Text("Tap"));
    tapButton->CaptionText = Text("Tap");
    tapButton->LayoutRatio.x = 0;
    tapButton->MinimalClientSize.x = 150;
    tapButton->FontNumber = 4;
    Layouts.back()->AddItem(tapButton);
    tapButton->ClickEvent.Connect(this, &RTempoSyncPanel::TapClicked);

    Place();
}

void RTempoSyncPanel::SyncChanged(const RControlPayload&)
{
    const double tempo = CurrentTempo.load(std::memory_order_relaxed);
    const int32_t index = selector->GetIndex();
    // Without a tempo (0, or none from the host) there is no length to enter.
    if (!(tempo > 0.0) || index < 0 || index >= int32_t(GetNoteLengthNames().size()))
        return;
    double c = kNotesPerWhole[index / 3];
    if (index % 3 == 0)
        c *= 1.5;
    else if (index % 3 == 2)
        c *= 2.0 / 3.0;
    SetFieldText(RString::FromDouble(240000.0 / (c * tempo), 4));
}

void RTempoSyncPanel::Tap()
{
    const uint32_t now = uint32_t(RPlatform::GetMillisecondClock());
    const uint32_t d = now >= lastTap ? now - lastTap : lastTap - now;
    if (d > 2000) {
        firstTap = now;
        tapCount = 0;
        lastTap = now;
        return;
    }
    if (d > 9)
        ++tapCount;
    lastTap = now;
    if (tapCount >= 1)
        SetFieldText(RString::FromInteger((now - firstTap) / uint32_t(tapCount)) + Text(" ms"));
}

// ---- RNotePanel

RNotePanel::RNotePanel(RValueEntryDialog& dialog) : RValueEntryPanel(dialog)
{
    piano = new RPiano(this, Text("Piano"));
    SetClientControl(piano);
    piano->ClickEvent.Connect(this, &RNotePanel::NoteEntered);
    SelectNoteFromField();
    Place();
}

void RNotePanel::SelectNoteFromField()
{
    const int64_t note = LeadingInteger(dialog.GetField()->GetText());
    piano->SelectNote(int32_t(std::clamp<int64_t>(note, 0, 127)), true);
    piano->options |= RPiano::kFollowSelection;
    piano->Set(EnableSaveState, false);
}

void RNotePanel::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    SelectNoteFromField();
}

void RNotePanel::NoteEntered(const RControlPayload&)
{
    const int32_t note = piano->GetSelectedNote();
    SetFieldText(RString::FromInteger(note) + Text(" (") + FormatNoteName(note) + Text(")"));
}
