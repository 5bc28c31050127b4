#include "gui/editors/RTunerDisplay.h"

#include <gtest/gtest.h>

namespace {

TEST(TunerDisplayTest, PlaceholderBuilds)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    RProductTuner tuner;
    RTunerDisplay& display = tuner.CreateDisplay(root);
    EXPECT_EQ(display.Tuner, &tuner.Tuner);
    delete &display;  // a root does not delete its children
    EXPECT_EQ(tuner.Display, nullptr);
}

}  // namespace
