#pragma once

// ROrderEditorBinding: what a multi-parameter fills into an order editor (a control that shows
// the elements of an RPermutation as coloured items the user reorders). The order editor control
// implements it; RMultiParameter::FillOrderEditor fills it from the multi-parameter's Info text.
// Threads: the user-interface thread.

#include "core/RColor.h"
#include "core/REvent.h"
#include "core/RString.h"
#include "gui/window/RControlContent.h"
#include "plugin/RPermutation.h"

class RParameter;
struct RParameterEvent;

class ROrderEditorBinding : public REventReceiver {
public:
    // The order the editor shows and changes.
    virtual RPermutation& GetOrder() = 0;
    // One entry of the linked-values list, null for an item without a linked value.
    virtual void AddLinkedValue(RParameter* value) = 0;
    virtual void AddItem(const RContentRef& name, RColor color) = 0;
    virtual void SetHelpText(const RString& text) = 0;
    // Shows the order's current value.
    virtual void UpdateFromValue() = 0;
    // Repaints the editor.
    virtual void Actualise() = 0;

    // Connected (once) to each linked value's pending-change event.
    void OnLinkedValueChanged(const RParameterEvent&) { Actualise(); }
};
