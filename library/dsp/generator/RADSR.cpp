#include "dsp/generator/RADSR.h"

#include <algorithm>
#include <cmath>

#include "core/RKeywordTable.h"
#include "core/RLibraryGlobals.h"
#include "core/RLock.h"
#include "core/RRandom48.h"
#include "core/RVariant.h"
#include "dsp/generator/RSignalGenerator.h"

namespace {

// The tremolo shapes of the envelopes without settings of their own, and what each saves: a new
// generator, and one loaded from an empty element (an envelope's after a load without tremolo
// shape settings). Made once and kept until the library's statics have gone, so that no
// envelope outlives them at exit; only read.
struct RDefaultTremoloShape
{
    explicit RDefaultTremoloShape(bool loaded)
    {
        if (loaded)
        {
            RXmlElement empty;
            shape.Store(RStorer{0, &empty});
        }
        shape.Store(RStorer{1, &saved});
    }

    RSignalGenerator shape;
    RXmlElement saved;
};

struct RDefaultTremoloShapes
{
    RDefaultTremoloShape fresh{false};
    RDefaultTremoloShape loaded{true};
};

const RDefaultTremoloShape& DefaultTremolo(bool loaded)
{
    const RDefaultTremoloShapes& shapes = KeepUntilLibraryEnd([] { return new RDefaultTremoloShapes; });
    return loaded ? shapes.loaded : shapes.fresh;
}

const char* const kTempoSyncNames[RADSR::kTempoSyncCount] = {
    "Off", "32", "32 T", "16", "16 T", "8", "8 T", "4", "4 T", "2", "2 T", "1", "1 T",
    "1/2", "1/2 T", "1/4", "1/4 T", "1/8", "1/8 T", "1/16", "1/16 T", "1/32", "1/32 T", "1/64", "1/64 T"};

const char* const kStageGridNames[RADSR::kStageGridCount] = {"Off",
                                                             "Straight",
                                                             "Straight & Triplets (4)",
                                                             "Straight & Triplets (8)",
                                                             "Straight & Triplets (16)",
                                                             "1/16",
                                                             "1/8",
                                                             "1/4"};

const RKeywordTable<RADSR::kTempoSyncCount>& TempoSyncTable()
{
    static const RKeywordTable<RADSR::kTempoSyncCount> table(kTempoSyncNames);
    return table;
}

const RKeywordTable<RADSR::kStageGridCount>& StageGridTable()
{
    static const RKeywordTable<RADSR::kStageGridCount> table(kStageGridNames);
    return table;
}

// Cycles of the tremolo per whole note for TempoSync entry k (1..24).
double TremoloNotesPerWhole(int32_t k)
{
    const double f = std::ldexp(1.0, (k - 1) / 2 - 5);
    return (k % 2 == 0) ? 1.5 * f : f;
}

// The smallest power-of-two multiple or fraction of `beat` that is at least t - 1e-10.
double StraightSnap(double t, double beat)
{
    if (!(t > 0.0))
        return 0.0;
    double d = beat;
    while (d > t)
        d *= 0.5;
    while (t - 1e-10 > d)
        d *= 2.0;
    return d;
}

double TripletSnap(double t, double triplet, double beat)
{
    if (t > triplet + 1e-10)
        return StraightSnap(t, beat);
    if (t - 1e-10 > triplet * 0.5)
        return triplet;
    if (!(t > 0.0))
        return 0.0;
    double d = triplet * 0.5;
    while (d > t)
        d *= 0.5;
    while (t - 1e-10 > d)
        d *= 2.0;
    return d;
}

// A stage time as the curve uses it: not below 0 (a hand-edited state may hold anything).
double StageTime(double seconds)
{
    return seconds >= 0.0 ? seconds : 0.0;
}

void AddShapePoint(REnvelope& envelope, double x, double y, double curvature, double smooth1, double smooth2)
{
    auto* point = new REnvelopePoint(x, y, curvature);
    point->Flags &= static_cast<uint8_t>(~(REnvelopePoint::kLockSides | REnvelopePoint::kProportional));
    point->SmoothX1 = smooth1;
    point->SmoothX2 = smooth2;
    envelope.AddPoint(point);
}

// One point of the stage curve, before it is written into the envelope.
struct RStagePoint
{
    double x, y, curvature, smooth1, smooth2;
};

// The stage curve is rebuilt after every edit, at the start of a block: while the number of its
// points stays, they are rewritten in place, so such a rebuild allocates nothing.
void WriteStagePoints(REnvelope& envelope, const RStagePoint* points, int32_t count)
{
    if (envelope.GetPointCount() != count)
    {
        envelope.DeletePoints();
        for (int32_t i = 0; i < count; ++i)
            AddShapePoint(envelope, points[i].x, points[i].y, points[i].curvature, points[i].smooth1,
                          points[i].smooth2);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        REnvelopePoint& point = envelope.GetPoint(i);
        point = REnvelopePoint(points[i].x, points[i].y, points[i].curvature);
        point.Flags &= static_cast<uint8_t>(~(REnvelopePoint::kLockSides | REnvelopePoint::kProportional));
        point.SmoothX1 = points[i].smooth1;
        point.SmoothX2 = points[i].smooth2;
    }
}

double CurveAt(RADSRShape& shape, double x)
{
    return shape.Segments ? shape.Segments->GetValue(x) : 0.0;
}

}  // namespace

// ---- RADSRState

void RADSRState::ResetToIdle()
{
    Releasing = ReleasePending = Finished = false;
    TremoloFadingIn = TremoloFade < 0.5;
    Position = -1e50;
    ReleaseCountdown = 1e50;
    ReleaseScale = 1.0;
    TremoloPhase = 0.0;
    TremoloFade = 0.0;
}

// ---- RADSR

// A drawn custom shape in the form Update builds from: the attack curve's points as drawn (X 0..1)
// with its settings, then the release curve's points (X 0..1) already scaled to start at the
// level the attack ends with and normalised; with as many spare point objects for Shape to take
// over and evaluated curves with room for a build of that many points.
struct RADSR::RPreparedShape {
    REnvelope curve;
    int32_t attackCount = 0;
    RSmallPointerArray<REnvelopePoint> points;
    std::shared_ptr<RCurveSegments> segments[kSegmentPool];
};

RADSR::RADSR()
{
    ResetCustomEnvelopes();
    for (auto& segments : segmentPool)
        segments = std::make_shared<RCurveSegments>();
    tremoloShape.store(&DefaultTremolo(false).shape, std::memory_order_release);
    PresetManager = CreatePresetManager();
    if (PresetManager)
        PresetManager->SetTarget(this, "RADSR", nullptr, RString());
    PrepareCustomShape();
    NeedsUpdate.store(false, std::memory_order_relaxed);
}

RADSR::~RADSR()
{
    DeleteRetiredShapes();
    delete pendingShape.exchange(nullptr, std::memory_order_acq_rel);
}

void RADSR::PrepareCustomShape()
{
    auto prepared = std::make_unique<RPreparedShape>();
    REnvelope& curve = prepared->curve;
    {
        RLockGuard guard(AttackEnvelope.Lock);
        AttackEnvelope.BumpChangeCount();
        curve.CopyFrom(AttackEnvelope);
    }
    auto copyRelease = [this] {
        RLockGuard guard(ReleaseEnvelope.Lock);
        ReleaseEnvelope.BumpChangeCount();
        return REnvelope(ReleaseEnvelope);
    };
    REnvelope part = copyRelease();
    const int32_t ownCount = curve.GetPointCount();
    if (part.GetPointCount() > 0 && ownCount > 0) {
        const double first = part.GetPoint(0).Y;
        const double last = curve.GetPoint(ownCount - 1).Y;
        // The release starts where the attack-to-sustain curve ends.
        if (first >= 1e-5 && last >= 1e-5)
            part.ScaleY(last / first, true);
    }
    part.NormalizeY(true);
    prepared->attackCount = ownCount;
    for (int32_t i = 0; i < part.GetPointCount(); ++i)
        curve.AddPoint(new REnvelopePoint(part.GetPoint(i)));
    const int32_t count = curve.GetPointCount();
    for (int32_t i = 0; i < count; ++i)
        prepared->points.Add(new REnvelopePoint());
    for (auto& segments : prepared->segments) {
        segments = std::make_shared<RCurveSegments>();
        segments->Reserve(count);
    }

    RLockGuard guard(preparing);
    DeleteRetiredShapes();
    // A copy that Update never took is simply replaced.
    delete pendingShape.exchange(prepared.release(), std::memory_order_acq_rel);
    NeedsUpdate.store(true, std::memory_order_release);
}

bool RADSR::AdoptPreparedShape()
{
    if (!pendingShape.load(std::memory_order_acquire))
        return false;
    std::atomic<RPreparedShape*>* room = nullptr;
    for (auto& slot : retiredShapes)
        if (!slot.load(std::memory_order_acquire)) {
            room = &slot;
            break;
        }
    // Nowhere to give the current copy back: it stays until the preparing side has freed one.
    if (!room && preparedShape)
        return false;
    RPreparedShape* next = pendingShape.exchange(nullptr, std::memory_order_acq_rel);
    if (!next)
        return false;
    if (preparedShape)
        room->store(preparedShape.release(), std::memory_order_release);
    preparedShape.reset(next);
    return true;
}

void RADSR::DeleteRetiredShapes()
{
    for (auto& slot : retiredShapes)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

void RADSR::ResetCustomEnvelopes()
{
    AttackEnvelope.DeletePoints();
    AttackEnvelope.BumpChangeCount();
    AttackEnvelope.ResetToLine(0.0, 0.5);
    AttackEnvelope.AddPoint(new REnvelopePoint(0.5, 1.0, 0.0));
    AttackEnvelope.SortPoints();
    ReleaseEnvelope.DeletePoints();
    ReleaseEnvelope.BumpChangeCount();
    ReleaseEnvelope.MinX = 0.0;
    ReleaseEnvelope.MaxX = 1.0;
    ReleaseEnvelope.ResetToLine(1.0, 0.0);
}

const char* RADSR::GetTempoSyncName(int32_t index)
{
    return index >= 0 && index < kTempoSyncCount ? kTempoSyncNames[index] : "";
}

const char* RADSR::GetStageGridName(int32_t index)
{
    return index >= 0 && index < kStageGridCount ? kStageGridNames[index] : "";
}

// ---- store and presets

void RADSR::Store(const RStorer& storer)
{
    RXmlElement* element = storer.element;
    if (!element)
        return;
    const bool saving = storer.IsStoring();
    auto real = [&](const char* key, double& field, double defaultValue, bool time) {
        const RAttributeKey attribute(key);
        if (saving)
        {
            if (std::fabs(field - defaultValue) >= 1e-10)
            {
                RVariant stored;
                stored.SetDouble(field);
                element->SetAttribute(attribute, stored);
            }
            return;
        }
        const RAttributeNode* node = element->FindAttribute(attribute);
        const double number = node ? node->GetValue().GetDouble() : defaultValue;
        field = time ? StageTime(number) : number;
    };
    auto flag = [&](const char* key, bool& field, bool defaultValue) {
        const RAttributeKey attribute(key);
        if (saving)
        {
            if (field != defaultValue)
            {
                RVariant stored;
                stored.SetBool(field);
                element->SetAttribute(attribute, stored);
            }
            return;
        }
        const RAttributeNode* node = element->FindAttribute(attribute);
        field = node ? node->GetValue().GetBool() : defaultValue;
    };
    auto name = [&](const char* key, int32_t& field, auto&& table, const char* (*nameOf)(int32_t)) {
        const RAttributeKey attribute(key);
        if (saving)
        {
            if (field != 0)
            {
                RVariant stored;
                stored.SetText(RTextRef(nameOf(field)));
                element->SetAttribute(attribute, stored);
            }
            return;
        }
        const RAttributeNode* node = element->FindAttribute(attribute);
        const RString text = node ? node->GetValue().GetString() : RString();
        const int32_t index = text.IsEmpty() ? 0 : table.Find(text);
        field = index < 1 ? 0 : index;
    };

    RADSRSettings& s = Settings;
    const RADSRSettings d;
    real("Attack", s.Attack, d.Attack, true);
    real("Release", s.Release, d.Release, true);
    flag("CustomShape", CustomShape, false);
    flag("ImmediateRelease", ImmediateRelease, true);
    if (CustomShape)
    {
        AttackEnvelope.Store(storer.With(element->GetOrAddSubItem(RTextRef("EnvelopeAttack"))), true);
        ReleaseEnvelope.Store(storer.With(element->GetOrAddSubItem(RTextRef("EnvelopeRelease"))), true);
    }
    else
    {
        real("Delay", s.Delay, d.Delay, true);
        real("Hold", s.Hold, d.Hold, true);
        real("HoldLevel", s.HoldLevel, d.HoldLevel, false);
        real("Decay", s.Decay, d.Decay, true);
        real("AttackShape", s.AttackShape, d.AttackShape, false);
        real("DecayShape", s.DecayShape, d.DecayShape, false);
        real("ReleaseShape", s.ReleaseShape, d.ReleaseShape, false);
        real("Sustain", s.Sustain, d.Sustain, false);
        real("Smoothing", s.Smoothing, d.Smoothing, false);
        if (!saving)
            ResetCustomEnvelopes();
    }
    real("Tremolo", s.Tremolo, d.Tremolo, false);
    real("TremoloRate", s.TremoloRate, d.TremoloRate, false);
    real("TremoloFadeIn", s.TremoloFadeIn, d.TremoloFadeIn, true);
    flag("TremoloInDecayStage", TremoloInDecayStage, false);
    flag("TremoloInReleaseStage", TremoloInReleaseStage, false);
    flag("TremoloRandomPhase", TremoloRandomPhase, false);
    flag("TremoloBySustain", TremoloBySustain, false);
    name("TempoSync", TempoSync, TempoSyncTable(), &GetTempoSyncName);
    name("ADSRTempoSync", ADSRTempoSync, StageGridTable(), &GetStageGridName);

    // Without an own generator the shape is a shared default one: a save writes what it saves,
    // and a load makes the own generator only for stored settings (without them it switches to
    // the default loaded from an empty element, as an own generator would load).
    RXmlElement* stored = element->FindSubItem(RTextRef("TremoloShape"));
    if (!ownTremoloShape && !saving && stored)
        ownTremoloShape = std::make_unique<RSignalGenerator>();
    if (!ownTremoloShape && !saving)
    {
        tremoloShapeLoaded = true;
        tremoloShape.store(&DefaultTremolo(true).shape, std::memory_order_release);
    }
    else
    {
        RXmlElement* shape = stored ? stored : element->GetOrAddSubItem(RTextRef("TremoloShape"));
        if (ownTremoloShape)
        {
            if (Lock)
                ownTremoloShape->Lock = Lock;
            ownTremoloShape->Store(storer.With(shape));
            tremoloShape.store(ownTremoloShape.get(), std::memory_order_release);
        }
        else
        {
            shape->CopyAttributesAndChildren(DefaultTremolo(tremoloShapeLoaded).saved);
        }
        if (shape->GetAttributeCount() == 0 && !shape->GetFirstChild())
            element->RemoveSubItems(RTextRef("TremoloShape"));
    }

    ActiveSettings = Settings;
    if (PresetManager)
        PresetManager->StoreCurrentPreset(storer);
    if (!saving)
    {
        PrepareCustomShape();
        Update();
    }
}

bool RADSR::AskNewPresetName(RXmlElement& element, RString& presetName, bool skipAsking)
{
    if (!RPresetable::AskNewPresetName(element, presetName, skipAsking))
        return false;
    Store(RStorer{1, &element});
    return true;
}

bool RADSR::LoadPreset(RXmlElement& element)
{
    Store(RStorer{0, &element});
    return true;
}

void RADSR::Randomize()
{
    const uint32_t r = RRandom48::Next();
    if (r % 3 != 0)
    {
        Settings.Tremolo = 0.0;
        ActiveSettings.Tremolo = 0.0;
        Template.TremoloOn = false;
    }
}

// ---- curve construction

double RADSR::QuantizeTime(double seconds) const
{
    // Without a positive, finite tempo the snapping loops would never end.
    if (ADSRTempoSync == 0 || !(Tempo > 0.0) || !std::isfinite(Tempo))
        return seconds;
    const double beat = 60.0 / Tempo;
    switch (ADSRTempoSync)
    {
    case 1: return StraightSnap(seconds, beat);
    case 2: return TripletSnap(seconds, beat * 4.0 / 3.0, beat);
    case 3: return TripletSnap(seconds, beat * 2.0 / 3.0, beat);
    case 4: return TripletSnap(seconds, beat / 3.0, beat);
    case 5: return std::ceil(seconds / (beat * 0.25)) * beat * 0.25;
    case 6: return std::ceil(seconds / (beat * 0.5)) * beat * 0.5;
    case 7: return std::ceil(seconds / beat) * beat;
    default: return seconds;
    }
}

void RADSR::Update()
{
    RLockGuard guard(Lock);
    const bool adopted = AdoptPreparedShape();
    BuildShape(Template, Shape, ActiveSettings);
    // Template's own curve is released first, so that it is free again unless a voice holds it.
    Template.Segments.reset();
    if (adopted) {
        // The new copy brings curves with room for its points: they take the place of the free
        // ones, which leave with the copy when it is given back (and are freed off this thread).
        int32_t next = 0;
        for (auto& candidate : segmentPool)
            if (candidate.use_count() == 1 && next < kSegmentPool)
                std::swap(candidate, preparedShape->segments[next++]);
    }
    // A free curve with room for the points (a build then allocates nothing), else any free one.
    const int32_t points = Shape.GetPointCount();
    std::shared_ptr<RCurveSegments> segments;
    for (const auto& candidate : segmentPool)
        if (candidate.use_count() == 1 &&
            (!segments || (!segments->HasRoomFor(points) && candidate->HasRoomFor(points))))
            segments = candidate;
    if (!segments)
        segments = std::make_shared<RCurveSegments>();
    Shape.BuildSegments(*segments, true, true);
    Template.Segments = std::move(segments);
    ComputeTremolo(Template, Tempo);
}

void RADSR::BuildShape(RADSRShape& shape, REnvelope& envelope, const RADSRSettings& settings)
{
    RLockGuard guard(Lock);
    if (CustomShape)
        BuildCustomShape(shape, envelope, settings);
    else
        BuildNormalShape(shape, envelope, settings);
    shape.TremoloOn = settings.Tremolo > 1e-5;
    const double release = QuantizeTime(StageTime(settings.Release));
    shape.TremoloFadeOutStep = 1.0 / std::max(release * SampleRate, 1.0);
    envelope.BumpChangeCount();
}

void RADSR::BuildNormalShape(RADSRShape& shape, REnvelope& envelope, const RADSRSettings& s)
{
    const double sr = SampleRate;
    const double delay = QuantizeTime(StageTime(s.Delay));
    const double attack = QuantizeTime(StageTime(s.Attack));
    const double decay = QuantizeTime(StageTime(s.Decay));
    const double release = QuantizeTime(StageTime(s.Release));
    const double gap = QuantizeTime(0.05);
    const double holdTime = StageTime(s.Hold);
    const bool hasHold = holdTime - 1e-10 > 0.0;

    shape.DelayEnd = delay * sr;
    shape.AttackEnd = shape.DelayEnd + attack * sr;
    shape.HoldEnd = hasHold ? shape.AttackEnd + std::max(0.001 * attack * sr, QuantizeTime(holdTime) * sr) : shape.AttackEnd;
    shape.DecayEnd = std::max(shape.HoldEnd + decay * sr, 1.0);
    shape.ReleaseStart = shape.DecayEnd + gap * sr;
    shape.ReleaseEnd = shape.ReleaseStart + release * sr;

    envelope.BumpChangeCount();
    const double smoothing = s.Smoothing;
    RStagePoint points[8];
    int32_t count = 0;
    points[count++] = {0.0, 0.0, -s.AttackShape, 0.0, 0.0};
    if (shape.DelayEnd > 0.0)
        points[count++] = {shape.DelayEnd, 0.0, -s.AttackShape, smoothing, smoothing};
    points[count++] = {shape.AttackEnd, 1.0, s.DecayShape, smoothing, smoothing};
    if (shape.HoldEnd - 1e-10 > shape.AttackEnd)
        points[count++] = {shape.HoldEnd, s.HoldLevel, s.DecayShape, smoothing, smoothing};
    if (std::fabs(s.Sustain - 1.0) >= 1e-10 || std::fabs(s.HoldLevel - 1.0) >= 1e-10)
        points[count++] = {shape.DecayEnd, s.Sustain, 0.0, smoothing, 0.0};
    points[count++] = {shape.ReleaseStart - 1e-10, s.Sustain, s.ReleaseShape, 0.0, 0.0};
    // A release from a sustain of zero needs a level to scale from.
    if (s.Sustain < 1e-5)
        points[count++] = {shape.ReleaseStart, 0.5, s.ReleaseShape, 0.0, 0.0};
    points[count++] = {shape.ReleaseEnd, 0.0, 0.0, 0.0, 0.0};
    WriteStagePoints(envelope, points, count);
    envelope.MinX = 0.0;
    envelope.MaxX = shape.ReleaseEnd;
}

void RADSR::BuildCustomShape(RADSRShape& shape, REnvelope& envelope, const RADSRSettings& s)
{
    const double sr = SampleRate;
    const double attack = QuantizeTime(StageTime(s.Attack));
    const double release = QuantizeTime(StageTime(s.Release));
    shape.DelayEnd = 0.0;
    shape.AttackEnd = shape.HoldEnd = shape.DecayEnd = std::max(attack * sr, 1.0);
    shape.ReleaseStart = shape.DecayEnd + 0.05 * sr;
    shape.ReleaseEnd = shape.ReleaseStart + release * sr;

    // The drawn curves as PrepareCustomShape copied them (made now only when nobody did).
    if (!preparedShape && !AdoptPreparedShape()) {
        PrepareCustomShape();
        AdoptPreparedShape();
    }
    RPreparedShape& prepared = *preparedShape;
    const REnvelope& curve = prepared.curve;
    const int32_t count = curve.GetPointCount();
    // Shape takes over the point objects made for this copy; its own leave with the copy.
    if (&envelope == &Shape && Shape.GetPointCount() != count && prepared.points.GetCount() == count)
        std::swap(Shape.Points, prepared.points);
    if (!envelope.CopyFromInPlace(curve))
        envelope.CopyFrom(curve);  // an envelope without points made for it: allocates
    // The attack part scaled to the attack, the release part to the release after the gap.
    const double releaseLength = release * sr;
    for (int32_t i = 0; i < count; ++i) {
        REnvelopePoint& point = envelope.GetPoint(i);
        if (i < prepared.attackCount)
            point.X *= shape.AttackEnd;
        else
            point.X = point.X * releaseLength + shape.ReleaseStart;
    }
    envelope.MinX = 0.0;
    envelope.MaxX = shape.ReleaseEnd;
    envelope.Update();
}

void RADSR::SetTempo(RADSRShape& shape, double tempo)
{
    const double old = Tempo;
    Tempo = tempo;
    // A tempo that is no number compares unequal to itself; it counts as changed only once.
    const bool changed = std::fabs(old - tempo) >= 1e-10 || std::isnan(old) != std::isnan(tempo);
    if (changed && ADSRTempoSync != 0)
        Update();
    if (changed || shapeChangeUnposted)
        shapeChangeUnposted = !PostShapeChanged();
    ComputeTremolo(shape, tempo);
}

bool RADSR::PostShapeChanged()
{
    // The block's thread: the global lock is only tried and the post allocates nothing. The
    // queue is looked at under the lock, as the owner's thread empties it under it.
    const bool active = globalLockActive.load(std::memory_order_acquire);
    if (active && !GetGlobalLock().Lock(false))
        return false;
    bool posted = true;
    if (ShapeChangedEvent.GetSubscriberCount() > 0 && ShapeChangedEvent.GetQueuedCount() == 0)
    {
        RADSREvent payload;
        payload.Envelope = this;
        posted = ShapeChangedEvent.PostPending(&GetGlobalEventSender(), payload, false);
    }
    if (active)
        GetGlobalLock().Unlock();
    return posted;
}

void RADSR::ComputeTremolo(RADSRShape& shape, double tempo) const
{
    if (!shape.TremoloOn)
    {
        shape.TremoloPhaseStep = 0.0;
        shape.TremoloDepth = 0.0;
        shape.TremoloFadeInStep = 1.0;
        shape.TremoloFadeOutStep = 1.0;
        return;
    }
    const RADSRSettings& s = ActiveSettings;
    const double sr = SampleRate;
    if (!(sr > 0.0))
        shape.TremoloPhaseStep = 0.0;
    else if (tempo >= 0.0 && TempoSync > 0 && TempoSync < kTempoSyncCount)
        shape.TremoloPhaseStep = TremoloNotesPerWhole(TempoSync) * tempo / (240.0 * sr);
    else
        shape.TremoloPhaseStep = std::pow(10.0, s.TremoloRate) / sr;
    shape.TremoloDepth = TremoloBySustain ? s.Tremolo * s.Sustain : s.Tremolo;
    double fade = StageTime(s.TremoloFadeIn);
    if (TremoloRandomPhase)
        fade = std::max(fade, 0.02);
    shape.TremoloFadeInStep = 1.0 / std::max(fade * sr, 1.0);
}

// ---- voices

void RADSR::NoteOn(RADSRState& voice, double offset)
{
    const double previousFade = voice.TremoloFade;
    static_cast<RADSRShape&>(voice) = Template;
    double p = -offset;
    const double q = voice.Position;
    if (!(voice.DelayEnd >= 1.0) && !voice.Finished && !(q >= voice.ReleaseEnd || q <= -1e10))
    {
        if (q < voice.HoldEnd)
        {
            p = std::max(-offset, q);
        }
        else
        {
            const double level = Advance(voice, 0.0);
            const bool shaped = CustomShape || std::fabs(ActiveSettings.AttackShape) >= 1e-10;
            if (CustomShape && CurveAt(voice, 0.0) >= CurveAt(voice, voice.AttackEnd))
            {
                p = 0.0;
            }
            else if (shaped)
            {
                double lo = voice.DelayEnd, hi = voice.AttackEnd;
                const int32_t steps = CustomShape ? 40 : 20;
                for (int32_t i = 0; i < steps; ++i)
                {
                    const double mid = 0.5 * (lo + hi);
                    if (CurveAt(voice, mid) < level)
                        lo = mid;
                    else
                        hi = mid;
                }
                p = 0.5 * (lo + hi);
            }
            else
            {
                p = voice.DelayEnd + level * (voice.AttackEnd - voice.DelayEnd);
            }
        }
    }
    voice.Releasing = voice.ReleasePending = voice.Finished = false;
    voice.TremoloFadingIn = previousFade < 0.5;
    voice.ReleaseCountdown = 1e50;
    voice.ReleaseScale = 1.0;
    voice.TremoloPhase = 0.0;
    voice.Position = p;
    if (TremoloRandomPhase)
    {
        const uint32_t r = RRandom48::Next();
        voice.TremoloPhase = r == 0xFFFFFFFFu ? 0.0 : r / 4294967295.0;
    }
    voice.TremoloFade = voice.TremoloFadeInStep > 0.5 ? 1.0 : 0.0;
}

void RADSR::NoteOff(RADSRState& voice, double offset)
{
    if (voice.Releasing || voice.ReleasePending || voice.Finished)
        return;
    if (voice.Position >= voice.ReleaseEnd || voice.Position <= -1e10)
    {
        voice.Finished = true;
        return;
    }
    voice.ReleasePending = true;
    voice.ReleaseCountdown = ImmediateRelease ? offset : offset + std::max(0.0, voice.DecayEnd - voice.Position);
}

double RADSR::TremoloValue(RADSRState& voice) const
{
    return GetTremoloShape().ValueAt(voice.TremoloPhase);
}

double RADSR::Advance(RADSRState& voice, double step)
{
    if (voice.Position < 0.0)
    {
        voice.Position += step;
        return 0.0;
    }
    const double v = CurveAt(voice, voice.Position);
    if (voice.Releasing)
    {
        voice.Position += step;
        double result = voice.ReleaseScale * v;
        if (voice.TremoloOn && TremoloInReleaseStage)
        {
            result -= voice.TremoloDepth * voice.TremoloFade * TremoloValue(voice);
            voice.TremoloPhase += voice.TremoloPhaseStep * step;
            if (voice.TremoloFadingIn)
            {
                voice.TremoloFade += voice.TremoloFadeInStep * step;
                if (voice.TremoloFade >= 1.0)
                {
                    voice.TremoloFade = 1.0;
                    voice.TremoloFadingIn = false;
                }
            }
            else
            {
                voice.TremoloFade = std::max(0.0, voice.TremoloFade - voice.TremoloFadeOutStep * step);
            }
            result = std::max(result, 0.0);
        }
        return result;
    }
    bool tremolo;
    if (voice.Position < voice.DecayEnd)
    {
        voice.Position = std::min(voice.Position + step, voice.ReleaseStart);
        tremolo = voice.TremoloOn && TremoloInDecayStage && voice.Position >= voice.HoldEnd;
    }
    else
    {
        tremolo = voice.TremoloOn;
    }
    double result = v;
    double m = 0.0;
    if (tremolo)
    {
        m = voice.TremoloDepth * voice.TremoloFade * TremoloValue(voice);
        result = std::max(v - m, 0.0);
        voice.TremoloPhase += voice.TremoloPhaseStep * step;
        voice.TremoloFade = std::min(1.0, voice.TremoloFade + voice.TremoloFadeInStep * step);
    }
    if (voice.ReleasePending)
    {
        voice.ReleaseCountdown -= step;
        if (voice.ReleaseCountdown < 0.0)
        {
            voice.Releasing = true;
            voice.Position = voice.ReleaseStart;
            const double u = CurveAt(voice, voice.ReleaseStart);
            const double from = TremoloInReleaseStage ? v + m : v;
            voice.ReleaseScale = u > 1e-5 ? from / u : 1.0;
        }
    }
    return result;
}
