#include "io/RVirtualMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/RException.h"

namespace {

// Whether each page of [base, base + pages * page) is resident: a committed page that was written
// is resident; a decommitted one is not.
std::vector<bool> Resident(void* base, size_t pages)
{
    std::vector<unsigned char> flags(pages);
    EXPECT_EQ(::mincore(base, pages * static_cast<size_t>(GetVirtualMemoryPageSize()), flags.data()),
              0);
    std::vector<bool> out;
    for (unsigned char f : flags)
        out.push_back((f & 1) != 0);
    return out;
}

TEST(RVirtualMemoryTest, ReserveOfNothingIsNullAndFreeOfNullDoesNothing)
{
    EXPECT_EQ(ReserveVirtualMemory(0), nullptr);
    EXPECT_EQ(ReserveVirtualMemory(-5), nullptr);
    FreeVirtualMemory(nullptr);
}

TEST(RVirtualMemoryTest, CommitsAndDecommitsWholePagesWithoutMovingData)
{
    const int64_t page = GetVirtualMemoryPageSize();
    ASSERT_GT(page, 0);
    auto* base = static_cast<uint8_t*>(ReserveVirtualMemory(16 * page));
    ASSERT_NE(base, nullptr);

    ResizeVirtualMemory(base, 0, 1);
    base[0] = 1;
    base[page - 1] = 2;
    // 1 byte and 4000 bytes round to the same page count when the page is 4096 bytes or more.
    if (page >= 4096)
        ResizeVirtualMemory(base, 1, 4000);
    EXPECT_EQ(Resident(base, 1), std::vector<bool>{true});

    ResizeVirtualMemory(base, 4000, 10 * page);
    for (int64_t i = 0; i < 10 * page; i += page)
        base[i + 7] = static_cast<uint8_t>(i / page + 10);
    EXPECT_EQ(base[0], 1);
    EXPECT_EQ(base[page - 1], 2);
    EXPECT_EQ(base[9 * page + 7], 19);

    // Shrinking to 100 bytes decommits everything above the first page; the first stays.
    ResizeVirtualMemory(base, 10 * page, 100);
    auto resident = Resident(base, 10);
    EXPECT_TRUE(resident[0]);
    for (int i = 1; i < 10; ++i)
        EXPECT_FALSE(resident[i]) << "page " << i;
    EXPECT_EQ(base[0], 1);
    EXPECT_EQ(base[page - 1], 2);

    // Committed again, decommitted pages read as zeros.
    ResizeVirtualMemory(base, 100, 3 * page);
    EXPECT_EQ(base[page + 7], 0);
    EXPECT_EQ(base[2 * page + 7], 0);

    FreeVirtualMemory(base);
}

TEST(RVirtualMemoryTest, DecommittedPagesAreInaccessible)
{
    const int64_t page = GetVirtualMemoryPageSize();
    auto* base = static_cast<uint8_t*>(ReserveVirtualMemory(4 * page));
    ASSERT_NE(base, nullptr);
    ResizeVirtualMemory(base, 0, 4 * page);
    ResizeVirtualMemory(base, 4 * page, page);
    // Other suites may have started worker threads: re-execute rather than fork this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ base[2 * page] = 1; }, "");
    FreeVirtualMemory(base);
}

TEST(RVirtualMemoryTest, CommitPastTheReservationRaises)
{
    const int64_t page = GetVirtualMemoryPageSize();
    void* base = ReserveVirtualMemory(2 * page);
    ASSERT_NE(base, nullptr);
    try
    {
        ResizeVirtualMemory(base, 0, 3 * page);
        ADD_FAILURE() << "no exception";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(),
                  std::string("Error reallocating virtual memory: ") + std::strerror(ENOMEM));
        EXPECT_EQ(e.GetCode(), kExceptionGeneral);
    }
    FreeVirtualMemory(base);

    // A freed range is no longer a reservation.
    EXPECT_THROW(ResizeVirtualMemory(base, 0, page), RException);
}

TEST(RVirtualMemoryTest, HardwareThreadCountIsWhatTheSystemReports)
{
    EXPECT_EQ(GetHardwareThreadCount(), static_cast<int32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GT(GetHardwareThreadCount(), 0);
}

} // namespace
