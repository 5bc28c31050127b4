#include "plugin/RAudioPlugin.h"

#include "core/RValueFormatting.h"
#include "plugin/parameters/RParameter.h"

RAudioPlugin::~RAudioPlugin()
{
    hostParameters.Clear();
}

RHostParameter* RAudioPlugin::AddParameterName(RParameter* parameter, const RString& prefix)
{
    const RString text = parameter->GetDisplayName(true);
    auto entry = std::make_unique<RHostParameter>(parameter, this);
    entry->name = hostNames.Store(JoinWithDash(prefix, text));
    hostParameters.Append(entry.get());
    RHostParameter* listed = entry.release();
    if (!parameter->GetOwner())
        parameter->SetOwner(this);
    return listed;
}
