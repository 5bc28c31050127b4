/*
 * Checks that a file linked into the program as data keeps its size and bytes, and starts at a
 * 16-byte boundary.
 */
#include "platform/REmbeddedData.h"

#include <gtest/gtest.h>

#include <string>

#include "support/RTestSandbox.h"

R_EMBEDDED_DATA_DECLARE(kEmbeddedSample);

TEST(EmbeddedData, LinkedBytesEqualTheFileAndEndWithAZero)
{
    std::string expected = RTest::ReadWholeFile(EMBEDDED_SAMPLE_PATH);
    auto bytes = R_EMBEDDED_DATA(kEmbeddedSample);
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    // This zero lies one past the end, outside size().
    EXPECT_EQ(bytes.data()[bytes.size()], 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 16, 0u);
}
