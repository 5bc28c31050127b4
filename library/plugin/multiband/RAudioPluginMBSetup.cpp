// The multiband plug-in around its block processing: set-up, crossover rebuilds, the delay lines
// that align bands of different latency, and the figures it reports upward (latency, tails,
// sub-block size, sleep permission, gain factors).

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/RExceptionGuard.h"
#include "core/RScratchBuffer.h"
#include "plugin/modulators/RLFO.h"
#include "plugin/multiband/RAudioPluginMB.h"

namespace {

constexpr double kDecibelToGainExponent = 0.11512925464970228;  // ln(10) / 20

using RDelayLineArray = std::vector<std::unique_ptr<RDelayLine>>;

// Sizes the per-band arrays to bands entries of lines lines each (new lines empty, surplus lines
// and entries released). Allocates: runs at block start only when a figure changed.
void SizeBandLines(std::vector<RDelayLineArray>& array, int32_t bands, int32_t lines)
{
    array.resize(static_cast<size_t>(bands));
    for (RDelayLineArray& band : array)
    {
        band.resize(static_cast<size_t>(lines));
        for (auto& line : band)
            if (!line)
                line = std::make_unique<RDelayLine>();
    }
}

void SetBandDelays(std::vector<RDelayLineArray>& array, int32_t band, int32_t delay)
{
    if (band >= static_cast<int32_t>(array.size()))
        return;
    for (auto& line : array[static_cast<size_t>(band)])
        if (line->GetRequestedDelay() != delay)
            line->SetDelay(delay);
}

}  // namespace

int32_t RAudioPluginMB::GetActiveBandCount() const
{
    return std::clamp(BandCount, 0, static_cast<int32_t>(Bands.size()));
}

void RAudioPluginMB::Setup_Locked()
{
    RunGuarded("RAudioPluginMB::Setup_Locked", [&] {
        RAudioPlugin::Setup_Locked();
        ChannelModeActive = false;
        for (auto& band : Bands)
            CopySetupToChild(band.get(), true);
        if (Master)
            CopySetupToChild(Master.get(), true);
        {
            RLockGuard guard(GetProcessingLock());
            PrepareCrossoverStorage(true);
        }
        ReInitializeCrossover(true);
        for (auto* array : {&BandAlignDelays, &BandDryDelays})
            for (RDelayLineArray& band : *array)
                for (auto& line : band)
                    line->Clear();
        Analyzer.Lock = &GetProcessingLock();
        Analyzer.Setup(internalSampleRate, true);
        if (meterMode != 0)
            SetupMeterCurves(std::max(maxBlockSize, 1) * std::max(oversamplingFactor, 1));
        // The core sized its own compensation before the bands and the crossover knew their
        // latencies: size it again now that they do, and the sub-block limit likewise.
        SetupLatencyCompensation();
        InitMultiBandLatencyCompensation();
        UpdateMaxBlockSize();
        ReserveBlockScratch();
    });
}

void RAudioPluginMB::ReserveBlockScratch()
{
    if (Bands.empty())
        return;
    // The host's longest block rather than the sub-block limit, which the bands' block-size
    // changes may raise after the set-up: no sub-block is longer.
    const int32_t longest = std::max({maxBlockSize, maxSubBlockSize, 1}) * std::max(oversamplingFactor, 1);
    // Every term grows with the length, the missing inputs' stand-in, the split and the level
    // curve: this is the most any sub-block asks for, and one block serves them all.
    BlockScratch.Reserve(BlockScratchFloats(longest, false, true, true) * static_cast<int64_t>(sizeof(float)));
}

void RAudioPluginMB::ReInitializeCrossover(bool reset, bool fromBlock)
{
    RunGuarded("RAudioPluginMB::ReInitializeCrossover", [&] {
        RLockGuard guard(GetProcessingLock());
        CrossoverDirty = false;
        if (!BuildCrossover(std::min(CrossoverType, kCrossoverTypeSerial), reset, fromBlock))
        {
            CrossoverDirty = true;
            return;
        }
        // The crossover's latency is part of the bands' (a spectral one's changes with its
        // resolution, here inside a block): the re-check and the host read it as published.
        PublishLatency();
    });
}

int32_t RAudioPluginMB::GetBandLatency(int32_t band)
{
    return Bands[static_cast<size_t>(band)]->GetLatencyAtHostRate();
}

void RAudioPluginMB::InitMultiBandLatencyCompensation()
{
    RunGuarded("RAudioPluginMB::InitMultiBandLatencyCompensation", [&] {
        if (!(EngineOptions & kAlignsBandLatencies))
            return;
        const int32_t bands = GetActiveBandCount();
        if (bands < 1)
            return;
        const int32_t lines = effectiveChannelCount * std::max(GetInputBusCount(), 1);
        int32_t latest = 0;
        int32_t earliest = 0;
        for (int32_t b = 0; b < bands; ++b)
        {
            const int32_t latency = GetBandLatency(b);
            latest = b == 0 ? latency : std::max(latest, latency);
            earliest = b == 0 ? latency : std::min(earliest, latency);
        }
        // The dry lines also carry a bypassed band's own signal, so they exist whenever a band
        // has latency, with or without a dry/wet parameter.
        const bool dry = latest != 0 || earliest != 0;
        if (bands == 1)
        {
            BandAlignDelays.clear();
            if (dry)
                SizeBandLines(BandDryDelays, 1, lines);
            else
                BandDryDelays.clear();
        }
        else
        {
            if (latest != earliest)
                SizeBandLines(BandAlignDelays, bands, lines);
            else
                BandAlignDelays.clear();
            if (dry)
                SizeBandLines(BandDryDelays, bands, lines);
            else
                BandDryDelays.clear();
        }
        for (int32_t b = 0; b < bands; ++b)
        {
            const int32_t latency = GetBandLatency(b);
            SetBandDelays(BandAlignDelays, b, latest - latency);
            SetBandDelays(BandDryDelays, b, latency);
        }
    });
}

int32_t RAudioPluginMB::CombineBandFigures(int32_t (RAudioPlugin::*figure)())
{
    const bool serial = BuiltCrossoverType >= kCrossoverTypeSerial;
    int32_t combined = 0;
    for (int32_t b = 0; b < GetActiveBandCount(); ++b)
    {
        const int32_t band = (Bands[static_cast<size_t>(b)].get()->*figure)();
        combined = serial ? combined + band : std::max(combined, band);
    }
    return combined;
}

int32_t RAudioPluginMB::GetLatency()
{
    const int32_t master = Master && MasterEnabled ? Master->GetLatencyAtHostRate() : 0;
    return CombineBandFigures(&RAudioPlugin::GetLatency) + master + CrossoverLatency;
}

bool RAudioPluginMB::PrepareLatencyWork(const RJob& job)
{
    if (Master && !Master->PrepareLatencyWork(job))
        return false;
    for (auto& band : Bands)
        if (!band->PrepareLatencyWork(job))
            return false;
    return RAudioPlugin::PrepareLatencyWork(job);
}

void RAudioPluginMB::TakePreparedWork()
{
    if (Master)
        Master->TakePreparedWork();
    for (auto& band : Bands)
        band->TakePreparedWork();
    RAudioPlugin::TakePreparedWork();
}

int32_t RAudioPluginMB::LatencyAfterBand(int32_t band)
{
    int32_t after = Master && MasterEnabled ? Master->GetLatencyAtHostRate() : 0;
    if (BuiltCrossoverType >= kCrossoverTypeSerial)
        for (int32_t b = band + 1; b < GetActiveBandCount(); ++b)
            after += Bands[static_cast<size_t>(b)]->GetLatency();
    return after;
}

int32_t RAudioPluginMB::GetSilenceTailLength()
{
    const int32_t master = Master && MasterEnabled ? Master->GetSilenceTailLength() : 0;
    return CombineBandFigures(&RAudioPlugin::GetSilenceTailLength) + master + CrossoverLatency;
}

int32_t RAudioPluginMB::GetTailSize()
{
    const int32_t bands = GetActiveBandCount();
    const bool serial = BuiltCrossoverType >= kCrossoverTypeSerial;
    int32_t tail = 0;
    for (int32_t b = 0; b < bands; ++b)
    {
        const int32_t band = Bands[static_cast<size_t>(b)]->GetTailSize();
        if (band < 0)
            return -1;
        tail = serial ? tail + band : std::max(tail, band);
    }
    if (Master)
    {
        const int32_t master = Master->GetTailSize();
        if (master < 0)
            return -1;
        tail += master;
    }
    if (bands >= 2)
    {
        switch (BuiltCrossoverType)
        {
        case kCrossoverTypeAnalog:
            tail += 4096;
            break;
        case kCrossoverTypeAnalogLP:
        case kCrossoverTypeLinearPhase:
        case kCrossoverTypeHybrid:
        case kCrossoverTypeSpectrum:
        case kCrossoverTypeTonalTransient:
            tail += 2 * CrossoverLatency;
            break;
        default:
            break;
        }
    }
    return tail;
}

void RAudioPluginMB::UpdateMaxBlockSize()
{
    RunGuarded("RAudioPluginMB::UpdateMaxBlockSize", [&] {
        RAudioPlugin::UpdateMaxBlockSize();
        int32_t limit = maxSubBlockSize;
        if (Master)
            limit = std::min(limit, std::max(Master->maxSubBlockSize, 1));
        for (int32_t b = 0; b < GetActiveBandCount(); ++b)
            limit = std::min(limit, std::max(Bands[static_cast<size_t>(b)]->maxSubBlockSize, 1));
        maxSubBlockSize = limit < 2 ? 1 : limit;
    });
}

void RAudioPluginMB::SetupGUI()
{
    RunGuarded("RAudioPluginMB::SetupGUI", [&] { RAudioPlugin::SetupGUI(); });
}

void RAudioPluginMB::PrepareModulation(int32_t samples)
{
    RAudioPlugin::PrepareModulation(samples);
    InitMultiBandLatencyCompensation();
    bool sideChainUsed = false;
    if (GetInputBusCount() >= 2)
    {
        if (Master && (!(EngineOptions & kSwitchableMaster) || MasterEnabled) && Master->GetInputBusCount() >= 2)
            sideChainUsed = true;
        // A modulator following the side chain reads the whole bus, not band 0's share of it.
        if (AreModulatorsActive())
            for (int32_t k = 0; k < GetModulatorCount() && !sideChainUsed; ++k)
                if (const RLFO* lfo = GetModulator(k))
                    sideChainUsed = lfo->ReadsSideChain();
        for (int32_t b = 0; b < GetActiveBandCount() && !sideChainUsed; ++b)
            sideChainUsed = Bands[static_cast<size_t>(b)]->GetInputBusCount() >= 2;
    }
    ChannelModeActive = sideChainUsed;
}

void RAudioPluginMB::ResetSilenceState()
{
    RAudioPlugin::ResetSilenceState();
    if (!sleepAllowedNow)
        return;
    auto forbids = [this](RAudioPlugin& child) {
        child.ResetSilenceState();
        if (child.sleepAllowedNow)
            return false;
        sleepAllowedNow = false;
        WakeUp();
        return true;
    };
    for (int32_t b = 0; b < GetActiveBandCount(); ++b)
        if (forbids(*Bands[static_cast<size_t>(b)]))
            return;
    if (Master && MasterEnabled)
        forbids(*Master);
}

float RAudioPluginMB::GetInputGainFactor()
{
    if (!(MixOptions & kInputGainParameter))
        return 1.0f;
    return static_cast<float>(std::exp(InputGainParameter.GetParameterValue() * kDecibelToGainExponent));
}

float RAudioPluginMB::GetOutputGainFactor()
{
    double factor = OutputGainScale;
    if (MixOptions & kOutputGainParameter)
        factor *= std::exp(OutputGainParameter.GetParameterValue() * kDecibelToGainExponent);
    return static_cast<float>(factor);
}
