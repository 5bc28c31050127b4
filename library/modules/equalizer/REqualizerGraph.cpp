#include "modules/equalizer/REqualizerGraph.h"

#include "core/RLock.h"
#include "modules/dynamics/RSideChainEqualizerGraph.h"

void REqualizerShapeSource<REqualizerBand>::Snapshot(EqShapeGraph<REqualizerBand>& graph,
                                                     REqualizerEngine& engine)
{
    RLockGuard guard(engine.Lock);
    if (engine.UpdatePending.exchange(false, std::memory_order_relaxed))
        engine.UpdateFilters();
    graph.ClearSnapshot();
    REqualizerBand* const solo = graph.soloBand;
    const bool soloOn = solo != nullptr && solo->Enabled && !solo->Mute;
    for (int32_t i = 0; i < engine.GetProcessingBandCount(); ++i) {
        const REqualizerProcessingBand& band = engine.GetProcessingBand(i);
        const bool take =
            solo != nullptr ? (soloOn && band.Band == solo) : (band.Band != nullptr && !band.Band->Mute);
        if (!take || band.Filters.empty())
            continue;
        size_t f = band.PerChannelFilters ? static_cast<size_t>(graph.channel) : 0;
        if (f >= band.Filters.size())
            f = 0;
        const REqualizerBandFilter& filter = band.Filters[f];
        for (int32_t s = 0; s < filter.GetSectionCount(); ++s)
            graph.AddSection(filter.GetSection(s), band.ChannelEnabled[0], band.ChannelEnabled[1], band.Band);
    }
    graph.SetCascades(engine.GetHighPassSections(), engine.GetHighPassSectionCount(),
                      engine.GetLowPassSections(), engine.GetLowPassSectionCount());
}

// ---- REqualizerBandLayer

namespace {

// The parameters a gesture on a point or a handle moves.
constexpr uint8_t kMovesPosition = 0x01, kMovesWidth = 0x02, kMovesDynamics = 0x04;

}  // namespace

REqualizerBandLayer::REqualizerBandLayer(REqualizerEngine& engine) : engine(engine)
{
    Points = &engine.GetBandList();
    MinX = REqualizerEngine::kLowestFrequency;
    MaxX = REqualizerEngine::kHighestFrequency;
    MinY = -24.0;
    MaxY = 24.0;
    HandleFlags = 0x7F;  // dynamics handles on both sides, one-sided by the depth's sign; width handles
    Lock = engine.Lock;
    GrabbedIndexTarget = &engine.ListenedBand;
    ListenTarget = &engine.ListenB;
}

REqualizerBandLayer::~REqualizerBandLayer()
{
    EndGestures();
}

int32_t REqualizerBandLayer::HandleEvent(RGraphEditor& editor, RControlEvent& event)
{
    Lock = engine.Lock;
    const int32_t used = RBandEditorLayer<REqualizerBand>::HandleEvent(editor, event);
    if (event.touch != 0)
        return used;
    const RPointerRecord& mouse = GetPointerRecord(0);
    switch (event.type) {
        case kLeftPress:
        case kLeftDoubleClick:
            EndGestures();
            if (mouse.point >= 0)
                BeginGestures(editor, mouse.point);
            else if (mouse.widthHandle >= 0)
                BeginGestures(editor, mouse.widthHandle);
            else if (mouse.dynamicHandle >= 0)
                BeginGestures(editor, mouse.dynamicHandle);
            break;
        case kLeftRelease:
        case kFocusLost:
            EndGestures();
            break;
        default:
            break;
    }
    return used;
}

void REqualizerBandLayer::BeginGestures(RGraphEditor& editor, int32_t index)
{
    gestureControl = &editor;
    const RPointerRecord& mouse = GetPointerRecord(0);
    const uint8_t moves = mouse.point >= 0         ? kMovesPosition | kMovesWidth
                          : mouse.widthHandle >= 0 ? kMovesWidth
                                                   : kMovesDynamics;
    for (int32_t i = 0; i < GetPointCount() && i < REqualizerEngine::kMaxBands; ++i)
        if (i == index || GetPoint(i).Selected)
            gestureBands.set(size_t(i));
    gestureKinds = moves;
    for (int32_t i = 0; i < REqualizerEngine::kMaxBands; ++i)
        if (gestureBands.test(size_t(i)))
            SendGesture(i, RGestureRecord::kBegin);
}

void REqualizerBandLayer::EndGestures()
{
    for (int32_t i = 0; i < REqualizerEngine::kMaxBands; ++i)
        if (gestureBands.test(size_t(i)))
            SendGesture(i, RGestureRecord::kEnd);
    gestureBands.reset();
}

void REqualizerBandLayer::SendGesture(int32_t band, int32_t kind)
{
    REqualizerBandEditor& editor = engine.GetBandEditor();
    if (band >= editor.GetBlockCount())
        return;
    REqualizerBandParameters& block = editor.GetBlock(band);
    RGestureRecord gesture;
    gesture.control = gestureControl;
    gesture.kind = kind;
    auto send = [&](RParameter& p) {
        gesture.kind = kind;
        p.GestureEvent.ExecuteImmediately(gesture);
    };
    if (gestureKinds & kMovesPosition) {
        send(block.Frequency);
        send(block.Gain);
    }
    if (gestureKinds & kMovesWidth)
        send(block.Q);
    if (gestureKinds & kMovesDynamics)
        send(block.Dynamics);
}

// ---- REqualizerGraph

REqualizerGraph::REqualizerGraph(REqualizerEngine& engine) : Engine(engine), Bands(engine)
{
    for (int32_t c = 0; c < 2; ++c) {
        Curves[c].core = &engine;
        Curves[c].channel = c;
        Curves[c].FillOpacity = 0.4f;
    }
    Curves[1].ColourNumber = 4;
    Bands.OnPointChanged.Connect(this, &REqualizerGraph::OnPointChanged);
    Bands.OnPointEnabledChanged.Connect(this, &REqualizerGraph::OnPointChanged);
    HighPassMarker.Caption = RString::Literal("HP");
    LowPassMarker.Caption = RString::Literal("LP");
    LowPassMarker.LabelPosition = 1.0;
    HighPassMarker.Changed.Connect(this, &REqualizerGraph::OnHighPassChanged);
    LowPassMarker.Changed.Connect(this, &REqualizerGraph::OnLowPassChanged);
}

REqualizerGraph::~REqualizerGraph()
{
    if (Engine.ShapeGraph == this)
        Engine.ShapeGraph = nullptr;
}

void REqualizerGraph::AttachTo(RGraphEditor& graphEditor)
{
    editor = &graphEditor;
    graphEditor.SetXFormatter(FormatEqualizerFrequency);
    graphEditor.SetYFormatter(FormatEqualizerGain);
    Bands.Lock = Engine.Lock;
    graphEditor.AddLayer(&Bands, true);
    HighPassMarker.Value = Engine.HighPassMarker.Value;
    LowPassMarker.Value = Engine.LowPassMarker.Value;
    if (HighPassMarker.Value)
        graphEditor.AddLayer(&HighPassMarker, false);
    if (LowPassMarker.Value)
        graphEditor.AddLayer(&LowPassMarker, false);
    graphEditor.AddLayer(&Curves[0], false);
    graphEditor.AddLayer(&Curves[1], false);
    Engine.ShapeGraph = this;
}

void REqualizerGraph::Invalidate()
{
    if (editor)
        editor->Invalidate();
}

void REqualizerGraph::OnPointChanged(const RPointEditorPayload& payload)
{
    const int32_t index = payload.index;
    if (index < 0 || index >= Engine.GetBandCount())
        return;
    {
        RLockGuard guard(Engine.Lock);
        Engine.GetBand(index).RefreshAppliedValues();
    }
    Engine.MarkUpdatePending();
    REqualizerBandEditor& parameters = Engine.GetBandEditor();
    if (index >= parameters.GetBlockCount())
        return;
    REqualizerBandParameters& block = parameters.GetBlock(index);
    for (RParameter* p : {static_cast<RParameter*>(&block.Enable), static_cast<RParameter*>(&block.Frequency),
                          static_cast<RParameter*>(&block.Gain), static_cast<RParameter*>(&block.Q),
                          static_cast<RParameter*>(&block.Dynamics)}) {
        p->Refresh(true, true, true);
        // The host hears a value only when it differs from the one it last heard.
        p->HostReportEvent.ExecuteImmediately(RParameterEvent{{}, p, 0});
    }
    Engine.PostChanged(true);
}

void REqualizerGraph::OnHighPassChanged(const RValueMarkerPayload&)
{
    if (HighPassMarker.Value)
        Engine.HighPassMarker.Drag(*HighPassMarker.Value);
}

void REqualizerGraph::OnLowPassChanged(const RValueMarkerPayload&)
{
    if (LowPassMarker.Value)
        Engine.LowPassMarker.Drag(*LowPassMarker.Value);
}
