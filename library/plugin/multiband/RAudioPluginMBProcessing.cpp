// The multiband plug-in's block: mix ramps, the band split of each band, the band instances with
// their dry/wet mix, the band sum, output gain and the master stage. Audio thread, under the
// processing lock; every working buffer comes from one scratch block, the pointer arrays live on
// the stack, and nothing allocates once the crossover and the delay lines are built.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RExceptionGuard.h"
#include "core/RScratchBuffer.h"
#include "dsp/multiband/RBandSplit.h"
#include "dsp/primitives/RPrimitives.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

constexpr double kDecibelToGainExponent = 0.11512925464970228;  // ln(10) / 20
// The pointer arrays on the stack: channel slots (stride x buses) a block may address.
constexpr int32_t kMaxPointerSlots = 4 * RAudioPlugin::kMaxChannels;

// A real parameter read for one block: from its value at the previous block to its current
// value when it moved by 1e-10 or more (the previous value then moves on), else constant.
struct RBlockRamp
{
    // Both ends hold the current value when the parameter did not move, so callers can use start
    // and end without testing the flag.
    double start = 0.0;
    double end = 0.0;
    bool moving = false;
};

// Reading has a side effect: a moved parameter's stored start advances to the current value. A
// second read in the same block would therefore see no movement and lose the ramp, so each
// parameter is read once per block and the result shared by all channels.
RBlockRamp ReadBlockRamp(RRealParameter& parameter)
{
    const double current = parameter.GetAppliedValue();
    const double previous = parameter.GetRampStart();
    // Smaller differences leave the stored start alone, so a slow drift adds up until it passes
    // the threshold instead of being lost.
    if (std::fabs(current - previous) >= 1e-10)
    {
        parameter.MoveRampStart(current);
        return {previous, current, true};
    }
    return {current, current, false};
}

double DecibelFactor(double decibels)
{
    // Equals 10^(dB / 20): 6 dB gives exp(0.6908), about 1.995, and 0 dB gives exactly 1.
    return std::exp(decibels * kDecibelToGainExponent);
}

void Copy(float* dst, const float* src, int32_t samples)
{
    // Several callers pass the same buffer as source and target, which costs nothing here; memmove
    // also allows partial overlap.
    if (dst != src)
        std::memmove(dst, src, static_cast<size_t>(samples) * sizeof(float));
}

void Zero(float* dst, int32_t samples)
{
    std::memset(dst, 0, static_cast<size_t>(samples) * sizeof(float));
}

// The dry/wet mix of one band channel: out = dry (1 - w) + out w, or with the second amount
// out = out w + dry d; ramps when either amount moves, constant weights (or nothing) otherwise.
void MixBandChannel(float* out, const float* dry, int32_t samples, const RBandContext& context, bool withDry2)
{
    const float ws = context.wetStart;
    const float wd = context.wetStep;
    if (!withDry2)
    {
        // The dry weight starts at 1 - ws and falls by the step the wet weight rises, so the two
        // add up to 1 at each sample. With ws = 0.25 and wd = 0.01, sample 10 uses 0.65 dry and
        // 0.35 wet.
        if (std::fabs(wd) >= 1e-10f)
            VectorWeightedSumRamps(out, dry, out, samples, 1.0 - ws, -wd, ws, wd);
        else if (std::fabs(ws - 1.0f) >= 1e-10f)
            VectorMixInPlace(out, dry, samples, ws, 1.0f - ws);
        return;
    }
    const float ds = context.dryStart;
    const float dd = context.dryStep;
    // One moving amount is enough to take the ramp path; the other then runs with a step of zero
    // or nearly so.
    if (std::fabs(wd) >= 1e-10f || std::fabs(dd) >= 1e-10f)
    {
        VectorWeightedSumRamps(out, out, dry, samples, ws, wd, ds, dd);
        return;
    }
    // The output is scaled before the dry signal is added. In the other order the wet weight would
    // scale the dry part too.
    if (std::fabs(ws - 1.0f) >= 1e-10f)
        VectorMultiplyAdd(out, out, samples, ws, 0.0f);
    if (std::fabs(ds) >= 1e-10f)
        VectorMultiplyAccumulate(out, dry, samples, ds);
}

// The scratch block of one block, given back when the block ends (also by exception).
struct RBlockScratch
{
    RScratchBuffer* block = nullptr;
    ~RBlockScratch() { ReleaseScratchBuffer(block); }
};

}  // namespace

bool RAudioPluginMB::IsAnalyzerWanted() const
{
    // The band editor counts itself among the analyzer's displays while it is open.
    return ProcessUpdateIfGUI() || Analyzer.EnableWhenHidden || Analyzer.AttachedDisplays > 0;
}

void RAudioPluginMB::ProcessUpdate()
{
    if (!ProcessUpdateIfGUI())
        return;
    RunGuarded("RAudioPluginMB::ProcessUpdate", [&] { RAudioPlugin::ProcessUpdate(); });
}

// Counts the floats ProcessBasicPlugin takes from the scratch block, and must be kept in step with
// it. With n = 512, two channels, one bus each way, two bands, inputs present and no level curve
// it gives 512 * 2 * 3 + 512 * 2 = 4096. The first cast keeps the products in 64 bits.
int64_t RAudioPluginMB::BlockScratchFloats(int32_t n, bool withInputs, bool split, bool level) const
{
    const int32_t c = effectiveChannelCount;
    const int32_t inputBuses = std::max(GetInputBusCount(), 1);
    const int32_t outputBuses = GetOutputBusCount();
    return static_cast<int64_t>(n) * c *
               (outputBuses + inputBuses + (split ? outputBuses : 0) + (withInputs ? 0 : inputBuses)) +
           static_cast<int64_t>(n) * ((split && level ? 1 : 0) + 2);
}

// Runs one block: refresh the crossover, read the mix ramps once, lay out the buffers, then for
// each band ProcessBands prepares the input and RunBand processes and sums it. Output gain and the
// master follow. The body runs guarded, and if it does not complete, the core's version of this
// method writes the outputs instead.
void RAudioPluginMB::ProcessBasicPlugin(float** inputs, float** outputs, int32_t n)
{
    const bool done = RunGuarded("RAudioPluginMB::ProcessBasicPlugin", [&] {
        const int32_t stride = std::max(channelStride, 1);
        const int32_t c = effectiveChannelCount;
        const int32_t inputBuses = std::max(GetInputBusCount(), 1);
        const int32_t outputBuses = GetOutputBusCount();
        // Pointer slots needed by the wider side, as both sides are addressed with the same
        // stride.
        const int32_t slots = stride * std::max(inputBuses, outputBuses);
        // The pointer arrays below have a fixed size, so a layout that does not fit is refused
        // before anything is written. The exception ends in the core's fallback at the end of the
        // method.
        if (n <= 0 || slots > kMaxPointerSlots || Bands.empty())
            throw RException("The multiband block cannot be laid out.");

        // Must come before the bands run, since their feeds are combined into these curves.
        ResetMeterCurves(n);
        // The rebuild comes before the built type is read below, so that the buffer layout and the
        // split follow the same crossover.
        if (CrossoverDirty.load())
            ReInitializeCrossover(false, true);
        // Decided once, so that input and output are either both fed to the analyzer or both left
        // out, even if the editor opens in mid-block.
        const bool analyzed = IsAnalyzerWanted();
        // Without a side-chain bus the main input is handed over in its place.
        if (analyzed && inputs)
            Analyzer.FeedInput(inputs, GetInputBusCount() >= 2 ? inputs + stride : inputs, n, c);

        // Mix ramps.
        RBandContext context;
        // Both ends start from the fixed scale, and the output and temporary gains multiply onto
        // them.
        double outputStart = OutputGainScale;
        double outputEnd = OutputGainScale;
        if (MixOptions & kInputGainParameter)
        {
            const RBlockRamp x = ReadBlockRamp(InputGainParameter);
            context.inputGainStart = DecibelFactor(x.start);
            context.inputGainEnd = DecibelFactor(x.end);
        }
        if (MixOptions & kOutputGainParameter)
        {
            const RBlockRamp y = ReadBlockRamp(OutputGainParameter);
            outputStart *= DecibelFactor(y.start);
            outputEnd *= DecibelFactor(y.end);
        }
        if (MixOptions & kTempGainParameter)
        {
            const RBlockRamp t = ReadBlockRamp(TempGainParameter);
            context.inputGainStart *= DecibelFactor(t.start);
            context.inputGainEnd *= DecibelFactor(t.end);
            // The sign is reversed against the input side. A temporary gain of 6 dB with a
            // reversal of 1 gives 1.995 going in and 0.501 coming out, a product of 1.
            outputStart *= DecibelFactor(-TempGainReversal * t.start);
            outputEnd *= DecibelFactor(-TempGainReversal * t.end);
        }
        if (MixOptions & kDryWetParameter)
        {
            // The forced settings replace the parameter altogether. This branch does not read it,
            // so its stored ramp start is not moved here.
            if (DryWet100 || DryWet0)
            {
                context.wetStart = context.wetEnd = DryWet100 ? 1.0f : 0.0f;
            }
            else
            {
                const RBlockRamp w = ReadBlockRamp(DryWetParameter);
                // The change is spread evenly over the block: from 0.2 to 0.7 in 100 samples is
                // 0.005 per sample.
                context.wetStep = static_cast<float>((w.end - w.start) / n);
                context.wetStart = static_cast<float>(w.start);
                // Worked out from the rounded float start and step, so it matches where the ramp
                // arrives rather than the exact parameter value.
                context.wetEnd = context.wetStart + static_cast<float>(n) * context.wetStep;
                context.wetMoving = w.moving;
            }
        }
        if (MixOptions & kDryWet2Parameter)
        {
            if (DryWet2100 || DryWet20)
            {
                context.dryStart = DryWet2100 ? 1.0f : 0.0f;
            }
            else
            {
                const RBlockRamp d = ReadBlockRamp(DryWet2Parameter);
                context.dryStep = static_cast<float>((d.end - d.start) / n);
                context.dryStart = static_cast<float>(d.start);
                context.dryMoving = d.moving;
            }
        }

        // Working buffers: band sum (cleared), band inputs, band outputs (two or more bands), the
        // inputs' stand-in when the block has none, the level curve, and the delayed dry signal.
        const int32_t bands = std::clamp(BandCount, 1, static_cast<int32_t>(Bands.size()));
        const int32_t type = BuiltCrossoverType;
        const bool level = bands >= 2 && type == kCrossoverTypeLevel;
        RBlockScratch scratch;
        // The count is in floats and the buffer is asked for in bytes.
        scratch.block = BlockScratch.Acquire(BlockScratchFloats(n, inputs != nullptr, bands >= 2, level) *
                                             static_cast<int64_t>(sizeof(float)));
        float* next = scratch.block->As<float>();
        // Hands out consecutive stretches of n floats. A buffer added below needs its n floats
        // added to BlockScratchFloats as well.
        auto take = [&next, n] {
            float* buffer = next;
            next += n;
            return buffer;
        };
        // Slots that get no buffer stay null, and the later loops test for null to pass over them.
        float* bandSum[kMaxPointerSlots] = {};
        float* bandInputs[kMaxPointerSlots] = {};
        float* bandOutputs[kMaxPointerSlots] = {};
        float* silentInputs[kMaxPointerSlots] = {};
        // Bus b, channel ch sits at b * stride + ch: with a stride of 8, channel 1 of bus 1 is
        // slot 9. The sum is cleared because the bands add into it.
        for (int32_t b = 0; b < outputBuses; ++b)
            for (int32_t ch = 0; ch < c; ++ch)
                Zero(bandSum[b * stride + ch] = take(), n);
        for (int32_t b = 0; b < inputBuses; ++b)
            for (int32_t ch = 0; ch < c; ++ch)
                bandInputs[b * stride + ch] = take();
        float** source = inputs;
        if (!source)
        {
            for (int32_t b = 0; b < inputBuses; ++b)
                for (int32_t ch = 0; ch < c; ++ch)
                    Zero(silentInputs[b * stride + ch] = take(), n);
            source = silentInputs;
        }

        const float* levelCurve = nullptr;
        if (level)
        {
            // Done in each block with this type, which is why a slope change need not mark the
            // crossover as out of date.
            BuildCrossover(kCrossoverTypeLevel, true);
            float* curve = take();
            const RBlockRamp v = ReadBlockRamp(CrossoverLevelValueParameter);
            if (v.moving)
            {
                const double step = (v.end - v.start) / n;
                for (int32_t i = 0; i < n; ++i)
                {
                    // The ramp runs over x and the logarithm is taken per sample, as interpolating
                    // the decibel values would follow another curve. The factor is 20 / ln 10
                    // applied to ln(x * x), so x = 1 gives 0 dB, 0.1 gives -40 dB, and the floor
                    // of 0.0001 holds the curve at -80 dB from x = 0.01 downwards.
                    const double x = v.start + i * step;
                    curve[i] = static_cast<float>(
                        8.6858892 * std::log(std::max(std::max(x * x, 0.0001), 1e-15)));
                }
            }
            else
            {
                // Same formula with a constant x, so one logarithm serves the whole block.
                const double x = v.end;
                std::fill(curve, curve + n,
                          static_cast<float>(8.685889638065037 * std::log(std::max(x * x, 0.0001))));
            }
            levelCurve = curve;
        }
        // A single channel's length, shared by all bands and channels in turn. What RunBand puts
        // there is valid only until it delays the next channel.
        dryScratch = take();

        float** result = bandOutputs;
        if (bands == 1)
        {
            // Only the output buses: the host's output array ends there even when the side chain
            // makes the input side wider.
            float** target = Master ? bandSum : outputs;
            // Copies pointers, not samples. A lone band thus writes straight into the host's
            // outputs, or into the cleared sum buffers when a master exists.
            std::copy(target, target + stride * outputBuses, bandOutputs);
            ProcessBands(context, 0, source, bandInputs, n, levelCurve);
            RunBand(context, 0, bandInputs, bandOutputs, bandSum, n);
        }
        else if (type == kCrossoverTypeSerial)
        {
            for (int32_t b = 0; b < bands; ++b)
            {
                // The first band reads the block's input and each later one reads what the band
                // before it left in the outputs. The prepared input goes to separate buffers, so
                // the band can overwrite the outputs while its dry signal survives.
                ProcessBands(context, b, b == 0 ? source : outputs, bandInputs, n, levelCurve);
                RunBand(context, b, bandInputs, outputs, outputs, n);
            }
            result = outputs;
        }
        else
        {
            // Only this arrangement needs separate band outputs, because each band's result is
            // added to the sum before the next band reuses them.
            for (int32_t b = 0; b < outputBuses; ++b)
                for (int32_t ch = 0; ch < c; ++ch)
                    bandOutputs[b * stride + ch] = take();
            for (int32_t b = 0; b < bands; ++b)
            {
                // Each band starts again from the untouched source; the parts are brought together
                // in bandSum.
                ProcessBands(context, b, source, bandInputs, n, levelCurve);
                RunBand(context, b, bandInputs, bandOutputs, bandSum, n);
            }
            result = bandSum;
        }
        // The scratch block goes back when this scope ends, so the pointer into it is dropped
        // first. The same assignment after the guarded body covers a block that ended early.
        dryScratch = nullptr;

        // Output gain.
        if (std::fabs(outputStart - 1.0) >= 1e-10 || std::fabs(outputEnd - 1.0) >= 1e-10)
        {
            if (MixOptions & kDryWetParameter && MBDryWetAffectsOutputGain)
            {
                // Lets the gain act on the wet share only: a gain of 2 at half wet becomes 0.5 + 2
                // * 0.5 = 1.5, and fully dry it is 1.
                outputStart = 1.0 - context.wetStart + outputStart * context.wetStart;
                outputEnd = 1.0 - context.wetEnd + outputEnd * context.wetEnd;
            }
            const auto start = static_cast<float>(outputStart);
            const auto step = static_cast<float>((outputEnd - outputStart) / n);
            for (int32_t b = 0; b < outputBuses; ++b)
                for (int32_t ch = 0; ch < c; ++ch)
                {
                    float* channel = result[b * stride + ch];
                    if (!channel)
                        continue;
                    // Both the total change and the change per sample must be large enough;
                    // otherwise the start value is applied as a constant, or nothing when it is 1.
                    if (std::fabs(outputEnd - outputStart) >= 1e-10 && std::fabs(step) >= 1e-10f)
                        VectorMultiplyByRamp(channel, channel, n, start, step);
                    else if (start != 1.0f)
                        VectorMultiplyAdd(channel, channel, n, start, 0.0f);
                }
        }

        // Copy out, or the master stage.
        const bool masterRuns = Master && (!(EngineOptions & kSwitchableMaster) || MasterEnabled);
        // Without the kSwitchableMaster option an existing master always runs; with it,
        // MasterEnabled decides. ProcessSkippedBlock uses the same condition.
        if (masterRuns)
        {
            // The serial arrangement leaves the result in the host's outputs, which hold the
            // output buses only; a master with a side-chain bus reads silence there.
            Master->ProcessBlock(result, result == outputs ? outputBuses * stride : kMaxPointerSlots, outputs,
                                 outputBuses * stride, n, &transport);
        }
        else if (result != outputs)
        {
            // For a single band without a master the result pointers are the output pointers
            // themselves, and Copy then does nothing. With a master that is switched off, the
            // samples are moved here from the sum buffers.
            for (int32_t b = 0; b < outputBuses; ++b)
                for (int32_t ch = 0; ch < c; ++ch)
                    if (outputs[b * stride + ch] && result[b * stride + ch])
                        Copy(outputs[b * stride + ch], result[b * stride + ch], n);
        }

        // Fed last, so the analyzer sees the signal after output gain and master.
        if (analyzed)
            Analyzer.FeedOutput(outputs, n, c);
    });
    dryScratch = nullptr;
    // A block that failed part-way must not leave partial band sums on the outputs.
    if (!done)
        RAudioPlugin::ProcessBasicPlugin(inputs, outputs, n);
}

// Stands in for the block when it is not processed: ramps are settled so that the next processed
// block does not glide from an old value, and the hosted plug-ins are told how many samples
// passed.
void RAudioPluginMB::ProcessSkippedBlock(int32_t samples)
{
    RRealParameter::SettleRamps({&InputGainParameter, &OutputGainParameter, &TempGainParameter,
                                 &DryWetParameter, &DryWet2Parameter, &CrossoverLevelValueParameter});
    if (Bands.empty())
        return;
    const int32_t bands = std::clamp(BandCount, 1, static_cast<int32_t>(Bands.size()));
    // Bypassed bands are left out, just as RunBand does not call their ProcessBlock.
    for (int32_t b = 0; b < bands && b < static_cast<int32_t>(BandBypassParameters.size()); ++b)
        if (!BandBypassParameters[static_cast<size_t>(b)]->GetState())
        {
            // The band gets the same latency-adjusted transport as in RunBand, so its position
            // does not jump between skipped and processed blocks.
            RHostTransport later;
            Bands[static_cast<size_t>(b)]->SkipBlock(TransportOfHosted(LatencyAfterBand(b), later), samples);
        }
    if (Master && (!(EngineOptions & kSwitchableMaster) || MasterEnabled))
        Master->SkipBlock(&transport, samples);
}

// Turns the input prepared by ProcessBands into the band's contribution. An active band is
// processed, mixed with its dry signal, and then either left in place or added to bandSum. A
// bypassed band contributes its delayed input without being run or mixed.
void RAudioPluginMB::RunBand(const RBandContext& context, int32_t b, float** bandInputs, float** bandOutputs,
                             float** bandSum, int32_t n)
{
    const int32_t stride = std::max(channelStride, 1);
    const int32_t c = effectiveChannelCount;
    const int32_t outputBuses = GetOutputBusCount();
    // A dry signal exists only for buses present on both sides: with a side chain, two input buses
    // and one output bus leave one.
    const int32_t common = std::min(std::max(GetInputBusCount(), 1), outputBuses);
    const int32_t bands = std::clamp(BandCount, 1, static_cast<int32_t>(Bands.size()));
    const bool serial = bands >= 2 && BuiltCrossoverType == kCrossoverTypeSerial;
    const bool bypassed = BandBypassParameters[static_cast<size_t>(b)]->GetState();
    const bool muted = BandMuteParameters[static_cast<size_t>(b)]->GetState();
    // The band's input delayed by its own latency: its dry signal, and its whole signal while it
    // is bypassed. The lines run every block, so a change of bypass finds them current.
    const std::vector<std::unique_ptr<RDelayLine>>* dryLines =
        (EngineOptions & kAlignsBandLatencies) && b < static_cast<int32_t>(BandDryDelays.size()) &&
                !BandDryDelays[static_cast<size_t>(b)].empty()
            ? &BandDryDelays[static_cast<size_t>(b)]
            : nullptr;
    auto drySignal = [&](int32_t bus, int32_t ch) -> const float* {
        const float* in = bandInputs[bus * stride + ch];
        const size_t line = static_cast<size_t>(bus * c + ch);
        // Without a matching delay line the band's input serves undelayed.
        if (!dryLines || line >= dryLines->size() || !dryScratch)
            return in;
        (*dryLines)[line]->Process(in, dryScratch, n);
        return dryScratch;
    };
    const bool withDryWet = (MixOptions & kDryWetParameter) != 0;
    const bool withDry2 = (MixOptions & kDryWet2Parameter) != 0;

    if (!bypassed)
    {
        // bandOutputs may be the host's outputs (serial arrangement): the output buses only.
        // The band's beat is that of its output where the host hears it.
        RHostTransport later;
        // The input is still needed as the dry signal after this call, so input and output use
        // separate buffers.
        Bands[static_cast<size_t>(b)]->ProcessBlock(bandInputs, kMaxPointerSlots, bandOutputs,
                                                    outputBuses * stride, n,
                                                    TransportOfHosted(LatencyAfterBand(b), later));
        for (int32_t bus = 0; bus < common; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
            {
                float* out = bandOutputs[bus * stride + ch];
                if (!out)
                    continue;
                // In the serial arrangement the dry signal is the band's own input: no alignment
                // runs there, so its delay line only keeps its history for a later bypass.
                const float* dry = drySignal(bus, ch);
                // The mix happens inside the channel loop because dryScratch is overwritten when
                // the next channel is delayed.
                if (withDryWet)
                    MixBandChannel(out, serial ? bandInputs[bus * stride + ch] : dry, n, context, withDry2);
            }
        // The output buffers are already the destination in these cases, and adding them to the
        // sum would double the signal.
        if (serial || bandSum == bandOutputs)
        {
            if (bands == 1 && muted)
                for (int32_t bus = 0; bus < common; ++bus)
                    for (int32_t ch = 0; ch < c; ++ch)
                        Zero(bandOutputs[bus * stride + ch], n);
            return;
        }
        if (bands >= 2)
        {
            // Mute only withholds the band from the sum. The band has run all the same, so its
            // state is up to date when it is unmuted.
            if (!muted)
                for (int32_t bus = 0; bus < outputBuses; ++bus)
                    for (int32_t ch = 0; ch < c; ++ch)
                        if (bandSum[bus * stride + ch] && bandOutputs[bus * stride + ch])
                            VectorAdd(bandSum[bus * stride + ch], bandOutputs[bus * stride + ch], n);
        }
        else if (muted)
        {
            for (int32_t bus = 0; bus < common; ++bus)
                for (int32_t ch = 0; ch < c; ++ch)
                    Zero(bandOutputs[bus * stride + ch], n);
        }
        return;
    }

    // Bypassed: the band's split input, delayed by the band's own latency.
    for (int32_t bus = 0; bus < common; ++bus)
        for (int32_t ch = 0; ch < c; ++ch)
        {
            // Called for muted bands too, so the delay line keeps its history.
            const float* signal = drySignal(bus, ch);
            float* out = bandOutputs[bus * stride + ch];
            if (serial)
                Copy(out, signal, n);
            else if (bands >= 2)
            {
                // Adds straight to the sum; bandOutputs is not touched for a bypassed band in this
                // arrangement.
                if (!muted && bandSum[bus * stride + ch])
                    VectorAdd(bandSum[bus * stride + ch], signal, n);
            }
            else if (muted)
                Zero(out, n);
            else
                Copy(out, signal, n);
        }
}

// Builds one band's input in dst: gain, the cut of the built crossover, latency alignment, then
// panorama. It is called once per band and block in ascending order, because it reads the band's
// ramps and drives filter states that carry over between calls.
void RAudioPluginMB::ProcessBands(const RBandContext& context, int32_t b, float** src, float** dst, int32_t n,
                                  const float* level)
{
    const int32_t stride = std::max(channelStride, 1);
    const int32_t c = effectiveChannelCount;
    const int32_t inputBuses = std::max(GetInputBusCount(), 1);
    const int32_t outputBuses = GetOutputBusCount();
    const int32_t bands = std::clamp(BandCount, 1, static_cast<int32_t>(Bands.size()));
    // With a single band there is nothing to split, so whatever type is built, the whole input
    // goes through.
    const int32_t type = bands >= 2 ? BuiltCrossoverType : kCrossoverTypeParallel;
    const bool serial = type == kCrossoverTypeSerial;
    const bool withDryWet = (MixOptions & kDryWetParameter) != 0;

    // 1. The band gain ramp with the input gain and the dry/wet options folded in.
    const RBlockRamp gain = ReadBlockRamp(*BandGainParameters[static_cast<size_t>(b)]);
    RBandGainInputs folded;
    folded.bandGainStartDb = gain.start;
    folded.bandGainEndDb = gain.end;
    // In series the input gain has already passed through the first band, and repeating it would
    // turn 6 dB into 18 dB over three bands. In the other arrangements each band reads the raw
    // input and needs it.
    if (!(serial && b > 0))
    {
        folded.inputGainStart = context.inputGainStart;
        folded.inputGainEnd = context.inputGainEnd;
    }
    folded.dryWetAffectsInputGain = withDryWet && DryWetAffectsInputGain;
    folded.multibandDryWetAffectsInputGain = MBDryWetAffectsInputGain;
    folded.wetStart = context.wetStart;
    folded.wetEnd = context.wetEnd;
    // One ramp for all channels and buses, so they stay matched in level.
    const RGainRamp ramp = ComputeBandGainRamp(folded, n);
    auto gainStage = [&](int32_t slot) { ApplyGainStage(dst[slot], src[slot], n, ramp.start, ramp.step); };
    // For crossovers whose state serves several bands: the gain differs from band to band and must
    // not enter that state, so it is applied to the cut signal.
    auto gainInPlace = [&](int32_t slot) { ApplyGainStage(dst[slot], dst[slot], n, ramp.start, ramp.step); };
    // Gives every further input bus the finished main signal of this band, which makes the side
    // chain hear the same part of the spectrum as the main input.
    auto copyBusZero = [&] {
        for (int32_t bus = 1; bus < inputBuses; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
                Copy(dst[bus * stride + ch], dst[ch], n);
    };
    const bool splitAllBuses = ChannelModeActive;

    // 2. The cut of the crossover in use.
    switch (type)
    {
    case kCrossoverTypeSerial:
    {
        const int32_t common = std::min(inputBuses, outputBuses);
        for (int32_t bus = 0; bus < common; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
                gainStage(bus * stride + ch);
        // The band's side-chain bus is not fed from the previous band: it hears silence.
        for (int32_t bus = common; bus < inputBuses; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
                Zero(dst[bus * stride + ch], n);
        break;
    }
    case kCrossoverTypeAnalog:
    {
        // Either all input buses are treated one by one, or just the main bus, whose result is
        // copied to the others below.
        const int32_t buses = splitAllBuses ? inputBuses : 1;
        for (int32_t bus = 0; bus < buses; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
            {
                const int32_t slot = bus * stride + ch;
                // The main bus is always filtered and the others only with FilterSideChain. One
                // state per slot serves all the bands, with the band index choosing the part.
                if ((bus == 0 || FilterSideChain) && slot < static_cast<int32_t>(CrossoverStates.size()))
                    RCrossover::ProcessBand(Crossover, *CrossoverStates[static_cast<size_t>(slot)], b, src[slot],
                                            dst[slot], n);
                else
                    Copy(dst[slot], src[slot], n);
                gainInPlace(slot);
            }
        if (!splitAllBuses)
            copyBusZero();
        break;
    }
    case kCrossoverTypeAnalogLP:
    case kCrossoverTypeLinearPhase:
    case kCrossoverTypeHybrid:
    {
        const int32_t buses = splitAllBuses ? inputBuses : 1;
        const int32_t kernels = LinearPhaseCrossover ? LinearPhaseCrossover->GetBandCount() : 0;
        for (int32_t bus = 0; bus < buses; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
            {
                const int32_t slot = bus * stride + ch;
                // Here the gain can come before the cut, since each band has a filter state of its
                // own.
                gainStage(slot);
                // A band without a kernel or a state keeps the gained but unfiltered input.
                if ((bus != 0 && !FilterSideChain) || b >= kernels ||
                    slot >= static_cast<int32_t>(LinearPhaseStates.size()))
                    continue;
                RFFTFilterStateList& states = LinearPhaseStates[static_cast<size_t>(slot)];
                if (static_cast<int32_t>(states.size()) <= b)
                    continue;
                RFFTFilter::Process(LinearPhaseCrossover->Kernel(b), *states[static_cast<size_t>(b)], dst[slot],
                                    dst[slot], n);
            }
        if (!splitAllBuses)
            copyBusZero();
        break;
    }
    case kCrossoverTypeLevel:
        for (int32_t bus = 0; bus < inputBuses; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
            {
                gainStage(bus * stride + ch);
                // The gain has been applied already; without a level curve the band keeps the
                // whole signal.
                if ((bus == 0 || FilterSideChain) && level)
                    LevelSplitter.ApplyLevel(b, dst[bus * stride + ch], n, level);
            }
        break;
    case kCrossoverTypePanorama:
    case kCrossoverTypeMidSide:
        for (int32_t bus = 0; bus < inputBuses; ++bus)
        {
            float** d = dst + bus * stride;
            for (int32_t ch = 0; ch < c; ++ch)
                gainStage(bus * stride + ch);
            if (c > 1 && (bus == 0 || FilterSideChain))
            {
                // Works on the first pair of channels. Of any others, each of four bands would
                // take 0.25.
                StereoSplitter.Process(b, d[0], d[1], d[0], d[1], n);
                // A channel without a stereo partner splits evenly, so its bands still add up.
                for (int32_t ch = 2; ch < c; ++ch)
                    VectorMultiplyAdd(d[ch], d[ch], n, 1.0f / static_cast<float>(bands), 0.0f);
            }
        }
        break;
    case kCrossoverTypeSpectrum:
    case kCrossoverTypeTonalTransient:
        for (int32_t bus = 0; bus < inputBuses; ++bus)
        {
            float** s = src + bus * stride;
            float** d = dst + bus * stride;
            const bool ownSplitter = bus == 0 || FilterSideChain;
            // There is one splitter per bus, covering all its channels and all bands, so the gain
            // follows afterwards. A bus without one passes whole.
            if (ownSplitter && bus < static_cast<int32_t>(SpectralSplitters.size()))
                SpectralSplitters[static_cast<size_t>(bus)]->ProcessBand(b, s, d, n);
            else
                for (int32_t ch = 0; ch < c; ++ch)
                    Copy(d[ch], s[ch], n);
            for (int32_t ch = 0; ch < c; ++ch)
                gainInPlace(bus * stride + ch);
        }
        break;
    default:  // "Parallel", and any type with a single band: every band hears the whole input
        for (int32_t bus = 0; bus < inputBuses; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
                gainStage(bus * stride + ch);
        break;
    }

    // 3. Latency alignment.
    if (!serial && (EngineOptions & kAlignsBandLatencies) && b < static_cast<int32_t>(BandAlignDelays.size()))
    {
        // Bands in series run one after another and have nothing to be aligned with, so this
        // applies to the other arrangements. The line index is packed by channel count, as in
        // RunBand.
        auto& lines = BandAlignDelays[static_cast<size_t>(b)];
        for (int32_t bus = 0; bus < inputBuses; ++bus)
            for (int32_t ch = 0; ch < c; ++ch)
            {
                const size_t line = static_cast<size_t>(bus * c + ch);
                if (line < lines.size())
                    lines[line]->ProcessInPlace(dst[bus * stride + ch], n);
            }
    }

    // 4. Band panorama (stereo only).
    if (c == 2)
    {
        // Read only for stereo, so with other channel counts the panorama's stored ramp start does
        // not move here.
        const RBlockRamp pan = ReadBlockRamp(*BandPanParameters[static_cast<size_t>(b)]);
        const RPanRamp panRamp =
            ComputeBandPanRamp(pan.start, pan.end, withDryWet && DryWetAffectsInputPan, context.wetStart, n);
        // In series the buses beyond the common ones were just set to zero, so panning them would
        // have no effect.
        for (int32_t bus = 0; bus < (serial ? std::min(inputBuses, outputBuses) : inputBuses); ++bus)
            ApplyBandPanorama(dst[bus * stride], dst[bus * stride + 1], n, panRamp.start, panRamp.step);
    }
}

// Handles one channel while the whole plug-in is bypassed. Only an analog crossover with two or
// more bands changes the channel, sending it through the crossover's all-pass path in place; in
// the other cases it is left as it came.
void RAudioPluginMB::ProcessBypassed(float* channel, int32_t samples, int32_t channelIndex)
{
    RunGuarded("RAudioPluginMB::ProcessBypassed", [&] {
        if (BandCount < 2 || BuiltCrossoverType != kCrossoverTypeAnalog || CrossoverStates.empty())
            return;
        // Keeps the index inside the states: a negative channel uses the first and one past the
        // end uses the last.
        const size_t slot = std::min(static_cast<size_t>(std::max(channelIndex, 0)), CrossoverStates.size() - 1);
        RCrossover::ProcessAllPass(Crossover, *CrossoverStates[slot], channelIndex, channel, channel, samples);
    });
}
