#pragma once

// The modulation state of one real parameter: what the modulators of the plug-in add to the
// parameter's value. Created on first use by RParameter::CreateModulationState and owned by the
// parameter. The modulator subsystem fills in the modulation itself; the state stores and loads
// itself in its own element of the plug-in's settings tree.
// Threads: created and stored on the user-interface thread under the plug-in's locks.

#include "io/RXmlElement.h"

class RAudioPlugin;
class RParameter;
class RPluginCreationContext;

class RModulationState
{
public:
    RModulationState(RPluginCreationContext* context, RParameter* parameter, RAudioPlugin* owner)
        : context(context), parameter(parameter), owner(owner)
    {
    }
    RModulationState(const RModulationState&) = delete;
    RModulationState& operator=(const RModulationState&) = delete;
    virtual ~RModulationState() = default;

    // Stores or loads the state in the storer's element. A state without modulation writes
    // nothing, so its element stays empty and is removed by the caller.
    virtual void Store(const RStorer& storer);

    RParameter* GetParameter() const { return parameter; }
    RAudioPlugin* GetOwner() const { return owner; }
    RPluginCreationContext* GetContext() const { return context; }
    double GetDepth() const { return depth; }
    void SetDepth(double value) { depth = value; }

private:
    RPluginCreationContext* context;
    RParameter* parameter;
    RAudioPlugin* owner;
    double depth = 0.0;  // how far the modulators move the parameter; 0 means no modulation
};
