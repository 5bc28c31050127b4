/*
 * Answers requests for a folder by index from one cached table of normalised paths. A request
 * checks the index, takes the table's lock, compares the current override root with the one
 * recorded in the table, and refills all entries when they differ or when nothing has been filled
 * yet. It then copies the wanted entry out and works on that copy once the lock is released.
 */
#include "core/RSystemFolders.h"

#include <optional>
#include <string>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RLibraryGlobals.h"
#include "core/RLock.h"
#include "core/RSystemPath.h"
#include "platform/RPlatformFile.h"
#include "platform/RSystemRoot.h"

namespace {

// The lock guards all the other fields; they are read and written only while it is held.
struct RSystemFolderTable {
    RCriticalSection lock;
    bool filled = false;
    // The override root the table was filled under (none: the real system folders).
    std::optional<std::string> filledUnder;
    RString entries[kSystemFolderCount];
};

RSystemFolderTable& GetTable()
{
    // Kept until the library's statics have gone: threads may still ask while the library unloads.
    return KeepUntilLibraryEnd([] { return new RSystemFolderTable(); });
}

RString Folder(const std::string& systemPath)
{
    if (systemPath.empty())
        return RString();
    return RFile::NormalizePath(FromSystemPath(systemPath));
}

// Rewrites every entry, so the caller must hold the table's lock.
void Fill(RSystemFolderTable& table)
{
    const RPlatform::RXdgFolders xdg = RPlatform::GetXdgFolders();
    const RString systemData = Folder(xdg.systemData);
    const RString userData = Folder(xdg.dataHome);
    RString* e = table.entries;
    // Two indices, 11 and 13, get no assignment below; clearing first makes them empty.
    for (int32_t i = 0; i < kSystemFolderCount; ++i)
        e[i].Clear();

    e[kSystemFolderAllUsersData] = RFile::CombinePath(systemData, "Parvane");
    e[kSystemFolderUserData] = RFile::CombinePath(userData, "Parvane");
    e[kSystemFolderHome] = Folder(xdg.home);
    e[kSystemFolderDocuments] = Folder(xdg.documents);
    // There is no shared documents folder: it is the user's, as where the system has none.
    e[kSystemFolderAllUsersDocuments] = e[kSystemFolderDocuments];
    e[kSystemFolderPrograms] = Folder(xdg.programs);
    e[kSystemFolderCommonPrograms] = Folder(xdg.commonPrograms);
    e[kSystemFolderAllUsersStartMenu] = RFile::CombinePath(systemData, "applications");
    e[kSystemFolderUserStartMenu] = RFile::CombinePath(userData, "applications");
    e[kSystemFolderAllUsersProgramsMenu] = e[kSystemFolderAllUsersStartMenu];
    e[kSystemFolderUserProgramsMenu] = e[kSystemFolderUserStartMenu];
    e[kSystemFolderDesktop] = Folder(xdg.desktop);
    e[kSystemFolderLibrary] = RFile::CombinePath(systemData, "Parvane/LIB");
    e[kSystemFolderFonts] = Folder(xdg.fonts);
    e[kSystemFolderDownloads] = Folder(xdg.downloads);
    e[kSystemFolderMusic] = Folder(xdg.music);
    e[kSystemFolderVideos] = Folder(xdg.videos);
    e[kSystemFolderPictures] = Folder(xdg.pictures);
    e[kSystemFolderTemp] = Folder(xdg.temp);
    // Built from an entry set above, so it must stay after that assignment.
    e[kSystemFolderPrivateTemp] = RFile::CombinePath(e[kSystemFolderUserData], "!temp");
}

}  // namespace

RString GetSystemFolderPath(int32_t index)
{
    // The count itself is refused too: 21 passes, 22 raises, before the table is touched.
    if (index < 0 || index >= kSystemFolderCount)
        throw RException("Index out of range.", kExceptionGeneral);

    RSystemFolderTable& table = GetTable();
    RString path;
    {
        RLockGuard hold(table.lock);
        std::optional<std::string> root = RPlatform::GetSystemRootOverride();
        // An unset root and a set one compare as different, so removing the override also causes a
        // refill.
        if (!table.filled || root != table.filledUnder) {
            table.filled = true;
            table.filledUnder = std::move(root);
            Fill(table);
        }
        // Copied under the lock, since another thread's refill may rewrite the entry right after.
        path = table.entries[index];
    }
    // Outside the lock: creating folders may take long and may raise.
    if (index == kSystemFolderPrivateTemp)
        RFile::CreatePath(path);
    return path;
}
