#pragma once

// RSpectrumAnalyzerEngine: the analysis half of the spectrum analyzer. It turns the magnitudes of
// one analyzer channel of a source into a 1024-point display curve (20 Hz to 20 kHz, log spaced):
// deharmonize, map the bins to points, and in multi-resolution mode join the five resolution
// bands with log-domain crossfades.
//
// The owner's set-up (sample rate, FFT size, band analysers, point maps) fills the mappers, the
// band ranges and calls PrepareBuffers; until then GetChannelCurve yields zeros. GetChannelCurve
// runs on the user-interface thread and, through the sonogram's frame notice, on the audio thread:
// it allocates nothing once the set-up sized the buffers and takes only the source's lock.

#include <cstdint>
#include <vector>

#include "core/RColor.h"
#include "dsp/analyzer/RAnalyzerCurveDisplay.h"
#include "dsp/analyzer/RSpectrumPointMapper.h"
#include "dsp/spectral/RFFT.h"

class RSpectrumSource;

class RSpectrumAnalyzerEngine {
public:
    static constexpr int32_t kCurvePoints = 1024;
    static constexpr int32_t kBands = 5;
    // The log offset each resolution band b adds (b times this): single-precision sqrt(0.1).
    static constexpr float kBandLogOffset = 0.316228f;

    RSpectrumAnalyzerEngine();
    virtual ~RSpectrumAnalyzerEngine() = default;
    RSpectrumAnalyzerEngine(const RSpectrumAnalyzerEngine&) = delete;
    RSpectrumAnalyzerEngine& operator=(const RSpectrumAnalyzerEngine&) = delete;

    // Writes the linear magnitude curve (1024 points) of channel 0..3 of source.
    virtual void GetChannelCurve(RSpectrumSource& source, float* curve, int32_t channel,
                                 double deharmonize);
    // Multiplies a curve by the prefilter weighting; the engine has none.
    virtual void ApplyPrefilter(float* curve) { static_cast<void>(curve); }

    // Set-up: sizes the FFT input, the magnitude buffer and the deharmonizer's copy for an FFT of
    // fftSize points (FFT size / 2 magnitudes). Allocates; not for the audio thread.
    void PrepareBuffers(int32_t fftSize);
    int32_t GetFFTSize() const { return fftSize; }

    // Emphasises fundamentals over their 2nd and 3rd harmonics by amount (0 none, 1 a harmonic
    // product) in n linear magnitudes, keeping the strongest magnitude's level. Uses the copy
    // PrepareBuffers sized; a longer spectrum grows it (allocates).
    void Deharmonize(float* magnitudes, int32_t n, double amount);
    // The same with a caller's scratch of n values.
    static void Deharmonize(float* magnitudes, int32_t n, double amount, float* scratch);

    double AnalysisSampleRate = 0.0;
    double PeakDetection = 0.0;
    double PeakDetectionThreshold = -40.0;
    RFFT Fft;
    int32_t WindowType = 2;
    double WindowParameter = 170.0;
    double DisplayFloor = -120.0;  // dB at the bottom of the curves; the display update sets it

    // Mapper F (single resolution, all 1024 points) and B0..B4 (one per resolution band).
    RSpectrumPointMapper FullMapper;
    RSpectrumPointMapper BandMappers[kBands];
    int32_t BandFirst[kBands] = {613, 408, 203, 0, 0};
    int32_t BandLast[kBands] = {1023, 818, 613, 408, 203};
    int32_t Crossfade[kBands + 1] = {1023, 818, 613, 408, 203, 0};

    RColor SonogramPalette[kSonogramColorCount];
    double SetupSampleRate = 0.0;
    int32_t Decimation = 1;

protected:
    int32_t fftSize = 0;
    std::vector<float> fftInput;
    std::vector<float> magnitudes;
    std::vector<float> deharmonizeCopy;
    std::vector<float> bandCurve;  // the multi-resolution scratch curve S
};
