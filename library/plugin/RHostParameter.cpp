#include "plugin/RHostParameter.h"

#include "plugin/RAudioPlugin.h"
#include "plugin/parameters/RParameter.h"

void RHostParameter::ConnectParameterEvents()
{
    parameter->RefreshEvent.Connect(this, &RHostParameter::OnRefresh);
    parameter->GestureEvent.Connect(this, &RHostParameter::OnGesture);
    if (owner->GetHostInterface())
        parameter->HostReportEvent.Connect(this, &RHostParameter::OnHostAutomation);
    if (!copied)
        parameter->ApplyRequestEvent.Connect(this, &RHostParameter::OnApplyRequest);
}

void RHostParameter::OnRefresh(const RParameterEvent&)
{
    owner->ParameterChanged(hostIndex, parameter->GetNormalizedValue());
}

void RHostParameter::OnGesture(const RGestureRecord& gesture)
{
    owner->TouchAutomation(hostIndex, gesture);
}

void RHostParameter::OnHostAutomation(const RParameterEvent&)
{
    owner->ReportParameterChange(hostIndex, parameter->GetNormalizedValue());
}

void RHostParameter::OnApplyRequest(const RParameterEvent&)
{
    owner->SetParameterFromGUI(hostIndex, parameter->GetNormalizedValue());
}
