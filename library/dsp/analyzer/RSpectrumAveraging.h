#pragma once

// RSpectrumAveraging: the long-term average spectrum of one signal, as a spectrum capture needs
// it: Hann-windowed frames of half-overlapping FFTs whose powers are summed until the next reset,
// read out as linear magnitudes on the analysis grid (1024 log-spaced points, 20 Hz to 20 kHz).
//
// The read-out takes the mean power of the FFT bins between a point's neighbours (the bins the
// point stands for), so a flat noise reads flat; where the points lie closer than the bins it
// interpolates the power, and a sine of amplitude 1 there reads about 1.
//
// Threads: Setup allocates (set-up thread). Push and Skip run on the audio thread and allocate
// nothing; Reset and GetAverage run on the settings thread. Lock guards all of them against each
// other: the audio side only tries it (see RSpectrumAnalyzer::FeedAnalysis).

#include <cstdint>
#include <vector>

#include "core/RLock.h"
#include "dsp/spectral/RFFT.h"

class RSpectrumAveraging {
public:
    static constexpr int32_t kPoints = 1024;

    RSpectrumAveraging() = default;
    RSpectrumAveraging(const RSpectrumAveraging&) = delete;
    RSpectrumAveraging& operator=(const RSpectrumAveraging&) = delete;

    // The analysis grid: f(i) = 10^(log10 20 + 3 i / 1023) Hz.
    static double GridFrequency(double i);

    // Frames of 4096 samples up to 48 kHz, longer at higher rates (about 85 ms each). A new rate
    // or size starts the average afresh. Rates below 1 Hz leave everything as it was.
    void Setup(double sampleRate);
    bool IsSetUp() const { return frameSize > 0; }
    int32_t GetFrameSize() const { return frameSize; }
    double GetSampleRate() const { return sampleRate; }

    // Empties the average and the frame being filled.
    void Reset();
    // Appends n samples; every completed frame adds its power spectrum to the average.
    void Push(const float* samples, int32_t n);
    // Moves the frame position on by n samples without new audio: the frame keeps what it holds
    // there and completes as if they had come.
    void Skip(int32_t n);
    // The averaged magnitudes on the grid (kPoints values); zeros before the first frame.
    void GetAverage(float* out) const;
    int32_t GetFrameCount() const { return frames; }

    RCriticalSection Lock;

private:
    void CompleteFrame();

    double sampleRate = 0.0;
    int32_t frameSize = 0;
    int32_t hop = 0;
    int32_t fill = 0;
    int32_t frames = 0;
    double scale = 0.0;  // makes a full-scale sine's peak power 1
    RFFT fft;
    std::vector<float> window;
    std::vector<float> frame;    // the samples being gathered
    std::vector<float> work;     // the windowed frame and its spectrum
    std::vector<double> power;   // summed power of bins 0 .. frameSize / 2
    // Per grid point: the first and last bin it averages, or (when last < first) the fractional
    // bin its power is interpolated at.
    std::vector<int32_t> firstBin, lastBin;
    std::vector<double> binPosition;
};
