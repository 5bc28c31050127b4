/*
 * Scrolls a client panel by turning bar positions into negative client offsets. A bar's change
 * event reaches ScrollChanged, which requests a layout; Layout then has LayoutAxis refresh each
 * bar's range and take the client's offset and extent from it. The bars are the only store of the
 * scroll position. The second constructor puts a wrapping text into the client, and for it the
 * horizontal axis has to be settled before the vertical one.
 */
#include "gui/controls/RScrollerContainer.h"

#include <algorithm>
#include <cmath>

#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

RScrollerContainer::RScrollerContainer(RControl* parent, const RString& name, uint8_t directions,
                                       int32_t styleElementType)
    : RControl(parent, name), Directions(directions)
{
    ControlType = styleElementType;
    // The client is scrolled, never a reason for the container to grow.
    Set(ChildrenExtendMinimalSize, false);
    RCornerLayout* corners = new RCornerLayout(this);
    horizontalBar = new RScrollBar(this, RString("hscrollbar"), 1, 0, 100, 0, 10);
    horizontalBar->ChangeEvent.Connect(this, &RScrollerContainer::ScrollChanged);
    corners->Place(horizontalBar, 7);
    verticalBar = new RScrollBar(this, RString("vscrollbar"), 2, 0, 100, 0, 10);
    verticalBar->ChangeEvent.Connect(this, &RScrollerContainer::ScrollChanged);
    corners->Place(verticalBar, 6);
    client = new RPanel(this, RString("ScrollerContainer"), false);
}

RScrollerContainer::RScrollerContainer(RControl* parent, const RString& name, RContentRef content,
                                       bool sizeAutomatically)
    : RScrollerContainer(parent, name, kVertical, 3)
{
    ROccupyBorderLayout* border = new ROccupyBorderLayout(client);
    border->left = border->top = border->right = border->bottom = 10;
    content.Write().textFlags &= uint8_t(~0x10);  // the text wraps
    text = new RStaticText(client, RString("static"), content, true);
    text->LayoutRatio = {100, 100};
    text->Set(Plastic, true);  // measured by its widest word and the height at the width it gets
    text->MinimalClientSize.x = 200;
    client->SetClientControl(text);
    // The viewer scrolls on a plain wheel turn; other containers need a modifier key unless this
    // option is set.
    Options |= kWheelWithoutModifiers;
    // Comes last because SizeToText writes to the text control created above.
    if (sizeAutomatically)
        SizeToText(content);
}

void RScrollerContainer::SizeToText(RContentRef& content)
{
    RWin32WindowSystem* service = GetService();
    const RRect area = service ? service->GetWorkAreaForWindow(Window) : RRect{0, 0, 1023, 767};
    // The limits are half the work area: 1920 by 1040 pixels give t = 960 and u = 520. Without a
    // window system 1024 by 768 is assumed.
    const double t = (area.right - area.left + 1) / 2.0;
    const double u = (area.bottom - area.top + 1) / 2.0;
    RMeasuringDrawer measuring(*this);
    RDrawer& drawer = measuring.Get();
    RControlContent& own = content.Write();
    int32_t naturalWidth = 0, naturalHeight = 0;
    own.GetSize(content, drawer, naturalWidth, naturalHeight);
    double e = naturalWidth, f = naturalHeight;
    double width = 0.0, height = 0.0;
    bool done = false;
    if (e > t) {
        const double h = own.GetHeightForWidth(content, drawer, int32_t(t), nullptr);
        // Even at the full half width the text is too tall, so both limits are taken and the rest
        // is reached by scrolling.
        if (h > u) {
            width = t;
            height = u;
            done = true;
        } else {
            e = t;
            f = h;
        }
    }
    // Keeping the area e * f with width / height = t / u gives width = sqrt(t * e * f / u). A text
    // 80 high at 960 wide, with u = 520, gets a width of about 377; its height is then measured
    // again, because the line breaks change.
    if (!done) {
        // The width at which the text block takes the aspect of the half screen.
        width = std::min(t, std::sqrt(t * e * f / u));
        height = own.GetHeightForWidth(content, drawer, int32_t(std::lround(width)), nullptr);
    }
    // Measured pixels are converted back to unscaled units: at a factor of 1.5 a width of 600 is
    // stored as 400. Scaling 1000 instead of 1 keeps the fraction of the factor.
    const double scale = GetStyles().ScaleX(1000) / 1000.0;
    const RPoint size{int32_t(std::lround(width / scale)), int32_t(std::lround(height / scale))};
    text->MinimalClientSize = size;
    MinimalClientSize = size;
}

void RScrollerContainer::ScrollChanged(const RControlPayload&)
{
    // The layout sets the bars with dovi false, so it does not run this handler again. The flush
    // lets the contents keep up with a drag.
    Relayout();
    Invalidate();
    if (Window)
        Window->FlushInvalidation();
}

void RScrollerContainer::ApplyLayoutElement(RXmlElement& element)
{
    RControl::ApplyLayoutElement(element);
    for (auto [key, bar] : {std::pair{"hscrollbar", horizontalBar}, std::pair{"vscrollbar", verticalBar}})
        if (const RAttributeNode* node = element.FindAttribute(key))
            bar->SetVisible(node->GetValue().GetInt32() != 0);
}

void RScrollerContainer::GetContentMinimalSize(int32_t& width, int32_t& height)
{
    width = height = 0;
    if (!(Options & kScrolling))
        return;  // the client is the filling child and counts as such
    if (!Scrolls(kHorizontal))
        width = client->MinimalSize.x;
    if (!Scrolls(kVertical))
        height = client->MinimalSize.y;
}

void RScrollerContainer::Actualise()
{
    client->ComputeMinimalSize();
    Relayout();
}

void RScrollerContainer::Layout()
{
    // Visibility is set first because LayoutAxis reads it to choose between scrolling and filling.
    horizontalBar->Set(Visible, Scrolls(kHorizontal));
    verticalBar->Set(Visible, Scrolls(kVertical));
    // While scrolling, the client must not be the filling child; LayoutAxis gives it its size and
    // offset instead.
    SetClientControl(Options & kScrolling ? nullptr : client);
    client->ComputeMinimalSize();
    RControl::Layout();
    if (!(Options & kScrolling)) {
        client->Offset = {0, 0};
        return;
    }
    // Width before height: wrapped text needs the final client width to know its height. With
    // kRelayoutClient the client is laid out at that width in between, as its minimal height may
    // change.
    LayoutAxis(true);
    if (Options & kRelayoutClient) {
        client->LayoutTree();
        client->ComputeMinimalSize();
    }
    LayoutAxis(false);
    client->Position = {0, 0};
}

void RScrollerContainer::LayoutAxis(bool horizontal)
{
    RScrollBar& bar = horizontal ? *horizontalBar : *verticalBar;
    // The bounds of ClientRect are inclusive, hence the + 1.
    const int32_t view =
        horizontal ? ClientRect.right - ClientRect.left + 1 : ClientRect.bottom - ClientRect.top + 1;
    int32_t wanted = horizontal ? client->MinimalSize.x : client->MinimalSize.y;
    // The viewer's text wraps: it wants the height of its lines at the width the client got.
    if (!horizontal && text && text->Has(Visible)) {
        const RStyle& style = GetStyles();
        // The text is narrower than the client by the border of 10 on each side, and the same
        // border is added back to its height below.
        const int32_t width = client->Size.x - 2 * style.ScaleX(10);
        if (width > 0)
            wanted = std::max(wanted, text->ComputePlasticSize(0, width) + 2 * style.ScaleY(10));
    }
    int32_t& offset = horizontal ? client->Offset.x : client->Offset.y;
    int32_t& extent = horizontal ? client->Size.x : client->Size.y;
    if (!bar.Has(Visible)) {
        offset = 0;
        extent = view;
        return;
    }
    // SetRange also pulls the old position back when the contents shrink: with a view of 200 and
    // wanted falling from 500 to 300, position 250 becomes 101. The offset is therefore read only
    // after this.
    if (wanted > view)
        bar.SetRange(0, wanted, bar.position, view, false);
    else
        bar.Reset(false);
    offset = -bar.position;
    // A client smaller than the view is stretched to fill it.
    extent = std::max(wanted, view);
}

int32_t RScrollerContainer::HandleEvent(RControlEvent& event)
{
    if (event.type == kWheel &&
        ((Options & kWheelWithoutModifiers) || (event.keys & (kKeyCtrl | kKeyAlt | kKeyShift)))) {
        // RScrollBar answers every wheel event with 1, so the horizontal bar gets the wheel only
        // when vertical scrolling is off.
        if (Scrolls(kVertical) && verticalBar->HandleEvent(event))
            return 1;
        if (Scrolls(kHorizontal) && horizontalBar->HandleEvent(event))
            return 1;
    }
    return RControl::HandleEvent(event);
}

RScrollerContainer* CreateInformationViewer(RControl& window, const RContentRef& content)
{
    RScrollerContainer* viewer = new RScrollerContainer(&window, RString("viewer"), content, true);
    viewer->ControlType = 1;
    return viewer;
}

void BuildInformationWindow(RControl& window, RControl* owner, const RString& name,
                            const RContentRef& content, const RString& caption, bool buttons)
{
    const RString title = caption.IsEmpty() ? RString("Information") : caption;
    window.Id = name;
    // The window is initialised before the viewer is built, since the viewer's constructor already
    // asks for the window system and work area to size itself.
    window.InitWindow(owner ? owner->Window : nullptr, title, false, RPoint{0, 0}, RPoint{0, 0}, false);
    window.SetClientControl(CreateInformationViewer(window, content));
    if (buttons)
        window.AddOkCancelButtons(0);
    else
        window.AddCloseButton();
}
