#pragma once

// What the graph layer tests share without a screen: a 400 x 300 graph editor in a window of a
// fake window service (which records pointer warps), synthetic control events sent to one layer
// in editor coordinates, and a bitmap canvas whose drawer answers the style queries of the editor.

#include <gtest/gtest.h>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RFakeWindowService.h"

namespace RTest {

using GraphLayerStyle = RStyleTest::ReadyStyle;

struct GraphLayerEditor {
    GraphLayerEditor()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Size = {500, 400};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
        window->Style = &style;
        service.Open(window);
        editor = new RGraphEditor(window, RString("Graph"));
        editor->Position = {10, 20};
        editor->Size = {400, 300};
        window->LayoutTree();
    }
    ~GraphLayerEditor() { delete window; }
    // Adds the layer and maps it onto the laid-out graph.
    void Take(RGraphLayer& layer, bool takeRange = false)
    {
        editor->AddLayer(&layer, takeRange);
        layer.UpdateMapping(*editor);
    }
    static RControlEvent Event(RGraphEditor& editor, int32_t type, RPoint at, uint8_t keys = 0,
                               int32_t wheel = 0, int32_t touch = 0)
    {
        RControlEvent event;
        event.type = type;
        event.x = editor.WindowPosition.x + at.x;
        event.y = editor.WindowPosition.y + at.y;
        event.keys = keys;
        event.wheel = wheel;
        event.touch = touch;
        return event;
    }
    int32_t Send(RGraphLayer& layer, int32_t type, RPoint at, uint8_t keys = 0, int32_t wheel = 0,
                 int32_t touch = 0)
    {
        RControlEvent event = Event(*editor, type, at, keys, wheel, touch);
        return layer.HandleEvent(*editor, event);
    }
    // The window point of an editor point, as the window service's cursor holds it.
    RPoint InWindow(RPoint at) const
    {
        return {at.x + editor->WindowPosition.x, at.y + editor->WindowPosition.y};
    }

    GraphLayerStyle style;
    RFakeWindowService service;
    RControl root;
    RControl* window;
    RGraphEditor* editor;
};

// A black 400 x 300 bitmap drawn through a drawer (Drawer: RDrawerToRBitmap or a test's spy
// derived from it) that answers the control's style queries.
template <class Drawer>
struct LayerCanvasOf {
    explicit LayerCanvasOf(RControl& control)
        : styleDrawer(control), drawer(&(bitmap.Create(400, 300), bitmap))
    {
        drawer.SetInner(&styleDrawer);
        drawer.SetClipRect({0, 0, 399, 299});
        RRect all{0, 0, 399, 299};
        drawer.FillRectangle(all, RColor::FromRGB(0, 0, 0, 255), DrawingMode::Copy);
    }
    bool Lit(int32_t x, int32_t y) const
    {
        const RColor c = bitmap.PixelAt(x, y);
        return (c.red | c.green | c.blue) != 0;
    }
    int CountLit() const
    {
        int n = 0;
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x)
                n += Lit(x, y);
        return n;
    }
    RRect Clip()
    {
        RRect clip;
        drawer.GetClipRect(clip);
        return clip;
    }
    RControlDrawer styleDrawer;
    RBitmap bitmap;
    Drawer drawer;
};
using LayerCanvas = LayerCanvasOf<RDrawerToRBitmap>;

}  // namespace RTest
