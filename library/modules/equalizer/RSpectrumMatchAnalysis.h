#pragma once

// RSpectrumMatchAnalysis: spectrum capture and matching for a module. Two long-term average
// spectra are captured from the audio that passes the module (a capture runs while its action
// switch is on), kept with the module's settings, and turned on request into a correction curve
// that the derived class realises; RDynamicEqAnalysis fits the dynamic equalizer's bands to it.
//
// Which stored key receives which capture is fixed by the stored states: a "source" capture is
// kept under "TargetAnalysis" (the B-spectrum), a "target" capture under "SourceAnalysis" (the
// A-spectrum), and the correction is B - A.
//
// Threads: captures, equalize and the store run on the thread that changes settings, holding the
// analyzer's lock (the owner's processing lock) and, while a capture starts or stops, the
// averaging lock. The audio thread only reads IsAnalysing and feeds the analyzer, which tries the
// averaging lock and skips a block it cannot take.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/REvent.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"
#include "dsp/envelope/RCurveSegment.h"
#include "dsp/envelope/REnvelope.h"
#include "io/RFileFilter.h"
#include "modules/equalizer/RBandFitter.h"
#include "plugin/parameters/RRealParameter.h"
#include "plugin/parameters/RValueKinds.h"

class RAudioPlugin;
class REqualizerEngine;
struct RStorer;

class RSpectrumMatchAnalysis : public REventReceiver {
public:
    static constexpr int32_t kPoints = RSpectrumAnalyzer::kCurvePoints;

    RSpectrumMatchAnalysis();
    ~RSpectrumMatchAnalysis() override;

    // Once, from the owner's parameter creation: the owner, the analyzer's settings for capture
    // (an always-running analysis of the input and output, the first analyzer channel on) and,
    // for an automatic equalizer, the target envelope's ranges and points.
    void Attach(RAudioPlugin* owner, bool autoEqualizer);
    // "Smoothness" (0 .. 0.2, default 0.05): the analyzer's smoothing, which the matching uses.
    void CreateSmoothnessParameter();

    // The capture switches: on starts averaging afresh (the capture's spectrum is undefined until
    // it stops), off keeps the averaged spectrum as the capture's.
    void ToggleSourceCapture(bool on, bool fromSideChain);
    void ToggleTargetCapture(bool on);
    // Matches the target: both spectra defined, their smoothed, normalised dB difference B - A is
    // realised by Equalize unless it is flat (below 0.01 dB). A failure leaves everything as it was.
    void PerformEqualize();
    // The analyzer at the owner's rate with the current Smoothness (nothing but the rate recorded
    // for a rate of 0 or less).
    void ApplyAnalyzerSettings(double sampleRate, int32_t flag);
    // Limits the correction to the adaption range, makes it a cut only with NeverAmplify, and maps
    // its magnitudes through the correction envelope.
    void PrepareCorrection(float* curve);

    virtual void UpdateDisplayState() {}
    virtual void UpdateEngineDisplay() {}
    virtual void Equalize(float* curve, int32_t count) = 0;
    // Turns the resonances of a spectrum (dB on the analysis grid) into bands; no action of a
    // module calls it.
    virtual void FindResonances(float* curve, int32_t count) = 0;
    virtual void Store(const RStorer& storer);

    // The comparison files: one filter "Ideal analysis files" of the type "RQarvel" (added by an
    // automatic equalizer's Attach), and their folder "Comparisons" in the user data folder (the
    // path only, for the editor's file dialog: constructing a module touches no disk).
    RFileFilterList ComparisonFilters;
    static RString GetComparisonFolder();
    // Executed at once, with no payload, after an equalize changed the bands: an editor
    // subscribes to redraw them.
    REvent<REventPayload> BandsChanged;

    bool IsAnalysing() const { return Analysing.load(std::memory_order_acquire); }
    bool IsSourceCapture() const { return SourceCapture; }
    bool IsFromSideChain() const { return FromSideChain; }
    double GetSampleRate() const { return SampleRate; }

    RRealParameterPlain Smoothness;
    RSpectrumAnalyzer Analyzer;
    float SpectrumA[kPoints] = {};  // "SourceAnalysis": captured by a "target" capture
    bool ADefined = false;
    float SpectrumB[kPoints] = {};  // "TargetAnalysis": captured by a "source" capture
    bool BDefined = false;
    RFrequencyValue MinimumFrequency;  // "AdaptionFrequencyMin"
    RFrequencyValue MaximumFrequency;  // "AdaptionFrequencyMax"
    RDoubleValue SpaceInMixLimit;      // "SpaceInMixLimit", dB: kept, not read
    bool NeverAmplify = false;
    REnvelope CorrectionEnvelope;  // "AutoEqEnvelope": |correction| / E onto its applied share
    REnvelope TargetEnvelope;      // "TargetAnalysisEnvelope": kept, not read
    // What the analyzer's display reads of the analysis, set by Attach: its mode and its two
    // display fractions. The display itself is the editor's; these are never stored.
    int32_t AnalyzerDisplayMode = 0;
    float AnalyzerDisplayFractions[2] = {0.5f, 0.5f};

protected:
    RAudioPlugin* Owner = nullptr;

private:
    void OnSmoothnessChanged(const RParameterEvent&);
    void ToggleCapture(bool on, bool source, bool fromSideChain);
    void PrepareSpectrum(const float* spectrum, float* out);

    std::atomic<bool> Analysing{false};
    bool SourceCapture = false;
    bool FromSideChain = false;
    double SampleRate = 0.0;
    RCurveSegments CorrectionSegments;
};

class RDynamicEqAnalysis : public RSpectrumMatchAnalysis {
public:
    static constexpr int32_t kDefault = RBandFitter::kDefault;
    static constexpr int32_t kOptimized = RBandFitter::kOptimized;

    // The choice names of "AdaptionAlgorithm", and a text's choice (case-insensitive; unknown
    // texts give "Default").
    static const char* const kAlgorithmNames[2];
    static int32_t FindAlgorithm(const RString& text);

    RDynamicEqAnalysis();

    // While a capture runs the engine's shape graph is off.
    void UpdateEngineDisplay() override;
    // Fits up to MaxAdaptionBars bands (Q up to 20) to the prepared curve and writes them into the
    // engine's first bands under the owner's processing lock, switching the others off; the
    // engine then rebuilds at its next block and the band parameters show the new values.
    void Equalize(float* curve, int32_t count) override;
    // Within the adaption range, the highest peaks above -100 dB (at most MaxAdaptionBars, the
    // highest first) become "Notch" bands ("Peak" with ResonancePeakFilters) at -18 dB, Q 10,
    // at the vertex of a parabola through the peak bin and its neighbours; each peak's whole hill
    // is taken out before the next is sought. The other bands are switched off.
    void FindResonances(float* curve, int32_t count) override;
    void Store(const RStorer& storer) override;

    REqualizerEngine* Engine = nullptr;
    bool PassNotchHidden = false;  // "DisablePassNotch" is neither saved nor loaded
    bool DisablePassNotch = false;
    bool ResonancePeakFilters = false;
    RIntValue MaxAdaptionBars;  // 1 .. 32 (the module lowers the maximum), default 4
    int32_t AdaptionAlgorithm = kDefault;
    RBandFitter Fitter;

private:
    // Writes the bands into the engine's first bands under the owner's processing lock, switches
    // the others off, marks the engine and refreshes the band parameters.
    void WriteBands(const std::vector<RFittedBand>& bands);
};
