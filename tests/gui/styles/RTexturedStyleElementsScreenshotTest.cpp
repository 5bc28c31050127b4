// Under Xvfb: a captioned window holding one control of every element type (frames and their
// captions, buttons, check boxes, trackers, knobs, scroll bars, value fields, bars and menus),
// painted by the built-in style through the window service at zoom 1 and 2 and compared with the
// kept reference images (tests/gui/styles/data/elements-zoom<N>.png). The screenshots are kept
// in the build folder (test-artefacts/gui/styles). CADMIRA_UPDATE_REFERENCES=1 writes the
// references instead, after a deliberate change of the look.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/RException.h"
#include "gui/controls/RCheckBox.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RProgressBar.h"
#include "gui/controls/RScrollBar.h"
#include "gui/controls/RTracker.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/styles/RStyledScreen.h"
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"
#include "gui/window/RStatic.h"
#include "plugin/parameters/RValue.h"
#include "support/RTestSandbox.h"
#include "support/RXvfb.h"

using namespace RStyleTest;

namespace {

using Type = RStyleElementType;

// A plain control of an element type (the frames, fields and bars that have no class here).
RControl* Element(RControl* parent, const char* name, Type type, int32_t captionType = 0)
{
    // The pointer is not owned by the caller: the control is created under `parent` and goes with
    // it, so nothing here deletes it.
    auto* control = new RControl(parent, RString(name));
    control->ControlType = int32_t(type);
    control->CaptionType = captionType;
    control->CaptionText = RString(name);
    return control;
}

// The parameter is the zoom. It selects the style's resources, scales the window and the placement
// table, and names the image file.
class ElementsScreenshotTest : public testing::TestWithParam<int32_t> {};

TEST_P(ElementsScreenshotTest, EveryElementTypeMatchesTheReference)
{
    R_REQUIRE_XVFB();
    // Declared before `screen` so that it is destroyed after it: the module's folder lies inside
    // the sandbox.
    RTest::RTestSandbox sandbox;
    const int32_t zoom = GetParam();
    StyledScreen screen(sandbox.Path("plugin"), BuiltInLibrary(zoom));

    // The knobs and trackers get pointers to these values, so they are declared outside the block
    // below and outlive the window with its controls.
    RDoubleValue knobValue(nullptr, 0.0, 1.0, 0.3), rotatorValue(nullptr, 0.0, 1.0, 0.7),
        sliderValue(nullptr, 0.0, 1.0, 0.4), lowValue(nullptr, 0.0, 1.0, 0.2),
        highValue(nullptr, 0.0, 1.0, 0.8), verticalValue(nullptr, 0.0, 1.0, 0.6);
    {
        // Declared before `window`, so that even when a failed ASSERT leaves the test early, the
        // window goes first, then the root, and only afterwards the screen with its style.
        RControl root;
        root.Set(RControl::IsRoot, true);
        auto window = std::make_unique<RControl>(&root, RString("Window"));
        // No Style is set on the window itself; the module brings in the textured style as its
        // default.
        window->Context = &screen.module;
        window->Set(RControl::MoveToScreenCenter, false);
        // 420 x 300 at zoom 1, 840 x 600 at zoom 2.
        const RPoint size{420 * zoom, 300 * zoom};
        window->CreateWindowWithOwner(RString("Elements"), true, {20, 20}, size, nullptr, false);
        window->ControlType = int32_t(Type::Window);
        window->CaptionType = 2;
        window->CaptionText = RString("Elements");
        window->CaptionButtons = 0x07;
        window->Set(RControl::AutoResizable, false);
        window->Set(RControl::ResizableX, true);
        window->Set(RControl::ResizableY, true);
        window->Size = size;
        window->Set(RControl::Visible, true);

        // Rectangles are in zoom 1 pixels and multiplied on use: the panel's 10, 40, 130, 70
        // becomes 20, 80, 260, 140 at zoom 2.
        struct Placed {
            RControl* control;
            int32_t x, y, w, h;
        };
        RControl* w = window.get();
        auto* check = new RCheckBox(w, RString("Check"), RContentRef::MakeText(RString("Check"), 24), 1);
        auto* knob = new RKnob(w, RString("Knob"), &knobValue, false);
        knob->SetLabel(RContentRef::MakeText(RString("Gain"), RControlContent::kValueTextOptions));
        auto* rotator = new RKnob(w, RString("Rotator"), &rotatorValue, false, true);
        auto* bar = new RProgressBar(w, RString("Progress"));
        // Out of 100, so the bar is filled to 65 %.
        bar->value = 65;
        auto* hscroll = new RScrollBar(w, RString("HScroll"), 1, 0, 100, 30, 20);
        auto* vscroll = new RScrollBar(w, RString("VScroll"), 0, 0, 100, 50, 30);
        // Braced initialisers run from left to right, so the children are created in the same
        // order on every run, after the ones made above.
        const Placed placed[] = {
            {Element(w, "Panel", Type::Panel, 1), 10, 40, 130, 70},
            {Element(w, "Display", Type::Display), 150, 40, 60, 30},
            {Element(w, "Editor", Type::Editor), 150, 80, 60, 30},
            {Element(w, "Control", Type::Control), 220, 40, 60, 30},
            {Element(w, "Edit", Type::Edit), 220, 80, 60, 24},
            {Element(w, "Menu", Type::Menu), 290, 40, 60, 70},
            {new RButton(w, RString("Button"), RContentRef::MakeText(RString("OK"), 24)), 10, 120, 60, 24},
            {Element(w, "CaptionButton", Type::CaptionButton), 80, 120, 24, 20},
            {check, 110, 120, 80, 20},
            {new RTracker(w, RString("Tracker"), &sliderValue, false), 10, 150, 180, 20},
            {new RTracker(w, RString("Range"), &lowValue, false, &highValue, false), 10, 175, 180, 20},
            {new RVTracker(w, RString("VTracker"), &verticalValue, false), 360, 40, 40, 120},
            {knob, 200, 120, 100, 50},
            {rotator, 200, 175, 100, 50},
            {hscroll, 10, 200, 180, 14},
            {vscroll, 340, 40, 14, 120},
            {Element(w, "Switcher", Type::Switcher), 10, 222, 60, 20},
            {Element(w, "Value", Type::Value), 80, 222, 60, 20},
            {Element(w, "Selector", Type::Selector), 150, 222, 60, 20},
            {bar, 220, 230, 120, 20},
            {Element(w, "TabSet", Type::TabSet), 10, 250, 120, 24},
            {Element(w, "MenuBar", Type::MenuBar), 140, 256, 120, 20},
            {new RStaticText(w, RString("Static"), RContentRef::MakeText(RString("Static"), 24), false), 270,
             256, 60, 20},
        };
        for (const Placed& p : placed) {
            p.control->Position = {p.x * zoom, p.y * zoom};
            p.control->Size = {p.w * zoom, p.h * zoom};
        }
        window->RelayoutWindow();
        // Placed a second time so that the table's rectangles hold for the screenshot, whatever
        // the relayout did to them.
        for (const Placed& p : placed) {
            p.control->Position = {p.x * zoom, p.y * zoom};
            p.control->Size = {p.w * zoom, p.h * zoom};
        }
        window->LayoutTree();
        RBitmap shot;
        ASSERT_TRUE(screen.Shoot(*window, shot));
        const std::string name = "elements-zoom" + std::to_string(zoom) + ".png";
        // Kept before any comparison, so the picture is there to look at when a check below fails.
        const std::filesystem::path kept = StyledScreen::Keep(shot, "gui/styles", name);
        const std::filesystem::path reference =
            std::filesystem::path(CADMIRA_SOURCE_DIR) / "tests" / "gui" / "styles" / "data" / name;
        const char* update = std::getenv("CADMIRA_UPDATE_REFERENCES");
        // Only the exact value 1 writes; an unset variable or any other text leaves the reference
        // alone. Writing does not end the test: the new file is loaded and compared like a kept
        // one.
        if (update && std::string(update) == "1") {
            std::filesystem::create_directories(reference.parent_path());
            shot.SavePNGFile(RString(reference.string().c_str()));
        }
        RBitmap expected;
        ASSERT_NO_THROW(expected.LoadPNGFile(RString(reference.string().c_str()))) << reference;
        // Both sizes must agree first, because the loop reads `expected` at the coordinates of
        // `shot`.
        ASSERT_EQ(expected.GetWidth(), shot.GetWidth());
        ASSERT_EQ(expected.GetHeight(), shot.GetHeight());
        // Within 8 steps per channel everywhere but at most 0.2 % of the pixels (glyph edges of
        // another FreeType build).
        int64_t off = 0;
        for (int32_t y = 0; y < shot.GetHeight(); ++y)
            for (int32_t x = 0; x < shot.GetWidth(); ++x) {
                const RColor a = shot.PixelAt(x, y), b = expected.PixelAt(x, y);
                // A difference of 8 still passes and 9 counts. A pixel is counted once however
                // many channels differ, and alpha is not compared.
                if (std::abs(a.red - b.red) > 8 || std::abs(a.green - b.green) > 8 ||
                    std::abs(a.blue - b.blue) > 8)
                    ++off;
            }
        // One pixel in 500 may be off: for a 420 x 300 shot 126000 / 500 = 252 pixels, for 840 x
        // 600 it is 1008.
        EXPECT_LE(off, int64_t(shot.GetWidth()) * shot.GetHeight() / 500) << kept;
        window.reset();
    }
}

// Each zoom listed needs its own reference image, so a new value here must come with an update
// run.
INSTANTIATE_TEST_SUITE_P(Zoom, ElementsScreenshotTest, testing::Values(1, 2));

}  // namespace
