#pragma once

// RMultiSpectralProcessor: short-time Fourier analysis and resynthesis with several inputs and
// several outputs per channel. Every hop it windows the last N samples of every (input,
// channel) with a complemented Hann window, transforms them, hands all input spectra of the
// frame to ProcessSpectrum, which fills every output spectrum, and overlap-adds the inverse
// transforms into the outputs. The outputs lag the inputs by exactly N samples whatever the
// block sizes.
//
// Tables of signal pointers are indexed channel + stride x row (row = input or output number).
//
// Owner and threads: the owner sets frameSize, overlap and the counts and calls Setup (allocates
// and may wait for the FFT planner: set-up only). Process runs on the owner's processing thread
// and allocates nothing; it never waits for the FFT planner. Nothing here locks.

#include <cstdint>
#include <vector>

#include "dsp/spectral/RFFT.h"
#include "dsp/spectral/RSignalBuffer.h"
#include "dsp/spectral/RSignalWindow.h"
#include "dsp/spectral/RSpectralProcessor.h"

class RMultiSpectralProcessor : public RSpectralFraming
{
public:
    RMultiSpectralProcessor();
    RMultiSpectralProcessor(const RMultiSpectralProcessor&) = delete;
    RMultiSpectralProcessor& operator=(const RMultiSpectralProcessor&) = delete;
    virtual ~RMultiSpectralProcessor() = default;

    // Applies frameSize, overlap and the counts: rebuilds the window (and resets) when N changed,
    // resets when only d changed, and sizes the storage. Storage that grows is cleared; rows that
    // stay keep their frames and accumulators, so adding an output keeps the others running.
    virtual void Setup();
    // Recomputes d, empties every frame and accumulator; the next output sample is the one
    // N samples after the next input sample.
    virtual void Reset();
    // Called once per frame with every input spectrum (packed layout: DC and Nyquist real
    // values first, then bin pairs); must fill every output spectrum. Empty here.
    virtual void ProcessSpectrum(float* const* inputSpectra, float* const* outputSpectra, int32_t n);

    // Pushes count samples of every (input, channel) and delivers count samples of every
    // (output, channel). Before Setup has sized the buffers the outputs are silent.
    void Process(const float* const* inputs, float* const* outputs, int32_t count);

    int32_t GetReadPosition() const { return readPosition; }
    int32_t GetFillPosition() const { return fillPosition; }
    int32_t GetHop() const { return frameSize - overlapPosition; }

    int32_t channels = 1;
    int32_t channelStride = 1;
    int32_t inputCount = 1;
    int32_t outputCount = 1;
    bool synthesisWindow = false;

protected:
    RFFT fft;
    RSignalWindow window;  // complemented Hann of length N

    // Tables of channelStride x rows entries; the columns from `channels` on are null.
    std::vector<float*> inputFrames;      // N floats each
    std::vector<float*> outputAccumulators;  // 2N floats each
    std::vector<float*> inputSpectra;     // N floats each
    std::vector<float*> outputSpectra;    // N floats each

private:
    // Sizes the buffer to n floats, clearing the part that is new (all of it with clearAll).
    static void GrowCleared(RSignalBuffer& buffer, int32_t n, bool clearAll);
    bool IsSized() const;

    int32_t readPosition = 0;
    int32_t fillPosition = 0;
    // The sizes the storage was laid out for.
    int32_t sizedFrame = 0;
    int32_t sizedChannels = 0;
    int32_t sizedStride = 0;
    int32_t sizedInputs = 0;
    int32_t sizedOutputs = 0;

    RSignalBuffer inputStorage;
    RSignalBuffer outputStorage;
    RSignalBuffer inputSpectrumStorage;
    RSignalBuffer outputSpectrumStorage;
};
