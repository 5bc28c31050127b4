/*
 * Wires up the layers and axes that draw one analyzer, and renews them before each paint of the
 * editor they are attached to. The constructor points the layers at the analyzer's settings,
 * sources and stored curve; the looks are copied instead, so a changed look shows after the next
 * Update. Attach connects OnBeforePaint, which calls Update. That applies the looks first, because
 * they decide which layers are visible and so get a new curve, then hands the largest maximum back
 * to the analyzer. The destructor takes back what the constructor and Attach gave out.
 */
#include "gui/editors/RSpectrumAnalyzerDisplay.h"

#include <algorithm>

#include "gui/editors/RGraphEditor.h"

namespace {

// Holds the analyzer's own lock (the owner's processing lock) and its feed lock, under which the
// audio thread feeds, for a registration of the sonogram.
struct FeedsHeld {
    explicit FeedsHeld(RSpectrumAnalyzer& analyzer) : owner(analyzer.Lock), feed(analyzer.FeedLock) {}
    // Members lock in declaration order, owner before feed, and unlock in reverse, so swapping
    // these two lines would swap the lock order.
    RLockGuard owner;
    RLockGuard feed;
};

}  // namespace

RSpectrumAnalyzerDisplay::RSpectrumAnalyzerDisplay(RSpectrumAnalyzer& analyzer)
    : Analyzer(analyzer), FrequencyAxis(20, 20000), LevelAxis(-30.0, 0.0, 10, u"dB")
{
    const auto take = [&](RSpectrumLayerBase& layer, bool withSmoothing) {
        layer.Owner = &analyzer;
        layer.Analyzer = &analyzer;
        layer.Decay = &analyzer.Decay;
        analyzer.BindCurveSettings(layer, withSmoothing);
    };
    for (int32_t k = 0; k < 2 * RSpectrumAnalyzer::kChannels; ++k) {
        RAnalyzerChannelLayer& layer = ChannelLayers[k];
        take(layer, true);
        // The level axis is always the whole display range.
        layer.Flags = uint8_t(layer.Flags & ~RGraphLayer::kMapYThroughView);
        // ApplyDisplaySettings and Attach find a layer by 2 * channel + source, so this order must
        // match: layer 5 is channel 2 of source B.
        layer.Source = k % 2 == 0 ? &analyzer.SourceA : &analyzer.SourceB;
        layer.Channel = k / 2;
    }
    take(ComparisonLayer, true);
    ComparisonLayer.Flags = uint8_t(ComparisonLayer.Flags & ~RGraphLayer::kMapYThroughView);
    // Without a decay, UpdateCurve copies the stored curve straight into Curve and holds no old
    // maxima.
    ComparisonLayer.Decay = nullptr;
    ComparisonLayer.Stored = analyzer.ComparisonCurve;
    take(SonogramLayer, false);
    SonogramLayer.Decay = nullptr;
    SonogramLayer.Source = &analyzer.SourceA;
    SonogramLayer.Channel = 0;
    // Clears made before the display existed must not cause a reset at the first Update.
    seenSonogramClears = analyzer.SonogramClears;
    {
        FeedsHeld held(analyzer);
        analyzer.SourceA.AddListener(&SonogramLayer);
    }
    ApplyDisplaySettings();
}

RSpectrumAnalyzerDisplay::~RSpectrumAnalyzerDisplay()
{
    // An editor that outlives the display (its layers still know it) lets go of the axes and of
    // the analyzer's stored view.
    if (RGraphEditor* editor = ChannelLayers[0].Editor) {
        // An axis that someone else has set since stays in place.
        if (editor->XAxis == &FrequencyAxis)
            editor->XAxis = nullptr;
        if (editor->YLeftAxis == &LevelAxis)
            editor->YLeftAxis = nullptr;
        if (editor->ViewMinX.GetPointer() == &Analyzer.Zoom.MinX) {
            for (RBindable<double>* view : {&editor->ViewMinX, &editor->ViewMaxX, &editor->ViewMinY, &editor->ViewMaxY}) {
                // The value is read while the view still reaches the analyzer's zoom, then written
                // into the unbound view, so the editor keeps its visible range.
                const double value = view->Get();
                view->Bind(nullptr);
                view->Write(value);
            }
            const RBindable<bool> own;
            if (editor->ZoomerX)
                editor->ZoomerX->BindLock(own, false);
            if (editor->ZoomerY)
                editor->ZoomerY->BindLock(own, false);
        }
    }
    // The locks last to the end of the body and the members die after it, so the sonogram is off
    // the listener list before it is destroyed.
    FeedsHeld held(Analyzer);
    Analyzer.SourceA.RemoveListener(&SonogramLayer);
}

void RSpectrumAnalyzerDisplay::ApplyDisplaySettings()
{
    RSpectrumAnalyzer& a = Analyzer;
    const auto show = [](RGraphLayer& layer, bool shown) {
        layer.Flags = uint8_t(shown ? layer.Flags | RGraphLayer::kVisible : layer.Flags & ~RGraphLayer::kVisible);
    };
    const auto look = [](RSpectrumCurveLayer& layer, const RSpectrumAnalyzer::RLayerLook& l,
                         const RAnalyzerCurveDisplay& record, RColor colour) {
        layer.AlphaFactor = l.Alpha;
        layer.LineAlpha = record.Line;
        layer.LineWidth = record.LineWidth;
        layer.FillAlpha = record.Fill;
        layer.ShowColorValues = record.ShowColorValues;
        layer.ShowColorValuesFill = record.ShowColorValuesFill;
        layer.OwnColour = colour;
        layer.ColourNumber = 1;
        layer.Rainbow = l.Rainbow;
        layer.RainbowAlpha = l.RainbowAlpha;
    };
    // Source A takes the record's second colour alone and its first against source B.
    const bool comparing = a.GetSourceCode() >= 3;
    int32_t strip = 0;
    for (int32_t k = 0; k < RSpectrumAnalyzer::kChannels; ++k)
        for (int32_t source = 0; source < 2; ++source) {
            RAnalyzerChannelLayer& layer = ChannelLayers[2 * k + source];
            const RAnalyzerCurveDisplay& record = a.ChannelDisplays[k];
            const RSpectrumAnalyzer::RLayerLook& l = a.ChannelLooks[source][k];
            look(layer, l, record, source == 1 || !comparing ? record.Color1 : record.Color0);
            layer.OwnPeakLabels = source == 0 && record.Peaks;
            show(layer, l.Shown && a.ChannelEnabled[k]);
            layer.ColorValuesIndex = 0;
            // Strip slots go to visible layers that draw a strip, so hidden or filling layers
            // leave no gap: if just layers 0 and 3 show strips, they get 0 and 1. The visible bit
            // is read here, so show must have run.
            if ((layer.Flags & RGraphLayer::kVisible) && layer.ShowColorValues && !layer.ShowColorValuesFill)
                layer.ColorValuesIndex = strip++;
        }
    look(ComparisonLayer, a.ComparisonLook, a.ComparisonDisplay, a.ComparisonDisplay.Color1);
    ComparisonLayer.OwnPeakLabels = false;
    show(ComparisonLayer, a.ComparisonEnable);
    SonogramLayer.AlphaFactor = a.SonogramLook.Alpha;
    show(SonogramLayer, a.SonogramLook.Shown);
    // The level scale spans what the curves show: the display floor at the bottom, 0 dB on top.
    const int32_t floor = a.GetDisplayFloordB();
    // levelAxisFloor starts at the -30 the constructor gave the axis, so the first call sets it up
    // again only for a different floor.
    if (floor != levelAxisFloor) {
        levelAxisFloor = floor;
        LevelAxis.Setup(floor, 0.0, 10, RString(u"dB"));
    }
}

void RSpectrumAnalyzerDisplay::Update()
{
    RSpectrumAnalyzer& a = Analyzer;
    if (a.SonogramClears != seenSonogramClears) {
        seenSonogramClears = a.SonogramClears;
        SonogramLayer.Reset();
    }
    // Cheap (nine layers), and the set-up may have switched layers on or off since.
    ApplyDisplaySettings();
    // Stays 0 when nothing is shown. Hidden layers are not updated, so their held maxima do not
    // fall meanwhile.
    float peak = 0.0f;
    for (RAnalyzerChannelLayer& layer : ChannelLayers)
        if (layer.Flags & RGraphLayer::kVisible)
            peak = std::max(peak, layer.UpdateCurve());
    if (a.ComparisonEnable)
        peak = std::max(peak, ComparisonLayer.UpdateCurve());
    a.PeakReference = peak;
}

void RSpectrumAnalyzerDisplay::Attach(RGraphEditor& editor)
{
    editor.AddLayer(&SonogramLayer, false);
    for (int32_t k = 0; k < RSpectrumAnalyzer::kChannels; ++k)
        for (int32_t source = 0; source < 2; ++source)
            editor.AddLayer(&ChannelLayers[2 * k + source], false);
    editor.AddLayer(&ComparisonLayer, false);
    editor.XAxis = &FrequencyAxis;
    editor.YLeftAxis = &LevelAxis;
    editor.OnBeforePaint.Connect(this, &RSpectrumAnalyzerDisplay::OnBeforePaint);
    // The destructor recognises this binding by comparing the editor's ViewMinX pointer with the
    // zoom's MinX.
    editor.AttachViewRange(&Analyzer.Zoom);
}

void RSpectrumAnalyzerDisplay::OnBeforePaint(const RControlPayload&)
{
    Update();
}
