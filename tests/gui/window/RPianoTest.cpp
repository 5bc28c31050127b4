/*
 * Drives a piano keyboard control in a bitmap window instead of on a real display. The fixture
 * opens a window, adds one piano of the requested kind, counts its change and click events and
 * paints it once. The tests then call the piano's methods or feed it events directly and compare
 * key rectangles, scroll position, zoom and selection. Key rectangles are only valid after
 * painting, so a test that moves the keys through the zoomer paints again before reading them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/controls/RZoomer.h"
#include "gui/window/RBitmapWindowService.h"
#include "gui/window/RButton.h"
#include "gui/window/RTestStyle.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWindowPainter.h"
#include "io/RXmlElement.h"

namespace {

struct Counter : REventReceiver {
    int32_t changes = 0, clicks = 0;
    void OnChange(const RControlPayload&) { ++changes; }
    void OnClick(const RControlPayload&) { ++clicks; }
};

// A window of the bitmap service holding one piano of the kind, painted once (which places its
// keys).
struct PianoWindow {
    // The default width is that of the whole keyboard at scale 1; tests that scroll pass a
    // narrower one.
    explicit PianoWindow(int32_t kind, RPoint size = {1194, 80}) : service(size.x, size.y)
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Main"));
        window->Style = &style;
        window->Size = size;
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::MoveToScreenCenter, false);
        service.Open(window.get());
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        window->Set(RControl::RepaintAll, true);
        // The piano becomes a child of the window, and the fixture keeps only a plain pointer that
        // it never deletes. A test may delete the piano itself, which also takes it out of the
        // window's Children.
        piano = new RPiano(window.get(), RString("Piano"), kind);
        piano->Position = {0, 0};
        piano->Size = size;
        piano->ChangeEvent.Connect(&counter, &Counter::OnChange);
        piano->ClickEvent.Connect(&counter, &Counter::OnClick);
        // Layout is switched on only after the piano has its place, size and event connections, so
        // the first Paint works on a complete tree.
        window->Set(RControl::LayoutEnabled, true);
        Paint();
    }
    void Paint()
    {
        window->RelayoutWindow();
        window->PerformPaintDispatch();
    }
    // Gives a point that hits the key. A black key has an empty lower rectangle, so it must be
    // asked for with lower false; the lower part of a white key lies clear of the black keys.
    RPoint Centre(int32_t key, bool lower) const
    {
        const RRect& r = lower ? piano->GetLowerRect(key) : piano->GetUpperRect(key);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // Members are destroyed from the bottom up, so the window goes before the root and style it
    // points to and before the service that opened it. Keep this order.
    RTest::RBitmapWindowService service;
    RTest::RTestStyle style;
    RControl root;
    std::unique_ptr<RControl> window;
    RPiano* piano = nullptr;
    Counter counter;
};

TEST(PianoTest, KeyGeometryTableHoldsTheThirtySixConstants)
{
    // The columns are upper, lower and the black flag, in units of an octave 112 wide. A black key
    // repeats the lower value of the white key before it (15 for C and C sharp). E and B have no
    // black key to their right, so their two values are equal (46 and 110).
    const int32_t expected[12][3] = {{9, 15, 0},  {19, 15, 1}, {27, 31, 0}, {37, 31, 1},
                                     {46, 46, 0}, {55, 62, 0}, {65, 62, 1}, {73, 78, 0},
                                     {83, 78, 1}, {91, 94, 0}, {101, 94, 1}, {110, 110, 0}};
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RPiano::kKeys[i].upper, expected[i][0]);
        EXPECT_EQ(RPiano::kKeys[i].lower, expected[i][1]);
        EXPECT_EQ(RPiano::kKeys[i].black ? 1 : 0, expected[i][2]);
    }
}

TEST(PianoTest, FittedKeysFollowTheOctaveTableAndTheLabelsRunFromCMinusOneToC9)
{
    PianoWindow w(0);
    RPiano& piano = *w.piano;
    const int32_t left = piano.ClientRect.left;
    // 128 * 112 / 12 is 1194.67, cut to 1194. The edges are inclusive, hence the + 1. The pixel
    // numbers below hold only at this scale, so a mismatch ends the test.
    ASSERT_EQ(piano.ClientRect.right - left + 1, 1194);  // 128 keys of 112 / 12 units: scale 1
    for (int32_t j = 0; j <= 10; ++j)
        EXPECT_EQ(piano.OctaveLeft(j), left + 112 * j) << j;
    // C, C sharp and E of octave 4 against the table.
    EXPECT_EQ(piano.GetUpperRect(48).left, left + 448);
    // Note 48 is 4 * 12, so its octave starts at 4 * 112 = 448. Right edges are inclusive: C's
    // upper part ends at 9 and C sharp starts at 10, while the lower value 15 puts the last column
    // at 14.
    EXPECT_EQ(piano.GetUpperRect(48).right, left + 448 + 9);
    EXPECT_EQ(piano.GetLowerRect(48).right, left + 448 + 14);
    EXPECT_EQ(piano.GetUpperRect(49).left, left + 448 + 10);
    EXPECT_LT(piano.GetLowerRect(49).right, piano.GetLowerRect(49).left);  // black: no lower part
    EXPECT_EQ(piano.GetUpperRect(52).right, left + 448 + 45);
    // The label number is the octave index less one, so index 4 used above is not the octave
    // labelled 4.
    EXPECT_EQ(piano.OctaveLabel(0).ToUTF8String(), "C-1");
    EXPECT_EQ(piano.OctaveLabel(10).ToUTF8String(), "C9");
    // Note 127 is 10 * 12 + 7, so it takes the G row: 10 * 112 = 1120, plus 78 - 1.
    EXPECT_EQ(piano.GetLowerRect(127).right, left + 1120 + 77);  // G9 ends the last label strip
}

TEST(PianoTest, ClicksMarkOrSelectKeys)
{
    PianoWindow w(0);
    RPiano& piano = *w.piano;
    // One selection: a new key changes it; the selected key again changes nothing but still clicks.
    piano.ToggleKeyAt(w.Centre(60, true));
    EXPECT_EQ(piano.GetSelectedNote(), 60);
    piano.ToggleKeyAt(w.Centre(61, false));
    EXPECT_EQ(piano.GetSelectedNote(), 61);
    piano.ToggleKeyAt(w.Centre(61, false));
    // The clicks were on 60, 61 and 61 again; the first counts as a change because 60 was not
    // selected at the start.
    EXPECT_EQ(w.counter.changes, 2);
    EXPECT_EQ(w.counter.clicks, 3);
    // Marked keys: twice leaves the key unmarked.
    std::vector<uint8_t> marks(128, 0);
    // A non-null array turns clicks from selecting into marking, with one byte per note. The piano
    // only borrows it here, since kOwnsMarked is not set.
    piano.marked = marks.data();
    piano.ToggleKeyAt(w.Centre(64, true));
    EXPECT_EQ(marks[64], 1);
    piano.ToggleKeyAt(w.Centre(64, true));
    EXPECT_EQ(marks[64], 0);
    // The vector is declared after the window and so is destroyed first; without this reset the
    // piano would be left with a dangling pointer.
    piano.marked = nullptr;
}

TEST(PianoTest, WheelScrollsAndTheZoomStaysWithinOneToSixteen)
{
    PianoWindow w(2, {400, 80});
    RPiano& piano = *w.piano;
    piano.ScrollTo(100);
    ASSERT_EQ(piano.GetPosition(), 100);
    // Positions build on each other from 100. A delta of 240 moves 40 and one of 120 moves 20, but
    // 30 also moves 20, so a small delta still makes a full step.
    for (auto [delta, position] : {std::pair{240, 140}, {30, 160}, {-120, 140}, {-30, 120}}) {
        RControlEvent wheel;
        wheel.type = kWheel;
        wheel.wheel = delta;
        piano.HandleEvent(wheel);
        EXPECT_EQ(piano.GetPosition(), position) << delta;
    }
    piano.ScrollTo(100000);
    EXPECT_EQ(piano.GetPosition(), 1194 - 400);
    piano.ScrollTo(-5);
    EXPECT_EQ(piano.GetPosition(), 0);
    // Twenty steps are more than the 15 between the limits, so the last ones ask for 17 and must
    // leave 16.
    for (int32_t i = 0; i < 20; ++i)
        piano.SetZoom(piano.GetZoom() + 1);
    EXPECT_EQ(piano.GetZoom(), 16);
    for (int32_t i = 0; i < 20; ++i)
        piano.SetZoom(piano.GetZoom() - 1);
    EXPECT_EQ(piano.GetZoom(), 1);
}

TEST(PianoTest, BorderButtonsOfKindOneScroll)
{
    PianoWindow w(1, {400, 80});
    RPiano& piano = *w.piano;
    ASSERT_NE(piano.rightButton, nullptr);
    piano.Size = {400, 80};  // narrower than the keyboard (the layout gives it its whole width)
    RControlPayload payload;
    payload.control = piano.rightButton;
    // Runs the button's click event directly, without a mouse. No Paint comes between the resize
    // and the presses, so the layout cannot widen the piano again.
    piano.rightButton->clickEvent.ExecuteImmediately(payload);
    EXPECT_EQ(piano.GetPosition(), 55);
    payload.control = piano.leftButton;
    piano.leftButton->clickEvent.ExecuteImmediately(payload);
    EXPECT_EQ(piano.GetPosition(), 0);
}

TEST(PianoTest, KindsTwoAndThreeScrollAndZoomThroughTheirZoomer)
{
    PianoWindow plain(2, {400, 80});
    RPianoZoomer* zoomer = plain.piano->GetZoomer();
    ASSERT_NE(zoomer, nullptr);
    auto* bar = dynamic_cast<RZoomer*>(&zoomer->GetControl());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Id.ToUTF8String(), "Zoomer");
    EXPECT_EQ(bar->zoomInButton, nullptr);  // kind 2: a bare bar

    PianoWindow w(3, {400, 80});
    RPiano& piano = *w.piano;
    RZoomer& zoom = static_cast<RZoomer&>(piano.GetZoomer()->GetControl());
    EXPECT_NE(zoom.zoomInButton, nullptr);
    EXPECT_NE(zoom.zoomOutButton, nullptr);
    // The whole keyboard as its range and the control's width as its page.
    EXPECT_EQ(zoom.rangeMax, 1194.0);
    EXPECT_EQ(zoom.GetPageSize(), 400.0);

    // Moving the zoomer moves the keys: the piano reads its position when it paints.
    zoom.SetRange(0, 1194, 300, 400, true);
    w.Paint();
    EXPECT_EQ(piano.GetPosition(), 300);
    // Key coordinates are relative to the view, so scrolling by 300 puts the first octave 300 to
    // the left of it.
    EXPECT_EQ(piano.OctaveLeft(0), -300);
    piano.ScrollTo(5000);
    EXPECT_EQ(piano.GetPosition(), 1194 - 400);

    // Ctrl with the wheel and the zoomer's own steps zoom, within 1 .. 16; the page follows.
    RControlEvent wheel;
    wheel.type = kWheel;
    wheel.wheel = 120;
    wheel.keys = kKeyCtrl;
    piano.HandleEvent(wheel);
    EXPECT_EQ(piano.GetZoom(), 2);
    // The page is counted in unzoomed units: at zoom 2 the 400 pixels show only 200 of the 1194.
    EXPECT_EQ(zoom.GetPageSize(), 200.0);
    for (int32_t i = 0; i < 20; ++i)
        zoom.ZoomIn(true, false);
    EXPECT_EQ(piano.GetZoom(), 16);
    EXPECT_TRUE(piano.zoomChanged);
    // The event still carries the Ctrl key from above, so it zooms out instead of scrolling.
    wheel.wheel = -120;
    for (int32_t i = 0; i < 20; ++i)
        piano.HandleEvent(wheel);
    EXPECT_EQ(piano.GetZoom(), 1);
}

TEST(PianoTest, TheSelectedKeyReferenceUsesCopiesOrReturnsAndTheHelpNamesThePiano)
{
    PianoWindow w(0);
    RPiano& piano = *w.piano;
    RBindable<int32_t> outside;
    int32_t holder = 64;
    outside.Bind(&holder);
    piano.SetSelectedKeyRef(outside, false);
    // The piano now reads the note through the bound holder, not from a copy of it.
    EXPECT_EQ(piano.GetSelectedNote(), 64);
    EXPECT_TRUE(piano.selectionChanged);
    // The copy mode writes into the holder in use.
    piano.selectionChanged = false;
    // This one is bound to nothing and holds its own value, so its 70 is written through to holder
    // and the earlier binding stays.
    RBindable<int32_t> copy;
    copy.Write(70);
    piano.SetSelectedKeyRef(copy, false);
    EXPECT_EQ(holder, 70);
    EXPECT_TRUE(piano.selectionChanged);
    piano.selectionChanged = false;
    piano.SetSelectedKeyRef(copy, false);  // already there: nothing
    EXPECT_FALSE(piano.selectionChanged);
    // An empty reference returns to the own storage.
    piano.SetSelectedKeyRef(RBindable<int32_t>(), false);
    EXPECT_TRUE(piano.selectionChanged);
    // Changing the former holder must no longer show in the piano, which proves that the binding
    // is gone.
    holder = 12;
    EXPECT_NE(piano.GetSelectedNote(), 12);

    RXmlElement help("Help");
    piano.CollectHelp(help);
    EXPECT_EQ(help.GetAttributeText("controlname").ToUTF8String(), "Piano");
    EXPECT_EQ(help.GetAttributeText("control").ToUTF8String(),
              "Piano provides an easy way to mark a set of keys for some purpose.");
    std::vector<std::string> items;
    for (RXmlElement* child = help.GetFirstChild(); child; child = child->GetNextSibling())
        if (child->GetName() == RString("controlitem"))
            items.push_back(child->GetValue().GetString().ToUTF8String());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "<control>Left mouse button</control> marks or unmarks a particular key.");
}

}  // namespace

// Under the address and leak sanitizers: a piano deletes the key arrays it was given to own and
// leaves borrowed ones (here on the stack) and a borrowed selected-key holder alone, whatever its
// kind's extra children (border buttons, zoomer) are.
TEST(PianoTest, TeardownFreesOnlyTheKeyArraysItOwns)
{
    for (int32_t kind : {0, 1, 2, 3})
        for (uint32_t owned : {0u, RPiano::kOwnsMarked, RPiano::kOwnsMarked | RPiano::kOwnsHighlight}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " owned " << owned);
            PianoWindow w(kind, {600, 80});
            RPiano* piano = w.piano;
            // These arrays die before the window does, so the piano that borrows them has to be
            // deleted inside the loop body.
            uint8_t marked[128] = {}, highlight[128] = {};
            int32_t selected = 40;
            // Owned arrays come from new[] and start at zero. The piano learns that it must free
            // them only from the option bits set below.
            piano->marked = owned & RPiano::kOwnsMarked ? new uint8_t[128]() : marked;
            piano->highlight = owned & RPiano::kOwnsHighlight ? new uint8_t[128]() : highlight;
            piano->options |= owned;
            piano->marked[60] = 1;
            piano->highlight[61] = 1;
            piano->BindSelectedKey(&selected, true);
            w.Paint();
            delete piano;
            w.piano = nullptr;
            EXPECT_TRUE(w.window->Children.empty());
            // With an owned array the mark went to the heap, so the stack array still holds 0; a
            // borrowed one keeps its 1 after the piano is gone.
            EXPECT_EQ(marked[60], owned & RPiano::kOwnsMarked ? 0 : 1);
            EXPECT_EQ(highlight[61], owned & RPiano::kOwnsHighlight ? 0 : 1);
            EXPECT_EQ(selected, 40);
        }
}
