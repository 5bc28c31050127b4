// A layout description of 300 elements built, laid out and painted in the built-in style at zoom
// 1 and 1.5 in a window on a private Xvfb; the screenshots are kept under
// test-artefacts/gui/layout ("Description300Zoom100.png", "Description300Zoom150.png").

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/styles/RStyledScreen.h"
#include "io/RXmlElement.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestSandbox.h"
#include "support/RXvfb.h"

namespace {

// Thirty rows of ten elements of the common kinds.
std::string Description300()
{
    // The kind is picked by i % 10 and the grid has ten columns, so each run of ten holds one of
    // every kind: element 23 takes kinds[3], an edit with id "e23" and text "Text 23".
    const char* const kinds[] = {"static",      "button", "checkbox",    "edit",     "knob",
                                 "valuebutton", "label",  "progressbar", "switcher", "comboedit"};
    std::string xml = "<window><grid columns=\"10\">";
    for (int32_t i = 0; i < 300; ++i) {
        const std::string kind = kinds[i % 10];
        xml += "<" + kind + " id=\"e" + std::to_string(i) + "\"";
        if (kind == "static" || kind == "label" || kind == "button" || kind == "checkbox")
            xml += " text=\"Item " + std::to_string(i) + "\"";
        if (kind == "edit" || kind == "comboedit")
            xml += " text=\"Text " + std::to_string(i) + "\"";
        xml += "/>";
    }
    return xml + "</grid></window>";
}

class DescriptionScreenshotTest : public testing::TestWithParam<double> {};

TEST_P(DescriptionScreenshotTest, ThreeHundredElementsPaint)
{
    R_REQUIRE_XVFB();
    RTest::RTestSandbox sandbox;
    const double zoom = GetParam();
    // Declared before the window because the window's Context points into screen.module. Locals
    // are destroyed in reverse order, so the module still exists when a failed ASSERT returns
    // early and destroys the window.
    RStyleTest::StyledScreen screen(sandbox.Path("plugin"), RStyleTest::BuiltInLibrary(zoom));

    RControl root;
    root.Set(RControl::IsRoot, true);
    auto window = std::make_unique<RControl>(&root, RString("Window"));
    window->Context = &screen.module;
    window->Set(RControl::MoveToScreenCenter, false);
    window->Set(RControl::AutoSaveState, false);
    const std::string text = Description300();
    RXmlElement description;
    RTest::ReadXml(description, text);
    window->ApplyLayoutElement(description);
    // A lower bound, since children that a control creates for itself would count as descendants
    // too.
    ASSERT_GE(window->CountDescendants(), 300);

    window->CreateWindowWithOwner(RString("Description"), true, {10, 10}, {1200, 760}, nullptr, false);
    window->Set(RControl::Visible, true);
    window->Set(RControl::LayoutEnabled, true);
    window->RelayoutWindow();
    RBitmap shot;
    ASSERT_TRUE(screen.Shoot(*window, shot));
    // Counts pixels, not colours: each comparison adds 0 or 1, so a picture of one flat colour
    // gives 0. The limit of 10000 is about 1 percent of the 912000 pixels in a 1200 x 760 picture.
    int32_t distinct = 0;
    const RColor corner = shot.PixelAt(0, 0);
    for (int32_t y = 0; y < shot.GetHeight(); ++y)
        for (int32_t x = 0; x < shot.GetWidth(); ++x)
            distinct += shot.PixelAt(x, y) != corner;
    EXPECT_GT(distinct, 10000) << "the controls painted";
    // The check above is non-fatal, so a picture with too few painted pixels is still kept.
    RStyleTest::StyledScreen::Keep(
        shot, "gui/layout", std::string("Description300Zoom") + (zoom == 1.0 ? "100" : "150") + ".png");
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(Zoom, DescriptionScreenshotTest, testing::Values(1.0, 1.5),
                         [](const testing::TestParamInfo<double>& info) {
                             // Anything but 1.0 is named "Zoom150". A third zoom needs its own
                             // name here, because gtest wants unique names, and in the picture's
                             // file name above.
                             return std::string(info.param == 1.0 ? "Zoom100" : "Zoom150");
                         });

}  // namespace
