#pragma once

// What the list, menu, tab and tree tests share: a content of a fixed size that wraps at a width,
// items of such contents, synthetic input records, a counter of event deliveries and the drain
// of posted events.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/REvent.h"
#include "gui/controls/RListItem.h"
#include "gui/window/RControl.h"
#include "gui/window/RControlContent.h"
#include "gui/window/RTestStyle.h"

namespace RTest {

// A content `width` x `height` pixels; laid out in a narrower width it wraps into as many lines
// of `height` as it needs.
struct RFixedPainter : RContentPainter {
    RFixedPainter(int32_t width, int32_t height) : width(width), height(height) {}
    RContentPainter* Clone() const override { return new RFixedPainter(*this); }
    void Paint(const RContentRef&, RDrawer&, const RRect&, uint8_t) override {}
    void GetSize(const RContentRef&, RDrawer&, int32_t& w, int32_t& h) override
    {
        w = width;
        h = height;
    }
    bool IsMultiLine(int32_t) override { return true; }
    int32_t GetWidth(const RContentRef&, RDrawer&, int32_t) override { return width; }
    int32_t GetHeightForWidth(const RContentRef&, RDrawer&, int32_t at, int32_t* out) override
    {
        const int32_t lines = at >= width || at < 1 ? 1 : (width + at - 1) / at;
        if (out)
            *out = std::min(width, std::max(at, 1));
        return lines * height;
    }
    int32_t GetNaturalWidth(const RContentRef&, RDrawer&) override { return width; }
    int32_t GetHeight(const RContentRef&, RDrawer&) override { return height; }
    int32_t width, height;
};

// A text content (for stored state and look-ups) measured by a fixed painter.
inline RContentRef FixedContent(const char* text, int32_t width = 100, int32_t height = 18)
{
    RContentRef content;
    RControlContent& own = content.Write();
    own.SetPainter(new RFixedPainter(width, height), true);
    own.text = RString(text);
    return content;
}

// An item whose text does not identify it (HasText false).
struct RAnonymousItem : RListItem {
    explicit RAnonymousItem(const char* text) : RListItem(FixedContent(text)) {}
    bool HasText() const override { return false; }
};

inline RControlEvent Input(int32_t type, int32_t x = 0, int32_t y = 0, uint8_t keys = 0)
{
    RControlEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.keys = keys;
    return event;
}

inline RControlEvent Key(int32_t key, int32_t type = kKeyDown, uint8_t keys = 0)
{
    RControlEvent event;
    event.type = type;
    event.key = key;
    event.keys = keys;
    return event;
}

// Counts deliveries of any event and keeps the last payload.
template <typename Payload>
struct RCounter : REventReceiver {
    void On(const Payload& payload)
    {
        ++count;
        last = payload;
    }
    int32_t count = 0;
    Payload last{};
};

// Delivers everything posted so far.
inline void Drain()
{
    for (int32_t i = 0; i < 8 && GetGlobalEventSender().GetPendingCount() > 0; ++i)
        GetGlobalEventSender().ExecutePendingEvents();
}

}  // namespace RTest

#include <memory>

#include "gui/window/RBitmapWindowService.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace RTest {

// The test style that also records what the list, tab, menu-bar and tree painters were asked.
struct RRecordingStyle : RTestStyle {
    struct Call {
        char kind;  // 'l' list item, 'c' check icon, 't' tab, 'm' menu-bar item, 'n' tree line, 'e' expander
        RRect rect;
        uint32_t flags;
        bool flag;
    };
    void PaintListItem(RControl&, RDrawer&, const RRect& rect, uint32_t flags, bool current) override
    {
        calls.push_back({'l', rect, flags, current});
    }
    void PaintCheckIcon(RDrawer&, int32_t state, const RRect& rect) override
    {
        calls.push_back({'c', rect, uint32_t(state), false});
    }
    void PaintTab(RControl&, RDrawer&, const RRect& rect, bool selected) override
    {
        calls.push_back({'t', rect, 0, selected});
    }
    void PaintMenuBarItem(RControl&, RDrawer&, const RRect& rect, bool selected, bool enabled) override
    {
        calls.push_back({'m', rect, enabled ? 1u : 0u, selected});
    }
    void PaintTreeLine(RControl&, RDrawer&, RPoint from, RPoint to) override
    {
        calls.push_back({'n', RRect{from.x, from.y, to.x, to.y}, 0, false});
    }
    void PaintTreeExpander(RControl&, RDrawer&, const RRect& rect, int32_t, int32_t, bool hollow) override
    {
        calls.push_back({'e', rect, 0, hollow});
    }
    std::vector<Call> calls;
};

// A screen of the in-memory window service (work area 1920 x 1080) with a module whose GUI root
// holds an owner window of 800 x 600 at (100, 50); popups open under it. Rows are 20 pixels high
// at least (the style's default item height).
struct RMenuScreen {
    RMenuScreen()
    {
        RXmlElement defaults;
        style = new RRecordingStyle;
        style->metrics[int32_t(RStyleMetric::DefaultListBoxItemHeight)] = 20;
        module.InitGUI(defaults, style, &service);  // the last release deletes the style
        owner.reset(new RControl(module.GetRootControl(), RString("Owner")));
        owner->InitWindow(nullptr, RString(), true, {0, 0}, {}, false);
        owner->Size = {800, 600};
        owner->Position = {100, 50};
        if (!owner->WindowDrawer)
            owner->WindowDrawer = std::make_unique<RWindowPainter>();
    }
    // Paints the control through its window's painter into the service's bitmap.
    void Paint(RControl* control)
    {
        style->calls.clear();
        const RPoint size = control->GetPaintSize();
        control->Window->WindowDrawer->PaintControl(control, RRect{0, 0, size.x - 1, size.y - 1});
    }
    ~RMenuScreen()
    {
        Drain();
        owner.reset();
    }
    bool Shown(const RControl* window) const
    {
        return std::find(service.shown.begin(), service.shown.end(), window) != service.shown.end();
    }

    RTestSandbox sandbox;
    RBitmapWindowService service{800, 600};
    RWindowsModule module;
    RRecordingStyle* style = nullptr;
    std::unique_ptr<RControl> owner;
};

// An XML child element with text attributes.
inline RXmlElement* AddChild(RXmlElement& parent, const char* name,
                             std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    RXmlElement* child = new RXmlElement(RString(name), &parent);
    for (const auto& [key, value] : attributes) {
        RVariant v;
        v.SetString(RString(value));
        child->SetAttribute(key, v);
    }
    return child;
}

}  // namespace RTest
