#pragma once

// RPathParameter: a parameter whose value is a text (type code 6). Three kinds, chosen at set-up:
// a free text edited in a text field (kFreeText), a file path (kFilePath) or a file chosen from a
// folder (kFolderFile). Only kFolderFile has a normalized value: it steps through the sorted list
// of the files in the value's folder, so a host or a knob can pick a file.
//
// Threads: the user-interface thread writes the value (edits, state loads) and lists the folder
// again whenever the path changes (UpdateFileList); the host may set and read normalized values
// and value texts from its own threads, which use only that cached list: they take the lock
// without waiting and, when it is busy, read the last normalized value (a set is dropped), so
// they never block, list a folder or, for an unchanged path, allocate. A module reads the value
// on the audio thread. The value, the file list and the selected entry sit under one lock
// (GetLock). The audio thread never waits for it: it takes it with Lock(false) and, when that
// fails, tries again at its next chance (the reverb keeps its reset pending).

#include <atomic>
#include <cstdint>

#include "core/RLock.h"
#include "core/RString.h"
#include "core/RStringArray.h"
#include "plugin/parameters/RParameter.h"

class RFileNameFilter;

class RPathParameter : public RParameter
{
public:
    enum Kind : int32_t { kFreeText = 0, kFilePath = 1, kFolderFile = 2 };
    static constexpr uint8_t kKindFilePath = 0x01;
    static constexpr uint8_t kKindFolderFile = 0x02;

    RPathParameter() = default;
    ~RPathParameter() override;

    // Registers the parameter and takes the default text as the value. `filter` (may be null)
    // filters the folder listing of kFolderFile; it must outlive the parameter.
    void Setup(RAudioPlugin* plugin, const RString& name, const RString& storeName, const RString& helpText,
               const RString& defaultText, int32_t kind, const RFileNameFilter* filter = nullptr);

    int32_t GetType() const override { return RParameterType::kText; }
    // kFolderFile: selects entry rint((count - 1) x normalized) of the listed files and makes the
    // value that file in the value's folder; a change posts the pending change. Other kinds, and
    // while the lock is busy: nothing, false.
    bool SetNormalizedValue(double normalized) override;
    // kFolderFile: the selected entry / (count - 1) with two entries or more, or the last such
    // value while the lock is busy; otherwise 0.
    double GetNormalizedValue() const override;
    // The value without its folders and its extension ("a/b/hall.txt" shows "hall").
    RString GetValueText() const override;
    // kFolderFile: the file name (without extension) of the entry at `normalized`, "Undefined" for
    // an empty folder. Other kinds, and while the lock is busy: empty.
    RString GetValueTextOf(double normalized) const override;
    // The value as a text attribute under the parameter's key (always written); kFolderFile also
    // keeps its custom-path mark as the attribute of key + "CustomPath". A load without the
    // attribute takes the default text. A changed value requests the owner's reset.
    void Store(const RStorer& storer, bool group) override;

    // A copy of the value (takes the lock; not for the audio thread).
    RString GetText() const;
    // The edit path: the new value, the value-changed notification (with its reset request),
    // then EditedEvent.
    void OnTextEdited(const RString& text);
    // Sets the value under the lock and brings the file list up to date; no notification.
    void SetText(const RString& text);
    // kFolderFile, on the user-interface thread: lists the value's folder again when the full
    // path changed (letter case ignored) and finds the value's file in it (the first file when
    // it is not listed). The folder is read outside the lock.
    void UpdateFileList();
    // The value joined to the base folder (alone with the custom path), made absolute.
    RString GetFullPath() const;
    void SetCustomPath(bool on);

    // The lock of the value and the file list. Holders may read GetTextLocked.
    RCriticalSection& GetLock() const { return lock; }
    const RString& GetTextLocked() const { return value; }

    int32_t GetKind() const;
    const RString& GetDefaultText() const { return defaultText; }
    // The folder that relative values of kFilePath and kFolderFile are resolved against.
    void SetBaseFolder(const RString& folder);
    const RString& GetBaseFolder() const { return baseFolder; }
    bool HasCustomPath() const { return customPath != 0; }
    const RFileNameFilter* GetFilter() const { return fileFilter; }

    // Whether a path lies in the folder: equal to it, or continuing it with '/' (letter case
    // ignored; a trailing '/' of the folder does not count). "Samples2" is not inside "Samples".
    static bool IsInsideFolder(const RString& path, const RString& folder);
    // A path dropped onto the parameter's control: nothing for a path that does not exist or that
    // the filter refuses (false); inside the base folder it is stored relative to it with the
    // custom path off, elsewhere unchanged with the custom path on.
    bool AcceptDroppedPath(const RString& path);

    // The value with its folders and last extension removed (either slash separates).
    static RString ShortName(const RString& path);

    REvent<RParameterEvent> EditedEvent;
    int32_t controlRows = 8;
    int32_t controlWidth = 0;

private:
    RString FullPathLocked() const;
    double NormalizedLocked() const;

    mutable RCriticalSection lock;
    RString value;
    RString defaultText;
    RString lastScannedPath;
    RStringArray files;
    int32_t selectedIndex = -1;
    std::atomic<double> lastNormalized{0.0};
    uint8_t kindFlags = 0;
    RString baseFolder;
    int32_t customPath = 0;
    const RFileNameFilter* fileFilter = nullptr;
};
