/*
 * Turns a handful of parameters into a three-point curve for a look-ahead detector, then shapes
 * the limited signal with a waveshaper. CreateParameters fixes the layout, and nearly every later
 * method branches on BandMode. ProcessReset rebuilds the detector settings, the threshold T and
 * the latency, while the blocks read the saturation and ceiling values directly.
 * ProcessLimiterBlock serves both the plug-in's own state and states held by a host; they share
 * the detector settings and T but keep separate channel histories. A state has to be sized before
 * a block can use it.
 */
#include "modules/dynamics/RLimiterPlugin.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/RExceptionGuard.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/RSettingsKeys.h"
#include "modules/dynamics/RDynamicsModuleParts.h"

namespace {

using namespace RDynamicsModuleParts;

// The third text is listed for stored files only; the parameter offers the first two.
constexpr const char* kCharacterNames[3] = {"Crisp", "Clean", "Manual"};
// Ten texts, but the parameter is set up with the first nine, so "Disabled" cannot be chosen here.
constexpr const char* kSaturationModeNames[10] = {"Soft 1", "Soft 2",   "Soft 3",   "Soft 4",  "Clip 1",
                                                  "Clip 2", "Clip 3",   "Folder 1", "Folder 2", "Disabled"};
// Index of "Clean" in kCharacterNames; the two have to move together.
constexpr int32_t kCharacterClean = 1;
constexpr uint32_t kSaturationColor = 0xFF7F0000u;

// Writes the limiter's three-point curve into `curve`, reusing its points when it has three.
void WriteKneeCurve(REnvelope& curve, double t, double knee, bool clean)
{
    // Points are allocated only when the count is not already three, so a repeated reset on the
    // audio thread just overwrites them.
    if (curve.GetPointCount() != 3) {
        curve.DeletePoints();
        for (int32_t i = 0; i < 3; ++i)
            curve.AddPoint(new REnvelopePoint());
    }
    // With T = 0.25 the points are (0, 0), (0.25, 0.25) and (1, 0.25): an input level of 0.1 stays
    // at 0.1, one of 0.8 comes out at 0.25.
    const double xs[3] = {0.0, t, 1.0};
    const double ys[3] = {0.0, t, t};
    for (int32_t i = 0; i < 3; ++i) {
        REnvelopePoint& p = curve.GetPoint(i);
        // Assigning a whole new point drops the smoothing and flags left by the last reset; the
        // lines after the loop then set only what differs from the defaults.
        p = REnvelopePoint(xs[i], ys[i], 0.0);
        p.Flags = REnvelopePoint::kDefaultFlags;
    }
    curve.GetPoint(0).Flags &= static_cast<uint8_t>(~(REnvelopePoint::kFixedX | REnvelopePoint::kFixedY));
    REnvelopePoint& corner = curve.GetPoint(1);
    corner.SmoothX1 = corner.SmoothX2 = knee;
    // This flag on the corner point is the only thing the Character parameter changes.
    if (clean)
        corner.Flags &= static_cast<uint8_t>(~REnvelopePoint::kProportional);
    curve.GetPoint(2).Flags |= REnvelopePoint::kFixedX;
    // The points were written through references, so the curve has to be told that it changed.
    curve.BumpChangeCount();
}

}  // namespace

// ---- RLimiterProcessState

RLimiterProcessState::RLimiterProcessState()
{
    // Gives the shaper a valid set-up from the start; Saturate configures it again in each block
    // that it shapes.
    Shaper.Setup(0, 0.0, true, false);
}

// Arrays are replaced only when the channel count changes, but the loop clears the histories on
// each call. A call with the same count is therefore a plain reset of the state.
void RLimiterProcessState::Resize(int32_t channels, const RDynamicsProcessor& detector)
{
    // A count of 0 leaves both arrays null, which ProcessLimiterBlock covers by testing the
    // channel count before it touches them.
    channels = std::clamp(channels, 0, RAudioPlugin::kMaxChannels);
    if (channels != ChannelCount) {
        Channels.reset(channels > 0 ? new RDynamicsChannelState[static_cast<size_t>(channels)] : nullptr);
        ShaperStates.reset(channels > 0 ? new WaveshaperState[static_cast<size_t>(channels)] : nullptr);
        ChannelCount = channels;
    }
    for (int32_t i = 0; i < ChannelCount; ++i) {
        detector.ResetChannel(Channels[i]);
        ShaperStates[i] = WaveshaperState{0.0, 0.0, 0.0};
    }
}

// ---- RLimiterPlugin

RLimiterPlugin::RLimiterPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RLimiter", "Dynamics");
    // IsNamed compares the class name; the reported (display) name stays "RLimiter".
    name = RString("RLimiterX");
    caption = RString("RLimiterX");
    longName = RString("RDynamicsLimiter");
    secondDisplayName = RString("RDynamicsLimiter");
    settingsOptions |= kStoresAudition;
    settingsOptions &= static_cast<uint16_t>(~kStoresLimiter);
    multiParameterCount = 64;
    moduleOptions |= kHasOutputCeiling;
    // Full scale until a stand-alone block replaces it with the linear ceiling; the band layout
    // leaves it here.
    outputCeiling = 1.0;
    Detector.LinkChannels = 1.0;
    Detector.LookAheadDelay = 0;
}

RLimiterPlugin::~RLimiterPlugin() = default;

// Differs from CreateExtended only in the basicModule mark; both return a new object that the
// caller takes over.
RAudioPlugin* RLimiterPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RLimiterPlugin(&context);
    module->basicModule = true;
    return module;
}

RAudioPlugin* RLimiterPlugin::CreateExtended(const RPluginCreationContext& context)
{
    return new RLimiterPlugin(&context);
}

// Only the parameters of the chosen layout are set up: InputGain, Ceiling and Threshold exist for
// stand-alone use, BandThreshold and OutputGain for a band. Code that reads one of them has to
// test BandMode first.
void RLimiterPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    BandMode = IsParentNamed(RString("RLimiterMB")) || IsParentNamed(RString("RPeakMaximizer"));
    // Copied once, so changing HostExtras afterwards does not switch the meters.
    MetersEnabled = HostExtras;
    TrueHold = true;
    AttackMode = ReleaseMode = 3;
    Detector.InitSideChain(this);

    constexpr uint8_t kDefaultBit = 0x80;
    auto mark = [](RParameter& p, bool clearDefault) {
        p.ParameterFlagsA |= RParameterFlags::kFineSteps;
        if (clearDefault)
            p.ParameterFlagsA &= static_cast<uint8_t>(~kDefaultBit);
    };
    if (BandMode) {
        // The id is "threshold" here and "threshold1" in the other layout. One is in dB and the
        // other on a squared scale, so a stored value of one must not be read as the other.
        SetupReal(this, BandThreshold, "Threshold", "threshold",
                  "<name>Threshold</name> determines the relative threshold of the band. Increase the value to "
                  "limit the band less and vice versa. The real threshold may differ.",
                  -12.0, 12.0, 0.0);
        mark(BandThreshold, false);
        SetupReal(this, OutputGain, "Output gain", "outputgain",
                  "<name>Output gain</name> defines the gain applied to the output signal.", -24.0, 24.0, 0.0);
        OutputGain.SetShortName(RString("Output"));
        mark(OutputGain, true);
    } else {
        SetupReal(this, InputGain, "Input gain", "gain",
                  "<name>Input gain</name> defines gain applied to the incoming signal.", -24.0, 24.0, 0.0);
        InputGain.SetShortName(RString("Input"));
        mark(InputGain, true);
        Ceiling.GetValue().referenceFraction = 1.0;
        SetupReal(this, Ceiling, "Ceiling", "ceiling",
                  "<name>Ceiling</name> defines gain applied to the output signal after the saturation. Therefore "
                  "this defines the maximum level that the output can reach.",
                  -24.0, 0.0, 0.0);
        mark(Ceiling, true);
        // The value is squared before use: the minimum 0.01 becomes 0.0001, which is -80 dB, and
        // the default 1.0 stays at 0 dB.
        SetupReal(this, Threshold, "Threshold", "threshold1", "D_Threshold", 0.01, 1.0, 1.0);
        mark(Threshold, false);
    }
    SetupReal(this, KneeSize, "Knee size", "kneesize1", "<name>Knee size</name> defines size of the knee.", 0.0,
              1.0, 1.0);
    mark(KneeSize, false);
    Advanced.Setup(this, RString("Advanced"), RString("Advanced"),
                   RString("<name>Advanced panel</name> contains more advanced parameters defining how the plugin "
                           "determines the level of the source signal, dynamic shape transformation etc."),
                   false);
    ShapeMode.GetValue().SetChoices(kCurveDomainNames, 3);
    ShapeMode.Setup(this, RString("Mode"), RString("shapemode"), RString("D_ShapeMode"), 1);
    // The maxima of attack, peak hold and look-ahead also decide how much SizeProcessState
    // reserves, so widening a range costs memory for each channel.
    SetupReal(this, Attack, "Attack", "attack", "D_Attack", 0.0, 0.1, 0.0);
    SetupReal(this, Release, "Release", "release", "D_Release", 0.001, 0.5, 0.001);
    SetupReal(this, PeakHold, "Peak hold", "peakhold", "D_PeakHold", 0.0, 0.05, 0.0);
    SetupReal(this, LookAheadRatio, "Look-ahead", "LookAheadRatio", "D_LookAhead", 0.0, 4.0, 1.0);
    // Exactly the three parameters that enter the look-ahead formula in ProcessReset. Release is
    // not part of it and needs no latency notice.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&Attack), static_cast<RRealParameter*>(&PeakHold),
                              static_cast<RRealParameter*>(&LookAheadRatio)})
        p->ValueChangedEvent.Connect(static_cast<RAudioPlugin*>(this), &RAudioPlugin::NotifyLatencyChanged);
    Character.GetValue().SetChoices(kCharacterNames, 2);
    Character.Setup(this, RString("Character"), RString("character"),
                    RString("<name>Character</name> defines the sound character. <value>Crisp</value> provides "
                            "sharper results with some amount of saturation. <value>Clean</value> usually provides "
                            "more transparent results."),
                    0);
    if (BandMode) {
        SetupReal(this, Saturation, "Saturation", "saturation",
                  "<name>Saturation</name> controls the amount of saturation performed after the limiting.", 0.0,
                  1.0, 0.0);
    } else {
        SaturationGroup.Setup(this, RString("Saturation"), RString("Saturation"),
                              RString("<name>Saturation panel</name> contains parameters of the saturation "
                                      "processor performed after the limiting."),
                              false);
        SaturationGroup.colorHint = kSaturationColor;
        SetupReal(this, Saturation, "Dry/Wet", "saturation",
                  "<name>Dry/Wet</name> defines the ratio between dry and saturated signal.", 0.0, 1.0, 0.0);
    }
    Saturation.colorHint = kSaturationColor;
    if (!BandMode) {
        // The default 1e-40 squares to 1e-80, so in practice the saturation starts from silence.
        SetupReal(this, SaturationThreshold, "Threshold", "saturationthreshold",
                  "<name>Threshold</name> determines the minimal signal level above which the saturation starts to "
                  "apply.",
                  1e-40, 1.0, 1e-40);
        SaturationMode.GetValue().SetChoices(kSaturationModeNames, 9);
        SaturationMode.Setup(this, RString("Mode"), RString("saturationmode"),
                             RString("<name>Mode</name> defines the saturation shape. Generally the later modes are "
                                     "more \"crunchy\"."),
                             0);
    }
}

// Starts from defaults each time, so a setting not written below cannot survive from an earlier
// reset. The settings must be complete before Configure reads them, and the look-ahead must be
// known before PublishLatency.
void RLimiterPlugin::ProcessReset()
{
    RDynamicsSettings& s = settings;
    s.SetDefaults();
    s.Amount = 1.0;
    s.OutputScale = 1.0;
    s.Invert = false;
    s.SecondCurve = true;
    if (BandMode) {
        s.InputGain = 1.0;
        // Decibels become a linear factor: -6 dB gives about 0.501.
        s.OutputGain = std::exp(OutputGain.GetAppliedValue() * kDecibel);
    } else {
        s.InputGain = std::exp(InputGain.GetAppliedValue() * kDecibel);
        s.OutputGain = 1.0;
    }
    s.SampleRate = internalSampleRate;
    s.AttackTime = Attack.GetAppliedValue();
    s.ReleaseTime = Release.GetAppliedValue();
    s.RMSLength = 0.0;
    s.PeakHoldLength = PeakHold.GetAppliedValue();
    s.TrueHold = TrueHold;
    s.AttackMode = AttackMode;
    s.ReleaseMode = ReleaseMode;
    // GetLatency reports 0 while the detector is disabled, so this has to come before
    // PublishLatency.
    Detector.Disabled = false;

    double t;
    if (BandMode) {
        // The band's own value and the offset from the multiband owner add up in dB. For example 3
        // dB and -7.2 dB make -4.2 dB, a T of about 0.617.
        t = std::exp((BandThreshold.GetAppliedValue() + BandThresholdOffset) * kDecibel);
        // A factor, not a dB value, hence the multiplication after the conversion; a null pointer
        // means no compensation.
        if (BandLevelFactor)
            t *= *BandLevelFactor;
    } else {
        // Squared scale: a parameter value of 0.5 gives T = 0.25, about -12 dB.
        const double v = Threshold.GetAppliedValue();
        t = v * v;
    }
    // Kept outside the settings because Saturate divides by it in band mode. The exponential above
    // keeps it greater than zero there.
    ThresholdLevel = t;
    s.DetectorThreshold = t;
    const bool clean = Character.GetIndex() == kCharacterClean;
    // Both curves are written alike from the same T that the detector threshold got, so the three
    // cannot drift apart.
    WriteKneeCurve(s.TransferCurve, t, KneeSize.GetAppliedValue(), clean);
    WriteKneeCurve(s.SecondTransferCurve, t, KneeSize.GetAppliedValue(), clean);
    // Stand-alone, the make-up brings T to full scale, so T = 0.25 is raised by a factor of 4. A
    // band keeps its level so that the bands still add up as they were split.
    s.AutomaticMakeUp = BandMode ? 0.0 : 1.0;
    s.CurveDomain = ShapeMode.GetIndex();
    s.ReleaseTimeMode = 0;
    Detector.LinkChannels = 0.0;
    // The longer of attack and hold counts, not their sum. Attack 0.01 s, hold 0.005 s and ratio 1
    // at 48 kHz give 480 samples; with both times at 0 there is no delay.
    Detector.LookAheadDelay = static_cast<int32_t>(std::rint(std::max(Attack.GetAppliedValue(), PeakHold.GetAppliedValue()) *
                                                             LookAheadRatio.GetAppliedValue() * internalSampleRate));
    Detector.Configure(s);
    // Reaches the own channels only; a state held by a host gets its InitChannel call in
    // SizeProcessState.
    for (int32_t i = 0; i < OwnState.ChannelCount; ++i)
        Detector.InitChannel(OwnState.Channels[i]);
    // The look-ahead is the latency: the re-check and the host read it as published.
    PublishLatency();
}

// Reserves for the parameter maxima instead of the current values, because later resets run on the
// audio thread and must not allocate.
void RLimiterPlugin::SizeProcessState(RLimiterProcessState& state)
{
    state.Resize(effectiveChannelCount, Detector);
    // A reset the blocks run changes the hold window and the look-ahead within the ranges.
    const double longestHold = PeakHold.GetValue().maximum;
    // With the present ranges this is max(0.1, 0.05) x 4 = 0.4 s, or 19200 samples at 48 kHz.
    const double longestLookAhead =
        std::max(Attack.GetValue().maximum, longestHold) * LookAheadRatio.GetValue().maximum;
    for (int32_t i = 0; i < state.ChannelCount; ++i) {
        RDynamicsProcessor::ReserveChannel(state.Channels[i], internalSampleRate, 0.0, longestHold, longestLookAhead);
        Detector.InitChannel(state.Channels[i]);
        EnsureBufferLength(state.Channels[i].EnvelopeBuffer, std::max(maxBlockSize, 1));
        EnsureBufferLength(state.Channels[i].GainBuffer, std::max(maxBlockSize, 1));
        // The side chain and the look-ahead's copy of the detector input, whenever they start.
        EnsureBufferLength(state.Channels[i].SideChainBuffer, std::max(maxBlockSize, 1));
    }
}

void RLimiterPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    // The rate goes in before the state is sized, since sizing resets and initialises channels
    // through this detector.
    Detector.SetSampleRate(internalSampleRate);
    SizeProcessState(OwnState);
    Detector.KeepEnvelope = true;
    Detector.KeepGain = true;
    if (MetersEnabled && MeterGraph) {
        MeterGraph->SetChannels(&GetHostListLock(), effectiveChannelCount, internalSampleRate);
        MeterGraph->Reset();
    }
    // The curve and times still have to be worked out for the new rate, which is the job of
    // ProcessReset.
    SetResetPending();
}

void RLimiterPlugin::SetupGUI()
{
    RAudioPlugin::SetupGUI();
    if (MetersEnabled && MeterGraph)
        MeterGraph->RefreshView();
}

void RLimiterPlugin::ProcessUpdate()
{
    RunGuarded("RLimiterPlugin::ProcessUpdate", [&] {
        RAudioPlugin::ProcessUpdate();
        if (MetersEnabled && MeterGraph && ProcessUpdateIfGUI())
            MeterGraph->UpdateActivity();
    });
}

// Meant to be called twice: with null to learn the size, then with a block of that size, in which
// the state is built in place. The memory stays the caller's and must meet
// GetProcessStateAlignment.
int32_t RLimiterPlugin::CreateProcessState(void* memory)
{
    if (memory)
        new (memory) RLimiterProcessState();
    return static_cast<int32_t>(sizeof(RLimiterProcessState));
}

int32_t RLimiterPlugin::GetProcessStateAlignment()
{
    return alignof(RLimiterProcessState);
}

// A null state or one of another type is left alone, and the result is still true.
bool RLimiterPlugin::UpdateProcessState(void*, RProcessState* state)
{
    if (auto* limiterState = dynamic_cast<RLimiterProcessState*>(state))
        SizeProcessState(*limiterState);
    return true;
}

int32_t RLimiterPlugin::ProcessBasicPluginState(void*, void* a2, void* a3, float** outputs, int32_t samples, bool)
{
    // The void pointer has to have been made from an RProcessState pointer, as the static cast
    // turns it back into exactly that. Only then can the dynamic cast check the real type; on a
    // mismatch the outputs stay untouched.
    auto* state = dynamic_cast<RLimiterProcessState*>(static_cast<RProcessState*>(a2));
    if (state)
        ProcessLimiterBlock(*state, static_cast<float**>(a3), outputs, samples, false);
    return 0;
}

void RLimiterPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    ProcessLimiterBlock(OwnState, inputs, outputs, samples, true);
}

// Shapes the limited signal in place. A band works relative to T with its own sample loop,
// stand-alone use goes through the shaper's ramped call, and both glide from the amount the last
// block ended on.
void RLimiterPlugin::Saturate(RLimiterProcessState& state, float** outputs, int32_t samples, int32_t channels)
{
    if (BandMode) {
        const double g = Saturation.GetAppliedValue();
        const double previous = Saturation.GetRampStart();
        float g0 = static_cast<float>(g), dg = 0.0f;
        // Going from 0.2 to 0.6 over 400 samples adds 0.001 per sample. A fall to 0 still takes
        // this branch, so it fades out over one block before the early return applies.
        if (std::fabs(g - previous) >= 1e-10) {
            g0 = static_cast<float>(previous);
            dg = static_cast<float>((g - previous) / samples);
            Saturation.MoveRampStart(g);
        } else if (std::fabs(g0) < 1e-10) {
            return;
        }
        RWaveshaper& shaper = state.Shaper;
        shaper.Setup(0, 0.0, true, true);
        shaper.mix = 1.0f;
        const float t = static_cast<float>(ThresholdLevel);
        for (int32_t c = 0; c < channels; ++c) {
            float* out = outputs[c];
            WaveshaperState& shaperState = state.ShaperStates[c];
            float amount = g0;
            for (int32_t j = 0; j < samples; ++j) {
                const float x = out[j];
                // The shaper sees the level relative to T, and its result is scaled back by T.
                // With T = 0.5, x = 0.4 and amount 0.5 it gets 0.8, and the output is 0.25 y +
                // 0.2.
                const float y = shaper.perSample(shaper, shaperState, x / t);
                out[j] = (amount * t) * y + (1.0f - amount) * x;
                amount += dg;
            }
        }
        return;
    }
    const double w = Saturation.GetAppliedValue();
    const double previous = Saturation.GetRampStart();
    double start = w, step = 0.0;
    if (std::fabs(w - previous) >= 1e-10) {
        start = previous;
        step = (w - previous) / samples;
        Saturation.MoveRampStart(w);
    } else if (std::fabs(w) < 1e-10) {
        return;
    }
    const double s = SaturationThreshold.GetAppliedValue();
    // Set up in each block that gets here, so mode and threshold edits need no reset. The
    // threshold is squared like the limiter's: 0.5 becomes 0.25.
    state.Shaper.Setup(SaturationMode.GetIndex(), s * s, true, true);
    for (int32_t c = 0; c < channels; ++c)
        state.Shaper.ProcessRamped(state.ShaperStates[c], outputs[c], outputs[c], samples, start, step);
}

void RLimiterPlugin::ProcessLimiterBlock(RLimiterProcessState& state, float** inputs, float** outputs,
                                         int32_t samples, bool withMeters)
{
    // A state may have been sized for another channel count than the current one, so only channels
    // present in both are processed.
    const int32_t channels = std::min(effectiveChannelCount, state.ChannelCount);
    if (samples <= 0 || channels <= 0 || !inputs) {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    Detector.ProcessBlock(inputs, outputs, inputs, samples, channels, state.Channels.get(), false);
    // Has to follow the detector, because the shaper is meant to see the limited level and not the
    // raw peaks.
    Saturate(state, outputs, samples, channels);
    if (!BandMode) {
        // The clamp comes before the scaling, which makes the ceiling a hard bound. At -6 dB a
        // sample of 1.2 is first cut to 1 and then scaled to about 0.501.
        const float c = static_cast<float>(std::min(std::exp(Ceiling.GetAppliedValue() * kDecibel), 1.0));
        outputCeiling = c;
        for (int32_t ch = 0; ch < channels; ++ch) {
            VectorClamp(outputs[ch], outputs[ch], samples, -1.0f, 1.0f);
            if (std::fabs(c - 1.0f) >= 1e-10f)
                VectorMultiplyAdd(outputs[ch], outputs[ch], samples, c, 0.0f);
        }
    }
    if (!withMeters)
        return;
    FeedDetectorMeters(*this, state.Channels.get(), Detector.ChannelsUsed, channels, samples, FeedParentMeters,
                       FeedOwnMeters, MetersEnabled ? MeterGraph : nullptr);
}

bool RLimiterPlugin::IsStateSilent()
{
    return Detector.IsTailSilent(std::min(effectiveChannelCount, OwnState.ChannelCount), OwnState.Channels.get());
}

// The same calls serve loading and saving. The custom shapes come after the two modes because they
// are handed the modes' current values.
int32_t RLimiterPlugin::Store(const RStorer& storer)
{
    using namespace RSettingsKeys;
    static const RAttributeKey kTrueHold = RAttributeKey::Literal("TrueHold");
    static const RAttributeKey kAttackMode = RAttributeKey::Literal("AttackMode");
    static const RAttributeKey kReleaseMode = RAttributeKey::Literal("ReleaseMode");
    const int32_t result = RAudioPlugin::Store(storer);
    Detector.Store(storer, false);
    StoreSwitch(storer, kTrueHold, TrueHold, true);
    StoreChoice(storer, kAttackMode, AttackMode, FollowerShapeKeywords(), -1, 3, 3);
    StoreChoice(storer, kReleaseMode, ReleaseMode, FollowerShapeKeywords(), -1, 3, 1);
    StoreCustomShapes(storer, Detector, AttackMode, ReleaseMode, true);
    if (MetersEnabled && MeterGraph)
        StoreMeterGraph(storer, *MeterGraph);
    // Loaded values reach the detector only through ProcessReset.
    if (storer.IsLoading())
        SetResetPending();
    return result;
}
