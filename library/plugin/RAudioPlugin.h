#pragma once

// RAudioPlugin: the plug-in object on which every module and the product are built, as far as
// its parameters need it: the array of registered parameters, the host parameter list with its
// stable names, and the reset-pending bit that a parameter sets when its change must reset the
// processing before the next sub-block. The plug-in core grows this class.
//
// Ownership: parameters are members of the plug-in (or of its modules) and are not owned by the
// arrays; host-list entries are owned by the plug-in.
// Threads: parameters are registered and listed while the plug-in is set up; the reset-pending
// bit is atomic because parameter changes arrive on the host's threads.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/RPointerArray.h"
#include "core/RString.h"
#include "core/RStringArray.h"
#include "plugin/RHostParameter.h"

class RParameter;

class RAudioPlugin
{
public:
    RAudioPlugin() = default;
    RAudioPlugin(const RAudioPlugin&) = delete;
    RAudioPlugin& operator=(const RAudioPlugin&) = delete;
    virtual ~RAudioPlugin();

    // Appends a parameter to the plug-in's parameter array (capacity in powers of two).
    void AddParameter(RParameter* parameter) { parameters.Append(parameter); }
    int32_t GetParameterCount() const { return parameters.GetCount(); }
    RParameter* GetParameter(int32_t index) const { return parameters[index]; }

    // Appends an entry for the parameter to the host parameter list, named
    // JoinWithDash(prefix, the parameter's short display name). A parameter without owner gets
    // this plug-in as its owner. Returns the new entry, owned by the plug-in.
    RHostParameter* AddParameterName(RParameter* parameter, const RString& prefix);
    int32_t GetHostParameterCount() const { return hostParameters.GetCount(); }
    RHostParameter* GetHostParameter(int32_t index) const { return hostParameters[index]; }

    // Set by parameters whose change resets the processing; the block loop consumes it.
    void SetResetPending() { resetPending.store(true, std::memory_order_release); }
    bool IsResetPending() const { return resetPending.load(std::memory_order_acquire); }
    bool ConsumeResetPending() { return resetPending.exchange(false, std::memory_order_acq_rel); }

private:
    RPointerArray<RParameter> parameters;
    RPointerArray<RHostParameter> hostParameters;
    RStringSet hostNames;
    std::atomic<bool> resetPending{false};
};
