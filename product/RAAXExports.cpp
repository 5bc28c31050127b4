// The library's AAX entry points: the component framework's (registration and lifetime) and the
// framework's own four, which offer the same services by product name to an outside loader.
// RAAXProcessCallback, the render callback, is exported from the AAX binding itself. Nothing
// leaves these functions as an exception.

#include "RProductInstance.h"
#include "aax/RAAXDescription.h"
#include "aax/RAAXGUI.h"
#include "aax/RAudioPluginAAXAdapter.h"

namespace {

// Every AAX entry makes instances of the product.
void UseProduct()
{
    SetAAXPluginFactory(&CreatePluginInstance);
}

template <typename Body>
ACFRESULT GuardedEntry(Body&& body)
{
    try
    {
        UseProduct();
        return body();
    }
    catch (...)
    {
        return ACF_E_UNEXPECTED;
    }
}

// The answer to whether the library may be unloaded: never, as the framework's process-lifetime
// tables stay in it.
constexpr ACFRESULT kCannotUnload = 1;

}  // namespace

struct IACFPluginDefinition;
struct IACFComponentDefinition;
struct acfUID;

extern "C" {

__attribute__((visibility("default"))) ACFRESULT ACFRegisterPlugin(IACFUnknown* host, IACFPluginDefinition**)
{
    return GuardedEntry([&] { return AAXRegisterPlugin(host, &DescribeAAXEffects); });
}

__attribute__((visibility("default"))) ACFRESULT ACFRegisterComponent(IACFUnknown*, uint32_t,
                                                                      IACFComponentDefinition** definition)
{
    return GuardedEntry([&] {
        if (definition)
            *definition = nullptr;
        return ACF_E_NOTIMPL;
    });
}

__attribute__((visibility("default"))) ACFRESULT ACFGetClassFactory(IACFUnknown*, const acfUID*, const acfUID*,
                                                                    void** factory)
{
    return GuardedEntry([&] {
        if (factory)
            *factory = nullptr;
        return ACF_E_NOTIMPL;
    });
}

__attribute__((visibility("default"))) ACFRESULT ACFCanUnloadNow(IACFUnknown*)
{
    return GuardedEntry([] { return kCannotUnload; });
}

__attribute__((visibility("default"))) ACFRESULT ACFStartup(IACFUnknown*)
{
    return GuardedEntry([] { return ACF_OK; });
}

__attribute__((visibility("default"))) ACFRESULT ACFShutdown(IACFUnknown*)
{
    return GuardedEntry([] { return ACF_OK; });
}

__attribute__((visibility("default"))) ACFRESULT ACFGetSDKVersion(uint64_t* version)
{
    return GuardedEntry([&] {
        if (!version)
            return ACF_E_UNEXPECTED;
        *version = kAAXLayerVersion;
        return ACF_OK;
    });
}

__attribute__((visibility("default"))) RAudioPluginAAXAdapter* RAAXDispatchCreateInstance(const char* productName,
                                                                                         const char* hostText)
{
    UseProduct();
    return AAXPluginMain(productName, hostText, &CreatePluginInstance);
}

__attribute__((visibility("default"))) void* RAAXDispatchCreateGUI(const char* productName)
{
    UseProduct();
    return static_cast<AAX_CEffectGUI*>(RAAXCreateGUI(productName));
}

__attribute__((visibility("default"))) void RAAXDispatchGetPluginInformation(const char* productName,
                                                                            const char* hostText,
                                                                            RPluginInformation* out)
{
    try
    {
        UseProduct();
        if (out)
            RAAXGetPluginInformation(productName, hostText, *out);
    }
    catch (...)
    {
        // An outside loader gets the record as it was.
    }
}

}  // extern "C"
