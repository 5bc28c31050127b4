/*
 * Exercises the colour editor from its hex text through to its presets, together with the colour
 * field inside it. A colour set in one place has to reach the component values, the hex text, the
 * colour box and the field, and a bound variable if there is one. Changes made in the field travel
 * back by a posted event, so the editor follows once the event queue has run. The field's bitmaps
 * are compared pixel by pixel with HSVToRGB, and its marker is painted into an off-screen window.
 */
#include "gui/controls/RColorEditor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/RRandom48.h"
#include "gui/controls/RColorField.h"
#include "gui/controls/RTracker.h"
#include "gui/draw/RBitmap.h"
#include "gui/plugin/RInstalledPresetManager.h"
#include "gui/window/RBitmapWindowService.h"
#include "gui/window/RTestStyle.h"
#include "gui/window/RWindowPainter.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/REdit.h"
#include "gui/window/RStyle.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"

namespace {

// Members are destroyed in reverse order, so the window goes before the root it hangs from. The
// editor is a child of the window and its pointer must not be used after that.
class ColorEditorFixture : public ::testing::Test {
protected:
    ColorEditorFixture()
    {
        root.Set(RControl::IsRoot, true);
        window = std::make_unique<RControl>(&root, RString("Window"));
        editor = new RColorEditor(window.get(), RString("ColorEditor"));
    }
    // Setting the text alone does not apply it; the enter event does. Running the event
    // immediately rather than posting it lets a test check the colour on the next line.
    void EnterHex(const char* text)
    {
        editor->hex->SetText(RString(text));
        RControlPayload payload;
        payload.control = editor->hex;
        editor->hex->enterEvent.ExecuteImmediately(payload);
    }
    int32_t Hue() const { return editor->hue.GetValue(); }
    int32_t Saturation() const { return editor->saturation.GetValue(); }

    RControl root;
    std::unique_ptr<RControl> window;
    RColorEditor* editor;
};

}  // namespace

TEST_F(ColorEditorFixture, HexTextIsRedGreenBlueAlphaOnlyAtEightDigits)
{
    struct Case {
        const char* text;
        RColor expected;
    };
    // The text is read as one hex number padded on the left, so "FF80" is 00FF80: red 0, green
    // 255, blue 128. Eight characters make the last pair the alpha, which is 80 hex, or 128, in
    // the first row, and shorter text is opaque. Characters that are not hex digits count as 0,
    // and "zz000000" still has eight places, so its alpha is 0.
    const Case cases[] = {{"FF800080", RColor::FromRGB(255, 128, 0, 128)},
                          {"ff8000", RColor::FromRGB(255, 128, 0, 255)},
                          {"FF80", RColor::FromRGB(0, 255, 128, 255)},
                          {"", RColor::FromRGB(0, 0, 0, 255)},
                          {"zz000000", RColor::FromRGB(0, 0, 0, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EnterHex(c.text);
        EXPECT_EQ(editor->GetColor(), c.expected);
        EXPECT_EQ(editor->red.GetValue(), c.expected.red);
        EXPECT_EQ(editor->alpha.GetValue(), c.expected.alpha);
        EXPECT_EQ(editor->colorBox->color, c.expected);
        // The edit is rewritten in the standard form after Enter, so a short or malformed entry
        // does not stay on screen beside a colour it does not spell out.
        EXPECT_EQ(editor->hex->GetText().ToUTF8String(), FormatColorHex(c.expected).ToUTF8String());
    }
}

TEST_F(ColorEditorFixture, BlackKeepsHueAndSaturationAndGreyKeepsHue)
{
    // With one channel at 0 and the largest at 255 this colour has full saturation, and its hue is
    // well away from 0, so a hue that was reset instead of kept would show.
    editor->SetColor(RColor::FromRGB(0, 128, 255), true, false);
    const int32_t hue = Hue(), saturation = Saturation();
    ASSERT_GT(hue, 100);
    ASSERT_EQ(saturation, 255);

    // Black has neither a hue nor a saturation of its own. Keeping the old ones means that
    // dragging the value down to 0 and up again returns to the same colour.
    editor->SetColor(RColor::FromRGB(0, 0, 0), true, false);
    EXPECT_EQ(Hue(), hue);
    EXPECT_EQ(Saturation(), saturation);
    EXPECT_EQ(editor->value.GetValue(), 0);

    // A grey does have a saturation, 0, and a value, its channel level 90. The hue alone is
    // undefined and is kept, in the field as well as in the editor.
    editor->SetColor(RColor::FromRGB(90, 90, 90), true, false);
    EXPECT_EQ(Hue(), hue);
    EXPECT_EQ(Saturation(), 0);
    EXPECT_EQ(editor->value.GetValue(), 90);
    EXPECT_EQ(editor->field->hue, hue);
}

TEST_F(ColorEditorFixture, RandomButtonsDrawBitsSixteenToTwentyThreeOfTheSharedGenerator)
{
    // libc's jrand48 is the same 48-bit generator; its result is bits 16..47 of the new state.
    const uint64_t seed = 0x123456789ABCull;
    for (bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha);
        editor->SetColor(RColor::FromRGB(1, 2, 3, 77), true, false);
        RRandom48::SetSeed(seed);
        // jrand48 takes the state as three 16-bit words, lowest first, so this seed becomes 9ABC,
        // 5678, 1234 in hex.
        unsigned short state[3] = {uint16_t(seed), uint16_t(seed >> 16), uint16_t(seed >> 32)};
        uint8_t steps[4];
        for (uint8_t& step : steps)
            step = uint8_t(jrand48(state));
        // Four steps are drawn in either mode. Without alpha the first is still used up and thrown
        // away, so blue takes the second step both times and one seed gives the same three
        // channels with or without alpha; the alpha of 77 then stays.
        editor->Randomize(withAlpha);
        const RColor c = editor->GetColor();
        EXPECT_EQ(c.blue, steps[1]);
        EXPECT_EQ(c.green, steps[2]);
        EXPECT_EQ(c.red, steps[3]);
        EXPECT_EQ(c.alpha, withAlpha ? steps[0] : 77);
    }
}

TEST_F(ColorEditorFixture, PreviousBoxKeepsTheOpeningColourAndTakesUsBack)
{
    const RColor opening = RColor::FromRGB(10, 20, 30, 40);
    // This is the one call here that passes true as the last argument. The random colour and the
    // hex entry that follow change the editor's colour but leave previousBox alone, which is what
    // makes the way back possible.
    editor->SetColor(opening, true, true);
    editor->Randomize(true);
    EnterHex("00FF00");
    EXPECT_EQ(editor->previousBox->color, opening);
    RControlPayload payload;
    payload.control = editor->previousBox;
    editor->previousBox->ClickEvent.ExecuteImmediately(payload);
    EXPECT_EQ(editor->GetColor(), opening);
}

TEST_F(ColorEditorFixture, BoundEditorWritesTheCallersColour)
{
    RColor variable = RColor::FromRGB(1, 2, 3);
    // The editor keeps the address, so the variable must outlive it, as it does here by being
    // declared first. The editor is also a child of the fixture's window and leaves the scope
    // before that window is deleted.
    RColorEditor bound(window.get(), RString("Bound"), &variable);
    EXPECT_EQ(bound.red.GetValue(), 1);
    bound.SetColor(RColor::FromRGB(200, 100, 50), true, false);
    EXPECT_EQ(variable, RColor::FromRGB(200, 100, 50));
}

// ---- The field

namespace {

// A move carries the left button in its keys, as it would in a real drag. The last move of the
// drag test carries it too, so what stops that one is the release before it and not a missing
// button.
void Mouse(RColorField& field, int32_t type, int32_t x, int32_t y)
{
    RControlEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.keys = type == kMouseMove ? kKeyLeftButton : 0;
    field.HandleEvent(event);
}

}  // namespace

TEST_F(ColorEditorFixture, FieldDragsClampAndCrossIntoTheBar)
{
    RColorField& field = *editor->field;
    // With the field at the window's origin, event coordinates are the same as pixels of the
    // field.
    field.WindowPosition = {0, 0};
    field.mode = 0;
    field.hue = 40;
    // In mode 0 x is the saturation and the value grows upwards, so y 55 gives 255 - 55 = 200.
    Mouse(field, kLeftPress, 100, 55);
    EXPECT_EQ(field.saturation, 100);
    EXPECT_EQ(field.value, 200);
    // A drag may leave the field on any side: -30 is held to saturation 0, and -9 is taken as the
    // top row, value 255. Further on, y 400 is taken as the bottom row, value 0.
    Mouse(field, kMouseMove, -30, -9);
    EXPECT_EQ(field.saturation, 0);
    EXPECT_EQ(field.value, 255);
    Mouse(field, kMouseMove, 120, 400);
    EXPECT_EQ(field.value, 0);
    // x 263 is still the square; 264 moves the bar's component.
    Mouse(field, kMouseMove, 263, 100);
    EXPECT_EQ(field.saturation, 255);
    EXPECT_EQ(field.value, 155);
    EXPECT_EQ(field.hue, 40);
    // The drag began in the square, and the same drag now moves the bar: y 100 gives hue 155 while
    // the saturation stays at the 255 it last had.
    Mouse(field, kMouseMove, 264, 100);
    EXPECT_EQ(field.hue, 155);
    EXPECT_EQ(field.saturation, 255);
    // Without the press a move changes nothing.
    Mouse(field, kLeftRelease, 264, 100);
    // If the drag were still going on, y 0 would set the hue to 255.
    Mouse(field, kMouseMove, 264, 0);
    EXPECT_EQ(field.hue, 155);
    // The editor follows the field when the posted change runs.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(editor->hue.GetValue(), 155);
    EXPECT_EQ(editor->value.GetValue(), 155);
}

// The mode names the component on the bar: 0 hue, 1 saturation, 2 value. The other two span the
// square, in the order hue, saturation, value, with the first running to the right and the second
// upwards.
TEST_F(ColorEditorFixture, FieldSquareAndBarFollowTheModeTable)
{
    RColorField& field = *editor->field;
    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        field.mode = mode;
        field.hue = 30;
        field.saturation = 200;
        // Value 0 in mode 2 makes the whole square black, an extreme that the bar must not share,
        // since it draws every value at hue 30 and saturation 200.
        field.value = mode == 2 ? 0 : 180;
        // The components are assigned directly, so nothing has redrawn the bitmaps; both have to
        // be rendered before pixels are read.
        field.RenderBar();
        field.RenderSquare();
        for (int32_t y : {0, 77, 255})
            for (int32_t x : {0, 128, 255}) {
                RColor expected = RColor::FromRGB(0, 0, 0, 255);
                // Row 0 is the top and stands for 255, so y 77 is component 178.
                const uint8_t i = uint8_t(x), j = uint8_t(255 - y);
                if (mode == 0)
                    HSVToRGB(expected, 30, i, j);
                else if (mode == 1)
                    HSVToRGB(expected, i, 200, j);
                else
                    HSVToRGB(expected, i, j, 0);
                EXPECT_EQ(field.square.PixelAt(x, y), expected) << x << "," << y;
            }
        // Mode 0's bottom row and mode 2 at value 0 are black whatever the hue.
        if (mode != 1) {
            for (int32_t x = 0; x < 256; x += 15)
                EXPECT_EQ(field.square.PixelAt(x, mode == 0 ? 255 : 3), RColor::FromRGB(0, 0, 0, 255));
        }
        // In mode 0 the bar shows each hue at full saturation and value, whatever the field holds,
        // so that it stays readable when the chosen colour is dark. The other two bars use the
        // field's current components.
        for (int32_t j : {0, 100, 255}) {
            RColor expected = RColor::FromRGB(0, 0, 0, 255);
            if (mode == 0)
                HSVToRGB(expected, uint8_t(j), 255, 255);
            else if (mode == 1)
                HSVToRGB(expected, 30, uint8_t(j), 180);
            else
                HSVToRGB(expected, 30, 200, uint8_t(j));
            EXPECT_EQ(field.bar.PixelAt(0, 255 - j), expected);
            // Columns 0 and 23 must agree, because the bar's colour depends on the height alone.
            EXPECT_EQ(field.bar.PixelAt(23, 255 - j), expected);
        }
    }
}

// The field's marker ring around the chosen point is white over a dark square and black over a
// light one (luma below 128): mode 0's black bottom row shows it white, a bright colour black.
TEST(ColorFieldMarkerTest, TheMarkerIsWhiteOnDarkAndBlackOnLight)
{
    struct Case {
        int32_t mode, hue, saturation, value;
        RColor marker;
    };
    const RColor white = RColor::FromRGB(255, 255, 255, 255), black = RColor::FromRGB(0, 0, 0, 255);
    const Case cases[] = {
        {0, 30, 128, 0, white},    // the bottom row: black whatever the hue and saturation
        {0, 200, 40, 0, white},
        {0, 30, 100, 255, black},  // a light orange at the top
        {2, 90, 0, 0, white},      // mode 2 at value 0: black everywhere
        {1, 60, 255, 230, black},  // a bright yellow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " hsv " << c.hue << "," << c.saturation << ","
                                        << c.value);
        // The window keeps plain pointers to the style and is open in the service, so it is
        // deleted at the end of each round, before these locals go.
        RTest::RBitmapWindowService service(320, 260);
        RTest::RTestStyle style;
        RControl root;
        root.Set(RControl::IsRoot, true);
        auto* window = new RControl(&root, RString("Window"));
        window->Style = &style;
        window->Size = {320, 260};
        window->Set(RControl::NoResizabilityClamp, true);
        service.Open(window);
        window->WindowDrawer = std::make_unique<RWindowPainter>();
        auto* field = new RColorField(window, RString("Field"));
        field->Size = {310, 256};
        field->mode = c.mode;
        field->hue = uint8_t(c.hue);
        field->saturation = uint8_t(c.saturation);
        field->value = uint8_t(c.value);
        field->RenderSquare();
        field->RenderBar();
        window->WindowDrawer->PaintControl(field, RRect{0, 0, 309, 255});

        int32_t sx = 0, sy = 0;
        field->GetSquareComponents(sx, sy);
        // The components count upwards and rows count downwards. The first case, saturation 128
        // and value 0, therefore has its centre at (128, 255).
        const RPoint centre{sx, 255 - sy};
        // The ring is anti-aliased: on it (3 to 5 pixels out, inside the square) pixels move
        // towards the marker's colour by at least 48 steps over the three channels, its four
        // points on the axes take it exactly, none moves the other way, and past 6 pixels the
        // square is untouched.
        const auto sum = [](RColor p) { return p.red + p.green + p.blue; };
        // The sign turns "towards the marker's colour" into a positive difference for both
        // markers: a white ring raises the channel sum and a black one lowers it.
        const int32_t towards = c.marker == white ? 1 : -1;
        int32_t ring = 0, away = 0, other = 0, exact = 0;
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x) {
                const int32_t dx = x - centre.x, dy = y - centre.y, d2 = dx * dx + dy * dy;
                const RColor pixel = service.bitmap.PixelAt(x, y), under = field->square.PixelAt(x, y);
                const int32_t moved = towards * (sum(pixel) - sum(under));
                // Squared distances avoid a root: 9 to 25 is the band from 3 to 5 pixels, and
                // above 36 is past 6. The pixels between the two bands are not counted, since soft
                // edges may reach them.
                if (d2 >= 9 && d2 <= 25) {
                    ring += moved >= 48;
                    away += moved < 0;
                    // A squared distance of 16 with one offset at 0 picks the four points exactly
                    // 4 pixels left, right, above and below. There the ring must have its full
                    // colour, untouched by smoothing.
                    exact += d2 == 16 && (dx == 0 || dy == 0) && pixel == c.marker;
                } else if (d2 > 36)
                    other += pixel != under;
            }
        // The bottom and top rows cut the ring in half.
        const bool half = centre.y == 0 || centre.y == 255;
        EXPECT_GE(ring, half ? 8 : 16);
        EXPECT_EQ(exact, half ? 3 : 4);
        EXPECT_EQ(away, 0);
        EXPECT_EQ(other, 0);
        delete window;
    }
}

// With the preset manager installed the editor's caption holds the random buttons and the preset
// and clipboard bars; a colour preset stores the hex text, loads back with a change event and
// previews as a swatch of its colour.
TEST(ColorEditorPresetsTest, ColourPresetsGoThroughTheBarAndPreviewAsSwatches)
{
    RTest::RTestSandbox sandbox;
    // The manager has to be installed before the editor is built, because the constructor is what
    // fills the caption with these items.
    RTest::RInstalledPresetManager presets;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RColorEditor editor(&root, RString("ColorEditor"));
    std::string names;
    for (const auto& item : editor.CaptionItems)
        names += item->name.ToUTF8String() + " ";
    // Random appears twice: once as the editor's own button and once in the preset bar. A lookup
    // by that name alone is therefore ambiguous.
    EXPECT_EQ(names, "Random RandomizeWithAlpha Presets Previous Next Random Copy Paste ");
    auto* manager = dynamic_cast<RPresetManager*>(editor.presetManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->KindName.ToUTF8String(), "rcolor");

    editor.SetColor(RColor::FromRGB(10, 20, 30, 40), true, true);
    EXPECT_EQ(manager->CreatePreset(&editor, RString("Dusk")).ToUTF8String(), "Dusk");
    RXmlElement stored(RString("preset"));
    manager->ReadTopLevelPresetContent(0, stored);
    // The stored text puts alpha last, as the hex edit does: 10, 20, 30, 40 are 0A, 14, 1E, 28.
    EXPECT_EQ(stored.GetAttributeText("value").ToUTF8String(), "0A141E28");
    EXPECT_EQ(stored.GetAttributeText("name").ToUTF8String(), "Dusk");

    struct Counter : REventReceiver {
        void On(const RControlPayload&) { ++count; }
        int32_t count = 0;
    } changes;
    editor.ChangeEvent.Connect(&changes, &Counter::On);
    // The editor is moved to white first, so getting the old colour back proves that the preset
    // was loaded and not that nothing happened.
    editor.SetColor(RColor::FromRGB(255, 255, 255, 255), true, true);
    EXPECT_TRUE(manager->StepPreset(&editor, 1));
    EXPECT_TRUE(editor.GetColor() == RColor::FromRGB(10, 20, 30, 40));
    // The change event is posted, so the count is read after the queue has run. The counter was
    // already connected when white was set, and the total is still one call.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(changes.count, 1);

    RContentRef preview;
    ASSERT_TRUE(editor.ReadName(stored, preview));
    RBitmap* swatch = preview->GetPicture();
    ASSERT_NE(swatch, nullptr);
    // The swatch is 48 by 24 before the style's scaling, so the test goes through ScaleX and
    // ScaleY instead of fixing pixel numbers. The pixel keeps the preset's alpha of 40.
    EXPECT_EQ(swatch->GetWidth(), editor.GetStyles().ScaleX(48));
    EXPECT_EQ(swatch->GetHeight(), editor.GetStyles().ScaleY(24));
    EXPECT_TRUE(swatch->PixelAt(3, 3) == RColor::FromRGB(10, 20, 30, 40));
}
