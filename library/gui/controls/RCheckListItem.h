#pragma once

// Two row items of the list controls.
//
// RCheckListItem: a checkable row showing a text whose check state lands in a boolean elsewhere
// (the preset dialogs' folder lists): checking or unchecking it writes the boolean and sets the
// item's changed flag. It may own one object, destroyed with it.
//
// RContentListItem: a row showing a ready content, with up to two owned objects and a name (the
// online preset list, the skinned controls).
//
// Threads: the user-interface thread.

#include <memory>

#include "core/RString.h"
#include "gui/controls/RListItem.h"

// An object an item owns and destroys with itself.
class RListItemOwnedObject {
public:
    virtual ~RListItemOwnedObject() = default;
};

class RCheckListItem : public RListItem {
public:
    // bound may be null: the item then keeps the state in a boolean of its own.
    RCheckListItem(const RString& text, bool* bound, std::unique_ptr<RListItemOwnedObject> owned = nullptr);

    // Stores the check state; the bound boolean becomes state != 0 and the changed flag is set.
    void SetCheck(int32_t state) override;
    RString GetText() const override { return text; }

    bool GetValue() const { return *value; }
    bool IsChanged() const { return changed; }
    void ClearChanged() { changed = false; }
    RListItemOwnedObject* GetOwned() const { return owned.get(); }

private:
    bool ownValue = false;
    bool* value;
    bool changed = false;
    RString text;
    std::unique_ptr<RListItemOwnedObject> owned;
};

class RContentListItem : public RListItem {
public:
    explicit RContentListItem(const RContentRef& content, const RString& name = RString())
        : RListItem(content), name(name)
    {
    }

    const RString& GetName() const { return name; }
    std::unique_ptr<RListItemOwnedObject> first, second;

private:
    RString name;
};
