#pragma once

// RParameterLink: one link of a link list: it names its target host parameter (resolved to an
// index by look-up by name), carries its own settings and a backup value (the target's value
// saved by a modulator switched on, or by the parameter lock before a load; -1 for none).
//
// RParameterLinkList: the common base of multi-parameters, modulators and the parameter lock:
// the owner plug-in, the owned links in order, the link lock and the change event. Its store
// writes one "Parameter" child per link.
//
// Threads: links are read by their users under the list's link lock; a load replaces the whole
// list under that lock. Saving takes no lock.

#include <cstdint>

#include "core/REvent.h"
#include "core/RLock.h"
#include "core/RPointerArray.h"
#include "core/RString.h"
#include "io/RXmlElement.h"

class RAudioPlugin;

class RParameterLink
{
public:
    explicit RParameterLink(RAudioPlugin* owner) : owner(owner) {}

    // The link's own keys: "ParameterEnabled", "ParameterName" (the target by name), "Name",
    // "FullRange", "Invert", "UseFirstRange", "ParameterExpressionEnabled",
    // "ParameterExpressionPostProcess", "ParameterExpression".
    void Store(const RStorer& storer);
    // Store, then "ValueBackup" (written when it is not -1).
    void StoreWithBackup(const RStorer& storer);
    // Finds the target by its stored name; the stored name is repaired to the found one. An empty
    // name gives -1.
    int32_t ResolveTarget();

    RAudioPlugin* owner;
    RLock* lock = nullptr;
    bool enabled = true;
    RString parameterName;
    RString name;
    bool fullRange = false;
    bool invert = false;
    bool useFirstRange = false;
    bool expressionEnabled = false;
    bool expressionPostProcess = false;
    RString expression;
    double backupValue = -1.0;
    int32_t targetIndex = -1;
};

class RParameterLinkList : public REventReceiver
{
public:
    explicit RParameterLinkList(RAudioPlugin* owner) : owner(owner) {}
    ~RParameterLinkList() override { links.Clear(); }

    // Called after the links were loaded: gives every link the owner and the list's lock.
    virtual void OnLinksLoaded();

    // Save: one "Parameter" child per link with its backup value. Load, under the link lock:
    // the old links go, the children are read in document order, then OnLinksLoaded.
    void StoreLinks(const RStorer& storer);
    // Destroys every link under the link lock.
    void ClearLinksLocked();

    RParameterLink* AddLink();
    int32_t GetLinkCount() const { return links.GetCount(); }
    RParameterLink* GetLink(int32_t index) const { return links[index]; }
    RCriticalSection& GetLinkLock() { return linkLock; }

    REvent<REventPayload> ChangeEvent;

protected:
    // The walk over the "Parameter" children: appends one per link (save) or one link per child
    // (load), with or without the backup value.
    void StoreLinkList(const RStorer& storer, bool withBackup);
    // Save: StoreLinkList. Load: StoreLinkList and OnLinksLoaded under the link lock, so users
    // of the links never see a half-loaded list.
    void StoreWholeList(const RStorer& storer, bool withBackup);

    RAudioPlugin* owner;
    RPointerArray<RParameterLink> links;  // owned
    RCriticalSection linkLock;
};
