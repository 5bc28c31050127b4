// Value markers without a screen: the frequency marker's mapping, drags stopped at the ends of the
// audible range, the fine Ctrl drag that puts the pointer back, the grab distance and the label tag
// (painted on a bitmap), driven by synthetic control events.

#include "gui/editors/RValueMarkerLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/editors/RGraphLayerFixture.h"

namespace {

struct Marker : RTest::GraphLayerEditor {
    Marker()
    {
        marker.Value = &value;
        marker.Caption = RString("Cut");
        Take(marker);
    }
    ~Marker() { editor->RemoveLayer(&marker); }
    int32_t LineX() const { return int32_t(std::lrint(marker.ToPixelX(marker.ValueToPosition(value)))); }
    int32_t Send(int32_t type, RPoint at, uint8_t keys = 0, int32_t touch = 0)
    {
        return GraphLayerEditor::Send(marker, type, at, keys, 0, touch);
    }
    double value = 3.0;  // log10 1000
    RFrequencyMarkerLayer marker;
};

}  // namespace

TEST(ValueMarkerLayerTest, FrequencyMarkerMapsLogFrequencyAndDragsStopAtTheAudibleEnds)
{
    Marker m;
    EXPECT_NEAR(m.marker.ValueToPosition(3.0), 0.5663233347786729, 1e-12);
    EXPECT_DOUBLE_EQ(m.marker.ValueToPosition(1.0), 0.0);  // below 20 Hz: drawn at the edge
    EXPECT_EQ(m.marker.FormatValue(*m.editor, 3.0), RString("1000 Hz"));
    const int32_t y = m.editor->GraphRect.top + 100;
    const int32_t x = m.LineX();
    ASSERT_EQ(m.Send(kLeftPress, {x, y}), 1);
    m.Send(kMouseMove, {x - 2000, y});
    EXPECT_NEAR(std::pow(10.0, m.value), 20.0, 1e-9);
    m.Send(kMouseMove, {x + 2000, y});
    EXPECT_NEAR(std::pow(10.0, m.value), 20000.0, 1e-6);
    EXPECT_EQ(m.Send(kLeftRelease, {x + 2000, y}), 1);
    EXPECT_FALSE(m.marker.IsDragging());
}

TEST(ValueMarkerLayerTest, CtrlDragMovesFinelyPutsThePointerBackAndHidesTheCursor)
{
    Marker m;
    const int32_t y = m.editor->GraphRect.top + 100;
    const int32_t x = m.LineX();
    const double start = m.marker.ValueToPosition(m.value);
    m.Send(kLeftPress, {x, y});
    m.Send(kMouseMove, {x + 100, y}, kKeyCtrl);
    EXPECT_NEAR(m.marker.ValueToPosition(m.value), start + 0.02, 1e-12);
    EXPECT_EQ(m.service.cursorPoint, m.InWindow({x, y}));
    EXPECT_EQ(m.marker.GetCursor(*m.editor, {x, y}), 13);
    m.Send(kMouseMove, {x + 1, y});
    EXPECT_EQ(m.marker.GetCursor(*m.editor, {x, y}), RGraphEditor::kCursorWestEast);
    m.Send(kLeftRelease, {x, y});
}

TEST(ValueMarkerLayerTest, GrabsWithinSevenPixelsOrOnTheTagOnly)
{
    Marker m;
    RTest::LayerCanvas canvas(*m.editor);
    m.marker.Paint(*m.editor, canvas.drawer);
    const RRect tag = m.marker.GetLabelRect();
    ASSERT_LE(tag.left, tag.right);
    EXPECT_EQ(tag.top, m.editor->GraphRect.top);  // label position 0: at the top end
    EXPECT_TRUE(canvas.Lit((tag.left + tag.right) / 2, tag.bottom));
    const int32_t x = m.LineX(), y = m.editor->GraphRect.top + 150;
    EXPECT_EQ(m.Send(kLeftPress, {x + 7, y}), 1);
    m.Send(kLeftRelease, {x + 7, y});
    EXPECT_EQ(m.Send(kLeftPress, {x - 7, y}), 1);
    m.Send(kLeftRelease, {x - 7, y});
    EXPECT_EQ(m.Send(kLeftPress, {x + 8, y}), 0);
    EXPECT_EQ(m.Send(kLeftPress, {x - 8, y}), 0);
    // On the tag, further from the line than eight pixels.
    if (tag.right >= x + 8) {
        EXPECT_EQ(m.Send(kLeftPress, {tag.right, tag.top + 2}), 1);
        m.Send(kLeftRelease, {tag.right, tag.top + 2});
    }
}

TEST(ValueMarkerLayerTest, AnEmptyCaptionDrawsNoTagAndOnlyTheLineIsGrabbed)
{
    Marker m;
    m.marker.Caption = RString();
    RTest::LayerCanvas canvas(*m.editor);
    m.marker.Paint(*m.editor, canvas.drawer);
    const RRect tag = m.marker.GetLabelRect();
    EXPECT_GT(tag.top, tag.bottom);
    const int32_t x = m.LineX();
    const RRect& g = m.editor->GraphRect;
    // Only the one-pixel line is drawn, from the top to the bottom of the graph.
    EXPECT_TRUE(canvas.Lit(x, g.top + 5));
    EXPECT_TRUE(canvas.Lit(x, g.bottom - 5));
    EXPECT_FALSE(canvas.Lit(x + 3, g.top + 5));
    EXPECT_EQ(m.Send(kLeftPress, {x + 20, g.top + 3}), 0);
    // Without a value the marker draws nothing and ignores the mouse.
    m.marker.Value = nullptr;
    RTest::LayerCanvas empty(*m.editor);
    m.marker.Paint(*m.editor, empty.drawer);
    EXPECT_EQ(empty.CountLit(), 0);
    EXPECT_EQ(m.Send(kLeftPress, {x, g.top + 3}), 0);
}

TEST(ValueMarkerLayerTest, ALevelMarkersTagBelowAtTheRightEndPointsLeft)
{
    RTest::GraphLayerEditor e;
    double decibels = -20.0;
    RLevelMarkerLayer marker;
    marker.Value = &decibels;
    marker.Caption = RString("Threshold");
    marker.LabelSide = RValueMarkerLayer::kLabelLeftOrBelow;
    marker.LabelPosition = 1.0;
    e.Take(marker);
    EXPECT_DOUBLE_EQ(marker.ValueToPosition(-80.0), 0.0);
    EXPECT_DOUBLE_EQ(marker.ValueToPosition(0.0), 1.0);
    RTest::LayerCanvas canvas(*e.editor);
    marker.Paint(*e.editor, canvas.drawer);
    const RRect tag = marker.GetLabelRect();
    const RRect& g = e.editor->GraphRect;
    const int32_t y = int32_t(std::lrint(marker.ToPixelY(marker.ValueToPosition(decibels))));
    EXPECT_EQ(tag.top, y);
    EXPECT_GT(tag.bottom, y);
    EXPECT_EQ(tag.right, g.right);
    // The point: left of the tag's left edge on the line's row, not at its bottom row.
    EXPECT_TRUE(canvas.Lit(tag.left - 3, y + 1));
    EXPECT_FALSE(canvas.Lit(tag.left - 3, tag.bottom));
    // Dragged upwards with Ctrl, the level rises.
    const RPoint at{g.left + 20, y};
    EXPECT_EQ(e.Send(marker, kLeftPress, at), 1);
    e.Send(marker, kMouseMove, {at.x, at.y - 50}, kKeyCtrl);
    EXPECT_NEAR(decibels, -20.0 + 80.0 * 50 * 2e-4, 1e-9);
    e.Send(marker, kLeftRelease, at);
    e.editor->RemoveLayer(&marker);
}
