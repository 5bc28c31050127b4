#include "plugin/RAudioPlugin.h"

#include <algorithm>

#include "core/RValueFormatting.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/parameters/RDiscreteParameters.h"

using namespace RParameterFlags;

RAudioPlugin::RAudioPlugin(const RPluginCreationContext* context) : RAudioPluginBase(context)
{
    midi.SetLock(&GetProcessingLock());
}

RAudioPlugin::~RAudioPlugin() = default;

void RAudioPlugin::InitializePlugin()
{
    CreateParameters();
    PostCreateParameters();
    const bool wasDeferred = (baseFlags & kRefreshDeferred) != 0;
    baseFlags |= kRefreshDeferred;
    RAudioPluginBase::InitializePlugin();
    OnParametersCreated();
    if (!wasDeferred)
    {
        baseFlags &= ~kRefreshDeferred;
        RefreshParameters();
    }
    initialized = true;
}

void RAudioPlugin::BuildHostParameterList()
{
    BuildHostParameterNames();
}

void RAudioPlugin::SendMIDIEvent(int32_t offset, const uint8_t* message)
{
    if (hostInterface)
        hostInterface->GenerateMIDIEvent(offset + subBlockStart, message);
}

RHostParameter* RAudioPlugin::AddNamedHostParameter(RParameter* parameter, const RString& prefix, int32_t orderKey,
                                                    int32_t isPublic, bool keepLarger)
{
    parameter->hostOrderKey = keepLarger ? std::max(parameter->hostOrderKey, orderKey) : orderKey;
    if (isPublic >= 0)
    {
        if (isPublic != 0)
            parameter->ParameterFlagsA |= kPublic;
        else
            parameter->ParameterFlagsA &= ~kPublic;
    }
    return AddParameterName(parameter, prefix);
}

RHostParameter* RAudioPlugin::CopyHostParameter(const RHostParameter& source, const RString& prefix)
{
    auto entry = std::make_unique<RHostParameter>(source.parameter, this);
    entry->name = hostNames.Store(JoinWithDash(prefix, RString(source.name)));
    entry->copied = true;
    hostParameters.Append(entry.get());
    return entry.release();
}

void RAudioPlugin::BuildParameterGroupNames(RParameter* const* list, int32_t count, const RString& basePrefix)
{
    RString group;
    RString outer;
    RString prefix = basePrefix;
    for (int32_t i = 0; i < count; ++i)
    {
        RParameter* parameter = list[i];
        if (parameter->GetType() == RParameterType::kGroup)
        {
            const auto* header = static_cast<const RGroupParameter*>(parameter);
            const bool topLevel = (parameter->ParameterFlagsE & kTopLevelGroup) != 0;
            if (header->groupBitsB & RGroupParameter::kEndsHostNameGroup)
            {
                if (topLevel)
                {
                    group.Clear();
                    outer.Clear();
                }
            }
            else if (topLevel)
            {
                group = parameter->GetName();
                outer = group;
            }
            else
            {
                group = JoinWithDash(outer, parameter->GetName());
            }
            prefix = JoinWithDash(basePrefix, group);
        }
        if ((parameter->ParameterFlagsA & kHostListed) && !(parameter->ParameterFlagsA & kGroup))
            AddParameterName(parameter, prefix);
    }
}

void RAudioPlugin::AddSubListParameterNames(RPointerArray<RHostParameterSource>& sources, const RString& prefix)
{
    for (RHostParameterSource* source : sources)
    {
        const int32_t first = hostParameters.GetCount();
        source->AddHostParameters(*this);
        if (prefix.IsEmpty())
            continue;
        for (int32_t i = first; i < hostParameters.GetCount(); ++i)
            hostParameters[i]->name = hostNames.Store(JoinWithDash(prefix, RString(hostParameters[i]->name)));
    }
}

void RAudioPlugin::BuildHostParameterNames()
{
    BuildParameterGroupNames(parameters.Data(), parameters.GetCount(), RString());
    AddSubListParameterNames(secondParameterSources, RString());
    AddSubListParameterNames(parameterSources, RString());
}
