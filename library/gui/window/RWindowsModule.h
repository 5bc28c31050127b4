#pragma once

// RWindowsModule: the module object of a product with windows. It adds to RModule the shared
// window manager, made on first use and released with the module under the globals'
// windowManagerLock. The product's module derives from it.

#include "core/RModule.h"

class RWindowsModule : public RModule
{
public:
    RWindowsModule() = default;
    ~RWindowsModule() override;

    // The shared window manager; null until the window service makes one.
    void* GetWindowManager() const { return windowManager; }

protected:
    void* windowManager = nullptr;
};
