// The signal generator editor without a screen: its tree and bindings, the shape buttons, mode
// switching, the apply-or-defer rule on a free generator and on a modulator's (through the
// modulator's own block processing), the shape menu and its icon cache, the shape view's paint
// (highlight, depth text, too small a view) and its Phase gestures, the harmonic axis, reset and
// the window state.

#include "gui/editors/generator/RSignalGeneratorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/RRandom48.h"
#include "dsp/generator/RGeneratorShapes.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RCheckBox.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/editors/REnvelopeEditDialog.h"
#include "gui/editors/REnvelopeEditor.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "gui/editors/RStepSequenceEditor.h"
#include "gui/editors/generator/RSignalGeneratorAdvancedSettings.h"
#include "gui/editors/generator/RSignalGeneratorHarmonicsGenerator.h"
#include "gui/plugin/RPresetManager.h"
#include "gui/plugin/RPresetRandomizer.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RStatic.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "plugin/RTestPlugin.h"
#include "plugin/modulators/RLFO.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

RControl* FindControl(RControl* from, const RString& id)
{
    for (RControl* child : from->Children) {
        if (child->Id == id)
            return child;
        if (RControl* found = FindControl(child, id))
            return found;
    }
    return nullptr;
}

RControl* Find(RControl* from, const char* id)
{
    return FindControl(from, RString(id));
}

RCaptionItem* FindItem(RControl* control, const char* name)
{
    for (const auto& item : control->CaptionItems)
        if (item->name == RString(name))
            return item.get();
    return nullptr;
}

// The fake window service, whose modal windows (the file selector) a test can answer as they
// open; a window the answer leaves open ends with its value.
struct RAnsweringService : RFakeWindowService {
    void BeginModal(RControl* dialog) override
    {
        const int32_t result = answer ? answer(dialog) : 0;
        if (dialog->Has(RControl::Modal))
            dialog->EndModal(result);
    }
    std::function<int32_t(RControl*)> answer;
};

struct REditCounter : REventReceiver {
    void OnEdit(const RControlPayload&) { ++edits; }
    void OnShape(const RGeneratorEvent&) { ++shapeEvents; }
    int32_t edits = 0, shapeEvents = 0;
};

// A window of a fake window service holding the editor, laid out at 600 x 400.
struct EditorWindow {
    explicit EditorWindow(RSignalGenerator* generator = nullptr)
    {
        // A module whose GUI root holds the window, so that popups (the shape menu) can open.
        RXmlElement defaults;
        style = new RTest::GraphLayerStyle;
        module.InitGUI(defaults, style, &service);  // the module's last release deletes the style
        window = new RControl(module.GetRootControl(), RString("Main"));
        window->Size = {600, 400};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
        window->Style = style;
        service.Open(window);
        editor = generator ? new RSignalGeneratorEditor(window, RString("Generator"), generator)
                           : new RSignalGeneratorEditor(window, RString("Generator"));
        window->SetClientControl(editor);
        window->LayoutTree();
        editor->ChangeEvent.Connect(&counter, &REditCounter::OnEdit);
    }
    ~EditorWindow() { delete window; }
    RSignalGenerator& Generator() { return *editor->Generator; }
    void Click(const char* id, RControl* under = nullptr)
    {
        auto* button = static_cast<RButton*>(Find(under ? under : editor, id));
        ASSERT_NE(button, nullptr) << id;
        RControlPayload payload;
        payload.control = button;
        button->clickEvent.ExecuteImmediately(payload);
    }
    // The harmonics generator window, through the harmonics mode's "Generator" button.
    RSignalGeneratorHarmonicsGenerator* OpenHarmonicsGenerator()
    {
        Click("Generator", editor->HarmonicsPanel);
        return static_cast<RSignalGeneratorHarmonicsGenerator*>(editor->HarmonicsGeneratorWindow.get());
    }
    RControlEvent ViewEvent(int32_t type, RPoint at, uint8_t keys = 0, int32_t wheel = 0) const
    {
        RControlEvent event;
        event.type = type;
        event.x = editor->View->WindowPosition.x + at.x;
        event.y = editor->View->WindowPosition.y + at.y;
        event.keys = keys;
        event.wheel = wheel;
        return event;
    }
    int32_t SendToView(int32_t type, RPoint at, uint8_t keys = 0, int32_t wheel = 0)
    {
        RControlEvent event = ViewEvent(type, at, keys, wheel);
        return editor->View->HandleEvent(event);
    }

    RAnsweringService service;
    RWindowsModule module;
    RTest::GraphLayerStyle* style = nullptr;
    RControl* window;
    RSignalGeneratorEditor* editor;
    REditCounter counter;
};

// Records the texts the view draws, painting everything else into a 400 x 200 bitmap.
struct RTextSpy : RDrawerToRBitmap {
    explicit RTextSpy(RBitmap* bitmap) : RDrawerToRBitmap(bitmap) {}
    using RDrawerToRBitmap::AlignedTextOut;
    void AlignedTextOut(RFont& font, const RRect& rect, const RString& text, uint8_t alignment,
                        const RColor& color, DrawingMode mode) override
    {
        texts.push_back(text.ToUTF8String());
        RDrawerToRBitmap::AlignedTextOut(font, rect, text, alignment, color, mode);
    }
    std::vector<std::string> texts;
};

struct ViewCanvas {
    explicit ViewCanvas(RControl& control, int32_t width = 400, int32_t height = 200)
        : bitmap(width, height), styleDrawer(control), drawer(&bitmap)
    {
        bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
        drawer.SetInner(&styleDrawer);
        drawer.SetClipRect({0, 0, width - 1, height - 1});
    }
    RBitmap bitmap;
    RControlDrawer styleDrawer;
    RTextSpy drawer;
};

int32_t Brightness(RColor c)
{
    return c.red + c.green + c.blue;
}

}  // namespace

TEST(RSignalGeneratorEditorTest, BuildsItsTreeBoundToTheGenerator)
{
    EditorWindow w;
    for (const char* id : {"ModeShape",
                           "ConvertToHarmonics",
                           "ModeHarmonics",
                           "ModeNormal",
                           "Trackers",
                           "Shape",
                           "sin",
                           "tri",
                           "rect",
                           "saw",
                           "CustomShapeDepth",
                           "StepDepth",
                           "Smooth",
                           "Advanced",
                           "Presets",
                           "Randomize",
                           "Viewer",
                           "Harmonics",
                           "Generator",
                           "Random",
                           "Magnitudes",
                           "Phases"})
        EXPECT_NE(Find(w.editor, id), nullptr) << id;
    RSignalGenerator& g = w.Generator();
    EXPECT_EQ(w.editor->ShapeValue.GetValuePointer(), &g.PendingSettings.ShapeValue);
    EXPECT_EQ(w.editor->CustomValue.GetValuePointer(), &g.PendingSettings.EnvelopeDepth);
    EXPECT_EQ(w.editor->StepValue.GetValuePointer(), &g.PendingSettings.StepDepth);
    EXPECT_EQ(w.editor->SmoothValue.GetValuePointer(), &g.PendingSettings.Smoothness);
    EXPECT_EQ(w.editor->ShapeValue.maximum, 15.0);
    EXPECT_EQ(w.editor->ShapeValue.increment, 0.01);
    EXPECT_EQ(w.editor->CustomValue.increment, 0.00025);
    EXPECT_EQ(w.editor->SmoothValue.maximumIncrement, 0.0025);
    EXPECT_EQ(w.editor->ShapeKnob->label->GetText().ToUTF8String(), "Shape");
    // The two graphs show the pending spectrum; the axis has N + 1 marks "0" .. "N".
    EXPECT_EQ(w.editor->Harmonics.MagnitudesLayer.Values, g.PendingSpectrum.Magnitudes);
    EXPECT_EQ(w.editor->Harmonics.PhasesLayer.Values, g.PendingSpectrum.Phases);
    const RGraphAxis& axis = w.editor->Harmonics.HarmonicAxis;
    ASSERT_EQ(axis.GetMarkCount(), 33);
    EXPECT_EQ(axis.GetMark(0).Caption->GetText().ToUTF8String(), "0");
    EXPECT_DOUBLE_EQ(axis.GetMark(0).Position, 0.0);
    EXPECT_EQ(axis.GetMark(32).Caption->GetText().ToUTF8String(), "32");
    EXPECT_DOUBLE_EQ(axis.GetMark(32).Position, 1.0);
    EXPECT_EQ(w.editor->Harmonics.MagnitudesGraph->XAxis, &axis);
}

TEST(RSignalGeneratorEditorTest, ShapeButtonsSetTheirShapesAndApplyAFreeGenerator)
{
    const struct {
        const char* button;
        double shape;
    } cases[] = {{"tri", 1}, {"sin", 5}, {"rect", 11}, {"saw", 13}};
    EditorWindow w;
    REditCounter shapes;
    w.Generator().ChangeEvents[RGeneratorEvents::kShapeValueRefresh].Connect(&shapes, &REditCounter::OnShape);
    RGeneratorShapes::BuildShapeLibrary();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const int32_t edits = w.counter.edits;
        w.Click(c.button);
        EXPECT_EQ(w.Generator().PendingSettings.ShapeValue, c.shape);
        // No owner: applied and rendered at once.
        EXPECT_EQ(w.Generator().ActiveSettings.ShapeValue, c.shape);
        EXPECT_EQ(w.counter.edits, edits + 1);
    }
    EXPECT_EQ(shapes.shapeEvents, 4);
    // The saw is the last button pressed: the table is the saw's (the default settings add nothing).
    const float* saw = RGeneratorShapes::GetBasicShape(13);
    for (int32_t i : {100, 2000, 6000})
        EXPECT_NEAR(w.Generator().GetTable()[i], saw[i], 0.05) << i;
}

TEST(RSignalGeneratorEditorTest, ModeButtonsSwitchThePanels)
{
    EditorWindow w;
    ASSERT_EQ(w.Generator().Mode, 0);
    EXPECT_TRUE(w.editor->NormalPanel->Has(RControl::Visible));
    EXPECT_FALSE(w.editor->HarmonicsPanel->Has(RControl::Visible));
    EXPECT_TRUE(w.editor->ConvertButton->IsEnabledFlag());
    EXPECT_TRUE(w.editor->ModeShapeButton->IsSwitched());

    w.Click("ModeHarmonics");
    EXPECT_EQ(w.Generator().Mode, 1);
    EXPECT_FALSE(w.editor->NormalPanel->Has(RControl::Visible));
    EXPECT_TRUE(w.editor->HarmonicsPanel->Has(RControl::Visible));
    EXPECT_FALSE(w.editor->ConvertButton->IsEnabledFlag());
    EXPECT_TRUE(w.editor->ModeHarmonicsButton->IsSwitched());
    EXPECT_FALSE(w.editor->ModeShapeButton->IsSwitched());

    w.Click("ModeShape");
    EXPECT_EQ(w.Generator().Mode, 0);
    EXPECT_TRUE(w.editor->NormalPanel->Has(RControl::Visible));
    EXPECT_FALSE(w.editor->HarmonicsPanel->Has(RControl::Visible));

    // Converting switches to harmonics mode too.
    w.Click("ConvertToHarmonics");
    EXPECT_EQ(w.Generator().Mode, 1);
    EXPECT_TRUE(w.editor->HarmonicsPanel->Has(RControl::Visible));
    EXPECT_EQ(w.counter.edits, 3);
}

TEST(RSignalGeneratorEditorTest, KnobEditsFireTheirRefreshEventAndApplyAFreeGenerator)
{
    EditorWindow w;
    RSignalGenerator& g = w.Generator();
    g.PendingSettings.Smoothness = 0.3;
    RControlPayload payload;
    payload.control = w.editor->SmoothKnob;
    w.editor->SmoothKnob->ChangeEvent.ExecuteImmediately(payload);
    EXPECT_EQ(g.ActiveSettings.Smoothness, 0.3);
    EXPECT_EQ(w.counter.edits, 1);
}

// A modulator's generator is owned and assignable: the editor only marks it changed, and the
// modulator's next block renders the new shape and reads it.
TEST(RSignalGeneratorEditorTest, AModulatorsShapeChangesItsOutputAtTheNextBlock)
{
    RPluginTest::RTestPlugin plugin;
    plugin.modulatorCount = 1;
    plugin.InitializePlugin();
    plugin.hostSampleRate = 48000.0;
    plugin.channelCount = 2;
    plugin.Setup();
    RAudioPlugin::RLFO& lfo = *plugin.GetModulator(0);
    lfo.SetFrequency(1.0);
    lfo.Process(nullptr, 0, 2);
    ASSERT_NE(lfo.generator.Owner, nullptr);
    ASSERT_TRUE(lfo.generator.Assignable);
    RGeneratorShapes::BuildShapeLibrary();
    const std::vector<float> sine(lfo.generator.GetTable(), lfo.generator.GetTable() + 8192);

    EditorWindow w(&lfo.generator);
    // The knobs follow the modulator's own shape parameters.
    w.editor->AttachParameters(lfo.generatorParameters);
    EXPECT_EQ(w.editor->ShapeKnob->GetParameter(), &lfo.generatorParameters.Shape);
    EXPECT_EQ(w.editor->SmoothKnob->GetParameter(), &lfo.generatorParameters.Smoothness);
    lfo.generator.Changed = false;
    // Choosing "Saw" from the shape menu.
    w.editor->OnShapeMenu(RControlPayload());
    ASSERT_NE(w.editor->LastShapeMenu, nullptr);
    RMenuItemPayload choice;
    choice.item = w.editor->LastShapeMenu->GetMenuItem(13);
    w.editor->OnShapeMenuChoice(choice);
    EXPECT_EQ(lfo.generator.PendingSettings.ShapeValue, 13.0);
    EXPECT_TRUE(lfo.generator.Changed);
    // Not rendered by the editor: the table is still the sine.
    EXPECT_EQ(std::vector<float>(lfo.generator.GetTable(), lfo.generator.GetTable() + 8192), sine);

    // Several knob edits before the posted notice runs post it once.
    for (double smooth : {0.1, 0.2, 0.3}) {
        lfo.generator.PendingSettings.Smoothness = smooth;
        RControlPayload payload;
        payload.control = w.editor->SmoothKnob;
        w.editor->SmoothKnob->ChangeEvent.ExecuteImmediately(payload);
    }
    EXPECT_EQ(lfo.generator.SettingsChangedEvent.GetQueuedCount(), 1);
    lfo.generator.PendingSettings.Smoothness = 0.0;
    lfo.generatorParameters.Smoothness.SetNormalizedValue(0.0);

    lfo.phase = 1.25;
    lfo.Process(nullptr, 0, 2);
    const float* saw = RGeneratorShapes::GetBasicShape(13);
    EXPECT_FALSE(lfo.generator.Changed);
    EXPECT_NEAR(lfo.GetOutput(), saw[2048], 0.05);
    EXPECT_GT(std::fabs(lfo.GetOutput() - sine[2048]), 0.3);
}

TEST(RSignalGeneratorEditorTest, TheShapeMenuListsSixteenShapesWithCachedIcons)
{
    EditorWindow w;
    w.editor->OnShapeMenu(RControlPayload());
    RPopupMenu* menu = w.editor->LastShapeMenu.get();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Id.ToUTF8String(), "SignalTypeMenu");
    ASSERT_EQ(menu->GetCount(), 16);
    EXPECT_GE(menu->ColumnCount, 4);
    EXPECT_EQ(menu->GetMenuItem(0)->Value, 0);
    EXPECT_EQ(menu->GetMenuItem(15)->Value, 15);
    EXPECT_EQ(menu->GetMenuItem(0)->GetText().ToUTF8String(), "Exponential");
    EXPECT_EQ(menu->GetMenuItem(13)->GetText().ToUTF8String(), "Saw");
    EXPECT_EQ(menu->GetMenuItem(15)->GetText().ToUTF8String(), "Mess");
    RBitmap* icons[16];
    for (int32_t i = 0; i < 16; ++i) {
        icons[i] = w.editor->ShapeIcons[i].get();
        ASSERT_NE(icons[i], nullptr);
        EXPECT_EQ(icons[i]->GetWidth() & 1, 1);
        EXPECT_EQ(icons[i]->GetHeight() & 1, 1);
    }
    // A second menu replaces the first and renders nothing again.
    w.editor->OnShapeMenu(RControlPayload());
    EXPECT_NE(w.editor->LastShapeMenu.get(), nullptr);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(w.editor->ShapeIcons[i].get(), icons[i]);

    // A choice outside 0 .. 99 changes nothing.
    const double before = w.Generator().PendingSettings.ShapeValue;
    RMenuItemPayload nothing;
    w.editor->OnShapeMenuChoice(nothing);
    EXPECT_EQ(w.Generator().PendingSettings.ShapeValue, before);
}

TEST(RSignalGeneratorEditorTest, CtrlWithTheMenuGestureResetsThePhaseInstead)
{
    EditorWindow w;
    w.Generator().PendingSettings.Phase = 0.4;
    w.service.keyState = kKeyCtrl;
    w.editor->OnShapeMenu(RControlPayload());
    EXPECT_EQ(w.editor->LastShapeMenu, nullptr);
    EXPECT_EQ(w.Generator().PendingSettings.Phase, 0.0);
    EXPECT_EQ(w.Generator().ActiveSettings.Phase, 0.0);
    EXPECT_EQ(w.counter.edits, 1);
}

TEST(RSignalGeneratorEditorTest, TheViewEditsThePhaseByDragDoubleClickAndWheel)
{
    EditorWindow w;
    RSignalShapeView& view = *w.editor->View;
    ASSERT_GT(view.Size.x, 20);
    double& phase = w.Generator().PendingSettings.Phase;
    phase = 0.5;
    const RPoint anchor{view.Size.x / 2, view.Size.y / 2};
    EXPECT_EQ(w.SendToView(kLeftPress, anchor), 1);
    EXPECT_EQ(view.GetCursor(anchor, nullptr), RSignalShapeView::kCursorDragging);
    // A quarter of the width adds a quarter; the pointer goes back to the anchor.
    w.SendToView(kMouseMove, {anchor.x + view.Size.x / 4, anchor.y});
    EXPECT_NEAR(phase, 0.5 + double(view.Size.x / 4) / view.Size.x, 1e-12);
    EXPECT_EQ(w.service.cursorPoint.x, view.WindowPosition.x + anchor.x);
    // The full width from there ends clamped at 1.
    w.SendToView(kMouseMove, {anchor.x + view.Size.x, anchor.y});
    EXPECT_EQ(phase, 1.0);
    w.SendToView(kLeftRelease, anchor);
    EXPECT_EQ(view.GetCursor(anchor, nullptr), RSignalShapeView::kCursorPhase);
    EXPECT_EQ(w.Generator().ActiveSettings.Phase, 1.0);  // applied: the generator is free

    w.SendToView(kLeftDoubleClick, anchor);
    EXPECT_EQ(phase, 0.0);
    for (int32_t notch = 0; notch < 3; ++notch)
        w.SendToView(kWheel, anchor, 0, 120);
    EXPECT_NEAR(phase, 0.03, 1e-12);
    w.SendToView(kWheel, anchor, 0, 40);  // a part of a notch counts as one
    EXPECT_NEAR(phase, 0.04, 1e-12);
    w.SendToView(kWheel, anchor, kKeyCtrl, 120);  // with a modifier: not the Phase's
    EXPECT_NEAR(phase, 0.04, 1e-12);
    phase = -0.995;
    w.SendToView(kWheel, anchor, 0, -240);
    EXPECT_EQ(phase, -1.0);
}

TEST(RSignalGeneratorEditorTest, TheViewPaintsTheHighlightAndTheDepthText)
{
    EditorWindow w;
    RSignalGenerator& g = w.Generator();
    RSignalGenerator::ShowHighlightPosition = true;
    const struct {
        double highlight, depth;
        const char* text;  // null: no text
    } cases[] = {{2.25, 0.005, "Custom sample depth: 0.50%"},
                 {-1.0, 0.5, "Custom sample depth: 50.0%"},
                 {0.5, 0.0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highlight);
        g.HighlightPosition = c.highlight;
        g.PendingSettings.CustomSampleDepth = c.depth;
        ViewCanvas canvas(*w.editor->View);
        w.editor->View->Paint(canvas.drawer, {0, 0, 399, 199});
        if (c.text) {
            ASSERT_EQ(canvas.drawer.texts.size(), 1u);
            EXPECT_EQ(canvas.drawer.texts[0], c.text);
        } else
            EXPECT_TRUE(canvas.drawer.texts.empty());
        // The highlight: 2.25 is drawn at a quarter of the graph width, 5 + round(390 x 0.25).
        const int32_t x = 5 + int32_t(std::lround(390 * (c.highlight - std::floor(c.highlight))));
        const bool lit = Brightness(canvas.bitmap.PixelAt(x, 2)) > 0;
        EXPECT_EQ(lit, c.highlight >= 0.0) << x;
        // Nothing else reaches row 2 (the graph keeps 5 pixels to the edges).
        EXPECT_EQ(Brightness(canvas.bitmap.PixelAt(x + 20, 2)), 0);
    }
    RSignalGenerator::ShowHighlightPosition = false;
}

TEST(RSignalGeneratorEditorTest, TheViewDrawsTheCycleAndOnlyTheCentreLineWhenTooSmall)
{
    EditorWindow w;
    w.Click("saw");  // falls from +1 to -1 across the cycle
    ViewCanvas canvas(*w.editor->View);
    w.editor->View->Paint(canvas.drawer, {0, 0, 399, 199});
    // H = 95: the curve runs from y = 5 near the left to y = 195 near the right; the fill lies
    // between it and the centre line (row 99).
    const auto columnLit = [&](int32_t x, int32_t y) { return Brightness(canvas.bitmap.PixelAt(x, y)) > 0; };
    EXPECT_TRUE(columnLit(8, 8));
    EXPECT_TRUE(columnLit(8, 60));
    EXPECT_FALSE(columnLit(8, 150));
    EXPECT_TRUE(columnLit(392, 190));
    EXPECT_FALSE(columnLit(392, 40));
    EXPECT_TRUE(columnLit(200, 99));

    // 13 x 12: R - L - 1 = 11 leaves room, but B - T - 1 = 10 is the least; 12 x 11 is too low.
    ViewCanvas small(*w.editor->View, 40, 40);
    w.editor->View->Paint(small.drawer, {0, 0, 12, 10});
    int32_t lit = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            lit += Brightness(small.bitmap.PixelAt(x, y)) > 0;
    EXPECT_GT(lit, 0);
    for (int32_t x = 0; x < 40; ++x)
        for (int32_t y = 0; y < 40; ++y)
            if (y != 5) {
                EXPECT_EQ(Brightness(small.bitmap.PixelAt(x, y)), 0) << x << "," << y;
            }
}

TEST(RSignalGeneratorEditorTest, TheHarmonicCountRebuildsTheAxisAndAppliesAtOnce)
{
    EditorWindow w;
    RSignalGenerator& g = w.Generator();
    g.HarmonicCount = 5;
    RControlPayload payload;
    w.editor->HarmonicsButton->ChangeEvent.ExecuteImmediately(payload);
    const RGraphAxis& axis = w.editor->Harmonics.HarmonicAxis;
    ASSERT_EQ(axis.GetMarkCount(), 6);
    EXPECT_EQ(axis.GetMark(5).Caption->GetText().ToUTF8String(), "5");
    EXPECT_DOUBLE_EQ(axis.GetMark(2).Position, 0.4);
    EXPECT_EQ(w.counter.edits, 1);
}

TEST(RSignalGeneratorEditorTest, ResetAndTheWindowStateKeepTheGenerator)
{
    EditorWindow w;
    RSignalGenerator& g = w.Generator();
    g.PendingSettings.ShapeValue = 9.0;
    w.editor->Reset();
    EXPECT_EQ(g.PendingSettings.ShapeValue, 5.0);
    EXPECT_EQ(g.PendingSettings.EnvelopeDepth, 0.25);
    EXPECT_EQ(g.PendingSettings.StepDepth, 0.25);
    EXPECT_EQ(g.PendingSettings.Smoothness, 0.5);

    g.PendingSettings.ShapeValue = 3.5;
    g.HarmonicCount = 12;
    RXmlElement state(RTextRef("State"));
    EXPECT_TRUE(w.editor->SaveWindowState(state));
    ASSERT_NE(state.FindSubItem(RTextRef("value")), nullptr);

    EditorWindow other;
    other.editor->RestoreWindowState(state);
    EXPECT_EQ(other.Generator().PendingSettings.ShapeValue, 3.5);
    EXPECT_EQ(other.Generator().ActiveSettings.ShapeValue, 3.5);
    EXPECT_EQ(other.editor->Harmonics.HarmonicAxis.GetMarkCount(), other.Generator().HarmonicCount + 1);
}

// The custom "edit" button opens the window, closes it, and opens a fresh one; a modulator's
// generator gets the bars-and-beats axis, an oscillator's keeps the default one. An edited point
// reaches a free generator at once and lives on in its stored settings.
TEST(RSignalGeneratorEditorTest, TheCustomShapeWindowTogglesAndEditsTheGeneratorsEnvelope)
{
    for (bool oscillator : {false, true}) {
        SCOPED_TRACE(oscillator);
        RSignalGenerator generator;
        generator.Oscillator = oscillator;
        EditorWindow w(&generator);
        w.Click("edit", Find(w.editor, "Custom"));
        auto* window = static_cast<RCustomShapeEditDialog*>(w.editor->CustomShapeWindow.get());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetEditedEnvelope(), &generator.ShapeSettings.Envelope);
        EXPECT_EQ(window->Id.ToUTF8String(), "SignalGenerator_EnvelopeEditor");
        ASSERT_NE(window->GraphEditor, nullptr);
        if (oscillator)
            EXPECT_NE(window->GraphEditor->XAxis, window->BeatAxis.get());
        else {
            ASSERT_EQ(window->GraphEditor->XAxis, window->BeatAxis.get());
            const RGraphAxis& axis = *window->BeatAxis;
            ASSERT_GE(axis.GetMarkCount(), 16);
            EXPECT_EQ(axis.GetMark(1).Caption->GetText().ToUTF8String(), "1.2");
            EXPECT_EQ(axis.GetMark(4).Caption->GetText().ToUTF8String(), "2");
            RString label;
            window->GraphEditor->XFormatter(label, *window->GraphEditor, 3.0);
            EXPECT_EQ(label.ToUTF8String(), "3.00");
        }

        // An edit in the window: the point reaches the free generator's table at once.
        const std::vector<float> before(generator.GetTable(), generator.GetTable() + 8192);
        generator.PendingSettings.EnvelopeDepth = 1.0;
        REnvelope& envelope = generator.ShapeSettings.Envelope;
        envelope.AddPoint(new REnvelopePoint(0.5, 0.9, 0.0));
        envelope.SortPoints();
        envelope.Update();
        REnvelopeChange change;
        envelope.OnChange.ExecuteImmediately(change);
        EXPECT_EQ(generator.ActiveSettings.EnvelopeDepth, 1.0);
        EXPECT_NE(std::vector<float>(generator.GetTable(), generator.GetTable() + 8192), before);
        RXmlElement stored(RTextRef("Generator"));
        generator.Store(RStorer{1, &stored});
        RSignalGenerator copy;
        copy.Store(RStorer{0, &stored});
        const int32_t points = envelope.GetPointCount();
        ASSERT_EQ(copy.ShapeSettings.Envelope.GetPointCount(), points);
        bool found = false;
        for (int32_t i = 0; i < points; ++i)
            found |= std::fabs(copy.ShapeSettings.Envelope.Points[i]->X - 0.5) < 1e-9 &&
                     std::fabs(copy.ShapeSettings.Envelope.Points[i]->Y - 0.9) < 1e-9;
        EXPECT_TRUE(found);

        // Pressed again it closes; a third press builds a new window.
        w.Click("edit", Find(w.editor, "Custom"));
        EXPECT_EQ(w.editor->CustomShapeWindow, nullptr);
        w.Click("edit", Find(w.editor, "Custom"));
        EXPECT_NE(w.editor->CustomShapeWindow, nullptr);
    }
}

// The step sequencer "Edit": open, destroy, open afresh; the count is clamped when it is built
// and the window's edits reach the free generator at once.
TEST(RSignalGeneratorEditorTest, TheStepSequencerWindowIsBuiltOnEachOpen)
{
    RSignalGenerator generator;
    generator.ShapeSettings.StepItemCount = 40;
    EditorWindow w(&generator);
    RControl* step = Find(w.editor, "Step");
    w.Click("edit", step);
    auto* window = static_cast<RStepSequenceEditor*>(w.editor->StepSequencerWindow.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Id.ToUTF8String(), "SignalGenerator_StepSequencer");
    EXPECT_EQ(generator.ShapeSettings.StepItemCount, 32);
    EXPECT_EQ(window->GetGenerator(), &generator);

    generator.PendingSettings.StepValues[3] = -0.75;
    generator.PendingSettings.StepDepth = 1.0;
    window->ApplyChanges();
    EXPECT_EQ(generator.ActiveSettings.StepValues[3], -0.75);
    EXPECT_GE(w.counter.edits, 1);
    // The edited steps live on in the generator's stored settings.
    RXmlElement stored(RTextRef("Generator"));
    generator.Store(RStorer{1, &stored});
    RSignalGenerator copy;
    copy.Store(RStorer{0, &stored});
    EXPECT_EQ(copy.ShapeSettings.StepItemCount, 32);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_NEAR(copy.PendingSettings.StepValues[i], generator.PendingSettings.StepValues[i], 1e-9) << i;

    w.Click("edit", step);
    EXPECT_EQ(w.editor->StepSequencerWindow, nullptr);
    w.Click("edit", step);
    EXPECT_NE(w.editor->StepSequencerWindow, nullptr);
    EXPECT_NE(w.editor->StepSequencerWindow.get(), nullptr);
}

// "Advanced" builds the window once and then hides and shows it; its panels, the sample
// controls that follow a custom sample loaded from a WAV made by sox, the Phase's refresh event
// and degrees display, the refresh-free Normalize, and its presets of "Operations".
TEST(RSignalGeneratorEditorTest, TheAdvancedSettingsWindow)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string wav = sandbox.Path("cycle.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.01", "sine",
                              "100", "vol", "0.5"})
                  .exitCode,
              0);
    RSignalGenerator generator;
    EditorWindow w(&generator);
    w.Click("Advanced", Find(w.editor, "Advanced"));
    auto* window = static_cast<RSignalGeneratorAdvancedSettings*>(w.editor->AdvancedWindow.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Id.ToUTF8String(), "SignalGenerator_AdvancedSettings");
    for (const char* id : {"Left",      "Right",     "Settings",       "CustomSample",
                           "Shape",     "Harmonics", "PostProcessing", "Transformations",
                           "Normalize", "Invert",    "Crossfading",    "Interpolate10",
                           "Depth",     "Load",      "Clear",          "Phase",
                           "Skew",      "FullSkew",  "Halve",          "1",
                           "2",         "8",         "2phase",         "8phase",
                           "Offset",    "Scale",     "Transform",      "AmplitudeTransform"})
        EXPECT_NE(Find(window, id), nullptr) << id;
    // No highlight position to show: four boxes; both transformations off: collapsed.
    EXPECT_EQ(Find(window, "Position"), nullptr);
    EXPECT_TRUE(window->TransformationsPanel->IsCollapsed());

    // The toggle: shown, hidden, shown again, never rebuilt.
    window->Size = {400, 300};
    window->Set(RControl::Visible, true);
    ASSERT_TRUE(window->Shows());
    w.Click("Advanced", Find(w.editor, "Advanced"));
    EXPECT_EQ(w.editor->AdvancedWindow.get(), window);
    EXPECT_FALSE(window->Shows());
    w.Click("Advanced", Find(w.editor, "Advanced"));
    EXPECT_EQ(w.editor->AdvancedWindow.get(), window);
    EXPECT_TRUE(window->Has(RControl::Visible));

    // Depth and "Clear sample" follow the custom sample.
    RControl* depth = Find(window, "Depth");
    RControl* clear = Find(window, "Clear");
    EXPECT_FALSE(depth->IsEnabledFlag());
    EXPECT_FALSE(clear->IsEnabledFlag());
    w.service.answer = [&](RControl* dialog) {
        auto* selector = static_cast<RFileSelectorWindow*>(dialog);
        selector->SetFolder(RString(sandbox.Root().string().substr(1).c_str()), true);
        selector->FocusEntry(RString("cycle.wav"));
        selector->PressOk();
        return 0;
    };
    window->OnLoadCustomSample(RControlPayload());
    w.service.answer = nullptr;
    ASSERT_TRUE(generator.ShapeSettings.CustomSample);
    EXPECT_TRUE(depth->IsEnabledFlag());
    EXPECT_TRUE(clear->IsEnabledFlag());
    // 441 frames of a sine stretched over the cycle: a quarter in, near the peak of 0.5.
    EXPECT_NEAR(generator.ShapeSettings.GetCustomSampleTable()[2048], 0.5, 0.02);
    window->OnClearCustomSample(RControlPayload());
    EXPECT_FALSE(generator.ShapeSettings.CustomSample);
    EXPECT_FALSE(depth->IsEnabledFlag());

    // Phase: its refresh event and the window's change (the editor applies the free generator).
    REditCounter phases;
    generator.ChangeEvents[RGeneratorEvents::kPhaseRefresh].Connect(&phases, &REditCounter::OnShape);
    REditCounter windowEdits;
    window->ChangeEvent.Connect(&windowEdits, &REditCounter::OnEdit);
    auto* phase = static_cast<RKnob*>(Find(window, "Phase"));
    generator.PendingSettings.Phase = 0.25;
    RControlPayload payload;
    payload.control = phase;
    phase->ChangeEvent.ExecuteImmediately(payload);
    EXPECT_EQ(phases.shapeEvents, 1);
    EXPECT_EQ(windowEdits.edits, 1);
    EXPECT_EQ(generator.ActiveSettings.Phase, 0.25);
    EXPECT_NE(phase->value->FormatValue().ToUTF8String().find("90"), std::string::npos);
    EXPECT_NE(phase->value->FormatValue().ToUTF8String().find("(25.0%)"), std::string::npos);
    // The harmonic buttons: indexed refresh events, harmonic 3 being index 1.
    struct RIndexLog : REventReceiver {
        void OnLevel(const RGeneratorEvent& e) { events.push_back("level" + std::to_string(e.Index)); }
        void OnPhase(const RGeneratorEvent& e) { events.push_back("phase" + std::to_string(e.Index)); }
        std::vector<std::string> events;
    } indices;
    generator.ChangeEvents[RGeneratorEvents::kShapeHarmonicLevelRefresh].Connect(&indices,
                                                                                 &RIndexLog::OnLevel);
    generator.ChangeEvents[RGeneratorEvents::kShapeHarmonicPhaseRefresh].Connect(&indices,
                                                                                 &RIndexLog::OnPhase);
    for (const char* id : {"3", "3phase", "8phase"}) {
        auto* button = static_cast<RValueControl*>(Find(Find(window, "Harmonics"), id));
        ASSERT_NE(button, nullptr) << id;
        payload.control = button;
        button->ChangeEvent.ExecuteImmediately(payload);
    }
    EXPECT_EQ(indices.events, (std::vector<std::string>{"level1", "phase1", "phase6"}));
    EXPECT_EQ(static_cast<RValueControl*>(Find(window, "2phase"))->value->FormatValue().ToUTF8String(),
              "0\u00b0 (0%)");
    // Normalize renders at once and does not reach the window's change.
    EXPECT_EQ(windowEdits.edits, 4) << "each harmonic button reaches the window's change";
    auto* normalize = static_cast<RCheckBox*>(Find(window, "Normalize"));
    generator.Normalize = false;
    payload.control = normalize;
    normalize->ChangeEvent.ExecuteImmediately(payload);
    EXPECT_EQ(windowEdits.edits, 4);

    // A preset holds "Operations" only, and loads back.
    generator.PendingSettings.Skew = 0.4;
    RXmlElement preset(RTextRef("Preset"));
    RString name;
    ASSERT_TRUE(window->AskNewPresetName(preset, name, true));
    ASSERT_NE(preset.FindSubItem(RTextRef("Operations")), nullptr);
    for (RXmlElement* child = preset.GetFirstChild(); child; child = child->GetNextSibling())
        EXPECT_EQ(child->GetName().ToUTF8String(), "Operations");
    generator.PendingSettings.Skew = 0.0;
    GetGlobalEventSender().ExecutePendingEvents();
    const int32_t beforeLoad = windowEdits.edits;
    ASSERT_TRUE(window->LoadPreset(preset));
    EXPECT_EQ(generator.PendingSettings.Skew, 0.4);
    EXPECT_EQ(generator.ActiveSettings.Skew, 0.4);
    // The load is announced once, when the global event sender runs.
    EXPECT_EQ(windowEdits.edits, beforeLoad);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(windowEdits.edits, beforeLoad + 1);
    RXmlElement again(RTextRef("Preset"));
    ASSERT_TRUE(window->AskNewPresetName(again, name, true));
    EXPECT_EQ(again.Compare(preset), 0);

    // The transformation curves: envelope editors over the generator's curves whose graphs their
    // "Enable" switches govern; an edit of a curve reaches the window's change and renders.
    for (const auto& [id, curve, enabled] :
         {std::tuple{"Transform", &generator.ShapeSettings.Transform,
                     &generator.ShapeSettings.TransformEnable},
          std::tuple{"AmplitudeTransform", &generator.ShapeSettings.AmplitudeTransform,
                     &generator.ShapeSettings.AmplitudeTransformEnable}}) {
        SCOPED_TRACE(id);
        auto* editor = dynamic_cast<REnvelopeEditor*>(Find(window->TransformationsPanel, id));
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Layer.GetEnvelope(), curve);
        EXPECT_FALSE(editor->GraphEditor->IsEnabledFlag());
        RCaptionItem* enable = FindItem(editor, "Enable");
        ASSERT_NE(enable, nullptr);
        EXPECT_EQ(enable->switchValue, enabled);
        *enabled = true;
        enable->action.ExecuteImmediately(RControlPayload());
        EXPECT_TRUE(editor->GraphEditor->IsEnabledFlag());
        const int32_t edits = windowEdits.edits;
        generator.PendingSettings.Skew += 0.1;
        curve->OnChange.ExecuteImmediately(REnvelopeChange());
        EXPECT_EQ(windowEdits.edits, edits + 1);
        EXPECT_EQ(generator.ActiveSettings.Skew, generator.PendingSettings.Skew) << "applied";
    }
}

// "Generator" builds the harmonics generator window once; every knob regenerates the harmonics,
// "Random seed" never stores 2^32 - 1, a loaded file is analysed only when the mark, Averaging or
// Detection mode changes, and a stored file path is reopened only as a regular file (a missing
// file silently, a folder with its error shown).
TEST(RSignalGeneratorEditorTest, TheHarmonicsGeneratorWindow)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string wav = sandbox.Path("saw.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.5", "saw",
                              "220", "vol", "0.5"})
                  .exitCode,
              0);
    RSignalGenerator generator;
    generator.Mode = 1;
    EditorWindow w(&generator);
    auto* window = w.OpenHarmonicsGenerator();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Id.ToUTF8String(), "SignalGenerator_Harmonics_Generator");
    for (const char* id : {"Generator",
                           "PostProcessor",
                           "SampleAnalyzer",
                           "Harmonicity",
                           "Slope",
                           "Fullness",
                           "FundamentalMinimum",
                           "NewSeed",
                           "Sharpen",
                           "Noise",
                           "Clean",
                           "Compress",
                           "Harmonize",
                           "SampleRatio",
                           "SampleAveraging",
                           "DetectionMode",
                           "File",
                           "Log",
                           "Sample",
                           "SamplePeriod"})
        EXPECT_NE(Find(window, id), nullptr) << id;
    // No sample and no stored sample harmonics: the analysis controls are hidden.
    EXPECT_FALSE(window->SampleRatioKnob->Has(RControl::Visible));
    EXPECT_FALSE(window->AveragingKnob->Has(RControl::Visible));

    // A knob: the pending harmonics are computed again at once.
    auto* slope = static_cast<RKnob*>(Find(window, "Slope"));
    const std::vector<float> before(generator.PendingSpectrum.Magnitudes,
                                    generator.PendingSpectrum.Magnitudes + 64);
    generator.PendingSpectrum.AnalysisSettings.Slope = 0.8;
    RControlPayload payload;
    payload.control = slope;
    const int32_t edits = w.counter.edits;
    slope->ChangeEvent.ExecuteImmediately(payload);
    EXPECT_NE(
        std::vector<float>(generator.PendingSpectrum.Magnitudes, generator.PendingSpectrum.Magnitudes + 64),
        before);
    EXPECT_GT(w.counter.edits, edits);

    // "Random seed": the shared generator's draw, never 4294967295.
    for (const uint64_t state : {uint64_t(12345), uint64_t(0)}) {
        RRandom48::SetSeed(state);
        const uint32_t expected = uint32_t(RRandom48::Step(state) >> 16);
        RRandom48::SetSeed(state);
        window->OnNewSeed();
        EXPECT_EQ(generator.Seed.load(), expected == 4294967295u ? 0u : expected);
    }
    // A state whose next draw is 2^32 - 1: the step (s * a + 11) mod 2^48 lands on 0xFFFFFFFF0000
    // from s = (0xFFFFFFFF0000 - 11) / a mod 2^48 (a is odd, so it has an inverse).
    uint64_t inverse = 1;
    for (int32_t i = 0; i < 48; ++i)
        inverse = (inverse * (2 - RRandom48::kMultiplier * inverse)) & RRandom48::kMask;
    const uint64_t state = ((0xFFFFFFFF0000ull - RRandom48::kIncrement) * inverse) & RRandom48::kMask;
    ASSERT_EQ(RRandom48::Step(state) >> 16, 4294967295u);
    RRandom48::SetSeed(state);
    window->OnNewSeed();
    EXPECT_EQ(generator.Seed.load(), 0u);

    // A file held in the analysis sample is analysed only when the mark moves.
    generator.Sample.LoadFile(RString(wav.c_str()));
    generator.SampleFilePath = RString(wav.c_str());
    window->UpdateSampleDisplay();
    EXPECT_TRUE(window->AveragingKnob->Has(RControl::Visible));
    EXPECT_FALSE(generator.SampleAvailable);
    generator.SamplePosition = 0.5;
    RVerticalMarkerPayload moved;
    window->PositionMark.OnPositionChange.ExecuteImmediately(moved);
    EXPECT_TRUE(generator.SampleAvailable) << generator.AnalysisMessage.ToUTF8String();
    // The file in the Sample graph, the extracted period in the Period graph.
    EXPECT_EQ(window->SampleLayer.GetSample(), &generator.Sample);
    ASSERT_GT(generator.AnalysisSample.length, 0);
    EXPECT_EQ(window->PeriodLayer.GetSample(), &generator.AnalysisSample);

    // Presets of the window keep the path; a restored path that is missing or no regular file.
    RXmlElement preset(RTextRef("Preset"));
    RString name;
    ASSERT_TRUE(window->AskNewPresetName(preset, name, true));
    std::string shownError;
    static std::string* errorSink = nullptr;
    errorSink = &shownError;
    const auto savedError = GetDialogHooks().error;
    GetDialogHooks().error = [](RControl*, const RString& text) { *errorSink = text.ToUTF8String(); };
    const struct {
        std::string path;
        bool reported;
    } cases[] = {
        {wav, false}, {sandbox.Path("missing.wav").string(), false}, {sandbox.Root().string(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        shownError.clear();
        generator.SampleFilePath = RString(c.path.c_str());
        RXmlElement stored(RTextRef("Preset"));
        ASSERT_TRUE(window->AskNewPresetName(stored, name, true));
        generator.Sample.Free();
        ASSERT_TRUE(window->LoadPreset(stored));
        EXPECT_EQ(generator.Sample.length > 0, c.path == wav);
        EXPECT_EQ(window->SampleLayer.GetSample() != nullptr, c.path == wav);
        EXPECT_EQ(!shownError.empty(), c.reported) << shownError;
        // The stored sample harmonics keep Sample ratio visible without the file.
        EXPECT_TRUE(window->SampleRatioKnob->Has(RControl::Visible));
    }
    GetDialogHooks().error = savedError;
}

// What the custom shape window takes of the graph editor: the view from the two zoomers (the
// vertical one runs top-down), the default point label of two lines, and hiding the zoomers.
// The editor's teardown with every secondary window and the shape menu open: its children go
// before the values and layers they show (none is left when the control base announces the
// end), and the generator, which it borrows, keeps working with no subscription of the editor.
struct RChildrenAtEnd : REventReceiver {
    void OnDestroy(const RControlPayload& payload) { children = payload.control->Children.size(); }
    size_t children = 99;
};

TEST(RSignalGeneratorEditorTest, DestroyedWithItsWindowsOpenItLeavesTheGeneratorAlone)
{
    RPresetManager::InstallAsFactory();
    RTest::RTestSandbox sandbox;
    RSignalGenerator generator;
    ASSERT_NE(generator.PresetManager, nullptr);
    const int32_t presetSubscribers = generator.PresetManager->PresetLoaded.GetSubscriberCount();
    {
        EditorWindow w(&generator);
        EXPECT_GT(generator.PresetManager->PresetLoaded.GetSubscriberCount(), presetSubscribers);
        w.Click("edit", Find(w.editor, "Custom"));
        w.Click("edit", Find(w.editor, "Step"));
        w.Click("Advanced", Find(w.editor, "Advanced"));
        w.Click("Generator", w.editor->HarmonicsPanel);
        RSignalGeneratorEditor& editor = *w.editor;
        for (const std::unique_ptr<RControl>* window :
             {&editor.CustomShapeWindow, &editor.StepSequencerWindow, &editor.AdvancedWindow,
              &editor.HarmonicsGeneratorWindow})
            ASSERT_NE(*window, nullptr);
        RControlPayload menu;
        menu.control = Find(w.editor, "Shape");
        editor.OnShapeMenu(menu);
        ASSERT_NE(editor.LastShapeMenu, nullptr);
        RChildrenAtEnd seen;
        editor.DestroyEvent.Connect(&seen, &RChildrenAtEnd::OnDestroy);
        delete w.editor;
        w.editor = nullptr;
        EXPECT_EQ(seen.children, 0u);
        EXPECT_EQ(w.window->ClientControl, nullptr);
    }
    EXPECT_EQ(generator.PresetManager->PresetLoaded.GetSubscriberCount(), presetSubscribers);
    generator.PendingSettings.ShapeValue = 3.0;
    generator.ApplyPendingSettings();
    RXmlElement stored(RTextRef("Generator"));
    generator.Store(RStorer{1, &stored});
    SetPresetManagerFactory(nullptr);
}

TEST(RSignalGeneratorEditorTest, GraphEditorZoomersPointLabelAndHiddenZoomers)
{
    RTest::GraphLayerEditor t;
    RGraphEditor& graph = *t.editor;
    ASSERT_NE(graph.ZoomerX, nullptr);
    ASSERT_NE(graph.ZoomerY, nullptr);
    graph.ZoomerX->SetRange(0.0, 1.0, 0.25, 0.5, false);
    graph.ZoomerY->SetRange(0.0, 1.0, 0.0, 0.2, false);
    graph.SyncViewFromZoomers();
    EXPECT_DOUBLE_EQ(graph.ViewMinX.Get(), 0.25);
    EXPECT_DOUBLE_EQ(graph.ViewMaxX.Get(), 0.75);
    EXPECT_NEAR(graph.ViewMinY.Get(), 0.8, 1e-12);
    EXPECT_DOUBLE_EQ(graph.ViewMaxY.Get(), 1.0);

    RString label;
    const double point[2] = {0.5, 0.25};
    graph.TooltipFormatter(label, graph, point);
    EXPECT_EQ(label.ToUTF8String(), "50.0%\n25.0%");

    graph.HideZoomers();
    EXPECT_FALSE(graph.ZoomerX->Has(RControl::Visible));
    EXPECT_FALSE(graph.ZoomerY->Has(RControl::Visible));
    EXPECT_EQ(graph.Options[0] & 0x7C, 0);
    EXPECT_EQ(graph.Options[1] & RGraphEditor::kAxisLines, 0);
}

// The editor's "Randomize" through the installed preset manager: a shape made of the generator's
// preset files, loaded into the generator and announced by the editor; the presets button then
// names no stored preset.
TEST(RSignalGeneratorEditorTest, RandomizeBuildsAShapeFromTheGeneratorsPresets)
{
    RPresetManager::InstallAsFactory();
    InstallPresetRandomizer();
    RTest::RTestSandbox sandbox;
    RSignalGenerator generator;
    ASSERT_NE(generator.PresetManager, nullptr);
    auto& manager = static_cast<RPresetManager&>(*generator.PresetManager);
    // Three presets of the kind's library, each the settings of one shape.
    const double shapes[] = {1.0, 11.0, 13.0};
    manager.UpdatePresetList();
    for (int32_t i = 0; i < 3; ++i) {
        RSignalGenerator source;
        source.PendingSettings.ShapeValue = shapes[i];
        source.ApplyPendingSettings();
        auto* preset = new RXmlElement(RTextRef("preset"), &manager.GetLibrary());
        RString name;
        ASSERT_TRUE(source.AskNewPresetName(*preset, name, true));
        preset->SetAttribute("name", RVariant()).SetString(RString(("P" + std::to_string(i)).c_str()));
    }
    manager.SaveLibrary();
    EditorWindow w(&generator);
    manager.CurrentPresetName = RString(u"Old");
    w.Click("Randomize", Find(w.editor, "Advanced"));
    const double shape = generator.PendingSettings.ShapeValue;
    EXPECT_TRUE(shape == 1.0 || shape == 11.0 || shape == 13.0) << shape;
    EXPECT_TRUE(manager.CurrentPresetName.IsEmpty());
    EXPECT_GE(w.counter.edits, 1) << "the editor announces the loaded settings";
    SetPresetManagerFactory(nullptr);
    GetGeneratorPresetHooks() = RGeneratorPresetHooks();
}

// The secondary windows' "Random" caption items mix the window's own presets (kind
// "ROscillator_AdvancedSettings" here), and the window is the view the randomizer lays out.
TEST(RSignalGeneratorEditorTest, TheWindowsRandomItemsMixTheirOwnPresets)
{
    RPresetManager::InstallAsFactory();
    InstallPresetRandomizer();
    RTest::RTestSandbox sandbox;
    RSignalGenerator generator;
    EditorWindow w(&generator);
    w.Click("Advanced", Find(w.editor, "Advanced"));
    auto* window = static_cast<RSignalGeneratorAdvancedSettings*>(w.editor->AdvancedWindow.get());
    ASSERT_NE(window, nullptr);
    auto& manager = static_cast<RPresetManager&>(*window->PresetManager);
    EXPECT_EQ(manager.GetView(), window);
    manager.UpdatePresetList();
    for (const double skew : {0.25, 0.75}) {
        generator.PendingSettings.Skew = skew;
        auto* preset = new RXmlElement(RTextRef("preset"), &manager.GetLibrary());
        RString name;
        ASSERT_TRUE(window->AskNewPresetName(*preset, name, true));
        preset->SetAttribute("name", RVariant()).SetString(RString(skew < 0.5 ? "Low" : "High"));
    }
    manager.SaveLibrary();
    generator.PendingSettings.Skew = 0.0;
    RCaptionItem* random = FindItem(window, "Random");
    ASSERT_NE(random, nullptr);
    RControlPayload payload;
    payload.control = window;
    random->action.ExecuteImmediately(payload);
    EXPECT_TRUE(generator.ActiveSettings.Skew == 0.25 || generator.ActiveSettings.Skew == 0.75)
        << generator.ActiveSettings.Skew;

    w.editor->Generator->Mode = 1;
    w.editor->UpdateModeControls();
    w.Click("Generator", w.editor->HarmonicsPanel);
    auto* harmonics =
        static_cast<RSignalGeneratorHarmonicsGenerator*>(w.editor->HarmonicsGeneratorWindow.get());
    ASSERT_NE(harmonics, nullptr);
    ASSERT_NE(FindItem(harmonics, "Random"), nullptr);
    EXPECT_EQ(static_cast<RPresetManager&>(*harmonics->PresetManager).GetView(), harmonics);
    SetPresetManagerFactory(nullptr);
    GetGeneratorPresetHooks() = RGeneratorPresetHooks();
}

// An owned, assignable generator (its plug-in parameters carry the edits): a Generator knob only
// computes the pending harmonics and marks the generator changed, while "Random seed" and an
// Averaging change apply at once as well.
TEST(RSignalGeneratorEditorTest, TheHarmonicsWindowLeavesKnobsOfAnOwnedGeneratorToItsOwner)
{
    RSignalGenerator generator;
    generator.Mode = 1;
    EditorWindow w(&generator);
    auto* window = w.OpenHarmonicsGenerator();
    ASSERT_NE(window, nullptr);
    int32_t owner = 0;
    generator.Owner = &owner;
    generator.Assignable = true;
    const auto applied = [&] {
        return std::equal(generator.ActiveSpectrum.Magnitudes, generator.ActiveSpectrum.Magnitudes + 64,
                          generator.PendingSpectrum.Magnitudes);
    };
    const auto turn = [&](const char* id) {
        RControl* knob = Find(window, id);
        RControlPayload payload;
        payload.control = knob;
        knob->ChangeEvent.ExecuteImmediately(payload);
    };
    generator.ApplyPendingSettings();
    generator.Changed.store(false);
    generator.PendingSpectrum.AnalysisSettings.Slope = 0.8;
    turn("Slope");
    EXPECT_FALSE(applied());
    EXPECT_TRUE(generator.Changed.load());
    window->OnNewSeed();
    EXPECT_TRUE(applied());
    generator.PendingSpectrum.AnalysisSettings.Fullness = 0.9;
    turn("Fullness");
    EXPECT_FALSE(applied());
    turn("SampleAveraging");
    EXPECT_TRUE(applied());
    generator.Owner = nullptr;
}
