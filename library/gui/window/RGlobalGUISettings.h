#pragma once

// Process-wide user-interface switches, kept as plain globals (no object), kept in "GPU.xml" in
// the shared per-user data folder so that every product of the framework reads the same file.
// The window manager loads them once when it is made and saves them after each menu change; any
// thread reads them without a lock. A switch that lower layers act on lives with them, and the
// settings write it there (the waveshapers' anti-aliasing in dsp, "DisableRBX" in io).

#include <atomic>
#include <cstdint>

#include "core/RString.h"
#include "dsp/shapers/RWaveshaper.h"

struct RStorer;

namespace RGlobalGUISettings {

// "Enable": GPU acceleration (0 off, 1 on with off-screen framebuffers, 2 on without).
inline int32_t enable = 2;
// "HDPI": the window service scales windows by the monitor's DPI.
inline bool hdpi = true;
// "FPS": the GUI tick rate, 1 to 1000 (a stored value outside is held to the nearer end).
inline int32_t fps = 40;
// "EnablePluginKeyboardInput": a host-embedded window takes the keyboard focus.
inline bool enablePluginKeyboardInput = false;
// "ForwardPluginKeyboardInput": unhandled keys go on to the host's window.
inline bool forwardPluginKeyboardInput = true;
// "PluginSleepOnSilence": read by the plug-in core's block processing (any thread).
inline std::atomic<bool> pluginSleepOnSilence{true};
// "TabletMode": the control base's pointer handling for touch screens.
inline bool tabletMode = false;
// Kept in the file only: nothing in this program reads them.
inline bool checkForUpdates = true;
inline int32_t samplePreloadingLength = 1;
inline int32_t sampleMaxMemory = 10000;
inline bool sampleMinimizeSize = true;
inline int32_t parallelLoadingThreads = 4;
// "SampleRoot": normalised; empty until first asked (GetSampleRoot gives the default then).
RString GetSampleRoot();
void SetSampleRoot(const RString& folder);
// The default sample folder: "Samples" beside the system's program-files folder.
RString GetDefaultSampleRoot();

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

// "DisableRBX": settings trees that would be written as binary RBX are written as XML.
void SetDisableRBX(bool disabled);
bool GetDisableRBX();

// Store mode writes each key that differs from its default and removes the attribute of one that
// equals it (attributes of other keys stay); load mode takes each present key and the default of
// each absent one. A loaded "SampleRoot" that names no existing folder becomes the default.
void StoreGlobalGUISettings(const RStorer& storer);

// The GUI tick period in milliseconds: 1000 / FPS (integer division), FPS held to 1 to 1000, so
// the period is 1 to 1000 ms and never 0.
int32_t GetTickPeriod();

// The path of "GPU.xml".
RString GetSettingsPath();
// Reads "GPU.xml"; a missing, unreadable or malformed file leaves every value as it is.
void Load();
// Rewrites "GPU.xml" as XML, keeping the attributes of the file that this program does not know.
// A failure to write raises the file layer's RException.
void Save();

// Puts every value back to its start-up value (the state before any file is read).
void ResetToStartupValues();

}  // namespace RGlobalGUISettings
