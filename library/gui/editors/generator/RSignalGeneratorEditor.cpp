/*
 * Lets the user shape a signal generator on two panels, one for the blended main, custom and step
 * shapes and one for bars of harmonic levels and phases, with only the panel of the current mode
 * visible. The knobs are bound to the generator's pending settings and the bars to its pending
 * spectrum, so an edit is already stored when its handler runs. The handler then fires the refresh
 * event of that setting and has the pending state applied and rendered, or leaves that to the
 * generator's owner. In the other direction, generator events repaint the view and re-read the
 * knobs. The editor has to destroy its windows and child controls before the values, layers and
 * masks they point to.
 */
#include "gui/editors/generator/RSignalGeneratorEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/RValueFormatting.h"
#include "dsp/generator/RGeneratorShapes.h"
#include "dsp/generator/RSignalGenerator.h"
#include "dsp/primitives/RPrimitives.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/draw/RFont.h"
#include "gui/editors/REnvelopeEditDialog.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RStepSequenceEditor.h"
#include "gui/editors/generator/RGeneratorWindowParts.h"
#include "gui/editors/generator/RSignalGeneratorAdvancedSettings.h"
#include "gui/editors/generator/RSignalGeneratorHarmonicsGenerator.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RDocWriter.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RLayout.h"
#include "gui/window/RStatic.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RPresetable.h"
#include "io/RXmlElement.h"
#include "plugin/modulators/RGeneratorParameters.h"

namespace {

// A button of the editor that opens a secondary window: for the manual export it documents a
// temporary window of that kind (the editor's Document... operation).
class RSubWindowButton : public RButton {
public:
    using Documenter = void (RSignalGeneratorEditor::*)(RDocumentationWriter&);
    RSubWindowButton(RControl* parent, const char16_t* name, const RContentRef& caption,
                     RSignalGeneratorEditor* editor, Documenter document)
        : RButton(parent, RString(name), caption), editor(editor), document(document)
    {
    }
    // The member pointer is called without a null test, so a button needs a real documenter when
    // it is built.
    void DocumentSubWindows(RDocumentationWriter& writer) override { (editor->*document)(writer); }

private:
    // Not owned. The button sits in one of the editor's panels and the editor deletes its contents
    // in its destructor, so the pointer stays valid for the button's whole life.
    RSignalGeneratorEditor* editor;
    Documenter document;
};

// Standard icons of the editor's buttons.
constexpr int32_t kIconConvert = 3;
constexpr int32_t kIconPresets = 111;
constexpr int32_t kIconRandomize = 112;
constexpr int32_t kIconGraph = 126;
constexpr int32_t kIconAnalyse = 137;

// The help topic of the whole editor, after a control's own help text.
constexpr const char16_t* kSignalGeneratorHelp =
    u" <name>Signal generator</name> creates the shape of an oscillator or a modulator, either from a main "
    u"shape "
    u"blended with a custom shape and a step sequence, or from the levels and phases of its harmonics.";

// Positions of the shape buttons' shapes in the generator's shape list.
constexpr int32_t kSineShape = 5, kTriangleShape = 1, kRectangleShape = 11, kSawShape = 13;

// Saturates instead of wrapping: 200 gives 127 and -3 gives 0. Callers scale a style colour's
// alpha as (a + 1) * part / whole, which turns an alpha of 127 into a round 128 before the
// division.
uint8_t Alpha7(int32_t value)
{
    return uint8_t(std::clamp(value, 0, 127));
}

RColor WithAlpha(RColor colour, uint8_t alpha)
{
    colour.alpha = alpha;
    return colour;
}

void SetSteps(RDoubleValue& value, double fine, double coarse)
{
    value.increment = fine;
    value.maximumIncrement = coarse;
}

RString Text(const char16_t* text)
{
    return RString(text);
}

RContentRef TextWithIcon(const char16_t* text, int32_t icon)
{
    RContentRef content = RContentRef::MakeText(RString(text), RControlContent::kValueTextOptions);
    content.Write().SetIcon(icon);
    return content;
}

// The shape buttons' icons: one cycle of the shape as a 2-pixel line in a 16 x 12 mask.
void DrawShapeMask(RAlphaMask& mask, int32_t shape)
{
    constexpr int32_t w = 16, h = 12;
    mask.SetBytes(w, h);
    mask.Fill(0);
    uint8_t* bytes = mask.GetBytes();
    const auto level = [shape](double p) {
        switch (shape) {
            case kTriangleShape:
                // The triangle begins at zero like the sine: it reaches 1 at p = 0.25, crosses
                // zero at 0.5, reaches -1 at 0.75 and climbs back to zero, so the three pieces
                // join without a jump.
                return p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
            case kRectangleShape:
                return p < 0.5 ? 1.0 : -1.0;
            case kSawShape:
                return 1.0 - 2.0 * p;
            default:
                return std::sin(2.0 * M_PI * p);
        }
    };
    // A negative row marks that no column has been drawn yet. Later columns fill every row between
    // the previous one and their own, which turns a jump into a vertical stroke: the rectangle
    // goes from row 0 in column 7 to row 11 in column 8, and column 8 is filled from 0 to 11.
    int32_t previous = -1;
    for (int32_t x = 0; x < w; ++x) {
        const double v = level((x + 0.5) / w);
        // Rows count downwards, so level 1 lands on row 0 and level -1 on row 11. The level is
        // taken at the middle of the column, hence the x + 0.5 above.
        const int32_t y = std::clamp(int32_t(std::lround((1.0 - v) * 0.5 * (h - 1))), 0, h - 1);
        const int32_t from = previous < 0 ? y : std::min(previous, y);
        const int32_t to = previous < 0 ? y : std::max(previous, y);
        for (int32_t yy = from; yy <= to; ++yy)
            bytes[yy * w + x] = 255;
        previous = y;
    }
}

}  // namespace

// One shared set of hooks for the whole program, created on the first call. Its entries may be
// empty, so callers test an entry before they call it.
RGeneratorPresetHooks& GetGeneratorPresetHooks()
{
    static RGeneratorPresetHooks hooks;
    return hooks;
}

// ---- RSignalShapeView

RSignalShapeView::RSignalShapeView(RControl* parent, const RString& name, RSignalGenerator* generator)
    : RControl(parent, name), Generator(generator)
{
    // Phase points into the pending settings, so a drag or wheel step writes to the generator
    // directly. The input handling takes a null Phase to mean that there is nothing to edit.
    if (generator)
        Phase = &generator->PendingSettings.Phase;
}

void RSignalShapeView::AdjustMinimalSize(RPoint& size)
{
    size.x = std::max(size.x, 1);
    size.y = std::max(size.y, GetStyles().ScaleY(92));
}

void RSignalShapeView::PaintContent()
{
    RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
    if (!drawer)
        return;
    const RPoint size = GetPaintSize();
    // The rectangle's edges are inclusive: a 200 x 92 view is painted as 0..199 by 0..91.
    Paint(*drawer, RRect{0, 0, size.x - 1, size.y - 1});
}

void RSignalShapeView::Paint(RDrawer& drawer, const RRect& rect)
{
    const int32_t L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    if (R < L || B < T)
        return;
    RColor s;
    drawer.GetStyleColor(s, ColourNumber);
    const int32_t a = s.alpha;
    const int32_t m = (T + B) / 2;
    // The zero line lies under everything else and is faint: with a style alpha of 127 it gets 128
    // * 5 / 16 = 40. It is also all that a view without a generator shows.
    drawer.Line(RPoint{L + 5, m}, RPoint{R - 5, m},
                RPen{WithAlpha(s, Alpha7((a + 1) * 5 / 16)), 1, DrawingMode::AlphaBlend});
    if (!Generator)
        return;

    {
        // The read object lives only in this block, just long enough to copy the table. The slower
        // drawing below then works on the view's own copy and does not hold up the generator.
        const RSignalGenerator::RTableRead read(*Generator);
        std::memcpy(Table, read.GetTable(), sizeof(float) * kTableLength);
    }
    // Wraps the cycle round at both ends, so that interpolation running past the last sample
    // continues with the first ones instead of reading unrelated memory. Table therefore needs
    // room for kTableLength + 2 values.
    Storage[0] = Table[kTableLength - 1];
    Table[kTableLength] = Table[0];
    Table[kTableLength + 1] = Table[1];

    // Passing this test guarantees n >= 1 and h >= 1, so the division by n below is defined. A
    // smaller view skips the graph but still gets the position line and the depth text.
    if (R - L - 1 >= 9 && B - T - 1 >= 10) {
        const int32_t n = R - L - 9;
        const int32_t h = (B - T - 9) / 2;
        // The point array only grows here, so repaints at the same or a smaller width reuse its
        // memory.
        if (Points.GetCapacity() < n)
            Points.Resize(InlineArrayCapacityFor(n, 32));
        Points.SetCount(n);
        const float* table = Table;
        constexpr int32_t kChunk = 512;
        float values[kChunk];
        double phase = 0.0;
        // The phase advances by 1 / n for each column, so the n columns show exactly one cycle
        // whatever the width of the view.
        const double step = 1.0 / n;
        // The samples go through a fixed stack buffer in pieces, and the returned phase is handed
        // to the next piece so that the curve has no seam. For n = 1200 the pieces are 512, 512
        // and 176 samples.
        for (int32_t first = 0; first < n; first += kChunk) {
            const int32_t count = std::min(kChunk, n - first);
            phase = RenderOscillatorLinear(&table, values, phase, step, count);
            for (int32_t i = 0; i < count; ++i)
                Points[first + i] = RPointF{float(L + 5 + first + i), float((B - 5 - h) - values[i] * h)};
        }
        // The area between the curve and the zero line is painted first and the curve itself on
        // top. From a style alpha of 127 the fill gets 128 * 100 / 256 = 50.
        const RColor fill = WithAlpha(s, Alpha7((a + 1) * 100 / 256));
        RSolidColorSource colours(fill, fill);
        drawer.PaintHorizontalGraph(Points, m, colours, DrawingMode::AlphaBlend, RPoint{0, 0});
        drawer.PaintHorizontalPolyLine(Points, RPen{s, drawer.ScaleX(3, 0, 0), DrawingMode::AlphaBlend},
                                       RPoint{0, 0});
    }

    // Relaxed loads are enough, because the position is a single number used for display and
    // orders no other data. A negative position draws no line.
    double position = Generator->HighlightPosition.load(std::memory_order_relaxed);
    if (RSignalGenerator::ShowHighlightPosition.load(std::memory_order_relaxed) && position >= 0.0) {
        // Only positions above 1 are folded back, so 1.25 becomes 0.25 while exactly 1.0 stays at
        // the right-hand end instead of jumping to the left.
        if (position > 1.0)
            position -= std::floor(position);
        const int32_t x = (L + 5) + int32_t(std::lround((R - L - 9) * position));
        RRect line{x, T + 1, x, B - 1};
        // The line's alpha is scaled twice: a style alpha of 127 first gives 128 * 200 / 256 =
        // 100, then 101 * 100 / 256 = 39.
        drawer.FillRectangle(line, WithAlpha(s, Alpha7((((a + 1) * 200 / 256) + 1) * 100 / 256)),
                             DrawingMode::AlphaBlend);
    }

    // Read from the pending settings, so the text follows the edited depth even before it is
    // applied. Depths up to 1e-8 count as no custom sample at all.
    const double depth = Generator->PendingSettings.CustomSampleDepth;
    if (depth > 1e-8) {
        RString text(u"Custom sample depth: ");
        text += FormatPercent(depth);
        if (RFont* font = drawer.GetStyleFont(-1)) {
            RColor colour;
            drawer.GetStyleColor(colour, 2);
            RRect box{L + 1, T + 1, R - 1, B - 1};
            drawer.AlignedTextOut(*font, box, text, 4, colour, DrawingMode::AlphaBlend);
        }
    }
}

// Needs a non-null Phase, which HandleEvent checks before each call. The value is clamped, not
// wrapped, so a drag stops at a full turn either way. The phase has to be stored before the change
// is announced, because the editor's handler takes the new value from the pending settings.
void RSignalShapeView::SetPhase(double value)
{
    *Phase = std::clamp(value, -1.0, 1.0);
    Invalidate();
    ExecuteOnChange();
}

// Returning 1 marks the event as used up. Whatever breaks out of the switch, including each mouse
// event that finds no Phase, goes on to the base class.
int32_t RSignalShapeView::HandleEvent(RControlEvent& event)
{
    // Event coordinates are relative to the window and everything below works relative to the
    // control. WindowPosition is added back where the cursor is moved.
    const RPoint point{event.x - WindowPosition.x, event.y - WindowPosition.y};
    switch (event.type) {
        case kLeftPress:
            if (!Phase)
                break;
            DragActive = true;
            DragAnchor = point;
            // With the mouse captured, the drag goes on receiving moves after the pointer leaves
            // the view.
            CaptureMouse();
            return 1;
        case kLeftRelease:
            if (!Phase)
                break;
            DragActive = false;
            return 1;
        case kLeftDoubleClick:
            if (!Phase)
                break;
            DragActive = false;
            SetPhase(0.0);
            return 1;
        case kMouseMove: {
            if (!DragActive || !Phase)
                break;
            // Dragging across the full width shifts the phase by one whole turn: 50 pixels in a
            // 200 pixel wide view add 0.25. The lower limit of 1 prevents a division by zero.
            const int32_t width = std::max(1, Size.x);
            if (point.x != DragAnchor.x) {
                SetPhase(*Phase + double(point.x - DragAnchor.x) / width);
                RWin32WindowSystem* service = GetService();
                // Each move adds only its own distance, so either the anchor must follow the
                // pointer or the pointer must go back to the anchor. Putting the pointer back
                // keeps a long drag from stopping at the screen edge; a move event reporting that
                // restored spot has no x difference and changes nothing. Touch, tablet mode and a
                // ban on cursor moves use the moving anchor instead.
                if (event.touch != 0 || RGlobalGUISettings::tabletMode || !service ||
                    RWindows::Get().forbidCursorMoves)
                    DragAnchor = point;
                else
                    service->SetCursorPosInWindow(
                        Window, RPoint{DragAnchor.x + WindowPosition.x, DragAnchor.y + WindowPosition.y});
            }
            return 1;
        }
        case kWheel: {
            if (!Phase || (event.keys & (kKeyCtrl | kKeyAlt | kKeyShift)))
                break;
            // One wheel notch is 120 units on Windows. Fine-grained wheels send less, and those
            // events still count as one notch in their direction: 240 gives 2 notches, 40 gives 1
            // and -40 gives -1. Each notch shifts the phase by 0.01.
            int32_t notches = event.wheel / 120;
            if (notches == 0 && event.wheel != 0)
                notches = event.wheel > 0 ? 1 : -1;
            if (notches == 0)
                break;
            SetPhase(*Phase + 0.01 * notches);
            return 1;
        }
        default:
            break;
    }
    return RControl::HandleEvent(event);
}

int32_t RSignalShapeView::GetCursor(RPoint point, const void** styleCursor)
{
    if (DragActive)
        return kCursorDragging;
    if (Phase)
        return kCursorPhase;
    return RControl::GetCursor(point, styleCursor);
}

// ---- RSignalGeneratorEditor

RSignalGeneratorEditor::RSignalGeneratorEditor(RControl* parent, const RString& name)
    : RSignalGeneratorEditor(parent, name, nullptr)
{
}

RSignalGeneratorEditor::RSignalGeneratorEditor(RControl* parent, const RString& name,
                                               RSignalGenerator* generator)
    : RGeneratorEditorBase(parent, name)
{
    // Without a generator from outside the editor creates one and owns it. From here on the code
    // uses the plain Generator pointer and need not know which case it is in.
    if (!generator) {
        OwnedGenerator = std::make_unique<RSignalGenerator>();
        generator = OwnedGenerator.get();
    }
    Generator = generator;
    RGeneratorSynthesisSettings& pending = generator->PendingSettings;
    ShapeValue.Bind(&pending.ShapeValue);
    // Whole numbers are positions in the generator's shape list, 5 being the sine. Fractions lie
    // between two neighbours, so 5.5 is halfway from shape 5 to shape 6.
    ShapeValue.SetRange(0.0, 15.0);
    SetSteps(ShapeValue, 0.01, 0.1);
    ShapeValue.stepCount = 0;
    ShapeValue.format = RString(u"{0.2}");
    CustomValue.Bind(&pending.EnvelopeDepth);
    StepValue.Bind(&pending.StepDepth);
    SmoothValue.Bind(&pending.Smoothness);
    for (RPercentValue* value : {&CustomValue, &StepValue, &SmoothValue}) {
        value->SetRange(0.0, 1.0);
        SetSteps(*value, 0.00025, 0.0025);
    }
    // The defaults are whatever the generator holds when the editor is built, not fixed numbers.
    // This must come after the Bind calls, since GetValue reads through the bound pointers.
    for (RDoubleValue* value :
         {&ShapeValue, static_cast<RDoubleValue*>(&CustomValue), static_cast<RDoubleValue*>(&StepValue),
          static_cast<RDoubleValue*>(&SmoothValue)})
        value->defaultValue = value->GetValue();
    // Comes last because the controls are given pointers to the values and to the generator set up
    // above.
    BuildContents();
}

RSignalGeneratorEditor::~RSignalGeneratorEditor()
{
    // These windows were built with this editor as parent and with its generator, so they go while
    // both still exist.
    CustomShapeWindow.reset();
    AdvancedWindow.reset();
    StepSequencerWindow.reset();
    HarmonicsGeneratorWindow.reset();
    LastShapeMenu.reset();
    // The children go with the control base; they must not outlive the values and layers they
    // show, which are members: delete them first.
    DeleteContents(0);
    // The layers are members, so they outlive the graphs deleted above and still hold a connection
    // to this editor.
    Harmonics.MagnitudesLayer.OnHarmonicChange.Disconnect(this);
    Harmonics.PhasesLayer.OnHarmonicChange.Disconnect(this);
    // The preset manager belongs to the generator, which may live on after the editor. Without
    // this, the next loaded preset would call a destroyed object.
    if (Generator && Generator->PresetManager)
        Generator->PresetManager->PresetLoaded.Disconnect(this);
}

// The knob keeps a pointer to the value, which therefore has to be a member of the editor and not
// a local. The caller places the returned knob in a layout; its parent deletes it.
RKnob* RSignalGeneratorEditor::AddKnob(RControl* parent, const char* name, const char* caption,
                                       RDoubleValue& value,
                                       void (RSignalGeneratorEditor::*handler)(const RControlPayload&),
                                       const char16_t* help)
{
    RKnob* knob = new RKnob(parent, RString(name), &value, false);
    knob->SetLabel(RContentRef::MakeText(RString(caption), RControlContent::kValueTextOptions));
    knob->SetHelpText(Text(help));
    knob->ChangeEvent.Connect(this, handler);
    return knob;
}

RButton* RSignalGeneratorEditor::AddIconButton(RControl* parent, const char* name, int32_t icon,
                                               const char16_t* help)
{
    RButton* button = new RButton(parent, RString(name), RContentRef::FromIcon(icon));
    button->SetHelpText(Text(help));
    return button;
}

void RSignalGeneratorEditor::BuildContents()
{
    RSignalGenerator& g = *Generator;
    constexpr int32_t kButtonShapes[4] = {kSineShape, kTriangleShape, kRectangleShape, kSawShape};
    // The masks are members and are drawn first, because the shape buttons below are given their
    // addresses rather than copies.
    for (int32_t i = 0; i < 4; ++i)
        DrawShapeMask(ShapeButtonIcons[i], kButtonShapes[i]);

    if (RPresetManagerInterface* presets = g.PresetManager.get()) {
        // The item is made and connected up front but added between the preset and the clipboard
        // buttons, so the order of these calls sets the order in the caption. A generator without
        // a preset manager gets none of them.
        auto random = RGeneratorWindowParts::RandomizerItem();
        random->action.Connect(this, &RSignalGeneratorEditor::OnRandomizeButton);
        presets->CreatePresetButtons(this, 1, false, true);
        AddCaptionItem(std::move(random));
        presets->CreateClipboardButtons(this);
        presets->PresetLoaded.Connect(this, &RSignalGeneratorEditor::OnPresetLoaded);
    }

    // The mode column.
    RSideLayout* column = new RSideLayout(this, 0);
    // Set before the buttons join the group, so that the right one shows as selected from the
    // start.
    ModeSelection = g.Mode;
    ModeShapeButton =
        new RButton(this, RString(u"ModeShape"),
                    RContentRef::MakeText(RString(u"Normal"), RControlContent::kValueTextOptions));
    ConvertButton =
        AddIconButton(this, "ConvertToHarmonics", kIconConvert,
                      u"<name><img icon=downthick> Convert</name> button converts the current shape "
                      u"into harmonic-based representation. The result cannot match the shape exactly, "
                      u"because the number of harmonics is limited.");
    ModeHarmonicsButton =
        new RButton(this, RString(u"ModeHarmonics"),
                    RContentRef::MakeText(RString(u"Harmonics"), RControlContent::kValueTextOptions));
    ModeShapeButton->SetHelpText(
        Text(u"<name>Normal</name> button switches the generator into the normal mode, which lets you edit "
             u"the shape of "
             u"the oscillator. This mode suits low-frequency oscillators, where the shape matters, though it "
             u"has no "
             u"physical meaning."));
    ModeHarmonicsButton->SetHelpText(Text(
        u"<name>Harmonics</name> button switches the generator into the harmonics mode, which lets you edit "
        u"the "
        u"levels and phases of individual harmonics. This mode suits high-frequency oscillators, hence sound "
        u"generators."));
    for (RButton* button : {ModeShapeButton, ModeHarmonicsButton}) {
        button->switchable = true;
        button->SetGroupVariable(&ModeSelection);
        // The switched values are the generator's own mode numbers, 0 for normal and 1 for
        // harmonics. OnModeButton copies them straight into Mode.
        button->SetSwitchedValue(button == ModeShapeButton ? 0 : 1);
        button->clickEvent.Connect(this, &RSignalGeneratorEditor::OnModeButton);
    }
    ConvertButton->clickEvent.Connect(this, &RSignalGeneratorEditor::OnConvertToHarmonics);
    column->AddItem(ModeShapeButton);
    column->AddItem(ConvertButton);
    column->AddItem(ModeHarmonicsButton);

    // Normal mode.
    NormalPanel = new RPanel(this, RString(u"ModeNormal"), false);
    RPanel* trackers = new RPanel(NormalPanel, RString(u"Trackers"), false);
    (new RSideLayout(NormalPanel, 2))->AddItem(trackers);
    RSideLayout* trackerRow = new RSideLayout(trackers, 2);

    RPanel* shapePanel = new RPanel(trackers, RString(u"Shape"), false);
    trackerRow->AddItem(shapePanel);
    RSideLayout* shapeButtons = new RSideLayout(shapePanel, 3);
    const struct {
        const char* name;
        int32_t shape;
    } buttons[] = {
        {"sin", kSineShape}, {"tri", kTriangleShape}, {"rect", kRectangleShape}, {"saw", kSawShape}};
    RPanel* buttonRow = new RPanel(shapePanel, RString(), false);
    shapeButtons->AddItem(buttonRow);
    RSideLayout* buttonStrip = new RSideLayout(buttonRow, 2);
    for (int32_t i = 0; i < 4; ++i) {
        RButton* button = new RButton(buttonRow, RString(buttons[i].name),
                                      RContentRef::FromAlphaMask(&ShapeButtonIcons[i], 1, 0));
        // Here the switched value only carries the shape's position in the list, which
        // OnShapeButton reads back. One handler can thus serve all four buttons.
        button->SetSwitchedValue(buttons[i].shape);
        button->clickEvent.Connect(this, &RSignalGeneratorEditor::OnShapeButton);
        buttonStrip->AddItem(button);
    }
    ShapeKnob =
        AddKnob(shapePanel, "Shape", "Shape", ShapeValue, &RSignalGeneratorEditor::OnShapeKnob,
                u"<name>Shape</name> controls the main shape used by the signal generator. The predefined "
                u"shapes are exponential, triangle, sine power 8, sine power 4, sine square, sine, "
                u"harmonics, more harmonics, disharmonics, sine square root, sine 4-root, rectangle, "
                u"rect-saw, saw, noise and mess. You can choose any of them, or interpolate between two "
                u"adjacent ones with this control.");
    // Clears just the text-entry bit and keeps the other flags. A double-click on this knob opens
    // the shape menu instead.
    ShapeKnob->valueFlags &= uint8_t(~RValueControl::kOffersTextEntry);
    ShapeKnob->DoubleClickEvent.Connect(this, &RSignalGeneratorEditor::OnShapeMenu);
    shapePanel->SetClientControl(ShapeKnob);

    RPanel* others = new RPanel(trackers, RString(), false);
    trackerRow->AddItem(others);
    RSideLayout* othersRow = new RSideLayout(others, 2);

    RPanel* customPanel = new RPanel(others, RString(u"Custom"), false);
    othersRow->AddItem(customPanel);
    CustomKnob =
        AddKnob(customPanel, "CustomShapeDepth", "Custom", CustomValue, &RSignalGeneratorEditor::OnCustomKnob,
                u"<name>Custom</name> controls the amount of the custom shape that is blended into the main "
                u"shape.");
    RButton* customEdit = new RSubWindowButton(customPanel, u"edit", TextWithIcon(u"Edit", kIconGraph), this,
                                               &RSignalGeneratorEditor::DocumentCustomShapeEditor);
    customEdit->SetHelpText(
        Text(u"<name><img icon=graph> Edit</name> button shows the custom shape editor."));
    customEdit->clickEvent.Connect(this, &RSignalGeneratorEditor::OnEditCustomShape);
    (new RSideLayout(customPanel, 3))->AddItem(customEdit);
    customPanel->SetClientControl(CustomKnob);

    RPanel* stepPanel = new RPanel(others, RString(u"Step"), false);
    othersRow->AddItem(stepPanel);
    StepKnob =
        AddKnob(stepPanel, "StepDepth", "Step", StepValue, &RSignalGeneratorEditor::OnStepKnob,
                u"<name>Step</name> controls the amount of the step sequencer shape that is blended into the "
                u"main shape (which has already been blended with the custom shape).");
    RButton* stepEdit = new RSubWindowButton(stepPanel, u"edit", TextWithIcon(u"Edit", kIconAnalyse), this,
                                             &RSignalGeneratorEditor::DocumentStepSequencer);
    stepEdit->SetHelpText(
        Text(u"<name><img icon=analyse> Edit</name> button shows the step sequencer editor."));
    stepEdit->clickEvent.Connect(this, &RSignalGeneratorEditor::ToggleStepSequencerWindow);
    (new RSideLayout(stepPanel, 3))->AddItem(stepEdit);
    stepPanel->SetClientControl(StepKnob);

    SmoothKnob =
        AddKnob(others, "Smooth", "Smooth", SmoothValue, &RSignalGeneratorEditor::OnSmoothKnob,
                u"<name>Smooth</name> controls the amount of smoothing. Step-sequencer shapes in particular "
                u"have jagged edges, which can click when they modulate parameters; smoothing evens out the "
                u"whole shape.");
    othersRow->AddItem(SmoothKnob);

    RPanel* advancedPanel = new RPanel(others, RString(u"Advanced"), false);
    othersRow->AddItem(advancedPanel);
    RButton* advanced =
        new RSubWindowButton(advancedPanel, u"Advanced",
                             RContentRef::MakeText(RString(u"Advanced"), RControlContent::kValueTextOptions),
                             this, &RSignalGeneratorEditor::DocumentAdvancedSettings);
    advanced->SetHelpText(
        Text(u"<name>Advanced</name> button displays an additional window with more advanced settings for "
             u"post-processing the signal shape, such as harmonics or custom transformations."));
    advanced->clickEvent.Connect(this, &RSignalGeneratorEditor::ToggleAdvancedSettingsWindow);
    advancedPanel->SetClientControl(advanced);
    RSideLayout* advancedRow = new RSideLayout(advancedPanel, 3);
    RPanel* advancedButtons = new RPanel(advancedPanel, RString(), false);
    advancedRow->AddItem(advancedButtons);
    RSideLayout* advancedStrip = new RSideLayout(advancedButtons, 2);
    RButton* presets = AddIconButton(advancedButtons, "Presets", kIconPresets,
                                     u"<name>Presets</name> button shows the "
                                     u"presets of the signal shape.");
    RButton* randomize =
        AddIconButton(advancedButtons, "Randomize", kIconRandomize,
                      u"<name>Randomize</name> button creates a random signal shape from the "
                      u"presets.");
    presets->clickEvent.Connect(this, &RSignalGeneratorEditor::OnPresetsButton);
    randomize->clickEvent.Connect(this, &RSignalGeneratorEditor::OnRandomizeButton);
    advancedStrip->AddItem(presets);
    advancedStrip->AddItem(randomize);

    View = new RSignalShapeView(NormalPanel, RString(u"Viewer"), Generator);
    View->RightClickEvent.Connect(this, &RSignalGeneratorEditor::OnShapeMenu);
    View->ChangeEvent.Connect(this, &RSignalGeneratorEditor::OnPhaseEdited);
    NormalPanel->SetClientControl(View);
    NormalPanel->SetHelpText(
        RString(u"In the normal mode the shape is made of a main shape, a custom shape, a step sequence and "
                u"smoothing."));

    // Harmonics mode.
    HarmonicsPanel = new RPanel(this, RString(u"ModeHarmonics"), false);
    HarmonicsPanel->SetHelpText(RString(
        u"In the harmonics mode the shape is made of the levels and phases of its individual harmonics."));
    // The count is limited before it is bound, so the button starts inside its range. Unlike the
    // knobs, this value is bound to the generator itself and not to its pending settings.
    g.HarmonicCount = std::clamp(g.HarmonicCount, 1, kGeneratorHarmonicCount);
    HarmonicCountValue.Bind(&g.HarmonicCount);
    HarmonicCountValue.minimum = 1;
    HarmonicCountValue.maximum = kGeneratorHarmonicCount;
    HarmonicCountValue.increment = 1;
    HarmonicCountValue.maximumIncrement = 10;
    HarmonicCountValue.defaultValue = 32;
    RSideLayout* harmonicsColumn = new RSideLayout(HarmonicsPanel, 0);
    RStatic* countLabel =
        new RStatic(HarmonicsPanel, RString(u"HarmonicsLabel"),
                    RContentRef::MakeText(RString(u"Harmonics"), RControlContent::kValueTextOptions));
    HarmonicsButton = new RValueButton(HarmonicsPanel, RString(u"Harmonics"), &HarmonicCountValue, false);
    HarmonicsButton->attachedLabel = countLabel;
    HarmonicsButton->ChangeEvent.Connect(this, &RSignalGeneratorEditor::OnHarmonicsCountChanged);
    RControl* spacer = new RControl(HarmonicsPanel, RString());
    spacer->MinimalClientSize = {GetStyles().ScaleX(8), GetStyles().ScaleY(8)};
    RButton* generatorButton =
        new RSubWindowButton(HarmonicsPanel, u"Generator",
                             RContentRef::MakeText(RString(u"Generator"), RControlContent::kValueTextOptions),
                             this, &RSignalGeneratorEditor::DocumentHarmonicsGenerator);
    generatorButton->clickEvent.Connect(this, &RSignalGeneratorEditor::ToggleHarmonicsGeneratorWindow);
    generatorButton->MinimalClientSize.x = GetStyles().ScaleX(32);
    generatorButton->SetHelpText(
        Text(u"<name>Generator</name> button shows a powerful harmonics generator, which can create "
             u"unlimited number of "
             u"various timbres and even analyze a sample and extract harmonics from it."));
    RButton* random =
        AddIconButton(HarmonicsPanel, "Random", kIconRandomize,
                      u"<name><img icon=randomize> Randomize</name> button selects random parameters for "
                      u"the harmonics generator, so you can use it to get a random sound character "
                      u"instantly. Hold <control>Ctrl</control> to slightly modify existing generator "
                      u"settings instead of completely changing them.");
    random->clickEvent.Connect(this, &RSignalGeneratorEditor::RandomizeHarmonicsGenerator);
    RPanel* harmonicPresets = new RPanel(HarmonicsPanel, RString(), false);
    RSideLayout* harmonicPresetRow = new RSideLayout(harmonicPresets, 2);
    RButton* presets2 = AddIconButton(harmonicPresets, "Presets", kIconPresets,
                                      u"<name>Presets</name> button shows the presets of the signal shape.");
    RButton* randomize2 =
        AddIconButton(harmonicPresets, "Randomize", kIconRandomize,
                      u"<name>Randomize</name> button creates a random signal shape from the "
                      u"presets.");
    presets2->clickEvent.Connect(this, &RSignalGeneratorEditor::OnPresetsButton);
    randomize2->clickEvent.Connect(this, &RSignalGeneratorEditor::OnRandomizeButton);
    harmonicPresetRow->AddItem(presets2);
    harmonicPresetRow->AddItem(randomize2);
    for (RControl* item : {static_cast<RControl*>(countLabel), static_cast<RControl*>(HarmonicsButton),
                           spacer, static_cast<RControl*>(generatorButton), static_cast<RControl*>(random),
                           static_cast<RControl*>(harmonicPresets)})
        harmonicsColumn->AddItem(item);

    RStackLayout* graphs = new RStackLayout(HarmonicsPanel, 1);
    const struct {
        const char* name;
        const char16_t* caption;
        const char16_t* help;
        RHarmonicsLayer* layer;
        float* values;
    } graphRows[] = {
        {"Magnitudes", u"Level",
         u"<name>Magnitudes graph</name> contains the levels of the individual harmonics. The highlighted "
         u"bars are "
         u"octaves, thus the 1st, 2nd, 4th, 8th harmonic etc.",
         &Harmonics.MagnitudesLayer, g.PendingSpectrum.Magnitudes},
        {"Phases", u"Phase",
         u"<name>Phases graph</name> contains the phases of the individual harmonics. The highlighted bars "
         u"are "
         u"octaves, thus the 1st, 2nd, 4th, 8th harmonic etc.",
         &Harmonics.PhasesLayer, g.PendingSpectrum.Phases},
    };
    for (const auto& row : graphRows) {
        RGraphEditor* graph = new RGraphEditor(HarmonicsPanel, RString(row.name));
        graph->SetHelpText(Text(row.help));
        // The layer edits the pending spectrum in place. Through the Count pointer both layers
        // also share the generator's harmonic count, so a changed count reaches them without being
        // copied.
        row.layer->Values = row.values;
        row.layer->Count = &g.HarmonicCount;
        row.layer->OnHarmonicChange.Connect(this, &RSignalGeneratorEditor::OnHarmonicsEdited);
        graph->AddLayer(row.layer, true);
        graph->MinimalClientSize = {GetStyles().ScaleX(120), GetStyles().ScaleY(40)};
        RStatic* name =
            new RStatic(graph, RString(u"GraphName"),
                        RContentRef::MakeText(RString(row.caption), RControlContent::kValueTextOptions));
        // Mouse events pass through the caption, so the bars underneath it can still be dragged.
        name->Set(RControl::MouseTransparent, true);
        graphs->AddItem(graph);
        (row.layer == &Harmonics.MagnitudesLayer ? Harmonics.MagnitudesGraph : Harmonics.PhasesGraph) = graph;
    }

    // The two mode panels share the rest of the editor; only one is visible.
    ROverlayLayout* pages = new ROverlayLayout(this);
    pages->AddItem(NormalPanel);
    pages->AddItem(HarmonicsPanel);

    // The graphs must exist by now, since this call attaches the shared axis to them.
    RebuildHarmonicAxis();
    // These events all end in Actualise, which repaints the view and re-reads the knobs after a
    // change made elsewhere. The position event is connected separately below, because it arrives
    // far more often and only needs a queued repaint.
    for (REvent<RGeneratorEvent>* event :
         {&g.SettingsChangedEvent, &g.RenderedEvent, &g.ChangeEvents[RGeneratorEvents::kShapeGroup],
          &g.ChangeEvents[RGeneratorEvents::kTransformationGroup],
          &g.ChangeEvents[RGeneratorEvents::kStepGroup], &g.ChangeEvents[RGeneratorEvents::kHarmonicsGroup]})
        event->Connect(this, &RControl::ActualiseInvoker<RGeneratorEvent>);
    for (REnvelope* envelope :
         {&g.ShapeSettings.Envelope, &g.ShapeSettings.Transform, &g.ShapeSettings.AmplitudeTransform})
        envelope->OnChange.Connect(this, &RControl::ActualiseInvoker<REnvelopeChange>);
    g.PositionEvent.Connect(this, &RSignalGeneratorEditor::OnPositionMoved);
    UpdateModeControls();
}

void RSignalGeneratorEditor::AttachParameters(RGeneratorParameterSet& set)
{
    // A parameter set of another generator is ignored. Otherwise this editor's knobs would be tied
    // to parameters that control a different sound.
    if (set.GetGenerator() != Generator)
        return;
    set.Shape.AttachControl(ShapeKnob);
    set.CustomMorph.AttachControl(CustomKnob);
    set.StepSequencer.AttachControl(StepKnob);
    set.Smoothness.AttachControl(SmoothKnob);
}

// ---- Mode and refresh

void RSignalGeneratorEditor::UpdateModeControls()
{
    const int32_t mode = Generator->Mode;
    // The mode buttons share ModeSelection: each shows itself selected while it holds its value.
    ModeSelection = mode;
    ModeShapeButton->Invalidate();
    ModeHarmonicsButton->Invalidate();
    // Exactly one panel shows for modes 0 and 1; any other mode would hide both. Converting starts
    // from a normal shape, so its button is disabled in harmonics mode.
    NormalPanel->SetVisible(mode == 0);
    HarmonicsPanel->SetVisible(mode == 1);
    ConvertButton->SetEnabled(mode == 0);
}

void RSignalGeneratorEditor::Layout()
{
    // Visibility is settled before the base class arranges the children, so the layout already
    // works with the panel of the current mode.
    UpdateModeControls();
    if (Generator->PresetManager && GetGeneratorPresetHooks().updatePresetsButton)
        GetGeneratorPresetHooks().updatePresetsButton(*Generator->PresetManager);
    RControl::Layout();
    Invalidate();
}

void RSignalGeneratorEditor::Refresh()
{
    Invalidate();
    // The knobs have to be told to re-read their values, because a preset or a parameter changes
    // the pending settings behind their bound pointers.
    for (RKnob* knob : {ShapeKnob, CustomKnob, StepKnob, SmoothKnob})
        knob->Actualise();
    Invalidate();
    UpdateModeControls();
}

void RSignalGeneratorEditor::Actualise()
{
    Refresh();
}

void RSignalGeneratorEditor::OnPositionMoved(const RGeneratorEvent&)
{
    // Queued, not drawn: the position also arrives on the framework's runner while no editor
    // pumps, and the repaint belongs to the user-interface thread.
    if (View)
        View->InvalidateLater();
}

void RSignalGeneratorEditor::CollectHelp(RXmlElement& element)
{
    RControl::CollectHelp(element);
    RVariant info;
    // The general topic is only added after a help text of the editor's own. Without one the
    // attribute is still written, but empty.
    info.SetString(HelpText.IsEmpty() ? RString() : HelpText + RString(kSignalGeneratorHelp));
    element.SetAttribute(RAttributeKey("info"), info);
}

void RSignalGeneratorEditor::Reset()
{
    // The generator's reset goes first, as it would otherwise overwrite the three values set
    // below.
    Generator->Reset(false);
    RGeneratorSynthesisSettings& pending = Generator->PendingSettings;
    pending.EnvelopeDepth = 0.25;
    pending.StepDepth = 0.25;
    pending.Smoothness = 0.5;
    Refresh();
}

bool RSignalGeneratorEditor::SaveWindowState(RXmlElement& element)
{
    bool stored = RControl::SaveWindowState(element);
    // As a window of its own without SaveSubControlState, the editor stores only what the base
    // class stores. In every other case the generator's contents go into a "value" item, and the
    // result is true whatever the base class returned.
    if (IsWindow() && !Has(SaveSubControlState))
        return stored;
    RXmlElement* value = element.GetOrAddSubItem(RTextRef("value"));
    Generator->Store(RStorer{1, value});
    return true;
}

void RSignalGeneratorEditor::RestoreWindowState(RXmlElement& element)
{
    RControl::RestoreWindowState(element);
    if (IsWindow() && !Has(SaveSubControlState))
        return;
    // A state without a "value" item leaves the generator as it was.
    RXmlElement* value = element.FindSubItem(RTextRef("value"));
    if (!value)
        return;
    // The first RStorer field selects the direction: 1 in SaveWindowState writes, 0 here reads.
    // What was read must be applied and rendered before the display follows, and the axis is
    // rebuilt because the harmonic count may have changed.
    Generator->Store(RStorer{0, value});
    Generator->ApplyPendingSettings();
    Generator->Update();
    RebuildHarmonicAxis();
    Refresh();
}

// ---- Edits

void RSignalGeneratorEditor::ApplyEdit()
{
    ApplyGeneratorEdit(*Generator);
    Invalidate();
    RControl::ExecuteOnChange();
}

void RSignalGeneratorEditor::FireGeneratorEvent(int32_t index)
{
    // Index is not set here, as these settings are single values. OnHarmonicsEdited builds its own
    // event because it has to name the harmonic.
    RGeneratorEvent event;
    event.Generator = Generator;
    Generator->ChangeEvents[index].ExecuteImmediately(event);
}

void RSignalGeneratorEditor::KnobEdited(int32_t refreshEvent)
{
    // The knob has already written its value into the pending settings. The refresh event goes out
    // first; the edit then takes the same path as a change made in one of the secondary windows,
    // so both are applied or deferred alike.
    FireGeneratorEvent(refreshEvent);
    OnSecondaryWindowChanged(RControlPayload());
}

void RSignalGeneratorEditor::OnShapeKnob(const RControlPayload&)
{
    KnobEdited(RGeneratorEvents::kShapeValueRefresh);
}
void RSignalGeneratorEditor::OnCustomKnob(const RControlPayload&)
{
    KnobEdited(RGeneratorEvents::kEnvelopeDepthRefresh);
}
void RSignalGeneratorEditor::OnStepKnob(const RControlPayload&)
{
    KnobEdited(RGeneratorEvents::kStepDepthRefresh);
}
void RSignalGeneratorEditor::OnSmoothKnob(const RControlPayload&)
{
    KnobEdited(RGeneratorEvents::kSmoothnessRefresh);
}
void RSignalGeneratorEditor::OnPhaseEdited(const RControlPayload&)
{
    KnobEdited(RGeneratorEvents::kPhaseRefresh);
}

void RSignalGeneratorEditor::OnModeButton(const RControlPayload& payload)
{
    auto* button = static_cast<RButton*>(payload.control);
    // The value on the pressed button decides, and the shared group variable is only the fallback
    // when the payload names no control. The mode is applied and rendered at once, then the layout
    // is redone for the other panel.
    Generator->Mode = button ? button->switchedValue : ModeSelection;
    Generator->ApplyPendingSettings();
    Generator->Update();
    UpdateModeControls();
    Relayout();
    RControl::ExecuteOnChange();
}

void RSignalGeneratorEditor::OnConvertToHarmonics(const RControlPayload&)
{
    Generator->ConvertToHarmonics();
    // The controls read the mode back from the generator, so they follow whatever mode the
    // conversion leaves it in.
    UpdateModeControls();
    Relayout();
    RControl::ExecuteOnChange();
}

void RSignalGeneratorEditor::OnShapeButton(const RControlPayload& payload)
{
    auto* button = static_cast<RButton*>(payload.control);
    if (!button)
        return;
    ShapeValue.SetValue(double(button->switchedValue));
    // A generator without an owner is applied and rendered right here. With an owner the new value
    // stays pending and the refresh event below announces it.
    if (!Generator->Owner) {
        Generator->ApplyPendingSettings();
        Generator->Update();
    }
    Invalidate();
    ShapeKnob->Actualise();
    FireGeneratorEvent(RGeneratorEvents::kShapeValueRefresh);
    RControl::ExecuteOnChange();
}

void RSignalGeneratorEditor::OnHarmonicsCountChanged(const RControlPayload&)
{
    Generator->ApplyPendingSettings();
    Generator->Update();
    // The axis has one mark per harmonic, so a new count needs new marks; a repaint alone would
    // keep the old numbers.
    RebuildHarmonicAxis();
    Invalidate();
    RControl::ExecuteOnChange();
}

void RSignalGeneratorEditor::OnHarmonicsEdited(const REnvelopeChange& change)
{
    // Both layers share this handler, and the sender tells levels from phases. The point index
    // names the harmonic and travels in the event.
    const bool magnitudes = change.Sender == &Harmonics.MagnitudesLayer;
    RGeneratorEvent event;
    event.Generator = Generator;
    event.Index = change.PointIndex;
    Generator
        ->ChangeEvents[magnitudes ? RGeneratorEvents::kHarmonicLevelRefresh
                                  : RGeneratorEvents::kHarmonicPhaseRefresh]
        .ExecuteImmediately(event);
    // Only when the generator has an owner, is assignable and is an oscillator is the edit merely
    // reported, leaving the rendering to others. If any of the three does not hold, it is applied
    // and rendered here.
    if (Generator->Owner && Generator->Assignable && Generator->Oscillator)
        Generator->NotifyGeneratorChanged(false);
    else {
        Generator->ApplyPendingSettings();
        Generator->Update();
    }
    Invalidate();
    RControl::ExecuteOnChange();
}

void RSignalGeneratorEditor::OnPresetLoaded(const RPresetLoadedEvent&)
{
    // A preset can change both the harmonic count and the mode, so the axis is rebuilt and the
    // whole editor laid out again, which also updates the visible panel.
    RebuildHarmonicAxis();
    Relayout();
    RControl::ExecuteOnChange();
}

void RSignalGeneratorEditor::RebuildHarmonicAxis()
{
    RGraphAxis& axis = Harmonics.HarmonicAxis;
    // Both graphs share this one axis. It is detached while its marks are replaced, so that
    // neither graph uses it half filled, and attached again below.
    for (RGraphEditor* graph : {Harmonics.MagnitudesGraph, Harmonics.PhasesGraph})
        if (graph)
            graph->XAxis = nullptr;
    axis.ClearMarks();
    // n harmonics give n + 1 evenly spaced marks: a count of 4 puts the labels 0 to 4 at 0, 0.25,
    // 0.5, 0.75 and 1. The lower limit of 1 prevents a division by zero.
    const int32_t n = std::max(1, Generator->HarmonicCount);
    for (int32_t i = 0; i <= n; ++i)
        axis.AddMark(double(i) / n, RString::FromInteger(i));
    for (RGraphEditor* graph : {Harmonics.MagnitudesGraph, Harmonics.PhasesGraph})
        if (graph) {
            graph->XAxis = &axis;
            graph->Invalidate();
        }
}

// ---- The shape menu

std::unique_ptr<RBitmap> RSignalGeneratorEditor::RenderShapeIcon(RControl& control, const float* table)
{
    // Setting the lowest bit makes both sizes odd, so there is a true middle row. A scaled height
    // of 40 gives h = 41, yc = 20 and d = 20, and levels from 1 to -1 fill rows 0 to 40 exactly.
    const int32_t w = control.GetStyles().ScaleX(60) | 1;
    const int32_t e = control.GetStyles().ScaleY(40);
    const int32_t h = e | 1;
    auto icon = std::make_unique<RBitmap>(w, h);
    // Declared before the bitmap drawer that refers to it, so it is destroyed after it.
    RControlDrawer styleDrawer(control);
    RDrawerToRBitmap drawer(icon.get());
    drawer.SetInner(&styleDrawer);
    drawer.SetClipRect({0, 0, w - 1, h - 1});
    RColor s;
    drawer.GetStyleColor(s, 1);
    const int32_t a = s.alpha;
    RRect all{0, 0, w - 1, h - 1};
    // Copy mode replaces the pixels instead of blending, which leaves a fully transparent
    // background for the menu to show through.
    drawer.FillRectangle(all, WithAlpha(s, 0), DrawingMode::Copy);
    const int32_t yc = h / 2;
    const int32_t d = e / 2;
    RPointFArray points;
    // Two points more than there are columns: the last table sample in front and the first one
    // behind, so the line enters and leaves the icon as a repeating cycle would.
    points.Resize(InlineArrayCapacityFor(w + 2, 32));
    points.SetCount(w + 2);
    points[0] = RPointF{0.0f, float(yc - table[RSignalGenerator::kTableLength - 1] * d)};
    const RColor column = WithAlpha(s, Alpha7((a + 1) / 4));
    for (int32_t x = 0; x < w; ++x) {
        // Spreads the w columns evenly over the table. The mask wraps an index rounded up to the
        // table's end back to 0, which works only while kTableLength is a power of two.
        const int32_t k = int32_t(std::lround(double(x) * RSignalGenerator::kTableLength / w)) &
                          (RSignalGenerator::kTableLength - 1);
        const float y = float(yc - table[k] * d);
        points[x + 1] = RPointF{float(x), y};
        const int32_t yi = int32_t(std::lround(y));
        RRect line{x, std::min(yc, yi), x, std::max(yc, yi)};
        drawer.FillRectangle(line, column, DrawingMode::Overlay);
    }
    points[w + 1] = RPointF{float(w), float(yc - table[0] * d)};
    drawer.PolyLineF(points, RPen{WithAlpha(s, 255), 1, DrawingMode::Overlay}, RPoint{0, 0});
    return icon;
}

RBitmap* RSignalGeneratorEditor::GetShapeIcon(int32_t shape)
{
    // Each icon is rendered on first use and kept for later menus. The library has to be built
    // before a basic shape can be read from it. The array owns the bitmap, so callers must not
    // delete the returned pointer.
    if (!ShapeIcons[shape]) {
        RGeneratorShapes::BuildShapeLibrary();
        ShapeIcons[shape] = RenderShapeIcon(*this, RGeneratorShapes::GetBasicShape(shape));
    }
    return ShapeIcons[shape].get();
}

void RSignalGeneratorEditor::OnShapeMenu(const RControlPayload&)
{
    // Reached by right-clicking the view or double-clicking the Shape knob. With Ctrl held no menu
    // opens; the phase goes back to 0 and takes the usual route of event, then apply.
    if (GetMouseKeyState() & kKeyCtrl) {
        Generator->PendingSettings.Phase = 0.0;
        RGeneratorEvent event;
        event.Generator = Generator;
        Generator->ChangeEvents[RGeneratorEvents::kPhaseRefresh].ExecuteImmediately(event);
        ApplyEdit();
        return;
    }
    // The menu is modeless and must live on after this method returns, so it is kept in a member.
    // Clearing it first destroys the old menu before the new one is built, and not after.
    LastShapeMenu.reset();
    LastShapeMenu = std::make_unique<RPopupMenu>(this, RString(u"SignalTypeMenu"));
    RPopupMenu& menu = *LastShapeMenu;
    menu.ColumnCount = std::max(menu.ColumnCount, 4);
    for (int32_t i = 0; i < kShapeCount; ++i) {
        RContentRef content = RContentRef::FromTextAndBitmap(RString(RGeneratorShapes::GetBasicShapeName(i)),
                                                             GetShapeIcon(i), 3);
        RControlContent& c = content.Write();
        c.SetBorders(8, 8);
        c.alignment = 25;
        RMenuItem* item = menu.AddItem(new RMenuItem(content, i));
        item->Value = i;
        item->OnClick.Connect(this, &RSignalGeneratorEditor::OnShapeMenuChoice);
    }
    menu.ShowModeless();
}

void RSignalGeneratorEditor::OnShapeMenuChoice(const RMenuItemPayload& payload)
{
    // A payload without an item becomes -1 and is dropped by the test below.
    const int32_t v = payload.item ? payload.item->Value : -1;
    if (v < 0 || v > 99)
        return;
    ShapeValue.SetValue(double(v));
    ShapeKnob->Actualise();
    RGeneratorEvent event;
    event.Generator = Generator;
    Generator->ChangeEvents[RGeneratorEvents::kShapeValueRefresh].ExecuteImmediately(event);
    ApplyEdit();
}

// ---- Preset buttons and secondary windows

int32_t RandomizeFromPresets(RPresetManagerInterface* manager, RControl* sender)
{
    // Returns 0 when there is no preset manager or no randomizer has been hooked in; otherwise the
    // result is the hook's own.
    if (!manager || !GetGeneratorPresetHooks().randomize)
        return 0;
    return GetGeneratorPresetHooks().randomize(*manager, sender);
}

void RSignalGeneratorEditor::OnPresetsButton(const RControlPayload& payload)
{
    if (Generator->PresetManager && GetGeneratorPresetHooks().presetsButton)
        GetGeneratorPresetHooks().presetsButton(*Generator->PresetManager, payload.control,
                                                GetMouseKeyState());
}

void RSignalGeneratorEditor::OnRandomizeButton(const RControlPayload& payload)
{
    RandomizeFromPresets(Generator->PresetManager.get(), payload.control ? payload.control : this);
}

void RSignalGeneratorEditor::OnEditCustomShape(const RControlPayload&)
{
    // Built afresh on every open, so it shows the generator's envelope as it is now.
    ToggleRebuiltWindow(CustomShapeWindow, [this] { return MakeCustomShapeWindow(); });
}

void RSignalGeneratorEditor::ToggleStepSequencerWindow(const RControlPayload&)
{
    // Built afresh on every open and destroyed on every close, so it always shows the
    // generator's current steps.
    ToggleRebuiltWindow(StepSequencerWindow, [this] { return MakeStepSequencerWindow(); });
}

void RSignalGeneratorEditor::ToggleAdvancedSettingsWindow(const RControlPayload&)
{
    // Built on first use and kept: closing only hides it, and the next press shows it again.
    ToggleKeptWindow(AdvancedWindow, [this] { return MakeAdvancedSettingsWindow(); });
}

void RSignalGeneratorEditor::ToggleHarmonicsGeneratorWindow(const RControlPayload&)
{
    ToggleKeptWindow(HarmonicsGeneratorWindow, [this] { return MakeHarmonicsGeneratorWindow(); });
}

// ---- The secondary windows and their documentation

RControl* RSignalGeneratorEditor::MakeCustomShapeWindow()
{
    // Like the other Make methods, this hands ownership to the caller. That is either the member
    // holding an open window or the temporary pointer used for documentation.
    return new RCustomShapeEditDialog(this, Generator);
}

RControl* RSignalGeneratorEditor::MakeStepSequencerWindow()
{
    RSignalGenerator& g = *Generator;
    // The editor window is given addresses inside the generator, with the step count in the shape
    // settings and the step values in the pending ones. It must not outlive the generator.
    auto* window =
        new RStepSequenceEditor(this, RString(u"SignalGenerator_StepSequencer"), RString(u"Step sequencer"),
                                &g.ShapeSettings.StepItemCount, g.PendingSettings.StepValues, &g);
    window->SetHelpText(RString(
        u"<name>Signal generator step sequencer editor</name> controls the step sequencer shape. There "
        u"can be "
        u"many steps, each with its own value and shape. Rectangular step shapes can sound rough, so the "
        u"Smoothness parameter may help, at a small CPU cost that matters only when generator parameters "
        u"are "
        u"modulated."));
    return window;
}

RControl* RSignalGeneratorEditor::MakeAdvancedSettingsWindow()
{
    return new RSignalGeneratorAdvancedSettings(this, Generator);
}

RControl* RSignalGeneratorEditor::MakeHarmonicsGeneratorWindow()
{
    return new RSignalGeneratorHarmonicsGenerator(this, Generator);
}

void RSignalGeneratorEditor::DocumentSubWindows(RDocumentationWriter& writer)
{
    // Covers the harmonics generator while its panel is hidden. When the panel is shown, the
    // Generator button there documents the window through the same method, and the test avoids
    // doing it twice.
    if (HarmonicsPanel && !HarmonicsPanel->IsShownWithSize())
        DocumentHarmonicsGenerator(writer);
}

void RSignalGeneratorEditor::DocumentTemporaryWindow(RControl* window, RDocumentationWriter& writer)
{
    // Takes ownership at once, so the window is deleted on return even when no hook is set. It is
    // never shown from here.
    const std::unique_ptr<RControl> temporary(window);
    if (DocumentSubWindowHook)
        DocumentSubWindowHook(*temporary, writer);
}

void RSignalGeneratorEditor::DocumentCustomShapeEditor(RDocumentationWriter& writer)
{
    DocumentTemporaryWindow(MakeCustomShapeWindow(), writer);
}

void RSignalGeneratorEditor::DocumentStepSequencer(RDocumentationWriter& writer)
{
    DocumentTemporaryWindow(MakeStepSequencerWindow(), writer);
}

void RSignalGeneratorEditor::DocumentAdvancedSettings(RDocumentationWriter& writer)
{
    DocumentTemporaryWindow(MakeAdvancedSettingsWindow(), writer);
}

void RSignalGeneratorEditor::DocumentHarmonicsGenerator(RDocumentationWriter& writer)
{
    DocumentTemporaryWindow(MakeHarmonicsGeneratorWindow(), writer);
}

void RSignalGeneratorEditor::OpenSecondaryWindow(std::unique_ptr<RControl>& held, RControl* window)
{
    // The holder owns the window from here on. The change event is connected before the window
    // appears, so no edit made in it can be missed.
    held.reset(window);
    window->ChangeEvent.Connect(static_cast<RGeneratorEditorBase*>(this),
                                &RGeneratorEditorBase::OnSecondaryWindowChanged);
    window->Show();
}

void RSignalGeneratorEditor::ToggleRebuiltWindow(std::unique_ptr<RControl>& held,
                                                 const std::function<RControl*()>& make)
{
    if (held) {
        // Has to be read before Close, which changes it. A visible window is closed and the toggle
        // is done. One that the user had already closed is only discarded, and a new one opens
        // below, so a single press is enough.
        const bool shown = held->Shows();
        held->Close();
        held.reset();
        if (shown)
            return;
    }
    OpenSecondaryWindow(held, make());
}

void RSignalGeneratorEditor::ToggleKeptWindow(std::unique_ptr<RControl>& held,
                                              const std::function<RControl*()>& make)
{
    if (held) {
        // A kept window without any size counts as not shown, so the press shows it instead of
        // closing it.
        const RPoint size = held->GetPaintSize();
        if (size.x >= 1 && size.y >= 1 && held->Shows())
            held->Close();
        else
            held->Show();
        return;
    }
    OpenSecondaryWindow(held, make());
}

void RSignalGeneratorEditor::RandomizeHarmonicsGenerator(const RControlPayload&)
{
    // With Ctrl only a slight change of the present settings; the seed stays.
    const double amount = (GetMouseKeyState() & kKeyCtrl) ? 0.1 : 1.0;
    // The steps build on each other: the analysis settings are randomized, the pending spectrum is
    // generated from them, and only then is it applied and reported. Ctrl passes 0.1 instead of
    // 1.0, a tenth of the full change.
    Generator->RandomizeAnalysis(amount);
    Generator->GenerateSpectrum(Generator->PendingSpectrum);
    Generator->ApplyPendingSettings();
    Generator->NotifyGeneratorChanged(true);
    Invalidate();
    RControl::ExecuteOnChange();
}
