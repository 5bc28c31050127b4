// The command-line host's --editor under Xvfb: it opens the product's editor through the VST 3
// view in a window of its own, saves the window as a PNG (kept under test-artefacts/product of
// the build folder) and drags a knob with xdotool, which the plug-in reports to the host as a
// parameter change.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "gui/draw/RBitmap.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RXvfb.h"

namespace {

const std::string kHost = CADMIRA_HOST_PATH;
const std::string kBundle = CADMIRA_VST3_BUNDLE;

}  // namespace

TEST(CommandLineHostEditor, OpensTheEditorSavesItsScreenshotAndAKnobDragReachesTheHost)
{
    R_REQUIRE_XVFB();
    R_REQUIRE_TOOL("xdotool");
    RTest::RTestSandbox sandbox;
    const std::filesystem::path folder =
        std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / "product";
    std::filesystem::create_directories(folder);
    const std::string png = (folder / "editor-vst3-host.png").string();
    std::filesystem::remove(png);

    const RTest::RToolResult result = RTest::RunTool({kHost, "--editor", kBundle, png});
    ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_NE(result.output.find("(1 child window)"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("dragged the knob at"), std::string::npos) << result.output;
    // The open cost as measured: time to the first frame and memory, open and closed again.
    EXPECT_NE(result.output.find("editor open: first frame painted "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("more than the closed instance"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("editor closed: resident "), std::string::npos) << result.output;
    // ... beside a bare GLX context's first frame in a fresh process, the baseline of an OpenGL open.
    EXPECT_NE(result.output.find("bare GLX context in a fresh process: first frame shown "),
              std::string::npos)
        << result.output;

    // Left alone for a second, the host's run loop sleeps until the editor's timer or descriptor
    // wants it: every wake-up but the last ends in a handler's call, none in a poll that finds
    // nothing due.
    long long wakeUps = 0, timerCalls = 0, descriptorCalls = 0;
    const size_t loop = result.output.find("run loop over 1 s with the editor open: ");
    ASSERT_NE(loop, std::string::npos) << result.output;
    ASSERT_EQ(std::sscanf(result.output.c_str() + loop,
                          "run loop over 1 s with the editor open: %lld wake-ups, %lld timer calls, %lld "
                          "descriptor calls",
                          &wakeUps, &timerCalls, &descriptorCalls),
              3);
    EXPECT_GT(timerCalls, 10);
    EXPECT_LE(wakeUps, timerCalls + descriptorCalls + 1) << result.output;

    // The screenshot is the editor as painted: the window's size and the many colours of the
    // background and the pictures over it (a few hundred: the product's images are drawn from
    // flat shapes), not a blank window.
    RBitmap shot;
    shot.LoadPNGFile(RString(png.c_str()));
    EXPECT_GT(shot.GetWidth(), 400);
    EXPECT_GT(shot.GetHeight(), 300);
    std::set<uint32_t> colours;
    for (int32_t y = 0; y < shot.GetHeight(); y += 3)
        for (int32_t x = 0; x < shot.GetWidth(); x += 3) {
            const RColor c = shot.PixelAt(x, y);
            colours.insert(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
        }
    EXPECT_GT(colours.size(), 200u);
}
