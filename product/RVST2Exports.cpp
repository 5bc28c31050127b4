// The library's VST 2 entry points. main and MAIN are the names older hosts look for; they are
// the same function as VSTPluginMain.

#include "RProductInstance.h"
#include "vst2/RAudioPluginVSTAdapter.h"

namespace {

constexpr const char* kProductName = "Cadmira";
// "CaDm" read as a big-endian number.
constexpr int32_t kUniqueId = 1130447981;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster)
{
    return RVST2PluginMain(audioMaster, kProductName, kUniqueId, &CreatePluginInstance);
}

__attribute__((visibility("default"), alias("VSTPluginMain"))) AEffect* MAIN(audioMasterCallback audioMaster);
__attribute__((visibility("default"), alias("VSTPluginMain"))) AEffect* VSTPluginMainAlias(
    audioMasterCallback audioMaster) __asm__("main");

__attribute__((visibility("default"))) RAudioPluginVSTAdapter* RVST2DispatchCreateInstance(
    const char* productName, const char* hostText, int32_t uniqueId, audioMasterCallback audioMaster)
{
    return RVST2CreateInstance(productName, hostText, uniqueId, audioMaster, &CreatePluginInstance);
}

}  // extern "C"
