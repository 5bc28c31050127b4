#include "gui/controls/RFileSelector.h"

#include <algorithm>
#include <vector>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RRandom48.h"
#include "core/RStringCompare.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RSplitter.h"
#include "gui/window/RButton.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RLayout.h"
#include "io/RFileFilter.h"
#include "io/RXmlElement.h"

namespace {

constexpr int32_t kIconRightTriangle = 8, kIconLeftTriangle = 9, kIconRandomize = 112;

// The number of extensions of every filter together.
int32_t CountExtensions(const RFileFilterList* filter)
{
    int32_t count = 0;
    for (int32_t i = 0; filter && i < filter->GetCount(); ++i)
        count += filter->GetFilter(i)->GetExtensions().GetCount();
    return count;
}

}  // namespace

// ---- RFileListBox

RFileListItem::RFileListItem(const RString& name, const RString& shown, bool isFolder)
    : Name(name), IsFolder(isFolder)
{
    content.SetText(shown);
    SetHasCheckBox(false);
}

RFileListBox::RFileListBox(RControl* parent, const RString& id, bool listFolders)
    : RListBox(parent, id), ListFolders(listFolders), entries(new RListBoxItemArray(true))
{
    SetItemList(entries, true);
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
    Filter = filter;
    RStringArray folders, files;
    if (ListFolders)
        RFile::GetFileList(true, false, folder, folder, false, folders, nullptr, nullptr);
    RFile::GetFileList(false, true, folder, folder, false, files, filter, nullptr);
    for (int32_t i = 0; i < files.GetCount(); ++i)
        entries->Append(new RFileListItem(files[i], GetDisplayName(files[i]), false));
    for (int32_t i = 0; i < folders.GetCount(); ++i)
        entries->Append(new RFileListItem(folders[i], folders[i], true));
    Sort();
    SetCurrentIndex(-1);
    anchor = 0;
    Actualise();
    ScrollToItem(0);
}

RString RFileListBox::GetDisplayName(const RString& name) const
{
    return CountExtensions(Filter) == 1 ? RFile::GetFileNameWithoutExtension(name) : name;
}

void RFileListBox::Sort()
{
    std::vector<RFileListItem*> sorted;
    for (int32_t i = 0; i < entries->GetCount(); ++i)
        sorted.push_back(GetEntry(i));
    std::stable_sort(sorted.begin(), sorted.end(), [](const RFileListItem* a, const RFileListItem* b) {
        if (a->IsFolder != b->IsFolder)
            return !a->IsFolder;
        return CompareNaturalStrings(a->GetText(), b->GetText()) < 0;
    });
    for (int32_t i = 0; i < int32_t(sorted.size()); ++i)
        entries->Move(entries->IndexOf(sorted[size_t(i)]), i);
}

RString RFileListBox::GetSelectedPath() const
{
    const RFileListItem* entry = GetCurrentEntry();
    return entry && !entry->Name.IsEmpty() ? RFile::CombinePath(Folder, entry->Name) : RString();
}

void RFileListBox::DeleteSelected()
{
    const RFileListItem* entry = GetCurrentEntry();
    if (!entry || entry->IsFolder)
        return;
    if (QuestionDialog(this, RString("Are you sure you want to delete the file?<p><p singleline=1><cred>") +
                                 entry->GetText() + RString("</cred>")))
        DeleteCurrentFile();
}

void RFileListBox::DeleteCurrentFile()
{
    const RString path = GetSelectedPath();
    if (path.IsEmpty() || GetCurrentEntry()->IsFolder)
        return;
    try {
        RFile::DeleteFile(path);
        const int32_t index = GetCurrent();
        RListBoxItem* gone = entries->GetItem(index);
        entries->Move(index, entries->GetCount() - 1);
        std::vector<RListBoxItem*> kept;
        for (int32_t i = 0; i + 1 < entries->GetCount(); ++i)
            kept.push_back(entries->GetItem(i));
        entries->OwnsItems = false;
        entries->Clear();
        entries->OwnsItems = true;
        for (RListBoxItem* item : kept)
            entries->Append(item);
        delete gone;
    } catch (const RException& e) {
        ErrorDialog(this, e.GetMessage());
    }
    Actualise();
}

void RFileListBox::RenameSelected()
{
    const RFileListItem* entry = GetCurrentEntry();
    if (!entry || entry->IsFolder)
        return;
    RString answer = entry->GetText();
    if (EditDialog(this, RString("Rename file \"") + entry->GetText() + RString("\" to"), answer, true))
        RenameCurrentFile(answer);
}

void RFileListBox::RenameCurrentFile(const RString& typed)
{
    RFileListItem* entry = GetCurrentEntry();
    if (!entry || entry->IsFolder)
        return;
    RString name = typed;
    name.TrimLeft();
    name.TrimRight();
    if (name.IsEmpty())
        return;
    if (CountExtensions(Filter) == 1)
        for (int32_t i = 0; i < Filter->GetCount(); ++i)
            if (Filter->GetFilter(i)->GetExtensions().GetCount() > 0) {
                name += RString(".") + Filter->GetFilter(i)->GetExtensions()[0];
                break;
            }
    const RString path = GetSelectedPath();
    try {
        RFile::RenameFile(path, RFile::CombinePath(RFile::GetParentPath(path), name));
    } catch (const RException& e) {
        ErrorDialog(this, e.GetMessage());
        return;
    }
    entry->Name = name;
    entry->SetShownText(GetDisplayName(name));
    Sort();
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
    return index >= 0 && index < entries->GetCount() ? static_cast<RFileListItem*>(entries->GetItem(index))
                                                     : nullptr;
}

int32_t RFileListBox::FindName(const RString& name) const
{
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
    if (!(options & kNoSplitter)) {
        Splitter = new RSplitter(this, RString("splitter"), false);
        Splitter->Set(UseParentHelp, true);
        Splitter->SetGridSize(2, 1);
        SetClientControl(Splitter);
    }
    RControl* cells = Splitter ? static_cast<RControl*>(Splitter) : this;
    Tree = new RDirectoryTree(cells, RString("DirectoryTree"), rootPath, (options & 0x08) != 0);
    Tree->Set(UseParentHelp, true);
    Tree->MinVisibleRows = 4;
    Tree->OnSelectionChange.Connect(this, &RFileSelector::OnTreeSelection);
    if (options & kFolderPanel)
        Tree->AddFolderPanel();
    List = new RFileListBox(cells, RString("FileList"));
    List->Set(UseParentHelp, true);
    List->MinVisibleRows = 4;
    List->OnExecute.Connect(this, &RFileSelector::OnFileActivated);
    List->OnSelectionChange.Connect(this, &RFileSelector::OnListSelection);
    if (options & kCaptions) {
        Tree->SetCaption(RString("Directory tree"), 1);
        List->SetCaption(RString("Available files"), 1);
    }
    List->MultiSelect = HasMultipleSelection();
    if (options & kFileButtons)
        List->AddRenameDeleteButtons(false);
    if (options & kStepButtons) {
        RSideLayout* row = new RSideLayout(this, 2);
        const struct {
            RButton** button;
            const char* name;
            int32_t icon;
            void (RFileSelector::*handler)(const RControlPayload&);
        } buttons[] = {{&PreviousButton, "Previous", kIconLeftTriangle, &RFileSelector::OnPrevious},
                       {&RandomButton, "Random", kIconRandomize, &RFileSelector::OnRandom},
                       {&NextButton, "Next", kIconRightTriangle, &RFileSelector::OnNext}};
        for (const auto& b : buttons) {
            *b.button = new RButton(this, RString(b.name), RContentRef::FromIcon(b.icon));
            (*b.button)->LayoutRatio.x = 0;
            (*b.button)->clickEvent.Connect(this, b.handler);
            row->AddItem(*b.button);
        }
    }
    if (Splitter) {
        Splitter->SetCellControl(0, 0, Tree);
        Splitter->SetCellControl(1, 0, List);
    } else {
        Tree->SetVisible(false);
        SetClientControl(List);
    }
    if (!rootPath.IsEmpty()) {
        try {
            RFile::CreatePath(rootPath);
        } catch (const RException&) {
            // A root that cannot be made leaves an empty tree and a disabled list.
        }
    }
    Refresh(RString());
}

bool RFileSelector::HasMultipleSelection() const
{
    if (!(Options & kMultiSelect))
        return false;
    return !(Options & kMultiUnlessOneExtension) || CountExtensions(Filter) != 1;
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
        List->SetEnabled(false);
        List->Clear();
    }
}

void RFileSelector::SetDirectory(const RString& folder, bool showPath)
{
    const RString current = Tree->GetRootNode() ? Tree->GetRootNode()->GetPath() : RString();
    if (current.GetLength() == folder.GetLength() &&
        current.CompareRangeNoCase(0, folder, 0, folder.GetLength()) == 0)
        return;
    Tree->SetRoot(folder, false, showPath);
    RootPathEmpty = folder.IsEmpty();
    Refresh(RString());
}

void RFileSelector::GoToFolder(const RString& relativeFolder, const RString& name)
{
    RDirectoryNode* current = Tree->GetCurrentNode();
    const RString shown = current ? current->GetDisplayPath() : RString();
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
    if (!RFile::DirectoryExists(path)) {
        name = RFile::GetFileName(path);
        folder = RFile::GetParentPath(path);
    }
    const RString rootPath = Tree->GetRootNode()->GetPath();
    GoToFolder(rootPath.IsEmpty() ? folder : RFile::MakeRelativePath(folder, rootPath), name);
}

void RFileSelector::ShowRelativePath(const RString& path)
{
    GoToFolder(RFile::GetParentPath(path), RFile::GetFileName(path));
}

void RFileSelector::SetFilter(const RFileFilterList* newFilter)
{
    Filter = newFilter;
    const RFileListItem* entry = List->GetCurrentEntry();
    const RString kept = entry && !entry->IsFolder ? entry->Name : RString();
    List->MultiSelect = HasMultipleSelection();
    Refresh(kept);
}

void RFileSelector::SetMinVisibleRows(int32_t count)
{
    Tree->MinVisibleRows = count;
    List->MinVisibleRows = count;
}

void RFileSelector::GetSelectedPaths(RStringArray& paths) const
{
    const RString folder = GetFolderPath();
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
    Refresh(RString());
    RControlPayload payload;
    payload.control = this;
    FolderChangedEvent.PostPending(&GetGlobalEventSender(), payload);
}

void RFileSelector::OnListSelection(const RControlPayload&)
{
    RControlPayload payload;
    payload.control = this;
    SelectionChangedEvent.PostPending(&GetGlobalEventSender(), payload);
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
    const int32_t index = current < 0 ? 0 : std::clamp(current + step, 0, List->GetCount() - 1);
    List->SetCurrent(index, false);
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    PostChosen();
}

void RFileSelector::ChooseRandom()
{
    if (List->GetCount() < 2)
        return;
    List->SetCurrent(int32_t(RRandom48::Next() % uint32_t(List->GetCount())), true);
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    PostChosen();
}

void RFileSelector::RestoreWindowState(RXmlElement& element)
{
    // The tree's folder first, then the list's selection within the refilled folder.
    List->Set(EnableSaveState, false);
    RControl::RestoreWindowState(element);
    List->Set(EnableSaveState, true);
    Refresh(RString());
    Tree->Set(EnableSaveState, false);
    RControl::RestoreWindowState(element);
    Tree->Set(EnableSaveState, true);
}
