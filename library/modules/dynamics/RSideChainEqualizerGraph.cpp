/*
 * Shows an equalizer on a graph editor as layers: band points, cut markers, listening control, two
 * response curves and the coloured areas. The constructor points the layers straight at the
 * equalizer's own fields, so the equalizer must outlive the graph, and AttachTo then adds them to
 * an editor. Moving a point or marker changes those fields directly; the layer's event then leads
 * to ApplyBand, which applies the band and notifies.
 */
#include "modules/dynamics/RSideChainEqualizerGraph.h"

#include <cmath>

#include "core/RValueFormatting.h"

void FormatEqualizerFrequency(RString& out, RGraphEditor&, double log10Frequency)
{
    out = FormatFrequency(std::pow(10.0, log10Frequency));
}

void FormatEqualizerGain(RString& out, RGraphEditor&, double decibels)
{
    // The magnitude decides, so -3 dB gets two decimals and 12 dB gets one.
    out = RString::FromDouble(decibels, std::fabs(decibels) < 10.0 ? 2 : 1);
    out.Append(RString::Literal(" dB"));
}

RSideChainEqualizerGraph::RSideChainEqualizerGraph(RSideChainEqualizer& equalizer) : Equalizer(equalizer)
{
    for (int32_t c = 0; c < 2; ++c) {
        Curves[c].core = &equalizer;
        Curves[c].channel = c;
        Curves[c].FillOpacity = 0.4f;
    }
    Curves[1].ColourNumber = 4;
    Bands.Points = &equalizer.Points;
    Bands.MinX = equalizer.MinimumFrequency;
    Bands.MaxX = equalizer.MaximumFrequency;
    Bands.MinY = equalizer.MinimumGain;
    Bands.MaxY = equalizer.MaximumGain;
    Bands.Lock = equalizer.Lock;
    Bands.GrabbedIndexTarget = &equalizer.SelectedBand;
    Bands.ListenTarget = &equalizer.ListenFlag;
    Bands.OnPointChanged.Connect(this, &RSideChainEqualizerGraph::OnPointChanged);
    Bands.OnPointEnabledChanged.Connect(this, &RSideChainEqualizerGraph::OnPointChanged);
    // Stays null when the equalizer lacks this section; AttachTo then adds no marker for it.
    HighPassMarker.Value = equalizer.HighPass.Frequency;
    HighPassMarker.Caption = RString::Literal("HP");
    LowPassMarker.Value = equalizer.LowPass.Frequency;
    LowPassMarker.Caption = RString::Literal("LP");
    LowPassMarker.LabelPosition = 1.0;
    HighPassMarker.Changed.Connect(this, &RSideChainEqualizerGraph::OnMarkerChanged);
    LowPassMarker.Changed.Connect(this, &RSideChainEqualizerGraph::OnMarkerChanged);
    Listen.EqualizerCore = &equalizer;
    Listen.RubberBandFlags = &Bands.BehaviourFlags;
}

RSideChainEqualizerGraph::~RSideChainEqualizerGraph()
{
    // The areas belong to the equalizer, which outlives this graph: take them off the editor.
    if (Equalizer.Areas.Editor)
        Equalizer.Areas.Editor->RemoveLayer(&Equalizer.Areas);
}

void RSideChainEqualizerGraph::AttachTo(RGraphEditor& editor)
{
    editor.SetXFormatter(FormatEqualizerFrequency);
    editor.SetYFormatter(FormatEqualizerGain);
    editor.AddLayer(&Bands, true);
    if (HighPassMarker.Value)
        editor.AddLayer(&HighPassMarker, false);
    if (LowPassMarker.Value)
        editor.AddLayer(&LowPassMarker, false);
    editor.AddLayer(&Listen, false);
    editor.AddLayer(&Curves[0], false);
    editor.AddLayer(&Curves[1], false);
    Equalizer.Areas.Flags |= RGraphLayer::kMapXThroughView;
    editor.AddLayer(&Equalizer.Areas, false);
}

// An index that is no band, such as the -1 sent by the cut markers, snapshots nothing and notifies
// with a null parameter, but still marks a rebuild pending.
void RSideChainEqualizerGraph::ApplyBand(int32_t index)
{
    {
        // Covers the snapshot, so that a build under the same lock cannot read a half-copied band.
        // The scope ends before NotifyBandChanged, which is called without this lock.
        RLockGuard guard(Equalizer.Lock);
        if (index >= 0 && index < Equalizer.GetPointCount())
            Equalizer.GetPoint(index).Snapshot();
        Equalizer.RebuildPending = true;
    }
    RParameter* parameter = nullptr;
    if (index >= 0 && index < Equalizer.Parameters.GetGroupCount())
        parameter = &Equalizer.Parameters.GetGroup(index).Frequency;
    NotifyBandChanged(&Equalizer, parameter);
}

void RSideChainEqualizerGraph::OnPointChanged(const RPointEditorPayload& payload)
{
    ApplyBand(payload.index);
}

void RSideChainEqualizerGraph::OnMarkerChanged(const RValueMarkerPayload&)
{
    ApplyBand(-1);
}
