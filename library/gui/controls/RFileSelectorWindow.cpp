#include "gui/controls/RFileSelectorWindow.h"

#include <vector>

#include "core/RException.h"
#include "core/RFile.h"
#include "gui/window/RButton.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"
#include "io/RXmlAttributes.h"
#include "io/RXmlElement.h"
#include "io/audio/RSampleBuffer.h"

using namespace RXmlAttributes;

namespace {

RContentRef Caption(const RString& text)
{
    return RContentRef::MakeText(text, RControlContent::kValueTextOptions);
}

bool SameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// The name ends with "." and the extension, in any case.
bool EndsWithExtension(const RString& name, const RString& extension)
{
    const int32_t n = extension.GetLength();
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
    int64_t n = 0;
    const int32_t first = i;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9' && n < 0x7FFFFFFF; ++i)
        n = n * 10 + (text[i] - u'0');
    if (i == first)
        return false;
    out = int32_t(negative ? -n : n);
    return true;
}

}  // namespace

bool ResolvePathUnderRoot(const RString& root, const RString& typed, RString& relative)
{
    RString text;
    for (int32_t i = 0; i < typed.GetLength(); ++i)
        text += typed[i] == u'\\' ? char16_t(u'/') : typed[i];
    const RString base = root.IsEmpty() ? RString("/") : root;
    std::vector<RString> rootParts, parts;
    auto split = [](const RString& path, std::vector<RString>& into) {
        RString part;
        for (int32_t i = 0; i <= path.GetLength(); ++i) {
            if (i == path.GetLength() || path[i] == u'/') {
                if (part.IsEmpty() || part == RString(".")) {
                    part = RString();
                    continue;
                }
                if (part == RString("..")) {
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

RFileSelectorWindow::RFileSelectorWindow(RControl* parent, const RString& key, bool save,
                                         const RString& title, const RFileFilterList* filters,
                                         const RString& rootFolder, int32_t options)
    : RControl(GetDialogRoot(parent), RString("File_") + key),
      filterList(filters),
      rootPath(rootFolder.IsEmpty() ? RString("/") : rootFolder),
      fixedRoot(!rootFolder.IsEmpty())
{
    flags = uint8_t((save ? kSaveMode : 0) | kConfirmOverwrite);
    InitDialogWindow(*this, parent, title);
    Set(SaveSubControlState, false);
    MinimalClientSize.x = 600;
    SetHelpText(RString("<name>File selection window</name> serves to select a file to save or load data."));

    RSideLayout* top = new RSideLayout(this, 2);
    auto* pathLabel = new RLabel(this, RString("pathLabel"), Caption(RString("Path")));
    pathLabel->LayoutRatio = {0, 0};
    pathField = new REdit(this, RString("path"), RString(), true);
    pathField->LayoutRatio.x = 100;
    pathField->LayoutBorder.y = 4;
    pathField->enterEvent.Connect(this, &RFileSelectorWindow::PathEntered);
    top->AddItem(pathLabel);
    top->AddItem(pathField);
    if (options & kCompact) {
        pathLabel->SetVisible(false);
        pathField->SetVisible(false);
    } else {
        locateButton = new RButton(this, RString(), Caption(RString("Locate")));
        locateButton->LayoutRatio.x = 0;
        locateButton->MinimalClientSize.x = 50;
        locateButton->clickEvent.Connect(this, &RFileSelectorWindow::LocateClicked);
        top->AddItem(locateButton);
    }

    RSideLayout* buttons = new RSideLayout(this, 3);
    RSideLayout* custom = new RSideLayout(this, 3);
    RSideLayout* filterRow = new RSideLayout(this, 3);
    RSideLayout* nameRow = new RSideLayout(this, 3);
    if (save) {
        auto* label = new RStaticText(this, RString("filenamelabel"), Caption(RString("Filename")), false);
        label->LayoutRatio.x = 0;
        fileNameField = new REdit(this, RString("filename"), RString(), true);
        fileNameField->LayoutBorder = {4, 4};
        nameRow->AddItem(label);
        nameRow->AddItem(fileNameField);
    }
    if (filterList && filterList->GetCount() > 1) {
        filterButton = new RButton(this, RString("filter"), Caption(RString("Filter")));
        filterButton->clickEvent.Connect(this, &RFileSelectorWindow::FilterClicked);
        filterRow->AddItem(filterButton);
    }
    ApplyFilter();
    customPanel = new RPanel(this, RString("custom"), false);
    custom->AddItem(customPanel);
    okButton = new RButton(this, RString("ok"), Caption(RString("Ok")));
    okButton->MinimalClientSize.y = 24;
    okButton->MakeDefault();
    okButton->clickEvent.Connect(this, &RFileSelectorWindow::OkClicked);
    cancelButton = new RButton(this, RString("cancel"), Caption(RString("Cancel")));
    cancelButton->MinimalClientSize.y = 24;
    cancelButton->modalResult = 2;
    buttons->AddItem(okButton);
    buttons->AddItem(cancelButton);
    if (fileNameField)
        fileNameField->SetFocus();
    RefreshList();
    ShowCurrentFolder();
}

RFileSelectorWindow::~RFileSelectorWindow() = default;

RString RFileSelectorWindow::GetCurrentFolderPath() const
{
    return RFile::CombinePath(rootPath, folder);
}

RString RFileSelectorWindow::GetFullSelectedPath() const
{
    RString name;
    GetSelectedPath(name);
    return RFile::CombinePath(GetCurrentFolderPath(), name);
}

bool RFileSelectorWindow::HasSingleExtension(RString& extension) const
{
    if (!filterList || currentFilter.GetCount() != 1)
        return false;
    const RStringArray& extensions = currentFilter.GetFilter(0)->GetExtensions();
    if (extensions.GetCount() != 1 || extensions[0].IsEmpty())
        return false;
    extension = extensions[0];
    return true;
}

void RFileSelectorWindow::GetSelectedPath(RString& out) const
{
    if (!fileNameField) {
        out = focusedEntry >= folderCount && focusedEntry < entries.GetCount() ? entries[focusedEntry]
                                                                               : RString();
        return;
    }
    out = fileNameField->GetText();
    // The field shows names without the filter's one extension; a name typed with it keeps it.
    RString extension;
    if (HasSingleExtension(extension) && !EndsWithExtension(out, extension))
        out += RString(".") + extension;
}

void RFileSelectorWindow::RefreshList()
{
    entries = RStringArray();
    RStringArray folders, files;
    const RString path = GetCurrentFolderPath();
    RFile::GetFileList(true, false, path, path, false, folders, nullptr, nullptr);
    const RFileNameFilter* filter = currentFilter.GetCount() ? &currentFilter : filterList;
    RFile::GetFileList(false, true, path, path, false, files, filter, nullptr);
    for (int32_t i = 0; i < folders.GetCount(); ++i)
        entries.Append(folders[i]);
    folderCount = folders.GetCount();
    for (int32_t i = 0; i < files.GetCount(); ++i)
        entries.Append(files[i]);
    if (focusedEntry >= entries.GetCount())
        focusedEntry = -1;
}

void RFileSelectorWindow::ApplyFilter()
{
    currentFilter.Clear(false, false);
    if (!filterList || filterList->GetCount() == 0) {
        if (filterButton)
            filterButton->SetVisible(false);
        return;
    }
    const RFileFilter* chosen = filterList->GetFilter(filterIndex);
    RString extensions;
    for (int32_t i = 0; i < chosen->GetExtensions().GetCount(); ++i)
        extensions += (i ? RString(";") : RString()) + chosen->GetExtensions()[i];
    currentFilter.Add(chosen->GetName(), extensions);
    if (filterButton) {
        filterButton->SetVisible(true);
        filterButton->SetContent(Caption(GetFilterLabel(filterIndex)));
    }
    const RString kept =
        focusedEntry >= 0 && focusedEntry < entries.GetCount() ? entries[focusedEntry] : RString();
    RefreshList();
    focusedEntry = -1;
    for (int32_t i = 0; i < entries.GetCount(); ++i)
        if (!kept.IsEmpty() && entries[i] == kept)
            focusedEntry = i;
}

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

void RFileSelectorWindow::SetFilterIndex(int32_t index)
{
    // A stored or chosen index outside the list (the caller's list may have shrunk) is ignored.
    if (!filterList || index < 0 || index >= filterList->GetCount())
        return;
    filterIndex = index;
    ApplyFilter();
}

void RFileSelectorWindow::FilterClicked(const RControlPayload&)
{
    if (!filterList || filterList->GetCount() < 2)
        return;
    // The popup menu of the list controls is reached through the dialog hook until it lands here.
    if (!GetDialogHooks().popupMenu)
        return;
    RString captions;
    for (int32_t i = 0; i < filterList->GetCount(); ++i)
        captions += (i ? RString("\n") : RString()) + GetFilterLabel(i);
    const int32_t chosen = GetDialogHooks().popupMenu(filterButton, captions, RString(), 0, filterIndex + 1);
    if (chosen > 0)
        SetFilterIndex(chosen - 1);
}

void RFileSelectorWindow::LocateClicked(const RControlPayload&)
{
    RFile::ExecuteWWW(GetCurrentFolderPath());
}

void RFileSelectorWindow::ShowCurrentFolder()
{
    pathField->SetText(fixedRoot ? folder : GetCurrentFolderPath());
}

void RFileSelectorWindow::PathEntered(const RControlPayload&)
{
    RString relative;
    if (ResolvePathUnderRoot(rootPath, pathField->GetText(), relative))
        SetFolder(relative, false);
}

void RFileSelectorWindow::SetFolder(const RString& path, bool explicitChoice)
{
    RString relative;
    if (!ResolvePathUnderRoot(rootPath, path, relative))
        return;
    const RString full = RFile::CombinePath(rootPath, relative);
    if (!RFile::DirectoryExistsOnReadyDrive(full))
        return;
    folder = relative;
    focusedEntry = -1;
    RefreshList();
    ShowCurrentFolder();
    pathStateEnabled = !explicitChoice;
}

void RFileSelectorWindow::ShowName(const RString& name)
{
    RString extension;
    RString shown = name;
    if (HasSingleExtension(extension) && SameNoCase(RFile::GetFileExtension(name), extension))
        shown = name.Mid(0, name.GetLength() - extension.GetLength() - 1);
    fileNameField->SetText(shown);
    fileNameField->SetSelection(0, REdit::kNoLimit);
}

void RFileSelectorWindow::SelectFileName(const RString& name, bool explicitChoice)
{
    for (int32_t i = 0; i < entries.GetCount(); ++i)
        if (entries[i] == name) {
            focusedEntry = i;
            break;
        }
    if (fileNameField)
        ShowName(name);
    nameStateEnabled = !explicitChoice;
}

void RFileSelectorWindow::TakeSelectedFileName()
{
    if (!fileNameField)
        return;
    ShowName(focusedEntry >= folderCount && focusedEntry < entries.GetCount() ? entries[focusedEntry]
                                                                              : RString());
}

void RFileSelectorWindow::ActivateFocusedEntry()
{
    if (focusedEntry < 0 || focusedEntry >= entries.GetCount())
        return;
    if (IsFolderEntry(focusedEntry)) {
        SetFolder(RFile::CombinePath(folder, entries[focusedEntry]), false);
        return;
    }
    TakeSelectedFileName();
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
    FileActivatedEvent.PostPending(&GetGlobalEventSender(), payload);
    CloseWithResult(1);
}

void RFileSelectorWindow::PressOk()
{
    const RString full = GetFullSelectedPath();
    if (((flags & kSaveMode) || RFile::FileExists(full)) && !RFile::DirectoryExists(full)) {
        ExecuteOnChange();
        CloseWithResult(1);
        return;
    }
    RMarkupText page(this, RString("You have to select a file."));
    InformationDialog(this, &page, RString("Information"));
}

void RFileSelectorWindow::CloseWithResult(int32_t result)
{
    if (result == 1 && (flags & kSaveMode) && (flags & kConfirmOverwrite)) {
        const RString full = GetFullSelectedPath();
        if (RFile::FileExists(full) &&
            !QuestionDialog(
                this, RString("Are you sure you want to rewrite the file?<p><p singleline=1><cred>") + full +
                          RString("</cred>")))
            return;
    }
    EndModal(result);
    ModalResult = result;
}

bool RFileSelectorWindow::SaveWindowState(RXmlElement& element)
{
    RControl::SaveWindowState(element);
    if (filterList && filterList->GetCount() > 1) {
        RVariant index;
        index.SetInt32(filterIndex);
        element.SetAttribute("filterindex", index);
    }
    if (!fixedRoot)
        WriteText(element, "RootPath", rootPath);
    WriteText(element, "Path", folder);
    RString name;
    GetSelectedPath(name);
    WriteText(element, "FileName", name);
    return true;
}

void RFileSelectorWindow::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    int32_t index = 0;
    if (filterList && filterList->GetCount() > 1 && element.FindAttribute("filterindex") &&
        ReadDecimal(element.GetAttributeText("filterindex"), index))
        SetFilterIndex(index);
    if (pathStateEnabled) {
        if (!fixedRoot && element.FindAttribute("RootPath")) {
            const RString stored = element.GetAttributeText("RootPath");
            if (RFile::DirectoryExistsOnReadyDrive(stored))
                rootPath = stored;
        }
        if (element.FindAttribute("Path"))
            SetFolder(element.GetAttributeText("Path"), false);
    }
    if (nameStateEnabled && element.FindAttribute("FileName"))
        SelectFileName(element.GetAttributeText("FileName"), false);
}

// ---- Asking for files

bool LoadAudioFileDialog(RControl* parent, RSampleBuffer& buffer, const RString& title, const RString& key,
                         RString* chosenPath, const RString& rootFolder)
{
    RFileSelectorWindow window(parent, key.IsEmpty() ? RString("LoadAudio") : key, false,
                               title.IsEmpty() ? RString("Load audio file") : title,
                               &GetAudioFileFilterList(), rootFolder, 62);
    int32_t result = 0;
    {
        RForcedCursorSuspender suspender(&window);
        result = window.ShowModal();
    }
    if (result != 1)
        return false;
    const RString path = window.GetFullSelectedPath();
    if (chosenPath)
        *chosenPath = path;
    try {
        buffer.LoadFile(path);
    } catch (const RException&) {
        ErrorDialog(parent, RString("Error loading file \"") + path + RString("\"."));
        return false;
    }
    buffer.name = path;
    return true;
}

RString SystemFileDialog(RControl* control, bool save, const RString& title, const RFileFilterList* filters)
{
    RFileSelectorWindow window(control, save ? RString("SystemSave") : RString("SystemOpen"), save, title,
                               filters, RString(), 62);
    int32_t result = 0;
    {
        RForcedCursorSuspender suspender(&window);
        result = window.ShowModal();
    }
    return result == 1 ? window.GetFullSelectedPath() : RString();
}
