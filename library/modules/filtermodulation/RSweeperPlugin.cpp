/*
 * Sweeps two filters in series with a control signal in 0..1 that comes from an LFO, an input
 * level follower or a blend of both. ProcessBasicPlugin makes the control signal, runs RunFilter
 * twice on the output buffers, then applies saturation, gain, clipper and the dry/wet mix.
 * RunFilter turns the parameters and the control signal into records for the filter dispatcher.
 * Setup_Locked sizes all states and scratch beforehand. SkipModulation replaces the block path for
 * a skipped block and brings phases, ramps and refresh counters to where that path would have left
 * them.
 */
#include "modules/filtermodulation/RSweeperPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RVariant.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/RXmlElement.h"
#include "modules/modulation/RUtilityParameters.h"

namespace {

constexpr double kLogLow = 1.3010299956639813;   // log10 20 Hz
constexpr double kLogHigh = 4.301029995663981;    // log10 20 kHz
constexpr double kSemitoneDecades = 0.025085832971998432;  // log10(2) / 12

const char* const kQualityChoices[] = {"Lowest", "Low", "Normal", "High", "Ultra"};
// A name's position is the type number that RSweeperFilterSlot::SetType and the dispatcher's range
// tests use: "Peak" is 42 and "Polymorph 4" is 118. Inserting or moving an entry would shift the
// meaning of the ones after it.
const char* const kTypeChoices[] = {
    "LP 6",
    "LP 12",
    "LP 24",
    "LP 36",
    "LP 48",
    "LP 60",
    "LP 72",
    "LP 84",
    "LP 96",
    "LP 108",
    "LP 120",
    "HP 6",
    "HP 12",
    "HP 24",
    "HP 36",
    "HP 48",
    "HP 60",
    "HP 72",
    "HP 84",
    "HP 96",
    "HP 108",
    "HP 120",
    "BP 12",
    "BP 24",
    "BP 36",
    "BP 48",
    "BP 60",
    "BP 72",
    "BP 84",
    "BP 96",
    "BP 108",
    "BP 120",
    "Notch 12",
    "Notch 24",
    "Notch 36",
    "Notch 48",
    "Notch 60",
    "Notch 72",
    "Notch 84",
    "Notch 96",
    "Notch 108",
    "Notch 120",
    "Peak",
    "Low shelf",
    "High shelf",
    "Fade LP/HP 12",
    "Fade LP/HP 24",
    "Fade LP/HP 36",
    "Fade LP/HP 48",
    "Fade LP/BP/HP 12",
    "Fade LP/BP/HP 24",
    "Fade LP/BP/HP 36",
    "Fade LP/BP/HP 48",
    "Fade BP/Notch 12",
    "Fade BP/Notch 24",
    "Fade BP/Notch 36",
    "Fade BP/Notch 48",
    "Harmonics",
    "Harmonics (swap)",
    "Harmonics linear",
    "Harmonics linear (swap)",
    "Sub-X 12",
    "Sub-X 24",
    "Sub-X 36",
    "Sub-X 48",
    "Sub-X 12 linear",
    "Sub-X 24 linear",
    "Sub-X 36 linear",
    "Sub-X 48 linear",
    "Over-X 12",
    "Over-X 24",
    "Over-X 36",
    "Over-X 48",
    "Over-X 12 linear",
    "Over-X 24 linear",
    "Over-X 36 linear",
    "Over-X 48 linear",
    "Band-X 12",
    "Band-X 24",
    "Band-X 36",
    "Band-X 48",
    "Band-X 12 linear",
    "Band-X 24 linear",
    "Band-X 36 linear",
    "Band-X 48 linear",
    "Formant A",
    "Formant E",
    "Formant I",
    "Formant O",
    "Formant U",
    "Formant A-E-I-O-U",
    "Comb 1",
    "Comb 2",
    "Comb 3",
    "Comb 4",
    "Comb 5",
    "Comb 6",
    "Comb 7",
    "Comb 8",
    "BComb 1",
    "BComb 2",
    "BComb 3",
    "BComb 4",
    "BComb 5",
    "BComb 6",
    "BComb 7",
    "BComb 8",
    "Diffuser 1",
    "Diffuser 2",
    "Diffuser 3",
    "Diffuser 4",
    "Diffuser 5",
    "Diffuser 6",
    "Diffuser 7",
    "Diffuser 8",
    "Polymorph 1",
    "Polymorph 2",
    "Polymorph 3",
    "Polymorph 4"
};

// Gives the value its range and default and then sets up the parameter. The shown name and the
// storage key are separate: "Dry/Wet" is stored as "Depth", so a label can change without touching
// the key.
void Real(RAudioPlugin* plugin, RRealParameter& parameter, RDoubleValue& value, double minimum, double maximum,
          double initial, const char* name, const RString& key, bool resets = true, const char* help = "")
{
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(plugin, RString(name), key, RString(help));
    RUtilityParameters::SetResets(parameter, resets);
}

// Colour tags: the distortion controls dark red, the follower group teal.
constexpr uint32_t kDistortionColor = 0xff7f0000u;
constexpr uint32_t kFollowerColor = 0xff007f7du;

const char* const kRangeHelp =
    "<name>Range</name> defines how far the value moves away from its centre with the control signal (LFO or "
    "follower). Positive values move it up for a high control signal, negative values move it down.";

// Key("F", 1) gives "F1", and other positive numbers give the suffix 2. Zero or less leaves the
// stem bare.
RString Key(const char* stem, int32_t number)
{
    RString text(stem);
    if (number > 0)
        text.Append(RTextRef(RString(number == 1 ? "1" : "2")));
    return text;
}

// Taking the address of element 0 needs a non-empty array; Setup_Locked gives each scratch array
// at least one element.
float* Data(RSmallAlignedArray<float>& array, int32_t offset) { return &array[0] + offset; }

double DecibelToGain(double db) { return std::pow(10.0, db / 20.0); }

// DC filter (when on), then the gain ramp, then the clipper (when on), in place on each channel.
// The follower alone drives the filters: on, at a depth of 1 that does not move.
bool IsFollowerOnly(bool followerOn, double depthStart, double depthStep)
{
    // The step must be exactly zero: a depth still ramping away from 1 needs the LFO within this
    // block.
    return followerOn && depthStep == 0.0 && std::fabs(depthStart - 1.0) < 1e-10;
}

// Samples between a filter's coefficient refreshes, by its "Quality".
int32_t RefreshInterval(const RSweeperFilterParameters& f)
{
    // "Normal" (index 2) refreshes every 8 samples, 6000 times a second at 48 kHz. The entries
    // must stay powers of two, because SkipFilter replaces the remainder by a mask.
    static const int32_t kRefresh[5] = {64, 16, 8, 4, 1};
    return kRefresh[std::clamp(f.Quality.GetIndex(), 0, 4)];
}

// The ramp is computed from the index, and its end belongs to the next block's first sample: from
// 1 to 2 over 4 samples it gives 1, 1.25, 1.5 and 1.75. Clipping comes after the gain, so the gain
// decides how hard the clipper is driven. A null dc skips the DC filter.
void FinishStage(float** outputs, int32_t channels, int32_t samples, const RBiquad* dc, BiquadState* dcStates,
                 double gainStart, double gainStep, bool clip)
{
    for (int32_t c = 0; c < channels; ++c)
    {
        float* x = outputs[c];
        if (dc)
            BiquadProcess(*dc, dcStates[c], x, x, samples);
        for (int32_t i = 0; i < samples; ++i)
        {
            const float v = x[i] * static_cast<float>(gainStart + i * gainStep);
            x[i] = clip ? std::clamp(v, -1.0f, 1.0f) : v;
        }
    }
}

}  // namespace

// Reads each shown filter's table at the given natural-log frequency and adds the levels in dB,
// which equals multiplying the gains of filters in series. Without tables or shown filters the
// response is flat, 0 dB.
double RSweeperVisualizerLayer::GetFilterResponseDb(double logFrequency) const
{
    if (!response || (!response->shown[0] && !response->shown[1]))
        return 0.0;
    // The natural logarithm of the frequency as a position on the 20 Hz to 20 kHz scale.
    const double p =
        std::clamp(logFrequency * 0.14476482730108395 - 0.4336766652213271, 0.0, 1.0) * RResponseTables::kPoints;
    // The whole part picks the table entry and the fraction blends it with the next. For 1000 Hz
    // the position is 6.9078 x 0.144765 - 0.433677 = 0.566 of the table. From the last entry on
    // there is no neighbour to blend with, so that entry is used as it is.
    const auto i = static_cast<int32_t>(p);
    const double scale = response->analysisLength / 2;
    double sum = 0.0;
    for (int32_t f = 0; f < 2; ++f)
    {
        if (!response->shown[f])
            continue;
        const float* table = response->table[f];
        const double value = i <= RResponseTables::kPoints - 2 ? table[i] + (table[i + 1] - table[i]) * (p - i)
                                                                : table[RResponseTables::kPoints - 1];
        // The factor is 20 / ln 10. The floor of 1e-10 keeps the logarithm finite and limits one
        // filter to -200 dB.
        sum += 8.685889638065037 * std::log(std::max(value * scale, 1e-10));
    }
    return sum;
}

RSweeperPlugin::RSweeperPlugin(const RPluginCreationContext* context) : RModulationPluginBaseT(context)
{
    SetPluginName("RSweeper", "Filter");
    insideDrumMachine = (ModulationFlags & kDrumMachine) != 0;
    SetBusCounts(2, 1);  // main and side-chain inputs
    modulatorCount = 4;
    multiParameterCount = 64;
}

RSweeperPlugin::~RSweeperPlugin() = default;

// Differs from CreateSweeperEx in the basicModule flag alone; both hand back a new object that the
// caller has to take over.
RAudioPlugin* RSweeperPlugin::CreateSweeper(const RPluginCreationContext& context)
{
    auto* module = new RSweeperPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RSweeperPlugin::CreateSweeperEx(const RPluginCreationContext& context)
{
    return new RSweeperPlugin(&context);
}

void RSweeperPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    Globals.Setup(this, RString(u"Globals"), RString(u""),
                  RString(u"<name>Globals</name> contains the main plugin parameters."), false);
    Real(this, Depth, Depth.GetKindValue(), 0.0, 1.0, 1.0, "Dry/Wet", RString(u"Depth"), false,
         "<name>Dry/Wet</name> defines ratio between dry and wet signals. 100% means fully processed, 0% means no "
         "processing at all. Please note that values in between may causes some phase shifting effects.");
    Real(this, Saturation, Saturation.GetKindValue(), 0.0, 1.0, 0.0, "Saturation", RString(u"Saturation"), false,
         "<name>Saturation</name> saturates the output before the output gain. It works differently from the "
         "filters' saturation, so both can be combined.");
    Saturation.colorHint = kDistortionColor;
    Real(this, Gain, Gain.GetKindValue(), -24.0, 24.0, 0.0, "Gain", RString(u"Gain"), true,
         "<name>Gain</name> is the output gain after the saturation; it also sets how hard the clipper is driven.");
    Gain.SetShortName(RString(u"Output"));
    Clipping.Setup(this, RString(u"Clipping"), RString(u"Clipping"),
                   RString(u"<name>Clipping</name> is an optional hard clipper, the very last item of the chain."),
                   false, 0, false);
    DCFilter.Setup(this, RString(u"DC filter"), RString(u"DCFilter"),
                   RString(u"<name>DC filter for filters</name> removes content below 20 Hz from the output of each "
                           u"filter."),
                   true, 0, false);

    for (int32_t n = 1; n <= 2; ++n)
    {
        RSweeperFilterParameters& f = Filters[n - 1];
        const RString title(n == 1 ? "Filter 1" : "Filter 2");
        f.FilterTab.Setup(this, title, RString(u"FilterTab"), RString(u""));
        // The last argument makes filter 1 start enabled and filter 2 disabled.
        f.FilterEnabled.SetupWithSwitch(this, title, Key("FilterEnabled", n),
                                        RString(u"<name>Filter panel</name> contains settings for the particular "
                                                u"filter."),
                                        false, n == 1);
        Real(this, f.Drive, f.Drive.GetKindValue(), 0.0, 1.0, 0.0, "Drive", Key("Drive", n), false,
             "<name>Drive</name> distorts the filter's input, adding harmonics before filtering (oversampling helps).");
        Real(this, f.DriveMode, f.DriveMode.GetKindValue(), 0.0, 1.0, 0.0, "Drive mode", Key("DriveMode", n), true,
             "<name>Drive mode</name> controls input distortion character. Essentially this controls the levels of "
             "different harmonics.");
        Real(this, f.Saturation, f.Saturation.GetKindValue(), 0.0, 1.0, 0.0, "Saturation", Key("Saturation", n), false,
             "<name>Saturation</name> saturates the filter's output before its output gain.");
        for (RRealParameter* tagged : {static_cast<RRealParameter*>(&f.Drive), static_cast<RRealParameter*>(&f.DriveMode),
                                       static_cast<RRealParameter*>(&f.Saturation)})
            tagged->colorHint = kDistortionColor;
        Real(this, f.GainOut, f.GainOut.GetKindValue(), -48.0, 48.0, 0.0, "Output gain", Key("GainOut", n), true,
             "<name>Output gain</name> sets the level after the filter, to tame what reaches the next stages.");
        f.Clip.Setup(this, RString(u"Clip"), Key("Clip", n),
                     RString(u"<name>Clip</name> is an optional hard clipper after the filter's output gain."), false,
                     0, false);
        // The value is log10 of the frequency; the default 2.90309 stands for 800 Hz. RunFilter
        // and the MIDI follower work on the same scale.
        Real(this, f.F, f.F.GetKindValue(), kLogLow, kLogHigh, 2.9030899869919438, "Frequency", Key("F", n), true,
             "<name>Frequency</name> controls the filter central frequency.");
        Real(this, f.FRange, f.FRange.GetKindValue(), -1.0, 1.0, 0.0, "Frequency range", Key("FRange", n), true, kRangeHelp);
        // The resonance acts through its fourth power: the default 0.4 gives a Q of 0.05 + 99.95 x
        // 0.0256 = 2.61 with the Q ends that the block record starts with.
        Real(this, f.Q, f.Q.GetKindValue(), 0.0, 1.0, 0.4, "Resonance", Key("Q", n), true,
             "<name>Resonance</name> controls the filter central resonance. Please note that it is used only for some "
             "filters.");
        Real(this, f.QRange, f.QRange.GetKindValue(), -1.0, 1.0, 0.0, "Resonance range", Key("QRange", n), true, kRangeHelp);
        Real(this, f.Gain, f.Gain.GetKindValue(), -48.0, 48.0, 0.0, "Gain", Key("Gain", n), true,
             "<name>Gain</name> controls the central gain of the filter. Please note that it is used only for some filter "
             "types.");
        Real(this, f.GainRange, f.GainRange.GetKindValue(), -1.0, 1.0, 0.0, "Gain range", Key("GainRange", n), true, kRangeHelp);
        Real(this, f.Character, f.Character.GetKindValue(), 0.0, 1.0, 0.5, "Character", Key("Character", n), true,
             "<name>Character</name> is an extra control of some filter types (the spread of harmonics, say); for the "
             "polymorph types it selects the inner structure and is not modulated.");
        Real(this, f.CharacterRange, f.CharacterRange.GetKindValue(), -1.0, 1.0, 0.0, "Character range",
             Key("CharacterRange", n), true, kRangeHelp);
        Real(this, f.Panorama, f.Panorama.GetKindValue(), -48.0, 48.0, 0.0, "Panorama", Key("Panorama", n), true,
             "<name>Panorama</name> lets you shift the filter frequency between channels. Left channel's frequency is "
             "shifted down by specified amount of semitones, right channel is shifted up, third down etc.");
        Real(this, f.Trim, f.Trim.GetKindValue(), 0.0, 1.0, 0.0, "Trim", Key("Trim", n), false,
             "<name>Trim</name> is the lowest point of the control signal: the filter rests longer at its lowest "
             "settings (a saw loses the bottom of each tooth).");
        f.Quality.GetValue().SetChoices(kQualityChoices, 5);
        // The default index 2 is "Normal", and index 1 for the type below is "LP 12".
        f.Quality.Setup(this, RString(u"Quality"), Key("Quality", n),
                        RString(u"<name>Quality</name> controls the ratio between audio quality and CPU requirements."),
                        2);
        f.Type.GetValue().SetChoices(kTypeChoices, kSweeperTypeCount);
        f.Type.Setup(this, RString(u"Type"), Key("Type", n), RString(u"F_FilterType"), 1);
        Real(this, f.FMOffset, f.FMOffset.GetKindValue(), -84.0, 84.0, 0.0, "Follow MIDI offset", Key("FMOffset", n),
             false, "<name>Offset</name> defines the offset from the default MIDI note frequency in semitones.");
    }

    FollowerSection.Setup(this, RString(u"Follower & LFO"), RString(u"~"), RString(u""));
    FollowerEnabled.SetupWithSwitch(this, RString(u"Follower"), RString(u"FollowerEnabled"),
                                    RString(u"<name>Follower panel</name> contains parameters of the input level "
                                            u"follower."),
                                    false, false);
    FollowerEnabled.colorHint = kFollowerColor;
    Real(this, FollowerDepth, FollowerDepth.GetKindValue(), 0.0, 1.0, 0.0, "Depth", RString(u"FollowerDepth"), false,
         "<name>Depth</name> defines how much the level follower controls the filters. For 0% the filters are fully "
         "LFO based. For 100% the LFO is disabled and only the follower is relevant.");
    Real(this, FollowerAttack, FollowerAttack.GetKindValue(), 0.0, 10.0, 0.01, "Attack", RString(u"FollowerAttack"), true, "D_Attack");
    Real(this, FollowerRelease, FollowerRelease.GetKindValue(), 0.0, 10.0, 0.01, "Release",
         RString(u"FollowerRelease"), true, "D_Release");
    Real(this, FollowerRMS, FollowerRMS.GetKindValue(), 0.0, 0.1, 0.001, "RMS length", RString(u"FollowerRMS"), true, "D_RMSLength");
    Real(this, FollowerMax, FollowerMax.GetKindValue(), 0.0, 1.0, 1.0, "Max level", RString(u"FollowerMax"), false,
         "<name>Max level</name> defines the maximum level assumed on the input above which the filters have maximum "
         "frequency, Q and gain.");
    FollowerSideChain.Setup(this, RString(u"Side-chain"), RString(u"FollowerSideChain"),
                            RString(u"<name>Side-chain</name> drives the follower from the side-chain input instead of "
                                    u"the filtered signal."),
                            false, 0,
                            false);
    LFOGroup.Setup(this, RString(u"LFO"), RString(u""),
                   RString(u"<name>LFO panel</name> contains parameters of the low-frequency oscillator."), false);
    CreateRateParameter(0.01, 100.0, 4.0);
    RPhaseValue& width = LFOPhaseDiff.GetKindValue();
    width.SetRange(-1.0, 1.0);
    width.SetDefault(0.0);
    width.referenceFraction = 0.5;
    LFOPhaseDiff.Setup(this, RString(u"Phase difference"), RString(u"LFOPhaseDiff"),
                       RString(u"<name>Width</name> defines the phase difference between particular channels. This is "
                               u"very simple and often practical way to accomplish a kind of stereo expansion."));
    LFOPhaseDiff.SetShortName(RString(u"Width"));
    CreateLFOOverrideParameter();
    LFOInvert.Setup(this, RString(u"Invert"), RString(u"LFOInvert"),
                    RString(u"<name>Invert</name> button inverts the oscillator shape vertically."), false, 0, false);
    RUtilityParameters::SetResets(LFOInvert, false);
    TempoSync.CreateParameters(this);
    EnableMIDITrigger();
    CreateShapeParameters();
    for (int32_t f = 0; f < 2; ++f)
    {
        // Owner and index are set before the follower joins the trigger, so that it knows its
        // filter when notes arrive; without an owner ProcessNote drops them.
        MidiFollowers[f].owner = this;
        MidiFollowers[f].filterIndex = f;
        Trigger.AddChild(&MidiFollowers[f]);
    }
    // The follower equalizer's six bands (its settings are stored as "FollowerEq").
    FollowerEq.ResetBands(6, true);
    Rate.SetStoreName(RString(u"LFORate"));
    DCFilter.versionStamp = 100500;
    Filters[0].Panorama.versionStamp = Filters[1].Panorama.versionStamp = 90800;
    LFOOverride.versionStamp = 805;
    driveShaper.Setup(6, 0.0, true, false);
    saturationShaper.Setup(6, 0.0, true, false);
    outputShaper.Setup(5, 0.0, true, false);
}

// Loads the follower's current times into the detector and then initialises its channel state from
// the set-up detector, so those two calls keep this order. The phase offsets between channels are
// recomputed from the width here as well.
void RSweeperPlugin::ProcessReset()
{
    RModulationPluginBaseT::ProcessReset();
    // Before a sample rate is known, 44100 Hz keeps the detector from being set up with a rate of
    // zero.
    detectorSettings.SampleRate = internalSampleRate > 0.0 ? internalSampleRate : 44100.0;
    detectorSettings.AttackTime = FollowerAttack.GetAppliedValue();
    detectorSettings.ReleaseTime = FollowerRelease.GetAppliedValue();
    detectorSettings.RMSLength = FollowerRMS.GetAppliedValue();
    detector.SetupDetector(detectorSettings);
    detector.InitChannelState(detectorState);
    if (PhaseOffsets.GetCount() > 0)
        AccumulatePhaseOffsets(&PhaseOffsets[0], PhaseOffsets.GetCount(), LFOPhaseDiff.GetAppliedValue());
}

// Serves saving and loading alike. Inside a drum machine the MIDI followers and the follower
// equalizer are left out in both directions.
int32_t RSweeperPlugin::Store(const RStorer& storer)
{
    const int32_t result = RModulationPluginBaseT::Store(storer);
    RXmlElement* element = storer.element;
    if (!element)
        return result;
    const RAttributeKey eqKey(RString(u"FollowerEqEnabled"));
    const RAttributeKey panelKey(RString(u"CollapsedAnalyzerPanel"));
    if (!insideDrumMachine)
    {
        MidiFollowers[0].Store(storer.With(element->GetOrAddSubItem(RString(u"MIDIFollow1"))));
        MidiFollowers[1].Store(storer.With(element->GetOrAddSubItem(RString(u"MIDIFollow2"))));
    }
    if (storer.IsStoring())
    {
        if (!insideDrumMachine)
        {
            RVariant value;
            value.SetBool(FollowerEqEnabled);
            element->SetAttribute(eqKey, value);
            FollowerEq.Store(storer.With(element->GetOrAddSubItem(RString(u"FollowerEq"))));
        }
        // Written for the open panel alone: loading takes a missing attribute as collapsed, so the
        // usual case needs no entry.
        if (!AnalyzerPanelCollapsed)
        {
            RVariant value;
            value.SetBool(false);
            element->SetAttribute(panelKey, value);
        }
    }
    else
    {
        if (!insideDrumMachine)
        {
            if (const RAttributeNode* node = element->FindAttribute(eqKey))
                FollowerEqEnabled = node->GetValue().GetBool();
            FollowerEq.Store(storer.With(element->GetOrAddSubItem(RString(u"FollowerEq"))));
            FollowerEq.UpdateFilters();
        }
        const RAttributeNode* node = element->FindAttribute(panelKey);
        AnalyzerPanelCollapsed = node ? node->GetValue().GetBool() : true;
    }
    return result;
}

// Adds the MIDI follower's settings when the group is a filter's own. The item is called
// "MIDIFollow" for both filters, whereas the full state numbers them, and storing it makes the
// result true whatever the base class returned.
bool RSweeperPlugin::StoreParameterGroup(RParameter* header, const RStorer& storer)
{
    const bool result = RModulationPluginBaseT::StoreParameterGroup(header, storer);
    if (insideDrumMachine || !storer.element)
        return result;
    for (int32_t f = 0; f < 2; ++f)
        if (header == &Filters[f].FilterEnabled)
        {
            MidiFollowers[f].Store(storer.With(storer.element->GetOrAddSubItem(RString(u"MIDIFollow"))));
            return true;
        }
    return result;
}

// Allocates for the current channel count, sample rate and largest block, so that processing finds
// its buffers ready. Arrays get at least one channel's room even when there are no channels, which
// keeps the accesses to element 0 valid.
void RSweeperPlugin::Setup_Locked()
{
    RModulationPluginBaseT::Setup_Locked();
    const int32_t channels = std::clamp(effectiveChannelCount, 0, kMaxChannels);
    PhaseOffsets.Resize(InlineArrayCapacityFor(channels, 2));
    PhaseOffsets.SetCount(channels);
    for (double& offset : PhaseOffsets)
        offset = 0.0;
    ModulationBuffer.Reset(channels, internalSampleRate);
    for (int32_t f = 0; f < 2; ++f)
    {
        // New slots hold no block and type -1, so the first processed block builds the filter and
        // restarts its refresh counter.
        slots[f].reset(new RSweeperFilterSlot[std::max(channels, 1)]);
        channelStates[f].reset(new RSweeperChannelState[std::max(channels, 1)]);
        for (int32_t c = 0; c < std::max(channels, 1); ++c)
            channelStates[f][c].ReserveDelayLine(internalSampleRate);
        RSweeperFilterParameters& p = Filters[f];
        // Each ramp starts at the value already applied; otherwise the first block would glide
        // from wherever an earlier run had ended.
        for (RRealParameter* ramped : {static_cast<RRealParameter*>(&p.F), static_cast<RRealParameter*>(&p.FRange),
                                       static_cast<RRealParameter*>(&p.Panorama), static_cast<RRealParameter*>(&p.Q),
                                       static_cast<RRealParameter*>(&p.QRange), static_cast<RRealParameter*>(&p.Gain),
                                       static_cast<RRealParameter*>(&p.GainRange),
                                       static_cast<RRealParameter*>(&p.Character),
                                       static_cast<RRealParameter*>(&p.CharacterRange)})
            ramped->MoveRampStart(ramped->GetAppliedValue());
    }
    // The processing methods limit themselves to the smaller of this and effectiveChannelCount, so
    // a changed channel count cannot index past the states allocated here.
    stateCount = channels;
    RBiquad::Setup(dcSection, kBiquadHighPass, 0.0, 10.0, internalSampleRate, 0.7071067811865476);
    // The two filters and the output stage share one set of DC coefficients, but each keeps its
    // own history per channel: entries 0 and 1 for the filters, 2 for the output.
    for (auto& states : dcStates)
        states.reset(new BiquadState[std::max(channels, 1)]());
    for (RRealParameter* ramped : {static_cast<RRealParameter*>(&Depth), static_cast<RRealParameter*>(&Gain),
                                   static_cast<RRealParameter*>(&Filters[0].GainOut),
                                   static_cast<RRealParameter*>(&Filters[1].GainOut)})
        ramped->MoveRampStart(ramped->GetAppliedValue());
    // At least 1, because ProcessBasicPlugin cuts long calls into steps of this length and a step
    // of 0 would not end.
    scratchLength = std::max(maxBlockSize, 1);
    processor.Reserve(scratchLength);
    // One stretch of scratchLength samples per channel: channel k's control signal begins at k x
    // scratchLength. The trimmed buffer below needs a single stretch, since the filter runs use it
    // one after another.
    control.Resize(std::max(channels, 1) * scratchLength);
    control.SetCount(std::max(channels, 1) * scratchLength);
    render.Resize(scratchLength);
    render.SetCount(scratchLength);
    trimmed.Resize(scratchLength);
    trimmed.SetCount(scratchLength);
    follower.Resize(scratchLength);
    follower.SetCount(scratchLength);
    equalized.Resize(std::max(channels, 1) * scratchLength);
    equalized.SetCount(std::max(channels, 1) * scratchLength);
    const int32_t stateChannels = std::max(channels, 1);
    for (int32_t f = 0; f < 2; ++f)
    {
        driveStates[f].reset(new WaveshaperState[stateChannels]());
        saturationStates[f].reset(new WaveshaperState[stateChannels]());
    }
    outputStates.reset(new WaveshaperState[stateChannels]());
    FollowerEq.Setup(stateChannels, internalSampleRate);
    // Makes the next RunFollower with the equalizer on mark its filters for an update.
    equalizerNeedsSetup = true;
    detector.ResetChannelState(detectorState);
    // The RMS window at its longest, so that a later reset need not grow it.
    detectorSettings.SampleRate = internalSampleRate;
    detectorSettings.RMSLength = FollowerRMS.GetValue().maximum;
    detector.SetupDetector(detectorSettings);
    detector.InitChannelState(detectorState);
    for (RRealParameter* ramped : {static_cast<RRealParameter*>(&Saturation), static_cast<RRealParameter*>(&FollowerDepth),
                                   static_cast<RRealParameter*>(&Filters[0].Saturation),
                                   static_cast<RRealParameter*>(&Filters[1].Saturation)})
        ramped->MoveRampStart(ramped->GetAppliedValue());
    // Has to come last: it replaces the longest RMS window set above with the actual length, and
    // fills the phase offsets cleared at the top.
    ProcessReset();
}

// Writes the follower's level into out as 0..1 values: an optional equalizer, then the mean power
// over the channels, the detector, and a scaling by the maximum level. It works on power
// throughout and takes no square root.
void RSweeperPlugin::RunFollower(float** inputs, float* out, int32_t samples)
{
    const int32_t channels = std::min(effectiveChannelCount, stateCount);
    // The side chain follows the main channels in the input list; a missing buffer is silence.
    const bool sideChain = GetInputBusCount() >= 2 && FollowerSideChain.GetState();
    const float* sources[kMaxChannels] = {};
    // With two main channels the side chain is read from inputs 2 and 3. A null input list leaves
    // all sources null.
    for (int32_t c = 0; c < channels; ++c)
        sources[c] = inputs ? inputs[sideChain ? channels + c : c] : nullptr;
    if (FollowerEqEnabled)
    {
        if (equalizerNeedsSetup)
        {
            equalizerNeedsSetup = false;
            FollowerEq.MarkUpdatePending();
        }
        FollowerEq.UpdateIfPending();
        float* equalizedChannels[kMaxChannels];
        for (int32_t c = 0; c < channels; ++c)
        {
            // The equalizer works in place, so it gets a copy; the inputs are still needed for the
            // filters and the dry signal.
            equalizedChannels[c] = Data(equalized, c * scratchLength);
            if (sources[c])
                std::memcpy(equalizedChannels[c], sources[c], sizeof(float) * samples);
            else
                std::memset(equalizedChannels[c], 0, sizeof(float) * samples);
        }
        FollowerEq.Process(equalizedChannels, equalizedChannels, channels, samples);
        for (int32_t c = 0; c < channels; ++c)
            sources[c] = equalizedChannels[c];
    }
    // Mean power over the channels (a missing one adds nothing but still counts).
    const float scale = 1.0f / static_cast<float>(std::max(channels, 1));
    std::memset(out, 0, sizeof(float) * samples);
    // With two channels, 0.5 on one and no buffer for the other gives 0.25 x 0.5 = 0.125.
    for (int32_t c = 0; c < channels; ++c)
        if (const float* x = sources[c])
            for (int32_t i = 0; i < samples; ++i)
                out[i] += x[i] * x[i] * scale;
    detector.DetectBlock(detectorState, out, samples);
    const double m = FollowerMax.GetAppliedValue();
    // The level is a power, so the maximum is squared: at 0.5 the gain is 4 and a mean power of
    // 0.25 reaches 1. The floor prevents a division by zero at a maximum of 0.
    const float gain = static_cast<float>(1.0 / std::max(m * m, 1e-20));
    for (int32_t i = 0; i < samples; ++i)
        out[i] = std::clamp(out[i] * gain, 0.0f, 1.0f);
}

void RSweeperPlugin::Saturate(RWaveshaper& shaper, WaveshaperState* states, RRealParameter& amount, float** outputs,
                              int32_t channels, int32_t samples)
{
    double start = 0.0, step = 0.0;
    BlockRamp(amount, samples, start, step);
    // An amount that rests at zero leaves the audio untouched. A ramp that starts at zero still
    // has to run, hence the test of the step.
    if (step == 0.0 && !(start > 1e-10))
        return;
    // The even weight stays 0.2 above the amount and ramps with it.
    for (int32_t c = 0; c < channels; ++c)
        shaper.ProcessRamped2(states[c], outputs[c], outputs[c], samples, start, step, start + 0.2, step);
}

// Cuts the control signal's bottom and stretches the rest back over 0..1, clamped. It writes to a
// separate buffer, so the control signal stays whole for the other filter.
void RSweeperPlugin::TrimControl(const float* m, float* out, int32_t samples, float trim)
{
    if (!(trim > 1e-10f))
    {
        for (int32_t i = 0; i < samples; ++i)
            out[i] = std::clamp(m[i], 0.0f, 1.0f);
        return;
    }
    // At the top of the range the division would give 0/0 (NaN) at 1 and -inf below it.
    if (trim >= 1.0f)
    {
        for (int32_t i = 0; i < samples; ++i)
            out[i] = m[i] >= 1.0f ? 1.0f : 0.0f;
        return;
    }
    // A trim of 0.2 gives a gain of 1.25: 0.6 becomes 0.5, 1 stays 1, and anything up to 0.2
    // becomes 0.
    const float gain = 1.0f / (1.0f - trim);
    for (int32_t i = 0; i < samples; ++i)
        out[i] = std::clamp((m[i] - trim) * gain, 0.0f, 1.0f);
}

// Takes the place of ProcessBasicPlugin for a block that is not rendered. It passes over the
// modulation of each signal the block path would have rendered, lets SkipFilter bring both filters
// up to date and settles the output stage's ramps. The decisions about identical channels must
// match those of the block path, or the two would advance different sets of states.
void RSweeperPlugin::SkipModulation(int32_t samples)
{
    const int32_t channels = std::min(effectiveChannelCount, stateCount);
    if (channels < 1)
        return;
    double depthStart = 0.0, depthStep = 0.0;
    BlockRamp(FollowerDepth, samples, depthStart, depthStep);
    RSkippedControl skipped;
    skipped.followerOn = FollowerEnabled.GetState();
    skipped.followerOnly = IsFollowerOnly(skipped.followerOn, depthStart, depthStep);
    // The same rule as in ProcessBasicPlugin: one control signal serves all channels when the
    // follower alone drives them or the LFO phases coincide.
    skipped.identical = skipped.followerOnly || std::fabs(LFOPhaseDiff.GetAppliedValue()) < 1e-10;
    skipped.depthStart = depthStart;
    skipped.depthStep = depthStep;
    if (!skipped.followerOnly)
        for (int32_t k = 0; k < (skipped.identical ? 1 : channels); ++k)
            SkipModulationBuffer(ModulationBuffer, k, ModulationBuffer.Phase + PhaseOffsets[k],
                                 ModulationBuffer.PhaseStep, samples);
    for (int32_t index = 0; index < 2; ++index)
        SkipFilter(index, samples, skipped);
    RRealParameter::SettleRamps({&Saturation, &Gain, &Depth});
}

// Brings one filter to the state it would have after the skipped block: type, refresh counter,
// coefficients and ramps. Instead of running all samples it finds the last refresh inside the
// block and runs that sample alone.
void RSweeperPlugin::SkipFilter(int32_t index, int32_t samples, const RSkippedControl& skipped)
{
    RSweeperFilterParameters& f = Filters[index];
    if (!f.FilterEnabled.GetState())
        return;
    // RunFilter's calls: one shared by the channels while nothing pans them apart.
    const int32_t channels = std::min(effectiveChannelCount, stateCount);
    const double pan = f.Panorama.GetAppliedValue();
    const bool panMoving = std::fabs(pan - f.Panorama.GetRampStart()) >= 1e-10;
    // Must agree with RunFilter's own test, because it decides whether slot 0 serves all channels
    // or each channel has its own slot and counter.
    const bool shared = skipped.identical && !panMoving && std::fabs(pan) < 1e-10;
    const int32_t calls = shared ? 1 : channels;
    const int32_t type = std::clamp(f.Type.GetIndex(), 0, kSweeperTypeCount - 1);
    // The type change happens here already, since the arithmetic below needs the counter as a new
    // block would start it.
    for (int32_t k = 0; k < calls; ++k)
        if (slots[index][k].SetType(type))
            channelStates[index][k].refreshCounter = 0;
    // The kernels refresh the coefficients on the samples whose count is a multiple of the
    // interval (every sample at 1), and count only where a block runs: the last refresh inside
    // the skipped block runs as RunFilter runs it, over one sample of silence with the control
    // the block path would have had there, so that the block after the skip starts from its
    // coefficients and every refresh after it falls on the same sample.
    const auto interval = static_cast<uint32_t>(RefreshInterval(f));
    const bool counts = slots[index][0].block && interval != 1;
    // The calls advance in step, so the first counter stands for all of them. Unsigned arithmetic
    // keeps the mask right after the counter has wrapped to negative values.
    const auto counter = static_cast<uint32_t>(channelStates[index][0].refreshCounter);
    // Samples until the next refresh: interval 16 at counter 5 gives (16 - 5) & 15 = 11, and 5 +
    // 11 = 16 is a multiple. At a counter of 16 the outer mask turns 16 into 0, a refresh on the
    // first sample. The masks need an interval that is a power of two.
    const uint32_t first = counts ? (interval - (counter & (interval - 1))) & (interval - 1) : 0;
    const auto n = static_cast<uint32_t>(samples);
    // Continuing with 40 samples: 11 + 28 / 16 x 16 = 27 is the last refresh in the block. If the
    // first one falls beyond the block, or there is no filter block, the result is -1.
    const int32_t last = slots[index][0].block && first < n
                             ? static_cast<int32_t>(first + (n - 1 - first) / interval * interval)
                             : -1;
    auto advance = [&](int32_t by) {
        if (counts)
            for (int32_t k = 0; k < calls; ++k) {
                int32_t& count = channelStates[index][k].refreshCounter;
                count = static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(by));
            }
    };
    if (last >= 0) {
        advance(last);
        FillSkippedControl(skipped, last);
        // RunFilter writes through these pointers, so each channel gets a writable sample of its
        // own.
        float silence[kMaxChannels] = {};
        float* buffers[kMaxChannels];
        for (int32_t c = 0; c < kMaxChannels; ++c)
            buffers[c] = &silence[c];
        RunFilter(index, buffers, 1, skipped.identical);
        // The kernel has counted the one sample it ran, so 27 before, 1 in the kernel and 40 - 1 -
        // 27 = 12 here make the full 40.
        advance(samples - 1 - last);
    } else {
        advance(samples);
    }
    // Needed on both paths: without a refresh in the block RunFilter has not run and nothing has
    // read these ramps.
    RRealParameter::SettleRamps({&f.F, &f.FRange, &f.Panorama, &f.Q, &f.QRange, &f.Gain, &f.GainRange,
                                 &f.Character, &f.CharacterRange, &f.Saturation, &f.GainOut});
}

// Computes the control signal at sample i and stores it as the first sample of each signal's
// stretch, where RunFilter looks for it when called for one sample. With the follower alone in
// charge the value is 0.
void RSweeperPlugin::FillSkippedControl(const RSkippedControl& skipped, int32_t i)
{
    // The follower hears silence there; the sleep waited for its level to fall.
    const int32_t signals = skipped.identical ? 1 : std::min(effectiveChannelCount, stateCount);
    const bool invert = LFOInvert.GetState();
    const float depth = static_cast<float>(skipped.depthStart + i * skipped.depthStep);
    for (int32_t k = 0; k < signals; ++k) {
        float m = 0.0f;
        if (!skipped.followerOnly) {
            const float v =
                (ModulationValueAt(ModulationBuffer.Phase + PhaseOffsets[k], ModulationBuffer.PhaseStep, i) +
                 1.0f) *
                0.5f;
            m = invert ? 1.0f - v : v;
            // The block path's blend with a follower level of 0: 0.8 at a depth of 0.25 becomes
            // 0.6.
            if (skipped.followerOn)
                m -= m * depth;
        }
        Data(control, k * scratchLength)[0] = m;
    }
}

// Runs one filter over all channels in place: drive, swept filter, saturation, then DC filter,
// gain and clipper. The control signals must already lie in the control array, one when identical
// is true, else one per channel. Channels share one filter call if their control signals and
// centre frequencies agree; otherwise each gets a slot and a call of its own.
void RSweeperPlugin::RunFilter(int32_t index, float** outputs, int32_t samples, bool identical)
{
    RSweeperFilterParameters& f = Filters[index];
    const int32_t channels = std::min(effectiveChannelCount, stateCount);
    const bool enabled = f.FilterEnabled.GetState();
    // Set before the early return, so that the graph also learns that a filter has been switched
    // off.
    Visualizers[0].filterShown[index] = enabled;
    if (channels >= 2)
        Visualizers[1].filterShown[index] = enabled;
    if (!enabled)
        return;
    // Input drive: 10^D in, the "Clip 3" shaper with amount min(3D, 1) and even weight
    // (2 - 3 x mode) x D + 1, clamped to full scale.
    const double drive = f.Drive.GetAppliedValue();
    // A drive of 0.5 gives a gain of 3.16 and an amount of min(1.5, 1) = 1. The even weight is
    // then 2 at mode 0 and 0.5 at mode 1.
    if (drive > 1e-10)
    {
        const double mix = std::min(3.0 * drive, 1.0);
        const double even = (2.0 - 3.0 * f.DriveMode.GetAppliedValue()) * drive + 1.0;
        const float gain = static_cast<float>(std::pow(10.0, drive));
        for (int32_t c = 0; c < channels; ++c)
        {
            float* x = outputs[c];
            for (int32_t i = 0; i < samples; ++i)
                x[i] *= gain;
            driveShaper.ProcessRamped2(driveStates[index][c], x, x, samples, mix, 0.0, even, 0.0);
            for (int32_t i = 0; i < samples; ++i)
                x[i] = std::clamp(x[i], -1.0f, 1.0f);
        }
    }
    // Each swept value ramps from where the last block ended: [0] the start, [1] the step.
    double fr[2], rr[2], pr[2], qv[2], qr[2], gv[2], gr[2], cv[2], cr[2];
    BlockRamp(f.F, samples, fr[0], fr[1]);
    BlockRamp(f.FRange, samples, rr[0], rr[1]);
    BlockRamp(f.Panorama, samples, pr[0], pr[1]);
    BlockRamp(f.Q, samples, qv[0], qv[1]);
    BlockRamp(f.QRange, samples, qr[0], qr[1]);
    BlockRamp(f.Gain, samples, gv[0], gv[1]);
    BlockRamp(f.GainRange, samples, gr[0], gr[1]);
    BlockRamp(f.Character, samples, cv[0], cv[1]);
    BlockRamp(f.CharacterRange, samples, cr[0], cr[1]);
    // A panorama ramp counts as well, because it shifts the centre frequency of each channel.
    const bool moving = fr[1] != 0.0 || rr[1] != 0.0 || pr[1] != 0.0;
    const double f0 = fr[0], r0 = rr[0], p0 = pr[0];
    const double f1 = f0 + fr[1] * samples, r1 = r0 + rr[1] * samples, p1 = p0 + pr[1] * samples;
    const bool shared = identical && std::fabs(p0) < 1e-10 && std::fabs(pr[1]) < 1e-10;
    const int32_t type = std::clamp(f.Type.GetIndex(), 0, kSweeperTypeCount - 1);
    const float trim = static_cast<float>(f.Trim.GetAppliedValue());
    // Low and high ends of a value's range at the block's start and their steps to its end.
    auto range = [samples](const double (&value)[2], const double (&width)[2], double scale, double lo, double hi,
                           double& low, double& lowStep, double& high, double& highStep) {
        // Both ends are clamped on their own: a gain of 0 with range 0.5 and scale 48 sweeps from
        // -24 to 24, while a resonance of 0.9 with range 1 and scale 0.5 runs from 0.4 to 1. Steps
        // join clamped ends, so the values between stay inside the limits. A negative width puts
        // low above high, which reverses the sweep.
        const double v1 = value[0] + value[1] * samples, w1 = width[0] + width[1] * samples;
        low = std::clamp(value[0] - scale * width[0], lo, hi);
        high = std::clamp(value[0] + scale * width[0], lo, hi);
        lowStep = (std::clamp(v1 - scale * w1, lo, hi) - low) / samples;
        highStep = (std::clamp(v1 + scale * w1, lo, hi) - high) / samples;
    };
    const int32_t calls = shared ? 1 : channels;
    for (int32_t k = 0; k < calls; ++k)
    {
        const float* m = Data(control, identical ? 0 : k * scratchLength);
        float* t = Data(trimmed, 0);
        // Repeated for every call, even with the same control signal, because the dispatcher may
        // overwrite the shape with frequencies in Hz. The control array must survive for the next
        // channel and the second filter.
        TrimControl(m, t, samples, trim);
        // Even channels shift down and odd ones up: a panorama of 12 takes 12 x 0.0250858 =
        // 0.30103 off the left channel's log frequency, half the frequency, and doubles the right
        // one's.
        const double s = (k % 2 == 0) ? 1.0 : -1.0;
        const double c0 = f0 - s * p0 * kSemitoneDecades, c1 = f1 - s * p1 * kSemitoneDecades;
        RSweeperFilterBlockState state;
        // Input and output are the same list, so the filter works in place. The offset k makes
        // this call's first channel index 0 of the record.
        state.inputs = outputs + k;
        state.outputs = outputs + k;
        state.sampleCount = samples;
        state.channelCount = shared ? channels : 1;
        state.sampleRate = internalSampleRate;
        state.channelStates = &channelStates[index][k];
        state.filterType = type;
        state.filterSlot = &slots[index][k];
        state.refreshInterval = RefreshInterval(f);
        state.frequencyMoving = moving;
        // A full range reaches 1.5 decades to either side. A centre of 3.0 (1000 Hz) with range
        // 0.5 gives 2.25 to 3.75, about 178 Hz to 5623 Hz.
        const double low1 = std::clamp(c1 - 1.5 * r1, kLogLow, kLogHigh);
        const double high1 = std::clamp(c1 + 1.5 * r1, kLogLow, kLogHigh);
        if (moving)
        {
            state.frequencyLow = std::clamp(c0 - 1.5 * r0, kLogLow, kLogHigh);
            state.frequencyHigh = std::clamp(c0 + 1.5 * r0, kLogLow, kLogHigh);
            state.frequencyLowStep = (low1 - state.frequencyLow) / samples;
            state.frequencyHighStep = (high1 - state.frequencyHigh) / samples;
        }
        else
        {
            // Nothing moves here, so the values at the block's end equal those at its start and
            // the steps keep their default of zero.
            state.frequencyLow = low1;
            state.frequencyHigh = high1;
        }
        state.resonanceMoving = qv[1] != 0.0 || qr[1] != 0.0;
        state.gainMoving = gv[1] != 0.0 || gr[1] != 0.0;
        state.characterMoving = cv[1] != 0.0 || cr[1] != 0.0;
        range(qv, qr, 0.5, 0.0, 1.0, state.resonanceLow, state.resonanceLowStep, state.resonanceHigh,
              state.resonanceHighStep);
        range(gv, gr, 48.0, -48.0, 48.0, state.gainLow, state.gainLowStep, state.gainHigh, state.gainHighStep);
        range(cv, cr, 0.5, 0.0, 1.0, state.characterLow, state.characterLowStep, state.characterHigh,
              state.characterHighStep);
        state.shape = t;
        processor.ProcessFilterBlock(state);
        ++lastBlockWork.filterCalls[index];
        // The graphs of the first two channels; one shared call serves both.
        for (int32_t layer = k; layer < (shared ? std::min(channels, 2) : std::min(k + 1, 2)); ++layer)
        {
            RSweeperVisualizerLayer& visualizer = Visualizers[layer];
            visualizer.filterSettings[index] = state.settings;
            visualizer.filterType[index] = type;
            // The release order makes the settings and type written above visible to a thread that
            // sees the flag through an acquire read.
            visualizer.changed.store(true, std::memory_order_release);
        }
    }
    Saturate(saturationShaper, saturationStates[index].get(), f.Saturation, outputs, channels, samples);
    double gainStart = 1.0, gainStep = 0.0;
    BlockRamp(f.GainOut, samples, gainStart, gainStep, DecibelToGain);
    FinishStage(outputs, channels, samples, DCFilter.GetState() ? &dcSection : nullptr, dcStates[index].get(),
                gainStart, gainStep, f.Clip.GetState());
}

// Renders one block. The control signals come first, since both filters read them, and the phase
// advances after everything that depends on it. From the copy to the outputs on, each stage works
// in place, and the inputs serve again as the dry signal at the end.
void RSweeperPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    const int32_t channels = std::min(effectiveChannelCount, stateCount);
    if (samples <= 0 || channels < 1)
        return;
    // A call longer than the set-up block runs in pieces so that the scratch always suffices.
    if (samples > scratchLength)
    {
        float* in[kMaxChannels];
        float* out[kMaxChannels];
        // With a scratch length of 512, 1200 samples run as 512, 512 and 176. Each piece is a
        // complete block with its own ramps and phase advance.
        for (int32_t offset = 0; offset < samples; offset += scratchLength)
        {
            for (int32_t c = 0; c < effectiveChannelCount; ++c)
            {
                // A missing input must stay null; adding the offset would make it look like a real
                // buffer.
                in[c] = inputs && inputs[c] ? inputs[c] + offset : nullptr;
                out[c] = outputs[c] + offset;
            }
            ProcessBasicPlugin(in, out, std::min(scratchLength, samples - offset));
        }
        return;
    }
    PrepareModulationBlock(samples);
    lastBlockWork = BlockWork{};
    const bool followerOn = FollowerEnabled.GetState();
    double depthStart = 0.0, depthStep = 0.0;
    BlockRamp(FollowerDepth, samples, depthStart, depthStep);
    const bool followerOnly = IsFollowerOnly(followerOn, depthStart, depthStep);
    const bool identical = followerOnly || std::fabs(LFOPhaseDiff.GetAppliedValue()) < 1e-10;
    const int32_t signals = identical ? 1 : channels;
    // When the follower alone drives the filters its level is the control signal, so it is written
    // straight to the place where RunFilter reads it. Otherwise it goes to a buffer of its own for
    // the blend.
    float* followed = followerOnly ? Data(control, 0) : Data(follower, 0);
    if (followerOn)
        RunFollower(inputs, followed, samples);
    if (!followerOnly)
    {
        const bool invert = LFOInvert.GetState();
        for (int32_t k = 0; k < signals; ++k)
        {
            float* m = Data(control, k * scratchLength);
            RenderModulationBuffer(ModulationBuffer, k, ModulationBuffer.Phase + PhaseOffsets[k],
                                   ModulationBuffer.PhaseStep, m, samples);
            ++lastBlockWork.lfoRenders;
            for (int32_t i = 0; i < samples; ++i)
            {
                // The LFO's -1..1 becomes 0..1, and inverting mirrors it around 0.5: -0.5 gives
                // 0.25, or 0.75 inverted.
                const float v = (m[i] + 1.0f) * 0.5f;
                m[i] = invert ? 1.0f - v : v;
            }
            // The follower blended in by "FollowerDepth": ramped, or at a constant depth.
            if (!followerOn)
                continue;
            // At a depth of 0.25, an LFO value of 0.8 and a follower level of 0.4 give 0.7. A
            // constant depth of zero needs no blend and is skipped.
            if (depthStep != 0.0)
            {
                for (int32_t i = 0; i < samples; ++i)
                    m[i] += (followed[i] - m[i]) * static_cast<float>(depthStart + i * depthStep);
            }
            else if (std::fabs(depthStart) >= 1e-10)
            {
                const float d = static_cast<float>(depthStart);
                for (int32_t i = 0; i < samples; ++i)
                    m[i] = m[i] * (1.0f - d) + followed[i] * d;
            }
        }
    }
    CopyInputsToOutputs(inputs, outputs, samples);
    // The second filter receives the first one's output, and both are swept by the same control
    // signals.
    RunFilter(0, outputs, samples, identical);
    RunFilter(1, outputs, samples, identical);

    Saturate(outputShaper, outputStates.get(), Saturation, outputs, channels, samples);
    double gainStart = 1.0, gainStep = 0.0;
    BlockRamp(Gain, samples, gainStart, gainStep, DecibelToGain);
    // Uses the third set of DC states, as the first two belong to the filters.
    FinishStage(outputs, channels, samples, DCFilter.GetState() ? &dcSection : nullptr, dcStates[2].get(), gainStart,
                gainStep, Clipping.GetState());
    // Linear dry/wet crossfade against the inputs.
    double wetStart = 1.0, wetStep = 0.0;
    BlockRamp(Depth, samples, wetStart, wetStep);
    // At a constant full wet level the mix would change nothing and is left out. A missing input
    // counts as silence in the dry part.
    if (wetStep != 0.0 || wetStart < 1.0)
        for (int32_t c = 0; c < channels; ++c)
        {
            const float* dry = inputs ? inputs[c] : nullptr;
            for (int32_t i = 0; i < samples; ++i)
            {
                const float wet = static_cast<float>(wetStart + i * wetStep);
                outputs[c][i] = wet * outputs[c][i] + (1.0f - wet) * (dry ? dry[i] : 0.0f);
            }
        }
    // Comes after the rendering, which adds the block's starting phase to each channel's offset;
    // the next block then continues where this one ends.
    AdvancePhase(ModulationBuffer, samples);
    PostPositionEvent();
}
