// The value marker through a recording drawer: where its lines go for the view, its side lines'
// fading alphas, the bound outside value and the before-paint event.

#include "gui/editors/RGraphValueMarker.h"

#include <gtest/gtest.h>

#include "gui/draw/RRecordingDrawer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RFakeWindowService.h"

namespace {

using RTest::RRecordingDrawer;

// Writes its own value into the marker from inside Paint, so the drawn position shows whether the
// value was read before or after the event.
struct Owner : REventReceiver {
    void OnPaint(const RGraphValueMarkerPayload& payload)
    {
        ++calls;
        payload.layer->SetValue(next);
    }
    int calls = 0;
    double next = 0.25;
};

// GraphRect is set by hand instead of by a layout, which keeps the arithmetic simple: in the full
// 0 to 1 view a value v lies at x = 100 + 200 * v.
struct Graph {
    Graph()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        service.Open(window);
        editor = new RGraphEditor(window, RString("Graph"));
        editor->GraphRect = RRect{100, 10, 300, 110};
        drawer.styleColors[1] = RColor::FromRGB(200, 100, 50, 240);
    }
    ~Graph() { delete window; }
    RFakeWindowService service;
    RControl root;
    RControl* window;
    RGraphEditor* editor;
    RRecordingDrawer drawer{400, 200};
};

TEST(RGraphValueMarkerTest, TheMarkerSitsAtItsValueInTheViewWithFadingSideLines)
{
    Graph g;
    RGraphValueMarker marker;
    marker.IntegerPosition = true;
    marker.LeftLines = 3;
    marker.SetValue(0.5);
    marker.Paint(*g.editor, g.drawer);
    // LeftLines counts the marker line itself, so 3 gives x 200, 199 and 198. The style alpha 240
    // is divided by the line's place: 240 (F0), 120 (78), 80 (50).
    ASSERT_EQ(g.drawer.log.size(), 3u);
    EXPECT_EQ(g.drawer.log[0].substr(0, 20), "Line (200,10)(200,11");
    EXPECT_NE(g.drawer.log[0].find("#C86432F0w1"), std::string::npos) << g.drawer.log[0];
    EXPECT_NE(g.drawer.log[1].find("(199,10)(199,110) pen#C8643278"), std::string::npos) << g.drawer.log[1];
    EXPECT_NE(g.drawer.log[2].find("(198,10)(198,110) pen#C8643250"), std::string::npos) << g.drawer.log[2];

    // Outside the view: nothing; zoomed in, the same value moves.
    g.drawer.log.clear();
    g.editor->ViewMinX.Write(0.6);
    marker.Paint(*g.editor, g.drawer);
    EXPECT_TRUE(g.drawer.log.empty());
    g.editor->ViewMinX.Write(0.25);
    g.editor->ViewMaxX.Write(0.75);
    marker.LeftLines = 1;
    marker.RightLines = 2;
    marker.IntegerPosition = false;
    marker.Paint(*g.editor, g.drawer);
    // 0.5 is the middle of the view from 0.25 to 0.75: 100 + 200 * 0.25 / 0.5 = 200. The one left
    // line is the marker itself and the two right lines add only x 201.
    ASSERT_EQ(g.drawer.log.size(), 2u);
    EXPECT_EQ(g.drawer.log[0].substr(0, 26), "LineF 200.000000,10.000000");
    EXPECT_EQ(g.drawer.log[1].substr(0, 26), "LineF 201.000000,10.000000");

    // Hidden: nothing.
    g.drawer.log.clear();
    marker.Shown = false;
    marker.Paint(*g.editor, g.drawer);
    EXPECT_TRUE(g.drawer.log.empty());
}

TEST(RGraphValueMarkerTest, TheOwnerUpdatesTheValueBeforePaintOrBindsItsOwn)
{
    Graph g;
    RGraphValueMarker marker;
    marker.IntegerPosition = true;
    Owner owner;
    marker.BeforePaintEvent.Connect(&owner, &Owner::OnPaint);
    marker.SetValue(0.9);
    marker.Paint(*g.editor, g.drawer);
    EXPECT_EQ(owner.calls, 1);
    ASSERT_EQ(g.drawer.log.size(), 1u);
    // The owner's 0.25 is drawn, 100 + 200 * 0.25 = 150, not the 0.9 set before the paint.
    EXPECT_EQ(g.drawer.log[0].substr(0, 13), "Line (150,10)");
    const double outside = 1.0;
    marker.BoundValue = &outside;
    g.drawer.log.clear();
    marker.Paint(*g.editor, g.drawer);
    // The owner is still connected, yet the bound value decides: 100 + 200 * 1.0 = 300, and the
    // right edge still counts as inside the view.
    EXPECT_EQ(g.drawer.log[0].substr(0, 13), "Line (300,10)");
}

}  // namespace
