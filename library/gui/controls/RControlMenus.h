#pragma once

// The menus the standard controls show: a list of items (caption content, hint, standard icon,
// command) shown as a popup menu at the pointer, run modally; the answer is the chosen item's
// command or -1. A presenter installed by tests answers instead. The control base's one-entry
// menus (its dialog hook) are answered the same way.
//
// Also the parameter menu's presenter of the plug-in core (RParameterMenu::RPresenter): the value
// controls install it, so a host parameter gets its menu ("Default value", "Help") from the
// control that shows it.
// Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "core/RString.h"
#include "gui/window/RControlContent.h"

class RControl;

struct RPopupMenuItem {
    RPopupMenuItem() = default;
    // A rich row (BuildPopupRowMarkup): the icon in its cell, the caption in bold, the
    // description under it; the description is the hint as well.
    RPopupMenuItem(const RString& caption, const RString& description, int32_t iconNumber, int32_t commandValue);

    RContentRef content;
    RString hint;
    int32_t icon = -1;  // standard icon number, -1 for none
    int32_t command = 0;
    bool enabled = true;
};

// What a presenter receives: the control the menu belongs to, the items in order and the number
// of columns (0 or 1: one).
struct RPopupMenuRequest {
    RControl* parent = nullptr;
    const std::vector<RPopupMenuItem>* items = nullptr;
    int32_t columns = 1;
};
using RPopupMenuPresenter = int32_t (*)(const RPopupMenuRequest& request);
// Installs a presenter (null: the popup window) and returns the previous one.
RPopupMenuPresenter SetPopupMenuPresenter(RPopupMenuPresenter presenter);

// Shows the menu and returns the chosen command, -1 when it was closed without a choice (or the
// control has no window on the screen to open it from).
int32_t ShowPopupMenu(RControl* parent, const std::vector<RPopupMenuItem>& items, int32_t columns = 1);

// The context menu of the resettable controls: "Default value" (command 1) and, when the control
// has a help text, "Help" (command 2). Returns the chosen command or -1.
int32_t ShowDefaultValueMenu(RControl* control);

// Makes the value controls' parameter-menu presenter the plug-in core's when it has none.
void InstallParameterMenuPresenter();
