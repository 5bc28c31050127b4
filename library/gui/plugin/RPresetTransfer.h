#pragma once

// Moving presets in and out of files: backup and restore of every preset library of the brand
// (one "presetbackup" archive of all "*.presets" files below the data folder, written with the
// large resource library and merged back with Replace), and export and import of one folder of a
// library (".rpresets" files holding the folder's settings tree).
//
// The file work is in functions of its own that take paths and trees (the tests call them); the
// preset window's buttons run them through the dialogs of RPresetTransferDialogs, under the
// window's failure frame: the message is shown, and operations that change the library read it
// again and rebuild the folder tree.
// Threads: the user-interface thread; the backup's archive writer compresses on the worker pool
// and returns when everything is written.

#include <cstdint>

#include <functional>
#include "core/RString.h"
#include "core/RStringArray.h"

class RPresetWindow;
class RXmlElement;

// ---- Backup and restore

// The brand's per-user data folder the preset libraries lie below.
RString GetPresetDataFolder();

// Whether an archive's "path" may be restored: a relative path of plain segments (no "..", "."
// or empty segment, no '\\', no drive prefix) naming a file that ends in ".presets" or
// "presets.xml" (letter case ignored).
bool IsSafePresetBackupPath(const RString& path);

// Writes every library file below the data folder into the archive (flags: the archive's, 3 by
// default); returns their paths relative to the data folder in listing order.
RStringArray WritePresetBackup(const RString& dataFolder, const RString& archivePath, int32_t flags = 3);

struct RPresetRestoreResult {
    int32_t processed = 0;
    RStringArray paths;  // every restorable entry's path, old library names renamed
    RString errors;      // one line per failed or refused entry, naming it
};

// Restores the archive's library files below the data folder: merged into existing ones (a
// safety copy below "PRESETBACKUP" first), created where missing; an existing library that
// cannot be read gets its safety copy and is replaced by the backup's bytes. Nothing is written
// through a link out of the data folder. Merge failures go into the result, each line beginning
// with the library's quoted path; opening the archive raises as it is, any other file failure
// stops the restore with the quoted path before its message.
RPresetRestoreResult RestorePresetBackup(const RString& dataFolder, const RString& archivePath);

RString BackupReportText(const RStringArray& paths);
RString RestoreReportText(const RPresetRestoreResult& result);

// ---- Folder export and import

// Writes the folder's element to the file (the settings tree's compressed form).
void ExportPresetFolder(const RXmlElement& folder, const RString& path);

enum class RPresetImportChoice : int32_t { kAdd = 1, kReplace = 2 };
// Puts the imported tree's presets into the folder: Replace empties the folder first (its own
// attributes stay), Add merges with every preset appended. A non-empty info text goes before
// every imported preset's "info", the result trimmed. Returns the report's text.
RString ImportPresetTree(RXmlElement& folder, RXmlElement& imported, RPresetImportChoice choice,
                         const RString& info);
// Merges every ".rpresets" file below the disk folder into the library folder (category
// folders on); a file that fails goes to onError and the rest go on. Returns the presets added.
int32_t ImportAllPresetFiles(RXmlElement& folder, const RString& diskFolder,
                             void (*onError)(void* context, const RString& message), void* context);

// ---- The window's dialogs (tests answer them)

class RPresetTransferDialogs {
public:
    // What a file question hands on: the full chosen path (empty after Cancel) and the extra
    // "Info" field's text (import only).
    using RFileChosen = std::function<void(const RString& path, const RString& info)>;

    virtual ~RPresetTransferDialogs() = default;
    // Each returns at once and hands the answer on when the user gives it.
    // The file selector under the key with one filter; `withInfo` adds the "Info" field.
    virtual void ChooseFile(RPresetWindow& window, const RString& key, bool save, const RString& title,
                            const RString& filterName, const RString& extension, bool withInfo, RFileChosen chosen);
    // The chosen folder, empty after Cancel.
    virtual void ChooseFolder(RPresetWindow& window, const RString& key, const RString& title,
                              std::function<void(const RString& path)> chosen);
    // Yes or no (always answered).
    virtual void Ask(RPresetWindow& window, const RString& text, std::function<void(bool yes)> answered);
    // 1 "Add", 2 "Replace", anything else cancels (always answered).
    virtual void AskImportChoice(RPresetWindow& window, std::function<void(int32_t choice)> answered);
    // The multi-line report.
    virtual void Report(RPresetWindow& window, const RString& title, const RString& text);
    virtual void Inform(RPresetWindow& window, const RString& text);
    virtual void Error(RPresetWindow& window, const RString& text);
};

// The dialogs the window's buttons show; a test may put its own in place (null restores the
// window's own).
RPresetTransferDialogs& GetPresetTransferDialogs();
void SetPresetTransferDialogs(RPresetTransferDialogs* dialogs);

// ---- The window's buttons
void BackupAllPresets(RPresetWindow& window, RPresetTransferDialogs& dialogs, const RString& dataFolder);
void RestoreAllPresets(RPresetWindow& window, RPresetTransferDialogs& dialogs, const RString& dataFolder);
void ExportFolder(RPresetWindow& window, RPresetTransferDialogs& dialogs);
void ImportFolder(RPresetWindow& window, RPresetTransferDialogs& dialogs);
void ImportAllFromDirectory(RPresetWindow& window, RPresetTransferDialogs& dialogs);
// Connects the window's "Backup" and "Restore" caption buttons and its "export", "import" and
// "importall" buttons to the operations above, with the data folder and the dialogs in use.
void WirePresetTransferButtons(RPresetWindow& window);
