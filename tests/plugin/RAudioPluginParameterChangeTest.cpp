#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RTestPlugin.h"
#include "plugin/links/RMultiParameter.h"

using namespace RPluginTest;

namespace {

class RUndoPlugin : public RTestPlugin
{
public:
    void CreateParameters() override
    {
        RTestPlugin::CreateParameters();
        attack.ParameterFlagsA &= ~RParameterFlags::kPublic;  // listed, not automatable
    }
    void UndoStore(int32_t index, double previous) override { undo.push_back({index, previous}); }
    std::vector<std::pair<int32_t, double>> undo;
};

class REventCounter : public REventReceiver
{
public:
    void OnChanged(const RAudioPlugin::RParameterChangedPayload& payload) { seen.push_back(payload.index); }
    std::vector<int32_t> seen;
};

}  // namespace

TEST(RAudioPluginParameterChangeTest, ReportsOnlyRealChangesAndAlwaysFiresTheEvent)
{
    RRecordingInterface host;
    auto* plugin = new RUndoPlugin();
    host.AttachPlugin(plugin, "VST");
    REventCounter counter;
    plugin->ParameterChangedEvent.Connect(&counter, &REventCounter::OnChanged);
    const int32_t automatable = plugin->GetAutomatableParameterCount();
    ASSERT_GT(automatable, 0);
    ASSERT_LT(automatable, plugin->GetHostParameterCount());
    const double start = plugin->GetHostParameter(0)->lastReported;
    TakeCalls(host);

    plugin->ParameterChanged(0, start + 5e-9);  // below 1e-8: neither reported nor recorded
    EXPECT_TRUE(TakeCalls(host).empty());
    EXPECT_TRUE(plugin->undo.empty());

    plugin->ParameterChanged(0, start + 0.25);
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"BeginEdit 0", "PerformEdit 0"}));
    ASSERT_EQ(plugin->undo.size(), 1u);
    EXPECT_DOUBLE_EQ(plugin->undo[0].second, start);
    EXPECT_DOUBLE_EQ(plugin->GetHostParameter(0)->lastReported, start + 0.25);

    // Beyond the automatable entries: recorded, not reported.
    const double other = plugin->GetHostParameter(automatable)->lastReported;
    plugin->ParameterChanged(automatable, other < 0.5 ? 1.0 : 0.0);
    EXPECT_TRUE(TakeCalls(host).empty());
    EXPECT_EQ(plugin->undo.size(), 2u);

    // Suppressed host exchange: nothing reaches the host or the undo history.
    plugin->hostExchangeSuppression = 1;
    plugin->ParameterChanged(0, start);
    EXPECT_TRUE(TakeCalls(host).empty());
    EXPECT_EQ(plugin->undo.size(), 2u);
    plugin->hostExchangeSuppression = 0;

    EXPECT_EQ(counter.seen, (std::vector<int32_t>{0, 0, automatable, 0}));
}

TEST(RAudioPluginParameterChangeTest, BuiltInsJoinTheHostListOnlyWhenAskedAndStayPrivate)
{
    struct OptionCase
    {
        uint8_t options;
        bool hosted;
        int32_t added;
    };
    int32_t plain = 0;
    for (const OptionCase& c : {OptionCase{0, false, 0}, {RAudioPlugin::kBypassInHostList, false, 1},
                                {RAudioPlugin::kOversamplingInHostList, false, 3},
                                {RAudioPlugin::kOversamplingInHostList, true, 0},
                                {RAudioPlugin::kBypassInHostList | RAudioPlugin::kOversamplingInHostList, false, 4}})
    {
        SCOPED_TRACE(static_cast<int>(c.options));
        RRecordingInterface host;
        auto* plugin = new RTestPlugin();
        plugin->hostListOptions = c.options;
        plugin->hosted = c.hosted;
        host.AttachPlugin(plugin, "VST");
        if (c.options == 0)
            plain = plugin->GetHostParameterCount();
        EXPECT_EQ(plugin->GetHostParameterCount(), plain + c.added);
        EXPECT_EQ(plugin->GetAutomatableParameterCount(), plain);
        if (c.options & RAudioPlugin::kBypassInHostList)
        {
            EXPECT_EQ(plugin->FindHostParameterIndex(&plugin->bypass), plain);
        }
    }
}

namespace {

// Two multi-parameters after the test plug-in's parameters: one whose link drives "Band 1 -
// Gain" (automatable) and one whose link drives "Attack" (listed, not automatable).
class RLinkedPlugin : public RUndoPlugin
{
public:
    RLinkedPlugin() { multiParameterCount = 2; }
    void Link(int32_t m, const char* target)
    {
        RMultiParameter& multi = *AsMultiParameter(multiParameters[m]);
        RMultiParameterLink& link = *multi.AddBankLink();
        link.parameterName = target;
        link.ResolveTarget();
    }
    // The value set as host automation does, on the calling thread.
    void Move(int32_t m, double value)
    {
        RMultiParameterValue& v = AsMultiParameter(multiParameters[m])->valueParameter;
        v.SetNormalizedValue(value);
        v.ApplyNormalizedValue(value);
    }
    int32_t IndexOf(const RParameter& parameter) { return FindHostParameterIndex(&parameter); }
};

}  // namespace

// A multi-parameter's link moves an automatable parameter inside a block on another thread: the
// host hears nothing there, and the editor thread's next round of pending events reports it once
// as an edit (begin and perform; the end comes from the touch timeout); a link into a parameter
// the host cannot automate reports nothing.
TEST(RAudioPluginParameterChangeTest, ALinksWriteInsideABlockReachesTheHostFromTheEditorThread)
{
    RRecordingInterface host;
    auto* plugin = new RLinkedPlugin();
    host.AttachPlugin(plugin, "VST");
    plugin->Link(0, "Band 1 - Gain");
    plugin->Link(1, "Attack");
    const int32_t gain = plugin->IndexOf(plugin->gain1), attack = plugin->IndexOf(plugin->attack);
    ASSERT_GE(gain, 0);
    ASSERT_LT(gain, plugin->GetAutomatableParameterCount());
    ASSERT_GE(attack, plugin->GetAutomatableParameterCount());
    GetGlobalEventSender().ExecutePendingEvents();
    host.calls.clear();
    plugin->undo.clear();
    const double before = plugin->gain1.GetNormalizedValue();

    std::thread audio([&] {
        RAudioPlugin::RAudioBlockScope inBlock;
        for (const double value : {0.7, 0.9}) {
            plugin->Move(0, value);
            plugin->Move(1, value);
        }
    });
    audio.join();
    const double moved = plugin->gain1.GetNormalizedValue();
    ASSERT_NE(moved, before);
    EXPECT_TRUE(host.calls.empty());
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"BeginEdit " + std::to_string(gain),
                                                    "PerformEdit " + std::to_string(gain)}));
    EXPECT_EQ(plugin->undo, (std::vector<std::pair<int32_t, double>>{{gain, before}}));
    host.calls.clear();
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_TRUE(host.calls.empty());
}
