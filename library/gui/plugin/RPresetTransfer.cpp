/*
 * Moves presets between the library of a preset window and files on disk, in two layers. The lower
 * layer works on paths and element trees without showing anything: it writes a backup archive of
 * the preset libraries below a data folder, restores such an archive entry by entry, and exports
 * or imports single folders. The upper layer runs the window's buttons: each operation asks
 * through an RPresetTransferDialogs object, continues in the callback that brings the answer, and
 * turns an RException into an error dialog. Operations that change the selected folder work on the
 * tree in memory, which is then saved and shown again, or reloaded from the library when something
 * raised.
 */
#include "gui/plugin/RPresetTransfer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RSystemFolders.h"
#include "core/RVariant.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RPathSelector.h"
#include "gui/plugin/RPresetFolderTree.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetMerge.h"
#include "gui/plugin/RPresetWindow.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/REdit.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RWindows.h"
#include "io/RFileFilter.h"
#include "io/RFileStream.h"
#include "io/RLargeResourceLibrary.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"

namespace {

// Must stay equal, apart from letter case, to the text MergePresets raises for an unnamed preset
// with children: RestorePresetBackup recognizes that case by its message alone and then replaces
// the file instead of merging.
const char* const kNoNamesMessage = "Cannot merge presets without names.";

bool EndsWithNoCase(const RString& text, const char* suffix)
{
    const RString tail(suffix);
    // Negative when the text is shorter than the suffix; the test below then answers false before
    // any range is compared.
    const int32_t at = text.GetLength() - tail.GetLength();
    return at >= 0 && text.CompareRangeNoCase(at, tail, 0, tail.GetLength()) == 0;
}

RString JoinPaths(const RStringArray& paths)
{
    RString joined;
    for (int32_t i = 0; i < paths.GetCount(); ++i) {
        if (i > 0)
            joined.Append(RString::Literal(", "));
        joined.Append(paths[i]);
    }
    return joined;
}

// Arguments fill the placeholders by position, so the first one becomes {0}, the second {1}.
RString Format(const char* format, std::initializer_list<RString> arguments)
{
    RFormatter formatter{RTextRef(format)};
    for (const RString& argument : arguments)
        formatter.AddString(argument);
    return formatter.GetText();
}

RString Count(int64_t value)
{
    return RString::FromInteger(value);
}

// An entry of a backup is one library file: it is inflated no further than a library holds,
// whatever the archive says its size is.
void ReadWholeEntry(RStream& entry, RMemoryStream& memory, const RString& relative)
{
    uint8_t block[65536];
    for (;;) {
        // One byte more than the limit may be read, which is how an oversized entry shows itself.
        // With the memory exactly at the limit room is 1: an entry that ends there reads nothing
        // and passes, one that goes on delivers the extra byte and raises below. Room never falls
        // to 0, because a size above the limit has already left the loop.
        const int64_t room = kMaxPresetLibraryBytes + 1 - memory.GetSize();
        const int64_t got = entry.Read(block, std::min<int64_t>(int64_t(sizeof(block)), room));
        if (got <= 0)
            break;
        memory.Write(block, got);
        if (memory.GetSize() > kMaxPresetLibraryBytes) {
            RFormatter message(
                RTextRef("The backup's file \"{0}\" holds more than the {1} bytes a preset library holds."));
            message.AddString(relative).AddInteger(kMaxPresetLibraryBytes);
            throw RException(message.GetText(), kExceptionOverBudget);
        }
    }
    // The writes left the position at the end; the loader that parses these bytes next has to
    // start at the first one.
    memory.Seek(0, 0);
}

// Takes the data pointer and size rather than reading the stream, so it writes the complete entry
// even after LoadBoundedPresetData has consumed the same memory.
void WriteBytes(const RString& path, RMemoryStream& memory, const RString& linkRoot)
{
    RFileStream output(path, RFileStream::kOpenWriteNew, linkRoot);
    output.Write(memory.GetData(), memory.GetSize());
    output.Close();
}

// Trims every unit up to 32 from both ends.
RString TrimControls(const RString& text)
{
    int32_t first = 0;
    int32_t last = text.GetLength();
    while (first < last && text[first] <= 32)
        ++first;
    // For text made only of such units the first loop has already brought first up to last, so
    // this one does not run and the result is empty.
    while (last > first && text[last - 1] <= 32)
        --last;
    return text.Mid(first, last - first);
}

bool IsPresetElement(const RXmlElement& element)
{
    const RString& name = element.GetName();
    // The length is tested as well because the comparison covers six units only: without it
    // "Presets" would count as a preset.
    return name.GetLength() == 6 && name.CompareRangeNoCase(0, RString("preset"), 0, 6) == 0;
}

// Puts the info text in front of the "info" attribute of each preset in the tree, the element
// itself included, and changes the tree in place. Nothing is inserted between the two texts and
// only the outer ends are trimmed: "New\n" before "Old" gives "New\nOld", and before an empty text
// just "New".
void PrefixInfo(RXmlElement& element, const RString& info)
{
    if (IsPresetElement(element)) {
        RString text = info;
        text.Append(element.GetAttributeText("info"));
        element.SetAttribute("info", RVariant()).SetString(TrimControls(text));
    }
    for (RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
        PrefixInfo(*child, info);
}

// Null when the window has no tree, no folder is selected or the item has no element. The
// callbacks below call this again instead of keeping the pointer while a dialog is open.
RXmlElement* SelectedFolder(RPresetWindow& window)
{
    RPresetFolderItem* folder = window.GetTree() ? window.GetTree()->GetCurrentFolder() : nullptr;
    return folder ? folder->Element : nullptr;
}

void ReloadAndRebuild(RPresetWindow& window)
{
    // The library comes first, since the items of the folder tree point at elements of it.
    window.GetManager().ReloadLibrary();
    window.RebuildFolderTree();
}

}  // namespace

// ---- Backup and restore

RString GetPresetDataFolder()
{
    return GetSystemFolderPath(kSystemFolderUserData);
}

// Accepts a relative path with '/' between its segments that ends in ".presets" or "presets.xml",
// in any letter case. "Synth/Bass.presets" passes; "/Bass.presets", "C:Bass.presets",
// "Synth//Bass.presets" and "../Bass.presets" do not. RestorePresetBackup joins the path to the
// data folder, so a ".." segment let through here could lead out of it.
bool IsSafePresetBackupPath(const RString& path)
{
    if (path.IsEmpty() || path.FindChar(u'\\') >= 0 || path.FindChar(u':') >= 0 || path[0] == u'/')
        return false;
    if (!EndsWithNoCase(path, ".presets") && !EndsWithNoCase(path, "presets.xml"))
        return false;
    int32_t start = 0;
    // Walks the segments. In "a/b.presets" (length 11) they are 0 to 1 and 2 to 11; start then
    // becomes 12 and the loop ends.
    while (start <= path.GetLength()) {
        int32_t end = path.FindChar(u'/', start);
        if (end < 0)
            end = path.GetLength();
        const RString segment = path.Mid(start, end - start);
        if (segment.IsEmpty() || segment == RString(".") || segment == RString(".."))
            return false;
        start = end + 1;
    }
    return true;
}

// Builds an index with one "file" element per library and lets the resource library write the
// contents with it. RestorePresetBackup later finds its entries by that element name and their
// "path" attribute, so both must stay the same on the two sides.
RStringArray WritePresetBackup(const RString& dataFolder, const RString& archivePath, int32_t flags)
{
    RFileFilterList filter;
    filter.Add(RString("Preset libraries"), RString("presets"));
    RStringArray paths;
    RFile::GetFileList(false, true, dataFolder, dataFolder, true, paths, &filter, nullptr);

    RXmlElement index(RTextRef("PresetBackup"));
    for (int32_t i = 0; i < paths.GetCount(); ++i) {
        // The element is attached to the index through the parent argument, so nothing is deleted
        // here.
        auto* file = new RXmlElement(RTextRef("file"), &index);
        file->SetAttribute("path", RVariant()).SetString(paths[i]);
    }
    // Opened only after the files have been listed: an error while listing leaves whatever is at
    // the archive path as it was.
    RFileStream output(archivePath, RFileStream::kOpenWriteNew);
    RFileResourceSource files;
    RLargeResourceLibrary::Write(dataFolder, index, output, files, flags);
    output.Close();
    return paths;
}

// Handles each entry in one of three ways: a library that does not exist yet is written as it is,
// one that cannot be read is copied aside and overwritten, and a readable one is copied aside and
// merged with the backup's presets. Unacceptable paths and failed merges are collected in the
// result's errors and the loop goes on; any other RException ends the restore, and files already
// written stay written.
RPresetRestoreResult RestorePresetBackup(const RString& dataFolder, const RString& archivePath)
{
    RPresetRestoreResult result;
    RLargeResourceLibrary archive;
    archive.Open(archivePath);
    // Existing libraries are copied here under their own relative path before they change:
    // "Synth/Bass.presets" goes to "PRESETBACKUP/Synth/Bass.presets".
    const RString safetyFolder = RFile::CombinePath(dataFolder, RString("PRESETBACKUP"));
    // The pointers lead into the archive's index, so the archive has to live until the loop is
    // done.
    std::vector<RXmlElement*> entries;
    RSubItemIterator it(&archive, RTextRef("file"));
    while (it.Next())
        entries.push_back(it.GetCurrent());

    for (RXmlElement* entry : entries) {
        RString relative = entry->GetAttributeText("path");
        // The archive is outside input: its paths must stay below the data folder.
        if (!IsSafePresetBackupPath(relative)) {
            result.errors.Append(
                Format("The backup entry \"{0}\" is not a preset library path; it was skipped.", {relative}));
            result.errors.Append(RString::Literal("\n"));
            continue;
        }
        // Maps the older file name to the current one: "Synthpresets.xml" is found at 5, cut to
        // "Synth" and becomes "Synth.presets". An entry called just "presets.xml" is found at 0
        // and keeps its name.
        const int32_t old = relative.FindNoCase(RTextRef("presets.xml"));
        if (old > 0) {
            relative.Truncate(old);
            relative.Append(RString::Literal(".presets"));
        }
        const RString target = RFile::CombinePath(dataFolder, relative);
        // Every library is written inside the data folder, never through a link out of it.
        try {
            RFile::CreatePath(RFile::GetParentPath(target));
            RMemoryStream bytes;
            {
                // The whole entry is in memory before the target is touched, so a damaged or
                // oversized entry raises while the existing library is still intact.
                std::unique_ptr<RLargeResourceEntryReader> reader = archive.OpenEntry(*entry);
                ReadWholeEntry(reader->GetStream(), bytes, relative);
            }
            if (RFile::IsFile(target)) {
                RXmlElement backup;
                // The backup's version is parsed before the safety copy and any write. If it
                // cannot be read, the exception goes to the outer catch and the existing library
                // is not replaced by it.
                LoadBoundedPresetData(backup, bytes, relative, kMaxPresetLibraryBytes, "preset library");
                // A library that cannot be read is what a backup is for: it is kept as the
                // safety copy and the backup's version takes its place.
                RXmlElement current;
                bool readable = true;
                try {
                    LoadBoundedPresetFile(current, target, kMaxPresetLibraryBytes, "preset library");
                } catch (const RException&) {
                    readable = false;
                }
                const RString safety = RFile::CombinePath(safetyFolder, relative);
                RFile::CreatePath(RFile::GetParentPath(safety));
                // The copy has to precede both branches below, as each of them may write over the
                // target.
                RFile::CopyFile(target, safety, dataFolder);
                if (!readable) {
                    WriteBytes(target, bytes, dataFolder);
                    ++result.processed;
                } else {
                    try {
                        // Replaces presets with the same key and adds the others. The index 0 is
                        // not negative, so the presets taken over are marked with "ExchangeIndex";
                        // the imports further down pass -1 and set no mark. A merge that changes
                        // nothing returns 0, and the file is then neither saved nor counted.
                        if (MergePresets(current, backup, 0, RPresetMergePolicy::kReplace, false) > 0) {
                            ++result.processed;
                            current.SaveXMLToFile(target, false, dataFolder);
                        }
                    } catch (const RException& e) {
                        const RString message = e.GetMessage();
                        const RString noNames(kNoNamesMessage);
                        // The lengths are compared first because the range comparison looks only
                        // at as many units as the expected message has.
                        if (message.GetLength() == noNames.GetLength() &&
                            message.CompareRangeNoCase(0, noNames, 0, noNames.GetLength()) == 0) {
                            // Without names the presets cannot be matched, so the backup's file
                            // replaces the library whole. The tree may be partly merged by now,
                            // but it is dropped: what is written are the original bytes of the
                            // entry.
                            WriteBytes(target, bytes, dataFolder);
                            ++result.processed;
                        } else {
                            result.errors.Append(Format("\"{0}\": {1}", {relative, message}));
                            result.errors.Append(RString::Literal("\n"));
                        }
                    }
                }
            } else {
                WriteBytes(target, bytes, dataFolder);
                ++result.processed;
            }
        } catch (const RException& e) {
            // The restore stops here; the file it stopped at is named.
            throw RException(Format("\"{0}\": {1}", {relative, e.GetMessage()}), e.GetCode());
        }
        // Reached by entries that were written, by merges that changed nothing and by merges that
        // failed, but not by skipped paths. The list can therefore be longer than the processed
        // count, and it shows the renamed form of older names.
        result.paths.Append(relative);
    }
    return result;
}

RString BackupReportText(const RStringArray& paths)
{
    return Format("Backup has been successful, processed {0} preset files:\n\n{1}",
                  {Count(paths.GetCount()), JoinPaths(paths)});
}

RString RestoreReportText(const RPresetRestoreResult& result)
{
    if (result.errors.IsEmpty())
        return Format("Restore has been successful, processed {0} preset files:\n\n{1}",
                      {Count(result.processed), JoinPaths(result.paths)});
    // Each error ends with its own line break, so the one after {0} leaves an empty line before
    // the count.
    return Format("There have been errors:\n\n{0}\nProcessed {1} preset files:\n\n{2}",
                  {result.errors, Count(result.processed), JoinPaths(result.paths)});
}

// ---- Folder export and import

void ExportPresetFolder(const RXmlElement& folder, const RString& path)
{
    folder.SaveToFile(path, true);
}

// Brings the children of the imported root into the folder; the root itself is not copied. The
// folder changes in memory only, so the caller has to save it, or reload the library if this
// raises part of the way.
RString ImportPresetTree(RXmlElement& folder, RXmlElement& imported, RPresetImportChoice choice,
                         const RString& info)
{
    // Done before the choice is looked at, so that copied and merged presets both carry the text.
    if (!info.IsEmpty())
        PrefixInfo(imported, info);
    if (choice == RPresetImportChoice::kReplace) {
        folder.RemoveAllSubItems();
        for (RXmlElement* child = imported.GetFirstChild(); child; child = child->GetNextSibling())
            (new RXmlElement(RTextRef(child->GetName()), &folder))->CopyFrom(*child);
        // The folder was emptied above, so counting all its presets gives the number of new ones.
        return Format("The contents have been replaced with {0} new presets.",
                      {Count(folder.CountSubItemsRecursive(RTextRef("preset")))});
    }
    // Adding never overwrites: an imported preset with the name of an existing one is appended
    // next to it.
    const int32_t added = MergePresets(folder, imported, -1, RPresetMergePolicy::kAddAll, false);
    return Format("{0} new presets have been added.", {Count(added)});
}

// Merges every file found into the one folder. A file that raises is reported and the next one
// follows; presets merged from it before the error stay in the folder but are missing from the
// returned total.
int32_t ImportAllPresetFiles(RXmlElement& folder, const RString& diskFolder,
                             void (*onError)(void* context, const RString& message), void* context)
{
    RFileFilterList filter;
    filter.Add(RString("Preset files"), RString("rpresets"));
    RStringArray files;
    RFile::GetFileList(false, true, RString(), diskFolder, true, files, &filter, nullptr);
    int32_t total = 0;
    for (int32_t i = 0; i < files.GetCount(); ++i) {
        try {
            RXmlElement tree;
            LoadBoundedPresetFile(tree, files[i], kMaxPresetLibraryBytes, "preset folder");
            // Category renaming is on here, unlike in the single import, so folders from different
            // files whose names hold the same category word end up joined in one folder.
            total += MergePresets(folder, tree, -1, RPresetMergePolicy::kAddAll, true);
        } catch (const RException& e) {
            if (onError)
                onError(context, e.GetMessage());
        }
    }
    return total;
}

// ---- The window's dialogs

void RPresetTransferDialogs::ChooseFile(RPresetWindow& window, const RString& key, bool save, const RString& title,
                                        const RString& filterName, const RString& extension, bool withInfo,
                                        RFileChosen chosen)
{
    auto filters = std::make_unique<RFileFilterList>();
    filters->Add(filterName, extension);
    auto* dialog = new RFileSelectorWindow(&window, key, save, title, filters.get(), RString(), 62);
    // The dialog was given the bare pointer above; moving the owner into it keeps the list alive
    // as long as the dialog. The move does not relocate the list, so the pointer stays valid.
    dialog->OwnedFilters = std::move(filters);
    REdit* field = nullptr;
    // Without a custom panel there is no field, and the callback gets an empty info text.
    if (withInfo && dialog->customPanel) {
        field = new REdit(dialog->customPanel, RString("Info"));
        field->flags = uint8_t(field->flags | REdit::kMultiLine);
        field->minimalLines = 5;
        field->LayoutRatio.y = 100;
        field->MinimalClientSize.y = 100;
        field->Set(RControl::Collapsable, true);
        field->SetCaption(RString("Add text to information"), 1);
        dialog->customPanel->SetClientControl(field);
    }
    // The callback runs for every result, with an empty path standing for anything but acceptance.
    // RestoreAllPresets depends on this, as it reloads the library after a cancel. The dialog and
    // its field are read here, so they must still exist when the result arrives.
    ShowModalDialog(dialog, &window, [dialog, field, chosen = std::move(chosen)](int32_t result) {
        if (result == 1)
            chosen(dialog->GetFullSelectedPath(), field ? field->GetText() : RString());
        else
            chosen(RString(), RString());
    });
}

void RPresetTransferDialogs::ChooseFolder(RPresetWindow& window, const RString& key, const RString& title,
                                          std::function<void(const RString& path)> chosen)
{
    auto* dialog = new RDirectorySelectorWindow(&window, key, title, RString(), true);
    ShowModalDialog(dialog, &window, [dialog, chosen = std::move(chosen)](int32_t result) {
        // As with files, a cancel arrives as an empty path instead of no call.
        chosen(result == 1 ? dialog->GetSelectedPath() : RString());
    });
}

void RPresetTransferDialogs::Ask(RPresetWindow& window, const RString& text, std::function<void(bool yes)> answered)
{
    QuestionDialog(&window, text, [answered = std::move(answered)](int32_t yes) { answered(yes != 0); });
}

void RPresetTransferDialogs::AskImportChoice(RPresetWindow& window, std::function<void(int32_t choice)> answered)
{
    auto text = [](const char* caption) {
        return RContentRef::MakeText(RString(caption), RControlContent::kValueTextOptions);
    };
    // The number of the pressed button is handed on unchanged, and ImportFolder compares it with
    // the values of RPresetImportChoice: the order of the buttons and that enumeration have to be
    // changed together.
    ChoiceDialog(&window,
                 text("Do you want to replace the contents of the selected folder or add the imported "
                      "presets next to existing presets?"),
                 text("Add"), text("Replace"), text("Cancel"), 3, RString("Question"), std::move(answered));
}

void RPresetTransferDialogs::Report(RPresetWindow& window, const RString& title, const RString& text)
{
    EditDialogMultiLine(&window, title, text, {}, false);
}

void RPresetTransferDialogs::Inform(RPresetWindow& window, const RString& text)
{
    InformationDialog(&window, RContentRef::MakeText(text, RControlContent::kValueTextOptions), RString());
}

void RPresetTransferDialogs::Error(RPresetWindow& window, const RString& text)
{
    ErrorDialog(&window, text);
}

namespace {

// Not owned; null means the window's own dialogs are used.
RPresetTransferDialogs* installedDialogs = nullptr;

// Makes a plain event handler out of an operation. The cast holds only because
// WirePresetTransferButtons connects these handlers with an RPresetWindow as the receiver;
// connecting one to another receiver type would be undefined behavior.
template <void (*Operation)(RPresetWindow& window)>
void RunOnWindow(REventReceiver* receiver, const void*, const RControlPayload&)
{
    Operation(*static_cast<RPresetWindow*>(receiver));
}

void BackupFromWindow(RPresetWindow& window)
{
    // The dialogs are looked up at the click, not when the button is wired, so a set installed
    // later still takes effect.
    BackupAllPresets(window, GetPresetTransferDialogs(), GetPresetDataFolder());
}

void RestoreFromWindow(RPresetWindow& window)
{
    RestoreAllPresets(window, GetPresetTransferDialogs(), GetPresetDataFolder());
}

void ExportFromWindow(RPresetWindow& window)
{
    ExportFolder(window, GetPresetTransferDialogs());
}

void ImportFromWindow(RPresetWindow& window)
{
    ImportFolder(window, GetPresetTransferDialogs());
}

void ImportAllFromWindow(RPresetWindow& window)
{
    ImportAllFromDirectory(window, GetPresetTransferDialogs());
}

}  // namespace

// The reference is kept by the callbacks of a running operation, so an installed object must not
// be destroyed before the last answer has arrived.
RPresetTransferDialogs& GetPresetTransferDialogs()
{
    static RPresetTransferDialogs windowDialogs;
    return installedDialogs ? *installedDialogs : windowDialogs;
}

// Passing null returns to the window's own dialogs. The previous object is not deleted.
void SetPresetTransferDialogs(RPresetTransferDialogs* dialogs)
{
    installedDialogs = dialogs;
}

void WirePresetTransferButtons(RPresetWindow& window)
{
    // Caption items are recognized by their exact name, so renaming "Backup" or "Restore" where
    // they are created would leave them without an action.
    for (const auto& item : window.CaptionItems) {
        if (item->name == RString("Backup"))
            item->action.Connect(&window, &RunOnWindow<BackupFromWindow>);
        else if (item->name == RString("Restore"))
            item->action.Connect(&window, &RunOnWindow<RestoreFromWindow>);
    }
    if (window.FolderExport)
        window.FolderExport->clickEvent.Connect(&window, &RunOnWindow<ExportFromWindow>);
    if (window.FolderImport)
        window.FolderImport->clickEvent.Connect(&window, &RunOnWindow<ImportFromWindow>);
    if (window.FolderImportAll)
        window.FolderImportAll->clickEvent.Connect(&window, &RunOnWindow<ImportAllFromWindow>);
}

// ---- The window's buttons

// Each operation asks its questions one after another, each answer arriving after the call that
// asked has returned: the window and the dialogs outlive the chain (the window's own dialogs
// are dropped with it).

void BackupAllPresets(RPresetWindow& window, RPresetTransferDialogs& dialogs, const RString& dataFolder)
{
    // The callback runs after this function has returned, so the data folder is captured by value,
    // while the window and the dialogs are captured by reference and have to outlive it.
    dialogs.ChooseFile(window, RString("BackupPresets"), true, RString("Backup presets for all Tessaro software"),
                       RString("Preset backup files"), RString("presetbackup"), false,
                       [&window, &dialogs, dataFolder](const RString& path, const RString&) {
                           if (path.IsEmpty())
                               return;
                           try {
                               RStringArray paths;
                               {
                                   // The inner block ends the busy cursor before the report opens;
                                   // an exception ends it too, ahead of the error dialog.
                                   RCursorOverrideScope busy(RWindows::Get());
                                   paths = WritePresetBackup(dataFolder, path);
                               }
                               dialogs.Report(window, RString("Backup"), BackupReportText(paths));
                           } catch (const RException& e) {
                               dialogs.Error(window, e.GetMessage());
                           }
                       });
}

void RestoreAllPresets(RPresetWindow& window, RPresetTransferDialogs& dialogs, const RString& dataFolder)
{
    dialogs.ChooseFile(
        window, RString("BackupPresets"), false, RString("Restore presets from backup for all Tessaro software"),
        RString("Preset backup files"), RString("presetbackup"), false,
        [&window, &dialogs, dataFolder](const RString& path, const RString&) {
            if (path.IsEmpty()) {
                // The window's own library may have been changed on disk meanwhile.
                ReloadAndRebuild(window);
                return;
            }
            dialogs.Ask(window,
                        RString("Are you sure you want to replace all preset files for every Tessaro "
                                "software with the contents of the backup?"),
                        [&window, &dialogs, dataFolder, path](bool yes) {
                            // Declining changes nothing on disk, and unlike a cancelled file
                            // choice it does not reload the library.
                            if (!yes)
                                return;
                            try {
                                RPresetRestoreResult result;
                                {
                                    RCursorOverrideScope busy(RWindows::Get());
                                    result = RestorePresetBackup(dataFolder, path);
                                }
                                dialogs.Report(window, RString("Restore from backup"), RestoreReportText(result));
                            } catch (const RException& e) {
                                // Entries before the failing one may already have been rewritten,
                                // so the reload below follows an error as well as a success.
                                dialogs.Error(window, e.GetMessage());
                            }
                            // The window's own library may have been among the restored files.
                            ReloadAndRebuild(window);
                        });
        });
}

void ExportFolder(RPresetWindow& window, RPresetTransferDialogs& dialogs)
{
    if (!SelectedFolder(window))
        return;
    dialogs.ChooseFile(window, RString("ExportPresets"), true, RString("Export a preset directory"),
                       RString("Preset files"), RString("rpresets"), false,
                       [&window, &dialogs](const RString& path, const RString&) {
                           // The window took no input meanwhile: its selected folder is the same.
                           RXmlElement* folder = SelectedFolder(window);
                           // An empty path is a cancelled dialog.
                           if (!folder || path.IsEmpty())
                               return;
                           try {
                               ExportPresetFolder(*folder, path);
                           } catch (const RException& e) {
                               dialogs.Error(window, e.GetMessage());
                           }
                       });
}

void ImportFolder(RPresetWindow& window, RPresetTransferDialogs& dialogs)
{
    if (!SelectedFolder(window))
        return;
    dialogs.ChooseFile(
        window, RString("ExportPresets"), false, RString("Import a preset directory"), RString("Preset files"),
        RString("rpresets"), true, [&window, &dialogs](const RString& path, const RString& info) {
            if (path.IsEmpty())
                return;
            try {
                // Shared ownership keeps the tree alive until the choice is answered, after this
                // callback has ended. The callback is stored in a std::function, which needs
                // copyable captures, so a unique_ptr would not do.
                auto imported = std::make_shared<RXmlElement>();
                // The file is read before the question, so an unreadable one is reported without
                // asking what to do with it.
                LoadBoundedPresetFile(*imported, path, kMaxPresetLibraryBytes, "preset folder");
                dialogs.AskImportChoice(window, [&window, &dialogs, imported, info](int32_t choice) {
                    RXmlElement* folder = SelectedFolder(window);
                    // Cancel, or any other number, leaves the library as it is.
                    if (!folder || (choice != int32_t(RPresetImportChoice::kAdd) &&
                                    choice != int32_t(RPresetImportChoice::kReplace)))
                        return;
                    // Needs its own handler: the answer comes later, when the try block around the
                    // question is no longer active.
                    try {
                        const RString report = ImportPresetTree(*folder, *imported, RPresetImportChoice(choice), info);
                        dialogs.Inform(window, report);
                        window.GetManager().SaveLibrary();
                        window.RebuildFolderTree();
                    } catch (const RException& e) {
                        dialogs.Error(window, e.GetMessage());
                        // An import that raised may have left the folder half changed or emptied.
                        // SaveLibrary was not reached in that case, and reloading replaces the
                        // tree in memory with the stored library.
                        ReloadAndRebuild(window);
                    }
                });
            } catch (const RException& e) {
                dialogs.Error(window, e.GetMessage());
                ReloadAndRebuild(window);
            }
        });
}

void ImportAllFromDirectory(RPresetWindow& window, RPresetTransferDialogs& dialogs)
{
    if (!SelectedFolder(window))
        return;
    dialogs.ChooseFolder(window, RString("ImportAllFiles"), RString("Import all files from a directory"),
                         [&window, &dialogs](const RString& diskFolder) {
                             RXmlElement* folder = SelectedFolder(window);
                             if (!folder)
                                 return;
                             try {
                                 if (!diskFolder.IsEmpty()) {
                                     // The error callback is a plain function pointer and its
                                     // lambda can capture nothing, so the window and the dialogs
                                     // travel through the context pointer. The sink may live on
                                     // the stack because ImportAllPresetFiles calls back only
                                     // before it returns.
                                     struct RErrorSink {
                                         RPresetWindow& window;
                                         RPresetTransferDialogs& dialogs;
                                     } sink{window, dialogs};
                                     const int32_t total = ImportAllPresetFiles(
                                         *folder, diskFolder,
                                         [](void* context, const RString& message) {
                                             auto* to = static_cast<RErrorSink*>(context);
                                             to->dialogs.Error(to->window, message);
                                         },
                                         &sink);
                                     dialogs.Inform(window,
                                                    Format("{0} new presets have been added.", {Count(total)}));
                                 }
                                 // Saved and shown again also after a cancel.
                                 window.GetManager().SaveLibrary();
                                 window.RebuildFolderTree();
                             } catch (const RException& e) {
                                 // Errors of single files were already shown through the sink;
                                 // this handles what fails outside them, such as listing the
                                 // directory or saving the library.
                                 dialogs.Error(window, e.GetMessage());
                                 ReloadAndRebuild(window);
                             }
                         });
}
