/*
 * Shows one manager's preset library as a folder tree beside a list of presets, and lets the
 * manager open and close that window. Tree items and list rows point straight at the library's XML
 * elements, so they must be rebuilt when the library is read again. Actualise is the central step:
 * it reads the selected folder, the switches and the search text, rewrites the folder captions,
 * refills the rows through FillPresetList and enables the buttons that apply. SelectPreset,
 * MovePresetToFolder, RebuildFolderTree and the layout and state methods all go through it. The
 * manager owns the window and treats one running modally differently when closing it.
 */
#include "gui/plugin/RPresetWindow.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RRandom48.h"
#include "core/RSearchFilter.h"
#include "gui/controls/RSplitter.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetTransfer.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/REdit.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "io/RXmlText.h"

namespace {

constexpr int32_t kIconHeartFull = 109, kIconRandomize = 112, kIconLeftTriangle = 9, kIconRightTriangle = 8,
                  kIconAdd = 12, kIconPencil = 48;

bool NamedNoCase(const RString& name, const char* text)
{
    // The lengths are compared first, so the range comparison covers both texts whole: "Preset"
    // matches "preset", while "presets" does not.
    const int32_t n = int32_t(std::char_traits<char>::length(text));
    return name.GetLength() == n && name.CompareRangeNoCase(0, RString(text), 0, n) == 0;
}

bool SameNoCase(const RString& a, const RString& b)
{
    // Equal lengths are required before the range comparison, otherwise a name that merely begins
    // with the other would pass.
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

RContentRef Caption(const char* text)
{
    return RContentRef::MakeText(RString(text), RControlContent::kValueTextOptions);
}

// The key a name set compares: A-Z folded to a-z.
std::u16string FoldedKey(const RString& name)
{
    // The folding works on a copy, so the name that is stored and shown keeps its letter case.
    RString folded = name;
    folded.MakeLower();
    return std::u16string(folded.GetText16(), size_t(folded.GetLength()));
}

// The name a duplicate takes: "X" for an empty one, the next letter for a last A-Y, else " A".
RString NextName(const RString& name)
{
    if (name.IsEmpty())
        return RString("X");
    // The list is not empty here, so the last character exists. "Pad B" becomes "Pad C", while
    // "Pad Z" and "Pad" fall through and become "Pad Z A" and "Pad A". Just capitals count, so
    // "pad b" becomes "pad b A".
    const char16_t last = name[name.GetLength() - 1];
    if (last >= u'A' && last <= u'Y')
        return name.Left(name.GetLength() - 1) + RString(std::u16string(1, char16_t(last + 1)).c_str());
    return name + RString(" A");
}

// The first preset element of a depth-first walk.
RXmlElement* FirstPreset(RXmlElement& root)
{
    RXmlTreeIterator walk;
    walk.Start(&root);
    while (walk.Next())
        if (NamedNoCase(walk.GetCurrent()->GetName(), "preset"))
            return walk.GetCurrent();
    return nullptr;
}

int32_t CountFolders(RXmlElement& root)
{
    return root.CountSubItemsRecursive(RTextRef("Directory"));
}

}  // namespace

// ---- Construction

bool RPresetListBox::OnItemDoubleClick(int32_t index)
{
    // The clicked row is made current first, because the load that follows works on the selected
    // preset and is given no row.
    SetCurrent(index, true);
    owner.LoadSelectedPreset();
    return true;
}

// Hands the item over to the control and returns a plain pointer for further set-up. The key
// becomes the item's name, which is also the attribute name a switch's value is saved under, so
// renaming a switch loses its stored setting.
RCaptionItem* RPresetWindow::AddCaptionButton(RControl* control, const char* key, const RContentRef& content,
                                              const char* help)
{
    auto item = std::make_unique<RCaptionItem>();
    item->name = RString(key);
    item->content = content;
    item->helpText = RString(help);
    return &control->AddCaptionItem(std::move(item));
}

// Returns the button it was given, so that creating, connecting and storing a button can be one
// expression.
RButton* RPresetWindow::Wire(RButton* button, void (RPresetWindow::*handler)(const RControlPayload&))
{
    button->clickEvent.Connect(this, handler);
    return button;
}

// Builds a text button, takes it out of the tab order and puts it into the given row. No handler
// is connected here; that is left to Wire or to the caller.
RButton* RPresetWindow::AddButton(RControl* parent, RSideLayout* row, const char* key, const char* caption,
                                  const char* help)
{
    auto* button = new RButton(parent, RString(key), Caption(caption));
    button->SetHelpText(RString(help));
    button->Set(TabStop, false);
    row->AddItem(button);
    return button;
}

// The base class is built before the member reference, so its name is taken from the parameter: a
// KindName of "Abc" gives "Presets_Abc". The body then builds tree, list and fields in an order
// that matters, since later steps use the controls made earlier.
RPresetWindow::RPresetWindow(RPresetManager& presetManager, RControl* parent)
    : RControl(GetDialogRoot(parent), RString("Presets_") + presetManager.KindName), manager(presetManager)
{
    InitDialogWindow(*this, parent, manager.Title);
    SetHelpText(RString("<name>Preset management window</name> provides management for your presets."));
    Set(SaveSubControlState, true);
    // The library is brought up to date before the reference is taken, because the folder items,
    // NamedPresets and AutoOpen are all derived from it below.
    manager.UpdatePresetList();
    RXmlElement& library = manager.GetLibrary();

    AddCaptionButton(
        this, "Backup", Caption("Backup"),
        "<name>Backup</name> button lets you backup presets for all Tessaro software into a single "
        "file, so you can transfer it to a different machine and restore the presets there for "
        "example.");
    AddCaptionButton(
        this, "Restore", Caption("Restore from backup"),
        "<name>Restore from backup</name> button lets you restore presets for all Tessaro software "
        "from a single file created by the <reference>Backup</reference> button.");

    // The root is held by a unique_ptr until the tree exists to take it, so an exception while the
    // folders are read does not leak the items.
    auto root = std::make_unique<RPresetFolderItem>();
    root->Flags = RTreeItem::kNewItemFlags;
    root->Content = RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
    AddPresetFolderItems(*root, library);

    // The first preset found decides for the whole library whether presets have names. An empty
    // library counts as unnamed, and then the favourite, sort, rename, search and information
    // controls are not created, so their pointers must be tested before use.
    RXmlElement* first = FirstPreset(library);
    NamedPresets = first && first->FindAttribute("name");
    // The starting value follows the size of the library: 19 folders leave it off, 20 turn it on.
    // A value stored with the window state replaces it later in RestoreWindowState.
    AutoOpen = CountFolders(library) >= 20;

    Splitter = new RSplitter(this, RString("splitter"), false);
    Splitter->SetGridSize(2, 1);
    SetClientControl(Splitter);
    tree = new RPresetFolderTree(Splitter, RString("tree"), this);
    tree->SetCaption(RString("Folders"), 1);
    tree->TreeFlags = uint8_t(tree->TreeFlags | RTreeControl::kShowRoot);
    if (AutoOpen)
        tree->TreeFlags = uint8_t(tree->TreeFlags | RTreeControl::kExpandOnSelect);
    else
        tree->TreeFlags = uint8_t(tree->TreeFlags & ~RTreeControl::kExpandOnSelect);
    tree->Set(EnableSaveState, true);
    tree->LayoutRatio.x = 1;
    tree->SetHelpText(
        RString("<name>Folders tree</name> lets you organize your presets into any number of folders. Use "
                "the buttons at "
                "the bottom of the window to create, rename or delete sub-folders. Note that these are not "
                "actual files & "
                "folders on disk, but are records in the preset database."));
    // From here the tree has the items; rootItem stays as a plain pointer and has to be replaced
    // whenever the tree gets a new root.
    rootItem = root.release();
    tree->SetRoot(rootItem);
    // In a large library the top folders start closed. This comes before BuildRows so that the
    // first rows already reflect it.
    if (AutoOpen)
        for (RTreeItem* child : rootItem->Children)
            child->SetOpen(false);
    tree->BuildRows();
    // Connected after the root is set and the rows are built, so that this set-up does not run
    // through the window's selection handler.
    tree->OnSelectionChange.Connect(this, &RPresetWindow::OnTreeSelection);

    RCaptionItem* autoOpen = AddCaptionButton(
        tree, "AutoOpen", Caption("Auto-open"),
        "<name>Auto-open</name> switch makes the tree automatically open selected items, so that all "
        "sub-folders "
        "are visible, whenever you select one. This makes it easier to browse through large structures "
        "containing many folders. The switch also makes the browser show all presets available in the "
        "selected "
        "folder including all sub-folders (except when you select the root folder).");
    // A switch needs both the flag and a pointer to its bool: ForEachSwitch skips items that lack
    // either. The pointer leads to a member of this window, so the refresh and the saved state
    // read the same value the button shows.
    autoOpen->flags |= RCaptionItem::kSwitch;
    autoOpen->switchValue = &AutoOpen;
    autoOpen->action.Connect(this, &RPresetWindow::OnAutoOpen);
    AddCaptionButton(
        tree, "OpenAll", Caption("Open all"),
        "<name>Open all</name> button expands the whole tree, so you can see all of the folders. "
        "This may be handy when editing large preset structures.")
        ->action.Connect(this, &RPresetWindow::OnOpenAll);
    AddCaptionButton(
        tree, "CloseAll", Caption("Close all"),
        "<name>Close all</name> button collapses the whole tree except for the root folder. This "
        "may be handy when editing large preset structures.")
        ->action.Connect(this, &RPresetWindow::OnCloseAll);

    RSideLayout* treeLower = new RSideLayout(tree, 3);
    RSideLayout* treeUpper = new RSideLayout(tree, 3);
    FolderAdd = Wire(AddButton(tree, treeUpper, "add", "Add",
                               "<name>Add</name> button creates a new folder in the tree"),
                     &RPresetWindow::OnAddFolder);
    FolderRename = Wire(AddButton(tree, treeUpper, "rename", "Rename",
                                  "<name>Rename</name> button lets you rename the selected folder."),
                        &RPresetWindow::OnRenameFolder);
    FolderDelete = Wire(
        AddButton(tree, treeUpper, "delete", "Delete",
                  "<name>Delete</name> button deletes the folder including all the presets and subfolders "
                  "in it."),
        &RPresetWindow::OnDeleteFolder);
    // Export, Import and Import all are created without a handler; WirePresetTransferButtons
    // connects them further down.
    FolderExport =
        AddButton(tree, treeLower, "export", "Export",
                  "<name><img icon=export> Export</name> button lets you export the selected folder "
                  "including all presets and sub-folders into a file, which you can then transfer to any "
                  "computer. Or just use as a back-up.");
    FolderImport =
        AddButton(tree, treeLower, "import", "Import",
                  "<name><img icon=import> Import</name> button lets you import a file containing presets "
                  "and sub-folders and add it to the selected folder. The importer will ask you whether to "
                  "destroy the original contents, so that the new presets replace previous ones, or to "
                  "keep both.");
    if (PresetToolsEnabled) {
        FolderImportAll = AddButton(
            tree, treeLower, "importall", "Import all",
            "<name><img icon=import> Import all</name> button lets you import all files from the specified "
            "directory and add them to the selected folder.");
        // A key of its own: one key names one control.
        FolderAuthors = Wire(
            AddButton(
                tree, treeLower, "authors", "Authors",
                "<name><img icon=analyse> Authors</name> displays a report of the authors creating the presets."),
            &RPresetWindow::OnAuthors);
    }

    list = new RPresetListBox(Splitter, RString("listbox"), *this);
    list->SetCaption(RString("Presets"), 1);
    list->MinimalClientSize = {150, 300};
    // Rows are dragged within the list and onto a folder of the tree.
    list->DragText = RString("preset");
    list->DragOut = true;
    rows = new RListBoxItemArray(true);
    // The list keeps this one array for its whole life; a refresh empties and refills it and does
    // not put a new one in.
    list->SetItemList(rows, true);
    list->OnSelectionChange.Connect(this, &RPresetWindow::OnListSelection);
    // Executing a row and pressing the Load button share one handler, so both ways of loading
    // behave alike.
    list->OnExecute.Connect(this, &RPresetWindow::OnLoad);
    list->OnItemMoved.Connect(this, &RPresetWindow::OnRowMoved);
    list->Set(EnableSaveState, true);
    list->SetHelpText(RString(
        "<name>Presets list</name> contains all presets available in the selected folder. "
        "<control>Double-click</control> on a preset or use <control>Load</control> button to load a preset. "
        "Use "
        "the buttons at the bottom of the list to perform additional changes. Please note that these are not "
        "actual files & folders on disk, but are records in the preset database."));
    // Favourites and the sorted view are offered just for libraries whose presets have names. For
    // the others FavouritesOnly and SortedView have no switch here.
    if (NamedPresets) {
        FavouriteButton = AddCaptionButton(
            list, "Favourite", RContentRef::FromIcon(kIconHeartFull),
            "<name><img icon=heartfull> Favourite</name> button toggles the 'favourite' indicator for "
            "the selected preset.");
        FavouriteButton->action.Connect(this, &RPresetWindow::OnFavourite);
        RContentRef show = Caption("Show");
        show.Write().SetIcon(kIconHeartFull);
        RCaptionItem* favourites =
            AddCaptionButton(list, "ShowFavourite", show,
                             "<name><img icon=heartfull> Show</name> button shows only the "
                             "favourite presets and hides the others.");
        favourites->flags |= RCaptionItem::kSwitch;
        favourites->switchValue = &FavouritesOnly;
        favourites->action.Connect(this, &RPresetWindow::OnShowFavourites);
        RCaptionItem* sort = AddCaptionButton(
            list, "Sort", Caption("Sort"),
            "<name><img icon=rotate> Sort</name> button shows the presets sorted alphabetically.");
        sort->flags |= RCaptionItem::kSwitch;
        sort->switchValue = &SortedView;
        // Sort shares the handler of the Show switch. Each switch has its own bool, and
        // FillPresetList reads both when the rows are rebuilt.
        sort->action.Connect(this, &RPresetWindow::OnShowFavourites);
    }
    RandomButton =
        AddCaptionButton(list, "RandomPreset", RContentRef::FromIcon(kIconRandomize),
                         "<name><img icon=randomize> Random</name> button selects and loads a random "
                         "preset from the current folder. This way you can quickly browse the presets in "
                         "the folder in a completely random order.");
    RandomButton->action.Connect(this, &RPresetWindow::OnRandom);
    PreviousButton =
        AddCaptionButton(list, "Previous", RContentRef::FromIcon(kIconLeftTriangle),
                         "<name><img icon=lefttriangle> Previous</name> button selects and loads the "
                         "previous preset from the current folder.");
    PreviousButton->action.Connect(this, &RPresetWindow::OnPrevious);
    NextButton =
        AddCaptionButton(list, "Next", RContentRef::FromIcon(kIconRightTriangle),
                         "<name><img icon=righttriangle> Next</name> button selects and loads the next "
                         "preset from the current folder.");
    NextButton->action.Connect(this, &RPresetWindow::OnNext);

    RSideLayout* listLower = new RSideLayout(list, 3);
    RSideLayout* listUpper = new RSideLayout(list, 3);
    PresetLoad =
        AddButton(list, listUpper, "load", "Load",
                  "<name>Load</name> button loads the specified preset. Please note that you can do the "
                  "same thing by double-clicking the preset itself or pressing the Enter key.");
    PresetLoad->clickEvent.Connect(this, &RPresetWindow::OnLoad);
    PresetAdd = Wire(AddButton(list, listUpper, "add", "Add",
                               "<name>Add</name> button creates a new preset using the current settings."),
                     &RPresetWindow::OnAdd);
    if (PresetToolsEnabled) {
        Wire(AddButton(list, listUpper, "add", "Random",
                       "<name><img icon=add> Add</name> button saves a new preset with a random name."),
             &RPresetWindow::OnAddRandom)
            ->SetContent([] {
                // AddButton makes a plain text caption, so content that holds both text and icon
                // is put in its place afterwards.
                RContentRef c = Caption("Random");
                c.Write().SetIcon(kIconAdd);
                return c;
            }());
        if (NamedPresets)
            Wire(
                AddButton(
                    list, listUpper, "randomrename", "Random",
                    "<name><img icon=pencil> Random rename</name> button changes the name of the preset to a "
                    "random name."),
                &RPresetWindow::OnRandomRename)
                ->SetContent([] {
                    RContentRef c = Caption("Random");
                    c.Write().SetIcon(kIconPencil);
                    return c;
                }());
    }
    // Left unset for unnamed presets, which is why Actualise tests each button pointer before
    // enabling it.
    if (NamedPresets)
        PresetRename = Wire(AddButton(list, listUpper, "rename", "Rename",
                                      "<name>Rename</name> button lets you rename the selected preset."),
                            &RPresetWindow::OnRename);
    PresetReplace =
        Wire(AddButton(list, listUpper, "replace", "Replace",
                       "<name><img icon=replace> Replace</name> button replaces the selected preset by one "
                       "with current settings."),
             &RPresetWindow::OnReplace);
    PresetDelete = Wire(AddButton(list, listUpper, "delete", "Delete",
                                  "<name>Delete</name> button deletes the selected preset."),
                        &RPresetWindow::OnDelete);
    // Unlike the Sort switch in the caption, which orders just the rows on show, this button is
    // for changing the stored order. It therefore needs both the preset tools and names to sort
    // by.
    if (PresetToolsEnabled && NamedPresets)
        PresetSort = Wire(
            AddButton(list, listUpper, "sort", "Sort",
                      "<name><img icon=rotate> Sort</name> button sorts the presets by name. Please note "
                      "that this change is permanent."),
            &RPresetWindow::OnSortFolder);
    PresetSubmit = Wire(
        AddButton(list, listLower, "OnlinePresetExchange", "Submit preset",
                  "<name><img icon=network> Submit preset</name> button submits the selected preset to the "
                  "online exchange servers and retrieves all the presets currently in the database. This "
                  "feature serves as an online database of presets available for all the user community. "
                  "Please do not submit garbage presets."),
        &RPresetWindow::OnSubmit);
    // The button's pointer is not kept: downloading needs no selected preset, so Actualise has no
    // reason to disable it in an empty folder as it does with Submit.
    Wire(
        AddButton(list, listLower, "OnlinePresetExchange", "Download presets",
                  "<name><img icon=network> Download presets</name> button retrieves all the presets "
                  "currently in the "
                  "database. This feature serves as an online database of presets available for all the user "
                  "community. Please consider participating by submitting your presets as well."),
        &RPresetWindow::OnDownload);

    Splitter->SetCellControl(0, 0, tree);
    Splitter->SetCellControl(1, 0, list);
    // Has to come after the caption buttons and the tree's button rows are built, since it
    // connects the controls that exist at this point.
    WirePresetTransferButtons(*this);

    // The current preset, looked up among all presets of the library.
    RPresetList all;
    RPresetManager::CollectPresets(library, all, false);
    const int32_t current = RPresetManager::FindPresetIndex(library, all, manager.CurrentPresetId);
    // A negative index means the current preset is not in this library, and the selection is left
    // alone. Otherwise the preset is selected now and also remembered, because restoring the
    // window state afterwards may move the selection elsewhere.
    if (current >= 0) {
        presetToSelect = all[current];
        SelectPreset(*presetToSelect);
    }

    AddCloseButton();
    // Search and information both read the "name" and "info" attributes, so unnamed libraries get
    // neither field, and Actualise and ShowPresetInfo must allow for null pointers.
    if (NamedPresets) {
        RSideLayout* searchRow = new RSideLayout(this, 3);
        auto* label = new RLabel(this, RString("SearchLabel"), Caption("Search"));
        label->LayoutRatio = {0, 0};
        SearchField = new REdit(this, RString("Search"));
        SearchField->LayoutBorder.y = 8;
        // The label and the Clear button have a ratio of 0 and the field 100, so the field takes
        // the spare width of the row.
        SearchField->LayoutRatio.x = 100;
        SearchField->Colorize = RColor::FromRGB(127, 0, 0, 255);
        SearchField->SetHelpText(
            RString("<name>Search</name> filters the list of available presets to those "
                    "containing the keywords in name or information."));
        SearchField->ChangeEvent.Connect(this, &RPresetWindow::OnSearchChanged);
        auto* clear = new RButton(this, RString("Clear"), Caption("Clear"));
        clear->LayoutRatio.x = 0;
        clear->SetHelpText(RString("<name>Clear</name> button deletes all text in the search field."));
        clear->clickEvent.Connect(this, &RPresetWindow::OnClearSearch);
        searchRow->AddItem(label);
        searchRow->AddItem(SearchField);
        searchRow->AddItem(clear);

        RSideLayout* infoRow = new RSideLayout(this, 3);
        InformationField = new REdit(this, RString("info"));
        InformationField->flags = uint8_t(InformationField->flags | REdit::kMultiLine);
        // The field just displays the text. Changing it goes through the "Edit" caption button
        // below, so typing here cannot seem to alter a preset that was never saved.
        InformationField->SetReadOnly(true);
        InformationField->MinimalClientSize.y = 80;
        InformationField->LayoutRatio.y = 100;
        InformationField->SetCaption(RString("Preset information"), 1);
        InformationField->Set(Collapsable, true);
        InformationField->SetCollapsed(true, nullptr, true);
        InformationField->SetHelpText(
            RString("<name>Preset information</name> field contains optional information about the preset, "
                    "which you can "
                    "edit when creating or renaming the preset."));
        AddCaptionButton(InformationField, "Edit", Caption("Edit"), "")
            ->action.Connect(this, &RPresetWindow::OnEditInfo);
        infoRow->AddItem(InformationField);
    }
    list->SetFocus();
    // A refresh may already have run in SelectPreset, but before the search and information fields
    // existed. This one covers the finished window, and also the case where no current preset was
    // found.
    Actualise();
}

RPresetWindow::~RPresetWindow() = default;

// ---- Layout and state

void RPresetWindow::Layout()
{
    // The base class places the controls first and the contents follow. Each layout thus rebuilds
    // the rows, so a pointer to a list row must not be kept across one.
    RControl::Layout();
    Actualise();
}

// Visits the switches of the window, the tree and the list, in that order. The visitor is a plain
// function pointer and cannot capture, so the element is passed through to it. All switches share
// one element, so their names must differ across the three controls.
void RPresetWindow::ForEachSwitch(void (*visit)(RCaptionItem& item, RXmlElement& element),
                                  RXmlElement& element)
{
    for (RControl* control :
         {static_cast<RControl*>(this), static_cast<RControl*>(tree), static_cast<RControl*>(list)})
        for (const auto& item : control->CaptionItems)
            if ((item->flags & RCaptionItem::kSwitch) && item->switchValue)
                visit(*item, element);
}

bool RPresetWindow::SaveWindowState(RXmlElement& element)
{
    bool stored = RControl::SaveWindowState(element);
    if (Has(SaveSubControlState)) {
        ForEachSwitch(
            [](RCaptionItem& item, RXmlElement& state) {
                // The value is stored under the item's name, such as "AutoOpen", "ShowFavourite"
                // or "Sort".
                state.SetAttribute(item.name, RVariant()).SetBool(*item.switchValue);
            },
            element);
        // Writing the switches counts as stored state even when the base class had nothing to
        // save.
        stored = true;
    }
    return stored;
}

// Restores in two passes, because the list's state refers to rows that exist only once the folder
// and the switches are known. The first pass leaves out the list, Actualise then fills the rows,
// and the second pass restores the list without touching the tree again.
void RPresetWindow::RestoreWindowState(RXmlElement& element)
{
    const bool listStores = list->Has(EnableSaveState);
    list->Set(EnableSaveState, false);
    RControl::RestoreWindowState(element);
    ForEachSwitch(
        [](RCaptionItem& item, RXmlElement& state) {
            // A switch with no stored value keeps its present one, so the AutoOpen derived from
            // the folder count survives when the state does not mention it.
            if (const RAttributeNode* value = state.FindAttribute(item.name))
                *item.switchValue = value->GetValue().GetBool();
        },
        element);
    list->Set(EnableSaveState, listStores);
    // The switches must be read before this call, since they decide which rows are listed and in
    // what order.
    Actualise();
    const bool treeStores = tree->Has(EnableSaveState);
    tree->Set(EnableSaveState, false);
    RControl::RestoreWindowState(element);
    tree->Set(EnableSaveState, treeStores);
    // The manager's current preset wins over the restored selection, but once: the pointer is
    // cleared before use, so a later restore keeps the selection it finds in the state.
    if (presetToSelect) {
        RXmlElement* preset = presetToSelect;
        presetToSelect = nullptr;
        SelectPreset(*preset);
    }
}

// ---- Refresh

void RPresetWindow::CountFolderPresets(RXmlElement& folder, const RSearchFilter* filter, int32_t& total,
                                       int32_t& matching)
{
    // Counts go through all sub-folders, so a parent's number includes those of its children.
    // Without a filter both results are equal. The filter looks at name and info as the list does,
    // but the favourites switch has no effect on these counts.
    total = folder.CountSubItemsRecursive(RTextRef("preset"));
    matching =
        filter ? CountFilteredElements(folder, RTextRef("preset"), RString("name"), RString("info"), *filter)
               : total;
}

void RPresetWindow::UpdateFolderCaptions(RPresetFolderItem& item, const RSearchFilter* filter)
{
    const RString name = item.Parent ? item.Name : RString("Root");
    int32_t total = 0, matching = 0;
    if (item.Element)
        CountFolderPresets(*item.Element, filter, total, matching);
    // The library's root leaves out the presets of the two randomizer folders, looked up among its
    // direct children. With 50 presets in all and 8 in one of those folders, the root shows 42.
    // The matching count is reduced the same way, so that "x of y" stays consistent.
    if (item.Element && !item.Element->GetParent()) {
        for (const char* special :
             {RPresetManager::kRandomizerFolder, RPresetManager::kRandomizerMultiFolder}) {
            RXmlElement* folder = nullptr;
            for (RXmlElement* child = item.Element->GetFirstChild(); child && !folder;
                 child = child->GetNextSibling())
                if (NamedNoCase(child->GetName(), "Directory") &&
                    SameNoCase(child->GetAttributeText("Name"), RString(special)))
                    folder = child;
            if (folder) {
                int32_t t = 0, m = 0;
                CountFolderPresets(*folder, filter, t, m);
                total -= t;
                matching -= m;
            }
        }
    }
    // A folder "Bass" with 12 presets reads "Bass (12)", and during a search that finds 3 of them
    // "Bass (3 of 12)". The values must be added in the order of the placeholders.
    RFormatter markup(filter ? RTextRef("<p singleline=1>{0} <alpha value=120><i>({1} of {2})")
                             : RTextRef("<p singleline=1>{0} <alpha value=120><i>({1})"));
    // A folder's name is the user's text (typed, imported or restored): "a<b" is no tag.
    markup.AddString(EscapeXmlEntities(RTextRef(name)));
    if (filter)
        markup.AddInteger(matching).AddInteger(total);
    else
        markup.AddInteger(total);
    item.CaptionMarkup = markup.GetText();
    RContentRef content = RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
    content.Write().SetMarkup(item.CaptionMarkup);
    item.Content = content;
    for (RTreeItem* child : item.Children)
        UpdateFolderCaptions(*static_cast<RPresetFolderItem*>(child), filter);
}

// Appends a row for each preset that passes the filters and whose name the target can read, and
// returns how many presets were renamed in the library, so that the caller knows whether to save.
// It does not clear the rows; Actualise does that first.
int32_t RPresetWindow::FillPresetList(RXmlElement& folder, bool recursive, const RSearchFilter* filter)
{
    RControlDrawer measure(*list);
    std::unordered_set<std::u16string> names;
    std::vector<RPresetListItem*> listed;
    int32_t changed = 0;
    int32_t widest = 0;
    RPresetable* owner = manager.GetTarget();
    auto visit = [&](RXmlElement& element) {
        if (!NamedNoCase(element.GetName(), "preset"))
            return;
        // The presence of the attribute marks a favourite, whatever its value. The heart icon
        // below uses the same test.
        if (FavouritesOnly && !element.FindAttribute("Favourite"))
            return;
        if (NamedPresets) {
            RString name = element.GetAttributeText("name");
            if (filter) {
                // Name and info are joined with a space, so one search covers both texts.
                if (!filter->Matches(name + RString(" ") + element.GetAttributeText("info")))
                    return;
            } else if (!AutoOpen) {
                // Duplicates are renamed in the library itself, but just in a plain listing of one
                // folder: with a search or AutoOpen the names stay untouched. Three presets called
                // "Pad" become "Pad", "Pad A" and "Pad B", the last one passing over the taken
                // "Pad A". After 100 attempts the name is kept as it is then, so the loop ends in
                // any case.
                const RString original = name;
                for (int32_t attempt = 0; attempt < 100 && names.count(FoldedKey(name)); ++attempt)
                    name = NextName(name);
                if (!(name == original)) {
                    element.SetAttribute("name", RVariant()).SetString(name);
                    ++changed;
                }
                // The final name goes into the set, so that later presets are compared with the
                // names already given out.
                names.insert(FoldedKey(name));
            }
        }
        RString caption;
        bool accepted = false;
        // Unpacking costs time for each row, so it is done just when the target asks for it and
        // the preset really is compressed. The caption is read after the renaming above, so the
        // target is asked once the new name is in the element.
        if (owner && owner->NeedsUnpackedPreset() && element.FindAttribute("compressed")) {
            RXmlElement unpacked;
            RPresetManager::ReadPresetContent(element, unpacked);
            accepted = owner->ReadName(unpacked, caption);
        } else if (owner) {
            accepted = owner->ReadName(element, caption);
        }
        // A preset the target rejects gets no row, and with no target at all the list stays empty.
        if (!accepted)
            return;
        RContentRef content = RContentRef::MakeText(caption, RControlContent::kValueTextOptions);
        if (NamedPresets && element.FindAttribute("Favourite"))
            content.Write().SetIcon(kIconHeartFull);
        int32_t width = 0, height = 0;
        content.Write().GetSize(content, measure, width, height);
        // The width includes the icon, which is why it is measured after the icon is set. If the
        // widest row measures 120, the column becomes 130.
        widest = std::max(widest, width);
        // Rows wait in a vector and reach the list after sorting, so they are appended once in
        // their final order.
        listed.push_back(new RPresetListItem(content, &element));
    };
    if (recursive) {
        RXmlTreeIterator walk;
        walk.Start(&folder);
        while (walk.Next())
            visit(*walk.GetCurrent());
    } else {
        for (RXmlElement* child = folder.GetFirstChild(); child; child = child->GetNextSibling())
            visit(*child);
    }
    list->ColumnWidth = widest + 10;
    // Just the rows are sorted; the elements keep their order in the library. The stable sort
    // leaves names that differ only in letter case in library order. Comparing over the longer
    // length brings in the tail of the longer name.
    if (SortedView)
        std::stable_sort(listed.begin(), listed.end(), [](RPresetListItem* a, RPresetListItem* b) {
            const RString x = a->GetText(), y = b->GetText();
            return x.CompareRangeNoCase(0, y, 0, std::max(x.GetLength(), y.GetLength())) < 0;
        });
    for (RPresetListItem* item : listed)
        rows->Append(item);
    return changed;
}

// Brings the whole window in line with the library, the selected folder, the switches and the
// search text. Call it after any change to one of these. It may itself write the library, when
// listing a folder renames duplicates.
void RPresetWindow::Actualise()
{
    Invalidate();
    // Layout ends in this call, so it can arrive while the constructor has not yet made both
    // controls.
    if (!list || !tree)
        return;
    // The selection is remembered as a row number, because the rows are about to go. After a
    // change of folder or filter the same number can mean a different preset; SelectPreset looks
    // up the right row itself.
    const int32_t remembered = list->GetCurrent();
    rows->Clear();
    if (AutoOpen)
        tree->TreeFlags = uint8_t(tree->TreeFlags | RTreeControl::kExpandOnSelect);
    else
        tree->TreeFlags = uint8_t(tree->TreeFlags & ~RTreeControl::kExpandOnSelect);
    // SelectedFolder stays null in this pass when the tree has no selection, even though the root
    // is then shown. The checks further down therefore test it for null as well as against
    // rootItem.
    SelectedFolder = tree->GetCurrentFolder();
    RPresetFolderItem* folder = SelectedFolder;
    if (!folder) {
        folder = rootItem;
        tree->SetCurrentItem(rootItem);
        tree->EnsureVisible(rootItem);
        tree->Invalidate();
    }
    RString search = SearchField ? SearchField->GetText() : RString();
    // Spaces become '&' before the filter is built, so "warm pad" is passed on as "warm&pad".
    search.ReplaceChar(u' ', u'&');
    RSearchFilter filter(search);
    const bool searching = !search.IsEmpty();
    UpdateFolderCaptions(*rootItem, searching ? &filter : nullptr);
    bool hasSubFolders = false;
    int32_t changed = 0;
    if (folder->Element) {
        // Sub-folders are included during a search, from the root too, and with AutoOpen for
        // folders below the root. The root without a search lists just its own presets, which
        // avoids filling the list with the whole library.
        if ((AutoOpen && folder != rootItem) || searching) {
            hasSubFolders = folder->Element->HasSubItem(RTextRef("Directory"));
            changed = FillPresetList(*folder->Element, true, searching ? &filter : nullptr);
        } else {
            changed = FillPresetList(*folder->Element, false, nullptr);
        }
    }
    // Saved here and not in FillPresetList, so that several renamed duplicates cost one write and
    // an unchanged folder none.
    if (changed > 0)
        manager.SaveLibrary();
    list->ComputeColumnCount = true;
    list->SetCurrent(remembered, false);
    // hasSubFolders is set just in the recursive listing. The rows then may come from several
    // folders, and a row's position no longer corresponds to a position within one folder.
    list->ItemsMovable = !hasSubFolders;
    list->Actualise();

    // The root can be neither renamed nor deleted, and the exchange folder accepts no added or
    // imported folders. That folder is recognised by its name, letter case ignored.
    const bool belowRoot = SelectedFolder && SelectedFolder != rootItem;
    const bool exchange =
        belowRoot && SameNoCase(SelectedFolder->Name, RString(RPresetManager::kExchangeFolder));
    const bool any = list->GetCount() > 0;
    for (RButton* button : {FolderAdd, FolderImport})
        if (button)
            button->SetEnabled(!exchange);
    for (RButton* button : {FolderRename, FolderDelete})
        if (button)
            button->SetEnabled(belowRoot);
    for (RButton* button : {PresetLoad, PresetRename, PresetReplace, PresetDelete, PresetSubmit})
        if (button)
            button->SetEnabled(any);
    if (PresetSort)
        PresetSort->SetEnabled(any && !hasSubFolders);
    // Comes last, since the information belongs to the row that was made current above.
    ShowPresetInfo();
}

// Replaces all folder items with new ones read from the manager's library, needed after folders
// were added, removed or loaded again. The selection ends at the root; a caller that wants a
// certain preset calls SelectPreset afterwards.
void RPresetWindow::RebuildFolderTree()
{
    // The selection moves to the root before SetRoot deletes the old items, so the tree's current
    // item is not left in a deleted sub-folder.
    if (tree->GetCurrentItem() != rootItem) {
        tree->SetCurrentItem(rootItem);
        tree->EnsureVisible(rootItem);
        tree->Invalidate();
    }
    auto root = std::make_unique<RPresetFolderItem>();
    root->Flags = RTreeItem::kNewItemFlags;
    root->Content = RContentRef::MakeText(RString(), RControlContent::kValueTextOptions);
    AddPresetFolderItems(*root, manager.GetLibrary());
    rootItem = root.release();
    tree->SetRoot(rootItem);  // deletes the old items
    // New items start out open, so the closed state of a large library has to be applied again
    // after each rebuild.
    if (AutoOpen)
        for (RTreeItem* child : rootItem->Children)
            child->SetOpen(false);
    tree->Actualise();
    Actualise();
}

// ---- Operations

RXmlElement* RPresetWindow::GetRowPreset(int32_t row) const
{
    // A negative row or one past the end gives null, so callers can pass the list's current row
    // directly and test the result.
    if (row < 0 || row >= list->GetCount())
        return nullptr;
    // The cast holds because FillPresetList puts nothing but RPresetListItem objects into the
    // rows; another row type would break it.
    return static_cast<RPresetListItem*>(list->GetItem(row))->Preset;
}

void RPresetWindow::ShowPresetInfo()
{
    if (!InformationField)
        return;
    RXmlElement* preset = GetRowPreset(list->GetCurrent());
    if (!preset)
        return;
    // Runs at the end of each full refresh, so a failure is shown in a dialog here and does not
    // break off the caller.
    try {
        InformationField->SetText(preset->GetAttributeText("info"));
    } catch (const RException& e) {
        ErrorDialog(this, e.GetMessage());
    }
}

// Shows the preset's folder and makes its row current. A preset hidden by the search or the
// favourites switch has no row; the folder is then shown and the row selection stays as Actualise
// left it.
void RPresetWindow::SelectPreset(RXmlElement& preset)
{
    // The nearest enclosing "Directory" is the folder; a preset with none above it belongs to the
    // library's root. A folder without a tree item falls back to the root item too.
    RXmlElement* folder = preset.GetParent();
    while (folder && !NamedNoCase(folder->GetName(), "Directory"))
        folder = folder->GetParent();
    if (!folder)
        folder = &manager.GetLibrary();
    RPresetFolderItem* item = rootItem->FindByData(folder);
    if (!item)
        item = rootItem;
    if (tree->GetCurrentItem() != item) {
        tree->SetCurrentItem(item);
        tree->EnsureVisible(item);
        tree->Invalidate();
    }
    tree->EnsureVisible(item);
    // The rows must be refilled for the new folder before the search below, which compares element
    // addresses and not names, as two presets may share a name.
    Actualise();
    for (int32_t row = 0; row < list->GetCount(); ++row)
        if (GetRowPreset(row) == &preset) {
            list->SetCurrent(row, false);
            break;
        }
}

void RPresetWindow::MovePresetToFolder(RPresetFolderItem* folder)
{
    // The preset is fetched before anything changes, since the row that leads to it goes with the
    // refresh at the end.
    RXmlElement* preset = GetRowPreset(list->GetCurrent());
    if (!preset || !folder)
        return;
    // The preset is added behind the folder's existing children, so it becomes the last one there.
    if (folder->Element)
        folder->Element->AppendSubItem(preset);
    manager.SaveLibrary();
    // The list shows the folder the drop made current, the moved preset among its presets.
    Actualise();
}

// ---- The manager's window

void RPresetManager::ClosePresetWindow()
{
    if (!PresetWindow)
        return;
    // A modal window may be closing from its own event handling: it ends, and goes with the
    // next opening.
    if (PresetWindow.get() == windowInLoop) {
        // The object stays in PresetWindow, because its own code may still be running further up
        // the call stack. The value 2 has no effect on the callback given in OpenPresetWindow,
        // which ignores its argument.
        PresetWindow->EndModal(2);
        return;
    }
    // Reached when the window is not the one running modally; it is destroyed at once, so pointers
    // to it are invalid after this call.
    PresetWindow.reset();
}

// Works as a toggle: a second call while the window is visible closes it. The return value is 0 on
// each path and says nothing about which one was taken.
int32_t RPresetManager::OpenPresetWindow(RControl* parent, int32_t modeless)
{
    // A window that was ended but is still held does not count as open unless it is visible with a
    // real size, so the call goes on and replaces it.
    if (PresetWindow && PresetWindow->Size.x > 0 && PresetWindow->Size.y > 0 && PresetWindow->IsVisible()) {
        ClosePresetWindow();
        return 0;
    }
    // The new window is complete before the assignment destroys the old one. If the constructor
    // throws, the old window is still in place.
    auto window = std::make_unique<RPresetWindow>(*this, parent);
    PresetWindow = std::move(window);
    RControl* top = parent ? parent->Window : nullptr;
    // Below a parent window that is itself modal, the presets open modeless, so no second modal
    // window is started on top of it.
    if (modeless || (top && top->Has(RControl::Modal))) {
        PresetWindow->ShowModeless();
        return 0;
    }
    RControl* shown = PresetWindow.get();
    // Set before ShowModal, so that a close requested from the window's own events is already
    // recognised as coming from the modal one.
    windowInLoop = shown;
    shown->ShowModal([this, shown](int32_t) {
        // The captured pointer is just compared, not followed, so it may refer to a window already
        // gone. The test keeps a late callback from clearing the mark of a newer modal window.
        if (windowInLoop == shown)
            windowInLoop = nullptr;
    });
    return 0;
}
