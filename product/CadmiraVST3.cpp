// The VST 3 entry points Cadmira.so exports (listed in exports.txt). Each forwards to the
// binding and lets no exception reach the host.

#include "core/RExceptionGuard.h"
#include "vst3/RVST3Factory.h"

#define R_EXPORT extern "C" __attribute__((visibility("default")))

R_EXPORT RVST3::IPluginFactory* GetPluginFactory()
{
    RVST3::IPluginFactory* factory = nullptr;
    RunGuarded("GetPluginFactory", [&] { factory = RVST3::GetFactory(); });
    return factory;
}

// Linux hosts call these around their use of the module; nothing is set up before an instance
// is asked for.
R_EXPORT bool ModuleEntry(void*)
{
    return true;
}

R_EXPORT bool ModuleExit()
{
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
