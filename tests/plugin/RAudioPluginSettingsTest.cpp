// The plug-in's settings store and global settings: exact keys, store defaults of absent keys,
// the preset flag's protection, the order of the owners' steps and the global keys.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RTestPlugin.h"

using namespace RPluginTest;

namespace {

// Four multi-parameters and two modulators whose store hooks record what the store asks of them.
class RHookedPlugin : public RTestPlugin
{
public:
    // Only multi-parameters 1 and 3 and modulator 0 answer as used below, so each kind has at
    // least one idle index. That is what lets a test tell skipped or reset owners apart from
    // stored ones.
    RHookedPlugin()
    {
        wantsParameterLock = true;
        multiParameterCount = 4;
        modulatorCount = 2;
    }
    bool IsMultiParameterInUse(int32_t k) override { return k == 1 || k == 3; }
    void StoreMultiParameterSettings(int32_t k, const RStorer& storer) override
    {
        // The call is recorded before the possible throw, so a failing element still shows up in
        // the list of calls, as "settings M1" does in the order test.
        Record("settings M", k);
        if (storer.IsLoading() && k == throwingMultiParameter)
            throw RException("Malformed multiparameter.", kExceptionGeneral);
        // The attribute gives the owner's element some content while storing. On a load nothing is
        // written, so the tree that is read stays as it was.
        if (storer.IsStoring())
            SetAttributeText(*storer.element, "Mark", "1");
    }
    void StoreMultiParameterLinks(int32_t k, const RStorer&) override { Record("links M", k); }
    void ResetMultiParameter(int32_t k) override { Record("reset M", k); }
    void RegisterMultiParameterDrivers() override { calls.push_back("drivers"); }
    bool HasEnabledModulatorLink(int32_t k) override { return k == 0; }
    void StoreModulatorSettings(int32_t k, const RStorer& storer) override
    {
        Record("settings L", k);
        if (storer.IsStoring())
            SetAttributeText(*storer.element, "Mark", "1");
    }
    void StoreModulatorLinks(int32_t k, const RStorer&) override { Record("links L", k); }
    void ResetModulator(int32_t k) override { Record("reset L", k); }
    // The argument is recorded as two different texts, so a test that expects "clear" also checks
    // that the load did not ask to keep the controllers.
    void ClearLinksForLoad(bool keep) override { calls.push_back(keep ? "clear keeping controllers" : "clear"); }
    void StoreControllers(const RStorer&) override { calls.push_back("controllers"); }

    void Record(const char* what, int32_t k) { calls.push_back(what + std::to_string(k)); }
    std::vector<std::string> calls;
    // No index is negative, so by default no element is malformed. A test picks the failing one by
    // setting its index before it loads.
    int32_t throwingMultiParameter = -1;
};

}  // namespace

// In these tests an RStorer whose first field is 1 stores and one with 0 loads. The attribute
// names are compared as a vector, so their order counts as well as their presence, and any
// additional key fails the test.
TEST(RAudioPluginSettingsTest, AFreshPluginStoresOnlyTheMarkerTheVersionAndItsModulationBlockSize)
{
    RTestPlugin plugin;
    plugin.InitializePlugin();
    RXmlElement root("Testsettings");
    plugin.Store(RStorer{1, &root});
    // "ControllersEnabled": a new plug-in's mappings are off, and a state without the key loads
    // them on.
    EXPECT_EQ(AttributeNames(root), (std::vector<std::string>{"#", "Version", "ControllersEnabled", "MaxLFOBlockSize"}));
    EXPECT_EQ(AttributeText(root, "#"), "1");
    EXPECT_EQ(AttributeText(root, "Version"), "66048");
    EXPECT_EQ(AttributeText(root, "MaxLFOBlockSize"), "32");  // the store default is 256, a new plug-in has 32
    EXPECT_EQ(root.GetSubItemCount(), 0);

    // With multi-parameters, modulators and a parameter lock that hold nothing, no empty
    // element is left either.
    RHookedPlugin hooked;
    hooked.InitializePlugin();
    RXmlElement empty("Testsettings");
    // Derives from the hooked plug-in, so the four multi-parameters, two modulators and the
    // parameter lock still exist. Only the two "in use" answers change to false, which isolates
    // the rule that idle owners leave no sub-element.
    struct RNothingInUse : RHookedPlugin
    {
        bool IsMultiParameterInUse(int32_t) override { return false; }
        bool HasEnabledModulatorLink(int32_t) override { return false; }
    } idle;
    idle.InitializePlugin();
    idle.Store(RStorer{1, &empty});
    EXPECT_EQ(empty.GetSubItemCount(), 0);
    // "ControllersEnabled" is not in this list, unlike the first one: the hooked plug-in's
    // StoreControllers only records its call and writes nothing to the element.
    EXPECT_EQ(AttributeNames(empty), (std::vector<std::string>{"#", "Version", "MaxLFOBlockSize"}));

    // A basic module has no version and no owners' data, but its processing options.
    RHookedPlugin basic;
    // Set before InitializePlugin, as are the counts and options in the other tests, so that
    // initialization already sees it.
    basic.basicModule = true;
    basic.InitializePlugin();
    RXmlElement module("Testsettings");
    basic.Store(RStorer{1, &module});
    EXPECT_EQ(AttributeNames(module), (std::vector<std::string>{"#", "MaxLFOBlockSize"}));
    EXPECT_EQ(module.GetSubItemCount(), 0);
    // Multi-parameters 1 and 3 and modulator 0 do report being in use here, so an empty list means
    // that the store left out the owners' steps altogether, down to "drivers" and "controllers".
    EXPECT_TRUE(basic.calls.empty());
}

// Every setting is first moved away from its store default, then an almost empty element is
// loaded. A load that merely skipped absent keys would leave the old values and fail, except for
// the phase switch, where keeping the old value is the rule.
TEST(RAudioPluginSettingsTest, AbsentKeysLoadTheirStoreDefaultsNotThePreviousValues)
{
    RTestPlugin plugin;
    plugin.settingsOptions = RAudioPlugin::kParallelizationOption | RAudioPlugin::kTakesMIDI;
    plugin.moduleOptions |= RAudioPlugin::kResetsPhaseSlotsPerBlock;
    plugin.modulatorCount = 1;
    plugin.InitializePlugin();
    plugin.settings.maxLFOBlockSize = 32;
    plugin.settings.sampleAccurateEvents = false;
    plugin.settings.parallelization = true;
    plugin.settings.midiThru = true;
    plugin.settings.modulatorsEnabled = false;
    plugin.settings.smartBypass = false;
    plugin.sharedState->synchronizePhase = true;
    // The keys count from 1 and the array from 0, so "MC4" is index 3. The other fifteen values
    // have no key in the element and must return to their defaults, whatever they hold here.
    plugin.mainControllers = {5, 6, 7, 74, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    plugin.channelMode = 4;

    RXmlElement bare("Testsettings");
    SetAttributeText(bare, "MC4", "74");
    plugin.Store(RStorer{0, &bare});
    EXPECT_EQ(plugin.settings.maxLFOBlockSize, 256);
    EXPECT_TRUE(plugin.settings.sampleAccurateEvents);
    EXPECT_FALSE(plugin.settings.parallelization);
    EXPECT_FALSE(plugin.settings.midiThru);
    EXPECT_TRUE(plugin.settings.modulatorsEnabled);
    EXPECT_TRUE(plugin.settings.smartBypass);
    EXPECT_TRUE(plugin.sharedState->synchronizePhase);  // absent: unchanged
    EXPECT_EQ(plugin.settingsVersion, 0);
    EXPECT_EQ(plugin.channelMode, 0);
    // Start from a copy of the full default table and replace only the entry the element names.
    // The comparison then covers all sixteen controllers, not just the one loaded.
    std::array<int32_t, 16> expected = RAudioPlugin::kMainControllerDefaults;
    expected[3] = 74;
    EXPECT_EQ(plugin.mainControllers, expected);

    // "Enabled" = false on "LFOs" turns the modulators off; "SynchronizePhase" is always written.
    RXmlElement stored("Testsettings");
    plugin.settings.modulatorsEnabled = false;
    plugin.Store(RStorer{1, &stored});
    EXPECT_EQ(AttributeText(stored, "SynchronizePhase"), "1");
    // An ASSERT leaves the test when it fails, which keeps the next line from dereferencing a null
    // sub-element.
    ASSERT_NE(stored.FindSubItem(RTextRef("LFOs")), nullptr);
    EXPECT_EQ(AttributeText(*stored.FindSubItem(RTextRef("LFOs")), "Enabled"), "0");
    // Put back to true so that the false expected after the load can only come from the stored
    // "Enabled" key.
    plugin.settings.modulatorsEnabled = true;
    plugin.Store(RStorer{0, &stored});
    EXPECT_FALSE(plugin.settings.modulatorsEnabled);
}

// The same edited tree is loaded twice, first flagged as a preset and then without the flag. The
// protected values must survive the first load and change in the second, which shows that the flag
// protects them and not some fault in the tree.
TEST(RAudioPluginSettingsTest, APresetKeepsTheGlobalSettingsBlockSizeParallelizationAndParameterLocks)
{
    RHookedPlugin plugin;
    plugin.settingsOptions = RAudioPlugin::kParallelizationOption;
    plugin.InitializePlugin();
    plugin.settings.maxLFOBlockSize = 128;
    plugin.settings.parallelization = true;
    plugin.mainControllers[3] = 20;
    plugin.paramLock->AddLink()->parameterName = "Band 1 - Gain";
    plugin.paramLock->enabled = true;

    RXmlElement preset("Testsettings");
    // The preset flag sits on the element, not on the storer, so it stays in force for the store
    // and the following load until SetFlags(0) removes it.
    preset.SetFlags(RXmlElement::kFlagPartialStore);
    plugin.Store(RStorer{1, &preset});
    // Stored: the block size and parallelization (a preset store still writes them); not the
    // global settings, and the lock only as far as it is not a preset's business.
    EXPECT_EQ(AttributeText(preset, "MaxLFOBlockSize"), "128");
    EXPECT_EQ(AttributeText(preset, "Parallelization"), "1");
    EXPECT_EQ(AttributeText(preset, "MC4"), "<absent>");

    // Each value written from here on differs from what the plug-in holds, for example 64 against
    // 128 and "Stereo" (mode 4) against mode 0. An equal value could not show whether the key was
    // read or ignored.
    SetAttributeText(preset, "MaxLFOBlockSize", "64");
    SetAttributeText(preset, "Parallelization", "0");
    SetAttributeText(preset, "ChannelMode", "Stereo");
    SetAttributeText(preset, "MC4", "74");
    SetAttributeText(preset, "SampleAccurateEvents", "0");
    RXmlElement* lock = preset.GetOrAddSubItem(RTextRef("ParamLock"));
    SetAttributeText(*lock, "Enabled", "0");
    // Spoils the resolved index while the link keeps its name "Band 1 - Gain". The index expected
    // after the load can therefore only come from a new search by that name.
    plugin.paramLock->GetLink(0)->targetIndex = -1;
    // The store above has already recorded its own calls. Without this, front() would return one
    // of those instead of the first call of the load.
    plugin.calls.clear();
    plugin.Store(RStorer{0, &preset});
    EXPECT_EQ(plugin.settings.maxLFOBlockSize, 128);
    EXPECT_TRUE(plugin.settings.parallelization);
    EXPECT_EQ(plugin.channelMode, 0);
    EXPECT_EQ(plugin.mainControllers[3], 20);
    EXPECT_FALSE(plugin.settings.sampleAccurateEvents);  // not protected
    EXPECT_TRUE(plugin.paramLock->enabled);
    ASSERT_EQ(plugin.paramLock->GetLinkCount(), 1);
    // The lock's target is found again by name in the parameter set the preset left.
    EXPECT_EQ(plugin.paramLock->GetLink(0)->targetIndex, plugin.FindHostParameterIndex(&plugin.gain1));
    EXPECT_EQ(plugin.calls.front(), "clear");

    // The same tree as an instance state loads everything.
    preset.SetFlags(0);
    plugin.Store(RStorer{0, &preset});
    EXPECT_EQ(plugin.settings.maxLFOBlockSize, 64);
    EXPECT_FALSE(plugin.settings.parallelization);
    EXPECT_EQ(plugin.channelMode, 4);
    EXPECT_EQ(plugin.mainControllers[3], 74);
    EXPECT_FALSE(plugin.paramLock->enabled);
}

// Owners have to be handled in two passes because links may be tied to other owners' data, and the
// recorded calls pin down that order for both directions. The second half loads the tree of the
// first with one failing owner.
TEST(RAudioPluginSettingsTest, OwnersAreStoredSettingsFirstThenLinksAndAMalformedElementStopsOnlyItsStep)
{
    RHookedPlugin plugin;
    plugin.InitializePlugin();
    plugin.settings.sampleAccurateEvents = false;
    RXmlElement root("Testsettings");
    plugin.Store(RStorer{1, &root});
    // Multi-parameters 0 and 2 and modulator 1 are missing because they are not in use, and a
    // store resets nothing. Drivers are registered after the multi-parameters' links and before
    // the modulators' links.
    EXPECT_EQ(plugin.calls, (std::vector<std::string>{"settings M1", "settings M3", "settings L0", "links M1",
                                                      "links M3", "drivers", "links L0", "controllers"}));
    RXmlElement* multi = root.FindSubItem(RTextRef("MultiParameters"));
    ASSERT_NE(multi, nullptr);
    // Elements carry the owner's own index in their names, so the gap at 0 and 2 survives in the
    // tree. A load uses it to reset those owners rather than shifting 3 down.
    EXPECT_EQ(multi->GetSubItemCount(), 2);
    EXPECT_NE(multi->FindSubItem(RTextRef("MultiParameter3")), nullptr);
    ASSERT_NE(root.FindSubItem(RTextRef("LFOs")), nullptr);
    EXPECT_NE(root.FindSubItem(RTextRef("LFOs"))->FindSubItem(RTextRef("LFO0")), nullptr);

    // Multi-parameter 1 is malformed: the rest of its step (multi-parameter 3) is neither loaded
    // nor reset, and everything after the step still loads.
    RHookedPlugin other;
    other.InitializePlugin();
    other.throwingMultiParameter = 1;
    other.Store(RStorer{0, &root});
    // An owner without an element is reset in the settings step and again in the links step, hence
    // "reset M0" twice. "reset M2" comes only once, since the exception at 1 ended the first step
    // before reaching it, while the links step runs through all four.
    EXPECT_EQ(other.calls, (std::vector<std::string>{"clear", "reset M0", "settings M1", "settings L0", "reset L1",
                                                     "reset M0", "links M1", "reset M2", "links M3", "drivers",
                                                     "links L0", "reset L1", "controllers"}));
    EXPECT_FALSE(other.settings.sampleAccurateEvents);
}

// Each value is set off its store default, apart from customAmbisonicCount, so that its key is
// written. A second plug-in with the same options then loads the element and must end up with the
// same values.
TEST(RAudioPluginSettingsTest, GlobalKeysFollowTheirOrderAndComeBack)
{
    // Shared by both plug-ins, so that the loading one has the same options and channels as the
    // storing one. The capacity matters for mode 11: with only 2 channels an unhosted plug-in
    // would load mode 0 instead.
    auto configure = [](RTestPlugin& plugin) {
        plugin.settingsOptions = RAudioPlugin::kStoresAGC | RAudioPlugin::kStoresLimiter | RAudioPlugin::kStoresAudition;
        plugin.channelCapacity = 64;
        plugin.channelCount = 4;
    };
    RTestPlugin plugin;
    configure(plugin);
    plugin.channelMode = 11;
    plugin.surroundEnabled[1] = 0;
    plugin.surroundVolumes[3] = 0.5;
    plugin.ambisonicOrderIndex = 2;
    plugin.customAmbisonicCount = 10;  // the store default
    plugin.bypassOn = true;
    plugin.settings.smartBypass = false;
    plugin.settings.maxLFOBlockSizeOffline = 512;
    plugin.settings.randomizerCompensation = false;
    plugin.settings.agc = plugin.settings.limiter = plugin.settings.auditionDifference = true;
    plugin.settings.enableLatencyReporting = plugin.settings.sleepOnSilence = false;
    plugin.oversamplingChoice = 3;
    plugin.offlineOversamplingChoice = 8;
    plugin.hqOversamplingOn = false;
    plugin.mainControllers[3] = 74;
    RXmlElement root("Global");
    plugin.StoreGlobal(RStorer{1, &root});
    EXPECT_EQ(AttributeNames(root),
              (std::vector<std::string>{"ChannelMode", "SurroundChannelsEnable", "AmbisonicsOrder", "Bypass",
                                        "SmartBypass", "MaxLFOBlockSizeOffline", "RandomizerCompensation", "AGC",
                                        "Limiter", "AuditionDifference", "EnableLatencyReporting", "SleepOnSilence",
                                        "Upsampling", "UpsamplingOffline", "HQUpsampling", "MC4"}));
    EXPECT_EQ(AttributeText(root, "ChannelMode"), "Surround");
    // One character per channel of the four in use, in index order: only index 1 was switched off,
    // which gives "1011".
    EXPECT_EQ(AttributeText(root, "SurroundChannelsEnable"), "1011");
    // The factor is stored, not the index of the choice: choice 3 becomes "4" and, on the next
    // line, offline choice 8 becomes "16". The load turns them back into 3 and 8.
    EXPECT_EQ(AttributeText(root, "Upsampling"), "4");
    EXPECT_EQ(AttributeText(root, "UpsamplingOffline"), "16");
    ASSERT_NE(root.FindSubItem(RTextRef("SurroundVolume")), nullptr);
    // Only the volume that differs from 1.0 gets a key. These names count from 0, so "Channel3" is
    // index 3, unlike "MC4", which is index 3 as well.
    EXPECT_EQ(AttributeNames(*root.FindSubItem(RTextRef("SurroundVolume"))), std::vector<std::string>{"Channel3"});

    RTestPlugin other;
    configure(other);
    other.StoreGlobal(RStorer{0, &root});
    EXPECT_EQ(other.channelMode, 11);
    EXPECT_EQ(other.surroundEnabled[1], 0);
    EXPECT_EQ(other.surroundEnabled[2], 1);
    EXPECT_EQ(other.surroundVolumes[3], 0.5);
    EXPECT_EQ(other.ambisonicOrderIndex, 2);
    EXPECT_EQ(other.customAmbisonicCount, 10);  // absent: the store default, not the 4 it had
    EXPECT_TRUE(other.bypassOn);
    EXPECT_FALSE(other.settings.smartBypass);
    EXPECT_EQ(other.settings.maxLFOBlockSizeOffline, 512);
    EXPECT_TRUE(other.settings.agc && other.settings.limiter && other.settings.auditionDifference);
    EXPECT_FALSE(other.settings.enableLatencyReporting || other.settings.sleepOnSilence);
    EXPECT_EQ(other.oversamplingChoice, 3);
    EXPECT_EQ(other.offlineOversamplingChoice, 8);
    EXPECT_FALSE(other.hqOversamplingOn);
    EXPECT_EQ(other.mainControllers[3], 74);
}

TEST(RAudioPluginSettingsTest, ChannelModesByNameWithTheOlderSurroundSwitch)
{
    struct Case
    {
        bool hosted;
        int32_t capacity;
        const char* name;  // null: no "ChannelMode"
        const char* legacy;  // null: no "EnableSurroundProcessing"
        int32_t expected;
    };
    // Without any key the result depends on the place: 0 for a plug-in of its own, 11 for a hosted
    // one. Names match regardless of case, and an unknown one such as "Wide" gives 0. A capacity
    // of 2 turns surround into 0 except when hosted. An older switch of "0" overrides even the
    // name "Surround".
    const Case cases[] = {
        {false, 64, nullptr, nullptr, 0},      {true, 64, nullptr, nullptr, 11},   {false, 64, "Stereo", nullptr, 4},
        {false, 64, "mono + stereo", nullptr, 5}, {false, 64, "Wide", nullptr, 0}, {false, 64, "", nullptr, 0},
        {false, 64, nullptr, "1", 11},         {false, 2, nullptr, "1", 0},        {true, 2, "Surround", nullptr, 11},
        {false, 64, "Surround", "0", 0},       {false, 8, "Ambisonics", nullptr, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name ? c.name : "-") + " / " + (c.legacy ? c.legacy : "-"));
        RTestPlugin plugin;
        plugin.hosted = c.hosted;
        plugin.channelCapacity = c.capacity;
        // No case expects mode 3, so a load that left the mode untouched would fail in every row.
        plugin.channelMode = 3;
        RXmlElement root("Global");
        if (c.name)
            SetAttributeText(root, "ChannelMode", c.name);
        if (c.legacy)
            SetAttributeText(root, "EnableSurroundProcessing", c.legacy);
        plugin.StoreGlobal(RStorer{0, &root});
        EXPECT_EQ(plugin.channelMode, c.expected);
    }

    // Stored: only a mode other than the default of its place; the older key never.
    const std::tuple<bool, int32_t, const char*> stores[] = {
        {false, 0, "<absent>"}, {true, 11, "<absent>"}, {true, 0, "Left + Right"}, {false, 11, "Surround"}};
    // Mode 0 has to be written out when hosted, because an absent key would load there as 11. For
    // the same reason mode 11 is written only when the plug-in is not hosted.
    for (auto [hosted, mode, text] : stores)
    {
        RTestPlugin plugin;
        plugin.hosted = hosted;
        plugin.channelMode = mode;
        plugin.channelCapacity = 2;  // a store leaves even an unusable mode alone
        RXmlElement root("Global");
        plugin.StoreGlobal(RStorer{1, &root});
        EXPECT_EQ(AttributeText(root, "ChannelMode"), text);
        EXPECT_EQ(AttributeText(root, "EnableSurroundProcessing"), "<absent>");
        EXPECT_EQ(plugin.channelMode, mode);
    }
}

TEST(RAudioPluginSettingsTest, SurroundChannelsAndVolumesInBothLayouts)
{
    RTestPlugin plugin;
    plugin.channelCapacity = 64;
    plugin.channelCount = 4;
    // Switched off beforehand and not covered by the two characters of "10". Channel 0 becomes 1
    // and channel 1 becomes 0 from the text, while 2 stays 0 and 3 stays 1, giving {1, 0, 0, 1}.
    plugin.surroundEnabled[2] = 0;
    RXmlElement root("Global");
    SetAttributeText(root, "ChannelMode", "Surround");
    SetAttributeText(root, "SurroundChannelsEnable", "10");
    RXmlElement* volumes = root.GetOrAddSubItem(RTextRef("SurroundVolume"));
    SetAttributeText(*volumes, "Channel3", "0.5");
    plugin.StoreGlobal(RStorer{0, &root});
    EXPECT_EQ((std::vector<int>{plugin.surroundEnabled[0], plugin.surroundEnabled[1], plugin.surroundEnabled[2],
                                plugin.surroundEnabled[3]}),
              (std::vector<int>{1, 0, 0, 1}));  // channels beyond the text keep their state
    EXPECT_EQ(plugin.surroundVolumes[3], 0.5);
    EXPECT_EQ(plugin.surroundVolumes[0], 1.0);

    // The older layout: a sub-element per channel with its "value".
    volumes->RemoveAttribute(RAttributeKey("Channel3"));
    RXmlElement* old = volumes->GetOrAddSubItem(RTextRef("Channel3"));
    SetAttributeText(*old, "value", "0.25");
    plugin.StoreGlobal(RStorer{0, &root});
    EXPECT_EQ(plugin.surroundVolumes[3], 0.25);

    // Without its "value" the element is malformed: the global settings end there, quietly, and
    // the keys after it keep their values.
    old->RemoveAttribute(RAttributeKey("value"));
    // "Bypass" is read after the surround volumes. The element says 1 and the plug-in is set to
    // false, so staying false shows that the load ended before this key, without an exception
    // reaching the caller.
    SetAttributeText(root, "Bypass", "1");
    plugin.bypassOn = false;
    EXPECT_NO_THROW(plugin.StoreGlobal(RStorer{0, &root}));
    EXPECT_FALSE(plugin.bypassOn);
}
