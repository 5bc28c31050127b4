#pragma once

// The product plug-in a host binding wraps: one new instance for the binding's creation context.
// The caller owns the result. Until the product class lands this builds a provisional product, a
// modular host named "Cadmira" with a short chain of catalogue modules.

#include "plugin/RPluginCreationContext.h"

class RAudioPlugin;

RAudioPlugin* CreatePluginInstance(const RPluginCreationContext& context);
