#include "platform/RPlatformMemory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/RPlatformFile.h"

namespace RPlatform {

namespace {

void RecordError()
{
    SetLastFileError(errno);
}

// Reserved ranges by base address, with their reserved length: the framework's release call
// passes only the base, munmap needs the length too.
struct RReservedRanges
{
    std::mutex lock;
    std::map<void*, size_t> lengths;
};

RReservedRanges& GetReservedRanges()
{
    static RReservedRanges ranges;
    return ranges;
}

// True when [start, start + size) lies inside one reserved range. The system would change the
// protection of whatever is mapped there, so pages outside a reservation are refused (ENOMEM), as
// the reservation's owner expects of a commit past its end.
bool InsideReservedRange(void* start, size_t size)
{
    RReservedRanges& ranges = GetReservedRanges();
    std::lock_guard<std::mutex> guard(ranges.lock);
    auto found = ranges.lengths.upper_bound(start);
    if (found == ranges.lengths.begin())
        return false;
    --found;
    const auto base = reinterpret_cast<uintptr_t>(found->first);
    const auto first = reinterpret_cast<uintptr_t>(start);
    return first >= base && size <= found->second && first - base <= found->second - size;
}

} // namespace

size_t GetPageSize()
{
    static std::atomic<size_t> cached{0};
    size_t size = cached.load(std::memory_order_relaxed);
    if (size == 0)
    {
        const long reported = ::sysconf(_SC_PAGESIZE);
        size = reported > 0 ? static_cast<size_t>(reported) : 4096;
        cached.store(size, std::memory_order_relaxed);
    }
    return size;
}

int OpenFileForMapping(const char* path)
{
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
    {
        RecordError();
        return -1;
    }
    struct stat info;
    if (::fstat(file, &info) == 0 && S_ISDIR(info.st_mode))
    {
        ::close(file);
        SetLastFileError(EISDIR);
        return -1;
    }
    return file;
}

bool GetMappedFileSize(int file, int64_t& size)
{
    struct stat info;
    if (::fstat(file, &info) != 0)
    {
        RecordError();
        return false;
    }
    size = static_cast<int64_t>(info.st_size);
    return true;
}

bool CanMapFile(int64_t size)
{
    if (size <= 0)
    {
        SetLastFileError(EINVAL);
        return false;
    }
    if (static_cast<uint64_t>(size) > static_cast<uint64_t>(PTRDIFF_MAX))
    {
        SetLastFileError(EFBIG);
        return false;
    }
    return true;
}

const void* MapFileReadOnly(int file, int64_t size)
{
    void* view = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, file, 0);
    if (view == MAP_FAILED)
    {
        RecordError();
        return nullptr;
    }
    return view;
}

void UnmapFile(const void* view, int64_t size)
{
    if (view != nullptr)
        ::munmap(const_cast<void*>(view), static_cast<size_t>(size));
}

void CloseMappedFile(int file)
{
    if (file >= 0)
        ::close(file);
}

void* ReserveAddressRange(size_t size)
{
    void* base = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (base == MAP_FAILED)
    {
        RecordError();
        return nullptr;
    }
    RReservedRanges& ranges = GetReservedRanges();
    try
    {
        std::lock_guard<std::mutex> guard(ranges.lock);
        ranges.lengths[base] = size;
    }
    catch (...)
    {
        ::munmap(base, size);
        SetLastFileError(ENOMEM);
        return nullptr;
    }
    return base;
}

bool CommitPages(void* start, size_t size)
{
    if (!InsideReservedRange(start, size))
    {
        SetLastFileError(ENOMEM);
        return false;
    }
    if (::mprotect(start, size, PROT_READ | PROT_WRITE) != 0)
    {
        RecordError();
        return false;
    }
    return true;
}

bool DecommitPages(void* start, size_t size)
{
    if (!InsideReservedRange(start, size))
    {
        SetLastFileError(ENOMEM);
        return false;
    }
    // MADV_DONTNEED drops the private anonymous pages at once; touched again they would come back
    // as zero pages, which the protection change then forbids until the next commit.
    if (::madvise(start, size, MADV_DONTNEED) != 0 || ::mprotect(start, size, PROT_NONE) != 0)
    {
        RecordError();
        return false;
    }
    return true;
}

bool ReleaseAddressRange(void* base)
{
    size_t size = 0;
    {
        RReservedRanges& ranges = GetReservedRanges();
        std::lock_guard<std::mutex> guard(ranges.lock);
        const auto found = ranges.lengths.find(base);
        if (found == ranges.lengths.end())
        {
            SetLastFileError(EINVAL);
            return false;
        }
        size = found->second;
        ranges.lengths.erase(found);
    }
    if (::munmap(base, size) != 0)
    {
        RecordError();
        return false;
    }
    return true;
}

} // namespace RPlatform

namespace RPlatform {

int32_t GetOnlineProcessorCount()
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 && count <= INT32_MAX ? static_cast<int32_t>(count) : 0;
}

} // namespace RPlatform

namespace RPlatform {

void ReturnFreeHeapToSystem()
{
    ::malloc_trim(0);
}

} // namespace RPlatform
