#include "dsp/generator/RSignalGenerator.h"

#include <thread>

#include <algorithm>
#include <cstring>

#include "core/RRandom48.h"
#include "io/RXmlElement.h"
#include "dsp/generator/RGeneratorShapes.h"
#include "dsp/generator/RGeneratorWork.h"

namespace {

void StoreThroughGenerator(RSignalGenerator& generator, RXmlElement& element, bool save)
{
    generator.Store(RStorer{static_cast<uint8_t>(save ? 1 : 0), &element});
}

std::atomic<RSignalGenerator::RStoreHook> storeHook{&StoreThroughGenerator};

// A seed from the shared 48-bit generator: bits 16 to 47 of its next state, 0 for all ones.
uint64_t DrawSeed()
{
    const uint32_t draw = RRandom48::Next();
    return draw == 0xFFFFFFFFu ? 0 : draw;
}

// Gives the global lock back at the end of the scope when `entered` was set.
struct RGlobalLockHold {
    bool entered = false;
    ~RGlobalLockHold()
    {
        if (entered)
            GetGlobalLock().Unlock();
    }
};

}  // namespace

void RGeneratorSynthesisSettings::Reset()
{
    *this = RGeneratorSynthesisSettings();
    for (int32_t k = 0; k < 32; ++k)
        StepValues[k] = (k % 2 == 0) ? 1.0 : -1.0;
}

void RGeneratorSpectrum::Reset()
{
    *this = RGeneratorSpectrum();
    Magnitudes[0] = 1.0f;
}

void RGeneratorShapeSettings::Reset()
{
    Envelope.DeletePoints();
    Envelope.MinX = 0.0;
    Envelope.MaxX = 1.0;
    Envelope.MinY = -1.0;
    Envelope.MaxY = 1.0;
    const double points[4][2] = {{0.0, 0.0}, {0.25, 1.0}, {0.75, -1.0}, {1.0, 0.0}};
    for (int32_t k = 0; k < 4; ++k) {
        auto* point = new REnvelopePoint(points[k][0], points[k][1], 0.0);
        if (k == 0 || k == 3)
            point->Flags |= REnvelopePoint::kFixedY;
        Envelope.AddPoint(point);
    }
    Envelope.Update();
    CustomSample = false;
    if (customSampleTable)
        std::fill_n(customSampleTable.get(), RSignalGenerator::kTableLength, 0.0f);
    StepItemCount = 8;
    std::fill(std::begin(StepTypes), std::end(StepTypes), 0);
    StepBaseLowest = true;
    StepQuantization = 1;
    Fundamental = 1.0;
    TransformEnable = false;
    AmplitudeTransformEnable = false;
    Transform.MinX = 0.0;
    Transform.MaxX = 1.0;
    Transform.MinY = 0.0;
    Transform.MaxY = 1.0;
    Transform.ResetToLine(0.0, 1.0);
    AmplitudeTransform.MinX = -1.0;
    AmplitudeTransform.MaxX = 1.0;
    AmplitudeTransform.MinY = -1.0;
    AmplitudeTransform.MaxY = 1.0;
    AmplitudeTransform.ResetToLine(-1.0, 1.0);
}

const float* RGeneratorShapeSettings::GetCustomSampleTable() const
{
    static const float silence[RSignalGenerator::kTableLength] = {};
    return customSampleTable ? customSampleTable.get() : silence;
}

float* RGeneratorShapeSettings::EditCustomSampleTable()
{
    if (!customSampleTable)
        customSampleTable = std::make_unique<float[]>(RSignalGenerator::kTableLength);  // zeroed
    return customSampleTable.get();
}

void RGeneratorShapeSettings::CopyFrom(const RGeneratorShapeSettings& other)
{
    Envelope.CopyFrom(other.Envelope);
    CustomSample = other.CustomSample;
    if (other.customSampleTable || customSampleTable)
        std::copy_n(other.GetCustomSampleTable(), RSignalGenerator::kTableLength, EditCustomSampleTable());
    StepItemCount = other.StepItemCount;
    std::memcpy(StepTypes, other.StepTypes, sizeof(StepTypes));
    StepBaseLowest = other.StepBaseLowest;
    StepQuantization = other.StepQuantization;
    Fundamental = other.Fundamental;
    TransformEnable = other.TransformEnable;
    AmplitudeTransformEnable = other.AmplitudeTransformEnable;
    Transform.CopyFrom(other.Transform);
    AmplitudeTransform.CopyFrom(other.AmplitudeTransform);
}

RSignalGenerator::RSignalGenerator()
{
    // Delivered with no editor open too (the framework's runner); views only queue a repaint.
    PositionEvent.SetRunsWithoutUserInterface(true);
    RGeneratorShapes::BuildShapeLibrary();
    renderScratch.Reserve(3 * int64_t{kTableLength} * static_cast<int64_t>(sizeof(float)));
    Table.store(Storage[0] + 1, std::memory_order_release);
    // The smoother is sized when smoothing is first used (PrepareSmoothing); a render that meets
    // it unsized where it may not allocate asks for it through this event.
    SmoothingRequestEvent.Connect(this, &RSignalGenerator::OnSmoothingRequest);
    // The first render runs without a lock.
    Reset(true);
    PresetManager = CreatePresetManager();
    if (PresetManager) {
        PresetManager->SetTarget(this, "RSignalGenerator", nullptr, RString());
        PresetManager->PresetLoaded.Connect(this, &RSignalGenerator::OnPresetLoaded);
    }
    Lock = &OwnLock;
}

RSignalGenerator::~RSignalGenerator() = default;

void RSignalGenerator::Reset(bool updateNow)
{
    Mode = 0;
    ShapeSettings.Reset();
    ActiveSettings.Reset();
    PendingSettings.Reset();
    ActiveSpectrum.Reset();
    PendingSpectrum.Reset();
    HarmonicCount = 32;
    Seed.store(DrawSeed(), std::memory_order_relaxed);
    SamplePosition = 0.2;
    SampleAveraging = 1.0;
    DetectionMode = 2;
    SampleAvailable = false;
    Sample.Free();
    AnalysisSample.Free();
    std::fill(std::begin(SampleMagnitudes), std::end(SampleMagnitudes), 0.0f);
    std::fill(std::begin(SamplePhases), std::end(SamplePhases), 0.0f);
    HighlightPosition = -1.0;
    Changed.store(false);
    SampleChanged.store(false);
    if (updateNow) {
        ApplyPendingSettings();
        Update();
    }
}

void RSignalGenerator::ApplyPendingSettings()
{
    ActiveSettings = PendingSettings;
    ActiveSpectrum = PendingSpectrum;
}

void RSignalGenerator::PrepareSmoothing()
{
    RLockGuard guard(SmootherLock);
    if (SmoothingReady.load(std::memory_order_acquire))
        return;
    // Sized once for the widest kernel and the FFT path, so later renders (possibly on the audio
    // thread) reuse its buffers.
    const double width = Smoother.GetWidth();
    const double flatness = Smoother.GetFlatness();
    Smoother.Configure(256.0, 0.0);
    Smoother.Prepare(kTableLength, true);
    if (width > 1.0)
        Smoother.Configure(width, flatness < 0.0 ? 0.0 : flatness);
    else
        Smoother.Configure(1.0, 0.0);
    SmoothingReady.store(true, std::memory_order_release);
}

void RSignalGenerator::PrepareSmoothingIfUsed()
{
    constexpr double kOff = 1e-10;
    if (!SmoothingReady.load(std::memory_order_acquire) &&
        (ActiveSettings.Smoothness > kOff || PendingSettings.Smoothness > kOff))
        PrepareSmoothing();
}

void RSignalGenerator::RequestSmoothing()
{
    // The test and the post under one hold of the global lock, which is only tried: renders
    // before the request ran leave one occurrence, and a busy lock posts nothing this time.
    RGlobalLockHold hold;
    if (globalLockActive.load(std::memory_order_acquire)) {
        if (!GetGlobalLock().Lock(false))
            return;
        hold.entered = true;
    }
    if (SmoothingRequestEvent.GetQueuedCount() == 0)
        SmoothingRequestEvent.PostPending(&GetGlobalEventSender(), RGeneratorEvent(), false);
}

void RSignalGenerator::OnSmoothingRequest(const RGeneratorEvent&)
{
    PrepareSmoothing();
    Changed.store(true);
}

void RSignalGenerator::Update()
{
    RLockGuard guard(Lock, true);
    UpdateLocked(true);
}

bool RSignalGenerator::TryUpdate()
{
    if (Lock && !Lock->Lock(false))
        return false;
    const bool rendered = UpdateLocked(false);
    if (Lock)
        Lock->Unlock();
    return rendered;
}

RSignalGenerator::RTableRead::RTableRead(const RSignalGenerator& generator) : owner(generator)
{
    // Count this reader on the storage, then check it is still the published one: a render that
    // looked at the count before the increment has already published the other storage, so the
    // second load sees the change and the pin moves on (sequentially consistent on both sides).
    for (;;) {
        table = owner.Table.load(std::memory_order_seq_cst);
        slot = table == owner.Storage[1] + 1 ? 1 : 0;
        owner.readerCount[slot].fetch_add(1, std::memory_order_seq_cst);
        if (owner.Table.load(std::memory_order_seq_cst) == table)
            return;
        owner.readerCount[slot].fetch_sub(1, std::memory_order_release);
    }
}

RSignalGenerator::RTableRead::~RTableRead()
{
    owner.readerCount[slot].fetch_sub(1, std::memory_order_release);
}

bool RSignalGenerator::ClaimBackTable(bool wait) const
{
    const int32_t backSlot = Table.load(std::memory_order_relaxed) == Storage[0] + 1 ? 1 : 0;
    while (readerCount[backSlot].load(std::memory_order_seq_cst) != 0) {
        if (!wait)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void RSignalGenerator::ReserveCurves()
{
    RLockGuard guard(Lock, true);
    ReserveCurvesLocked();
}

void RSignalGenerator::ReserveCurvesLocked()
{
    finalCurves.Envelope.Reserve(ShapeSettings.Envelope.GetPointCount());
    finalCurves.Transform.Reserve(ShapeSettings.Transform.GetPointCount());
    finalCurves.AmplitudeTransform.Reserve(ShapeSettings.AmplitudeTransform.GetPointCount());
}

bool RSignalGenerator::CurvesHaveRoom() const
{
    return finalCurves.Envelope.HasRoomFor(ShapeSettings.Envelope.GetPointCount()) &&
           finalCurves.Transform.HasRoomFor(ShapeSettings.Transform.GetPointCount()) &&
           finalCurves.AmplitudeTransform.HasRoomFor(ShapeSettings.AmplitudeTransform.GetPointCount());
}

bool RSignalGenerator::UpdateLocked(bool wait)
{
    if (wait) {
        PrepareSmoothingIfUsed();
        if (Mode == 1)
            PrepareGeneratorWork();
        else
            ReserveCurvesLocked();
    } else if (Mode == 1 && !IsGeneratorWorkPrepared()) {
        // Harmonic synthesis without its transform set-up, which only a waiting render (or the
        // state load that chose the mode) makes: the table stays as it is until then.
        return false;
    } else if (Mode == 0 && !CurvesHaveRoom()) {
        // An envelope grew past the room the curves have (an edit, a copy): the table stays as it
        // is until a waiting render or ReserveCurves makes the room.
        return false;
    }
    if (!ClaimBackTable(wait))
        return false;
    float* front = Table.load(std::memory_order_relaxed);
    float* back = GetBackTable();
    if (Mode == 0) {
        SampleChanged.store(false);
        RenderShape(back, ActiveSettings, true);
    } else if (Mode == 1) {
        if (SampleChanged.exchange(false))
            GenerateSpectrum(ActiveSpectrum);
        RenderHarmonics(back, ActiveSpectrum, true);
    } else {
        std::memcpy(back, front, sizeof(float) * kTableLength);
    }
    SetGuardEntries(back);
    Table.store(back, std::memory_order_seq_cst);
    ReadScaleInverse = LengthFactor / RateFactor;
    ReadScale.store(kTableLength * RateFactor / LengthFactor, std::memory_order_relaxed);
    ScaleChanged.store(false);
    if (RenderedEvent.GetSubscriberCount() > 0) {
        RGeneratorEvent payload;
        payload.Generator = this;
        RenderedEvent.PostPending(&GetGlobalEventSender(), payload, wait);
    }
    return true;
}

void RSignalGenerator::SetGuardEntries(float* table) const
{
    if (Interpolate10) {
        table[-1] = table[kTableLength - 1];
        table[kTableLength] = table[0];
        table[kTableLength + 1] = table[1];
    } else {
        table[-1] = table[0];
        table[kTableLength] = table[kTableLength - 1];
        table[kTableLength + 1] = table[kTableLength - 1];
    }
}

float* RSignalGenerator::GetBackTable()
{
    return Table.load(std::memory_order_relaxed) == Storage[0] + 1 ? Storage[1] + 1 : Storage[0] + 1;
}

void RSignalGenerator::RenderPending(float* out)
{
    PrepareSmoothingIfUsed();
    if (Mode == 0) {
        RenderShape(out, PendingSettings, false);
    } else if (Mode == 1) {
        if (SampleChanged.exchange(false))
            GenerateSpectrum(PendingSpectrum);
        RenderHarmonics(out, PendingSpectrum, false);
    }
}

void RSignalGenerator::CopyFrom(const RSignalGenerator& source)
{
    if (&source == this)
        return;
    CopyTableFrom(source);
    {
        RLockGuard smootherGuard(SmootherLock);
        Smoother.Configure(source.Smoother.GetWidth(), source.Smoother.GetFlatness());
    }
    ShapeSettings.CopyFrom(source.ShapeSettings);
    ActiveSettings = source.ActiveSettings;
    PendingSettings = source.PendingSettings;
    PrepareSmoothingIfUsed();
    ReserveCurvesLocked();
    HarmonicCount = source.HarmonicCount;
    Seed.store(source.Seed.load());
    SamplePosition = source.SamplePosition;
    SampleAveraging = source.SampleAveraging;
    DetectionMode = source.DetectionMode;
    SampleFilePath = source.SampleFilePath;
    SampleAvailable = source.SampleAvailable;
    Sample.CopyFrom(source.Sample);
    AnalysisSample.CopyFrom(source.AnalysisSample);
    std::memcpy(SampleMagnitudes, source.SampleMagnitudes, sizeof(SampleMagnitudes));
    std::memcpy(SamplePhases, source.SamplePhases, sizeof(SamplePhases));
    AnalysisMessage = source.AnalysisMessage;
    ActiveSpectrum = source.ActiveSpectrum;
    PendingSpectrum = source.PendingSpectrum;
    Mode = source.Mode;
    InterpolateShapeChanges = source.InterpolateShapeChanges;
    Owner = source.Owner;
    HighlightPosition.store(source.HighlightPosition.load(std::memory_order_relaxed), std::memory_order_relaxed);
    Interpolate10 = source.Interpolate10;
    Assignable = source.Assignable;
    Oscillator = source.Oscillator;
    Changed.store(source.Changed.load());
    SampleChanged.store(source.SampleChanged.load());
}

void RSignalGenerator::CopyTableFrom(const RSignalGenerator& source)
{
    if (&source == this)
        return;
    ReadScaleInverse = source.ReadScaleInverse;
    ReadScale.store(source.ReadScale.load());
    ShapeFraction = source.ShapeFraction;
    // The source's published cycle becomes this generator's, published the same way.
    ClaimBackTable(true);
    float* back = GetBackTable();
    {
        const RTableRead read(source);
        std::memcpy(back - 1, read.GetTable() - 1, sizeof(float) * kStorageLength);
    }
    Table.store(back, std::memory_order_seq_cst);
    RateFactor = source.RateFactor;
    LengthFactor = source.LengthFactor;
    Normalize = source.Normalize;
    Invert = source.Invert;
    ScaleChanged.store(source.ScaleChanged.load());
    Lock = source.Lock;
    Interpolate10 = source.Interpolate10;
}

void RSignalGenerator::SetStoreHook(RStoreHook hook) { storeHook.store(hook); }

void RSignalGenerator::InstallStore() { SetStoreHook(&StoreThroughGenerator); }

bool RSignalGenerator::AskNewPresetName(RXmlElement& element, RString& name, bool skipAsking)
{
    if (!RPresetable::AskNewPresetName(element, name, skipAsking))
        return false;
    if (const RStoreHook hook = storeHook.load())
        hook(*this, element, true);
    return true;
}

bool RSignalGenerator::LoadPreset(RXmlElement& element)
{
    if (const RStoreHook hook = storeHook.load())
        hook(*this, element, false);
    return true;
}

void RSignalGenerator::Randomize()
{
    if (Mode != 1)
        return;
    Seed.store(DrawSeed(), std::memory_order_relaxed);
    GenerateSpectrum(PendingSpectrum);
    ApplyPendingSettings();
}

void RSignalGenerator::OnPresetLoaded(const RPresetLoadedEvent&)
{
    SampleChanged.store(true);
    NotifySettingsChanged();
}

void RSignalGenerator::NotifySettingsChanged()
{
    Changed.store(true);
    PostSettingsChanged();
}

void RSignalGenerator::NotifyGeneratorChanged(bool reanalyse, bool wait)
{
    if (wait) {
        PrepareSmoothingIfUsed();
        ReserveCurves();
    }
    SampleChanged.store(reanalyse);
    Changed.store(true);
    PostSettingsChanged(wait);
}

void RSignalGenerator::PostSettingsChanged(bool wait)
{
    // The test and the post under one hold of the global lock: any number of changes before the
    // subscribers run leave one occurrence.
    RGlobalLockHold hold;
    if (globalLockActive.load(std::memory_order_acquire)) {
        if (!GetGlobalLock().Lock(wait))
            return;
        hold.entered = true;
    }
    if (SettingsChangedEvent.GetSubscriberCount() > 0 && SettingsChangedEvent.GetQueuedCount() == 0) {
        RGeneratorEvent payload;
        payload.Generator = this;
        // The lock is held already (re-entrant), so the post never waits for it; one that may
        // not wait may not allocate either.
        SettingsChangedEvent.PostPending(&GetGlobalEventSender(), payload, wait);
    }
}
