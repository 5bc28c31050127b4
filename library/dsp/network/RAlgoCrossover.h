#pragma once

// Band-splitting nodes: "crossover" ("cross") with the multiband engine's minimum-phase crossover
// and "crossoverlp" ("crosslp") with linear-phase kernels measured from the same design. Child b
// processes band b (at most 32 bands; children beyond the 32nd are prepared but hear nothing) and
// the processed bands are summed. With one child there is no split (the child processes the
// input), with none the node copies.
//
// Arguments: the slope in dB per octave (6 .. 120, 12 .. 120 for the linear-phase node), for
// "crossoverlp" the kernel size at 48 kHz (64 .. 8192), then up to 32 split frequencies (20 ..
// 20000 Hz). Splits left unset are spread on a log scale from the last set one (or 20 Hz) to
// 20 kHz. Slope to order: below 12 first-order, below 24 second-order, else slope / 24 + 2.
// The linear-phase node delays by 3/2 of its kernel length (the nearest power of two to the size
// scaled to the sample rate).

#include <memory>
#include <vector>

#include "dsp/multiband/RCrossover.h"
#include "dsp/multiband/RLinearPhaseCrossover.h"
#include "dsp/network/RAlgoContainers.h"

class RAlgoCrossover : public RAlgoSerial {
public:
    static constexpr int32_t kMostBands = 32;
    // What one channel keeps per band: the minimum-phase filter states, and per sample of a
    // linear-phase kernel (measured, with room).
    static constexpr double kBytesPerBand = 32768.0;
    static constexpr double kBytesPerKernelSample = 160.0;

    RAlgoCrossover() : RAlgoCrossover(false) {}
    explicit RAlgoCrossover(bool linearPhase);
    ~RAlgoCrossover() override;

    void SetArguments(RString text) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    int32_t GetSlope() const { return slope; }
    int32_t GetKernelSize() const { return kernelSize; }
    int32_t GetKernelLength() const { return kernelLength; }
    double GetSplit(int32_t index) const { return splits[index]; }
    const RCrossover& GetDesign() const { return crossover; }

private:
    int32_t BandCount() const { return std::min(children.GetCount(), kMostBands); }
    bool IsReady(int32_t channel) const;
    // Band b of the channel's input piece, widened to double; narrowed to float in out.
    void Split(int32_t channel, int32_t band, const double* in, float* out, int32_t count);

    const bool linearPhase;
    int32_t slope = 24;
    int32_t kernelSize = 512;
    int32_t kernelLength = 0;
    double splits[kMostBands];
    RCrossover crossover;
    std::vector<std::unique_ptr<RCrossoverState>> states;
    RLinearPhaseCrossover linear;
    // What `linear` was designed for: a preparation with the same inputs keeps its kernels.
    double linearRate = 0.0;
    int32_t linearLength = -1;
    int32_t linearOrder = -1;
    int32_t linearBands = -1;
    std::vector<std::vector<std::unique_ptr<RLinearPhaseBandState>>> linearStates;
};

class RAlgoCrossoverLP : public RAlgoCrossover {
public:
    RAlgoCrossoverLP() : RAlgoCrossover(true) {}
};
