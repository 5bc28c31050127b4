#pragma once

// RFile: the framework's file-system functions. Every operation is static and keeps no state
// between calls, so any thread may call them; the one shared thing they touch is the process's
// current folder (relative paths are made absolute against it, and ExecuteFile with a work
// folder changes it for every thread).
//
// Paths are RString values. The framework's normalised form (NormalizePath) is absolute, has '/'
// between components and no trailing '/'; paths are joined only with CombinePath. Absolute means:
// a leading '/' (the root is never stripped), a second character ':' (drive form) or a leading
// "\\" (server form); the drive and server forms are kept as plain string rules so that paths
// stored by other systems keep their meaning as texts. Names go to the system as
// RString::ToUTF8; a name byte that is not valid UTF-8 comes back as the string type's raw-byte
// escape, so every name on disk round-trips through a listing.
//
// Failures that these operations raise themselves are RException (empty context, code 0) whose
// message is the quoted text with its placeholders filled, then one blank and the system's text
// for the last error (GetLastErrorText). Existence tests and path-name parts never raise.
//
// The path operations live in core/RFile.cpp, the rest of the file system in io/RFileSystem.cpp,
// and the operations that work through the file stream in io/RFileStream.cpp.

#include <cstdint>

#include "core/RString.h"

class RStringArray;
struct RDateTime;

// The filter a listing applies to file names (RFileFilterList is the framework's). Accept
// receives the bare name of a listed file, or the path when a listing is asked for a file.
class RFileNameFilter {
public:
    virtual ~RFileNameFilter() = default;
    virtual bool Accept(const RString& name) const = 0;
};

// Asked for every folder a listing enters; false leaves that folder (and what is below it) out.
class RFolderCallback {
public:
    virtual ~RFolderCallback() = default;
    virtual bool AcceptFolder(const RString& path) = 0;
};

// The system's message text for the calling thread's last file-system error, or "No error
// description available." when the system has none for that code.
RString GetLastErrorText();

class RFile {
public:
    RFile() = delete;

    // ---- Path form (pure text rules; only NormalizePath reads the current folder)

    // Makes the path absolute against the current folder, turns every '\' into '/' and removes
    // one trailing '/' (never the root's). Does not resolve "." or ".." and does not collapse
    // repeated separators. An empty path stays empty.
    static RString NormalizePath(const RString& path);
    // The same with a given current folder (normalised by the same rules first).
    static RString NormalizePathFrom(const RString& path, const RString& currentFolder);
    // Joins with exactly one '/'; leading "../" components of name climb out of folder. An empty
    // folder (or "\") gives name; an empty name (or "/", "\") gives folder.
    static RString CombinePath(const RString& folder, const RString& name);
    // The text before the last '\' (before the last '/' when there is no '\'); "/" for a path
    // directly below the root; empty when there is no separator.
    static RString GetParentPath(const RString& path);
    // The text after the last '\' (after the last '/' when there is no '\'); the whole path when
    // it has neither.
    static RString GetFileName(const RString& path);
    // The text after the last '.' of the file name; empty when the name has no '.'.
    static RString GetFileExtension(const RString& path);
    // The file name without its last '.' and what follows it.
    static RString GetFileNameWithoutExtension(const RString& path);
    // The path with its extension replaced, or '.' and the extension appended when it has none.
    static RString ChangeExtension(const RString& path, const RString& extension);
    // path written relative to base ("../../b/c"); empty when they are equal; path unchanged
    // when they share no first component. Components compare without regard to case and
    // accents.
    static RString MakeRelativePath(const RString& path, const RString& base);

    // ---- Existence tests (never raise)

    // True when the path names an existing file or folder; an empty path counts as existing.
    static bool FileExists(const RString& path);
    // An existing file that is not a folder. False for an empty path and for a bare drive "X:".
    static bool IsFile(const RString& path);
    // An existing folder. True for an empty path and for a bare drive "X:" without a query.
    static bool DirectoryExists(const RString& path);
    // DirectoryExists for a path whose storage is reachable: false for a drive-form path (no
    // drives exist here), true for an empty path.
    static bool DirectoryExistsOnReadyDrive(const RString& path);
    // Whether a listed entry is hidden from the user: names that are empty or begin with '.'.
    // Nothing is hidden in the list of drives (folder shorter than two characters, except the
    // root "/").
    static bool TestDotEntryAttributes(const RString& folder, const RString& name);

    // ---- File information

    // Fills each time that is asked for (pointers may be null) in UTC, whole seconds
    // (microsecond 0). Creation is the birth time where the file system keeps one, else the
    // modification time. Raises "Cannot retrieve file time of  \"{0}\"." when the path cannot
    // be read.
    static void GetFileTimes(const RString& path, RDateTime* creation, RDateTime* modification,
                             RDateTime* access);

    // ---- Changes to files and folders (raise on failure)

    // Creates the folder and every missing parent. The folders created before a failure stay.
    static void CreatePath(const RString& path);
    // Creates one folder unless it exists (its parent must exist).
    static void CreateDirectory(const RString& path);
    static void RemoveDirectory(const RString& path);
    // Deletes a file (a symbolic link itself, never what it points at).
    static void DeleteFile(const RString& path);
    // Renames or moves a file or folder. Nothing happens when the two paths differ only in
    // accents; a change of case is carried out. Never replaces an existing destination; a file
    // moved to another file system is copied, then deleted.
    static void RenameFile(const RString& from, const RString& to);

    // Calls visit(itemPath, userData, isFolder) for every file and folder under path, children
    // before their folder, and the folder itself last unless keepTop. A path that is no folder
    // is visited as one file. Symbolic links are visited as files: a walk never leaves the tree
    // through a link.
    using WalkVisit = void (*)(const RString& itemPath, void* userData, bool isFolder);
    static void WalkTree(const RString& path, WalkVisit visit, void* userData, bool keepTop);
    // Deletes a folder with everything in it, or a single file. Stops at the first failure
    // (what was deleted stays deleted).
    static void DeleteTree(const RString& path);

    // ---- Listing

    // Appends the system's drive roots, normalised. Here that is the root "/".
    static void GetLogicalDrives(RStringArray& list);
    // Appends CombinePath(prefix, name) for every item below folder, depth first, each folder
    // before its content. Failing folders are left out quietly; what was appended stays.
    static void GetFileListRecursed(bool listFolders, bool listFiles, const RString& folder,
                                    const RString& prefix, bool recurse, RStringArray& list,
                                    const RFileNameFilter* filter, RFolderCallback* callback);
    // Lists folder (normalised) and sorts the whole list naturally. With an empty base the items
    // are full paths, otherwise paths relative to base. A folder that is a file is listed as
    // that one item when files are asked for and the filter accepts it.
    static void GetFileList(bool listFolders, bool listFiles, const RString& base, const RString& folder,
                            bool recurse, RStringArray& list, const RFileNameFilter* filter,
                            RFolderCallback* callback);

    // ---- Launching

    // Starts a program, or opens a document, folder or address. Unless shellOnly, path is run as
    // a program (searched on PATH, started with an argument vector: no shell ever sees it) and
    // the result is its exit code when waiting, its process id otherwise. When that fails, or
    // with shellOnly, the system's opener (xdg-open) is asked, but only for http:, https: and
    // mailto: addresses and for existing files and folders; anything else raises "Could not
    // execute file \"{0}\".". A non-empty workFolder becomes the process's current folder first
    // (for every thread, and it stays so). arguments may be null.
    static int32_t ExecuteFile(RString path, const RStringArray* arguments, const RString& workFolder,
                               bool wait, bool shellOnly);
    // Opens a web address, file or folder with the system's opener; never starts it as a
    // program. Every failure is dropped. An empty address does nothing.
    static void ExecuteWWW(const RString& address);
    // Opens "mailto: " + address (+ "?subject=" + subject when there is one) with the opener.
    // Every failure is dropped.
    static void ExecuteMail(const RString& address, const RString& subject);

    // ---- Through the file stream

    // The file's size in bytes, or -1 when it cannot be opened.
    static int64_t GetFileSize(const RString& path);
    // Copies one file in 65536-byte blocks; an existing destination is replaced whole only
    // once the copy is complete. With a linkRoot the destination is saved as RFileStream saves
    // with one: never through a link out of that folder.
    static void CopyFile(const RString& from, const RString& to, const RString& linkRoot = RString());
    // Copies a file, or a folder with everything in it. Raises when destination lies inside
    // source.
    static void CopyFileOrFolder(const RString& source, const RString& destination);
};
