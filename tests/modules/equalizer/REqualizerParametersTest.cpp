/*
 * Runs a plugin with two embedded equalizer engines and checks that host parameters, bands and
 * filters stay in step, from names, ids and value texts to the samples that come out. A test gets
 * a set-up module from MakeModule and calls HostNames to build the host list before it looks up an
 * index or writes as the host. A write lands in the engine's or band's value and raises
 * UpdatePending; UpdateFilters or the next processed block then puts it to use. Tests clear
 * UpdatePending just before a write, so that a raised flag can only come from that write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/RValueFormatting.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "modules/equalizer/REqualizerEngine.h"
#include "support/RAllocationCounter.h"
#include "../RModuleTestTools.h"

namespace {

// A module that embeds two engines as the amp does: an input engine of five bands with every
// parameter, and a two-band output engine behind the prefix "Out" with dry/wet and shift only.
class RTwoEqualizerModule : public RAudioPlugin
{
public:
    RTwoEqualizerModule() { multiParameterCount = 0; }  // the engines' entries only
    void CreateParameters() override
    {
        RAudioPlugin::CreateParameters();
        In.IdSuffix = RString("EQIn");
        In.CreateParameters(this, 5);
        In.CreateInputGainParameter();
        In.CreateOutputGainParameter();
        In.CreateDryWetParameter();
        In.CreateShiftParameter();
        In.CreateAnalogParameter();
        In.CreateHighPassParameters(this, In.IdSuffix);
        In.CreateLowPassParameters(this, In.IdSuffix);
        // Suffix and prefix are set before anything is created. The tests expect the suffix in the
        // stored ids, as in "DepthEQOut", and the prefix in the host names, as in "Out - EQ 1 -
        // Enable 1", which keeps the two engines' entries apart.
        Out.IdSuffix = RString("EQOut");
        Out.GetBandEditor().Prefix = RString("Out");
        Out.CreateParameters(this, 2);
        Out.CreateDryWetParameter();
        Out.CreateShiftParameter();
        Out.CreateHighPassParameters(this, Out.IdSuffix);
        Out.CreateLowPassParameters(this, Out.IdSuffix);
    }

    REqualizerEngine In;
    REqualizerEngine Out;
};

// Rate, channel count and block size are filled in before Setup runs. The audio tests below also
// use blocks of 512 samples and two channels, so one call of Process is one full block.
std::unique_ptr<RTwoEqualizerModule> MakeModule()
{
    auto module = std::make_unique<RTwoEqualizerModule>();
    module->InitializePlugin();
    module->hostSampleRate = 48000.0;
    module->channelCount = 2;
    module->maxBlockSize = 512;
    module->Setup();
    return module;
}

// Builds the host list only while it is empty. Several tests call this for that effect alone and
// drop the names, because HostIndexOf and SetParameterFromHost need a list.
std::vector<std::string> HostNames(RAudioPlugin& module)
{
    if (module.GetHostParameterCount() == 0)
        module.BuildHostParameterList();
    std::vector<std::string> names;
    for (int32_t i = 0; i < module.GetHostParameterCount(); ++i)
        names.push_back(module.GetParameterName(i).ToUTF8String());
    return names;
}

// Compares addresses, not names, so the equally named parameters of the two engines cannot be
// mixed up. Gives -1 for a parameter that is not listed, and for every parameter while the list is
// still empty.
int32_t HostIndexOf(RAudioPlugin& module, const RParameter& parameter)
{
    for (int32_t i = 0; i < module.GetHostParameterCount(); ++i)
        if (module.GetHostParameter(i)->parameter == &parameter)
            return i;
    return -1;
}

// Returns the module's state as XML text. The 1 in RStorer selects writing; the load test below
// passes 0 to read. The string is built with an explicit size, so it does not depend on a
// terminating zero in the stream.
std::string StateText(RAudioPlugin& module)
{
    RXmlElement root("State");
    module.StoreLock(RStorer{1, &root});
    RMemoryStream stream;
    root.SaveXML(stream, false, true);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

// The order is that of the rows in a band's block: entry k belongs to Get(k), and expectBlock
// finds it k places after the band's "Enable" entry in the host list.
const char* const kBaseNames[17] = {"Enable",    "Frequency", "Gain",         "Q",           "Type",
                                    "Harmonics", "Harmonics semitones",       "Dynamics",    "Attack",
                                    "Release",   "RMS Length", "Peak hold",   "Threshold",   "Level gain",
                                    "Link channels", "Detector delay", "Transient"};

}  // namespace

TEST(REqualizerParametersTest, TheHostListsEveryBandParameterBehindItsBandAndTheStateNeverHoldsThem)
{
    auto module = MakeModule();
    const std::vector<std::string> names = HostNames(*module);
    // Each band's seventeen parameters in block order, the band's number on every name.
    auto expectBlock = [&](const std::string& group, int32_t band) {
        const std::string first = group + " - Enable " + std::to_string(band);
        // If the first name is missing, the search ends at names.size() and the assertion below
        // fails before anything is read past the end. The assertion leaves only this lambda, so
        // the remaining bands are still checked.
        size_t at = 0;
        while (at < names.size() && names[at] != first)
            ++at;
        ASSERT_LE(at + 17, names.size()) << first;
        for (size_t k = 0; k < 17; ++k)
            EXPECT_EQ(names[at + k], group + " - " + kBaseNames[k] + " " + std::to_string(band));
    };
    for (int32_t band = 1; band <= 5; ++band)
        expectBlock("EQ " + std::to_string(band), band);
    expectBlock("Out - EQ 1", 1);
    expectBlock("Out - EQ 2", 2);
    size_t bandEntries = 0;
    // rfind with position 0 is a test for "starts with". The output engine's names start with "Out
    // - EQ ", so they need their own test. Five input bands and two output bands of 17 parameters
    // make 119 entries.
    for (const std::string& name : names)
        bandEntries += name.rfind("EQ ", 0) == 0 || name.rfind("Out - EQ ", 0) == 0;
    EXPECT_EQ(bandEntries, 7u * 17u);
    // The control keeps the base name.
    EXPECT_EQ(module->In.GetBandEditor().GetBlock(2).Frequency.GetShortName().ToUTF8String(), "Frequency");
    EXPECT_EQ(module->In.GetBandEditor().GetBlock(0).HarmonicsSemitones.GetShortName().ToUTF8String(), "Semitones");

    // Every stored value under its own id carries its engine's suffix; no band parameter and no
    // slope choice is stored as a parameter.
    RModuleTest::SetReal(*module->In.HighPassFrequencyParameter, 2.0);
    RModuleTest::SetReal(*module->Out.HighPassFrequencyParameter, 2.5);
    RModuleTest::SetReal(module->In.InputGainParameter, 3.0);
    RModuleTest::SetReal(module->In.OutputGainParameter, -3.0);
    RModuleTest::SetReal(module->In.AnalogParameter, 0.5);
    RModuleTest::SetReal(module->In.DryWetParameter, 0.5);
    RModuleTest::SetReal(module->Out.DryWetParameter, 0.25);
    RModuleTest::SetReal(module->Out.ShiftParameter, 2.0);
    RModuleTest::SetReal(*module->In.LowPassFrequencyParameter, 3.0);
    // The slope choice and a band's frequency are moved as well, so the checks for absent names
    // below also hold for values that have left their starting point.
    module->In.HighPassTypeParameter->GetValue().SetIndex(5);
    module->In.GetBand(0).X = 2.5;
    const std::string state = StateText(*module);
    for (const char* id : {"High-passEQIn", "High-passEQOut", "Low-passEQIn", "GainEQIn", "GainOutEQIn",
                           "AnalogEQIn", "DepthEQIn", "DepthEQOut", "ShiftEQOut"})
        EXPECT_NE(state.find(id), std::string::npos) << id;
    for (const char* name : {"HPType", "LPType", "Frequency 1", "Enable 1", "~"})
        EXPECT_EQ(state.find(name), std::string::npos) << name;
    EXPECT_EQ(module->In.HighPassTypeParameter->GetStoreName().ToUTF8String(), "HPTypeEQIn");
    EXPECT_EQ(module->Out.LowPassTypeParameter->GetStoreName().ToUTF8String(), "LPTypeEQOut");
    for (int32_t i = 0; i < module->GetParameterCount(); ++i)
        EXPECT_EQ(module->GetParameter(i)->GetName().ToUTF8String().find("Frequency "), std::string::npos);
}

TEST(REqualizerParametersTest, BandParametersReadAndWriteTheBandsAndEveryWriteMarksTheEngine)
{
    auto module = MakeModule();
    REqualizerEngine& engine = module->In;
    REqualizerBandEditor& editor = engine.GetBandEditor();
    ASSERT_EQ(editor.GetBlockCount(), 5);
    // Parameter and band both hold log10 of the frequency, hence the power of ten below. The bands
    // start half a decade apart, at 20 Hz times 10^((i + 1) / 2): 20 * 10^0.5 = 63.2 Hz for the
    // first and 20 * 10^2.5 = 6324.6 Hz for the last.
    const double expected[5] = {63.245553, 200.0, 632.45553, 2000.0, 6324.5553};
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(std::pow(10.0, editor.GetBlock(i).Frequency.GetParameterValue()), expected[i], 1e-3 * expected[i]);
        EXPECT_NEAR(engine.GetBand(i).X, editor.GetBlock(i).Frequency.GetParameterValue(), 1e-12);
    }

    // From the host: the band moves and the engine rebuilds at its next block.
    HostNames(*module);
    const int32_t index = HostIndexOf(*module, editor.GetBlock(0).Frequency);
    ASSERT_GE(index, 0);
    engine.UpdatePending = false;
    // Normalized values run evenly over the logarithm, so 0.5 is the mean of 1.301 and 4.301,
    // which is 2.801 or about 632 Hz, and not the 10010 Hz halfway between the limits.
    module->SetParameterFromHost(0, index, 0.5);
    EXPECT_NEAR(engine.GetBand(0).X, 0.5 * (std::log10(20.0) + std::log10(20000.0)), 1e-9);
    EXPECT_TRUE(engine.UpdatePending);
    // The rows are Enable, Q, Type and Transient. Clearing the flag inside the loop keeps one row
    // from passing on the flag of the row before. 0.9 switches Enable on and is itself the value
    // of Transient, as checked after the loop.
    for (int32_t row : {0, 3, 4, 16}) {
        engine.UpdatePending = false;
        editor.GetBlock(1).Get(row).SetNormalizedValue(0.9);
        EXPECT_TRUE(engine.UpdatePending) << row;
    }
    EXPECT_EQ(engine.GetBand(1).Type, editor.GetBlock(1).Type.GetIndex());
    EXPECT_TRUE(engine.GetBand(1).Enabled);
    EXPECT_NEAR(engine.GetBand(1).Dynamics.Transient, 0.9, 1e-12);

    // A load rebinds nothing away: the parameters show the loaded band values.
    REqualizerEngine source;
    source.ResetBands(5, true);
    source.GetBand(3).Y = -7.5;
    source.GetBand(3).Dynamics.Attack = 0.004;
    RXmlElement element("EQ");
    // Mode 1 writes the source into the element and mode 0 reads it into the engine under test.
    // The parameters are not written here, so they can show the new values only by reading the
    // loaded band.
    source.Store(RStorer{1, &element});
    engine.Store(RStorer{0, &element});
    EXPECT_DOUBLE_EQ(editor.GetBlock(3).Gain.GetParameterValue(), -7.5);
    EXPECT_DOUBLE_EQ(editor.GetBlock(3).Attack.GetParameterValue(), 0.004);
    EXPECT_DOUBLE_EQ(editor.GetBlock(3).Gain.GetAppliedValue(), -7.5);
}

TEST(REqualizerParametersTest, ValueTextsAndTypedValuesFollowEachDisplay)
{
    auto module = MakeModule();
    REqualizerBandParameters& b = module->In.GetBandEditor().GetBlock(0);
    REqualizerBand& band = module->In.GetBand(0);
    // Both helpers pass through the normalized value: textOf goes from a real value to its text,
    // typed from a text back to the real value. A wrong scale in either direction therefore shows
    // up here along with a wrong format.
    auto textOf = [](RRealParameter& p, double value) { return p.GetValue().FormatNormalized(p.GetValue().GetNormalizedOf(value)).ToUTF8String(); };
    auto typed = [](RRealParameter& p, const char* text) { return p.GetValue().Denormalize(p.ParseNormalizedValue(RString(text))); };

    EXPECT_EQ(textOf(b.Attack, 0.0), "Auto");
    EXPECT_EQ(textOf(b.Attack, 0.0005), FormatMilliseconds(0.0005).ToUTF8String());
    // Times are held in seconds but typed in milliseconds, so "15" becomes 0.015.
    EXPECT_NEAR(typed(b.Attack, "15"), 0.015, 1e-9);
    EXPECT_EQ(textOf(b.Release, 0.0), "Auto");
    EXPECT_EQ(textOf(b.Threshold, 0.0), FormatDecibels(0.0).ToUTF8String());
    EXPECT_EQ(textOf(b.Threshold, 1.0), FormatDecibels(1.0).ToUTF8String());
    // The threshold is held as the square root of the linear level: -12 dB is 10^-0.6 = 0.251, and
    // its root is 0.501. At 1.0 both are the same, so 0 dB alone would not reveal the root.
    EXPECT_NEAR(typed(b.Threshold, "-12"), std::sqrt(std::pow(10.0, -0.6)), 1e-9);
    EXPECT_NEAR(typed(b.Frequency, "1 kHz"), 3.0, 1e-9);
    EXPECT_EQ(textOf(b.Gain, 3.0), "+3.00 dB");
    EXPECT_NEAR(typed(b.LinkChannels, "40"), 0.4, 1e-9);
    // -250 percent would be -2.5; typed values are held to the parameter's range, which ends at
    // -1.
    EXPECT_NEAR(typed(b.Harmonics, "-250"), -1.0, 1e-12);

    // The same width reads as a Q or as a percentage depending on the band's type. The type is
    // written straight to the band, so the parameter has to look at the band each time it formats
    // or parses.
    band.Type = kEqBandPeak;
    EXPECT_EQ(b.Q.GetValueText().ToUTF8String(), "0.71");
    EXPECT_NEAR(REqualizerBand::WidthToQ(typed(b.Q, "0.71")), 0.71, 1e-9);
    EXPECT_NEAR(REqualizerBand::WidthToQ(typed(b.Q, "25")), 20.0, 1e-9);  // above 20: the narrowest
    band.Type = kEqBandShelfHO;
    EXPECT_EQ(textOf(b.Q, 0.5), "50.0%");
    EXPECT_EQ(textOf(b.Q, 0.005), "0.50%");
    EXPECT_DOUBLE_EQ(typed(b.Q, "150"), 1.0);

    RRealParameter& shift = module->In.ShiftParameter;
    EXPECT_EQ(shift.GetValueText().ToUTF8String(), "0");
    EXPECT_EQ(textOf(shift, 1.5), "+1.50");
    EXPECT_EQ(textOf(shift, -12.0), "-12.00");
    EXPECT_EQ(textOf(module->In.DryWetParameter, 0.5), "50.0%");

    RRealParameter& highPass = *module->In.HighPassFrequencyParameter;
    RRealParameter& lowPass = *module->In.LowPassFrequencyParameter;
    // Each pass filter is off at the end of the range where it would cut least: the high-pass at
    // the bottom, the low-pass at the top. The opposite ends, checked next, show an ordinary
    // frequency.
    EXPECT_EQ(highPass.GetValueText().ToUTF8String(), "Off");
    EXPECT_EQ(lowPass.GetValueText().ToUTF8String(), "Off");
    EXPECT_EQ(highPass.GetValueTextOf(1.0).ToUTF8String(), FormatFrequency(20000.0).ToUTF8String());
    EXPECT_EQ(lowPass.GetValueTextOf(0.0).ToUTF8String(), FormatFrequency(20.0).ToUTF8String());
    EXPECT_NEAR(typed(highPass, "100"), 2.0, 1e-9);
}

TEST(REqualizerParametersTest, CommonParametersCarryTheirSuffixOptionsAndDrivetheEngine)
{
    auto module = MakeModule();
    REqualizerEngine& in = module->In;
    struct Row {
        RRealParameter* parameter;
        const char* id;
        const char* name;
        double minimum, maximum, initial;
        bool isPublic;
        bool resets;
    };
    // The display name carries no suffix, so the rows of the two engines differ only in the id.
    // Analog is the only one here that is not public, and the two gains are the only ones that do
    // not reset their owner.
    const Row rows[] = {
        {&in.InputGainParameter, "GainEQIn", "Input", -24.0, 24.0, 0.0, true, false},
        {&in.OutputGainParameter, "GainOutEQIn", "Output", -24.0, 24.0, 0.0, true, false},
        {&in.DryWetParameter, "DepthEQIn", "Dry/Wet", 0.0, 1.0, 1.0, true, true},
        {&in.ShiftParameter, "ShiftEQIn", "Shift", -24.0, 24.0, 0.0, true, true},
        {&in.AnalogParameter, "AnalogEQIn", "Analog", 0.0, 1.0, 0.0, false, true},
        {&module->Out.DryWetParameter, "DepthEQOut", "Dry/Wet", 0.0, 1.0, 1.0, true, true},
        {&module->Out.ShiftParameter, "ShiftEQOut", "Shift", -24.0, 24.0, 0.0, true, true},
    };
    for (const Row& row : rows) {
        RRealParameter& p = *row.parameter;
        EXPECT_EQ(p.GetStoreName().ToUTF8String(), row.id);
        EXPECT_EQ(p.GetDisplayName(true).ToUTF8String(), row.name) << row.id;
        EXPECT_EQ(p.GetOwner(), module.get()) << row.id;
        EXPECT_EQ(p.GetValue().minimum, row.minimum) << row.id;
        EXPECT_EQ(p.GetValue().maximum, row.maximum) << row.id;
        EXPECT_EQ(p.GetParameterValue(), row.initial) << row.id;
        EXPECT_EQ((p.ParameterFlagsA & RParameterFlags::kPublic) != 0, row.isPublic) << row.id;
        EXPECT_EQ((p.ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets) << row.id;
    }
    EXPECT_EQ(in.ShiftParameter.versionStamp, 150200);
    EXPECT_EQ(in.HighPassTypeParameter->versionStamp, 140200);
    EXPECT_EQ(in.HighPassTypeParameter->ParameterFlagsB & RParameterFlags::kStored, 0);

    // Host writes reach the engine's values and mark it; the rebuild reads them.
    HostNames(*module);
    in.Setup(2, 48000.0);
    in.UpdateFilters();
    EXPECT_EQ(in.GetHighPassSectionCount(), 0);  // "Off" although the slope is HP 12
    EXPECT_EQ(in.GetLowPassSectionCount(), 0);
    in.UpdatePending = false;
    module->SetParameterFromHost(0, HostIndexOf(*module, *in.HighPassFrequencyParameter),
                                 in.HighPassFrequencyParameter->GetValue().GetNormalizedOf(2.0));
    EXPECT_TRUE(in.UpdatePending);
    in.UpdatePending = false;
    // 4.5 / 12 = 0.375 is the middle of the fifth of twelve equal steps, so it gives index 4 with
    // room to spare on both sides.
    module->SetParameterFromHost(0, HostIndexOf(*module, *in.HighPassTypeParameter), 4.5 / 12.0);
    EXPECT_TRUE(in.UpdatePending);
    EXPECT_EQ(in.HighPassSlope, 4);
    in.UpdateFilters();
    // A slope of 36 dB per octave is a sixth-order filter, at 6 dB per order, and takes three
    // second-order sections.
    EXPECT_EQ(in.GetHighPassSectionCount(), 3);  // HP 36
    EXPECT_NEAR(in.HighPassFrequency, 2.0, 1e-9);

    in.UpdatePending = false;
    module->SetParameterFromHost(0, HostIndexOf(*module, in.ShiftParameter), in.ShiftParameter.GetValue().GetNormalizedOf(12.0));
    EXPECT_TRUE(in.UpdatePending);
    EXPECT_NEAR(in.ShiftSemitones, 12.0, 1e-9);
    // -24 + 0.75 * 48 = 12 dB.
    module->SetParameterFromHost(0, HostIndexOf(*module, in.InputGainParameter), 0.75);
    EXPECT_NEAR(in.InputGainDb, 12.0, 1e-9);
}

TEST(REqualizerParametersTest, ASecondPassFilterCallReplacesTheFirstAndTheEngineLeavesItsOwnerClean)
{
    auto module = MakeModule();
    HostNames(*module);  // a listed module: its list must not keep the replaced parameters
    const int32_t before = module->GetParameterCount();
    // This replaces the engine's high-pass parameters with new objects. A reference taken to the
    // old ones must not be used afterwards, so the checks below fetch them from the engine again.
    module->In.CreateHighPassParameters(module.get(), RString("EQIn"));
    EXPECT_EQ(module->GetParameterCount(), before);
    // The equal count shows that as many parameters left the module as joined it. It would also
    // hold if the old ones had simply stayed, so the new frequency parameter is looked for by its
    // address.
    bool listed = false;
    for (int32_t i = 0; i < module->GetParameterCount(); ++i)
        listed |= module->GetParameter(i) == module->In.HighPassFrequencyParameter.get();
    EXPECT_TRUE(listed);
    HostNames(*module);  // the new parameters are listed without a dangling old one
    EXPECT_GE(HostIndexOf(*module, *module->In.HighPassTypeParameter), 0);
}

namespace {

// The input engine set up for stereo with every band off and no pass filter in use.
REqualizerEngine& PrepareInput(RTwoEqualizerModule& module)
{
    REqualizerEngine& engine = module.In;
    engine.Setup(2, 48000.0);
    for (int32_t i = 0; i < engine.GetBandCount(); ++i)
        engine.GetBand(i).Enabled = false;
    engine.UpdateFilters();
    return engine;
}

// One block of `in` on both channels through the engine; returns channel 0.
std::vector<float> RunBlock(REqualizerEngine& engine, const std::vector<float>& in)
{
    std::vector<float> left = in, right = in;
    float* channels[2] = {left.data(), right.data()};
    engine.Process(channels, channels, 2, static_cast<int32_t>(in.size()));
    return left;
}

}  // namespace

TEST(REqualizerParametersTest, GainParametersRampOverTheBlockAndTheOutputGainFollowsTheWetFactor)
{
    auto module = MakeModule();
    REqualizerEngine& engine = PrepareInput(*module);
    // With a constant input of 1, each output sample is the gain at that moment.
    const std::vector<float> ones(512, 1.0f);
    RModuleTest::SetReal(engine.InputGainParameter, 12.0);
    const double g = std::pow(10.0, 12.0 / 20.0);
    std::vector<float> out = RunBlock(engine, ones);
    // 12 dB is a factor of 3.981. The ramp starts from the old gain of 1 and covers j / 512 of the
    // way at sample j: sample 256 is 1 + 2.981 / 2 = 2.491. Sample 511 is still one step short,
    // and the full gain arrives with the first sample of the next block.
    for (int32_t j : {0, 1, 255, 256, 511})
        EXPECT_NEAR(out[static_cast<size_t>(j)], 1.0 + (g - 1.0) * j / 512.0, 1e-5) << j;
    out = RunBlock(engine, ones);
    EXPECT_NEAR(out[0], g, 1e-5);
    EXPECT_NEAR(out[511], g, 1e-5);

    // Dry/wet 0.5 halves the output gain in dB: +12 dB acts as +6 dB once the ramp has run.
    RModuleTest::SetReal(engine.InputGainParameter, 0.0);
    RModuleTest::SetReal(engine.DryWetParameter, 0.5);
    RModuleTest::SetReal(engine.OutputGainParameter, 12.0);
    engine.UpdateFilters();
    // This block is dropped because both gains are still moving in it, the input back to 0 dB and
    // the output up to its new value.
    RunBlock(engine, ones);
    out = RunBlock(engine, ones);
    EXPECT_NEAR(out[100], std::pow(10.0, 6.0 / 20.0), 1e-5);
}

TEST(REqualizerParametersTest, SoftSaturationRampsToItsValueAndIsSkippedAtZeroWhileAnalogIsTheSixthPower)
{
    auto module = MakeModule();
    REqualizerEngine& engine = PrepareInput(*module);
    std::vector<float> sine(512);
    for (size_t j = 0; j < sine.size(); ++j)
        sine[j] = static_cast<float>(0.9 * std::sin(0.05 * static_cast<double>(j)));

    // Not created: no saturation whatever the value.
    EXPECT_EQ(RunBlock(engine, sine), sine);
    engine.CreateSoftSaturationParameter();
    EXPECT_EQ(engine.SoftSaturationParameter.GetStoreName().ToUTF8String(), "SoftSaturationEQIn");
    EXPECT_EQ(RunBlock(engine, sine), sine);  // 0 now and before: the stage is skipped

    RModuleTest::SetReal(engine.SoftSaturationParameter, 0.7);
    // The reference shaper has to be configured as the engine's own is. Its state carries over
    // from the ramp block to the steady block, so the two reference calls must follow the order of
    // the engine's blocks.
    RWaveshaper reference;
    reference.Setup(0, 0.0, true, false);
    reference.evenWeight = 0.5;
    WaveshaperState state = {};
    std::vector<float> expected = sine;
    // The last two arguments are the starting amount and the step per sample: from 0 in steps of
    // 0.7 / 512 here, then a steady 0.7 with no step for the second block.
    reference.ProcessRamped(state, expected.data(), expected.data(), 512, 0.0, 0.7 / 512.0);
    std::vector<float> out = RunBlock(engine, sine);
    for (size_t j = 0; j < sine.size(); ++j)
        ASSERT_NEAR(out[j], expected[j], 1e-5) << j;
    expected = sine;
    reference.ProcessRamped(state, expected.data(), expected.data(), 512, 0.7, 0.0);
    out = RunBlock(engine, sine);
    for (size_t j = 0; j < sine.size(); ++j)
        ASSERT_NEAR(out[j], expected[j], 1e-5) << j;
    // Sample 30 lies near the crest, at 0.9 * sin(1.5) = 0.898. It must differ clearly from the
    // input, or the comparisons above would also pass with two shapers that do nothing.
    EXPECT_GT(std::fabs(out[30] - sine[30]), 1e-3);

    RModuleTest::SetReal(engine.AnalogParameter, 0.5);
    // The engine's amount is read after a block has run with the new setting: 0.5^6 = 1/64.
    RunBlock(engine, sine);
    EXPECT_DOUBLE_EQ(engine.Analog, 1.0 / 64.0);
}

TEST(REqualizerParametersTest, BandParametersCarryTheirStepOptionsValueFlagsAndVersionStamps)
{
    auto module = MakeModule();
    REqualizerBandParameters& block = module->In.GetBandEditor().GetBlock(0);
    // Rows from 1: fine steps for the continuous four, the value flag for rows 11..16, stamps
    // from the version in which each row appeared.
    struct Row {
        int32_t row;
        bool fine;
        bool valueFlag;
        int32_t stamp;
    };
    // Rows 2, 3, 4 and 8 are Frequency, Gain, Q and Dynamics. Row 13, Threshold, has the value
    // flag but a stamp of 0, so the flag and the stamp do not imply each other.
    const Row rows[] = {{1, false, false, 0},      {2, true, false, 0},       {3, true, false, 0},
                        {4, true, false, 0},       {5, false, false, 0},      {8, true, false, 0},
                        {10, false, false, 0},     {11, false, true, 120000}, {12, false, true, 120000},
                        {13, false, true, 0},      {14, false, true, 120000}, {16, false, true, 120000},
                        {17, false, false, 150000}};
    for (const Row& r : rows) {
        RParameter& p = block.Get(r.row - 1);
        EXPECT_EQ((p.ParameterFlagsA & RParameterFlags::kFineSteps) != 0, r.fine) << r.row;
        // Each row listed here has exactly one of the two flags: whatever lacks fine steps must be
        // discrete.
        EXPECT_EQ((p.ParameterFlagsA & RParameterFlags::kDiscrete) != 0, !r.fine) << r.row;
        // A row that needs the flag must have a value object, or the check below would be skipped
        // unnoticed. The other rows may have none.
        if (r.valueFlag) {
            ASSERT_NE(p.GetValueObject(), nullptr) << r.row;
        }
        if (p.GetValueObject() != nullptr) {
            EXPECT_EQ((p.GetValueObject()->valueFlag & 0x01) != 0, r.valueFlag) << r.row;
        }
        EXPECT_EQ(p.versionStamp, r.stamp) << r.row;
    }
}

TEST(REqualizerParametersTest, DraggingAPassMarkerMovesItsParameterAndMarksTheEngine)
{
    auto module = MakeModule();
    REqualizerEngine& in = module->In;
    EXPECT_EQ(in.HighPassMarker.Caption.ToUTF8String(), "HP");
    EXPECT_TRUE(in.HighPassMarker.CaptionRight);
    EXPECT_EQ(in.LowPassMarker.Caption.ToUTF8String(), "LP");
    EXPECT_FALSE(in.LowPassMarker.CaptionRight);
    EXPECT_EQ(in.LowPassMarker.Colour.ToARGB(), 0xff800000u);
    EXPECT_TRUE(in.LowPassMarker.ThickLine);
    EXPECT_EQ(in.HighPassMarker.LayerFlags & 0x08, 0x08);

    in.Setup(2, 48000.0);
    in.UpdateFilters();
    int32_t refreshed = 0;
    struct Counter : REventReceiver {
        int32_t* count;
        void On(const RParameterEvent&) { ++*count; }
    } counter;
    counter.count = &refreshed;
    in.HighPassFrequencyParameter->RefreshEvent.Connect(&counter, &Counter::On);
    in.UpdatePending = false;
    // A marker works in log10 of the frequency, like the parameter it moves.
    in.HighPassMarker.Drag(2.0);  // 100 Hz
    EXPECT_DOUBLE_EQ(in.HighPassFrequencyParameter->GetParameterValue(), 2.0);
    EXPECT_TRUE(in.UpdatePending);
    // Exactly one refresh: the drag must not come back through the parameter and announce itself
    // again.
    EXPECT_EQ(refreshed, 1);
    in.UpdateFilters();
    EXPECT_EQ(in.GetHighPassSectionCount(), 1);  // HP 12 at 100 Hz

    in.UpdatePending = false;
    // 9.0 would stand for 10^9 Hz, so it lies far beyond the end of the range.
    in.LowPassMarker.Drag(9.0);  // clamped to the top: "Off"
    EXPECT_DOUBLE_EQ(in.LowPassFrequency, REqualizerEngine::kHighestFrequency);
    EXPECT_TRUE(in.UpdatePending);
    EXPECT_EQ(in.LowPassFrequencyParameter->GetValueText().ToUTF8String(), "Off");

    REqualizerEngine bare;  // no parameters: a drag changes nothing
    bare.HighPassMarker.Drag(2.0);
    bare.RefreshLowPassFrequency();
    EXPECT_EQ(bare.HighPassFrequency, REqualizerEngine::kLowestFrequency);
}

TEST(REqualizerParametersTest, SoftSaturationOverAPassedListUsesItsOwnShaperStates)
{
    auto module = MakeModule();
    REqualizerEngine& engine = PrepareInput(*module);
    engine.CreateSoftSaturationParameter();
    RModuleTest::SetReal(engine.SoftSaturationParameter, 0.7);
    std::vector<float> sine(512);
    for (size_t j = 0; j < sine.size(); ++j)
        sine[j] = static_cast<float>(0.9 * std::sin(0.05 * static_cast<double>(j)));
    RWaveshaper reference;
    reference.Setup(0, 0.0, true, false);
    reference.evenWeight = 0.5;
    WaveshaperState state = {};

    // The caller owns these states and sizes them for two channels before the first Process call
    // that uses them.
    REqualizerChannelStates voice;
    engine.ResizeChannelStates(voice, 2);
    for (int32_t block = 0; block < 3; ++block) {
        std::vector<float> expected = sine;
        // Only the first block ramps, from 0 to 0.7; the other two hold 0.7. The reference state
        // lives outside the loop so that it runs on from block to block as the voice's does.
        reference.ProcessRamped(state, expected.data(), expected.data(), 512, block == 0 ? 0.0 : 0.7,
                                block == 0 ? 0.7 / 512.0 : 0.0);
        std::vector<float> left = sine, right = sine;
        float* channels[2] = {left.data(), right.data()};
        // The counter is created after the test's own vectors, so it sees only what Process
        // allocates. The first block is left out of the check, which asks for no allocation in
        // steady running.
        RTest::RAllocationCounter counter;
        engine.Process(channels, channels, 2, 512, nullptr, &voice);
        if (block > 0) {
            EXPECT_EQ(counter.Allocations(), 0) << block;
        }
        for (size_t j = 0; j < sine.size(); ++j) {
            ASSERT_NEAR(left[j], expected[j], 1e-5) << block << " " << j;
            // Both channels get the same input, so exact equality shows that neither picks up the
            // other's shaper memory.
            ASSERT_EQ(left[j], right[j]) << j;
        }
    }
    // The engine's own memories never ran: its first block still starts from silence.
    std::vector<float> expected = sine;
    WaveshaperState fresh = {};
    // The amount belongs to the engine and has already reached 0.7 in the voice's blocks, so there
    // is no ramp here, while the shaper memory is new.
    reference.ProcessRamped(fresh, expected.data(), expected.data(), 512, 0.7, 0.0);
    const std::vector<float> out = RunBlock(engine, sine);
    // The first few samples are enough, since that is where memory left over from another signal
    // would show.
    for (size_t j = 0; j < 8; ++j)
        ASSERT_NEAR(out[j], expected[j], 1e-5) << j;
}

TEST(REqualizerParametersTest, RebuildsAndBandEditsPostOneChangedEventPerBurst)
{
    auto module = MakeModule();
    REqualizerEngine& in = module->In;
    in.Setup(2, 48000.0);
    in.UpdateFilters();  // nobody listens: nothing is queued
    EXPECT_EQ(in.ChangedEvent.GetQueuedCount(), 0);
    struct Listener : REventReceiver {
        int32_t calls = 0;
        void On(const REventPayload&) { ++calls; }
    } listener;
    in.ChangedEvent.Connect(&listener, &Listener::On);
    // Three rebuilds and two gain edits make five reasons to post, but one event stays queued for
    // all of them, so the listener is called once when it is executed.
    for (int32_t i = 0; i < 3; ++i)
        in.UpdateFilters();
    RModuleTest::SetReal(in.GetBandEditor().GetBlock(0).Gain, 4.0);
    in.GetBandEditor().GetBlock(1).Gain.SetNormalizedValue(0.75);
    EXPECT_EQ(in.ChangedEvent.GetQueuedCount(), 1);
    in.ChangedEvent.ExecutePendingEvent();
    EXPECT_EQ(listener.calls, 1);
    // The audio thread's rebuild posts too (only trying the global lock).
    in.MarkUpdatePending();
    // The return value tells whether the rebuild took place. It is asserted because the count
    // below means nothing without a rebuild.
    ASSERT_TRUE(in.UpdateIfPending());
    EXPECT_EQ(in.ChangedEvent.GetQueuedCount(), 1);
    // Takes the queued event back before the listener and the module go out of scope.
    in.ChangedEvent.CancelPending();
}
