// Reports to the host (touched edits, the report after a load), editor gestures on host entries,
// and how a hosted plug-in's load reaches its host.

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "RTestPlugin.h"
#include "gui/window/RGlobalGUISettings.h"

using namespace RPluginTest;

namespace {

// Records PerformEditDirect apart, and the suppression counter each PerformEdit saw.
class RReportingInterface : public RRecordingInterface
{
public:
    void PerformEdit(int32_t index, double value) override
    {
        RRecordingInterface::PerformEdit(index, value);
        suppressionSeen.push_back(GetPlugin()->hostExchangeSuppression.load());
        if (echo)
            GetPlugin()->ParameterChanged(index, value + 0.125);  // the host answers at once
    }
    void PerformEditDirect(int32_t index, double) override { calls.push_back("Direct " + std::to_string(index)); }
    std::vector<int32_t> suppressionSeen;
    bool echo = false;
};

struct RMenuPresenter : RParameterMenu::RPresenter
{
    RMenuPresenter() { previous = RParameterMenu::SetPresenter(this); }
    ~RMenuPresenter() override { RParameterMenu::SetPresenter(previous); }
    void ShowMenu(RAudioPlugin&, void* parentControl, const std::vector<RParameterMenuItem>&,
                  std::function<void(int32_t)> chosen) override
    {
        controls.push_back(parentControl);
        chosen(-1);
    }
    void ShowInformation(RAudioPlugin&, const RString&, const RString&) override {}
    void ShowText(RAudioPlugin&, const RString&, const RString&) override {}
    std::vector<void*> controls;
    RParameterMenu::RPresenter* previous = nullptr;
};

class REventLog : public REventReceiver
{
public:
    void OnChanged(const RAudioPlugin::RParameterChangedPayload& p) { seen.push_back("changed " + std::to_string(p.index)); }
    void OnLoaded(const REventPayload&) { seen.push_back("loaded"); }
    std::vector<std::string> seen;
};

// A plug-in that hosts a test plug-in and lists the child's entries as its own under "Child".
class RHostingPlugin : public RTestPlugin
{
public:
    ~RHostingPlugin() override
    {
        if (child)
            child->UninitializePlugin();
        delete child;
    }
    void CreateParameters() override
    {
        RTestPlugin::CreateParameters();
        child = new RTestPlugin();
        AttachChild(child, false);
    }
    void BuildHostParameterList() override
    {
        RTestPlugin::BuildHostParameterList();
        CopyHostParameters(*child, RString::Literal("Child"));
    }
    RTestPlugin* child = nullptr;
};

}  // namespace

TEST(RAudioPluginTouchTest, ReportsAreTouchedEditsThatTheTimeoutEnds)
{
    RFakeClock clock;
    clock.Set(10000);
    RReportingInterface host;
    auto* plugin = new RTestPlugin();
    host.AttachPlugin(plugin, "VST");
    const int32_t automatable = plugin->GetAutomatableParameterCount();
    TakeCalls(host);

    // A knob dragged for 700 ms: one BeginEdit, every move performed with host exchange
    // suppressed, and the host's echo of a move neither reported nor recorded.
    host.echo = true;
    for (int32_t step = 1; step <= 8; ++step)
    {
        clock.Set(10000 + 100 * step);
        plugin->ParameterChanged(0, 0.1 * step);
        host.ProcessTouchTimeouts();
    }
    host.echo = false;
    EXPECT_EQ(host.suppressionSeen, std::vector<int32_t>(8, 1));
    EXPECT_EQ(plugin->hostExchangeSuppression.load(), 0);
    std::vector<std::string> expected{"BeginEdit 0"};
    for (int32_t step = 1; step <= 8; ++step)
        expected.push_back("PerformEdit 0");
    EXPECT_EQ(TakeCalls(host), expected);
    EXPECT_EQ(plugin->undoList.GetCount(), 1);  // the whole drag is one step

    // The gesture ends 1000 to 1100 ms after the last move, on the 100 ms timer.
    int64_t endedAt = -1;
    for (int64_t now = 10900; now <= 13000 && endedAt < 0; now += 100)
    {
        clock.Set(now);
        host.ProcessTouchTimeouts();
        if (!host.calls.empty())
            endedAt = now;
    }
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"EndEdit 0"}));
    EXPECT_GE(endedAt - 10800, 1000);
    EXPECT_LE(endedAt - 10800, 1100);

    // Beyond the automatable entries: only the count comes back.
    EXPECT_EQ(host.SendAutomation(automatable, 0.5), automatable);
    EXPECT_TRUE(TakeCalls(host).empty());
}

TEST(RAudioPluginTouchTest, SendAllAutomationSendsOnlyMovedEntriesThatSendAndEndsEveryTouch)
{
    RReportingInterface host;
    auto* plugin = new RTestPlugin();
    host.AttachPlugin(plugin, "VST");
    const int32_t gain1 = plugin->FindHostParameterIndex(&plugin->gain1);
    const int32_t gain2 = plugin->FindHostParameterIndex(&plugin->gain2);
    const int32_t ratio = plugin->FindHostParameterIndex(&plugin->ratio);
    plugin->gain1.GetValue().SetValue(12.0);
    plugin->gain2.GetValue().SetValue(6.0);
    plugin->ratio.GetValue().SetValue(10.0);
    plugin->ratio.ParameterFlagsC &= ~RParameterFlags::kSendsAllAutomation;  // moved, but keeps it to itself
    host.BeginTouch(gain2);
    host.BeginTouch(ratio);
    TakeCalls(host);

    EXPECT_EQ(host.SendAllAutomation(), 0);
    // An entry without an open touch goes out as a whole gesture; a touched one only gets the value.
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"BeginEdit " + std::to_string(gain1),
                                                         "Direct " + std::to_string(gain1),
                                                         "EndEdit " + std::to_string(gain1),
                                                         "Direct " + std::to_string(gain2),
                                                         "EndEdit " + std::to_string(gain2),
                                                         "EndEdit " + std::to_string(ratio)}));
    EXPECT_DOUBLE_EQ(plugin->GetHostParameter(gain1)->lastReported, 0.75);
    EXPECT_EQ(plugin->hostExchangeSuppression.load(), 0);
    // Sent once: a second report finds nothing new, and no touch is left to end.
    EXPECT_EQ(host.SendAllAutomation(), 0);
    EXPECT_TRUE(TakeCalls(host).empty());
}

TEST(RAudioPluginTouchTest, GesturesReachTheHostTheEventsAndTheMenu)
{
    struct GestureCase
    {
        int32_t kind;
        bool swapped;
        uint8_t flags;
        std::vector<std::string> hostCalls;
        std::vector<std::string> events;
        bool menu;
    };
    const GestureCase cases[] = {
        {RGestureRecord::kBegin, false, 0, {"BeginEdit 0"}, {"changed 0"}, false},
        {RGestureRecord::kEnd, false, 0, {"EndEdit 0"}, {}, false},
        {RGestureRecord::kEnd, false, 0, {}, {}, false},  // nothing open: nothing to end
        {RGestureRecord::kContextClick, false, 0, {}, {}, true},
        {RGestureRecord::kContextClick, false, 0x10, {}, {}, false},
        {RGestureRecord::kContextClick, true, 0x40, {}, {}, true},
        {RGestureRecord::kContextClick, true, 0, {}, {}, false},
        {RGestureRecord::kContextClick, false, 0x80, {}, {}, true},  // not a modifier bit
        {7, false, 0, {}, {}, false},
    };
    RMenuPresenter presenter;
    RRecordingInterface host;
    auto* plugin = new RTestPlugin();
    host.AttachPlugin(plugin, "VST");
    REventLog log;
    plugin->ParameterChangedEvent.Connect(&log, &REventLog::OnChanged);
    int control = 0;
    for (const GestureCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " swapped " << c.swapped << " flags " << int(c.flags));
        RGlobalGUISettings::SetSwappedMenu(c.swapped);
        presenter.controls.clear();
        log.seen.clear();
        RGestureRecord gesture;
        gesture.kind = c.kind;
        gesture.flags = c.flags;
        gesture.control = &control;
        plugin->gain1.GestureEvent.ExecuteImmediately(gesture);  // as the knob sends it
        EXPECT_EQ(TakeCalls(host), c.hostCalls);
        EXPECT_EQ(log.seen, c.events);
        EXPECT_EQ(presenter.controls, c.menu ? std::vector<void*>{&control} : std::vector<void*>{});
        EXPECT_EQ(gesture.kind, c.menu ? RGestureRecord::kConsumed : c.kind);
    }
    RGlobalGUISettings::SetSwappedMenu(false);

    // The end gesture closes the open touch and the undo step: the next edit starts a new one.
    RFakeClock clock;
    clock.Set(5000);
    plugin->ParameterChanged(0, 0.9);
    RGestureRecord end;
    end.kind = RGestureRecord::kEnd;
    plugin->gain1.GestureEvent.ExecuteImmediately(end);
    plugin->ParameterChanged(0, 0.2);
    EXPECT_EQ(TakeCalls(host),
              (std::vector<std::string>{"BeginEdit 0", "PerformEdit 0", "EndEdit 0", "BeginEdit 0", "PerformEdit 0"}));
    EXPECT_EQ(plugin->undoList.GetCount(), 2);
}

TEST(RAudioPluginTouchTest, HostEntriesFollowTheirParametersEvents)
{
    RFakeClock clock;
    RRecordingInterface host;
    auto* plugin = new RTestPlugin();
    host.AttachPlugin(plugin, "VST");
    plugin->hostSampleRate = 48000.0;
    plugin->Setup();
    plugin->WakeUp();  // a sleeping plug-in applies every write at once
    const int32_t gain1 = plugin->FindHostParameterIndex(&plugin->gain1);
    TakeCalls(host);

    // A refresh reports the value the parameter has.
    plugin->gain1.GetValue().SetValue(12.0);
    plugin->gain1.RefreshEvent.ExecuteImmediately(RParameterEvent{{}, &plugin->gain1, 0});
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"BeginEdit " + std::to_string(gain1),
                                                         "PerformEdit " + std::to_string(gain1)}));

    // A continuous listed parameter asks its entry to apply: at once while no audio runs ...
    clock.Set(plugin->lastBlockTime + 5000);
    plugin->gain1.GetValue().SetValue(-12.0);
    plugin->gain1.Refresh(false, false, false);
    EXPECT_DOUBLE_EQ(plugin->gain1.GetAppliedNormalizedValue(), 0.25);
    EXPECT_EQ(plugin->GetAutomationSchedule().GetCount(), 0);
    // ... and 20 ms ahead while audio ran within the last 1025 ms.
    clock.Set(plugin->lastBlockTime + 100);
    plugin->gain1.GetValue().SetValue(24.0);
    plugin->gain1.Refresh(false, false, false);
    EXPECT_DOUBLE_EQ(plugin->gain1.GetAppliedNormalizedValue(), 0.25);
    EXPECT_EQ(plugin->GetAutomationSchedule().GetCount(), 1);
}

TEST(RAudioPluginTouchTest, AHostedPluginsLoadReachesItsHostsEntriesAndNotification)
{
    RFakeClock clock;
    clock.Set(1000);
    RRecordingInterface host;
    auto* plugin = new RHostingPlugin();
    host.AttachPlugin(plugin, "VST");
    RTestPlugin& child = *plugin->child;
    REventLog log;
    plugin->SettingsLoadedEvent.Connect(&log, &REventLog::OnLoaded);
    RXmlElement state("Testsettings");
    child.gain1.GetValue().SetValue(12.0);
    child.StoreLock(RStorer{1, &state});
    child.gain1.GetValue().SetValue(0.0);
    const int32_t copied = plugin->FindHostParameterIndex(&child.gain1);
    ASSERT_GE(copied, 0);
    TakeCalls(host);

    child.StoreLock(RStorer{0, &state});
    EXPECT_EQ(log.seen, (std::vector<std::string>{"loaded"}));
    // The child has no host: its moved value reaches the host through the copied entry.
    EXPECT_EQ(TakeCalls(host), (std::vector<std::string>{"BeginEdit " + std::to_string(copied),
                                                         "PerformEdit " + std::to_string(copied)}));

    // While the host defers its refreshes (its own load), the child's notice is not forwarded.
    plugin->baseFlags |= RAudioPluginBase::kRefreshDeferred;
    child.SettingsLoadedEvent.ExecuteImmediately(REventPayload());
    plugin->baseFlags &= ~RAudioPluginBase::kRefreshDeferred;
    child.SettingsLoadedEvent.ExecuteImmediately(REventPayload());
    EXPECT_EQ(log.seen, (std::vector<std::string>{"loaded", "loaded"}));
}
