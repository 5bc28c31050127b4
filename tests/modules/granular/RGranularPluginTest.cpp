// The granular module: its parameter set, its stored voice pitch sequencers and transformation
// curves, its set-up duties, the catalogue rows and a chain that runs it without allocating.

#include "modules/granular/RGranularPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/RVariant.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"
#include "../RConstructionFailures.h"
#include "RGranularTestTools.h"

using namespace RGranularTest;
using RModuleTest::SavedBytes;

namespace {

// The store names come back in list order, repeats included, so comparing the result with an
// expected list checks the order and the number of parameters as well as their presence.
std::vector<std::string> Keys(RAudioPlugin& module)
{
    std::vector<std::string> keys;
    for (int32_t i = 0; i < module.GetParameterCount(); ++i)
        keys.push_back(module.GetParameter(i)->GetStoreName().ToUTF8String());
    return keys;
}

// The first match wins, which matters for "VoiceTab": that key repeats in every voice, so a search
// for it would stop at voice 0. An unknown key gives null, and a dynamic_cast of null stays null,
// so a caller's single check after the cast covers both a missing parameter and one of the wrong
// type.
RParameter* Find(RAudioPlugin& module, const std::string& key)
{
    for (int32_t i = 0; i < module.GetParameterCount(); ++i)
        if (module.GetParameter(i)->GetStoreName().ToUTF8String() == key)
            return module.GetParameter(i);
    return nullptr;
}

// The reference list for one voice. A parameter that is added, moved or renamed in the module has
// to change here at the same position. With a side chain and no output channel a voice has 6 + 1 +
// 12 + 1 = 20 keys.
std::vector<std::string> VoiceKeys(int32_t v, bool sideChain, bool outputChannel)
{
    const std::string i = std::to_string(v);
    std::vector<std::string> keys = {"VoiceTab", "Enable" + i, "Freeze" + i, "Gain" + i, "Delay" + i, "GrainCount" + i};
    // Voice 0 stores its side-chain share under the bare key, while voices 1 to 3 append their
    // number: "SideChain", "SideChain1", "SideChain2", "SideChain3".
    if (sideChain)
        keys.push_back(v == 0 ? "SideChain" : "SideChain" + i);
    for (const char* base : {"Pitch", "PitchRandom", "PitchMode", "SequencerCount", "SequencerGrainsPerItem", "Pan",
                             "PanRandom", "Copies", "CopyMaxDelay", "CopyDelayRand", "GainMin", "GainRandom"})
        keys.push_back(base + i);
    if (outputChannel)
        keys.push_back("OutputChannel" + i);
    keys.push_back("Transformation" + i);
    return keys;
}

// The module's own five keys come first, then the four voices, then the five sync keys. With a
// side chain and no output channel that makes 5 + 4 * 20 + 5 = 90 keys; without the side chain 86,
// and with the output channel 94.
std::vector<std::string> ExpectedKeys(bool sideChain, bool outputChannel)
{
    std::vector<std::string> keys = {"DryWet", "CrossFade", "GrainSize", "GrainSizeRandom", "RandomEveryTime"};
    for (int32_t v = 0; v < 4; ++v)
    {
        const std::vector<std::string> voice = VoiceKeys(v, sideChain, outputChannel);
        keys.insert(keys.end(), voice.begin(), voice.end());
    }
    keys.insert(keys.end(), {"sync", "synclength__", "synctype", "syncmodify", "synccount"});
    return keys;
}

// The name travels in the creation context and is there before InitializePlugin runs, which is
// where the tests expect the parameter set to depend on it. The cast relies on Create returning a
// RGranularPlugin, and the caller owns the result.
std::unique_ptr<RGranularPlugin> MakeNamed(const char* name)
{
    RPluginCreationContext context;
    context.pluginName = RString(name);
    std::unique_ptr<RGranularPlugin> module(static_cast<RGranularPlugin*>(RGranularPlugin::Create(context)));
    module->InitializePlugin();
    return module;
}

// Blocks through a module's block path: a 220 Hz tone on the left, a 330 Hz one on the right and
// noise from `generator` on the side chain, the reset first as the block loop runs it.
class RToneBlocks {
public:
    // The module and the generator are held by reference, so both must outlive this object. The
    // buffers get their length once here, so Play itself resizes nothing and can run while a test
    // counts allocations.
    RToneBlocks(RGranularPlugin& module, int32_t length, std::mt19937& generator)
        : outLeft(size_t(length)),
          outRight(size_t(length)),
          module(module),
          generator(generator),
          left(size_t(length)),
          right(size_t(length)),
          side(size_t(length))
    {
    }
    // Plays one block of the constructor's length. The generator is shared with the caller, so a
    // test that also draws parameter values from it gets a sequence that depends on the order of
    // its own draws and the calls to Play.
    void Play()
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const int32_t length = static_cast<int32_t>(left.size());
        for (int32_t i = 0; i < length; ++i) {
            // Time runs on from the frames already played, so the tones keep their phase across
            // block borders and put no clicks into the input.
            const double t = static_cast<double>(frame + i) / kRate;
            left[size_t(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t));
            right[size_t(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * t));
            // A draw in 0 to 1 becomes noise between -0.1 and 0.1, centred on zero.
            side[size_t(i)] = static_cast<float>(0.2 * unit(generator) - 0.1);
        }
        frame += length;
        float* in[4] = {left.data(), right.data(), side.data(), side.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        // Parameters flagged kResetsOwner, such as the grain size and freeze, ask for a reset when
        // they change. Handling it before the block means that the block already runs with the new
        // settings.
        if (module.ConsumeResetPending())
            module.ProcessReset();
        module.ProcessBasicPlugin(in, out, length);
    }

    // Only the latest block is kept: the next Play overwrites these, so a test must read them
    // before calling it again. References to the vectors stay valid because they are not
    // reassigned.
    std::vector<float> outLeft, outRight;

private:
    RGranularPlugin& module;
    std::mt19937& generator;
    std::vector<float> left, right, side;
    int64_t frame = 0;
};

}  // namespace

// The fresh module's keys and defaults are checked first, because the text cases further down
// write new values into the same parameters and do not restore them.
TEST(RGranularPluginTest, ParametersComeInListOrderWithTheirTextsDefaultsAndTags)
{
    auto module = MakeGranular();
    EXPECT_EQ(Keys(*module), ExpectedKeys(true, false));
    EXPECT_FALSE(module->MultiOutput);

    for (int32_t v = 0; v < 4; ++v)
    {
        SCOPED_TRACE(v);
        const RGranularVoiceParameters& p = module->Voices[v];
        EXPECT_EQ(p.Enable.GetState(), v == 0);
        EXPECT_EQ(p.Transformation.GetValue().FormatValue().ToUTF8String(), "Disabled");
        EXPECT_EQ(p.PitchMode.GetValue().FormatValue().ToUTF8String(), "Any pitch (no sequencer)");
        EXPECT_EQ(p.GainMin.versionStamp, 141400);
        EXPECT_EQ(p.Freeze.versionStamp, 71);
        EXPECT_EQ(p.Pitch.versionStamp, 0);
        EXPECT_EQ(p.Gain.GetShortName().ToUTF8String(), "Output");
        EXPECT_EQ(p.Transformation.GetValue().GetValueCount(), 18);
        for (int32_t k = 0; k < 4; ++k)
        {
            // The bindings form one flat list, four per voice: voice index 2 with curve index 3
            // sits at 2 * 4 + 3 = 11. Only the first four of a voice's sixteen curves are bound,
            // hence 16 entries in all, and their names count from 1.
            const RAssignableEnvelope& binding = module->AssignableTransforms[v * 4 + k];
            EXPECT_EQ(binding.Name.ToUTF8String(),
                      "Voice " + std::to_string(v + 1) + " transformation " + std::to_string(k + 1));
            EXPECT_EQ(binding.Envelope, &module->Transforms[v][k]);
            EXPECT_EQ(binding.VersionStamp, 61);
            // Listed by the module in the order of attachment.
            ASSERT_EQ(module->GetAssignableEnvelopeCount(), 16);
            EXPECT_EQ(module->GetAssignableEnvelope(v * 4 + k), &binding);
        }
    }
    EXPECT_EQ(module->RandomEveryTime.versionStamp, 141200);
    // Which parameters ask for a reset when they change.
    EXPECT_FALSE(module->DryWet.ParameterFlagsA & RParameterFlags::kResetsOwner);
    EXPECT_TRUE(module->CrossFade.ParameterFlagsA & RParameterFlags::kResetsOwner);
    EXPECT_TRUE(module->GrainSize.ParameterFlagsA & RParameterFlags::kResetsOwner);
    EXPECT_TRUE(module->Voices[0].Freeze.ParameterFlagsA & RParameterFlags::kResetsOwner);
    EXPECT_FALSE(module->Voices[0].Pitch.ParameterFlagsA & RParameterFlags::kResetsOwner);
    EXPECT_EQ(module->TempoSync.length.GetValue().FormatValue().ToUTF8String(), "1 / 8");
    EXPECT_EQ(module->TempoSync.length.GetValue().GetChoiceText(14).ToUTF8String(), "1 / 256");

    struct TextCase
    {
        const char* key;
        double value;
        const char* text;
    };
    // The number of decimals depends on the parameter and on the size of the value: the wet share
    // shows 50.0% but 0.50%, a delay 12 ms but 0.50 ms. The gain's text is that of the squared
    // value: 0.5 squared is 0.25, which is about -12.0 dB, and zero has no level in dB, so it
    // reads as a word.
    const TextCase cases[] = {
        {"Pan0", -0.25, "25% left"},  {"Pan0", 0.0, "center"},        {"Pitch0", 12.0, "+12.00"},
        {"Copies0", 2.5, "2.50"},     {"GainRandom0", -3.0, "-3.00 dB"}, {"CrossFade", 0.25, "25%"},
        {"DryWet", 0.5, "50.0%"},     {"DryWet", 0.005, "0.50%"},     {"Delay0", 0.0123, "12 ms"},
        {"Delay0", 0.0005, "0.50 ms"}, {"Delay0", 0.0, "0 ms"},        {"Gain0", 1.0, "0.00 dB"},
        {"Gain0", 0.5, "-12.0 dB"},   {"Gain0", 0.0, "silence"},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        auto* parameter = dynamic_cast<RRealParameter*>(Find(*module, c.key));
        ASSERT_NE(parameter, nullptr);
        // The value is written straight into the parameter's value object, so the case exercises
        // the formatting alone and involves no processing.
        parameter->GetValue().SetValue(c.value);
        EXPECT_EQ(parameter->GetValueText().ToUTF8String(), c.text);
    }
    // The cross-fade's text of a control position, the grain size's square-law position, typed dB.
    EXPECT_EQ(module->CrossFade.GetValueTextOf(0.254).ToUTF8String(), "25%");
    // Under the square law the middle of the control lies a quarter of the way up the range (0.5 *
    // 0.5 = 0.25), which leaves more of the travel for short grains.
    EXPECT_NEAR(module->GrainSize.GetValue().Denormalize(0.5), 2.50075, 1e-12);
    // Typed text goes the opposite way to the formatting: -6 dB is a factor of about 0.501, and
    // since the gain is applied squared, the stored value is its square root, about 0.708.
    ASSERT_TRUE(module->Voices[0].Gain.GetValue().ParseValue(RString("-6")));
    EXPECT_NEAR(module->Voices[0].Gain.GetParameterValue(), std::sqrt(std::pow(10.0, -6.0 / 20.0)), 1e-12);

    // Host moves of the discrete kinds apply at once, of the real ones sample-accurately, except
    // the copies' delay spread.
    EXPECT_TRUE(module->Voices[0].CopyMaxDelay.IsImmediate());
    EXPECT_FALSE(module->Voices[0].Delay.IsImmediate());
    EXPECT_FALSE(module->DryWet.IsImmediate());
    EXPECT_TRUE(module->Voices[0].Freeze.IsImmediate());
}

// The comparison takes the whole name and minds the case: a longer name and one in lower case both
// keep the side chain. Where it is off, the voices' side-chain parameters are absent from the
// list, not merely inactive, which is why the keys are compared too.
TEST(RGranularPluginTest, OnlyADrumMachineNamedExactlySoTurnsTheSideChainOff)
{
    const struct
    {
        const char* name;
        bool sideChain;
    } cases[] = {{"RDrumMachine", false}, {"RDrumMachineX", true}, {"rdrummachine", true}, {"", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto module = MakeNamed(c.name);
        EXPECT_EQ(module->SideChainEnabled, c.sideChain);
        EXPECT_EQ(Keys(*module), ExpectedKeys(c.sideChain, false));
    }
}

// Routing is offered in both rounds, so only the owner's channel count decides. The owner and the
// offer are set before InitializePlugin, because the parameter list is checked right after that
// call. With four owner channels the parameter's maximum is 4.
TEST(RGranularPluginTest, OutputChannelExistsOnlyWithRoutingAndAnOwnerOfSeveralChannels)
{
    for (int32_t ownerChannels : {1, 4})
    {
        SCOPED_TRACE(ownerChannels);
        RGranularPlugin owner;
        owner.channelCount = ownerChannels;
        RGranularPlugin module;
        module.SetHostingPlugin(&owner);
        module.voiceRoutingOffered = true;
        module.InitializePlugin();
        EXPECT_EQ(module.MultiOutput, ownerChannels > 1);
        EXPECT_EQ(Keys(module), ExpectedKeys(true, ownerChannels > 1));
        if (ownerChannels > 1) {
            EXPECT_EQ(module.Voices[3].OutputChannel.GetValue().maximum, 4);
        }
        // The link is cut while both objects are alive. The module is declared last and so is
        // destroyed first, and by then it no longer refers to an owner.
        module.SetHostingPlugin(nullptr);
    }
}

// The factories return plain pointers that the caller owns, hence the unique_ptr around each
// result. The casts then prove which class the catalogue's row really builds.
TEST(RGranularPluginTest, TheCatalogueBuildsTheModuleAndItsSixBandVariant)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* single = list.FindModule("Granular");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->OutputCount, -1);
    std::unique_ptr<RAudioPlugin> plugin(single->Factory(RPluginCreationContext()));
    auto* granular = dynamic_cast<RGranularPlugin*>(plugin.get());
    ASSERT_NE(granular, nullptr);
    EXPECT_TRUE(granular->basicModule);
    EXPECT_EQ(granular->GetInputBusCount(), 2);
    EXPECT_EQ(granular->GetCategory().ToUTF8String(), "Time");

    const RModuleCatalogueEntry* multi = list.FindModule("GranulMB");
    ASSERT_NE(multi, nullptr);
    std::unique_ptr<RAudioPlugin> created(multi->Factory(RPluginCreationContext()));
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(created.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName().ToUTF8String(), "RGranularMB");
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandGranular");
    EXPECT_EQ(wrapper->modulatorCount, 4);
    EXPECT_EQ(wrapper->multiParameterCount, 64);
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    wrapper->InitializePlugin();
    // The multiband dry/wet scales input and output gain: stored only when turned off.
    const auto storedKey = [&](const char* key) {
        // A new element for every call, so an attribute written by an earlier save cannot make a
        // later answer true. The 1 in the storer means saving; 0, used further down, means
        // loading.
        RXmlElement settings("Settings");
        wrapper->Store(RStorer{1, &settings});
        return settings.FindAttribute(RAttributeKey(key)) != nullptr;
    };
    EXPECT_FALSE(storedKey("MBDryWetAffectsInputGain"));
    EXPECT_FALSE(storedKey("MBDryWetAffectsOutputGain"));
    // Turning one flag off must make its key appear in the next save, which shows that the missing
    // key above came from the default value and not from a misspelt name.
    wrapper->MBDryWetAffectsInputGain = false;
    EXPECT_TRUE(storedKey("MBDryWetAffectsInputGain"));
    for (int32_t b = 0; b < 6; ++b)
    {
        SCOPED_TRACE(b);
        auto* band = dynamic_cast<RGranularPlugin*>(wrapper->GetBand(b));
        ASSERT_NE(band, nullptr);
        EXPECT_FALSE(band->MultiOutput);
        EXPECT_EQ(Keys(*band), ExpectedKeys(true, false));
        // Voices 3 and 4 of a band carry the band's version tag, the level pair keeps its own.
        for (int32_t v = 0; v < 4; ++v)
        {
            // Voices are counted from 0 here, so voices 3 and 4 are indices 2 and 3. The band's
            // tag replaces both the plain 0 and the 71 of Freeze, but leaves GainMin's stamp as it
            // is in all four voices.
            const int32_t tag = v >= 2 ? 90000 : 0;
            EXPECT_EQ(band->Voices[v].Pitch.versionStamp, tag);
            EXPECT_EQ(band->Voices[v].Enable.versionStamp, tag);
            EXPECT_EQ(band->Voices[v].Freeze.versionStamp, v >= 2 ? 90000 : 71);
            EXPECT_EQ(band->Voices[v].GainMin.versionStamp, 141400);
            EXPECT_EQ(band->AssignableTransforms[v * 4].VersionStamp, v >= 2 ? 90000 : 61);
        }
    }
}

// Edits go to three kinds of data: parameters the engine copies into the sequencer record, steps
// written directly into the record, and a curve outside the first four. Each must survive the trip
// through the element tree.
TEST(RGranularPluginTest, SavingLoadingAndSavingAgainGivesTheSameBytesWithEveryVoicePitchElement)
{
    auto module = MakeGranular();
    // The engine copies the voice's parameters into the record at every set-up and block.
    EditInt(module->Voices[1].SequencerCount, 5);
    EditInt(module->Voices[1].SequencerGrainsPerItem, 7);
    EditChoice(module->Voices[1].PitchMode, 6);
    // Without this update the record of voice 1 could still hold its old count, grains and mode
    // when it is saved, since the edits above only touch the parameters.
    Update(*module);
    // Bit 48 is the highest bit that loading keeps, so this value checks the upper end of the step
    // mask together with low bits, and would be cut short by 32-bit storage.
    module->PitchSequencers[2].SetStepBits(3, (int64_t{1} << 48) | 5);
    module->Transforms[3][9].ResetToLine(0.25, 0.75);
    Edit(*module, module->Voices[2].Pitch, -7.5);

    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    for (int32_t v = 0; v < 4; ++v)
    {
        RXmlElement* pitch = root.FindSubItem(RTextRef(("VoicePitch" + std::to_string(v)).c_str()));
        ASSERT_NE(pitch, nullptr) << v;
        EXPECT_EQ(pitch->FindAttribute(RAttributeKey("Step0"))->GetValue().GetInt64(),
                  v == 2 ? int64_t{281543712968705} : int64_t{281543712968705});
        for (int32_t k = 0; k < 16; ++k)
            EXPECT_NE(pitch->FindSubItem(RTextRef(("Transform" + std::to_string(k)).c_str())), nullptr);
    }
    RXmlElement* second = root.FindSubItem(RTextRef("VoicePitch1"));
    // The mode is stored as its text, not as a number, so renaming a choice changes what saved
    // states mean. The text here belongs to index 6, the choice made above.
    EXPECT_EQ(second->FindAttribute(RAttributeKey("RandomMode"))->GetValue().GetString().ToUTF8String(),
              "Highest (unlimited)");

    auto other = MakeGranular();
    other->StoreLock(RStorer{0, &root});
    EXPECT_EQ(other->PitchSequencers[1].Count, 5);
    EXPECT_EQ(other->PitchSequencers[1].GrainsPerInc, 7);
    EXPECT_EQ(other->PitchSequencers[1].RandomMode, 6);
    EXPECT_EQ(other->PitchSequencers[2].GetStepBits(3), (int64_t{1} << 48) | 5);
    EXPECT_DOUBLE_EQ(other->Voices[2].Pitch.GetParameterValue(), -7.5);
    // Comparing whole saves covers what the checks above leave out, such as the edited curve 9 of
    // voice 3: a field lost in loading would give different bytes here.
    EXPECT_EQ(SavedBytes(*other), SavedBytes(*module));
}

TEST(RGranularPluginTest, LoadingHoldsCountsInRangeReadsModeTextsAndIgnoresHighStepBits)
{
    struct Case
    {
        const char* count;
        const char* grains;
        const char* mode;
        int64_t step0;
        int32_t wantCount, wantGrains, wantMode;
        int64_t wantStep0;
    };
    // The first row is in range, and its mode text matches although its case differs. In the
    // second, counts of 0 rise to 1 and the step value -1, with all 64 bits set, keeps only its
    // low 49. In the third, 99 falls to 16 and 1000 to 64, and a step with nothing but bit 49
    // becomes 0. A text that names no mode ends at mode 1.
    const Case cases[] = {
        {"4", "3", "highest (UNLIMITED)", 7, 4, 3, 6, 7},
        {"0", "0", "", -1, 1, 1, 1, (int64_t{1} << 49) - 1},
        {"99", "1000", "No such mode", int64_t{1} << 49, 16, 64, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        RXmlElement element("VoicePitch0");
        RVariant value;
        // The counts are put in as strings, so loading also has to convert them to numbers before
        // it limits them.
        value.SetString(RString(c.count));
        element.SetAttribute(RAttributeKey("Count"), value);
        value.SetString(RString(c.grains));
        element.SetAttribute(RAttributeKey("GrainsPerInc"), value);
        value.SetString(RString(c.mode));
        element.SetAttribute(RAttributeKey("RandomMode"), value);
        value.SetInt64(c.step0);
        element.SetAttribute(RAttributeKey("Step0"), value);
        RVoicePitchSequencer sequencer;
        sequencer.Store(RStorer{0, &element});
        EXPECT_EQ(sequencer.Count, c.wantCount);
        EXPECT_EQ(sequencer.GrainsPerInc, c.wantGrains);
        EXPECT_EQ(sequencer.RandomMode, c.wantMode);
        EXPECT_EQ(sequencer.GetStepBits(0), c.wantStep0);
        EXPECT_EQ(sequencer.GetStepBits(1), 0);  // absent: cleared
    }
}

TEST(RGranularPluginTest, AStateWithoutVoicePitchElementsClearsTheStepsKeepsTheCountsAndGainsEmptyElements)
{
    // Values set apart from the limits, so that a load that kept them can be told from one that
    // replaced them. Missing counts and mode keep what the record held, whereas missing steps are
    // cleared.
    RVoicePitchSequencer sequencer;
    sequencer.Count = 3;
    sequencer.GrainsPerInc = 9;
    sequencer.RandomMode = 5;
    RXmlElement empty("VoicePitch0");
    sequencer.Store(RStorer{0, &empty});
    EXPECT_EQ(sequencer.Count, 3);
    EXPECT_EQ(sequencer.GrainsPerInc, 9);
    EXPECT_EQ(sequencer.RandomMode, 5);

    auto module = MakeGranular();
    RXmlElement root("State");
    // This load also writes: it adds the missing voice elements, each with its sixteen curve
    // elements, to the tree it reads from. A caller that needs its tree unchanged must pass a
    // copy.
    module->StoreLock(RStorer{0, &root});
    for (int32_t v = 0; v < 4; ++v)
    {
        for (int32_t k = 0; k < 16; ++k)
            EXPECT_EQ(module->PitchSequencers[v].GetStepBits(k), 0);
        RXmlElement* added = root.FindSubItem(RTextRef(("VoicePitch" + std::to_string(v)).c_str()));
        ASSERT_NE(added, nullptr);
        EXPECT_NE(added->FindSubItem(RTextRef("Transform15")), nullptr);
    }
}

TEST(RGranularPluginTest, SetUpSizesGrainsSharesTheFirstFourCurvesLockAndReportsTheTail)
{
    RGranularPlugin raw;
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_EQ(raw.Transforms[1][k].Lock, nullptr);
    // With no memory given, the call builds nothing and returns the number of bytes a host has to
    // provide for one context's engine.
    EXPECT_EQ(raw.CreateProcessState(nullptr), static_cast<int32_t>(sizeof(RGranularEngine)));

    auto module = MakeGranular(2, 48000.0);
    for (int32_t v = 0; v < 4; ++v)
        for (int32_t k = 0; k < 16; ++k)
            EXPECT_EQ(module->Transforms[v][k].Lock, k < 4 ? &module->GetParameterLock() : nullptr) << v << " " << k;
    // The default grain of 50 ms is 0.05 * 48000 = 2400 samples. With no random share the smallest
    // and largest sizes are equal, and the default cross-fade covers half the grain, 1200 samples.
    EXPECT_EQ(module->Engine.Sizer.MinSize, 2400);
    EXPECT_EQ(module->Engine.Sizer.MaxSize, 2400);
    EXPECT_EQ(module->Engine.Sizer.CrossFadeLength, 1200);
    Edit(*module, module->CrossFade, 0.0);
    EXPECT_EQ(module->Engine.Sizer.CrossFadeLength, 0);
    // The tail is ten seconds at the module's rate: 480000 samples at 48000 Hz and 441000 at 44100
    // Hz.
    EXPECT_EQ(module->GetSilenceTailLength(), 480000);
    EXPECT_EQ(MakeGranular(2, 44100.0)->GetSilenceTailLength(), 441000);
    // The default curves: the first maps the grain backwards.
    EXPECT_EQ(module->Transforms[0][0].GetPointCount(), 2);
    // A curve that starts at height 1 begins reading at the end of the grain, which is what makes
    // it play backwards.
    EXPECT_DOUBLE_EQ(module->Transforms[0][0].GetPoint(0).Y, 1.0);
    EXPECT_EQ(module->Transforms[0][15].GetPointCount(), 3);
    EXPECT_DOUBLE_EQ(module->Transforms[0][15].GetPoint(1).Curvature, -0.2);
}

// Both ways through the list are run with the same input: first the block path with the modules'
// own engines, then the state path with engines in memory the caller provides.
TEST(RGranularPluginTest, AChainOfTheModuleAndItsMultibandVariantProcessesWithoutAllocating)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(list.FindModule("Granular"));
    list.AddModule(list.FindModule("GranulMB"));
    list.Order.Reset(2);
    auto* granular = dynamic_cast<RGranularPlugin*>(list.SubPlugins[0]->Plugin.get());
    ASSERT_NE(granular, nullptr);
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(list.SubPlugins[1]->Plugin.get());
    ASSERT_NE(wrapper, nullptr);
    // Three bands are set up, and the loop below gives them pitches of 0, 5 and 10, so the bands
    // do not all do the same work.
    wrapper->SetBandDefaults(3);
    RGranularVoiceParameters& v = granular->Voices[0];
    RModuleTest::SetReal(v.Copies, 3.5);
    RModuleTest::SetReal(v.PitchRandom, 12.0);
    RModuleTest::SetReal(v.CopyMaxDelay, 0.01);
    RModuleTest::SetReal(granular->GrainSizeRandom, 0.02);
    granular->Voices[1].Enable.SetState(true);
    RModuleTest::SetReal(granular->Voices[1].Pitch, -12.0);
    granular->Voices[1].Transformation.GetValue().SetIndexRaw(1);
    for (int32_t b = 0; b < 3; ++b)
        RModuleTest::SetReal(static_cast<RGranularPlugin*>(wrapper->GetBand(b))->Voices[0].Pitch, 5.0 * b);
    // Rate, channel count and block length have to be in place before Setup, which prepares the
    // modules for them.
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();

    const size_t count = 60 * kBlock;
    const std::vector<float> left = Sine(count, 440.0), right = Sine(count, 660.0);
    std::vector<float> outLeft(count), outRight(count);
    RTest::RAllocationCounter counter;
    for (size_t start = 0; start < count; start += kBlock)
    {
        if (start == 30 * kBlock)
            counter.Reset();  // warmed up
        float* in[4] = {const_cast<float*>(left.data()) + start, const_cast<float*>(right.data()) + start, nullptr,
                        nullptr};
        float* out[2] = {outLeft.data() + start, outRight.data() + start};
        list.ProcessBasicPlugin(in, out, kBlock);
    }
    // The counter was reset at block 30, so this covers blocks 30 to 59. The blocks before may
    // still allocate while the grain pools grow to what the players hold at once.
    EXPECT_EQ(counter.Allocations(), 0);
    double peak = 0.0, energy = 0.0;
    // Only the second half is measured, so silence or a start-up passage at the beginning counts
    // neither for nor against the level.
    for (size_t i = count / 2; i < count; ++i)
    {
        ASSERT_TRUE(std::isfinite(outLeft[i]) && std::isfinite(outRight[i])) << i;
        peak = std::max(peak, static_cast<double>(std::fabs(outLeft[i])));
        energy += outLeft[i] * outLeft[i];
    }
    EXPECT_LT(peak, 8.0);
    EXPECT_GT(energy, 1.0);

    // The list's state path runs the module's per-context engine, without allocating either.
    RModuleTest::RStateMemory<RAudioPluginListBase, RHostProcessState> memory(list);
    RHostProcessState* state = memory.state;
    // Every module's part of the state must have been built; otherwise the run below could pass
    // without using the per-context engines at all.
    ASSERT_EQ(state->built, state->count);
    ASSERT_TRUE(list.UpdateProcessState(nullptr, state));
    for (size_t start = 0; start < count; start += kBlock)
    {
        if (start == 30 * kBlock)
            counter.Reset();
        float* in[4] = {const_cast<float*>(left.data()) + start, const_cast<float*>(right.data()) + start, nullptr,
                        nullptr};
        float* out[2] = {outLeft.data() + start, outRight.data() + start};
        // Called once per block, before the contexts process it; with several contexts it would
        // still run once, ahead of them all.
        list.PrepareProcessState();
        ASSERT_EQ(list.ProcessBasicPluginState(nullptr, state, in, out, kBlock, false), 0);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    for (size_t i = 0; i < count; ++i)
        ASSERT_TRUE(std::isfinite(outLeft[i])) << i;
}

// Settings under which grains stay referenced longest: many short grains in large pools, long
// grains pitched down (deferred slots hold their sources), a side-chain share, and voices that
// freeze and thaw while the noise runs.
struct RGrainLoad {
    const char* name;
    double grainSize, grainSizeRandom, pitch, pitchRandom, copies, sideChain;
    int32_t grainCount;
    bool freeze;
};
// The third row shows why references last: two octaves down a grain is read at a quarter of the
// speed, so 0.2 s of source takes about 0.8 s to play and its memory cannot be reused until then.
// The second row strains the number of grains instead, with 20 copies choosing among 16 short
// ones.
const RGrainLoad kGrainLoads[] = {
    {"defaults", 0.05, 0.0, 0.0, 0.0, 1.0, 0.0, 1, false},
    {"short grains, full pools", 0.003, 0.02, 0.0, 24.0, 20.0, 0.0, 16, false},
    {"long grains two octaves down", 0.2, 0.05, -24.0, 0.0, 4.0, 0.0, 8, false},
    {"side-chain share", 0.01, 0.01, -12.0, 12.0, 6.0, 0.5, 16, false},
    {"freezing voices", 0.004, 0.004, 0.0, 12.0, 3.0, 0.3, 12, true},
};

TEST(RGranularPluginTest, ThousandBlocksOfNoiseAllocateNothingAfterTheFirst)
{
    for (const char* moduleName : {"Granular", "GranulMB"})
        for (const RGrainLoad& load : kGrainLoads) {
            SCOPED_TRACE(std::string(moduleName) + ": " + load.name);
            RAudioPluginListBase list;
            list.InitializePlugin();
            list.AddModule(list.FindModule(moduleName));
            list.Order.Reset(1);
            RAudioPlugin* added = list.SubPlugins[0]->Plugin.get();
            std::vector<RGranularPlugin*> modules;
            // The multiband wrapper has no grain parameters of its own to set here, so the load
            // goes into every band instance. For the plain module the list holds just that one.
            if (auto* wrapper = dynamic_cast<RMultiBandPlugin*>(added))
                for (int32_t b = 0; b < RAudioPluginMB::kBandInstanceCount; ++b)
                    modules.push_back(static_cast<RGranularPlugin*>(wrapper->GetBand(b)));
            else
                modules.push_back(dynamic_cast<RGranularPlugin*>(added));
            ASSERT_FALSE(modules.empty());
            for (RGranularPlugin* module : modules) {
                ASSERT_NE(module, nullptr);
                RModuleTest::SetReal(module->GrainSize, load.grainSize);
                RModuleTest::SetReal(module->GrainSizeRandom, load.grainSizeRandom);
                for (int32_t v = 0; v < 4; ++v) {
                    RGranularVoiceParameters& p = module->Voices[v];
                    // Voice 0 plays under every load; the other three join only where freezing is
                    // tested, because the toggling below walks through all four voices.
                    p.Enable.SetState(v == 0 || load.freeze);
                    RModuleTest::SetReal(p.Pitch, load.pitch);
                    RModuleTest::SetReal(p.PitchRandom, load.pitchRandom);
                    RModuleTest::SetReal(p.Copies, load.copies);
                    RModuleTest::SetReal(p.CopyMaxDelay, 0.02);
                    // The parameter is in the list only when the side chain is on, so it is left
                    // alone otherwise.
                    if (module->SideChainEnabled)
                        RModuleTest::SetReal(p.SideChain, load.sideChain);
                    EditInt(p.GrainCount, load.grainCount);
                }
            }
            list.hostSampleRate = kRate;
            list.channelCount = 2;
            list.maxBlockSize = kBlock;
            // The load is set before this call, so the set-up can size its pools for it. That is
            // why a single warm-up block has to be enough.
            list.Setup();

            uint32_t seed = 110;
            // The product wraps at 32 bits, which is defined for unsigned numbers. The top 24 bits
            // fit a float exactly, so the fraction stays below 1 and the result lies between
            // -0.125 and 0.125. The seed is fixed, so a failure repeats.
            auto noise = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.25f;
            };
            std::vector<float> left(kBlock), right(kBlock), side(kBlock), outLeft(kBlock), outRight(kBlock);
            RTest::RAllocationCounter counter;
            for (int32_t block = 0; block < 1000; ++block) {
                if (block == 1)
                    counter.Reset();  // warmed up
                // Every 37 blocks one voice is switched. Step 0 thaws voice 0, steps 1 and 2
                // freeze voices 1 and 2, step 3 thaws voice 3 and step 4 freezes voice 0. As 3 and
                // 4 share no factor, all voices meet both states within twelve steps, or 444
                // blocks.
                if (load.freeze && block % 37 == 0)
                    for (RGranularPlugin* module : modules)
                        module->Voices[(block / 37) % 4].Freeze.SetState((block / 37) % 3 != 0);
                for (int32_t i = 0; i < kBlock; ++i) {
                    left[static_cast<size_t>(i)] = noise();
                    right[static_cast<size_t>(i)] = noise();
                    side[static_cast<size_t>(i)] = noise();
                }
                float* in[4] = {left.data(), right.data(), side.data(), side.data()};
                float* out[2] = {outLeft.data(), outRight.data()};
                list.ProcessBasicPlugin(in, out, kBlock);
                ASSERT_TRUE(std::isfinite(outLeft[0]) && std::isfinite(outRight[kBlock - 1])) << block;
            }
            EXPECT_EQ(counter.Allocations(), 0);
        }
}

// The parameters arrive as a host would send them, as positions between 0 and 1, so their full
// ranges are covered without being written down here.
TEST(RGranularPluginTest, EveryParameterMovedAcrossItsRangeInEveryBlockAllocatesNothing)
{
    // Short blocks keep the 20,000 of them quick; the grains still reach the longest sizes, the
    // deepest pitches, the longest copy delays and the fullest pools the ranges allow.
    constexpr int32_t kShortBlock = 64;
    auto module = MakeGranular(2, kRate, kShortBlock);
    std::vector<int32_t> entries;
    for (int32_t i = 0; i < module->GetParameterCount(); ++i) {
        // A negative index marks a parameter that the host list does not offer; those are skipped.
        const int32_t index = module->FindHostParameterIndex(module->GetParameter(i));
        if (index >= 0)
            entries.push_back(index);
    }
    ASSERT_GT(entries.size(), 80u);
    const uint32_t seed = 20261231u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RToneBlocks blocks(*module, kShortBlock, generator);
    const std::vector<float>& outLeft = blocks.outLeft;
    const std::vector<float>& outRight = blocks.outRight;
    // The only block that may allocate. It runs with the default settings, so all later growth
    // happens while the counter is watching.
    blocks.Play();
    // The set-up sized the grains for its 50 ms; the growth job lets longer ones be captured.
    const int32_t setUpSize = module->Engine.Sizer.MaxSize;
    int32_t longest = 0;
    double energy = 0.0;
    RTest::RAllocationCounter counter;
    for (int32_t block = 0; block < 20000; ++block) {
        for (int32_t index : entries)
            module->SetParameterFromHost(0, index, unit(generator));
        blocks.Play();
        for (int32_t i = 0; i < kShortBlock; ++i) {
            ASSERT_TRUE(std::isfinite(outLeft[size_t(i)]) && std::isfinite(outRight[size_t(i)])) << block;
            energy += double(outLeft[size_t(i)]) * outLeft[size_t(i)];
        }
        // There may be no grain in progress, hence the null check. The largest size seen is kept
        // to show afterwards that long grains really were captured.
        if (const RGrain* grain = module->Engine.InputCapture.GetCurrent())
            longest = std::max(longest, grain->Size);
        // Checked inside the loop so that the failure names the block. Frees count too: releasing
        // memory on the audio path is as unwelcome as taking it.
        if (counter.Allocations() > 0 || counter.Frees() > 0)
            FAIL() << "block " << block << " allocated or freed";
    }
    // Without this the test could pass on grains that never outgrew the set-up. Ten times the 50
    // ms default means that grains longer than half a second were captured.
    EXPECT_GT(longest, 10 * setUpSize);
    EXPECT_GT(energy, 1.0);
}

// The result must be above zero, so that the test cannot pass without any failure having been
// provoked.
TEST(RGranularPluginTest, AFailedAllocationAtAnyPointOfConstructionLeavesNoHalfBuiltModule)
{
    // The sanitizer run checks that nothing is left behind.
    EXPECT_GT(RModuleTest::CountConstructionFailures("Granular", 200000), 0);
}

// Names shown to the host count from 1 and the arrays from 0: "Voice 2 transformation 3 - Point 1
// Y" is point 0 of Transforms[1][2].
TEST(RGranularPluginTest, TheHostListOffersThePointsOfTheFirstFourTransformationsOfEachVoice)
{
    auto module = MakeGranular();
    // The names are searched only after the host list has been built.
    module->RefreshHostParameterList(true);
    auto find = [&](const std::string& name) {
        for (int32_t i = 0; i < module->GetHostParameterCount(); ++i)
            if (module->GetParameterName(i).ToUTF8String() == name)
                return i;
        return -1;
    };
    EXPECT_GE(find("Voice 1 transformation 1 - Point 1 X"), 0);
    EXPECT_GE(find("Voice 4 transformation 4 - Point 32 smoothness"), 0);
    EXPECT_LT(find("Voice 1 transformation 5 - Point 1 X"), 0);  // curves 4 to 15 are not offered

    REnvelope& curve = module->Transforms[1][2];
    ASSERT_GE(curve.GetPointCount(), 1);
    const int32_t y = find("Voice 2 transformation 3 - Point 1 Y");
    ASSERT_GE(y, 0);
    // The host's 0 to 1 maps linearly onto the curve's own height range. Two different values are
    // sent, so the point's initial height cannot satisfy both checks.
    for (double v : {0.25, 0.75})
    {
        module->SetParameterFromHost(0, y, v);
        EXPECT_DOUBLE_EQ(curve.GetPoint(0).Y, curve.MinY + v * (curve.MaxY - curve.MinY)) << v;
    }
}

// Transformation curves of 2 to 62 points, as a state may bring them, with each grain taking one
// at random: a grain that takes a curve larger than any before builds it without allocating.
TEST(RGranularPluginTest, GrainsTakingTransformationCurvesOfManyPointsAllocateNothing)
{
    constexpr int32_t kShortBlock = 64;
    auto module = MakeGranular(2, kRate, kShortBlock, [](RGranularPlugin& m) {
        for (auto& curves : m.Transforms)
            for (int32_t k = 0; k < RGrainPlayer::kCurveCount; ++k) {
                REnvelope& curve = curves[k];
                curve.DeletePoints();
                // Curve 0 gets 2 points and curve 15 gets 2 + 4 * 15 = 62. At least two are
                // needed, because the positions below divide by points - 1 to run from exactly 0
                // to exactly 1.
                const int32_t points = 2 + 4 * k;
                for (int32_t i = 0; i < points; ++i)
                    curve.AddPoint(new REnvelopePoint(i / double(points - 1), (i % 3) / 2.0, 0.0));
                curve.BumpChangeCount();
            }
    });
    // Short grains mean many of them: 2000 blocks of 64 samples hold hundreds of 3 ms grains, so
    // the large curves are drawn many times.
    RModuleTest::SetReal(module->GrainSize, 0.003);
    module->Voices[0].Transformation.GetValue().SetIndex(1);  // a random curve per grain
    std::mt19937 generator(5);
    RToneBlocks blocks(*module, kShortBlock, generator);
    blocks.Play();
    RTest::RAllocationCounter counter;
    int32_t transformed = 0;
    for (int32_t block = 0; block < 2000; ++block) {
        blocks.Play();
        // Looks at the first player of voice 0 after each block and counts the blocks in which its
        // grain uses a curve. If this stayed 0, the allocation checks would say nothing about
        // curves.
        transformed += module->Engine.Players[0][0].GetCurrent().Mode == 0 ? 1 : 0;
    }
    EXPECT_GT(transformed, 0);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(counter.Frees(), 0);
}
