/*
 * Turns the module's parameters into detector settings and a transfer-curve request, and runs the
 * dynamics processor on each block. UpdateProcessor is the centre: set-up calls it to install the
 * curve at once, a reset calls it to have the curve built aside, and ProcessBasicPlugin adopts a
 * finished build before it processes. The envelope Curve has two roles, the drawn shape that a
 * custom build reads and the display that a stage build overwrites, so both sides reach its points
 * under the parameter lock. The multi-band plug-in at the end uses this module for its bands and
 * derives its temp-gain reversal from their ratios.
 */
#include "modules/dynamics/RDynamicsPlugin.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "io/RGraphViewRange.h"
#include "io/RSettingsKeys.h"
#include "modules/dynamics/RDynamicsCurve.h"
#include "modules/dynamics/RDynamicsModuleParts.h"
#include "modules/dynamics/RSideChainEqualizer.h"
#include "platform/RPlatformThread.h"

namespace {

using namespace RDynamicsModuleParts;

// The value CompanderCurveRequest also uses for an infinite ratio. It lies just below the largest
// double, so it is still a finite number.
constexpr double kInfiniteRatio = 1.7e308;

bool IsOn(const ROnOffParameter& group)
{
    return group.GetState();
}

// The stage's ratio parameter as the curve builder takes it: 20 is infinite, values below 1 are
// the expansion ratios 1 : (2 - r).
double StageRatio(double r)
{
    if (std::fabs(r - 20.0) < 1e-10)
        return kInfiniteRatio;
    // The tolerance lets a 1:1 that rounding left slightly below 1 pass unchanged.
    if (r + 1e-10 >= 1.0)
        return r;
    // Joins the branch above without a jump, as r = 1 would give 1. A parameter of 0 gives 1/2 and
    // the minimum of -1 gives 1/3, so the divisor stays between 1 and 3.
    return 1.0 / (2.0 - r);
}

}  // namespace

// ---- RDynamicsPlugin

RDynamicsPlugin::RDynamicsPlugin(const RPluginCreationContext* context) : RAudioPlugin(context)
{
    SetPluginName("RDynamics", "Dynamics");
    settingsOptions |= kStoresAudition;
    multiParameterCount = 64;
    modulatorCount = 4;
    SetBusCounts(2, 1);  // the main input and "Sidechain"
    Curve.ResetToLine(0.0, 1.0);
    // Has to be in place before the first request, because the hand-over calls the source during a
    // build.
    curveHandover.Source = &curveSource;
}

RDynamicsPlugin::~RDynamicsPlugin()
{
    // The base class's list holds a plain pointer to the member equalizerBlock, which is destroyed
    // before the base is, so the entry must leave the list here. Walking backwards keeps the
    // remaining indexes right after a removal.
    for (int32_t i = parameterSources.GetCount() - 1; i >= 0; --i)
        if (parameterSources[i] == &equalizerBlock)
            parameterSources.RemoveAt(i);
}

void RDynamicsPlugin::REqualizerBlock::AddHostParameters(RAudioPlugin& plugin)
{
    // Looked up on each call instead of being kept; without an equalizer the block adds no
    // parameters.
    RSideChainEqualizer* equalizer = GetSideChainEqualizer(owner.Processor.SideChain);
    if (!equalizer)
        return;
    // "EQ 1", "EQ 2", ...: the bands' parameters share their short names.
    equalizer->Parameters.AddParameterNames(&plugin);
}

RAudioPlugin* RDynamicsPlugin::Create(const RPluginCreationContext& context)
{
    auto* module = new RDynamicsPlugin(&context);
    // The one difference from CreateExtended, which leaves this flag as the constructor did.
    module->basicModule = true;
    return module;
}

RAudioPlugin* RDynamicsPlugin::CreateExtended(const RPluginCreationContext& context)
{
    return new RDynamicsPlugin(&context);
}

void RDynamicsPlugin::CreateParameters()
{
    RAudioPlugin::CreateParameters();
    CreateDynamicsParameters(true);
    DoNotLimitAbove0dB = false;
    FeedParentMeters = true;
    FeedOwnMeters = true;
}

// Registers the parameters and connects the curve and the side chain to the plug-in. createAll
// affects only the equalizer's block; the rest is set up either way.
void RDynamicsPlugin::CreateDynamicsParameters(bool createAll)
{
    // Shape mode 3 is below 6, so no custom attack or release envelope is stored until a mode is
    // changed.
    Expander1 = Expander2 = CustomShapeEnabled = false;
    TrueHold = true;
    AttackMode = ReleaseMode = 3;
    Curve.OnChange.Connect(this, &RDynamicsPlugin::OnCurveChanged);
    Curve.Lock = &GetParameterLock();
    // Comes before the equalizer is looked up in this side chain further down.
    Processor.InitSideChain(this);
    ResetCurve();
    // The two curve blocks, where the tree's options let the module's curves be automated.
    if (sharedState->dynamicsAutomateCustomShape)
    {
        CurveBlock.ParameterCode = kCurveBlockCode;
        CurveBlock.Attach(this, &Curve, RString("Custom shape"), true);
    }
    if (createAll && sharedState->dynamicsAutomateEq)
        if (RSideChainEqualizer* equalizer = GetSideChainEqualizer(Processor.SideChain))
        {
            equalizer->Parameters.GroupIndex = kEqualizerBlockGroup;
            bool listed = false;
            // The block may be in the list from an earlier call, and a second entry would name the
            // equalizer's parameters twice.
            for (RHostParameterSource* source : parameterSources)
                listed = listed || source == &equalizerBlock;
            if (!listed)
                parameterSources.Append(&equalizerBlock);
        }

    General.Setup(this, RString("General parameters"), RString("General"),
                  RString("<name>General parameters panel</name> contains the parameters related to dynamic "
                          "processing."),
                  false);
    SetupReal(this, InputGain, "Input gain", "gain",
              "<name>Input gain</name> defines gain applied to the incoming signal. With ratio 1:1 and no custom "
              "shape the module is a fast gain processor.",
              -24.0, 24.0, 0.0);
    InputGain.SetShortName(RString("Input"));
    SetupReal(this, OutputGain, "Output gain", "outputgain",
              "<name>Output gain</name> defines gain applied to the output signal.", -24.0, 24.0, 0.0);
    OutputGain.SetShortName(RString("Output"));
    SetupReal(this, TempGain, "Temp gain", "subgain", "D_TempGain", -24.0, 24.0, 0.0);
    SetupReal(this, DryWet, "Dry/Wet", "depth", "D_DryWet", 0.0, 1.0, 1.0);
    Mode.GetValue().SetChoices(kCurveDomainNames, 3);
    Mode.Setup(this, RString("Mode"), RString("ShapeMode"), RString("D_ShapeMode"), 1);
    SetupReal(this, Maximize, "Maximize", "Maximize",
              "<name>Maximize</name> controls the automatic output gain according to current processing shape. "
              "The automatic gain control is usually the better choice.",
              0.0, 1.0, 0.0);
    Invert.Setup(this, RString("Invert"), RString("Invert"),
                 RString("<name>Invert</name> reverses the polarity of the compressed signal, so that Dry/Wet can "
                         "invert the transfer shape, for example turning a gate into a ducker."),
                 false, 0, false);
    SetupReal(this, LinkChannels, "Link channels", "LinkChannels", "D_LinkChannels", 0.0, 1.0, 1.0);

    Detector.Setup(this, RString("Dynamic detection"), RString("Detector"),
                   RString("<name>Dynamic detection panel</name> contains the parameters defining how the plugin "
                           "determines the level of the source signal."),
                   false);
    Detector.colorHint = 0xFF007F7Du;
    SetupReal(this, Attack, "Attack", "Attack", "D_Attack", 0.0, 1.0, 0.01);
    SetupReal(this, Release, "Release", "Release", "D_Release", 0.001, 5.0, 0.1);
    ReleaseTimeMode.GetValue().SetChoices(kReleaseTimeModeNames, kReleaseTimeModeCount);
    ReleaseTimeMode.Setup(this, RString("Release mode"), RString("ReleaseMode"), RString("D_ReleaseMode"), 0);
    SetupReal(this, AutoSpeed, "Auto speed", "Speed", "D_AutoReleaseSpeed", 0.001, 10.0, 1.0);
    SetupReal(this, PeakHold, "Peak hold", "PeakHold", "D_PeakHold", 0.0, 1.0, 0.0);
    SetupReal(this, RMSLength, "RMS length", "RMSLength", "D_RMSLength", 0.0, 0.1, 0.001);
    SetupReal(this, LookAhead, "Look-ahead", "LookAhead", "D_LookAhead", 0.0, 1.0, 0.0);
    // UpdateProcessor turns the look-ahead into a delay, so changing it changes the latency that
    // is reported.
    LookAhead.ValueChangedEvent.Connect(static_cast<RAudioPlugin*>(this), &RAudioPlugin::NotifyLatencyChanged);

    const RString& creation = GetCreationName();
    // Under this creation name the module gets no side-chain panel, and the parameters inside this
    // branch are not set up.
    if (!(creation == RString("RDynamicsMB"))) {
        // The panel's switch is tied to the processor's own flag, which is why UpdateProcessor
        // tests Processor.SideChain.Enabled and not the group.
        SideChain.Bind(&Processor.SideChain.Enabled);
        SideChain.SetupWithSwitch(this, RString("Side-chain"), RString("SideChain"), RString("D_SideChainPanel"),
                                  false, false);
        SideChain.colorHint = 0xFF007F1Bu;
        SetupReal(this, Minimal, "Minimal", "sidechainhighpass",
                  "<name>Minimal frequency</name> defines the side-chain cut-off frequency for the high pass "
                  "filter - minimal frequency.",
                  20.0, 20000.0, 20.0);
        Minimal.SetShortName(RString("Min freq"));
        SetupReal(this, Maximal, "Maximal", "sidechainlowpass",
                  "<name>Maximal frequency</name> defines the side-chain cut-off frequency for the low pass "
                  "filter - maximal frequency.",
                  20.0, 20000.0, 20000.0);
        Maximal.SetShortName(RString("Max freq"));
        SetupReal(this, Resonance, "Resonance", "resonance",
                  "<name>Resonance</name> defines the resonance of the side-chain low pass filter.", 0.0, 1.0, 0.5);
        // These two exist only with a second input bus; UpdateProcessor repeats the test before it
        // reads them.
        if (GetInputBusCount() >= 2) {
            SetupReal(this, SideChainGain, "Side-chain gain", "sidechaingain",
                      "<name>Side-chain gain</name> defines gain applied to the metering signal, whether it is "
                      "prefiltered or not, and whichever input channel it comes from.",
                      -24.0, 24.0, 0.0);
            UseSecondaryInput.Setup(this, RString("Use secondary input channel"), RString("usesecondarychannel"),
                                    RString("<name>Use side-chain input</name> enables the secondary input "
                                            "channel to be used for the level detector. Otherwise the first "
                                            "input and its filtered version are used."),
                                    false, 0, false);
            UseSecondaryInput.SetShortName(RString("Use side-chain input"));
        }
    }

    Gate.SetupWithSwitch(this, RString("Gate"), RString("Gate"),
                         RString("<name>Gate panel</name> contains parameters for the noise-gate."), false, false);
    SetupReal(this, GateThreshold, "Threshold", "gatethreshold", "D_GateThreshold", 0.01, 1.0, 0.2);
    SetupReal(this, GateSize, "Size", "gatesize",
              "<name>Size</name> defines size of the interval between the gate threshold and point when the "
              "output signal level reaches zero.",
              0.0, 24.0, 6.0);
    SetupReal(this, GateKnee, "Knee", "gateknee", "<name>Knee</name> defines the size of the smoothing knee.", 0.0,
              1.0, 0.25);
    SetupReal(this, GateBottom, "Bottom", "gatebottom",
              "<name>Bottom</name> defines the level reached when the gate is fully closed (threshold minus "
              "size); usually silence.",
              0.0, 0.01, 0.0);

    // One row for each processor, so a single loop registers both. The group and parameters are
    // references, which means the set-up acts on the module's members themselves.
    struct StageParameters
    {
        RGroupParameter& group;
        RRealParameterGain& threshold;
        RRealParameterRatio& ratio;
        RRealParameterPercent& knee;
        RRealParameterDecibelOffAtMax& range;
        const char* name;
        const char* id;
        const char* help;
        const char* suffix;
        double threshold0;
        bool on;
    };
    const StageParameters stages[2] = {
        {Processor1, Threshold1, Ratio1, Knee1, Range1, "Processor 1", "Processor1",
         "<name>Processor 1 panel</name> contains parameters of the primary processor, which can behave like a "
         "compressor or expander.",
         "1", 0.5, true},
        {Processor2, Threshold2, Ratio2, Knee2, Range2, "Processor 2", "Processor2",
         "<name>Processor 2 panel</name> contains parameters of the secondary processor, which can behave like a "
         "compressor or expander.",
         "2", 0.25, false},
    };
    for (const StageParameters& stage : stages) {
        const RString suffix(stage.suffix);
        stage.group.SetupWithSwitch(this, RString(stage.name), RString(stage.id), RString(stage.help), false,
                                    stage.on);
        // The row's suffix completes each id: "threshold" becomes "threshold1" for the first
        // processor and "threshold2" for the second.
        RString id("threshold");
        id.Append(suffix);
        SetupReal(this, stage.threshold, "Threshold", id.ToUTF8String().c_str(), "D_Threshold", 0.01, 1.0,
                  stage.threshold0);
        id = RString("ratio");
        id.Append(suffix);
        stage.ratio.GetKindValue().referenceFraction = std::sqrt(2.0 / 21.0);
        // The default of 1 leaves levels alone, so Processor 1 can start switched on. It also
        // means that a new module does not count as idle in UpdateProcessor.
        SetupReal(this, stage.ratio, "Ratio", id.ToUTF8String().c_str(), "D_Ratio", -1.0, 20.0, 1.0);
        id = RString("kneesize");
        id.Append(suffix);
        SetupReal(this, stage.knee, "Knee size", id.ToUTF8String().c_str(),
                  "<name>Knee size</name> defines size of the knee.", 0.0, 1.0, 0.25);
        id = RString("range");
        id.Append(suffix);
        SetupReal(this, stage.range, "Range", id.ToUTF8String().c_str(),
                  "<name>Range</name> defines size of the interval above the threshold after which the original "
                  "signal ratio is restored.",
                  1.0, 96.0, 96.0);
    }
}

// Callers such as ShowStageCurve and CurveBuilt already hold the parameter lock when they get
// here, so the lock has to allow the same thread to take it again.
void RDynamicsPlugin::ResetCurve()
{
    RLockGuard guard(GetParameterLock());
    // An envelope that already is the line keeps its points: resets run before blocks.
    if (Curve.GetPointCount() == 2 && Curve.GetPoint(0).X == Curve.MinX && Curve.GetPoint(0).Y == 0.0 &&
        Curve.GetPoint(1).X == Curve.MaxX && Curve.GetPoint(1).Y == 1.0) {
        // The count moves even though no point does, so with the custom shape enabled a reset
        // still counts as a new drawing.
        Curve.BumpChangeCount();
        return;
    }
    Curve.ResetToLine(0.0, 1.0);
}

// Reads the stages and the gate into a request and, as a side effect, writes the detector
// threshold, make-up and polarity into `s`. The drawn shape does not come through here, so it
// keeps the make-up of 0 and the unset invert that UpdateProcessor wrote.
RDynamicsCurveRequest RDynamicsPlugin::StageCurveRequest(RDynamicsSettings& s)
{
    RDynamicsCurveRequest request;
    struct Stage
    {
        const RGroupParameter& on;
        const RRealParameter& threshold;
        const RRealParameter& ratio;
        const RRealParameter& knee;
        const RRealParameter& range;
        bool expander;
    };
    const Stage stages[2] = {{Processor1, Threshold1, Ratio1, Knee1, Range1, Expander1},
                             {Processor2, Threshold2, Ratio2, Knee2, Range2, Expander2}};
    double lowest = 1.7e308;  // BuildDynamicsCurve's lowest shape-point level
    for (const Stage& stage : stages) {
        if (!IsOn(stage.on))
            continue;
        // Active stages are packed from the front: with only Processor 2 on, its point lands in
        // Points[0] and Count is 1.
        RDynamicsShapePoint& p = request.Points[request.Count++];
        const double t = stage.threshold.GetAppliedValue();
        // Levels are squared amplitudes here, so a threshold of 0.5 gives 0.25.
        p.Level = t * t;
        p.Compressor = !stage.expander;
        // A point exactly at full level, where the threshold is 1, gets a hard corner whatever the
        // knee parameter says.
        p.Knee = std::fabs(p.Level - 1.0) <= 1e-10 ? 0.0 : stage.knee.GetAppliedValue();
        p.Range = stage.range.GetAppliedValue();
        p.Ratio = StageRatio(stage.ratio.GetAppliedValue());
        lowest = std::min(lowest, p.Level);
    }
    // While the gate is off the floor keeps these constants, so moving a gate parameter leaves the
    // request equal to the last one and no build is queued.
    request.Floor.Level = 0.01;
    request.Floor.Width = 24.0;
    request.HasFloor = IsOn(Gate);
    if (request.HasFloor) {
        const double t = GateThreshold.GetAppliedValue(), b = GateBottom.GetAppliedValue();
        // Threshold and bottom are squared like the stage levels: 0.2 becomes 0.04 and a bottom of
        // 0.01 becomes 0.0001. Size and knee go in as they are.
        request.Floor.Level = t * t;
        request.Floor.OutputLevel = b * b;
        request.Floor.Width = GateSize.GetAppliedValue();
        request.Floor.Knee = GateKnee.GetAppliedValue();
    }
    request.Top = 0.0;
    request.Extend = DoNotLimitAbove0dB;
    // With thresholds of 0.5 and 0.25 the detector gets 0.0625, the lower level. With only the
    // gate on, `lowest` is still 1.7e308 and the caller's value stays in force.
    if (lowest <= 1.0)
        s.DetectorThreshold = lowest;
    s.AutomaticMakeUp = Maximize.GetAppliedValue();
    s.Invert = Invert.GetState();
    // Being part of the request's comparison, a change of Maximize alone asks for a build, and
    // that build redraws the shown curve with the new lift.
    request.DisplayMakeUp = s.AutomaticMakeUp;
    return request;
}

// Finds where the drawn shape starts to let signal through: the squared X of the first point whose
// Y is above about 0.00001. Points (0, 0), (0.3, 0) and (0.5, 0.4) give 0.25.
double RDynamicsPlugin::DrawnCurveThreshold()
{
    RLockGuard guard(GetParameterLock());
    for (int32_t i = 0; i < Curve.GetPointCount(); ++i) {
        const REnvelopePoint& p = Curve.GetPoint(i);
        if (p.Y * p.Y > 1e-10)
            return p.X * p.X;
    }
    // A shape whose points all lie at zero gets the same value UpdateProcessor starts from.
    return 0.3;
}

namespace {

// Releases a lock taken by a successful try when it leaves scope.
struct RHeldLock
{
    RCriticalSection& lock;
    ~RHeldLock() { lock.Unlock(); }
};

}  // namespace

// True means the parameter lock is held and the caller must release it, which the callers do
// through RHeldLock. False means the build was cancelled and nothing is held.
bool RDynamicsPlugin::RCurveSource::LockCurve()
{
    // The set-up path holds the parameter lock while it cancels a build: never wait for it here.
    RCriticalSection& lock = owner.GetParameterLock();
    while (!lock.Lock(false)) {
        // Reports a cancel only for a build on the worker. One made on the calling thread keeps
        // trying until it gets the lock.
        if (owner.curveHandover.IsBuildCancelled())
            return false;
        RPlatform::SleepMilliseconds(1);
    }
    return true;
}

void RDynamicsPlugin::RCurveSource::BuildCustomCurve(const RDynamicsCurveRequest&, REnvelope& curve)
{
    // The method returns nothing, so an exception is how it reports that there is no curve. The
    // hand-over counts a failed build as served.
    if (!LockCurve())
        throw RException("The curve build was cancelled.");
    const RHeldLock held{owner.GetParameterLock()};
    // The drawing is copied under the lock because the editor's side may change it while a worker
    // builds.
    curve.CopyFrom(owner.Curve);
    for (int32_t i = 0; i < curve.GetPointCount(); ++i) {
        REnvelopePoint& p = curve.GetPoint(i);
        // The drawing is in amplitudes and the processor's curve in squared levels, so the point
        // (0.5, 0.7) becomes (0.25, 0.49).
        p.X *= p.X;
        p.Y *= p.Y;
    }
}

// Brings the display in line with a finished build. If the build is cancelled while it waits for
// the lock, the old display stays; the transfer curve itself does not depend on this step.
void RDynamicsPlugin::RCurveSource::CurveBuilt(const RDynamicsCurveRequest& request, const REnvelope& built)
{
    if (request.Custom)
        return;  // the drawn curve is what the editor shows
    if (request.Count == 0 && !request.HasFloor) {
        if (LockCurve()) {
            const RHeldLock held{owner.GetParameterLock()};
            owner.ResetCurve();  // idle: the straight line
        }
        return;
    }
    // The displayed curve: the built one in square-root units, lifted by Maximize.
    if (!LockCurve())
        return;
    const RHeldLock held{owner.GetParameterLock()};
    owner.ShowBuiltCurve(request, built);
}

// Draws the curve of the present parameters at once on the calling thread, without the hand-over.
// The lock is held from reading the parameters to the last point, so no worker's display update
// can come in between.
void RDynamicsPlugin::ShowStageCurve()
{
    RLockGuard guard(GetParameterLock());
    // A throwaway: StageCurveRequest needs settings to write to, but only its request matters
    // here.
    RDynamicsSettings s;
    const RDynamicsCurveRequest request = StageCurveRequest(s);
    if (request.Count == 0 && !request.HasFloor) {
        ResetCurve();
        return;
    }
    REnvelope built;
    BuildDynamicsCurve(request.Points, request.Count, request.HasFloor ? &request.Floor : nullptr, built, request.Top,
                       request.Extend);
    ShowBuiltCurve(request, built);
}

// Replaces the points of Curve, so the caller must hold the parameter lock.
void RDynamicsPlugin::ShowBuiltCurve(const RDynamicsCurveRequest& request, const REnvelope& built)
{
    REnvelope& shown = Curve;
    shown.DeletePoints();
    for (int32_t i = 0; i < built.GetPointCount(); ++i) {
        const REnvelopePoint& from = built.GetPoint(i);
        auto* point = new REnvelopePoint(from);
        // Undoes the squaring of the levels, 0.25 back to 0.5. The clamp keeps a value slightly
        // below zero from turning into NaN.
        point->X = std::sqrt(std::max(from.X, 0.0));
        point->Y = std::sqrt(std::max(from.Y, 0.0));
        shown.AddPoint(point);
    }
    // The value at 1 is read from the linked copy of the points: it must be this curve's.
    shown.RefreshLinkedPoints();
    const double m = request.DisplayMakeUp;
    if (m > 1e-8 && shown.GetPointCount() > 0) {
        // Read once before the loop, since the loop changes the points it comes from. The lower
        // bound keeps the division finite for a curve that is silent at full level.
        const double g = std::max(shown.GetValueAt(1.0), 1e-5);
        for (int32_t i = 0; i < shown.GetPointCount(); ++i)
            shown.GetPoint(i).Y *= m / g + (1.0 - m);
        // The linked copy still holds the heights from before the lift, so it is refreshed a
        // second time.
        shown.RefreshLinkedPoints();
    }
    // Does not set off another build: a stage request leaves CustomVersion at 0 and takes no
    // notice of this count.
    shown.BumpChangeCount();
}

// Reads the parameters again into `settings` and hands them, with a curve request, to the
// processor. `install` builds the curve on the spot and may be used only while no block runs;
// otherwise the request is compared and queued.
void RDynamicsPlugin::UpdateProcessor(double sampleRate, double lookAheadRate, bool install)
{
    RDynamicsSettings& s = settings;
    s.SetDefaults();
    s.OutputScale = 1.0;
    s.AutomaticMakeUp = 0.0;
    s.Invert = false;
    s.CurveDomain = 1;
    s.SecondCurve = true;

    double t = TempGain.GetAppliedValue();
    s.SampleRate = sampleRate;
    s.Amount = DryWet.GetAppliedValue();
    // Uses the full temp gain, so it must be computed before `t` is reduced below.
    s.InputGain = std::exp((InputGain.GetAppliedValue() + t) * kDecibel);
    if (IsOn(Processor1) && t > 0.0)
        t /= std::max(Ratio1.GetAppliedValue(), 1.0);
    s.OutputGain = std::exp((OutputGain.GetAppliedValue() - t) * kDecibel);
    s.AttackTime = Attack.GetAppliedValue();
    s.ReleaseTime = Release.GetAppliedValue();
    s.RMSLength = RMSLength.GetAppliedValue();
    s.PeakHoldLength = PeakHold.GetAppliedValue();
    s.AttackMode = AttackMode;
    s.ReleaseMode = ReleaseMode;
    s.TrueHold = TrueHold;
    // Stays in force when the module is idle or only the gate is on.
    s.DetectorThreshold = 0.3;

    // The curve itself is built by the hand-over (on the worker pool once blocks run); an idle
    // module asks for the straight line, which its display shows.
    RDynamicsCurveRequest request;
    // For the idle and the drawn case; StageCurveRequest replaces the whole request and sets both
    // fields itself.
    request.Top = 0.0;
    request.Extend = DoNotLimitAbove0dB;
    // With nothing active the request keeps a count of 0 and no floor, which CurveBuilt recognises
    // as the sign to show the straight line. Clearing the channels drops detector state that would
    // otherwise still be there when the module becomes active again.
    if (!IsOn(Gate) && !IsOn(Processor1) && !IsOn(Processor2) && !CustomShapeEnabled) {
        Processor.Disabled = true;
        for (int32_t i = 0; i < stateCount; ++i)
            Processor.ResetChannel(states[i]);
    } else {
        Processor.Disabled = false;
        if (CustomShapeEnabled) {
            request.Custom = true;
            // Without the change count, editing the drawn envelope would leave the request equal
            // to the installed one and the new shape would not be built.
            request.CustomVersion = Curve.GetChangeCount();
            s.DetectorThreshold = DrawnCurveThreshold();
        } else {
            request = StageCurveRequest(s);
        }
        s.CurveDomain = Mode.GetIndex();
        // Written to the processor below even when the side chain is off, so switching it off also
        // drops an earlier secondary input and gain.
        bool secondary = false;
        double sideGain = 1.0;
        if (Processor.SideChain.Enabled) {
            Processor.SideChain.LowerCorner = Minimal.GetAppliedValue();
            Processor.SideChain.UpperCorner = Maximal.GetAppliedValue();
            const double r = Resonance.GetAppliedValue();
            // The cube gives fine control at the low end: 0 gives 0.1, the default 0.5 gives 1.35
            // and 1 gives 10.1.
            Processor.SideChain.Resonance = 10.0 * r * r * r + 0.1;
            if (GetInputBusCount() >= 2) {
                secondary = UseSecondaryInput.GetState();
                sideGain = std::exp(SideChainGain.GetAppliedValue() * kDecibel);
            }
        }
        Processor.SecondaryInput = secondary;
        Processor.SideChain.Gain = sideGain;
    }
    // Copied after the branches, since the mode is read there. As part of the request, a new curve
    // domain leads to a new build.
    request.CurveDomain = s.CurveDomain;
    request.SecondCurve = true;

    const double link = LinkChannels.GetAppliedValue();
    // Taken before the new value is stored. Channels are synchronised only when full linking
    // starts or ends: going from 1 to 0.8 does it, going from 0.8 to 0.5 does not.
    const bool wasFull = std::fabs(Processor.LinkChannels - 1.0) < 1e-10;
    Processor.LinkChannels = link;
    if (wasFull != (std::fabs(link - 1.0) < 1e-10) && stateCount > 0)
        Processor.SyncLinkedChannels(stateCount, states.get());

    s.ReleaseTimeMode = ReleaseTimeMode.GetIndex();
    s.AutoReleaseSpeed = AutoSpeed.GetAppliedValue();
    // Seconds to whole samples: 0.01 s at 48000 Hz is 480.
    Processor.LookAheadDelay = static_cast<int32_t>(std::rint(lookAheadRate * LookAhead.GetAppliedValue()));

    // The curve step belongs between BeginConfigure and EndConfigure, and the channels are
    // initialised last, once the processor has all its settings.
    Processor.BeginConfigure(s);
    if (install)
        curveHandover.Install(Processor, s, request);
    else
    {
        // Must be set before Update, which decides by it whether a changed curve is built here or
        // on a worker.
        curveHandover.Offline = (processingFlags & kOffline) != 0;
        curveHandover.Update(Processor, s, request);
    }
    Processor.EndConfigure(s);
    for (int32_t i = 0; i < stateCount; ++i)
        Processor.InitChannel(states[i]);
}

// Uses the settings left by the last UpdateProcessor call. The offline flag is read again because
// the host may have switched modes since then.
bool RDynamicsPlugin::AdoptBuiltCurve()
{
    curveHandover.Offline = (processingFlags & kOffline) != 0;
    return curveHandover.Adopt(Processor, settings);
}

void RDynamicsPlugin::ProcessReset()
{
    UpdateProcessor(internalSampleRate, internalSampleRate);
    // The side-chain bus is in use only while the detector listens to it.
    if (GetInputBusCount() >= 2)
        SetProcessedInputBusCount(Processor.SecondaryInput ? 2 : 1);
    RequestEditorUpdate();
    // The look-ahead is the latency: the re-check and the host read it as published.
    PublishLatency();
}

void RDynamicsPlugin::Setup_Locked()
{
    RAudioPlugin::Setup_Locked();
    Processor.SetSampleRate(internalSampleRate);
    const int32_t channels = std::clamp(effectiveChannelCount, 0, kMaxChannels);
    // States are replaced only when the channel count changes. The count has to change together
    // with the array, since the loops over the states rely on it.
    if (channels != stateCount) {
        states.reset(channels > 0 ? new RDynamicsChannelState[static_cast<size_t>(channels)] : nullptr);
        stateCount = channels;
    }
    for (int32_t i = 0; i < stateCount; ++i) {
        // A reset the blocks run changes the windows and the look-ahead within the ranges.
        RDynamicsProcessor::ReserveChannel(states[i], internalSampleRate, RMSLength.GetValue().maximum,
                                           PeakHold.GetValue().maximum, LookAhead.GetValue().maximum);
        Processor.ResetChannel(states[i]);
        Processor.InitChannel(states[i]);
        EnsureBufferLength(states[i].EnvelopeBuffer, std::max(maxBlockSize, 1));
        EnsureBufferLength(states[i].GainBuffer, std::max(maxBlockSize, 1));
        // The side chain and the look-ahead's copy of the detector input, whenever they start.
        EnsureBufferLength(states[i].SideChainBuffer, std::max(maxBlockSize, 1));
    }
    // The level and gain buffers are what FeedDetectorMeters reads after each block, so the
    // processor is told to keep them.
    Processor.KeepEnvelope = true;
    Processor.KeepGain = true;
    UpdateProcessor(internalSampleRate, internalSampleRate, true);  // the curve built at once
    SetResetPending();
}

void RDynamicsPlugin::ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples)
{
    // Setup_Locked sizes the states, so the smaller of the two counts keeps the block within them.
    const int32_t channels = std::min(effectiveChannelCount, stateCount);
    if (samples <= 0 || channels <= 0 || !inputs) {
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, samples);
        return;
    }
    // The second bus's channel pointers follow the main bus's: with a stride of 2, entries 0 and 1
    // are the main input and 2 and 3 the side chain. If its first pointer is null, the detector
    // listens to the main input.
    float* const* side = GetInputBusCount() >= 2 ? inputs + std::max(channelStride, 1) : inputs;
    if (side[0] == nullptr)
        side = inputs;
    // The exchange happens between blocks, so a whole block runs on one curve.
    AdoptBuiltCurve();
    Processor.ProcessBlock(inputs, outputs, side, samples, channels, states.get(), false);

    // Comes after the processing, which fills the buffers and sets ChannelsUsed. No history graph
    // is passed, so that feed is skipped.
    FeedDetectorMeters(*this, states.get(), Processor.ChannelsUsed, channels, samples, FeedParentMeters,
                       FeedOwnMeters);
}

bool RDynamicsPlugin::IsStateSilent()
{
    return Processor.IsTailSilent(std::min(effectiveChannelCount, stateCount), states.get());
}

int32_t RDynamicsPlugin::Store(const RStorer& storer)
{
    const int32_t result = RAudioPlugin::Store(storer);
    StoreDynamicsSettings(storer);
    if (storer.IsLoading())
        SetResetPending();
    return result;
}

void RDynamicsPlugin::StoreDynamicsSettings(const RStorer& storer)
{
    using namespace RSettingsKeys;
    static const RAttributeKey kDoNotLimit = RAttributeKey::Literal("DoNotLimitAbove0dB");
    static const RAttributeKey kTrueHold = RAttributeKey::Literal("TrueHold");
    static const RAttributeKey kCustom = RAttributeKey::Literal("EnabledCustomShape");
    static const RAttributeKey kExpander1 = RAttributeKey::Literal("Expander1");
    static const RAttributeKey kExpander2 = RAttributeKey::Literal("Expander2");
    static const RAttributeKey kAttackMode = RAttributeKey::Literal("AttackMode");
    static const RAttributeKey kReleaseMode = RAttributeKey::Literal("ReleaseMode");
    RXmlElement* element = storer.element;

    // The shown curve follows the stages through builds on a worker; what is stored is the curve
    // of the settings being stored, so that loading and storing again gives the same state.
    if (storer.IsStoring() && !CustomShapeEnabled)
        ShowStageCurve();
    RXmlElement* graph = storer.IsStoring() ? element->GetOrAddSubItem("graph") : element->FindSubItem("graph");
    // On loading this runs before the custom-shape flag is read, so the points are taken whether
    // or not the shape turns out to be enabled.
    if (graph)
        Curve.Store(storer.With(graph), true);
    // A state without a curve, or with a curve of fewer than two points, loads the straight line.
    if (!graph || Curve.GetPointCount() <= 1)
        ResetCurve();
    StoreSwitch(storer, kDoNotLimit, DoNotLimitAbove0dB, false);
    StoreSwitch(storer, kTrueHold, TrueHold, false);
    // StoreViewRange works on a copy, and the next line writes it back so that a loaded range
    // reaches the members.
    RGraphViewRange view{MinX, MaxX, MinY, MaxY};
    StoreViewRange(view, storer, "Zoom");
    MinX = view.MinX, MaxX = view.MaxX, MinY = view.MinY, MaxY = view.MaxY;
    Processor.Store(storer, false);
    StoreSwitch(storer, kCustom, CustomShapeEnabled, false);
    StoreSwitch(storer, kExpander1, Expander1, false);
    StoreSwitch(storer, kExpander2, Expander2, false);
    StoreChoice(storer, kAttackMode, AttackMode, FollowerShapeKeywords(), 3, 3, 3);
    StoreChoice(storer, kReleaseMode, ReleaseMode, FollowerShapeKeywords(), 1, 3, 1);
    // Has to follow the two modes above: on loading, they decide which custom envelopes are looked
    // for. An empty "CustomShapes" element is kept, as the last argument is false.
    StoreCustomShapes(storer, Processor, AttackMode, ReleaseMode, false);
}

// ---- RDynamicsMBPlugin

RDynamicsMBPlugin::RDynamicsMBPlugin(const RPluginCreationContext* context)
    : RMultiBandPlugin(context, "Dynamics", "Dynamics", &RDynamicsPlugin::Create)
{
    // The context may be null, so it is tested before its name is read.
    if (context && context->pluginName == RString("RDynamicsMBLarge"))
        SetDisplayName(context->pluginName);
    SetBusCounts(2, 1);  // the catalogue row's main and side-chain inputs
    modulatorCount = 4;
    multiParameterCount = 64;
    MixOptions = kDryWetParameter | kInputGainParameter | kOutputGainParameter | kTempGainParameter;
}

RDynamicsMBPlugin::~RDynamicsMBPlugin() = default;

RAudioPlugin* RDynamicsMBPlugin::Create(const RPluginCreationContext& context)
{
    return new RDynamicsMBPlugin(&context);
}

// Works out how much of the temp gain is to be taken back, in line with the division by the ratio
// in UpdateProcessor. Bands with ratios 4 and 2 average 3, which gives 1/3.
void RDynamicsMBPlugin::PrepareModulation(int32_t samples)
{
    RAudioPluginMB::PrepareModulation(samples);
    double factor = 1.0;
    // The active count may be above the number of band objects, and GetBand is called only for
    // those that exist.
    const int32_t active = std::min(GetActiveBandCount(), GetBandInstanceCount());
    // A negative temp gain, or no active band, leaves the factor at 1, so it is reversed in full.
    if (TempGainParameter.GetAppliedValue() >= 0.0 && active > 0) {
        double sum = 0.0;
        int32_t counted = 0;
        for (int32_t b = 0; b < active; ++b) {
            // The cast relies on the constructor, which hands RDynamicsPlugin::Create to the base
            // as the maker of the bands.
            const auto* band = static_cast<const RDynamicsPlugin*>(GetBand(b));
            if (band->Processor1.GetState()) {
                sum += band->Ratio1.GetAppliedValue();
                ++counted;
            }
        }
        // Bands with Processor 1 off are left out of the average; if none is counted, the division
        // by zero is avoided and the factor stays 1. An average below 1 is raised to 1, so the
        // factor is never above 1.
        if (counted > 0)
            factor = 1.0 / std::max(sum / counted, 1.0);
    }
    TempGainReversal = factor;
}
