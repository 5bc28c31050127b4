#include "gui/controls/RControlMenus.h"

#include <memory>

#include "core/RException.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/controls/RScrollerContainer.h"
#include "gui/window/RControl.h"
#include "gui/window/RPopupRowMarkup.h"
#include "plugin/RParameterMenu.h"

namespace {

RPopupMenuPresenter presenter = nullptr;

void ShowAsPopupMenu(const RPopupMenuRequest& request, RMenuDone chosen)
{
    const std::vector<RPopupMenuItem>& items = *request.items;
    if (items.empty()) {
        chosen(-1);
        return;
    }
    std::unique_ptr<RPopupMenu> menu;
    try {
        menu = std::make_unique<RPopupMenu>(request.parent, request.parent->Id + RString::Literal("Menu"));
    } catch (const RException&) {
        chosen(-1);  // no GUI root to open a window under
        return;
    }
    for (const RPopupMenuItem& entry : items) {
        RContentRef caption = entry.content;
        if (entry.icon >= 0 && caption && !(caption->flags & RControlContent::kImage))
            caption.Write().SetIcon(entry.icon);
        RMenuItem* item = menu->AddItem(new RMenuItem(caption, entry.command));
        item->SetEnabled(entry.enabled);
    }
    menu->ColumnCount = request.columns > 1 ? request.columns : 1;
    RPopupMenu* shown = menu.release();
    ShowOwnedModal(shown, request.parent, [shown, chosen = std::move(chosen)](int32_t) {
        chosen(shown->ChosenItem ? shown->ResultId : -1);
    });
}

// The plug-in core's menus and dialogs, shown over the control the menu was opened from.
class RValueControlMenuPresenter final : public RParameterMenu::RPresenter {
public:
    void ShowMenu(RAudioPlugin&, void* parentControl, const std::vector<RParameterMenuItem>& items,
                  std::function<void(int32_t command)> chosen) override
    {
        anchor = static_cast<RControl*>(parentControl);
        if (!anchor) {
            chosen(-1);
            return;
        }
        std::vector<RPopupMenuItem> entries;
        for (const RParameterMenuItem& item : items) {
            if (item.command < 0)
                continue;  // separators have no place in the button list
            RPopupMenuItem entry;
            entry.content = RContentRef::MakeText(item.caption, RControlContent::kValueTextOptions);
            entry.hint = item.hint;
            entry.icon = item.flags;  // the item's flags are its standard icon
            entry.command = item.command;
            entries.push_back(entry);
        }
        ShowPopupMenu(anchor, entries, std::move(chosen));
    }
    void ShowInformation(RAudioPlugin&, const RString& title, const RString& richText) override
    {
        if (!anchor || !anchor->Window)
            return;
        InformationDialog(anchor->Window, new RMarkupText(anchor->Window, richText), title);
    }
    void ShowText(RAudioPlugin& plugin, const RString& title, const RString& text) override
    {
        ShowInformation(plugin, title, text);
    }

private:
    RControl* anchor = nullptr;
};

}  // namespace

RPopupMenuItem::RPopupMenuItem(const RString& caption, const RString& description, int32_t iconNumber,
                               int32_t commandValue)
    : content(RContentRef::MakeText(RString(), RControlContent::kValueTextOptions)),
      hint(description),
      command(commandValue)
{
    // The icon lives in the row's own cell; the button's icon stays unset.
    content.Write().SetMarkup(BuildPopupRowMarkup(caption, description, iconNumber));
}

RPopupMenuPresenter SetPopupMenuPresenter(RPopupMenuPresenter newPresenter)
{
    RPopupMenuPresenter previous = presenter;
    presenter = newPresenter;
    return previous;
}

void ShowPopupMenu(RControl* parent, const std::vector<RPopupMenuItem>& items, RMenuDone chosen, int32_t columns)
{
    if (!chosen)
        chosen = [](int32_t) {};
    if (!parent) {
        chosen(-1);
        return;
    }
    RPopupMenuRequest request;
    request.parent = parent;
    request.items = &items;
    request.columns = columns;
    if (presenter)
        chosen(presenter(request));
    else
        ShowAsPopupMenu(request, std::move(chosen));
}

void ShowDefaultValueMenu(RControl* control, RMenuDone chosen)
{
    std::vector<RPopupMenuItem> items;
    const struct {
        const char* caption;
        const char* hint;
        int32_t icon;
    } entries[] = {{"Default value", "Resets the parameter to its default value.", 116},
                   {"Help", "Displays information about the parameter.", 30}};
    const int32_t count = control && !control->HelpText.IsEmpty() ? 2 : 1;
    for (int32_t i = 0; i < count; ++i) {
        RPopupMenuItem item;
        item.content =
            RContentRef::MakeText(RString::Literal(entries[i].caption), RControlContent::kValueTextOptions);
        item.hint = RString::Literal(entries[i].hint);
        item.icon = entries[i].icon;
        item.command = i + 1;
        items.push_back(item);
    }
    ShowPopupMenu(control, items, std::move(chosen));
}

void InstallParameterMenuPresenter()
{
    static RValueControlMenuPresenter shared;
    if (!RParameterMenu::GetPresenter())
        RParameterMenu::SetPresenter(&shared);
}

namespace {

// The control base's one-entry menus (a control's "Help") are popup menus too.
void ShowOneEntryMenu(RControl* control, const RString& caption, const RString& hint, int32_t icon, int32_t command,
                      std::function<void(int32_t command)> chosen)
{
    RPopupMenuItem item;
    item.content = RContentRef::MakeText(caption, RControlContent::kValueTextOptions);
    item.hint = hint;
    item.icon = icon;
    item.command = command;
    ShowPopupMenu(control, std::vector<RPopupMenuItem>{item},
                  [chosen = std::move(chosen)](int32_t answer) { chosen(answer < 0 ? 0 : answer); });
}

}  // namespace

// The control base's popup-menu and text-viewer hooks (RegisterGUIServices calls this).
void RegisterControlMenuServices()
{
    if (!GetDialogHooks().popupMenu)
        GetDialogHooks().popupMenu = &ShowOneEntryMenu;
    // HelpDialog's text scrolls in the information viewer.
    if (!GetDialogHooks().textViewer)
        GetDialogHooks().textViewer = [](RControl& window, const RContentRef& text) -> RControl* {
            return CreateInformationViewer(window, text);
        };
}
