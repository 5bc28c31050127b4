#include "modules/reverb/RReverbEditorParts.h"

#include "core/REvent.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RControlContent.h"
#include "gui/window/RStatic.h"
#include "modules/reverb/RBriskReverbPlugin.h"

namespace {

constexpr uint32_t kTapGraphTag = RAttachment::MakeTag("TAPG");
constexpr uint32_t kStatusLineTag = RAttachment::MakeTag("STAT");

// Clears the module's pointer to a part when the part's control goes.
template <class Control>
class RPartRegistration : public REventReceiver {
public:
    RPartRegistration(Control*& slot, Control* control) : slot(slot), control(control)
    {
        slot = control;
        control->DestroyEvent.Connect(this, &RPartRegistration::OnDestroyed);
    }
    ~RPartRegistration() override
    {
        if (slot == control)
            slot = nullptr;
    }
    void OnDestroyed(const RControlPayload&)
    {
        if (slot == control)
            slot = nullptr;
    }

private:
    Control*& slot;
    Control* control;
};

// A tap's pending change repaints the graph that shows the tap.
void RepaintTapGraph(REventReceiver* graph, const void*, const RParameterEvent&)
{
    static_cast<RGraphEditor*>(graph)->Invalidate();
}

}  // namespace

RReverbSwitchButton::RReverbSwitchButton(RControl* parent, const RString& name, RSwitchParameter& parameter)
    : RButton(parent, name, RContentRef::MakeText(parameter.GetName(), 0))
{
    switchable = true;
    switched.Write(parameter.GetState());
    // The binding repaints the button on every change of the parameter; the button never posts
    // the change event the binding would apply, since Click writes the parameter itself.
    parameter.AttachControl(this);
}

RSwitchParameter* RReverbSwitchButton::GetParameter() const
{
    return static_cast<RSwitchParameter*>(
        static_cast<RParameter*>(FindAttachment(RParameter::kControlAttachmentTag)));
}

void RReverbSwitchButton::Click(RPoint)
{
    RSwitchParameter* parameter = GetParameter();
    if (!parameter)
        return;
    parameter->SetState(!parameter->GetState());
    parameter->Refresh(true, false, true);
    Actualise();
}

void RReverbSwitchButton::Actualise()
{
    if (const RSwitchParameter* parameter = GetParameter();
        parameter && switched.Get() != parameter->GetState())
        switched.Write(parameter->GetState());
    Invalidate();
}

RGraphEditor* CreateEarlyTapGraph(RBriskReverbPlugin& module, int32_t generator, RControl* parent)
{
    RReverbEarlyGenerator& e = module.EarlyGenerators[generator];
    auto* graph = new RGraphEditor(parent, RString("Taps"));
    graph->AttachOwned(kTapGraphTag, new RPartRegistration<RGraphEditor>(e.TapGraph, graph));
    graph->YLeftRange[0] = -1.0;
    graph->YLeftRange[1] = 1.0;
    graph->SetXFormatter(&FormatSecondsValue);
    graph->AddLayer(&e.TapLayer, false);
    // A change of a tap made on any thread (a host automating exported taps, a link) repaints the
    // graph when the global event sender is next drained. The taps subscribe only while a graph
    // shows them: a module without an editor holds no subscription for its 1,024 taps.
    for (int32_t c = 0; c < RReverbEarlyGenerator::kTapSetCount; ++c)
        for (int32_t t = 0; t < RReverbEarlyGenerator::kTapCount; ++t)
            for (RRealParameter* tap : {static_cast<RRealParameter*>(&e.TapTimes[c][t]),
                                        static_cast<RRealParameter*>(&e.TapLevels[c][t])})
                tap->PendingChangeEvent.Connect(graph, &RepaintTapGraph);
    module.UpdateEarlyTapView();
    return graph;
}

RStatic* CreateLateStatusLine(RBriskReverbPlugin& module, int32_t generator, RControl* parent)
{
    RLateReverbGenerator& g = module.LateGenerators[generator];
    auto* label = new RStatic(parent, RString("Status"), RContentRef::MakeText(RString("Status: "), 0));
    label->AttachOwned(kStatusLineTag, new RPartRegistration<RStatic>(g.StatusLabel, label));
    return label;
}

RReverbSwitchButton* CreateAuditionButton(RBriskReverbPlugin& module, bool side, RControl* parent)
{
    RSwitchParameter& parameter = side ? module.Side : module.Mid;
    return new RReverbSwitchButton(parent, parameter.GetName(), parameter);
}

void ReleaseEditorParts(RBriskReverbPlugin& module)
{
    for (RReverbEarlyGenerator& e : module.EarlyGenerators)
        if (e.TapGraph)
            e.TapGraph->Detach(kTapGraphTag);
    for (RLateReverbGenerator& g : module.LateGenerators)
        if (g.StatusLabel)
            g.StatusLabel->Detach(kStatusLineTag);
}
