#pragma once

// The two analysers behind a tuner display.
//
// RTuner finds the one dominant pitch of a mono signal (the framework's pitch detector, set up
// for tuning) and reports it as a note name with octave and a deviation in semitones from the
// equal-tempered note against the settings' "BaseFrequency" for A4.
//
// RPolyTuner tunes up to eight strings at once: every frame it searches the spectrum's peaks for
// a harmonic series belonging to each slot's target note and reports per string whether it was
// heard and how far it lies from the target.
//
// Both read their parameters through a settings pointer (their own settings until a display
// points them at its own). Threads: audio arrives on the audio thread through Process. RTuner
// is fed under its lock (the feed only tries it); SetSampleRate, ApplyDetectionSettings and
// GetNote take it on the user-interface thread. RPolyTuner has no lock: its results and the
// settings it reads are atomics, each read and written whole (a reader may mix two frames).
// SetSampleRate of either allocates: set-up only, never while the audio thread feeds the
// polytuner.

#include <array>
#include <atomic>
#include <cstdint>

#include "core/RLock.h"
#include "dsp/spectral/RPitchDetector.h"
#include "dsp/spectral/RSpectralPeakAnalysis.h"
#include "dsp/spectral/RSpectralProcessor.h"
#include "gui/editors/RTunerSettings.h"

class RString;

class RTuner : public RPitchDetector {
public:
    RTuner();

    // Sizes the frame for the rate (4096 samples at 48 kHz with "HighAccuracy", else 16384)
    // and restarts the analysis. Nothing for a rate below 1. Under the lock; allocates.
    void SetSampleRate(double sampleRate);
    // The settings' frequency range, stabilisation time and detection mode into the detector.
    // Under the lock.
    void ApplyDetectionSettings();
    // The current estimate: false while no pitch is known (the outputs untouched). Else the
    // frequency (Hz), the deviation from the nearest note (semitones, -0.5 to 0.5) and the
    // note's name with its octave ("A4"). Under the lock.
    bool GetNote(double& frequency, double& deviation, RString& name);
    // The rate the detector was last sized for (0 before).
    double GetSampleRate() const { return analysis.sampleRate; }

    RCriticalSection lock;
    RTunerSettings ownSettings;
    RTunerSettings* settings = &ownSettings;
};

class RPolyTuner : public RSpectralProcessor {
public:
    static constexpr int32_t kStringCount = RTunerSettings::kStringCount;
    static constexpr int32_t kMaxPeaks = 256;

    RPolyTuner();
    ~RPolyTuner() override;

    // Each slot's target frequency from its note and "BaseFrequency" (-1 for a slot off).
    void UpdateStringFrequencies();
    // Sizes the frame for the rate (16384 samples at 48 kHz) and sets the analysis up. Allocates.
    void SetSampleRate(double sampleRate);
    // One frame's spectrum (packed layout): the strings' detection. Allocates nothing.
    void ProcessSpectrum(int32_t length, const float* spectrum);
    void OnSpectrum(int32_t length, float* spectrum) override { ProcessSpectrum(length, spectrum); }

    bool IsDetected(int32_t slot) const
    {
        return detected[static_cast<size_t>(slot)].load(std::memory_order_relaxed);
    }
    double GetDeviation(int32_t slot) const
    {
        return displayedDeviation[static_cast<size_t>(slot)].load(std::memory_order_relaxed);
    }
    double GetStringFrequency(int32_t slot) const
    {
        return stringFrequency[static_cast<size_t>(slot)].load(std::memory_order_relaxed);
    }

    double sampleRate = 0.0;
    RSpectralPeakAnalysis analysis;
    std::array<std::atomic<double>, kStringCount> stringFrequency;
    std::array<std::atomic<double>, kStringCount> displayedDeviation;
    std::array<std::atomic<double>, kStringCount> lastDeviation;
    std::array<std::atomic<bool>, kStringCount> detected;
    RTunerSettings ownSettings;
    RTunerSettings* settings = &ownSettings;

private:
    void ClearDetected();
};
