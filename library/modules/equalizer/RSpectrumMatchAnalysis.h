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
//
// A host's values may arrive inside a block (RAudioPlugin::IsInAudioBlock), where nothing may
// allocate. There a new Smoothness reaches the analyzer's smoothing bank later, on the thread that
// updates the display (ApplyDeferredSmoothing) or at the next change outside a block; and, in real
// time, equalize only hands its inputs over: a job of the worker pool runs the fit into a spare
// band list and the audio thread adopts the result before a later block (AdoptEqualize), writing
// the bands then. Offline, and outside a block, equalize runs where it is called, as it always did,
// so a render never depends on the workers' speed.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/REvent.h"
#include "core/RThreadPool.h"
#include "dsp/analyzer/RSmoothingBank.h"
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
    // Cancels a queued fit and waits for a running one.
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
    // Inside a real-time block the fit is handed to the worker pool instead (see above); a press
    // while a handed-over fit runs is held, and fits once that result has been adopted.
    void PerformEqualize();
    // Audio thread, before a block: writes the bands of a finished handed-over fit (unless an
    // equalize outside the block came after its press) and hands over a held press. Only tries
    // the owner's processing lock in real time: when it is busy the result waits for the next
    // block. Offline a fit still with the pool is finished here and the lock is waited for. True
    // when bands were written. Allocates nothing in real time.
    bool AdoptEqualize();
    // Returns once no handed-over fit is queued or running (its result may still wait for
    // adoption). Any thread but the fit's; the fit takes no lock, so a caller may hold any.
    void WaitForEqualize() const { fitJob.Wait(); }
    // True while a press is held or its fit is queued, running or not yet adopted.
    bool IsEqualizePending() const;
    // The display thread: a Smoothness that arrived inside a block reaches the analyzer's
    // smoothing bank. Takes the analyzer's lock.
    void ApplyDeferredSmoothing();
    // The analyzer at the owner's rate with the current Smoothness (nothing but the rate recorded
    // for a rate of 0 or less).
    void ApplyAnalyzerSettings(double sampleRate, int32_t flag);
    // Limits the correction to the adaption range, makes it a cut only with NeverAmplify, and maps
    // its magnitudes through the correction envelope.
    void PrepareCorrection(float* curve);
    void PrepareCorrection(float* curve, double minimumFrequency, double maximumFrequency, bool neverAmplify);

    virtual void UpdateDisplayState() {}
    virtual void UpdateEngineDisplay() {}
    virtual void Equalize(float* curve, int32_t count) = 0;
    // The two halves of a handed-over Equalize: the fit of a prepared curve of kPoints values
    // (on the worker: it reads only the request and the fit's own state) and the writing of its
    // bands from the audio thread, which only tries the owner's processing lock (false when it
    // was busy: nothing was written). FitCorrection may raise RException.
    struct RFitSettings {
        double SampleRate = 0.0;
        double Smoothness = 0.0;
        double MinSmoothness = 1.0;
        double MinimumFrequency = 20.0;
        double MaximumFrequency = 20000.0;
        bool NeverAmplify = false;
        int32_t MaxBands = 0;
        bool AllowPassNotch = false;
        int32_t Algorithm = 0;
    };
    virtual void CaptureFitSettings(RFitSettings& settings) const;
    virtual void FitCorrection(float* curve, const RFitSettings& settings, std::vector<RFittedBand>& fitted) = 0;
    virtual bool TryWriteFittedBands(const std::vector<RFittedBand>& fitted) = 0;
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
    // The derived class's destructor calls it before its fit state goes.
    void CancelEqualize();

private:
    class RFitJob : public RJob {
    public:
        explicit RFitJob(RSpectrumMatchAnalysis& owner) : analysis(owner) {}
        void Execute(RThreadPool&, RPoolWorker&) override { analysis.RunFit(); }

    private:
        RSpectrumMatchAnalysis& analysis;
    };
    enum : int32_t {
        kFitIdle = 0,      // the audio side owns the request and the result
        kFitBuilding = 1,  // the job owns them
        kFitReady = 2      // fitted: the audio side adopts
    };

    void OnSmoothnessChanged(const RParameterEvent&);
    // On the audio thread the smoothing bank is left to ApplyDeferredSmoothing.
    void ApplyAnalyzerSettings(double sampleRate, int32_t flag, bool audioThread);
    void ToggleCapture(bool on, bool source, bool fromSideChain);
    void PrepareSpectrum(const float* spectrum, float* out);
    // A smoothed linear spectrum divided by its peak (unless that is below 1e-10) and in dB.
    static void NormaliseToDecibels(float* spectrum);
    void EqualizeHere();
    bool IsOffline() const;
    bool IsRealTimeBlock() const;
    // Audio side: hands a held press over when nothing is in flight.
    void QueueHeldEqualize();
    // The fit of the request into the result; a failure or a flat curve gives no bands.
    void FitRequest();
    void RunFit();
    // Offline: a fit still with the pool is made on the calling thread.
    void FinishFitHere();

    std::atomic<bool> Analysing{false};
    bool SourceCapture = false;
    bool FromSideChain = false;
    double SampleRate = 0.0;
    RCurveSegments CorrectionSegments;
    std::atomic<bool> smoothingDeferred{false};

    // The hand-over of a fit. Audio side: held, inlineStamp's read; shared: phase, inlineFits.
    RFitJob fitJob{*this};
    std::atomic<int32_t> fitPhase{kFitIdle};
    bool equalizeHeld = false;
    bool queueFailed = false;
    std::atomic<uint32_t> inlineFits{0};  // equalizes run where they were called
    RCriticalSection fitLock;              // the fitter's: a fit here or on the worker
    // Owned by the job while it runs: the request, the fit's smoothing and its result.
    float requestA[kPoints] = {};
    float requestB[kPoints] = {};
    RFitSettings request;
    uint32_t requestStamp = 0;
    RSmoothingBank fitSmoothing;
    float fitCurve[kPoints] = {};
    float fitScratch[kPoints] = {};
    std::vector<RFittedBand> fitResult;
    bool fitProduced = false;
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
    ~RDynamicEqAnalysis() override;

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
    void CaptureFitSettings(RFitSettings& settings) const override;
    void FitCorrection(float* curve, const RFitSettings& settings, std::vector<RFittedBand>& fitted) override;
    bool TryWriteFittedBands(const std::vector<RFittedBand>& fitted) override;
    // Not on the audio thread (the module's display refresh): frees the gain-shape points that
    // bands written by an adopted fit kept (their reset allocates and frees nothing). Takes the
    // owner's processing lock, and only when some were kept.
    void ReleaseKeptPoints();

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
    // WriteBands' two parts: under the lock, and after it.
    void WriteBandsLocked(const std::vector<RFittedBand>& bands);
    void PublishBands();
    std::atomic<bool> keptPoints{false};  // a written band's gain shape kept points
};
