/*
 * Edits the levels of a step sequence and, when a generator is given, the shape of each step, the
 * quantization and the base. Layer and controls work directly on the caller's level array and
 * count and on the generator's ShapeSettings, so that storage must outlive the editor. Copies made
 * in the constructor let OnCancel put levels, count and shapes back. Changes that affect the axes
 * pass through RebuildScales; ApplyChanges then updates the generator, announces the steps and
 * reports the change. Presets save and load the same data as attributes of an XML element.
 */
#include "gui/editors/RStepSequenceEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RRandom48.h"
#include "dsp/generator/RGeneratorShapes.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RKnob.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RControlDrawer.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"
#include "io/RXmlElement.h"
#include "plugin/RStoreKey.h"

namespace {

constexpr int32_t kMinSteps = 2;

// The increments of the editor's value objects: (maximum - minimum) / 4000, at least 1 below 2.
void SetIntegerRange(RIntValue& value, int32_t minimum, int32_t maximum)
{
    value.minimum = minimum;
    value.maximum = maximum;
    // For 2..32 the product is 0.0075, cut to 0 and raised to 1, with a largest increment of 10. A
    // range of 0..12000 gives 3 and 30.
    int32_t increment = int32_t((maximum - minimum) * 2.5e-4);
    if (increment < 2)
        increment = 1;
    value.increment = increment;
    value.maximumIncrement = 10 * increment;
}

// x / (2^32 - 1) in 0 to 1 without 1: the top draw counts as 0.
double UnitOf(uint32_t x)
{
    return x == 4294967295u ? 0.0 : x * (1.0 / 4294967295.0);
}

// An int32 entry of an array setting: a child element of that name (its "value"), else the
// attribute, else the fallback.
int32_t ReadIntEntry(RXmlElement& element, const RString& key, int32_t fallback)
{
    if (RXmlElement* old = element.FindSubItem(key))
        return old->GetAttribute(RAttributeKey("value")).GetInt32();
    if (const RAttributeNode* node = element.FindAttribute(RAttributeKey(key)))
        return node->GetValue().GetInt32();
    return fallback;
}

RString Numbered(const char* prefix, int32_t i)
{
    return RString(prefix) + RString::FromInteger(i);
}

}  // namespace

// ---- RIntValueWithText

RIntValueWithText::RIntValueWithText(int32_t* bound, int32_t initial, int32_t specialValue,
                                     const RString& specialText, int32_t minimum, int32_t maximum)
    : RIntValue(bound), SpecialValue(specialValue), SpecialText(specialText)
{
    // A bound variable keeps the number it came with; the initial value is for a value object with
    // its own storage.
    if (!bound)
        SetValue(initial);
    SetIntegerRange(*this, minimum, maximum);
    // Taken before the limits below are applied, so the default is the number as it came, even
    // when that lies outside the range.
    defaultValue = GetValue();
    if (GetValue() > maximum)
        SetValue(maximum);
    if (GetValue() < minimum)
        SetValue(minimum);
}

RString RIntValueWithText::FormatValue() const
{
    return GetValue() == SpecialValue ? SpecialText : RIntValue::FormatValue();
}

RString RIntValueWithText::FormatNormalized(double normalized) const
{
    // Widened to 64 bits, because the size of a range close to the whole int32 range would
    // overflow.
    const int64_t choices = int64_t(maximum) - minimum + 1;
    // Must pick the same number as the control does, so that the special text appears at the right
    // position. For 1..100 with 1 shown as Off, 0.0 gives 1 and so Off, while 0.5 gives 1 + 50 =
    // 51. A range of one number yields the minimum.
    const int64_t number = minimum + (choices >= 2 ? std::llround(normalized * double(choices - 1)) : 0);
    return number == SpecialValue ? SpecialText : RIntValue::FormatNormalized(normalized);
}

RContentRef RIntValueWithText::FormatIndexContent(int32_t index) const
{
    // Index 0 stands for the minimum, so the index is shifted before the comparison.
    if (int64_t(minimum) + index == SpecialValue)
        return RContentRef::MakeText(SpecialText, RControlContent::kValueTextOptions);
    return RIntValue::FormatIndexContent(index);
}

// ---- RStepSequenceEditor

RStepSequenceEditor::RStepSequenceEditor(RControl* parent, const RString& name, const RString& caption,
                                         int32_t* count, double* levels, RSignalGenerator* generator)
    : RControl(GetDialogRoot(parent), name),
      CountValue(count),
      QuantizationValue(nullptr, 1, 1, RString(u"Off"), 1, 100)
{
    InitDialogWindow(*this, parent, caption);
    // The count's default is the caller's count as it came; the count itself is held in range.
    SetIntegerRange(CountValue, kMinSteps, kMaxSteps);
    CountValue.defaultValue = *count;
    if (*count > kMaxSteps)
        CountValue.SetValue(kMaxSteps);
    if (*count < kMinSteps)
        CountValue.SetValue(kMinSteps);
    AxisSteps.SetupIntegers(0, 10, 1);
    AxisPercent.SetupIntRange(0, 100, 20);

    Set(SaveSubControlState, false);
    SetCaption(caption, 2);
    Set(ShowHelp, true);

    if (generator)
        generator->RenderedEvent.Connect(this, &RStepSequenceEditor::OnGeneratorRendered);
    Layer.Values = levels;
    Layer.Count = count;
    Layer.Generator = generator;
    // Copies kMaxSteps levels whatever the count is, so the caller's array must have room for that
    // many. LoadPreset writes the same length.
    std::copy(levels, levels + kMaxSteps, BackupValues);
    // Taken after the count was brought into range, so Cancel restores a usable count.
    BackupCount = *count;
    if (generator)
        std::copy(generator->ShapeSettings.StepTypes, generator->ShapeSettings.StepTypes + kMaxSteps,
                  BackupTypes);
    // These limits also serve LoadPreset, which holds loaded levels within them.
    Layer.ValueMin = -1.0;
    Layer.ValueMax = 1.0;
    Layer.DefaultValue = 0.0;
    Layer.OnStepChange.Connect(this, &RStepSequenceEditor::OnStepChange);

    if (generator) {
        auto base = std::make_unique<RCaptionItem>();
        base->name = RString(u"StepBaseLowest");
        base->content = RContentRef::MakeText(RString(u"Base on 0%"), RControlContent::kValueTextOptions);
        base->flags |= RCaptionItem::kSwitch;
        // The switch writes straight into the generator's settings. Its action is the count
        // handler, because a new base needs the same work: new axes, then an update of the
        // generator.
        base->switchValue = &generator->ShapeSettings.StepBaseLowest;
        base->switched = generator->ShapeSettings.StepBaseLowest;
        base->action.Connect(this, &RStepSequenceEditor::OnCountChange);
        AddCaptionItem(std::move(base));
    }

    GraphEditor = new RGraphEditor(this, RString(u"graph"));
    GraphEditor->AddLayer(&Layer, true);
    GraphEditor->MinimalClientSize = {300, 200};
    // With zooming off and the zoomers hidden, the whole sequence stays in view.
    GraphEditor->Options[0] &= uint8_t(~(RGraphEditor::kZoomX | RGraphEditor::kZoomY));
    if (GraphEditor->ZoomerX)
        GraphEditor->ZoomerX->SetVisible(false);
    if (GraphEditor->ZoomerY)
        GraphEditor->ZoomerY->SetVisible(false);
    GraphEditor->XSubdivisions = 0;
    SetClientControl(GraphEditor);

    RButton* ok = nullptr;
    RButton* cancel = AddOkCancelButtons(0, &ok);
    ok->clickEvent.Connect(this, &RStepSequenceEditor::OnOk);
    cancel->clickEvent.Connect(this, &RStepSequenceEditor::OnCancel);

    PresetManager = CreatePresetManager();
    // Without a preset manager the dialog simply has no preset and clipboard buttons.
    if (PresetManager) {
        PresetManager->SetTarget(this, "RStepSequence", nullptr, RString());
        PresetManager->CreatePresetButtons(this, 1, true, true);
        PresetManager->CreateClipboardButtons(this);
    }

    if (generator) {
        RPanel* types = new RPanel(this, RString(u"Types"), false);
        (new RSideLayout(this, 0))->AddItem(types);
        RSideLayout* first = new RSideLayout(types, 2);
        RGridLayout* grid = new RGridLayout(types, 4);
        // -1 means that no shape is selected, the same value a button writes when it is switched
        // off again.
        Layer.SelectedType = -1;
        for (int32_t j = 0; j < kShapeCount; ++j) {
            // Icons are built on first need and stay owned by TypeIcons. The buttons receive a
            // bare pointer, so the bitmaps must live as long as they do.
            if (!TypeIcons[j])
                TypeIcons[j] = BuildTypeIcon(*this, j);
            RButton* button =
                new RButton(types, Numbered("Type", j), RContentRef::FromBitmap(TypeIcons[j].get(), 0));
            button->switchable = true;
            button->unswitchable = true;
            button->SetSwitchedValue(j);
            button->SetUnswitchedValue(-1);
            // The shared variable makes the buttons one group: switching on button j stores j,
            // which deselects the button that was on before.
            button->SetGroupVariable(&Layer.SelectedType);
            button->clickEvent.Connect(this, &RStepSequenceEditor::OnShapeClick);
            // Shape 0 sits apart in the side layout, the others fill the grid.
            if (j == 0)
                first->AddItem(button);
            else
                grid->AttachControl(button);
        }
    }

    RGridLayout* knobs = new RGridLayout(this, generator ? 4 : 2);
    CountKnob = new RKnob(this, RString(u"Count"), &CountValue, false);
    CountKnob->SetLabel(
        RContentRef::MakeText(RString(u"Number of steps"), RControlContent::kValueTextOptions));
    CountKnob->ChangeEvent.Connect(this, &RStepSequenceEditor::OnCountChange);
    knobs->AttachControl(CountKnob);

    if (generator) {
        // Until here, and for good without a generator, the value object uses its own storage,
        // which holds 1, or Off. SetChanged follows because the bound setting may hold another
        // number.
        QuantizationValue.Bind(&generator->ShapeSettings.StepQuantization);
        QuantizationValue.SetChanged();
        QuantizationKnob = new RKnob(this, RString(u"Quantization"), &QuantizationValue, false);
        QuantizationKnob->SetLabel(
            RContentRef::MakeText(RString(u"Quantization"), RControlContent::kValueTextOptions));
        QuantizationKnob->ChangeEvent.Connect(this, &RStepSequenceEditor::OnQuantizationChange);
        knobs->AttachControl(QuantizationKnob);

        ROccupyBorderLayout* border = new ROccupyBorderLayout(this);
        border->top = 8;
        RSideLayout* buttons = new RSideLayout(this, 2);
        const struct {
            const char* name;
            const char16_t* text;
            const char16_t* help;
            void (RStepSequenceEditor::*handler)(const RControlPayload&);
        } randomizers[] = {
            {"RandomValues", u"Random values",
             u"<name><img icon=randomize> Random values</name> button generates random sequence of values, "
             u"but keeps "
             u"the shape of each step.",
             &RStepSequenceEditor::OnRandomValues},
            {"RandomShapes", u"Random shapes",
             u"<name><img icon=randomize> Random shapes</name> button generates random sequence of shapes, "
             u"but keeps "
             u"the values of each step.",
             &RStepSequenceEditor::OnRandomShapes},
        };
        for (const auto& r : randomizers) {
            RContentRef content = RContentRef::MakeText(RString(r.text), RControlContent::kValueTextOptions);
            content.Write().SetIcon(112);
            RButton* button = new RButton(this, RString(r.name), content);
            button->SetHelpText(RString(r.help));
            button->clickEvent.Connect(this, r.handler);
            buttons->AddItem(button);
        }
    }
    // Comes last, since it needs the graph editor, the layer's count and the bound quantization.
    RebuildScales();
}

// The subscriptions to the generator end with the receiver, whichever of the two goes first.
RStepSequenceEditor::~RStepSequenceEditor() = default;

std::unique_ptr<RBitmap> RStepSequenceEditor::BuildTypeIcon(RControl& control, int32_t shape)
{
    // The shape table must exist before a curve is requested from it.
    RGeneratorShapes::BuildShapeLibrary();
    const float* samples = RGeneratorShapes::GetCurveShape(shape);
    auto icon = std::make_unique<RBitmap>(kIconSize, kIconSize);
    RControlDrawer styleDrawer(control);
    RDrawerToRBitmap drawer(icon.get());
    // The inner drawer supplies the control's style colours, while the pixels go to the bitmap.
    drawer.SetInner(&styleDrawer);
    drawer.SetClipRect({0, 0, kIconSize - 1, kIconSize - 1});
    RColor a;
    drawer.GetStyleColor(a, 1);
    const int32_t m = std::max({a.red, a.green, a.blue});
    RColor k = a;
    // Chooses a fill that stands out from the line colour a. A dark colour is scaled until its
    // largest channel is 255, so (100, 50, 0) becomes (255, 127, 0). From 128 up the fill is
    // black, and for pure black it is white, which also avoids dividing by zero.
    const auto contrast = [m](uint8_t c) { return uint8_t(m == 0 ? 255 : m < 128 ? c * 255 / m : 0); };
    k.red = contrast(a.red);
    k.green = contrast(a.green);
    k.blue = contrast(a.blue);
    RColor clear = a;
    // Just the alpha is cleared, so the icon starts out transparent.
    clear.alpha = 0;
    icon->Fill(clear);
    RPointFArray line;
    // The outline starts and ends on the baseline in row 31.
    line.Add(RPointF{0.0, 31.0});
    for (int32_t i = 0; i < kIconSize; ++i) {
        // Takes one sample in 32 for each icon column.
        const float s = samples[32 * i];
        const int32_t t = int32_t(31.0f * s);
        // Fills from the baseline to the sample: 0.5 gives t = 15 and rows 16 to 31. The min and
        // max keep the rectangle upright when a sample lies below 0.
        RRect column{i, std::min(31 - t, 31), i, std::max(31 - t, 31)};
        drawer.FillRectangle(column, k, DrawingMode::Overlay);
        line.Add(RPointF{double(i), 31.0 - 31.0 * s});
    }
    line.Add(RPointF{31.0, 31.0});
    RPen pen;
    pen.color = a;
    pen.width = 1;
    pen.mode = DrawingMode::Overlay;
    drawer.PolyLineF(line, pen, RPoint{0, 0});
    return icon;
}

void RStepSequenceEditor::RebuildScales()
{
    const int32_t count = *Layer.Count;
    // The axis is taken off the editor while it is set up anew and put back afterwards; the level
    // axis below is handled the same way.
    GraphEditor->XAxis = nullptr;
    // n steps have n + 1 borders, so 16 steps need an axis from 1 to 17.
    AxisSteps.SetupSteps(1, count + 1, 1);
    GraphEditor->XAxis = &AxisSteps;
    GraphEditor->YLeftAxis = nullptr;
    Layer.DefaultValue = 0.0;
    RSignalGenerator* generator = Layer.Generator;
    const bool fromZero = generator && generator->ShapeSettings.StepBaseLowest;
    GraphEditor->YLeftRange[0] = fromZero ? 0.0 : -1.0;
    const int32_t q = GetQuantization();
    Layer.Quantization = q;
    RGraphAxis* y;
    if (q > 1) {
        // With a quantization of 5 the scale shows the level numbers 0 to 4; without quantization
        // it shows percent, from 0 or from -100 depending on the base.
        AxisLevels.SetupIntegers(0, q - 1, 1);
        y = &AxisLevels;
    } else {
        AxisPercent.SetupIntRange(fromZero ? 0 : -100, 100, 20);
        y = &AxisPercent;
    }
    GraphEditor->YLeftAxis = y;
    GraphEditor->Invalidate();
}

void RStepSequenceEditor::FireStepEvents(int32_t index)
{
    // Needs a generator; ApplyChanges checks for one before calling.
    RSignalGenerator* generator = Layer.Generator;
    RGeneratorEvent change;
    change.Generator = generator;
    change.Index = index;
    generator->ChangeEvents[RGeneratorEvents::kStepValueRefresh].ExecuteImmediately(change);
    generator->ChangeEvents[RGeneratorEvents::kStepShapeRefresh].ExecuteImmediately(change);
}

void RStepSequenceEditor::ApplyChanges()
{
    if (RSignalGenerator* generator = Layer.Generator) {
        // The settings are applied and the generator updated before the events go out, so that
        // listeners find the new state. The loop announces the steps within the count, not the
        // spare ones behind it.
        generator->ApplyPendingSettings();
        generator->Update();
        for (int32_t i = 0; i < *Layer.Count; ++i)
            FireStepEvents(i);
    }
    // Runs without a generator too, since the caller's levels and count may have changed.
    ExecuteOnChange();
    GraphEditor->Invalidate();
}

void RStepSequenceEditor::OnStepChange(const REnvelopeChange& change)
{
    // Dragging a step changes one level, so one value event is enough and the full update of
    // ApplyChanges is left out.
    if (RSignalGenerator* generator = Layer.Generator) {
        RGeneratorEvent step;
        step.Generator = generator;
        step.Index = change.PointIndex;
        generator->ChangeEvents[RGeneratorEvents::kStepValueRefresh].ExecuteImmediately(step);
    }
    ExecuteOnChange();
}

void RStepSequenceEditor::OnGeneratorRendered(const RGeneratorEvent&)
{
    Actualise();
}

void RStepSequenceEditor::OnCountChange(const RControlPayload&)
{
    RebuildScales();
    ApplyChanges();
}

void RStepSequenceEditor::OnOk(const RControlPayload&)
{
    // The edits already sit in the caller's storage, so there is nothing to copy back.
    ApplyChanges();
}

void RStepSequenceEditor::OnQuantizationChange(const RControlPayload&)
{
    // Renews the scales and the layer's quantization. Stored levels are not rounded to the new
    // grid here.
    RebuildScales();
    GraphEditor->Invalidate();
}

void RStepSequenceEditor::OnCancel(const RControlPayload&)
{
    // Restores the whole arrays, including steps beyond the count, because loading a preset may
    // have overwritten those as well.
    std::copy(BackupValues, BackupValues + kMaxSteps, Layer.Values);
    *Layer.Count = BackupCount;
    if (RSignalGenerator* generator = Layer.Generator)
        std::copy(BackupTypes, BackupTypes + kMaxSteps, generator->ShapeSettings.StepTypes);
    ApplyChanges();
}

void RStepSequenceEditor::OnRandomValues(const RControlPayload&)
{
    const int32_t q = GetQuantization();
    for (int32_t i = 0; i < *Layer.Count; ++i) {
        // The raw draw is kept because the unquantized branch below scales it directly to -1..1.
        const uint32_t x = RRandom48::Next();
        const double u = UnitOf(x);
        if (q >= 2) {
            // Rounds to one of q evenly spaced levels. With q = 5, u = 0.6 gives 2.4, so level 2
            // and the value 2 * 2 / 4 - 1 = 0. The two end levels come up about half as often as
            // the inner ones.
            const double k = std::nearbyint(u * (q - 1));
            Layer.Values[i] = double(float(2.0 * k * (1.0 / (q - 1))) - 1.0f);
        } else {
            // The top draw becomes -1, so that 1 itself is not the result of that draw.
            Layer.Values[i] = double(float(x == 4294967295u ? -1.0 : x * (2.0 / 4294967295.0) - 1.0));
        }
    }
    ApplyChanges();
}

void RStepSequenceEditor::OnRandomShapes(const RControlPayload&)
{
    RSignalGenerator* generator = Layer.Generator;
    if (!generator)
        return;
    // The remainder is a valid shape index from 0 to kShapeCount - 1; levels stay as they are.
    for (int32_t i = 0; i < *Layer.Count; ++i)
        generator->ShapeSettings.StepTypes[i] = int32_t(RRandom48::Next() % kShapeCount);
    ApplyChanges();
}

bool RStepSequenceEditor::AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking)
{
    // When the base class returns false, nothing is written into the element.
    if (!RPresetable::AskNewPresetName(element, name, skipAsking))
        return false;
    element.SetAttribute("Count", RVariant()).SetInt32(*Layer.Count);
    // Left out at 1, which is what LoadPreset assumes when the attribute is missing.
    if (GetQuantization() != 1)
        element.SetAttribute("Quantization", RVariant()).SetInt32(GetQuantization());
    // Every level is written: no level equals an infinite default.
    StoreDoubleArray(RStorer{1, &element}, Layer.Values, kMaxSteps, "Item", 0,
                     std::numeric_limits<double>::infinity());
    // Shape 0 is left out in the same way, as reading falls back to 0. Shapes are saved for the
    // steps within the count, whereas the levels are saved for the full array.
    if (RSignalGenerator* generator = Layer.Generator)
        for (int32_t i = 0; i < *Layer.Count; ++i)
            if (const int32_t type = generator->ShapeSettings.StepTypes[i])
                element.SetAttribute(RAttributeKey(Numbered("Types", i)), RVariant()).SetInt32(type);
    return true;
}

bool RStepSequenceEditor::LoadPreset(RXmlElement& element)
{
    // Preset and clipboard texts are outside input: the count must never address more than
    // 32 steps, a level outside the range is held in it and an unknown shape becomes flat.
    if (element.HasAttribute("Count"))
        *Layer.Count = std::clamp(element.GetCachedAttribute().GetInt32(), kMinSteps, kMaxSteps);
    QuantizationValue.SetValue(element.HasAttribute("Quantization") ? element.GetCachedAttribute().GetInt32()
                                                                    : 1);
    // Brings a loaded number into 1..100, the range given in the constructor.
    QuantizationValue.Clamp();
    // The leading 0 in the storer makes this call read, where the 1 in AskNewPresetName makes it
    // write. Missing items become 0.
    StoreDoubleArray(RStorer{0, &element}, Layer.Values, kMaxSteps, "Item", 0, 0.0);
    for (int32_t i = 0; i < kMaxSteps; ++i) {
        const double v = Layer.Values[i];
        // NaN needs its own test, because std::clamp would hand it through unchanged.
        Layer.Values[i] = std::isnan(v) ? 0.0 : std::clamp(v, Layer.ValueMin, Layer.ValueMax);
    }
    if (RSignalGenerator* generator = Layer.Generator)
        for (int32_t i = 0; i < *Layer.Count; ++i) {
            // Uses the count loaded above, so the count has to be read first. Steps without an
            // entry become shape 0.
            const int32_t type = ReadIntEntry(element, Numbered("Types", i), 0);
            generator->ShapeSettings.StepTypes[i] = type >= 0 && type < kShapeCount ? type : 0;
        }
    ApplyChanges();
    RebuildScales();
    // The count was written directly, past the knob, so the knob must be told to show it. The
    // constructor sets up the presets before it makes the knob, hence the test.
    if (CountKnob)
        CountKnob->Actualise();
    return true;
}
