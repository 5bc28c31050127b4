/*
 * Ties three kinds of control to a path parameter: a folder and file browser, a path field and a
 * plain edit. Each works as a loop: the user's change runs the change event, whose handler stores
 * the text in the parameter, and the parameter's own event asks for a new layout, in which the
 * control reads the text back. The parameter is held by reference, so it must outlive the control.
 * The browser also opens the favourites menu, and the factory at the end picks the control by the
 * parameter's kind.
 */
#include "gui/plugin/RPathControls.h"

#include <algorithm>

#include "core/RFile.h"
#include "gui/controls/RCheckBox.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/plugin/RFavoriteDirectories.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "io/RXmlText.h"
#include "plugin/parameters/RPathParameter.h"

namespace {

constexpr int32_t kIconHeartFull = 109;

RContentRef Caption(const char* text)
{
    return RContentRef::MakeText(RString(text), RControlContent::kValueTextOptions);
}

// The parameter's text taken from a control: stored and shown, the value event run.
void TakeText(RPathParameter& parameter, const RString& text, bool queue)
{
    // The text is stored before the refresh, so listeners to the value event already find the new
    // path.
    parameter.SetText(text);
    parameter.Refresh(true, false, queue);
}

}  // namespace

// ---- RPathChooser

RPathChooser::RPathChooser(RControl* parent, const RString& name, RPathParameter& pathParameter)
    : RFileSelector(parent, name, pathParameter.HasCustomPath() ? RString() : pathParameter.GetBaseFolder(),
                    nullptr, 0x38),
      parameter(pathParameter)
{
    // A starting width only; CreatePathParameterControl replaces it when the parameter gives a
    // positive width of its own.
    MinimalClientSize.x = 400;
    SetMinVisibleRows(parameter.controlRows);

    auto* row = new RSideLayout(this, 3);
    CustomPathBox =
        new RCheckBox(this, RString("CustomPath"), Caption("Custom path"), parameter.HasCustomPath() ? 1 : 0);
    CustomPathBox->ChangeEvent.Connect(this, &RPathChooser::OnCustomPath);
    row->AddItem(CustomPathBox);
    RContentRef favourites = Caption("Favourites");
    favourites.Write().SetIcon(kIconHeartFull);
    FavouritesButton = new RButton(this, RString("Favourites"), favourites);
    FavouritesButton->SetHelpText(RString(
        "<name>Favourites</name> button lets you manage your personal favourites. Since you may have several "
        "file libraries installed on your system, it may be clumsy to search for them every time. Instead "
        "you "
        "can simply store them in favourites and then quickly go to the particular location without "
        "exploring "
        "the whole system."));
    FavouritesButton->LayoutRatio.x = 0;
    FavouritesButton->clickEvent.Connect(this, &RPathChooser::OnFavourites);
    row->AddItem(FavouritesButton);
    // The bottom row is placed before the selector's own parts.
    Layouts.erase(std::find(Layouts.begin(), Layouts.end(), row));
    Layouts.insert(Layouts.begin(), row);

    // Both events mean that the user has picked something, and they meet in OnUserChoice, which
    // runs the change event that OnChange answers.
    SelectionChangedEvent.Connect(this, &RPathChooser::OnUserChoice);
    FolderChangedEvent.Connect(this, &RPathChooser::OnUserChoice);
    ChangeEvent.Connect(this, &RPathChooser::OnChange);
    parameter.ValueChangedEvent.Connect(this, &RPathChooser::OnValueChanged);
}

RPathChooser::~RPathChooser() = default;

void RPathChooser::Layout()
{
    // Moving the tree below can raise the selection and folder events. The flag makes OnUserChoice
    // ignore them, otherwise merely showing the parameter would write a path back into it.
    showing = true;
    // With the custom path on, there is no base folder and the parameter's text is used by itself.
    const RString root = parameter.HasCustomPath() ? RString() : parameter.GetBaseFolder();
    SetDirectory(root, false);
    CustomPathBox->state.Write(parameter.HasCustomPath() ? 1 : 0);
    const RString path = parameter.GetText();
    // A text that names an existing folder opens it with no file selected; otherwise it is split,
    // so "Kick.wav" in "Drums" opens "Drums" and selects "Kick.wav". An empty text is kept out of
    // the first case, since the root alone might pass as an existing folder.
    if (RFile::DirectoryExists(RFile::CombinePath(root, path)) && !path.IsEmpty())
        GoToFolder(path, RString());
    else
        GoToFolder(RFile::GetParentPath(path), RFile::GetFileName(path));
    showing = false;
    RFileSelector::Layout();
}

// Only the first dropped path is considered. The result is 1 when the parameter accepted it, and 0
// for an empty drop or a refused path.
int32_t RPathChooser::FilesDropped(const std::vector<RString>& paths)
{
    if (paths.empty() || !parameter.AcceptDroppedPath(paths.front()))
        return 0;
    parameter.Refresh(true, false, true);
    Relayout();
    return 1;
}

// Each entry's id is its index in the list, which the menu's callback uses directly. Three
// favourites get 0, 1 and 2, followed by a separator and the last entry with kLastEntry.
void RPathChooser::FillFavoritesMenu(RPopupMenu& menu, const RFavoriteDirectories& favourites,
                                     int32_t current)
{
    const auto& list = favourites.GetList();
    // A menu entry's text is markup; a folder's path is shown as it is written.
    for (size_t i = 0; i < list.size(); ++i)
        menu.AddItem(new RMenuItem(EscapeXmlEntities(RTextRef(RFavoriteDirectories::Caption(list[i]))), -1,
                                   int32_t(i), RMenuItem::kNoCheckBox));
    if (!list.empty())
        menu.AddSeparator();
    menu.AddItem(new RMenuItem(RString(current >= 0 ? "Delete this favorite" : "Create new favorite"), -1,
                               RFavoriteDirectories::kLastEntry, RMenuItem::kNoCheckBox));
}

void RPathChooser::RunFavoritesMenu(RFavoriteDirectories& favourites, int32_t current,
                                    std::function<void(int32_t chosen)> done)
{
    auto* menu = new RPopupMenu(this, RString("FavoriteDirectoriesMenu"));
    FillFavoritesMenu(*menu, favourites, current);
    // The menu answers through this callback, so done is moved into it. Any result but 1, or no
    // chosen item, is passed on as -1, which is neither an index nor kLastEntry.
    ShowOwnedModal(menu, this, [menu, done = std::move(done)](int32_t result) {
        done(result == 1 && menu->ChosenItem ? menu->ChosenItem->Id : -1);
    });
}

void RPathChooser::PostChange()
{
    PostWindowEvent();
    // The favourites menu sets the parameter directly, so the browser must be laid out again to
    // show the new path.
    Relayout();
}

// Joins the folder shown in the tree with the selected file. A selected subfolder adds no name, so
// the result stays with the folder being shown: "Drums" with "Kick.wav" selected gives both parts,
// with a subfolder selected just "Drums". Without a current folder the first part is empty.
RString RPathChooser::GetChosenPath() const
{
    RDirectoryNode* folder = Tree->GetCurrentNode();
    const RString shown = folder ? folder->GetDisplayPath() : RString();
    const RFileListItem* entry = List->GetCurrentEntry();
    if (!entry)
        return shown;
    return RFile::CombinePath(shown, entry->IsFolder ? RString() : entry->Name);
}

void RPathChooser::OnCustomPath(const RControlPayload&)
{
    // The order matters: the switch changes the root, the new layout rebuilds the tree on that
    // root, and only then does the change event read the chosen path from it.
    parameter.SetCustomPath(CustomPathBox->GetState() != 0);
    Relayout();
    ExecuteOnChange();
}

void RPathChooser::OnFavourites(const RControlPayload&)
{
    ShowFavoriteDirectoriesMenu(*this);
}

void RPathChooser::OnUserChoice(const RControlPayload&)
{
    if (!showing)
        ExecuteOnChange();
}

void RPathChooser::OnChange(const RControlPayload&)
{
    // What is stored comes from the tree and the list, not from a text field.
    TakeText(parameter, GetChosenPath(), true);
}

void RPathChooser::OnValueChanged(const RParameterEvent&)
{
    // This also answers the chooser's own changes, as TakeText runs the value event; the showing
    // flag keeps that from going round again.
    Relayout();
}

// ---- RPathBox

RPathBox::RPathBox(RControl* parent, const RString& name, RPathParameter& pathParameter)
    : RPathSelector(parent, name, RString()), parameter(pathParameter)
{
    // The field is filled before the change handler is connected, so the initial text is not taken
    // for an edit.
    field->SetText(RFile::MakeRelativePath(parameter.GetText(), rootFolder));
    ChangeEvent.Connect(this, &RPathBox::OnChange);
    parameter.ValueChangedEvent.Connect(this, &RPathBox::OnValueChanged);
}

void RPathBox::Layout()
{
    // The text is set again at each layout, which is how a change made elsewhere reaches the field
    // after OnValueChanged.
    field->SetText(RFile::MakeRelativePath(parameter.GetText(), rootFolder));
    RPathSelector::Layout();
}

void RPathBox::OnChange(const RControlPayload&)
{
    // Undoes the shortening done for display: the field shows a path relative to rootFolder, and
    // the parameter receives the joined one.
    TakeText(parameter, RFile::CombinePath(rootFolder, field->GetText()), false);
}

void RPathBox::OnValueChanged(const RParameterEvent&)
{
    Relayout();
}

// ---- RPathEdit

RPathEdit::RPathEdit(RControl* parent, const RString& name, RPathParameter& pathParameter)
    : REdit(parent, name, pathParameter.GetText()), parameter(pathParameter)
{
    ChangeEvent.Connect(this, &RPathEdit::OnChange);
    parameter.ValueChangedEvent.Connect(this, &RPathEdit::OnValueChanged);
}

void RPathEdit::Layout()
{
    // Replaces whatever the field holds with the parameter's text before the base class lays it
    // out.
    SetText(parameter.GetText());
    REdit::Layout();
}

void RPathEdit::OnChange(const RControlPayload&)
{
    // No folder is joined on here; the text goes to the parameter as it was typed.
    TakeText(parameter, GetText(), false);
}

void RPathEdit::OnValueChanged(const RParameterEvent&)
{
    Relayout();
}

// ---- Creation

RControl* CreatePathParameterControl(RPathParameter& parameter, RControl* parent, int32_t& hint)
{
    // Cleared first, so the caller's old value never survives; only the folder browser sets
    // another.
    hint = 0;
    RControl* control = nullptr;
    switch (parameter.GetKind()) {
        case RPathParameter::kFolderFile:
            control = new RPathChooser(parent, parameter.GetName(), parameter);
            hint = 3;
            break;
        case RPathParameter::kFilePath:
            control = new RPathBox(parent, parameter.GetName(), parameter);
            break;
        // Any kind other than the two above gets the plain edit, so the function always returns a
        // control.
        default:
            control = new RPathEdit(parent, parameter.GetName(), parameter);
            break;
    }
    // Zero or a negative width leaves the control's own minimum, such as the browser's 400.
    if (parameter.controlWidth > 0)
        control->MinimalClientSize.x = parameter.controlWidth;
    control->SetHelpText(parameter.GetHelpText());
    return control;
}
