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

void Real(RAudioPlugin* plugin, RRealParameter& parameter, RDoubleValue& value, double minimum, double maximum,
          double initial, const char* name, const RString& key, bool resets = true)
{
    value.SetRange(minimum, maximum);
    value.SetDefault(initial);
    parameter.Setup(plugin, RString(name), key, RString(u""));
    RUtilityParameters::SetResets(parameter, resets);
}

RString Key(const char* stem, int32_t number)
{
    RString text(stem);
    if (number > 0)
        text.Append(RTextRef(RString(number == 1 ? "1" : "2")));
    return text;
}

float* Data(RSmallAlignedArray<float>& array, int32_t offset) { return &array[0] + offset; }

double DecibelToGain(double db) { return std::pow(10.0, db / 20.0); }

// DC filter (when on), then the gain ramp, then the clipper (when on), in place on each channel.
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

RSweeperPlugin::RSweeperPlugin(const RPluginCreationContext* context) : RModulationPluginBaseT(context)
{
    SetPluginName("RSweeper", "Filter");
    insideDrumMachine = (ModulationFlags & kDrumMachine) != 0;
    SetBusCounts(2, 1);  // main and side-chain inputs
    modulatorCount = 4;
    multiParameterCount = 64;
}

RSweeperPlugin::~RSweeperPlugin() = default;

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
    Globals.Setup(this, RString(u"Globals"), RString(u""), RString(u""), false);
    Real(this, Depth, Depth.GetKindValue(), 0.0, 1.0, 1.0, "Dry/Wet", RString(u"Depth"), false);
    Real(this, Saturation, Saturation.GetKindValue(), 0.0, 1.0, 0.0, "Saturation", RString(u"Saturation"), false);
    Real(this, Gain, Gain.GetKindValue(), -24.0, 24.0, 0.0, "Gain", RString(u"Gain"));
    Gain.SetShortName(RString(u"Output"));
    Clipping.Setup(this, RString(u"Clipping"), RString(u"Clipping"), RString(u""), false, 0, false);
    DCFilter.Setup(this, RString(u"DC filter"), RString(u"DCFilter"), RString(u""), true, 0, false);

    for (int32_t n = 1; n <= 2; ++n)
    {
        RSweeperFilterParameters& f = Filters[n - 1];
        const RString title(n == 1 ? "Filter 1" : "Filter 2");
        f.FilterTab.Setup(this, title, RString(u"FilterTab"), RString(u""));
        f.FilterEnabled.SetupWithSwitch(this, title, Key("FilterEnabled", n), RString(u""), false, n == 1);
        Real(this, f.Drive, f.Drive.GetKindValue(), 0.0, 1.0, 0.0, "Drive", Key("Drive", n), false);
        Real(this, f.DriveMode, f.DriveMode.GetKindValue(), 0.0, 1.0, 0.0, "Drive mode", Key("DriveMode", n));
        Real(this, f.Saturation, f.Saturation.GetKindValue(), 0.0, 1.0, 0.0, "Saturation", Key("Saturation", n), false);
        Real(this, f.GainOut, f.GainOut.GetKindValue(), -48.0, 48.0, 0.0, "Output gain", Key("GainOut", n));
        f.Clip.Setup(this, RString(u"Clip"), Key("Clip", n), RString(u""), false, 0, false);
        Real(this, f.F, f.F.GetKindValue(), kLogLow, kLogHigh, 2.9030899869919438, "Frequency", Key("F", n));
        Real(this, f.FRange, f.FRange.GetKindValue(), -1.0, 1.0, 0.0, "Frequency range", Key("FRange", n));
        Real(this, f.Q, f.Q.GetKindValue(), 0.0, 1.0, 0.4, "Resonance", Key("Q", n));
        Real(this, f.QRange, f.QRange.GetKindValue(), -1.0, 1.0, 0.0, "Resonance range", Key("QRange", n));
        Real(this, f.Gain, f.Gain.GetKindValue(), -48.0, 48.0, 0.0, "Gain", Key("Gain", n));
        Real(this, f.GainRange, f.GainRange.GetKindValue(), -1.0, 1.0, 0.0, "Gain range", Key("GainRange", n));
        Real(this, f.Character, f.Character.GetKindValue(), 0.0, 1.0, 0.5, "Character", Key("Character", n));
        Real(this, f.CharacterRange, f.CharacterRange.GetKindValue(), -1.0, 1.0, 0.0, "Character range",
             Key("CharacterRange", n));
        Real(this, f.Panorama, f.Panorama.GetKindValue(), -48.0, 48.0, 0.0, "Panorama", Key("Panorama", n));
        Real(this, f.Trim, f.Trim.GetKindValue(), 0.0, 1.0, 0.0, "Trim", Key("Trim", n), false);
        f.Quality.GetValue().SetChoices(kQualityChoices, 5);
        f.Quality.Setup(this, RString(u"Quality"), Key("Quality", n), RString(u""), 2);
        f.Type.GetValue().SetChoices(kTypeChoices, kSweeperTypeCount);
        f.Type.Setup(this, RString(u"Type"), Key("Type", n), RString(u""), 1);
        Real(this, f.FMOffset, f.FMOffset.GetKindValue(), -84.0, 84.0, 0.0, "Follow MIDI offset", Key("FMOffset", n),
             false);
    }

    FollowerSection.Setup(this, RString(u"Follower & LFO"), RString(u"~"), RString(u""));
    FollowerEnabled.SetupWithSwitch(this, RString(u"Follower"), RString(u"FollowerEnabled"), RString(u""), false, false);
    Real(this, FollowerDepth, FollowerDepth.GetKindValue(), 0.0, 1.0, 0.0, "Depth", RString(u"FollowerDepth"), false);
    Real(this, FollowerAttack, FollowerAttack.GetKindValue(), 0.0, 10.0, 0.01, "Attack", RString(u"FollowerAttack"));
    Real(this, FollowerRelease, FollowerRelease.GetKindValue(), 0.0, 10.0, 0.01, "Release",
         RString(u"FollowerRelease"));
    Real(this, FollowerRMS, FollowerRMS.GetKindValue(), 0.0, 0.1, 0.001, "RMS length", RString(u"FollowerRMS"));
    Real(this, FollowerMax, FollowerMax.GetKindValue(), 0.0, 1.0, 1.0, "Max level", RString(u"FollowerMax"), false);
    FollowerSideChain.Setup(this, RString(u"Side-chain"), RString(u"FollowerSideChain"), RString(u""), false, 0,
                            false);
    LFOGroup.Setup(this, RString(u"LFO"), RString(u""), RString(u""), false);
    CreateRateParameter(0.01, 100.0, 4.0);
    RPhaseValue& width = LFOPhaseDiff.GetKindValue();
    width.SetRange(-1.0, 1.0);
    width.SetDefault(0.0);
    width.referenceFraction = 0.5;
    LFOPhaseDiff.Setup(this, RString(u"Phase difference"), RString(u"LFOPhaseDiff"), RString(u""));
    LFOPhaseDiff.SetShortName(RString(u"Width"));
    CreateLFOOverrideParameter();
    LFOInvert.Setup(this, RString(u"Invert"), RString(u"LFOInvert"), RString(u""), false, 0, false);
    RUtilityParameters::SetResets(LFOInvert, false);
    TempoSync.CreateParameters(this);
    EnableMIDITrigger();
}

void RSweeperPlugin::ProcessReset()
{
    RModulationPluginBaseT::ProcessReset();
    const int32_t channels = PhaseOffsets.GetCount();
    if (channels < 1)
        return;
    const double width = LFOPhaseDiff.GetAppliedValue();
    PhaseOffsets[0] = 0.0;
    // No upper wrap: the shape is read periodically.
    for (int32_t c = 1; c < channels; ++c)
    {
        const double offset = PhaseOffsets[c - 1] + width;
        PhaseOffsets[c] = offset < 0.0 ? offset + 1.0 : offset;
    }
}

int32_t RSweeperPlugin::Store(const RStorer& storer)
{
    const int32_t result = RModulationPluginBaseT::Store(storer);
    RXmlElement* element = storer.element;
    if (!element)
        return result;
    const RAttributeKey eqKey(RString(u"FollowerEqEnabled"));
    const RAttributeKey panelKey(RString(u"CollapsedAnalyzerPanel"));
    if (storer.IsStoring())
    {
        if (!insideDrumMachine)
        {
            RVariant value;
            value.SetBool(FollowerEqEnabled);
            element->SetAttribute(eqKey, value);
        }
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
            if (const RAttributeNode* node = element->FindAttribute(eqKey))
                FollowerEqEnabled = node->GetValue().GetBool();
        const RAttributeNode* node = element->FindAttribute(panelKey);
        AnalyzerPanelCollapsed = node ? node->GetValue().GetBool() : true;
    }
    return result;
}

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
        slots[f].reset(new RSweeperFilterSlot[std::max(channels, 1)]);
        channelStates[f].reset(new RSweeperChannelState[std::max(channels, 1)]);
        for (int32_t c = 0; c < std::max(channels, 1); ++c)
            channelStates[f][c].ReserveDelayLine(internalSampleRate);
        RSweeperFilterParameters& p = Filters[f];
        for (RRealParameter* ramped : {static_cast<RRealParameter*>(&p.F), static_cast<RRealParameter*>(&p.FRange),
                                       static_cast<RRealParameter*>(&p.Panorama), static_cast<RRealParameter*>(&p.Q),
                                       static_cast<RRealParameter*>(&p.QRange), static_cast<RRealParameter*>(&p.Gain),
                                       static_cast<RRealParameter*>(&p.GainRange),
                                       static_cast<RRealParameter*>(&p.Character),
                                       static_cast<RRealParameter*>(&p.CharacterRange)})
            ramped->MoveRampStart(ramped->GetAppliedValue());
    }
    stateCount = channels;
    RBiquad::Setup(dcSection, kBiquadHighPass, 0.0, 10.0, internalSampleRate, 0.7071067811865476);
    for (auto& states : dcStates)
        states.reset(new BiquadState[std::max(channels, 1)]());
    for (RRealParameter* ramped : {static_cast<RRealParameter*>(&Depth), static_cast<RRealParameter*>(&Gain),
                                   static_cast<RRealParameter*>(&Filters[0].GainOut),
                                   static_cast<RRealParameter*>(&Filters[1].GainOut)})
        ramped->MoveRampStart(ramped->GetAppliedValue());
    scratchLength = std::max(maxBlockSize, 1);
    processor.Reserve(scratchLength);
    control.Resize(std::max(channels, 1) * scratchLength);
    control.SetCount(std::max(channels, 1) * scratchLength);
    render.Resize(scratchLength);
    render.SetCount(scratchLength);
    trimmed.Resize(scratchLength);
    trimmed.SetCount(scratchLength);
    ProcessReset();
}

void RSweeperPlugin::RunFilter(int32_t index, float** outputs, int32_t samples, bool identical)
{
    RSweeperFilterParameters& f = Filters[index];
    if (!f.FilterEnabled.GetState())
        return;
    static const int32_t kRefresh[5] = {64, 16, 8, 4, 1};
    const int32_t channels = std::min(effectiveChannelCount, stateCount);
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
    const bool moving = fr[1] != 0.0 || rr[1] != 0.0 || pr[1] != 0.0;
    const double f0 = fr[0], r0 = rr[0], p0 = pr[0];
    const double f1 = f0 + fr[1] * samples, r1 = r0 + rr[1] * samples, p1 = p0 + pr[1] * samples;
    const bool shared = identical && std::fabs(p0) < 1e-10 && std::fabs(pr[1]) < 1e-10;
    const int32_t type = std::clamp(f.Type.GetIndex(), 0, kSweeperTypeCount - 1);
    const float trim = static_cast<float>(f.Trim.GetAppliedValue());
    // Low and high ends of a value's range at the block's start and their steps to its end.
    auto range = [samples](const double (&value)[2], const double (&width)[2], double scale, double lo, double hi,
                           double& low, double& lowStep, double& high, double& highStep) {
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
        for (int32_t i = 0; i < samples; ++i)
        {
            const float v = trim > 1e-10f ? (m[i] - trim) / (1.0f - trim) : m[i];
            t[i] = std::clamp(v, 0.0f, 1.0f);
        }
        const double s = (k % 2 == 0) ? 1.0 : -1.0;
        const double c0 = f0 - s * p0 * kSemitoneDecades, c1 = f1 - s * p1 * kSemitoneDecades;
        RSweeperFilterBlockState state;
        state.inputs = outputs + k;
        state.outputs = outputs + k;
        state.sampleCount = samples;
        state.channelCount = shared ? channels : 1;
        state.sampleRate = internalSampleRate;
        state.channelStates = &channelStates[index][k];
        state.filterType = type;
        state.filterSlot = &slots[index][k];
        state.refreshInterval = kRefresh[std::clamp(f.Quality.GetIndex(), 0, 4)];
        state.frequencyMoving = moving;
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
    }
    double gainStart = 1.0, gainStep = 0.0;
    BlockRamp(f.GainOut, samples, gainStart, gainStep, DecibelToGain);
    FinishStage(outputs, channels, samples, DCFilter.GetState() ? &dcSection : nullptr, dcStates[index].get(),
                gainStart, gainStep, f.Clip.GetState());
}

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
        for (int32_t offset = 0; offset < samples; offset += scratchLength)
        {
            for (int32_t c = 0; c < effectiveChannelCount; ++c)
            {
                in[c] = inputs && inputs[c] ? inputs[c] + offset : nullptr;
                out[c] = outputs[c] + offset;
            }
            ProcessBasicPlugin(in, out, std::min(scratchLength, samples - offset));
        }
        return;
    }
    PrepareModulationBlock(samples);
    const bool identical = std::fabs(LFOPhaseDiff.GetAppliedValue()) < 1e-10;
    const int32_t signals = identical ? 1 : channels;
    const bool invert = LFOInvert.GetState();
    for (int32_t k = 0; k < signals; ++k)
    {
        float* m = Data(control, k * scratchLength);
        RenderModulationBuffer(ModulationBuffer, k, ModulationBuffer.Phase + PhaseOffsets[k], ModulationBuffer.PhaseStep,
                               m, samples);
        for (int32_t i = 0; i < samples; ++i)
        {
            const float v = (m[i] + 1.0f) * 0.5f;
            m[i] = invert ? 1.0f - v : v;
        }
    }
    CopyInputsToOutputs(inputs, outputs, samples);
    RunFilter(0, outputs, samples, identical);
    RunFilter(1, outputs, samples, identical);

    double gainStart = 1.0, gainStep = 0.0;
    BlockRamp(Gain, samples, gainStart, gainStep, DecibelToGain);
    FinishStage(outputs, channels, samples, DCFilter.GetState() ? &dcSection : nullptr, dcStates[2].get(), gainStart,
                gainStep, Clipping.GetState());
    // Linear dry/wet crossfade against the inputs.
    double wetStart = 1.0, wetStep = 0.0;
    BlockRamp(Depth, samples, wetStart, wetStep);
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
    AdvancePhase(ModulationBuffer, samples);
    PostPositionEvent();
}
