/*
 * Checks that coloured areas on a frequency graph survive loading and saving as XML, and that
 * painting puts them on the right pixels. The first two tests pass a layer an RStorer whose first
 * field picks the direction, 0 to read the element and 1 to write it. The painting tests add areas
 * by frequency and row, paint into a canvas and probe its pixels at positions computed from the
 * editor's GraphRect, so they follow the graph's size.
 */
#include "gui/editors/RAreasLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gui/editors/RGraphLayerFixture.h"
#include "io/RXmlElement.h"

namespace {

RXmlElement* AddItem(RXmlElement& areas, const char* color)
{
    auto* item = new RXmlElement("Item", &areas);
    if (color) {
        RVariant v;
        v.SetText(color);
        item->SetAttribute("Color", v);
    }
    return item;
}

TEST(AreasLayerTest, LoadedItemsTakeTheirColoursAndDefaults)
{
    RXmlElement element("Areas");
    AddItem(element, "00FF0064");
    AddItem(element, "0000FF");
    AddItem(element, nullptr);
    RAreasLayer layer;
    layer.Store(RStorer{0, &element});
    ASSERT_EQ(layer.Areas.size(), 3u);
    // The text is RRGGBBAA in hexadecimal: 00FF0064 gives green 255 and alpha 0x64 = 100. Six
    // digits leave the alpha at 255, and a missing attribute gives opaque black.
    EXPECT_EQ(layer.Areas[0]->Color, RColor::FromRGB(0, 255, 0, 100));
    EXPECT_EQ(layer.Areas[1]->Color, RColor::FromRGB(0, 0, 255, 255));
    EXPECT_EQ(layer.Areas[2]->Color, RColor::FromRGB(0, 0, 0, 255));
    for (const auto& area : layer.Areas) {
        EXPECT_TRUE(area->IsEnabled());
        EXPECT_EQ(area->Name.ToUTF8String(), "Undefined");
        // Bounds are kept as log10 of the frequency; this default is log10(440).
        EXPECT_NEAR(area->Minimum, 2.6434526764861874, 1e-12);
    }

    // A second load replaces the areas instead of adding to them.
    layer.Store(RStorer{0, &element});
    EXPECT_EQ(layer.Areas.size(), 3u);
}

TEST(AreasLayerTest, SavingWritesRowSettingsOnlyWhenChangedAndNeverDuplicatesItems)
{
    RAreasLayer layer;
    RXmlElement empty("Areas");
    layer.Store(RStorer{1, &empty});
    EXPECT_EQ(empty.GetSubItemCount(), 0);
    EXPECT_EQ(empty.GetAttributeCount(), 0);

    layer.Areas.push_back(std::make_unique<RArea>());
    layer.Areas.back()->Name = RString::Literal("Kick");
    layer.Areas.back()->Maximum = 9.0;  // beyond the range: held at 20 kHz
    layer.RowHeight = 24;
    layer.InvertRows = 1;
    RXmlElement element("Areas");
    // The second save goes into an element that already holds the first, and must still leave one
    // item. The two attributes are the row settings changed above.
    layer.Store(RStorer{1, &element});
    layer.Store(RStorer{1, &element});
    EXPECT_EQ(element.GetSubItemCount(), 1);
    EXPECT_EQ(element.GetAttributeCount(), 2);
    EXPECT_EQ(element.GetFirstChild()->GetAttributeText("Color").ToUTF8String(), "FF000064");

    RAreasLayer loaded;
    loaded.Store(RStorer{0, &element});
    ASSERT_EQ(loaded.Areas.size(), 1u);
    EXPECT_EQ(loaded.Areas[0]->Name.ToUTF8String(), "Kick");
    EXPECT_NEAR(loaded.Areas[0]->Maximum, 4.301029995663981, 1e-12);
    EXPECT_EQ(loaded.RowHeight, 24);
    EXPECT_EQ(loaded.InvertRows, 1);
    EXPECT_EQ(loaded.Alpha, 0.5);
}

}  // namespace

// ---- Painting

namespace {

// An areas layer in an editor; areas span log10 Hz bounds.
struct PaintedAreas : RTest::GraphLayerEditor {
    PaintedAreas() { Take(layer); }
    // The layer is a member here and so is destroyed before the base class with its editor; unless
    // it is taken out first, the editor would keep a pointer to a dead layer.
    ~PaintedAreas() { editor->RemoveLayer(&layer); }
    RArea& Add(double fromHz, double toHz, int32_t row, int32_t height = 1,
               RColor colour = RColor::FromRGB(0, 0, 255, 255))
    {
        layer.Areas.push_back(std::make_unique<RArea>());
        RArea& area = *layer.Areas.back();
        area.Minimum = std::log10(fromHz);
        area.Maximum = std::log10(toHz);
        area.Row = row;
        area.Height = height;
        area.Color = colour;
        area.Name = RString();
        return area;
    }
    // Turns a frequency into a pixel column on an axis of three decades from 20 Hz. 200 Hz is one
    // decade up, so it falls a third of the way across GraphRect.
    int32_t Column(double hz) const
    {
        const RRect& g = editor->GraphRect;
        return int32_t((std::log10(hz) - std::log10(20.0)) / 3.0 * (g.right - g.left) + g.left);
    }
    RAreasLayer layer;
};

bool Blue(const RTest::LayerCanvas& canvas, int32_t x, int32_t y)
{
    // The low blue threshold accepts bars blended with the background, while the red limit rejects
    // grey and white pixels, whose channels are equal.
    const RColor c = canvas.bitmap.PixelAt(x, y);
    return c.blue > 60 && c.red < 40;
}

}  // namespace

TEST(AreasLayerTest, MaximizedRowsShareTheHeightAndInvertingSwapsThem)
{
    for (const bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        PaintedAreas p;
        p.layer.MaximizeRows = 1;
        p.layer.InvertRows = invert ? 1 : 0;
        p.Add(100, 1000, 0);
        p.Add(2000, 8000, 2);
        RTest::LayerCanvas canvas(*p.editor);
        p.layer.Paint(*p.editor, canvas.drawer);
        const RRect& g = p.editor->GraphRect;
        const double third = (g.bottom - g.top) / 3.0;
        // Row 0 lies at the bottom. In a graph 300 pixels high each of the three rows takes 100,
        // so their middles are 50, 150 and 250 pixels above the bottom.
        auto rowMiddle = [&](int row) { return int32_t(g.bottom - (row + 0.5) * third); };
        const int32_t a = p.Column(300), b = p.Column(4000);
        EXPECT_EQ(Blue(canvas, a, rowMiddle(0)), !invert);
        EXPECT_EQ(Blue(canvas, a, rowMiddle(2)), invert);
        EXPECT_EQ(Blue(canvas, b, rowMiddle(2)), !invert);
        EXPECT_EQ(Blue(canvas, b, rowMiddle(0)), invert);
        EXPECT_FALSE(Blue(canvas, a, rowMiddle(1)));
        EXPECT_FALSE(Blue(canvas, b, rowMiddle(1)));
        // The bars end on the row lines: a third of the height each.
        const int32_t edge = g.bottom - int32_t(std::lrint(third));
        EXPECT_EQ(Blue(canvas, a + 5, edge + 2), !invert);
        EXPECT_FALSE(Blue(canvas, a + 5, edge - 2));
        // Paint must leave the clip at the whole 400 by 300 canvas again.
        EXPECT_EQ(canvas.Clip(), (RRect{0, 0, 399, 299}));
    }
}

TEST(AreasLayerTest, ReversedBoundsDrawFromTheSmallerXAndAZeroHeightSpansOneRow)
{
    PaintedAreas p;
    p.layer.MaximizeRows = 1;
    RArea& area = p.Add(5000, 500, 0, 0);  // a stored "Height" of 0
    RTest::LayerCanvas canvas(*p.editor);
    p.layer.Paint(*p.editor, canvas.drawer);
    const RRect& g = p.editor->GraphRect;
    const int32_t y = (g.top + g.bottom) / 2;
    EXPECT_TRUE(Blue(canvas, p.Column(1500), y));
    EXPECT_TRUE(Blue(canvas, p.Column(600), g.top + 2));  // one row over the whole height
    EXPECT_FALSE(Blue(canvas, p.Column(400), y));
    EXPECT_FALSE(Blue(canvas, p.Column(7000), y));
    // A disabled area alone draws nothing.
    area.Flags = 0;
    RTest::LayerCanvas none(*p.editor);
    p.layer.Paint(*p.editor, none.drawer);
    EXPECT_EQ(none.CountLit(), 0);
}

TEST(AreasLayerTest, ALongSingleWordOverflowsANarrowBarInsteadOfBeingCut)
{
    PaintedAreas p;
    // With an alpha of 1 in 255 and no border the bar itself is practically invisible, so the lit
    // pixels counted below come from the name. The bar takes log10(1.1) / 3, about 1.4 percent of
    // the graph width.
    RArea& area = p.Add(1000, 1100, 0, 1, RColor::FromRGB(0, 0, 0, 1));
    area.Name = RString("Superlongword");
    p.layer.BorderAlpha = 0.0;
    RTest::LayerCanvas canvas(*p.editor);
    p.layer.Paint(*p.editor, canvas.drawer);
    const RRect& g = p.editor->GraphRect;
    const int32_t left = p.Column(1000), right = p.Column(1100);
    int outside = 0;
    for (int32_t y = g.bottom - 20; y <= g.bottom; ++y)
        for (int32_t x = g.left; x <= g.right; ++x)
            if ((x < left - 1 || x > right + 1) && canvas.Lit(x, y))
                ++outside;
    EXPECT_GT(outside, 20);
}
