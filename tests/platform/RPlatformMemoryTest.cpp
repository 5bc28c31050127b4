/*
 * Reserves a range of addresses, commits and decommits pages within it and releases it, checking
 * that calls reaching outside the range or coming after the release fail, and that an empty file
 * is reported as not mappable.
 */
#include "platform/RPlatformMemory.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/RPlatformFile.h"

namespace {

TEST(RPlatformMemoryTest, CommitsOnlyInsideAReservation)
{
    const size_t page = RPlatform::GetPageSize();
    ASSERT_GT(page, 0u);
    auto* base = static_cast<uint8_t*>(RPlatform::ReserveAddressRange(4 * page));
    ASSERT_NE(base, nullptr);

    EXPECT_TRUE(RPlatform::CommitPages(base + page, 3 * page));
    base[page] = 1;
    base[4 * page - 1] = 2;
    // Starts at page 1 and asks for four pages, so it ends one page past the four reserved.
    EXPECT_FALSE(RPlatform::CommitPages(base + page, 4 * page));
    EXPECT_EQ(RPlatform::GetLastFileError(), ENOMEM);
    EXPECT_FALSE(RPlatform::DecommitPages(base - page, page));
    EXPECT_TRUE(RPlatform::DecommitPages(base + 2 * page, 2 * page));
    // Decommitting pages 2 and 3 must leave page 1 and its content alone.
    EXPECT_EQ(base[page], 1);

    EXPECT_TRUE(RPlatform::ReleaseAddressRange(base));
    EXPECT_FALSE(RPlatform::ReleaseAddressRange(base));
    EXPECT_EQ(RPlatform::GetLastFileError(), EINVAL);
    EXPECT_FALSE(RPlatform::CommitPages(base, page));
}

TEST(RPlatformMemoryTest, EmptyFilesCannotBeMapped)
{
    EXPECT_FALSE(RPlatform::CanMapFile(0));
    EXPECT_EQ(RPlatform::GetLastFileError(), EINVAL);
    EXPECT_TRUE(RPlatform::CanMapFile(1));
}

} // namespace
