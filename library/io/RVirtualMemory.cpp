#include "io/RVirtualMemory.h"

#include "core/RException.h"
#include "core/RFile.h"
#include "platform/RPlatformMemory.h"

namespace {

// Rounds up to whole pages; negative sizes count as 0, sizes beyond the address space as its
// largest whole number of pages (the system then refuses them).
size_t RoundToPages(int64_t size)
{
    const size_t page = RPlatform::GetPageSize();
    if (size <= 0)
        return 0;
    const auto bytes = static_cast<uint64_t>(size);
    if (bytes > SIZE_MAX - page)
        return (SIZE_MAX / page) * page;
    return (static_cast<size_t>(bytes) + page - 1) / page * page;
}

} // namespace

int64_t GetVirtualMemoryPageSize()
{
    return static_cast<int64_t>(RPlatform::GetPageSize());
}

void* ReserveVirtualMemory(int64_t size)
{
    if (size <= 0)
        return nullptr;
    return RPlatform::ReserveAddressRange(RoundToPages(size));
}

void ResizeVirtualMemory(void* base, int64_t oldSize, int64_t newSize)
{
    const size_t oldBytes = RoundToPages(oldSize);
    const size_t newBytes = RoundToPages(newSize);
    if (oldBytes == newBytes)
        return;
    auto* start = static_cast<uint8_t*>(base);
    const bool done = newBytes > oldBytes
                          ? RPlatform::CommitPages(start + oldBytes, newBytes - oldBytes)
                          : RPlatform::DecommitPages(start + newBytes, oldBytes - newBytes);
    if (!done)
    {
        RString message = RString::Literal("Error reallocating virtual memory: ");
        message.Append(GetLastErrorText());
        throw RException(message);
    }
}

void FreeVirtualMemory(void* base)
{
    if (base != nullptr)
        RPlatform::ReleaseAddressRange(base);
}

int32_t GetHardwareThreadCount()
{
    return RPlatform::GetOnlineProcessorCount();
}
