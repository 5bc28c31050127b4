#pragma once

// Spectral block processors: they cut a float stream into overlapping frames of frameSize N
// (a power of two) and hand each frame and its spectrum to virtual hooks.
//
// - RSpectralProcessor analyses only (pitch detection, tuner): frames are windowed (Hann) and
//   transformed forward; no audio comes out.
// - RSpectralProcessor2 analyses, lets the subclass change the spectrum, transforms back and
//   overlap-adds into an output stream delayed by exactly N samples, whatever the block sizes.
//
// Spectra use RFFT's packed layout (DC, Nyquist, then re/im pairs), unscaled forward.
// The owner sets frameSize and overlap, then calls Initialize (or Update for
// RSpectralProcessor2), which allocates; Process runs on the owner's processing thread and
// allocates nothing once Initialize has run. Nothing here locks.

#include "dsp/spectral/RFFT.h"
#include "dsp/spectral/RSignalBuffer.h"
#include "dsp/spectral/RSignalWindow.h"

#include <cstdint>

// Framing shared by both processors.
struct RSpectralFraming
{
    int32_t frameSize = 0;       // N
    double overlap = 0.0;        // overlapping fraction of consecutive frames (0.75: a new frame every N/4)
    double overlapRatio = 0.0;   // overlapPosition / N
    double hopRatio = 1.0;       // 1 - overlap
    int32_t overlapPosition = 0; // d = trunc(overlap * N) in [0, N - 1]; the hop is N - d

    // Computes d and the ratios from frameSize and overlap.
    void ComputeOverlap();
};

class RSpectralProcessor : public RSpectralFraming
{
public:
    virtual ~RSpectralProcessor() = default;

    // Applies frameSize and overlap and sizes the buffers; a partly filled frame is kept
    // (limited to N). Set-up: allocates and may wait for the FFT planner.
    virtual void Initialize();
    // Empties the frame, so that the next frame is the next N input samples.
    virtual void Reset();

    // Hooks, called for every completed frame in input order. Empty here.
    virtual void OnFrame(int32_t length, const float* frame);
    virtual void OnWindowedFrame(int32_t length, float* frame);
    virtual void OnSpectrum(int32_t length, float* spectrum);

    // Feeds samples; calls the hooks once per completed frame (one per hop).
    void Process(const float* input, int32_t count);

    RSignalWindow window;

protected:
    RSignalBuffer frame;
    RSignalBuffer work;
    int32_t fillPosition = 0;
    RFFT fft;
};

class RSpectralProcessorBase : public RSpectralFraming
{
public:
    virtual ~RSpectralProcessorBase() = default;
    virtual void Update() {}
    // Framing only: d, the ratios, fillPosition = d and the output cursor at 0.
    virtual void Initialize();
    virtual void OnFrame(int32_t length, const float* frame);
    virtual void OnWindowedFrame(int32_t length, float* frame);
    virtual void OnSpectrum(int32_t length, float* spectrum);

protected:
    int32_t outputCursor = 0;
    int32_t fillPosition = 0;
};

class RSpectralProcessor2 : public RSpectralProcessorBase
{
public:
    // Re-applies frameSize and overlap: rebuilds the window when N changed and restarts the
    // framing (cleared buffers, output cursor 0) when N or d changed. Set-up only.
    void Update() override;
    // Applies frameSize and overlap, sizes and clears every buffer: the first frame starts with
    // d zeros. Set-up only.
    void Initialize() override;

    // Feeds count samples and writes count output samples. Output and input must not overlap:
    // output is written ahead of input that is still to be read.
    void Process(const float* input, float* output, int32_t count);
    // As Process, where output may be the very input buffer: aliased input goes through a stack
    // copy, 512 samples at a time.
    void ProcessAliased(const float* input, float* output, int32_t count);

    RSignalWindow window;          // windowType; Hann is built complemented
    int32_t windowType = kWindowHann;
    bool synthesisWindow = false;  // apply the window again after the inverse transform

protected:
    RFFT fft;
    RSignalBuffer frame;        // N
    RSignalBuffer accumulator;  // 2N
    RSignalBuffer work;         // N
};
