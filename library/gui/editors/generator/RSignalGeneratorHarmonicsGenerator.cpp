/*
 * Builds the harmonics generator window over one signal generator and turns each edit into a new
 * harmonic spectrum. The knobs are bound to the generator's pending analysis settings, so an edit
 * changes the record first and a handler then runs Regenerate, which renders the pending spectrum,
 * optionally applies it, and refreshes the log, the period graph and the opening editor. Averaging
 * and detection mode change the sample analysis, so their handler analyses the sample again before
 * regenerating. UpdateSampleDisplay shows or hides the analyzer's controls according to whether
 * the generator holds sample data. Presets store and restore the same settings, then reload the
 * sample file, regenerate and update the display in that order. The window borrows the generator
 * throughout, so the generator must outlive it.
 */
#include "gui/editors/generator/RSignalGeneratorHarmonicsGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RRandom48.h"
#include "dsp/generator/RSignalGenerator.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RKnob.h"
#include "gui/controls/RSwitcher.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/editors/generator/RGeneratorWindowParts.h"
#include "gui/editors/generator/RSignalGeneratorEditor.h"
#include "gui/window/RButton.h"
#include "gui/window/REdit.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"
#include "gui/window/RStyle.h"
#include "io/RXmlElement.h"

using namespace RGeneratorWindowParts;

namespace {

// The captions of the switcher, handed to detectionValue together with the literal count 3 and the
// address of the generator's DetectionMode. A change in the number of entries must change that
// count too.
const char* const kDetectionModes[] = {"Quick", "Accurate by detection", "Accurate by pitch"};
// The key under which AddKnob leaves a setting's index on its knob and OnGeneratorSettingChanged
// finds it again.
const uint32_t kRefreshTag = RAttachment::MakeTag("GHRF");

// Both counts must be positive. The callers use the answer to give a waveform layer either the
// sample or null, and to decide which analyzer controls are visible.
bool HasData(const RSampleBuffer& sample)
{
    return sample.channels > 0 && sample.length > 0;
}

}  // namespace

// ---- RSamplePositionLayer

int32_t RSamplePositionLayer::HandleEvent(RGraphEditor& editor, RControlEvent& event)
{
    // Without a registered position there is nothing at index 0 to move, so the event is left
    // unhandled (0).
    if (GetPositionCount() == 0)
        return 0;
    // ToViewX is given an x relative to the graph, hence the subtraction of the window position.
    const int32_t x = event.x - editor.WindowPosition.x;
    const auto moveTo = [&] {
        const double view = editor.ToViewX(x);
        // View 0 maps to RangeMinX and view 1 to RangeMaxX: with a range of -1 to 1, view 0.75
        // gives -1 + 0.75 * 2 = 0.5. The clamp holds the mark at the range's edge when the pointer
        // is dragged beyond the graph.
        SetPosition(0, std::clamp(RangeMinX + view * (RangeMaxX - RangeMinX), RangeMinX, RangeMaxX));
        RVerticalMarkerPayload payload;
        payload.Layer = this;
        payload.Index = 0;
        // The position is already written here, so the listeners read the new value, and the graph
        // is invalidated after they have run.
        OnPositionChange.ExecuteImmediately(payload);
        editor.Invalidate();
    };
    switch (event.type) {
        case kLeftPress:
            // A press at any x starts the drag and makes the mark jump there; there is no hit test
            // against the line.
            dragging = true;
            moveTo();
            return 1;
        case kMouseMove:
            // Moves count only between a press and its release. Returning 0 otherwise leaves plain
            // hovering unhandled.
            if (!dragging)
                return 0;
            moveTo();
            return 1;
        case kLeftRelease:
            // A release whose press did not come to this layer is not consumed.
            if (!dragging)
                return 0;
            dragging = false;
            return 1;
        default:
            return 0;
    }
}

// The same cursor for every point, because a press moves the mark wherever it lands, not just on
// the line.
int32_t RSamplePositionLayer::GetCursor(RGraphEditor&, RPoint)
{
    return RGraphEditor::kCursorWestEast;
}

// ---- RAveragingValue

RString RAveragingValue::FormatValue() const
{
    // Formats one decimal and an x, so a value of 16 reads "16.0x"; the widest value of the knob's
    // range, "256.0x", fits the buffer easily.
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx", GetValue());
    return RString(text);
}

// Takes a normalized position rather than the current value, so it has to be denormalized before
// it is printed in the same format as FormatValue.
RString RAveragingValue::FormatNormalized(double normalized) const
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx", Denormalize(normalized));
    return RString(text);
}

// The inverse of CurveFromNormalized: a fraction of 0.25 sits at position 0.5. The lower bound of
// 0 keeps a slightly negative fraction from turning into NaN in the square root.
double RAveragingValue::CurveToNormalized(double fraction) const
{
    return std::sqrt(std::max(0.0, fraction));
}

// Squaring gives the low values more travel: position 0.5 yields fraction 0.25, so half of the
// knob covers the lowest quarter of the range. Any change here needs the matching change in
// CurveToNormalized, or a value would not come back from its own position.
double RAveragingValue::CurveFromNormalized(double normalized) const
{
    return normalized * normalized;
}

// ---- RSignalGeneratorHarmonicsGenerator

RSignalGeneratorHarmonicsGenerator::RSignalGeneratorHarmonicsGenerator(RControl* editor,
                                                                       RSignalGenerator* generator)
    : RControl(GetDialogRoot(editor), RString(u"SignalGenerator_Harmonics_Generator")),
      Generator(generator),
      Editor(editor),
      detectionValue(kDetectionModes, 3, &generator->DetectionMode)
{
    InitDialogWindow(*this, editor, RString());
    // A member shared by both graphs, captioned in whole numbers from -100 to 100 while the graphs
    // themselves span -1 to 1.
    VerticalAxis.SetupIntRange(-100, 100, 50);
    SetCaption(RString(u"Harmonics generator"), 2);
    SetHelpText(
        RString(u"<name>Harmonics generator</name> is a powerful tool, that can generate various "
                u"harmonics-based timbres and "
                u"even analyze a sample file and extract harmonics from it."));
    Set(SaveSubControlState, false);
    Set(ShowHelp, true);
    AddCloseButton();

    // The manager may be null. The window then simply has no preset, randomizer or clipboard
    // buttons, and the rest is built as usual.
    PresetManager = CreatePresetManager();
    if (PresetManager) {
        // The window is the presets' view: the randomizer lays it out again after a load.
        PresetManager->SetTarget(this, "ROscillator_HarmonicGenerator", this, RString());
        // The handler is connected while this pointer still owns the item; AddCaptionItem below
        // takes the ownership and leaves it null.
        auto random = RandomizerItem();
        random->action.Connect(this, &RSignalGeneratorHarmonicsGenerator::OnRandomize);
        PresetManager->CreatePresetButtons(this, 1, false, true);
        AddCaptionItem(std::move(random));
        PresetManager->CreateClipboardButtons(this);
    }

    // The knobs bind to addresses inside this record, so the record has to stay in place for as
    // long as the window lives.
    RGeneratorAnalysisSettings& a = generator->PendingSpectrum.AnalysisSettings;
    RSideLayout* top = new RSideLayout(this, 2);
    RPanel* generatorPanel = Framed(this, "Generator", "Generator",
                                    u"<name>Generator panel</name> contains parameters of the harmonics "
                                    u"generator. Every parameter changes "
                                    u"the harmonics, but only the Random seed button changes their structure "
                                    u"completely; the others tweak "
                                    u"the result.");
    top->AddItem(generatorPanel);
    // The grid must exist before the AddKnob calls that follow, since AddKnob looks it up among
    // the panel's layouts.
    new RGridLayout(generatorPanel, 4);
    AddKnob(generatorPanel, "Harmonicity", "Harmonicity",
            MakeValue<RPercentValue>(&a.Harmonicity, -1.0, 1.0, 0.5),
            u"<name>Harmonicity</name> controls the ratio between natural harmonics and those which sound "
            u"disharmonic "
            u"(despite the title \"harmonics\"). The 2nd harmonic is an octave, the 3rd a fifth above it, "
            u"the 4th two "
            u"octaves and the 5th a third above them; 100% allows only octaves, lower values admit more "
            u"disharmonic "
            u"partials, 0% allows all frequencies and values below 0% prefer disharmonic ones (ringing "
            u"timbres).");
    AddKnob(
        generatorPanel, "Slope", "Slope", MakeValue<RPercentValue>(&a.Slope, -1.0, 1.0, -0.5),
        u"<name>Slope</name> defines the amount of higher harmonics compared to lower ones. 0% keeps equal "
        u"levels, values below 0% darken the timbre and values above brighten it.");
    AddKnob(generatorPanel, "Fullness", "Fullness", MakeValue<RPercentValue>(&a.Fullness, 0.0, 1.0, 0.5),
            u"<name>Fullness</name> controls the number of generated harmonics. Near 0% there are few "
            u"harmonics (a "
            u"clear sound), higher values make many (a rich sound).");
    AddKnob(generatorPanel, "FundamentalMinimum", "Fundamental",
            MakeValue<RPercentValue>(&a.FundamentalMinimum, 0.0, 1.0, 0.75),
            u"<name>Fundamental</name> controls the minimum level of the fundamental (the 1st harmonic). "
            u"Most sounds "
            u"have a very strong fundamental as it carries the pitch.");
    auto* seed = new RButton(generatorPanel, RString(u"NewSeed"), Caption("Random seed"));
    seed->SetHelpText(
        RString(u"<name>Random seed</name> button generates a new series of harmonics. Pressing this button "
                u"will create a "
                u"whole new timbre."));
    seed->clickEvent.Connect(this, &RSignalGeneratorHarmonicsGenerator::OnNewSeed);
    (new RSideLayout(generatorPanel, 3))->AddItem(seed);

    RPanel* post =
        Framed(this, "PostProcessor", "Post-processor",
               u"<name>Post-processor panel</name> contains parameters of the harmonics post-processor. The "
               u"generator and the sample analyzer first make a series of harmonics, mixed by Sample "
               u"ratio, and the post-processor then transforms them further.");
    top->AddItem(post);
    new RGridLayout(post, 4);
    AddKnob(post, "Sharpen", "Sharpen", MakeValue<RPercentValue>(&a.Sharpen, -1.0, 1.0, 0.0),
            u"<name>Sharpen</name> is a sort of soft compression/expanding unit. Values below 0% decrease "
            u"the level "
            u"of quiet harmonics, while values above 0% increase their level.");
    AddKnob(
        post, "Noise", "Noise", MakeValue<RPercentValue>(&a.Noise, 0.0, 1.0, 0.0),
        u"<name>Noise</name> defines amount of noise added to the timbre. Noise can make the results dirty "
        u"providing much richer timbres.");
    AddKnob(post, "Clean", "Clean", MakeValue<RPercentValue>(&a.Clean, 0.0, 1.0, 0.0),
            u"<name>Clean</name> controls the threshold of a gate. It basically attenuates or removes "
            u"harmonics below "
            u"this level making the output cleaner.");
    AddKnob(post, "Compress", "Compress", MakeValue<RPercentValue>(&a.Compress, 0.0, 1.0, 0.0),
            u"<name>Compress</name> reduces the dynamic range of the harmonics by increasing levels of the "
            u"quiet ones, "
            u"but keeping the levels of the loud ones.");
    AddKnob(post, "Harmonize", "Harmonize", MakeValue<RPercentValue>(&a.Harmonize, 0.0, 1.0, 0.0),
            u"<name>Harmonize</name> creates additional higher harmonics from existing ones. This is useful "
            u"to turn "
            u"rich, dirty, disharmonic timbres into similarly rich but more harmonic ones.");

    RPanel* analyzer = Framed(this, "SampleAnalyzer", "Sample analyzer",
                              u"<name>Sample analyzer panel</name> contains parameters of the sample "
                              u"analyzer. Without a loaded sample the "
                              u"analyzer is off. It analyses one period at the chosen position and yields a "
                              u"set of harmonics that Sample "
                              u"ratio mixes with the generator. The sample itself is not stored, only its "
                              u"path and the analysed harmonics, "
                              u"so the settings work without the file, but the analysis parameters cannot be "
                              u"changed while it is missing.");
    SetClientControl(analyzer);
    auto* load = new RButton(analyzer, RString(u"File"), Caption("Load file"));
    load->SetHelpText(RString(u"<name>Load file</name> button lets you select a sample file to analyse."));
    load->clickEvent.Connect(this, &RSignalGeneratorHarmonicsGenerator::OnLoadAnalysisFile);
    (new RSideLayout(analyzer, 2))->AddItem(load);
    // Filled by Regenerate with the generator's AnalysisMessage, which is why it is read-only and
    // kept in a member.
    Log = new REdit(analyzer, RString(u"Log"));
    Log->SetFlag(REdit::kMultiLine, true);
    Log->SetReadOnly(true);
    (new RSideLayout(analyzer, 3))->AddItem(Log);
    RGridLayout* grid = new RGridLayout(analyzer, 6);
    // Kept in a member because UpdateSampleDisplay decides its visibility by a wider condition
    // than that of the other analyzer controls.
    SampleRatioKnob = AddKnob(
        analyzer, "SampleRatio", "Sample ratio", MakeValue<RPercentValue>(&a.SampleRatio, 0.0, 1.0, 1.0),
        u"<name>Sample ratio</name> controls the ratio between the harmonics generator and the sample "
        u"analyzer. 0% disables the analyzer and 100% disables the generator.");
    AveragingKnob = AddKnob(analyzer, "SampleAveraging", "Averaging",
                            MakeValue<RAveragingValue>(&generator->SampleAveraging, 1.0, 256.0, 1.0),
                            u"<name>Averaging</name> controls the number of iterations performed when "
                            u"extracting the sample harmonics. "
                            u"One iteration is error-prone; more iterations let the true signal dominate. "
                            u"Higher values cost more CPU, "
                            u"during the analysis only.");
    // Averaging analyses again instead of regenerating.
    AveragingKnob->ChangeEvent.Disconnect(this);
    // AddKnob has already connected OnGeneratorSettingChanged. Without the disconnect above, both
    // handlers would run on an edit and the spectrum would be generated twice.
    AveragingKnob->ChangeEvent.Connect(this, &RSignalGeneratorHarmonicsGenerator::OnAnalysisSettingChanged);
    DetectionLabel = new RStatic(analyzer, RString(u"DetectionModeLabel"), Caption("Detection mode"));
    grid->AttachControl(DetectionLabel);
    auto* switcher = new RSwitcher(analyzer, RString(u"DetectionMode"), &detectionValue, false, true);
    switcher->SetHelpText(RString(
        u"<name>Detection mode</name> controls the algorithm used to detect the signal properties. Quick is "
        u"the "
        u"cheapest and least accurate; the other modes cost about the same and differ in the accuracy of the "
        u"harmonics. There is no general ranking: experiment, or keep the default."));
    // The switcher shares the handler of the averaging knob, since a new detection mode is
    // likewise worthless until the sample is analysed again.
    switcher->ChangeEvent.Connect(this, &RSignalGeneratorHarmonicsGenerator::OnAnalysisSettingChanged);
    grid->AttachControl(switcher);
    DetectionSwitcher = switcher;

    RStackLayout* graphs = new RStackLayout(analyzer, 0);
    SampleGraph = new RGraphEditor(analyzer, RString(u"Sample"));
    SampleGraph->SetCaption(RString(u"Sample"), 1);
    SampleGraph->SetHelpText(
        RString(u"<name>Sample graph</name> shows the analyzed sample and contains a position mark which "
                u"shows the position "
                u"in the sample which is analyzed and from which the harmonics are extracted. Drag the "
                u"vertical line to "
                u"change the position."));
    SampleGraph->MinimalClientSize = {GetStyles().ScaleX(250), GetStyles().ScaleY(150)};
    // Ties the mark to the generator's own SamplePosition. This registration is also what makes
    // the layer react to the mouse, as HandleEvent gives up while the position count is 0.
    PositionMark.AddPosition(&generator->SamplePosition, 2);
    PositionMark.OnPositionChange.Connect(this, &RSignalGeneratorHarmonicsGenerator::OnMarkMoved);
    SampleGraph->AddLayer(&PositionMark, false);
    SampleGraph->AddLayer(&SampleLayer, false);
    SampleGraph->YLeftAxis = &VerticalAxis;
    SampleGraph->YLeftRange[0] = -1.0;
    SampleGraph->YLeftRange[1] = 1.0;
    graphs->AddItem(SampleGraph);
    // A generator that still holds its sample keeps it, so opening the window again does not read
    // the file again. Otherwise the stored path is tried now, before UpdateSampleDisplay below
    // chooses what to show.
    if (!HasData(generator->Sample))
        ReloadSampleFile();
    PeriodGraph = new RGraphEditor(analyzer, RString(u"SamplePeriod"));
    PeriodGraph->SetCaption(RString(u"Period"), 1);
    PeriodGraph->SetHelpText(
        RString(u"<name>Period graph</name> shows the image of one period of the analyzed signal."));
    PeriodGraph->MinimalClientSize = {GetStyles().ScaleX(250), GetStyles().ScaleY(150)};
    PeriodGraph->AddLayer(&PeriodLayer, false);
    PeriodGraph->YLeftAxis = &VerticalAxis;
    PeriodGraph->YLeftRange[0] = -1.0;
    PeriodGraph->YLeftRange[1] = 1.0;
    graphs->AddItem(PeriodGraph);

    generator->ChangeEvents[RGeneratorEvents::kAnalysisGroup].Connect(
        this, &RControl::ActualiseInvoker<RGeneratorEvent>);
    // Comes last because it uses the sample knobs, the label, the switcher, the log and both
    // graphs without testing them for null.
    UpdateSampleDisplay();
}

RSignalGeneratorHarmonicsGenerator::~RSignalGeneratorHarmonicsGenerator()
{
    // The manager was given this window as its target, so it goes first, while the window and its
    // controls are still whole.
    PresetManager.reset();
    // The layers point at samples that belong to the generator; these links are dropped before the
    // graphs are taken down.
    SampleLayer.SetSample(nullptr);
    PeriodLayer.SetSample(nullptr);
    // The graphs only borrow the VerticalAxis member, so the link is cut before they are deleted
    // below.
    for (RGraphEditor* graph : {SampleGraph, PeriodGraph})
        if (graph)
            graph->YLeftAxis = nullptr;
    // The children first: the knobs and the switcher show values that are members.
    DeleteContents(0);
}

// Creates one knob over a value that the window owns, puts it into the panel's grid and connects
// it to OnGeneratorSettingChanged. A caller that needs another handler replaces the connection
// afterwards, as the constructor does for the averaging knob.
RControl* RSignalGeneratorHarmonicsGenerator::AddKnob(RPanel* panel, const char* name, const char* caption,
                                                      std::unique_ptr<RDoubleValue> value,
                                                      const char16_t* help)
{
    // The refresh event of an analysis setting: its place in the settings record.
    const double* bound = value->GetValuePointer();
    // The index is counted in doubles from Harmonicity, so the settings record must begin its run
    // of consecutive doubles with that field. The order of the fields thereby also fixes which
    // refresh event belongs to which knob.
    const auto* first = &Generator->PendingSpectrum.AnalysisSettings.Harmonicity;
    const ptrdiff_t index = bound - first;
    // The window keeps the value because the knob receives only a raw pointer to it. The
    // constructor calls this method 11 times, so the array needs at least that many places.
    values[valueCount] = std::move(value);
    auto* knob = new RKnob(panel, RString(name), values[valueCount].get(), false);
    ++valueCount;
    knob->SetLabel(Caption(caption));
    knob->SetHelpText(RString(help));
    if (!panel->Layouts.empty()) {
        RLayout* layout = nullptr;
        // A panel can hold several layouts, such as the analyzer's side layouts next to its grid,
        // so the grid is picked by type. With more than one grid the last would win, as the loop
        // does not stop at a match.
        for (RLayout* candidate : panel->Layouts)
            if (dynamic_cast<RGridLayout*>(candidate))
                layout = candidate;
        if (layout) {
            layout->AttachControl(knob);
            layout->SetItemSpan(knob, 2, true);
        }
    }
    // Stored plus one so that index 0 differs from a null attachment: the Harmonicity knob carries
    // 1, and OnGeneratorSettingChanged subtracts the one again.
    if (index >= 0 && index < 10)
        knob->AttachRaw(kRefreshTag, 0, reinterpret_cast<void*>(intptr_t(index) + 1));
    knob->ChangeEvent.Connect(this, &RSignalGeneratorHarmonicsGenerator::OnGeneratorSettingChanged);
    return knob;
}

// ---- Recomputing

void RSignalGeneratorHarmonicsGenerator::Regenerate(bool apply)
{
    // Only the pending spectrum is written here; it is rendered before the notification, so
    // listeners find the new harmonics in it.
    Generator->GenerateSpectrum(Generator->PendingSpectrum);
    Generator->NotifyGeneratorChanged(true);
    // With false the change stays pending, and the processing that embeds the generator renders it
    // at its next block.
    if (apply)
        Generator->ApplyPendingSettings();
    if (Log)
        Log->SetText(Generator->AnalysisMessage);
    // Null stands for no analysed period, so the graph does not draw an empty buffer.
    PeriodLayer.SetSample(HasData(Generator->AnalysisSample) ? &Generator->AnalysisSample : nullptr);
    if (PeriodGraph)
        PeriodGraph->Invalidate();
    // The editor that opened the window shows the same generator, so it is repainted and its own
    // change event is run for whoever listens to it.
    if (Editor) {
        Editor->Invalidate();
        Editor->ExecuteOnChange();
    }
}

// Matches the analyzer's controls to the sample data held now. Call it after anything that loads
// or frees the sample; otherwise the visible controls and the layers' pointers stay as they were.
void RSignalGeneratorHarmonicsGenerator::UpdateSampleDisplay()
{
    const bool loaded = HasData(Generator->Sample);
    // The ratio still matters when just the analysed harmonics are left. With the file missing but
    // SampleAvailable set, this knob stays visible while the graphs, the log, averaging and
    // detection mode are hidden.
    SampleRatioKnob->SetVisible(loaded || Generator->SampleAvailable);
    for (RControl* control : {static_cast<RControl*>(SampleGraph), static_cast<RControl*>(PeriodGraph),
                              static_cast<RControl*>(Log)})
        control->Set(Visible, loaded);
    AveragingKnob->SetVisible(loaded);
    DetectionSwitcher->SetVisible(loaded);
    DetectionLabel->SetVisible(loaded);
    RefreshWaveforms();
    // The size depends on which controls are visible, so it is computed after the visibility
    // changes and before the new layout.
    ComputeMinimalSize();
    Relayout();
}

// Brings the generator's sample in line with SampleFilePath. It neither regenerates the spectrum
// nor updates the controls; the callers do that afterwards.
void RSignalGeneratorHarmonicsGenerator::ReloadSampleFile()
{
    if (Generator->SampleFilePath.IsEmpty()) {
        // An empty path means no sample. Freeing it keeps the sample of an earlier preset from
        // staying on display.
        Generator->Sample.Free();
        return;
    }
    // A missing file is passed over: the stored harmonics keep working without it.
    if (!RFile::FileExists(Generator->SampleFilePath)) {
        Generator->Sample.Free();
        return;
    }
    // A file that exists but cannot be loaded is reported and does not stop the caller, so a
    // preset restore or the opening of the window goes on.
    try {
        Generator->LoadSampleFile();
    } catch (const RException& error) {
        ErrorDialog(this, error.GetMessage());
    }
}

void RSignalGeneratorHarmonicsGenerator::RefreshWaveforms()
{
    SampleLayer.SetSample(HasData(Generator->Sample) ? &Generator->Sample : nullptr);
    PeriodLayer.SetSample(HasData(Generator->AnalysisSample) ? &Generator->AnalysisSample : nullptr);
    for (RGraphEditor* graph : {SampleGraph, PeriodGraph})
        if (graph)
            graph->Invalidate();
}

// ---- Handlers

void RSignalGeneratorHarmonicsGenerator::OnGeneratorSettingChanged(const RControlPayload& payload)
{
    // Applied at once unless the generator has an owner and is assignable; in that case it is only
    // marked changed and the owner's processing picks it up.
    Regenerate(!Generator->Owner || !Generator->Assignable);
    // A sender without the attachment gives 0 - 1 = -1, the same as no sender at all, and then no
    // refresh event is fired.
    const int32_t index =
        payload.control
            ? int32_t(reinterpret_cast<intptr_t>(payload.control->FindAttachment(kRefreshTag))) - 1
            : -1;
    if (index >= 0) {
        RGeneratorEvent event;
        event.Generator = Generator;
        // Fired after Regenerate, so whoever follows this one setting sees the spectrum that
        // already includes it.
        Generator->ChangeEvents[RGeneratorEvents::kAnalysisRefresh + index].ExecuteImmediately(event);
    }
}

void RSignalGeneratorHarmonicsGenerator::OnNewSeed(const RControlPayload&)
{
    const uint32_t seed = RRandom48::Next();
    // The largest 32-bit value is never stored from here; it becomes 0. The store must precede
    // Regenerate, which renders with the new seed.
    Generator->Seed.store(seed == 4294967295u ? 0 : seed, std::memory_order_relaxed);
    // Unlike a knob edit, a new seed is applied at once even for an assignable generator with an
    // owner.
    Regenerate(true);
}

void RSignalGeneratorHarmonicsGenerator::OnAnalysisSettingChanged(const RControlPayload&)
{
    // The analysis has to come first: the spectrum mixes in the analysed harmonics, so the other
    // order would render the old ones.
    Generator->AnalyzeSample();
    Regenerate(true);
}

void RSignalGeneratorHarmonicsGenerator::OnLoadAnalysisFile(const RControlPayload&)
{
    // The dialog loads into the generator's own sample and hands the chosen path to the callback.
    // The callback captures this window, which therefore has to exist when it runs.
    LoadAudioFileDialog(
        this, Generator->Sample,
        [this](const RString& path) {
            try {
                Generator->SampleFilePath = path;
                SampleLayer.SetSample(&Generator->Sample);
                if (SampleGraph)
                    SampleGraph->Invalidate();
                Regenerate(true);
            } catch (const RException& error) {
                ErrorDialog(this, error.GetMessage());
            }
            // Placed after the try block so that the controls follow the sample's state whether or
            // not the steps above threw.
            UpdateSampleDisplay();
        },
        RString(u"Analyse audio file"), RString(u"AudioFileAnalysis"));
}

// ---- Presets

void RSignalGeneratorHarmonicsGenerator::OnRandomize(const RControlPayload& payload)
{
    // The pressed button serves as the place for error messages, with the window as fallback. A
    // null manager is allowed and loads nothing.
    RandomizeFromPresets(PresetManager.get(), payload.control ? payload.control : this);
}

// The settings are written by AskNewPresetName, so a store and a new preset go through the same
// code.
bool RSignalGeneratorHarmonicsGenerator::StoreState(RXmlElement& element, RString& presetName, bool quiet)
{
    return AskNewPresetName(element, presetName, quiet);
}

bool RSignalGeneratorHarmonicsGenerator::AskNewPresetName(RXmlElement& element, RString& name,
                                                          bool skipAsking)
{
    // When the base class declines, nothing of the generator is written to the element.
    if (!RPresetable::AskNewPresetName(element, name, skipAsking))
        return false;
    // The same method serves both directions: the first member of RStorer is 1 to write here and 0
    // to read in RestoreState.
    Generator->StoreAnalysisSettings(RStorer{1, &element});
    return true;
}

// The order matters: the settings come first, then the file found through the generator's path,
// then the spectrum, and the controls last. The result is true even if the sample file is missing
// or fails to load.
bool RSignalGeneratorHarmonicsGenerator::RestoreState(RXmlElement& element)
{
    Generator->StoreAnalysisSettings(RStorer{0, &element});
    ReloadSampleFile();
    Regenerate(true);
    UpdateSampleDisplay();
    Relayout();
    return true;
}

bool RSignalGeneratorHarmonicsGenerator::LoadPreset(RXmlElement& element)
{
    return RestoreState(element);
}

void RSignalGeneratorHarmonicsGenerator::Randomize()
{
    Generator->RandomizeAnalysis(1.0);
    Generator->GenerateSpectrum(Generator->PendingSpectrum);
    // Random settings do not keep the loaded sample. Once it is freed, UpdateSampleDisplay clears
    // the sample layer's pointer and hides the controls that need sample data.
    Generator->Sample.Free();
    UpdateSampleDisplay();
    Regenerate(true);
    Relayout();
}
