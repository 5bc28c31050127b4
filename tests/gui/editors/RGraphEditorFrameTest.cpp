// The graph editor's frame: the defaults of a new editor, the formatter slots with the standard
// formatters, the first layer that takes its range, and layers that outlive their editor.

#include <gtest/gtest.h>

#include <memory>

#include "gui/editors/RGraphEditor.h"
#include "gui/window/RFakeWindowService.h"

namespace {

// A layer with ranges of its own.
struct RangeLayer : RGraphLayer {
    RangeLayer(double x0, double x1, double y0, double y1) : range{x0, x1, y0, y1} {}
    void GetRange(double& xMin, double& xMax, double& yMin, double& yMax) override
    {
        xMin = range[0];
        xMax = range[1];
        yMin = range[2];
        yMax = range[3];
    }
    double range[4];
};

struct Frame {
    Frame()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        service.Open(window);
        editor = new RGraphEditor(window, RString("Graph"));
    }
    ~Frame() { delete window; }
    RFakeWindowService service;
    RControl root;
    RControl* window;
    RGraphEditor* editor;
};

TEST(RGraphEditorFrameTest, ANewEditorHasItsDefaults)
{
    Frame f;
    RGraphEditor& e = *f.editor;
    EXPECT_EQ(e.ControlType, 5);
    EXPECT_EQ(e.GetLayerCount(), 0);
    EXPECT_EQ(e.ViewMinX.Get(), 0.0);
    EXPECT_EQ(e.ViewMaxX.Get(), 1.0);
    EXPECT_EQ(e.ViewMinY.Get(), 0.0);
    EXPECT_EQ(e.ViewMaxY.Get(), 1.0);
    EXPECT_EQ(e.XRange[0], 0.0);
    EXPECT_EQ(e.XRange[1], 1.0);
    EXPECT_EQ(e.YRightRange[1], 1.0);
    EXPECT_EQ(e.Options[0] | e.Options[1] << 8, 0x0FBC);
    EXPECT_TRUE(e.Options[0] & RGraphEditor::kCaptionsX);
    EXPECT_EQ(e.XCaptionSpacing, 60);
    EXPECT_EQ(e.YCaptionSpacing, 30);
    ASSERT_NE(e.ZoomerX, nullptr);
    ASSERT_NE(e.ZoomerY, nullptr);
    EXPECT_EQ(e.ZoomerX->Id, RString("ZoomerX"));
    EXPECT_EQ(e.ZoomerY->Id, RString("ZoomerY"));
    EXPECT_EQ(e.GraphRect.right, -1);
}

TEST(RGraphEditorFrameTest, NullFormattersRestoreTheDefaultsAndTheStandardOnesReadAsDocumented)
{
    Frame f;
    RGraphEditor& e = *f.editor;
    RString text;
    e.SetYFormatter(FormatSignedDecibels);
    e.YLeftFormatter(text, e, 3.0);
    EXPECT_EQ(text, RString("+3.00 dB"));
    e.SetXFormatter(nullptr);
    e.SetYFormatter(nullptr);
    e.SetY2Formatter(nullptr);
    for (RGraphValueFormatter formatter : {e.XFormatter, e.YLeftFormatter, e.YRightFormatter}) {
        formatter(text, e, 0.5);
        EXPECT_EQ(text, RString("50.0%"));
        formatter(text, e, 0.001);
        EXPECT_EQ(text, RString("0.10%"));
    }
    FormatSignedDecibels(text, e, -3.0);
    EXPECT_EQ(text, RString("-3.00 dB"));
    // The tooltip: the X text, a line break, the Y text.
    const double point[2] = {0.25, 0.5};
    e.TooltipFormatter(text, e, point);
    EXPECT_EQ(text, RString("25.0%\n50.0%"));
}

TEST(RGraphEditorFrameTest, OnlyTheFirstLayerWithTakeRangeSetsTheRangesAndLayersOutliveTheEditor)
{
    RangeLayer first(-1.0, 3.0, 20.0, 20000.0), second(5.0, 6.0, 7.0, 8.0), late(9.0, 10.0, 11.0, 12.0);
    {
        Frame f;
        RGraphEditor& e = *f.editor;
        e.AddLayer(&first, true);
        EXPECT_EQ(e.XRange[0], -1.0);
        EXPECT_EQ(e.XRange[1], 3.0);
        EXPECT_EQ(e.YLeftRange[0], 20.0);
        EXPECT_EQ(e.YLeftRange[1], 20000.0);
        e.AddLayer(&second, true);
        EXPECT_EQ(e.XRange[0], -1.0);
        EXPECT_EQ(e.YLeftRange[1], 20000.0);
        EXPECT_EQ(first.Editor, &e);
        EXPECT_EQ(e.GetLayerCount(), 2);
    }
    // The editor went first: its layers are alive, owned by no editor.
    EXPECT_EQ(first.Editor, nullptr);
    EXPECT_EQ(second.Editor, nullptr);
    EXPECT_EQ(first.LayerControl, nullptr);
    // A layer added without take range leaves an empty editor's ranges alone.
    Frame g;
    g.editor->AddLayer(&late, false);
    EXPECT_EQ(g.editor->XRange[0], 0.0);
    EXPECT_EQ(g.editor->XRange[1], 1.0);
}

}  // namespace
