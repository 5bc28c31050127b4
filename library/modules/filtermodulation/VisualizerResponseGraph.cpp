/*
 * Measures and draws the magnitude response of a channel's filters. A paint copies the settings
 * from the plugin's record under the processing lock, runs an impulse through freshly built
 * filters, and stores the windowed spectrum as log-spaced tables in that same record. The curve is
 * then read back from those tables, one value per pixel column, so the measurement has to come
 * before the drawing. The transform buffers belong to the layer and are kept between paints while
 * the length stays the same.
 */
#include "modules/filtermodulation/VisualizerResponseGraph.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/RExceptionGuard.h"
#include "core/RLock.h"
#include "gui/draw/RClipGuard.h"
#include "gui/editors/EqShapeGraphCurve.h"
#include "gui/editors/RGraphEditor.h"
#include "modules/filtermodulation/RSweeperFilterSlot.h"
#include "modules/filtermodulation/RSweeperPlugin.h"

namespace {

constexpr double kLn20 = 2.995732273553991;
constexpr double kLn20000 = 9.903487552536127;
// The natural logarithm of 20000 / 20, the span of the table's frequency scale.
constexpr double kLn1000 = 6.907755278982137;

}  // namespace

VisualizerShapeGraph::VisualizerShapeGraph()
{
    Flags = kVisible | kMapXThroughView | kMapYThroughView;
}

void VisualizerShapeGraph::GetRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    xMin = kLn20;
    xMax = kLn20000;
    yMin = -60.0;
    yMax = 20.0;
}

// Null without an owner or for a channel outside 0 and 1, so callers test the result before use.
RSweeperVisualizerLayer* VisualizerShapeGraph::Record() const
{
    return owner && channel >= 0 && channel < 2 ? &owner->Visualizers[channel] : nullptr;
}

int32_t VisualizerShapeGraph::TransformLength(double sampleRate)
{
    const double n = std::nearbyint(sampleRate * 0.3413333333333333);
    int32_t g = 1;
    // Stops at the first power of two not below n; the cap keeps the shift inside int32. At 44100
    // Hz n is 15053 and 16384 is nearer than 8192. At 36000 Hz n is 12288, midway, and the strict
    // comparison picks 8192.
    while (g < n && g < (1 << 30))
        g <<= 1;
    return std::fabs(g - n) < std::fabs(g / 2 - n) ? g : std::max(1, g / 2);
}

double VisualizerShapeGraph::GetFilterResponseDb(double logFrequency) const
{
    const RSweeperVisualizerLayer* record = Record();
    return record ? record->GetFilterResponseDb(logFrequency) : 0.0;
}

bool VisualizerShapeGraph::ReadRecord()
{
    RSweeperVisualizerLayer* record = Record();
    if (!record)
        return false;
    // The processing writes the record while it holds this lock; the flag says it wrote.
    RLockGuard guard(&owner->GetProcessingLock());
    // The flag's old value is not used: the settings are copied on each call, whether or not they
    // changed.
    record->changed.exchange(false, std::memory_order_acquire);
    for (int32_t k = 0; k < 2; ++k) {
        filterShown[k] = record->filterShown[k];
        filterType[k] = record->filterType[k];
        filterSettings[k] = record->filterSettings[k];
    }
    return true;
}

void VisualizerShapeGraph::ComputeResponses()
{
    if (!ReadRecord())
        return;
    RSweeperVisualizerLayer* record = Record();
    if (!record->response)
        record->response = std::make_unique<RSweeperVisualizerLayer::RResponseTables>();
    RSweeperVisualizerLayer::RResponseTables& tables = *record->response;
    const double sampleRate = owner->hostSampleRate;
    for (int32_t k = 0; k < 2; ++k) {
        // A type outside 0 to 118 hides the filter in this layer's copy only; the record's own
        // switch is left alone.
        if (filterType[k] > kHighestType || filterType[k] < 0)
            filterShown[k] = false;
        // A filter that does not run drops out of the sum; its old table stays.
        if (!filterShown[k])
            tables.shown[k] = false;
    }
    // Comes after the shown flags are cleared, so a curve whose filters were both switched off
    // falls back to 0 dB instead of keeping its last shape.
    if ((!filterShown[0] && !filterShown[1]) || sampleRate < 1.0)
        return;
    RunGuarded(
        "VisualizerShapeGraph::Paint",
        [&] {
            const int32_t n = TransformLength(sampleRate);
            if (n != fftSize) {
                fftSize = n;
                fft.SetSize(n);
                if (window.length != n || window.type != kWindowHann)
                    window.Build(n, kWindowHann, false);
                impulse.assign(size_t(n), 0.0f);
                // The centred impulse leaves n / 2 samples for the response to ring out, 8192 of
                // them at n = 16384.
                impulse[size_t(n / 2)] = 1.0f;
                for (std::vector<float>& r : responses)
                    r.assign(size_t(n), 0.0f);
                spectrum.assign(size_t(n / 2), 0.0f);
                ++reallocations;
            }
            if (computeHook)
                computeHook(*this);
            for (int32_t k = 0; k < 2; ++k)
                if (filterShown[k]) {
                    // The table is marked as shown only after the measurement returns, so an
                    // exception on the way does not newly show it.
                    Measure(k, sampleRate, tables.table[k]);
                    tables.shown[k] = true;
                }
            tables.analysisLength = fftSize;
        },
        [](const RException&) {});
}

void VisualizerShapeGraph::Measure(int32_t k, double sampleRate, float* table)
{
    // A slot and a channel state of this paint's own: the audio thread's are never touched.
    RSweeperFilterSlot slotStorage;
    RSweeperFilterSlot* slot = &slotStorage;
    auto state = std::make_unique<RSweeperChannelState>();
    // The order matters: the delay line is reserved first, then the block is set up, and the state
    // is prepared by that block before any sample runs. A new state per call keeps an earlier
    // paint's ringing out of this one.
    state->ReserveDelayLine(sampleRate);
    slot->SetType(filterType[k]);
    if (!slot->block)
        return;
    slot->block->Setup(filterSettings[k]);
    slot->block->PrepareState(*state);
    const int32_t n = fftSize;
    float* r = responses[k].data();
    slot->block->ProcessBlock(*state, impulse.data(), r, n);
    // The impulse sits at the window's peak (1), so the window leaves the response's level.
    for (int32_t i = 0; i < n; ++i)
        r[i] *= window[i];
    fft.Forward(r);
    // Magnitudes scaled by 2 / N (the tables' reader multiplies by N / 2).
    const float scale = 2.0f / float(n);
    spectrum[0] = std::fabs(r[0]) * scale;
    for (int32_t j = 1; j < n / 2; ++j)
        spectrum[size_t(j)] = std::hypot(r[2 * j], r[2 * j + 1]) * scale;
    // Bin i lies at 20 Hz x 1000^(i / 1024), read between its neighbouring transform lines.
    const int32_t last = n / 2 - 1;
    for (int32_t i = 0; i < kBins; ++i) {
        const double f = std::exp(kLn20 + kLn1000 * i / kBins);
        const double at = std::min(f * n / sampleRate, double(last));
        // Stopping at last - 1 keeps j + 1 inside the spectrum; a held bin then gets t = 1. At 48
        // kHz, n = 16384, bin 512 is 632.5 Hz, which falls at 215.88: j = 215, t = 0.88.
        const int32_t j = std::min(int32_t(at), last - 1);
        const double t = at - j;
        table[i] = float(spectrum[size_t(j)] + (spectrum[size_t(j + 1)] - spectrum[size_t(j)]) * t);
    }
}

void VisualizerResponseGraph::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    RClipGuard clip(drawer, editor.GraphRect, true);
    if (clip.IsNothingVisible())
        return;
    ComputeResponses();
    RColor colour;
    GetColor(colour, editor, drawer);
    RRect area;
    drawer.GetClipRect(area);
    // The right edge counts as a column, hence the + 1; an inverted clip gives no points.
    const int32_t n = std::max(0, area.right - area.left + 1);
    SizePointList(Points, n);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t x = area.left + k;
        const double v = std::clamp(GetFilterResponseDb(FromPixelX(x)), -60.0, 20.0);
        Points[k] = RPointF{double(x), ToPixelY(v)};
    }
    if (FillOpacity > 1e-10) {
        RSolidColorSource source(colour, colour);
        source.ScaleAlpha(FillOpacity);
        const int32_t base = int32_t(std::lrint(ToPixelY(FillBaseline)));
        drawer.PaintHorizontalGraph(Points, base, source, DrawingMode::AlphaBlend, RPoint{0, 0});
    }
    if (LineOpacity > 1e-10) {
        RPen pen;
        pen.color = colour;
        // The limit keeps an opacity above 1 from wrapping in 8 bits: 1.5 x 200 = 300 becomes 255.
        pen.color.alpha = uint8_t(std::min(255.0f, LineOpacity * float(colour.alpha)));
        pen.width = LineWidth > 1 ? drawer.ScaleX(LineWidth, 0, 0) : LineWidth;
        pen.mode = DrawingMode::AlphaBlend;
        drawer.PaintHorizontalPolyLine(Points, pen, RPoint{0, 0});
    }
}
