/*
 * Builds a plug-in's identity from its creation context and writes or reads its parameters through
 * a storer. The creation names are kept apart from the visible ones, so GetCreationContext can
 * rebuild the context after a rename. Both storing paths put a marker through a copy of the
 * caller's storer first, then walk the parameter array in order, so registration order shapes the
 * stored data.
 */
#include "plugin/RParameterList.h"

#include "plugin/RPluginCreationContext.h"
#include "plugin/parameters/RDiscreteParameters.h"

using namespace RParameterFlags;

RParameterList::RParameterList(const RPluginCreationContext* context)
    : parameterLock(std::make_unique<RCriticalSection>()),
      processingLock(std::make_unique<RCriticalSection>())
{
    // A null context leaves the module null and the creation names empty.
    if (context)
    {
        module = context->module;
        creationName = context->pluginName;
        creationCategory = context->category;
    }
    // This call also overwrites the category with an empty string, so the category must be
    // assigned after it.
    SetPluginName(creationName, RString());
    category = creationCategory;
}

RPluginCreationContext RParameterList::GetCreationContext() const
{
    RPluginCreationContext context;
    context.module = module;
    context.pluginName = creationName;
    context.category = creationCategory;
    return context;
}

RParameterList::~RParameterList()
{
    for (RAttachmentRecord& record : cachedValues)
        record.Reset();
}

void RParameterList::CreateSharedBufferSets()
{
    if (!currentStateBlock->bufferSets)
        currentStateBlock->bufferSets = std::make_unique<RSharedBufferSets>();
}

void RParameterList::UninitializePlugin()
{
    parameters.Clear(true);
}

void RParameterList::SetPluginName(const RString& newName, const RString& newCategory)
{
    caption = newName;
    name = newName;
    longName = newName;
    displayName = newName;
    secondDisplayName = newName;
    category = newCategory;
}

int32_t RParameterList::Store(const RStorer& storer)
{
    RStorer marked = storer;
    StoreParameterMarker(marked);
    for (RParameter* parameter : parameters)
        if (parameter->ParameterFlagsB & kStored)
            parameter->Store(marked, false);
    // Counts every registered parameter, including those skipped for lacking kStored.
    return parameters.GetCount();
}

namespace {

void StoreInGroup(RParameter* parameter, const RStorer& storer, bool asGroup)
{
    // Group form needs both the header's flag, passed as asGroup, and the parameter's own.
    parameter->Store(storer, asGroup && (parameter->ParameterFlagsC & kStoreAsGroupMember));
}

// A header that starts a group of its own ends the group being stored.
bool StartsGroup(const RParameter* parameter)
{
    if (!(parameter->ParameterFlagsE & kTopLevelGroup))
        return false;
    const int32_t type = parameter->GetType();
    if (type == RParameterType::kSection)
        return true;
    // The type test must come first, since it is what makes the cast valid.
    return type == RParameterType::kGroup &&
           !(static_cast<const RGroupParameter*>(parameter)->groupBitsB & RGroupParameter::kSubHeader);
}

}  // namespace

bool RParameterList::StoreParameterGroup(RParameter* header, const RStorer& storer)
{
    RStorer marked = storer;
    StoreParameterMarker(marked);
    const int32_t start = parameters.IndexOf(header);
    if (start < 0)
        return false;
    const bool asGroup = (header->ParameterFlagsC & kStoreAsGroupMember) != 0;
    StoreInGroup(header, marked, asGroup);
    // With the header at index 4 and the next group start at 7, entries 4, 5 and 6 are stored;
    // without a later start, the loop runs to the end of the list.
    for (int32_t i = start + 1; i < parameters.GetCount(); ++i)
    {
        if (StartsGroup(parameters[i]))
            break;
        StoreInGroup(parameters[i], marked, asGroup);
    }
    return true;
}
