/*
 * Builds the window with a signal generator's further settings and binds its controls straight to
 * the generator's own fields, so that an edit has already written the setting when a handler runs.
 * The handlers then forward the change as the window's own, fire a generator event for the part
 * concerned, or apply the pending settings and render again. Loading a sample, clearing it and
 * restoring a preset change the generator first and bring the window up to date afterwards. The
 * value objects behind knobs and value buttons belong to the window and must outlive those
 * controls.
 */
#include <memory>

#include "gui/editors/generator/RSignalGeneratorAdvancedSettings.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "core/RValueFormatting.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RCheckBox.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RKnob.h"
#include "gui/editors/REnvelopeEditor.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/generator/RGeneratorWindowParts.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/window/RButton.h"
#include "gui/window/RCaptionItem.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"
#include "gui/window/RStyle.h"
#include "io/RXmlElement.h"

static_assert(sizeof(bool) == 1, "check boxes bind the generator's switches as bytes");

using namespace RGeneratorWindowParts;

namespace {

// The tag under which a control of this window keeps its refresh event or harmonic number.
const uint32_t kRefreshTag = RAttachment::MakeTag("GARF");
// A separate tag from the refresh one, because the number kept here is a position among the
// harmonics' controls and not an event index.
const uint32_t kHarmonicTag = RAttachment::MakeTag("GAHT");

// Reads back a number kept by SetTag. The stored pointer is the number plus one, so a null
// attachment gives -1 and stays distinct from a stored 0. A null control gives -1 as well, and
// callers take a negative result as having no tag.
int32_t TagOf(const RControl* control, uint32_t tag)
{
    return control ? int32_t(reinterpret_cast<intptr_t>(control->FindAttachment(tag))) - 1 : -1;
}

// Keeps a small number in the attachment's pointer itself, so there is no object behind it to read
// or free. Adding one keeps 0 from becoming a null pointer: 0 is stored as 1 and 6 as 7, and TagOf
// subtracts the one again.
void SetTag(RControl* control, uint32_t tag, int32_t value)
{
    control->AttachRaw(tag, 0, reinterpret_cast<void*>(intptr_t(value) + 1));
}

}  // namespace

// ---- RDegreesValue

RString RDegreesValue::FormatValue() const
{
    // The bound number is a fraction of a full turn, not degrees; ParseValue divides by 360 for
    // the same reason.
    return FormatDegreesAndPercent(GetValue());
}

RString RDegreesValue::FormatNormalized(double normalized) const
{
    return FormatDegreesAndPercent(Denormalize(normalized));
}

// Takes typed text as degrees and stores turns: 90 is assigned as 0.25 and -180 as -0.5. Text that
// cannot be read returns false before anything is assigned.
bool RDegreesValue::ParseValue(const RString& text)
{
    double degrees = 0.0;
    if (!ReadTyped(text, degrees))
        return false;
    return Assign(degrees / 360.0);
}

// ---- RSignalGeneratorAdvancedSettings

RSignalGeneratorAdvancedSettings::RSignalGeneratorAdvancedSettings(RControl* editor,
                                                                   RSignalGenerator* generator)
    : RControl(GetDialogRoot(editor), RString(u"SignalGenerator_AdvancedSettings")), Generator(generator)
{
    InitDialogWindow(*this, editor, RString(u"Advanced settings"));
    SetCaption(RString(u"Advanced settings"), 2);
    Set(SaveSubControlState, false);
    Set(ShowHelp, true);
    MinimalClientSize.x = GetStyles().ScaleX(300);
    RSignalGenerator& g = *generator;
    // The check box needs a plain byte to bind to, so the shared atomic switch is copied into a
    // member here and OnShowPosition writes it back.
    showPosition = RSignalGenerator::ShowHighlightPosition.load(std::memory_order_relaxed) ? 1 : 0;

    AddCloseButton();
    // Moves the last layout to the front and keeps the order of the others: A, B, C becomes C, A,
    // B. The test is needed because end() - 1 is not valid on an empty list.
    if (!Layouts.empty())
        std::rotate(Layouts.begin(), Layouts.end() - 1, Layouts.end());

    PresetManager = CreatePresetManager();
    // The window also works without a preset manager; it then simply has no preset, random or
    // clipboard buttons.
    if (PresetManager) {
        // The window is the presets' view: the randomizer lays it out again after a load.
        PresetManager->SetTarget(this, "ROscillator_AdvancedSettings", this, RString());
        auto random = RandomizerItem();
        random->action.Connect(this, &RSignalGeneratorAdvancedSettings::OnRandomize);
        PresetManager->CreatePresetButtons(this, 1, false, true);
        AddCaptionItem(std::move(random));
        PresetManager->CreateClipboardButtons(this);
    }

    // The panels below are stacked into these two columns: settings, custom sample and shape on
    // the left, harmonics and post-processing on the right.
    RSideLayout* columns = new RSideLayout(this, 2);
    auto* left = new RPanel(this, RString(u"Left"), false);
    auto* right = new RPanel(this, RString(u"Right"), false);
    columns->AddItem(left);
    columns->AddItem(right);
    // Each panel in a top strip of its own: they stack downwards in their column.
    const auto stack = [](RControl* column, RControl* panel) {
        (new RSideLayout(column, 2))->AddItem(panel);
    };

    // Settings.
    RPanel* settings =
        Framed(left, "Settings", "Settings",
               u"<name>Settings panel</name> contains some global settings of the oscillator.");
    settings->Set(Collapsable, true);
    settings->Set(CollapseEnabled, true);
    stack(left, settings);
    RGridLayout* settingsGrid = new RGridLayout(settings, 2);
    // The order of this table is the order of the boxes in the grid. A null bound pointer marks
    // the position switch, which has no field in this generator.
    const struct {
        const char* caption;
        const char* name;
        bool* bound;
        const char16_t* help;
    } switches[] = {
        {"Normalize", "Normalize", &g.Normalize,
         u"<name>Normalize</name> switch enables normalization to -1..+1. This is usually wanted, because "
         u"even a "
         u"custom shape you draw should use the full range; turn it off for custom shapes whose level "
         u"matters."},
        {"Invert", "Invert", &g.Invert,
         u"<name>Invert</name> switch simply inverts the output shape vertically."},
        {"Enable crossfading", "Crossfading", &g.InterpolateShapeChanges,
         u"<name>Enable crossfading</name> enables interpolation between shapes when the shape is changing. "
         u"This "
         u"requires more CPU, but can avoid zipper noise when the shape is being modulated for example."},
        {"Show position", "Position", nullptr,
         u"<name>Show position</name> makes the editor display a position indicator."},
        {"Interpolate between 1 and 0", "Interpolate10", &g.Interpolate10,
         u"<name>Interpolate between 1 and 0</name> smoothens the discontinuity between 1 and 0 values, "
         u"which is "
         u"inevitable for shapes such as saw or rect for example. For a high-frequency oscillator the "
         u"discontinuity "
         u"makes the highest frequencies and is wanted; as an LFO it may be wanted too in extreme cases."},
    };
    for (const auto& s : switches) {
        const bool position = s.bound == nullptr;
        // A negative highlight position means that the generator has none to show. This is tested
        // only while the window is being built, so a position that appears later does not add the
        // box.
        if (position && g.HighlightPosition.load(std::memory_order_relaxed) < 0.0)
            continue;  // nothing to show
        // The box works on a byte, so a bool is passed by its address; the size assertion at the
        // top of the file guards this cast.
        auto* box = new RCheckBox(settings, RString(s.name), Caption(s.caption), 0,
                                  position ? &showPosition : reinterpret_cast<uint8_t*>(s.bound));
        box->SetHelpText(RString(s.help));
        settingsGrid->AttachControl(box);
        // The position switch changes only what is displayed and needs no render. Invert renders
        // and also fires its own refresh event; the remaining switches just apply and render.
        if (position)
            box->ChangeEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnShowPosition);
        else if (s.bound == &g.Invert)
            box->ChangeEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnInvert);
        else
            box->ChangeEvent.Connect(this, &RSignalGeneratorAdvancedSettings::ApplyAndRender);
    }

    // Custom sample.
    RPanel* sample =
        Framed(left, "CustomSample", "Custom sample",
               u"<name>Custom sample panel</name> contains parameters of the custom sample that you can load "
               u"and mix with "
               u"the other sources. This is not a sampler: the sample is one period of the waveform, for "
               u"creative effects "
               u"or for importing a waveform. It is stored with limited precision in the settings, so the "
               u"file need not be "
               u"kept, which may make the settings large; it is stored only when Depth is not 0%.");
    stack(left, sample);
    // The grid has to exist before the knob is added, because AddKnob attaches to the panel's last
    // layout. The same order holds for the shape and post-processing panels.
    new RGridLayout(sample, 2);
    RControl* depth = AddKnob(sample, "Depth", "Depth", &g.PendingSettings.CustomSampleDepth, 0.0, 1.0, 0.0,
                              0.0, false, RGeneratorEvents::kCustomSampleRefresh);
    depth->SetHelpText(RString(
        u"<name>Depth</name> controls the amount of custom sample mix. 0% keeps a loaded sample out of the "
        u"mix, "
        u"100% lets the sample override the basic shape, the custom shape and the step sequencer; the "
        u"transformations still apply to the sample."));
    SampleControls.push_back(depth);
    RSideLayout* sampleButtons = new RSideLayout(sample, 3);
    auto* load = new RButton(sample, RString(u"Load"), Caption("Load sample"));
    load->SetHelpText(
        RString(u"<name>Load sample</name> button displays a file selection window, which lets you select "
                u"the custom sample "
                u"file."));
    load->clickEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnLoadCustomSample);
    auto* clear = new RButton(sample, RString(u"Clear"), Caption("Clear sample"));
    clear->SetHelpText(
        RString(u"<name>Clear sample</name> button removes the custom sample if it has been loaded."));
    clear->clickEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnClearCustomSample);
    // Both buttons start as children of the sample panel and are then moved into this unnamed row,
    // which lets them stand side by side while the panel's layout sees a single item.
    auto* sampleRow = new RPanel(sample, RString(), false);
    sampleButtons->AddItem(sampleRow);
    load->SetParent(sampleRow);
    clear->SetParent(sampleRow);
    RSideLayout* sampleStrip = new RSideLayout(sampleRow, 2);
    sampleStrip->AddItem(load);
    sampleStrip->AddItem(clear);
    // Depth and Clear are listed because they need a loaded sample. Load is left out on purpose of
    // UpdateSampleControls: disabled, it could never bring in the first sample.
    SampleControls.push_back(clear);

    // Shape.
    RPanel* shape =
        Framed(left, "Shape", "Shape",
               u"<name>Shape panel</name> contains parameters performing various transformations on the "
               u"signal shape. Most transformations cost much CPU, so the shape should not be automated "
               u"or modulated while they are used.");
    stack(left, shape);
    new RGridLayout(shape, 4);
    // The settings in p are pending ones that ApplyPendingSettings takes over, whereas the
    // fundamental, the curves and their switches are bound to ShapeSettings directly.
    RGeneratorSynthesisSettings& p = g.PendingSettings;
    // With a range of -1 to 1, the origin 0.5 puts the start of the value bar at 0, the middle.
    // Phase is shown in degrees, so its ends read as -360 and 360.
    AddKnob(shape, "Phase", "Phase", &p.Phase, -1.0, 1.0, 0.0, 0.5, true, RGeneratorEvents::kPhaseRefresh);
    AddKnob(shape, "Skew", "Skew", &p.Skew, -1.0, 1.0, 0.0, 0.5, false, RGeneratorEvents::kSkewRefresh);
    AddKnob(shape, "FullSkew", "Full skew", &p.FullSkew, -1.0, 1.0, 0.0, 0.5, false,
            RGeneratorEvents::kFullSkewRefresh);
    AddKnob(shape, "Halve", "Halve", &p.Halve, -1.0, 1.0, 0.0, 0.5, false, RGeneratorEvents::kHalveRefresh);

    // Harmonics: label, level, phase.
    RPanel* harmonics =
        Framed(right, "Harmonics", "Harmonics",
               u"<name>Harmonics panel</name> lets you add separate harmonics of the original signal.");
    stack(right, harmonics);
    RGridLayout* harmonicGrid = new RGridLayout(harmonics, 3);
    const auto label = [&](int32_t n) {
        auto* text = new RStatic(harmonics, RString(), Caption(std::to_string(n).c_str()));
        harmonicGrid->AttachControl(text);
    };
    label(1);
    // The fundamental starts from a default of 1 while the other harmonics default to 0. It has no
    // harmonic tag, and its handler applies and renders instead of firing a harmonic event.
    RControl* fundamental =
        AddValueButton(harmonics, RString(u"1"), &g.ShapeSettings.Fundamental, -1.0, 1.0, 1.0, 0.5, false);
    harmonicGrid->AttachControl(fundamental);
    fundamental->ChangeEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnForwardedApply);
    // An empty control fills the phase column, since the fundamental has no phase; without it the
    // label of harmonic 2 would move up into this row.
    harmonicGrid->AttachControl(new RControl(harmonics, RString()));
    for (int32_t n = 2; n <= 8; ++n) {
        // The arrays begin at harmonic 2, so harmonics 2 to 8 use the indices 0 to 6.
        const int32_t k = n - 2;
        label(n);
        RControl* level = AddValueButton(harmonics, RString::FromInteger(n), &p.HarmonicLevels[k], -1.0, 1.0,
                                         0.0, 0.5, false);
        RControl* phase = AddValueButton(harmonics, RString::FromInteger(n) + RString(u"phase"),
                                         &p.HarmonicPhases[k], 0.0, 1.0, 0.0, 0.0, true);
        // Level and phase share one number: even for the level, odd for the phase. Harmonic 5 has
        // k = 3 and gets 6 and 7, which OnHarmonicChanged splits again.
        SetTag(level, kHarmonicTag, 2 * k);
        SetTag(phase, kHarmonicTag, 2 * k + 1);
        for (RControl* control : {level, phase}) {
            harmonicGrid->AttachControl(control);
            control->ChangeEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnForwardedChange);
            control->ChangeEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnHarmonicChanged);
        }
    }

    // Post-processing.
    RPanel* post =
        Framed(right, "PostProcessing", "Post-processing",
               u"<name>Post-processing panel</name> lets you post-process the shape after all the previous "
               u"generator items.");
    stack(right, post);
    PostPanel = post;
    new RGridLayout(post, 4);
    AddKnob(post, "Offset", "Offset", &p.PostAdd, -1.0, 1.0, 0.0, 0.5, false,
            RGeneratorEvents::kOffsetRefresh);
    // The scale runs from 0 to 10, so one step is 10 * 0.00025 = 0.0025. A stored scale of 12
    // would be written back as 10 as soon as the knob is made.
    AddKnob(post, "Scale", "Scale", &p.PostScale, 0.0, 10.0, 1.0, 0.0, false,
            RGeneratorEvents::kScaleRefresh);
    // Adds a switch to a panel's caption. The item holds the address of the setting, which must
    // outlive it, and a copy of the present state. With enablesContents the children that exist at
    // this moment are enabled or disabled to match.
    const auto captionSwitch = [&](RControl* owner, const char* name, const char* caption, bool* bound,
                                   bool enablesContents) {
        auto item = std::make_unique<RCaptionItem>();
        item->name = RString(name);
        item->content = Caption(caption);
        item->flags |= RCaptionItem::kSwitch;
        item->switchValue = bound;
        item->switched = *bound;
        item->action.Connect(this, &RSignalGeneratorAdvancedSettings::OnForwardedApply);
        owner->AddCaptionItem(std::move(item));
        if (enablesContents)
            for (RControl* child : owner->Children)
                child->SetEnabled(*bound);
    };
    captionSwitch(post, "Wrap", "Wrap", &p.PostWrap, false);
    // Enable comes after the knobs because it goes through the panel's present children; a knob
    // added later would miss its starting state.
    captionSwitch(post, "Enable", "Enable", &p.PostEnable, true);

    // Transformations: the two curves side by side, below the columns.
    TransformationsPanel = Framed(this, "Transformations", "Transformations", nullptr);
    TransformationsPanel->Set(Collapsable, true);
    TransformationsPanel->Set(CollapseEnabled, true);
    RStackLayout* curves = new RStackLayout(TransformationsPanel, 0);
    // The editors work on the generator's curves themselves, not on copies, so an edit is in
    // ShapeSettings before the render that follows it.
    TransformEditor = AddCurveEditor(TransformationsPanel, "Transform", "Shape", g.ShapeSettings.Transform,
                                     &g.ShapeSettings.TransformEnable,
                                     u"<name>Shape transformation graph</name> lets you perform arbitrary "
                                     u"modification of the graph shape. It "
                                     u"modifies the shape in time: the Y axis is the position in the source "
                                     u"signal for each position of the "
                                     u"target. Trying it is the best way to learn it.");
    AmplitudeTransformEditor = AddCurveEditor(
        TransformationsPanel, "AmplitudeTransform", "Amplitude", g.ShapeSettings.AmplitudeTransform,
        &g.ShapeSettings.AmplitudeTransformEnable,
        u"<name>Amplitude transformation graph</name> lets you perform arbitrary modification of the graph "
        u"amplitude. It modifies the level: X is the original value and Y the resulting value. Trying it is "
        u"the best "
        u"way to learn it.");
    curves->AddItem(TransformEditor);
    curves->AddItem(AmplitudeTransformEditor);
    SetClientControl(TransformationsPanel);
    // The panel starts folded only when neither curve is in use; one active curve is enough to
    // keep it open.
    if (!g.ShapeSettings.TransformEnable && !g.ShapeSettings.AmplitudeTransformEnable)
        TransformationsPanel->SetCollapsed(true);

    g.ChangeEvents[RGeneratorEvents::kTransformationGroup].Connect(
        this, &RControl::ActualiseInvoker<RGeneratorEvent>);
    // This has to follow the filling of SampleControls, or Depth and Clear would keep their
    // initial state when no sample is loaded.
    UpdateSampleControls();
}

RSignalGeneratorAdvancedSettings::~RSignalGeneratorAdvancedSettings()
{
    // The manager has this window as its target, so it goes while the window and its controls
    // still exist.
    PresetManager.reset();
    // The children first: the knobs and buttons show value objects that are members.
    DeleteContents(0);
}

// The window keeps the value object in its list and the button gets only a plain pointer to it.
// Further additions may move the list's entries but not the objects they own, so earlier pointers
// stay valid. The caller connects the change event and places the button in a layout.
RControl* RSignalGeneratorAdvancedSettings::AddValueButton(RPanel* panel, const RString& name, double* bound,
                                                           double minimum, double maximum, double initial,
                                                           double origin, bool degrees)
{
    values.push_back(degrees ? MakeValue<RDegreesValue>(bound, minimum, maximum, initial, origin)
                             : MakeValue<RPercentValue>(bound, minimum, maximum, initial, origin));
    return new RValueButton(panel, name, values.back().get(), false);
}

// Makes a knob over a value object owned by the window, as AddValueButton does, but also places it
// and connects it. The refresh event's index travels with the knob as a tag, so that one handler
// can serve all knobs.
RControl* RSignalGeneratorAdvancedSettings::AddKnob(RPanel* panel, const char* name, const char* caption,
                                                    double* bound, double minimum, double maximum,
                                                    double initial, double origin, bool degrees,
                                                    int32_t refreshEvent)
{
    values.push_back(degrees ? MakeValue<RDegreesValue>(bound, minimum, maximum, initial, origin)
                             : MakeValue<RPercentValue>(bound, minimum, maximum, initial, origin));
    auto* knob = new RKnob(panel, RString(name), values.back().get(), false);
    knob->SetLabel(Caption(caption));
    // Takes the layout added last, so a panel that gets a second layout must have its knobs added
    // before that, as the custom sample panel does. Without a layout the knob is made but not
    // placed.
    if (!panel->Layouts.empty()) {
        panel->Layouts.back()->AttachControl(knob);
        panel->Layouts.back()->SetItemSpan(knob, 2, true);
    }
    SetTag(knob, kRefreshTag, refreshEvent);
    knob->ChangeEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnRefreshingChange);
    return knob;
}

// Makes an editor for one curve with an enable switch in its caption. Both the curve and the
// switch are held by address and must outlive the editor. Edits and switching go to the same
// handler, which renders the shape again.
REnvelopeEditor* RSignalGeneratorAdvancedSettings::AddCurveEditor(RPanel* panel, const char* name,
                                                                  const char* caption, REnvelope& curve,
                                                                  bool* enable, const char16_t* help)
{
    auto* editor =
        new REnvelopeEditor(panel, RString(name), &curve, RString(caption), GetStyles().ScaleX(220), 0);
    editor->SetHelpText(RString(help));
    // The curve's edits reach the window's change and render.
    editor->ChangeEvent.Connect(this, &RSignalGeneratorAdvancedSettings::OnForwardedApply);
    auto item = std::make_unique<RCaptionItem>();
    item->name = RString(u"Enable");
    item->content = Caption("Enable");
    item->flags |= RCaptionItem::kSwitch;
    item->switchValue = enable;
    item->switched = *enable;
    item->action.Connect(this, &RSignalGeneratorAdvancedSettings::OnForwardedApply);
    editor->AddCaptionItem(std::move(item));
    // Only the graph inside is disabled; the editor itself stays enabled, so its caption switch
    // can turn the curve on again.
    editor->GraphEditor->SetEnabled(*enable);
    return editor;
}

// ---- Reactions

void RSignalGeneratorAdvancedSettings::ApplyAndRender(const RControlPayload&)
{
    // The pending settings are applied first, so that the update works with the values just
    // edited.
    Generator->ApplyPendingSettings();
    Generator->Update();
}

// Renders before firing the event, so listeners that read the generator find the inverted shape
// already in place.
void RSignalGeneratorAdvancedSettings::OnInvert(const RControlPayload& payload)
{
    ApplyAndRender(payload);
    RGeneratorEvent event;
    event.Generator = Generator;
    Generator->ChangeEvents[RGeneratorEvents::kInvertRefresh].ExecuteImmediately(event);
}

// The flag is a static member of the generator class, so the switch acts on every generator's
// display and not just on the one edited here.
void RSignalGeneratorAdvancedSettings::OnShowPosition(const RControlPayload&)
{
    RSignalGenerator::ShowHighlightPosition.store(showPosition != 0, std::memory_order_relaxed);
}

// Serves the knobs: the change is forwarded as the window's own first, then the generator event
// whose index was kept on the knob is fired. A control without a tag gives -1 and stops before the
// event table is indexed.
void RSignalGeneratorAdvancedSettings::OnRefreshingChange(const RControlPayload& payload)
{
    OnForwardedChange(payload);
    const int32_t index = TagOf(payload.control, kRefreshTag);
    if (index < 0)
        return;
    RGeneratorEvent event;
    event.Generator = Generator;
    Generator->ChangeEvents[index].ExecuteImmediately(event);
}

// The qualified name runs the base class's version directly, whatever overrides exist. Listeners
// thus see a change of the window, not of the single control inside it.
void RSignalGeneratorAdvancedSettings::OnForwardedChange(const RControlPayload&)
{
    RControl::ExecuteOnChange();
}

// Shared by the fundamental, the two curve editors with their switches, and the post-processing
// switches. It does not look at the sender but sets all the enabled states again from the
// settings, then forwards the change and renders.
void RSignalGeneratorAdvancedSettings::OnForwardedApply(const RControlPayload& payload)
{
    // The switches of the caption items enable what they govern.
    if (TransformEditor)
        TransformEditor->GraphEditor->SetEnabled(Generator->ShapeSettings.TransformEnable);
    if (AmplitudeTransformEditor)
        AmplitudeTransformEditor->GraphEditor->SetEnabled(Generator->ShapeSettings.AmplitudeTransformEnable);
    if (PostPanel)
        for (RControl* child : PostPanel->Children)
            child->SetEnabled(Generator->PendingSettings.PostEnable);
    OnForwardedChange(payload);
    ApplyAndRender(payload);
}

// Undoes the numbering given in the constructor: 7 becomes index 3 with the phase event, 6 becomes
// index 3 with the level event, both for harmonic 5. The index counts from harmonic 2.
void RSignalGeneratorAdvancedSettings::OnHarmonicChanged(const RControlPayload& payload)
{
    const int32_t t = TagOf(payload.control, kHarmonicTag);
    if (t < 0)
        return;
    RGeneratorEvent event;
    event.Generator = Generator;
    event.Index = t / 2;
    Generator
        ->ChangeEvents[(t & 1) ? RGeneratorEvents::kShapeHarmonicPhaseRefresh
                               : RGeneratorEvents::kShapeHarmonicLevelRefresh]
        .ExecuteImmediately(event);
}

// ---- Custom sample

void RSignalGeneratorAdvancedSettings::UpdateSampleControls()
{
    // Asks the generator rather than remembering the last action, so it gives the right state
    // after a load, a clear or a restored preset alike.
    const bool present = Generator->ShapeSettings.CustomSample;
    for (RControl* control : SampleControls)
        control->SetEnabled(present);
}

// Queues the window's change through the global event sender instead of running the listeners
// inside the caller. It is used where the change comes from the generator side and not from an
// edit in a control.
void RSignalGeneratorAdvancedSettings::PostChange()
{
    RControlPayload payload;
    payload.control = this;
    ChangeEvent.PostPending(&GetGlobalEventSender(), payload);
}

void RSignalGeneratorAdvancedSettings::OnLoadCustomSample(const RControlPayload&)
{
    // The buffer lives until the file window has answered.
    auto sample = std::make_shared<RSampleBuffer>();
    // The dialog fills the buffer by reference, and the callback's copy of the shared pointer
    // keeps it alive until then, even after this method has returned.
    LoadAudioFileDialog(
        this, *sample,
        [this, sample](const RString&) {
            // The generator may refuse the sample by throwing. The steps after the throw are then
            // skipped, so no change is posted, and the message is shown instead.
            try {
                Generator->SetCustomSample(*sample);
                ApplyAndRender();
                UpdateSampleControls();
                Relayout();
                PostChange();
            } catch (const RException& error) {
                ErrorDialog(this, error.GetMessage());
            }
        },
        RString(u"Load a custom sample"), RString(u"AudioFileAnalysis"));
}

void RSignalGeneratorAdvancedSettings::OnClearCustomSample(const RControlPayload&)
{
    // Follows the order of loading: the generator first, then the render, the controls and the
    // layout, and the notice of the change last.
    try {
        Generator->ClearCustomSample();
        ApplyAndRender();
        UpdateSampleControls();
        Relayout();
        PostChange();
    } catch (const RException& error) {
        ErrorDialog(this, error.GetMessage());
    }
}

// ---- Presets

void RSignalGeneratorAdvancedSettings::OnRandomize(const RControlPayload& payload)
{
    // Falls back to the window itself when the payload names no control, so the randomizer gets a
    // valid one either way.
    RandomizeFromPresets(PresetManager.get(), payload.control ? payload.control : this);
}

// Storing a state and saving a preset share one path; the quiet flag is handed on as skipAsking.
bool RSignalGeneratorAdvancedSettings::StoreState(RXmlElement& element, RString& presetName, bool quiet)
{
    return AskNewPresetName(element, presetName, quiet);
}

// Reads the settings from the element with storer mode 0, the counterpart of mode 1 in
// AskNewPresetName. The render and the sample controls depend on what was read, so they come after
// it, and the listeners are told last.
bool RSignalGeneratorAdvancedSettings::RestoreState(RXmlElement& element)
{
    Generator->StoreOperations(RStorer{0, &element});
    ApplyAndRender();
    UpdateSampleControls();
    Relayout();
    PostChange();
    return true;
}

// The name is settled by the base class first. If that returns false, the element's contents are
// not replaced here and no settings are written.
bool RSignalGeneratorAdvancedSettings::AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking)
{
    if (!RPresetable::AskNewPresetName(element, name, skipAsking))
        return false;
    // Old sub-items are removed before writing, so settings of an earlier preset cannot remain
    // beside the new ones.
    element.RemoveAllSubItems();
    Generator->StoreOperations(RStorer{1, &element});
    return true;
}

bool RSignalGeneratorAdvancedSettings::LoadPreset(RXmlElement& element)
{
    // A preset has the same form as a stored state, so loading one also renders, updates the
    // sample controls and posts the change.
    return RestoreState(element);
}
