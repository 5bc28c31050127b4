// A meter's history display: the meter's settings copied into its layer (hidden owners, the
// colour brought to the style's brightness), its stored attributes, and what the layer paints on
// a bitmap (an empty history, a line without fill at half alpha).

#include "gui/editors/RMeterHistoryGraphLayer.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/editors/RGraphLayerFixture.h"
#include "io/RXmlElement.h"

namespace {

// Counts the clip changes and the fills it is asked for.
struct ClipSpy : RDrawerToRBitmap {
    using RDrawerToRBitmap::RDrawerToRBitmap;
    // The canvas constructor sets a clip too, so a test that counts clips has to clear the list
    // first. Each override records and then forwards, so the bitmap is still painted.
    void SetClipRect(const RRect& clip) override
    {
        clips.push_back(clip);
        RDrawerToRBitmap::SetClipRect(clip);
    }
    void PaintHorizontalGraph(RPointFArray& points, int32_t baseLine, RGraphColors& colors, DrawingMode mode,
                              const RPoint& offset) override
    {
        ++fills;
        RDrawerToRBitmap::PaintHorizontalGraph(points, baseLine, colors, mode, offset);
    }
    void PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset) override
    {
        lineAlphas.push_back(pen.color.alpha);
        RDrawerToRBitmap::PaintHorizontalPolyLine(points, pen, offset);
    }
    std::vector<RRect> clips;
    int fills = 0;
    std::vector<int> lineAlphas;
};

// A graph with one history layer, whose data points at the levels vector of this fixture. The
// vector starts empty; a test fills it before painting.
struct History : RTest::GraphLayerEditor {
    History()
    {
        layer.History = &data;
        data.levels = &levels;
        data.range[2] = 0.0;
        data.range[3] = 1.0;
        Take(layer);
    }
    // The layer member is destroyed before the base class deletes the window with its editor, so
    // it has to leave the editor here.
    ~History() { editor->RemoveLayer(&layer); }
    RMeterHistoryLayer data;
    std::vector<float> levels;
    RMeterHistoryGraphLayer layer;
};

}  // namespace

TEST(MeterHistoryGraphLayerTest, AHiddenOwnerOnlyHidesTheLayer)
{
    RMeter meter(RString("Level"));
    meter.colour = 0xFF00FF00;
    meter.opacity = 0.7f;
    RMeterHistoryLayer layer;
    meter.SyncLayer(layer, true, nullptr);
    EXPECT_TRUE(layer.visible);
    EXPECT_FLOAT_EQ(layer.opacity, 0.7f);
    meter.opacity = 0.2f;
    // Hiding stops the copy of the other settings: the layer keeps opacity 0.7 although the meter
    // now has 0.2.
    meter.SyncLayer(layer, false, nullptr);
    EXPECT_FALSE(layer.visible);
    EXPECT_FLOAT_EQ(layer.opacity, 0.7f);
    // The meter's colour holds alpha in its top byte, so 0xFF00FF00 is opaque green. With a null
    // style colour it reaches the layer unscaled.
    EXPECT_EQ(layer.colour, RColor::FromRGB(0, 255, 0, 255));
}

TEST(MeterHistoryGraphLayerTest, TheColourFollowsTheStylesBrightness)
{
    RMeter meter(RString("Level"));
    meter.colour = 0xFFFF0000;  // red
    // The meter's red is scaled from 255 to the brightness of the style, but not below 128: a
    // style of 200 gives 200, while 40 and the dark green both give 128.
    const struct {
        RColor style;
        RColor drawn;
    } cases[] = {
        {RColor::FromRGB(40, 40, 40), RColor::FromRGB(128, 0, 0)},
        {RColor::FromRGB(200, 200, 200), RColor::FromRGB(200, 0, 0)},
        {RColor::FromRGB(10, 90, 20), RColor::FromRGB(128, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(meter.GetDisplayColour(&c.style), c.drawn);
    meter.colour = 0x80000000;  // black: grey at the target, alpha kept
    const RColor dark = RColor::FromRGB(40, 40, 40);
    // Black has no component to scale, so it stays black, and its alpha 0x80 is kept as 128.
    EXPECT_EQ(meter.GetDisplayColour(&dark), RColor::FromRGB(0, 0, 0, 128));
}

TEST(MeterHistoryGraphLayerTest, DefaultsStoreNothingAndColoursLoadWithTheirAlpha)
{
    RMeter meter(RString("Level"));
    RXmlElement element("Meter");
    // A storer with 1 writes and one with 0 reads. Values equal to their defaults are left out, so
    // a new meter writes no attribute.
    meter.StoreDisplay(RStorer{1, &element});
    EXPECT_EQ(element.GetAttributeCount(), 0);
    // In the text the alpha comes last, unlike in the colour field, and six digits mean opaque:
    // FF800080 is the orange FF8000 with alpha 80 hex, 128.
    const struct {
        const char* text;
        RColor colour;
    } cases[] = {
        {"FF8000", RColor::FromRGB(255, 128, 0, 255)},
        {"FF800080", RColor::FromRGB(255, 128, 0, 128)},
    };
    for (const auto& c : cases) {
        RXmlElement loaded("Meter");
        RVariant v;
        v.SetText(c.text);
        loaded.SetAttribute("Color", v);
        meter.StoreDisplay(RStorer{0, &loaded});
        EXPECT_EQ(meter.GetDisplayColour(nullptr), c.colour) << c.text;
    }
    // Stored and loaded back; an element without attributes restores the defaults.
    meter.visible = false;
    meter.opacity = 0.25f;
    RXmlElement saved("Meter");
    meter.StoreDisplay(RStorer{1, &saved});
    // Visibility, opacity and the colour left by the last load above all differ from their
    // defaults, hence three attributes.
    EXPECT_EQ(saved.GetAttributeCount(), 3);
    RMeter copy(RString("Level"));
    copy.StoreDisplay(RStorer{0, &saved});
    EXPECT_FALSE(copy.visible);
    EXPECT_FLOAT_EQ(copy.opacity, 0.25f);
    EXPECT_EQ(copy.colour, meter.colour);
    RXmlElement empty("Meter");
    // Loading resets what the element doesn't mention, so the copy's hidden state, 0.25 and colour
    // don't survive.
    copy.StoreDisplay(RStorer{0, &empty});
    EXPECT_TRUE(copy.visible);
    EXPECT_FLOAT_EQ(copy.opacity, 0.5f);
    EXPECT_EQ(copy.colour, 0u);
}

TEST(MeterHistoryGraphLayerTest, AnEmptyHistoryPaintsNothingButSetsAndRestoresTheClip)
{
    History h;
    RTest::LayerCanvasOf<ClipSpy> canvas(*h.editor);
    ClipSpy& spy = canvas.drawer;
    // Drops the clip that the canvas constructor set, leaving just those of Paint.
    spy.clips.clear();
    h.layer.Paint(*h.editor, spy);
    ASSERT_EQ(spy.clips.size(), 2u);
    EXPECT_EQ(spy.clips[0], h.editor->GraphRect);
    // The clip after painting is the canvas's own full area again; otherwise whatever is drawn
    // next would stay confined to the graph.
    EXPECT_EQ(spy.clips[1], (RRect{0, 0, 399, 299}));
    EXPECT_EQ(spy.fills, 0);
    EXPECT_TRUE(spy.lineAlphas.empty());
}

TEST(MeterHistoryGraphLayerTest, NoFillAndAHalfLineDrawOnlyTheLineAtHalfAlpha)
{
    History h;
    // One level per pixel column; the + 1 is there because the right edge is inclusive.
    h.levels.assign(size_t(h.editor->GraphRect.right - h.editor->GraphRect.left + 1), 0.5f);
    h.data.opacity = 1.0f;
    h.data.colour = RColor::FromRGB(0, 200, 0, 200);
    h.data.fillOpacity = 0.0f;
    h.data.lineOpacity = 0.5f;
    RTest::LayerCanvasOf<ClipSpy> canvas(*h.editor);
    ClipSpy& spy = canvas.drawer;
    const RBitmap& bitmap = canvas.bitmap;
    h.layer.Paint(*h.editor, spy);
    // A fill opacity of zero skips the fill call altogether instead of drawing with alpha 0.
    EXPECT_EQ(spy.fills, 0);
    RColor expected;
    h.layer.GetColor(expected, *h.editor, spy);
    // The expected alpha comes from the layer's own colour, so the check holds whatever GetColor
    // makes of the style; line opacity 0.5 then halves it.
    EXPECT_EQ(spy.lineAlphas, (std::vector<int>{expected.alpha / 2}));
    // The line lies at the middle of the graph, nothing below it.
    const RRect& g = h.editor->GraphRect;
    const int32_t middle = int32_t(std::lrint(h.layer.ToPixelY(0.5)));
    EXPECT_GT(bitmap.PixelAt(g.left + 50, middle).green, 0);
    // The canvas starts black, so zero green ten pixels below the line means that no fill reached
    // there.
    EXPECT_EQ(bitmap.PixelAt(g.left + 50, middle + 10).green, 0);
}

TEST(MeterHistoryGraphLayerTest, TheTwoColourSourceScalesItsAlphas)
{
    RSolidColorSource source(RColor::FromRGB(1, 2, 3, 100), RColor::FromRGB(4, 5, 6, 200));
    source.ScaleAlpha(2.0f);
    RColor c;
    // The first colour's alpha doubles from 100 to 200, while the second's would be 400 and is
    // capped at 255. GetColorAt reads the first colour here and GetFlatColor the second.
    EXPECT_EQ(source.GetColorAt(c, 0.3f).alpha, 200);
    EXPECT_EQ(source.GetFlatColor(c, 0.0).alpha, 255);
    EXPECT_FALSE(source.IsUniform());
}
