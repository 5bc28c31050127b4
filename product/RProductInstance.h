#pragma once

// The product plug-in a host binding wraps: one new CustomPlugin for the binding's creation
// context (GetModuleInstance must have run for the context's name). The caller owns the result.
// A construction that raises an RException shows "Could not create plugin {0}.\n\nError: {1}"
// once and passes the exception on; no instance is made.

#include "plugin/RPluginCreationContext.h"

class RAudioPlugin;

RAudioPlugin* CreatePluginInstance(const RPluginCreationContext& context);
