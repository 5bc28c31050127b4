#pragma once

// Process-wide user-interface switches, kept as plain globals (no object). The global settings
// file loads and saves them; any thread reads them without a lock.

#include <atomic>

namespace RGlobalGUISettings {

// "SaturationAntialiasing": allows the anti-aliased (antiderivative) waveshaper forms for the
// whole program; on unless the settings turn it off. Read each time a waveshaper is set up.
extern std::atomic<bool> saturationAntialiasing;

}  // namespace RGlobalGUISettings
