#pragma once

// The menus the standard controls show: a list of items (caption content, hint, standard icon,
// command) shown as a modal popup menu at the pointer; the call returns at once and the answer,
// the chosen item's command or -1, reaches a continuation when the menu closes (never once the
// control that opened it is gone). A presenter installed by tests answers instead, within the call. The control base's one-entry
// menus (its dialog hook) are answered the same way.
//
// Also the parameter menu's presenter of the plug-in core (RParameterMenu::RPresenter): the value
// controls install it, so a host parameter gets its menu ("Default value", "Help") from the
// control that shows it.
// Threads: the user-interface thread.

#include <cstdint>
#include <functional>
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

// What a menu hands on when it closes: the chosen command, -1 when it closed without a choice (or
// the control has no window on the screen to open it from).
using RMenuDone = std::function<void(int32_t command)>;

// Shows the menu and returns at once; `chosen` hears the answer.
void ShowPopupMenu(RControl* parent, const std::vector<RPopupMenuItem>& items, RMenuDone chosen,
                   int32_t columns = 1);

// The context menu of the resettable controls: "Default value" (command 1) and, when the control
// has a help text, "Help" (command 2); `chosen` hears the answer.
void ShowDefaultValueMenu(RControl* control, RMenuDone chosen);

// Makes the value controls' parameter-menu presenter the plug-in core's when it has none.
void InstallParameterMenuPresenter();
