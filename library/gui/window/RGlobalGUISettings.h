#pragma once

// Process-wide user-interface switches, kept as plain globals (no object). The global settings
// file loads and saves them; any thread reads them without a lock. A switch that lower layers
// act on lives with them, and the settings write it there.

#include <atomic>

#include "dsp/shapers/RWaveshaper.h"

namespace RGlobalGUISettings {

// "SaturationAntialiasing": allows the anti-aliased (antiderivative) waveshaper forms for the
// whole program; on unless the settings turn it off. The waveshapers read it at each set-up.
inline void SetSaturationAntialiasing(bool on)
{
    ::SetSaturationAntialiasing(on);
}
inline bool GetSaturationAntialiasing()
{
    return ::GetSaturationAntialiasing();
}

// The swapped-menu option: set, a context click opens a parameter's menu only with a modifier
// key held; clear (the default), only without one.
inline std::atomic<bool> swappedMenu{false};
inline void SetSwappedMenu(bool on)
{
    swappedMenu.store(on);
}
inline bool GetSwappedMenu()
{
    return swappedMenu.load();
}

}  // namespace RGlobalGUISettings
