// The VST 3 entry points Cadmira.so exports (listed in exports.txt). Each forwards to the
// binding and lets no exception reach the host.

#include <atomic>
#include <cstdint>

#include "core/RExceptionGuard.h"
#include "gui/window/RWindows.h"
#include "vst3/RVST3Factory.h"

#define R_EXPORT extern "C" __attribute__((visibility("default")))

R_EXPORT RVST3::IPluginFactory* GetPluginFactory()
{
    RVST3::IPluginFactory* factory = nullptr;
    RunGuarded("GetPluginFactory", [&] { factory = RVST3::GetFactory(); });
    return factory;
}

namespace {

// Hosts may enter the module more than once (each entry with its exit).
std::atomic<int32_t> moduleEntries{0};

}  // namespace

// Linux hosts call these around their use of the module; nothing is set up before an instance
// is asked for. The last exit closes the library's connection to the X server when no instance
// and no window is left (a host that exits while it still holds one keeps it open).
R_EXPORT bool ModuleEntry(void*)
{
    moduleEntries.fetch_add(1);
    return true;
}

R_EXPORT bool ModuleExit()
{
    if (moduleEntries.fetch_sub(1) <= 1) {
        moduleEntries.store(0);
        RunGuarded("ModuleExit", [] { RWindows::CloseDisplayWhenUnused(); });
    }
    return true;
}

R_EXPORT bool InitDll()
{
    return true;
}

R_EXPORT bool ExitDll()
{
    return true;
}

R_EXPORT RVST3::FUnknown* RVST3DispatchCreateInstance(void* /*context*/, const char* productName, const char* hostText)
{
    return RVST3::CreateInstance(productName, hostText);
}
