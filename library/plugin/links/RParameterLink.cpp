#include "plugin/links/RParameterLink.h"

#include <memory>

#include "plugin/RAudioPlugin.h"
#include "plugin/RStoreKey.h"

// ---- RParameterLink

void RParameterLink::Store(const RStorer& storer)
{
    StoreKey<bool>(storer, "ParameterEnabled", enabled, true);
    StoreKey<RString>(storer, "ParameterName", parameterName, RString());
    StoreKey<RString>(storer, "Name", name, RString());
    StoreKey<bool>(storer, "FullRange", fullRange, false);
    StoreKey<bool>(storer, "Invert", invert, false);
    StoreKey<bool>(storer, "UseFirstRange", useFirstRange, false);
    StoreKey<bool>(storer, "ParameterExpressionEnabled", expressionEnabled, false);
    StoreKey<bool>(storer, "ParameterExpressionPostProcess", expressionPostProcess, false);
    StoreKey<RString>(storer, "ParameterExpression", expression, RString());
}

void RParameterLink::StoreWithBackup(const RStorer& storer)
{
    Store(storer);
    StoreKey<double>(storer, "ValueBackup", backupValue, -1.0);
}

int32_t RParameterLink::ResolveTarget()
{
    targetIndex = parameterName.IsEmpty() || !owner ? -1 : owner->FindParameterByStoredName(parameterName, &parameterName);
    return targetIndex;
}

// ---- RParameterLinkList

void RParameterLinkList::OnLinksLoaded()
{
    for (RParameterLink* link : links)
    {
        link->owner = owner;
        link->lock = &linkLock;
    }
}

RParameterLink* RParameterLinkList::AddLink()
{
    auto link = std::make_unique<RParameterLink>(owner);
    link->lock = &linkLock;
    links.Append(link.get());
    return link.release();
}

void RParameterLinkList::ClearLinksLocked()
{
    RLockGuard guard(linkLock);
    links.Clear();
}

void RParameterLinkList::StoreLinkList(const RStorer& storer, bool withBackup)
{
    if (storer.IsStoring())
    {
        // Each save makes fresh children: exactly one per link, never reused ones.
        for (RParameterLink* link : links)
        {
            auto* child = new RXmlElement("Parameter", storer.element);
            withBackup ? link->StoreWithBackup(storer.With(child)) : link->Store(storer.With(child));
        }
        return;
    }
    links.Clear();
    RSubItemIterator children(storer.element, "Parameter");
    while (children.Next())
    {
        auto link = std::make_unique<RParameterLink>(owner);
        withBackup ? link->StoreWithBackup(storer.With(children.GetCurrent()))
                   : link->Store(storer.With(children.GetCurrent()));
        links.Append(link.release());
    }
}

void RParameterLinkList::StoreLinks(const RStorer& storer)
{
    StoreWholeList(storer, true);
}

void RParameterLinkList::StoreWholeList(const RStorer& storer, bool withBackup)
{
    if (storer.IsStoring())
    {
        StoreLinkList(storer, withBackup);
        return;
    }
    RLockGuard guard(linkLock);
    StoreLinkList(storer, withBackup);
    OnLinksLoaded();
}
