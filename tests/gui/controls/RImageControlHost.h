#pragma once

// What the tests of the image controls share: a window over the in-memory window service in which
// a control is painted into a bitmap and fed input records, without a screen, and the pictures
// of RImageTestPictures.h.

#include <memory>

#include "gui/controls/RImageTestPictures.h"
#include "gui/draw/RBitmap.h"
#include "gui/window/RBitmapWindowService.h"
#include "gui/window/RControl.h"
#include "gui/window/RTestStyle.h"
#include "gui/window/RWindowPainter.h"
#include "support/RStreamTestHelpers.h"

namespace RTest {

// A picture of one colour.
inline void AddSolidPicture(RImageMap& map, const char* name, int32_t w, int32_t h, RColor colour)
{
    AddImage(map, name, w, h, [colour](int32_t, int32_t) { return colour; });
}

// A window (400 x 300 unless given) whose controls paint into the service's bitmap.
struct RImageControlHost {
    explicit RImageControlHost(RPoint size = {400, 300}) : service(size.x, size.y)
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Window"));
        window->Style = &style;
        window->Size = size;
        window->Set(RControl::NoResizabilityClamp, true);
        service.Open(window);
        window->WindowDrawer = std::make_unique<RWindowPainter>();
    }
    ~RImageControlHost() { delete window; }

    // Places the control at `at` (its size is its own) and lays the window out.
    void Place(RControl* control, RPoint at)
    {
        control->Position = at;
        control->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
        window->LayoutTree();
    }
    // Paints the control alone over a ground colour.
    void Paint(RControl* control, RColor ground = kOpaqueBlack)
    {
        service.bitmap.Fill(ground);
        window->WindowDrawer->PaintControl(control, RRect{0, 0, control->Size.x - 1, control->Size.y - 1});
    }
    // A pixel of the last paint in the control's coordinates.
    RColor At(const RControl* control, int32_t x, int32_t y) const
    {
        return service.bitmap.PixelAt(control->WindowPosition.x + x, control->WindowPosition.y + y);
    }
    // An input record at a point of the control, handled by the control itself.
    int32_t Send(RControl* control, int32_t type, RPoint at, uint8_t keys = 0, int32_t wheel = 0,
                 int32_t key = 0)
    {
        RControlEvent event;
        event.control = control;
        event.type = type;
        event.x = control->WindowPosition.x + at.x;
        event.y = control->WindowPosition.y + at.y;
        event.keys = keys;
        event.wheel = wheel;
        event.key = key;
        return control->HandleEvent(event);
    }

    RBitmapWindowService service;
    RTestStyle style;
    RControl root;
    RControl* window = nullptr;
    // The library the control elements name their pictures in (it owns them).
    RImageMap images;
};

}  // namespace RTest
