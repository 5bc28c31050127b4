/*
 * Runs the modal window in which the user picks a file to open or save, and offers two helpers
 * that open it and hand the result to a callback. Folder moves go through SetFolder, which checks
 * a path against the root first. Names pass between list and name field through ShowName and
 * GetSelectedPath, which drop and re-add a filter's single extension. Ok and an activated file
 * both end in CloseWithResult, where the overwrite question or SaveCheck can still keep the window
 * open. The flags pathStateEnabled and nameStateEnabled decide whether stored state may replace a
 * folder or name set explicitly.
 */
#include "gui/controls/RFileSelectorWindow.h"

#include <vector>

#include "core/RException.h"
#include "core/RFile.h"
#include "gui/controls/RDirectoryTree.h"
#include "gui/controls/RFileSelector.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/window/RButton.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "io/RXmlText.h"
#include "io/audio/RSampleBuffer.h"

using namespace RXmlAttributes;

namespace {

constexpr int32_t kSearchIcon = 121;

RContentRef Caption(const RString& text)
{
    return RContentRef::MakeText(text, RControlContent::kValueTextOptions);
}

// The lengths are compared first because the ranged compare covers only as many characters as a
// has; without that test "wav" would match "wave".
bool SameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// The name ends with "." and the extension, in any case.
bool EndsWithExtension(const RString& name, const RString& extension)
{
    const int32_t n = extension.GetLength();
    // For "take.WAV" and "wav", start is 8 - 3 = 5 and name[4] is the dot. A start below 1 leaves
    // no room for a dot, and testing it first keeps name[start - 1] in range.
    const int32_t start = name.GetLength() - n;
    return start >= 1 && name[start - 1] == u'.' && name.CompareRangeNoCase(start, extension, 0, n) == 0;
}

// An optional '-', then the digits up to the first other character; false without digits.
bool ReadDecimal(const RString& text, int32_t& out)
{
    int32_t i = 0;
    const bool negative = text.GetLength() > 0 && text[0] == u'-';
    if (negative)
        i = 1;
    // 64 bits leave room for the digit that takes n past 0x7FFFFFFF; the loop stops there, so the
    // sum itself cannot overflow.
    int64_t n = 0;
    const int32_t first = i;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9' && n < 0x7FFFFFFF; ++i)
        n = n * 10 + (text[i] - u'0');
    // "-" or "x1" fails here and leaves out untouched, while "12x" yields 12.
    if (i == first)
        return false;
    out = int32_t(negative ? -n : n);
    return true;
}

}  // namespace

// Works on the text alone, without looking at the disk. With the root "/data/music", both
// "/data/music/a/../b" and "a/../b" give "b", while "../x" and "/data/other" are refused.
// `relative` is written only on success and is empty when the path names the root itself.
bool ResolvePathUnderRoot(const RString& root, const RString& typed, RString& relative)
{
    RString text;
    for (int32_t i = 0; i < typed.GetLength(); ++i)
        text += typed[i] == u'\\' ? char16_t(u'/') : typed[i];
    // "/" splits into no parts, so the prefix test below has nothing to compare and an absolute
    // path keeps all its parts.
    const RString base = root.IsEmpty() ? RString("/") : root;
    std::vector<RString> rootParts, parts;
    auto split = [](const RString& path, std::vector<RString>& into) {
        RString part;
        // i runs one step past the last character so that a final part without a trailing slash is
        // stored too.
        for (int32_t i = 0; i <= path.GetLength(); ++i) {
            if (i == path.GetLength() || path[i] == u'/') {
                // Leading, doubled and trailing slashes produce empty parts; like ".", they do not
                // change the folder.
                if (part.IsEmpty() || part == RString(".")) {
                    part = RString();
                    continue;
                }
                if (part == RString("..")) {
                    // A relative path starts with an empty list that stands for the root, so a
                    // ".." with nothing left to drop fails the split instead of being ignored.
                    if (into.empty())
                        return false;
                    into.pop_back();
                } else {
                    into.push_back(part);
                }
                part = RString();
            } else {
                part += path[i];
            }
        }
        return true;
    };
    split(base, rootParts);
    if (!text.IsEmpty() && text[0] == u'/') {
        // The size test must precede the loop, which reads one element of parts for each root
        // part; "/data" under the root "/data/music" already fails here.
        if (!split(text, parts) || parts.size() < rootParts.size())
            return false;
        for (size_t i = 0; i < rootParts.size(); ++i)
            if (!(parts[i] == rootParts[i]))
                return false;
        parts.erase(parts.begin(), parts.begin() + std::ptrdiff_t(rootParts.size()));
    } else if (!split(text, parts)) {
        return false;  // climbs above the root
    }
    relative = RString();
    for (size_t i = 0; i < parts.size(); ++i)
        relative = i ? relative + RString("/") + parts[i] : parts[i];
    return true;
}

// An empty rootFolder means the whole file system: rootPath becomes "/" but fixedRoot stays false,
// which later decides what SetFolder passes to the selector and whether the tree's root is stored.
// The filters are kept as a plain pointer, so they must live as long as the window uses them.
RFileSelectorWindow::RFileSelectorWindow(RControl* parent, const RString& key, bool save,
                                         const RString& title, const RFileFilterList* filters,
                                         const RString& rootFolder, int32_t options)
    : RControl(GetDialogRoot(parent), RString("File_") + key),
      filterList(filters),
      rootPath(rootFolder.IsEmpty() ? RString("/") : rootFolder),
      fixedRoot(!rootFolder.IsEmpty())
{
    // The overwrite bit is set in both modes, but CloseWithResult asks its question only when
    // kSaveMode is set as well.
    flags = uint8_t((save ? kSaveMode : 0) | kConfirmOverwrite);
    InitDialogWindow(*this, parent, title);
    Set(SaveSubControlState, false);
    MinimalClientSize.x = 600;
    SetHelpText(RString(
        "<name>File selection window</name> serves to select a file to save or load data. You can see a file "
        "selector in the middle of the window. The file selector contains a directory tree that you use to "
        "move across the file system. In many cases the range is limited to a sub-tree to maintain better "
        "organisation. Next to the tree you can see the list of files present in the selected directory. "
        "There is a splitter between both of them that you can use to change the width of both of the "
        "lists."));

    RSideLayout* top = new RSideLayout(this, 2);
    auto* pathLabel = new RLabel(this, RString("pathLabel"), Caption(RString("Path")));
    pathLabel->LayoutRatio = {0, 0};
    pathField = new REdit(this, RString("path"), RString(), true);
    pathField->LayoutRatio.x = 100;
    pathField->LayoutBorder.y = 4;
    pathField->SetHelpText(
        RString("<name>Path</name> contains the current path. Write a different one and press Enter to jump "
                "into it."));
    pathField->enterEvent.Connect(this, &RFileSelectorWindow::PathEntered);
    top->AddItem(pathLabel);
    top->AddItem(pathField);
    // The compact form hides the path field rather than leaving it out, because ShowCurrentFolder
    // and PathEntered use it without a null check.
    if (options & kCompact) {
        pathLabel->SetVisible(false);
        pathField->SetVisible(false);
    } else {
        locateButton = new RButton(this, RString(), RContentRef::FromIcon(kSearchIcon));
        locateButton->LayoutRatio.x = 0;
        locateButton->MinimalClientSize.x = 50;
        locateButton->SetHelpText(
            RString("<name><img icon=search> Locate</name> button shows the selected folder in system "
                    "explorer/finder."));
        locateButton->clickEvent.Connect(this, &RFileSelectorWindow::LocateClicked);
        top->AddItem(locateButton);
    }

    // With a choice of filters the selector lists the current one; otherwise the caller's list.
    const bool choice = filterList && filterList->GetCount() > 1;
    selector =
        new RFileSelector(this, RString("fileselector"), rootFolder, choice ? nullptr : filterList, options);
    selector->SetMinVisibleRows(16);
    SetClientControl(selector);
    selector->FolderChangedEvent.Connect(this, &RFileSelectorWindow::FolderChanged);
    selector->SelectionChangedEvent.Connect(this, &RFileSelectorWindow::SelectionChanged);
    selector->FileChosenEvent.Connect(this, &RFileSelectorWindow::FileChosen);

    RSideLayout* buttons = new RSideLayout(this, 3);
    RSideLayout* custom = new RSideLayout(this, 3);
    RSideLayout* filterRow = new RSideLayout(this, 3);
    RSideLayout* nameRow = new RSideLayout(this, 3);
    // Only save mode creates the name field. Later methods test this pointer to decide whether the
    // name comes from the field or from the list's current entry.
    if (save) {
        auto* label = new RStaticText(this, RString("filenamelabel"), Caption(RString("Filename")), false);
        label->LayoutRatio.x = 0;
        fileNameField = new REdit(this, RString("filename"), RString(), true);
        fileNameField->LayoutBorder = {4, 4};
        fileNameField->SetHelpText(RString(
            "<name>Filename</name> contains the current filename into which to save data. It is modified "
            "automatically when you select an existing file or you can modify it manually."));
        nameRow->AddItem(label);
        nameRow->AddItem(fileNameField);
    }
    if (choice) {
        filterButton = new RButton(this, RString("filter"), Caption(RString("Filter")));
        filterButton->SetHelpText(RString(
            "<name>Filter</name> button changes the current filter, which modifies the set of files shown in "
            "the file list based on their extension."));
        filterButton->clickEvent.Connect(this, &RFileSelectorWindow::FilterClicked);
        filterRow->AddItem(filterButton);
        // Called only after the selector and the button exist: it hands the current filter to the
        // one and replaces the caption "Filter" on the other with the filter's label.
        ApplyFilter();
    }
    customPanel = new RPanel(this, RString("custom"), false);
    custom->AddItem(customPanel);
    okButton = new RButton(this, RString("ok"), Caption(RString("Ok")));
    okButton->MinimalClientSize.y = 24;
    okButton->MakeDefault();
    okButton->clickEvent.Connect(this, &RFileSelectorWindow::OkClicked);
    cancelButton = new RButton(this, RString("cancel"), Caption(RString("Cancel")));
    cancelButton->MinimalClientSize.y = 24;
    // Cancel ends with 2; both helpers at the end of the file act on a result of 1 only.
    cancelButton->modalResult = 2;
    buttons->AddItem(okButton);
    buttons->AddItem(cancelButton);
    if (fileNameField)
        fileNameField->SetFocus();
    else
        selector->List->SetFocus();
    ShowCurrentFolder();
}

RFileSelectorWindow::~RFileSelectorWindow()
{
    delete filterMenu;
}

RString RFileSelectorWindow::GetCurrentFolderPath() const
{
    return selector->GetFolderPath();
}

// Unlike GetCurrentFolderPath this does not fall back to the tree's root: without a current node
// the result is empty. The path field and the stored "Path" use this display form.
RString RFileSelectorWindow::GetFolder() const
{
    RDirectoryNode* node = selector->Tree->GetCurrentNode();
    return node ? node->GetDisplayPath() : RString();
}

RString RFileSelectorWindow::GetFullSelectedPath() const
{
    RString name;
    GetSelectedPath(name);
    return RFile::CombinePath(GetCurrentFolderPath(), name);
}

// One filter with one extension, such as "wav", qualifies. "wav;aif" or several active filters do
// not, since it would be unclear which extension to add to a bare name. `extension` is left
// untouched on false.
bool RFileSelectorWindow::HasSingleExtension(RString& extension) const
{
    // The filter the selector lists: the chosen one of several, or the caller's only one.
    const RFileFilterList* active = currentFilter.GetCount() ? &currentFilter : filterList;
    if (!active || active->GetCount() != 1)
        return false;
    const RStringArray& extensions = active->GetFilter(0)->GetExtensions();
    if (extensions.GetCount() != 1 || extensions[0].IsEmpty())
        return false;
    extension = extensions[0];
    return true;
}

RString RFileSelectorWindow::FocusedFileName() const
{
    const RFileListItem* entry = selector->List->GetCurrentEntry();
    return entry && !entry->IsFolder ? entry->Name : RString();
}

void RFileSelectorWindow::GetSelectedPath(RString& out) const
{
    if (!fileNameField) {
        out = FocusedFileName();
        return;
    }
    out = fileNameField->GetText();
    // The field shows names without the filter's one extension; a name typed with it keeps it.
    RString extension;
    // With the extension "wav", "take" becomes "take.wav", "take.WAV" stays as typed and
    // "take.mp3" becomes "take.mp3.wav".
    if (HasSingleExtension(extension) && !EndsWithExtension(out, extension))
        out += RString(".") + extension;
}

int32_t RFileSelectorWindow::FocusEntry(const RString& name)
{
    const int32_t index = selector->List->FindName(name);
    if (index >= 0) {
        selector->List->Select(index, false);
        // The handler is called directly, so the name field already shows the entry when this
        // method returns, without waiting for a posted event.
        SelectionChanged(RControlPayload());
    }
    return index;
}

// Copies the chosen filter into currentFilter as a list of one. The file list and
// HasSingleExtension then see only that filter's extensions, so names lose their extension when it
// has just one. The selector receives a pointer to currentFilter, which is why it is a member and
// not a local.
void RFileSelectorWindow::ApplyFilter()
{
    currentFilter.Clear(false, false);
    if (!filterList || filterList->GetCount() == 0) {
        selector->SetFilter(nullptr);
        if (filterButton)
            filterButton->SetVisible(false);
        return;
    }
    const RFileFilter* chosen = filterList->GetFilter(filterIndex);
    RString extensions;
    // The extensions are joined into one string, for example "wav;aif", the form in which they are
    // passed to Add.
    for (int32_t i = 0; i < chosen->GetExtensions().GetCount(); ++i)
        extensions += (i ? RString(";") : RString()) + chosen->GetExtensions()[i];
    currentFilter.Add(chosen->GetName(), extensions);
    selector->SetFilter(&currentFilter);
    if (filterButton) {
        filterButton->SetVisible(true);
        filterButton->SetContent(Caption(GetFilterLabel(filterIndex)));
    }
}

// A filter named "Audio" with the extensions wav and aif reads "Audio (wav;aif)"; one without
// extensions shows its bare name, and an index outside the list gives an empty text.
RString RFileSelectorWindow::GetFilterLabel(int32_t index) const
{
    if (!filterList || index < 0 || index >= filterList->GetCount())
        return RString();
    const RFileFilter* filter = filterList->GetFilter(index);
    RString joined;
    for (int32_t i = 0; i < filter->GetExtensions().GetCount(); ++i)
        joined += (i ? RString(";") : RString()) + filter->GetExtensions()[i];
    return joined.IsEmpty() ? filter->GetName() : filter->GetName() + RString(" (") + joined + RString(")");
}

// ApplyFilter reads the filter at filterIndex without a range check of its own, so a new index
// should be set through here.
void RFileSelectorWindow::SetFilterIndex(int32_t index)
{
    // A stored or chosen index outside the list (the caller's list may have shrunk) is ignored.
    if (!filterList || index < 0 || index >= filterList->GetCount())
        return;
    filterIndex = index;
    ApplyFilter();
}

void RFileSelectorWindow::ShowFilterMenu()
{
    if (!filterList || filterList->GetCount() < 2)
        return;
    // The previous menu is kept after it closes, because FilterMenuClosed still reads its result;
    // it is freed here or in the destructor.
    delete filterMenu;
    filterMenu = new RPopupMenu(this, RString("FilterMenu"));
    // Each item carries its filter's index, which comes back as the menu's ResultId.
    for (int32_t i = 0; i < filterList->GetCount(); ++i)
        filterMenu->AddItem(new RMenuItem(GetFilterLabel(i), -1, i, RMenuItem::kNoCheckBox));
    filterMenu->ClosedEvent.Connect(this, &RFileSelectorWindow::FilterMenuClosed);
    filterMenu->ShowModeless();
}

void RFileSelectorWindow::FilterMenuClosed(const RControlPayload&)
{
    // Closing the menu without a choice leaves ChosenItem null, and the filter stays as it was.
    if (filterMenu && filterMenu->ChosenItem && filterMenu->ResultId >= 0)
        SetFilterIndex(filterMenu->ResultId);
}

void RFileSelectorWindow::LocateClicked(const RControlPayload&)
{
    RFile::ExecuteWWW(GetCurrentFolderPath());
}

void RFileSelectorWindow::ShowCurrentFolder()
{
    pathField->SetText(GetFolder());
}

void RFileSelectorWindow::PathEntered(const RControlPayload&)
{
    SetFolder(pathField->GetText(), false);
}

// A path that leaves the root or names no existing folder changes nothing: the tree stays where it
// is, a typed text remains in the path field and pathStateEnabled keeps its value.
void RFileSelectorWindow::SetFolder(const RString& path, bool explicitChoice)
{
    // With a fixed root a typed path is read relative to it and may not leave it; without one it
    // names a folder of the whole file system.
    RString relative;
    if (!ResolvePathUnderRoot(rootPath, path, relative))
        return;
    const RString full = RFile::CombinePath(rootPath, relative);
    if (!RFile::DirectoryExistsOnReadyDrive(full))
        return;
    // GoToFolder expects a path relative to the tree's root. Under the fixed root "/data",
    // "/data/a/b" is passed on as "a/b"; without a fixed root the full path is used. The empty
    // name asks for no particular entry in the refilled list.
    selector->GoToFolder(fixedRoot ? relative : full, RString());
    ShowCurrentFolder();
    // A folder set explicitly must survive the restoring of the window state, so
    // RestoreWindowState then skips the stored root and path.
    pathStateEnabled = !explicitChoice;
}

// Needs the name field, so callers check that it exists. With the single extension "wav",
// "kick.wav" is cut to 8 - 3 - 1 = 4 characters, "kick"; GetSelectedPath puts the extension back.
void RFileSelectorWindow::ShowName(const RString& name)
{
    RString extension;
    RString shown = name;
    if (HasSingleExtension(extension) && SameNoCase(RFile::GetFileExtension(name), extension))
        shown = name.Mid(0, name.GetLength() - extension.GetLength() - 1);
    fileNameField->SetText(shown);
    // The whole text is selected so that typing replaces the suggested name.
    fileNameField->SetSelection(0, REdit::kNoLimit);
}

// The name need not be in the list: a new file's name is still shown in the field. An explicit
// choice also stops RestoreWindowState from applying the stored selector state and file name.
void RFileSelectorWindow::SelectFileName(const RString& name, bool explicitChoice)
{
    const int32_t index = selector->List->FindName(name);
    if (index >= 0)
        selector->List->Select(index, false);
    nameStateEnabled = !explicitChoice;
    if (fileNameField)
        ShowName(name);
}

void RFileSelectorWindow::TakeSelectedFileName()
{
    if (fileNameField)
        ShowName(FocusedFileName());
}

// Moving onto a folder, or having no current entry, keeps the name already in the field, so the
// user can type a name first and then browse.
void RFileSelectorWindow::SelectionChanged(const RControlPayload&)
{
    if (!FocusedFileName().IsEmpty())
        TakeSelectedFileName();
}

void RFileSelectorWindow::FileChosen(const RControlPayload&)
{
    ActivateFocusedEntry();
}

// A folder entry is entered and the window stays open. A file goes straight to CloseWithResult
// without PressOk's checks, yet in save mode still meets the overwrite question there.
void RFileSelectorWindow::ActivateFocusedEntry()
{
    const RFileListItem* entry = selector->List->GetCurrentEntry();
    if (!entry)
        return;
    if (entry->IsFolder) {
        SetFolder(RFile::CombinePath(GetFolder(), entry->Name), false);
        return;
    }
    TakeSelectedFileName();
    RControlPayload payload;
    payload.control = this;
    // Both events are queued before CloseWithResult, whose question or save check may still keep
    // the window open.
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    FileActivatedEvent.PostPending(&GetGlobalEventSender(), payload);
    CloseWithResult(1);
}

void RFileSelectorWindow::PressOk()
{
    const RString full = GetFullSelectedPath();
    // The whole file system's tree shows no folder at its root (it lists the drives): a name
    // chosen there would be read against the host's working folder, which the window never shows.
    if ((flags & kSaveMode) && GetCurrentFolderPath().IsEmpty() &&
        !(full.GetLength() > 0 && full[0] == u'/')) {
        InformationDialog(this, new RMarkupText(this, RString("You have to select a folder.")),
                          RString("Information"));
        return;
    }
    // Saving accepts a name that does not exist yet, while opening needs an existing file. In both
    // modes a path that is an existing folder is turned down with the message below.
    if (((flags & kSaveMode) || RFile::FileExists(full)) && !RFile::DirectoryExists(full)) {
        ExecuteOnChange();
        CloseWithResult(1);
        return;
    }
    InformationDialog(this, new RMarkupText(this, RString("You have to select a file.")), RString("Information"));
}

void RFileSelectorWindow::CloseWithResult(int32_t result)
{
    // Ok passes the save check first: a save that fails shows its error and the window stays.
    auto end = [this](int32_t chosen) {
        // SaveCheck runs after any overwrite question, and only for a result of 1. When it throws
        // an RException, the return skips EndModal.
        if (chosen == 1 && SaveCheck) {
            try {
                SaveCheck(GetFullSelectedPath());
            } catch (const RException& e) {
                ErrorDialog(this, e.GetMessage());
                return;
            }
        }
        EndModal(chosen);
    };
    if (result == 1 && (flags & kSaveMode) && (flags & kConfirmOverwrite)) {
        const RString full = GetFullSelectedPath();
        if (RFile::FileExists(full)) {
            // The path is escaped because it is placed inside markup: a name such as "a&b.wav"
            // would otherwise be read as part of it.
            const RString question = selector->List->MultiSelect
                                         ? RString("Are you sure you want to rewrite selected files?")
                                         : RString("Are you sure you want to rewrite the file?<p><p "
                                                   "singleline=1><cred>") +
                                               EscapeXmlEntities(RTextRef(full)) + RString("</cred>");
            // The window stays open until the answer; yes ends it as Ok would have.
            QuestionDialog(this, MakeMarkupContent(question), true, RString(), [end, result](bool yes) {
                // The answer can arrive after CloseWithResult has returned, so end and result are
                // captured by value; references to these locals would dangle.
                if (yes)
                    end(result);
            });
            return;
        }
    }
    end(result);
}

bool RFileSelectorWindow::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    selector->SaveWindowState(*element.GetOrAddSubItem("Selector"));
    customPanel->SaveWindowState(*element.GetOrAddSubItem("Custom"));
    if (filterList && filterList->GetCount() > 1) {
        RVariant index;
        index.SetInt32(filterIndex);
        element.SetAttribute("filterindex", index);
    }
    // A fixed root comes from the caller and is not stored; otherwise the tree's root is kept,
    // since SetDirectory may have changed it.
    if (!fixedRoot)
        WriteText(element, "RootPath", selector->Tree->GetRootNode()->GetPath());
    WriteText(element, "Path", GetFolder());
    RString name;
    GetSelectedPath(name);
    WriteText(element, "FileName", name);
    return true;
}

// The order matters. The filter and the folder each refill the list, so the file name is selected
// last; the stored root is set before the path that is opened below it.
void RFileSelectorWindow::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    if (nameStateEnabled)
        if (RXmlElement* sub = element.FindSubItem("Selector"))
            selector->RestoreWindowState(*sub);
    customPanel->RestoreWindowState(*element.GetOrAddSubItem("Custom"));
    int32_t index = 0;
    if (filterList && filterList->GetCount() > 1 && element.FindAttribute("filterindex") &&
        ReadDecimal(element.GetAttributeText("filterindex"), index))
        SetFilterIndex(index);
    // Changing the filter may have refilled the list, so the entry named in the field is looked up
    // again; GetSelectedPath supplies the full name that the entries hold.
    if (fileNameField) {
        RString name;
        GetSelectedPath(name);
        const int32_t found = selector->List->FindName(name);
        if (found >= 0)
            selector->List->Select(found, false);
    }
    if (pathStateEnabled) {
        if (!fixedRoot && element.FindAttribute("RootPath"))
            selector->SetDirectory(element.GetAttributeText("RootPath"), false);
        if (element.FindAttribute("Path"))
            SetFolder(element.GetAttributeText("Path"), false);
    }
    // Passing false keeps nameStateEnabled true, so a later restore applies the stored name again.
    if (nameStateEnabled && element.FindAttribute("FileName"))
        SelectFileName(element.GetAttributeText("FileName"), false);
}

// ---- Asking for files

void LoadAudioFileDialog(RControl* parent, RSampleBuffer& buffer, std::function<void(const RString& path)> loaded,
                         const RString& title, const RString& key, const RString& rootFolder)
{
    // 62 is 0x02 + 0x04 + 0x08 + 0x10 + 0x20: folder panel, file buttons, folder settings and
    // images, the last not when the filters hold a single extension. Captions and step buttons
    // stay off.
    auto* window = new RFileSelectorWindow(parent, key.IsEmpty() ? RString("LoadAudio") : key, false,
                                           title.IsEmpty() ? RString("Load audio file") : title,
                                           &GetAudioFileFilterList(), rootFolder, 62);
    // The buffer is captured by reference and filled when the dialog ends, so it must outlive the
    // dialog. Its name is set and `loaded` called only after a successful load.
    ShowModalDialog(window, parent, [window, parent, &buffer, loaded = std::move(loaded)](int32_t result) {
        if (result != 1)
            return;
        const RString path = window->GetFullSelectedPath();
        try {
            buffer.LoadFile(path);
        } catch (const RException&) {
            ErrorDialog(parent, RString("Error loading file \"") + path + RString("\"."));
            return;
        }
        buffer.name = path;
        if (loaded)
            loaded(path);
    });
}

void SystemFileDialog(RControl* control, bool save, const RString& title, std::unique_ptr<RFileFilterList> filters,
                      std::function<void(const RString& path)> done,
                      std::function<void(const RString& path)> saveCheck)
{
    // The constructor takes the raw filter pointer before ownership moves into OwnedFilters.
    // Moving a unique_ptr does not move the object it owns, so the pointer stays valid; moving
    // first would pass null here.
    auto* window = new RFileSelectorWindow(control, save ? RString("SystemSave") : RString("SystemOpen"), save, title,
                                           filters.get(), RString(), 62);
    window->OwnedFilters = std::move(filters);
    window->SaveCheck = std::move(saveCheck);
    // `done` runs only for a result of 1, by which time the save check has passed; on Cancel
    // nothing is called.
    ShowModalDialog(window, control, [window, done = std::move(done)](int32_t result) {
        if (result == 1 && done)
            done(window->GetFullSelectedPath());
    });
}
