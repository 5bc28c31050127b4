// The late generators' panel of RBriskReverbPlugin: six passes that name, range and register the
// parameters of every RLateReverbGenerator, in the order of the host list and of stored states,
// and the module's side of the late designer.

#include <string>

#include "core/RHelpText.h"
#include "gui/plugin/RPresetManagerPluginGroupBase.h"
#include "modules/reverb/RBriskReverbPlugin.h"

namespace {

constexpr uint32_t kModulationColour = 0xff00497fu;
constexpr uint32_t kFilterColour = 0xff007f1bu;
// Base-10 logarithm of 20, the lower end of the cut filters' frequency range. HPLF and LPLF hold
// the logarithm of the frequency, not the frequency, so a stored 3.0 stands for 1000. The
// dampening frequencies further down use plain 20.0 to 20000.0, and the two kinds must not be
// mixed.
constexpr double kLog20 = 1.3010299956639813;
constexpr double kLog20000 = 4.301029995663981;
// One over the square root of two, the highest Q at which a second-order low-pass still has no
// peak in its response. It is the default Q of the cut filters and the upper limit of the
// dampening Q.
constexpr double kSqrtHalf = 0.7071067811865476;

// The position in this list is the stored choice, so 0 is "Random" and 5 is "Down". Inserting or
// reordering entries changes what an already chosen index selects. The array length comes from
// RLateReverbGenerator: too many texts fail to compile, but too few leave null pointers at the
// end, so the count and the list must change together.
constexpr const char* kOrderNames[RLateReverbGenerator::kOrderChoiceCount] = {
    "Random", "Up", "Up (2 sets)", "Up (3 sets)", "Up (4 sets)", "Down", "Down (2 sets)", "Down (3 sets)",
    "Down (4 sets)"};

// The names set in reference marks in these help texts repeat captions given in
// CreateLateParameters, for example "Algorithm". They are plain text with no link to the
// parameter, so renaming a caption means editing the texts that mention it as well.
constexpr const char* kLateHelp =
    "<name>Late reflections</name> panel contains an algorithmic late reflections generator you can program: it "
    "lets you define a reverberation algorithm from predefined modules. It rests on a complex feedback delay "
    "system configured by pseudorandom generators, so instead of setting the many inner parameters you use the "
    "randomizer buttons.";
constexpr const char* kEarlyHelp =
    "<name>Early</name> switch makes the plugin think this LR is actually an early reflections generator. It "
    "makes it work well with the <reference>Early/late</reference> parameter. Without it you could still use a "
    "multiparameter to simulate proper early/late mix, but this option makes it much easier.";
constexpr const char* kLengthHelp =
    "<name>Length</name> controls the decay length, an approximate time until the reverb decays to -60dB. Note "
    "that the actual decay time may vary with several other settings. Also the <reference>Algorithm</reference> "
    "may highly affect the decay length.";
constexpr const char* kPredelayHelp =
    "<name>Predelay</name> defines the initial delay before the generator response, which simulates the space "
    "between the sound source and the listener. The longer the predelay is, the further away the source seems. "
    "There is also a global predelay, which delays the whole output of the plugin generated signal. This one "
    "delays only the output of this generator however.";
constexpr const char* kModulationHelp =
    "<name>Modulation panel</name> contains the moduation parameters for this generator. When this is disabled, "
    "the processor is taking the input signal directly. If you enable it, the input signal is modulated first, "
    "which often provides a pleasing evolving character at the expense of additional CPU requirements. It also "
    "effectively diminishes the possibility of comb filtering. Note that you can perform additional modulations "
    "within the actual <reference>Algorithm</reference>.";
constexpr const char* kSparseHelp =
    "<name>Sparse</name> lets you avoid filtering all internal delaylines and save CPU. The effect of dampening is "
    "lowered this way, but it is in fact more natural as it sort-of simulates different reflection surfaces. "
    "Value 1 means that every delay is filtered and provides highest dampening and highest CPU usage. Value 2 "
    "that every second delay is filtered etc.";
constexpr const char* kSparseNote = "Note that this parameter is supported only by <value>R</value> and "
                                    "<value>RD</value> algorithm modules.";
constexpr const char* kDesignerHelp =
    "<name>Designer panel</name> controls the algorithm used in the late reflections generator and its "
    "parameters.";
constexpr const char* kSeedHelp =
    "<name>Seed</name> controls the pseudorandom value generator for the delays and input/output coefficients. "
    "When the seed is the same, the generator always produces the same results, hence also the coefficients are "
    "the same. By clicking the button you can create a completely new sequence, hence it is an easy way to "
    "randomly change the results without messing with complicated parameters the generator is based on. There "
    "are billions of combinations the generator can produce.";
constexpr const char* kPitchHelp =
    "<name>Pitch shift</name> controls the amount of pitch shifting in semitones used in "
    "<reference>Pitch</reference> modules. If pitch modules are not used, the parameter will have no effect.";
constexpr const char* kPanicHelp =
    "<name>Panic</name> parameter has no direct meaning, but whenever it is changed, the LR module is reset. This "
    "may get handy when changing multiple controls via a multiparameter, where each change may cause various "
    "audio artifacts due to the delay lines being changed. You can then map this parameter to the same "
    "multiparameter, with completely random values, so that it is changed as well and as a result the whole "
    "engine is reset and no audio artifacts will occur. The drawback is that it then takes time before the "
    "reverb starts sounding the way it should since the delays are empty.";
constexpr const char* kUnrelatedSeedHelp =
    "<name>Channel seeds unrelated</name> starts randomization for each channel with a different seed. This helps "
    "providing a wider image, since different channels will be processed differently. Note that this option "
    "does not affect generating delays and input & output coefficients.";

// The caption is a static text.
void SetupInt(RIntParameter& parameter, RAudioPlugin* owner, const char* caption, const RString& id,
              const RString& help, int32_t minimum, int32_t maximum, int32_t defaultValue)
{
    // The range goes in first, so the default handed to Setup on the next line meets limits that
    // are already in place.
    parameter.GetValue().SetRange(minimum, maximum);
    parameter.Setup(owner, RString::Literal(caption), id, help, defaultValue);
}

}  // namespace

// One handler serves the algorithm text of every generator. It ignores the event and so does not
// know which generator was edited; it only wakes the chain and rebuilds nothing itself.
void RBriskReverbPlugin::OnAlgorithmEdited(const RParameterEvent&)
{
    WakeUpChain();
}

// Forwards to the generator and returns its result unchanged. The index is used directly as a
// subscript, so it must lie between 0 and kLateGeneratorCount - 1. The generator receives the
// module itself because it holds no reference passed in from here.
bool RBriskReverbPlugin::BuildLateAlgorithm(int32_t index)
{
    return LateGenerators[index].BuildLateAlgorithm(*this);
}

// The same forwarding for the channel design, with seed and force handed on untouched. The index
// has the same precondition as in BuildLateAlgorithm.
void RBriskReverbPlugin::DesignLateChannels(int32_t index, int32_t seed, bool force)
{
    LateGenerators[index].DesignLateChannels(*this, seed, force);
}

// Each pass of the loop sets up the complete parameter set of one generator before the next one
// starts. The order of the set-up calls is itself the registration order, so moving a call, or
// inserting one in the middle, shifts the entries after it, including those of all later
// generators. Each run also attaches new preset managers and connects the edit handlers, so a
// second run on the same module would add them again.
void RBriskReverbPlugin::CreateLateParameters()
{
    for (int32_t i = 0; i < kLateGeneratorCount; ++i)
    {
        RLateReverbGenerator& g = LateGenerators[i];
        // Captions and ids count from 1 while the array counts from 0: the generator at index 0
        // carries number 1. The number is also what keeps the ids of the generators apart, since
        // the base texts are the same in every pass.
        const int32_t n = i + 1;
        // The captions and the `const char*` help texts are static texts; the ids are numbered.
        const auto real = [&](RRealParameter& parameter, const RString& caption, const char* id,
                              const RString& help, double minimum, double maximum, double defaultValue,
                              bool resets) {
            SetupRealParameter(parameter, this, caption, NumberedText(id, n), help, minimum, maximum,
                               defaultValue);
            // Callers pass false for values such as volume, panorama, modulation and cut-off
            // frequency, and true for values such as length, size and delay limits. Parameters set
            // up without this lambda or onOff need their own NoReset call, as the widening and
            // some of the groups have below.
            if (!resets)
                NoReset(parameter);
        };
        const auto onOff = [&](RSwitchParameter& parameter, const char* caption, const char* id,
                               const char* help, int32_t style, bool resets) {
            // Both texts are wrapped as literals here, so only static strings may be passed in. A
            // text built at run time has to go through KeptText, which is why the lambda for real
            // values takes finished RString arguments instead.
            parameter.Setup(this, RString::Literal(caption), NumberedText(id, n), RString::Literal(help),
                            false, style, false);
            if (!resets)
                NoReset(parameter);
        };

        g.Section.Setup(this, NumberedText("LR ", n), RString::Literal("~"), RString());
        HideFromHost(g.Section);
        // The last argument is true for the first generator and false for the others. Apart from
        // the numbers in captions and ids, this is the only point where the passes differ.
        g.Late.SetupWithSwitch(this, NumberedText("Late reflections ", n), NumberedText("Late", n),
                               RString::Literal(kLateHelp), false, i == 0);
        // Attaching hands the manager to the group, which owns it from then on.
        new RPresetManagerPluginGroupBase(&g.Late, RString::Literal("RBriskReverbLate"),
                                          RString::Literal("39"));

        onOff(g.EarlyL, "Early", "EarlyL", kEarlyHelp, 1, true);
        real(g.LengthL, RString::Literal("Length"), "LengthL", RString::Literal(kLengthHelp), 0.1, 60.0, 2.0,
             true);
        // SetupInt has no argument for resets and never calls NoReset. Complexity, Sparse, Seed
        // and Panic therefore all stay on the resetting side.
        SetupInt(
            g.ComplexityL, this, "Complexity", NumberedText("ComplexityL", n),
            RString::Literal(
                "<name>Complexity</name> defines the structure of the generator; its meaning depends on "
                "the algorithm. Higher values usually give a more complex and natural output at a higher "
                "processor load."),
            1, 64, 8);
        real(g.SizeL, RString::Literal("Size"), "SizeL",
             RString::Literal(
                 "<name>Size</name> defines the virtual room size, which sets the delay lengths; its meaning "
                 "depends on the algorithm."),
             0.0, 1.0, 0.5, true);
        real(g.PredelayL, RString::Literal("Predelay"), "PredelayL", RString::Literal(kPredelayHelp), 0.0,
             1.0, 0.0, true);
        // From here to Invert every value is marked NoReset, in contrast to Length, Size and
        // Predelay above.
        real(g.VolumeL, RString::Literal("Volume"), "VolumeL",
             RString::Literal("<name>Volume</name> defines the output level of this generator."), 0.0, 2.0,
             1.0, false);
        real(g.PanoramaL, RString::Literal("Panorama"), "PanoramaL",
             RString::Literal(
                 "<name>Panorama</name> defines the panorama applied to this generator's output."),
             -1.0, 1.0, 0.0, false);
        // Widening is not set up through the lambda: its value is prepared by SetupWideningValue
        // first, then Setup is called without a range or default, and NoReset has to be applied by
        // hand.
        SetupWideningValue(g.WideningL.GetKindValue());
        g.WideningL.Setup(this, RString::Literal("Widening"), NumberedText("WideningL", n),
                          GetHelpText(RString::Literal("P_Widening")));
        NoReset(g.WideningL);
        real(g.CrossL, RString::Literal("Cross"), "CrossL", GetHelpText(RString::Literal("Reverb_Cross")),
             0.0, 2.0, 0.0, false);
        real(g.InputL, RString::Literal("Input"), "InputL", GetHelpText(RString::Literal("Reverb_Input")),
             0.0, 2.0, 0.0, false);
        real(g.OutputL, RString::Literal("Output"), "OutputL", GetHelpText(RString::Literal("Reverb_Output")),
             0.0, 2.0, 1.0, false);
        onOff(g.InvertL, "Invert", "InvertL",
              "<name>Invert</name> inverts the phase of this module's signal, useful against phase cancellation "
              "when mixing with the input through the Dry/Wet knob.",
              1, false);

        g.ModulationL.SetupWithSwitch(this, RString::Literal("Modulation"), NumberedText("ModulationL", n),
                                      RString::Literal(kModulationHelp), false, false);
        // Groups bypass both lambdas, so this exemption is written out. The depth and rate inside
        // the group get theirs through the false at the end of their calls.
        NoReset(g.ModulationL);
        SubGroup(g.ModulationL, kModulationColour);
        real(
            g.ModulationDepthL, RString::Literal("Depth"), "ModulationDepthL",
            RString::Literal(
                "<name>Depth</name> defines the depth of the input modulation, which makes the reverberation "
                "more realistic but sounds artificial when overused."),
            0.0, 1.0, 0.5, false);
        // The flag is added with an or after the set-up, so flags that are already present
        // survive; a plain assignment would drop them, including whatever NoReset may have
        // recorded there.
        g.ModulationDepthL.ParameterFlagsA |= RParameterFlags::kFineSteps;
        real(g.ModulationRateL, RString::Literal("Rate"), "ModulationRateL",
             RString::Literal(
                 "<name>Rate</name> defines the speed of the input modulation; faster is more pronounced and "
                 "sounds artificial when overused."),
             0.01, 10.0, 0.2, false);

        // These arrays run in parallel: index 0 is the high-pass and index 1 the low-pass in each
        // of them. The default frequency below is chosen by the same index, so swapping entries in
        // one array alone would join one filter's id to the other filter's parameter.
        RGroupParameter* filterGroups[2] = {&g.HPL, &g.LPL};
        RRealParameter* frequencies[2] = {&g.HPLF, &g.LPLF};
        RRealParameter* qs[2] = {&g.HPLQ, &g.LPLQ};
        const char* groupCaptions[2] = {"High-pass", "Low-pass"};
        const char* groupIds[2] = {"HPL", "LPL"};
        const char* frequencyIds[2] = {"HPLF", "LPLF"};
        const char* qIds[2] = {"HPLQ", "LPLQ"};
        for (int32_t f = 0; f < 2; ++f)
        {
            // This string is a local that ends with the current turn of the loop. It therefore
            // goes through KeptText and not through RString::Literal, which this function uses for
            // static texts.
            const std::string help = std::string("<name>") + groupCaptions[f] +
                                     "</name> is the optional filter that processes this generator's output.";
            filterGroups[f]->SetupWithSwitch(this, RString::Literal(groupCaptions[f]),
                                             NumberedText(groupIds[f], n), KeptText(help), true, false);
            NoReset(*filterGroups[f]);
            SubGroup(*filterGroups[f], kFilterColour);
            // Each filter starts at the open end of the range: the high-pass at 20 and the
            // low-pass at 20000, so switching one on with its defaults removes little until its
            // frequency is moved.
            real(*frequencies[f], RString::Literal("Frequency"), frequencyIds[f],
                 RString::Literal("<name>Frequency</name> defines the filter's cut-off frequency."), kLog20,
                 kLog20000, f == 0 ? kLog20 : kLog20000, false);
            // In this function every format is assigned before the set-up call of its parameter,
            // and every referenceFraction after it. Keep that order when adding a parameter.
            qs[f]->GetValue().format = RString::Literal("{0.2}");
            real(*qs[f], RString::Literal("Q"), qIds[f],
                 RString::Literal("<name>Q</name> defines the filter's resonance."), 0.05, 100.0, kSqrtHalf,
                 true);
        }
        // A fraction of 1.0 is the top of the range, here 20000, which is also the low-pass
        // default. The high-pass, whose open end is the bottom of the range, is left as set up.
        g.LPLF.GetValue().referenceFraction = 1.0;

        // Parallel arrays again, with index 0 for the low and index 1 for the high dampening. The
        // comparisons of d in the loop rely on that order when they choose defaults.
        RGroupParameter* dampGroups[2] = {&g.DampLowEnabledL, &g.DampHighEnabledL};
        RRealParameter* gains[2] = {&g.DampLowL, &g.DampHighL};
        RRealParameter* dampFrequencies[2] = {&g.DampLowFL, &g.DampHighFL};
        RRealParameter* dampQs[2] = {&g.DampLowQL, &g.DampHighQL};
        RIntParameter* sparse[2] = {&g.DampLowSparseL, &g.DampHighSparseL};
        const char* dampCaptions[2] = {"Dampening Low", "Dampening High"};
        // The columns are fixed by the subscripts used in the loop: 0 the group, 1 the gain, 2 the
        // frequency, 3 the Q and 4 the sparse count.
        const char* dampIds[2][5] = {{"DampLowEnabledL", "DampLowL", "DampLowFL", "DampLowQL", "DampLowSparseL"},
                                     {"DampHighEnabledL", "DampHighL", "DampHighFL", "DampHighQL", "DampHighSparseL"}};
        for (int32_t d = 0; d < 2; ++d)
        {
            const std::string help =
                std::string("<name>") + dampCaptions[d] +
                "</name> panel contains the dampening filter, which simulates absorption by air and walls; whether "
                "and how it is used depends on the algorithm.";
            // Unlike the cut filter groups, these are not passed to NoReset, and the values inside
            // them pass true for resets. The whole dampening section thus belongs to the resetting
            // parameters.
            dampGroups[d]->SetupWithSwitch(this, RString::Literal(dampCaptions[d]),
                                           NumberedText(dampIds[d][0], n), KeptText(help), d == 1, true);
            SubGroup(*dampGroups[d], kFilterColour);
            gains[d]->GetValue().format = RString::Literal("{+0.2} dB");
            // The gain stops at 0 dB, so the dampening can attenuate but not boost. In a feedback
            // path a boost could make the loop grow instead of decay. The default of -3 dB
            // multiplies the amplitude by about 0.71.
            real(
                *gains[d], RString::Literal("Gain"), dampIds[d][1],
                RString::Literal("<name>Gain</name> defines the filter gain, hence the amount of dampening."),
                -20.0, 0.0, -3.0, true);
            // Measured linearly over -20 to 0, fraction 1.0 is 0 dB, the point without dampening.
            // It is not the default: -3 dB lies at 17 / 20 = 0.85.
            gains[d]->GetValue().referenceFraction = 1.0;
            // Given directly as frequencies, not as logarithms like the cut filters. The defaults
            // put the low filter at 200 and the high one at 8000.
            real(*dampFrequencies[d], RString::Literal("Frequency"), dampIds[d][2],
                 RString::Literal("<name>Frequency</name> defines the dampening filter's frequency."), 20.0,
                 20000.0, d == 0 ? 200.0 : 8000.0, true);
            dampQs[d]->GetValue().format = RString::Literal("{0.2}");
            real(*dampQs[d], RString::Literal("Q"), dampIds[d][3],
                 RString::Literal("<name>Q</name> defines the filter Q; lower is smoother but less focused."),
                 0.05, kSqrtHalf, 0.4, true);
            const std::string sparseHelp = std::string(kSparseHelp) + (d == 0 ? " " : "") + kSparseNote;
            // The value is a stride over the delays, so its minimum of 1 also rules out a stride
            // of zero. By the help text, 8 delays with the defaults give 2 filtered ones for the
            // low dampening (every fourth) and 4 for the high one (every second).
            SetupInt(*sparse[d], this, "Sparse", NumberedText(dampIds[d][4], n), KeptText(sparseHelp), 1, 8,
                     d == 0 ? 4 : 2);
        }

        // The designer rows.
        g.Designer.Setup(this, RString::Literal("Designer"), NumberedText("Designer", n),
                         RString::Literal(kDesignerHelp), false);
        HideFromHost(g.Designer);
        // The group's own colour is handed back, where the other sub-groups receive one of the
        // constants from the top. It is read after Setup, so it is the colour the group has at
        // that point.
        SubGroup(g.Designer, g.Designer.colorHint);
        // The algorithm is held by a path parameter opened to free text, so its content can be
        // typed in and need not name a file.
        g.AlgorithmL.Setup(this, RString::Literal("Algorithm"), NumberedText("AlgorithmL", n),
                           GetHelpText(RString::Literal("Reverb_Algorithm")), RString::Literal("reverb"),
                           RPathParameter::kFreeText);
        HideFromHost(g.AlgorithmL);
        g.AlgorithmL.EditedEvent.Connect(this, &RBriskReverbPlugin::OnAlgorithmEdited);
        // The limit is the largest int32_t, so every non-negative value is a possible seed. All
        // generators share the same default, and since equal seeds give equal sequences, they
        // differ at first only through their other settings.
        SetupInt(g.SeedL, this, "Seed", NumberedText("SeedL", n), RString::Literal(kSeedHelp), 0, 2147483647,
                 12345678);
        g.SeedL.optionBits |= RIntParameter::kOptionRandomize;
        RRealParameter* params[3] = {&g.Param1L, &g.Param2L, &g.Param3L};
        for (int32_t p = 0; p < 3; ++p)
        {
            // Two numbers meet here: k counts the parameter within the generator and n counts the
            // generator. For p = 1 this gives the caption "Param 2", the id base "Param2L" before
            // the generator number is added, and "$2" as the marker in the help text.
            const std::string k = std::to_string(p + 1);
            const std::string help = "<name>Param " + k +
                                     "</name> controls the user defined parameter, which you can implant into the "
                                     "<reference>Algorithm</reference> via '$" +
                                     k + "'. Note that processing changes to this parameter requires an additional "
                                         "CPU power.";
            params[p]->GetValue().format = RString::Literal("{0.2}");
            const std::string caption = "Param " + k;
            const std::string id = "Param" + k + "L";
            // The id is needed only during this call, where NumberedText joins it to the generator
            // number, so c_str() of a local is enough. The caption and the help go through
            // KeptText because their strings end with this turn.
            real(*params[p], KeptText(caption), id.c_str(), KeptText(help), -1.0, 1.0, 1.0, true);
            // Halfway through -1 to 1 is the value 0, so the reference is the centre although the
            // default is the upper end, 1.0.
            params[p]->GetValue().referenceFraction = 0.5;
        }
        real(g.DelayMinL, RString::Literal("Delay min"), "DelayMinL",
             RString::Literal(
                 "<name>Delay min</name> defines the minimum of the delay lengths the generator uses; it "
                 "makes "
                 "the reflections sparser or denser. Whether and how it is used depends on the algorithm."),
             0.0, 1.0, 0.05, true);
        // Minimum and maximum are independent parameters with the same range of 0 to 1. Nothing in
        // this set-up ties them together, so code that reads them can meet a minimum above the
        // maximum.
        real(g.DelayMaxL, RString::Literal("Delay max"), "DelayMaxL",
             RString::Literal(
                 "<name>Delay max</name> defines the maximum of the delay lengths the generator uses; it "
                 "makes "
                 "the reflections sparser or denser. Whether and how it is used depends on the algorithm."),
             0.0, 1.0, 0.5, true);
        // The range is one octave either way. In semitones the frequency ratio is 2 to the power
        // of s / 12, so -12 halves the pitch, 12 doubles it and 7 gives about 1.5.
        real(g.PitchShiftL, RString::Literal("Pitch shift"), "PitchShiftL", RString::Literal(kPitchHelp),
             -12.0, 12.0, 0.0, true);

        // One row describes an order, focus and width triple. Entries 0, 1 and 2 of captions and
        // ids belong to order, focus and width in that sequence, and the subscripts in the loop
        // below depend on it. The pointers refer to the generator of the current pass, so the
        // table is built anew for each one.
        struct OrderRow
        {
            REnumParameter* order;
            RRealParameter* focus;
            RRealParameter* width;
            const char* captions[3];
            const char* ids[3];
            const char* what;
            double focusDefault;
            double widthDefault;
        };
        // The sequence of the rows is also the registration sequence: delays, then inputs, then
        // outputs. The focus default of 4.0 for the coefficients sits at the upper end of its -4
        // to 4 range, and only the delays start with a width above zero.
        const OrderRow rows[3] = {
            {&g.OrderDelayL, &g.FocusDelayL, &g.WidthDelayL, {"Delay order", "Delay focus", "Delay width"},
             {"OrderDelayL", "FocusDelayL", "WidthDelayL"}, "delay lengths", -1.0, 0.2},
            {&g.OrderInL, &g.FocusInL, &g.WidthInL, {"Input order", "Input focus", "Input width"},
             {"OrderInL", "FocusInL", "WidthInL"}, "input coefficients", 4.0, 0.0},
            {&g.OrderOutL, &g.FocusOutL, &g.WidthOutL, {"Output order", "Output focus", "Output width"},
             {"OrderOutL", "FocusOutL", "WidthOutL"}, "output coefficients", 4.0, 0.0}};
        for (const OrderRow& row : rows)
        {
            const std::string what = row.what;
            // The choices are installed before Setup, whose last argument 0 picks the first of
            // them, "Random".
            row.order->GetValue().SetChoices(kOrderNames, RLateReverbGenerator::kOrderChoiceCount);
            row.order->Setup(this, RString::Literal(row.captions[0]), NumberedText(row.ids[0], n),
                             KeptText("<name>" + std::string(row.captions[0]) +
                                      "</name> defines the order of the " + what +
                                      ", used together with the other order settings. Sorting tends to give "
                                      "tighter, no sorting more ambient results."),
                             0);
            real(*row.focus, RString::Literal(row.captions[1]), row.ids[1],
                 KeptText("<name>" + std::string(row.captions[1]) +
                          "</name> defines the tendency of the pseudorandom generator of the " + what + "."),
                 -4.0, 4.0, row.focusDefault, true);
            real(*row.width, RString::Literal(row.captions[2]), row.ids[2],
                 KeptText("<name>" + std::string(row.captions[2]) +
                          "</name> defines the tendency to give different "
                          "channels different " +
                          what + ", for a wider image."),
                 0.0, 1.0, row.widthDefault, true);
        }
        // The number carries no meaning of its own; what matters is that it changes. That works
        // because Panic is not passed to NoReset, so adding such a call would defeat the
        // parameter. The wide range makes it unlikely that a random new value equals the old one.
        SetupInt(g.PanicL, this, "Panic", NumberedText("PanicL", n), RString::Literal(kPanicHelp), 0,
                 2147483647, 12345678);
        g.PanicL.optionBits |= RIntParameter::kOptionRandomize;
        onOff(g.UnrelatedL, "Channels unrelated", "UnrelatedL",
              "<name>Channels unrelated</name> selects a different way of generating the delays for different "
              "channels, which gives different stereo widths depending on the algorithm and the seed.",
              0, true);
        onOff(g.UnrelatedSeedL, "Channel seeds unrelated", "UnrelatedSeedL", kUnrelatedSeedHelp, 0, true);

        // Host changes of the design values apply at once: each one rebuilds anyway, so a ramp
        // of sample-accurate edits would only redesign the network many times over.
        for (RRealParameter* immediate :
             {static_cast<RRealParameter*>(&g.LengthL), static_cast<RRealParameter*>(&g.SizeL),
              static_cast<RRealParameter*>(&g.Param1L), static_cast<RRealParameter*>(&g.Param2L),
              static_cast<RRealParameter*>(&g.Param3L), static_cast<RRealParameter*>(&g.DelayMinL),
              static_cast<RRealParameter*>(&g.DelayMaxL), static_cast<RRealParameter*>(&g.PitchShiftL),
              static_cast<RRealParameter*>(&g.FocusDelayL), static_cast<RRealParameter*>(&g.WidthDelayL),
              static_cast<RRealParameter*>(&g.FocusInL), static_cast<RRealParameter*>(&g.WidthInL),
              static_cast<RRealParameter*>(&g.FocusOutL), static_cast<RRealParameter*>(&g.WidthOutL)})
            immediate->ParameterFlagsA |= RParameterFlags::kDiscrete;
    }
}
