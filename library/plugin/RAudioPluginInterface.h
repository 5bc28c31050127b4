#pragma once

// RAudioPluginInterface: the one object through which a plug-in talks to its host and a host
// adapter drives the plug-in. Each adapter contains one as a base and implements the host-facing
// operations. Declared here as far as the plug-in object calls it; the adapters' side (attachment,
// audio entry, state chunk, touch and latency bookkeeping) grows it.
//
// Threads: GenerateMIDIEvent runs on the audio thread and must not block; UpdateParameterNames
// runs on the thread that set the plug-in up or changed its parameter names.

#include <cstdint>

#include "core/REvent.h"

class RAudioPluginInterface : public REventReceiver
{
public:
    ~RAudioPluginInterface() override = default;

    // An outgoing MIDI message (four bytes) at a sample offset of the host block.
    virtual void GenerateMIDIEvent(int32_t /*offset*/, const uint8_t* /*message*/) {}
    // The plug-in's host parameter names changed: the host should read them again.
    virtual void UpdateParameterNames() {}
};
