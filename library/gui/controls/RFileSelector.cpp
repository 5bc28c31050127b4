/*
 * Lets the user browse a folder tree and pick, step through, rename or delete the files of the
 * chosen folder. The tree is the source of the current folder: Refresh reads the path from it and
 * refills the list, and changes of folder, root or filter end there. The list box keeps the folder
 * and filter it was last filled with, and derives paths and shown names from them. User actions in
 * either part are passed on as posted events with the selector as their control, after the list
 * has been brought up to date. Paths given by callers or dropped files go through GoToFolder,
 * which posts no event of its own.
 */
#include "gui/controls/RFileSelector.h"

#include <algorithm>
#include <vector>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RRandom48.h"
#include "core/RStringCompare.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RSplitter.h"
#include "gui/draw/RFolderIcons.h"
#include "gui/window/RButton.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "io/RFileFilter.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "io/RXmlText.h"

using namespace RXmlAttributes;

namespace {

constexpr int32_t kIconRightTriangle = 8, kIconLeftTriangle = 9, kDirectoryIcon = 42, kIconRandomize = 112;

// The number of extensions of every filter together.
int32_t CountExtensions(const RFileFilterList* filter)
{
    // A null filter counts as zero extensions. Callers compare the result with 1, so a count of
    // exactly one also proves that the filter exists.
    int32_t count = 0;
    for (int32_t i = 0; filter && i < filter->GetCount(); ++i)
        count += filter->GetFilter(i)->GetExtensions().GetCount();
    return count;
}

}  // namespace

// ---- RFileListBox

RFileListItem::RFileListItem(const RString& name, const RString& shown, bool isFolder, RBitmap* image)
    : Name(name), IsFolder(isFolder), Image(image)
{
    // Must run after the initializers, because SetShownText chooses the picture from Image and
    // IsFolder.
    SetShownText(shown);
    SetHasCheckBox(false);
}

void RFileListItem::SetShownText(const RString& shown)
{
    RContentRef row = RContentRef::MakeText(shown, RControlContent::kValueTextOptions);
    RControlContent& own = row.Write();
    own.alignment = 0x01;  // left, centred vertically
    own.textFlags |= 0x10;
    // An image of the entry's own wins over the general folder icon; a file without an image shows
    // its text alone.
    if (Image) {
        own.SetBitmap(Image);
        own.imagePosition = RControlContent::kImageLeft;
    } else if (IsFolder) {
        own.SetIcon(kDirectoryIcon);
        own.imagePosition = RControlContent::kImageLeft;
    }
    content = row;
}

RFileListBox::RFileListBox(RControl* parent, const RString& id, bool showFolders, bool showImages)
    : RListBox(parent, id), ShowFolders(showFolders), ShowImages(showImages), entries(new RListBoxItemArray(true))
{
    SetItemList(entries, true);
    // Rows of 17 or less are raised to 18 when images are shown; taller rows keep their height.
    // The redraw is needed only if the window is already visible.
    if (showImages && ItemHeight <= 17) {
        ItemHeight = 18;
        if (Window && Window->Has(Visible))
            Actualise();
    }
}

void RFileListBox::Clear()
{
    entries->Clear();
    SetCurrentIndex(-1);
    Actualise();
}

void RFileListBox::SetFolder(const RString& folder, const RFileFilterList* filter)
{
    entries->Clear();
    Folder = folder;
    // Only the pointer is kept, and GetDisplayName and RenameCurrentFile read it long after this
    // call, so the filter must outlive its use here. It is set before the items are built because
    // their shown names depend on it.
    Filter = filter;
    RStringArray folders, files;
    if (ShowFolders)
        RFile::GetFileList(true, false, folder, folder, false, folders, nullptr, nullptr);
    RFile::GetFileList(false, true, folder, folder, false, files, filter, nullptr);
    for (int32_t i = 0; i < folders.GetCount(); ++i)
        entries->Append(new RFileListItem(folders[i], folders[i], true,
                                          GetFolderIcon(RFile::CombinePath(folder, folders[i]), true)));
    for (int32_t i = 0; i < files.GetCount(); ++i)
        entries->Append(
            new RFileListItem(files[i], GetDisplayName(files[i]), false,
                              ShowImages ? GetFolderIcon(RFile::CombinePath(folder, files[i])) : nullptr));
    SortItems();
    // The old index and anchor belonged to the previous folder's rows and would point at unrelated
    // files.
    SetCurrentIndex(-1);
    anchor = 0;
    Actualise();
    ScrollToItem(0);
}

RString RFileListBox::GetDisplayName(const RString& name) const
{
    // With one extension in the whole filter, showing it on each row adds nothing: for a filter of
    // just "wav", "kick.wav" is shown as "kick". With none or several, the full name is shown.
    // Name in the entry keeps the extension either way.
    return CountExtensions(Filter) == 1 ? RFile::GetFileNameWithoutExtension(name) : name;
}

void RFileListBox::SortItems()
{
    // The casts rely on this list holding nothing but RFileListItem rows. Folders and files are
    // kept apart first, and names are compared only within the same kind, by their shown text.
    RMergeSort(entries->GetData(), entries->GetCount(), [](const RListBoxItem* left, const RListBoxItem* right) {
        const auto* a = static_cast<const RFileListItem*>(left);
        const auto* b = static_cast<const RFileListItem*>(right);
        if (a->IsFolder != b->IsFolder)
            return a->IsFolder;
        return CompareNaturalStrings(a->GetText(), b->GetText()) > 0;
    });
}

RString RFileListBox::GetSelectedFileName() const
{
    // A folder row counts as no file, so GetSelectedPath, and through it deletion, gets an empty
    // name for it.
    const RFileListItem* entry = GetCurrentEntry();
    return entry && !entry->IsFolder ? entry->Name : RString();
}

RString RFileListBox::GetSelectedPath() const
{
    const RString name = GetSelectedFileName();
    return name.IsEmpty() ? RString() : RFile::CombinePath(Folder, name);
}

void RFileListBox::DeleteSelected()
{
    const RFileListItem* entry = GetCurrentEntry();
    if (!entry || entry->IsFolder)
        return;
    // The question is markup, so the name is escaped; otherwise a "&" or "<" in it would be read
    // as part of the markup.
    const RString question =
        RFormatter(RTextRef("Are you sure you want to delete the file?<p><p singleline=1><cred>{0}</cred>"))
            .AddString(EscapeXmlEntities(RTextRef(entry->GetText())))
            .GetText();
    QuestionDialog(this, MakeMarkupContent(question), false, RString(), [this](bool yes) {
        if (yes)
            DeleteCurrentFile();
    });
}

void RFileListBox::DeleteCurrentFile()
{
    // The path is looked up again because this runs from the dialog's callback; if no file is
    // selected by then, nothing happens.
    const RString path = GetSelectedPath();
    if (path.IsEmpty())
        return;
    try {
        RFile::DeleteFile(path);
        // Reached only when DeleteFile did not throw, so a file that could not be deleted keeps
        // its row.
        entries->RemoveAt(GetCurrent());
    } catch (const RException& e) {
        ErrorDialog(this, RContentRef::MakeText(e.GetMessage(), RControlContent::kValueTextOptions), RString());
    }
    Actualise();
}

void RFileListBox::RenameSelected()
{
    const RFileListItem* entry = GetCurrentEntry();
    if (!entry || entry->IsFolder)
        return;
    const RString title =
        RFormatter(RTextRef("Rename file \"{0}\" to")).AddString(entry->GetText()).GetText();
    // The dialog starts with the shown text, which lacks the extension when the filter has just
    // one; RenameCurrentFile adds it back.
    EditDialog(this, title, entry->GetText(), [this](const RString& answer) { RenameCurrentFile(answer); });
}

void RFileListBox::RenameCurrentFile(const RString& typed)
{
    RFileListItem* entry = GetCurrentEntry();
    if (!entry || entry->IsFolder)
        return;
    // Surrounding blanks are dropped, and a name with nothing left is taken as a cancelled rename.
    RString name = typed;
    name.TrimLeft();
    name.TrimRight();
    if (name.IsEmpty())
        return;
    // The new name stays in the entry's folder.
    bool separator = false;
    // Both kinds of slash are refused, and so are "." and "..", because CombinePath would
    // otherwise be given a path or a directory instead of a plain file name.
    for (int32_t i = 0; i < name.GetLength(); ++i)
        separator = separator || name[i] == u'/' || name[i] == u'\\';
    if (separator || name == RString(".") || name == RString("..")) {
        ErrorDialog(this,
                    RContentRef::MakeText(
                        RFormatter(RTextRef("Invalid file name \"{0}\".")).AddString(name).GetText(),
                        RControlContent::kValueTextOptions),
                    RString());
        return;
    }
    // Puts back the extension that the list hides: "snare" becomes "snare.wav" for a filter of
    // just "wav". The loop skips filters without extensions until it meets the one that has it.
    if (CountExtensions(Filter) == 1)
        for (int32_t i = 0; i < Filter->GetCount(); ++i)
            if (Filter->GetFilter(i)->GetExtensions().GetCount() > 0) {
                name += RString(".") + Filter->GetFilter(i)->GetExtensions()[0];
                break;
            }
    // Built from the entry's old Name, so it has to be read before Name is changed below. A failed
    // rename returns early and leaves the row as it was.
    const RString path = GetSelectedPath();
    try {
        RFile::RenameFile(path, RFile::CombinePath(RFile::GetParentPath(path), name));
    } catch (const RException& e) {
        ErrorDialog(this, RContentRef::MakeText(e.GetMessage(), RControlContent::kValueTextOptions), RString());
        return;
    }
    entry->Name = name;
    entry->SetShownText(GetDisplayName(name));
    SortItems();
    // Sorting may have moved the row, so the renamed file is found again by name to keep it
    // selected.
    const int32_t index = FindName(name);
    if (index >= 0)
        Select(index, false);
    Actualise();
}

void RFileListBox::AddRenameDeleteButtons(bool withBackground)
{
    RSideLayout* row = new RSideLayout(this, 3);
    const struct {
        const char* name;
        const char* caption;
        void (RFileListBox::*handler)(const RControlPayload&);
    } buttons[] = {{"rename", "Rename", &RFileListBox::OnRename},
                   {"delete", "Delete", &RFileListBox::OnDelete}};
    for (const auto& b : buttons) {
        auto* button =
            new RButton(this, RString(b.name),
                        RContentRef::MakeText(RString(b.caption), RControlContent::kValueTextOptions));
        button->SetShowBackground(withBackground);
        // Keeps the buttons out of the Tab order.
        button->Set(TabStop, false);
        button->clickEvent.Connect(this, b.handler);
        row->AddItem(button);
    }
}

bool RFileListBox::OnDeleteKey()
{
    DeleteSelected();
    return true;
}

RFileListItem* RFileListBox::GetEntry(int32_t index) const
{
    // Answers null for -1, the index of no selection, as well as for one past the end, so callers
    // test the pointer instead of the index.
    return index >= 0 && index < entries->GetCount() ? static_cast<RFileListItem*>(entries->GetItem(index))
                                                     : nullptr;
}

int32_t RFileListBox::FindName(const RString& name) const
{
    // Refresh passes an empty name when nothing is to be selected, and this makes it match no row.
    // Names are compared through Name, with the extension, not through the shown text.
    if (name.IsEmpty())
        return -1;
    for (int32_t i = 0; i < entries->GetCount(); ++i)
        if (CompareNaturalStrings(GetEntry(i)->Name, name) == 0)
            return i;
    return -1;
}

bool RFileListBox::OnItemDoubleClick(int32_t index)
{
    if (!GetEntry(index))
        return false;
    RControlPayload payload;
    payload.control = this;
    OnExecute.PostPending(&GetGlobalEventSender(), payload);
    return true;
}

// ---- RFileSelector

RFileSelector::RFileSelector(RControl* parent, const RString& id, const RString& rootPath,
                             const RFileFilterList* filter, int32_t options)
    : RPanel(parent, id, false), Filter(filter), Options(options), RootPathEmpty(rootPath.IsEmpty())
{
    // A drop anywhere inside the selector reaches FilesDropped.
    Set(AcceptFiles, true);
    // The window needs the flag as well as the control, but there may be no window yet.
    if (Window)
        Window->Set(AcceptFiles, true);
    if (!(options & kNoSplitter)) {
        Splitter = new RSplitter(this, RString("splitter"), false);
        Splitter->Set(UseParentHelp, true);
        Splitter->SetGridSize(2, 1);
        SetClientControl(Splitter);
    }
    // With a splitter, the tree and the list become its children and are placed in its two cells
    // below; without one, they belong to the selector directly.
    RControl* cells = Splitter ? static_cast<RControl*>(Splitter) : this;
    Tree = new RDirectoryTree(cells, RString("DirectoryTree"), rootPath, false, (options & kFolderSettings) != 0);
    Tree->Set(UseParentHelp, true);
    Tree->MinVisibleRows = 4;
    Tree->OnSelectionChange.Connect(this, &RFileSelector::OnTreeSelection);
    if (options & kCaptions)
        Tree->SetCaption(RString("Directory tree"), 1);
    if (options & kFolderPanel)
        Tree->AddFolderPanel();
    // Images need kImages, and kNoImagesWithOneExtension takes them away again when the filter has
    // a single extension.
    const bool images =
        (options & kImages) && !((options & kNoImagesWithOneExtension) && CountExtensions(filter) == 1);
    List = new RFileListBox(cells, RString("FileList"), false, images);
    List->Set(UseParentHelp, true);
    List->MinVisibleRows = 4;
    if (options & kCaptions)
        List->SetCaption(RString("Available files"), 1);
    List->OnExecute.Connect(this, &RFileSelector::OnFileActivated);
    List->OnSelectionChange.Connect(this, &RFileSelector::OnListSelection);
    if (options & kFileButtons)
        List->AddRenameDeleteButtons(false);
    if (options & kStepButtons) {
        RSideLayout* row = new RSideLayout(List, 2);
        auto* border = new ROccupyBorderLayout(List);
        border->top = 5;
        // Each row holds the address of the member to fill, so one loop creates the three buttons
        // and stores them in their fields.
        const struct {
            RButton** button;
            const char* name;
            int32_t icon;
            void (RFileSelector::*handler)(const RControlPayload&);
        } buttons[] = {{&PreviousButton, "Previous", kIconLeftTriangle, &RFileSelector::OnPrevious},
                       {&RandomButton, "Random", kIconRandomize, &RFileSelector::OnRandom},
                       {&NextButton, "Next", kIconRightTriangle, &RFileSelector::OnNext}};
        for (const auto& b : buttons) {
            *b.button = new RButton(List, RString(b.name), RContentRef::FromIcon(b.icon));
            (*b.button)->LayoutRatio.x = 0;
            (*b.button)->clickEvent.Connect(this, b.handler);
            row->AddItem(*b.button);
        }
    }
    if (Splitter) {
        Splitter->SetCellControl(0, 0, Tree);
        Splitter->SetCellControl(1, 0, List);
    } else {
        // The tree is hidden but still needed, because GetFolderNode and with it each Refresh take
        // the current folder from it.
        Tree->SetVisible(false);
        SetClientControl(List);
    }
    if (!rootPath.IsEmpty()) {
        // A root that cannot be made leaves an empty tree and a disabled list.
        const std::string guard = "RFileSelector::RFileSelector create root path " + rootPath.ToUTF8String();
        RunGuarded(guard.c_str(), [&] { RFile::CreatePath(rootPath); }, [](const RException&) {});
    }
    // Comes after the attempt to create the root, since Refresh enables the list only for a
    // directory that exists.
    Refresh(RString());
}

RDirectoryNode* RFileSelector::GetFolderNode() const
{
    return Tree->GetFolderNode();
}

RString RFileSelector::GetFolderPath() const
{
    RDirectoryNode* node = GetFolderNode();
    return node ? node->GetPath() : RString();
}

void RFileSelector::Refresh(const RString& nameToSelect)
{
    const RString folder = GetFolderPath();
    // The unrooted tree's root is the list of drives, which holds no files.
    if (GetFolderNode() && !(folder.IsEmpty() && RootPathEmpty) &&
        RFile::DirectoryExistsOnReadyDrive(folder)) {
        List->SetEnabled(true);
        List->SetFolder(folder, Filter);
        const int32_t index = List->FindName(nameToSelect);
        if (index >= 0)
            List->Select(index, false);
    } else {
        // A drive that is not ready or a folder that has gone ends here too, so no rows of the
        // previous folder stay selectable.
        List->SetEnabled(false);
        List->Clear();
    }
}

void RFileSelector::SetDirectory(const RString& folder, bool showPath)
{
    const RString current = Tree->GetRootNode() ? Tree->GetRootNode()->GetPath() : RString();
    // The lengths are compared first because the range comparison covers only folder's length. An
    // unchanged root, in whatever letter case, returns early and keeps the tree's position and the
    // list's selection.
    if (current.GetLength() == folder.GetLength() &&
        current.CompareRangeNoCase(0, folder, 0, folder.GetLength()) == 0)
        return;
    Tree->SetRoot(folder, false, showPath);
    // Refresh reads this flag to recognise the list of drives, so it must be set before the call.
    RootPathEmpty = folder.IsEmpty();
    Refresh(RString());
}

void RFileSelector::GoToFolder(const RString& relativeFolder, const RString& name)
{
    RDirectoryNode* current = Tree->GetCurrentNode();
    const RString shown = current ? current->GetDisplayPath() : RString();
    // When the folder is already shown, only the selection moves and the disk is not read again.
    // The test of current matters for an empty relativeFolder, which would otherwise match the
    // empty text used when no node is selected.
    if (shown.GetLength() == relativeFolder.GetLength() &&
        shown.CompareRangeNoCase(0, relativeFolder, 0, relativeFolder.GetLength()) == 0 && current) {
        const int32_t index = List->FindName(name);
        if (index >= 0)
            List->Select(index, false);
        return;
    }
    Tree->SelectPath(relativeFolder, false);
    Refresh(name);
}

void RFileSelector::ShowPath(const RString& path)
{
    RString folder = path, name;
    // A path that is no existing directory is taken as a file, whether or not the file exists: its
    // parent is opened and its name looked for.
    if (!RFile::DirectoryExists(path)) {
        name = RFile::GetFileName(path);
        folder = RFile::GetParentPath(path);
    }
    const RString rootPath = Tree->GetRootNode()->GetPath();
    // With root "C:\Samples", the file "C:\Samples\Drums\kick.wav" becomes folder "Drums" and name
    // "kick.wav". Below the list of drives, whose path is empty, the folder is passed on whole.
    GoToFolder(rootPath.IsEmpty() ? folder : RFile::MakeRelativePath(folder, rootPath), name);
}

void RFileSelector::ShowRelativePath(const RString& path)
{
    // Splits the text without looking at the disk, so the last part is taken as a file name even
    // if it names a folder.
    GoToFolder(RFile::GetParentPath(path), RFile::GetFileName(path));
}

void RFileSelector::SetFilter(const RFileFilterList* newFilter)
{
    Filter = newFilter;
    const RFileListItem* entry = List->GetCurrentEntry();
    // The conditional yields a copy of the name, which is needed because Refresh clears the
    // entries before it searches for the name. If the new filter leaves the file out, nothing is
    // selected.
    Refresh(entry && !entry->IsFolder ? entry->Name : RString());
}

void RFileSelector::SetMinVisibleRows(int32_t count)
{
    Tree->MinVisibleRows = count;
    List->MinVisibleRows = count;
}

void RFileSelector::GetSelectedPaths(RStringArray& paths) const
{
    const RString folder = GetFolderPath();
    // Paths are appended to what the caller already has, so an empty selection shows as an
    // unchanged count, not as zero. In that case the current file stands in for the selection.
    const int32_t before = paths.GetCount();
    for (int32_t i = 0; i < List->GetCount(); ++i)
        if (List->GetItemState(i) & RListBoxItemState::kSelected)
            paths.Append(RFile::CombinePath(folder, List->GetEntry(i)->Name));
    const RFileListItem* entry = List->GetCurrentEntry();
    if (paths.GetCount() == before && entry && !entry->IsFolder && !entry->Name.IsEmpty())
        paths.Append(RFile::CombinePath(folder, entry->Name));
}

void RFileSelector::PostChosen()
{
    RControlPayload payload;
    payload.control = this;
    FileChosenEvent.PostPending(&GetGlobalEventSender(), payload);
}

void RFileSelector::OnTreeSelection(const RControlPayload&)
{
    // The list is refilled before the event is posted, so listeners find the new folder's files.
    Refresh(RString());
    RControlPayload payload;
    payload.control = this;
    FolderChangedEvent.PostPending(&GetGlobalEventSender(), payload);
    PostWindowEvent();
}

void RFileSelector::OnListSelection(const RControlPayload&)
{
    RControlPayload payload;
    payload.control = this;
    SelectionChangedEvent.PostPending(&GetGlobalEventSender(), payload);
    PostWindowEvent();
}

void RFileSelector::OnFileActivated(const RControlPayload&)
{
    const RFileListItem* entry = List->GetCurrentEntry();
    if (!entry)
        return;
    if (!entry->IsFolder) {
        PostChosen();
        return;
    }
    RDirectoryNode* current = Tree->GetCurrentNode();
    GoToFolder(RFile::CombinePath(current ? current->GetDisplayPath() : RString(), entry->Name), RString());
    // Unlike a caller's GoToFolder, the user moved: whoever shows the folder hears of it.
    RControlPayload payload;
    payload.control = this;
    FolderChangedEvent.PostPending(&GetGlobalEventSender(), payload);
}

void RFileSelector::Step(int32_t step)
{
    if (List->GetCount() < 2)
        return;
    const int32_t current = List->GetCurrent();
    // Without a current row, either direction starts at the first. Otherwise the index stops at
    // the ends: with 5 files, a step of 1 from index 4 stays at 4, and the events are still
    // posted.
    const int32_t index = current < 0 ? 0 : std::clamp(current + step, 0, List->GetCount() - 1);
    List->SetCurrent(index, false);
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    PostChosen();
}

void RFileSelector::ChooseRandom()
{
    // The check also keeps the modulo below from dividing by zero. The draw may return the row
    // that is already current.
    if (List->GetCount() < 2)
        return;
    List->SetCurrent(int32_t(RRandom48::Next() % uint32_t(List->GetCount())), true);
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    PostChosen();
}

int32_t RFileSelector::FilesDropped(const std::vector<RString>& paths)
{
    if (paths.empty())
        return 0;
    // A disabled control anywhere up the parent chain refuses the drop, even if the selector
    // itself is enabled.
    for (const RControl* c = this; c; c = c->Parent)
        if (!c->Has(Enabled))
            return 0;
    bool shown = false;
    RunGuarded(
        "RFileSelector::AcceptFiles",
        [&] {
            // Only the first of several dropped paths is shown. The flag is set after the call, so
            // an exception leaves it false and the drop is reported as not handled.
            ShowPath(paths.front());
            shown = true;
        },
        [](const RException&) {});
    return shown ? 1 : 0;
}

void RFileSelector::Layout()
{
    RPanel::Layout();
    // Both parts take over the selector's colouring on each layout, so a change made to the
    // selector reaches them with the next one.
    Tree->Colorize = Colorize;
    Tree->ColorizeAmount = ColorizeAmount;
    List->Colorize = Colorize;
    List->ColorizeAmount = ColorizeAmount;
}

void RFileSelector::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    WriteText(element, "controlname", RString("File selector"));
    WriteText(element, "control",
              RString("File selector contains a directory tree that you use to move across the file system. In "
                      "many cases the range is limited to a sub-tree to maintain better organisation. Next to the "
                      "tree you can see the list of files present in the selected directory. There is a splitter "
                      "between both of them that you can use to change the width of both of the lists."));
}

void RFileSelector::RestoreWindowState(RXmlElement& element)
{
    // The tree's folder first, then the list's selection within the refilled folder.
    List->Set(EnableSaveState, false);
    RControl::RestoreWindowState(element);
    List->Set(EnableSaveState, true);
    // The list has to hold the restored folder's files before its saved selection can apply to
    // them. Switching the state off for one part in each pass keeps the list out of the first and
    // the tree out of the second.
    Refresh(RString());
    Tree->Set(EnableSaveState, false);
    RControl::RestoreWindowState(element);
    Tree->Set(EnableSaveState, true);
}
