#pragma once

// RAssignableEnvelope: the handle through which the points of one envelope may later become
// automatable values (index = point x 4 + field: X, Y, curvature, smoothing; at most 32 points).
// Constructed unbound; Attach binds it to a plug-in, an envelope and a name. The per-point values
// themselves are not created yet: IsExposingPoints says whether they would be (the envelope is
// marked assignable or the process-wide "ACM" option is on), for the host list that will list them.
//
// Threads: attached and read where the plug-in's parameters are created (the building thread).

#include <cstdint>

#include "core/RString.h"

class RAudioPlugin;
class REnvelope;

class RAssignableEnvelope
{
public:
    static constexpr int32_t kFieldsPerPoint = 4;
    static constexpr int32_t kMaxPoints = 32;

    RAssignableEnvelope() = default;
    RAssignableEnvelope(const RAssignableEnvelope&) = delete;
    RAssignableEnvelope& operator=(const RAssignableEnvelope&) = delete;

    // Binds the target; the plug-in and the envelope must outlive it.
    void Attach(RAudioPlugin* plugin, REnvelope* envelope, const RString& name, bool addToList);

    bool IsAttached() const { return Envelope != nullptr; }
    // Whether the envelope's points are offered as values.
    bool IsExposingPoints() const;

    RAudioPlugin* Plugin = nullptr;  // not owned
    REnvelope* Envelope = nullptr;   // not owned
    RString Name;
    int32_t ParameterCode = 0;  // the code its point values carry
    bool GlobalAssignable = false;  // the "ACM" option when attached
    bool Listed = false;            // appended to the plug-in's assignable list
    int32_t VersionStamp = 0;
    uint8_t Flags = 0;
};
