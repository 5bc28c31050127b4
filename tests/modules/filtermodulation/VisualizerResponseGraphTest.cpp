// The Sweeper's response layers without a screen: the transform length and when the buffers are
// remade, which filters are drawn, the measured responses of "LP 12" and "Peak" against scipy's
// freqz of the blocks' own coefficients, the curve's limits, the mapping through the graph's
// zoom, the fill's opacity and the line's width by pixels, a mono module's second layer, an
// exception inside the computation (and its report), and a processing thread that sweeps the
// filter while the editor repaints.

#include "modules/filtermodulation/VisualizerResponseGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/RExceptionGuard.h"

#include "gui/editors/RGraphLayerFixture.h"
#include "modules/RModuleTestTools.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"
#include "modules/filtermodulation/RSweeperPlugin.h"
#include "support/RTestTools.h"

namespace {

constexpr int32_t kLP12 = 1, kLP120 = 10, kPeak = 42, kDiffuser8 = 114;

struct Layers {
    Layers(int32_t channels = 2)
        : module(RModuleTest::MakeBasicModule<RSweeperPlugin>(channels, 48000.0, 256))
    {
        for (int32_t c = 0; c < 2; ++c) {
            graphs[c].owner = module.get();
            graphs[c].channel = c;
        }
    }
    // What the processing leaves in the record of a channel for filter k.
    void Show(int32_t channel, int32_t k, int32_t type, double hz, double q, double gain)
    {
        RSweeperVisualizerLayer& r = module->Visualizers[channel];
        r.filterShown[k] = true;
        r.filterType[k] = type;
        r.filterSettings[k] = RSweeperFilterSettings{hz, 48000.0, q, gain, 0.0};
        r.changed.store(true, std::memory_order_release);
    }
    std::unique_ptr<RSweeperPlugin> module;
    VisualizerResponseGraph graphs[2];
};

// scipy's response in dB of one section at the frequencies.
std::vector<double> Freqz(const RBiquad& s, const std::vector<double>& hz)
{
    std::vector<double> input{s.b0, s.b1, s.b2, 1.0, -s.negA1, -s.negA2};
    input.insert(input.end(), hz.begin(), hz.end());
    return RTest::RunNumpy(R"(
import scipy.signal as sg
b = data[0:3]; a = data[3:6]; f = data[6:]
w, h = sg.freqz(b, a, worN=f, fs=48000.0)
emit(20 * np.log10(np.abs(h)))
)",
                           input);
}

RBiquad SectionOf(int32_t type, const RSweeperFilterSettings& settings)
{
    RSweeperFilterSlot slot;
    slot.SetType(type);
    slot.block->Setup(settings);
    return static_cast<RSweeperBiquadBlock*>(slot.block)->section;
}

// A bitmap drawer whose width scaling multiplies by a factor, as the drawer of a zoomed editor,
// and which keeps the pen of every graph line (the software drawer draws graph lines one pixel
// wide; the OpenGL drawer draws the pen's width).
struct ZoomedDrawer : RDrawerToRBitmap {
    using RDrawerToRBitmap::RDrawerToRBitmap;
    int32_t ScaleX(int32_t value, int32_t, int32_t) override { return value * factor; }
    void PaintHorizontalPolyLine(const RPointFArray& points, const RPen& pen, const RPoint& offset) override
    {
        lines.push_back(pen);
        RDrawerToRBitmap::PaintHorizontalPolyLine(points, pen, offset);
    }
    static inline int32_t factor = 1;
    std::vector<RPen> lines;
};

// The diagnostic report's last text while it lives.
struct RReportCapture {
    RReportCapture() { previous = SetDiagnosticReport([](const char* text) { last = text; }); }
    ~RReportCapture() { SetDiagnosticReport(previous); }
    RDiagnosticReport previous;
    static inline std::string last;
};

}  // namespace

TEST(VisualizerResponseGraphTest, TransformLengthIsTheNearestPowerOfTwoOfAThirdOfASecond)
{
    EXPECT_EQ(VisualizerShapeGraph::TransformLength(44100.0), 16384);
    EXPECT_EQ(VisualizerShapeGraph::TransformLength(48000.0), 16384);
    EXPECT_EQ(VisualizerShapeGraph::TransformLength(96000.0), 32768);
    EXPECT_EQ(VisualizerShapeGraph::TransformLength(192000.0), 65536);
}

TEST(VisualizerResponseGraphTest, BuffersAreRemadeOnlyWhenARateChangeChangesTheLength)
{
    Layers l;
    VisualizerShapeGraph& g = l.graphs[0];
    l.Show(0, 0, kLP12, 1000.0, 0.7071067811865476, 0.0);
    const struct {
        double rate;
        int32_t length, reallocations;
    } steps[] = {{48000.0, 16384, 1}, {44100.0, 16384, 1}, {96000.0, 32768, 2},
                 {88200.0, 32768, 2}, {96000.0, 32768, 2}, {48000.0, 16384, 3}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.rate);
        // The processing at the new rate leaves its settings in the record.
        l.module->hostSampleRate = step.rate;
        l.module->Visualizers[0].filterSettings[0].sampleRate = step.rate;
        l.module->Visualizers[0].changed.store(true, std::memory_order_release);
        g.ComputeResponses();
        EXPECT_EQ(g.fftSize, step.length);
        EXPECT_EQ(g.reallocations, step.reallocations);
        // Measured at the new rate: the low-pass is still -3 dB at its cutoff.
        EXPECT_NEAR(g.GetFilterResponseDb(std::log(1000.0)), -3.0, 0.5);
    }
}

TEST(VisualizerResponseGraphTest, DrawnFiltersMatchScipyAndSum)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    Layers l;
    VisualizerShapeGraph& g = l.graphs[0];
    // Both off: nothing computed, a flat 0 dB.
    g.ComputeResponses();
    EXPECT_EQ(g.fftSize, 0);
    EXPECT_EQ(g.GetFilterResponseDb(std::log(1000.0)), 0.0);

    std::vector<double> hz;
    for (int i = 0; i < 60; ++i)
        hz.push_back(40.0 * std::pow(15000.0 / 40.0, i / 59.0));
    const RSweeperFilterSettings lp{1000.0, 48000.0, 0.7071067811865476, 0.0, 0.0};
    const RSweeperFilterSettings peak{1000.0, 48000.0, 0.7071067811865476, 12.0, 0.0};
    const std::vector<double> lpDb = Freqz(SectionOf(kLP12, lp), hz);
    const std::vector<double> peakDb = Freqz(SectionOf(kPeak, peak), hz);
    ASSERT_EQ(lpDb.size(), hz.size());

    // Only filter 2: its response alone.
    l.Show(0, 1, kPeak, 1000.0, lp.q, 12.0);
    g.ComputeResponses();
    EXPECT_EQ(g.fftSize, 16384);
    for (size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR(g.GetFilterResponseDb(std::log(hz[i])), peakDb[i], 0.5) << hz[i] << " Hz";
    // Both: the sum in dB.
    l.Show(0, 0, kLP12, 1000.0, lp.q, 0.0);
    g.ComputeResponses();
    for (size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR(g.GetFilterResponseDb(std::log(hz[i])), lpDb[i] + peakDb[i], 0.5) << hz[i] << " Hz";
    // Only filter 1 now: the peak's old table stays but drops out.
    l.module->Visualizers[0].filterShown[1] = false;
    g.ComputeResponses();
    for (size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR(g.GetFilterResponseDb(std::log(hz[i])), lpDb[i], 0.5) << hz[i] << " Hz";
    EXPECT_EQ(g.reallocations, 1);

    // A type above 118 hides the filter until a valid one arrives.
    l.Show(0, 0, 119, 1000.0, lp.q, 0.0);
    g.ComputeResponses();
    EXPECT_FALSE(g.filterShown[0]);
    EXPECT_EQ(g.GetFilterResponseDb(std::log(5000.0)), 0.0);
    l.Show(0, 0, kLP12, 1000.0, lp.q, 0.0);
    g.ComputeResponses();
    EXPECT_NEAR(g.GetFilterResponseDb(std::log(hz[40])), lpDb[40], 0.5);
}

TEST(VisualizerResponseGraphTest, CurveHeldInItsRangeAndTheClipRestored)
{
    Layers l;
    RTest::GraphLayerEditor editor;
    VisualizerResponseGraph& g = l.graphs[0];
    editor.Take(g);
    // A +24 dB peak at 1 kHz and a "LP 120" at 200 Hz (far below -60 dB at 10 kHz).
    l.Show(0, 0, kPeak, 1000.0, 2.0, 24.0);
    l.Show(0, 1, kLP120, 200.0, 0.7071067811865476, 0.0);
    RTest::LayerCanvas canvas(*editor.editor);
    const RRect before = canvas.Clip();
    g.Paint(*editor.editor, canvas.drawer);
    const RRect after = canvas.Clip();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, before.right);
    const RRect& plot = editor.editor->GraphRect;
    ASSERT_EQ(g.Points.GetCount(), plot.right - plot.left + 1);
    const double top = g.ToPixelY(20.0), bottom = g.ToPixelY(-60.0);
    for (int32_t k = 0; k < g.Points.GetCount(); ++k) {
        EXPECT_GE(g.Points[k].y, top - 1e-9);
        EXPECT_LE(g.Points[k].y, bottom + 1e-9);
    }
    const int32_t at10k = int32_t(g.ToPixelX(std::log(10000.0))) - plot.left;
    EXPECT_NEAR(g.Points[at10k].y, bottom, 1e-9);
    // Horizontal mapping: ln 20 at the left edge, ln 20000 at the right.
    EXPECT_NEAR(g.ToPixelX(2.995732273553991), plot.left, 1e-9);
    EXPECT_NEAR(g.ToPixelX(9.903487552536127), plot.right, 1e-9);
}

TEST(VisualizerResponseGraphTest, TheMappingFollowsTheGraphsZoom)
{
    Layers l;
    RTest::GraphLayerEditor editor;
    VisualizerResponseGraph& g = l.graphs[0];
    editor.Take(g);
    RGraphEditor& e = *editor.editor;
    const RRect plot = e.GraphRect;
    const double flatRow = g.ToPixelY(0.0);
    // Two steps in on both axes at a point left of the plot's centre (at -20 dB: a zoom keeps the
    // value under its point in place, so 0 dB moves).
    const RPoint at{plot.left + (plot.right - plot.left) / 3, (plot.top + plot.bottom) / 2};
    e.ZoomInAt(at, 3);
    e.ZoomInAt(at, 3);
    const double vx0 = e.ViewMinX.Get(), vx1 = e.ViewMaxX.Get();
    const double vy0 = e.ViewMinY.Get(), vy1 = e.ViewMaxY.Get();
    ASSERT_GT(vx0, 0.0);
    ASSERT_LT(vy1 - vy0, 1.0);
    // The view's pairs are fractions of ln 20 .. ln 20000 and of -60 .. 20 dB.
    const double ln20 = std::log(20.0), span = std::log(20000.0) - ln20;
    EXPECT_NEAR(g.ToPixelX(ln20 + vx0 * span), plot.left, 1e-6);
    EXPECT_NEAR(g.ToPixelX(ln20 + vx1 * span), plot.right, 1e-6);
    EXPECT_NEAR(g.ToPixelY(-60.0 + vy0 * 80.0), plot.bottom, 1e-6);
    EXPECT_NEAR(g.ToPixelY(-60.0 + vy1 * 80.0), plot.top, 1e-6);
    // Painted: no filter runs, so the flat curve lies on the zoomed 0 dB row, clamped into the
    // plot when 0 dB is out of view, one point per column from the plot's left edge.
    RTest::LayerCanvas canvas(e);
    g.Paint(e, canvas.drawer);
    ASSERT_EQ(g.Points.GetCount(), plot.right - plot.left + 1);
    EXPECT_EQ(g.Points[0].x, plot.left);
    const double zoomedRow = g.ToPixelY(0.0);
    EXPECT_GT(std::fabs(zoomedRow - flatRow), 5.0);
    for (int32_t k = 0; k < g.Points.GetCount(); k += 37)
        EXPECT_NEAR(g.Points[k].y, zoomedRow, 1e-9) << k;
}

TEST(VisualizerResponseGraphTest, TheFillIsTheLayersColourAtOpacityPointThreeDownToTheZeroRow)
{
    Layers l;
    RTest::GraphLayerEditor editor;
    VisualizerResponseGraph& g = l.graphs[0];
    editor.Take(g);
    g.OwnColour = RColor::FromRGB(200, 160, 100, 255);
    g.LineOpacity = 0.0f;
    l.Show(0, 0, kPeak, 1000.0, 0.7071067811865476, 12.0);
    RTest::LayerCanvas canvas(*editor.editor);
    g.Paint(*editor.editor, canvas.drawer);
    // The model: each column's rows strictly between the curve and the 0 dB row hold the colour
    // at alpha 255 x 0.3 over the black canvas; the rows beyond both stay black. The curve's own
    // row and the 0 dB row may be partly covered and are left out.
    const double alpha = std::lround(255 * 0.3) / 255.0;
    const int32_t expected[3] = {int32_t(200 * alpha), int32_t(160 * alpha), int32_t(100 * alpha)};
    const int32_t base = int32_t(std::lrint(g.ToPixelY(0.0)));
    int32_t filled = 0, wrong = 0;
    for (int32_t k = 0; k < g.Points.GetCount(); ++k) {
        const int32_t x = int32_t(g.Points[k].x);
        const int32_t curve = int32_t(std::lrint(g.Points[k].y));
        for (int32_t y = editor.editor->GraphRect.top; y <= editor.editor->GraphRect.bottom; ++y) {
            const RColor c = canvas.bitmap.PixelAt(x, y);
            const bool inside = y > std::min(curve, base) && y < std::max(curve, base);
            const bool outside = y < std::min(curve, base) - 1 || y > std::max(curve, base) + 1;
            if (inside) {
                ++filled;
                wrong += std::abs(c.red - expected[0]) > 2 || std::abs(c.green - expected[1]) > 2 ||
                         std::abs(c.blue - expected[2]) > 2;
            } else if (outside) {
                wrong += (c.red | c.green | c.blue) != 0;
            }
        }
    }
    EXPECT_GT(filled, 500);  // the +12 dB hill spans many rows
    EXPECT_EQ(wrong, 0);
}

TEST(VisualizerResponseGraphTest, TheLineIsTwoUnitsWideScaledOnlyAboveOne)
{
    const struct {
        int32_t width, factor, drawn;
    } cases[] = {{2, 1, 2}, {2, 2, 4}, {2, 3, 6}, {1, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at x" << c.factor);
        Layers l;
        RTest::GraphLayerEditor editor;
        VisualizerResponseGraph& g = l.graphs[0];
        editor.Take(g);
        EXPECT_EQ(g.LineWidth, 2);
        g.LineWidth = c.width;
        g.OwnColour = RColor::FromRGB(200, 160, 100, 200);
        g.LineOpacity = 0.5f;
        ZoomedDrawer::factor = c.factor;
        RTest::LayerCanvasOf<ZoomedDrawer> canvas(*editor.editor);
        g.Paint(*editor.editor, canvas.drawer);
        ZoomedDrawer::factor = 1;
        ASSERT_EQ(canvas.drawer.lines.size(), 1u);
        const RPen& pen = canvas.drawer.lines[0];
        EXPECT_EQ(pen.width, c.drawn);
        EXPECT_EQ(pen.color.alpha, 100);  // the line opacity times the colour's alpha
        EXPECT_EQ(pen.mode, DrawingMode::AlphaBlend);
    }
}

TEST(VisualizerResponseGraphTest, AMonoModuleLeavesTheSecondLayerAndAnErrorKeepsTheTables)
{
    Layers l(1);
    RSweeperFilterParameters& f = l.module->Filters[0];
    f.FilterEnabled.SetState(true);
    f.Type.GetValue().SetIndex(kLP12);
    l.module->SetResetPending();
    if (l.module->ConsumeResetPending())
        l.module->ProcessReset();
    std::vector<float> in(256, 0.1f), out(256);
    float* inputs[4] = {in.data(), nullptr, nullptr, nullptr};
    float* outputs[1] = {out.data()};
    l.module->ProcessBasicPlugin(inputs, outputs, 256);
    EXPECT_TRUE(l.module->Visualizers[0].filterShown[0]);
    EXPECT_FALSE(l.module->Visualizers[1].filterShown[0]);
    EXPECT_FALSE(l.module->Visualizers[1].changed.load());
    l.graphs[1].ComputeResponses();
    EXPECT_EQ(l.graphs[1].fftSize, 0);

    // An exception inside the computation: reported, the tables left as they were.
    VisualizerShapeGraph& g = l.graphs[0];
    g.ComputeResponses();
    const double before = g.GetFilterResponseDb(std::log(3000.0));
    l.Show(0, 0, kPeak, 3000.0, 0.7071067811865476, 12.0);
    RReportCapture report;
    RReportCapture::last.clear();
    g.computeHook = [](VisualizerShapeGraph&) { throw std::runtime_error("broken"); };
    g.ComputeResponses();
    EXPECT_EQ(g.GetFilterResponseDb(std::log(3000.0)), before);
    EXPECT_EQ(RReportCapture::last, "SYSTEM EXCEPTION! VisualizerShapeGraph::Paint");
    // The framework's own exception takes the same path unreported.
    RReportCapture::last.clear();
    g.computeHook = [](VisualizerShapeGraph&) { throw RException("broken"); };
    g.ComputeResponses();
    EXPECT_EQ(g.GetFilterResponseDb(std::log(3000.0)), before);
    EXPECT_EQ(RReportCapture::last, "");
    g.computeHook = nullptr;
    g.ComputeResponses();
    EXPECT_NEAR(g.GetFilterResponseDb(std::log(3000.0)), 12.0, 0.5);
}

TEST(VisualizerResponseGraphTest, RepaintsWhileAProcessingThreadSweepsTheFilter)
{
    Layers l;
    RSweeperFilterParameters& f = l.module->Filters[0];
    f.FilterEnabled.SetState(true);
    f.Type.GetValue().SetIndex(kLP12);
    l.module->SetResetPending();
    if (l.module->ConsumeResetPending())
        l.module->ProcessReset();
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<float> in(256, 0.1f), left(256), right(256);
        float* inputs[4] = {in.data(), in.data(), nullptr, nullptr};
        float* outputs[2] = {left.data(), right.data()};
        for (int32_t n = 0; running.load(); ++n) {
            RLockGuard guard(&l.module->GetProcessingLock());
            l.module->Filters[0].F.SetNormalizedValue((n % 100) / 100.0);
            l.module->ProcessBasicPlugin(inputs, outputs, 256);
        }
    });
    RTest::GraphLayerEditor editor;
    editor.Take(l.graphs[0]);
    RTest::LayerCanvas canvas(*editor.editor);
    // Twenty paints that measured the filter, the first once a block has run.
    for (int measured = 0, i = 0; measured < 20 && i < 100000; ++i) {
        l.graphs[0].Paint(*editor.editor, canvas.drawer);
        measured += l.graphs[0].fftSize != 0 ? 1 : 0;
    }
    running = false;
    audio.join();
    EXPECT_EQ(l.graphs[0].fftSize, 16384);
    EXPECT_TRUE(l.graphs[0].filterShown[0]);
}
