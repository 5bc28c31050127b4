// The chorus module: its parameters (keys, ranges, defaults, texts, typed entries, help), their
// store, the input filters the reset designs (against the audio-EQ cookbook in numpy/scipy), and
// the catalogue's "Chorus" and "ChorusMB".

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RChorusTestTools.h"
#include "plugin/RAudioPluginListBase.h"
#include "support/RTestTools.h"

using namespace RChorusTest;
using RModuleTest::SavedBytes;

namespace {

// Walks the parameters by index, so the result keeps registration order. Section titles such as
// "Main parameters" come back as entries between the real controls, which lets a test pin the
// grouping too.
std::vector<std::string> RegisteredNames(const RAudioPlugin& plugin)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i)
        names.push_back(plugin.GetParameter(i)->GetName().ToUTF8String());
    return names;
}

// Masks out the one flag bit, so other flags on the parameter do not disturb the answer. The table
// test compares it with its `resets` column.
bool Resets(const RParameter& parameter)
{
    return (parameter.ParameterFlagsA & RParameterFlags::kResetsOwner) != 0;
}

}  // namespace

// One table drives the real-valued parameters. The voice count and the spread mode have other
// value types, so they are checked by hand after the loop, followed by the short names, the
// registration order and the alternative defaults.
TEST(RChorusPluginTest, ParametersKeysRangesDefaultsAndHelp)
{
    auto module = MakeChorus(2);
    RChorusPlugin& m = *module;
    EXPECT_EQ(m.GetName().ToUTF8String(), "RChorus");
    EXPECT_EQ(m.GetCategory().ToUTF8String(), "Modulation");
    EXPECT_TRUE(m.HasOutputGain());
    const struct
    {
        RRealParameter* parameter;
        const char* name;
        // The store key is pinned apart from the shown name because the two differ in places:
        // "Dry/Wet" is stored as "Depth", "Output gain" as "gain" and "Min frequency" as
        // "MinFreq".
        const char* key;
        // Values in the parameter's own units, not as displayed: "Delay" 0.005 is in seconds and
        // "Saturation" 0.1 stands for 10%. "LFO override" reaches down to -1.1, a step below -1,
        // because that end means no override.
        double minimum, maximum, initial;
        // Whether the parameter carries kResetsOwner. The mix, the feedback and the tremolo
        // controls do not.
        bool resets;
        // Compared as a prefix, so a row may give the whole text or, as "Rate" and "LFO override"
        // do, just its opening title.
        const char* helpStart;
    } rows[] = {
        {&m.dryWetParam, "Dry/Wet", "Depth", 0.0, 2.0, 1.0, false,
         "<name>Dry/Wet</name> defines how powerful the effect is. Please note that it also affects the amount of "
         "dry signal."},
        {&m.Rate, "Rate", "rate", 0.01, 20.0, 0.1, true, "<name>Rate</name>"},
        {&m.rangeParam, "Range", "Range", 0.0001, 0.1, 0.01, true,
         "<name>Range</name> defines frequency delay line size."},
        {&m.delayParam, "Delay", "Delay", 0.0, 0.5, 0.005, true, "<name>Delay</name> defines chorus voice predelay."},
        {&m.saturationParam, "Saturation", "Saturation", 0.0, 1.0, 0.1, true,
         "<name>Saturation</name> defines amount of saturation applied to the chorus signal."},
        {&m.spreadParam, "Spread", "Spread", 0.0, 1.0, 1.0, true,
         "<name>Spread</name> defines amount of panorama-based stereo-spread."},
        {&m.feedbackParam, "Feedback", "Feedback", -1.0, 1.0, 0.0, false,
         "<name>Feedback</name> determines how much of the signal is returned to the input after the delay time. "
         "The feedback line is equipped with a limiter to prevent infinite feedback, but you can still experience "
         "loud output when using high feedback values."},
        {&m.feedbackDelayParam, "Feedback delay", "FeedbackDelay", 0.0, 1.0, 0.01, true,
         "<name>Feedback delay</name> controls the delay in the feedback path."},
        {&m.outputGainParam, "Output gain", "gain", -24.0, 24.0, -6.0, true,
         "<name>Output gain</name> defines output gain."},
        {&m.depthVariabilityParam, "Depth variability", "DepthVariability", -1.0, 1.0, 0.0, true,
         "<name>Depth variability</name> determines how the depth is varying between voices. The more nonzero the "
         "value is, the more chaotic and analog the sound is."},
        {&m.rateVariabilityParam, "Rate variability", "RateVariability", -1.0, 1.0, 0.5, true,
         "<name>Rate variability</name> determines how the rate is varying between voices. The more nonzero the "
         "value is, the more chaotic and analog the sound is."},
        {&m.rangeVariabilityParam, "Range variability", "RangeVariability", -1.0, 1.0, 0.0, true,
         "<name>Range variability</name> determines how the range is varying between voices. The more nonzero the "
         "value is, the more chaotic and analog the sound is."},
        {&m.delayVariabilityParam, "Delay variability", "DelayVariability", -1.0, 1.0, 0.0, true,
         "<name>Delay variability</name> determines how the delay is varying between voices. The more nonzero the "
         "value is, the more chaotic and analog the sound is."},
        {&m.minFrequencyParam, "Min frequency", "MinFreq", 20.0, 20000.0, 20.0, true,
         "<name>Min frequency</name> defines minimal chorus signal frequency."},
        {&m.maxFrequencyParam, "Max frequency", "MaxFreq", 20.0, 20000.0, 20000.0, true,
         "<name>Max frequency</name> defines maximal chorus signal frequency."},
        {&m.tremoloParam, "Tremolo", "Tremolo", -1.0, 1.0, 0.0, false,
         "<name>Tremolo</name> defines how powerful additional tremolo effect is. It affects which part of the "
         "chorus signal is passed."},
        {&m.voiceTremoloParam, "Voice tremolo", "VoiceTremolo", -1.0, 1.0, 0.0, false,
         "<name>Voice tremolo</name> defines how powerful additional tremolo effect is. It affects single voices "
         "as opposed to normal tremolo."},
        {&m.tremoloPhaseParam, "Tremolo phase", "TremoloPhase", 0.0, 1.0, 0.0, false,
         "<name>Tremolo phase</name> defines phase offset of the tremolo generator compared with the chorus shape "
         "generator."},
        {&m.LFOOverride, "LFO override", "LFOOverride", -1.1, 1.0, -1.1, true, "<name>LFO override</name>"},
    };
    for (const auto& row : rows)
    {
        // Adds the row's name to a failure message, since the checks below share the same lines
        // for the whole table.
        SCOPED_TRACE(row.name);
        RRealParameter& p = *row.parameter;
        EXPECT_EQ(p.GetName().ToUTF8String(), row.name);
        EXPECT_EQ(p.GetStoreName().ToUTF8String(), row.key);
        EXPECT_DOUBLE_EQ(p.GetValue().minimum, row.minimum);
        EXPECT_DOUBLE_EQ(p.GetValue().maximum, row.maximum);
        EXPECT_DOUBLE_EQ(p.GetValue().defaultValue, row.initial);
        // On a new module the applied value must already equal the default, before an edit or a
        // processed block has touched it.
        EXPECT_DOUBLE_EQ(p.GetAppliedValue(), row.initial);
        EXPECT_EQ(Resets(p), row.resets);
        // With a start position of 0, rfind can match at index 0 or not at all, so a result of 0
        // means that the help begins with the expected text. A mismatch prints the real help.
        EXPECT_EQ(p.GetHelpText().ToUTF8String().rfind(row.helpStart, 0), 0u) << p.GetHelpText().ToUTF8String();
    }
    // "Voices" holds whole numbers, so its limits and its starting value of 2 are compared
    // exactly.
    EXPECT_EQ(m.voicesParam.GetStoreName().ToUTF8String(), "Voices");
    EXPECT_EQ(m.voicesParam.GetValue().minimum, 1);
    EXPECT_EQ(m.voicesParam.GetValue().maximum, 10);
    EXPECT_EQ(m.voicesParam.GetValue().GetValue(), 2);
    EXPECT_EQ(m.voicesParam.GetHelpText().ToUTF8String(),
              "<name>Voices</name> determines number of voices to be generated.");
    EXPECT_EQ(m.spreadModeParam.GetStoreName().ToUTF8String(), "spreadmode");
    EXPECT_EQ(m.spreadModeParam.GetValue().GetIndex(), 0);
    const char* modes[] = {"Panorama",    "Phase",        "Haas (2 ms)", "Haas (4 ms)",
                           "Haas (8 ms)", "Haas (16 ms)", "Haas (32 ms)"};
    // The texts are pinned in index order because a mode is selected by its index: 0 is
    // "Panorama", and the 3 used by the state test is "Haas (4 ms)".
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(m.spreadModeParam.GetValue().GetChoiceText(i).ToUTF8String(), modes[i]);
    EXPECT_EQ(m.spreadModeParam.GetHelpText().ToUTF8String(),
              "<name>Spread mode</name> defines the way chorus voices are used to provide stereizing effect. Default "
              "<value>panorama</value> mode pans each voice into the stereo somewhere. <value>Phase</value> mode "
              "moves each voice channel in time. <value>Haas</value> modes move provide combination of both, based "
              "on the well-known Haas-delays, which is considered more natural for moving audio in stereo.Please "
              "note that panorama and Haas modes are used effectively only for stereo outputs (not surround).");
    // The short names are separate texts: "Output gain" shortens to "Output" and "Min frequency"
    // to just "Min".
    EXPECT_EQ(m.depthVariabilityParam.GetShortName().ToUTF8String(), "Depth var");
    EXPECT_EQ(m.outputGainParam.GetShortName().ToUTF8String(), "Output");
    EXPECT_EQ(m.minFrequencyParam.GetShortName().ToUTF8String(), "Min");

    // Registration order: "Rate" right after "Dry/Wet", "Output gain" after "Feedback delay".
    const std::vector<std::string> names = RegisteredNames(m);
    // Compares the first 17 entries, up to "Delay variability", and leaves the order after them
    // open. The range needs at least 17 registered names.
    const std::vector<std::string> head(names.begin(), names.begin() + 17);
    EXPECT_EQ(head, (std::vector<std::string>{"Main parameters", "Dry/Wet", "Rate", "Range", "Delay", "Voices",
                                              "Saturation", "Spread", "Spread mode", "Feedback", "Feedback delay",
                                              "Output gain", "Advanced parameters", "Depth variability",
                                              "Rate variability", "Range variability", "Delay variability"}));

    // With the alternative defaults "Saturation" starts at 0.
    auto other = MakeChorus(2, 48000.0, 512, [](RChorusPlugin& c) { c.alternativeDefaults = true; });
    // The table above expects 0.1 for the same parameter on a module built without the flag, so
    // this shows that the flag alone changes the default.
    EXPECT_EQ(other->saturationParam.GetValue().defaultValue, 0.0);
    // The shape panel is collapsed and its state is stored.
    EXPECT_TRUE(m.ShapeCollapsed);
    EXPECT_TRUE(m.ShapeCollapseStored);
}

// Covers both directions between a value and its text: first edited values are formatted, then
// typed text is parsed straight into the value object and the stored number is read back.
TEST(RChorusPluginTest, ValueTextsAndTypedEntries)
{
    auto module = MakeChorus(2);
    RChorusPlugin& m = *module;
    const struct
    {
        // The mix runs from 0 to 2. Up to 1 the wet part rises while the dry part stays full;
        // above 1 the dry part falls while the wet part stays full. So 0.5 gives 50% wet and 100%
        // dry, and 1.5 gives 100% wet and 50% dry.
        double mix;
        const char* text;
    } mixes[] = {{0.5, "50% wet, 100% dry"}, {1.0, "100% wet, 100% dry"}, {1.5, "100% wet, 50% dry"},
                 {2.0, "100% wet, 0% dry"},  {0.0, "0% wet, 100% dry"}};
    for (const auto& row : mixes)
    {
        Edit(m, m.dryWetParam, row.mix);
        EXPECT_EQ(m.dryWetParam.GetValueText().ToUTF8String(), row.text);
    }
    Edit(m, m.tremoloPhaseParam, 0.25);
    // The phase is stored as a fraction of a cycle and shown in two units: 0.25 x 360 = 90
    // degrees, and 25.0%.
    EXPECT_EQ(m.tremoloPhaseParam.GetValueText().ToUTF8String(), "90\u00b0 (25.0%)");

    const struct
    {
        RParameter* parameter;
        RDoubleValue* value;
        // Typed text is in the displayed unit and is scaled on entry: "5" for the range becomes 5
        // / 1000 = 0.005, "50" and "150" are percentages, and "180" degrees becomes 180 / 360 =
        // 0.5.
        const char* typed;
        double expected;
    } entries[] = {{&m.rangeParam, &m.rangeParam.GetValue(), "5", 0.005},
                   {&m.saturationParam, &m.saturationParam.GetValue(), "50", 0.5},
                   {&m.dryWetParam, &m.dryWetParam.GetValue(), "150", 1.5},
                   {&m.tremoloPhaseParam, &m.tremoloPhaseParam.GetValue(), "180", 0.5}};
    for (const auto& row : entries)
    {
        SCOPED_TRACE(row.typed);
        // Stops the test when the text is refused, since the number read next would then say
        // nothing about the parsing.
        ASSERT_TRUE(row.value->ParseValue(RString(row.typed)));
        // The small tolerance leaves room for rounding in the unit conversion.
        EXPECT_NEAR(row.value->GetValue(), row.expected, 1e-12);
    }
}

// Gives one module settings that differ from its defaults, saves it, loads the tree into a new
// module and saves that one again. The direct checks name the values that matter most; the byte
// comparison at the end covers the rest of what is stored.
TEST(RChorusPluginTest, AStateLoadsAndSavesToIdenticalBytes)
{
    auto module = MakeChorus(2);
    RChorusPlugin& m = *module;
    Edit(m, m.dryWetParam, 1.4);
    Edit(m, m.rangeParam, 0.02);
    // The voice count and the mode are set on their value objects directly. 5 and 3 differ from
    // the initial 2 and 0, so a load that skipped them would be noticed.
    m.voicesParam.GetValue().SetValue(5);
    m.spreadModeParam.GetValue().SetIndexRaw(3);
    Edit(m, m.feedbackParam, -0.3);
    Edit(m, m.tremoloPhaseParam, 0.2);
    Edit(m, m.maxFrequencyParam, 8000.0);
    // A new module starts with the panel collapsed, so reading false back later proves that the
    // stored state was used.
    m.ShapeCollapsed = false;
    // Generator edits go into the pending settings first and take hold when applied, which has to
    // happen before the save below.
    m.Generator.PendingSettings.ShapeValue = 3.0;
    m.Generator.ApplyPendingSettings();

    RXmlElement root("State");
    // The storer's first field picks the direction: 1 writes the module into the tree, 0 reads the
    // tree into the module.
    m.StoreLock(RStorer{1, &root});
    auto fresh = MakeChorus(2);
    fresh->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(fresh->dryWetParam.GetParameterValue(), 1.4);
    EXPECT_DOUBLE_EQ(fresh->rangeParam.GetParameterValue(), 0.02);
    EXPECT_EQ(fresh->voicesParam.GetValue().GetValue(), 5);
    EXPECT_EQ(fresh->spreadModeParam.GetValue().GetIndex(), 3);
    EXPECT_DOUBLE_EQ(fresh->feedbackParam.GetParameterValue(), -0.3);
    EXPECT_FALSE(fresh->ShapeCollapsed);
    // Also covers the settings without a check of their own above, such as the tremolo phase and
    // the maximum frequency: a value lost on loading would make the second save differ.
    EXPECT_EQ(SavedBytes(*fresh), SavedBytes(m));
}

// Checks when the two filters switch on, then their coefficients against a model computed in
// Python, and last the upper frequency limit, which depends on the sample rate. It needs a Python
// with numpy and scipy.
TEST(RChorusPluginTest, TheResetDesignsTheInputFiltersAtQ07AsTheCookbookDoes)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const double fs = 44100.0;
    auto module = MakeChorus(2, fs);
    RChorusPlugin& m = *module;
    // At their "Off" ends both filters are off.
    EXPECT_FALSE(m.lowCutActive);
    EXPECT_FALSE(m.highCutActive);
    // Values barely inside the ends of the range are enough to switch the filters on, so "off"
    // belongs to the end positions and not to a zone around them.
    Edit(m, m.minFrequencyParam, 20.0001);
    Edit(m, m.maxFrequencyParam, 19999.0);
    EXPECT_TRUE(m.lowCutActive);
    EXPECT_TRUE(m.highCutActive);
    // Moves both corners well inside the range, to the same 150 Hz and 5000 Hz that the script
    // uses. Change the two places together.
    Edit(m, m.minFrequencyParam, 150.0);
    Edit(m, m.maxFrequencyParam, 5000.0);

    // The cookbook's sections, normalised; scipy checks that each passes -3 dB .. at its corner
    // the magnitude equals Q.
    const char* const script = R"(
from scipy import signal
fs, q = 44100.0, 0.7
out = []
for kind, f in (('hp', 150.0), ('lp', 5000.0)):
    w = 2 * np.pi * f / fs; c = np.cos(w); alpha = np.sin(w) / (2 * q)
    b = np.array([(1 + c) / 2, -(1 + c), (1 + c) / 2]) if kind == 'hp' else np.array([(1 - c) / 2, 1 - c, (1 - c) / 2])
    a = np.array([1 + alpha, -2 * c, 1 - alpha])
    b, a = b / a[0], a / a[0]
    _, h = signal.freqz(b, a, worN=[f], fs=fs)
    assert abs(abs(h[0]) - q) < 1e-9
    out += [b[0], b[1], b[2], -a[1], -a[2]]
emit(np.array(out)))";
    // The script emits one flat list, five coefficients for the high-pass and then five for the
    // low-pass, hence ten values.
    const std::vector<double> model = RTest::RunNumpy(script, {});
    ASSERT_EQ(model.size(), 10u);
    // The order must match the script's loop: the low cut is its "hp" section and comes first, the
    // high cut is its "lp" section.
    const RBiquad* sections[] = {&m.lowCutSection, &m.highCutSection};
    for (int32_t s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s == 0 ? "low cut" : "high cut");
        const RBiquad& b = *sections[s];
        // The section keeps its feedback coefficients with the sign turned, which is why the
        // script emits -a[1] and -a[2]. Both sides are divided by a[0], so a[0] itself does not
        // appear.
        const double actual[] = {b.b0, b.b1, b.b2, b.negA1, b.negA2};
        // Section s starts at model[5 * s], so the high cut's b0 is compared with model[5].
        for (int32_t k = 0; k < 5; ++k)
            EXPECT_NEAR(actual[k], model[5 * s + k], 1e-12) << k;
    }

    // Above 0.499 x fs a filter stays off: at 32 kHz the high cut is off above 15968 Hz.
    auto slow = MakeChorus(2, 32000.0);
    // The limit itself still counts as on: 0.499 x 32000 = 15968 keeps the filter, and one hertz
    // more turns it off.
    Edit(*slow, slow->maxFrequencyParam, 15968.0);
    EXPECT_TRUE(slow->highCutActive);
    Edit(*slow, slow->maxFrequencyParam, 15969.0);
    EXPECT_FALSE(slow->highCutActive);
}

// Builds both entries through their factories as a caller of the catalogue would. It checks the
// types and the fixed settings first, then the multiband wrapper after initialisation, and finally
// a save and load that has to reach into a band.
TEST(RChorusPluginTest, TheCatalogueBuildsTheChorusAndItsSixBandVariant)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* single = list.FindModule("Chorus");
    ASSERT_NE(single, nullptr);
    // The factory hands back a bare pointer that the caller has to delete, so it goes straight
    // into a unique_ptr.
    std::unique_ptr<RAudioPlugin> plugin(single->Factory(RPluginCreationContext()));
    // The cast gives null for another type, so the assertion below checks the class and also
    // guards the accesses that follow.
    auto* chorus = dynamic_cast<RChorusPlugin*>(plugin.get());
    ASSERT_NE(chorus, nullptr);
    EXPECT_TRUE(chorus->basicModule);

    const RModuleCatalogueEntry* multi = list.FindModule("ChorusMB");
    ASSERT_NE(multi, nullptr);
    std::unique_ptr<RAudioPlugin> created(multi->Factory(RPluginCreationContext()));
    auto* wrapper = dynamic_cast<DAzedorEVPlugin*>(created.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName().ToUTF8String(), "DAzedorEV");
    EXPECT_EQ(wrapper->GetCategory().ToUTF8String(), "Modulation");
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandChorus");
    EXPECT_EQ(wrapper->modulatorCount, 4);
    EXPECT_EQ(wrapper->multiParameterCount, 32);
    EXPECT_EQ(wrapper->DefaultBandCount, 1);
    EXPECT_TRUE(wrapper->CollapsedBandEditor);
    EXPECT_FALSE(wrapper->basicModule);
    // The six band modules exist as soon as the wrapper is built, although its default is one band
    // in use. The loop below relies on this count.
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    for (int32_t b = 0; b < 6; ++b)
    {
        auto* band = dynamic_cast<RChorusPlugin*>(wrapper->GetBand(b));
        ASSERT_NE(band, nullptr) << b;
        // The bands are marked as basic modules while the wrapper is not, and each points back to
        // the wrapper as its host.
        EXPECT_TRUE(band->basicModule);
        EXPECT_EQ(band->GetHostingPlugin(), wrapper);
    }

    // What was checked so far holds straight from the factory; the band count, the gain and the
    // band's parameter list are read after this call.
    wrapper->InitializePlugin();
    EXPECT_EQ(wrapper->BandCount, 1);
    // The wrapper's output gain starts at -6 dB and resets to it; its bands have none of their own.
    EXPECT_DOUBLE_EQ(wrapper->OutputGainParameter.GetParameterValue(), -6.0);
    EXPECT_DOUBLE_EQ(wrapper->OutputGainParameter.GetValue().defaultValue, -6.0);
    // A static cast is enough here, because the loop above has already proved the type of band 0.
    auto* band = static_cast<RChorusPlugin*>(wrapper->GetBand(0));
    EXPECT_FALSE(band->HasOutputGain());
    const std::vector<std::string> names = RegisteredNames(*band);
    // Compared with the single module's list, "Output gain" is missing between "Feedback delay"
    // and "Advanced parameters", so the second section title moves up to the twelfth place.
    const std::vector<std::string> head(names.begin(), names.begin() + 12);
    EXPECT_EQ(head, (std::vector<std::string>{"Main parameters", "Dry/Wet", "Rate", "Range", "Delay", "Voices",
                                              "Saturation", "Spread", "Spread mode", "Feedback", "Feedback delay",
                                              "Advanced parameters"}));
    EXPECT_DOUBLE_EQ(band->Rate.GetValue().maximum, 100.0);  // the wrapper's extended layout

    // The default spread is 1.0, so a 0.4 in the second wrapper can come only from the loaded
    // state.
    Edit(*band, band->spreadParam, 0.4);
    RXmlElement root("State");
    wrapper->StoreLock(RStorer{1, &root});
    std::unique_ptr<RAudioPlugin> other(multi->Factory(RPluginCreationContext()));
    other->InitializePlugin();
    // Loads into a wrapper that is already initialised, so the stored values replace its starting
    // ones.
    other->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(static_cast<RChorusPlugin*>(static_cast<DAzedorEVPlugin*>(other.get())->GetBand(0))
                         ->spreadParam.GetParameterValue(),
                     0.4);
    EXPECT_EQ(SavedBytes(*other), SavedBytes(*wrapper));
}
