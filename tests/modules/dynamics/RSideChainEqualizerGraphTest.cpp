// The side-chain equalizer's graph layers without a screen: the response curves (their points
// checked against scipy's freqz of the equalizer's own sections), the level limits, split mode,
// the pen width, the rainbow colour source, listening, and a band dragged through the graph.

#include "modules/dynamics/RSideChainEqualizerGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/editors/RGraphLayerFixture.h"
#include "gui/editors/RRainbowGradient.h"
#include "modules/dynamics/RSideChainEqualizerTestSupport.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

// An editor with the equalizer's graph attached. The fixture is declared before the graph because
// the graph is constructed on its equalizer, and it therefore also outlives the graph.
struct Graph : RTest::GraphLayerEditor {
    explicit Graph(double rate = 48000.0) : fixture(rate), graph(fixture.eq)
    {
        // The sample rate is set before the layers are attached, and the geometry is updated last,
        // as GraphRect and the layers' pixel mapping are read by the tests.
        fixture.eq.Setup(2, rate);
        graph.AttachTo(*editor);
        editor->UpdateGeometry();
    }
    RSideChainEqualizer& Eq() { return fixture.eq; }
    RSideChainEqualizerGraph::Curve& Curve() { return graph.Curves[0]; }
    // The right edge is part of the rectangle, hence the 1.
    int32_t Width() const { return editor->GraphRect.right - editor->GraphRect.left + 1; }
    SideChainEqualizerFixture fixture;
    RSideChainEqualizerGraph graph;
};

// Records the pen width and the points handed to the outline.
struct PenSpy : RDrawerToRBitmap {
    explicit PenSpy(RBitmap* target) : RDrawerToRBitmap(target) {}
    // Replaces the real display scaling with a plain factor, so the expected pen widths do not
    // depend on the screen.
    int32_t ScaleX(int32_t value, int32_t, int32_t) override { return value * scale; }
    void PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset) override
    {
        // The width is noted before the base class draws, so the spy leaves the picture as it
        // would be.
        widths.push_back(pen.width);
        RDrawerToRBitmap::PaintHorizontalPolyLine(points, pen, offset);
    }
    int32_t scale = 2;
    std::vector<int32_t> widths;
};

}  // namespace

TEST(SideChainEqualizerGraphTest, OnePointPerVisibleColumnMatchingScipyFreqz)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    Graph g;
    g.fixture.Band(1, 0, 1000.0, 9.0);
    g.fixture.Band(3, 2, 150.0, -6.0);
    g.Eq().UpdateFilters();
    RTest::LayerCanvas canvas(*g.editor);
    g.Curve().Paint(*g.editor, canvas.drawer);
    const RPointFArray& points = g.Curve().UpperPoints;
    // One point for every column of the graph, both edges included.
    ASSERT_EQ(points.GetCount(), g.Width());
    // The equalizer's sections and the curve's frequencies for the oracle.
    std::vector<double> input{double(g.Eq().FilterCount)};
    for (int32_t i = 0; i < g.Eq().FilterCount; ++i) {
        const RBiquad& b = g.fixture.Section(i);
        // scipy expects a1 and a2 of the denominator 1 + a1 z^-1 + a2 z^-2, so the stored negated
        // values change sign here.
        input.insert(input.end(), {b.b0, b.b1, b.b2, -b.negA1, -b.negA2});
    }
    for (int32_t k = 0; k < points.GetCount(); ++k)
        input.push_back(std::pow(10.0, g.Curve().FromPixelX(points[k].x)));
    // Multiplies the complex responses of the sections and clips the level to 24 dB either way, as
    // the curve does before it maps to pixels.
    const std::vector<double> decibels = RTest::RunNumpy(R"(
import scipy.signal
n = int(data[0]); sections = data[1:1 + 5 * n].reshape(n, 5); f = data[1 + 5 * n:]
h = np.ones(len(f), dtype=complex)
for b0, b1, b2, a1, a2 in sections:
    h *= scipy.signal.freqz([b0, b1, b2], [1.0, a1, a2], worN=f, fs=48000.0)[1]
emit(np.clip(20 * np.log10(np.abs(h)), -24, 24))
)",
                                                         input);
    ASSERT_EQ(decibels.size(), size_t(points.GetCount()));
    double worst = 0.0;
    // The comparison is made in pixels, so the limit of 1e-6 is a tiny part of one row.
    for (int32_t k = 0; k < points.GetCount(); ++k)
        worst = std::max(worst, std::fabs(g.Curve().ToPixelY(decibels[size_t(k)]) - points[k].y));
    EXPECT_LT(worst, 1e-6);
    // A clip of ten columns gives ten points, the mapping unchanged.
    const double scale = g.Curve().ScaleX;
    // Columns left + 50 to left + 59, both included, are ten. A partial repaint must not stretch
    // the axis to the clip, so the scale is compared with the one from the full paint.
    RRect narrow{g.editor->GraphRect.left + 50, 0, g.editor->GraphRect.left + 59, 299};
    canvas.drawer.SetClipRect(narrow);
    g.Curve().Paint(*g.editor, canvas.drawer);
    EXPECT_EQ(g.Curve().UpperPoints.GetCount(), 10);
    EXPECT_EQ(g.Curve().UpperPoints[0].x, narrow.left);
    EXPECT_EQ(g.Curve().ScaleX, scale);
    // Painting has to leave the caller's clip rectangle as it found it.
    EXPECT_EQ(canvas.Clip(), narrow);
}

TEST(SideChainEqualizerGraphTest, LevelsClipToTheRangeSoAboveNyquistIsDrawnAtTheBottom)
{
    // At a rate of 32000 the Nyquist frequency is 16000 Hz while the axis runs on to 20000 Hz, so
    // the last columns have no response to show.
    Graph g(32000.0);
    g.fixture.Band(1, 0, 1000.0, 3.0);
    g.Eq().UpdateFilters();
    RTest::LayerCanvas canvas(*g.editor);
    g.Curve().Paint(*g.editor, canvas.drawer);
    const RPointFArray& points = g.Curve().UpperPoints;
    const double bottom = g.Curve().ToPixelY(-24.0);
    int above = 0;
    for (int32_t k = 0; k < points.GetCount(); ++k)
        if (std::pow(10.0, g.Curve().FromPixelX(points[k].x)) >= 16000.0) {
            ++above;
            EXPECT_DOUBLE_EQ(points[k].y, bottom);
        }
    // Guards against an empty check: without columns above 16000 Hz the loop would compare nothing
    // and pass.
    EXPECT_GT(above, 5);
}

TEST(SideChainEqualizerGraphTest, SplitModeMeetsOnTheZeroLine)
{
    Graph g;
    g.fixture.Band(1, 0, 200.0, 3.0);
    g.fixture.Band(2, 0, 5000.0, -3.0);
    g.Eq().UpdateFilters();
    auto& curve = g.Curve();
    // Splitting gives two outlines of equal length: the upper holds the level where it is above 0
    // dB and the zero line elsewhere, the lower the reverse.
    curve.CurveFlags = RSideChainEqualizerGraph::Curve::kSplitAtZero;
    RTest::LayerCanvas canvas(*g.editor);
    curve.Paint(*g.editor, canvas.drawer);
    ASSERT_EQ(curve.LowerPoints.GetCount(), curve.UpperPoints.GetCount());
    const double zero = curve.ToPixelY(0.0);
    // Gives the index of the point nearest to a frequency. Subtracting the left edge works because
    // the points follow the columns one by one.
    auto near = [&](double hz) {
        const int32_t x = int32_t(std::lrint(curve.ToPixelX(std::log10(hz)))) - g.editor->GraphRect.left;
        return x;
    };
    const int32_t up = near(200.0), down = near(5000.0);
    // Reads the response at the column's own frequency, which rounding moves slightly off 200 Hz.
    // That is why the level is only near 3 dB while the point must match it exactly.
    const double v200 = curve.GetResponse(curve.FromPixelX(curve.UpperPoints[up].x));
    EXPECT_NEAR(v200, 3.0, 0.2);
    EXPECT_DOUBLE_EQ(curve.UpperPoints[up].y, curve.ToPixelY(v200));
    EXPECT_DOUBLE_EQ(curve.LowerPoints[up].y, zero);
    const double v5k = curve.GetResponse(curve.FromPixelX(curve.UpperPoints[down].x));
    EXPECT_NEAR(v5k, -3.0, 0.2);
    EXPECT_DOUBLE_EQ(curve.UpperPoints[down].y, zero);
    EXPECT_DOUBLE_EQ(curve.LowerPoints[down].y, curve.ToPixelY(v5k));
}

TEST(SideChainEqualizerGraphTest, ALineWidthOfOneIsNotScaledAndTwoIs)
{
    Graph g;
    RTest::LayerCanvasOf<PenSpy> canvas(*g.editor);
    PenSpy& spy = canvas.drawer;
    // Width 1 stays a hairline at any scale; width 2 is doubled by the spy to 4.
    g.Curve().LineWidth = 1;
    g.Curve().Paint(*g.editor, spy);
    g.Curve().LineWidth = 2;
    g.Curve().Paint(*g.editor, spy);
    // A line without opacity is not drawn at all, so three paints record two widths.
    g.Curve().LineOpacity = 0.0f;
    g.Curve().Paint(*g.editor, spy);
    EXPECT_EQ(spy.widths, (std::vector<int32_t>{1, 4}));
}

TEST(SideChainEqualizerGraphTest, RainbowRunsFromTheFirstToTheNinthColour)
{
    RRainbowGradient rainbow;
    RColor c;
    EXPECT_EQ(rainbow.GetColorAt(c, 0.0f), RColor::FromRGB(0x50, 0, 0, 255));
    // The position is multiplied by 9 to find a colour. From 8 on there is no next colour to mix
    // with, so 8.5 / 9 gives the ninth colour just as 1.0 does.
    EXPECT_EQ(rainbow.GetColorAt(c, 1.0f), RColor::FromRGB(0xB4, 0x0A, 0xEE, 255));
    EXPECT_EQ(rainbow.GetColorAt(c, 8.5f / 9.0f), RColor::FromRGB(0xB4, 0x0A, 0xEE, 255));
    // 0.5: a = 4.5, colours 4 and 5 mixed with f = 128.
    const RColor c4 = RColor::FromRGB(0x17, 0xB8, 0x2F), c5 = RColor::FromRGB(0x02, 0xDC, 0xF8);
    // The weights 128 and 127 add up to 255 but the sum is divided by 256, so mixed values come
    // out slightly low. Red is (2 * 128 + 23 * 127) / 256 = 12, and an alpha of 255 on both sides
    // becomes 254.
    auto mix = [](int hi, int lo) { return uint8_t((hi * 128 + lo * 127) / 256); };
    EXPECT_EQ(rainbow.GetColorAt(c, 0.5f), RColor::FromRGB(mix(c5.red, c4.red), mix(c5.green, c4.green),
                                                           mix(c5.blue, c4.blue), mix(255, 255)));
    EXPECT_TRUE(rainbow.IsUniform());
    // Half of 255 is 127.5, and the fraction is cut off.
    rainbow.ScaleAlpha(0.5f);
    EXPECT_EQ(rainbow.GetColorAt(c, 0.0f).alpha, 127);
}

TEST(SideChainEqualizerGraphTest, ListeningFollowsThePointerAndReleaseRebuilds)
{
    Graph g;
    auto& listen = g.graph.Listen;
    const RRect& r = g.editor->GraphRect;
    const int32_t y = r.bottom;
    g.Eq().AutoListen = 0;
    // With auto-listen off a plain press is left to the other layers, shown by the result 0; Shift
    // makes this layer take it.
    EXPECT_EQ(g.Send(listen, kLeftPress, {r.left, y}), 0);
    EXPECT_FALSE(g.Eq().ListenFilterActive);
    EXPECT_EQ(g.Send(listen, kLeftPress, {r.left, y}, kKeyShift), 1);
    EXPECT_TRUE(g.Eq().ListenFilterActive);
    // The pointer's column sets the frequency from 20 Hz at the left edge to 20000 Hz at the
    // right, and its row sets the width from 0 at the bottom to 1 at the top.
    EXPECT_NEAR(g.Eq().ListenFrequency, 20.0, 1e-9);
    EXPECT_NEAR(g.Eq().ListenWidth, 0.0, 1e-12);
    g.Send(listen, kMouseMove, {r.right, r.top});
    EXPECT_NEAR(g.Eq().ListenFrequency, 20000.0, 1e-6);
    EXPECT_NEAR(g.Eq().ListenWidth, 1.0, 1e-12);
    EXPECT_TRUE(g.Eq().RebuildPending);
    // An even span puts the middle on a whole pixel. The axis being logarithmic, that pixel is the
    // geometric mean, the square root of 20 * 20000, about 632.46 Hz.
    ASSERT_EQ((r.right - r.left) % 2, 0);
    g.Send(listen, kMouseMove, {(r.left + r.right) / 2, y});
    EXPECT_NEAR(g.Eq().ListenFrequency, 632.4555320336759, 1e-9);
    // The value text: frequency and note.
    RTest::LayerCanvas canvas(*g.editor);
    // The hint text is written while painting, so it can be read only after this call.
    listen.Paint(*g.editor, canvas.drawer);
    // Searching backwards from position 0 succeeds only at the very start, so this tests that the
    // text begins with the frequency and a line break; the note after it is not compared.
    EXPECT_EQ(
        g.editor->HintText.ToUTF8String().rfind(FormatFrequency(632.4555320336759).ToUTF8String() + "\n", 0),
        0u);
    // Cleared first, so that the mark found below must come from the release.
    g.Eq().DisplayDirty = false;
    EXPECT_EQ(g.Send(listen, kLeftRelease, {r.left, y}), 1);
    EXPECT_FALSE(g.Eq().ListenFilterActive);
    EXPECT_TRUE(g.Eq().DisplayDirty);
    // A second release finds no listening in progress and is passed on.
    EXPECT_EQ(g.Send(listen, kLeftRelease, {r.left, y}), 0);
    // With auto-listen on a plain click listens, and the band editor draws no rubber band.
    g.Eq().AutoListen = 1;
    // The band editor's rubber band flag is brought into line with auto-listen during this paint,
    // so the check needs the paint before it.
    listen.Paint(*g.editor, canvas.drawer);
    EXPECT_EQ(g.graph.Bands.BehaviourFlags & RPointEditorLayerBase::kRubberBand, 0);
    EXPECT_EQ(g.Send(listen, kLeftPress, {r.left + 10, y}), 1);
    g.Send(listen, kLeftRelease, {r.left + 10, y});
}

TEST(SideChainEqualizerGraphTest, DraggingABandThroughTheEditorMovesItsParametersAndRebuilds)
{
    Graph g;
    REqBandPoint& band = g.fixture.Band(2, 0, 1000.0, 0.0);
    g.Eq().UpdateFilters();
    auto& bands = g.graph.Bands;
    // The conversion cuts the position to whole pixels. This does no harm, as the band moves by
    // the distance from the press and not to the pointer itself.
    const RPoint at{int32_t(bands.ToPixelX(band.Frequency)), int32_t(bands.ToPixelY(band.Gain))};
    // The events go to the editor and not to a layer, so the choice of the layer that takes the
    // press is tested too.
    RControlEvent press = RTest::GraphLayerEditor::Event(*g.editor, kLeftPress, at);
    ASSERT_EQ(g.editor->HandleEvent(press), 1);
    EXPECT_EQ(g.Eq().SelectedBand, 2);
    RControlEvent move = RTest::GraphLayerEditor::Event(*g.editor, kMouseMove, {at.x + 60, at.y - 40});
    g.editor->HandleEvent(move);
    RControlEvent release = RTest::GraphLayerEditor::Event(*g.editor, kLeftRelease, {at.x + 60, at.y - 40});
    g.editor->HandleEvent(release);
    // The band counts as selected only while it is held.
    EXPECT_EQ(g.Eq().SelectedBand, -1);
    // The band moved by the pointer's movement.
    EXPECT_NEAR(band.Frequency, 3.0 + 60 * bands.InvScaleX, 1e-9);
    // Rows count downwards, so moving up by 40 pixels has to raise the gain.
    EXPECT_NEAR(band.Gain, -40 * bands.InvScaleY, 1e-9);
    EXPECT_GT(band.Gain, 1.0);
    REqBandParameters& group = g.Eq().Parameters.GetGroup(2);
    // The drag must reach the parameters as well as the band, and the two have to agree exactly,
    // since both describe the same setting.
    EXPECT_DOUBLE_EQ(group.Frequency.GetValue().GetValue(), band.Frequency);
    EXPECT_DOUBLE_EQ(group.Gain.GetValue().GetValue(), band.Gain);
    EXPECT_DOUBLE_EQ(band.ReferenceFrequency, band.Frequency);
    // The drag asks for a rebuild on both paths: RebuildPending for the display and Changed for
    // the audio side.
    EXPECT_TRUE(g.Eq().RebuildPending);
    EXPECT_NE(g.Eq().Changed.load(), 0);
    // The display's snapshot rebuilds: the curve now peaks at the new place.
    RTest::LayerCanvas canvas(*g.editor);
    // UpdateFilters is not called after the drag. The paint itself serves the pending rebuild,
    // without which the curve would still be flat at 0 dB.
    g.Curve().Paint(*g.editor, canvas.drawer);
    EXPECT_NEAR(g.Curve().GetResponse(band.Frequency), band.Gain, 0.05);
}

// The software drawer's polygon fill builds its edge list per call: the fills are counted here,
// not drawn, so that only the layers' own work is measured.
struct FillCounter : RDrawerToRBitmap {
    using RDrawerToRBitmap::RDrawerToRBitmap;
    // Counts the call and draws nothing, so the allocations of the fill itself stay out of the
    // measurement.
    void PaintHorizontalGraph(RPointFArray&, int32_t, RGraphColors&, DrawingMode, const RPoint&) override
    {
        ++fills;
    }
    int fills = 0;
};

TEST(SideChainEqualizerGraphTest, ASteadySizePaintOfTheCurvesAndBandsAllocatesNothing)
{
    Graph g;
    for (int i = 0; i < 6; ++i) {
        // Spreads the bands from 50 Hz to 12150 Hz with gains of -6 and 6 dB in turn, so the
        // curves run on both sides of zero.
        REqBandPoint& band = g.fixture.Band(i, i == 0 ? 2 : 0, 50.0 * std::pow(3.0, i), i % 2 ? 6.0 : -6.0);
        band.HarmonicsDepth = 0.5;
        band.Snapshot();
    }
    // One selected band makes the band layer paint that state as well.
    g.Eq().GetPoint(1).Selected = true;
    g.Eq().UpdateFilters();
    RTest::LayerCanvasOf<FillCounter> canvas(*g.editor);
    FillCounter& drawer = canvas.drawer;
    RGraphLayer* layers[] = {&g.graph.Curves[0], &g.graph.Curves[1], &g.graph.Bands};
    // The first pass lets the layers size their buffers; the same pass is then repeated under the
    // counter.
    for (RGraphLayer* layer : layers)
        layer->Paint(*g.editor, drawer);
    RTest::RAllocationCounter counter;
    for (RGraphLayer* layer : layers)
        layer->Paint(*g.editor, drawer);
    EXPECT_EQ(counter.Allocations(), 0);
    // The drawer is not reset between the passes, so the four fills are those of both together.
    EXPECT_EQ(drawer.fills, 4);
}
