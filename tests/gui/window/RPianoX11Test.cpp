// Piano keyboards of the four kinds in a real window on a private Xvfb, with both drawers (software
// and OpenGL), kept
// as screenshots under test-artefacts/gui/window; a click sent as an X event on a key of the
// value-entry dialog's piano, which enters that key's frequency in the dialog's field, and one on
// the zoom-in button of a kind-3 piano's zoomer, which doubles its octaves; and the entry of a
// MIDI note value, whose piano key and Enter set the note.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/controls/RKnob.h"
#include "gui/controls/RMidiNoteValue.h"
#include "gui/controls/RZoomer.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "platform/RPlatformX11.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using RTest::ToRgb;

namespace {

constexpr RColor kGround = RColor::FromRGB(10, 20, 30, 255);

struct Ground : RControl {
    using RControl::RControl;
    void PaintContent() override
    {
        if (RDrawer* drawer = RWindowPainter::GetCurrentDrawer()) {
            RRect all{0, 0, Size.x - 1, Size.y - 1};
            drawer->FillRectangle(all, kGround, DrawingMode::Copy);
        }
    }
};

// The parameter is the drawer: 0 software, 1 OpenGL.
struct PianoX11 : testing::TestWithParam<int32_t>, RTest::RSandboxHold, RTest::RX11Window {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("xwd");
        ASSERT_NE(GetX11Display(), nullptr);
        Attach(GetParam());
        CreateWindow(std::make_unique<Ground>(&root, RString("Pianos")), style, "Pianos", {40, 40},
                     {620, 420});
        for (int32_t kind = 0; kind < 4; ++kind) {
            pianos[kind] = new RPiano(window.get(), RString("Piano") + RString::FromInteger(kind), kind);
            pianos[kind]->Position = {10, 10 + 100 * kind};
            pianos[kind]->Size = {600, 90};
            pianos[kind]->MinimalClientSize = {0, 0};
            pianos[kind]->SelectNote(60 + kind, false);
        }
    }
    void TearDown() override { Detach(); }
    void Show()
    {
        RWindows::Get().suppressionDeadline = 0;
        ShowWindow(true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native()));
    }
    // A kept screenshot's name, "GL" appended for the OpenGL drawer.
    std::string Named(const char* name) const { return std::string(name) + (GetParam() ? "GL" : ""); }

    RStyleTest::ReadyStyle style;
    RPiano* pianos[4] = {};
};

TEST_P(PianoX11, TheFourKindsPaintTheirKeys)
{
    Show();
    RTest::RWindowImage image;
    std::string error;
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) && pianos[3]->GetUpperRect(0).right >= 0;
    }));
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/window", Named("PianoKinds")));
    for (RPiano* piano : pianos) {
        SCOPED_TRACE(piano->Id.ToUTF8String());
        // An unmarked white key's lower part is light grey darkened downwards; a black key is
        // near black; both under the style's colour alpha, so only their order is checked.
        const RRect white = piano->GetLowerRect(62);
        const RRect black = piano->GetUpperRect(61);
        if (white.right < white.left || white.right >= piano->Size.x)
            continue;  // scrolled out of view
        const uint32_t w = image.At(piano->WindowPosition.x + (white.left + white.right) / 2,
                                    piano->WindowPosition.y + white.top + 2);
        const uint32_t b = image.At(piano->WindowPosition.x + (black.left + black.right) / 2,
                                    piano->WindowPosition.y + black.top + 2);
        EXPECT_GT(w & 0xFF, b & 0xFF);
    }
}

TEST_P(PianoX11, AClickOnAKeyEntersItsFrequencyInTheValueEntryDialog)
{
    Show();
    auto* dialog = new RValueEntryDialog(RString("466 Hz"));
    dialog->AddNotePicker(20.0, 20000.0);
    dialog->ShowNextTo(pianos[0], RString("Frequency"));
    auto* panel = dynamic_cast<RFrequencyNotePanel*>(dialog->GetEntryPanel());
    ASSERT_NE(panel, nullptr);
    RPiano* piano = panel->GetPiano();
    ASSERT_EQ(piano->GetSelectedNote(), 70);  // the field's A sharp 4 is kept in view
    ASSERT_TRUE(PumpUntil([&] {
        const RRect& r = piano->GetLowerRect(69);
        return r.right > r.left && r.left >= 0 && r.right < piano->Size.x;
    })) << "key 69 not shown";
    const RRect key = piano->GetLowerRect(69);
    // The piano lies in the dialog's own window.
    auto* data = RWin32WindowSystemX11::FindData(dialog);
    ASSERT_NE(data, nullptr);
    int32_t ox = 0, oy = 0;
    ASSERT_TRUE(GetNativeWindowOrigin(data->window, ox, oy));
    const RPoint at{ox + piano->WindowPosition.x + (key.left + key.right) / 2,
                    oy + piano->WindowPosition.y + (key.top + key.bottom) / 2};
    XDoTool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return piano->GetSelectedNote() == 69; }));
    EXPECT_EQ(dialog->GetField()->GetText().ToDouble(), 440.0)
        << dialog->GetField()->GetText().ToUTF8String();
    delete dialog;
}

TEST_P(PianoX11, AClickOnTheZoomersZoomInButtonWidensTheOctaves)
{
    Show();
    RPiano& piano = *pianos[3];
    auto* zoomer = dynamic_cast<RZoomer*>(piano.GetZoomer() ? &piano.GetZoomer()->GetControl() : nullptr);
    ASSERT_NE(zoomer, nullptr);
    ASSERT_NE(zoomer->zoomInButton, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return zoomer->zoomInButton->Size.x > 0 && piano.GetUpperRect(0).right >= 0; }));
    const int32_t octave = piano.OctaveLeft(1) - piano.OctaveLeft(0);
    const RControl& button = *zoomer->zoomInButton;
    const RPoint at = Screen(&button, {button.Size.x / 2, button.Size.y / 2});
    XDoTool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return piano.GetZoom() == 2; }));
    // Painted at the new zoom: the first key's upper part follows the octave's new width.
    RTest::RWindowImage image;
    std::string error;
    ASSERT_TRUE(PumpUntil([&] {
        return RTest::CaptureWindow(Native(), image, error) &&
               piano.OctaveLeft(1) - piano.OctaveLeft(0) == 2 * octave;
    })) << error;
    EXPECT_TRUE(RTest::KeepWindowImage(image, "gui/window", Named("PianoZoomed")));
    // A white key's lower part shows the key's light face where the zoomed key lies.
    const RRect d = piano.GetLowerRect(62);
    if (d.left >= 0 && d.right < piano.Size.x) {
        const uint32_t face =
            image.At(piano.WindowPosition.x + (d.left + d.right) / 2, piano.WindowPosition.y + d.top + 2);
        EXPECT_GT(face & 0xFF, 100u);
    }
}

// A MIDI note value's entry, opened from its value button, offers the note panel's piano: a key
// clicked with xdotool enters "number (name)" and Enter, sent to the dialog's window, makes it the
// note.
TEST_P(PianoX11, AClickedKeyOfAMidiNotesEntryBecomesTheNote)
{
    int32_t note = 40;
    auto* button = new RValueButton(window.get(), RString("Note"), new RMidiNoteValue(&note), true);
    button->Position = {10, 398};
    button->Size = {120, 20};
    Show();
    button->ShowValueEntry(false);
    RValueEntryDialog* dialog = button->entryDialog.get();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetField()->GetText().ToUTF8String(), "40 (E2)");
    auto* panel = dynamic_cast<RNotePanel*>(dialog->GetEntryPanel());
    ASSERT_NE(panel, nullptr);
    RPiano* piano = panel->GetPiano();
    EXPECT_EQ(piano->GetSelectedNote(), 40);
    ASSERT_TRUE(PumpUntil([&] {
        const RRect& r = piano->GetLowerRect(43);
        return r.right > r.left && r.left >= 0 && r.right < piano->Size.x;
    })) << "key 43 not shown";
    auto* data = RWin32WindowSystemX11::FindData(dialog);
    ASSERT_NE(data, nullptr);
    int32_t ox = 0, oy = 0;
    ASSERT_TRUE(GetNativeWindowOrigin(data->window, ox, oy));
    const RRect key = piano->GetLowerRect(43);
    const RPoint at{ox + piano->WindowPosition.x + (key.left + key.right) / 2,
                    oy + piano->WindowPosition.y + (key.top + key.bottom) / 2};
    XDoTool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
    ASSERT_TRUE(PumpUntil([&] { return dialog->GetField()->GetText() == RString("43 (G2)"); }))
        << dialog->GetField()->GetText().ToUTF8String();
    XDoTool({"key", "--window", std::to_string(data->window), "Return"});
    EXPECT_TRUE(PumpUntil([&] { return note == 43; })) << note;
}

INSTANTIATE_TEST_SUITE_P(Drawers, PianoX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param ? "OpenGL" : "Software");
                         });

}  // namespace
