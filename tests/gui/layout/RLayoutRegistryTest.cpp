#include "gui/layout/RLayoutRegistry.h"

#include <gtest/gtest.h>

namespace {

TEST(LayoutRegistryTest, MadeOnceAndHeldByTheLibraryGlobals)
{
    RLayoutRegistry& first = GetLayoutRegistry();
    EXPECT_EQ(&GetLayoutRegistry(), &first);
    EXPECT_EQ(GetLibraryGlobals().layoutRegistry.get(), &first);
}

}  // namespace
