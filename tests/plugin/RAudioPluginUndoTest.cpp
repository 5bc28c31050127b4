#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RTestPlugin.h"
#include "core/RException.h"
#include "support/RAllocationCounter.h"

using namespace RPluginTest;

namespace {

// A plug-in attached to a recording host, with edits made the way the editor makes them: the
// parameter moves, then the change is reported.
struct RUndoFixture
{
    RUndoFixture()
    {
        clock.Set(100000);
        TakeCalls(host);
    }
    void Edit(RParameter& parameter, double value, int64_t at)
    {
        clock.Set(at);
        parameter.SetNormalizedValue(value);
        parameter.ApplyNormalizedValue(value);
        plugin->ParameterChanged(plugin->FindHostParameterIndex(&parameter), value);
    }
    std::vector<std::vector<int32_t>> Steps() const
    {
        std::vector<std::vector<int32_t>> steps;
        for (int32_t i = 0; i < plugin->undoList.GetCount(); ++i)
        {
            steps.emplace_back();
            for (const auto& value : plugin->undoList.At(i)->values)
                steps.back().push_back(value.first);
        }
        return steps;
    }

    RFakeClock clock;
    RHostedPlugin<> hosted;
    RRecordingInterface& host = hosted.host;
    RTestPlugin* plugin = hosted.plugin;
};

}  // namespace

TEST(RAudioPluginUndoTest, EditsMergeWithinTheirWindows)
{
    RUndoFixture f;
    RTestPlugin& p = *f.plugin;
    const int32_t gain1 = p.FindHostParameterIndex(&p.gain1);
    const int32_t gain2 = p.FindHostParameterIndex(&p.gain2);
    const int32_t attack = p.FindHostParameterIndex(&p.attack);

    f.Edit(p.gain1, 0.6, 100000);
    f.Edit(p.gain2, 0.6, 100199);  // within 200 ms: joins the open step
    f.Edit(p.gain1, 0.7, 100300);  // within 2 s and already held: nothing new
    EXPECT_EQ(f.Steps(), (std::vector<std::vector<int32_t>>{{gain1, gain2}}));
    f.Edit(p.attack, 0.2, 100600);  // 300 ms after the last store, not held: a new step
    EXPECT_EQ(f.Steps().size(), 2u);
    EXPECT_EQ(f.Steps()[1].back(), attack);
    f.Edit(p.attack, 0.3, 102600);  // 2 s after the last store: a new step
    EXPECT_EQ(f.Steps().size(), 3u);

    // At most 32 steps: the oldest go.
    for (int32_t i = 0; i < 40; ++i)
        f.Edit(p.gain1, (i % 2) ? 0.1 : 0.9, 110000 + i * 3000);
    EXPECT_EQ(p.undoList.GetCount(), RUndoList::kMaximumSteps);
    EXPECT_EQ(p.undoList.GetPosition(), RUndoList::kMaximumSteps);
}

TEST(RAudioPluginUndoTest, UndoAndRedoRestoreParameterSteps)
{
    RUndoFixture f;
    RTestPlugin& p = *f.plugin;
    const double start = p.gain1.GetNormalizedValue();
    f.Edit(p.gain1, 0.8, 100000);
    f.Edit(p.gain1, 0.3, 103000);
    EXPECT_TRUE(p.CanUndo());
    EXPECT_FALSE(p.CanRedo());
    TakeCalls(f.host);

    p.Undo();
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), 0.8, 1e-12);
    EXPECT_NEAR(p.gain1.GetAppliedNormalizedValue(), 0.8, 1e-12);
    // The host hears the restored value once; the echo is not recorded again.
    EXPECT_EQ(TakeCalls(f.host), (std::vector<std::string>{"PerformEdit " + std::to_string(p.FindHostParameterIndex(&p.gain1))}));
    p.Undo();
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), start, 1e-12);
    EXPECT_FALSE(p.CanUndo());
    p.Undo();  // nothing left: nothing happens
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), start, 1e-12);

    p.Redo();
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), 0.8, 1e-12);
    p.Redo();
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), 0.3, 1e-12);
    EXPECT_FALSE(p.CanRedo());

    // Redone to the end, an undo steps back at once (the present is already the last step).
    p.Undo();
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), 0.8, 1e-12);
    // A new edit after an undo replaces the redo states.
    f.Edit(p.gain2, 0.9, 110000);
    EXPECT_FALSE(p.CanRedo());
    p.Undo();
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), 0.8, 1e-12);
}

TEST(RAudioPluginUndoTest, SettingsStepsRestoreTheWholeState)
{
    RUndoFixture f;
    RTestPlugin& p = *f.plugin;
    p.gain1.SetNormalizedValue(0.25);
    p.mode.SetNormalizedValue(0.5);
    p.UndoStoreSettings(false);
    p.UndoStoreSettings(false);  // equal to the last: not added
    EXPECT_EQ(p.undoList.GetCount(), 1);

    p.gain1.SetNormalizedValue(0.75);  // a structural change, not recorded on its own
    p.mode.SetNormalizedValue(1.0);
    p.Undo();
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), 0.25, 1e-12);
    EXPECT_NEAR(p.mode.GetNormalizedValue(), 0.5, 1e-12);
    p.Redo();
    EXPECT_NEAR(p.gain1.GetNormalizedValue(), 0.75, 1e-12);
    EXPECT_NEAR(p.mode.GetNormalizedValue(), 1.0, 1e-12);
}

TEST(RAudioPluginUndoTest, ListBoundsAndHostedPlugins)
{
    RUndoList list;
    EXPECT_THROW(list.StepBack(), RException);
    EXPECT_THROW(list.StepForward(), RException);
    EXPECT_THROW(list.RemoveAt(0), RException);
    for (int32_t i = 0; i < 3; ++i)
        list.Add(std::make_unique<RUndoRecord>(RUndoRecord::kParameterStep), false);
    list.StepBack();
    list.RemoveAt(0);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetPosition(), 1);

    // A plug-in attached to a hosting one records nothing: the host's history does.
    RTestPlugin parent;
    auto* child = new RTestPlugin();
    parent.AttachChild(child, false);
    child->UndoStore(0, 0.5);
    EXPECT_EQ(child->undoList.GetCount(), 0);
    delete child;
}

TEST(RAudioPluginUndoTest, ChangesReportedInsideABlockReachTheHostFromTheEditorThread)
{
    RUndoFixture f;
    RTestPlugin& p = *f.plugin;
    const int32_t gain1 = p.FindHostParameterIndex(&p.gain1);
    {
        const RAudioPlugin::RAudioBlockScope inBlock;
        p.ParameterChanged(gain1, 0.9);  // a MIDI-learn move on the audio thread
    }
    EXPECT_TRUE(TakeCalls(f.host).empty());
    EXPECT_EQ(p.undoList.GetCount(), 0);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(TakeCalls(f.host), (std::vector<std::string>{"BeginEdit " + std::to_string(gain1),
                                                           "PerformEdit " + std::to_string(gain1)}));
    EXPECT_EQ(p.undoList.GetCount(), 1);
}

// More reports inside one block than the report queue holds (a post from the block never
// allocates): the ones it refuses are marked and reported from the editor thread with the
// parameter's value then, so the host still ends at each parameter's last value.
TEST(RAudioPluginUndoTest, ABurstOfChangesInsideABlockReachesTheHostWithTheLastValues)
{
    RUndoFixture f;
    RTestPlugin& p = *f.plugin;
    RParameter* const moved[] = {&p.gain1, &p.gain2};
    auto burst = [&](double from, int32_t steps) {
        const RAudioPlugin::RAudioBlockScope inBlock;
        for (int32_t step = 0; step < steps; ++step)
            for (RParameter* parameter : moved)
            {
                const double value = from + 0.1 * step;
                parameter->SetNormalizedValue(value);
                p.ParameterChanged(p.FindHostParameterIndex(parameter), value);
            }
    };
    burst(0.1, 1);  // the lists a single report takes reach their working size
    GetGlobalEventSender().ExecutePendingEvents();
    {
        RTest::RAllocationCounter counter;
        burst(0.5, 4);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    GetGlobalEventSender().ExecutePendingEvents();
    for (RParameter* parameter : moved)
        EXPECT_NEAR(p.GetHostParameter(p.FindHostParameterIndex(parameter))->lastReported, 0.8, 1e-12);
}
