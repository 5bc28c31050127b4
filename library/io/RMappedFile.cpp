/*
 * Maps a whole file read-only and serves it as a stream through plain memory copies. Open takes
 * its steps in order (handle, size, acceptance, view) and records each in a field of its own, so
 * Close can undo however far it got. Read and Seek work on the view, size and position, and a
 * non-null view is what marks the object as open.
 */
#include "io/RMappedFile.h"

#include <cstring>
#include <string>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RFormatter.h"
#include "core/RSystemPath.h"
#include "platform/RPlatformMemory.h"

namespace {

[[noreturn]] void ThrowMappingError(const char* format, const RString& path)
{
    // The error text is read first: building the message must not be what it reports.
    const RString errorText = GetLastErrorText();
    RFormatter formatter{RTextRef(format)};
    formatter.AddString(path).AddString(errorText);
    throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
}

} // namespace

RMappedFile::~RMappedFile()
{
    Close();
}

void RMappedFile::Open(const RString& path)
{
    Close();
    // Set before the first step that can fail, so GetName still names the file after a failed
    // Open.
    name = path;

    std::string systemPath;
    if (!ToSystemPath(path, systemPath))
        ThrowMappingError("Could not open file {0} for mapping. Error: {1}", path);
    fileHandle = RPlatform::OpenFileForMapping(systemPath.c_str());
    if (fileHandle < 0)
        ThrowMappingError("Could not open file {0} for mapping. Error: {1}", path);

    int64_t fileSize = 0;
    if (!RPlatform::GetMappedFileSize(fileHandle, fileSize))
        ThrowMappingError("Could not retrieve size of file {0} for mapping. Error: {1}", path);
    size = fileSize;

    if (!RPlatform::CanMapFile(size))
        ThrowMappingError("Could not create file mapping for {0}. Error: {1}", path);
    mapping = true;

    view = static_cast<const uint8_t*>(RPlatform::MapFileReadOnly(fileHandle, size));
    if (view == nullptr)
        ThrowMappingError("Could not map file {0} to memory. Error: {1}", path);
    viewSize = size;
}

void RMappedFile::Close()
{
    // Each part is tested on its own, because a failed Open may have left a handle without a view.
    if (view != nullptr)
    {
        RPlatform::UnmapFile(view, viewSize);
        view = nullptr;
        viewSize = 0;
    }
    mapping = false;
    if (fileHandle >= 0)
    {
        RPlatform::CloseMappedFile(fileHandle);
        fileHandle = -1;
    }
    name = RString();
}

int64_t RMappedFile::Read(void* data, int64_t count)
{
    if (count < 0)
        throw RException("Trying to read a block of negative size.");
    // A closed object reads nothing, whatever size and position were left from the last open.
    if (view == nullptr)
        return 0;
    // With size 100 and position 90, a count of 30 gives 10. After a shorter file was opened the
    // position may lie past its end; the difference is then negative and the read returns 0.
    const int64_t n = count < size - position ? count : size - position;
    if (n <= 0)
        return 0;
    std::memcpy(data, view + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int64_t RMappedFile::Seek(int64_t offset, int32_t origin)
{
    int64_t from;
    switch (origin)
    {
    case kSeekFromStart: from = 0; break;
    case kSeekFromCurrent: from = position; break;
    case kSeekFromEnd: from = size; break;
    default: throw RException("Invalid seek origin.", kExceptionInvalidArgument);
    }
    // Clamp without overflowing: offset may be anything a caller passes.
    int64_t target;
    // From position 10, an offset of INT64_MAX overflows and lands on size.
    if (__builtin_add_overflow(from, offset, &target))
        target = offset < 0 ? 0 : size;
    position = target < 0 ? 0 : (target > size ? size : target);
    return position;
}
