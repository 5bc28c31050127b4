// The dynamics stage's displays (level marker, meter sources and definitions, threshold layers),
// the status lines' upkeep and the audition buttons driven as the editor drives them, with a host
// automation thread writing the switches meanwhile.

#include "modules/reverb/RReverbDynamicsDisplays.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "../RModuleTestTools.h"
#include "core/RLock.h"
#include "gui/editors/RGraphLayerFixture.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "modules/reverb/RReverbEditorParts.h"
#include "support/RAllocationCounter.h"

using RModuleTest::MakeBasicModule;

namespace {

// The marker on a 400 x 300 editor whose horizontal range is lo .. hi; the columns it lit (relative
// to the graph's left edge) and, when asked, their red values on the middle row.
std::vector<int32_t> MarkerColumns(double detector, double lo, double hi, RColor colour,
                                   std::vector<int32_t>* reds = nullptr)
{
    // The editor is declared before the marker, so the marker is destroyed first. That is why it
    // is taken out again at the end, while both still live.
    RTest::GraphLayerEditor e;
    std::atomic<double> value{detector};
    RDynamicsLevelMarker marker;
    // The marker reads the level through a pointer to this atomic, so the atomic has to outlive
    // the Paint call.
    marker.DetectorValue = &value;
    marker.OwnColour = colour;
    e.editor->XRange[0] = lo;
    e.editor->XRange[1] = hi;
    e.Take(marker);
    RTest::LayerCanvas canvas(*e.window);
    marker.Paint(*e.editor, canvas.drawer);
    std::vector<int32_t> columns;
    // One row is enough because the marker is a vertical line. The scan covers the whole 400 pixel
    // width, not just the graph, so a line drawn outside the graph's edges would be reported too,
    // with a negative or too large column.
    const int32_t y = (e.editor->GraphRect.top + e.editor->GraphRect.bottom) / 2;
    for (int32_t x = 0; x < 400; ++x)
        if (canvas.Lit(x, y)) {
            columns.push_back(x - e.editor->GraphRect.left);
            if (reds)
                reds->push_back(canvas.bitmap.PixelAt(x, y).red);
        }
    e.editor->RemoveLayer(&marker);
    return columns;
}

TEST(RReverbDynamicsDisplaysTest, TheLevelMarkerDrawsAtTheSquareRootOfTheDetectorWithAlpha100)
{
    RTest::GraphLayerEditor probe;
    const int32_t width = probe.editor->GraphRect.right - probe.editor->GraphRect.left;
    const RColor white = RColor::FromRGB(255, 255, 255, 255);
    // A level that falls on a pixel column: one column, white at alpha (255 x 100 + 100) >> 8 =
    // 100 over black.
    const int32_t column = width / 3;
    std::vector<int32_t> reds;
    // The level passed in is the square of the wanted position, so that its root lands on the
    // column: with a width of 300, column 100 gives 1/3, the detector holds 1/9 and the line is
    // drawn at 1/3 x 300 = 100.
    const double onColumn = double(column) / width;
    std::vector<int32_t> columns = MarkerColumns(onColumn * onColumn, 0.0, 1.0, white, &reds);
    ASSERT_EQ(columns, std::vector<int32_t>{column});
    EXPECT_NEAR(reds[0], 100, 2);
    // A detector value of 0.25 draws at half the width; between two columns the line's alpha is
    // shared between them.
    reds.clear();
    columns = MarkerColumns(0.25, 0.0, 1.0, white, &reds);
    ASSERT_FALSE(columns.empty());
    ASSERT_LE(columns.size(), 2u);
    // Half of an odd width lies between two columns and width / 2 rounds down, so the first lit
    // column may be one off.
    EXPECT_LE(std::abs(columns.front() - width / 2), 1);
    // With two lit columns the red values are added: a line halfway between them gives about 50 +
    // 50, the same total as a line on one column.
    EXPECT_NEAR(reds[0] + (reds.size() > 1 ? reds[1] : 0), 100, 3);
    // A level outside the graph's range draws nothing.
    EXPECT_TRUE(MarkerColumns(0.25, 0.6, 1.0, white).empty());
    // The root of 1.44 is 1.2, beyond the right end of the range, while the case before it has its
    // root 0.5 left of the range's start at 0.6.
    EXPECT_TRUE(MarkerColumns(1.44, 0.0, 1.0, white).empty());
}

TEST(RReverbDynamicsDisplaysTest, SourcesShowSquaredLevelsAsAmplitudesAndTheSignedMaximum)
{
    RReverbPeakSource peak;
    // Both blocks have their largest magnitude at -0.9, so a meter that took absolute values would
    // answer 0.9 for each and fail the checks below.
    const std::vector<float> negative{-0.9f, -0.25f, -0.5f}, mixed{-0.9f, 0.3f, 0.1f};
    const float* one[1] = {negative.data()};
    EXPECT_DOUBLE_EQ(peak.GetChannelLevel(0, negative.data(), 3), -0.25f);
    EXPECT_DOUBLE_EQ(peak.GetChannelLevel(0, mixed.data(), 3), 0.3f);
    peak.StoredLevel = 0.125f;
    // Without a block to read, the level comes from StoredLevel, whatever sample count is passed.
    EXPECT_DOUBLE_EQ(peak.GetChannelLevel(0, nullptr, 3), 0.125);
    const float* two[2] = {negative.data(), mixed.data()};
    {
        RTest::RAllocationCounter counter;
        // The channel levels are -0.25 and 0.3. The larger one is squared for the return value,
        // 0.3 x 0.3 = 0.09, and the display level takes the root again.
        EXPECT_NEAR(peak.UpdateFromBlock(two, 3, 2), 0.09, 1e-7);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_NEAR(peak.GetDisplayLevel(), 0.3, 1e-7);
    // Channel 0 alone gives -0.25, squared 0.0625. The peak hold keeps the 0.3 of the louder
    // update before it.
    EXPECT_NEAR(peak.UpdateFromBlock(one, 3, 1), 0.0625, 1e-9);
    EXPECT_NEAR(peak.GetPeakHold(), 0.3, 1e-7);
    // With no channels the pointer array may be null and the level is 0.
    EXPECT_DOUBLE_EQ(peak.UpdateFromBlock(nullptr, 3, 0), 0.0);
    // A stored squared level of 0.25 shows 0.5; the framework's source shows it unchanged.
    EXPECT_DOUBLE_EQ(peak.ToPosition(0.25), 0.5);
    EXPECT_DOUBLE_EQ(peak.FromPosition(0.25), 0.5);
    RMeterSource plain;
    EXPECT_DOUBLE_EQ(plain.ToPosition(0.25), 0.25);
    RReverbDualMeterSource dual;
    dual.SetValues(0.5, 0.8);
    EXPECT_DOUBLE_EQ(dual.GetFirstDisplayValue(), 0.5);
    EXPECT_DOUBLE_EQ(dual.GetSecondDisplayValue(), 0.8);
}

TEST(RReverbDynamicsDisplaysTest, DefinitionsCreateTheirSourcesAndMeters)
{
    RMeterDefinition plain;
    plain.CreateMeters(RString("n"), RString("Level"));
    RReverbMeterDefinition peak;
    peak.CreateMeters(RString("n"), RString("Input"));
    RReverbDualMeterDefinition dual;
    dual.CreateMeters(RString("n"), RString("Gain"));
    EXPECT_EQ(plain.Meter->displayFractions[0], 0.5);
    EXPECT_EQ(plain.Meter->displayFractions[1], 1.0);
    // The cast checks which class of source the definition made, as Source is held through a base
    // pointer.
    ASSERT_NE(dynamic_cast<RReverbPeakSource*>(peak.Source.get()), nullptr);
    // The meter points at the very source its definition holds, so the definition has to stay
    // alive as long as the meter reads it.
    EXPECT_EQ(peak.Meter->levelCurve, peak.Source.get());
    EXPECT_EQ(peak.Meter->name.ToUTF8String(), "Input");
    ASSERT_NE(dynamic_cast<RReverbDualMeterSource*>(dual.Source.get()), nullptr);
    EXPECT_EQ(dual.Meter->displayFractions[0], 0.8);
    EXPECT_EQ(dual.Meter->displayFractions[1], 1.0);
    EXPECT_TRUE(dual.Meter->flag);
    EXPECT_EQ(dual.Meter->caption.ToUTF8String(), "Gain");
}

TEST(RReverbDynamicsDisplaysTest, ThresholdLayersClampToAHundredthAndOne)
{
    // Zero and negative values both end at 0.01, 2.0 ends at 1.0, and values already inside come
    // through unchanged. Both directions of the mapping must clamp, so neither a stored value nor
    // a dragged one leaves the range.
    const double cases[][2] = {{0.0, 0.01}, {2.0, 1.0}, {0.5, 0.5}, {-3.0, 0.01}, {0.01, 0.01}};
    RDynamicsValueLayer layer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_DOUBLE_EQ(layer.MapValue(c[0]), c[1]);
        EXPECT_DOUBLE_EQ(layer.UnmapValue(c[0]), c[1]);
    }
}

// Counts the layer's change events, so a test can tell a move that wrote the value from one that
// was ignored.
struct ChangeCounter : REventReceiver {
    void OnChange(const RControlPayload&) { ++changes; }
    int32_t changes = 0;
};

TEST(RReverbDynamicsDisplaysTest, AThresholdLayerIsDraggedOnlyWhileEnabledAndStaysInItsClamp)
{
    RTest::GraphLayerEditor e;
    RDynamicsValueLayer layer;
    double threshold = 0.5;
    // The layer writes straight into this local variable during a drag, which lets the test read
    // the result without asking the layer.
    layer.Value = &threshold;
    ChangeCounter counter;
    layer.ChangeEvent.Connect(&counter, &ChangeCounter::OnChange);
    e.Take(layer);
    const int32_t y = (e.editor->GraphRect.top + e.editor->GraphRect.bottom) / 2;
    const int32_t x = layer.PixelOfValue();
    // A disabled layer returns 0 for the press, even with the pointer exactly on its line, and no
    // drag begins.
    EXPECT_EQ(e.Send(layer, kLeftPress, {x, y}), 0);
    layer.SetEnabled(true);
    // Two pixels beside the line still count as on it, both for the cursor and for the press that
    // follows.
    EXPECT_EQ(layer.GetCursor(*e.editor, {x + 2, y}), RGraphEditor::kCursorWestEast);
    EXPECT_EQ(e.Send(layer, kLeftPress, {x + 2, y}), 1);
    e.Send(layer, kMouseMove, {x + 40, y});
    // The value goes to the pointer itself: the press was two pixels right of the line, yet a move
    // to x + 40 gives the value of that pixel, not of x + 38.
    EXPECT_NEAR(threshold, layer.FromPixelX(x + 40), 1e-12);
    e.Send(layer, kMouseMove, {e.editor->GraphRect.left - 30, y});
    EXPECT_DOUBLE_EQ(threshold, 0.01);
    // One event for each of the two moves, so the press by itself raises none.
    EXPECT_EQ(counter.changes, 2);
    // The release ends the drag wherever the pointer is, so the move after it must leave the count
    // at two.
    EXPECT_EQ(e.Send(layer, kLeftRelease, {0, y}), 1);
    e.Send(layer, kMouseMove, {x, y});
    EXPECT_EQ(counter.changes, 2);
    e.editor->RemoveLayer(&layer);
}

TEST(RReverbDynamicsDisplaysTest, StatusLinesWaitForALabelAndAreDroppedWithIt)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0, 256);
    module->StatusChanged.store(true);
    module->ProcessUpdate();
    // With no label to write to, the update leaves the flag set. If it cleared it, a label created
    // later would stay without its text until the next change.
    EXPECT_TRUE(module->StatusChanged.load());
    RControl root;
    root.Set(RControl::IsRoot, true);
    auto* panel = new RControl(&root, RString("Designer"));
    RStatic* label = CreateLateStatusLine(*module, 2, panel);
    EXPECT_EQ(module->LateGenerators[2].StatusLabel, label);
    EXPECT_FALSE(label->content->GetOptions() & RControlContent::kRichText);
    module->ProcessUpdate();
    EXPECT_FALSE(module->StatusChanged.load());
    EXPECT_TRUE(label->content->GetOptions() & RControlContent::kRichText);
    // Deleting the panel takes its child label with it, and the generator's pointer has to be
    // cleared at that moment or the next update would write to a freed control.
    delete panel;
    EXPECT_EQ(module->LateGenerators[2].StatusLabel, nullptr);
    module->StatusChanged.store(true);
    module->ProcessUpdate();
    EXPECT_TRUE(module->StatusChanged.load());
}

// The editor's buttons over a headless window.
struct AuditionEditor {
    AuditionEditor() : module(MakeBasicModule<RBriskReverbPlugin>(2, 48000.0, 256))
    {
        root.Set(RControl::IsRoot, true);
        window = new RControl(&root, RString("Main"));
        mid = CreateAuditionButton(*module, false, window);
        side = CreateAuditionButton(*module, true, window);
    }
    // The window and the buttons in it go first, while the module and the root control, both
    // members, still exist.
    ~AuditionEditor() { delete window; }
    std::unique_ptr<RBriskReverbPlugin> module;
    RControl root;
    RControl* window;
    RReverbSwitchButton* mid;
    RReverbSwitchButton* side;
};

TEST(RReverbDynamicsDisplaysTest, AuditionButtonsExcludeEachOther)
{
    AuditionEditor e;
    e.mid->Click({});
    EXPECT_TRUE(e.module->Mid.GetState());
    e.side->Click({});
    EXPECT_TRUE(e.module->Side.GetState());
    // Switching "Side" on turned "Mid" off in the module. The buttons' own state is checked after
    // Actualise, which brings the button in line with its parameter.
    EXPECT_FALSE(e.module->Mid.GetState());
    e.mid->Actualise();
    EXPECT_FALSE(e.mid->IsSwitched());
    EXPECT_TRUE(e.side->IsSwitched());
    e.mid->Click({});
    EXPECT_TRUE(e.module->Mid.GetState());
    EXPECT_FALSE(e.module->Side.GetState());
    // "Mid" off while "Side" is off changes nothing else.
    e.mid->Click({});
    EXPECT_FALSE(e.module->Mid.GetState());
    EXPECT_FALSE(e.module->Side.GetState());
    EXPECT_EQ(e.module->AuditionGuard.load(), 0);
}

TEST(RReverbDynamicsDisplaysTest, TheGuardHoldsWhileAHostThreadAutomatesTheSwitches)
{
    AuditionEditor e;
    // The library's services run in a host: events change their lists under the global lock.
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    // Both threads wait here for each other, so that the clicks and the automation overlap from
    // the beginning.
    std::latch start(2);
    std::atomic<bool> done{false};
    std::thread host([&] {
        start.arrive_and_wait();
        for (int32_t i = 0; i < 2000; ++i) {
            // The low bit of i picks the switch and the next one its value: Mid on, Side on, Mid
            // off, Side off, and round again. Both switches are thus asked on in turn, which is
            // what the exclusion has to cope with.
            RSwitchParameter& p = (i & 1) ? e.module->Side : e.module->Mid;
            p.SetNormalizedValue((i & 2) ? 0.0 : 1.0);
        }
        done.store(true);
    });
    start.arrive_and_wait();
    int32_t clicks = 0;
    // Clicking goes on until the host thread is done, but for at least 200 clicks in case that
    // thread finishes early.
    while (!done.load() || clicks < 200) {
        ((clicks & 1) ? e.side : e.mid)->Click({});
        ++clicks;
    }
    host.join();
    SetGlobalLockActive(wasActive);
    EXPECT_EQ(e.module->AuditionGuard.load(), 0);
    // Once the threads are quiet a click leaves one of the two on again.
    e.mid->Click({});
    // The race leaves Mid in either state, so the first click may have turned it off. A second one
    // then turns it on.
    if (!e.module->Mid.GetState())
        e.mid->Click({});
    EXPECT_TRUE(e.module->Mid.GetState());
    EXPECT_FALSE(e.module->Side.GetState());
}

TEST(RReverbDynamicsDisplaysTest, AModuleDestroyedBeforeItsEditorPartsLeavesThemHarmless)
{
    RTest::GraphLayerEditor e;
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, 48000.0, 256);
    RGraphEditor* graph = CreateEarlyTapGraph(*module, 1, e.window);
    RStatic* label = CreateLateStatusLine(*module, 0, e.window);
    RReverbSwitchButton* button = CreateAuditionButton(*module, true, e.window);
    EXPECT_EQ(module->EarlyGenerators[1].TapGraph, graph);
    EXPECT_EQ(button->GetParameter(), &module->Side);
    // The parts outlive the module here, so its destruction has to detach them: the graph loses
    // its layers and the button its parameter.
    module.reset();
    EXPECT_EQ(graph->GetLayerCount(), 0);
    EXPECT_EQ(button->GetParameter(), nullptr);
    button->Click({});
    button->Actualise();
    // The parts are deleted by hand while their window still exists, and their destructors run
    // with the module already gone.
    delete graph;
    delete label;
    delete button;
}

}  // namespace
