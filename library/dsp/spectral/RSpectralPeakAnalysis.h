#pragma once

// Spectral peaks and their resynthesis at shifted positions (peak-locked phase vocoder), used
// by the spectral pitch shifter and the tuner.
//
// RSpectralPeakAnalysis extends the spectral analysis with the peak list of a frame, its
// smoothed envelope and the arrays that build a shifted spectrum. RPeakShiftState carries the
// output phases from frame to frame. Both belong to one owner on its processing thread; Setup
// and RPeakShiftState::Reset allocate, everything else does not.

#include "core/RInlineArray.h"
#include "dsp/network/RSpectralAnalysis.h"
#include "dsp/spectral/RSignalBuffer.h"

#include <cstdint>

// Peaks of a magnitude spectrum: bins j (2 <= j < count - 2) above both neighbours on each side,
// in ascending order, at most min(limit, count). With bounds (room for the count + 1 entries)
// bounds[p] .. bounds[p + 1] - 1 is the region of peak p: bounds[0] = 1, then the first smallest
// bin strictly between two peaks, and bounds[count of peaks] = count. Below 5 bins there is no
// peak and bounds[0] = count. Returns the number of peaks.
int32_t FindSpectralPeaks(const float* magnitudes, int32_t count, int32_t* peakBins, int32_t* bounds,
                          int32_t limit);

// A smooth envelope of the magnitudes along frequency (three backward and forward one-pole
// passes whose widths follow the bin width). Positive wherever the magnitudes are; only its
// ratios carry meaning.
void SmoothSpectralEnvelope(const float* magnitudes, float* envelope, int32_t count, double sampleRate);

struct RPeakShiftState {
    // outputPhases of frameSize / 2 zeros, no restart pending. Allocates: set-up only.
    void Reset(int32_t frameSize);

    RAlignedArray<double> outputPhases;  // carried from frame to frame
    bool resetPending = false;           // armed by a silent frame
    bool shrinking = false;              // ratio below 1: new phases go to the scratch first
};

// Where the peaks below the detected pitch go.
enum class RPeakPlacement {
    ShiftAll,
    KeepBelowPitch,  // peaks below pitchBin stay in place
    DropBelowPitch   // peaks below pitchBin are left out
};

class RSpectralPeakAnalysis : public RSpectralAnalysis {
public:
    // RSpectralAnalysis::Setup, then N / 2 entries for every array here.
    void Setup(double newOverlap, double newSampleRate, int32_t n);

    // Builds the analysed frame's peaks moved by ratio into spectrum (packed layout, added to
    // what is there when add is set), continuing the output phases of state. The formant form
    // weights each moved bin by the envelope's ratio between its read position and its source,
    // at most 100: follow 1 keeps the envelope where it was, 0 moves it with the peaks, and scale
    // stretches the read position (below 1 moves formants up).
    void ShiftPeaks(double ratio, double gain, RPeakShiftState& state, float* spectrum, bool add,
                    RPeakPlacement placement = RPeakPlacement::ShiftAll);
    void ShiftPeaksFormant(double ratio, double gain, double follow, double scale, RPeakShiftState& state,
                           float* spectrum, bool add, RPeakPlacement placement = RPeakPlacement::ShiftAll);
    // Writes outputMagnitudes at the state's output phases into the spectrum. Without add the
    // DC and Nyquist pair is zeroed; with add it is left alone.
    void Synthesize(RPeakShiftState& state, float* spectrum, bool add);

    RSignalBuffer envelope;
    RAlignedArray<double> outputMagnitudes;
    RAlignedArray<double> cosines;
    RAlignedArray<double> sines;
    RAlignedArray<double> phaseScratch;
    int32_t peakCount = 0;
    RAlignedArray<int32_t> peakBins;
    RAlignedArray<int32_t> peakBounds;  // peakCount + 1 entries in use

private:
    void Shift(double ratio, double gain, bool formant, double follow, double scale, RPeakShiftState& state,
               float* spectrum, bool add, RPeakPlacement placement);
};
