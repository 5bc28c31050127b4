#pragma once

// The points of one envelope as plug-in parameters. An envelope has a varying number of points,
// so the group offers a fixed 32 points x 4 sub-parameters (index = 4 x point + kind: 0 X, 1 Y,
// 2 curvature, 3 smoothness); those of points the envelope does not have show empty texts,
// read 0 and ignore values. The sub-parameters forward everything to the group.
//
// The envelope keeps its points twice: the live points (editors, stored state) and a cache of the
// first 32 (REnvelope::LinkedPoints), from which the audio side builds its curve once the points
// are listed for the host. Setting a sub-parameter writes the live point (and refreshes the cache
// unless the envelope froze it); applying it writes the cached point, so host automation reaches
// the sound through the cache just as generator parameters reach the active settings.
// RGeneratorEnvelopePointParameters also marks its generator changed on every apply.
//
// Threads: values may be set and applied on the audio thread (automation inside a block). There
// the envelope's lock is only tried; a value that meets a busy lock is parked and taken over by
// the next operation that gets the lock (or by the editor thread, which the group asks through
// the envelope's change event), so the audio thread never waits. Everything else (Attach,
// UpdateSubParameters, AddParameterNames) runs on the thread that builds the plug-in's
// parameters.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/REvent.h"
#include "core/RString.h"
#include "plugin/parameters/RParameter.h"

class RAudioPlugin;
class REnvelope;
struct REnvelopeChange;
class REnvelopePoint;
class REnvelopePointParameters;
class RSignalGenerator;

// One value of one point: X, Y, curvature or smoothness.
class REnvelopePointSubParameter : public RParameter {
public:
    int32_t GetType() const override { return RParameterType::kReal; }
    void ApplyNormalizedValue(double normalized) override;
    // Writes the live point, then queues the pending change; true when the point exists.
    bool SetNormalizedValue(double normalized) override;
    double GetAppliedNormalizedValue() const override;
    double GetNormalizedValue() const override;
    void ApplyImmediately() override;
    RString GetDisplayName(bool shortName) const override;
    RString GetValueText() const override;
    RString GetValueTextOf(double normalized) const override;
    double ParseNormalizedValue(const RString& text) const override;

    REnvelopePointParameters* group = nullptr;
    int32_t index = 0;
};

class REnvelopePointParameters : public REventReceiver {
public:
    static constexpr int32_t kKindCount = 4;
    static constexpr int32_t kMaximumPoints = 32;
    static constexpr int32_t kAutomatablePoints = 5;
    static constexpr int32_t kSubParameterCount = kKindCount * kMaximumPoints;
    // REnvelope::EnvelopeFlags: bit 0 the points are listed for the host, bit 3 the cache is
    // frozen (not refreshed from the live points).
    static constexpr uint8_t kListedFlag = 0x01;
    static constexpr uint8_t kCacheFrozenFlag = 0x08;

    REnvelopePointParameters();
    ~REnvelopePointParameters() override;
    REnvelopePointParameters(const REnvelopePointParameters&) = delete;
    REnvelopePointParameters& operator=(const REnvelopePointParameters&) = delete;

    // Binds the group (plug-in and envelope must outlive it), subscribes to the envelope's change
    // event and creates or deletes the sub-parameters. `addToList` marks the group as one the
    // plug-in lists itself (modules with envelopes of their own).
    void Attach(RAudioPlugin* plugin, REnvelope* envelope, const RString& groupName, bool addToList);
    // Creates the 128 sub-parameters while the envelope is assignable and its points automatable,
    // or the "ACM" option is on; deletes them otherwise. True when sub-parameters exist or were just deleted.
    bool UpdateSubParameters();
    // Sets the envelope's listed flag and appends every sub-parameter to the plug-in's host list
    // with the group's name as prefix.
    virtual void AddParameterNames(RAudioPlugin* plugin);
    // False while the envelope is not assignable; else whether `isLinked` holds for any
    // sub-parameter.
    template <typename IsLinked>
    bool IsAnyPointLinked(IsLinked&& isLinked) const
    {
        if (!envelope || !EnvelopeAssignable())
            return false;
        for (int32_t i = 0; i < subParameterCount; ++i)
            if (isLinked(static_cast<const RParameter&>(subParameters[i])))
                return true;
        return false;
    }

    // ---- What the sub-parameters forward (index 0..127)

    virtual void ApplyToCache(int32_t index, double normalized);
    bool SetPointValue(int32_t index, double normalized);
    double GetCachedNormalized(int32_t index) const;
    double GetPointNormalized(int32_t index) const;
    // Copies the first min(count, 32) live points into the cache.
    void RefreshCache();
    RString GetSubParameterName(int32_t index) const;
    RString GetValueText(int32_t index) const;
    RString FormatNormalized(int32_t index, double normalized) const;
    double ParseText(int32_t index, const RString& text) const;

    // The envelope's change event: refreshes the sub-parameters of the point (or of all points for
    // a negative index), then brings the cache level with the live points.
    void OnEnvelopeChanged(const REnvelopeChange& change);

    int32_t GetSubParameterCount() const { return subParameterCount; }
    REnvelopePointSubParameter& GetSubParameter(int32_t index) { return subParameters[index]; }
    REnvelope* GetEnvelope() const { return envelope; }
    const RString& GetName() const { return name; }
    void SetName(const RString& groupName) { name = groupName; }
    bool IsListedWithPlugin() const { return listedWithPlugin; }

    int32_t versionTag = 0;
    bool automatable = true;

protected:
    // Whether the envelope's points are offered (assignable, or "ACM").
    virtual bool EnvelopeAssignable() const;

private:
    void DeleteSubParameters();
    // Writes the value of kind index % 4 into `point` (live neighbours clamp X).
    void ApplyPointValue(REnvelopePoint& point, int32_t pointNumber, int32_t index, double normalized) const;
    // The cache copy and counter step shared by the set path and the change handler; lock held.
    void CopyLiveToCacheLocked();
    // Takes the lock: waits outside an audio block, only tries inside one.
    bool LockEnvelope(bool exclusive) const;
    void UnlockEnvelope(bool exclusive) const;
    // Values parked while the lock was busy go into the live points and the cache; lock held.
    void TakeParkedLocked();
    void Park(int32_t index, double normalized);
    void PostEnvelopeChanged(int32_t point, bool wait);

    RAudioPlugin* owner = nullptr;
    REnvelope* envelope = nullptr;
    std::unique_ptr<REnvelopePointSubParameter[]> subParameters;
    int32_t subParameterCount = 0;
    RString name;
    bool listedWithPlugin = false;
    std::atomic<bool> parkedAny{false};
    std::unique_ptr<std::atomic<double>[]> parked;  // NaN: nothing parked
};

// The variant inside a generator's slot block: applying a value also marks the generator changed.
class RGeneratorEnvelopePointParameters : public REnvelopePointParameters {
public:
    void ApplyToCache(int32_t index, double normalized) override;

    RSignalGenerator* generator = nullptr;
};
