/*
 * Builds, runs and stores a reverb module: the input passes optional equalizers and dynamics, then
 * four early and several late generators, then a shared output stage and the dry/wet mix.
 * CreateParameters wires the parameters, Setup_Locked sizes delay lines and scratch memory for the
 * rate and channel count, and ProcessBlock needs both to have run. The scratch channel sets and
 * the running output are shared by the steps of a block, so their order matters. Work that does
 * not belong in a block is left as flags: ringJobWanted leads to a thread-pool job, and
 * TapViewPending and StatusChanged are consumed by ProcessUpdate.
 */
#include "modules/reverb/RBriskReverbPlugin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/RExceptionGuard.h"
#include "core/RHelpText.h"
#include "core/RRandom48.h"
#include "io/RStream.h"
#include "dsp/primitives/RPrimitives.h"
#include "core/RFormatter.h"
#include "gui/editors/RGraphEditor.h"
#include "gui/window/RRichTextDocument.h"
#include "gui/window/RStatic.h"
#include "io/RXmlText.h"
#include "modules/reverb/RReverbEditorParts.h"
#include "gui/plugin/RPresetManagerPluginGroupBase.h"
#include "io/RXmlElement.h"

namespace {

constexpr uint32_t kTeal = 0xff007f7du;
constexpr double kTwoPi = 6.283185307179586;

// The phase step per sample (radians) of a generator's input modulation.
double ModulationIncrement(const RRealParameter& rate, double sampleRate)
{
    // For example, a rate of 0.2 at 48000 samples per second gives about 2.618e-5 radians per
    // sample, so one full cycle takes 240000 samples.
    return kTwoPi * rate.GetAppliedValue() / sampleRate;
}

// Every early generator's tap parameters as the panel sets them up, built once per process: their
// captions and ids ("Early 1 Channel 0 Tap 12 Time", "Early1Channel0Tap12Time"), which the
// parameters hold as literals, and their default values. The defaults are random draws of the
// 48-bit generator, but from a fixed seed of their own: the product rebuilds its chain from the
// default state and does not store the tap tables, so every instance must start with the same
// taps or a restored project would sound different from the one that was saved (and two hosts
// would render the same state apart).
class RTapTable {
public:
    static constexpr int32_t kSets = RReverbEarlyGenerator::kTapSetCount;
    static constexpr int32_t kTaps = RReverbEarlyGenerator::kTapCount;

    // One tap's time (index 0) and level (index 1) parameters.
    struct Tap {
        const char* caption[2];
        const char* id[2];
        double defaultValue[2];
    };

    static const RTapTable& Get()
    {
        // A function-local static is initialised once even when two threads create instances at
        // the same moment. Nothing changes the table afterwards, so the text pointers handed out
        // by At stay valid for as long as the process uses them.
        static const RTapTable table;
        return table;
    }

    const Tap& At(int32_t g, int32_t c, int32_t t) const
    {
        // The tap index runs fastest, then the channel set, then the generator. The constructor
        // fills the table with the same formula, and its draws follow the same order.
        return taps[static_cast<size_t>((g * kSets + c) * kTaps + t)];
    }

private:
    // Works in two passes: the first packs the texts and draws the default values, the second
    // turns the recorded offsets into pointers. Taking pointers in the first pass would leave them
    // dangling whenever an append moved the string's storage.
    RTapTable()
    {
        constexpr int32_t kCount = RBriskReverbPlugin::kEarlyGeneratorCount * kSets * kTaps;
        // Each tap's four texts, packed one after the other; the pointers are taken once the
        // buffer is complete.
        std::vector<size_t> offsets;
        // Four offsets belong to each tap, in the order time caption, time id, level caption,
        // level id. The second pass depends on exactly this order.
        offsets.reserve(static_cast<size_t>(4 * kCount));
        texts.reserve(static_cast<size_t>(kCount) * 96);
        const auto add = [&](std::initializer_list<const char*> parts) {
            offsets.push_back(texts.size());
            for (const char* part : parts)
                texts.append(part);
            // The terminator lets each packed text be used as an ordinary C string through a
            // pointer into the shared buffer.
            texts.push_back('\0');
        };
        // The sequence of draws is part of the default sound: generator, then channel set, then
        // tap, and time before level within a tap. Reordering the loops, or adding one more draw
        // anywhere, would change the defaults that follow it.
        uint64_t seed = RBriskReverbPlugin::kTapDefaultSeed;
        const auto draw = [&seed] {
            seed = RRandom48::Step(seed);
            // Drops the low 16 bits of the state and keeps the next 32, so a draw covers the whole
            // unsigned 32-bit range.
            return static_cast<uint32_t>(seed >> 16);
        };
        taps.resize(static_cast<size_t>(kCount));
        for (int32_t g = 0; g < RBriskReverbPlugin::kEarlyGeneratorCount; ++g)
            for (int32_t c = 0; c < kSets; ++c)
                for (int32_t t = 0; t < kTaps; ++t)
                {
                    // The tap names count generators from 0, while the other early parameters are
                    // numbered from 1. "Early1Channel0Tap12Time" therefore belongs to
                    // EarlyGenerators[1], whose mode parameter has the id "ModeE2". Changing
                    // either numbering would change the ids.
                    const std::array<char, 3> gd = Digits(g), cd = Digits(c), td = Digits(t);
                    for (const char* kind : {"Time", "Level"})
                    {
                        add({"Early ", gd.data(), " Channel ", cd.data(), " Tap ", td.data(), " ", kind});
                        add({"Early", gd.data(), "Channel", cd.data(), "Tap", td.data(), kind});
                    }
                    Tap& tap = taps[static_cast<size_t>((g * kSets + c) * kTaps + t)];
                    const uint32_t rt = draw();
                    // Dividing by 2^32 gives a time from 0 up to but not including 1: a draw of
                    // 0x40000000 becomes 0.25. The largest draw is folded to 0. The value is a
                    // plain number in the time parameter's range of 0 to 1.
                    tap.defaultValue[0] = rt == 0xffffffffu ? 0.0 : rt * (1.0 / 4294967296.0);
                    const uint32_t rl = draw();
                    // Dividing by 2^31 and subtracting 1 spreads the draw over -1 up to but not
                    // including 1. A draw of 0xC0000000 gives 1.5 - 1 = 0.5, and the largest draw
                    // is folded to -1.
                    const double v = rl == 0xffffffffu ? -1.0 : rl * (1.0 / 2147483648.0) - 1.0;
                    // The power of 0.4 pushes the levels away from zero: 0.5 becomes about 0.758
                    // and -0.5 about -0.758. The sign is handled separately because std::pow of a
                    // negative base with a fractional exponent is not a number.
                    tap.defaultValue[1] = v > 0.0 ? std::pow(v, 0.4) : -std::pow(-v, 0.4);
                }
        for (size_t i = 0; i < taps.size(); ++i)
            for (int32_t k = 0; k < 2; ++k) {
                // With four offsets per tap, k selects the time pair (0) or the level pair (1).
                // For tap index 5 the level caption is offset 4 * 5 + 2 = 22 and the level id is
                // offset 23.
                taps[i].caption[k] = texts.data() + offsets[4 * i + 2 * static_cast<size_t>(k)];
                taps[i].id[k] = texts.data() + offsets[4 * i + 2 * static_cast<size_t>(k) + 1];
            }
    }

    // The decimal digits of 0 <= n < 100, terminated.
    static std::array<char, 3> Digits(int32_t n)
    {
        // One digit is padded with a second terminator, so 7 gives "7" and 42 gives "42". A number
        // of 100 or more would not fit, since the tens place holds a single character.
        if (n < 10)
            return {static_cast<char>('0' + n), '\0', '\0'};
        return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), '\0'};
    }

    // Backing store of the caption and id pointers in taps. It must not be altered once the
    // constructor has finished, because even an append could move the characters.
    std::string texts;
    std::vector<Tap> taps;
};

constexpr const char* kGlobalsHelp = "<name>Globals panel</name> contains basic audio processing features.";
constexpr const char* kGainHelp =
    "<name>Output gain</name> defines the gain performed on the reverberation signal. You can use it to match "
    "the input level, so that <reference>Dry/Wet</reference> becomes easy to use and won't fool your ears by "
    "changing the output loudness.";
constexpr const char* kVolumeHelp =
    "<name>Volume</name> defines the gain performed on the reverberation signal. It's similar to "
    "<reference>Output gain</reference>, but has a different range, which is compatible with the volume "
    "parameters of all ER and LR modules. This compatibility can be exploited for some very advanced techniques "
    "involving automatic loudness compensation in multiparameter banks.";
constexpr const char* kWideningHelp =
    "<p>Please note that this algorithm is applied to the reverberation signal only. This is one of the ways to "
    "push the audio further away (lower values) or closer (higher values). The advantage is that the original "
    "signal's width is kept intact, yet the brain is often able to understand the distance clues.";
constexpr const char* kPanoramaHelp =
    "<name>Panorama</name> defines the panorama applied to the reverberation signal.";
constexpr const char* kRightDelayHelp =
    "<name>Right delay</name> lets you delay the right channel reverberation signal against the left channel or "
    "vice versa. It can be handy for improving the natural stereo field. If the value is positive, right signal "
    "is delayed. If it is negative, left channel is delayed instead.";
constexpr const char* kMidHelp =
    "<name>Mid</name> button lets you audition the mid (mono) from the reverberation signal only, that is the "
    "mono part of the output. You can use it to check for potential phase cancellations and to get your ears "
    "adjusted to the actual center.";
constexpr const char* kSideHelp =
    "<name>Side</name> button lets you audition the side from the reverberation signal only, that is the stereo "
    "part of the output.";
constexpr const char* kSwapHelp =
    "<name>Swap L/R</name> button swaps the left and right output channels in the reverberation signal, so it "
    "lets you check for stereo field correctness.";
constexpr const char* kInvertHelp =
    "<name>Invert</name> switch inverts the phase of the final reverberation signal. This can be handy when you "
    "experience phase cancellation problems when mixing the signal with the input signal using "
    "<reference>Dry/Wet</reference> knob for example.";
constexpr const char* kTopologyHelp =
    "<name>Parallel</name> switch defines how the reverb processes individual ER and LR modules and creates the "
    "output signal from them. By default this is disabled meaning that the reverb actually works like a hybrid "
    "between serial and parallel processing - the signal is taken from the first module to the next one etc. "
    "and each of them has <reference>Input</reference> and <reference>Output</reference> parameters, while let "
    "you control from where the module takes the signal and how it affects the current output. This eventually "
    "lets you create partially serial or parallel processing. However due to the level compensation involved, "
    "you may want to disable this, in which case all the modules will be processing the dry input signal and "
    "just mixed together to form the final output.";
constexpr const char* kGainCompensationHelp =
    "<name>Gain compensation</name> switch activates the gain compensation, which reduces the level when "
    "multiple modules are used to maintain approximately constant level. It is enabled by default, since it "
    "speeds up the workflow, but in some more complex situations you may want to turn it off, in which case you "
    "will have to do all the level handling manually.";

// Range, default, set-up; the globals change per block, so none resets the module.
void SetupGlobal(RRealParameter& parameter, RAudioPlugin* owner, const char* caption, const char* id,
                 const RString& help, double minimum, double maximum, double defaultValue)
{
    SetupRealParameter(parameter, owner, caption, id, help, minimum, maximum, defaultValue);
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

void SetupSwitch(RSwitchParameter& parameter, RAudioPlugin* owner, const char* caption, const char* id,
                 const char* help, bool defaultState, bool resets)
{
    // The integer option is tied to the reset behaviour: 0 for a switch that resets the module, 1
    // for one that does not. Gain compensation is the exception, as it resets the module and has
    // its tag set to 1 by the caller afterwards.
    parameter.Setup(owner, RString::Literal(caption), RString::Literal(id), RString::Literal(help),
                    defaultState, resets ? 0 : 1, false);
    if (!resets)
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// The position in this list is the index of the mode choice, so the default of 0 selects "Direct".
// Inserting a name in the middle would shift the meaning of the indices after it.
constexpr const char* kModeNames[] = {"Direct", "Diffuser", "Room", "Reverb 1", "Reverb 2", "Canyon", "Ringer"};
constexpr const char* kEarlyHelp =
    "<name>Early reflections</name> panel contains the parameters of one early reflections generator, a delay "
    "system that can be set directly or generated automatically. The reflections give the sound punch and "
    "width.";
constexpr const char* kMonophonicHelp =
    "<name>Monophonic</name> button switches to/from single channel mode, where the reflections graph contains "
    "only one set of taps and these are used for all channels. In such mode no stereo expansion will occur and "
    "usually the stereo width is actually lowered.";
// Indexed by channel set, so the points of the two tap sets can be told apart in the graph.
constexpr uint32_t kTapColours[2] = {0xff000080u, 0xff008000u};

// A real row of an early panel: range, default, set-up; none but the filter Qs resets the module.
// The caption is a static text, and so is the help text of the second form.
void SetupEarly(RRealParameter& parameter, RAudioPlugin* owner, const char* caption, const RString& id,
                const RString& help, double minimum, double maximum, double defaultValue,
                bool fineSteps = false)
{
    SetupRealParameter(parameter, owner, RString::Literal(caption), id, help, minimum, maximum, defaultValue);
    parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
    if (fineSteps)
        parameter.ParameterFlagsA |= RParameterFlags::kFineSteps;
}

void SetupEarly(RRealParameter& parameter, RAudioPlugin* owner, const char* caption, const RString& id,
                const char* help, double minimum, double maximum, double defaultValue, bool fineSteps = false)
{
    SetupEarly(parameter, owner, caption, id, RString::Literal(help), minimum, maximum, defaultValue,
               fineSteps);
}

// Writes one value per tap as eight bytes each, lowest byte first whatever the byte order of the
// machine, which makes the data portable between hosts. ReadDouble is the exact inverse. The value
// 1.0 becomes six zero bytes followed by 0xF0 and 0x3F.
void WriteDoubles(RXmlElement* child, const double* values)
{
    uint8_t bytes[RReverbEarlyGenerator::kTapCount * 8];
    for (int32_t i = 0; i < RReverbEarlyGenerator::kTapCount; ++i)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &values[i], 8);
        for (int32_t b = 0; b < 8; ++b)
            bytes[i * 8 + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    child->SetValueData(bytes, sizeof(bytes), false);
}

// Tap i's double from a child's bytes, or the stream read error when the child ends before it.
double ReadDouble(const uint8_t* bytes, int64_t size, int32_t i)
{
    // The whole value has to be present. With 20 bytes, tap 1 needs 16 and is read, while tap 2
    // needs 24 and raises the error.
    if (size < (i + 1) * 8)
        ThrowReadError();
    uint64_t bits = 0;
    for (int32_t b = 0; b < 8; ++b)
        bits |= static_cast<uint64_t>(bytes[i * 8 + b]) << (8 * b);
    double value = 0.0;
    // Copying the bits with memcpy reinterprets them without breaking the aliasing rules, and it
    // keeps the exact value, so a store followed by a load does not round.
    std::memcpy(&value, &bits, 8);
    return value;
}

// A loaded tap value: written as stored, applied at once without a glide or an event.
void LoadTapValue(RRealParameter& parameter, double value)
{
    // The stored value, the applied value and the ramp start have to agree. If the ramp start kept
    // its old value, the next block would see a difference and glide from there.
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
    parameter.MoveRampStart(value);
}

}  // namespace

RBriskReverbPlugin::RBriskReverbPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RBriskReverb", "Reverb");
    SetBusCounts(2, 1);  // the main input and the side chain
    multiParameterCount = 64;
    clearsPublicFlags = true;  // hosts see the multi-parameters, not the module's own parameters
}

RBriskReverbPlugin::~RBriskReverbPlugin()
{
    // The job works on the tap spares of the early generators, which are members of this object,
    // so it has to be finished before any member is destroyed.
    StopRingJob();
    ReleaseEditorParts(*this);
}

RAudioPlugin* RBriskReverbPlugin::Create(const RPluginCreationContext& context)
{
    return new RBriskReverbPlugin(&context);
}

// Sets up the globals first, then the early and late generators, the dynamics stage and the two
// equalizers. The event handlers for Mid and Side are connected here too, so they can run as soon
// as one of these switches changes.
void RBriskReverbPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();

    Globals.Setup(this, RString::Literal("Globals"), RString::Literal("Globals"),
                  RString::Literal(kGlobalsHelp), false);

    SetupGlobal(DryWet, this, "Dry/Wet", "DryWet", GetHelpText(RString::Literal("Reverb_DryWet")), 0.0, 1.0,
                0.5);
    SetupGlobal(Predelay, this, "Predelay", "Predelay", GetHelpText(RString::Literal("Reverb_Predelay")), 0.0,
                1.0, 0.0);
    SetupGlobal(Reverbation, this, "Early/late", "Reverbation",
                GetHelpText(RString::Literal("Reverb_EarlyLate")), 0.0, 1.0, 0.5);
    Reverbation.ParameterFlagsA |= RParameterFlags::kFineSteps;
    SetupGlobal(Gain, this, "Gain", "Gain", RString::Literal(kGainHelp), -24.0, 24.0, 0.0);
    Gain.SetShortName(RString::Literal("Output"));
    Gain.GetValue().referenceFraction = 0.5;
    SetupGlobal(Volume, this, "Volume", "Volume", RString::Literal(kVolumeHelp), 0.0, 2.0, 1.0);

    RPercentOffValue& widening = Widening.GetKindValue();
    SetupWideningValue(widening);
    // The kind's value is configured before Setup is called, and the help text is the general
    // widening text with a paragraph for this module appended.
    Widening.Setup(this, RString::Literal("Widening"), RString::Literal("Widening"),
                   GetHelpText(RString::Literal("P_Widening")) + RString::Literal(kWideningHelp));
    Widening.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
    Widening.colorHint = kTeal;

    SetupGlobal(Panorama, this, "Panorama", "Panorama", RString::Literal(kPanoramaHelp), -1.0, 1.0, 0.0);
    Panorama.GetValue().referenceFraction = 0.5;
    Panorama.colorHint = kTeal;
    SetupGlobal(RightDelay, this, "Right delay", "RightDelay", RString::Literal(kRightDelayHelp), -0.1, 0.1,
                0.0);
    RightDelay.GetValue().referenceFraction = 0.5;

    SetupSwitch(Mid, this, "Mid", "Mid", kMidHelp, false, false);
    // Mid and Side exclude each other: each handler switches the other one off, so at most one of
    // the two auditions is chosen through these events.
    Mid.ValueChangedEvent.Connect(this, &RBriskReverbPlugin::OnMidChanged);
    SetupSwitch(Side, this, "Side", "Side", kSideHelp, false, false);
    Side.ValueChangedEvent.Connect(this, &RBriskReverbPlugin::OnSideChanged);
    SetupSwitch(SwapLR, this, "Swap L/R", "SwapLR", kSwapHelp, false, false);
    SetupSwitch(Invert, this, "Invert", "Invert", kInvertHelp, false, false);
    SetupSwitch(Topology, this, "Parallel", "Topology", kTopologyHelp, false, true);
    SetupSwitch(GainCompensation, this, "Gain compensation", "GainCompensation", kGainCompensationHelp, true,
                true);
    // Option integer 1 for every switch but "Topology".
    GainCompensation.tag = 1;

    CreateEarlyParameters();
    CreateLateParameters();
    DynamicsStage.CreateParameters(this);
    FeedParentMeters = FeedOwnMeters = true;
    CreateEqualizerParameters(0);
    CreateEqualizerParameters(1);
}

void RBriskReverbPlugin::CreateEqualizerParameters(int32_t index)
{
    EqualizerStages[index].CreateParameters(this, index);
}

// Sets up the panel, the filters and the tap table of each early generator. Ids carry the
// generator number from 1, as in "LengthE1" for EarlyGenerators[0]. Three parameters, Complexity,
// Length and Monophonic, share one change handler because they decide which taps the graph shows
// and over what time range.
void RBriskReverbPlugin::CreateEarlyParameters()
{
    const RTapTable& tapTable = RTapTable::Get();
    for (int32_t g = 0; g < kEarlyGeneratorCount; ++g)
    {
        RReverbEarlyGenerator& e = EarlyGenerators[g];
        const int32_t n = g + 1;
        e.Section.Setup(this, NumberedText("ER ", n), RString::Literal(g == 0 ? "Tab" : "~"), RString());
        // Only the first generator's section stays stored. The later ones are set up without an id
        // of their own beyond the "~" they share, so there is nothing distinct to store them
        // under.
        if (g != 0)
            e.Section.ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);
        else
            e.Section.tabKind = 0;  // the first generator's tab heads the early panel
        HideFromHost(e.Section);
        // Only the first generator is on by default. The switch is also the header that
        // StoreParameterGroup compares with when it adds the tap tables to a stored group.
        e.Switch.SetupWithSwitch(this, NumberedText("Early reflections ", n), NumberedText("Early", n),
                                 RString::Literal(kEarlyHelp), false, g == 0);
        NoReset(e.Switch);
        // The four groups share one preset kind; attaching hands the manager to the group.
        new RPresetManagerPluginGroupBase(&e.Switch, RString::Literal("RBriskReverbEarly"),
                                          RString::Literal("39"));

        e.ModeE.GetValue().SetChoices(kModeNames, RReverbEarlyGenerator::kModeCount);
        e.ModeE.Setup(this, RString::Literal("Mode"), NumberedText("ModeE", n),
                      GetHelpText(RString::Literal("Reverb_ER_Mode")), 0);
        NoReset(e.ModeE);

        e.ComplexityE.GetValue().format = RString::Literal("{0.2}");
        SetupEarly(
            e.ComplexityE, this, "Complexity", NumberedText("ComplexityE", n),
            "<name>Complexity</name> defines the number of reflections. More reflections cost more processor "
            "time; with modes other than Direct a few are often enough.",
            1.0, 64.0, 30.0, true);
        e.ComplexityE.ValueChangedEvent.Connect(this, &RBriskReverbPlugin::OnEarlyTapsChanged);
        SetupEarly(
            e.LengthE, this, "Length", NumberedText("LengthE", n),
            "<name>Length</name> defines the time until the last early reflection. It sets the room size "
            "independently of the late reverberation.",
            0.001, 1.0, 0.1);
        // The taps are laid out anew from the length: a host move is applied at once.
        e.LengthE.SetImmediate(true);
        e.LengthE.ValueChangedEvent.Connect(this, &RBriskReverbPlugin::OnEarlyTapsChanged);
        SetupEarly(
            e.DecayE, this, "Decay", NumberedText("DecayE", n),
            "<name>Decay</name> defines the level of the reflections over time. Lower values make later "
            "reflections quieter; towards 0 dB all reflections are alike.",
            -60.0, 60.0, -10.0, true);
        SetupEarly(e.DeformE, this, "Deform", NumberedText("DeformE", n),
                   "<name>Deform</name> skews the delay times, changing the shape of the virtual room.", -1.0,
                   1.0, 0.0, true);
        SetupEarly(
            e.PredelayE, this, "Predelay", NumberedText("PredelayE", n),
            "<name>Predelay</name> defines the delay before this generator's response. The module also has a "
            "global predelay.",
            0.0, 1.0, 0.0);
        SetupEarly(e.VolumeE, this, "Volume", NumberedText("VolumeE", n),
                   "<name>Volume</name> defines the output level of this generator.", 0.0, 2.0, 1.0);
        SetupEarly(e.PanoramaE, this, "Panorama", NumberedText("PanoramaE", n),
                   "<name>Panorama</name> defines the panorama applied to this generator's output.", -1.0,
                   1.0, 0.0);
        SetupWideningValue(e.WideningE.GetKindValue());
        e.WideningE.Setup(this, RString::Literal("Widening"), NumberedText("WideningE", n),
                          GetHelpText(RString::Literal("P_Widening")));
        NoReset(e.WideningE);
        SetupEarly(e.CrossE, this, "Cross", NumberedText("CrossE", n),
                   GetHelpText(RString::Literal("Reverb_Cross")), 0.0, 2.0, 0.0);
        // The first generator has no Input and Output, since no running output exists before it.
        // ProcessBlock keeps to this by passing no input parameter for index 0 and by copying its
        // result to the output instead of blending it.
        if (g != 0)
        {
            SetupEarly(e.InputE, this, "Input", NumberedText("InputE", n),
                       GetHelpText(RString::Literal("Reverb_Input")), 0.0, 2.0, 0.0);
            SetupEarly(e.OutputE, this, "Output", NumberedText("OutputE", n),
                       GetHelpText(RString::Literal("Reverb_Output")), 0.0, 2.0, 1.0);
        }
        e.MonophonicE.Setup(this, RString::Literal("Monophonic"), NumberedText("MonophonicE", n),
                            RString::Literal(kMonophonicHelp), false, 1, false);
        NoReset(e.MonophonicE);
        e.MonophonicE.ValueChangedEvent.Connect(this, &RBriskReverbPlugin::OnEarlyTapsChanged);
        e.InvertE.Setup(
            this, RString::Literal("Invert"), NumberedText("InvertE", n),
            RString::Literal(
                "<name>Invert</name> inverts the phase of this module's signal, useful against phase "
                "cancellation when mixing with the dry signal."),
            false, 1, false);
        NoReset(e.InvertE);

        e.ModulationE.SetupWithSwitch(
            this, RString::Literal("Modulation"), NumberedText("ModulationE", n),
            RString::Literal("<name>Modulation</name> modulates the input signal first, which gives "
                             "an evolving character and reduces comb filtering at extra processor "
                             "cost."),
            false, false);
        NoReset(e.ModulationE);
        SubGroup(e.ModulationE, 0xff00497fu);
        SetupEarly(e.ModulationDepthE, this, "Depth", NumberedText("ModulationDepthE", n),
                   "<name>Depth</name> defines the depth of the input modulation.", 0.0, 1.0, 0.5, true);
        SetupEarly(e.ModulationRateE, this, "Rate", NumberedText("ModulationRateE", n),
                   "<name>Rate</name> defines the speed of the input modulation.", 0.01, 10.0, 0.2);

        RGroupParameter* filterGroups[2] = {&e.HPE, &e.LPE};
        RRealParameter* frequencies[2] = {&e.HPEF, &e.LPEF};
        RRealParameter* qs[2] = {&e.HPEQ, &e.LPEQ};
        const char* groupCaptions[2] = {"High-pass", "Low-pass"};
        const char* groupIds[2] = {"HPE", "LPE"};
        const char* frequencyIds[2] = {"HPEF", "LPEF"};
        const char* qIds[2] = {"HPEQ", "LPEQ"};
        const char* groupHelp[2] = {"<name>High-pass</name> is the optional high-pass filter on this generator's output.",
                                    "<name>Low-pass</name> is the optional low-pass filter on this generator's output."};
        // The high-pass (0) and low-pass (1) filters go through the same steps, with the arrays
        // above picking the parameters and texts. The Q rows use the plain set-up rather than
        // SetupEarly, so the flag that resets the module is not cleared for them here.
        for (int32_t f = 0; f < 2; ++f)
        {
            filterGroups[f]->SetupWithSwitch(this, RString::Literal(groupCaptions[f]),
                                             NumberedText(groupIds[f], n), RString::Literal(groupHelp[f]),
                                             true, false);
            NoReset(*filterGroups[f]);
            SubGroup(*filterGroups[f], 0xff007f1bu);
            // Frequencies are kept as the base-10 logarithm of the value in Hz, which
            // ProcessGeneratorFilter undoes with a power of ten. The range 1.30103 to 4.30103 is
            // 20 Hz to 20 kHz. Each filter starts at its most open end: 20 Hz for the high-pass
            // and 20 kHz for the low-pass.
            SetupEarly(*frequencies[f], this, "Frequency", NumberedText(frequencyIds[f], n),
                       "<name>Frequency</name> defines the filter cut-off frequency.", 1.30103, 4.30103,
                       f == 0 ? 1.30103 : 4.30103);
            qs[f]->GetValue().format = RString::Literal("{0.2}");
            SetupRealParameter(*qs[f], this, RString::Literal("Q"), NumberedText(qIds[f], n),
                               RString::Literal("<name>Q</name> defines the resonance of the filter."), 0.05,
                               100.0, 0.70711);
        }
        e.LPEF.GetValue().referenceFraction = 1.0;

        // The tap table: hidden from the host unless exported, never stored one by one (the
        // module stores them as one table per generator), and every change requests a reset.
        e.Taps.Setup(this, RString::Literal("Taps"), RString(), RString(), false);
        HideFromHost(e.Taps);
        e.TapLayer.PointSize = 5;
        for (int32_t c = 0; c < RReverbEarlyGenerator::kTapSetCount; ++c)
        {
            for (int32_t t = 0; t < RReverbEarlyGenerator::kTapCount; ++t)
            {
                RRealParameter& time = e.TapTimes[c][t];
                RRealParameter& level = e.TapLevels[c][t];
                // The points of both channel sets lie in one array, set 0 first and set 1 starting
                // at kTapCount. UpdateEarlyTapView depends on this layout when it hides the second
                // set.
                RParameterPoint& point = e.TapLayer.Points[c * RReverbEarlyGenerator::kTapCount + t];
                point.Owner = this;
                point.XParameter = &time;
                point.YParameter = &level;
                point.Colour = kTapColours[c];
                // The caption and id pointers come from the process-wide table, so passing them on
                // as literals is allowed: they outlive this function.
                const RTapTable::Tap& tap = tapTable.At(g, c, t);
                SetupRealParameter(time, this, RString::Literal(tap.caption[0]), RString::Literal(tap.id[0]),
                                   RString(), 0.0, 1.0, tap.defaultValue[0]);
                SetupRealParameter(level, this, RString::Literal(tap.caption[1]), RString::Literal(tap.id[1]),
                                   RString(), -1.0, 1.0, tap.defaultValue[1]);
                for (RRealParameter* p : {&time, &level})
                {
                    p->ParameterFlagsB &= static_cast<uint8_t>(~RParameterFlags::kStored);
                    p->ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kPublic);
                    if (!ExportTapParameters)
                        p->ParameterFlagsA &= static_cast<uint8_t>(
                            ~(RParameterFlags::kHostListed | RParameterFlags::kInHostList));
                }
            }
        }
    }
    // The points need a first visibility and the view its first length; otherwise these would be
    // set only after one of the three watched parameters had changed.
    UpdateEarlyTapView();
}

void RBriskReverbPlugin::OnEarlyTapsChanged(const RParameterEvent&)
{
    // Complexity, Length and Monophonic may change on a host's or the audio thread (automation):
    // the view follows in the next editor-side update, on the user-interface thread.
    TapViewPending.store(true, std::memory_order_release);
}

// Brings the graph in line with Complexity, Length and Monophonic. It runs after parameter
// creation, when the editor is set up and when ProcessUpdate finds the pending flag. Points and
// length are refreshed even without a graph, so the data is current when one appears.
void RBriskReverbPlugin::UpdateEarlyTapView()
{
    for (RReverbEarlyGenerator& e : EarlyGenerators)
    {
        // A fractional complexity rounds up, so 29.3 shows 30 taps. The range test comes before
        // the cast because converting a double outside the 32-bit range is undefined. It also
        // fails for a value that is not a number, and then no tap is shown.
        const double complexity = std::ceil(e.ComplexityE.GetParameterValue());
        const int32_t count = complexity >= -2147483648.0 && complexity <= 2147483647.0
                                  ? std::min(static_cast<int32_t>(complexity), RReverbEarlyGenerator::kTapCount)
                                  : 0;
        const bool mono = e.MonophonicE.GetState();
        for (int32_t i = 0; i < RReverbEarlyGenerator::kTapCount; ++i)
        {
            e.TapLayer.Points[i].Visible = i < count;
            // In monophonic mode one tap set serves the channels, so the points of the second set
            // are hidden. Their parameters keep their values and show again when the mode is left.
            e.TapLayer.Points[RReverbEarlyGenerator::kTapCount + i].Visible = i < count && !mono;
        }
        e.TapViewLength = e.LengthE.GetParameterValue();
        if (e.TapGraph)
        {
            e.TapGraph->XRange[0] = 0.0;
            e.TapGraph->XRange[1] = e.TapViewLength;
            e.TapGraph->Invalidate();
        }
    }
}

// Saves or loads one generator's taps as four children, a time and a level array per channel set.
// The storer decides the direction. Store calls it for the whole module and StoreParameterGroup
// for a single generator, so both use the same layout.
void RBriskReverbPlugin::StoreEarlyTaps(RReverbEarlyGenerator& generator, const RStorer& storer)
{
    RXmlElement* element = storer.element;
    if (!element)
        return;
    constexpr int32_t kTaps = RReverbEarlyGenerator::kTapCount;
    for (int32_t c = 0; c < RReverbEarlyGenerator::kTapSetCount; ++c)
    {
        static constexpr const char* kChildKeys[RReverbEarlyGenerator::kTapSetCount][2] = {
            {"c0Time", "c0Level"}, {"c1Time", "c1Level"}};
        RXmlElement* timeChild = element->GetOrAddSubItem(RString::Literal(kChildKeys[c][0]));
        RXmlElement* levelChild = element->GetOrAddSubItem(RString::Literal(kChildKeys[c][1]));
        if (storer.IsStoring())
        {
            double times[kTaps];
            double levels[kTaps];
            for (int32_t i = 0; i < kTaps; ++i)
            {
                // The plain parameter value is saved, the same quantity that LoadTapValue writes
                // back.
                times[i] = generator.TapTimes[c][i].GetParameterValue();
                levels[i] = generator.TapLevels[c][i].GetParameterValue();
            }
            WriteDoubles(timeChild, times);
            WriteDoubles(levelChild, levels);
            continue;
        }
        uint8_t timeBytes[kTaps * 8];
        uint8_t levelBytes[kTaps * 8];
        // Both arrays of a channel set are fetched before one of its taps is changed. The returned
        // sizes go to ReadDouble, which checks them for each tap, so no byte beyond the data
        // actually read is used.
        const int64_t timeSize =
            timeChild->ReadValueData(timeBytes, sizeof(timeBytes), false, RXmlElement::kReadKeepRest);
        const int64_t levelSize =
            levelChild->ReadValueData(levelBytes, sizeof(levelBytes), false, RXmlElement::kReadKeepRest);
        for (int32_t i = 0; i < kTaps; ++i)
        {
            LoadTapValue(generator.TapTimes[c][i], ReadDouble(timeBytes, timeSize, i));
            LoadTapValue(generator.TapLevels[c][i], ReadDouble(levelBytes, levelSize, i));
        }
    }
}

// The base class handles the ordinary parameters of the group. An early generator's tap parameters
// are marked as not stored, so a preset of its group would lose the taps unless the tables were
// added here. Such a group reports true whatever the base class returned; other groups pass its
// result on.
bool RBriskReverbPlugin::StoreParameterGroup(RParameter* header, const RStorer& storer)
{
    const bool result = RAudioPlugin::StoreParameterGroup(header, storer);
    for (RReverbEarlyGenerator& e : EarlyGenerators)
    {
        if (header == &e.Switch)
        {
            StoreEarlyTaps(e, storer);
            return true;
        }
    }
    return result;
}

// Turning Mid on turns Side off. Going off does nothing, so both switches can be off together.
void RBriskReverbPlugin::OnMidChanged(const RParameterEvent&)
{
    int32_t expected = 0;
    // The state is tested before the guard is taken. The other way round, a switch going off would
    // take the guard and return without releasing it. While one handler holds the guard, the other
    // one returns at once, so the two cannot switch each other in a loop.
    if (!Mid.GetState() || !AuditionGuard.compare_exchange_strong(expected, 1))
        return;
    if (Side.GetState())
    {
        Side.SetState(false);
        Side.Refresh(true, false, true);
    }
    AuditionGuard.store(0);
}

// Mirror image of OnMidChanged. Both use the same guard, which is why a change made inside one
// handler cannot start the work of the other.
void RBriskReverbPlugin::OnSideChanged(const RParameterEvent&)
{
    int32_t expected = 0;
    if (!Side.GetState() || !AuditionGuard.compare_exchange_strong(expected, 1))
        return;
    if (Mid.GetState())
    {
        Mid.SetState(false);
        Mid.Refresh(true, false, true);
    }
    AuditionGuard.store(0);
}

// Rebuilds what depends on the sample rate, block size or channel count. The base class runs first
// and the fields are read after it. The scratch memory is sized last, from the scratchLength that
// the dynamics stage has been given as well.
void RBriskReverbPlugin::Setup_Locked()
{
    // The lines and their spares are rebuilt below: the ring job must not touch them meanwhile.
    StopRingJob();
    RAudioPlugin::Setup_Locked();
    const int32_t channels = std::max(channelCount, 0);
    // Wet buffers and predelay lines cover the larger of the two counts, since the block code
    // loops over effectiveChannelCount. ProcessBasicPlugin returns early if that count later
    // exceeds what was set up here.
    const int32_t wetChannelCount = std::max(channels, effectiveChannelCount);
    const double rate = internalSampleRate;
    // Five milliseconds in samples, rounded down: 240 at 48000 and 220 at 44100. The Depth
    // parameter scales this number in the modulation helpers.
    MaxModulationDepth = static_cast<int32_t>(rate * 0.005);
    EqualizerStages[0].Setup(std::max(channels, 1), rate);
    // The second equalizer works on at most two channels because it is fed a mid/side pair.
    // ProcessEqualizerStage applies the same limit.
    EqualizerStages[1].Setup(std::clamp(channels, 1, 2), rate);
    for (RReverbEqualizerStage& stage : EqualizerStages)
    {
        stage.GraphChanged = true;
        stage.UpdatePending = true;
        stage.Analyzer.Setup(rate, true);
    }
    // At least 64 samples, rounded up to a multiple of 8: a block size of 100 gives 104. Eight
    // floats are 32 bytes, so once the first channel is aligned, each channel that follows at this
    // distance is aligned too.
    scratchLength = (std::max(maxBlockSize, 64) + 7) & ~7;
    DynamicsStage.Setup(channels, rate, scratchLength);
    // The global predelay starts empty; the right delay has room for its whole range (a length
    // change may rotate through twice the old length).
    PredelayLines = std::vector<RVariableDelayLine>(static_cast<size_t>(wetChannelCount));
    ReservePredelay(Predelay, PredelayLines);
    RightDelayLine.SetDelay(0);
    // At 48000 samples per second the range of 0.1 s is 4800 samples, which reserves 2 * 4802 =
    // 9604. The room is taken here so that changing the delay during a block does not have to
    // allocate.
    RightDelayLine.Reserve(2 * (static_cast<int32_t>(std::ceil(rate * RightDelay.GetValue().maximum)) + 2));
    RightDelayLine.Clear();
    // The seed starts from the same constant at each set-up, so what the generators draw from it
    // does not depend on how often the module was set up before.
    uint64_t seed = 660968245;
    for (RReverbEarlyGenerator& generator : EarlyGenerators)
        generator.Setup(*this, seed);
    for (RLateReverbGenerator& generator : LateGenerators)
        generator.Setup(*this, seed);

    // Scratch: four sets of channel buffers, each channel 32-byte aligned.
    const size_t channelFloats = static_cast<size_t>(scratchLength);
    // Eight spare floats leave room to move the start up to the next 32-byte boundary. Assigning
    // may move the storage, so the channel pointers have to be rebuilt below whenever this line
    // runs.
    scratch.assign(static_cast<size_t>(kScratchSetCount * wetChannelCount) * channelFloats + 8, 0.0f);
    phaseScratch.assign(channelFloats, 0.0);
    // The real parameters are collected once, so that ProcessSkippedBlock can settle their ramps
    // without walking the parameter list and casting on the audio path.
    realParameters.clear();
    for (int32_t i = 0; i < GetParameterCount(); ++i)
        if (auto* real = dynamic_cast<RRealParameter*>(GetParameter(i)))
            realParameters.push_back(real);
    float* base = scratch.data();
    while (reinterpret_cast<uintptr_t>(base) % 32 != 0)
        ++base;
    for (int32_t set = 0; set < kScratchSetCount; ++set)
    {
        scratchChannels[set].resize(static_cast<size_t>(wetChannelCount));
        for (int32_t c = 0; c < wetChannelCount; ++c)
            scratchChannels[set][static_cast<size_t>(c)] =
                base + (static_cast<size_t>(set * wetChannelCount + c)) * channelFloats;
    }
}

// Goes through the spares of each early generator. A failed allocation is caught here, so it ends
// this pass instead of leaving the function as an exception; spares not reached yet are left for a
// later request.
void RBriskReverbPlugin::ServeRingSpares()
{
    try
    {
        for (RReverbEarlyGenerator& generator : EarlyGenerators)
            for (RReverbRingSpares& spares : generator.TapSpares)
                spares.Serve();
    }
    catch (const std::bad_alloc&)
    {
        // The lines keep their lengths; the next block that needs a ring asks again.
    }
}

// Leaves no ring job queued or running and no spare ring allocated. The order matters: the job is
// cancelled and waited for first, because freeing the spares while it still served them would have
// two threads on the same memory. Clearing ringJobWanted drops a request that was not queued yet.
void RBriskReverbPlugin::StopRingJob()
{
    GetThreadPool().CancelJob(ringJob, RThreadPool::kWaitForever);
    ringJob.Wait();
    ringJobWanted = false;
    for (RReverbEarlyGenerator& generator : EarlyGenerators)
        for (RReverbRingSpares& spares : generator.TapSpares)
            spares.Free();
}

void RBriskReverbPlugin::ProcessReset()
{
    // A generator whose "Late" switch is off, or that has no network, stays inactive. The
    // dynamics configuration runs whatever the generators did (a failed build reports through
    // the designer message and never leaves this reset).
    for (RLateReverbGenerator& generator : LateGenerators)
        generator.Reset(*this);
    SetupDynamicsStage();
}

// The offline flag is passed along here and again in each block's AdoptCurve call, so the dynamics
// stage is told the same mode in both places.
void RBriskReverbPlugin::SetupDynamicsStage()
{
    DynamicsStage.Configure(internalSampleRate, (processingFlags & kOffline) != 0);
}

// The side chain follows the main bus in the same pointer array, channelStride entries on. With a
// stride of 2 its first channel is inputs[2]. Null is returned without a second bus, with an empty
// first side-chain pointer, or when that pointer is the main input itself; callers then treat the
// side chain as absent.
float* const* RBriskReverbPlugin::SideChainOf(float** inputs) const
{
    if (!inputs || inputBusCount < 2)
        return nullptr;
    float* const* side = inputs + std::max(channelStride, 1);
    return side[0] && side[0] != inputs[0] ? side : nullptr;
}

// Checks the block and cuts it into pieces that fit the scratch buffers before ProcessBlock does
// the work. The channel test also covers the time before the first set-up, when the scratch
// channel list is still empty.
void RBriskReverbPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    const int32_t channels = effectiveChannelCount;
    if (samples <= 0 || channels <= 0 || !inputs || channels > static_cast<int32_t>(scratchChannels[0].size()))
        return;  // not set up for this channel count
    // The lines ask for their rings while the block runs; the job is queued once it is done. The
    // pool's lock is only tried: while it is busy, the next block tries again.
    struct RQueueRingJob
    {
        RBriskReverbPlugin& module;
        // Running this in a destructor covers both ways out below, the single block and the loop
        // of pieces, and places it after the audio work. The flag is cleared only when queueing
        // succeeds, so a failed try is repeated by the next block.
        ~RQueueRingJob()
        {
            if (module.ringJobWanted)
                module.ringJobWanted = !GetThreadPool().TryQueueJob(module.ringJob, 2, true);
        }
    } queueRingJob{*this};
    if (samples <= scratchLength)
    {
        ProcessBlock(inputs, outputs, samples);
        return;
    }
    // A block beyond the announced size: in pieces, the side chain advanced with the inputs.
    const int32_t inputCount = std::min(kMaxChannels, std::max(channelStride, 1) + channels);
    float* in[kMaxChannels];
    float* out[kMaxChannels];
    for (int32_t offset = 0; offset < samples; offset += scratchLength)
    {
        // With a scratch length of 512, a block of 1100 samples is handled as 512, 512 and 76.
        // Each piece starts where the last one ended, and the delay lines and filter states carry
        // on between them.
        const int32_t n = std::min(scratchLength, samples - offset);
        for (int32_t c = 0; c < inputCount; ++c)
            in[c] = inputs[c] ? inputs[c] + offset : nullptr;
        for (int32_t c = 0; c < channels; ++c)
            out[c] = outputs[c] + offset;
        ProcessBlock(in, out, n);
    }
}

// Keeps time moving for a block that produces no sound. Modulation phases advance as if the block
// had been processed, for the generators that would have been modulating, and enabled equalizers
// skip the same number of samples. Settling the ramps at the end keeps parameter changes made
// meanwhile from gliding in when processing resumes.
void RBriskReverbPlugin::ProcessSkippedBlock(int32_t samples)
{
    const int32_t channels = effectiveChannelCount;
    if (samples <= 0 || channels <= 0 || channels > static_cast<int32_t>(scratchChannels[0].size()))
        return;
    for (RReverbEarlyGenerator& e : EarlyGenerators)
        if (e.Switch.GetState() && e.ModulationE.GetState())
            SkipGeneratorModulation(e.ModulationLines, e.ModulationDepthE, e.ModulationRateE, samples);
    for (RLateReverbGenerator& l : LateGenerators)
        if (l.Active && l.ModulationL.GetState())
            SkipGeneratorModulation(l.ModulationLines, l.ModulationDepthL, l.ModulationRateL, samples);
    for (RReverbEqualizerStage& stage : EqualizerStages)
        if (stage.Enable.GetState())
            stage.Skip(samples);
    RRealParameter::SettleRamps(realParameters);
}

// Runs one piece of at most scratchLength samples. The reverberation is built up in outputs, while
// dry is kept untouched until the final mix. generatorOutput and mixScratch are reused by one
// generator after the other, so nothing in them may be expected to survive the next turn of a
// loop.
void RBriskReverbPlugin::ProcessBlock(float** inputs, float** outputs, int32_t n)
{
    const int32_t channels = effectiveChannelCount;
    float* const* side = SideChainOf(inputs);
    float** generatorOutput = scratchChannels[kGeneratorOutput].data();
    float** reverbInput = scratchChannels[kReverbInput].data();

    // The dry signal is read again at the end: an input that shares storage with an output is
    // copied first.
    float** dry = inputs;
    // One shared channel is enough to copy them all, because dry has to be a complete set of
    // channel pointers. The copy must be made before the outputs are cleared below, or an in-place
    // host buffer would lose its input.
    for (int32_t c = 0; c < channels; ++c)
    {
        if (inputs[c] == outputs[c])
        {
            dry = scratchChannels[kDryCopy].data();
            for (int32_t k = 0; k < channels; ++k)
                std::memcpy(dry[k], inputs[k], sizeof(float) * static_cast<size_t>(n));
            break;
        }
    }

    ClearChannels(outputs, n);
    ClearChannels(generatorOutput, n);

    const int32_t l0 = EqualizerStages[0].LocationChoice.GetIndex();
    const int32_t l1 = EqualizerStages[1].LocationChoice.GetIndex();
    const bool pre = DynamicsStage.Pre.GetState();
    const bool dynamics = DynamicsStage.Active;
    if (dynamics)
        DynamicsStage.AdoptCurve((processingFlags & kOffline) != 0);
    // Maps Early/late onto a quarter circle, with the cosine weighting the early part and the sine
    // the late part. At 0.5 both weights are about 0.707, so their squares always add up to 1. At
    // 0 only the early part is heard, at 1 practically only the late part.
    const float angle = static_cast<float>(Reverbation.GetAppliedValue()) * 1.5707964f;
    const float earlyWeight = std::cos(angle);
    const bool parallel = Topology.GetState();
    const bool compensate = GainCompensation.GetState();

    // Stages before the reverberation.
    float** source = dry;
    // An equalizer placed after the input dynamics falls back to the plain input position when the
    // dynamics do not run there, so its setting still has an effect. The test on pre and dynamics
    // keeps it from running twice when they do.
    const auto atInput = [&](int32_t location) {
        return location == RReverbEqualizerStage::kInput ||
               (location == RReverbEqualizerStage::kInputAfterDynamics && !(pre && dynamics));
    };
    // Makes a private copy of the input the first time a stage wants to change it. Without it the
    // equalizer would alter the dry signal that MixDryWet needs later. A second call does nothing,
    // so the second equalizer works on the result of the first.
    const auto takeReverbInput = [&] {
        if (source == reverbInput)
            return;
        for (int32_t c = 0; c < channels; ++c)
            std::memcpy(reverbInput[c], dry[c], sizeof(float) * static_cast<size_t>(n));
        source = reverbInput;
    };
    if (atInput(l0))
    {
        takeReverbInput();
        ProcessEqualizerStage(0, source, side, n);
    }
    if (atInput(l1))
    {
        takeReverbInput();
        ProcessEqualizerStage(1, source, side, n);
    }
    if (pre && dynamics)
    {
        // The result goes to reverbInput whether the source was still the dry signal or already
        // the copy, so the dry signal stays unchanged and source can point there from now on.
        ProcessDynamicsStage(dry, source, side, reverbInput, n);
        source = reverbInput;
        if (l0 == RReverbEqualizerStage::kInputAfterDynamics)
            ProcessEqualizerStage(0, source, side, n);
        if (l1 == RReverbEqualizerStage::kInputAfterDynamics)
            ProcessEqualizerStage(1, source, side, n);
    }

    // Early generators. With "Parallel" off each generator after the first may take the running
    // output as its input and merges into it; with "Parallel" on they all sum.
    float** mixScratch = scratchChannels[kMixScratch].data();
    double summed = 0.0;
    for (int32_t g = 0; g < kEarlyGeneratorCount; ++g)
    {
        RReverbEarlyGenerator& e = EarlyGenerators[g];
        if (!e.Switch.GetState())
        {
            if (g == 0)
                ClearChannels(generatorOutput, n);
            continue;
        }
        RRealParameter* input = !parallel && g != 0 ? &e.InputE : nullptr;
        // The mixing helper returns false when neither Input nor Cross has an effect. Its output
        // buffer is then not filled, and the generator reads the source directly.
        float* const* generatorInput =
            MixGeneratorInput(input, e.CrossE, source, outputs, mixScratch, n) ? mixScratch : source;
        double c = e.Process(*this, generatorInput, generatorOutput, mixScratch, phaseScratch.data(), n);
        if (!(c <= 10000.0))  // also a factor that is not a number
            c = 1.0;
        if (parallel)
        {
            // The outputs start cleared, so a later generator may add to them even when the first
            // one is off. In parallel mode each early generator carries the early weight itself,
            // and the count in summed drives the level compensation after the late loop.
            ApplyGainRampCopy(e.VolumeE, generatorOutput, outputs, n, c * earlyWeight, g != 0);
            summed += 1.0;
        }
        else if (g == 0)
        {
            ApplyGainRampCopy(e.VolumeE, generatorOutput, outputs, n, c, false);
        }
        else
        {
            // In serial mode the generator's own gain comes first and the blend with the running
            // output second. The early weight is left out here because the running output receives
            // it later as a whole.
            ApplyGainRamp(e.VolumeE, generatorOutput, n, c);
            MixBlend(e.OutputE, generatorOutput, outputs, n, compensate);
        }
    }

    // Late generators. With "Parallel" off the running output takes the early weight once, just
    // before the first generator that counts as late merges (or after the loop).
    const float lateWeight = std::sin(angle);
    bool earlyWeightApplied = false;
    for (RLateReverbGenerator& l : LateGenerators)
    {
        if (!l.Active)
            continue;
        // Unlike the early loop, the first late generator has an Input as well, since the early
        // generators may already have left a signal in the running output.
        RRealParameter* input = parallel ? nullptr : &l.InputL;
        float* const* generatorInput =
            MixGeneratorInput(input, l.CrossL, source, outputs, mixScratch, n) ? mixScratch : source;
        l.Process(*this, generatorInput, generatorOutput, mixScratch, phaseScratch.data(), n);
        const bool early = l.EarlyL.GetState();
        // A late generator whose EarlyL switch is on sits on the early side of the Early/late
        // balance and takes the cosine weight; the others take the sine.
        const double weight = early ? earlyWeight : lateWeight;
        if (parallel)
        {
            ApplyGainRampCopy(l.VolumeL, generatorOutput, outputs, n, weight, true);
            summed += 1.0;
            continue;
        }
        if (!early && !earlyWeightApplied)
        {
            ScaleChannels(outputs, n, earlyWeight);
            earlyWeightApplied = true;
        }
        ApplyGainRamp(l.VolumeL, generatorOutput, n, weight);
        MixBlend(l.OutputL, generatorOutput, outputs, n, compensate);
    }
    if (parallel)
    {
        // Generators are treated as unrelated signals, whose power adds up: four of them are
        // scaled by 0.5, two by about 0.707. The test on summed avoids a division by zero when no
        // generator ran.
        if (compensate && summed > 1e-10)
            ScaleChannels(outputs, n, static_cast<float>(std::sqrt(1.0 / summed)));
    }
    else if (!earlyWeightApplied)
    {
        ScaleChannels(outputs, n, earlyWeight);
    }

    // Stages after the reverberation.
    if (l0 == RReverbEqualizerStage::kReverb)
        ProcessEqualizerStage(0, outputs, side, n);
    if (l1 == RReverbEqualizerStage::kReverb)
        ProcessEqualizerStage(1, outputs, side, n);
    if (dynamics && !pre)
        ProcessDynamicsStage(dry, outputs, side, outputs, n);
    if (l0 == RReverbEqualizerStage::kReverbAfterDynamics)
        ProcessEqualizerStage(0, outputs, side, n);
    if (l1 == RReverbEqualizerStage::kReverbAfterDynamics)
        ProcessEqualizerStage(1, outputs, side, n);

    // Global output stage.
    ProcessGeneratorOutput(Panorama, Widening, Invert, outputs, n);
    ProcessPredelay(Predelay, PredelayLines, outputs, n);
    ApplyGainRamp(Gain, outputs, n, 1.0);
    ApplyGainRamp(Volume, outputs, n, 1.0);

    // Stereo tools.
    if (channels >= 2)
    {
        // The sign picks the side and the size gives the delay. At 48000 samples per second, 0.01
        // s is 480 samples on the right channel and -0.01 s is 480 on the left. One line serves
        // both directions because only one channel is ever delayed at a time.
        const int32_t d = static_cast<int32_t>(std::rint(internalSampleRate * RightDelay.GetAppliedValue()));
        if (d != 0)
        {
            RightDelayLine.SetDelay(std::abs(d));
            RightDelayLine.ProcessInPlace(outputs[d > 0 ? 1 : 0], n);
        }
        // The swap comes after the right delay, so the delayed signal moves to the other side
        // together with its delay.
        if (SwapLR.GetState())
            VectorSwap(outputs[0], outputs[1], n);
        // If both switches happen to be on at this moment, Mid wins.
        const bool mid = Mid.GetState();
        if (mid || Side.GetState())
        {
            float* left = outputs[0];
            float* right = outputs[1];
            // Half the sum or half the difference is written to the left channel and then copied
            // to the right. A sample with left 0.8 and right 0.2 gives 0.5 for Mid and 0.3 for
            // Side on both channels. Channels beyond the first two are silenced, so that only the
            // auditioned signal remains of the reverberation.
            if (mid)
                VectorWeightedSum(left, left, right, n, 0.5f, 0.5f);
            else
                VectorWeightedSum(left, left, right, n, 0.5f, -0.5f);
            std::memcpy(right, left, sizeof(float) * static_cast<size_t>(n));
            for (int32_t c = 2; c < channels; ++c)
                std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(n));
        }
    }

    // Up to this point outputs held only the reverberation. Equalizers at the output position come
    // after this line and therefore shape the dry part too.
    MixDryWet(DryWet, dry, outputs, n, true);

    if (l0 == RReverbEqualizerStage::kOutput)
        ProcessEqualizerStage(0, outputs, side, n);
    if (l1 == RReverbEqualizerStage::kOutput)
        ProcessEqualizerStage(1, outputs, side, n);

    // Without the dynamics stage the meter slots hear of no gain reduction this block.
    if (!dynamics)
    {
        if (FeedParentMeters)
            FeedLevelDetector(this, nullptr, n, channels);
        if (FeedOwnMeters)
            FeedMeters(this, nullptr, n, channels);
    }
}

// The editor-side tick, where changes flagged by other threads reach the display. The body runs
// inside RunGuarded, under the name given as its first argument.
void RBriskReverbPlugin::ProcessUpdate()
{
    RunGuarded("RBriskReverbPlugin::ProcessUpdate", [&] {
        RAudioPlugin::ProcessUpdate();
        // The equalizers' displays repaint on these flags; none exists yet, so they are only
        // cleared.
        for (RReverbEqualizerStage& stage : EqualizerStages)
        {
            stage.GraphChanged = false;
            stage.BandDisplayChanged[0] = stage.BandDisplayChanged[1] = false;
        }
        DynamicsStage.TimeGraph.UpdateActivity();
        // The flag stays set while no status line exists, so a designer run while the editor
        // was closed is shown once it opens.
        if (TapViewPending.exchange(false, std::memory_order_acq_rel))
            UpdateEarlyTapView();
        bool labelled = false;
        for (const RLateReverbGenerator& generator : LateGenerators)
            labelled = labelled || generator.StatusLabel;
        // The exchange is reached only when at least one label exists, because of the
        // short-circuit. Swapping the two conditions would clear the flag with nothing to show the
        // message on.
        if (labelled && StatusChanged.exchange(false))
            UpdateLateStatusLines();
    });
}

// Writes the designer message of each late generator to its label. An empty message stands for
// success and gives the green text; anything else is shown in red. Generators without a label are
// skipped, as a label need not exist for each of them.
void RBriskReverbPlugin::UpdateLateStatusLines()
{
    for (RLateReverbGenerator& generator : LateGenerators)
    {
        RStatic* label = generator.StatusLabel;
        if (!label)
            continue;
        const RString message = generator.GetDesignerMessage();
        RString text;
        if (message.IsEmpty())
            text = RString::Literal("Status: <cgreen>Ok");
        else
        {
            // The message quotes the user's text: its markup characters are shown, not obeyed.
            RFormatter formatter(RTextRef(u"Status: <cred>{0}"));
            formatter.AddString(EscapeXmlEntities(message));
            text = formatter.GetText();
        }
        std::unique_ptr<RRichText> rich = RRichTextDocument::Create();
        rich->SetMarkup(text);
        // Ownership of the document moves into the label's content, so rich must not be used after
        // this line.
        label->SetContent(RContentRef::FromControl(std::move(rich)));
        label->Actualise();
    }
}

void RBriskReverbPlugin::SetupGUI()
{
    RAudioPlugin::SetupGUI();
    // Setting up the editor may have created graphs after the last refresh, so the visible taps
    // and the time range are applied to them here.
    UpdateEarlyTapView();
    DynamicsStage.TimeGraph.RefreshView();
}

// Adds the global predelay and those of the active late generators, because in serial mode one
// generator can feed the next and their delays follow each other. With 0.02 s global and 0.01 s in
// one generator, the result at 48000 samples per second is 1440. The result is kept between 0 and
// the largest 32-bit integer.
int32_t RBriskReverbPlugin::GetSilenceTailLength()
{
    double seconds = Predelay.GetParameterValue();
    for (const RLateReverbGenerator& generator : LateGenerators)
        if (generator.Active)
            seconds += generator.PredelayL.GetParameterValue();
    // Times written in seconds carry rounding from their curve: 0.375 s at 48 kHz is 18000
    // samples, not 18001.
    const double samples = std::ceil(seconds * internalSampleRate - 1e-7);
    return samples >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::max(samples, 0.0));
}

// Adds to the base class's parameters what these do not cover: tap tables, equalizer engines,
// analyzers and the dynamics time graph. The base class runs first in both directions, and its
// result is returned unchanged.
int32_t RBriskReverbPlugin::Store(const RStorer& storer)
{
    const int32_t result = RAudioPlugin::Store(storer);
    RXmlElement* element = storer.element;
    if (!element)
        return result;
    // The tap tables: the tap parameters are not stored one by one. A state written before the
    // tables existed (the product's default state among them) has none: its generators keep the
    // taps they were given. A table that is there but damaged fails with the stream read error.
    for (int32_t g = 0; g < kEarlyGeneratorCount; ++g)
    {
        static constexpr const char* kTableKeys[] = {"ERTaps0", "ERTaps1", "ERTaps2", "ERTaps3"};
        static_assert(std::size(kTableKeys) == kEarlyGeneratorCount);
        const RString key = RString::Literal(kTableKeys[g]);
        RXmlElement* table = storer.IsStoring() ? element->GetOrAddSubItem(key) : element->FindSubItem(key);
        if (table)
            StoreEarlyTaps(EarlyGenerators[g], storer.With(table));
    }
    // The engines keep their bands and pass-filter slopes in their own elements.
    static const char* const kNames[2][2] = {{"Eq", "Analyzer"}, {"EqMS", "AnalyzerMS"}};
    for (int32_t i = 0; i < 2; ++i)
    {
        RReverbEqualizerStage& stage = EqualizerStages[i];
        // Here the element is created when loading too, so the engines are always handed one, even
        // from a state that lacks it. The tap tables above differ, as a missing table there has to
        // stay recognisable.
        stage.Store(RStorer{storer.mode, element->GetOrAddSubItem(RString::Literal(kNames[i][0]))});
        stage.Analyzer.Store(RStorer{storer.mode, element->GetOrAddSubItem(RString::Literal(kNames[i][1]))});
    }
    DynamicsStage.TimeGraph.Store(storer.With(element->GetOrAddSubItem(RString::Literal("DynamicMeters2"))));
    return result;
}

// Prepares a generator's input from the source a and the running output b. Input fades from a to
// b, and Cross moves a's channels towards each other within a pair. Returns false with out
// untouched when neither applies; a null input parameter counts as 0. Cross affects only a, never
// b.
bool RBriskReverbPlugin::MixGeneratorInput(RRealParameter* input, RRealParameter& cross, float* const* a,
                                           float* const* b, float* const* out, int32_t count) const
{
    const int32_t channels = effectiveChannelCount;
    const double i = input ? input->GetAppliedValue() : 0.0;
    const double c = cross.GetAppliedValue();
    if (i <= 1e-10 && (channels < 2 || c <= 1e-10))
        return false;
    const float fi = static_cast<float>(i);
    const float fc = static_cast<float>(c);
    // e is the distance of Input from its middle value of 1, and s lowers the level around there.
    // Input 0 gives gains of 1 and 0, input 1 gives 0.707 for both, and input 2 gives 0 and 1. At
    // 0.5 the gains are about 0.854 and 0.427.
    const float e = std::fabs(fi - 1.0f);
    const float s = 0.70710677f * (1.0f - e) + e;
    const float gainA = s * std::min(2.0f - fi, 1.0f);
    const float gainB = s * std::min(fi, 1.0f);
    const float crossPart = std::min(fc, 1.0f);
    const float samePart = std::min(2.0f - fc, 1.0f);
    // The two shares always add up to 1. Cross 0 keeps the channels apart, 1 mixes them half and
    // half, and 2 swaps them. The divisor cannot reach zero over this range, since at least one of
    // the parts is 1.
    const float same = samePart / (crossPart + samePart);
    const float other = crossPart / (crossPart + samePart);
    int32_t ch = 0;
    for (; ch + 1 < channels; ch += 2)
    {
        const float* al = a[ch];
        const float* ar = a[ch + 1];
        const float* bl = b[ch];
        const float* br = b[ch + 1];
        float* ol = out[ch];
        float* orr = out[ch + 1];
        for (int32_t k = 0; k < count; ++k)
        {
            // Both input samples are read before either output is written, so the crossed terms do
            // not pick up a value that was already mixed.
            const float l = al[k];
            const float r = ar[k];
            ol[k] = (l * same + r * other) * gainA + bl[k] * gainB;
            orr[k] = (l * other + r * same) * gainA + br[k] * gainB;
        }
    }
    // A last channel without a partner, or a mono signal, has nothing to cross with and is only
    // blended.
    if (ch < channels)
        VectorWeightedSum(out[ch], a[ch], b[ch], count, gainA, gainB);
    return true;
}

// Advances the phase by count steps, as ModulateGeneratorInput would, without touching the rings.
// The conditions match that method: no movement at zero depth or at a rate of practically zero.
// One cycle per second over 24000 samples at 48000 moves the phase by pi.
void RBriskReverbPlugin::SkipGeneratorModulation(RReverbModulationLines& lines, const RRealParameter& depth,
                                                 const RRealParameter& rate, int32_t count) const
{
    const double increment = ModulationIncrement(rate, internalSampleRate);
    if (MaxModulationDepth * depth.GetAppliedValue() > 1e-10 && std::fabs(increment) >= 1e-10)
        lines.phase = std::fmod(lines.phase + count * increment, kTwoPi);
}

// Passes the input through short delay rings whose read position swings with a sine. The sine
// offsets are left in phases for the caller. At zero depth it returns false with phases zeroed and
// out not written, so the caller has to go on with the original input. depthSamples, if given, is
// set in both cases.
bool RBriskReverbPlugin::ModulateGeneratorInput(RReverbModulationLines& lines, RRealParameter& depth,
                                                RRealParameter& rate, float* const* in, float* const* out,
                                                double* phases, int32_t count, double* depthSamples) const
{
    const double f = MaxModulationDepth * depth.GetAppliedValue();
    if (depthSamples)
        *depthSamples = f;
    if (f <= 1e-10)
    {
        std::memset(phases, 0, sizeof(double) * static_cast<size_t>(count));
        return false;
    }
    const double increment = ModulationIncrement(rate, internalSampleRate);
    if (std::fabs(increment) >= 1e-10)
        lines.phase = std::fmod(FillLinearRampDouble(phases, count, lines.phase, increment), kTwoPi);
    else
        std::fill(phases, phases + count, lines.phase);
    for (int32_t k = 0; k < count; ++k)
        phases[k] = std::sin(phases[k]);
    // The sine is moved from -1..1 to -2..0 and scaled by the depth, so the offset only ever
    // points further into the past. At a depth of 240 samples it lies between -480 and 0.
    VectorAddThenMultiplyDouble(phases, phases, count, -1.0, f);

    const int32_t length = lines.length;
    // Works as a wrap-around only for a ring length that is a power of two.
    const int32_t mask = length - 1;
    // At offset 0 the interpolation starts at w - 3 and its last point is w - 1, the newest sample
    // in the ring. The shortest delay is therefore 3 samples and the longest 3 plus twice the
    // depth. The ring must be at least that long, as the cast to an integer rounds down only for
    // positions that are not negative.
    const double readBase = length - 3;
    const int32_t channels = std::min(effectiveChannelCount, lines.GetChannelCount());
    for (int32_t c = 0; c < channels; ++c)
    {
        float* ring = lines.rings.data() + static_cast<size_t>(c) * static_cast<size_t>(length);
        int32_t w = lines.writePositions[static_cast<size_t>(c)];
        const float* x = in[c];
        float* y = out[c];
        for (int32_t k = 0; k < count; ++k)
        {
            const double position = readBase + phases[k];
            const int32_t j = static_cast<int32_t>(position);
            const float t = static_cast<float>(position - j);
            const int32_t p = length + w + j;
            const float y0 = ring[(p - 1) & mask];
            const float y1 = ring[p & mask];
            const float y2 = ring[(p + 1) & mask];
            const float y3 = ring[(p + 2) & mask];
            // These are the coefficients of a Catmull-Rom cubic through four neighbouring samples.
            // At t = 0 the result is y1 and it reaches y2 as t approaches 1, so the output stays
            // continuous when the read position passes from one sample to the next.
            const float c1 = (y2 - y0) * 0.5f;
            const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - y3 * 0.5f;
            const float c3 = (y3 - y0) * 0.5f + 1.5f * (y1 - y2);
            const float sample = x[k];  // read before the write: `in` may be `out`
            y[k] = y1 + t * (c1 + t * (c2 + t * c3));
            ring[w] = sample;
            w = (length + w + 1) & mask;
        }
        lines.writePositions[static_cast<size_t>(c)] = w;
    }
    return true;
}

// Works in place. Panorama and widening need a channel pair and act on the first two channels
// only, while the inversion covers each channel and also works in mono.
void RBriskReverbPlugin::ProcessGeneratorOutput(RRealParameter& panorama, RRealParameter& widening,
                                                RSwitchParameter& invert, float** buffers, int32_t count)
{
    const int32_t channels = effectiveChannelCount;
    if (channels >= 2)
    {
        ApplyPan(panorama, buffers[0], buffers[1], buffers[0], buffers[1], count, false);
        ApplyStereoWidth(widening, buffers, count, true);
    }
    if (invert.GetState())
        for (int32_t c = 0; c < channels; ++c)
            VectorNegateInPlace(buffers[c], count);
}

// The predelay comes first, then whichever filters are switched on. The filter type numbers are 5
// for high-pass and 4 for low-pass, and each filter keeps its own array of per-channel states.
void RBriskReverbPlugin::ProcessGeneratorTail(RRealParameter& predelay, std::vector<RVariableDelayLine>& lines,
                                              RGroupParameter& highPass, RRealParameter& highPassFrequency,
                                              RRealParameter& highPassQ, BiquadState* highPassStates,
                                              RGroupParameter& lowPass, RRealParameter& lowPassFrequency,
                                              RRealParameter& lowPassQ, BiquadState* lowPassStates, float** buffers,
                                              int32_t count)
{
    ProcessPredelay(predelay, lines, buffers, count);
    if (highPass.GetState())
        ProcessGeneratorFilter(highPassFrequency, highPassQ, 5, buffers, count, highPassStates);
    if (lowPass.GetState())
        ProcessGeneratorFilter(lowPassFrequency, lowPassQ, 4, buffers, count, lowPassStates);
}

// Delays each channel in place by the predelay rounded to whole samples: 0.02 s at 48000 samples
// per second is 960. Anything that rounds below one sample leaves the buffers alone. Channels
// without a line of their own are not delayed.
void RBriskReverbPlugin::ProcessPredelay(RRealParameter& predelay, std::vector<RVariableDelayLine>& lines,
                                         float** buffers, int32_t count)
{
    const int32_t channels = std::min(effectiveChannelCount, static_cast<int32_t>(lines.size()));
    const double samples = std::rint(internalSampleRate * predelay.GetAppliedValue());
    if (samples < 1.0)
        return;
    const int32_t d = static_cast<int32_t>(std::min(samples, 1e8));  // the ranges end at 1 s
    const bool offline = (processingFlags & kOffline) != 0;
    for (int32_t c = 0; c < channels; ++c)
    {
        RVariableDelayLine& line = lines[static_cast<size_t>(c)];
        // The set-up made room for the whole range: in real time a length beyond it (a rate
        // changed without a set-up) keeps the line as it is rather than allocate.
        if (offline || line.capacity >= RVariableDelayLine::StorageFor(d))
            line.SetLength(d);
        line.Process(buffers[c], count);
    }
}

// Gives the lines room for the longest predelay the parameter allows, so that ProcessPredelay can
// change lengths in real time without allocating. The negated test also returns when the product
// is not a number.
void RBriskReverbPlugin::ReservePredelay(const RRealParameter& predelay, std::vector<RVariableDelayLine>& lines) const
{
    const double longest = std::rint(internalSampleRate * predelay.GetValue().maximum);
    if (!(longest >= 1.0))
        return;
    for (RVariableDelayLine& line : lines)
        line.Reserve(static_cast<int32_t>(std::min(longest, 1e8)));
}

// Filters in place and glides from the previous settings to the new ones over the block. The
// coefficients are shared by the channels, while each channel has a state that carries over to the
// next piece and the next block.
void RBriskReverbPlugin::ProcessGeneratorFilter(RRealParameter& frequency, RRealParameter& q, int32_t type,
                                                float** buffers, int32_t count, BiquadState* states)
{
    const int32_t channels = effectiveChannelCount;
    const double rate = internalSampleRate;
    const double f = frequency.GetAppliedValue();
    const double qValue = q.GetAppliedValue();
    double fNow = f, qNow = qValue, fStep = 0.0, qStep = 0.0;
    if (std::fabs(f - frequency.GetRampStart()) >= 1e-10)
    {
        // Moving the ramp start hands back the old one, where this block begins. Steps are taken
        // per 32 samples on the logarithm, so the glide is even in pitch. From 2.0 to 3.0 over 128
        // samples the step is 0.25, and the four pieces run at about 100, 178, 316 and 562 Hz. The
        // next block then starts at 1000 Hz.
        fNow = frequency.MoveRampStart(f);
        fStep = (f - fNow) * 32.0 / count;
    }
    if (std::fabs(qValue - q.GetRampStart()) >= 1e-10)
    {
        qNow = q.MoveRampStart(qValue);
        qStep = (qValue - qNow) * 32.0 / count;
    }
    RBiquad section;
    if (fStep == 0.0 && qStep == 0.0)
    {
        // With settings at rest one set of coefficients serves the whole block. The cap just below
        // half the sample rate keeps the cut-off in a valid range: at 32000 samples per second, 20
        // kHz is lowered to 15968 Hz.
        RBiquad::Setup(section, type, 0.0, std::min(std::pow(10.0, f), 0.499 * rate), rate, qValue);
        for (int32_t c = 0; c < channels; ++c)
            BiquadProcess(section, states[c], buffers[c], buffers[c], count);
        return;
    }
    for (int32_t offset = 0; offset < count; offset += 32)
    {
        const int32_t chunk = std::min(32, count - offset);
        RBiquad::Setup(section, type, 0.0, std::min(std::pow(10.0, fNow), 0.499 * rate), rate, qNow);
        fNow += fStep;
        qNow += qStep;
        for (int32_t c = 0; c < channels; ++c)
            BiquadProcess(section, states[c], buffers[c] + offset, buffers[c] + offset, chunk);
    }
}

// Runs one equalizer in place, or does nothing when it is switched off. The second equalizer
// converts the first two channels to mid and side around its work and leaves further channels
// alone. In mono it runs without the conversion.
void RBriskReverbPlugin::ProcessEqualizerStage(int32_t index, float** buffers, float* const* sideChain,
                                               int32_t count)
{
    RReverbEqualizerStage& stage = EqualizerStages[index];
    if (!stage.Enable.GetState())
        return;
    int32_t channels = effectiveChannelCount;
    const bool midSide = index == 1 && channels >= 2;
    if (index == 1)
        channels = std::min(channels, 2);
    if (midSide)
        StereoToMidSide(buffers[0], buffers[1], buffers[0], buffers[1], count);
    // The analyzer is fed before the filtering and again after it, both times ahead of the
    // conversion back to left and right. Its two curves therefore show the same kind of signal and
    // can be compared.
    stage.Analyzer.FeedInput(buffers, sideChain, count, channels);
    stage.UpdateIfPending();
    stage.Process(buffers, buffers, channels, count, sideChain);
    stage.Analyzer.FeedOutput(buffers, count, channels);
    if (midSide)
        MidSideToStereo(buffers[0], buffers[1], buffers[0], buffers[1], count);
}

void RBriskReverbPlugin::ProcessDynamicsStage(float* const* dry, float* const* signal, float* const* sideChain,
                                              float* const* out, int32_t count)
{
    RReverbDynamicsStage& stage = DynamicsStage;
    // Limited to the channels the stage has states for, which can be fewer than the current count.
    const int32_t channels = std::min(effectiveChannelCount, stage.ChannelStates.GetCount());
    if (channels <= 0)
        return;
    // The signal that controls the dynamics is picked in a fixed order: the dry input if its
    // switch is on, otherwise the external side chain if there is one, otherwise the processed
    // signal itself.
    const float* const* detector = stage.DrySideChain.GetState() ? dry : (sideChain ? sideChain : signal);
    stage.Process(*this, signal, sideChain, detector, out, count, channels,
                  FeedParentMeters, FeedOwnMeters);
}
