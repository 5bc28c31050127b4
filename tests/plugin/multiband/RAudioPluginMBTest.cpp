/*
 * These tests drive a multiband plug-in whose bands are small gain modules, and check its
 * ownership, parameters, host list, band linking, settings and crossover build. Most build a
 * context, construct the plug-in from it and call InitializePlugin, because the parameters and the
 * host list exist only after that call. From there a test acts as the host would: it writes a
 * parameter and calls ParameterChanged, saves or loads through Store, or sets rate and channel
 * count and calls BuildCrossover. The band count links these paths, since it decides which bands
 * are linked, stored and active in the host list. In an RStorer, a first value of 1 saves into the
 * element and 0 loads from it.
 */
#include "plugin/multiband/RAudioPluginMB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/RLockHolder.h"

using namespace RParameterFlags;

namespace {

// The band module of these tests: a gain with one "Threshold" parameter and a set latency. A
// test may make its store fail or watch it run.
class RGainBand : public RAudioPlugin
{
public:
    // A band or master module, like the catalogue's, has no multi-parameters of its own.
    explicit RGainBand(const RPluginCreationContext* context) : RAudioPlugin(context) { multiParameterCount = 0; }

    // The range and default are set before Setup registers the parameter. The default of -20 lies
    // (-20 + 60) / 60 = 2/3 up the range, which is the normalized value the linking test expects
    // in bands that were never touched.
    void CreateParameters() override
    {
        RAudioPlugin::CreateParameters();
        threshold.GetValue().SetRange(-60.0, 0.0);
        threshold.GetValue().SetDefault(-20.0);
        threshold.Setup(this, "Threshold", "Threshold", "");
    }
    // The crossover cases expect a CrossoverLatency of 0 for the analog type although each band
    // reports 64 here, so the crossover's figure does not include the latency of the bands.
    int32_t GetLatency() override { return 64; }
    // The counter goes up before the hook and the failure, so a store that throws still counts as
    // an attempt. The hook runs on the thread that called Store, before the base class does its
    // part, which lets a test learn that this band has been reached.
    int32_t Store(const RStorer& storer) override
    {
        ++stores;
        if (onStore)
            onStore();
        // Thrown before the base class is called, so a failing band neither writes nor reads its
        // settings.
        if (failStore)
            throw RException("Could not acquire lock.");
        return RAudioPlugin::Store(storer);
    }

    RRealParameterDecibelRamped threshold;
    bool failStore = false;
    int32_t stores = 0;
    std::function<void()> onStore;
};

// Hands out a raw pointer from new, and the caller takes ownership: the multiband base calls it
// for its bands, and the master variant wraps the result in a unique_ptr.
RAudioPlugin* CreateGainBand(const RPluginCreationContext& context)
{
    return new RGainBand(&context);
}

// Each test keeps the result in a local declared before the plug-in. Locals are destroyed in
// reverse order, so the pointer given to the constructor stays valid for the plug-in's whole life.
RPluginCreationContext Context()
{
    RPluginCreationContext context;
    context.pluginName = "Gain";
    return context;
}

class RGainMB : public RMultiBandPlugin
{
public:
    // A mixOptions of 0 means "keep what the base class chose", not "no mix parameters": the host
    // list test passes nothing and still finds Dry/Wet, Input and Output. The options are set in
    // the constructor because InitializePlugin creates the parameters from them later.
    explicit RGainMB(const RPluginCreationContext* context, uint8_t mixOptions = 0)
        : RMultiBandPlugin(context, "Gain", "Dynamics", &CreateGainBand)
    {
        if (mixOptions)
            MixOptions = mixOptions;
    }
    // The cast needs no check because CreateGainBand is the factory given to the base class, so
    // each band is an RGainBand. The index starts at 0, while the names shown to the host start at
    // 1.
    RGainBand& Band(int32_t b) { return static_cast<RGainBand&>(*GetBand(b)); }
};

// A variant with a master stage, as the limiter builds its own.
class RGainMBWithMaster : public RGainMB
{
public:
    using RGainMB::RGainMB;
    // The master is handed over before the base class creates the parameters, so it is already in
    // place when they are built. InitializePlugin leads here, which is why the tests look for the
    // master after that call.
    void CreateParameters() override
    {
        SetMaster(std::unique_ptr<RAudioPlugin>(CreateGainBand(GetCreationContext())));
        RGainMB::CreateParameters();
    }
};

// A name's position in the result is its host index, so comparing two such vectors checks the
// order as well as the names.
std::vector<std::string> HostNames(RAudioPlugin& plugin)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        names.push_back(plugin.GetParameterName(i).ToUTF8String());
    return names;
}

// Returns the first match, or -1 when no entry has the name. A test that passes the result on
// should know the name exists, or assert that the index is not negative as the activity test does.
int32_t HostIndex(RAudioPlugin& plugin, const char* name)
{
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        if (plugin.GetParameterName(i).ToUTF8String() == name)
            return i;
    return -1;
}

// A missing attribute gives "<absent>", not an empty string, so a test can tell a key that was not
// written from one written with empty text.
std::string Attribute(RXmlElement& element, const char* key)
{
    const RAttributeNode* node = element.FindAttribute(RAttributeKey(key));
    return node ? node->GetValue().GetString().ToUTF8String() : std::string("<absent>");
}

void SetAttribute(RXmlElement& element, const char* key, const RString& text)
{
    RVariant value;
    value.SetString(text);
    element.SetAttribute(RAttributeKey(key), value);
}

// Stores the number as an integer variant and not as text. The older on/off switches and the band
// count are given to the loader through this overload.
void SetAttribute(RXmlElement& element, const char* key, int32_t number)
{
    RVariant value;
    value.SetInt32(number);
    element.SetAttribute(RAttributeKey(key), value);
}

}  // namespace

// ---- Bands, pointer list, destruction

TEST(RAudioPluginMBTest, VariantOwnsSixBandsAndListsThemAfterItselfAndTheMaster)
{
    const RPluginCreationContext context = Context();
    {
        // InitializePlugin is not called in this block, so the checks show that the bands, their
        // hosting plug-in and both names are in place once the constructor returns.
        RGainMB plain(&context);
        EXPECT_EQ(plain.GetName().ToUTF8String(), "RGainMB");
        EXPECT_EQ(plain.GetLongName().ToUTF8String(), "RMultiBandGain");
        ASSERT_EQ(plain.GetBandInstanceCount(), 6);
        RPointerArray<RAudioPlugin> list;
        plain.AddToPointerList(list);
        // One entry for the plug-in and six for the bands. Without a master, band b is at b + 1;
        // with one the list grows to eight and band b moves to b + 2.
        ASSERT_EQ(list.GetCount(), 7);
        EXPECT_EQ(list[0], &plain);
        for (int32_t b = 0; b < 6; ++b)
            EXPECT_EQ(list[b + 1], plain.GetBand(b));
        EXPECT_EQ(plain.GetBand(3)->GetHostingPlugin(), &plain);
        list.Clear(true);
    }  // destroyed without InitializePlugin: the six bands go with it (AddressSanitizer checks)

    RGainMBWithMaster withMaster(&context);
    withMaster.InitializePlugin();
    RPointerArray<RAudioPlugin> list;
    withMaster.AddToPointerList(list);
    ASSERT_EQ(list.GetCount(), 8);
    EXPECT_EQ(list[1], withMaster.GetMaster());
    // An index of -1 tells the master from the bands, which carry 0 to 5.
    EXPECT_EQ(withMaster.GetMaster()->bandIndex, -1);
    for (int32_t b = 0; b < 6; ++b)
    {
        EXPECT_EQ(list[b + 2], withMaster.GetBand(b));
        EXPECT_EQ(withMaster.GetBand(b)->bandIndex, b);
    }
    list.Clear(true);
    // Bands beyond the active count are uninitialised with the others.
    EXPECT_EQ(withMaster.BandCount, 3);
    // Band 5 lies beyond the active count of 3, so its empty host list shows that uninitialising
    // does not stop at the active bands. The band objects themselves remain and can still be
    // reached through GetBand.
    withMaster.UninitializePlugin();
    EXPECT_EQ(withMaster.GetBand(5)->GetHostParameterCount(), 0);
    EXPECT_EQ(withMaster.GetHostParameterCount(), 0);
}

// ---- Parameters

TEST(RAudioPluginMBTest, CreatesTheTabledMixAndCrossoverParameters)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context, RAudioPluginMB::kDryWetParameter | RAudioPluginMB::kInputGainParameter |
                             RAudioPluginMB::kOutputGainParameter | RAudioPluginMB::kTempGainParameter);
    // Set before InitializePlugin because the tag is taken over when the parameter is created. The
    // OutputGain row therefore expects a host order key of 1, where the other mix parameters
    // expect 0.
    mb.OutputGainTag = 1;
    mb.InitializePlugin();

    // One expected parameter per row. The tag is compared with hostOrderKey and atOnce with the
    // kDiscrete flag; minimum, maximum and default are in the parameter's own unit, not
    // normalized.
    struct Row
    {
        RRealParameter* parameter;
        const char* storeName;
        const char* name;
        const char* shortName;
        double minimum, maximum, defaultValue;
        int32_t tag;
        bool atOnce;
        const char* defaultText;
    };
    // The default texts also check the units: a transient release of 0.05 on a range of 0 to 1
    // must read "50 ms", so the value is held in seconds, and a level value of 0 reads "silence"
    // instead of a number.
    const Row rows[] = {
        {&mb.DryWetParameter, "DryWet", "Dry/Wet", "", 0, 1, 1, 0, false, "100.0%"},
        {&mb.InputGainParameter, "InputGain", "Input gain", "Input", -24, 24, 0, 0, false, "0.00 dB"},
        {&mb.OutputGainParameter, "OutputGain", "Output gain", "Output", -24, 24, 0, 1, false, "0.00 dB"},
        {&mb.TempGainParameter, "TempGain", "Temporary gain", "", -24, 24, 0, 0, false, "0.00 dB"},
        {&mb.CrossoverLevelSlopeParameter, "CrossoverLevelSlope", "Level crossover slope", "Level slope", 0, 1, 0.5,
         92000, false, "50.0%"},
        {&mb.CrossoverLevelValueParameter, "CrossoverLevelValue", "Level crossover value", "Level", 0, 1, 0, 92000,
         false, "silence"},
        {&mb.CrossoverToneParameter, "CSSlope", "Crossover tone", "Tone", -12, 12, 0, 110000, true, "0.00 dB"},
        {&mb.CrossoverSmoothingParameter, "CSSmoothing", "Crossover smoothing", "Smoothing", 0, 1, 0, 110000, true,
         "0.00%"},
        {&mb.CrossoverTransientReleaseParameter, "CSTransientRelease", "Crossover transient release",
         "Transient release", 0, 1, 0.05, 110000, true, "50 ms"},
        {&mb.CrossoverTransientResolutionParameter, "CSTransientResolution", "Crossover transient resolution",
         "Transient resolution", 0, 0.2, 0.05, 110000, true, "50 ms"},
        {&mb.CrossoverSpectralResolutionParameter, "CSSpectralResolution", "Crossover spectral resolution",
         "Spectral resolution", 0, 1, 0.5, 110000, true, "50.0%"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.storeName);
        RRealParameter& p = *row.parameter;
        EXPECT_EQ(p.GetStoreName().ToUTF8String(), row.storeName);
        EXPECT_EQ(p.GetName().ToUTF8String(), row.name);
        EXPECT_EQ(p.GetShortName().ToUTF8String(), row.shortName);
        EXPECT_EQ(p.GetValue().minimum, row.minimum);
        EXPECT_EQ(p.GetValue().maximum, row.maximum);
        EXPECT_EQ(p.GetValue().defaultValue, row.defaultValue);
        EXPECT_EQ(p.GetParameterValue(), row.defaultValue);
        EXPECT_EQ(p.hostOrderKey, row.tag);
        EXPECT_EQ((p.ParameterFlagsA & kDiscrete) != 0, row.atOnce);
        EXPECT_EQ(p.GetValueText().ToUTF8String(), row.defaultText);
        EXPECT_EQ(p.GetOwner(), &mb);  // listed by the multiband plug-in, never in its stored list
    }
    // The count stays at 0 although the parameters above exist and have this plug-in as owner.
    // Their values are therefore saved by the multiband's own Store and not by the core's
    // parameter list.
    EXPECT_EQ(mb.GetParameterCount(), 0);
    EXPECT_NE(mb.InputGainParameter.GetHelpText().ToUTF8String().find("<name>Input gain</name>"), std::string::npos);

    // The two choices: never stored by the parameter list, texts in index order.
    EXPECT_EQ(mb.CrossoverTypeParameter.GetName().ToUTF8String(), "Crossover type");
    EXPECT_EQ(mb.CrossoverTypeParameter.ParameterFlagsB & kStored, 0);
    EXPECT_EQ(mb.CrossoverTypeParameter.GetValue().count, 14);
    EXPECT_EQ(mb.CrossoverTypeParameter.GetValueText().ToUTF8String(), "Analog");
    EXPECT_EQ(mb.CrossoverAnalogModeParameter.GetValueText().ToUTF8String(), "24dB/oct");
    EXPECT_EQ(mb.CrossoverAnalogModeParameter.hostOrderKey, 110000);

    // Per band: gain (public), panorama (public, bit 7 cleared), mute and bypass (neither).
    for (int32_t b = 0; b < 6; ++b)
    {
        SCOPED_TRACE(b);
        // Names shown to the user count from 1 and store names from 0, so band 0 is "Band gain 1"
        // but is saved as "Gain0". Changing the store names would break loading of saved settings.
        const std::string n = std::to_string(b + 1);
        EXPECT_EQ(mb.BandGainParameters[b]->GetName().ToUTF8String(), "Band gain " + n);
        EXPECT_EQ(mb.BandGainParameters[b]->GetStoreName().ToUTF8String(), "Gain" + std::to_string(b));
        EXPECT_EQ(mb.BandPanParameters[b]->GetName().ToUTF8String(), "Band panorama " + n);
        EXPECT_EQ(mb.BandPanParameters[b]->GetValue().increment, 0.0005);
        EXPECT_EQ(mb.BandMuteParameters[b]->GetStoreName().ToUTF8String(), "Mute" + std::to_string(b));
        EXPECT_EQ(mb.BandBypassParameters[b]->GetName().ToUTF8String(), "Band bypass " + n);
        EXPECT_NE(mb.BandGainParameters[b]->ParameterFlagsA & kPublic, 0);
        // Masking with both bits checks two things in one comparison: the result equals kPublic
        // only if the public bit is set and bit 7 is clear. For mute and bypass the result must be
        // 0, so neither bit may be set.
        EXPECT_EQ(mb.BandPanParameters[b]->ParameterFlagsA & (kPublic | 0x80), kPublic);
        EXPECT_EQ(mb.BandMuteParameters[b]->ParameterFlagsA & (kPublic | 0x80), 0);
        EXPECT_EQ(mb.BandBypassParameters[b]->ParameterFlagsA & (kPublic | 0x80), 0);
    }
    // GetValueTextOf takes a normalized value. The centre is 0.5, so 0.25 lies (0.5 - 0.25) / 0.5
    // = 50% of the way to the left end.
    EXPECT_EQ(mb.BandPanParameters[0]->GetValueTextOf(0.25).ToUTF8String(), "50% left");
    EXPECT_EQ(mb.BandPanParameters[0]->GetValueText().ToUTF8String(), "center");
}

TEST(RAudioPluginMBTest, SplitPointsTakeTheDefaultsOfTheActiveBandCountAndLentTexts)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context);
    mb.InitializePlugin();
    ASSERT_EQ(mb.SplitParameters.size(), 5u);
    // A split holds the base-10 logarithm of its frequency. Three bands need two splits, so the
    // first two get 200 and 2000 Hz while the three unused ones rest at 440 Hz.
    const double expected[5] = {std::log10(200.0), std::log10(2000.0), std::log10(440.0), std::log10(440.0),
                                std::log10(440.0)};
    for (int32_t s = 0; s < 5; ++s)
    {
        SCOPED_TRACE(s);
        RBandLimitParameter& split = *mb.SplitParameters[s];
        EXPECT_EQ(split.GetStoreName().ToUTF8String(), "Limit" + std::to_string(s));
        EXPECT_EQ(split.GetName().ToUTF8String(), "Band limit " + std::to_string(s + 1));
        EXPECT_NEAR(split.GetParameterValue(), expected[s], 1e-12);
        EXPECT_EQ(split.GetValue().increment, 0.00075);
        EXPECT_EQ(split.ParameterFlagsA & (kFineSteps | kPublic), kFineSteps | kPublic);
    }
    RBandLimitParameter& split = *mb.SplitParameters[0];
    EXPECT_EQ(split.GetValueText().ToUTF8String(), "200.0 Hz");
    // The axis runs from log10(20) to log10(20000), a span of 3, so a normalized 1.0 is 20 kHz and
    // 0.0 is 20 Hz.
    EXPECT_EQ(split.GetValueTextOf(1.0).ToUTF8String(), "20.0 kHz");
    // Zero has no finite logarithm, so the parser must land on the lower end of the axis. The next
    // case is an ordinary one: 2 kHz is two decades above 20 Hz, so it parses to 2/3.
    EXPECT_EQ(split.ParseNormalizedValue("0 Hz"), 0.0);
    EXPECT_NEAR(split.ParseNormalizedValue("2 kHz"), (std::log10(2000.0) - std::log10(20.0)) / 3.0, 1e-12);

    // A level crossover lends its decibel form; withdrawing it returns to frequencies.
    split.SetDisplayValue(&mb.SplitDisplayLevel);
    EXPECT_EQ(split.GetValueTextOf(1.0).ToUTF8String(), "0.00 dB");
    EXPECT_EQ(split.GetValueTextOf(0.5).ToUTF8String(), "-12.0 dB");  // the decibels of 0.5 squared
    split.SetDisplayValue(&mb.SplitDisplayPan);
    EXPECT_EQ(split.GetValueTextOf(0.0).ToUTF8String(), "100% left");
    split.SetDisplayValue(nullptr);
    EXPECT_EQ(split.GetValueTextOf(0.0).ToUTF8String(), "20.00 Hz");

    // Six bands: the last row of the table.
    mb.SetBandDefaults(6);
    EXPECT_EQ(mb.BandCount, 6);
    EXPECT_NEAR(mb.SplitParameters[4]->GetParameterValue(), std::log10(8000.0), 1e-12);
    EXPECT_NEAR(mb.SplitParameters[1]->GetParameterValue(), std::log10(300.0), 1e-12);
}

TEST(RAudioPluginMBTest, SecondDryWetRenamesTheFirstAndIsDryInsideAHost)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context, RAudioPluginMB::kDryWetParameter | RAudioPluginMB::kDryWet2Parameter);
    RAudioPlugin host(&context);
    // The host is set before InitializePlugin so that it is known when the parameters get their
    // defaults; inside a host the second parameter must start at 0.
    mb.SetHostingPlugin(&host);
    mb.InitializePlugin();
    EXPECT_EQ(mb.DryWetParameter.GetName().ToUTF8String(), "Wet");
    EXPECT_EQ(mb.DryWet2Parameter.GetName().ToUTF8String(), "Dry");
    EXPECT_EQ(mb.DryWet2Parameter.GetValue().defaultValue, 0.0);
    EXPECT_EQ(HostNames(mb)[0], "Wet");
}

// ---- Host list

TEST(RAudioPluginMBTest, HostListFollowsTheSevenSteps)
{
    const RPluginCreationContext context = Context();
    RGainMBWithMaster mb(&context);
    mb.MasterParameterPrefix = "Saturation";
    mb.multiParameterCount = 0;  // only the multiband's own entries
    mb.InitializePlugin();
    // The list uses a parameter's short name where it has one, so "Input gain" appears as "Input",
    // while "Dry/Wet", whose short name is empty, appears under its full name. These twelve are
    // followed by 6 gains, 5 limits, 6 panoramas, the master's entry and 6 band entries, 36 in
    // all.
    std::vector<std::string> built = {"Dry/Wet", "Input", "Output", "Crossover type", "Crossover analog mode",
                                      "Level slope", "Level", "Tone", "Smoothing", "Transient release",
                                      "Transient resolution", "Spectral resolution"};
    for (int b = 1; b <= 6; ++b)
        built.push_back("Band gain " + std::to_string(b));
    for (int s = 1; s <= 5; ++s)
        built.push_back("Band limit " + std::to_string(s));
    for (int b = 1; b <= 6; ++b)
        built.push_back("Band panorama " + std::to_string(b));
    // Kept apart from the public names because these twelve are expected in the later part of the
    // list, where their order is not fixed.
    std::vector<std::string> switches;
    for (int b = 1; b <= 6; ++b)
    {
        switches.push_back("Band mute " + std::to_string(b));
        switches.push_back("Band bypass " + std::to_string(b));
    }
    // MasterParameterPrefix takes the place of "Band N" in front of the separator, and the
    // master's entry comes before those of the bands.
    built.push_back("Saturation - Threshold");
    for (int b = 1; b <= 6; ++b)
        built.push_back("Band " + std::to_string(b) + " - Threshold");
    // The core moves the public entries to the front (the rest in an order of its own); the mute
    // and bypass pairs are not public, nor are the core's MIDI controller entries that close the
    // list.
    std::vector<std::string> names = HostNames(mb);
    // Guards the iterator arithmetic below: with fewer than 36 names, begin() plus the built size
    // would point past the end. The tail is also copied before names is cut to the public part.
    ASSERT_GE(names.size(), built.size() + switches.size());
    std::vector<std::string> rest(names.begin() + static_cast<std::ptrdiff_t>(built.size()), names.end());
    names.resize(built.size());
    EXPECT_EQ(names, built);
    std::vector<std::string> restSwitches;
    // rfind with a start position of 0 can match only at the front, so it works as a "starts with"
    // test. A public band entry that slipped into this part would be collected too and make the
    // final comparison fail.
    for (const std::string& name : rest)
        if (name.rfind("Band ", 0) == 0)
            restSwitches.push_back(name);
        else
            EXPECT_EQ(name.rfind("MIDI ", 0), 0u) << name;
    // Both sides are sorted so that the comparison checks which switches are there and not the
    // order in which the core lists them.
    std::sort(restSwitches.begin(), restSwitches.end());
    std::sort(switches.begin(), switches.end());
    EXPECT_EQ(restSwitches, switches);
}

TEST(RAudioPluginMBTest, BandEntriesAreActiveUpToTheBandCount)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context);
    mb.InitializePlugin();
    ASSERT_EQ(mb.BandCount, 3);
    // With three bands, entries that belong to a band module, "Band N - ...", are active for N up
    // to 3. The multiband's own parameters stay active even for a band beyond the count, such as
    // "Band gain 4".
    const struct
    {
        const char* name;
        bool active;
    } cases[] = {{"Band 3 - Threshold", true}, {"Band 4 - Threshold", false}, {"Band 6 - Threshold", false},
                 {"Band gain 4", true},        {"Band limit 5", true},        {"Dry/Wet", true},
                 {"Band bypass 6", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int32_t index = HostIndex(mb, c.name);
        ASSERT_GE(index, 0);
        EXPECT_EQ(mb.IsHostParameterActive(index), c.active);
    }
    EXPECT_TRUE(mb.IsHostParameterActive(100000));  // outside the list: no name, no band
}

// ---- Band linking

TEST(RAudioPluginMBTest, LinkCopiesABandChangeToTheOtherActiveBandsOnceEach)
{
    // Four of the six bands are active and the change comes from band index 1, so indices 0, 2 and
    // 3 must follow while 4 and 5 keep their default.
    const RPluginCreationContext context = Context();
    RGainMB mb(&context);
    mb.InitializePlugin();
    mb.SetBandDefaults(4);
    mb.Link = true;
    int32_t refreshes[6] = {};
    struct RCounter : REventReceiver
    {
        int32_t* count;
        void OnRefresh(const RParameterEvent&) { ++*count; }
    } counters[6];
    for (int32_t b = 0; b < 6; ++b)
    {
        counters[b].count = &refreshes[b];
        // Each band has its own counter, so a band that is set twice shows up as a count of 2 even
        // if its final value is right.
        mb.Band(b).threshold.RefreshEvent.Connect(&counters[b], &RCounter::OnRefresh);
    }
    // A host that echoes a linked change back re-enters ParameterChanged: the echo must not link.
    struct REcho : REventReceiver
    {
        RGainMB* mb;
        int32_t index;
        void OnRefresh(const RParameterEvent&) { mb->ParameterChanged(index, 0.1); }
    } echo;
    // The echo reports 0.1 for band index 2 while the outer change is still being passed on. If
    // that nested call were linked as well, the other bands would be refreshed a second time and
    // could end at 0.1 instead of 0.75.
    echo.mb = &mb;
    echo.index = HostIndex(mb, "Band 3 - Threshold");
    mb.Band(2).threshold.RefreshEvent.Connect(&echo, &REcho::OnRefresh);

    const int32_t index = HostIndex(mb, "Band 2 - Threshold");
    // The source band is written first, as a host would do, and ParameterChanged then carries the
    // value to the others. The source's own refresh count must stay at 0, so linking skips the
    // band the change came from.
    mb.Band(1).threshold.SetNormalizedValue(0.75);
    mb.ParameterChanged(index, 0.75);
    for (int32_t b = 0; b < 6; ++b)
    {
        SCOPED_TRACE(b);
        const bool linked = b == 0 || b == 2 || b == 3;
        EXPECT_EQ(refreshes[b], linked ? 1 : 0);
        // Bands below the count hold 0.75, the source among them. The two inactive ones still hold
        // the default of -20 dB, which is 2/3 of the range.
        EXPECT_NEAR(mb.Band(b).threshold.GetNormalizedValue(), b < 4 ? 0.75 : 2.0 / 3.0, 1e-12);
    }
    // The guard must be back at 0 after the outer call and the nested echo, so each entry has to
    // be matched by a release.
    EXPECT_EQ(mb.LinkGuard.load(), 0);

    // Without Link, or from a band beyond the count, nothing moves.
    mb.Link = false;
    // Two changes that must not be linked: one with Link off, and one from "Band 5", which is
    // index 4 and so just outside the four active bands. Band 0 keeps its single refresh from
    // before.
    mb.ParameterChanged(index, 0.2);
    mb.Link = true;
    mb.ParameterChanged(HostIndex(mb, "Band 5 - Threshold"), 0.2);
    EXPECT_EQ(refreshes[0], 1);
}

// ---- Settings

TEST(RAudioPluginMBTest, FreshSaveHoldsTheAlwaysWrittenKeysAndTheActiveBands)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context);
    mb.InitializePlugin();
    RXmlElement root("Settings");
    mb.Store(RStorer{1, &root});
    // These keys are written even though their values are still the defaults. Two split points are
    // written as well, because three bands have two borders.
    EXPECT_EQ(Attribute(root, "CrossoverMode"), "24dB/oct");
    EXPECT_EQ(Attribute(root, "CrossoverType"), "Analog");
    EXPECT_EQ(Attribute(root, "Link"), "0");
    EXPECT_EQ(Attribute(root, "BandCount"), "3");
    EXPECT_NE(Attribute(root, "Limit0"), "<absent>");
    EXPECT_NE(Attribute(root, "Limit1"), "<absent>");
    // Values still at their default are left out of the element, and "Limit2" is missing because
    // three bands do not use a third split. Loading has to cope with such gaps.
    for (const char* absent : {"FilterSideChain", "Limit2", "Gain0", "Pan1", "Mute0", "DryWet", "InputGain",
                               "CrossoverLevelSlope", "MasterEnabled", "CollapsedBandEditor", "DryWet0"})
        EXPECT_EQ(Attribute(root, absent), "<absent>") << absent;
    std::vector<std::string> children;
    for (RXmlElement* child = root.GetFirstChild(); child; child = child->GetNextSibling())
        children.push_back(child->GetName().ToUTF8String());
    // The comparison includes the order of the children: the analyzer comes first, then one
    // element for each active band, and none for bands 3 to 5.
    EXPECT_EQ(children, (std::vector<std::string>{"CrossoverAnalyzer2", "band0", "band1", "band2"}));
}

TEST(RAudioPluginMBTest, EveryKeyRoundTrips)
{
    const RPluginCreationContext context = Context();
    const uint8_t allMix = RAudioPluginMB::kDryWetParameter | RAudioPluginMB::kDryWet2Parameter |
                           RAudioPluginMB::kInputGainParameter | RAudioPluginMB::kOutputGainParameter |
                           RAudioPluginMB::kTempGainParameter;
    RGainMB source(&context, allMix);
    source.InitializePlugin();
    // Called before the values are changed, since it would overwrite the splits. Five bands use
    // four splits, so index 3, set further down, is the last one that is saved.
    source.SetBandDefaults(5);
    source.CrossoverAnalogModeParameter.GetValue().SetIndexRaw(6);
    source.CrossoverTypeParameter.GetValue().SetIndexRaw(9);
    // The flags are flipped instead of being set to true, so each one leaves its default whichever
    // way that is. Link therefore ends as true and MBDryWetAffectsOutputGain as false in the
    // checks below.
    for (bool* flag : {&source.DryWetAffectsInputGain, &source.DryWetAffectsInputPan, &source.FilterSideChain,
                       &source.CollapsedBandEditor, &source.CollapsedMultiBandMeters, &source.Link, &source.DryWet0,
                       &source.DryWet100, &source.DryWet20, &source.DryWet2100, &source.MasterEnabled,
                       &source.MBDryWetAffectsInputGain, &source.MBDryWetAffectsOutputGain})
        *flag = !*flag;
    double v = 0.1;
    // The casts give the braced list a single element type, which the loop needs. Each parameter
    // gets a value of its own, from 0.15 for the first to 0.70 for the last, so a load that mixed
    // up two keys would change the second save.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&source.DryWetParameter),
                              static_cast<RRealParameter*>(&source.DryWet2Parameter),
                              static_cast<RRealParameter*>(&source.InputGainParameter),
                              static_cast<RRealParameter*>(&source.OutputGainParameter),
                              static_cast<RRealParameter*>(&source.TempGainParameter),
                              static_cast<RRealParameter*>(&source.CrossoverLevelSlopeParameter),
                              static_cast<RRealParameter*>(&source.CrossoverLevelValueParameter),
                              static_cast<RRealParameter*>(&source.CrossoverToneParameter),
                              static_cast<RRealParameter*>(&source.CrossoverSmoothingParameter),
                              static_cast<RRealParameter*>(&source.CrossoverTransientReleaseParameter),
                              static_cast<RRealParameter*>(&source.CrossoverTransientResolutionParameter),
                              static_cast<RRealParameter*>(&source.CrossoverSpectralResolutionParameter)})
        p->SetNormalizedValue(v += 0.05);
    for (int32_t b = 0; b < 5; ++b)
    {
        source.BandGainParameters[b]->SetNormalizedValue(0.1 * b + 0.05);
        source.BandPanParameters[b]->SetNormalizedValue(0.9 - 0.1 * b);
        // Mute and bypass alternate in opposite phase: even bands are muted and odd ones bypassed.
        // A load that confused the two switches or shifted the band index would be noticed.
        source.BandMuteParameters[b]->SetState(b % 2 == 0);
        source.BandBypassParameters[b]->SetState(b % 2 == 1);
        source.Band(b).threshold.SetNormalizedValue(0.1 * b);
    }
    source.SplitParameters[3]->SetNormalizedValue(0.9);
    RXmlElement saved("Settings");
    source.Store(RStorer{1, &saved});

    RGainMB target(&context, allMix);
    target.InitializePlugin();
    target.Store(RStorer{0, &saved});
    RXmlElement again("Settings");
    target.Store(RStorer{1, &again});
    // Saving the loaded plug-in again and comparing the elements covers the written keys at once.
    // A key missing from both saves would go unseen here, so the checks below also look at some of
    // the loaded values directly.
    EXPECT_EQ(saved.Compare(again), 0);
    EXPECT_EQ(target.BandCount, 5);
    EXPECT_EQ(target.CrossoverType, 9);
    EXPECT_EQ(target.CrossoverAnalogMode, 6);
    EXPECT_EQ(target.Link, true);
    EXPECT_EQ(target.MBDryWetAffectsOutputGain, false);
    EXPECT_NEAR(target.Band(4).threshold.GetNormalizedValue(), 0.4, 1e-12);
    EXPECT_NEAR(target.SplitParameters[3]->GetNormalizedValue(), 0.9, 1e-12);
    EXPECT_TRUE(target.BandMuteParameters[2]->GetState());
}

TEST(RAudioPluginMBTest, OlderLayoutsAndOutOfRangeValuesLoadAsDocumented)
{
    const RPluginCreationContext context = Context();
    struct Case
    {
        const char* label;
        std::vector<std::pair<const char*, int32_t>> switches;
        const char* type;   // null: no "CrossoverType"
        const char* slope;  // null: no "CrossoverMode"
        int32_t expectedType;
        int32_t expectedSlope;
    };
    // Without a type text the older switches decide, in a fixed order: disabled (7) wins over
    // level (4), and level wins over linear-phase (2), which becomes hybrid (3) when the fixed-Q
    // switch is on too. A type text that is not known gives 0, and a slope that is missing, empty
    // or unknown gives 3.
    const Case cases[] = {
        {"hybrid switches", {{"LinearPhaseCrossover", 1}, {"LinearPhaseCrossoverFixedQ", 1}}, nullptr, nullptr, 3, 3},
        {"linear-phase switch", {{"LinearPhaseCrossover", 1}}, nullptr, nullptr, 2, 3},
        {"disabled beats level", {{"CrossoverDisabled", 1}, {"CrossoverLevel", 1}}, nullptr, nullptr, 7, 3},
        {"level switch", {{"CrossoverLevel", 1}, {"LinearPhaseCrossover", 1}}, nullptr, nullptr, 4, 3},
        {"no switches", {}, nullptr, nullptr, 0, 3},
        {"Serial", {}, "Serial", "48DB/OCT", 10, 4},
        {"analog lp in small letters", {}, "analog lp", "bogus", 1, 3},
        {"no choice", {}, "Crossfade", "", 0, 3},
        {"type text wins over switches", {{"CrossoverDisabled", 1}}, "Hybrid", "120dB/oct", 3, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        RGainMB mb(&context);
        mb.InitializePlugin();
        // Both choices start at values that differ from the expected results, so a right answer
        // must come from the load. A missing slope has to reset 6 to 3, unlike Link further down,
        // which keeps its value when its key is absent.
        mb.CrossoverTypeParameter.GetValue().SetIndexRaw(5);
        mb.CrossoverAnalogModeParameter.GetValue().SetIndexRaw(6);
        RXmlElement element("Settings");
        for (const auto& [key, on] : c.switches)
            SetAttribute(element, key, on);
        if (c.type)
            SetAttribute(element, "CrossoverType", RString(c.type));
        if (c.slope)
            SetAttribute(element, "CrossoverMode", RString(c.slope));
        mb.Store(RStorer{0, &element});
        EXPECT_EQ(mb.CrossoverType, c.expectedType);
        EXPECT_EQ(mb.CrossoverAnalogMode, c.expectedSlope);
    }

    // "Disabled" reads as "Parallel" and is rewritten in the element.
    RGainMB mb(&context);
    mb.InitializePlugin();
    mb.Link = true;
    RXmlElement disabled("Settings");
    SetAttribute(disabled, "CrossoverType", RString("Disabled"));
    mb.Store(RStorer{0, &disabled});
    EXPECT_EQ(mb.CrossoverType, 7);
    EXPECT_EQ(Attribute(disabled, "CrossoverType"), "Parallel");
    EXPECT_TRUE(mb.Link);  // absent: left as it was

    const struct
    {
        int32_t stored;
        int32_t loaded;
    } counts[] = {{9, 6}, {0, 1}, {-3, 1}, {4, 4}};
    for (const auto& c : counts)
    {
        SCOPED_TRACE(c.stored);
        RXmlElement element("Settings");
        SetAttribute(element, "BandCount", c.stored);
        // One band element is enough for the stored count to be used. Without it the element would
        // be taken as a single band's own state and the count would be 1 whatever "BandCount"
        // says.
        element.GetOrAddSubItem("band0");
        // The same plug-in loads all four elements in turn, so each result must depend on the
        // element and not on the count left by the load before. The count is limited to 1 to 6: 9
        // becomes 6, and both 0 and -3 become 1.
        mb.Store(RStorer{0, &element});
        EXPECT_EQ(mb.BandCount, c.loaded);
    }
}

TEST(RAudioPluginMBTest, ElementWithoutBandElementsIsTheFirstBandsOwnState)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context);
    mb.InitializePlugin();
    mb.Band(0).threshold.SetNormalizedValue(0.25);
    RXmlElement single("Settings");
    mb.Band(0).Store(RStorer{1, &single});  // the single-band module's own element
    // The count of 4 has to be ignored: an element without band children describes one band, so
    // the result is 1.
    SetAttribute(single, "BandCount", 4);
    // Moved away from the saved 0.25, so that finding 0.25 after the load proves that the element
    // reached band 0.
    mb.Band(0).threshold.SetNormalizedValue(0.5);
    mb.Store(RStorer{0, &single});
    EXPECT_EQ(mb.BandCount, 1);
    EXPECT_NEAR(mb.Band(0).threshold.GetNormalizedValue(), 0.25, 1e-12);

    // Three band elements load into a plug-in that had five bands: exactly those three.
    RGainMB three(&context);
    three.InitializePlugin();
    RXmlElement saved("Settings");
    three.Store(RStorer{1, &saved});
    mb.SetBandDefaults(5);
    // The counters are cleared right before the load because earlier saves and loads raised them
    // too. Afterwards a count of 1 means the band was loaded once, and 0 means it was left alone.
    for (int32_t b = 0; b < 6; ++b)
        mb.Band(b).stores = 0;
    mb.Store(RStorer{0, &saved});
    EXPECT_EQ(mb.BandCount, 3);
    for (int32_t b = 0; b < 6; ++b)
        EXPECT_EQ(mb.Band(b).stores, b < 3 ? 1 : 0) << b;
}

// ---- A band that cannot be stored

TEST(RAudioPluginMBTest, FailingBandIsRaisedAfterTheOtherBandsAndTheCoreAreSaved)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context);
    mb.InitializePlugin();
    mb.SetBandDefaults(4);
    RXmlElement saved("Settings");
    // A complete save made before the failure is switched on. It serves as the reference for the
    // partial save below and as the input of the load at the end.
    mb.Store(RStorer{1, &saved});

    mb.Band(1).failStore = true;
    RXmlElement root("Settings");
    // The exception must still reach the caller, but not before the remaining bands and the core
    // have been written, so the element is worth inspecting although Store threw.
    EXPECT_THROW(mb.Store(RStorer{1, &root}), RException);
    for (const char* band : {"band2", "band3"})  // behind the failing band, still saved
    {
        RXmlElement* element = root.FindSubItem(band);
        ASSERT_NE(element, nullptr) << band;
        EXPECT_EQ(element->Compare(*saved.FindSubItem(band)), 0) << band;
    }
    EXPECT_EQ(Attribute(root, "Version"), Attribute(saved, "Version"));  // and the core's settings

    // A load goes on with the bands behind a failing one (the band's own load reports it).
    for (int32_t b = 0; b < 6; ++b)
        mb.Band(b).stores = 0;
    // Band 1 still fails here, yet this call is expected to return without throwing, unlike the
    // save. Its counter reads 1 because RGainBand counts the attempt before it throws.
    mb.Store(RStorer{0, &saved});
    for (int32_t b = 0; b < 6; ++b)
        EXPECT_EQ(mb.Band(b).stores, b < 4 ? 1 : 0) << b;
}

TEST(RAudioPluginMBTest, LoadWaitsForABusyBandInsteadOfDroppingIt)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context);
    mb.InitializePlugin();
    mb.Band(1).threshold.SetNormalizedValue(0.25);
    RXmlElement root("Settings");
    mb.Store(RStorer{1, &root});
    // Changed after the save, so a load that skipped the busy band would leave 0.75 behind and
    // fail the last check.
    mb.Band(1).threshold.SetNormalizedValue(0.75);
    {
        std::latch reachedBand0(1);
        // Runs on the loader thread when the load arrives at band 0, which comes before the busy
        // band 1. Waiting for this signal makes sure the lock is not released before the load has
        // started.
        mb.Band(0).onStore = [&] { reachedBand0.count_down(); };
        // Declared outside the inner block so that it can be joined after the lock is gone.
        // Joining while the lock is held would never finish, because the load waits for band 1.
        std::thread loader;
        {
            // Band 1 is processing (its lock is held) while the host restores the state.
            RTest::RLockHolder busy(mb.GetBand(1)->GetProcessingLock());
            loader = std::thread([&] { mb.Store(RStorer{0, &root}); });
            reachedBand0.wait();
        }  // the block ends: the lock is released
        loader.join();
        // The hook refers to the latch by reference, so it is removed before the latch goes out of
        // scope at the end of this block.
        mb.Band(0).onStore = nullptr;
    }
    EXPECT_NEAR(mb.Band(1).threshold.GetNormalizedValue(), 0.25, 1e-12);
}

// ---- Keyword tables

TEST(RAudioPluginMBTest, CrossoverKeywordTablesBuildTheirChainsAndFindTextsInAnyCase)
{
    const auto& slopes = RAudioPluginMB::GetCrossoverSlopeKeywords();
    EXPECT_EQ(slopes.GetPrefixLength(), 1);
    // These arrays fix the layout the table builds for itself, not just its answers. A change to
    // how the table is built fails here even if Find still returns the right indices.
    const int32_t slots[8] = {1, 6, 5, 3, 2, 4, 7, 0};
    const int32_t chain[8] = {8, 8, 8, 8, 6, 8, 1, 0};
    for (int32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(slopes.GetSlot(i), slots[i]) << i;
        EXPECT_EQ(slopes.GetChain(i), chain[i]) << i;
    }
    const auto& types = RAudioPluginMB::GetCrossoverTypeKeywords();
    EXPECT_EQ(types.GetPrefixLength(), 1);
    for (int32_t i = 0; i < 14; ++i)
        EXPECT_EQ(types.Find(RString(RAudioPluginMB::kCrossoverTypeNames[i])), i);
    // The slope names are looked up through an RTextRef and the type names through an RString, so
    // both forms of text are covered. The result is the index in the name array, which is also the
    // parameter's index.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(slopes.Find(RTextRef(RAudioPluginMB::kCrossoverSlopeNames[i])), i);
    EXPECT_EQ(slopes.Find(RString("24DB/OCT")), 3);
    EXPECT_EQ(types.Find(RString("analog lp")), 1);
    // A match needs the whole text: one extra character behind "24dB/oct" gives -1, and so does an
    // empty text. The loader relies on such misses to fall back to its defaults.
    EXPECT_EQ(slopes.Find(RString("24dB/octX")), -1);
    EXPECT_EQ(slopes.Find(RString("")), -1);
}

// ---- Crossover build

TEST(RAudioPluginMBTest, CrossoverBuildChoosesTheEngineLatencyStatesAndSplitTexts)
{
    const RPluginCreationContext context = Context();
    // The type asked for and the type built can differ, so both are listed. Analog LP at slope 1
    // builds the plain analog type, and type 12 builds 10. A single band keeps its type but has no
    // latency, as there is nothing to split.
    struct Case
    {
        const char* label;
        int32_t type, slope, bands;
        double rate;
        int32_t effective, latency;
        const char* splitText;  // split 0: 200 Hz, 1000 Hz with two bands; "" not checked
    };
    const Case cases[] = {
        {"one band", 2, 3, 1, 48000, 2, 0, "200.0 Hz"},
        {"analog", 0, 3, 3, 48000, 0, 0, "200.0 Hz"},
        {"analog LP at 6 dB/oct is analog", 1, 1, 3, 48000, 0, 0, "200.0 Hz"},
        {"analog LP 24 dB/oct", 1, 3, 3, 48000, 1, 3072, "200.0 Hz"},
        {"analog LP 72 dB/oct", 1, 5, 2, 48000, 1, 6144, "1000 Hz"},
        {"analog LP 120 dB/oct", 1, 7, 2, 48000, 1, 12288, "1000 Hz"},
        {"linear-phase 44.1 kHz", 2, 3, 3, 44100, 2, 3072, "200.0 Hz"},
        {"hybrid 96 kHz", 3, 3, 3, 96000, 3, 6144, "200.0 Hz"},
        {"level", 4, 3, 3, 48000, 4, 0, "-19.1 dB"},  // 40 log10(1/3): a third up the axis
        {"panorama", 5, 3, 3, 48000, 5, 0, ""},
        {"mid/side", 6, 3, 3, 48000, 6, 0, ""},
        {"parallel", 7, 3, 3, 48000, 7, 0, ""},
        {"spectrum", 8, 3, 3, 48000, 8, 2048, "-19.1 dB"},
        {"reserved builds serial", 12, 3, 3, 48000, 10, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        RGainMB mb(&context);
        mb.InitializePlugin();
        mb.SetBandDefaults(c.bands);
        // Rate and channel count are set by hand, and before the build, because BuildCrossover
        // depends on them: the stride of 2 gives two channel states, and the rate takes part in
        // the latency.
        mb.internalSampleRate = c.rate;
        mb.channelStride = 2;
        mb.CrossoverAnalogModeParameter.GetValue().SetIndexRaw(c.slope);
        mb.BuildCrossover(c.type, true);
        EXPECT_EQ(mb.BuiltCrossoverType, c.effective);
        EXPECT_EQ(mb.CrossoverLatency, c.latency);
        // Every engine keeps its storage whatever the type and band count, so a build on the
        // audio thread never creates or frees one: a state per channel, six histories each, a
        // splitter per input bus.
        EXPECT_EQ(mb.CrossoverStates.size(), 2u);
        ASSERT_EQ(mb.LinearPhaseStates.size(), 2u);
        EXPECT_EQ(mb.LinearPhaseStates[0].size(), 6u);
        EXPECT_EQ(mb.SpectralSplitters.size(), 1u);
        if (*c.splitText) {
            EXPECT_EQ(mb.SplitParameters[0]->GetValueText().ToUTF8String(), c.splitText);
        }
        if (c.bands == 1)
            EXPECT_EQ(mb.GetBand(0)->bandMask, -1);
        else
            EXPECT_EQ(mb.GetBand(1)->bandMask, static_cast<int32_t>(~0u << 6 | 2u));
    }
}

TEST(RAudioPluginMBTest, CrossoverRebuildKeepsFilterMemoryUnlessResetOrTheBandCountChanges)
{
    const RPluginCreationContext context = Context();
    RGainMB mb(&context);
    mb.InitializePlugin();
    mb.internalSampleRate = 48000;
    mb.channelStride = 2;
    mb.BuildCrossover(0, true);
    // A reference to the object behind the pointer, kept across the rebuilds. Comparing its
    // address later shows that a rebuild goes on using the same state instead of replacing it.
    RCrossoverState& state = *mb.CrossoverStates[0];
    std::vector<float> in(64, 0.0f), out(64);
    in[0] = 1.0f;
    // The bands are processed in ascending order with a single impulse as input. The state takes
    // its band count from this processing, so 3 means it holds filter memory and 0 means it has
    // been cleared.
    for (int32_t band = 0; band < 3; ++band)
        RCrossover::ProcessBand(mb.Crossover, state, band, in.data(), out.data(), 64);
    ASSERT_EQ(state.GetBandCount(), 3);
    mb.SplitParameters[0]->GetValue().SetValue(std::log10(300.0));
    // The second argument asks for a reset. With false, moving a split from 200 to 300 Hz keeps
    // the filter memory; the same build with true empties it.
    mb.BuildCrossover(0, false);
    EXPECT_EQ(mb.CrossoverStates[0].get(), &state);
    EXPECT_EQ(state.GetBandCount(), 3);  // kept: no reset, same count
    mb.BuildCrossover(0, true);
    EXPECT_EQ(state.GetBandCount(), 0);  // cleared

    // Level: the default slope 1.35 puts the edges 6 / 1.35 = 4.44 dB around each threshold; a
    // split at the top of the axis is a 0 dB threshold.
    mb.SplitParameters[1]->GetValue().SetValue(std::log10(20000.0));
    mb.BuildCrossover(4, true);
    EXPECT_NEAR(mb.LevelSplitter.upperEdges[1], 6.0 / 1.35, 1e-9);
    EXPECT_NEAR(mb.LevelSplitter.lowerEdges[1], -6.0 / 1.35, 1e-9);
}
