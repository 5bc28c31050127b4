/*
 * Checks how a container plug-in treats the modules in its slots: how it names and lists them,
 * sets them up, passes calls on, combines their tails, meters them and stores them. A test creates
 * a container, adds modules through catalogue entries whose factories build them, changes flags or
 * fields directly, then reads the answer from the container or the slot. Host names come through
 * helpers that clear and rebuild the list, so that a changed option is taken in. The last two
 * tests host modules that write the calls they receive into one shared log, so order is checked as
 * well as arrival.
 */
#include "plugin/RAudioPluginWithFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "RModuleHostTestTools.h"
#include "RTestPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/links/RMultiParameter.h"

using namespace RModuleHostTest;

namespace {

// The cast is unchecked: pass only slots whose factory made an RAffineModule. The module stays
// owned by the slot, so the reference ends with it.
RAffineModule& ModuleOf(RSubPluginSlot* slot)
{
    return *static_cast<RAffineModule*>(slot->Plugin.get());
}

// Clears and rebuilds the host list before reading it, so flags changed since the last call take
// effect. The names are copies in list order and outlive later rebuilds, which lets a test compare
// two listings.
std::vector<std::string> HostNames(RAudioPlugin& plugin)
{
    plugin.ClearParameters();
    plugin.RefreshHostParameterList(true);
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        names.push_back(plugin.GetParameterName(i).ToUTF8String());
    return names;
}

// Compares whole names, so "Double 1 - Meters - In" is not satisfied by "Double 1 - Meters - In
// dB".
bool Has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

RAudioPlugin* CreateTestPlugin(const RPluginCreationContext& context)
{
    return new RPluginTest::RTestPlugin(&context);
}
// The first string is the base of the slot name: the first module made from this entry is listed
// under "Probe 1".
const RModuleCatalogueEntry kTestPluginEntry("Probe", "", "", "", &CreateTestPlugin, "", 1, 1, false);

// Public host entries whose names start with the prefix.
int32_t PublicEntries(RAudioPlugin& plugin, const std::string& prefix)
{
    plugin.ClearParameters();
    plugin.RefreshHostParameterList(true);
    int32_t count = 0;
    // With position 0, rfind can match only at the start of the name, which makes this a prefix
    // test.
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        if (plugin.GetParameterName(i).ToUTF8String().rfind(prefix, 0) == 0 &&
            (plugin.GetHostParameter(i)->parameter->ParameterFlagsA & RParameterFlags::kPublic))
            ++count;
    return count;
}

}  // namespace

TEST(RAudioPluginWithFXTest, HostedParametersEnterTheHostListUnderTheSlotNameAndPrivately)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(&kTestPluginEntry);
    EXPECT_TRUE(Has(HostNames(list), "Probe 1 - Band 1 - Gain"));
    auto& probe = static_cast<RPluginTest::RTestPlugin&>(*list.SubPlugins[0]->Plugin);
    // The option has to be off before PublicEntries rebuilds the list, or the public bit set on
    // gain1 would be lost, as the second count shows.
    list.HostFlags &= ~RAudioPluginWithFX::kPrivateChildren;
    probe.gain1.ParameterFlagsA |= RParameterFlags::kPublic;
    EXPECT_EQ(PublicEntries(list, "Probe 1 - Band"), 1);
    list.HostFlags |= RAudioPluginWithFX::kPrivateChildren;
    EXPECT_EQ(PublicEntries(list, "Probe 1 - Band"), 0);
}

TEST(RAudioPluginWithFXTest, AChildOfferingOnlyMultiParametersListsTheirValuesAndItsBypass)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(&kTestPluginEntry);
    auto& probe = static_cast<RPluginTest::RTestPlugin&>(*list.SubPlugins[0]->Plugin);
    // Declared after the list and therefore destroyed before it, while the plug-in they were given
    // still exists.
    RMultiParameter first(&probe), second(&probe);
    probe.hostListOptions |= RAudioPlugin::kMultiParametersOnly;
    probe.ClearParameters();
    // Both start out public, so the checks at the end can tell a bit that was cleared from one
    // that was never set.
    first.valueParameter.ParameterFlagsA |= RParameterFlags::kPublic;
    probe.bypass.ParameterFlagsA |= RParameterFlags::kPublic;

    // What the child adds: the list with the child-parameters option against the list without.
    list.hostListOptions &= static_cast<uint8_t>(~RAudioPlugin::kChildParameters);
    const std::vector<std::string> without = HostNames(list);
    list.hostListOptions |= RAudioPlugin::kChildParameters;
    std::vector<std::string> added;
    for (const std::string& name : HostNames(list))
        if (!Has(without, name))
            added.push_back(name);
    // (Public entries come first in the host list, so the order is not the listing order.)
    EXPECT_EQ(added.size(), 3u);
    // Two values and the bypass make up the three added names; the child's ordinary parameters,
    // such as its gains, stay out.
    EXPECT_TRUE(Has(added, "Probe 1 - Param 1"));
    EXPECT_TRUE(Has(added, "Probe 1 - Param 2"));
    EXPECT_TRUE(Has(added, "Probe 1 - Bypass"));
    // Private children: the values lose the public bit, the bypass keeps it.
    EXPECT_EQ(first.valueParameter.ParameterFlagsA & RParameterFlags::kPublic, 0);
    EXPECT_NE(probe.bypass.ParameterFlagsA & RParameterFlags::kPublic, 0);
}

TEST(RAudioPluginWithFXTest, SlotNamesCountFromOneAndIgnoreLetterCase)
{
    RAudioPluginListBase list;
    const RModuleCatalogueEntry* delay = list.FindModule("Delay");
    // Working out a name reserves nothing: the next module added still becomes "Delay 1".
    EXPECT_EQ(list.MakeUniqueSlotName("Delay").ToUTF8String(), "Delay 1");
    list.AddModule(delay);
    list.AddModule(delay)->FullName = "delay 2";
    // The slots are now "Delay 1" and "delay 2". The lower-case one still occupies number 2, so 3
    // is the next free number.
    EXPECT_EQ(list.MakeUniqueSlotName("Delay").ToUTF8String(), "Delay 3");
    // Renaming the first slot frees number 1, and the lowest free number is taken rather than one
    // past the highest. The base keeps the letter case it was passed in.
    list.SubPlugins[0]->FullName = "Other";
    EXPECT_EQ(list.MakeUniqueSlotName("DELAY").ToUTF8String(), "DELAY 1");
    // The display name is the base: "Volume & Panorama 1", not "VolPan 1".
    EXPECT_EQ(list.AddModule(list.FindModule("volpan"))->FullName.ToUTF8String(), "Volume & Panorama 1");
}

TEST(RAudioPluginWithFXTest, SlotCreatesAttachesAndListsItsModule)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    RSubPluginSlot* slot = list.AddModule(&kDouble);
    ASSERT_EQ(list.SubPlugins.GetCount(), 1);
    RAudioPlugin* module = slot->Plugin.get();
    EXPECT_EQ(module->GetHostingPlugin(), &list);
    EXPECT_TRUE(module->hosted);
    EXPECT_EQ(slot->TypeName.ToUTF8String(), "Double");
    EXPECT_TRUE(slot->IsEnabled());

    std::vector<std::string> names = HostNames(list);
    for (const char* name : {"Double 1 - Meters - In", "Double 1 - Meters - In dB", "Double 1 - Meters - Out",
                             "Double 1 - Meters - Out dB", "Double 1 - Enabled", "Order"})
        EXPECT_TRUE(Has(names, name)) << name;
    EXPECT_FALSE(Has(names, "Double 1 - Meters - Gain reduction"));
    EXPECT_FALSE(Has(names, "Double 1 - Meters - Level detector"));

    // These two meters are listed only for a module that declares them. The flags are read when
    // the list is rebuilt, so setting them after the module was added is enough.
    module->meterFlags = RAudioPlugin::kHasGainReductionMeter | RAudioPlugin::kHasLevelDetectorMeter;
    names = HostNames(list);
    EXPECT_TRUE(Has(names, "Double 1 - Meters - Gain reduction"));
    EXPECT_TRUE(Has(names, "Double 1 - Meters - Level detector"));

    // Without this option the meter entries go, but the slot's Enabled entry does not depend on
    // it.
    list.HostFlags &= ~RAudioPluginWithFX::kMeters;
    names = HostNames(list);
    EXPECT_FALSE(Has(names, "Double 1 - Meters - In"));
    EXPECT_TRUE(Has(names, "Double 1 - Enabled"));
}

TEST(RAudioPluginWithFXTest, ForwardsSetUpSilenceAndHostCallsToEveryModule)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    RSubPluginSlot* first = list.AddModule(&kDouble);
    RSubPluginSlot* second = list.AddModule(&kNegate);
    list.hostSampleRate = 44100.0;
    list.oversamplingChoice = 1;  // 2x: the modules run at the list's internal rate
    list.Setup();
    EXPECT_EQ(ModuleOf(first).indexInHost, 0);
    EXPECT_EQ(ModuleOf(second).indexInHost, 1);
    EXPECT_EQ(ModuleOf(second).internalSampleRate, list.internalSampleRate);

    list.HostNotification(7);
    list.HostSignal();
    EXPECT_EQ(list.HostCount(2, 3), 10);
    list.OnStateLoaded();
    // The counts are exact, so a call forwarded twice fails here just as a lost one does.
    for (RSubPluginSlot* slot : {first, second})
    {
        EXPECT_EQ(ModuleOf(slot).notifications, std::vector<int64_t>{7});
        EXPECT_EQ(ModuleOf(slot).signals, 1);
        EXPECT_EQ(ModuleOf(slot).statesLoaded, 1);
    }

    EXPECT_TRUE(list.IsStateSilent());
    ModuleOf(second).silent = false;
    ModuleOf(second).tail = 300;
    ModuleOf(first).tail = 200;
    EXPECT_FALSE(list.IsStateSilent());
    // The result is 300 and not 500: unlike the output tails in the next test, silence tails are
    // not added up.
    EXPECT_EQ(list.GetSilenceTailLength(), 300);
    // A disabled or bypassed module does not keep the list awake.
    second->Enabled.SetState(false);
    EXPECT_TRUE(list.IsStateSilent());
    // Switched on again first, so that the bypass alone accounts for the silence in the next
    // check.
    second->Enabled.SetState(true);
    ModuleOf(second).bypassOn = true;
    EXPECT_TRUE(list.IsStateSilent());
    // A module that may not sleep keeps the list from sleeping.
    ModuleOf(first).capabilities &= ~RAudioPlugin::kMaySleep;
    // The reset has to follow the capability change, so that sleepAllowedNow is worked out from
    // the new value.
    list.ResetSilenceState();
    EXPECT_FALSE(list.sleepAllowedNow);
}

TEST(RAudioPluginWithFXTest, TheTailIsTheModulesTailsInSeries)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    EXPECT_EQ(list.GetTailSize(), 0);
    RSubPluginSlot* first = list.AddModule(&kDouble);
    RSubPluginSlot* second = list.AddModule(&kNegate);
    RSubPluginSlot* third = list.AddModule(&kDouble);
    ModuleOf(first).outputTail = 200;
    ModuleOf(third).outputTail = 300;
    // 200 + 0 + 300: the second module has no output tail yet.
    EXPECT_EQ(list.GetTailSize(), 500);
    // A disabled module still counts (it may be switched on while the tail is playing); a
    // passive one does not run at all.
    second->Enabled.SetState(false);
    ModuleOf(second).outputTail = 50;
    // 200 + 50 + 300, although the second module is switched off.
    EXPECT_EQ(list.GetTailSize(), 550);
    ModuleOf(second).passive = true;
    EXPECT_EQ(list.GetTailSize(), 500);
    ModuleOf(second).passive = false;
    // One endless tail makes the chain's endless.
    ModuleOf(second).outputTail = -1;
    // -1 marks an endless tail and must not enter the sum, which would give 200 - 1 + 300 = 499.
    // The conversion to the host rate has to pass the mark through unscaled too.
    EXPECT_EQ(list.GetTailSize(), -1);
    EXPECT_EQ(list.GetTailSizeAtHostRate(), -1);
}

TEST(RAudioPluginWithFXTest, MetersFollowTheBlockPeakAndIgnoreFeedsOutsideTheSlots)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    RSubPluginSlot* slot = list.AddModule(&kDouble);
    list.hostSampleRate = 48000.0;
    list.Setup();
    std::vector<float> left(512, 0.25f), right(512, -0.5f);
    float* buffers[2] = {left.data(), right.data()};
    slot->UpdateInputMeters(buffers, 512, 2);
    // The peak is the largest magnitude over both channels, here 0.5 from the negative right one.
    // The linear meter shows its square root, about 0.707, while the dB meter uses the peak
    // itself, about -6.02 dB.
    EXPECT_NEAR(slot->MeterIn.GetAppliedValue(), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(slot->MeterInDB.GetAppliedValue(), 20.0 * std::log10(0.5), 1e-6);
    // A block without samples feeds peak 0: the dB meter stays at its floor.
    slot->UpdateOutputMeters(buffers, 0, 2);
    EXPECT_EQ(slot->MeterOutDB.GetAppliedValue(), -80.0);

    std::vector<float> gains(64, 1.0f);
    // A single lowered sample decides the block: the meter takes the smallest gain, 0.5, and shows
    // about -6.02 dB.
    gains[10] = 0.5f;
    float* gainBuffers[1] = {gains.data()};
    RAudioPlugin& module = *slot->Plugin;
    module.FeedGainReduction(&module, gainBuffers, 64, 1);
    EXPECT_NEAR(slot->MeterGainReduction.GetAppliedValue(), 20.0 * std::log10(0.5), 1e-4);
    // 64 samples at 48000 Hz allow a fall of 64 * 40 / 48000, about 0.053, so the meter stands
    // near 0.947, still well above the peak.
    module.FeedLevelDetector(&module, buffers, 64, 2);
    // Falls from 1 by forty units a second, no further than the peak 0.5.
    EXPECT_NEAR(slot->MeterLevelDetector.GetAppliedValue(), 1.0 - 64 * 40.0 / 48000.0, 1e-9);

    // An index from before a list change (no set-up since) must not reach past the slots.
    for (int32_t stale : {-1, 1, 5})
    {
        // With one slot only index 0 is valid; 1 is the first position past the end.
        module.indexInHost = stale;
        // The buffers are null although 64 samples are announced, so the index has to be rejected
        // before any sample is read.
        module.FeedGainReduction(&module, nullptr, 64, 1);
        module.FeedLevelDetector(&module, buffers, 64, 2);
    }
    EXPECT_NEAR(slot->MeterGainReduction.GetAppliedValue(), 20.0 * std::log10(0.5), 1e-4);
}

TEST(RAudioPluginWithFXTest, StorePluginWritesRenamedOnlyWhenSetAndThePluginSettings)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    RSubPluginSlot* slot = list.AddModule(&kDouble);
    RXmlElement stored("Plugin");
    slot->StorePlugin(RStorer{1, &stored});
    EXPECT_FALSE(stored.HasAttribute(RAttributeKey("Renamed")));

    slot->Plugin->ModuleChangeEvent.ExecuteImmediately(RModuleChangePayload());
    EXPECT_TRUE(slot->Renamed);
    RXmlElement renamed("Plugin");
    slot->StorePlugin(RStorer{1, &renamed});
    EXPECT_EQ(renamed.GetAttribute(RAttributeKey("Renamed")).GetInt32(), 1);
    EXPECT_NE(renamed.FindSubItem("PluginSettings"), nullptr);

    // Mode 0 reads back the element written before the rename. It has no Renamed attribute, so a
    // missing attribute must clear the flag rather than leave it as it was.
    slot->StorePlugin(RStorer{0, &stored});
    EXPECT_FALSE(slot->Renamed);
}

namespace {

// Writes every call the host forwards to it into one log shared by the test's modules.
class RRecordingModule : public RAudioPlugin
{
public:
    explicit RRecordingModule(const RPluginCreationContext& context) : RAudioPlugin(&context) {}
    void ProcessUpdate() override { Write("ProcessUpdate"); }
    // The answer is set by the test, to see how the host combines its modules' results.
    bool RecreateParameters() override
    {
        Write("RecreateParameters");
        return changes;
    }
    // Compares addresses. While linked is null no real parameter matches, so the host has to go on
    // to the next module.
    bool IsParameterLinked(const RParameter* parameter) override
    {
        Write("IsParameterLinked");
        return parameter == linked;
    }
    void ChainNotification(int64_t argument) override { Write("ChainNotification " + std::to_string(argument)); }

    // The caption is looked up at each call, so a module renamed later logs under its new name.
    void Write(const std::string& call) { log->push_back(GetCaption().ToUTF8String() + ": " + call); }

    // A catalogue factory receives nothing but the creation context, so the log is handed over
    // through this static. It must be set while a recorder is constructed; the module copies the
    // pointer then, and resetting the static afterwards does not affect it.
    static inline std::vector<std::string>* nextLog = nullptr;
    std::vector<std::string>* log = nextLog;
    const RParameter* linked = nullptr;
    bool changes = false;
};

RAudioPlugin* CreateRecording(const RPluginCreationContext& context) { return new RRecordingModule(context); }
const RModuleCatalogueEntry kRecording("Recorder", "", "", "", &CreateRecording, "", 1, 1, false);

// Also gives the module its slot's name as caption, which is where the "Recorder 1" and "Recorder
// 2" in the log come from. The cast is unchecked, so the slot must hold a recorder.
RRecordingModule& RecorderOf(RSubPluginSlot* slot)
{
    auto& module = *static_cast<RRecordingModule*>(slot->Plugin.get());
    module.SetPluginName(slot->FullName, RString());
    return module;
}

// A container with two recording modules, every call logged in order.
struct RRecordedContainer
{
    // Works with any host whose AddModule takes a catalogue entry and returns the slot. The static
    // log pointer is set just for these two additions.
    template <class Host>
    void Fill(Host& host)
    {
        RRecordingModule::nextLog = &log;
        first = &RecorderOf(host.AddModule(&kRecording));
        second = &RecorderOf(host.AddModule(&kRecording));
        RRecordingModule::nextLog = nullptr;
    }
    // Empties the log as it returns it, so each result holds only the calls made since the
    // previous Take.
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    // Not owned: both modules belong to the host's slots, and the pointers are invalid once those
    // are cleared.
    RRecordingModule* first = nullptr;
    RRecordingModule* second = nullptr;
};

// The host layer's own forwarding, as the modular plug-in and any host that keeps it use it.
class RForwardingHost : public RAudioPluginModuleHost
{
public:
    RSubPluginSlot* AddModule(const RModuleCatalogueEntry* entry)
    {
        // Nothing here stores the slot: it joins the host through the pointer passed as its first
        // argument.
        return new RSubPluginSlot(this, entry->Name, MakeUniqueSlotName(entry->Name), entry->LongName,
                                  entry->Factory, true);
    }
};

}  // namespace

TEST(RAudioPluginWithFXTest, EveryForwardedOperationReachesTheHostedModulesInOrder)
{
    RForwardingHost host;
    host.InitializePlugin();
    RRecordedContainer modules;
    modules.Fill(host);
    // Drops whatever was logged while the modules were being added.
    modules.Take();

    host.ProcessUpdate();
    EXPECT_EQ(modules.Take(), (std::vector<std::string>{"Recorder 1: ProcessUpdate", "Recorder 2: ProcessUpdate"}));

    EXPECT_FALSE(host.RecreateParameters());
    EXPECT_EQ(modules.Take(),
              (std::vector<std::string>{"Recorder 1: RecreateParameters", "Recorder 2: RecreateParameters"}));
    // Only the second module reports a change, so an answer taken from the first alone would fail.
    modules.second->changes = true;
    EXPECT_TRUE(host.RecreateParameters());  // a hosted change counts
    modules.Take();

    RSwitchParameter probe;
    EXPECT_FALSE(host.IsParameterLinked(&probe));
    EXPECT_EQ(modules.Take(),
              (std::vector<std::string>{"Recorder 1: IsParameterLinked", "Recorder 2: IsParameterLinked"}));
    modules.first->linked = &probe;
    EXPECT_TRUE(host.IsParameterLinked(&probe));
    EXPECT_EQ(modules.Take(), std::vector<std::string>{"Recorder 1: IsParameterLinked"});  // the first answer ends it

    RPointerArray<RAudioPlugin> plugins;
    host.AddToPointerList(plugins);
    EXPECT_EQ(std::vector<RAudioPlugin*>(plugins.begin(), plugins.end()),
              (std::vector<RAudioPlugin*>{&host, modules.first, modules.second}));
    plugins.Clear(true);

    // Each hosted module's parameter set is rebuilt, then the host's, whose rebuild passes on
    // to its modules once more.
    modules.second->changes = false;
    host.RebuildParametersLocked();
    EXPECT_EQ(modules.Take(),
              (std::vector<std::string>{"Recorder 1: RecreateParameters", "Recorder 2: RecreateParameters",
                                        "Recorder 1: RecreateParameters", "Recorder 2: RecreateParameters"}));
    // The recorders write into the log inside modules, which is destroyed before host because it
    // was declared later. Clearing the slots here ends them while the log still exists.
    host.ClearSlots();
}

TEST(RAudioPluginWithFXTest, TheListUpdatesOnlyItselfAndPassesTheChainNotificationToEveryLevel)
{
    RAudioPluginListBase outer;
    outer.InitializePlugin();
    EXPECT_TRUE(outer.TakesMIDIInput());
    RRecordedContainer modules;
    modules.Fill(outer);
    // A list inside the list, holding a recording module of its own.
    static RAudioPluginListBase* inner = nullptr;
    // The factory is a plain function pointer, so the lambda can't capture anything; it passes the
    // new list out through the static inner.
    const RModuleCatalogueEntry innerEntry(
        "Inner", "", "", "",
        [](const RPluginCreationContext& context) -> RAudioPlugin* {
            return inner = new RAudioPluginListBase(&context);
        },
        "", 2, 1, false);
    outer.AddModule(&innerEntry);
    RRecordingModule::nextLog = &modules.log;
    // Numbering starts afresh in the inner list, so this module would also be called "Recorder 1".
    // Its own name keeps the log entries apart.
    RecorderOf(inner->AddModule(&kRecording)).SetPluginName(RString("Nested"), RString());
    RRecordingModule::nextLog = nullptr;
    modules.Take();

    // Unlike the forwarding host in the previous test, the list does not pass this call on.
    outer.ProcessUpdate();  // the modules update inside their own blocks
    EXPECT_TRUE(modules.Take().empty());

    // The inner list logs nothing itself; the "Nested" entry shows that it passed the notification
    // on to its own module.
    outer.ChainNotification(5);
    EXPECT_EQ(modules.Take(), (std::vector<std::string>{"Recorder 1: ChainNotification 5",
                                                        "Recorder 2: ChainNotification 5", "Nested: ChainNotification 5"}));
    // As in the previous test, the recorders must go before the log they write to.
    outer.ClearSlots();
}
