/*
 * Keeps a set of level feeds and the meters that show them, either as bar panels or as curves
 * scrolling over time, and decides which of them are active. Channel count and sample rate flow
 * from the graph into feeds, meters and analyzer; the window's visibility and the chosen page are
 * condensed into one atomic flag byte that the activity queries read. Changes to feed data are
 * made under the processing lock, with the view lock taken second where both are needed. Stored
 * settings are only held back until the graph is set up, and RefreshView brings the controls in
 * line with the current settings.
 */
#include "gui/editors/RTimeGraph.h"

#include <algorithm>
#include <cmath>

#include "core/RLock.h"
#include "gui/draw/RDrawer.h"
#include "gui/editors/RBarMeterPanel.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStyle.h"
#include "io/RStoreKeys.h"
#include "plugin/modulators/RLevelDisplays.h"

namespace {

// Rows are indexed by scale type, so their order must stay fixed. Row 0 has no formatter;
// RefreshView switches the captions off for that type instead of using the row.
const RTimeGraphValueScale kValueScales[RTimeGraph::kScaleTypeCount] = {
    {0.0, 1.0, nullptr},
    {0.0, 1.0, FormatPercent},
    {-1.0, 1.0, FormatPercent},
    {0.0, 1.0, FormatSquaredDecibels},
    {-48.0, 48.0, FormatSignedDecibels},
    {-80.0, 0.0, FormatSignedDecibels},
    {-40.0, 0.0, FormatSignedDecibels},
    {-18.0, 9.0, FormatLoudnessUnits},
    {-36.0, 18.0, FormatLoudnessUnits},
    {-54.0, 27.0, FormatLoudnessUnits},
};

void Repaint(RControl* control)
{
    if (control)
        control->Invalidate();
}

// A window is shown when it has a size and it and all its parents are visible.
bool IsShownWithSize(const RControl& window)
{
    return window.Size.x > 0 && window.Size.y > 0 && window.IsVisible();
}

// With write off, storing leaves the key out, while a load goes ahead regardless. The byte passes
// through an int32_t because StoreInt works on one.
void StoreByte(const RStorer& storer, const char* key, uint8_t& value, bool write)
{
    int32_t v = value;
    if (storer.IsStoring() && !write)
        return;
    RStoreKeys::StoreInt(storer, RAttributeKey(key), v, 0);
    value = uint8_t(v);
}

}  // namespace

// ---- Layers of the curve display

RTimeGraphMarker::RTimeGraphMarker()
{
    ColourNumber = 1;
    OwnColour = RColor::FromRGB(255, 255, 255, 0);
    AlphaFactor = 1.0f;
}

// Position counts pixels from the graph's left edge and marks the right end of the band. The
// gradient runs from fully transparent to an alpha of at most 120, reached when the colour's own
// alpha is 255.
void RTimeGraphMarker::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    RColor colour;
    GetColor(colour, editor, drawer);
    const int32_t w = drawer.ScaleX(5, 0, 0);
    const RRect& g = editor.GraphRect;
    const int32_t x = Position + g.left;
    RRect band{x - w, g.top, x, g.bottom};
    RColor from = colour;
    from.alpha = 0;
    RColor to = colour;
    to.alpha = uint8_t((((colour.alpha + 1) * 120) >> 8) & 0x7f);
    drawer.FillRectangleGradient(band, from, to, 1, DrawingMode::AlphaBlend);
}

RGraphValueLine::RGraphValueLine(const double* value) : Value(value)
{
    ColourNumber = 2;
    OwnColour = RColor::FromRGB(255, 255, 255, 0);
    AlphaFactor = 0.9f;
}

void RGraphValueLine::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    // Values at or beyond 0 and 1 draw nothing, so a guide at its default of 1.0 is hidden.
    // Written as a negated range test, the condition also rejects NaN.
    if (!Value || !(*Value > 0.0 && *Value < 1.0))
        return;
    const double v0 = editor.ViewMinY.Get(), v1 = editor.ViewMaxY.Get();
    if (*Value < v0 || *Value > v1 || v1 <= v0)
        return;
    const RRect& g = editor.GraphRect;
    RColor colour;
    GetColor(colour, editor, drawer);
    // Rows grow downwards, hence the negative factor: with a view of 0..1, bottom 200 and top 0,
    // the value 0.25 lands on row 150.
    const double y = g.bottom + (*Value - v0) * (g.top - g.bottom) / (v1 - v0);
    drawer.LineF(RPointF{double(g.left), y}, RPointF{double(g.right), y},
                 RPen{colour, 1, DrawingMode::AlphaBlend});
}

RTimeGraphCurveLayer::RTimeGraphCurveLayer(RGraphItem& meter) : Meter(meter)
{
    ColourNumber = 1;
}

void RTimeGraphCurveLayer::Paint(RGraphEditor& editor, RDrawer& drawer)
{
    const RTimeGraphCurve* curve = Meter.curve;
    if (!curve || !(Flags & kVisible))
        return;
    // The history is a ring: drawing starts at the returned position and wraps around, so the
    // point at that index appears at the left edge. Painting works on the layer's own copy.
    const int32_t position = curve->CopyHistory(history);
    const int32_t n = int32_t(history.size());
    const RRect& g = editor.GraphRect;
    const double v0 = editor.ViewMinY.Get(), v1 = editor.ViewMaxY.Get();
    if (n < 2 || g.right <= g.left || !(v1 > v0))
        return;
    const bool fromTop = dynamic_cast<const RGainReductionCurve*>(curve) != nullptr;
    if (points.GetCapacity() < n)
        points.Resize(n);
    points.SetCount(n);
    const double dx = double(g.right - g.left) / (n - 1);
    const double dy = double(g.top - g.bottom) / (v1 - v0);
    for (int32_t i = 0; i < n; ++i) {
        const double v = history[size_t((position + i) % n)];
        // Gain reduction curves are mirrored about 1: a value of 1 sits at the top and 1.25 is
        // drawn at 0.75, so more reduction hangs lower. Values below 1 are held at the top.
        const double f = std::clamp(fromTop ? 2.0 - v : v, 0.0, 1.0);
        points[i] = RPointF{g.left + i * dx, g.bottom + (f - v0) * dy};
    }
    RColor colour;
    GetColor(colour, editor, drawer);
    const auto scaled = [&](float alpha) {
        RColor c = colour;
        c.alpha = uint8_t(std::clamp(std::lrint(colour.alpha * double(alpha)), 0L, 255L));
        return c;
    };
    if (FillAlpha > 1e-10f) {
        // The base line takes the same mirroring as the points; otherwise the fill of a gain
        // reduction curve would not start at its resting level.
        const double base = std::clamp(fromTop ? 2.0 - BaseLine : BaseLine, 0.0, 1.0);
        const int32_t y0 = int32_t(std::lrint(g.bottom + (base - v0) * dy));
        RSolidColorSource fill(scaled(FillAlpha), scaled(FillAlpha));
        drawer.PaintHorizontalGraph(points, y0, fill, DrawingMode::AlphaBlend, RPoint{0, 0});
    }
    if (LineAlpha > 1e-10f) {
        // Widths from 2 up follow the display scaling, while thinner lines stay exactly one pixel
        // wide.
        const int32_t width = LineWidth >= 2 ? drawer.ScaleX(LineWidth, 0, 0) : std::max(LineWidth, 1);
        drawer.PolyLineF(points, RPen{scaled(LineAlpha), width, DrawingMode::AlphaBlend}, RPoint{0, 0});
    }
    if (DotAlpha > 1e-10f && DotSize > 0) {
        const RColor dot = scaled(DotAlpha);
        const int32_t radius = std::max(1, drawer.ScaleX(DotSize, 0, 0) / 2);
        for (int32_t i = 0; i < n; ++i)
            drawer.FillCircle(RPoint{int32_t(std::lrint(points[i].x)), int32_t(std::lrint(points[i].y))},
                              radius, dot, DrawingMode::AlphaBlend);
    }
}

// ---- RTimeGraphAnalyzer

void RTimeGraphAnalyzer::OnSpectrum(int32_t, float* spectrum)
{
    if (Analysis.fftSize != frameSize || Analysis.fftSize <= 0)
        return;  // not configured for this framing
    Analysis.AnalyzeSpectrum(spectrum, Analysis.firstBin, Analysis.lastBin + 1);
    Analysis.DetectPitch();
}

// ---- RTimeGraph

const RTimeGraphValueScale& RTimeGraph::GetValueScale(int32_t type)
{
    // An unknown type falls back to row 0 rather than reading outside the table.
    return kValueScales[type >= 0 && type < kScaleTypeCount ? type : 0];
}

// Picks the power of two nearest to the sample count of that duration, the smaller one on a tie.
// At 48000 Hz the count is 4096 and stays so; at 32000 Hz it is 2731, which lies nearer to 2048
// than to 4096. Counts below 3 are returned unchanged.
int32_t RTimeGraph::ChooseAnalyzerFrameSize(double sampleRate)
{
    const int64_t n = std::llround(sampleRate * 0.08533333333333333);
    int64_t p = n;
    if (n >= 3) {
        p = 1;
        while (p < n)
            p *= 2;
    }
    return int32_t(std::llabs(p - n) < std::llabs(p / 2 - n) ? p : p / 2);
}

// The result serves as an XML element name, so just ASCII letters and digits are kept: "Peak 1"
// gives "Peak1M" for a bar meter and "Peak1T" for a curve meter. Meters of one kind need names
// that still differ after this filtering, or they share an element.
RString RTimeGraph::MeterElementName(const RString& name, bool barMeter)
{
    RString trimmed = name;
    trimmed.RemoveWhitespace();
    RString out;
    for (int32_t i = 0; i < trimmed.GetLength(); ++i) {
        const char16_t c = trimmed[i];
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            out += c;
    }
    out += barMeter ? u'M' : u'T';
    return out;
}

RTimeGraph::RTimeGraph()
{
    InitGuideLayers();
}

RTimeGraph::~RTimeGraph()
{
    // Level items are not owned here: they are switched off and detached, but not deleted. Feeds,
    // meters and panels are owned.
    for (RTimeGraphItem* item : levelItems) {
        item->SetFed(false);
        item->Detach();
    }
    DestroyGuideLayers();
    for (RGraphItem* meter : curveMeters)
        delete meter;
    // A panel refers to its meter, so it goes first (it may also go earlier, with its page).
    for (size_t i = 0; i < panels.size(); ++i)
        delete panels[i];
    for (RGraphItem* meter : barMeters)
        delete meter;
    // Meters point at their curves, so the feeds are deleted after both kinds of meter.
    for (RTimeGraphCurve* feed : feeds)
        delete feed;
    DisconnectAll();
}

void RTimeGraph::InitGuideLayers()
{
    // Each layer holds the address of its guide, so a changed value shows at the next paint
    // without touching the layer.
    for (int32_t i = 0; i < kGuideCount; ++i)
        GuideLayers[i] = std::make_unique<RGraphValueLine>(&Guides[i]);
}

void RTimeGraph::DestroyGuideLayers()
{
    for (int32_t i = kGuideCount - 1; i >= 0; --i)
        GuideLayers[i].reset();
}

void RTimeGraph::AddFeed(RTimeGraphCurve* feed)
{
    feed->SetGraph(this);
    feeds.push_back(feed);
}

// Takes ownership of the meter. The panels list runs parallel to barMeters, so the empty slot must
// exist before BuildPanel looks it up, and the channel count must be set because the panel sizes
// itself by it.
void RTimeGraph::AddBarMeter(RGraphItem* meter)
{
    meter->graph = this;
    barMeters.push_back(meter);
    panels.push_back(nullptr);
    meter->SetShownChannelCount(ChannelCount);
    BuildPanel(meter);
}

void RTimeGraph::AddCurveMeter(RGraphItem* meter)
{
    meter->graph = this;
    curveMeters.push_back(meter);
}

// Null and repeated items are ignored, which keeps Attach and Detach paired one to one.
void RTimeGraph::AddLevelItem(RTimeGraphItem* item)
{
    if (!item || std::find(levelItems.begin(), levelItems.end(), item) != levelItems.end())
        return;
    item->Attach();
    levelItems.push_back(item);
}

void RTimeGraph::RemoveLevelItem(RTimeGraphItem* item)
{
    const auto at = std::find(levelItems.begin(), levelItems.end(), item);
    if (at == levelItems.end())
        return;
    item->SetFed(false);
    item->Detach();
    levelItems.erase(at);
}

void RTimeGraph::BuildPanel(RGraphItem* meter)
{
    // The other host wins over the page when both are given. With neither, the meter stays without
    // a panel until SetBarMeterPage supplies a container.
    RControl* container = OtherBarMeterHost ? OtherBarMeterHost : BarMeterPage;
    if (!container)
        return;
    const auto at = std::find(barMeters.begin(), barMeters.end(), meter) - barMeters.begin();
    // The meter must already be in barMeters, since its position there selects the slot. A slot
    // cleared by PanelDestroyed holds null, and deleting null does nothing.
    delete panels[size_t(at)];
    RBarMeterPanel* panel;
    {
        // The panel sizes itself by the meter's shown channels and its feed's channels.
        RLockGuard view(viewLock);
        panel = new RBarMeterPanel(container, *this, *meter);
    }
    panels[size_t(at)] = panel;
    if (!container->Layouts.empty()) {
        RLayout* layout = container->Layouts.back();
        layout->AttachControl(panel);
        // A spacer of no extent after each panel.
        RControl* spacer = new RControl(container, RString());
        spacer->LayoutRatio = {0, 0};
        layout->AttachControl(spacer);
    }
}

void RTimeGraph::SetBarMeterPage(RControl* page, RControl* otherHost)
{
    // Both hosts are stored first because BuildPanel reads them. If both are null it returns early
    // and the existing panels remain.
    BarMeterPage = page;
    OtherBarMeterHost = otherHost;
    for (RGraphItem* meter : barMeters)
        BuildPanel(meter);
}

void RTimeGraph::PanelDestroyed(RBarMeterPanel* panel)
{
    // The slot is set to null, not erased, because erasing would shift the later panels away from
    // their meters.
    std::replace(panels.begin(), panels.end(), panel, static_cast<RBarMeterPanel*>(nullptr));
}

// Null means either that the meter is unknown or that it has no panel at present.
RBarMeterPanel* RTimeGraph::GetPanel(const RGraphItem* meter) const
{
    for (size_t i = 0; i < barMeters.size(); ++i)
        if (barMeters[i] == meter)
            return panels[i];
    return nullptr;
}

void RTimeGraph::SetChannels(int32_t count, double sampleRate)
{
    bool configured;
    {
        // The processing lock comes before the view lock, as in SetSampleRate and Reset; taking
        // them in the opposite order elsewhere could deadlock. Repainting waits until both are
        // released.
        RLockGuard processing(Lock);
        RLockGuard view(viewLock);
        ChannelCount = std::min(std::max(count, 0), MaxChannelCount);
        // The window of shown channels must fit into the real count: with a maximum of 2 shown and
        // 6 channels, the first may be 0 to 4. The unclamped count is needed for this.
        FirstChannel = std::clamp(FirstChannel, 0, std::max(0, count - MaxChannelCount));
        configured = ApplySampleRate(sampleRate);
    }
    if (configured)
        RepaintDisplays();
}

void RTimeGraph::RecomputeSamplesPerPixel()
{
    // At 0.005 seconds per pixel and 48000 Hz a pixel covers 240 samples. The lower bound of 1
    // keeps the step from becoming zero at very short times or without a sample rate.
    SamplesPerPixel = std::max(1, int32_t(std::lround(SecondsPerPixel * SampleRate)));
}

void RTimeGraph::SetSampleRate(double sampleRate)
{
    bool configured;
    {
        RLockGuard processing(Lock);
        RLockGuard view(viewLock);
        configured = ApplySampleRate(sampleRate);
    }
    if (configured)
        RepaintDisplays();
}

// The caller holds both locks. A rate below 1 is remembered but configures nothing, and the false
// result tells the caller to skip the repaint.
bool RTimeGraph::ApplySampleRate(double sampleRate)
{
    SampleRate = sampleRate;
    RecomputeSamplesPerPixel();
    if (SampleRate < 1.0)
        return false;
    for (RTimeGraphCurve* feed : feeds)
        feed->Configure(ChannelCount, SampleRate);
    // Configuring frees the histories; a curve display keeps showing its width of points.
    if (historyLength > 0)
        for (RTimeGraphCurve* feed : feeds)
            feed->ResizeHistory(historyLength);
    for (RGraphItem* meter : barMeters)
        meter->SetShownChannelCount(ChannelCount);
    for (RGraphItem* meter : curveMeters)
        meter->SetShownChannelCount(ChannelCount);
    ConfigureAnalyzer();
    return true;
}

void RTimeGraph::RepaintDisplays()
{
    Repaint(DisplayControls[0]);
    Repaint(DisplayControls[1]);
}

void RTimeGraph::Reset()
{
    {
        RLockGuard guard(Lock);
        RLockGuard view(viewLock);
        for (RTimeGraphCurve* feed : feeds)
            feed->Reset();
        for (RGraphItem* meter : barMeters)
            meter->ResetCurve();
    }
    RepaintDisplays();
}

// A consumer of hidden processing stands in for visibility alone; set-up, pause and the enabled
// switch still apply.
bool RTimeGraph::IsActive() const
{
    return SetUp && !Paused && Enabled && (Shown || HiddenProcessingConsumer);
}

bool RTimeGraph::CurvePageShown() const
{
    return *modeInUse != 0;
}

void RTimeGraph::UpdateActivity()
{
    {
        // The bars read their feeds' channel records, which a set-up on another thread reallocates.
        RLockGuard view(viewLock);
        if (SampleRate < 1.0)
            return;
        // Without a view window, Shown keeps the value it had.
        if (ViewWindow)
            Shown = IsShownWithSize(*ViewWindow);
        const bool now = IsActive();
        // Publishing comes before the level items are updated, because IsCurveMeterActive reads
        // the published flags. The items are updated before the early return so that going
        // inactive also stops their feeding.
        Publish(now);
        for (RTimeGraphItem* item : levelItems)
            item->SetFed(now && IsCurveMeterActive(item->GetMeter()));
        if (!now)
            return;
        // The curve page's traces read their feeds' histories when they paint.
        if (!ViewWindow || !CurvePageShown())
            for (size_t i = 0; i < barMeters.size(); ++i) {
                // A meter without a panel can still be a curve view that draws bars itself, and is
                // then updated directly.
                if (panels[i])
                    panels[i]->Update();
                else if (RTimeGraphCurveView* view = dynamic_cast<RTimeGraphCurveView*>(barMeters[i]))
                    view->UpdateBars();
            }
    }
    RepaintDisplays();
}

// The conditions are packed into one byte so that a reader on another thread gets a matching set
// from a single load; the release store pairs with the acquire loads in the two queries below.
void RTimeGraph::Publish(bool activeNow)
{
    const uint8_t flags =
        uint8_t((activeNow ? kStateActive : 0) | (ViewWindow ? kStateViewWindow : 0) |
                (CurvePageShown() ? kStateCurvePage : 0) | (ProcessHiddenGraphs ? kStateHiddenGraphs : 0));
    state.store(flags, std::memory_order_release);
}

bool RTimeGraph::IsBarMeterActive(const RGraphItem* meter) const
{
    const uint8_t flags = state.load(std::memory_order_acquire);
    if (!(flags & kStateActive) || !meter)
        return false;
    // The curve page silences the bars just when a view window exists; without one the page flag
    // has no effect here.
    if ((flags & kStateCurvePage) && (flags & kStateViewWindow))
        return false;
    return meter->enabled[0];
}

bool RTimeGraph::IsCurveMeterActive(const RGraphItem* meter) const
{
    const uint8_t flags = state.load(std::memory_order_acquire);
    if (!(flags & kStateActive) || !meter)
        return false;
    // Processing hidden graphs overrides the page as well as the meter's own enabled and visible
    // switches.
    if (flags & kStateHiddenGraphs)
        return true;
    if ((flags & kStateCurvePage) || !(flags & kStateViewWindow))
        return meter->enabled[0] && meter->visible;
    return false;
}

void RTimeGraph::SetMode(uint8_t mode)
{
    *modeInUse = mode;
    // Publish reads the mode through CurvePageShown, so it must follow the assignment; the
    // activity queries then see the new page without waiting for the next UpdateActivity.
    Publish(IsFeeding());
    UpdateView();
}

void RTimeGraph::UpdateView()
{
    if (PageSwitcher) {
        PageSwitcher->SetEnabled(Enabled);
        if (ViewWindow) {
            RControl* shown = nullptr;
            if (!Enabled) {
                shown = DisabledPage;
            } else if (CurvePageShown()) {
                shown = CurveDisplay;
                // Unless hidden graphs are processed, curve meters are inactive while the bars are
                // shown. On the way back to the curves the feeds are therefore all given the same
                // history position, under the processing lock.
                if (!ProcessHiddenGraphs) {
                    RLockGuard guard(Lock);
                    for (RTimeGraphCurve* feed : feeds)
                        feed->SetHistoryPosition(FeedPosition);
                }
            } else {
                shown = BarMeterPage;
            }
            // At most one page stays visible; if the wanted page does not exist, the others are
            // hidden all the same.
            for (RControl* page : {DisabledPage, static_cast<RControl*>(CurveDisplay), BarMeterPage})
                if (page)
                    page->SetVisible(page == shown);
        }
        for (RControl* follower : EnabledFollowers)
            if (follower)
                follower->SetEnabled(Enabled);
        if (ViewWindow)
            for (RControl* control : CurvePageControls)
                if (control)
                    control->SetEnabled(Enabled && CurvePageShown());
        if (BarMeterPage)
            BarMeterPage->Relayout();
    }
    RepaintDisplays();
}

void RTimeGraph::RefreshView()
{
    UpdateView();
    if (CurveDisplay) {
        for (int32_t side = 0; side < 2; ++side) {
            const uint8_t bit = side == 0 ? RGraphEditor::kCaptionsYLeft : RGraphEditor::kCaptionsYRight;
            // Type 0 turns this side's captions off and leaves its range and formatter as they
            // were.
            if (ScaleTypes[side] == 0) {
                CurveDisplay->Options[0] &= uint8_t(~bit);
                continue;
            }
            CurveDisplay->Options[0] |= bit;
            const RTimeGraphValueScale& row = GetValueScale(ScaleTypes[side]);
            double* range = side == 0 ? CurveDisplay->YLeftRange : CurveDisplay->YRightRange;
            range[0] = row.minimum;
            range[1] = row.maximum;
            if (side == 0)
                CurveDisplay->SetYFormatter(row.formatter);
            else
                CurveDisplay->SetY2Formatter(row.formatter);
        }
        // The layout runs before GraphRect is read below, since the width found there sets the
        // history length.
        CurveDisplay->Relayout();
        // Layers are created once, at the first refresh that has a display, so curve meters have
        // to be added before then to get one.
        if (curveLayers.empty())
            for (RGraphItem* meter : curveMeters) {
                curveLayers.push_back(std::make_unique<RTimeGraphCurveLayer>(*meter));
                CurveDisplay->AddLayer(curveLayers.back().get(), false);
            }
        if (Marker.Editor != CurveDisplay)
            CurveDisplay->AddLayer(&Marker, false);
        for (const auto& layer : curveLayers)
            ApplyLayerStyle(*layer);
        const RRect& g = CurveDisplay->GraphRect;
        // Both edges are inclusive, so columns 0 to 299 give 300 points, one per pixel. A display
        // without width keeps the previous length.
        if (g.right > g.left)
            SetHistoryLength(g.right - g.left + 1);
    }
    {
        // The audio thread reads the step while it feeds, under the processing lock.
        RLockGuard processing(Lock);
        RecomputeSamplesPerPixel();
    }
    if (!SetUp)
        return;
    {
        RLockGuard view(viewLock);
        for (size_t i = 0; i < barMeters.size(); ++i) {
            barMeters[i]->UpdateControl();
            if (panels[i])
                panels[i]->Refresh();
        }
        for (RGraphItem* meter : curveMeters)
            meter->UpdateControl();
    }
    if (BarMeterPage)
        BarMeterPage->Relayout();
}

void RTimeGraph::SetHistoryLength(int32_t points)
{
    RLockGuard guard(Lock);
    // The length is remembered because ApplySampleRate needs it to restore the histories after
    // configuring the feeds.
    historyLength = std::max(points, 0);
    for (RTimeGraphCurve* feed : feeds)
        feed->ResizeHistory(historyLength);
}

// Scales the colour so that its strongest channel meets a target, keeping hue and alpha. With a
// style peak of 255, (200, 100, 0) becomes (255, 127, 0); with a style peak of 50 the target is
// 128 and it becomes (128, 64, 0). Black has no hue to keep, so its channels all take the target,
// which is 0 under a dark style.
RColor RTimeGraph::AdjustCurveColour(RColor colour, RColor style)
{
    const int32_t m = std::max({colour.blue, colour.green, colour.red});
    const int32_t s = std::max({style.blue, style.green, style.red});
    const int32_t target = s >= 128 ? s : std::min(m, 128);
    const auto scale = [&](uint8_t channel) { return uint8_t(m > 0 ? channel * target / m : target); };
    return RColor::FromRGB(scale(colour.red), scale(colour.green), scale(colour.blue), colour.alpha);
}

void RTimeGraph::ApplyLayerStyle(RTimeGraphCurveLayer& layer) const
{
    if (!Enabled) {
        layer.Flags &= uint8_t(~RGraphLayer::kVisible);
        return;
    }
    const RMeter* meter = dynamic_cast<const RMeter*>(&layer.Meter);
    // The packed value holds alpha in the top byte, then red, green and blue: 0x80FF0000 is red at
    // alpha 128. A meter of another type yields zero, which is fully transparent.
    const uint32_t value = meter ? meter->colour : 0;
    RColor colour =
        RColor::FromRGB(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), uint8_t(value >> 24));
    if (StyleControl) {
        RColor style;
        StyleControl->GetStyles().GetColor(style, 1, StyleControl, 0);
        colour = AdjustCurveColour(colour, style);
    }
    const bool visible = layer.Meter.enabled[0] && layer.Meter.visible;
    layer.Flags =
        uint8_t(visible ? layer.Flags | RGraphLayer::kVisible : layer.Flags & ~RGraphLayer::kVisible);
    layer.OwnColour = colour;
    if (meter) {
        layer.AlphaFactor = meter->opacity;
        layer.FillAlpha = meter->fillOpacity;
        layer.LineAlpha = meter->lineOpacity;
        layer.LineWidth = meter->lineWidth;
        layer.DotSize = meter->dotSize;
        layer.DotAlpha = meter->dotSize > 0 ? 1.0f : 0.0f;
    }
    if (const RTimeGraphCurve* feed = layer.Meter.curve)
        layer.BaseLine = double(feed->restValue);
}

void RTimeGraph::ConfigureAnalyzer()
{
    if (!(StoreOptions & kStoreDetectSecondsPerPixel) || !Analyzer)
        return;
    RTimeGraphAnalyzer& a = *Analyzer;
    RSpectralAnalysis& analysis = a.Analysis;
    // Settings are compared first so that an unchanged value does not trigger its conversion or
    // rebuild the analyzer.
    const auto differs = [](double setting, double value) { return std::fabs(setting - value) >= 1e-10; };
    // The hold time (seconds) becomes a count of frames, the smoothing a rate of change.
    if (differs(analysis.holdTime, 0.001)) {
        analysis.holdTime = 0.001;
        analysis.UpdateHoldFrames();
    }
    if (differs(a.overlap, 0.8)) {
        a.overlap = 0.8;
        if (a.frameSize > 0)
            a.Initialize();
    }
    if (differs(analysis.smoothing, 0.75)) {
        analysis.smoothing = 0.75;
        analysis.UpdateSmoothing();
    }
    analysis.threshold = 0.001;
    analysis.minFrequency = 20.0;
    // The settings above do not depend on the sample rate; the framing does, and waits for a valid
    // one.
    if (SampleRate < 1.0)
        return;
    const int32_t size = ChooseAnalyzerFrameSize(SampleRate);
    if (size != a.frameSize) {
        a.frameSize = size;
        a.Initialize();
    }
    // OnSpectrum drops frames while the analysis size and frameSize disagree, so both are given
    // the same size here.
    analysis.Setup(a.overlap, SampleRate, size);
    a.Reset();
    // The conversions again, for the new framing.
    analysis.UpdateHoldFrames();
    analysis.UpdateSmoothing();
    analysis.SetFrequencyRange();
    ++a.SetupCount;
}

void RTimeGraph::Store(const RStorer& storer)
{
    RXmlElement* element = storer.element;
    if (!element)
        return;
    if (!SetUp) {
        // Without a view the settings are only kept, exactly as they came.
        if (storer.IsStoring()) {
            element->RemoveAllSubItems();
            element->GetAttributes().Clear();
            element->CopyAttributesAndChildren(keptSettings);
        } else {
            keptSettings.CopyFrom(*element);
            settingsPending = true;
        }
        return;
    }
    using namespace RStoreKeys;
    StoreDouble(storer, RAttributeKey::Literal("SecondsPerPixel"), SecondsPerPixel, 0.005);
    if (StoreOptions & kStoreDetectSecondsPerPixel)
        StoreBool(storer, RAttributeKey::Literal("DetectSecondsPerPixel"), DetectSecondsPerPixel, false);
    if (StoreOptions & kStoreTempoSync)
        StoreInt(storer, RAttributeKey::Literal("TempoSyncValue"), TempoSyncValue, 0);
    // The mode is stored only where a view window exists and the feature is switched on.
    if (ViewWindow && (FeatureSwitches & kFeatureStoreMode))
        StoreByte(storer, "Mode", *modeInUse, true);
    StoreBool(storer, RAttributeKey::Literal("Enabled"), Enabled, true);
    if (TimeGraphStaticAvailable)
        StoreBool(storer, RAttributeKey::Literal("TimeGraphStatic"), TimeGraphStatic, true);
    StoreBool(storer, RAttributeKey::Literal("ProcessHiddenGraphs"), ProcessHiddenGraphs, false);
    for (int32_t i = 0; i < kGuideCount; ++i) {
        const RString key = RString("Guide") + RString::FromInteger(i);
        // A load takes a guide from a sub-element's "value" when there is one.
        const RXmlElement* guide = storer.IsLoading() ? element->FindSubItem(key) : nullptr;
        if (guide) {
            const RAttributeNode* value = guide->FindAttribute(RAttributeKey::Literal("value"));
            // A guide element without a value counts as 1.0, which draws no line.
            Guides[i] = value ? value->GetValue().GetDouble() : 1.0;
        } else {
            StoreDouble(storer, RAttributeKey(key), Guides[i], 1.0);
        }
    }
    const auto storeMeter = [&](RGraphItem* meter, bool bar) {
        const RMeter* named = dynamic_cast<RMeter*>(meter);
        const RString sub = MeterElementName(named ? named->name : meter->caption, bar);
        // Storing creates a missing element, whereas loading only looks for one and must cope with
        // null.
        RXmlElement* child = storer.IsStoring() ? element->GetOrAddSubItem(sub) : element->FindSubItem(sub);
        if (!child) {
            // On a load without an element, a curve meter returns to its default visibility and
            // colour, while a bar meter keeps its present state.
            if (!bar)
                if (RMeter* display = dynamic_cast<RMeter*>(meter)) {
                    display->visible = display->defaultVisible;
                    display->colour = display->defaultColour;
                }
            return;
        }
        meter->Store(storer.With(child));
        // A meter that wrote nothing leaves no empty element behind; a later load then takes the
        // path for a missing one.
        if (storer.IsStoring() && child->GetAttributeCount() == 0 && child->GetSubItemCount() == 0)
            element->UnlinkSubItem(child, false);
    };
    for (RGraphItem* meter : barMeters)
        storeMeter(meter, true);
    for (RGraphItem* meter : curveMeters)
        storeMeter(meter, false);
    // The loaded seconds per pixel take effect in the feeding step at once, but the controls show
    // the new settings only after a RefreshView.
    if (storer.IsLoading()) {
        RLockGuard processing(Lock);
        RecomputeSamplesPerPixel();
    }
}
