#include "io/RFileFinder.h"

#include "core/RFile.h"
#include "core/RSystemFolders.h"
#include "core/RSystemPath.h"

namespace {

// The user's standard folders that follow the drives: home, desktop, documents, downloads.
constexpr int32_t kStandardFolders[] = {kSystemFolderHome, kSystemFolderDesktop, kSystemFolderDocuments,
                                        kSystemFolderDownloads};

}  // namespace

RFileFinder::RFileFinder(const RString& folder, bool folders, bool files, const RFileNameFilter* nameFilter,
                         bool allNames)
    : path(folder), listFolders(folders), listFiles(files), filter(nameFilter), everyName(allNames)
{
    if (!path.IsEmpty()) {
        if (!RFile::DirectoryExistsOnReadyDrive(path))
            ThrowFileError("Could not access path \"{0}\" to get file list.", path);
        std::string systemPath;
        // A folder that cannot be opened lists nothing.
        if (ToSystemPath(path, systemPath))
            reader.Open(systemPath.c_str());
        return;
    }
    if (listFolders) {
        rootPending = true;
        specialIndex = 0;
    }
}

bool RFileFinder::IsSkippedName(const RString& name)
{
    if (name.GetLength() == 0 || name.CharAt(0) != u'.')
        return false;
    // ".", "..", every two-character dot name and every name that begins with "..".
    return name.GetLength() <= 2 || name.CharAt(1) == u'.';
}

bool RFileFinder::NextInDriveMode(RFileFinderEntry& entry)
{
    if (rootPending) {
        rootPending = false;
        entry.name = RString::Literal("/");
        entry.isFolder = true;
        return true;
    }
    // Only the standard folders the user has: a Desktop or Downloads folder that does not exist
    // is no place to offer (a save there could only fail).
    constexpr int32_t count = static_cast<int32_t>(sizeof(kStandardFolders) / sizeof(kStandardFolders[0]));
    while (specialIndex >= 0 && specialIndex < count) {
        const RString folder = GetSystemFolderPath(kStandardFolders[specialIndex++]);
        if (!RFile::DirectoryExists(folder))
            continue;
        entry.name = folder;
        entry.isFolder = true;
        entry.isFullPath = true;
        entry.isStandardFolder = true;
        return true;
    }
    specialIndex = -1;
    return false;
}

bool RFileFinder::Next(RFileFinderEntry& entry)
{
    if (path.IsEmpty())
        return NextInDriveMode(entry);

    std::string name;
    RFileFindRecord record;
    while (reader.IsOpen()) {
        if (!reader.Next(name, record.isFolder, record.isLink)) {
            reader.Close();
            break;
        }
        record.name = FromSystemPath(name);
        // The reader never returns "." and "..".
        if (!everyName && IsSkippedName(record.name))
            continue;
        entry.name = record.name;
        entry.SetEntryAttributes(record);
        if (entry.isFolder ? listFolders : listFiles && (filter == nullptr || filter->Accept(entry.name)))
            return true;
    }
    return false;
}
