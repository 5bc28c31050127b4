#pragma once

// The table of system folders: the user's and all users' data folders, home, documents, desktop,
// downloads, music and the other standard folders, and the temporary folders. Filled once per
// process from the XDG base and user folders (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_DATA_DIRS,
// user-dirs.dirs and the XDG_*_DIR variables, TMPDIR, with their defaults below $HOME), then
// served from the cache under one process-wide lock; any thread may ask.
//
// When the variable CADMIRA_SYSTEM_ROOT names a folder, every entry lies below it instead (home
// is <root>/home, temp <root>/tmp, ...) and the process's XDG variables are not read. The table
// is filled again whenever that variable's value differs from the one it was filled under, so
// each test sandbox gets its own table.

#include <cstdint>

#include "core/RString.h"

enum RSystemFolder : int32_t {
    kSystemFolderAllUsersData = 0,       // system data folder with "Parvane"
    kSystemFolderUserData = 1,           // XDG_DATA_HOME with "Parvane"
    kSystemFolderHome = 2,               // the user's home folder
    kSystemFolderAllUsersDocuments = 3,  // none here: a copy of the documents folder
    kSystemFolderDocuments = 4,
    kSystemFolderPrograms = 5,           // /opt
    kSystemFolderCommonPrograms = 6,     // /usr/local/lib (where shared plug-in folders live)
    kSystemFolderAllUsersStartMenu = 7,  // the system's application launchers
    kSystemFolderUserStartMenu = 8,      // the user's application launchers
    kSystemFolderAllUsersProgramsMenu = 9,
    kSystemFolderUserProgramsMenu = 10,
    kSystemFolderAllUsersDesktop = 11,  // none here: empty
    kSystemFolderDesktop = 12,
    kSystemFolderSystem = 13,   // none here: empty
    kSystemFolderLibrary = 14,  // system data folder with "Parvane/LIB"
    kSystemFolderFonts = 15,    // /usr/share/fonts
    kSystemFolderDownloads = 16,
    kSystemFolderMusic = 17,
    kSystemFolderVideos = 18,
    kSystemFolderPictures = 19,
    kSystemFolderTemp = 20,         // TMPDIR, else /tmp
    kSystemFolderPrivateTemp = 21,  // the user data folder with "!temp", created on request
    kSystemFolderCount = 22
};

// The normalised path of a system folder (empty where the system has none). Index 21 is created
// (with its parents) on every request and raises "Could not create path \"{0}\"." when that
// fails; no other index creates anything. An index outside 0 to 21 raises "Index out of range.".
RString GetSystemFolderPath(int32_t index);
