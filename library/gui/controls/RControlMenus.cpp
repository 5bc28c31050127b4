#include "gui/controls/RControlMenus.h"

#include <memory>

#include "core/RException.h"
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"
#include "gui/window/RLayout.h"
#include "gui/window/RPopupRowMarkup.h"
#include "gui/window/RPopupWindow.h"
#include "plugin/RParameterMenu.h"

namespace {

RPopupMenuPresenter presenter = nullptr;

// Buttons answer with 100 + their item's position: a popup closed without a choice answers
// below 100.
constexpr int32_t kFirstAnswer = 100;

int32_t ShowAsPopupWindow(const RPopupMenuRequest& request)
{
    const std::vector<RPopupMenuItem>& items = *request.items;
    if (items.empty())
        return -1;
    std::unique_ptr<RPopupWindow> popup;
    try {
        popup = std::make_unique<RPopupWindow>(request.parent, request.parent->Id + RString::Literal("Menu"));
    } catch (const RException&) {
        return -1;  // no GUI root to open a window under
    }
    const int32_t columns = request.columns > 1 ? request.columns : 1;
    const int32_t perColumn = (int32_t(items.size()) + columns - 1) / columns;
    RSideLayout* column = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        if (int32_t(i) % perColumn == 0)
            column = new RSideLayout(popup.get(), 0);
        RContentRef caption = items[i].content;
        if (items[i].icon >= 0 && !(caption->flags & RControlContent::kImage))
            caption.Write().SetIcon(items[i].icon);
        RButton* button = new RButton(popup.get(), RString::FromInteger(int64_t(i)), caption);
        button->SetShowBackground(false);
        button->modalResult = kFirstAnswer + int32_t(i);
        button->MinimalClientSize.y = 20;
        button->SetHelpText(items[i].hint);
        if (!items[i].enabled)
            button->SetEnabled(false);
        column->AddItem(button);
    }
    const int32_t answer = popup->ShowAtCursor();
    return answer >= kFirstAnswer && answer < kFirstAnswer + int32_t(items.size())
               ? items[size_t(answer - kFirstAnswer)].command
               : -1;
}

// The plug-in core's menus and dialogs, shown over the control the menu was opened from.
class RValueControlMenuPresenter final : public RParameterMenu::RPresenter {
public:
    int32_t ShowMenu(RAudioPlugin&, void* parentControl,
                     const std::vector<RParameterMenuItem>& items) override
    {
        anchor = static_cast<RControl*>(parentControl);
        if (!anchor)
            return -1;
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
        return ShowPopupMenu(anchor, entries);
    }
    void ShowInformation(RAudioPlugin&, const RString& title, const RString& richText) override
    {
        if (!anchor || !anchor->Window)
            return;
        RMarkupText page(anchor->Window, richText);
        InformationDialog(anchor->Window, &page, title);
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

int32_t ShowPopupMenu(RControl* parent, const std::vector<RPopupMenuItem>& items, int32_t columns)
{
    if (!parent)
        return -1;
    RPopupMenuRequest request;
    request.parent = parent;
    request.items = &items;
    request.columns = columns;
    return presenter ? presenter(request) : ShowAsPopupWindow(request);
}

int32_t ShowDefaultValueMenu(RControl* control)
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
    return ShowPopupMenu(control, items);
}

void InstallParameterMenuPresenter()
{
    static RValueControlMenuPresenter shared;
    if (!RParameterMenu::GetPresenter())
        RParameterMenu::SetPresenter(&shared);
}
