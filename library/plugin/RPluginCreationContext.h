#pragma once

// What every plug-in constructor and every module factory receives from the container that
// creates it: the module object of the product name, the plug-in's name and a category text
// (the bindings pass an empty one). Factories pass the creating container's context through.

#include "core/RString.h"

class RAudioPlugin;
class RModule;

struct RPluginCreationContext
{
    RModule* module = nullptr;
    RString pluginName;
    RString category;
};

// The product's instance creation: a new, not yet attached plug-in for the context, owned by the
// caller. Defined once by the product (a test program that drives a host binding defines its
// own); every host binding creates its instances through it.
RAudioPlugin* CreatePluginInstance(const RPluginCreationContext& context);
