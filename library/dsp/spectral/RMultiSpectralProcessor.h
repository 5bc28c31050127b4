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
// and may wait for the FFT planner: set-up only), unless Reserve prepared those values at
// set-up: a Setup within what Reserve prepared allocates nothing, frees nothing and never
// waits for the planner, so it may run on the audio thread. Process runs on the owner's
// processing thread and allocates nothing; it never waits for the FFT planner. Nothing here
// locks.

#include <cstdint>
#include <memory>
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
    // Set-up: prepares the window and the transforms of every listed frame size (their plans
    // are made here) and the storage and tables of up to maxChannels channels, a stride of
    // maxStride and maxInputs and maxOutputs rows at the largest listed size. Switching between
    // listed sizes exchanges prepared windows and transforms; storage is never given back.
    // The current frames and accumulators stay as they are.
    void Reserve(const int32_t* frameSizes, int32_t frameSizeCount, int32_t maxChannels, int32_t maxStride,
                 int32_t maxInputs, int32_t maxOutputs);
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
    // A window and its transforms for one frame size, made at Reserve.
    struct RPreparedFrame
    {
        RSignalWindow window;
        RFFT fft;
    };

    // Brings the prepared window and transforms of n into window and fft by exchange; false
    // when n was not prepared, after putting a prepared pair held there back into the slots.
    bool AdoptPrepared(int32_t n);
    bool IsPreparedSize(int32_t n) const;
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

    // Every prepared size lives once, either in window and fft or in a slot; one slot more
    // holds a pair of no prepared size, which another size is built in.
    std::vector<int32_t> preparedSizes;
    std::unique_ptr<RPreparedFrame[]> preparedFrames;
    int32_t preparedFrameCount = 0;
};
