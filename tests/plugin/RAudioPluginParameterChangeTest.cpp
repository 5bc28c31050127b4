#include <gtest/gtest.h>

#include <vector>

#include "RTestPlugin.h"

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
