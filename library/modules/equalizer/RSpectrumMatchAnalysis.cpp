#include "modules/equalizer/RSpectrumMatchAnalysis.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RKeywordTable.h"
#include "core/RModule.h"
#include "dsp/analyzer/RSpectrumAveraging.h"
#include "io/RStoreKeys.h"
#include "modules/equalizer/REqualizerEngine.h"
#include "plugin/RAudioPlugin.h"

namespace {

constexpr double kLog20 = 1.3010299956639813;
constexpr double kLog20000 = 4.301029995663981;

#define R_KEY(name) const RAttributeKey k##name = RAttributeKey::Literal(#name)

R_KEY(MaxAdaptionBars);
R_KEY(DisablePassNotch);
R_KEY(ResonancePeakFilters);
R_KEY(AdaptionAlgorithm);
R_KEY(SourceAnalysisDefined);
R_KEY(TargetAnalysisDefined);
R_KEY(NeverAmplify);

// A flag that is always written and, when absent, keeps what the module holds.
void StoreDefinedFlag(const RStorer& storer, const RAttributeKey& key, bool& flag)
{
    if (storer.IsStoring()) {
        RVariant value;
        value.SetBool(flag);
        storer.element->SetAttribute(key, value);
    } else if (const RVariant* value = RStoreKeys::Find(*storer.element, key)) {
        flag = value->GetBool();
    }
}

// A captured spectrum in the sub-element `name`, present while its flag is set.
void StoreCapturedSpectrum(const RStorer& storer, const char* name, bool defined, float* spectrum)
{
    if (!defined)
        return;
    if (storer.IsStoring()) {
        RSpectrumAnalyzer::StoreSpectrum(spectrum, storer.With(storer.element->GetOrAddSubItem(RTextRef(name))));
    } else if (RXmlElement* child = storer.element->FindSubItem(RTextRef(name))) {
        RSpectrumAnalyzer::StoreSpectrum(spectrum, storer.With(child));
    }
}

}  // namespace

// ---- RSpectrumMatchAnalysis

RSpectrumMatchAnalysis::RSpectrumMatchAnalysis()
    : MinimumFrequency(nullptr, 20.0, 20000.0, 20.0),
      MaximumFrequency(nullptr, 20.0, 20000.0, 20000.0),
      SpaceInMixLimit(nullptr, -100.0, 0.0, -40.0)
{
    CorrectionEnvelope.ResetToLine(0.0, 1.0);
    SpaceInMixLimit.format = RString::Literal("{+0.2} dB");
    fitResult.reserve(32);
    GetThreadPool().SetThreadCount(-1);
}

RSpectrumMatchAnalysis::~RSpectrumMatchAnalysis()
{
    CancelEqualize();
}

void RSpectrumMatchAnalysis::CancelEqualize()
{
    GetThreadPool().CancelJob(fitJob, RThreadPool::kWaitForever);
}

void RSpectrumMatchAnalysis::Attach(RAudioPlugin* owner, bool autoEqualizer)
{
    Owner = owner;
    // The capture reads the module's input, side chain and output whether or not a display shows
    // the analyzer.
    Analyzer.Flags |= RSpectrumAnalyzer::kOptionalSignalFlags;
    Analyzer.Flags = static_cast<uint8_t>((Analyzer.Flags | 0x20) & ~0x10);
    AnalyzerDisplayMode = 3;
    AnalyzerDisplayFractions[0] = AnalyzerDisplayFractions[1] = 0.4f;
    if (!autoEqualizer)
        return;
    TargetEnvelope.DeletePoints();
    TargetEnvelope.MinX = kLog20;
    TargetEnvelope.MaxX = kLog20000;
    TargetEnvelope.MinY = -80.0;
    TargetEnvelope.MaxY = 0.0;
    const double points[4][2] = {{kLog20, -20.0}, {2.0, 0.0}, {3.0, 0.0}, {kLog20000, -40.0}};
    for (const auto& p : points)
        TargetEnvelope.AddPoint(new REnvelopePoint(p[0], p[1], 0.0));
    TargetEnvelope.Update();
    if (ComparisonFilters.GetCount() == 0)
        ComparisonFilters.Add(RString("Ideal analysis files"), RString("RQarvel"));
}

RString RSpectrumMatchAnalysis::GetComparisonFolder()
{
    return RFile::CombinePath(RModule::GetDataPath_User(RString(), false), RString("Comparisons"));
}

void RSpectrumMatchAnalysis::CreateSmoothnessParameter()
{
    RDoubleValue& value = Smoothness.GetValue();
    value.SetRange(0.0, 0.2);
    value.SetDefault(0.05);
    Smoothness.Setup(Owner, RString("Smoothness"), RString("smooth"),
                     RString("<name>Smoothness</name> makes the analyzer smooth out the curve, so it contains less "
                             "bumping up and down. It approximates the energy in each frequency. It also affects "
                             "the automatic equalization: higher values usually give more natural results, but "
                             "verify them by ear."));
    Smoothness.ParameterFlagsA |= 0x02;
    Smoothness.ValueChangedEvent.Connect(this, &RSpectrumMatchAnalysis::OnSmoothnessChanged);
    Analyzer.Smoothness = value.GetValue();
}

void RSpectrumMatchAnalysis::OnSmoothnessChanged(const RParameterEvent&)
{
    ApplyAnalyzerSettings(Owner != nullptr ? Owner->internalSampleRate : SampleRate, 0);
}

void RSpectrumMatchAnalysis::ApplyAnalyzerSettings(double sampleRate, int32_t flag)
{
    ApplyAnalyzerSettings(sampleRate, flag, RAudioPlugin::IsInAudioBlock());
}

void RSpectrumMatchAnalysis::ApplyAnalyzerSettings(double sampleRate, int32_t flag, bool audioThread)
{
    SampleRate = sampleRate;
    if (!(sampleRate > 0.0))
        return;
    RLockGuard guard(Analyzer.Lock);
    Analyzer.Smoothness = Smoothness.GetValue().GetValue();
    // The smoothing bank's kernels grow with the width and its lock is shared with the displays:
    // inside a block the bank is left to the display thread (ApplyDeferredSmoothing). A fit
    // smooths with the width itself, so nothing it computes waits for that.
    if (audioThread) {
        smoothingDeferred.store(true, std::memory_order_release);
    } else {
        smoothingDeferred.store(false, std::memory_order_release);
        Analyzer.UpdateSmoothing();
    }
    Analyzer.Setup(sampleRate, flag != 0);
    Analyzer.SetupAveraging(sampleRate);
}

void RSpectrumMatchAnalysis::ApplyDeferredSmoothing()
{
    if (!smoothingDeferred.exchange(false, std::memory_order_acq_rel))
        return;
    RLockGuard guard(Analyzer.Lock);
    Analyzer.UpdateSmoothing();
}

void RSpectrumMatchAnalysis::ToggleSourceCapture(bool on, bool fromSideChain)
{
    ToggleCapture(on, true, fromSideChain);
}

void RSpectrumMatchAnalysis::ToggleTargetCapture(bool on)
{
    ToggleCapture(on, false, false);
}

void RSpectrumMatchAnalysis::ToggleCapture(bool on, bool source, bool fromSideChain)
{
    {
        RLockGuard guard(Analyzer.Lock);
        bool& defined = source ? BDefined : ADefined;
        if (on) {
            Analyzer.ResetAverages();
            defined = false;
        } else {
            Analyzer.GetAverageSpectrum(source ? SpectrumB : SpectrumA);
            defined = true;
        }
        // The audio thread reads the input choice once it sees the capture running.
        SourceCapture = source && on;
        FromSideChain = source && fromSideChain;
        Analysing.store(on, std::memory_order_release);
    }
    UpdateEngineDisplay();
    UpdateDisplayState();
    ApplyAnalyzerSettings(SampleRate, 1);
}

void RSpectrumMatchAnalysis::PrepareSpectrum(const float* spectrum, float* out)
{
    Analyzer.SmoothSpectrum(spectrum, out, kPoints);
    NormaliseToDecibels(out);
}

void RSpectrumMatchAnalysis::NormaliseToDecibels(float* out)
{
    const float largest = *std::max_element(out, out + kPoints);
    if (std::fabs(largest) >= 1e-10f)
        for (int32_t i = 0; i < kPoints; ++i)
            out[i] /= largest;
    for (int32_t i = 0; i < kPoints; ++i)
        out[i] = static_cast<float>(20.0 * std::log10(std::max(static_cast<double>(out[i]), 1e-10)));
}

bool RSpectrumMatchAnalysis::IsOffline() const
{
    return Owner != nullptr && (Owner->processingFlags & RAudioPlugin::kOffline) != 0;
}

bool RSpectrumMatchAnalysis::IsRealTimeBlock() const
{
    return RAudioPlugin::IsInAudioBlock() && !IsOffline();
}

void RSpectrumMatchAnalysis::PerformEqualize()
{
    if (!ADefined || !BDefined)
        return;
    if (IsRealTimeBlock()) {
        equalizeHeld = true;
        QueueHeldEqualize();
        return;
    }
    EqualizeHere();
}

void RSpectrumMatchAnalysis::EqualizeHere()
{
    // A handed-over fit shares the fitter: this one waits for it, and its result, older than this
    // press unless it was handed over after it, is not written.
    inlineFits.fetch_add(1, std::memory_order_acq_rel);
    RLockGuard fitGuard(fitLock);
    try {
        auto a = std::make_unique<float[]>(kPoints);
        auto curve = std::make_unique<float[]>(kPoints);
        PrepareSpectrum(SpectrumA, a.get());
        PrepareSpectrum(SpectrumB, curve.get());
        float largest = 0.0f;
        for (int32_t i = 0; i < kPoints; ++i) {
            curve[i] -= a[i];
            largest = std::max(largest, std::fabs(curve[i]));
        }
        if (!(largest >= 0.01f))
            return;
        Equalize(curve.get(), kPoints);
        BandsChanged.ExecuteImmediately(REventPayload());
        UpdateDisplayState();
        ApplyAnalyzerSettings(SampleRate, 1);
    } catch (const RException&) {
        // "Invalid source data. Please perform analysis.": the bands stay as they were.
    }
}

bool RSpectrumMatchAnalysis::IsEqualizePending() const
{
    return equalizeHeld || fitPhase.load(std::memory_order_acquire) != kFitIdle;
}

void RSpectrumMatchAnalysis::CaptureFitSettings(RFitSettings& settings) const
{
    settings.SampleRate = SampleRate;
    settings.Smoothness = Analyzer.Smoothness;  // what SmoothSpectrum smooths with
    settings.MinSmoothness = Analyzer.MinSmoothness;
    settings.MinimumFrequency = MinimumFrequency.GetValue();
    settings.MaximumFrequency = MaximumFrequency.GetValue();
    settings.NeverAmplify = NeverAmplify;
}

void RSpectrumMatchAnalysis::QueueHeldEqualize()
{
    if (!equalizeHeld || fitPhase.load(std::memory_order_acquire) != kFitIdle)
        return;
    equalizeHeld = false;
    if (!ADefined || !BDefined)
        return;
    // The inputs as they are now (the settings thread changes them under the processing lock,
    // which this thread holds): the fit reads nothing else that a block or a value changes.
    std::copy(SpectrumA, SpectrumA + kPoints, requestA);
    std::copy(SpectrumB, SpectrumB + kPoints, requestB);
    CaptureFitSettings(request);
    requestStamp = inlineFits.load(std::memory_order_acquire);
    fitPhase.store(kFitBuilding, std::memory_order_release);
    // The pool's lock is only tried: when it is busy the press stays held for the next block.
    if (!GetThreadPool().TryQueueJob(fitJob, 2, true)) {
        fitPhase.store(kFitIdle, std::memory_order_release);
        equalizeHeld = true;
    }
}

void RSpectrumMatchAnalysis::FitRequest()
{
    fitProduced = false;
    fitResult.clear();
    try {
        // The analyzer's smoothing (SmoothSpectrum) with the width of the press, in a bank of
        // the fit's own.
        const double x = std::min(request.Smoothness * 1024.0, 1024.0);
        fitSmoothing.SetWidths(request.MinSmoothness * x, x);
        fitSmoothing.Envelope.CopyFrom(Analyzer.Smoothing.Envelope);
        fitSmoothing.ProcessAverage(requestA, fitScratch, kPoints, true);
        NormaliseToDecibels(fitScratch);
        fitSmoothing.ProcessAverage(requestB, fitCurve, kPoints, true);
        NormaliseToDecibels(fitCurve);
        float largest = 0.0f;
        for (int32_t i = 0; i < kPoints; ++i) {
            fitCurve[i] -= fitScratch[i];
            largest = std::max(largest, std::fabs(fitCurve[i]));
        }
        if (!(largest >= 0.01f))
            return;
        PrepareCorrection(fitCurve, request.MinimumFrequency, request.MaximumFrequency, request.NeverAmplify);
        FitCorrection(fitCurve, request, fitResult);
        fitProduced = true;
    } catch (...) {
        // "Invalid source data. Please perform analysis." (or no memory): the bands stay.
        fitResult.clear();
    }
}

void RSpectrumMatchAnalysis::RunFit()
{
    if (fitPhase.load(std::memory_order_acquire) != kFitBuilding)
        return;
    {
        RLockGuard fitGuard(fitLock);
        FitRequest();
    }
    fitPhase.store(kFitReady, std::memory_order_release);
}

void RSpectrumMatchAnalysis::FinishFitHere()
{
    // A queued run is taken back and a running one waited for; a run that published its result
    // is past the request.
    GetThreadPool().CancelJob(fitJob, RThreadPool::kWaitForever);
    if (fitPhase.load(std::memory_order_acquire) != kFitBuilding)
        return;
    {
        RLockGuard fitGuard(fitLock);
        FitRequest();
    }
    fitPhase.store(kFitReady, std::memory_order_release);
}

bool RSpectrumMatchAnalysis::AdoptEqualize()
{
    if (!equalizeHeld && fitPhase.load(std::memory_order_acquire) == kFitIdle)
        return false;
    if (IsOffline() && fitPhase.load(std::memory_order_acquire) == kFitBuilding)
        FinishFitHere();
    if (fitPhase.load(std::memory_order_acquire) == kFitBuilding)
        return false;
    // Offline the block waits for the lock, so the bands come at the same block whatever other
    // threads do.
    RLock* lock = Owner != nullptr ? &Owner->GetProcessingLock() : nullptr;
    if (lock != nullptr && !lock->Lock(IsOffline()))
        return false;
    bool written = false;
    bool adopted = true;
    if (fitPhase.load(std::memory_order_acquire) == kFitReady) {
        if (fitProduced && requestStamp == inlineFits.load(std::memory_order_acquire)) {
            adopted = TryWriteFittedBands(fitResult);
            written = adopted;
        }
        if (adopted)
            fitPhase.store(kFitIdle, std::memory_order_release);
    }
    if (written) {
        // An editor redraws on its own thread.
        BandsChanged.PostPending(&GetGlobalEventSender(), REventPayload(), IsOffline());
        UpdateDisplayState();
        ApplyAnalyzerSettings(SampleRate, 1, true);
    }
    QueueHeldEqualize();
    if (lock != nullptr)
        lock->Unlock();
    return written;
}

void RSpectrumMatchAnalysis::PrepareCorrection(float* curve)
{
    PrepareCorrection(curve, MinimumFrequency.GetValue(), MaximumFrequency.GetValue(), NeverAmplify);
}

void RSpectrumMatchAnalysis::PrepareCorrection(float* curve, double minimumFrequency, double maximumFrequency,
                                               bool neverAmplify)
{
    const double minimum = minimumFrequency - 1e-10;
    const double maximum = maximumFrequency;
    int32_t lo = 0;
    while (lo < kPoints - 1 && static_cast<float>(RSpectrumAveraging::GridFrequency(lo)) < minimum)
        ++lo;
    int32_t hi = kPoints - 1;
    while (hi > 0 && static_cast<float>(RSpectrumAveraging::GridFrequency(hi)) - 1e-10 > maximum)
        --hi;
    std::fill(curve, curve + lo, 0.0f);
    std::fill(curve + hi, curve + kPoints, 0.0f);
    if (neverAmplify) {
        const float top = *std::max_element(curve, curve + kPoints);
        for (int32_t i = 0; i < kPoints; ++i)
            curve[i] -= top;
    }
    if (hi <= lo)
        return;
    const auto [low, high] = std::minmax_element(curve + lo, curve + hi);
    if (!(*high > *low))
        return;
    const double extent = std::max(std::fabs(*low), std::fabs(*high));
    CorrectionEnvelope.BuildSegments(CorrectionSegments, false, false);
    for (int32_t t = lo; t <= hi; ++t) {
        const double y = CorrectionSegments.GetValue(std::fabs(curve[t]) / extent);
        curve[t] = static_cast<float>(curve[t] < 0.0f ? -extent * y : extent * y);
    }
}

void RSpectrumMatchAnalysis::Store(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    StoreDefinedFlag(storer, kSourceAnalysisDefined, ADefined);
    StoreCapturedSpectrum(storer, "SourceAnalysis", ADefined, SpectrumA);
    StoreDefinedFlag(storer, kTargetAnalysisDefined, BDefined);
    StoreCapturedSpectrum(storer, "TargetAnalysis", BDefined, SpectrumB);
    RStoreKeys::StoreBool(storer, kNeverAmplify, NeverAmplify, false);
    MinimumFrequency.Store(storer.With(element.GetOrAddSubItem(RTextRef("AdaptionFrequencyMin"))));
    MaximumFrequency.Store(storer.With(element.GetOrAddSubItem(RTextRef("AdaptionFrequencyMax"))));
    RXmlElement* space = element.GetOrAddSubItem(RTextRef("SpaceInMixLimit"));
    SpaceInMixLimit.Store(storer.With(space));
    if (space->GetAttributeCount() == 0 && space->GetSubItemCount() == 0)
        element.UnlinkSubItem(space, false);
    if (storer.IsStoring()) {
        CorrectionEnvelope.Store(storer.With(element.GetOrAddSubItem(RTextRef("AutoEqEnvelope"))), false);
        TargetEnvelope.Store(storer.With(element.GetOrAddSubItem(RTextRef("TargetAnalysisEnvelope"))), false);
        return;
    }
    if (RXmlElement* child = element.FindSubItem(RTextRef("AutoEqEnvelope")))
        CorrectionEnvelope.Store(storer.With(child), true);
    if (CorrectionEnvelope.GetPointCount() == 0)
        CorrectionEnvelope.ResetToLine(0.0, 1.0);
    if (RXmlElement* child = element.FindSubItem(RTextRef("TargetAnalysisEnvelope")))
        TargetEnvelope.Store(storer.With(child), true);
    ApplyAnalyzerSettings(SampleRate, 1);
}

// ---- RDynamicEqAnalysis

const char* const RDynamicEqAnalysis::kAlgorithmNames[2] = {"Default", "Optimized"};

RDynamicEqAnalysis::RDynamicEqAnalysis()
{
    MaxAdaptionBars.SetRange(1, 32);
    MaxAdaptionBars.SetDefault(4);
}

RDynamicEqAnalysis::~RDynamicEqAnalysis()
{
    // The fit runs this class's fitter.
    CancelEqualize();
}

int32_t RDynamicEqAnalysis::FindAlgorithm(const RString& text)
{
    static const RKeywordTable<2> table(kAlgorithmNames);
    return std::max(table.Find(text), 0);
}

void RDynamicEqAnalysis::UpdateEngineDisplay()
{
    if (Engine != nullptr)
        Engine->ShapeGraphEnabled = !IsAnalysing();
}

void RDynamicEqAnalysis::Equalize(float* curve, int32_t count)
{
    if (Engine == nullptr || count != kPoints || !(GetSampleRate() > 0.0))
        throw RException("Invalid source data. Please perform analysis.");
    PrepareCorrection(curve);
    RFitSettings settings;
    CaptureFitSettings(settings);
    std::vector<RFittedBand> fitted;
    FitCorrection(curve, settings, fitted);
    WriteBands(fitted);
}

void RDynamicEqAnalysis::CaptureFitSettings(RFitSettings& settings) const
{
    RSpectrumMatchAnalysis::CaptureFitSettings(settings);
    settings.MaxBands = MaxAdaptionBars.GetValue();
    settings.AllowPassNotch = !DisablePassNotch;
    settings.Algorithm = AdaptionAlgorithm;
}

void RDynamicEqAnalysis::FitCorrection(float* curve, const RFitSettings& settings, std::vector<RFittedBand>& fitted)
{
    if (!(settings.SampleRate > 0.0))
        throw RException("Invalid source data. Please perform analysis.");
    Fitter.Fit(curve, settings.SampleRate, fitted, settings.MaxBands, settings.AllowPassNotch, settings.Algorithm,
               20.0);
}

bool RDynamicEqAnalysis::TryWriteFittedBands(const std::vector<RFittedBand>& fitted)
{
    if (Engine == nullptr)
        return true;
    RLock* lock = Owner != nullptr ? &Owner->GetProcessingLock() : Engine->Lock;
    if (lock != nullptr && !lock->Lock(false))
        return false;
    WriteBandsLocked(fitted);
    if (lock != nullptr)
        lock->Unlock();
    PublishBands();
    return true;
}

void RDynamicEqAnalysis::FindResonances(float* curve, int32_t count)
{
    if (Engine == nullptr || count != kPoints)
        throw RException("Invalid source data. Please perform analysis.");
    constexpr float kRemoved = -1000.0f;
    const double minimum = MinimumFrequency.GetValue() - 1e-10;
    const double maximum = MaximumFrequency.GetValue() + 1e-10;
    for (int32_t i = 0; i < kPoints; ++i) {
        const double f = RSpectrumAveraging::GridFrequency(i);
        if (f < minimum || f > maximum || !std::isfinite(curve[i]))
            curve[i] = kRemoved;
    }
    const int32_t wanted = std::clamp(MaxAdaptionBars.GetValue(), 0, Engine->GetBandCount());
    std::vector<RFittedBand> found;
    while (static_cast<int32_t>(found.size()) < wanted) {
        const int32_t top = static_cast<int32_t>(std::max_element(curve, curve + kPoints) - curve);
        if (!(curve[top] > -100.0f))
            break;
        // The vertex of the parabola through the peak bin and its neighbours, in grid steps.
        double offset = 0.0;
        if (top > 0 && top < kPoints - 1 && curve[top - 1] > kRemoved && curve[top + 1] > kRemoved) {
            const double l = curve[top - 1], c = curve[top], r = curve[top + 1];
            const double d = l - 2.0 * c + r;
            if (d < 0.0)
                offset = std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
        }
        RFittedBand band;
        band.Frequency = std::pow(10.0, kLog20 + 3.0 * (top + offset) / (kPoints - 1));
        band.GainDb = -18.0;
        band.Q = 10.0;
        band.Type = ResonancePeakFilters ? kEqBandPeak : kEqBandNotch;
        found.push_back(band);
        // The hill: both slopes down from the peak while they keep falling.
        int32_t lo = top, hi = top;
        while (lo > 0 && curve[lo - 1] > kRemoved && curve[lo - 1] <= curve[lo])
            --lo;
        while (hi < kPoints - 1 && curve[hi + 1] > kRemoved && curve[hi + 1] <= curve[hi])
            ++hi;
        std::fill(curve + lo, curve + hi + 1, kRemoved);
    }
    WriteBands(found);
}

void RDynamicEqAnalysis::WriteBands(const std::vector<RFittedBand>& fitted)
{
    {
        RLockGuard guard(Owner != nullptr ? &Owner->GetProcessingLock() : Engine->Lock);
        WriteBandsLocked(fitted);
    }
    ReleaseKeptPoints();
    PublishBands();
}

void RDynamicEqAnalysis::ReleaseKeptPoints()
{
    if (Engine == nullptr || !keptPoints.exchange(false, std::memory_order_acq_rel))
        return;
    RLockGuard guard(Owner != nullptr ? &Owner->GetProcessingLock() : Engine->Lock);
    for (int32_t i = 0; i < Engine->GetBandCount(); ++i)
        Engine->GetBand(i).Dynamics.GainShape.ReleaseSparePoints();
}

void RDynamicEqAnalysis::WriteBandsLocked(const std::vector<RFittedBand>& fitted)
{
    {
        Engine->ResetBands(Engine->GetBandCountSetting(), false);
        const int32_t bands = Engine->GetBandCount();
        const int32_t written = std::min(static_cast<int32_t>(fitted.size()), bands);
        for (int32_t i = 0; i < written; ++i) {
            const RFittedBand& f = fitted[static_cast<size_t>(i)];
            REqualizerBand& band = Engine->GetBand(i);
            // Allocates and frees nothing: a drawn gain shape keeps its points (ReleaseKeptPoints).
            band.ResetSettings(true);
            if (band.Dynamics.GainShape.GetSparePointCount() > 0)
                keptPoints.store(true, std::memory_order_release);
            band.Enabled = true;
            band.Type = f.Type;
            band.Y = f.GainDb;
            band.X = std::log10(f.Frequency);
            band.Width = RBandFitter::QToWidth(f.Q);
            band.Order = REqualizerBand::kDefaultOrder;
            band.RefreshAppliedValues();
        }
        for (int32_t i = written; i < bands; ++i)
            Engine->GetBand(i).Enabled = false;
    }
}

void RDynamicEqAnalysis::PublishBands()
{
    // The new bands are heard at the next block and shown at once.
    Engine->MarkUpdatePending();
    REqualizerBandEditor& editor = Engine->GetBandEditor();
    for (int32_t b = 0; b < editor.GetBlockCount(); ++b)
        for (int32_t p = 0; p < REqualizerBandParameters::kCount; ++p)
            editor.GetBlock(b).Get(p).Refresh(true, true, false);
}

void RDynamicEqAnalysis::Store(const RStorer& storer)
{
    RXmlElement& element = *storer.element;
    if (storer.IsStoring()) {
        RVariant bars;
        bars.SetInt32(MaxAdaptionBars.GetValue());
        element.SetAttribute(kMaxAdaptionBars, bars);
    } else {
        const RVariant* bars = RStoreKeys::Find(element, kMaxAdaptionBars);
        MaxAdaptionBars.SetValue(bars != nullptr ? bars->GetInt32() : 4);
        MaxAdaptionBars.Clamp();
    }
    if (!PassNotchHidden)
        StoreDefinedFlag(storer, kDisablePassNotch, DisablePassNotch);
    RStoreKeys::StoreBool(storer, kResonancePeakFilters, ResonancePeakFilters, false);
    if (storer.IsStoring()) {
        RVariant name;
        name.SetText(RTextRef(kAlgorithmNames[AdaptionAlgorithm == kOptimized ? 1 : 0]));
        element.SetAttribute(kAdaptionAlgorithm, name);
    } else if (const RVariant* name = RStoreKeys::Find(element, kAdaptionAlgorithm)) {
        AdaptionAlgorithm = FindAlgorithm(name->GetString());
    }
    RSpectrumMatchAnalysis::Store(storer);
}
