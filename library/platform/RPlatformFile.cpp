/*
 * Wraps Linux file, folder and process calls so that a failure comes back as a plain return value,
 * with the errno kept per thread for the caller to fetch. Saves go through RFileReplacement: Begin
 * settles which path may be replaced, clears leftovers and opens a temporary file beside it,
 * Commit syncs and renames it over the target, and Abandon drops it. Standard folders are worked
 * out by ResolveXdgFolders from an environment lookup and a file reader passed in, which lets
 * GetXdgFolders run the same rules on the real system or below a substitute root. Programs are
 * spawned with reset signal handling and are either waited for or handed to a detached thread that
 * collects them. The opener's name is process-wide state behind a mutex.
 */
#include "platform/RPlatformFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "platform/RSystemRoot.h"

extern char** environ;

namespace RPlatform {

namespace {

// The error code of this thread's latest failure. Successful calls do not reset it, so it is
// meaningful only right after a call has reported failure on the same thread.
thread_local int lastFileError = 0;

// Copies errno and returns false, so that a wrapper can end in "call == 0 || Fail()". It has to
// run before any other library call that might change errno, which is why cleanup such as close or
// unlink comes after it.
bool Fail()
{
    lastFileError = errno;
    return false;
}

}  // namespace

int GetLastFileError()
{
    return lastFileError;
}

void SetLastFileError(int code)
{
    lastFileError = code;
}

std::string GetErrorText(int code)
{
    // strerrorname_np knows exactly the codes the system has a text for; strerror_r would
    // answer "Unknown error N" for the others.
    if (::strerrorname_np(code) == nullptr)
        return std::string();
    char buffer[256];
    // This is the GNU form of strerror_r: it returns the text and may leave buffer untouched, so
    // the result has to be taken from the pointer and not from the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof(buffer));
    return text != nullptr ? std::string(text) : std::string();
}

// ---- Paths

RPathInfo QueryPath(const char* path, bool followLinks)
{
    RPathInfo info;
    struct stat status;
    // With followLinks a link is judged by what it points at, so isLink stays false and a link to
    // nothing counts as not existing. Without it the link itself is described, and isFolder is
    // false even for a link to a folder.
    const int result = followLinks ? ::stat(path, &status) : ::lstat(path, &status);
    if (result != 0) {
        Fail();
        return info;
    }
    info.exists = true;
    info.isLink = S_ISLNK(status.st_mode);
    info.isFolder = S_ISDIR(status.st_mode);
    return info;
}

// Device and inode together identify a file, so two paths with equal pairs lead to the same one,
// through links too. The outputs are left unchanged on failure.
bool GetFileIdentity(const char* path, uint64_t& device, uint64_t& inode)
{
    struct stat status;
    if (::stat(path, &status) != 0)
        return Fail();
    device = static_cast<uint64_t>(status.st_dev);
    inode = static_cast<uint64_t>(status.st_ino);
    return true;
}

// Creates one level only: a missing parent fails with ENOENT and an existing entry with EEXIST.
// The umask is taken off the 0777.
bool MakeFolder(const char* path)
{
    return ::mkdir(path, 0777) == 0 || Fail();
}

bool RemoveFolder(const char* path)
{
    return ::rmdir(path) == 0 || Fail();
}

// Given a symbolic link, unlink removes the link and leaves its target alone.
bool RemoveFile(const char* path)
{
    return ::unlink(path) == 0 || Fail();
}

bool RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // These codes can mean that the kernel or file system lacks the flag. Others, such as EEXIST
    // for a taken name, are final answers and must not reach the fallback, whose plain rename
    // would replace the target.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Fail();
    // A file system without the no-replace flag: test, then rename. The gap between the two is
    // accepted there; the flag closes it everywhere else.
    struct stat status;
    // lstat makes a link to nothing count as a taken name as well; stat would report it missing
    // and the rename would then overwrite the link.
    if (::lstat(to, &status) == 0) {
        errno = EEXIST;
        return Fail();
    }
    return ::rename(from, to) == 0 || Fail();
}

std::string GetCurrentFolder()
{
    // getcwd reports ERANGE when the buffer is too small, so the size doubles from 512 to 1024,
    // 2048 and so on until the path fits. Any other error ends the loop with an empty string.
    std::string buffer(512, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            Fail();
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentFolder(const char* path)
{
    return ::chdir(path) == 0 || Fail();
}

// Closes a listing still open from an earlier call first, so one reader can be used for several
// folders in turn without leaking a handle.
bool RFolderReader::Open(const char* path)
{
    Close();
    handle = ::opendir(path);
    return handle != nullptr || Fail();
}

// Delivers one entry per call in the order the system gives them, unsorted. False means the end,
// an error or a reader that is not open, and the outputs then hold nothing new.
bool RFolderReader::Next(std::string& name, bool& isFolder, bool& isLink)
{
    DIR* folder = static_cast<DIR*>(handle);
    if (folder == nullptr)
        return false;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It must be zeroed before each call, or an old code would make a normal end look like a
        // failure.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0)
                Fail();
            return false;
        }
        const char* entryName = entry->d_name;
        if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0)))
            continue;
        name.assign(entryName);
        isLink = entry->d_type == DT_LNK;
        if (entry->d_type == DT_DIR)
            isFolder = true;
        else if (entry->d_type == DT_REG)
            isFolder = false;
        else {
            // Links, and file systems that do not fill in the type: ask the system, following
            // links so that a link to a folder lists as a folder.
            struct stat status;
            // A link to a folder thus gives isFolder and isLink both true, and a link to nothing
            // gives isFolder false with isLink true. A recursive walk has to look at isLink if it
            // is not to follow links.
            isFolder = ::fstatat(::dirfd(folder), entryName, &status, 0) == 0 && S_ISDIR(status.st_mode);
            if (entry->d_type == DT_UNKNOWN) {
                // The call above followed links and so cannot reveal one; with the type unknown a
                // second look at the entry itself is needed.
                struct stat linkStatus;
                isLink = ::fstatat(::dirfd(folder), entryName, &linkStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISLNK(linkStatus.st_mode);
            }
        }
        return true;
    }
}

void RFolderReader::Close()
{
    if (handle != nullptr)
        ::closedir(static_cast<DIR*>(handle));
    handle = nullptr;
}

// ---- Files

FILE* OpenFile(const char* path, const char* mode)
{
    // Only a '+' in mode matters: it selects reading and writing, and anything else opens for
    // reading. The file must exist already, as nothing here creates or truncates one.
    const bool update = std::string(mode).find('+') != std::string::npos;
    // Opened without blocking first: opening a named pipe would otherwise wait for a writer and
    // hang the caller (a listing that asks for sizes, say).
    const int descriptor = ::open(path, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        Fail();
        return nullptr;
    }
    struct stat status;
    int refusal = 0;
    if (::fstat(descriptor, &status) != 0)
        refusal = errno;
    else if (S_ISDIR(status.st_mode))
        refusal = EISDIR;  // the framework never reads a folder as a file
    else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        refusal = ENXIO;
    // O_NONBLOCK was wanted for the open alone. It is cleared before the stream is made so that
    // later reads wait for data instead of failing with EAGAIN.
    if (refusal == 0 && ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = errno;
    // From a successful fdopen on, the stream owns the descriptor and fclose closes it. Only when
    // no stream was made does the branch below close it by hand.
    FILE* file = refusal == 0 ? ::fdopen(descriptor, update ? "r+b" : "rb") : nullptr;
    if (file == nullptr) {
        if (refusal == 0)
            refusal = errno;
        ::close(descriptor);
        // close may have changed errno, so the reason kept in refusal is put back before Fail
        // records it.
        errno = refusal;
        Fail();
        return nullptr;
    }
    return file;
}

namespace {

// "." + name + ".tmp": the part of a temporary file's name that names its target. Long names are
// shortened so that the whole temporary name stays within the name limit.
std::string TemporaryPrefix(const std::string& name)
{
    // The longest result is 1 + 200 + 4 = 205 bytes. With a writer id of up to 10 digits, a '-'
    // and 8 random characters it comes to 224, under the usual limit of 255.
    return "." + name.substr(0, 200) + ".tmp";
}

// The folder part of a path with its closing '/', or empty for a bare name.
std::string FolderPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The counterpart of FolderPart: "/a/b.txt" splits into "/a/" and "b.txt", and joining the two
// gives the path back. A bare name is returned whole.
std::string NamePart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when text is exactly count ASCII letters or digits. A shorter string fails at its
// terminating zero, which is neither, so nothing beyond the end is read.
bool AllLetters(const char* text, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z') ||
              (text[i] >= '0' && text[i] <= '9')))
            return false;
    return text[count] == 0;
}

// Whether a resolved path is root or lies below it (root resolved too).
bool LiesInside(const std::string& path, const std::string& root)
{
    if (root == "/")
        return true;
    // The character after the matching prefix must end a path component. For root "/data", the
    // path "/data/x" passes and "/database" does not, although both start with the same five
    // characters.
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Returns the absolute path with links and dot parts resolved, or an empty string when that fails.
// Begin reads errno after an empty result, so the failing path must leave realpath's code in
// place.
std::string Resolved(const char* path)
{
    std::string text;
    if (char* resolved = ::realpath(path, nullptr)) {
        text = resolved;
        std::free(resolved);
    }
    return text;
}

// A temporary file of an earlier version carries no writer id; one that old is no save in
// progress (a save is one write and one rename).
constexpr time_t kUnmarkedTemporaryAge = 24 * 60 * 60;

}  // namespace

// Deletes temporary files that earlier saves of this target left behind and returns how many went.
// It accepts two name endings after the prefix: writer id, '-' and 8 characters, or just 8
// characters. Names of another shape are left alone. Failures are not reported, since a save can
// go on without the cleanup.
int RemoveStaleTemporaryFiles(const char* target)
{
    const std::string path(target);
    const std::string folder = FolderPart(path);
    const std::string prefix = TemporaryPrefix(NamePart(path));
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return 0;
    // Restored at the end, so that the probing with kill, fstatat and unlinkat does not leak its
    // error codes to the caller.
    const int saved = errno;
    const pid_t self = ::getpid();
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (::strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const char* rest = name + prefix.size();
        size_t digits = 0;
        int64_t writer = 0;
        // An ending such as "12345678" also starts with digits, but no '-' follows them, so it
        // falls through to the age test below instead of being taken for a writer id.
        while (rest[digits] >= '0' && rest[digits] <= '9' && digits < 10)
            writer = writer * 10 + (rest[digits++] - '0');
        bool stale = false;
        if (digits > 0 && rest[digits] == '-' && AllLetters(rest + digits + 1, 8)) {
            // A process that may not be signalled (EPERM) is alive all the same.
            stale =
                writer > 1 && writer != self && ::kill(static_cast<pid_t>(writer), 0) != 0 && errno == ESRCH;
        } else if (AllLetters(rest, 8)) {
            struct stat status;
            stale = ::fstatat(::dirfd(listing), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(status.st_mode) && now - status.st_mtime > kUnmarkedTemporaryAge;
        }
        if (stale && ::unlinkat(::dirfd(listing), name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    errno = saved;
    return removed;
}

// Returns a stream to write the new contents to, while the target stays as it is until Commit. The
// stream belongs to this object, so the caller must not close it. Null means failure with the
// error recorded; refusedPath is filled only when the resolved target lies outside linkRoot.
FILE* RFileReplacement::Begin(const char* target, const char* linkRoot)
{
    // Beginning again discards a save that was not committed, including its temporary file.
    Abandon();
    finalPath = target;
    refusedPath.clear();

    if (linkRoot != nullptr) {
        // Everything resolved, the file's own link and its folders' links: the save may replace
        // only what lies inside the root. A missing file (or a link to nothing) is created where
        // its resolved folder says.
        const std::string root = Resolved(linkRoot);
        if (root.empty()) {
            Fail();
            return nullptr;
        }
        std::string resolved = Resolved(target);
        if (resolved.empty()) {
            // ENOENT alone leads to creating a file. Other errors, such as a loop of links or a
            // folder that may not be searched, leave the location unknown, so the save stops.
            if (errno != ENOENT) {
                Fail();
                return nullptr;
            }
            const std::string folder = FolderPart(finalPath);
            const std::string resolvedFolder = Resolved(folder.empty() ? "." : folder.c_str());
            if (resolvedFolder.empty()) {
                Fail();
                return nullptr;
            }
            resolved = resolvedFolder + (resolvedFolder == "/" ? "" : "/") + NamePart(finalPath);
        }
        if (!LiesInside(resolved, root)) {
            refusedPath = resolved;
            // Set by hand because no system call failed here; Fail copies whatever errno holds.
            errno = EACCES;
            Fail();
            return nullptr;
        }
        // From here on the resolved path is used, so the temporary file lies in the real folder
        // and the final rename does not replace a link.
        finalPath = resolved;
    } else {
        // Saving through a symbolic link replaces the file it points at and keeps the link.
        struct stat linkStatus;
        if (::lstat(target, &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
            const std::string resolved = Resolved(target);
            // A link that cannot be resolved, such as one to nothing, leaves finalPath at the link
            // itself, and the rename then replaces the link.
            if (!resolved.empty())
                finalPath = resolved;
        }
    }
    struct stat targetStatus;
    const bool targetExists = ::stat(finalPath.c_str(), &targetStatus) == 0;
    if (targetExists && S_ISDIR(targetStatus.st_mode)) {
        errno = EISDIR;
        Fail();
        return nullptr;
    }
    // A rename asks for write permission on the folder only, so it would replace a read-only file
    // without complaint. The mode bit is tested as well because the access check passes for root
    // whatever the mode. AT_EACCESS asks for the effective user, the one the file operations run
    // as.
    if (targetExists && ((targetStatus.st_mode & S_IWUSR) == 0 ||
                         (::faccessat(AT_FDCWD, finalPath.c_str(), W_OK, AT_EACCESS) != 0 &&
                          (errno == EACCES || errno == EPERM)))) {
        errno = EACCES;
        Fail();
        return nullptr;
    }

    // Must follow the choice of finalPath, as leftovers lie beside the resolved file and carry its
    // name.
    RemoveStaleTemporaryFiles(finalPath.c_str());

    // A dot name keeps a temporary file out of every listing; the writer's id lets the next save
    // tell a file left by a dead process from one still being written.
    const std::string stem = FolderPart(finalPath) + TemporaryPrefix(NamePart(finalPath)) +
                             std::to_string(static_cast<long long>(::getpid())) + "-";
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::minstd_rand random(device());
    int descriptor = -1;
    // O_EXCL makes the open fail if the name exists, so a file of another save is never taken
    // over. Only that clash is worth a new suffix; any other error would repeat and ends the loop
    // at once.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 8; ++i)
            suffix += kLetters[random() % (sizeof(kLetters) - 1)];
        temporaryPath = stem + suffix;
        descriptor = ::open(temporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0) {
        Fail();
        temporaryPath.clear();
        return nullptr;
    }
    // The rename brings in a new inode, so the old file's permission bits are copied to it. fchmod
    // is not subject to the umask, unlike the mode given to open.
    if (targetExists)
        ::fchmod(descriptor, targetStatus.st_mode & 07777);
    file = ::fdopen(descriptor, "w+b");
    if (file == nullptr) {
        Fail();
        ::close(descriptor);
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
        return nullptr;
    }
    return file;
}

// Puts the written file in the target's place and reports whether that worked. Each step runs only
// if the ones before succeeded, apart from fclose, and on failure the old target remains. With no
// stream open it returns true, so a failed Begin has to be noticed from its null result.
bool RFileReplacement::Commit()
{
    if (file == nullptr)
        return true;
    bool ok = ::fflush(file) == 0 || Fail();
    // The contents must be on disk before the rename; otherwise a power loss could leave the new
    // name pointing at an empty or partial file. fflush comes first because fsync knows nothing of
    // bytes still in the stream's buffer.
    ok = ok && (::fsync(::fileno(file)) == 0 || Fail());
    // Closed even after an earlier failure, so the stream and its descriptor are released on every
    // path.
    const int closed = ::fclose(file);
    file = nullptr;
    ok = ok && (closed == 0 || Fail());
    // Both names are in the same folder and so normally on one file system, where rename replaces
    // in one step: a reader sees the old file or the new one, not a mixture.
    ok = ok && (::rename(temporaryPath.c_str(), finalPath.c_str()) == 0 || Fail());
    if (!ok) {
        const int error = lastFileError;
        ::unlink(temporaryPath.c_str());
        lastFileError = error;
    } else {
        // The rename lives in the folder: without its sync a power loss may bring the old file
        // back. The new file is in place by now, so a folder that cannot be synced (some file
        // systems refuse) fails nothing.
        const std::string folder = FolderPart(finalPath);
        const int folderDescriptor =
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderDescriptor >= 0) {
            ::fsync(folderDescriptor);
            ::close(folderDescriptor);
        }
    }
    temporaryPath.clear();
    return ok;
}

// Does nothing after a Commit or when nothing was begun, because both members are cleared there.
// It may therefore be called at any time.
void RFileReplacement::Abandon()
{
    if (file != nullptr) {
        ::fclose(file);
        file = nullptr;
    }
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
}

namespace {

// Splits seconds since the epoch into UTC fields. struct tm counts years from 1900 and months from
// 0, so 0 seconds arrives as year 70, month 0 and becomes 1970, month 1. A value gmtime_r cannot
// represent gives a default RUtcTime.
RUtcTime ToUtc(int64_t secondsSinceEpoch)
{
    const time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    struct tm broken;
    RUtcTime time;
    if (::gmtime_r(&seconds, &broken) == nullptr)
        return time;
    time.year = broken.tm_year + 1900;
    time.month = broken.tm_mon + 1;
    time.day = broken.tm_mday;
    time.hour = broken.tm_hour;
    time.minute = broken.tm_min;
    time.second = broken.tm_sec;
    return time;
}

}  // namespace

bool GetFileTimes(const char* path, RFileTimes& times)
{
    struct statx status;
    if (::statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return Fail();
    times.modification = ToUtc(status.stx_mtime.tv_sec);
    times.access = ToUtc(status.stx_atime.tv_sec);
    // Not every file system records a birth time, and stx_mask tells whether the field was filled
    // in. Without it the modification time stands in.
    times.creation =
        (status.stx_mask & STATX_BTIME) != 0 ? ToUtc(status.stx_btime.tv_sec) : times.modification;
    return true;
}

bool SeekFile(FILE* file, int64_t offset, int origin)
{
    return ::fseeko(file, static_cast<off_t>(offset), origin) == 0 || Fail();
}

// Returns -1 on failure, with the error recorded.
int64_t TellFile(FILE* file)
{
    const off_t position = ::ftello(file);
    if (position < 0)
        Fail();
    return static_cast<int64_t>(position);
}

bool TruncateFile(FILE* file, int64_t length)
{
    // Bytes still buffered in the stream would otherwise be written after the cut and could
    // lengthen the file again. The stream's position is not moved by the truncation.
    if (::fflush(file) != 0)
        return Fail();
    return ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0 || Fail();
}

// ---- System folders

namespace {

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

// The value of one XDG_*_DIR line of user-dirs.dirs: "$HOME/..." or an absolute path in double
// quotes, with backslash escapes. Anything else is ignored.
std::optional<std::string> FindUserDirsValue(const std::string& contents, const std::string& key,
                                             const std::string& home)
{
    std::istringstream lines(contents);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == '#')
            continue;
        if (line.compare(p, key.size(), key) != 0)
            continue;
        // The key must be followed directly by '=', so a longer key that merely starts with this
        // one is skipped, and so is a line with spaces around the sign.
        p += key.size();
        if (p >= line.size() || line[p] != '=')
            continue;
        ++p;
        if (p >= line.size() || line[p] != '"')
            continue;
        ++p;
        std::string value;
        bool closed = false;
        for (; p < line.size(); ++p) {
            if (line[p] == '\\' && p + 1 < line.size())
                value += line[++p];
            else if (line[p] == '"') {
                closed = true;
                break;
            } else
                value += line[p];
        }
        if (!closed)
            continue;
        // Only a leading $HOME that is a whole component is replaced: with home "/home/u",
        // "$HOME/Tunes" becomes "/home/u/Tunes", while "$HOMES/x" stays as it is and then fails
        // the absolute test.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty())
                continue;
            value = home + value.substr(5);
        }
        if (IsAbsolute(value))
            found = value;  // the last valid line wins, as when the file is sourced
    }
    return found;
}

// The size test keeps "/" itself, so "/a//" becomes "/a" and "/" stays "/". An empty path stays
// empty.
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

// Takes its environment and file access as arguments and touches the system in no other way.
// Relative values in variables are ignored as if unset. systemPrefix goes before the built-in
// system paths only, not before paths taken from variables.
RXdgFolders ResolveXdgFolders(const REnvironmentLookup& environment, const RFileReader& readFile,
                              const std::string& homeFallback, const std::string& systemPrefix)
{
    auto absoluteVariable = [&](const char* name) -> std::optional<std::string> {
        std::optional<std::string> value = environment(name);
        if (value && IsAbsolute(*value))
            return WithoutTrailingSlash(*value);
        return std::nullopt;
    };
    // Below an unknown folder nothing is known either.
    auto below = [](const std::string& folder, const char* name) {
        if (folder.empty())
            return std::string();
        return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
    };

    RXdgFolders folders;
    // Has to be settled first, because the data, configuration and user folders below fall back to
    // places under it.
    folders.home = absoluteVariable("HOME").value_or(WithoutTrailingSlash(homeFallback));
    folders.dataHome = absoluteVariable("XDG_DATA_HOME").value_or(below(folders.home, ".local/share"));
    folders.configHome = absoluteVariable("XDG_CONFIG_HOME").value_or(below(folders.home, ".config"));

    folders.systemData = systemPrefix + "/usr/local/share";
    if (std::optional<std::string> dataDirs = environment("XDG_DATA_DIRS")) {
        // The first absolute entry of the list.
        std::istringstream entries(*dataDirs);
        std::string entry;
        // For "share::/usr/share/:/opt/share" the relative and the empty entry are passed over and
        // "/usr/share" is taken. With no absolute entry the default above stands.
        while (std::getline(entries, entry, ':'))
            if (IsAbsolute(entry)) {
                folders.systemData = WithoutTrailingSlash(entry);
                break;
            }
    }

    std::string userDirs;
    const bool haveUserDirs =
        !folders.configHome.empty() && readFile(below(folders.configHome, "user-dirs.dirs"), userDirs);
    // Tries the variable, then user-dirs.dirs, then the default name below home. With home unknown
    // the last step gives an empty string, which callers have to expect.
    auto userFolder = [&](const char* key, const char* defaultName) {
        if (std::optional<std::string> value = absoluteVariable(key))
            return *value;
        if (haveUserDirs)
            if (std::optional<std::string> value = FindUserDirsValue(userDirs, key, folders.home))
                return WithoutTrailingSlash(*value);
        return below(folders.home, defaultName);
    };
    folders.desktop = userFolder("XDG_DESKTOP_DIR", "Desktop");
    folders.documents = userFolder("XDG_DOCUMENTS_DIR", "Documents");
    folders.downloads = userFolder("XDG_DOWNLOAD_DIR", "Downloads");
    folders.music = userFolder("XDG_MUSIC_DIR", "Music");
    folders.videos = userFolder("XDG_VIDEOS_DIR", "Videos");
    folders.pictures = userFolder("XDG_PICTURES_DIR", "Pictures");

    folders.programs = systemPrefix + "/opt";
    folders.commonPrograms = systemPrefix + "/usr/local/lib";
    folders.fonts = systemPrefix + "/usr/share/fonts";
    folders.temp = absoluteVariable("TMPDIR").value_or(systemPrefix + "/tmp");
    return folders;
}

RXdgFolders GetXdgFolders()
{
    auto readFile = [](const std::string& path, std::string& contents) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        contents = bytes.str();
        return true;
    };

    if (std::optional<std::string> root = GetSystemRootOverride()) {
        // A root of "/" becomes an empty prefix, since the paths appended to it bring their own
        // leading slash and would otherwise start with two.
        const std::string prefix = WithoutTrailingSlash(*root) == "/" ? "" : WithoutTrailingSlash(*root);
        const std::string home = prefix + "/home";
        // Answers for HOME alone, so the real user's XDG variables and TMPDIR cannot lead out of
        // the substitute root.
        auto environment = [&](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "HOME")
                return home;
            return std::nullopt;
        };
        return ResolveXdgFolders(environment, readFile, home, prefix);
    }

    auto environment = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // A variable set to an empty string is treated as unset.
        if (value == nullptr || *value == 0)
            return std::nullopt;
        return std::string(value);
    };
    std::string homeFallback;
    {
        struct passwd record;
        struct passwd* found = nullptr;
        // getpwuid_r places the strings of the record in this buffer, so pw_dir must be copied
        // before the block ends.
        std::string buffer(16384, '\0');
        if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir != nullptr)
            homeFallback = found->pw_dir;
    }
    return ResolveXdgFolders(environment, readFile, homeFallback, "");
}

// ---- Processes

namespace {

// Guards openerProgram, which any thread may read or set; the getter returns a copy, so no
// reference outlives the lock.
std::mutex openerMutex;
std::string openerProgram = "xdg-open";

// Collects a child that nobody waits for, so that it does not stay a zombie.
void* ReapChild(void* argument)
{
    const pid_t child = static_cast<pid_t>(reinterpret_cast<intptr_t>(argument));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Runs ReapChild on a detached thread, which needs no join and frees itself once the child ends.
// The thread lives as long as the child, so its stack is kept to 64 KiB.
void StartReaper(pid_t child)
{
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    ::pthread_create(&thread, &attributes, ReapChild, reinterpret_cast<void*>(static_cast<intptr_t>(child)));
    ::pthread_attr_destroy(&attributes);
}

}  // namespace

// With wait set it blocks and returns the exit code, or 128 plus the signal number for a child
// killed by a signal, so signal 9 gives 137. Without it the process id is returned at once. -1
// means failure in both cases.
int64_t SpawnProgram(const std::vector<std::string>& argv, bool wait)
{
    if (argv.empty() || argv[0].empty()) {
        errno = ENOENT;
        Fail();
        return -1;
    }
    std::vector<char*> vector;
    vector.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        vector.push_back(const_cast<char*>(argument.c_str()));
    // The list must end in null. Its pointers refer to the strings in argv, which stay alive until
    // the spawn has returned.
    vector.push_back(nullptr);

    // The child starts with default signal handling, whatever the host has installed.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::sigaddset(&defaults, SIGCHLD);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    // An empty mask unblocks all signals in the child, which would otherwise inherit those blocked
    // on the calling thread.
    sigset_t empty;
    ::sigemptyset(&empty);
    ::posix_spawnattr_setsigmask(&attributes, &empty);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    const int error = ::posix_spawnp(&child, vector[0], nullptr, &attributes, vector.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        // posix_spawnp returns its error code and need not set errno, so the code is stored
        // directly and not through Fail.
        lastFileError = error;
        return -1;
    }
    if (!wait) {
        // The reaper now owns the wait for this child. A second waitpid on the returned id would
        // compete with it for the exit status.
        StartReaper(child);
        return child;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return Fail(), -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

std::string GetOpenerProgram()
{
    std::lock_guard<std::mutex> hold(openerMutex);
    return openerProgram;
}

void SetOpenerProgram(const std::string& program)
{
    std::lock_guard<std::mutex> hold(openerMutex);
    openerProgram = program;
}

}  // namespace RPlatform
