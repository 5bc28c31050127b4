#pragma once

// RBandFitter: fits equalizer bands to a correction curve in dB on the analysis grid (1024
// log-spaced points, 20 Hz to 20 kHz). It keeps one template per candidate band shape (a band
// type at one Q, designed at -24 dB around 632 Hz, the grid's middle), then picks bands one at a
// time: the candidate, centre and gain whose scaled template leaves the smallest squared error,
// whose real response is then taken off the curve before the next pick.
//
// Two searches: "Default" tries every centre of every candidate; "Optimized" takes the centre
// where the FFT convolution of the curve with the candidate's template peaks and evaluates that
// centre alone (one 2048-point inverse FFT per candidate).
//
// Threads: the editor thread that runs an equalize; Prepare allocates (once per sample rate).

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/spectral/RFFT.h"

class REqualizerBandFilter;

struct RBandFitCandidate {
    static constexpr int32_t kPoints = 1024;
    static constexpr int32_t kSpectrumPoints = 2048;
    static constexpr int32_t kHome = 512;  // the template's centre bin

    int32_t Type = 0;  // band type 0..13
    double Q = 0.0;
    bool HasGain = false;
    std::vector<float> Template;          // dB response at -24 dB, centred at kHome
    std::vector<float> TemplateSpectrum;  // packed FFT of Template / sum |Template|, zero-padded
    int32_t HighestShift = 0;             // how far the centre may move up from kHome
};

struct RFittedBand {
    double Frequency = 0.0;  // Hz
    double GainDb = 0.0;
    double Q = 0.0;
    int32_t Type = 0;
};

// What one candidate's search found: its error, the centre bin and the gain factor of the
// template (-1..1 for shapes with gain, 1 for the others).
struct RBandFitScore {
    double Error = 3.4e38;
    int32_t Centre = 0;
    double Gain = 0.0;
};

class RBandFitter {
public:
    static constexpr int32_t kPoints = RBandFitCandidate::kPoints;
    static constexpr int32_t kDefault = 0;
    static constexpr int32_t kOptimized = 1;
    static constexpr double kCentreFrequency = 632.4555320336759;  // sqrt(20 * 20000)
    static constexpr double kTemplateGainDb = -24.0;

    RBandFitter();
    ~RBandFitter();
    RBandFitter(const RBandFitter&) = delete;
    RBandFitter& operator=(const RBandFitter&) = delete;

    // The candidate templates for a sample rate; nothing when they exist for it already.
    void Prepare(double sampleRate);
    // Fits up to maxBands bands to curve (kPoints values, changed into the residual) and appends
    // them to result. Raises RException "Invalid source data. Please perform analysis." when no
    // candidate qualifies (Q above maxQ, or a pass or notch shape without allowPassNotch).
    void Fit(float* curve, double sampleRate, std::vector<RFittedBand>& result, int32_t maxBands,
             bool allowPassNotch, int32_t algorithm, double maxQ);

    // The least-squares search of one candidate over every shift (step bins apart).
    RBandFitScore EvaluateDefault(const RBandFitCandidate& candidate, const float* curve, double lower,
                                  double upper, int32_t step) const;
    // The centre from the convolution peak, then the exact score there. curveSpectrum is the
    // packed FFT of 512 zeros, the curve and 512 zeros.
    RBandFitScore EvaluateOptimized(const RBandFitCandidate& candidate, const float* curve,
                                    const float* curveSpectrum, double lower, double upper);
    // The exact score of one shift (centre kHome - shift).
    RBandFitScore EvaluateShift(const RBandFitCandidate& candidate, const float* curve, double lower,
                                double upper, int32_t shift) const;
    // The packed 2048-point FFT of 512 zeros, the curve and 512 zeros.
    void TransformCurve(const float* curve, float* spectrum);

    // The dB response (floor dB) of a filter on the grid at the prepared rate.
    void Response(const REqualizerBandFilter& filter, float* out, double floorDb) const;

    int32_t GetCandidateCount() const { return static_cast<int32_t>(Candidates.size()); }
    const RBandFitCandidate& GetCandidate(int32_t index) const { return *Candidates[static_cast<size_t>(index)]; }
    double GetGridFrequency(int32_t index) const { return Grid[static_cast<size_t>(index)]; }
    double GetSampleRate() const { return SampleRate; }

    // The normalised width a band record keeps for a Q.
    static double QToWidth(double q);
    // Whether a band type's design shape has a gain, and whether it is a pass or notch shape.
    static bool TypeHasGain(int32_t type);
    static bool IsPassOrNotch(int32_t type);

private:
    void BuildCandidate(RBandFitCandidate& candidate, int32_t type, double q);

    std::vector<float> Grid;
    std::vector<std::complex<double>> Z1, Z2;  // e^-jw and e^-2jw per grid point
    double SampleRate = 0.0;
    RFFT Fft;
    std::vector<std::unique_ptr<RBandFitCandidate>> Candidates;
    std::vector<float> Work;      // 2048 values for the transforms
    std::vector<double> Prefix;   // running sums of the curve, for the extended template ends
};
