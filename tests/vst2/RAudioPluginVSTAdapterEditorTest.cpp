// The VST 2 editor's resize fallback on a fake native window tree: which host windows it resizes
// to what, where the walk stops (a dialog frame's worth, an MDI client, a parent much larger than
// its child, the top of the tree), and the editor opcodes a host sees announced.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "RVST2TestHost.h"
#include "vst2/RAudioPluginVSTAdapter.h"

namespace {

// Windows by id: parent, class name and size; the resizes asked of it in order.
class RFakeTree : public RHostWindowTree {
public:
    struct RWindow {
        uint64_t parent;
        std::string className;
        int32_t width, height;
    };
    uint64_t GetParent(uint64_t window) override
    {
        return windows.count(window) ? windows[window].parent : 0;
    }
    RString GetClassName(uint64_t window) override { return RString(windows[window].className.c_str()); }
    bool GetRect(uint64_t window, RRect& rect) override
    {
        const RWindow& w = windows.at(window);
        rect = RRect{100, 50, 100 + w.width - 1, 50 + w.height - 1};
        return true;
    }
    void Resize(uint64_t window, int32_t width, int32_t height) override
    {
        resizes.emplace_back(window, width, height);
    }
    std::map<uint64_t, RWindow> windows;
    std::vector<std::tuple<uint64_t, int32_t, int32_t>> resizes;
};

using RResizes = std::vector<std::tuple<uint64_t, int32_t, int32_t>>;

struct RWalkCase {
    const char* name;
    std::map<uint64_t, RFakeTree::RWindow> windows;  // window 1 is the editor
    RResizes expected;
};

const RWalkCase kWalkCases[] = {
    // The container, then the framed window a dialog frame (2 x 3) larger; the desktop above
    // is never touched.
    {"FramedWindow",
     {{1, {2, "", 400, 300}},
      {2, {3, "", 400, 300}},
      {3, {4, "Frame", 406, 306}},
      {4, {0, "Desktop", 1920, 1080}}},
     {{2, 500, 400}, {3, 506, 406}}},
    // An MDI child is resized with what it adds around the container; the MDI client stays.
    {"MDIChild",
     {{1, {2, "", 400, 300}},
      {2, {3, "", 400, 300}},
      {3, {4, "", 410, 330}},
      {4, {5, "mdiclient", 1200, 900}},
      {5, {0, "", 1300, 1000}}},
     {{2, 500, 400}, {3, 510, 430}}},
    // A parent more than 80 pixels larger ends the walk after the container.
    {"MuchLargerParent",
     {{1, {2, "", 400, 300}}, {2, {3, "", 400, 300}}, {3, {0, "", 400, 390}}},
     {{2, 500, 400}}},
    // A container at the top of the tree is resized alone.
    {"TopLevelContainer", {{1, {2, "", 400, 300}}, {2, {0, "", 400, 300}}}, {{2, 500, 400}}},
};

class ResizeHostWindows : public testing::TestWithParam<RWalkCase> {};

}  // namespace

TEST_P(ResizeHostWindows, ResizesTheWrappingWindowsAndStopsWhereTheWalkEnds)
{
    RFakeTree tree;
    tree.windows = GetParam().windows;
    EXPECT_TRUE(RAudioPluginVSTAdapter::ResizeHostWindows(tree, 1, 500, 400));
    EXPECT_EQ(tree.resizes, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, ResizeHostWindows, testing::ValuesIn(kWalkCases),
                         [](const testing::TestParamInfo<RWalkCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ResizeHostWindowsWithoutEditor, ReportsFailureAndResizesNothing)
{
    RFakeTree tree;
    EXPECT_FALSE(RAudioPluginVSTAdapter::ResizeHostWindows(tree, 0, 500, 400));
    EXPECT_TRUE(tree.resizes.empty());
}
