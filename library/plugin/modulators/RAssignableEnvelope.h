#pragma once

// RAssignableEnvelope: exposes the points of one envelope as automatable values, index =
// point x 4 + field: 0 X within the X range (kept between its neighbours with a 1e-10 margin),
// 1 Y within the Y range, 2 curvature -1..1 as 0..1, 3 smoothing 0..1; at most 32 points.
// Constructed unbound; Attach binds it to a plug-in, an envelope and a name, subscribes it to the
// envelope's change event and creates the per-point values when the envelope is marked assignable
// or the process-wide "ACM" option is on. The values follow the points: every change event
// (points added, moved or removed) refreshes them.
//
// For the host the same points are an REnvelopePointParameters group named after the target:
// 32 points x 4 entries ("<name> - Point 1 X" .. "<name> - Point 32 smoothness"), present while
// the points are exposed. The count stays fixed as points come and go (hosts keep their
// parameter lists): the entries of missing points show empty texts and ignore writes, and a
// point that is added takes over its entries. A plug-in that keeps an RAssignableEnvelopeList
// lists the groups of its targets after its own parameters, and its parameter rebuild creates
// or deletes them when the exposure changes.
//
// Threads: attached where the plug-in's parameters are created (the building thread); values are
// read and written on the user-interface or host thread, each write under the envelope's lock.
// The destructor disconnects it from the envelope.

#include <cstdint>
#include <vector>

#include "core/REvent.h"
#include "core/RString.h"
#include "plugin/modulators/REnvelopePointParameters.h"

class RAudioPlugin;
class RAssignableEnvelope;
class REnvelope;
struct REnvelopeChange;

// The list of assignable envelopes of a plug-in that offers some (the granular module's
// transformations, the rhythm sequencer's sequences): Attach with addToList appends the target
// to the list of its plug-in when the plug-in keeps one, and a target leaves it when destroyed or
// attached to another plug-in. The host parameter list takes the envelopes' values from it.
// Threads: the building thread (attach, destruction).
class RAssignableEnvelopeList
{
public:
    virtual ~RAssignableEnvelopeList() = default;

    int32_t GetAssignableEnvelopeCount() const { return static_cast<int32_t>(assignableEnvelopes.size()); }
    RAssignableEnvelope* GetAssignableEnvelope(int32_t index) const
    {
        return assignableEnvelopes[static_cast<size_t>(index)];
    }

private:
    friend class RAssignableEnvelope;
    // Once per target, in the order of attachment.
    void AddAssignableEnvelope(RAssignableEnvelope* target);
    void RemoveAssignableEnvelope(RAssignableEnvelope* target);

    std::vector<RAssignableEnvelope*> assignableEnvelopes;  // not owned
};

class RAssignableEnvelope : public REventReceiver
{
public:
    static constexpr int32_t kFieldsPerPoint = 4;
    static constexpr int32_t kMaxPoints = 32;
    enum Field : int32_t { kFieldX = 0, kFieldY = 1, kFieldCurvature = 2, kFieldSmoothing = 3 };

    RAssignableEnvelope() = default;
    RAssignableEnvelope(const RAssignableEnvelope&) = delete;
    RAssignableEnvelope& operator=(const RAssignableEnvelope&) = delete;
    ~RAssignableEnvelope() override;

    // Binds the target; the plug-in and the envelope must outlive it (or it is attached anew).
    // With addToList the target joins the plug-in's RAssignableEnvelopeList, when it keeps one.
    void Attach(RAudioPlugin* plugin, REnvelope* envelope, const RString& name, bool addToList);

    bool IsAttached() const { return Envelope != nullptr; }
    // Whether the envelope's points are offered as values.
    bool IsExposingPoints() const;

    // The number of per-point values (0 while not exposing points).
    int32_t GetValueCount() const { return static_cast<int32_t>(Values.size()); }
    // The value at an index as a position 0..1 (as the last refresh or write left it); 0 outside.
    double GetNormalizedValue(int32_t index) const;
    // Writes a position 0..1 into the point field under the envelope's lock, held in its range, and
    // advances the envelope's change counter. False for an index outside the values or NaN.
    bool SetNormalizedValue(int32_t index, double normalized);
    // Re-reads every value from the points (the change event's subscriber).
    void RefreshValues();

    // The host entries of the points: appended to the plug-in's host list with the name as prefix.
    void AddParameterNames(RAudioPlugin* plugin) { Points.AddParameterNames(plugin); }
    // Creates or deletes the host entries as the exposure asks; true when they were created or
    // deleted (the host list must then be built again).
    bool UpdatePointParameters();
    REnvelopePointParameters& GetPointParameters() { return Points; }

    RAudioPlugin* Plugin = nullptr;  // not owned
    REnvelope* Envelope = nullptr;   // not owned
    RString Name;
    int32_t ParameterCode = 0;      // the code its point values carry
    bool GlobalAssignable = false;  // the "ACM" option when attached
    bool Listed = false;            // Attach was asked to append it to the plug-in's list
    int32_t VersionStamp = 0;
    uint8_t Flags = 0;

private:
    void OnEnvelopeChanged(const REnvelopeChange& change);
    double ReadField(int32_t point, int32_t field) const;

    // The point group that follows this target's exposure rather than "ACM" alone.
    class RPointGroup : public REnvelopePointParameters
    {
    public:
        explicit RPointGroup(const RAssignableEnvelope& owner) : Target(owner) {}

    protected:
        bool EnvelopeAssignable() const override;

    private:
        const RAssignableEnvelope& Target;
    };

    std::vector<double> Values;  // the per-point values, 4 per point
    RAssignableEnvelopeList* List = nullptr;  // the list it is in, not owned
    RPointGroup Points{*this};
};
