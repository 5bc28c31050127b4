/*
 * Runs a given event's subscribers synchronously with a default payload.
 */
#include "modules/dynamics/RPluginChangeRelay.h"

void NotifyPluginChanged(REvent<RPluginChange>& pluginChanged)
{
    pluginChanged.ExecuteImmediately(RPluginChange{});
}
