#pragma once

// RProductModule: the product's module object, one per process, shared by every instance of
// the product. The module registry creates it through the factory installed by
// InstallProductModuleFactory (at library load) on the first request for the product's name.

#include "core/RString.h"
#include "gui/window/RWindowsModule.h"

class RProductModule : public RWindowsModule {
public:
    // The library path, the product name from the library's file name unless a plug-in set it,
    // and the data folders. Under the registry's lock.
    void Initialize() override;

    // The factory: a new module with the requested name, owned by the registry.
    static RModule* Create(const RString& name);
};

// Makes the registry build RProductModule objects and registers the product's help texts.
void InstallProductModuleFactory();
