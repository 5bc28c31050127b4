// The band equalizer engine's graph layers without a screen: the shape graph's response against
// scipy's sosfreqz of the engine's own sections, the curve layer's clip, split fill, range and
// bars, and the band layer's selection, group drags, width gestures and double clicks through
// synthetic events, with the host hearing a drag as one gesture.

#include "modules/equalizer/REqualizerGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/editors/RGraphLayerFixture.h"
#include "modules/equalizer/RDynamicEqPlugin.h"
#include "plugin/RTestPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

constexpr double kFs = 48000.0;

void SetBand(REqualizerEngine& engine, int32_t index, int32_t type, double hz, double gainDb)
{
    REqualizerBand& band = engine.GetBand(index);
    band.Enabled = true;
    band.Type = type;
    band.X = std::log10(hz);
    band.Y = gainDb;
    band.RefreshAppliedValues();
}

// An engine of six bands, all off, with its graph in a 400 x 300 editor.
struct Graph : RTest::GraphLayerEditor {
    Graph() : graph((Prepare(), engine))
    {
        graph.AttachTo(*editor);
        editor->UpdateGeometry();
    }
    void Prepare()
    {
        engine.ResetBands(6, true);
        engine.Setup(2, kFs);
        for (int32_t i = 0; i < 6; ++i)
            engine.GetBand(i).Enabled = false;
    }
    RPoint At(int32_t band)
    {
        const REqualizerBand& b = engine.GetBand(band);
        return {int32_t(graph.Bands.ToPixelX(b.X)), int32_t(graph.Bands.ToPixelY(b.Y))};
    }
    int32_t Send(int32_t type, RPoint at, uint8_t keys = 0, int32_t wheel = 0)
    {
        return GraphLayerEditor::Send(graph.Bands, type, at, keys, wheel);
    }
    REqualizerEngine engine;
    REqualizerGraph graph;
};

// Records the bars' gradient fills.
struct BarSpy : RDrawerToRBitmap {
    explicit BarSpy(RBitmap* target) : RDrawerToRBitmap(target) {}
    void FillRectangleGradient(RRect& rect, const RColor& first, const RColor& second, int32_t direction,
                               DrawingMode mode) override
    {
        bars.push_back(rect);
        firstAlpha.push_back(first.alpha);
        secondAlpha.push_back(second.alpha);
        RDrawerToRBitmap::FillRectangleGradient(rect, first, second, direction, mode);
    }
    std::vector<RRect> bars;
    std::vector<int> firstAlpha, secondAlpha;
};

struct Counter : REventReceiver {
    void OnSelected(const RPointEditorPayload& p) { selected.push_back(p.index); }
    std::vector<int32_t> selected;
};

}  // namespace

TEST(EqualizerGraph, ResponseMatchesScipyOfTheEngineSectionsPerChannel)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    Graph g;
    SetBand(g.engine, 0, kEqBandLowShelfHO, 120.0, 5.0);
    SetBand(g.engine, 1, kEqBandPeak, 1000.0, -7.0);
    SetBand(g.engine, 2, kEqBandHighSlope, 6000.0, -4.0);
    SetBand(g.engine, 3, kEqBandPeak, 3000.0, 9.0);
    g.engine.GetBand(3).Left = false;  // the second channel only
    g.engine.GetBand(3).RefreshAppliedValues();
    g.engine.HasHighPass = true;
    g.engine.HighPassFrequency = std::log10(60.0);
    g.engine.HighPassSlope = 5;
    g.engine.HasLowPass = true;
    g.engine.LowPassFrequency = std::log10(15000.0);
    g.engine.LowPassSlope = 3;
    g.engine.MarkUpdatePending();
    for (int32_t channel = 0; channel < 2; ++channel) {
        auto& curve = g.graph.Curves[channel];
        curve.EqShapeGraph<REqualizerBand>::Paint();  // the snapshot runs the pending rebuild under the lock
        EXPECT_FALSE(g.engine.UpdatePending.load());
        std::vector<double> input;
        std::vector<double> x;
        for (int i = 0; i < 80; ++i)
            x.push_back(1.0 + i * 3.4 / 79.0);  // 10 Hz .. 25 kHz
        input.push_back(double(x.size()));
        for (double v : x)
            input.push_back(std::pow(10.0, v));
        auto push = [&](const RBiquad& s) {
            input.insert(input.end(), {s.b0, s.b1, s.b2, 1.0, -s.negA1, -s.negA2});
        };
        int32_t sections = 0;
        for (int32_t b = 0; b < g.engine.GetProcessingBandCount(); ++b) {
            const REqualizerProcessingBand& band = g.engine.GetProcessingBand(b);
            if (!band.ChannelEnabled[channel])
                continue;
            const REqualizerBandFilter& f = band.Filters[band.PerChannelFilters ? size_t(channel) : 0];
            for (int32_t s = 0; s < f.GetSectionCount(); ++s, ++sections)
                push(f.GetSection(s));
        }
        for (int32_t s = 0; s < g.engine.GetHighPassSectionCount(); ++s)
            push(g.engine.GetHighPassSections()[s]);
        for (int32_t s = 0; s < g.engine.GetLowPassSectionCount(); ++s)
            push(g.engine.GetLowPassSections()[s]);
        ASSERT_GT(sections, 3);
        ASSERT_GT(g.engine.GetHighPassSectionCount(), 2);
        const std::vector<double> theirs = RTest::RunNumpy(R"(
import scipy.signal as sg
n = int(data[0]); freqs = data[1:1 + n]; sos = data[1 + n:].reshape(-1, 6)
w, h = sg.sosfreqz(sos, worN=freqs, fs=48000.0)
emit(np.where(freqs >= 24000.0, -200.0, 20 * np.log10(np.maximum(np.abs(h), 1e-10))))
)",
                                                           input);
        ASSERT_EQ(theirs.size(), x.size());
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(curve.GetResponse(x[i]), theirs[i], 0.01)
                << std::pow(10.0, x[i]) << " Hz, channel " << channel;
        EXPECT_EQ(curve.GetResponse(std::log10(24000.0)), -200.0);
    }
    // Band 3 lifts 3 kHz on the second channel only.
    const double right = g.graph.Curves[1].GetResponse(std::log10(3000.0));
    const double left = g.graph.Curves[0].GetResponse(std::log10(3000.0));
    EXPECT_NEAR(right - left, 9.0, 0.5);
}

TEST(EqualizerGraph, SoloBandsAndAnEmptyEngineShowZeroDecibels)
{
    Graph g;
    const double x = std::log10(1000.0);
    g.engine.MarkUpdatePending();
    g.graph.Curves[0].EqShapeGraph<REqualizerBand>::Paint();  // no bands, no master filters
    EXPECT_EQ(g.graph.Curves[0].GetResponse(x), 0.0);
    SetBand(g.engine, 2, kEqBandPeak, 1000.0, 6.0);
    EqShapeGraph<REqualizerBand> solo;
    solo.core = &g.engine;
    solo.soloBand = &g.engine.GetBand(2);
    g.engine.MarkUpdatePending();
    solo.Paint();
    EXPECT_NEAR(solo.GetResponse(x), 6.0, 1e-6);
    for (int step = 0; step < 2; ++step) {
        REqualizerBand& band = g.engine.GetBand(2);
        (step == 0 ? band.Mute : band.Enabled) = step == 0;
        g.engine.MarkUpdatePending();
        solo.Paint();
        EXPECT_EQ(solo.GetResponse(x), 0.0) << step;
        EXPECT_EQ(solo.GetResponse(5.0), 0.0) << step;
    }
}

TEST(EqualizerGraph, CurveClipsFillsBothSidesStaysInRangeAndDrawsBars)
{
    Graph g;
    auto& curve = g.graph.Curves[0];
    {
        // A plot outside the drawer's clip: nothing drawn, the clip untouched.
        RTest::LayerCanvas canvas(*g.editor);
        const RRect outside{0, 0, 5, 5};  // left of and above the plot
        canvas.drawer.SetClipRect(outside);
        curve.Paint(*g.editor, canvas.drawer);
        EXPECT_EQ(canvas.CountLit(), 0);
        const RRect clip = canvas.Clip();
        EXPECT_EQ(clip.left, 0);
        EXPECT_EQ(clip.bottom, 5);
    }
    const RRect& plot = g.editor->GraphRect;
    const int32_t zero = int32_t(std::lrint(curve.ToPixelY(0.0)));
    // Split at 0 dB: a lift fills from the curve down to the 0 dB row, a cut from it down.
    SetBand(g.engine, 1, kEqBandPeak, 200.0, 12.0);
    SetBand(g.engine, 4, kEqBandPeak, 5000.0, -12.0);
    g.engine.MarkUpdatePending();
    curve.CurveFlags = REqualizerGraph::Curve::kSplitAtZero;
    curve.LineOpacity = 0.0f;
    {
        RTest::LayerCanvas canvas(*g.editor);
        curve.Paint(*g.editor, canvas.drawer);
        const int32_t up = int32_t(curve.ToPixelX(std::log10(200.0)));
        const int32_t down = int32_t(curve.ToPixelX(std::log10(5000.0)));
        const int32_t top = int32_t(std::lrint(curve.ToPixelY(11.0)));
        const int32_t bottom = int32_t(std::lrint(curve.ToPixelY(-11.0)));
        EXPECT_TRUE(canvas.Lit(up, (top + zero) / 2));
        EXPECT_FALSE(canvas.Lit(up, zero + 6));
        EXPECT_TRUE(canvas.Lit(down, (bottom + zero) / 2));
        EXPECT_FALSE(canvas.Lit(down, zero - 6));
    }
    // Above the range: drawn on the top row, never above it.
    curve.CurveFlags = 0;
    curve.LineOpacity = 1.0f;
    SetBand(g.engine, 1, kEqBandPeak, 200.0, 24.0);
    SetBand(g.engine, 2, kEqBandPeak, 200.0, 24.0);
    g.engine.MarkUpdatePending();
    {
        RTest::LayerCanvas canvas(*g.editor);
        curve.Paint(*g.editor, canvas.drawer);
        const int32_t k = int32_t(curve.ToPixelX(std::log10(200.0))) - plot.left;
        EXPECT_NEAR(curve.UpperPoints[k].y, double(plot.top), 1e-9);
        for (int32_t x = plot.left; x <= plot.right; ++x)
            EXPECT_FALSE(canvas.Lit(x, plot.top - 1)) << x;
    }
    // Four bars: responses at 0.125, 0.375, 0.625, 0.875 of the range, 2 pixels apart.
    curve.BarCount = 4;
    {
        RBitmap target;
        target.Create(400, 300);
        BarSpy spy(&target);
        RControlDrawer style(*g.editor);
        spy.SetInner(&style);
        spy.SetClipRect({0, 0, 399, 299});
        curve.Paint(*g.editor, spy);
        ASSERT_EQ(spy.bars.size(), 4u);
        const double span = 4.301029995663981 - 1.3010299956639813;
        for (size_t i = 0; i < 4; ++i) {
            const double x = 1.3010299956639813 + span * (double(i) + 0.5) / 4.0;
            const double v = std::clamp(curve.GetResponse(x), -24.0, 24.0);
            const RRect& bar = spy.bars[i];
            EXPECT_EQ(std::min(bar.top, bar.bottom), std::min(int32_t(curve.ToPixelY(v)), zero)) << i;
            EXPECT_EQ(bar.right, int32_t(curve.ToPixelX(1.3010299956639813 + span * double(i + 1) / 4.0)))
                << i;
            if (i > 0) {
                EXPECT_EQ(bar.left, spy.bars[i - 1].right + 2) << i;
            }
            EXPECT_EQ(spy.secondAlpha[i], ((spy.firstAlpha[i] + 1) * 100) >> 8);
        }
        EXPECT_EQ(spy.bars[0].left, int32_t(curve.ToPixelX(1.3010299956639813)));
    }
}

TEST(EqualizerGraph, BandSelectionAndAGroupDragThatTheHostHearsAsOneGesture)
{
    RPluginTest::RHostedPlugin<RDynamicEqPlugin> hosted(true);
    REqualizerEngine& engine = hosted.plugin->GetEngine();
    ASSERT_GE(engine.GetBandCount(), 4);
    RTest::GraphLayerEditor editor;
    REqualizerGraph graph(engine);
    graph.AttachTo(*editor.editor);
    editor.editor->UpdateGeometry();
    for (int32_t i = 0; i < engine.GetBandCount(); ++i)
        engine.GetBand(i).Enabled = false;
    auto at = [&](int32_t i) {
        const REqualizerBand& b = engine.GetBand(i);
        return RPoint{int32_t(graph.Bands.ToPixelX(b.X)), int32_t(graph.Bands.ToPixelY(b.Y))};
    };
    auto send = [&](int32_t type, RPoint p, uint8_t keys = 0) {
        return editor.Send(graph.Bands, type, p, keys);
    };

    // Two points on one spot: the enabled one wins even after a disabled one.
    SetBand(engine, 1, kEqBandPeak, 1000.0, 0.0);
    SetBand(engine, 2, kEqBandPeak, 1000.0, 0.0);
    engine.GetBand(1).Enabled = false;
    RTest::LayerCanvas canvas(*editor.editor);
    graph.Bands.Paint(*editor.editor, canvas.drawer);  // sets the radius the hit test uses
    Counter counter;
    graph.Bands.OnPointSelected.Connect(&counter, &Counter::OnSelected);
    EXPECT_EQ(send(kLeftPress, at(2)), 1);
    send(kLeftRelease, at(2));
    EXPECT_TRUE(engine.GetBand(2).Selected);
    EXPECT_EQ(counter.selected, std::vector<int32_t>{2});
    // Shift-click on the selected point unselects it without a selection event.
    send(kLeftPress, at(2), kKeyShift);
    send(kLeftRelease, at(2));
    EXPECT_FALSE(engine.GetBand(2).Selected);
    EXPECT_EQ(counter.selected.size(), 1u);

    // Three selected bands dragged +3 dB: each moves by 3 dB, the one at 22 dB stops at 24.
    SetBand(engine, 0, kEqBandPeak, 100.0, 0.0);
    SetBand(engine, 1, kEqBandPeak, 500.0, 22.0);
    SetBand(engine, 3, kEqBandPeak, 8000.0, -6.0);
    for (int32_t i : {0, 1, 3})
        engine.GetBand(i).Selected = true;
    engine.GetBand(2).Selected = false;
    // The host catches up with the values set above, and its touches end.
    for (int32_t i = 0; i < engine.GetBandCount(); ++i)
        for (int32_t p = 0; p < REqualizerBandParameters::kCount; ++p) {
            RParameter& parameter = engine.GetBandEditor().GetBlock(i).Get(p);
            parameter.HostReportEvent.ExecuteImmediately(RParameterEvent{{}, &parameter, 0});
        }
    hosted.host.EndAllTouches();
    RPluginTest::TakeCalls(hosted.host);
    const RPoint from = at(0);
    const double perPixel = graph.Bands.InvScaleY;  // dB per pixel, negative: up is more
    const int32_t pixels = int32_t(std::lrint(3.0 / -perPixel));
    const double moved = -pixels * perPixel;
    ASSERT_NEAR(moved, 3.0, 0.2);
    send(kLeftPress, from);
    send(kMouseMove, {from.x, from.y - pixels});
    send(kLeftRelease, {from.x, from.y - pixels});
    EXPECT_NEAR(engine.GetBand(0).Y, moved, 1e-9);
    EXPECT_EQ(engine.GetBand(1).Y, 24.0);
    EXPECT_NEAR(engine.GetBand(3).Y, -6.0 + moved, 1e-9);
    EXPECT_EQ(engine.GetBand(2).Y, 0.0);
    for (int32_t i : {0, 1, 3}) {
        EXPECT_DOUBLE_EQ(engine.GetBandEditor().GetBlock(i).Gain.GetValue().GetValue(), engine.GetBand(i).Y)
            << i;
        EXPECT_DOUBLE_EQ(engine.GetBand(i).AppliedY, engine.GetBand(i).Y) << i;
    }
    // Every touched parameter begins before the first edit and ends after the last; the three
    // gains are edited.
    const std::vector<std::string> calls = RPluginTest::TakeCalls(hosted.host);
    int begins = 0, ends = 0, edits = 0;
    bool order = true;
    std::vector<std::string> edited;
    for (const std::string& c : calls) {
        if (c.rfind("BeginEdit", 0) == 0) {
            ++begins;
            order = order && edits == 0;
        } else if (c.rfind("EndEdit", 0) == 0) {
            ++ends;
        } else if (c.rfind("PerformEdit", 0) == 0) {
            ++edits;
            order = order && ends == 0;
            if (std::find(edited.begin(), edited.end(), c) == edited.end())
                edited.push_back(c);
        }
    }
    EXPECT_EQ(begins, 9);  // frequency, gain and Q of three bands
    EXPECT_EQ(ends, 9);
    EXPECT_EQ(edited.size(), 3u) << ::testing::PrintToString(calls);
    EXPECT_TRUE(order) << ::testing::PrintToString(calls);
    EXPECT_TRUE(graph.Bands.GetGestureBands().none());
    EXPECT_EQ(engine.ListenedBand, -1);
}

TEST(EqualizerGraph, WheelRightClickDoubleClickAndBandsWithoutWidth)
{
    Graph g;
    SetBand(g.engine, 1, kEqBandPeak, 300.0, 0.0);
    SetBand(g.engine, 4, kEqBandLowSlope, 3000.0, 12.0);
    RTest::LayerCanvas canvas(*g.editor);
    g.graph.Bands.Paint(*g.editor, canvas.drawer);
    auto& layer = g.graph.Bands;
    REqualizerBand& peak = g.engine.GetBand(1);
    const int32_t k = g.style.ScaleX(layer.PointRadius + 10), m = g.style.ScaleX(layer.PointRadius + 50);
    // Delta 240: two bracket pixels wider; 30: one; 0: none.
    const double w0 = peak.Width = 0.5;
    for (const auto& [delta, notches] : {std::pair{240, 2}, std::pair{30, 1}, std::pair{0, 0}}) {
        const double before = peak.Width;
        EXPECT_EQ(g.Send(kWheel, g.At(1), 0, delta), 1);
        EXPECT_NEAR(peak.Width - before, double(notches) / (m - k), 1e-12) << delta;
    }
    EXPECT_GT(peak.Width, w0);
    // A LowSlope band has no width bracket and ignores the wheel.
    const double slopeWidth = g.engine.GetBand(4).Width;
    EXPECT_EQ(g.Send(kWheel, g.At(4), 0, 240), 0);
    EXPECT_EQ(g.engine.GetBand(4).Width, slopeWidth);
    const RPoint besideSlope{g.At(4).x + (k + m) / 2, g.At(4).y};
    EXPECT_EQ(layer.GetCursor(*g.editor, besideSlope), -1);
    EXPECT_EQ(layer.GetCursor(*g.editor, g.At(4)), RGraphEditor::kCursorMove);

    // Right press and release on a width handle: every selected width back to Q 0.7071.
    SetBand(g.engine, 2, kEqBandPeak, 1500.0, 0.0);
    for (int32_t i : {1, 2})
        g.engine.GetBand(i).Selected = true;
    g.engine.GetBand(1).Width = 0.3;
    g.engine.GetBand(2).Width = 0.6;
    const int32_t d = int32_t(std::lrint(0.3 * (m - k) + k));
    const RPoint handle{g.At(1).x - d, g.At(1).y};
    EXPECT_EQ(layer.GetCursor(*g.editor, handle), RGraphEditor::kCursorWestEast);
    EXPECT_EQ(g.Send(kRightPress, handle), 1);
    EXPECT_EQ(g.Send(kRightRelease, handle), 1);
    EXPECT_EQ(g.engine.GetBand(1).Width, 0.8746168546108438);
    EXPECT_EQ(g.engine.GetBand(2).Width, 0.8746168546108438);

    // A double click on empty space enables the nearest disabled band there, at its defaults.
    REqualizerBand& off = g.engine.GetBand(5);
    off.Type = kEqBandNotch;
    off.Width = 0.1;
    const RPoint empty{int32_t(layer.ToPixelX(std::log10(12000.0))), int32_t(layer.ToPixelY(-10.0))};
    EXPECT_EQ(g.Send(kLeftDoubleClick, empty), 1);
    EXPECT_TRUE(off.Enabled);
    EXPECT_EQ(off.Type, kEqBandPeak);
    EXPECT_EQ(off.Width, REqualizerBand::kDefaultWidth);
    EXPECT_NEAR(off.X, layer.FromPixelX(empty.x), 1e-12);
    EXPECT_NEAR(off.Y, layer.FromPixelY(empty.y), 1e-12);
    g.Send(kLeftRelease, empty);
}

// The software drawer's polygon fill builds its edge list per call: the fills are counted here,
// not drawn, so that only the layers' own work is measured.
struct FillCounter : RDrawerToRBitmap {
    using RDrawerToRBitmap::RDrawerToRBitmap;
    void PaintHorizontalGraph(RPointFArray&, int32_t, RGraphColors&, DrawingMode, const RPoint&) override
    {
        ++fills;
    }
    int fills = 0;
};

TEST(EqualizerGraph, ASteadyPaintOfCurvesAndBandsAllocatesNothing)
{
    Graph g;
    SetBand(g.engine, 1, kEqBandPeak, 300.0, 6.0);
    SetBand(g.engine, 3, kEqBandHighShelf, 4000.0, -3.0);
    g.engine.GetBand(1).Selected = true;
    g.engine.MarkUpdatePending();
    RTest::LayerCanvasOf<FillCounter> canvas(*g.editor);
    RGraphLayer* layers[] = {&g.graph.Curves[0], &g.graph.Curves[1], &g.graph.Bands};
    for (RGraphLayer* layer : layers)
        layer->Paint(*g.editor, canvas.drawer);
    RTest::RAllocationCounter counter;
    for (RGraphLayer* layer : layers) {
        layer->Paint(*g.editor, canvas.drawer);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(canvas.drawer.fills, 4);
}
