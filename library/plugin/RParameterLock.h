#pragma once

// RParameterLock: the optional list of a plug-in's parameters whose values survive the loading
// of a state or preset. The owner brackets every load with BeginLoad and EndLoad: begin saves the
// listed parameters' values, end writes them back, so locked parameters keep their values while
// everything else changes. The owner stores it under "ParamLock" ("Enabled" and the list).
//
// Threads: loads run on the host's or the editor's thread under the owner's locks; the links are
// guarded by the list's link lock.

#include <cstdint>

#include "plugin/links/RParameterLink.h"

class RParameterLock : public RParameterLinkList
{
public:
    explicit RParameterLock(RAudioPlugin* owner) : RParameterLinkList(owner) {}

    // Save: one "Parameter" child per link. Load, under the link lock: the old links go, the
    // children are read in document order and bound to the owner and the lock.
    void StoreList(const RStorer& storer);
    // Loads the list from a preset element under the owner's parameter lock. Always true.
    bool LoadPreset(RXmlElement& element);
    // Empties the list and turns the lock off. Takes no lock: only where the list is not in use.
    void Clear();

    // Before a load: when enabled (and not yet begun), every resolved target's normalized value
    // is saved in its link. Nests.
    void BeginLoad();
    // After the load, at the outermost level of an enabled begin: every enabled link with a
    // target gets its saved value back.
    void EndLoad();

    bool enabled = false;
    uint8_t editorFlags[2] = {};
    int32_t nesting = 0;
    bool enabledAtBegin = false;
};
