// The file-system operations of RFile other than the path form (core/RFile.cpp) and those that
// work through the file stream (io/RFileStream.cpp).

#include <errno.h>

#include <vector>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RStringArray.h"
#include "core/RStringCompare.h"
#include "core/RStringSplit.h"
#include "core/RSystemPath.h"
#include "io/RDateTime.h"
#include "io/RFileFinder.h"
#include "platform/RPlatformFile.h"

namespace {

// Matches a two-character form such as "C:" but not "C:/". IsFile answers false for it and
// DirectoryExists true, both without asking the system.
bool IsBareDrive(const RString& path)
{
    return path.GetLength() == 2 && path.CharAt(1) == u':';
}

// A path without a system form yields a default RPathInfo and not an error. Existence tests follow
// links; WalkTree does not, so that it sees the link itself.
RPlatform::RPathInfo Query(const RString& path, bool followLinks)
{
    std::string systemPath;
    if (!ToSystemPath(path, systemPath))
        return RPlatform::RPathInfo();
    return RPlatform::QueryPath(systemPath.c_str(), followLinks);
}

// An entry that also keeps whether the item is a symbolic link.
struct RLinkAwareEntry : RFileFinderEntry {
    // Replaces the base handling, so the folder flag has to be set here as well; WalkTree reads
    // both flags to decide whether to descend.
    void SetEntryAttributes(const RFileFindRecord& record) override
    {
        isFolder = record.isFolder;
        isLink = record.isLink;
    }
    bool isLink = false;
};

}  // namespace

// ---- Path-name parts

RString RFile::GetParentPath(const RString& path)
{
    // A backslash anywhere takes priority over slashes: for a\b/c the parent is "a", although a
    // slash comes later. GetFileName splits at the same place, so the two results fit together.
    int32_t separator = path.FindLastNoCase("\\");
    if (separator < 0)
        separator = path.FindLastChar(u'/');
    if (separator < 0)
        return RString();
    // The root itself is the parent of what lies directly below it.
    if (separator == 0 && path.CharAt(0) == u'/' && path.GetLength() > 1)
        return RString::Literal("/");
    // "/a/b" gives "/a". For "/" alone the separator is at 0 and the length is 1, so the result is
    // empty, and a climb through parents comes to an end.
    return path.Left(separator);
}

RString RFile::GetFileName(const RString& path)
{
    int32_t separator = path.FindLastNoCase("\\");
    if (separator < 0)
        separator = path.FindLastChar(u'/');
    if (separator < 0)
        return path;
    // A path that ends in its separator, such as "/a/b/", has nothing after it and gives an empty
    // name.
    return path.Mid(separator + 1, path.GetLength() - separator - 1);
}

RString RFile::GetFileExtension(const RString& path)
{
    // Searching the name alone keeps a dot in a folder out of it: "dir.d/file" has no extension.
    // "a.tar.gz" gives "gz", and ".profile" gives "profile" because a leading dot counts too.
    const RString name = GetFileName(path);
    const int32_t dot = name.FindLastChar(u'.');
    if (dot < 0)
        return RString();
    return name.Mid(dot + 1, name.GetLength() - dot - 1);
}

// Drops the leading parts both paths share, goes up once for each base part left over, then
// appends the rest of the path. For "a/b/c" against "a/d/e" one part is shared, so the result is
// "../../b/c".
RString RFile::MakeRelativePath(const RString& path, const RString& base)
{
    // Tested before the empty base, so two equal paths give an empty result, which GetFileList
    // then uses as an empty prefix.
    if (CompareFolded(path, base) == 0)
        return RString();
    if (base.IsEmpty())
        return path;
    RStringArray pathParts;
    RStringArray baseParts;
    SplitString(path, u'/', pathParts, RString());
    SplitString(base, u'/', baseParts, RString());
    const int32_t limit =
        pathParts.GetCount() < baseParts.GetCount() ? pathParts.GetCount() : baseParts.GetCount();
    int32_t common = 0;
    while (common < limit && CompareFolded(pathParts[common], baseParts[common]) == 0)
        ++common;
    // Without a shared first part there is no route from one to the other, so the path is returned
    // unchanged.
    if (common == 0)
        return path;
    RString result;
    for (int32_t i = common; i < baseParts.GetCount(); ++i)
        result = CombinePath(result, RString::Literal(".."));
    for (int32_t i = common; i < pathParts.GetCount(); ++i)
        result = CombinePath(result, pathParts[i]);
    return result;
}

// ---- Existence tests

bool RFile::IsFile(const RString& path)
{
    if (path.IsEmpty() || IsBareDrive(path))
        return false;
    const RPlatform::RPathInfo info = Query(path, true);
    // Whatever exists and is not a folder counts as a file, and a link is judged by what it leads
    // to.
    return info.exists && !info.isFolder;
}

bool RFile::DirectoryExists(const RString& path)
{
    // The empty path and a bare drive count as existing folders. CreateDirectory depends on this:
    // for both it returns without trying to create anything.
    if (path.IsEmpty() || IsBareDrive(path))
        return true;
    return Query(path, true).isFolder;
}

bool RFile::DirectoryExistsOnReadyDrive(const RString& path)
{
    if (path.IsEmpty())
        return true;
    // Drive-form paths name drives that do not exist here.
    if (path.GetLength() >= 2 && path.CharAt(1) == u':') {
        // The answer is given without a system query, so the error is set by hand for a caller
        // that reports it. A bare "C:" is false here but true in DirectoryExists.
        RPlatform::SetLastFileError(ENOENT);
        return false;
    }
    return Query(path, true).isFolder;
}

bool RFile::TestDotEntryAttributes(const RString& folder, const RString& name)
{
    // Works on the text alone. An empty folder or a single character other than "/" gives false
    // whatever the name is.
    if (folder.GetLength() < 2 && !(folder.GetLength() == 1 && folder.CharAt(0) == u'/'))
        return false;
    return name.IsEmpty() || name.CharAt(0) == u'.';
}

// ---- File information

namespace {

void SetTime(RDateTime* out, const RPlatform::RUtcTime& time)
{
    // A null pointer marks a time the caller does not want.
    if (out == nullptr)
        return;
    *out = RDateTime(static_cast<int16_t>(time.year), static_cast<int8_t>(time.month),
                     static_cast<int8_t>(time.day), static_cast<int8_t>(time.hour),
                     static_cast<int8_t>(time.minute), static_cast<int8_t>(time.second), 0);
}

}  // namespace

void RFile::GetFileTimes(const RString& path, RDateTime* creation, RDateTime* modification, RDateTime* access)
{
    std::string systemPath;
    RPlatform::RFileTimes times;
    // The three outputs are filled after this check, so on failure they keep their old values.
    if (!ToSystemPath(path, systemPath) || !RPlatform::GetFileTimes(systemPath.c_str(), times))
        ThrowFileError("Cannot retrieve file time of  \"{0}\".", path);
    SetTime(creation, times.creation);
    SetTime(modification, times.modification);
    SetTime(access, times.access);
}

// ---- Changes

void RFile::DeleteFile(const RString& path)
{
    std::string systemPath;
    // The system call is attempted only when the path converts, and either failure ends in the
    // same exception.
    if (!ToSystemPath(path, systemPath) || !RPlatform::RemoveFile(systemPath.c_str()))
        ThrowFileError("Could not delete file \"{0}\".", path);
}

void RFile::CreateDirectory(const RString& path)
{
    if (DirectoryExists(path))
        return;
    std::string systemPath;
    if (!ToSystemPath(path, systemPath) || !RPlatform::MakeFolder(systemPath.c_str()))
        ThrowFileError("Could not create path \"{0}\".", path);
}

void RFile::RemoveDirectory(const RString& path)
{
    std::string systemPath;
    if (!ToSystemPath(path, systemPath) || !RPlatform::RemoveFolder(systemPath.c_str()))
        ThrowFileError("Could not remove directory \"{0}\".", path);
}

// Tries a plain rename that does not replace an existing target, and falls back to copy and delete
// when the two names lie on different file systems.
void RFile::RenameFile(const RString& from, const RString& to)
{
    if (CompareUnaccented(from, to) == 0)
        return;
    std::string systemFrom;
    std::string systemTo;
    if (!ToSystemPath(from, systemFrom) || !ToSystemPath(to, systemTo))
        ThrowFileError("Could not rename file \"{0}\" to \"{1}\".", from, to);
    if (RPlatform::RenameNoReplace(systemFrom.c_str(), systemTo.c_str()))
        return;
    // The fallback needs all three: the cross-device error, a source that is a file, and a free
    // target name. A folder is therefore not moved between file systems but raises the error.
    if (RPlatform::GetLastFileError() != EXDEV || !IsFile(from) || FileExists(to)) {
        // When the target name is taken, "already exists" explains the refusal better than the
        // cross-device error, so it takes its place in the message.
        if (RPlatform::GetLastFileError() == EXDEV && FileExists(to))
            RPlatform::SetLastFileError(EEXIST);
        ThrowFileError("Could not rename file \"{0}\" to \"{1}\".", from, to);
    }
    // Another file system: a file moves as a complete copy, then the original goes.
    CopyFile(from, to);
    // Reached only after CopyFile has closed and committed the target, as a failure there raises.
    // The original thus outlives a failed copy; if the deletion fails, both files exist.
    DeleteFile(from);
}

// Visits the contents of a folder before the folder itself, so that a deleting visitor finds each
// folder already emptied.
void RFile::WalkTree(const RString& path, WalkVisit visit, void* userData, bool keepTop)
{
    if (path.IsEmpty())
        return;
    // Not following links: a link to a folder is visited as a file, so a walk that deletes
    // removes the link and never what lies behind it.
    const RPlatform::RPathInfo info = Query(path, false);
    if (!info.isFolder) {
        // A path that does not exist also arrives here and is passed on as a file, leaving it to
        // the visitor to report the problem.
        visit(path, userData, false);
        return;
    }
    RFileFinder finder(path, true, true, nullptr, true);
    RLinkAwareEntry entry;
    while (finder.Next(entry)) {
        const RString itemPath = CombinePath(path, entry.name);
        // The recursive call passes false for keepTop, so the request to keep a folder applies to
        // the outermost one and not to those below it.
        if (entry.isFolder && !entry.isLink)
            WalkTree(itemPath, visit, userData, false);
        else
            visit(itemPath, userData, false);
    }
    if (!keepTop)
        visit(path, userData, true);
}

// Both visitor calls raise on failure and WalkTree catches nothing, so the first item that cannot
// be removed stops the walk; what was deleted before it stays deleted.
void RFile::DeleteTree(const RString& path)
{
    WalkTree(
        path,
        [](const RString& itemPath, void*, bool isFolder) {
            if (isFolder)
                RemoveDirectory(itemPath);
            else
                DeleteFile(itemPath);
        },
        nullptr, false);
}

// ---- Listing

void RFile::GetLogicalDrives(RStringArray& list)
{
    // Appends the single root to whatever the list already holds.
    list.Append(NormalizePath(RString::Literal("/")));
}

namespace {

struct RFolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The folder is the path used on disk and the prefix is the text put in the list; both grow by the
// same name. With folder "/data/x" and prefix "x", a file "f" is listed as "x/f".
void ListRecursed(bool listFolders, bool listFiles, const RString& folder, const RString& prefix,
                  bool recurse, RStringArray& list, const RFileNameFilter* filter, RFolderCallback* callback,
                  std::vector<RFolderIdentity>& chain)
{
    // The returns inside this function leave one folder only, so the caller's loop goes on with
    // the next entry.
    RunGuarded("RFile::GetFileListRecursed", [&] {
        // Asked before anything is read. A refused folder may still appear by name, since its
        // parent appended it before descending, but its contents do not.
        if (callback != nullptr && !callback->AcceptFolder(folder))
            return;
        // A folder already open further up (reached again through a link) is not entered
        // again: a link to a parent would otherwise make the listing endless.
        RFolderIdentity identity;
        std::string systemFolder;
        // Without recursion no folder can be reached twice, so the identity lookup is skipped.
        const bool known = recurse && ToSystemPath(folder, systemFolder) &&
                           RPlatform::GetFileIdentity(systemFolder.c_str(), identity.device, identity.inode);
        if (known) {
            for (const RFolderIdentity& open : chain)
                if (open.device == identity.device && open.inode == identity.inode)
                    return;
            chain.push_back(identity);
        }
        // Removes this folder's identity on every way out, exceptions included. The chain is
        // shared with sibling folders, and a leftover entry would make a later link to this folder
        // look like a loop.
        struct RPop {
            std::vector<RFolderIdentity>& chain;
            bool active;
            ~RPop()
            {
                if (active)
                    chain.pop_back();
            }
        } pop{chain, known};

        // Folders must be requested for recursion even if the caller does not want them listed;
        // the check on listFolders in the loop keeps their names out of the list.
        RFileFinder finder(folder, listFolders || recurse, listFiles, filter);
        RFileFinderEntry entry;
        while (finder.Next(entry)) {
            const RString itemPath = RFile::CombinePath(prefix, entry.name);
            if (entry.isFolder) {
                if (listFolders)
                    list.Append(itemPath);
                if (recurse)
                    ListRecursed(listFolders, listFiles, RFile::CombinePath(folder, entry.name), itemPath,
                                 recurse, list, filter, callback, chain);
            } else
                list.Append(itemPath);
        }
    });
}

}  // namespace

void RFile::GetFileListRecursed(bool listFolders, bool listFiles, const RString& folder,
                                const RString& prefix, bool recurse, RStringArray& list,
                                const RFileNameFilter* filter, RFolderCallback* callback)
{
    std::vector<RFolderIdentity> chain;
    ListRecursed(listFolders, listFiles, folder, prefix, recurse, list, filter, callback, chain);
}

void RFile::GetFileList(bool listFolders, bool listFiles, const RString& base, const RString& folder,
                        bool recurse, RStringArray& list, const RFileNameFilter* filter,
                        RFolderCallback* callback)
{
    const RString normalFolder = NormalizePath(folder);
    // An empty base gives full paths. With base "/data" and folder "/data/x" the entries begin
    // with "x", and with base and folder equal they are names alone.
    const RString prefix =
        base.IsEmpty() ? normalFolder : MakeRelativePath(normalFolder, NormalizePath(base));
    if (DirectoryExists(normalFolder)) {
        GetFileListRecursed(listFolders, listFiles, normalFolder, prefix, recurse, list, filter, callback);
        // Sorts the whole list, including entries the caller had in it before. GetFileListRecursed
        // leaves the order as found.
        list.Sort(CompareNaturalStrings);
        return;
    }
    // The folder argument may also name a single file, which is listed under its prefix. The
    // filter is given the normalized path, not the shortened one.
    if (listFiles && FileExists(normalFolder) && (filter == nullptr || filter->Accept(normalFolder)))
        list.Append(prefix);
}

// ---- Launching

namespace {

bool StartsWithNoCase(const RString& text, const char* prefix)
{
    const int32_t length = static_cast<int32_t>(std::char_traits<char>::length(prefix));
    // The length is tested first, so a text shorter than the prefix is rejected without comparing
    // a range it does not have.
    return text.GetLength() >= length && text.CompareRangeNoCase(0, RTextRef(prefix), 0, length) == 0;
}

// Whether the opener may be given this: web and mail addresses, and existing files and folders.
// Any other scheme (file:, javascript:, smb:, ...) could make the opener do something else.
bool OpenerTarget(const RString& path, RString& target)
{
    if (StartsWithNoCase(path, "http://") || StartsWithNoCase(path, "https://") ||
        StartsWithNoCase(path, "mailto:")) {
        // Addresses pass unchanged, as normalizing them as paths could alter them.
        target = path;
        return true;
    }
    if (path.IsEmpty()) {
        RPlatform::SetLastFileError(ENOENT);
        return false;
    }
    if (!RFile::FileExists(path))
        return false;
    // Absolute, so that the opener can never read it as an option or an address.
    target = RFile::NormalizePath(path);
    return !target.IsEmpty() && target.CharAt(0) == u'/';
}

}  // namespace

// First tries to start the path as a program, then hands it to the system's opener. With shellOnly
// the first attempt is left out.
int32_t RFile::ExecuteFile(RString path, const RStringArray* arguments, const RString& workFolder, bool wait,
                           bool shellOnly)
{
    // Set before either attempt, so it applies to the program and to the opener alike. A folder
    // without a system form is ignored.
    if (!workFolder.IsEmpty()) {
        std::string systemFolder;
        if (ToSystemPath(workFolder, systemFolder))
            RPlatform::SetCurrentFolder(systemFolder.c_str());
    }

    if (!shellOnly) {
        std::vector<std::string> argv(1);
        bool valid = ToSystemPath(path, argv[0]);
        if (arguments != nullptr)
            for (const RString& argument : *arguments) {
                argv.emplace_back();
                // Once one conversion fails, valid stays false, and the direct start is skipped
                // instead of running the program with a missing argument.
                valid = valid && ToSystemPath(argument, argv.back());
            }
        if (valid) {
            // A negative result means the start failed and lets the code go on to the opener; zero
            // or more goes back to the caller.
            const int64_t result = RPlatform::SpawnProgram(argv, wait);
            if (result >= 0)
                return static_cast<int32_t>(result);
        }
    }

    // A document, a folder or an address: the system's opener shows it. It takes one operand;
    // arguments are for programs only.
    RString target;
    std::string systemTarget;
    if (!OpenerTarget(path, target) || !ToSystemPath(target, systemTarget))
        ThrowFileError("Could not execute file \"{0}\".", path);
    const int64_t result = RPlatform::SpawnProgram({RPlatform::GetOpenerProgram(), systemTarget}, wait);
    if (result < 0)
        ThrowFileError("Could not execute file \"{0}\".", path);
    // Without waiting there is no outcome to pass on, so a successful start is reported as 0.
    return wait ? static_cast<int32_t>(result) : 0;
}

void RFile::ExecuteWWW(const RString& address)
{
    if (address.IsEmpty())
        return;
    // Passing true for shellOnly means the address is not tried as a program name; it has to pass
    // the checks in OpenerTarget.
    RunGuarded("RFile::ExecuteWWW", [&] { ExecuteFile(address, nullptr, RString(), false, true); });
}

void RFile::ExecuteMail(const RString& address, const RString& subject)
{
    // The text begins with the scheme that OpenerTarget accepts, so it reaches the opener as an
    // address and is not looked up as a file.
    RString text = RString::Literal("mailto: ");
    text.Append(address);
    if (!subject.IsEmpty()) {
        text.Append("?subject=");
        text.Append(subject);
    }
    RunGuarded("RFile::ExecuteMail", [&] { ExecuteFile(text, nullptr, RString(), false, true); });
}
