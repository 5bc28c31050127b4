#include "gui/editors/RTunerDisplay.h"

#include <gtest/gtest.h>

namespace {

struct CountingDisplay : RTunerDisplay {
    using RTunerDisplay::RTunerDisplay;
    void Invalidate() override { ++invalidations; }
    int32_t invalidations = 0;
};

TEST(TunerDisplayTest, RedrawsOnlyInModesThatShowChangingData)
{
    RControl root;
    root.Set(RControl::IsRoot, true);
    CountingDisplay display(&root, RString("Tuner"));
    display.DisplayFlags = 0b101;
    struct Case {
        int32_t mode, invalidations;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}, {31, 0}, {32, 0}, {-1, 0}, {1000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        display.invalidations = 0;
        display.DisplayMode = c.mode;
        display.Redraw();
        EXPECT_EQ(display.invalidations, c.invalidations);
    }
}

}  // namespace
