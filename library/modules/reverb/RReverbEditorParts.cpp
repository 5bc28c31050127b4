#include "modules/reverb/RReverbEditorParts.h"

#include "core/REvent.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RControlContent.h"
#include "gui/window/RStatic.h"
#include "modules/reverb/RBriskReverbPlugin.h"

namespace {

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

}  // namespace

RReverbSwitchButton::RReverbSwitchButton(RControl* parent, const RString& name, RSwitchParameter& parameter)
    : RButton(parent, name, RContentRef::MakeText(parameter.GetName(), 0)), Parameter(parameter)
{
    switchable = true;
    switched.Write(parameter.GetState());
    Parameter.PendingChangeEvent.Connect(this, &RControl::ActualiseInvoker<RParameterEvent>);
}

void RReverbSwitchButton::Click(RPoint)
{
    Parameter.SetState(!Parameter.GetState());
    Parameter.Refresh(true, false, true);
    Actualise();
}

void RReverbSwitchButton::Actualise()
{
    const bool on = Parameter.GetState();
    if (switched.Get() != on)
        switched.Write(on);
    Invalidate();
}

RGraphEditor* CreateEarlyTapGraph(RBriskReverbPlugin& module, int32_t generator, RControl* parent)
{
    RReverbEarlyGenerator& e = module.EarlyGenerators[generator];
    auto* graph = new RGraphEditor(parent, RString("Taps"));
    graph->AttachOwned(RAttachment::MakeTag("TAPG"), new RPartRegistration<RGraphEditor>(e.TapGraph, graph));
    graph->YLeftRange[0] = -1.0;
    graph->YLeftRange[1] = 1.0;
    graph->SetXFormatter(&FormatSecondsValue);
    graph->AddLayer(&e.TapLayer, false);
    module.UpdateEarlyTapView();
    return graph;
}

RStatic* CreateLateStatusLine(RBriskReverbPlugin& module, int32_t generator, RControl* parent)
{
    RLateReverbGenerator& g = module.LateGenerators[generator];
    auto* label = new RStatic(parent, RString("Status"), RContentRef::MakeText(RString("Status: "), 0));
    label->AttachOwned(RAttachment::MakeTag("STAT"), new RPartRegistration<RStatic>(g.StatusLabel, label));
    return label;
}

RReverbSwitchButton* CreateAuditionButton(RBriskReverbPlugin& module, bool side, RControl* parent)
{
    RSwitchParameter& parameter = side ? module.Side : module.Mid;
    return new RReverbSwitchButton(parent, parameter.GetName(), parameter);
}
