#include "gui/window/RWindowsModule.h"

#include "core/RLibraryGlobals.h"

RWindowsModule::~RWindowsModule()
{
    RLockGuard guard(GetLibraryGlobals().windowManagerLock);
    windowManager = nullptr;
}
