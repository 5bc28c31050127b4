#pragma once

// The two frequency-moving leaves of an algorithm network.
//
// "pitch": shifts each channel's pitch with a spectral pitch shifter by the given semitones or
// the settings' pitch, and moves the formants by given or random semitones. Arguments: frame
// size at 48000 Hz (64 .. 16384, default 1024); semitones (-24 .. 24; "c" keeps the settings'
// pitch); formant semitones (-24 .. 24; random when absent); formant follow (0 .. 1, default 1).
// Output is delayed by the frame.
//
// "freqshift": shifts every frequency by the same number of hertz. Arguments: range (Hz, default
// 1000), shift (Hz; random within the range when absent), factor (the shift is then range x
// factor). Both limited to -10000 .. 10000 Hz.

#include "dsp/filters/RFrequencyShifter.h"
#include "dsp/network/RAlgoNode.h"
#include "dsp/spectral/RSpectralPitchShifter.h"

#include <memory>
#include <vector>

class RAlgoPitch : public RAlgoNode {
public:
    // What one channel keeps per sample of its frame (measured, with room).
    static constexpr double kBytesPerFrameSample = 160.0;

    void SetArguments(RString text) override;
    void Reset() override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    const RSpectralPitchShifter* GetShifter(int32_t channel) const
    {
        return channel < static_cast<int32_t>(shifters.size()) ? shifters[channel].get() : nullptr;
    }
    int32_t GetFrameSize() const { return frameSize; }

private:
    std::vector<std::unique_ptr<RSpectralPitchShifter>> shifters;
    bool semitonesGiven = false;
    bool formantGiven = false;
    double semitones = 0;
    double formantSemitones = 0;
    double formantFollow = 1.0;
    int32_t frameSize = 1024;
};

class RAlgoFreqShift : public RAlgoNode {
public:
    void SetArguments(RString text) override;
    void Reset() override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    const RFrequencyShifter& GetShifter() const { return shifter; }

private:
    RFrequencyShifter shifter;
    bool shiftGiven = false;
    bool factorGiven = false;
    double shift = 0;
    double range = 1000.0;
    double factor = 0;
};
