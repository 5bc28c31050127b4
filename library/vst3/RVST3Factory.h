#pragma once

// The VST 3 binding's entry: the plug-in factory that describes the product to a host (one
// effect class) and creates its instances, and the instance creation behind it. The library's
// exported C functions (GetPluginFactory, InitDll, ExitDll, ModuleEntry, ModuleExit,
// RVST3DispatchCreateInstance) forward to these.
//
// Threads: any host thread. The factory is built once (the first request is serialised) and
// lives until the host drops its last reference; a later request builds a new one.

#include "vst3/RVST3Interfaces.h"

namespace RVST3 {

// The product as VST 3 hosts see it.
inline constexpr const char* kProductName = "Cadmira";
inline constexpr const char* kVendor = "Parvane";
inline constexpr const char* kVendorURL = "https://www.parvane.com";
inline constexpr const char* kVendorEmail = "support@parvane.com";
inline constexpr const char* kProductVersion = "1.2";
inline constexpr const char* kSDKVersion = "VST 3.6.5";
inline constexpr const char* kCategory = "Audio Module Class";
inline constexpr const char* kSubCategories = "Fx";
// "iDaCpaorCaDmCaDm": the manufacturer code CaDi as a little-endian word, "paor", then the
// plug-in code CaDm twice.
inline constexpr char kClassId[16] = {'i', 'D', 'a', 'C', 'p', 'a', 'o', 'r',
                                      'C', 'a', 'D', 'm', 'C', 'a', 'D', 'm'};

// The factory, with one reference added for the caller.
IPluginFactory* GetFactory();

// A new instance of the product plug-in for productName (8-bit text) wrapped in its adapter:
// its IAudioProcessor face with one reference, or null when the plug-in could not be made.
// hostText becomes the creation context's category text.
FUnknown* CreateInstance(const char* productName, const char* hostText);

}  // namespace RVST3
