#pragma once

// The file-system, environment and process services of the system, over POSIX. Paths are
// UTF-8 byte strings exactly as the system takes them (the framework converts with
// RString::ToUTF8). Every failing call records the system's error number as the calling
// thread's last file error (errno alone is not enough: string building in between may change it),
// which GetErrorText turns into a message.
//
// Nothing here keeps state beyond the thread's last error, the opener program and the reaper
// of started processes; every function may be called from any thread.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace RPlatform {

// ---- Errors

int GetLastFileError();
void SetLastFileError(int code);
// The system's text for an error number; empty when the system has none for it.
std::string GetErrorText(int code);

// ---- Paths

struct RPathInfo {
    bool exists = false;
    bool isFolder = false;
    bool isLink = false;  // only when not following links
};

// What is at path. With followLinks false a symbolic link is reported as itself (isLink, never
// isFolder). A missing path records its error.
RPathInfo QueryPath(const char* path, bool followLinks);

// The identity (device and inode) of what path names, following links; false when it cannot be
// read. Recursive listings use it to notice a link that leads back into its own tree.
bool GetFileIdentity(const char* path, uint64_t& device, uint64_t& inode);

bool MakeFolder(const char* path);
bool RemoveFolder(const char* path);
// Removes a file or a symbolic link (never a folder).
bool RemoveFile(const char* path);
// Renames without ever replacing an existing destination (EEXIST then). Fails with EXDEV when
// the two paths lie on different file systems.
bool RenameNoReplace(const char* from, const char* to);

// The process's current folder, or an empty text when it cannot be read (it was removed).
std::string GetCurrentFolder();
bool SetCurrentFolder(const char* path);

// Reads the names in one folder, in the system's order, without "." and "..".
class RFolderReader {
public:
    RFolderReader() = default;
    ~RFolderReader() { Close(); }
    RFolderReader(const RFolderReader&) = delete;
    RFolderReader& operator=(const RFolderReader&) = delete;

    bool Open(const char* path);
    bool IsOpen() const { return handle != nullptr; }
    // The next entry; false at the end (or on a read error, recorded). isFolder follows
    // symbolic links (a link to a folder is a folder; a broken link is not); isLink tells
    // whether the entry itself is a link.
    bool Next(std::string& name, bool& isFolder, bool& isLink);
    void Close();

private:
    void* handle = nullptr;  // DIR*
};

// ---- Files

// Opens an existing file with a C mode ("rb" or "r+b"), close-on-exec. A folder is refused
// (EISDIR), as the framework never reads a folder as a file, and so are named pipes and sockets
// (ENXIO), whose opening or reading could wait for ever.
FILE* OpenFile(const char* path, const char* mode);

// A whole-file save: the new contents go to a temporary file beside the target (or beside the
// file a symbolic link target points at), opened "w+b"; Commit makes it the target in one
// rename and then syncs the folder, so readers see the old file or the new one, never a part,
// and a power loss after Commit does not bring the old one back. Abandon removes the temporary
// file and leaves the target alone.
//
// A target whose mode has no write bit for its owner (chmod 444), or that the process may not
// write, is refused with EACCES: the rename would need only the folder's permission, but a
// write-protected file is the user's wish that it stays. The mode is read, not tried, so this
// holds for root too.
//
// The temporary file is named "." + the target's name + ".tmp" + the writer's process id + "-"
// + 8 random letters. Begin first removes those of the same target whose writer is no longer
// running (a save killed mid-way); the files of living processes stay. That sweep reads the
// target's folder only.
class RFileReplacement {
public:
    RFileReplacement() = default;
    ~RFileReplacement() { Abandon(); }
    RFileReplacement(const RFileReplacement&) = delete;
    RFileReplacement& operator=(const RFileReplacement&) = delete;

    // Creates the temporary file (mode of an existing target kept, else 0666 less the umask).
    // Returns the open handle, or null with the error recorded.
    //
    // Without linkRoot a symbolic link at target is followed wherever it leads and its target is
    // replaced (the link stays). With linkRoot (a folder), what the save replaces must lie inside
    // that folder once every link is resolved, the file's own and its folders': a link out of it
    // is refused (IsOutsideRoot, GetRefusedPath name where it led) and nothing outside changes. A
    // link whose target does not exist is replaced itself by the new file, as in the default.
    FILE* Begin(const char* target, const char* linkRoot = nullptr);
    // Flushes, syncs and closes the handle, then renames it over the target and syncs the
    // folder. False (error recorded, target untouched, temporary file removed) when any step up
    // to the rename fails; the folder's sync is best effort (some file systems cannot).
    bool Commit();
    // Closes the handle (when still open) and removes the temporary file.
    void Abandon();
    bool IsActive() const { return file != nullptr; }
    const std::string& GetTemporaryPath() const { return temporaryPath; }
    // After a Begin refused for leading outside linkRoot: true, and the resolved path it led to.
    bool IsOutsideRoot() const { return !refusedPath.empty(); }
    const std::string& GetRefusedPath() const { return refusedPath; }

private:
    FILE* file = nullptr;
    std::string temporaryPath;
    std::string finalPath;
    std::string refusedPath;
};

// Removes the temporary files that saves of target left behind when their writer died (see
// RFileReplacement); those of living processes stay. Reads target's folder only; every failure
// is ignored. Returns the number removed.
int RemoveStaleTemporaryFiles(const char* target);

// A file time in UTC, whole seconds.
struct RUtcTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct RFileTimes {
    RUtcTime creation;  // the birth time where the file system keeps one, else modification
    RUtcTime modification;
    RUtcTime access;
};

// The times of what path names (links followed); false with the error recorded.
bool GetFileTimes(const char* path, RFileTimes& times);

// 64-bit positioning; false (or -1) with the error recorded.
bool SeekFile(FILE* file, int64_t offset, int origin);
int64_t TellFile(FILE* file);
// Sets the length of the open file (after flushing it).
bool TruncateFile(FILE* file, int64_t length);

// ---- System folders

// The folders the XDG base and user-folder rules give. Every member is absolute or empty.
struct RXdgFolders {
    std::string home;
    std::string dataHome;        // XDG_DATA_HOME, default home/.local/share
    std::string configHome;      // XDG_CONFIG_HOME, default home/.config
    std::string systemData;      // first of XDG_DATA_DIRS, default /usr/local/share
    std::string desktop;         // XDG_DESKTOP_DIR, default home/Desktop
    std::string documents;       // XDG_DOCUMENTS_DIR, default home/Documents
    std::string downloads;       // XDG_DOWNLOAD_DIR, default home/Downloads
    std::string music;           // XDG_MUSIC_DIR, default home/Music
    std::string videos;          // XDG_VIDEOS_DIR, default home/Videos
    std::string pictures;        // XDG_PICTURES_DIR, default home/Pictures
    std::string programs;        // /opt
    std::string commonPrograms;  // /usr/local/lib
    std::string fonts;           // /usr/share/fonts
    std::string temp;            // TMPDIR, default /tmp
};

// Looks up an environment variable (empty optional when unset).
using REnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// Reads a whole small file; false when it cannot.
using RFileReader = std::function<bool(const std::string& path, std::string& contents)>;

// The XDG rules over the given environment. A user folder comes from its XDG_*_DIR variable,
// else from configHome/user-dirs.dirs ("$HOME/..." or absolute values), else its default;
// relative values are ignored as the XDG rules ask. The fixed system folders are put below
// systemPrefix ("" for the real ones). homeFallback is used when HOME is unset or relative.
RXdgFolders ResolveXdgFolders(const REnvironmentLookup& environment, const RFileReader& readFile,
                              const std::string& homeFallback, const std::string& systemPrefix);

// The folders of this process: the real environment, or, when the system-root override
// variable is set, every folder below that root (home <root>/home, temp <root>/tmp, fixed
// folders below <root>) with none of the process's XDG variables read.
RXdgFolders GetXdgFolders();

// ---- Processes

// Starts argv[0] (searched on PATH when it has no '/') with the argument vector, never through
// a shell. With wait, returns its exit code (128 + the signal number when a signal ended it);
// otherwise its process id, and a reaper thread collects it when it ends. -1 on failure with
// the error recorded (a program that cannot be found or run fails here, not in the child).
int64_t SpawnProgram(const std::vector<std::string>& argv, bool wait);

// The program that opens documents, folders and addresses ("xdg-open"). Tests replace it.
std::string GetOpenerProgram();
void SetOpenerProgram(const std::string& program);

}  // namespace RPlatform
