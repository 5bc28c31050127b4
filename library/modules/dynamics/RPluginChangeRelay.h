#pragma once

// The relay that modules subscribe to the change events of parameters whose edits change the
// plug-in as a whole (a look-ahead changes the latency, a release mode the processing set-up):
// it fires the plug-in's change event at once. The plug-in core owns the event; until it offers
// one, the owner passes any REvent<RPluginChange> it listens to.

#include <cstdint>

#include "core/REvent.h"

// Three words: the first two 0, the third 1 (the plug-in's own reading).
struct RPluginChange : REventPayload
{
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 1;
};

// Runs every subscriber of `pluginChanged` now with (0, 0, 1).
void NotifyPluginChanged(REvent<RPluginChange>& pluginChanged);
