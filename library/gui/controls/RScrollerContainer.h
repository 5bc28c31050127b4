#pragma once

// RScrollerContainer: shows one client panel ("ScrollerContainer") that may be larger than the
// container, scrolled by a horizontal and a vertical scroll bar ("hscrollbar", "vscrollbar") in
// the directions allowed. The client takes at least its minimal size in each scrolling direction
// and is shifted by the bars' positions; with scrolling off it simply fills the container. The
// information viewer is a container that shows one wrapping rich text, scrolled vertically and
// sized by default to a pleasant share of the screen; BuildInformationWindow wraps one in a
// top-level window.
//
// Threads: the user-interface thread.

#include <cstdint>

#include "gui/controls/RScrollBar.h"
#include "gui/window/RControl.h"
#include "gui/window/RControlContent.h"

class RPanel;
class RStaticText;

class RScrollerContainer : public RControl {
public:
    // Directions.
    static constexpr uint8_t kHorizontal = 0x1, kVertical = 0x2;
    // Options.
    static constexpr uint8_t kScrolling = 0x1, kRelayoutClient = 0x2, kWheelWithoutModifiers = 0x4;

    RScrollerContainer(RControl* parent, const RString& name, uint8_t directions, int32_t styleElementType);
    // The information viewer: vertical scrolling of the content as a wrapping text (named
    // "static") in a border of 10; with sizeAutomatically its minimal size follows the text and
    // half the monitor's work area.
    RScrollerContainer(RControl* parent, const RString& name, RContentRef content, bool sizeAutomatically);

    // The control base's properties, then "hscrollbar" and "vscrollbar" to the bars' visibility
    // (the next layout sets it from the directions again).
    void ApplyLayoutElement(RXmlElement& element) override;
    // The client's minimal size, except along a scrolling direction (the container may be smaller
    // than its client there).
    void GetContentMinimalSize(int32_t& width, int32_t& height) override;
    void Layout() override;
    // The client's minimal size again, and a new layout.
    void Actualise() override;
    // A wheel turn (with Ctrl, Alt or Shift unless option 4 is set) goes to the vertical bar, then
    // the horizontal one.
    int32_t HandleEvent(RControlEvent& event) override;

    RPanel* GetClient() const { return client; }
    RScrollBar* GetHorizontalBar() const { return horizontalBar; }
    RScrollBar* GetVerticalBar() const { return verticalBar; }
    RStaticText* GetText() const { return text; }

    uint8_t Directions = kHorizontal | kVertical;
    uint8_t Options = kScrolling;

private:
    void ScrollChanged(const RControlPayload&);
    bool Scrolls(uint8_t direction) const { return (Options & kScrolling) && (Directions & direction); }
    // One axis of the layout: the bar's range and the client's offset and extent.
    void LayoutAxis(bool horizontal);
    void SizeToText(RContentRef& content);

    RScrollBar* horizontalBar = nullptr;
    RScrollBar* verticalBar = nullptr;
    RPanel* client = nullptr;
    RStaticText* text = nullptr;
};

// The information viewer ("viewer") of the content in the window, sized automatically, framed
// as a panel; the text viewer of HelpDialog.
RScrollerContainer* CreateInformationViewer(RControl& window, const RContentRef& content);

// The information window: the control becomes a top-level window of the owner's window, titled
// with the caption ("Information" when empty), filled by an automatically sized viewer ("viewer")
// of the content, with Ok/Cancel buttons or a Close button. The caller shows it.
void BuildInformationWindow(RControl& window, RControl* owner, const RString& name,
                            const RContentRef& content, const RString& caption, bool buttons);
