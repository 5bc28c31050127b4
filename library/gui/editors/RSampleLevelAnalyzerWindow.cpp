/*
 * Two dialogs that rebuild the envelope of a graph layer, one from the levels of an audio file and
 * one from a formula. Each control's change event leads straight to Analyse or Generate, which
 * writes the envelope, then notifies the layer and repaints the layer's editor. In the analyzer
 * window a loaded file passes through TakeSample, which shows it, fits the graph to its duration
 * and starts the first analysis. The graph there uses layers and axes that are members of the
 * window, so their lifetimes are tied together.
 */
#include "gui/editors/RSampleLevelAnalyzerWindow.h"

#include "core/RExceptionGuard.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RKnob.h"
#include "gui/editors/REnvelopeDataTools.h"
#include "gui/editors/REnvelopeGraphLayer.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RButton.h"
#include "gui/window/RLayout.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStatic.h"

namespace {

// The control name stays empty; the text is passed as the label's content.
RStatic* RowLabel(RControl* parent, const char* text)
{
    auto* label = new RLabel(parent, RString(),
                             RContentRef::MakeText(RString(text), RControlContent::kValueTextOptions));
    return label;
}

}  // namespace

// ---- RSampleLevelAnalyzerWindow

RSampleLevelAnalyzerWindow::RSampleLevelAnalyzerWindow(RControl* parent, REnvelopeGraphLayer* layer)
    : RControl(GetDialogRoot(parent), RString("SampleLevelAnalyzer")),
      Layer(layer),
      DetailValue(&Detail, 0.0001, 1.0, 0.01),
      StartMarker(RString("Start"), &StartTime),
      EndMarker(RString("End"), &EndTime)
{
    InitDialogWindow(*this, parent, RString("Convert audio level into graph"));
    // Equals (1.0 - 0.0001) / 4000, a fraction of the value's range; the maximum increment is the
    // same range divided by 400.
    DetailValue.increment = 0.000249975;
    DetailValue.maximumIncrement = 0.00249975;
    DetailValue.defaultValue = 0.01;
    AddCloseButton(RString());

    auto* row = new RSideLayout(this, 2);
    LoadButton = new RButton(this, RString("File"), RContentRef::MakeText(RString("Load file"), 24));
    LoadButton->SetHelpText(
        RString("<name>Load file</name> button lets you select an audio file to analyse."));
    LoadButton->clickEvent.Connect(this, &RSampleLevelAnalyzerWindow::OnLoadFile);
    row->AttachControl(LoadButton);
    RStatic* label = RowLabel(this, "Detail");
    row->AttachControl(label);
    DetailButton = new RValueButton(this, RString("value"), &DetailValue, false);
    DetailButton->SetHelpText(RString(
        "<name>Detail</name> controls how the time interval represented by one point. Lower this value to "
        "create more points hence more accurate curve at the expense of higher CPU requirements when using "
        "the graph. Too many points may also produce too erratic results. Increase this value to get a "
        "smoother graph."));
    DetailButton->ChangeEvent.Connect(this, &RSampleLevelAnalyzerWindow::OnDetailChange);
    row->AttachControl(DetailButton);

    Graph = new RGraphEditor(this, RString("Sample"));
    Graph->SetCaption(RString("Sample"), 1);
    Graph->SetHelpText(
        RString("<name>Sample graph</name> shows the analyzed sample and contains a position marks "
                "which control the portion of the audio to be analyzed."));
    Graph->MinimalClientSize = {250, 150};
    LevelAxis.SetupIntRange(0, 100, 20);
    TimeAxis.SetupTime(0.0, 1.0, 0.1, 1.7e308);
    // The graph keeps the addresses of these member axes, which is why the destructor clears them.
    Graph->YLeftAxis = &LevelAxis;
    Graph->XAxis = &TimeAxis;
    Graph->SetXFormatter(FormatSecondsValue);
    Graph->AddLayer(&SampleLayer, false);
    Graph->AddLayer(&StartMarker, false);
    Graph->AddLayer(&EndMarker, false);
    Graph->YLeftRange[0] = -1.0;
    Graph->YLeftRange[1] = 1.0;
    Graph->XRange[0] = 0.0;
    Graph->XRange[1] = 1.0;
    SetClientControl(Graph);
    StartMarker.Changed.Connect(this, &RSampleLevelAnalyzerWindow::OnMarkerChange);
    EndMarker.Changed.Connect(this, &RSampleLevelAnalyzerWindow::OnMarkerChange);
    // No sample is loaded yet, so this disables the graph and makes the first layout.
    UpdateView();
}

// The members are destroyed after this body but before the RControl base, and Graph is not deleted
// here. Its axis pointers are therefore cleared while the axes still exist, and the sample layer
// lets go of Sample.
RSampleLevelAnalyzerWindow::~RSampleLevelAnalyzerWindow()
{
    SampleLayer.SetSample(nullptr);
    if (Graph) {
        Graph->XAxis = nullptr;
        Graph->YLeftAxis = nullptr;
    }
}

void RSampleLevelAnalyzerWindow::OnLoadFile(const RControlPayload&)
{
    // The old sample is given up before the dialog opens. If no new file is loaded the window is
    // left without a waveform, while the envelope keeps its points, since Analyse does nothing
    // without frames.
    Sample.Free();
    SampleLayer.SetSample(nullptr);
    RunGuarded(
        "RSampleLevelAnalyzerWindow::OnLoadFile",
        [&] {
            LoadAudioFileDialog(
                this, Sample,
                [this](const RString&) {
                    // The callback has its own guard, so an RException from TakeSample is reported
                    // here instead of passing up through the file dialog's code.
                    RunGuarded(
                        "RSampleLevelAnalyzerWindow::OnLoadFile", [&] { TakeSample(); },
                        [&](const RException& e) { ErrorDialog(this, e.GetMessage()); });
                },
                RString("Convert audio level into graph"), RString("SampleLevelAnalyzerLoad"));
        },
        [&](const RException& e) { ErrorDialog(this, e.GetMessage()); });
    // Runs whether or not a file was loaded; with an empty Sample it disables the graph.
    // TakeSample makes its own call when a file arrives.
    UpdateView();
}

// StartTime and EndTime are not reset for a new file. With their initial values of 0 and 1, a
// three-second file is first analysed over its first second, until a marker is moved.
void RSampleLevelAnalyzerWindow::TakeSample()
{
    SampleName = Sample.name;
    SampleLayer.SetSample(&Sample);
    UpdateView();
    if (Graph)
        Graph->Invalidate();
    Analyse();
}

void RSampleLevelAnalyzerWindow::Analyse()
{
    // Both the layer and its envelope may be null; the call then changes nothing and notifies
    // nobody.
    REnvelope* envelope = Layer ? Layer->GetEnvelope() : nullptr;
    if (!envelope || Sample.GetLength() <= 0)
        return;
    AnalyseSampleLevels(*envelope, Sample, StartTime, EndTime, Detail);
    Layer->NotifyChange();
    // This is the editor that shows the envelope, not the Graph of this window, and the layer may
    // have none.
    if (Layer->Editor)
        Layer->Editor->Invalidate();
}

void RSampleLevelAnalyzerWindow::UpdateView()
{
    const bool shown = Sample.GetChannelCount() > 0 && Sample.GetLength() > 0;
    if (Graph)
        Graph->SetEnabled(shown);
    if (shown) {
        SampleLayer.SetSample(&Sample);
        // Frames divided by the rate give seconds: 88200 frames at 44100 last 2.0 s. The shown
        // check above keeps an empty sample from setting a zero-length range.
        const double duration = Sample.GetLength() / Sample.sampleRate;
        Graph->XRange[0] = 0.0;
        Graph->XRange[1] = duration;
        // The markers divide by Maximum to find their place, so it must match the X range: at a
        // duration of 2.0 a marker at 0.5 s stands a quarter of the way along.
        StartMarker.Maximum = duration;
        EndMarker.Maximum = duration;
        TimeAxis.SetupTime(0.0, duration, 0.1, 1.7e308);
    }
    ComputeMinimalSize();
    Relayout();
}

// ---- RGraphExpressionWindow

RGraphExpressionWindow::RGraphExpressionWindow(RControl* parent, REnvelopeGraphLayer* layer)
    : REditDialog(parent, RString("GraphExpression"), RString("Expression evaluator"), RString(), false,
                  nullptr, false, kSingleLine, false),
      Layer(layer),
      CountValue(&Count)
{
    // Generate passes Count on without checking it, so these limits are what bounds the number of
    // points from the button.
    CountValue.minimum = 2;
    CountValue.maximum = 256;
    CountValue.increment = 1;
    CountValue.maximumIncrement = 10;
    CountValue.defaultValue = 16;
    // The row goes into the base dialog's spacer when there is one, otherwise directly into the
    // window.
    RControl* panel = spacer ? static_cast<RControl*>(spacer) : this;
    auto* row = new RSideLayout(panel, 2);
    row->AttachControl(RowLabel(panel, "Number of points"));
    CountButton = new RValueButton(panel, RString("Count"), &CountValue, false);
    row->AttachControl(CountButton);
    CountButton->ChangeEvent.Connect(this, &RGraphExpressionWindow::OnTextChange);
    ChangeEvent.Connect(this, &RGraphExpressionWindow::OnTextChange);
    // Entering the text has a different payload type and so needs a handler of its own; it also
    // just calls Generate.
    TextEntered.Connect(this, &RGraphExpressionWindow::OnTextEntered);
}

RGraphExpressionWindow::~RGraphExpressionWindow() = default;

void RGraphExpressionWindow::Generate()
{
    REnvelope* envelope = Layer ? Layer->GetEnvelope() : nullptr;
    if (!envelope || !editor)
        return;
    // A formula that does not parse (or fails) ends the run quietly: the points stay.
    const bool built = RunGuarded("RGraphExpressionWindow::Generate",
                                  [&] { BuildEnvelopeFromExpression(*envelope, editor->GetText(), Count); });
    // After a failure neither the layer's listeners nor its editor are told of a change.
    if (!built)
        return;
    Layer->NotifyChange();
    if (Layer->Editor)
        Layer->Editor->Invalidate();
}
