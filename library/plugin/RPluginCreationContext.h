#pragma once

// What every plug-in constructor and every module factory receives from the container that
// creates it: the module object of the product name, the plug-in's name and a category text
// (the bindings pass an empty one). Factories pass the creating container's context through.

#include "core/RString.h"

class RModule;

struct RPluginCreationContext
{
    RModule* module = nullptr;
    RString pluginName;
    RString category;
};
