#pragma once

// RFileFinder: walks the items of one folder, or, for an empty path, the list of drives followed
// by the user's standard folders (home, desktop, documents, downloads). Items come in the
// system's order; nothing is sorted here. The names ".", "..", every two-character name that
// begins with '.' and every name that begins with ".." are never returned; other dot names
// (".cache") are (the file selector hides them with RFile::TestDotEntryAttributes).
//
// A finder and its entry belong to one thread at a time. The finder holds the folder open until
// the listing ends or the finder is destroyed.

#include <cstdint>

#include "core/RString.h"
#include "platform/RPlatformFile.h"

class RFileNameFilter;

// What the system reports about one listed item.
struct RFileFindRecord {
    RString name;
    bool isFolder = false;  // links to folders count as folders
    bool isLink = false;
};

// One listed item. The caller owns it and passes the same entry on every call of Next; Next
// writes isFolder every time and sets isFullPath and isStandardFolder only for the standard
// folders (it never clears them).
class RFileFinderEntry {
public:
    virtual ~RFileFinderEntry() = default;
    // Takes what the entry keeps from the system's record; the default sets isFolder only.
    virtual void SetEntryAttributes(const RFileFindRecord& record) { isFolder = record.isFolder; }

    RString name;  // the item's name; "/" for the root; a full path for a standard folder
    bool isFolder = false;
    bool isFullPath = false;
    bool isStandardFolder = false;
};

class RFileFinder {
public:
    // Opens the listing. A non-empty path that is no reachable folder raises "Could not access
    // path \"{0}\" to get file list." with the system's error text; a folder that cannot be
    // read gives an empty listing. An empty path lists the drives and standard folders when
    // listFolders is set, nothing otherwise. Files must pass filter (when given) by their bare
    // name.
    // With everyName, only "." and ".." are left out: walks that delete or copy a tree must
    // see every item, ".a" and "..b" included.
    RFileFinder(const RString& path, bool listFolders, bool listFiles, const RFileNameFilter* filter,
                bool everyName = false);
    ~RFileFinder() = default;
    RFileFinder(const RFileFinder&) = delete;
    RFileFinder& operator=(const RFileFinder&) = delete;

    // Fills entry with the next item; false when there is none.
    bool Next(RFileFinderEntry& entry);

    // True for names a listing never returns (see the class comment).
    static bool IsSkippedName(const RString& name);

private:
    bool NextInDriveMode(RFileFinderEntry& entry);

    RString path;
    bool listFolders = false;
    bool listFiles = false;
    const RFileNameFilter* filter = nullptr;
    bool everyName = false;
    // In drive mode: which standard folder comes next (0 to 3), -1 when none is left or when not
    // in drive mode.
    int32_t specialIndex = -1;
    // In drive mode: whether the root still has to be returned.
    bool rootPending = false;
    RPlatform::RFolderReader reader;
};
