#pragma once

// RPluginListItem: what a list control asks of a plug-in it shows as one of its items (a module
// in a module list, a processor in the modular editor). Every plug-in answers it: the type code
// "$", a caption content that marks a bypassed plug-in (state 2), and activation, which toggles
// the built-in "Bypass" switch.
//
// Threads: the user-interface thread (the list control's painting and input).

#include "core/RString.h"

class RContentRef;

class RPluginListItem
{
public:
    virtual ~RPluginListItem() = default;

    // The one-character code by which lists tell their item kinds apart; "$" for a plug-in.
    virtual void WriteItemTypeCode(RString& out) const { out = RString::Literal("$"); }
    // Whether the list shows the item, and whether the item takes part in the list's selection.
    virtual bool IsItemShown() const { return true; }
    virtual bool IsItemSelectable() const { return true; }
    // The content the list paints for the item. A shared handle: the list keeps a reference.
    virtual RContentRef GetItemCaption() = 0;
    // The item's help line; none for a plug-in.
    virtual RString GetItemHelpText() const { return RString(); }
    // The item was activated (a double click); true when it handled it.
    virtual bool ActivateItem() = 0;
};
