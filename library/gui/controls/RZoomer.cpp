/*
 * Keeps a view, stored as a start and a length in doubles, in step with an integer scroll bar and
 * its buttons. Clicks, bar moves, direct calls and stored attributes write viewPosition and
 * viewPageSize unclamped, then call UpdateScrollBar, which limits both, sets the bar and enables
 * the buttons. The orientation has to be known before the bar and buttons are created, as they
 * take it only then.
 */
#include "gui/controls/RZoomer.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/RDragValueControl.h"
#include "gui/window/RLayout.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"

using namespace RXmlAttributes;

namespace {

constexpr int32_t kIconLock = 61, kIconZoomIn = 82, kIconZoomOut = 83, kIconZoomDefault = 84;
// Disappears in rounding next to ordinary values: 0.1 + kTiny is still 0.1, so comparisons using
// it act as plain strict ones unless the other operand is close to zero.
constexpr double kTiny = 2.3e-308;

const char* const kZoomerHelp[] = {
    "<control><img icon=zoomin> Plus button</control> zooms-in.",
    "<control><img icon=zoomout> Minus button</control> zooms-out.",
    "<control><img icon=zoomdefault> Zoom default button</control> zooms to the default ratio, which "
    "typically "
    "means full zoom-out.",
    "<control><img icon=lock> Lock button</control> locks the zoom ratio.",
};

// Truncates toward zero inside the int32 range (a range given backwards maps far outside it).
int32_t TruncateToInt32(double value)
{
    // NaN would pass through clamp unchanged, and converting NaN or a value outside int32 to an
    // integer is undefined.
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

}  // namespace

RZoomer::RZoomer(RControl* parent, const RString& name) : RControl(parent, name)
{
    ControlType = 0;
    Set(TabStop, false);
    viewPosition.Write(0.0);
    viewPageSize.Write(1.0);
    locked.Write(false);
}

RZoomer::RZoomer(RControl* parent, const RString& name, int32_t orientation, double newRangeMin,
                 double newRangeMax, int32_t buttons, double newMinPageSize)
    : RControl(parent, name), rangeMin(newRangeMin), rangeMax(newRangeMax), minPageSize(newMinPageSize)
{
    ControlType = 0;
    Set(TabStop, false);
    horizontal = orientation == 1;
    viewPosition.Write(rangeMin);
    viewPageSize.Write(rangeMax - rangeMin);
    locked.Write(false);
    CreateScrollBar();
    CreateButtons(buttons);
    UpdateScrollBar(false);
}

RZoomer::~RZoomer() = default;

void RZoomer::CreateScrollBar()
{
    if (scrollBar)
        return;
    scrollBar = new RScrollBar(this, RString("ScrollBar"), horizontal ? 1 : 2, 0, 100, 0, 10);
    SetClientControl(scrollBar);
    scrollBar->ChangeEvent.Connect(this, &RZoomer::OnScrollBarChange);
}

void RZoomer::CreateButtons(int32_t buttons)
{
    if ((buttons & kZoomDefaultButton) && !zoomDefaultButton)
        zoomDefaultButton = AddButton("ZoomDefault", kIconZoomDefault, &RZoomer::OnZoomDefaultClick);
    if ((buttons & kZoomOutButton) && !zoomOutButton)
        zoomOutButton = AddButton("ZoomOut", kIconZoomOut, &RZoomer::OnZoomOutClick);
    if ((buttons & kZoomInButton) && !zoomInButton)
        zoomInButton = AddButton("ZoomIn", kIconZoomIn, &RZoomer::OnZoomInClick);
    if ((buttons & kZoomLockButton) && !zoomLockButton) {
        zoomLockButton = AddButton("ZoomLock", kIconLock, &RZoomer::OnZoomLockClick);
        zoomLockButton->switchable = true;
        // The button's state and locked become one stored value, so OnZoomLockClick has nothing to
        // copy.
        zoomLockButton->switched.Bind(locked.GetPointer());
        RContentRef alternate = RContentRef::FromIcon(kIconLock);
        alternate.Write().maskColor = 2;
        zoomLockButton->SetAlternateCaption(alternate);
    }
}

RButton* RZoomer::AddButton(const char* name, int32_t icon, void (RZoomer::*handler)(const RControlPayload&))
{
    RContentRef caption = RContentRef::FromIcon(icon);
    RControlContent& content = caption.Write();
    if (horizontal)
        content.SetBorders(4, 0);
    else
        content.SetBorders(0, 4);
    RButton* button = new RButton(this, RString(name), caption);
    button->ControlType = 1;
    button->Set(TabStop, false);
    button->Set(UseParentHelp, true);
    button->clickEvent.Connect(this, handler);
    RSideLayout* side = new RSideLayout(this, horizontal ? 1 : 3);
    side->AddItem(button);
    return button;
}

void RZoomer::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    const RAttributeNode* vertical = element.FindAttribute("vertical");
    // A missing attribute counts as vertical; horizontal needs an explicit false value, whatever
    // was set before.
    horizontal = vertical && !vertical->GetValue().GetBool();
    rangeMin = ReadReal(element, "mmin", rangeMin);
    rangeMax = ReadReal(element, "mmax", rangeMax);
    minPageSize = ReadReal(element, "minpagesize", minPageSize);
    if (element.FindAttribute("pagesize"))
        viewPageSize.Write(ReadReal(element, "pagesize", 0.0));
    if (element.FindAttribute("position"))
        viewPosition.Write(ReadReal(element, "position", 0.0));
    CreateScrollBar();
    CreateButtons(kZoomInButton | kZoomOutButton | kZoomDefaultButton | kZoomLockButton);
    UpdateScrollBar(false);
}

void RZoomer::SetRange(double newRangeMin, double newRangeMax, double position, double pageSize, bool dovi)
{
    rangeMin = newRangeMin;
    rangeMax = newRangeMax;
    viewPosition.Write(position);
    viewPageSize.Write(pageSize);
    UpdateScrollBar(dovi);
}

// The refresh clamps the newly bound position against the current page, so bind the page size
// first: with range 0 .. 1 and page 1, a bound position of 0.5 is pushed to 0.
void RZoomer::BindPosition(const RBindable<double>& other, bool dovi)
{
    if (viewPosition.BindTo(other))
        UpdateScrollBar(dovi);
}

void RZoomer::BindPageSize(const RBindable<double>& other, bool dovi)
{
    if (viewPageSize.BindTo(other))
        UpdateScrollBar(dovi);
}

void RZoomer::BindLock(const RBindable<bool>& other, bool dovi)
{
    if (!locked.BindTo(other))
        return;
    UpdateScrollBar(dovi);
    // BindTo can move locked to other storage while the button still points at the old one;
    // without a new binding the two would drift apart.
    if (zoomLockButton && zoomLockButton->switched.GetPointer() != locked.GetPointer()) {
        zoomLockButton->switched.Bind(locked.GetPointer());
        zoomLockButton->Invalidate();
    }
}

void RZoomer::UpdateScrollBar(bool dovi)
{
    const double range = rangeMax - rangeMin;
    // The outer max lets minPageSize win over a smaller range, in which case the position below
    // ends at rangeMin.
    const double page = std::max(std::min(range, viewPageSize.Get()), minPageSize);
    viewPageSize.Write(page);
    // Needs the page already clamped: range 0 .. 1, page 0.25 and position 0.9 give 0.75.
    viewPosition.Write(std::max(std::min(rangeMax - page, viewPosition.Get()), rangeMin));
    const double t = std::abs(range) >= 1e-10 ? kBarMaximum / range : double(kBarMaximum);
    // Rounded to the nearest bar unit, at least 1: a page of 0.25 in range 0 .. 1 is 268435455.75
    // units and becomes 268435456.
    const double scaledPage = std::floor(std::max(page * t, 1.0) + 0.5);
    const int64_t integerPage =
        std::isnan(scaledPage) ? 1 : int64_t(std::clamp(scaledPage, 1.0, double(kBarMaximum) + 1.0));
    int64_t integerPosition = TruncateToInt32((viewPosition.Get() - rangeMin) * t);
    integerPosition =
        std::max<int64_t>(std::min<int64_t>(integerPosition, (int64_t(kBarMaximum) + 1) - integerPage), 0);
    if (scrollBar) {
        scrollBar->minimum = 0;
        scrollBar->maximum = kBarMaximum;
        scrollBar->pageSize = int32_t(std::min<int64_t>(integerPage, INT32_MAX));
        scrollBar->position = int32_t(integerPosition);
        const bool enabled = integerPage <= kBarMaximum;
        if (scrollBar->autoHide)
            scrollBar->SetVisible(enabled);
        else
            scrollBar->SetEnabled(enabled);
        scrollBar->Invalidate();
    }
    const bool free = !locked.Get();
    const double current = viewPageSize.Get();
    if (zoomInButton)
        zoomInButton->SetEnabled(current > minPageSize + kTiny && free);
    const bool canGrow = current < (rangeMax - kTiny) - rangeMin && free;
    if (zoomOutButton)
        zoomOutButton->SetEnabled(canGrow);
    if (zoomDefaultButton)
        zoomDefaultButton->SetEnabled(canGrow);
    // Comes last so that handlers see the clamped view and the updated controls.
    if (dovi)
        ExecuteOnChange();
}

void RZoomer::OnScrollBarChange(const RControlPayload&)
{
    // Inverse of the scale in UpdateScrollBar: bar position 536870912 in range 20 .. 120 gives
    // about 70.
    viewPosition.Write(scrollBar->GetPosition() * (1.0 / kBarMaximum) * (rangeMax - rangeMin) + rangeMin);
    UpdateScrollBar(true);
}

// Runs the handlers before returning, which ZoomIn and ZoomOut rely on when they read the page
// size again.
void RZoomer::FireRequest(REvent<RControlPayload>& event)
{
    RControlPayload payload;
    payload.control = this;
    event.ExecuteImmediately(payload);
}

void RZoomer::ZoomIn(bool dovi, bool force)
{
    if (locked.Get() && !force)
        return;
    const double p = viewPosition.Get(), s = viewPageSize.Get();
    if (externalZoom) {
        if (dovi)
            FireRequest(OnZoomInRequest);
        // s is the page from before the request, so half the difference recentres whatever page
        // the handler wrote; a position written by the handler is replaced.
        viewPosition.Write(p + (s - viewPageSize.Get()) / 2);
    } else {
        // Shifting by half of the lost length keeps the centre: position 0.2 and page 0.5 become
        // 0.25 and 0.4, both centred on 0.45.
        viewPosition.Write(p + (0.5 - zoomFactor / 2) * s);
        viewPageSize.Write(s * zoomFactor);
    }
    UpdateScrollBar(dovi);
}

void RZoomer::ZoomOut(bool dovi, bool force)
{
    if (locked.Get() && !force)
        return;
    const double p = viewPosition.Get(), s = viewPageSize.Get();
    if (externalZoom) {
        if (dovi)
            FireRequest(OnZoomOutRequest);
        viewPosition.Write(p + (s - viewPageSize.Get()) / 2);
    } else {
        const double grown = s / zoomFactor;
        viewPageSize.Write(grown);
        // Uses the grown page, which reverses ZoomIn: 0.25 and 0.4 go back to 0.2 and 0.5. Near an
        // end of the range UpdateScrollBar then shifts the view inside.
        viewPosition.Write(p - 0.5 * (1 - zoomFactor) * grown);
    }
    UpdateScrollBar(dovi);
}

void RZoomer::ZoomInAt(double anchor, bool dovi, bool force)
{
    if (locked.Get() && !force)
        return;
    if (externalZoom) {
        if (dovi)
            FireRequest(OnZoomInRequest);
        return;
    }
    // Scales the distance to the anchor along with the page: position 0.2, page 0.5 and anchor 0.3
    // give 0.22 and 0.4, with the anchor a fifth into the view both times.
    viewPosition.Write((viewPosition.Get() - anchor) * zoomFactor + anchor);
    viewPageSize.Write(viewPageSize.Get() * zoomFactor);
    UpdateScrollBar(dovi);
}

void RZoomer::ZoomOutAt(double anchor, bool dovi, bool force)
{
    if (locked.Get() && !force)
        return;
    if (externalZoom) {
        if (dovi)
            FireRequest(OnZoomOutRequest);
        return;
    }
    viewPageSize.Write(viewPageSize.Get() / zoomFactor);
    viewPosition.Write((viewPosition.Get() - anchor) / zoomFactor + anchor);
    UpdateScrollBar(dovi);
}

// Ignores both the lock and externalZoom, so a caller that must respect the lock has to test it
// first, as OnZoomDefaultClick does.
void RZoomer::ZoomDefault(bool dovi)
{
    viewPageSize.Write(rangeMax - rangeMin);
    viewPosition.Write(rangeMin);
    UpdateScrollBar(dovi);
}

void RZoomer::Scroll(int32_t notches, bool dovi)
{
    if (!scrollBar)
        return;
    // Widened first because the absolute value of INT32_MIN does not fit an int32.
    const int64_t steps = std::abs(int64_t(notches));
    for (int64_t i = 0; i < steps; ++i) {
        const int64_t step = scrollBar->GetStep();
        const int64_t wanted = int64_t(scrollBar->GetPosition()) + (notches < 0 ? step : -step);
        // Stops at the first call that returns false, so a huge notch count does not keep looping.
        if (!scrollBar->SetPosition(int32_t(std::clamp<int64_t>(wanted, INT32_MIN, INT32_MAX)), dovi))
            break;
    }
}

void RZoomer::OnZoomInClick(const RControlPayload&)
{
    if (!locked.Get())
        ZoomIn(true, false);
}

void RZoomer::OnZoomOutClick(const RControlPayload&)
{
    if (!locked.Get())
        ZoomOut(true, false);
}

void RZoomer::OnZoomDefaultClick(const RControlPayload&)
{
    if (!locked.Get())
        ZoomDefault(true);
}

// The switch state already lives in locked; the enabled state of the zoom buttons has to follow,
// and no change event is requested.
void RZoomer::OnZoomLockClick(const RControlPayload&)
{
    UpdateScrollBar(false);
}

void RZoomer::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    // The last argument has to match the number of entries in kZoomerHelp.
    AddControlHelp(element, "Zoomer",
                   "Zoomer provides a simple way to zoom and move in an enlargeable view. ", kZoomerHelp, 4);
}

bool RZoomer::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    WriteReal(element, "mmin", rangeMin);
    WriteReal(element, "mmax", rangeMax);
    WriteReal(element, "pos", viewPosition.Get());
    WriteReal(element, "pagesize", viewPageSize.Get());
    return true;
}

void RZoomer::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    viewPageSize.Write(ReadReal(element, "pagesize", viewPageSize.Get()));
    viewPosition.Write(ReadReal(element, "pos", viewPosition.Get()));
    rangeMax = ReadReal(element, "mmax", rangeMax);
    rangeMin = ReadReal(element, "mmin", rangeMin);
    // Clamping waits until all four values are read; a saved position of 5 in range 0 .. 10 would
    // be cut by a range of 0 .. 1 still in place.
    UpdateScrollBar(false);
}
