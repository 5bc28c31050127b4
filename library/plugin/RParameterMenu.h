#pragma once

// The parameter context menu's items and the presenter through which the plug-in core shows its
// menu and dialogs. The plug-in core builds and executes the items (RAudioPlugin::
// BuildParameterMenuItems, ExecuteParameterMenuCommand); the editor, which owns popup menus and
// dialogs, installs the presenter. Without one nothing is shown.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/RString.h"

class RAudioPlugin;

// One offered item; a negative command makes a separator.
struct RParameterMenuItem
{
    RString caption;
    RString hint;
    int32_t flags = 0;
    int32_t command = 0;
};

namespace RParameterMenu {

inline constexpr int32_t kDefaultValue = 1;
inline constexpr int32_t kHelp = 4;

// The help tag set of the rich-text markup that precedes every parameter help page, so that its
// <name>, <control>, <value>, <reference> and similar tags render in their styles.
const RString& GetHelpTagSet();

// Shown by the editor: the popup (which returns at once; `chosen` hears the chosen command, or
// -1 for none, when it closes), the "Help" information dialog and the multi-line text dialog.
// Editor thread.
struct RPresenter
{
    virtual ~RPresenter() = default;
    virtual void ShowMenu(RAudioPlugin& plugin, void* parentControl, const std::vector<RParameterMenuItem>& items,
                          std::function<void(int32_t command)> chosen) = 0;
    virtual void ShowInformation(RAudioPlugin& plugin, const RString& title, const RString& richText) = 0;
    virtual void ShowText(RAudioPlugin& plugin, const RString& title, const RString& text) = 0;
};

// Installs the presenter (null removes it) and returns the previous one.
RPresenter* SetPresenter(RPresenter* presenter);
RPresenter* GetPresenter();

// The process-wide switch that lets an unforced report show the replacement log. Nothing in the
// product sets it.
extern bool showReplacementLogAlways;

}  // namespace RParameterMenu
