#pragma once

// RWindowsModule: the module object of a product with windows. It adds to RModule the shared
// window manager, made on first use and released with the module under the globals'
// windowManagerLock. The product's module derives from it.

#include "core/RModule.h"

class RControl;
class RStyle;

class RWindowsModule : public RModule
{
public:
    RWindowsModule() = default;
    ~RWindowsModule() override;

    // The shared window manager; null until the window service makes one.
    void* GetWindowManager() const { return windowManager; }

    // The window that alone takes input and activation while set (null: none). A control that
    // dies clears it when it is this window.
    RControl* forcedActiveWindow = nullptr;
    // The style of windows without their own; null gives the neutral style.
    RStyle* defaultStyle = nullptr;

protected:
    void* windowManager = nullptr;
};
