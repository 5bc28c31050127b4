// The time graph without a screen: channel and rate invariants, the activity a meter binding
// asks for on the audio thread, the stored settings (kept untouched while not set up), the value
// scales of the curve display, the analyser frame, the bar-meter panels with their bars, texts
// and reset clicks, and a worker's set-up beside the view and the audio thread.

#include "gui/editors/RTimeGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <memory>
#include <numbers>
#include <thread>

#include "core/RValueFormatting.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerToRBitmap.h"
#include "gui/editors/RBarMeterPanel.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RLayout.h"
#include "io/RXmlElement.h"
#include "plugin/RGainReductionMeter.h"
#include "plugin/modulators/RLevelDisplays.h"
#include "support/RAllocationCounter.h"

namespace {

// A formatter's text (the formatters do not look at the editor they are given).
RString Text(RGraphValueFormatter formatter, double value)
{
    RFakeWindowService service;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("Main"));
    service.Open(window);
    RGraphEditor* editor = new RGraphEditor(window, RString("Graph"));
    RString out;
    formatter(out, *editor, value);
    delete window;
    return out;
}

TEST(TimeGraphTest, StandardFormattersAndTheValueScaleTable)
{
    EXPECT_EQ(Text(FormatPercent, 0.5), RString("50.0%"));
    EXPECT_EQ(Text(FormatPercent, 0.001), RString("0.10%"));
    EXPECT_EQ(Text(FormatSignedDecibels, 3.0), RString("+3.00 dB"));
    EXPECT_EQ(Text(FormatSignedDecibels, -3.0), RString("-3.00 dB"));
    EXPECT_EQ(Text(FormatLoudnessUnits, -3.0), RString("-3.00 LU"));
    EXPECT_EQ(Text(FormatSquaredDecibels, 0.5), FormatDecibels(0.25));
    EXPECT_EQ(Text(FormatSecondsValue, 0.25), RString("250 ms"));

    const struct {
        int32_t type;
        double minimum, maximum;
        RGraphValueFormatter formatter;
    } rows[] = {{0, 0, 1, nullptr},
                {1, 0, 1, FormatPercent},
                {2, -1, 1, FormatPercent},
                {3, 0, 1, FormatSquaredDecibels},
                {4, -48, 48, FormatSignedDecibels},
                {5, -80, 0, FormatSignedDecibels},
                {6, -40, 0, FormatSignedDecibels},
                {7, -18, 9, FormatLoudnessUnits},
                {8, -36, 18, FormatLoudnessUnits},
                {9, -54, 27, FormatLoudnessUnits},
                {10, 0, 1, nullptr},
                {-1, 0, 1, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        const RTimeGraphValueScale& scale = RTimeGraph::GetValueScale(row.type);
        EXPECT_EQ(scale.minimum, row.minimum);
        EXPECT_EQ(scale.maximum, row.maximum);
        EXPECT_EQ(scale.formatter, row.formatter);
    }
}

TEST(TimeGraphTest, ChannelsFirstChannelAndSamplesPerPixelKeepTheirInvariants)
{
    RTimeGraph graph;
    graph.FirstChannel = 6;
    graph.SetChannels(12, 48000.0);
    EXPECT_EQ(graph.ChannelCount, 8);
    EXPECT_EQ(graph.FirstChannel, 4);
    graph.SetChannels(1, 48000.0);
    EXPECT_EQ(graph.ChannelCount, 1);
    EXPECT_EQ(graph.FirstChannel, 0);

    const struct {
        double secondsPerPixel, rate;
        int32_t expected;
    } cases[] = {{0.005, 44100.0, 221},
                 {0.005, 48000.0, 240},
                 {0.005, 100.0, 1},
                 {0.005, 0.0, 1},
                 {0.01, 96000.0, 960}};
    for (const auto& c : cases) {
        graph.SecondsPerPixel = c.secondsPerPixel;
        graph.SetChannels(2, c.rate);
        EXPECT_EQ(graph.SamplesPerPixel, c.expected) << c.secondsPerPixel << " s at " << c.rate;
        EXPECT_EQ(graph.GetSamplesPerPoint(), c.expected);
    }
}

TEST(TimeGraphTest, AnalyzerFramesFollowTheRate)
{
    EXPECT_EQ(RTimeGraph::ChooseAnalyzerFrameSize(22050.0), 2048);
    EXPECT_EQ(RTimeGraph::ChooseAnalyzerFrameSize(44100.0), 4096);
    EXPECT_EQ(RTimeGraph::ChooseAnalyzerFrameSize(48000.0), 4096);
    EXPECT_EQ(RTimeGraph::ChooseAnalyzerFrameSize(96000.0), 8192);
    EXPECT_EQ(RTimeGraph::ChooseAnalyzerFrameSize(192000.0), 16384);

    // An attached analyser is configured only with the option, from the graph's rate: framing,
    // the analysis set up for it, and the analysis' settings in the analysis' own units.
    RTimeGraph graph;
    graph.Analyzer = std::make_unique<RTimeGraphAnalyzer>();
    RTimeGraphAnalyzer& a = *graph.Analyzer;
    graph.SetChannels(2, 96000.0);
    EXPECT_EQ(a.SetupCount, 0);  // the option is off
    EXPECT_EQ(a.frameSize, 0);
    graph.StoreOptions = RTimeGraph::kStoreDetectSecondsPerPixel;
    for (const auto& [rate, size] :
         {std::pair{22050.0, 2048}, std::pair{48000.0, 4096}, std::pair{96000.0, 8192}}) {
        SCOPED_TRACE(rate);
        graph.SetChannels(2, rate);
        EXPECT_EQ(a.frameSize, size);
        EXPECT_DOUBLE_EQ(a.overlap, 0.8);
        EXPECT_EQ(a.Analysis.fftSize, size);
        EXPECT_DOUBLE_EQ(a.Analysis.sampleRate, rate);
        EXPECT_DOUBLE_EQ(a.Analysis.overlap, 0.8);
        EXPECT_DOUBLE_EQ(a.Analysis.holdTime, 0.001);
        EXPECT_EQ(a.Analysis.holdFrames, 0);  // a millisecond is less than half a hop
        EXPECT_DOUBLE_EQ(a.Analysis.smoothing, 0.75);
        EXPECT_TRUE(a.Analysis.smoothingEnabled);
        EXPECT_DOUBLE_EQ(a.Analysis.threshold, 0.001);
        EXPECT_EQ(a.Analysis.firstBin, int32_t(std::floor(20.0 * size / rate)));
    }
    EXPECT_EQ(a.SetupCount, 3);

    // Frames of a 220 Hz sine fed to it give the sine's pitch.
    std::vector<float> sine(48000);
    graph.SetChannels(2, 48000.0);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / 48000.0));
    a.Process(sine.data(), int32_t(sine.size()));
    EXPECT_NEAR(a.Analysis.pitchFrequency, 220.0, 2.0);
}

TEST(TimeGraphTest, MetersStoreUnderTheirNameWithOnlyLettersAndDigits)
{
    EXPECT_EQ(RTimeGraph::MeterElementName(RString("Level Min"), true), RString("LevelMinM"));
    EXPECT_EQ(RTimeGraph::MeterElementName(RString("Level Min"), false), RString("LevelMinT"));
    EXPECT_EQ(RTimeGraph::MeterElementName(RString(" Gain-Red. (dB)\t2 "), true), RString("GainReddB2M"));
    EXPECT_EQ(RTimeGraph::MeterElementName(RString(u"Pégel"), false), RString("PgelT"));
}

// A graph with a gain-reduction bundle registered, set up at 48 kHz.
struct Bundle {
    explicit Bundle(bool setUp = true)
    {
        graph.SetUp = setUp;
        meter.Create(RString("Gain Reduction"), RString("Reduction"));
        meter.Register(graph);
        graph.SetChannels(2, 48000.0);
        graph.Reset();
    }
    ~Bundle() { meter.Forget(); }
    RTimeGraph graph;
    RGainReductionMeter meter;
};

TEST(TimeGraphTest, NotSetUpASaveGivesBackExactlyWhatWasLoaded)
{
    Bundle b(false);
    RXmlElement loaded(RString::Literal("Meters2"));
    RVariant v;
    v.SetString(RString("odd"));
    loaded.SetAttribute("Unknown", v);
    v.SetDouble(0.01);
    loaded.SetAttribute("SecondsPerPixel", v);
    RXmlElement* child = loaded.GetOrAddSubItem(RTextRef("GainReductionM"));
    v.SetBool(true);
    child->SetAttribute("DisplayMaximum", v);
    b.graph.Store(RStorer{0, &loaded});
    EXPECT_TRUE(b.graph.HasPendingSettings());
    EXPECT_DOUBLE_EQ(b.graph.SecondsPerPixel, 0.005);  // only kept

    RXmlElement saved(RString::Literal("Meters2"));
    v.SetInt32(5);
    saved.SetAttribute("Stale", v);
    b.graph.Store(RStorer{1, &saved});
    EXPECT_EQ(saved.Compare(loaded), 0);
}

TEST(TimeGraphTest, SetUpStoreLoadStoreIsIdenticalAndDefaultsAreNotWritten)
{
    Bundle b;
    RXmlElement empty(RString::Literal("Meters2"));
    b.graph.Store(RStorer{1, &empty});
    EXPECT_EQ(empty.GetAttributeCount(), 0);
    EXPECT_EQ(empty.GetSubItemCount(), 0);  // meters without settings leave no sub-element

    b.graph.SecondsPerPixel = 0.02;
    b.graph.Enabled = false;
    b.graph.ProcessHiddenGraphs = true;
    b.graph.TimeGraphStatic = false;
    b.graph.Guides[2] = 0.5;
    b.meter.GetView()->displayMaximum = true;
    RXmlElement first(RString::Literal("Meters2"));
    b.graph.Store(RStorer{1, &first});
    ASSERT_NE(first.FindSubItem(RTextRef("GainReductionM")), nullptr);

    Bundle other;
    other.graph.Store(RStorer{0, &first});
    EXPECT_DOUBLE_EQ(other.graph.SecondsPerPixel, 0.02);
    EXPECT_EQ(other.graph.SamplesPerPixel, 960);
    EXPECT_FALSE(other.graph.Enabled);
    EXPECT_TRUE(other.graph.ProcessHiddenGraphs);
    EXPECT_FALSE(other.graph.TimeGraphStatic);
    EXPECT_DOUBLE_EQ(other.graph.Guides[2], 0.5);
    EXPECT_TRUE(other.meter.GetView()->displayMaximum);
    RXmlElement second(RString::Literal("Meters2"));
    other.graph.Store(RStorer{1, &second});
    EXPECT_EQ(second.Compare(first), 0);

    // Absent keys load their defaults; a guide may come from a sub-element's "value".
    RXmlElement sparse(RString::Literal("Meters2"));
    RVariant v;
    v.SetDouble(0.25);
    sparse.GetOrAddSubItem(RTextRef("Guide1"))->SetAttribute("value", v);
    other.graph.Store(RStorer{0, &sparse});
    EXPECT_TRUE(other.graph.Enabled);
    EXPECT_FALSE(other.graph.ProcessHiddenGraphs);
    EXPECT_DOUBLE_EQ(other.graph.Guides[1], 0.25);
    EXPECT_DOUBLE_EQ(other.graph.Guides[2], 1.0);
    // A bar meter without its element stays as it was; a curve meter takes its defaults.
    EXPECT_TRUE(other.meter.GetView()->displayMaximum);
}

TEST(TimeGraphTest, OptionalKeysAreStoredOnlyWithTheirSwitches)
{
    Bundle b;
    RControl window;
    b.graph.DetectSecondsPerPixel = true;
    b.graph.TempoSyncValue = 3;
    b.graph.SetMode(1);
    RXmlElement plain(RString::Literal("M"));
    b.graph.Store(RStorer{1, &plain});
    EXPECT_EQ(plain.GetAttributeCount(), 0);

    b.graph.StoreOptions = RTimeGraph::kStoreDetectSecondsPerPixel | RTimeGraph::kStoreTempoSync;
    b.graph.ViewWindow = &window;
    RXmlElement full(RString::Literal("M"));
    b.graph.Store(RStorer{1, &full});
    for (const char* key : {"DetectSecondsPerPixel", "TempoSyncValue", "Mode"})
        EXPECT_NE(full.FindAttribute(key), nullptr) << key;
    b.graph.TimeGraphStaticAvailable = false;
    b.graph.TimeGraphStatic = false;
    RXmlElement noStatic(RString::Literal("M"));
    b.graph.Store(RStorer{1, &noStatic});
    EXPECT_EQ(noStatic.FindAttribute("TimeGraphStatic"), nullptr);
    b.graph.ViewWindow = nullptr;
}

// Every combination of page, view window, shown and visible flags and ProcessHiddenGraphs, against
// the rules: a bar meter is fed when the graph is active, the curve page is not shown in a view
// window, and the meter is shown; a curve meter when the graph is active and hidden graphs are
// processed, or (curve page or no window) the meter is shown and visible.
TEST(TimeGraphTest, ActivityTestsFollowPageWindowFlagsAndHiddenProcessing)
{
    Bundle b;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("View"));
    window->Size = {300, 200};
    RGraphItem* bar = b.meter.GetView();
    RGraphItem* curve = b.meter.GetDisplay();
    for (int mask = 0; mask < 64; ++mask) {
        const bool curvePage = mask & 1, hasWindow = mask & 2, shown = mask & 4, visible = mask & 8,
                   hidden = mask & 16, windowShown = mask & 32;
        SCOPED_TRACE(mask);
        b.graph.SetMode(curvePage);
        b.graph.ViewWindow = hasWindow ? window : nullptr;
        window->SetVisible(windowShown);
        b.graph.Shown = true;
        bar->enabled[0] = curve->enabled[0] = shown;
        bar->visible = curve->visible = visible;
        b.graph.ProcessHiddenGraphs = hidden;
        b.graph.UpdateActivity();
        const bool active = !hasWindow || windowShown;
        EXPECT_EQ(b.graph.IsActive(), active);
        EXPECT_EQ(b.graph.IsBarMeterActive(bar), active && !(curvePage && hasWindow) && shown);
        EXPECT_EQ(b.graph.IsCurveMeterActive(curve),
                  active && (hidden || ((curvePage || !hasWindow) && shown && visible)));
    }
    // A hidden-processing consumer keeps a hidden graph active; pause, disable or no set-up stop it.
    window->SetVisible(false);
    b.graph.ViewWindow = window;
    b.graph.HiddenProcessingConsumer = true;
    b.graph.UpdateActivity();
    EXPECT_TRUE(b.graph.IsActive());
    for (bool* flag : {&b.graph.Paused, &b.graph.SetUp}) {
        const bool saved = *flag;
        *flag = !saved;
        b.graph.UpdateActivity();
        EXPECT_FALSE(b.graph.IsCurveMeterActive(curve));
        *flag = saved;
    }
    b.graph.ViewWindow = nullptr;
    // Without a rate nothing is decided.
    RTimeGraph fresh;
    fresh.SetUp = true;
    fresh.UpdateActivity();
    EXPECT_FALSE(fresh.IsCurveMeterActive(curve));
    delete window;
}

TEST(TimeGraphTest, ActivityTestsAllocateNothing)
{
    Bundle b;
    b.graph.UpdateActivity();
    RTest::RAllocationCounter counter;
    bool any = false;
    for (int i = 0; i < 1000; ++i)
        any |=
            b.graph.IsBarMeterActive(b.meter.GetView()) || b.graph.IsCurveMeterActive(b.meter.GetDisplay());
    EXPECT_TRUE(any);
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(TimeGraphTest, ModulatorLevelItemsAreFedWhileTheirMeterIsAnActiveCurveMeter)
{
    RLevelMeterItem item;
    item.Create(RString("Level"), RString("Level"));
    item.GetCurve()->Setup(1, 100.0);
    const float loud[4] = {0.5f, -0.5f, 0.5f, -0.5f};
    {
        Bundle b;
        b.graph.AddLevelItem(&item);
        b.graph.AddLevelItem(&item);  // listed once
        item.SetMeterText(RString("attached"));
        EXPECT_EQ(item.GetMeter()->caption, RString("attached"));
        item.FeedSamples(0, loud, 4);
        EXPECT_EQ(item.GetCurve()->GetLevel(), 0.0);  // not fed before the first update
        b.graph.UpdateActivity();
        item.FeedSamples(0, loud, 4);
        EXPECT_GT(item.GetCurve()->GetLevel(), 0.0);
        item.GetCurve()->Reset();
        item.GetMeter()->visible = false;
        b.graph.UpdateActivity();
        item.FeedSamples(0, loud, 4);
        EXPECT_EQ(item.GetCurve()->GetLevel(), 0.0);
        item.GetMeter()->visible = true;
    }
    // The graph went: the item is detached and no longer fed.
    item.FeedSamples(0, loud, 4);
    EXPECT_EQ(item.GetCurve()->GetLevel(), 0.0);
    item.SetMeterText(RString("after"));
    EXPECT_EQ(item.GetMeter()->caption, RString("attached"));
}

TEST(TimeGraphTest, RefreshViewGivesTheCurveDisplayItsValueScales)
{
    RFakeWindowService service;
    RControl root;
    root.Set(RControl::IsRoot, true);
    RControl* window = new RControl(&root, RString("View"));
    RGraphEditor* display = new RGraphEditor(window, RString("Curves"));
    RTimeGraph graph;
    graph.CurveDisplay = display;
    graph.ScaleTypes[0] = 7;
    graph.ScaleTypes[1] = 0;
    display->Options[0] |= RGraphEditor::kCaptionsYRight;
    graph.RefreshView();
    EXPECT_EQ(display->YLeftRange[0], -18.0);
    EXPECT_EQ(display->YLeftRange[1], 9.0);
    RString text;
    display->YLeftFormatter(text, *display, -3.0);
    EXPECT_EQ(text, RString("-3.00 LU"));
    EXPECT_TRUE(display->Options[0] & RGraphEditor::kCaptionsYLeft);
    EXPECT_FALSE(display->Options[0] & RGraphEditor::kCaptionsYRight);
    graph.ScaleTypes[1] = 4;
    graph.RefreshView();
    EXPECT_EQ(display->YRightRange[0], -48.0);
    display->YRightFormatter(text, *display, 3.0);
    EXPECT_EQ(text, RString("+3.00 dB"));
    graph.CurveDisplay = nullptr;
    delete window;
}

// A page with a stacking layout in a window of the fake service, whose modifier keys a test sets.
struct KeyService : RFakeWindowService {
    uint8_t GetMouseKeyState() override { return keys; }
    uint8_t keys = 0;
};

using PanelStyle = RStyleTest::ReadyStyle;

struct Page {
    Page()
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        window->Size = {600, 400};
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::LayoutEnabled, true);
        window->Style = &style;
        service.Open(window);
        page = new RPanel(window, RString("Bars"), false);
        new RStackLayout(page, 0);
    }
    ~Page() { delete window; }
    PanelStyle style;
    KeyService service;
    RControl root;
    RControl* window;
    RControl* page;
};

TEST(TimeGraphTest, PanelsHaveOneBarForOneChannelElseEightOfWhichTheShownAreVisible)
{
    Page p;
    {
        Bundle mono;
        mono.graph.SetChannels(1, 48000.0);
        mono.graph.SetBarMeterPage(p.page);
        RBarMeterPanel* panel = mono.graph.GetPanel(mono.meter.GetView());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetBarCount(), 1);
        ASSERT_NE(panel->GetValueText(), nullptr);
        EXPECT_EQ(panel->GetValueText()->Id, RString("Content"));
        EXPECT_EQ(panel->Id, RString("Gain Reduction"));
        EXPECT_EQ(panel->MinimalClientSize.x, 100);
    }
    // Per-channel texts: eight bars, no "Content", two of them shown.
    Bundle stereo;
    stereo.graph.ViewOptions |= RTimeGraph::kChannelTexts;
    stereo.graph.SetBarMeterPage(p.page);
    RBarMeterPanel* panel = stereo.graph.GetPanel(stereo.meter.GetView());
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetBarCount(), 8);
    EXPECT_EQ(panel->GetValueText(), nullptr);
    for (int32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(panel->GetBar(k)->Id, RString("Channel") + RString::FromInteger(k));
        EXPECT_EQ(panel->GetBar(k)->Has(RControl::Visible), k < 2) << k;
        EXPECT_NE(panel->GetBar(k)->GetTextButton(), nullptr);
    }
    EXPECT_EQ(panel->MinimalClientSize.x, 100);
    // The extent follows the shown channels of the feed: max(100, 50 x channels).
    stereo.graph.SetChannels(3, 48000.0);
    stereo.graph.RefreshView();
    EXPECT_EQ(panel->MinimalClientSize.x, 150);
    EXPECT_EQ(panel->GetBar(2)->Has(RControl::Visible), true);
    // A bar meter whose binding hides it hides its panel.
    stereo.meter.GetView()->enabled[0] = false;
    stereo.graph.RefreshView();
    EXPECT_FALSE(panel->Has(RControl::Visible));
}

TEST(TimeGraphTest, APlainClickResetsTheGraphAndCtrlClickOnlyItsMeter)
{
    Page p;
    Bundle b;
    RGainReductionMeter second;
    second.Create(RString("Other"), RString("Other2"));
    second.Register(b.graph);
    b.graph.SetChannels(2, 48000.0);
    b.graph.SetBarMeterPage(p.page);
    b.graph.UpdateActivity();
    std::vector<float> gains(4800, 0.5f);
    const float* channels[2] = {gains.data(), gains.data()};
    auto feedBoth = [&] {
        b.meter.Feed(channels, 4800, 2);
        second.Feed(channels, 4800, 2);
    };
    feedBoth();
    ASSERT_LT(b.meter.GetCurve()->GetMaximum(), 0.99);
    ASSERT_LT(second.GetCurve()->GetMaximum(), 0.99);

    RBarMeterPanel* panel = b.graph.GetPanel(b.meter.GetView());
    RControlPayload click;
    click.control = panel->GetValueText();
    p.service.keys = 0x10;  // Ctrl
    panel->OnContentClick(click);
    EXPECT_DOUBLE_EQ(b.meter.GetCurve()->GetMaximum(), 1.0);
    EXPECT_LT(second.GetCurve()->GetMaximum(), 0.99);
    feedBoth();
    p.service.keys = 0;
    panel->OnContentClick(click);
    EXPECT_DOUBLE_EQ(b.meter.GetCurve()->GetMaximum(), 1.0);
    EXPECT_DOUBLE_EQ(second.GetCurve()->GetMaximum(), 1.0);
    second.Forget();
}

TEST(TimeGraphTest, UpdateMovesTheFeedValuesIntoTheBarsAndTheValueText)
{
    Page p;
    Bundle b;
    b.graph.SetBarMeterPage(p.page);
    b.graph.UpdateActivity();
    std::vector<float> gains(9600, 0.1f);  // -20 dB of gain
    const float* channels[2] = {gains.data(), gains.data()};
    b.meter.Feed(channels, 9600, 2);
    b.graph.UpdateActivity();
    RBarMeterPanel* panel = b.graph.GetPanel(b.meter.GetView());
    const RString text = panel->GetValueText()->GetContent(nullptr, {0, 0})->GetText();
    EXPECT_EQ(text, b.meter.GetView()->FormatLevel(b.meter.GetCurve()->GetLevel(), false));
    EXPECT_FALSE(text.IsEmpty());
    // The gain-reduction bar runs from the reduction's position up to the empty top.
    RLevelBar* bar = panel->GetBar(0);
    ASSERT_FALSE(bar->Layers.empty());
    const double expected = b.meter.GetCurve()->LevelToPosition(b.meter.GetCurve()->GetChannelLevel(0));
    EXPECT_NEAR(bar->Layers[0]->StartValue, expected, 1e-9);
    EXPECT_GT(bar->Layers[0]->EndValue, 1.0);
}

TEST(TimeGraphTest, PanelsDestroyedWithTheirPageAreForgotten)
{
    Bundle b;
    {
        Page p;
        b.graph.SetBarMeterPage(p.page);
        EXPECT_NE(b.graph.GetPanel(b.meter.GetView()), nullptr);
    }
    EXPECT_EQ(b.graph.GetPanel(b.meter.GetView()), nullptr);
    b.graph.BarMeterPage = nullptr;
    b.graph.UpdateActivity();  // no panel to update
}

TEST(TimeGraphTest, CurveColoursTakeTheStyleBrightness)
{
    const struct {
        RColor colour, style, expected;
    } cases[] = {
        {RColor::FromRGB(0, 0, 0, 200), RColor::FromRGB(128, 128, 128), RColor::FromRGB(128, 128, 128, 200)},
        {RColor::FromRGB(255, 0, 0), RColor::FromRGB(60, 20, 10), RColor::FromRGB(128, 0, 0)},
        {RColor::FromRGB(100, 50, 0), RColor::FromRGB(10, 200, 30), RColor::FromRGB(200, 100, 0)},
        {RColor::FromRGB(60, 30, 0), RColor::FromRGB(0, 0, 100), RColor::FromRGB(60, 30, 0)},
        {RColor::FromRGB(0, 0, 0), RColor::FromRGB(0, 0, 0), RColor::FromRGB(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const RColor out = RTimeGraph::AdjustCurveColour(c.colour, c.style);
        EXPECT_EQ(out.ToARGB(), c.expected.ToARGB())
            << std::hex << c.colour.ToARGB() << " on " << c.style.ToARGB();
    }
}

// A 400 x 300 curve display at the page window's origin.
RGraphEditor* AddCurveDisplay(Page& p)
{
    RGraphEditor* display = new RGraphEditor(p.window, RString("Curves"));
    display->Position = {0, 0};
    display->Size = {400, 300};
    display->UpdateGeometry();
    return display;
}

// The curve display of a 400 x 300 editor: each curve meter gets a trace of its feed's history,
// which the graph sizes to the graph rectangle's width, drawn with the meter's alpha factor and
// drawing values: a gain reduction's fill hangs from its rest value (no reduction, the top) down
// to the line, and dots go along the line while the meter's dot size is above 0.
TEST(TimeGraphTest, TheCurveDisplayDrawsEachCurveMetersHistory)
{
    Page p;
    RGraphEditor* display = AddCurveDisplay(p);
    Bundle b;
    RMeter* meter = b.meter.GetDisplay();
    meter->colour = 0xFFFF00FF;
    meter->opacity = 1.0f;
    meter->fillOpacity = 0.5f;
    meter->lineOpacity = 1.0f;
    meter->lineWidth = 1;
    b.graph.CurveDisplay = display;
    b.graph.RefreshView();
    b.graph.RefreshView();  // the layers are added once
    const RRect g = display->GraphRect;
    ASSERT_GT(g.right - g.left, 100);
    EXPECT_EQ(display->GetLayerCount(), 2);  // the trace and the position marker
    EXPECT_EQ(b.meter.GetCurve()->GetHistoryLength(), g.right - g.left + 1);
    RTimeGraphCurveLayer& layer = *b.graph.GetCurveLayer(0);
    EXPECT_FLOAT_EQ(layer.AlphaFactor, 1.0f);
    EXPECT_FLOAT_EQ(layer.FillAlpha, 0.5f);
    EXPECT_EQ(layer.DotAlpha, 0.0f);
    EXPECT_DOUBLE_EQ(layer.BaseLine, 1.0);  // the gain reduction feed's rest value
    b.graph.UpdateActivity();
    ASSERT_TRUE(b.graph.IsCurveMeterActive(b.meter.GetDisplay()));
    // -20 dB of gain on a 40 dB display hangs half way down.
    std::vector<float> gains(size_t(b.graph.SamplesPerPixel) * 1000, 0.1f);
    const float* channels[2] = {gains.data(), gains.data()};
    b.meter.Feed(channels, int32_t(gains.size()), 2);

    // A drawer whose style colours are opaque, so the layer's own colour shows as it is.
    struct OpaqueStyleDrawer : RDrawerToRBitmap {
        using RDrawerToRBitmap::RDrawerToRBitmap;
        RColor& GetStyleColor(RColor& out, int32_t) override { return out = RColor::FromRGB(255, 255, 255); }
    };
    const auto paint = [&](RBitmap& bitmap) {
        bitmap.Create(400, 300);
        bitmap.Fill(RColor::FromRGB(0, 0, 0, 255));
        OpaqueStyleDrawer drawer(&bitmap);
        drawer.SetClipRect({0, 0, 399, 299});
        layer.Paint(*display, drawer);
    };
    RBitmap bitmap;
    paint(bitmap);
    const int32_t middle = (g.top + g.bottom) / 2;
    for (int32_t x = g.left + 5; x < g.right - 5; x += 37) {
        SCOPED_TRACE(x);
        const int32_t touched = bitmap.PixelAt(x, middle).red + bitmap.PixelAt(x, middle + 1).red;
        EXPECT_GE(touched, 250);
        EXPECT_NEAR(bitmap.PixelAt(x, middle - 3).red, 128, 2);  // the fill at half alpha
        EXPECT_NEAR(bitmap.PixelAt(x, g.top + 2).red, 128, 2);
        EXPECT_EQ(bitmap.PixelAt(x, middle + 4).red, 0);
        EXPECT_EQ(bitmap.PixelAt(x, middle + 4).green, 0);
    }

    // Without fill and at half the alpha factor: the line alone, fainter; with dots of 5 pixels
    // they reach beyond it.
    const int32_t x = (g.left + g.right) / 2;
    const int32_t full = bitmap.PixelAt(x, middle).red + bitmap.PixelAt(x, middle + 1).red;
    meter->fillOpacity = 0.0f;
    meter->opacity = 0.5f;
    b.graph.ApplyLayerStyle(layer);
    paint(bitmap);
    const int32_t half = bitmap.PixelAt(x, middle).red + bitmap.PixelAt(x, middle + 1).red;
    EXPECT_LT(half, full * 8 / 10);
    EXPECT_GT(half, full * 3 / 10);
    EXPECT_EQ(bitmap.PixelAt(x, middle - 2).red, 0);
    meter->dotSize = 5;
    b.graph.ApplyLayerStyle(layer);
    EXPECT_EQ(layer.DotAlpha, 1.0f);
    paint(bitmap);
    EXPECT_GT(bitmap.PixelAt(x, middle - 2).red, 60);
    EXPECT_EQ(bitmap.PixelAt(x, middle - 6).red, 0);
    b.graph.CurveDisplay = nullptr;
}

}  // namespace

namespace {

// The view's pages: the switcher shows the disabled page, the curve display or the bar-meter page;
// opening the curve page moves every feed's history to the feed position (unless hidden graphs
// are processed); the controls that follow the enabled flag and the curve page follow; a disabled
// graph hides its traces.
TEST(TimeGraphTest, UpdateViewShowsOnePageAndTheControlsFollowEnabledAndTheMode)
{
    Page p;
    Bundle b;
    RControl* disabled = new RControl(p.window, RString("Off"));
    RControl* switcher = new RControl(p.window, RString("Pages"));
    RControl* follower = new RControl(p.window, RString("Follows"));
    RControl* curveOnly = new RControl(p.window, RString("CurveOnly"));
    RGraphEditor* display = new RGraphEditor(p.window, RString("Curves"));
    display->Size = {300, 200};
    display->UpdateGeometry();
    RTimeGraph& g = b.graph;
    g.ViewWindow = p.window;
    g.PageSwitcher = switcher;
    g.DisabledPage = disabled;
    g.CurveDisplay = display;
    g.EnabledFollowers[0] = follower;
    g.CurvePageControls.push_back(curveOnly);
    g.SetBarMeterPage(p.page);
    g.RefreshView();
    const auto shown = [&] {
        return std::string(disabled->Has(RControl::Visible) ? "off " : "") +
               (display->Has(RControl::Visible) ? "curves " : "") +
               (p.page->Has(RControl::Visible) ? "bars" : "");
    };
    EXPECT_EQ(shown(), "bars");
    EXPECT_FALSE(curveOnly->IsEnabled());

    std::vector<float> gains(size_t(b.graph.SamplesPerPixel) * 40, 0.5f);
    const float* channels[2] = {gains.data(), gains.data()};
    g.UpdateActivity();
    b.meter.Feed(channels, int32_t(gains.size()), 2);
    g.FeedPosition = 5;
    g.SetMode(1);
    EXPECT_EQ(shown(), "curves ");
    EXPECT_TRUE(curveOnly->IsEnabled());
    EXPECT_EQ(b.meter.GetCurve()->GetOverallState().history.position, 5);

    g.Enabled = false;
    g.UpdateView();
    EXPECT_EQ(shown(), "off ");
    EXPECT_FALSE(follower->IsEnabled());
    EXPECT_FALSE(curveOnly->IsEnabled());
    g.ApplyLayerStyle(*g.GetCurveLayer(0));
    EXPECT_FALSE(g.GetCurveLayer(0)->Flags & RGraphLayer::kVisible);
    g.Enabled = true;
    g.ApplyLayerStyle(*g.GetCurveLayer(0));
    EXPECT_TRUE(g.GetCurveLayer(0)->Flags & RGraphLayer::kVisible);
    g.ViewWindow = nullptr;
    g.CurveDisplay = nullptr;
    g.PageSwitcher = nullptr;
}

}  // namespace

namespace {

// The audio thread feeds a bundle and asks the activity tests while the user-interface thread
// switches the graph on and off and republishes its activity: the tests only read the published
// byte and the meters' flags, so nothing here is a data race, and every block is either fed whole
// or skipped.
TEST(TimeGraphTest, TheAudioThreadAsksAndFeedsWhileTheViewSwitchesTheGraph)
{
    Bundle b;
    RControl window;
    window.Size = {100, 100};
    window.Set(RControl::Visible, true);
    b.graph.ViewWindow = &window;
    b.graph.SetMode(1);  // the curve page: the update reads no feed
    b.graph.UpdateActivity();
    std::atomic<bool> stop{false};
    std::atomic<int32_t> fed{0};
    std::thread audio([&] {
        std::vector<float> gains(256, 0.5f);
        const float* channels[2] = {gains.data(), gains.data()};
        while (!stop.load()) {
            if (b.graph.IsCurveMeterActive(b.meter.GetDisplay()))
                fed.fetch_add(1);
            b.meter.Feed(channels, 256, 2);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        b.graph.Enabled = (i % 3) != 0;
        b.graph.ProcessHiddenGraphs = (i % 5) == 0;
        b.graph.UpdateActivity();
    }
    b.graph.Enabled = true;
    b.graph.UpdateActivity();
    while (fed.load() == 0)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_GT(fed.load(), 0);
    b.graph.ViewWindow = nullptr;
}

}  // namespace

namespace {

// A module switched on while its editor is open is set up on a worker: the set-up reconfigures
// the graph (channels, rate, the feeds' records and histories) while the user-interface thread
// refreshes and updates the view, and the audio thread reads the graph whenever it gets the
// processing lock. The set-up holds that lock as a module's set-up does; the view takes it only
// for what the audio path reads, and the graph's own view lock for the panels. Under the thread
// checker each unguarded hand-off is a report; in any build a set-up that reallocates a feed's
// channel records under a panel's update reads freed memory.
TEST(TimeGraphTest, AWorkersSetUpAndTheViewShareTheGraph)
{
    Page p;
    RGraphEditor* display = AddCurveDisplay(p);
    Bundle b;
    RCriticalSection processing;
    b.graph.Lock = &processing;
    b.graph.CurveDisplay = display;
    b.graph.SetBarMeterPage(p.page);
    b.graph.RefreshView();
    b.graph.UpdateActivity();

    std::latch start(3);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> setUps{0};
    std::thread worker([&] {
        start.arrive_and_wait();
        const int32_t counts[] = {1, 2, 8, 3};
        const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
        for (int32_t i = 0; !stop.load(); ++i) {
            RLockGuard held(processing);
            b.graph.SetChannels(counts[i % 4], rates[(i / 4) % 4]);
            b.graph.Reset();
            setUps.fetch_add(1);
        }
    });
    // What a feed reads of the graph on the audio thread. (The view reads the feeds' levels
    // without a lock, by design, so the feeding itself stays out of this test.)
    std::atomic<int64_t> read{0};
    // It only tries the lock, which the worker's loop may take again every time: at least one
    // read, once the worker has stopped if never before.
    std::thread audio([&] {
        start.arrive_and_wait();
        while (!stop.load() || read.load() == 0)
            if (processing.Lock(false)) {
                read.fetch_add(b.graph.GetSamplesPerPoint() + b.graph.ChannelCount);
                processing.Unlock();
            }
    });
    start.arrive_and_wait();
    for (int32_t i = 0; i < 300 || setUps.load() < 20; ++i) {
        b.graph.RefreshView();
        b.graph.UpdateActivity();
    }
    stop.store(true);
    worker.join();
    audio.join();
    EXPECT_GT(read.load(), 0);

    // The last set-up's channels reached the panel once the view refreshes.
    b.graph.RefreshView();
    RBarMeterPanel* panel = b.graph.GetPanel(b.meter.GetView());
    ASSERT_NE(panel, nullptr);
    const int32_t shown = b.graph.ChannelCount;
    EXPECT_EQ(b.meter.GetView()->shownChannels, shown);
    for (int32_t k = 0; k < panel->GetBarCount(); ++k)
        EXPECT_EQ(panel->GetBar(k)->Has(RControl::Visible), k < shown) << k;
    b.graph.CurveDisplay = nullptr;
}

}  // namespace
