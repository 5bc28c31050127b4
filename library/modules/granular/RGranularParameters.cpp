// The granular module's parameter set: five module-wide parameters, four voices of up to 21
// parameters each, the bindings of each voice's first four transformation curves and the tempo
// synchronisation, in the order of the host list and of the stored values.

#include <string>

#include "modules/granular/RGranularPlugin.h"

namespace {

constexpr uint32_t kSideChainColor = 0xff007f1bu;
constexpr uint32_t kPanGainColor = 0xff007f7du;
// These values go into versionStamp, or VersionStamp on a binding. CreateParameters combines them
// with the band tag, and where two could apply the larger one is what ends up stored.
constexpr int32_t kGainLevelVersion = 141400;
constexpr int32_t kRandomEveryTimeVersion = 141200;
constexpr int32_t kFreezeVersion = 71;
constexpr int32_t kBandVoiceVersion = 90000;
constexpr int32_t kBindingVersion = 61;

// The index and the label differ: 0 is Disabled, 1 is Random, and the numbered entries start at
// index 2, so index 6 reads "5". The length 18 is repeated in the SetChoices call further down,
// and the two must change together.
const char* const kTransformationItems[18] = {"Disabled", "Random", "1",  "2",  "3",  "4",  "5",  "6",  "7",
                                              "8",        "9",      "10", "11", "12", "13", "14", "15", "16"};

// Switches a single bit and leaves the other flags alone. Both directions are written out, so the
// result doesn't depend on what Setup left in the bit; callers therefore run this after Setup.
void SetResets(RParameter& parameter, bool resets)
{
    if (resets)
        parameter.ParameterFlagsA |= RParameterFlags::kResetsOwner;
    else
        parameter.ParameterFlagsA &= static_cast<uint8_t>(~RParameterFlags::kResetsOwner);
}

// Gives a real parameter its range, default and starting value, then registers it. The same number
// serves as default and starting value, so a new parameter begins at its default. The display
// format and referenceFraction are not touched here; callers that need them set them on the value
// beforehand.
void SetupReal(RAudioPlugin* plugin, RRealParameter& parameter, double minimum, double maximum, double initial,
               const char* name, const std::string& key, const char* help)
{
    RDoubleValue& value = parameter.GetValue();
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    value.SetValue(initial);
    parameter.Setup(plugin, RString(name), RString(key.c_str()), RString(help));
}

// The integer counterpart passes the initial value through the last argument of Setup instead of
// writing it to the value itself, so only the range is prepared in advance.
void SetupInt(RAudioPlugin* plugin, RIntParameter& parameter, int32_t minimum, int32_t maximum, int32_t initial,
              const char* name, const std::string& key, const char* help)
{
    parameter.GetValue().SetRange(minimum, maximum);
    parameter.Setup(plugin, RString(name), RString(key.c_str()), RString(help), initial);
}

// The help texts are shared by all voices, so none of them may mention a voice number. References
// inside them use the name the user sees, not the key.
constexpr const char* kDryWetHelp =
    "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means no "
    "processing at all.";
constexpr const char* kCrossFadeHelp =
    "<name>Cross-fade</name> defines the cross-fade region size. For 0% no cross-fade is used which may result in "
    "clicking and glitches.";
constexpr const char* kGrainSizeHelp = "<name>Grain size</name> defines the size or minimal size of the grain.";
constexpr const char* kGrainSizeRandomHelp =
    "<name>Random</name> controls the maximum size of the grain. Every grain's size is from <reference>Grain "
    "size</reference> to <reference>Grain size + Random</reference>.";
constexpr const char* kRandomEveryTimeHelp =
    "<name>Random every time</name> makes the engine produce different grain every time the playback is reset. "
    "With this disabled the plugin always produces the same results, which is usually advantageous, but in some "
    "specific circumstances you may want it to behave completely randomly.";
constexpr const char* kEnableHelp = "<name>Voice panel</name> contains parameters for the particular voice.";
constexpr const char* kFreezeHelp =
    "<name>Freeze</name> button stops receiving input grains and uses only the current ones.";
// This text says Output although the parameter is registered as Gain, because Gain is given the
// short name Output when it is created.
constexpr const char* kGainHelp = "<name>Output</name> defines the output volume of the voice.";
constexpr const char* kDelayHelp = "<name>Delay</name> defines the time to be used to delay the voice signal.";
constexpr const char* kGrainCountHelp =
    "<name>Grain count</name> controls the number of grains kept in use by the voice. Although only one grain is "
    "played at each moment, the voice can rearrange the grains in time depending on the <reference>Mode</reference>.";
constexpr const char* kSideChainHelp =
    "<name>Side-chain</name> defines the ratio of grains taken from the side-chain instead of from the main input. "
    "You can use this to virtually merge 2 audio signals.";
constexpr const char* kPitchHelp = "<name>Pitch</name> controls the pitch shift of the voice.";
constexpr const char* kPitchRandomHelp =
    "<name>Pitch random</name> controls the maximum pitch shift for the grain. Every grain's pitch is from "
    "<reference>Pitch</reference> to <reference>Pitch + Pitch random</reference> (within the limits of the pitch "
    "parameter). The Pitch sequencer window contains additional settings, where you can even completely override "
    "this random pitch behaviour in exchange for some particular pitch sequence for example.";
constexpr const char* kPitchModeHelp =
    "<name>Random mode</name> controls the way the pitch for each grain is chosen. <value>Any pitch (no "
    "sequencer)</value> mode disables the sequencer and makes the voice follow the pitch and random pitch "
    "parameters. In all other modes the pitch sequencer is used and the modes can be either limited or unlimited. "
    "<value>Limited</value> mode means that the pitch selected for each grain should always be inside the range "
    "defined by the pitch and random pitch parameters. Conversely in <value>unlimited</value> modes any pitch can "
    "be chosen whether it is in the requested range or not.<p><value>Random</value> mode selects any of the "
    "enabled notes in the pitch sequencer. <value>Lowest</value> mode selects the lowest enabled note and "
    "<value>Highest</value> selects the highest enabled note.";
constexpr const char* kSequencerCountHelp =
    "<name>Step count</name> controls the number of steps in the pitch sequencer.";
constexpr const char* kSequencerGrainsHelp =
    "<name>Grains per step count</name> controls how many grains must be produced before moving to the next "
    "sequencer step. Hence this basically controls the speed.";
constexpr const char* kPanHelp = "<name>Pan</name> controls the panorama shift of the voice.";
constexpr const char* kPanRandomHelp =
    "<name>Pan random</name> defines how much the panorama for each grain can fluctuate. This can lead to various "
    "stereo effects. For example, when Pan random is 50% and pan 0% (center), the panorama of each grain will be a "
    "random value between 50% left and 50% right.";
constexpr const char* kCopiesHelp =
    "<name>Copies</name> controls the number of voices generated using the same parameters.";
constexpr const char* kCopyMaxDelayHelp =
    "<name>Max copy delay</name> defines the maximum delay of the copies. Delays for each copy are determined "
    "randomly depending on this value and range from 0ms to this value.";
constexpr const char* kCopyDelayRandHelp =
    "<name>Copy delay rand</name> controls the amount of randomness in the delay of the copies. For a value of 0% "
    "the delays for each copy are spread evenly between 0ms and <reference>Max copy delay</reference>. For 100% "
    "the delays are set randomly within that range.";
constexpr const char* kGainMinHelp =
    "<name>Gain center</name> controls the center gain for each grain. You may then use <reference>Gain "
    "random</reference> to make each grain different in level.";
constexpr const char* kGainRandomHelp =
    "<name>Gain random</name> controls how much the gain for each grain can fluctuate.";
constexpr const char* kOutputChannelHelp =
    "<name>Output channel</name> controls the output channel of the voice. If there are not enough output channels "
    "available, the highest one is used. For example, if you set this to 4 and enable only 2 output channels, "
    "channel 2 will be used.";
constexpr const char* kTransformationHelp =
    "<name>Transformation</name> selects the current transformation applied to the grain. You can edit all "
    "transformations in the Advanced settings window.";

}  // namespace

// Registers everything in one fixed sequence, so a parameter inserted in the middle moves all
// those after it. Side-chain and output channel are the two optional voice parameters: a voice has
// 19 entries with neither of them, 20 with one and 21 with both, counting its tab.
void RGranularPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    // MultiOutput starts from what is offered and can only be lowered by the tests that follow. It
    // has to be final before the voice loop, which uses it to decide whether output channels
    // exist.
    MultiOutput = voiceRoutingOffered;
    // The result is needed twice: it rules out output routing here, and it selects the version tag
    // of the third and fourth voice in the loop.
    const bool band = IsParentNamed(RString("RGranularMB"));
    if (band)
        MultiOutput = false;
    // The owner's channel count bounds the output channel; one channel leaves nothing to route.
    int32_t ownerChannels = 0;
    if (auto* owner = dynamic_cast<RAudioPlugin*>(GetHostingPlugin()))
        ownerChannels = owner->channelCount;
    // With no hosting plugin, or one that is not an RAudioPlugin, ownerChannels is still 0 and
    // routing is turned off here too. An output channel parameter therefore has at least the two
    // choices 1 and 2 whenever it is created.
    if (MultiOutput && ownerChannels <= 1)
        MultiOutput = false;

    SetupReal(this, DryWet, 0.0, 1.0, 1.0, "Dry/Wet", "DryWet", kDryWetHelp);
    // Dry/wet is prepared and mixed block by block, so a change needs no reset. The three grain
    // parameters below keep the flag as Setup leaves it; their applied values are handed to the
    // engine's sizer in ProcessReset.
    SetResets(DryWet, false);
    // CreationContext was copied in the constructor, so it is still available at this point.
    if (modulationStates)
        DryWet.CreateModulationState(&CreationContext);
    SetupReal(this, CrossFade, 0.0, 1.0, 1.0, "Cross-fade", "CrossFade", kCrossFadeHelp);
    // The minimum lies above zero so that a grain keeps a positive length even when Random is 0.
    // With both at their maximum, the size plus Random comes to 10 + 10 = 20.
    SetupReal(this, GrainSize, 0.001, 10.0, 0.05, "Grain size", "GrainSize", kGrainSizeHelp);
    SetupReal(this, GrainSizeRandom, 0.0, 10.0, 0.0, "Random", "GrainSizeRandom", kGrainSizeRandomHelp);
    RandomEveryTime.Setup(this, RString("Random every time"), RString("RandomEveryTime"), RString(kRandomEveryTimeHelp),
                          false, 0, false);
    RandomEveryTime.versionStamp = kRandomEveryTimeVersion;

    for (int32_t v = 0; v < kVoiceCount; ++v)
    {
        RGranularVoiceParameters& p = Voices[v];
        // Keys count voices from 0 and visible names from 1: for v = 0 the key is "Enable0" and
        // the name "Voice 1". Stored values are found by key, so the numbering of the keys must
        // not change.
        const std::string index = std::to_string(v);
        const std::string voiceName = "Voice " + std::to_string(v + 1);
        // Inside the multiband parent, voices 3 and 4 (v of 2 and 3) get 90000. The first two
        // voices there, and every voice elsewhere, get 0.
        const int32_t tag = band && v >= 2 ? kBandVoiceVersion : 0;

        p.VoiceTab.Setup(this, RString(voiceName.c_str()), RString("VoiceTab"), RString());
        // The last argument is true for the first voice alone, so Voice 1 is set up differently
        // from the other three.
        p.Enable.SetupWithSwitch(this, RString(voiceName.c_str()), RString(("Enable" + index).c_str()),
                                 RString(kEnableHelp), false, v == 0);
        p.Enable.versionStamp = tag;
        SetResets(p.Enable, true);

        p.Freeze.Setup(this, RString("Freeze"), RString(("Freeze" + index).c_str()), RString(kFreezeHelp), false, 0,
                       false);
        // The larger stamp wins: a tag of 0 gives 71, a tag of 90000 stays 90000.
        p.Freeze.versionStamp = std::max(tag, kFreezeVersion);
        SetResets(p.Freeze, true);

        // The remaining voice parameters take effect without a reset.
        auto voiceParameter = [&](RParameter& parameter) {
            SetResets(parameter, false);
            parameter.versionStamp = tag;
        };
        SetupReal(this, p.Gain, 0.0, 1.0, 1.0, "Gain", "Gain" + index, kGainHelp);
        p.Gain.SetShortName(RString("Output"));
        voiceParameter(p.Gain);
        SetupReal(this, p.Delay, 0.0, 1.0, 0.0, "Delay", "Delay" + index, kDelayHelp);
        voiceParameter(p.Delay);
        SetupInt(this, p.GrainCount, 1, 16, 1, "Grain count", "GrainCount" + index, kGrainCountHelp);
        voiceParameter(p.GrainCount);
        // SideChainEnabled was settled in the constructor. When it is false the parameter is never
        // set up, and everything after it in each voice moves up by one place.
        if (SideChainEnabled)
        {
            // The first voice uses the bare key "SideChain", while the others follow the usual
            // pattern with "SideChain1" to "SideChain3". Making the first one regular would lose
            // the values stored under the bare key.
            SetupReal(this, p.SideChain, 0.0, 1.0, 0.0, "Side-chain", v == 0 ? "SideChain" : "SideChain" + index,
                      kSideChainHelp);
            p.SideChain.colorHint = kSideChainColor;
            voiceParameter(p.SideChain);
        }
        // Format and reference are set before SetupReal, which leaves them as they are. A fraction
        // of 0.5 in the range -24 to 24 lands on 0, the unshifted pitch.
        p.Pitch.GetValue().format = RString("{+0.2}");
        p.Pitch.GetValue().referenceFraction = 0.5;
        SetupReal(this, p.Pitch, -24.0, 24.0, 0.0, "Pitch", "Pitch" + index, kPitchHelp);
        voiceParameter(p.Pitch);
        p.PitchRandom.GetValue().format = RString("{+0.2}");
        // The range is as wide as the whole pitch range, so a Pitch of -24 with the full 48
        // reaches up to 24.
        SetupReal(this, p.PitchRandom, 0.0, 48.0, 0.0, "Pitch random", "PitchRandom" + index, kPitchRandomHelp);
        voiceParameter(p.PitchRandom);
        // The choices are installed before Setup, which receives the initial index 0 into them.
        // Texts and count come from the sequencer class, so the list follows its modes.
        p.PitchMode.GetValue().SetChoices(RVoicePitchSequencer::kModeTexts, RVoicePitchSequencer::kModeCount);
        p.PitchMode.Setup(this, RString("Random mode"), RString(("PitchMode" + index).c_str()), RString(kPitchModeHelp),
                          0);
        voiceParameter(p.PitchMode);
        SetupInt(this, p.SequencerCount, 1, 16, 1, "Sequencer count", "SequencerCount" + index, kSequencerCountHelp);
        voiceParameter(p.SequencerCount);
        // Going by the help text, a sequence lasts steps times grains per step: at most 16 * 64 =
        // 1024 grains, and a single grain at the defaults.
        SetupInt(this, p.SequencerGrainsPerItem, 1, 64, 1, "Sequencer grains per item",
                 "SequencerGrainsPerItem" + index, kSequencerGrainsHelp);
        voiceParameter(p.SequencerGrainsPerItem);
        // As with the pitch, half of the range -1 to 1 is 0, the centre position.
        p.Pan.GetValue().referenceFraction = 0.5;
        SetupReal(this, p.Pan, -1.0, 1.0, 0.0, "Pan", "Pan" + index, kPanHelp);
        p.Pan.colorHint = kPanGainColor;
        voiceParameter(p.Pan);
        SetupReal(this, p.PanRandom, 0.0, 1.0, 0.0, "Pan random", "PanRandom" + index, kPanRandomHelp);
        p.PanRandom.colorHint = kPanGainColor;
        voiceParameter(p.PanRandom);
        // Copies is a real parameter shown with decimals, so a value such as 2.5 is valid and
        // readers must not assume a whole number.
        p.Copies.GetValue().format = RString("{0.2}");
        SetupReal(this, p.Copies, 1.0, 20.0, 1.0, "Copies", "Copies" + index, kCopiesHelp);
        voiceParameter(p.Copies);
        SetupReal(this, p.CopyMaxDelay, 0.0, 1.0, 0.0, "Max copy delay", "CopyMaxDelay" + index, kCopyMaxDelayHelp);
        p.CopyMaxDelay.SetImmediate(true);  // the only real parameter a host move applies at once
        voiceParameter(p.CopyMaxDelay);
        // The default is full randomness, yet it has nothing to spread at first, because the
        // maximum copy delay starts at 0.
        SetupReal(this, p.CopyDelayRand, 0.0, 1.0, 1.0, "Copy delay rand", "CopyDelayRand" + index,
                  kCopyDelayRandHelp);
        voiceParameter(p.CopyDelayRand);
        // The format has to be on the value before SetupReal registers it, while flag, colour and
        // stamp are written afterwards, hence one loop on either side of the two setup calls.
        for (RRealParameterPlain* level : {&p.GainMin, &p.GainRandom})
            level->GetValue().format = RString("{+0.2} dB");
        SetupReal(this, p.GainMin, -20.0, 20.0, 0.0, "Gain center", "GainMin" + index, kGainMinHelp);
        // This range is signed and extends 40 each way, as wide as the full -20 to 20 span of the
        // gain center, so readers have to cope with negative values.
        SetupReal(this, p.GainRandom, -40.0, 40.0, 0.0, "Gain random", "GainRandom" + index, kGainRandomHelp);
        for (RRealParameterPlain* level : {&p.GainMin, &p.GainRandom})
        {
            // voiceParameter is not used for this pair because it would write the voice's tag into
            // the stamp. Both keep 141400 in each voice, whether the tag is 0 or 90000.
            SetResets(*level, false);
            level->colorHint = kPanGainColor;
            level->versionStamp = kGainLevelVersion;
        }
        if (MultiOutput)
        {
            // The upper bound is the owner's channel count at the time of creation: an owner with
            // 6 channels gives a range of 1 to 6.
            SetupInt(this, p.OutputChannel, 1, ownerChannels, 1, "Output channel", "OutputChannel" + index,
                     kOutputChannelHelp);
            voiceParameter(p.OutputChannel);
        }
        p.Transformation.GetValue().SetChoices(kTransformationItems, 18);
        // Index 0 is Disabled, so a new voice starts with no curve selected.
        p.Transformation.Setup(this, RString("Transformation"), RString(("Transformation" + index).c_str()),
                               RString(kTransformationHelp), 0);
        voiceParameter(p.Transformation);

        for (int32_t k = 0; k < kAssignableTransforms; ++k)
        {
            // The bindings of all voices lie in one flat array, voice after voice. With four per
            // voice, voice index 2 and curve index 3 give 2 * 4 + 3 = 11.
            RAssignableEnvelope& binding = AssignableTransforms[v * kAssignableTransforms + k];
            binding.ParameterCode = 61;
            binding.GlobalAssignable = LoadPluginOptions().acm != 0;
            // A band tag replaces the usual stamp, so the result is 90000 for tagged voices and 61
            // for the rest.
            binding.VersionStamp = tag ? tag : kBindingVersion;
            // The name counts from 1, like the numbered choices of Transformation, so "Voice 1
            // transformation 1" is the curve Transforms[0][0].
            const std::string name = voiceName + " transformation " + std::to_string(k + 1);
            binding.Attach(this, &Transforms[v][k], RString(name.c_str()), true);
        }
    }

    // The flags must be in place before CreateParameters is called on the tempo synchronisation.
    // Running it after the voice loop puts its parameters last.
    TempoSync.flags = RTempoSync::kCount | RTempoSync::kModify | RTempoSync::kShortTexts;
    TempoSync.CreateParameters(this);
}
