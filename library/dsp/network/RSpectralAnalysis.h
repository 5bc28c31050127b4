#pragma once

// RSpectralAnalysis: per-frame analysis of one spectrum (packed RFFT layout of an N-point real
// frame): magnitudes, phases and the true frequency of every bin from the phase advance over
// one hop, and the pitch of the frame from one of three detectors, refined over harmonics and
// passed through a hold stage and a rate limit. It also estimates a period from a time-domain
// frame by autocorrelation.
//
// Owned by the pitch detector, the peak analysis of the pitch shifter and the tuner; used on
// the owner's processing thread only. Owners write the public settings, then call the matching
// update (UpdateHoldFrames, UpdateSmoothing, SetFrequencyRange); Setup sizes every array and
// must run, with a sample rate of at least 1, before frames are analysed. Per frame:
// (UpdateTracking) -> AnalyzeSpectrum -> DetectPitch, then read pitchFrequency and pitchBin.
// Nothing here allocates per frame: the period estimate's work space is a scratch block that
// Setup reserves for this analysis alone.

#include "core/RInlineArray.h"
#include "core/RScratchBuffer.h"
#include "dsp/spectral/RFFT.h"
#include "dsp/spectral/RSignalBuffer.h"

#include <cstdint>

// Gives an aligned array exactly n elements, all zero, growing its storage to a power of two
// when needed. Allocates: set-up only.
template <typename T>
void SizeAlignedArray(RAlignedArray<T>& array, int32_t n)
{
    if (n < 0)
        n = 0;
    if (array.GetCapacity() < n)
        array.Resize(InlineArrayCapacityFor(n, RAlignedArray<T>::kInlineRoom));
    array.SetCount(0);
    array.SetCount(n);
}

class RSpectralAnalysis {
public:
    RSpectralAnalysis();
    RSpectralAnalysis(const RSpectralAnalysis&) = delete;
    RSpectralAnalysis& operator=(const RSpectralAnalysis&) = delete;

    // Sizes the arrays for N / 2 bins, derives the framing fields and restarts the running state
    // (previous phases, tracked bin, hold stage, pitch). Returns N. Allocates and may wait for the
    // FFT planner: set-up only.
    int32_t Setup(double newOverlap, double newSampleRate, int32_t n);
    // After holdTime, smoothing, minFrequency or maxFrequency was written.
    void UpdateHoldFrames();
    void UpdateSmoothing();
    void SetFrequencyRange();

    // Magnitudes of all N / 2 bins, phases and frequencies of bins start .. min(end, N/2) - 1
    // (the others keep theirs, and their previous phases), then the magnitude folding.
    void AnalyzeSpectrum(const float* spectrum, int32_t start, int32_t end);

    // Autocorrelation period (lag in samples) of count samples; writes count / lag through bin,
    // or -1 (returned too) for a frame of no energy. Runs its transform on `transform`, sized to
    // twice count rounded up to a power of two; when that size cannot be planned without waiting
    // the frame gives no estimate (-1). A count above the one Setup sized for takes its work
    // space from the shared scratch lists, and a transform of another size is set up here: both
    // allocate.
    int32_t EstimatePeriod(int32_t count, const float* frame, int32_t* bin, RFFT* transform);
    // The time-domain step of the trackers: a period estimate for trackedBin, with tracking
    // switched off when the previous frame put that bin at 500 Hz or above.
    void UpdateTracking(int32_t count, const float* frame);

    int32_t TrackPeak(int32_t low, int32_t high);
    int32_t FindHarmonicPeak();
    void RefinePitch(int32_t bin);
    void DetectPitch();

    // Brings a phase difference into [-pi, pi] by whole turns, counted with truncating division
    // (+pi becomes -pi and -pi becomes +pi).
    static double WrapPhase(double d);

    int32_t fftSize = 0;
    double overlap = 0.875;
    double overlapRatio = 0;
    double overlapComplement = 0;
    int32_t overlapCount = 0;
    double sampleRate = 0;
    int32_t firstBin = 0;
    int32_t lastBin = 0;
    double hopPhase = 0;
    double binWidth = 0;
    double binsPerHertz = 0;
    int32_t trackedBin = 0;
    RFFT fft;
    bool trackingEnabled = false;

    RSignalBuffer magnitudes;
    RSignalBuffer phases;
    RSignalBuffer productSpectrum;
    RAlignedArray<double> frequencies;
    RAlignedArray<double> previousPhases;

    float maxMagnitude = 0;
    double candidateFrequency = 0;
    double holdTime = 0;
    int32_t holdFrames = 0;
    int32_t holdCountdown = 0;
    double smoothing = 1.0;
    double maxLogStep = 0;
    bool smoothingEnabled = false;
    int32_t detectionMode = 0;  // 0 tracking or harmonic, 1 harmonic, 2 strongest bin
    double threshold = -1.0;
    double minFrequency = 20.0;
    double maxFrequency = 1000.0;
    int32_t pitchBin = -1;
    double pitchFrequency = -1.0;
    int32_t harmonicCount = 0;
    int32_t foldCount = 0;

private:
    // Moves from bin i toward the larger neighbour until a local maximum, staying inside
    // low < i < high.
    int32_t Climb(int32_t i, int32_t low, int32_t high) const;

    RAlignedArray<double> harmonicEstimates;  // RefinePitch's list, sized with the arrays
    RScratchReservation periodScratch;        // the period estimate's work space (Setup)
};
