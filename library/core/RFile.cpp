#include "core/RFile.h"

#include <errno.h>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RSystemPath.h"
#include "core/RTextCodec.h"
#include "platform/RPlatformFile.h"

// ---- Crossing to the system

bool ToSystemPath(const RString& path, std::string& out)
{
    for (int32_t i = 0; i < path.GetLength(); ++i)
        if (path.CharAt(i) == 0) {
            RPlatform::SetLastFileError(EINVAL);
            out.clear();
            return false;
        }
    out = path.ToUTF8String();
    return true;
}

RString FromSystemPath(const std::string& path)
{
    return DecodeUTF8Lossless(reinterpret_cast<const uint8_t*>(path.data()),
                              static_cast<int64_t>(path.size()));
}

RString GetLastErrorText()
{
    const std::string text = RPlatform::GetErrorText(RPlatform::GetLastFileError());
    if (text.empty())
        return RString::Literal("No error description available.");
    return FromSystemPath(text);
}

namespace {

[[noreturn]] void ThrowFormatted(RFormatter& formatter)
{
    // The error text is read first: building the message must not be what it reports.
    const RString errorText = GetLastErrorText();
    RString message = formatter.GetText();
    if (!errorText.IsEmpty()) {
        message.Append(u' ');
        message.Append(errorText);
    }
    throw RException(RString(), message, kExceptionGeneral);
}

}  // namespace

void ThrowFileError(const char* format, const RString& first)
{
    const int error = RPlatform::GetLastFileError();
    RFormatter formatter{RTextRef(format)};
    formatter.AddString(first);
    RPlatform::SetLastFileError(error);
    ThrowFormatted(formatter);
}

void ThrowFileError(const char* format, const RString& first, const RString& second)
{
    const int error = RPlatform::GetLastFileError();
    RFormatter formatter{RTextRef(format)};
    formatter.AddString(first).AddString(second);
    RPlatform::SetLastFileError(error);
    ThrowFormatted(formatter);
}

// ---- Path form

namespace {

bool IsAbsolutePath(const RString& path)
{
    const int32_t length = path.GetLength();
    if (length >= 1 && path.CharAt(0) == u'/')
        return true;
    if (length >= 2 && path.CharAt(0) == u'\\' && path.CharAt(1) == u'\\')
        return true;
    return length >= 2 && path.CharAt(1) == u':';
}

// Steps that need no current folder: '\' to '/', one trailing '/' off (the root stays).
RString CleanSeparators(RString path)
{
    path.ReplaceChar(u'\\', u'/');
    const int32_t length = path.GetLength();
    if (length > 1 && path.CharAt(length - 1) == u'/')
        path.Truncate(length - 1);
    return path;
}

bool IsSeparatorOnly(const RString& text)
{
    return text.GetLength() == 1 && (text.CharAt(0) == u'/' || text.CharAt(0) == u'\\');
}

}  // namespace

RString RFile::NormalizePathFrom(const RString& path, const RString& currentFolder)
{
    if (path.IsEmpty())
        return path;
    if (IsAbsolutePath(path))
        return CleanSeparators(path);
    RString folder = CleanSeparators(currentFolder);
    if (folder.IsEmpty())
        return CleanSeparators(path);  // no current folder known: the path stays relative
    if (folder.CharAt(folder.GetLength() - 1) != u'/')
        folder.Append(u'/');
    folder.Append(path);
    return CleanSeparators(folder);
}

RString RFile::NormalizePath(const RString& path)
{
    if (path.IsEmpty() || IsAbsolutePath(path))
        return NormalizePathFrom(path, RString());
    return NormalizePathFrom(path, FromSystemPath(RPlatform::GetCurrentFolder()));
}

RString RFile::CombinePath(const RString& folder, const RString& name)
{
    if (folder.IsEmpty() || (folder.GetLength() == 1 && folder.CharAt(0) == u'\\'))
        return name;
    if (name.IsEmpty() || IsSeparatorOnly(name))
        return folder;

    RString a = folder;
    RString b = name;
    if (a.CharAt(a.GetLength() - 1) != u'/')
        a.Append(u'/');
    if (b.CharAt(0) == u'/')
        b.Delete(0, 1);

    // Leading "../" of the name climb out of the folder. The root "/" has nothing to climb out
    // of (fewer than two characters), so it is never stripped.
    while (a.GetLength() >= 2 && (b.StartsWith("../") || (b.GetLength() == 2 && b.StartsWith("..")))) {
        const int32_t length = a.GetLength();
        if (a.EndsWith("../") && (length == 3 || a.CharAt(length - 4) == u'/'))
            break;
        if (b.GetLength() == 2)
            b.Clear();
        else
            b.Delete(0, 3);
        const int32_t slash = a.FindLastChar(u'/', length - 2);
        if (slash < 0)
            a.Clear();
        else
            a.Truncate(slash + 1);
    }
    a.Append(b);
    return a;
}

RString RFile::GetFileNameWithoutExtension(const RString& path)
{
    const RString name = GetFileName(path);
    const int32_t dot = name.FindLastChar(u'.');
    return dot >= 0 ? name.Left(dot) : name;
}

RString RFile::ChangeExtension(const RString& path, const RString& extension)
{
    int32_t separator = path.FindLastChar(u'\\');
    if (separator < 0)
        separator = path.FindLastChar(u'/');
    RString result = path;
    const int32_t dot = path.FindLastChar(u'.');
    if (dot >= 0 && dot > separator)
        result.Truncate(dot + 1);
    else
        result.Append(u'.');
    result.Append(extension);
    return result;
}

bool RFile::FileExists(const RString& path)
{
    if (path.IsEmpty())
        return true;
    std::string systemPath;
    if (!ToSystemPath(path, systemPath))
        return false;
    // A dangling link still names an entry.
    return RPlatform::QueryPath(systemPath.c_str(), true).exists ||
           RPlatform::QueryPath(systemPath.c_str(), false).exists;
}

void RFile::CreatePath(const RString& path)
{
    if (DirectoryExists(path))
        return;
    const int32_t length = path.GetLength();
    int32_t position = 0;
    while (position < length) {
        int32_t next = path.FindChar(u'/', position);
        if (next < 0)
            next = length;
        CreateDirectory(path.Left(next));
        position = next + 1;
    }
    if (!DirectoryExists(path))
        ThrowFileError("Could not create path \"{0}\".", path);
}
