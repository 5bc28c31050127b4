#pragma once

// How every host binding makes one product plug-in: the product's module (the first request
// starts the framework), a creation context from the product name and the host's text, then the
// product's creation function. The scope holds a reference on the module while the instance is
// made, so a creation that fails leaves no module behind that nothing would ever release (the
// adapter that attaches the plug-in takes its own reference). Host's loading thread.

#include "plugin/RPluginCreationContext.h"

class RAudioPlugin;
class RModule;

// Builds the product plug-in for a creation context; the caller owns the result.
using RPluginInstanceFactory = RAudioPlugin* (*)(const RPluginCreationContext& context);

class RPluginCreationScope
{
public:
    // 8-bit texts from the host, read as UTF-8; a null host text reads as empty. May throw.
    RPluginCreationScope(const char* productName, const char* hostText);
    ~RPluginCreationScope();
    RPluginCreationScope(const RPluginCreationScope&) = delete;
    RPluginCreationScope& operator=(const RPluginCreationScope&) = delete;

    const RPluginCreationContext& GetContext() const { return context; }
    // A new plug-in from the factory (null when the factory is null); may throw.
    RAudioPlugin* Create(RPluginInstanceFactory factory) const { return factory ? factory(context) : nullptr; }

private:
    RModule* module = nullptr;
    RPluginCreationContext context;
};
