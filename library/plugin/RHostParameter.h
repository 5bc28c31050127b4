#pragma once

// One entry of a plug-in's host parameter list: the parameter, the plug-in that listed it, the
// stable 8-bit name the host sees, the last value reported to the host, its host index and
// whether it is a copied entry. Host indices, automation and lookups by name refer to positions
// in this list. The entry subscribes to its parameter's events when the list is built.

#include <cstdint>

#include "core/REvent.h"

class RAudioPlugin;
class RParameter;
struct RGestureRecord;
struct RParameterEvent;

class RHostParameter : public REventReceiver
{
public:
    RHostParameter(RParameter* parameter, RAudioPlugin* owner) : parameter(parameter), owner(owner) {}

    // Subscribes the entry to its parameter's events once the list is final (hostIndex set):
    // refresh and gesture always, the host report when the owner has a host interface, the apply
    // request unless the entry is copied. Destroying the entry disconnects them.
    void ConnectParameterEvents();
    // The owner's ParameterChanged with the parameter's value.
    void OnRefresh(const RParameterEvent&);
    // The owner's TouchAutomation.
    void OnGesture(const RGestureRecord& gesture);
    // The owner's reporting steps (host, undo) for this entry, without the change event.
    void OnHostAutomation(const RParameterEvent&);
    // A continuous parameter's new value: the owner applies it now or schedules it, as for an
    // editor write.
    void OnApplyRequest(const RParameterEvent&);

    RParameter* parameter;
    RAudioPlugin* owner;
    const char* name = "";       // kept by the plug-in's string set for its lifetime
    double lastReported = 0.0;  // the last normalized value sent to the host
    int32_t hostIndex = -1;
    bool copied = false;
};
