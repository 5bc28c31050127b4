#pragma once

// What the list, menu, tab and tree tests share: a content of a fixed size that wraps at a width,
// items of such contents, synthetic input records, a counter of event deliveries and the drain
// of posted events.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/REvent.h"
#include "gui/editors/RListItem.h"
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
