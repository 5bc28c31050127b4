/*
 * Puts the controls of a gate and a compressor around a level detector and gain computer.
 * CreateParameters builds the controls, and Setup sizes the channel records and installs a first
 * transfer curve. Configure turns the control values into a settings record and a curve request
 * through MakeSettings and passes them to the processor and the curve hand-over. AdoptCurve
 * installs a curve finished since then, while Process runs a block and feeds the graph and meters.
 * Setup has to run before Process and again when the channel count or sample rate changes, because
 * it creates the records the processing writes to.
 */
#include "modules/reverb/RReverbDynamicsStage.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#include "core/RFormatter.h"
#include "core/RHelpText.h"
#include "core/RValueFormatting.h"
#include "gui/plugin/RPresetManagerPluginGroupBase.h"
#include "core/RLock.h"
#include "modules/dynamics/RDynamicsCurve.h"
#include "modules/dynamics/RDynamicsModuleParts.h"
#include "plugin/RAudioPlugin.h"

namespace {

// Colour hint shared by the Dynamics, Globals, Gate and Compressor groups.
constexpr uint32_t kBrown = 0xff7f5d00u;
// 1 / sqrt(2); Configure hands it to the side-chain filter as its resonance.
constexpr double kBandPassQ = 0.7071067811865476;

// The position in this list is the value MakeSettings passes on as ReleaseTimeMode, so reordering
// the names changes what a choice does. CreateParameters gives the count 6 separately; the null
// end mark is not part of it.
constexpr const char* kReleaseModeNames[] = {"Manual",   "Automatic", "Automatic fast",
                                             "Linear 1", "Linear 2",  "Opto", nullptr};

constexpr const char* kPreHelp =
    "<name>Pre</name> switches between processing the input or reverbation signal. By default it is on, so "
    "that the dynamics section is processing the input signal allowing you to produce reveberation only to "
    "loud snare hits for example.";
constexpr const char* kSideChainHelp =
    "<name>Side-chain</name> button activates the side-chain input as a source for dynamics.";
constexpr const char* kDrySideChainHelp =
    "<name>Dry as side-chain</name> button makes the plugin send the dry signal to the side-chain. When "
    "<reference>Side-chain</reference> switch is enabled, the dynamics module is listening to whatever you send "
    "to the side-chain. When it is disabled however, the dynamics processes the same signal it is listening to. "
    "So either it is directly processing the dry input or the reverberation signal. Enabling this option makes "
    "the plugin always listen to the dry signal. While that makes no difference when <reference>Pre</reference> "
    "is enabled, when it is disabled, the dynamics will be processing the reverbation signal, but listening to "
    "the dry input. This can be useful to duck the reverberation while the input audio is loud enough, hence "
    "avoiding the 2 signals to collide and let the reverb fill the gaps in the actual performance.";
constexpr const char* kGainInHelp = "<name>Input gain</name> defines gain applied to the incoming signal.";
constexpr const char* kGainOutHelp =
    "<name>Output gain</name> defines gain applied to the signal leaving the dynamics section.";
constexpr const char* kBandPassMinHelp =
    "<name>Frequency min</name> defines the cut-off frequency for the detector's high pass filter - minimal "
    "frequency.";
constexpr const char* kBandPassMaxHelp =
    "<name>Frequency max</name> defines the cut-off frequency for the detector's low pass filter - maximal "
    "frequency.";
constexpr const char* kGateHelp = "<name>Gate panel</name> contains the controls of the gate processor.";
constexpr const char* kKneeHelp = "<name>Knee size</name> defines size of the knee.";
constexpr const char* kRangeHelp =
    "<name>Range</name> defines size of the interval above the threshold after which the original signal ratio "
    "is restored.";
constexpr const char* kCompressorHelp =
    "<name>Processor 2 panel</name> contains parameters of the secondary processor, which can behave like a "
    "compressor or expander.";

// A static text (a string literal), referred to without a copy.
RString Text(const char* text)
{
    // The characters have to outlive the returned string, so pass only literals or other static
    // text.
    return RString::Literal(text);
}

RString Help(const char* key)
{
    return GetHelpText(RString::Literal(key));
}

void SetFineAutomation(RParameter& parameter)
{
    // Adds one bit and leaves the parameter's other flags as they are.
    parameter.ParameterFlagsA |= RParameterFlags::kFineSteps;
}

}  // namespace

// ---- RDynamicsChannelArray

int32_t RDynamicsChannelArray::CapacityFor(int32_t n)
{
    // The 2 has to match the number of records `room` holds and the inline test in Reallocate;
    // otherwise records would be built past the inline storage.
    return InlineArrayCapacityFor(n, 2);
}

// Builds the new records before the old ones go when the target is a heap block, so a throwing
// constructor leaves the array as it was. With the inline room as target the old records may sit
// in the same bytes, so they go first and a throw leaves the array empty.
void RDynamicsChannelArray::Reallocate(int32_t newCapacity, int32_t newCount)
{
    RDynamicsChannelState* block = newCapacity <= 2
                                       ? Room()
                                       : static_cast<RDynamicsChannelState*>(::operator new(
                                             sizeof(RDynamicsChannelState) * static_cast<size_t>(newCapacity)));
    if (block == Room())
    {
        // The inline room is in use by the old records: release them first.
        Release();
    }
    // Counts the finished records, so that the handler destroys exactly those and not the one
    // whose constructor threw.
    int32_t built = 0;
    try
    {
        for (; built < newCount; ++built)
            new (block + built) RDynamicsChannelState();
    }
    catch (...)
    {
        for (int32_t i = built - 1; i >= 0; --i)
            block[i].~RDynamicsChannelState();
        // Only a heap block was allocated here; the inline room is part of the object and must not
        // be deleted.
        if (block != Room())
            ::operator delete(block);
        throw;
    }
    // In the inline case Release has already run above. Here it destroys the old records and frees
    // their block, and it also resets the three fields, which is why they are assigned afterwards.
    if (block != Room())
        Release();
    records = block;
    capacity = newCapacity;
    count = newCount;
}

void RDynamicsChannelArray::SetCount(int32_t n)
{
    if (n <= 0)
    {
        Release();
        return;
    }
    const int32_t wanted = CapacityFor(n);
    // Growing keeps the storage while it is large enough; shrinking or keeping the count wants the
    // exact capacity. With 5 records in a block of 8, SetCount(6) builds one more in place, while
    // SetCount(3) wants 4 and reallocates, which replaces the three survivors by fresh records.
    const bool reallocate = n > count ? capacity < n : capacity != wanted;
    if (reallocate)
    {
        Reallocate(wanted, n);
        return;
    }
    // Shrinking within the same capacity destroys the surplus from the end; the remaining records
    // keep their state.
    for (int32_t i = count - 1; i >= n; --i)
        records[i].~RDynamicsChannelState();
    for (int32_t i = count; i < n; ++i)
    {
        new (records + i) RDynamicsChannelState();
        // Raised after each construction, so that if a later constructor throws, Release still
        // destroys the records already built.
        count = i + 1;
    }
    count = n;
}

void RDynamicsChannelArray::Release() noexcept
{
    // With no records the loop does not run and the pointer is null, so calling this twice or on a
    // fresh array does nothing harmful. The fields end as in a new object, ready for another
    // SetCount.
    for (int32_t i = count - 1; i >= 0; --i)
        records[i].~RDynamicsChannelState();
    if (records && records != Room())
        ::operator delete(records);
    records = nullptr;
    capacity = 0;
    count = 0;
}

// ---- RReverbDynamicsStage

RReverbDynamicsStage::RReverbDynamicsStage()
{
    // The same limits that CreateParameters passes later; set here, they hold before a panel
    // exists.
    GainIn.GetValue().SetRange(-24.0, 24.0);
    GainOut.GetValue().SetRange(-24.0, 24.0);
    BandPassMin.GetValue().SetRange(20.0, 20000.0);
    BandPassMax.GetValue().SetRange(20.0, 20000.0);
    // These pointers lead into this object itself, so it must stay at its address; the deleted
    // copy operations help to keep that rule.
    LevelMarker.DetectorValue = &DetectorLevel;
    CurveHandover.Source = &curveSource;
}

RString RReverbDynamicsStage::FormatDynamicsPoint(double x, double y)
{
    // The graph's axes carry square roots of linear levels, so squaring restores the level: x =
    // 0.5 stands for 0.25.
    RFormatter formatter(RString::Literal("In : {0}\nOut : {1}"));
    formatter.AddString(FormatDecibels(x * x));
    formatter.AddString(FormatDecibels(y * y));
    return formatter.GetText();
}

// Registers the controls in the order the panel rows have, with groups ahead of the controls that
// belong to them. The maxima of RMSLength, PeakHold and LookAhead matter beyond the panel: Setup
// reserves each channel's memory from them, so raising one raises the memory use.
void RReverbDynamicsStage::CreateParameters(RAudioPlugin* plugin)
{
    // OnLookAheadChanged reaches the plug-in through this pointer, so it is set before the event
    // is connected further down.
    owner = plugin;
    // Set once, here, before an editor can reach the graph: the view reads the pointer whenever
    // it locks, and a set-up may run on a worker while the editor is open.
    TimeGraph.Lock = plugin ? &plugin->GetProcessingLock() : nullptr;
    LevelMarker.Owner = plugin;
    Processor.InitSideChain(plugin);

    Section.Setup(plugin, Text("Dynamics"), Text("~"), RString());
    // Clears only the visible bit. The cast brings the inverted mask back to the eight bits of the
    // flag field.
    Section.ParameterFlagsE &= static_cast<uint8_t>(~RParameterFlags::kVisible);

    Dynamics.SetupWithSwitch(plugin, Text("Dynamics"), Text("Dynamics"), Help("Reverb_Dynamics"), false, false);
    Dynamics.colorHint = kBrown;
    // Attaching hands the manager to the group, which owns it from then on.
    new RPresetManagerPluginGroupBase(&Dynamics, Text("RBriskReverbDynamics"), Text("39"));

    Globals.Setup(plugin, Text("Globals"), Text("Globals"), RString(), false);
    Globals.colorHint = kBrown;

    Pre.Setup(plugin, Text("Pre"), Text("DPre"), Text(kPreHelp), true, 1, false);
    SideChain.Setup(plugin, Text("Side-chain"), Text("DSideChain"), Text(kSideChainHelp), false, 1, false);
    DrySideChain.Setup(plugin, Text("Dry as side-chain"), Text("DDrySideChain"), Text(kDrySideChainHelp), false,
                       1, false);

    SetupRealParameter(Depth, plugin, "Dry/Wet", "DDepth", Help("D_DryWet"), 0.0, 1.0, 1.0);
    SetFineAutomation(Depth);
    SetupRealParameter(RMSLength, plugin, "RMS length", "DRMSLength", Help("D_RMSLength"), 0.0, 1.0, 0.001);
    SetupRealParameter(GainIn, plugin, "Input gain", "DGainIn", Text(kGainInHelp), -24.0, 24.0, 0.0);
    GainIn.SetShortName(Text("Input"));
    // Half way is where 0 dB lies between -24 and 24: (0 + 24) / 48 = 0.5. GainOut has the same
    // range and the same value.
    GainIn.GetValue().referenceFraction = 0.5;
    SetFineAutomation(GainIn);
    SetupRealParameter(GainOut, plugin, "Output gain", "DGainOut", Text(kGainOutHelp), -24.0, 24.0, 0.0);
    GainOut.SetShortName(Text("Output"));
    GainOut.GetValue().referenceFraction = 0.5;
    SetFineAutomation(GainOut);
    SetupRealParameter(Attack, plugin, "Attack", "DAttack", Help("D_Attack"), 0.0, 10.0, 0.01);
    SetupRealParameter(Release, plugin, "Release", "DRelease", Help("D_Release"), 0.0, 10.0, 0.1);
    ReleaseMode.GetValue().SetChoices(kReleaseModeNames, 6);
    ReleaseMode.Setup(plugin, Text("Release mode"), Text("DReleaseMode"), Help("D_ReleaseMode"), 0);
    SetupRealParameter(PeakHold, plugin, "Peak hold", "DPeakHold", Help("D_PeakHold"), 0.0, 1.0, 0.0);
    SetupRealParameter(LookAhead, plugin, "Look-ahead", "DLookAhead", Help("D_LookAhead"), 0.0, 1.0, 0.0);
    // A new look-ahead changes the latency: the core re-checks it a quarter second later.
    LookAhead.ValueChangedEvent.Connect(this, &RReverbDynamicsStage::OnLookAheadChanged);
    SetupRealParameter(BandPassMin, plugin, "Frequency min", "DBandPassMin", Text(kBandPassMinHelp), 20.0, 20000.0, 20.0);
    SetupRealParameter(BandPassMax, plugin, "Frequency max", "DBandPassMax", Text(kBandPassMaxHelp), 20.0, 20000.0,
              20000.0);

    Gate.SetupWithSwitch(plugin, Text("Gate"), Text("DGate"), Text(kGateHelp), true, true);
    Gate.colorHint = kBrown;
    SetupRealParameter(GateThreshold, plugin, "Threshold", "DGateThreshold", Help("D_GateThreshold"), 0.01, 1.0, 0.4);
    SetupRealParameter(GateRatio, plugin, "Ratio", "DGateRatio", Help("D_GateRatio"), 1.0, 20.0, 8.0);
    SetupRealParameter(GateKnee, plugin, "Knee size", "DGateKnee", Text(kKneeHelp), 0.0, 1.0, 0.5);
    SetupRealParameter(GateRange, plugin, "Range", "DGateRange", Text(kRangeHelp), 1.0, 96.0, 96.0);

    Compressor.SetupWithSwitch(plugin, Text("Compressor"), Text("DCompressor"), Text(kCompressorHelp), true,
                               false);
    Compressor.colorHint = kBrown;
    SetupRealParameter(CompThreshold, plugin, "Threshold", "DCompThreshold", Help("D_Threshold"), 0.01, 1.0, 0.5);
    SetupRealParameter(ComprRatio, plugin, "Ratio", "DComprRatio", Help("D_Ratio"), 1.0, 20.0, 2.0);
    SetupRealParameter(CompKnee, plugin, "Knee size", "DCompKnee", Text(kKneeHelp), 0.0, 1.0, 0.5);
    SetupRealParameter(CompRange, plugin, "Range", "DCompRange", Text(kRangeHelp), 1.0, 96.0, 96.0);

    // The eight controls have different classes, so the casts give the list one common pointer
    // type.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&GateThreshold), static_cast<RRealParameter*>(&GateRatio),
                              static_cast<RRealParameter*>(&GateKnee), static_cast<RRealParameter*>(&GateRange),
                              static_cast<RRealParameter*>(&CompThreshold), static_cast<RRealParameter*>(&ComprRatio),
                              static_cast<RRealParameter*>(&CompKnee), static_cast<RRealParameter*>(&CompRange)})
        SetFineAutomation(*p);
}

void RReverbDynamicsStage::OnLookAheadChanged(const RParameterEvent&)
{
    // A value can change before CreateParameters has set the plug-in; there is nobody to tell
    // then.
    if (!owner)
        return;
    RAudioPlugin::RLatencyRecheckPayload payload;
    payload.delayed = true;
    owner->LatencyRecheckEvent.ExecuteImmediately(payload);
}

// Prepares records, meter buffers and graph for a channel count and sample rate. The order
// matters: records first, then the pointers to them, then the reservation and reset of each
// record, and the curve last, once the processor knows its sample rate.
void RReverbDynamicsStage::Setup(int32_t channels, double sampleRate, int32_t maxBlock)
{
    // A negative channel count is treated as none.
    const int32_t n = channels > 0 ? channels : 0;
    // Gives the pointer array the same capacity rule as the records: grow only when too small,
    // otherwise fit exactly.
    const int32_t wanted = RDynamicsChannelArray::CapacityFor(n);
    if (n == 0)
        ChannelPointers.Resize(0);
    else if (n > ChannelPointers.GetCount() ? ChannelPointers.GetCapacity() < n
                                            : ChannelPointers.GetCapacity() != wanted)
        ChannelPointers.Resize(wanted);
    ChannelPointers.SetCount(n);
    ChannelStates.SetCount(n);
    // Refreshed after SetCount, because a reallocation puts the records at new addresses and the
    // old pointers would dangle.
    for (int32_t i = 0; i < n; ++i)
        ChannelPointers[i] = &ChannelStates[i];
    Processor.SetSampleRate(sampleRate);
    // The meters read the detector's per-sample levels and gains.
    Processor.KeepEnvelope = true;
    Processor.KeepGain = true;
    for (int32_t i = 0; i < n; ++i)
    {
        // A configuration the blocks run changes the windows and the look-ahead within the ranges.
        RDynamicsProcessor::ReserveChannel(ChannelStates[i], sampleRate, RMSLength.GetValue().maximum,
                                           PeakHold.GetValue().maximum, LookAhead.GetValue().maximum);
        Processor.ResetChannel(ChannelStates[i]);
        // Without a block size the buffers are not sized here; the reservation and the reset above
        // have still taken place.
        if (maxBlock > 0)
        {
            EnsureBufferLength(ChannelStates[i].EnvelopeBuffer, maxBlock);
            EnsureBufferLength(ChannelStates[i].GainBuffer, maxBlock);
            // The side-chain filter's copy of the detector input, whenever its corners start it.
            EnsureBufferLength(ChannelStates[i].SideChainBuffer, maxBlock);
        }
    }
    TimeGraph.SetChannels(n, sampleRate);
    TimeGraph.Reset();
    // The curve of the present values, built here; the configuration the next reset makes
    // installs the rest.
    RDynamicsCurveRequest request = MakeSettings(sampleRate);
    // MakeSettings has filled Settings by now. The curve is installed between the begin and end
    // calls, so the configuration is complete when Setup returns and a block can run without
    // waiting for a build.
    Processor.BeginConfigure(Settings);
    CurveHandover.Install(Processor, Settings, request);
    Processor.EndConfigure(Settings);
}

void RReverbDynamicsStage::FeedCurve(int32_t curve, const float* const* buffers, int32_t count, int32_t channels)
{
    // Null buffers, such as an absent side-chain, and curves that are not active are skipped. The
    // channel count is cut to what the graph was set up for, so no feed goes past it.
    if (buffers && TimeGraph.IsCurveMeterActive(curve))
        TimeGraph.Feeds[curve]->Feed(buffers, count, std::min(channels, TimeGraph.ChannelCount));
}

void RReverbDynamicsStage::Process(RAudioPlugin& plugin, float* const* signal, float* const* sideChain,
                                   const float* const* detector, float* const* out, int32_t count, int32_t channels,
                                   bool feedParent, bool feedOwn)
{
    RLock& lock = plugin.GetProcessingLock();
    // IsFeeding is tested first, so the lock is not even tried while the graph takes no data. The
    // input has to be fed before ProcessBlock: `out` may be the same buffers as `signal`, and
    // afterwards the input would be overwritten.
    if (TimeGraph.IsFeeding() && lock.Lock(false))
    {
        FeedCurve(RReverbMeterGraph::kInput, signal, count, channels);
        FeedCurve(RReverbMeterGraph::kSideChain, sideChain, count, channels);
        lock.Unlock();
    }
    Processor.ProcessBlock(signal, out, detector, count, channels, ChannelStates.Data(), false);
    // The level marker reads this value from another place, so it goes out through an atomic; with
    // no channel records the last value stays.
    if (ChannelStates.GetCount() > 0)
        DetectorLevel.store(ChannelStates[0].Envelope, std::memory_order_release);
    // A second, separate try, so that the lock is not held while the block is processed.
    if (TimeGraph.IsFeeding() && lock.Lock(false))
    {
        FeedCurve(RReverbMeterGraph::kOutput, out, count, channels);
        // Channel c shows the detector state of processor channel c modulo the channels in use.
        const int32_t used = std::max(Processor.ChannelsUsed, 1);
        const float* levels[RAudioPlugin::kMaxChannels];
        const float* gains[RAudioPlugin::kMaxChannels];
        // The two pointer arrays have a fixed size, so more channels than that are not shown.
        const int32_t n = std::min(channels, RAudioPlugin::kMaxChannels);
        for (int32_t c = 0; c < n; ++c)
        {
            levels[c] = ChannelStates[c % used].EnvelopeBuffer.Data();
            gains[c] = ChannelStates[c % used].GainBuffer.Data();
        }
        FeedCurve(RReverbMeterGraph::kDetector, levels, count, n);
        FeedCurve(RReverbMeterGraph::kGain, gains, count, n);
        lock.Unlock();
    }
    // Runs outside the lock and whether or not the graph was fed.
    RDynamicsModuleParts::FeedDetectorMeters(plugin, ChannelStates.Data(), Processor.ChannelsUsed, channels, count,
                                             feedParent, feedOwn);
}

// Copies a finished curve for the display and takes the square root of both coordinates, so a
// point at level 0.25 is drawn at 0.5. The coordinates must not be negative. It runs on the thread
// that built the curve and must not touch more of the stage than GraphCurve.
void RReverbDynamicsStage::RCurveSource::CurveBuilt(const RDynamicsCurveRequest&, const REnvelope& curve)
{
    REnvelope& graph = stage.GraphCurve;
    // The graph's own change count is kept across the copy and then raised by one, so a reader
    // comparing counts sees a change whatever count the incoming curve carried.
    const int32_t changes = graph.GetChangeCount();
    graph.CopyFrom(curve);
    for (int32_t i = 0; i < graph.GetPointCount(); ++i)
    {
        REnvelopePoint& point = graph.GetPoint(i);
        point.X = std::sqrt(point.X);
        point.Y = std::sqrt(point.Y);
    }
    graph.SetChangeCount(changes);
    graph.BumpChangeCount();
}

// Fills the Settings member and returns the matching curve request, with the gate's point ahead of
// the compressor's; a part that is switched off adds no point. Setup and Configure both go through
// here, so the two agree on how a control value is converted.
RDynamicsCurveRequest RReverbDynamicsStage::MakeSettings(double sampleRate)
{
    RDynamicsSettings& s = Settings;
    s.SetDefaults();
    s.Amount = 1.0;
    s.InputGain = 1.0;
    s.OutputGain = 1.0;
    s.OutputScale = 1.0;
    s.AutomaticMakeUp = 0.0;
    s.Invert = false;
    s.SampleRate = sampleRate;
    s.AttackTime = Attack.GetParameterValue();
    s.ReleaseTime = Release.GetParameterValue();
    // Stays in force when no shape has a level of at most 1, for instance with gate and compressor
    // both off.
    s.DetectorThreshold = 0.3;
    s.RMSLength = RMSLength.GetParameterValue();
    s.PeakHoldLength = PeakHold.GetParameterValue();
    s.ReleaseTimeMode = ReleaseMode.GetIndex();
    s.Amount = Depth.GetParameterValue();
    // Decibels to a linear factor, the constant being ln 10 / 20: 6 dB gives exp(0.691), about
    // 1.995, and 0 dB gives 1.
    s.InputGain = std::exp(GainIn.GetParameterValue() * 0.11512925464970228);
    s.OutputGain = std::exp(GainOut.GetParameterValue() * 0.11512925464970228);
    s.TrueHold = true;
    s.CurveDomain = 1;

    // Thresholds are square roots of linear levels; the curve builder takes the levels.
    RDynamicsCurveRequest request;
    // The top of the ratio range stands for an infinite ratio: 20 becomes 1.7e308, while 19.9
    // passes unchanged. The small tolerance absorbs rounding in the control value. The 20 has to
    // follow the maximum given in CreateParameters.
    const auto ratioOf = [](double r) { return std::fabs(r - 20.0) < 1e-10 ? 1.7e308 : r; };
    if (Gate.GetState())
    {
        RDynamicsShapePoint& p = request.Points[request.Count++];
        const double t = GateThreshold.GetParameterValue();
        // A control value of 0.4 gives the level 0.16.
        p.Level = t * t;
        p.Ratio = ratioOf(GateRatio.GetParameterValue());
        const double knee = GateKnee.GetParameterValue();
        // The gate's knee is squared, 0.5 becoming 0.25, while the compressor's below goes in as
        // it is.
        p.Knee = knee * knee;
        p.Range = GateRange.GetParameterValue();
        p.Compressor = false;
    }
    if (Compressor.GetState())
    {
        RDynamicsShapePoint& p = request.Points[request.Count++];
        const double t = CompThreshold.GetParameterValue();
        p.Level = t * t;
        p.Ratio = ratioOf(ComprRatio.GetParameterValue());
        // A threshold at full level, 1, gets no knee.
        p.Knee = std::fabs(p.Level - 1.0) < 1e-10 ? 0.0 : CompKnee.GetParameterValue();
        p.Range = CompRange.GetParameterValue();
        p.Compressor = true;
    }
    request.Top = 0.0;
    request.Extend = true;
    // Taken from the settings, so that the curve is built for the domain the processor is told to
    // use.
    request.CurveDomain = s.CurveDomain;
    request.SecondCurve = false;
    // The detector's threshold is the lowest shape level (as the curve builder finds it).
    double lowest = 1.7e308;
    // With a gate at 0.16 and a compressor at 0.25 the detector gets 0.16. With no shape the start
    // value is left, fails the test below and the default remains.
    for (int32_t i = 0; i < request.Count; ++i)
        lowest = std::min(lowest, request.Points[i].Level);
    if (lowest <= 1.0)
        s.DetectorThreshold = lowest;
    return request;
}

void RReverbDynamicsStage::Configure(double sampleRate, bool offline)
{
    // The layers and Active are updated ahead of the early return, so they follow their switches
    // even while the section is off.
    ValueLayers[0].SetEnabled(Gate.GetState());
    ValueLayers[1].SetEnabled(Compressor.GetState());
    Active = Dynamics.GetState();
    if (!Active)
        return;  // the processor keeps its previous configuration

    const RDynamicsCurveRequest request = MakeSettings(sampleRate);
    RDynamicsSettings& s = Settings;
    Processor.Disabled = false;
    ShapePointCount = request.Count;

    RSideChainFilter& band = Processor.SideChain;
    band.Enabled = true;
    band.LowerCorner = BandPassMin.GetParameterValue();
    band.UpperCorner = BandPassMax.GetParameterValue();
    band.Resonance = kBandPassQ;
    // Either switch makes the detector listen to the separate input; which signal arrives there is
    // up to the caller's `detector` argument in Process.
    Processor.SecondaryInput = SideChain.GetState() || DrySideChain.GetState();
    // Seconds to whole samples: 0.005 s at 48000 Hz gives 240. Setup reserved the line for the
    // longest look-ahead at its sample rate, so this must be called with the same rate.
    Processor.LookAheadDelay = static_cast<int32_t>(std::rint(sampleRate * LookAhead.GetParameterValue()));

    // The detector and gains at once; a new curve shape is built off this thread (offline here)
    // and installed by AdoptCurve.
    Processor.BeginConfigure(s);
    // Set before Update, which has to know whether to build on this thread.
    CurveHandover.Offline = offline;
    CurveHandover.Update(Processor, s, request);
    Processor.EndConfigure(s);
    // Done after EndConfigure, so the channels are initialised from finished settings.
    for (int32_t i = 0; i < ChannelStates.GetCount(); ++i)
        Processor.InitChannel(ChannelStates[i]);
    AdoptCurve(offline);
}

// Loops until the installed curve belongs to the last request. It blocks and may spin, so it must
// not be called from the audio thread.
void RReverbDynamicsStage::WaitForCurve()
{
    // A build that found the pool's lock busy is queued by the next Adopt.
    while (!CurveHandover.IsCurrent())
    {
        CurveHandover.WaitForBuild();
        // If nothing could be installed yet, the thread gives way so that the worker can get on.
        if (!CurveHandover.Adopt(Processor, Settings))
            std::this_thread::yield();
    }
}

void RReverbDynamicsStage::AdoptCurve(bool offline)
{
    // Refreshed here too, because a host may switch between real time and rendering without a new
    // configuration.
    CurveHandover.Offline = offline;
    CurveHandover.Adopt(Processor, Settings);
}
