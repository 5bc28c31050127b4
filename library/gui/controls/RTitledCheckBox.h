#pragma once

// RTitledCheckBox: a check box whose caption is a bold title with a paragraph of description
// below it. The caption keeps its letter case when the style shows labels in upper case.
// Threads: the user-interface thread.

#include <cstdint>

#include "core/RString.h"
#include "gui/controls/RCheckBox.h"

class RTitledCheckBox : public RCheckBox {
public:
    // The caption is the rich text of "<b>{title}</b><p>{description}", placed left and centred;
    // the state is bound to `flag` (null: the box's own).
    RTitledCheckBox(RControl* parent, const RString& name, const RString& title, const RString& description,
                    uint8_t* flag);
};
