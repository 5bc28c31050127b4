// The parameter context menu (reset to default, help) and the report of the parameter
// replacement log.

#include "plugin/RParameterMenu.h"

#include <algorithm>

#include "gui/window/RRichTextDocument.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/links/RMultiParameter.h"

namespace RParameterMenu {

bool showReplacementLogAlways = false;

namespace {

RPresenter* presenter = nullptr;

}  // namespace

// Swaps the pointer without deleting anything: the presenter stays the installer's property, and
// the returned one can be put back later.
RPresenter* SetPresenter(RPresenter* newPresenter)
{
    RPresenter* previous = presenter;
    presenter = newPresenter;
    return previous;
}

RPresenter* GetPresenter()
{
    return presenter;
}

const RString& GetHelpTagSet()
{
    return GetDefaultTagSets();
}

}  // namespace RParameterMenu

void RAudioPlugin::BuildParameterMenuItems(int32_t index, std::vector<RParameterMenuItem>& items)
{
    items.push_back({RString::Literal("Default value"), RString::Literal("Resets the parameter to its default value."),
                     0x74, RParameterMenu::kDefaultValue});
    // Help is left out only for a listed parameter with an empty help text. An index outside the
    // list, such as -1, keeps the entry, and the command then shows a page holding just the tag
    // set.
    bool help = true;
    {
        RLockGuard guard(hostListLock);
        if (index >= 0 && index < hostParameters.GetCount())
            help = !hostParameters[index]->parameter->GetHelpText().IsEmpty();
    }
    if (help)
        items.push_back({RString::Literal("Help"), RString::Literal("Displays information about the parameter."), 0x1E,
                         RParameterMenu::kHelp});
}

// Commands other than the two handled here fall through without effect, which is how -1, a menu
// closed without a choice, does nothing.
void RAudioPlugin::ExecuteParameterMenuCommand(int32_t index, int32_t command, int32_t)
{
    RParameter* parameter = nullptr;
    {
        RLockGuard guard(hostListLock);
        if (index >= 0 && index < hostParameters.GetCount())
            parameter = hostParameters[index]->parameter;
    }
    if (command == RParameterMenu::kDefaultValue)
    {
        if (!parameter)
            return;
        // Listeners are notified only when SetNormalizedValue returns true.
        const auto reset = [](RParameter& p) {
            if (p.SetNormalizedValue(p.GetDefaultNormalizedValue()))
                p.NotifyValueChanged();
        };
        reset(*parameter);
        // Refreshed even when the value was already the default: the controls and the host
        // follow the value the plug-in has.
        parameter->Refresh(true, false, true);
        // The parameters it drives through its links go back to their defaults with it.
        for (RParameter* target : CollectLinkTargets(parameter))
        {
            if (FindHostParameterIndex(target) >= 0)
                reset(*target);
            target->Refresh(true, false, true);
        }
    }
    else if (command == RParameterMenu::kHelp)
    {
        // Outside the host list there is no parameter: an empty help page.
        RString page = RParameterMenu::GetHelpTagSet();
        if (parameter)
            page.Append(parameter->GetHelpText());
        if (RParameterMenu::RPresenter* presenter = RParameterMenu::GetPresenter())
            presenter->ShowInformation(*this, RString::Literal("Help"), page);
    }
}

// Finds the multi-parameters whose value parameter is the source and gathers what their links
// point to, in link order. It goes one level deep: links of a target that is itself a
// multi-parameter are not followed. Links to host parameters 5, 9 and 5 give two targets, 5 and 9.
std::vector<RParameter*> RAudioPlugin::CollectLinkTargets(const RParameter* source)
{
    std::vector<RParameter*> targets;
    for (RBlockMultiParameter* entry : multiParameters)
    {
        RMultiParameter* multi = AsMultiParameter(entry);
        if (!multi || multi->GetValueParameter() != source)
            continue;
        RLockGuard list(hostListLock);  // before a link list's lock
        RLockGuard links(multi->GetLinkLock());
        // The link's enabled flag is not consulted, so a disabled link with a valid index still
        // contributes its target.
        for (int32_t i = 0; i < multi->GetLinkCount(); ++i)
        {
            const int32_t index = multi->GetLink(i)->targetIndex;
            if (index < 0 || index >= hostParameters.GetCount())
                continue;
            RParameter* target = hostParameters[index]->parameter;
            // The source is left out because the caller has already reset it, and the search keeps
            // a parameter driven by several links from being listed twice.
            if (target != source && std::find(targets.begin(), targets.end(), target) == targets.end())
                targets.push_back(target);
        }
    }
    return targets;
}

bool RAudioPlugin::ShowParameterMenu(int32_t index, void* parentControl)
{
    std::vector<RParameterMenuItem> items;
    BuildParameterMenuItems(index, items);
    RParameterMenu::RPresenter* presenter = RParameterMenu::GetPresenter();
    if (!presenter) {
        // With no menu to choose from, the command is -1, the same value a menu dismissed without
        // a choice delivers.
        ExecuteParameterMenuCommand(index, -1, 0);
        return true;
    }
    // The command runs when the menu closes; the menu goes without it when its control does.
    presenter->ShowMenu(*this, parentControl, items,
                        [this, index](int32_t chosen) { ExecuteParameterMenuCommand(index, chosen, 0); });
    return true;
}

void RAudioPlugin::ReportReplacementLog(RAudioPlugin* plugin, bool force, const RString* text)
{
    if (!plugin)
        return;
    RString& log = plugin->ParameterReplacementLog();
    // The text goes in front of the log before the empty test, so a text alone is enough for a
    // report. No separator is added: text "A" and log "B" become "AB".
    if (text)
    {
        RString joined = *text;
        joined.Append(log);
        log = joined;
    }
    if (log.IsEmpty())
        return;
    RParameterMenu::RPresenter* presenter = RParameterMenu::GetPresenter();
    // Force replaces only the process-wide switch; a presenter, a visible editor and the plug-in's
    // own option are needed either way.
    if ((force || RParameterMenu::showReplacementLogAlways) && presenter && plugin->ownSharedState.editorVisible &&
        (plugin->settingsOptions & kShowsReplacementLog))
        presenter->ShowText(*plugin, RString::Literal("Parameter replacement log"), log);
    // Cleared whether or not it was shown, so a later report does not repeat these entries.
    log.Clear();
}
