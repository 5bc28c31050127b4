#pragma once

// RWindowsModule: the module object of a product with windows. It adds to RModule a root control
// (the module's root, in no window), the style its windows paint with (one reference in the
// window manager's style registry, shared with modules of equal configuration) and a reference
// on the process's window manager, taken at construction and dropped at destruction: the
// manager's service and tick live until the last module goes. The product's module derives from
// it and calls InitGUI when it loads its resources.
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>

#include "core/RModule.h"

class RControl;
class RStyle;
class RWin32WindowSystem;
class RWindows;
class RXmlElement;

class RWindowsModule : public RModule
{
public:
    RWindowsModule();
    ~RWindowsModule() override;

    // The shared window manager.
    RWindows* GetWindowManager() const { return windowManager; }

    // Attaches the window service, makes the root control and the style: the given one (taking
    // a reference), or a shared one of the style defaults' configuration. A failure shows
    // "Could not initialize the GUI subsystem.\n\nError: " with the message, leaves neither root
    // nor style, and rethrows. Called again it only attaches the service.
    void InitGUI(const RXmlElement& styleDefaults, RStyle* style = nullptr,
                 RWin32WindowSystem* windowService = nullptr);
    // Deletes the root control and releases the style; never raises.
    void CloseRWindows();

    RControl* GetRootControl() const { return rootControl.get(); }

    // Shrinks the style's zoom in steps of 0.2 (down to 1.0, or 0.6 on displays scaled 1.5 and
    // more), then tries the "Neon" style with default colours, until the control's minimal size
    // plus the extra size fits the primary work area. Saves the style settings (when asked) only
    // when it fits; false when even "Neon" does not fit.
    bool EnsureWindowFitsTheScreen(RControl* control, bool save, int32_t extraWidth, int32_t extraHeight);

    // Creates or re-creates the module's style: a style it holds is made its own copy and takes
    // the settings file again; otherwise the built-in description "rstyle" of the framework's
    // resources (with the defaults copied onto its root) is tried first, then the settings file
    // (shared with equal modules), then the defaults. Raises "No style couldn't be created. ..."
    // when no style results.
    void CreateStyle(const RXmlElement* defaults);

    // "StyleSettingsV13.cfg" in the user data folder, or in the module's own sub-folder of it.
    RString GetStyleSettingsPath(bool perModule) const;
    // Reads the settings file into the element: with usePerUserStyleSettings the module's own
    // file when it exists, else the shared one (then true: the shared file stood in). A missing
    // or unreadable file raises. Records the file in styleSettingsOrigin (-1 when it failed).
    bool LoadStyleSettings(RXmlElement& element);
    // Names the element "StyleConfiguration" and fills it with the style's settings.
    void StoreStyleConfiguration(RXmlElement& element) const;
    // Writes the style's settings to the settings file as XML, replacing the file atomically:
    // origin 0 the shared file, 1 the module's own, below 0 the module's choice.
    virtual void SaveStyleSettings(int32_t origin);
    int32_t styleSettingsSaves = 0;

    // The window that alone takes input and activation while set (null: none). A control that
    // dies clears it when it is this window.
    RControl* forcedActiveWindow = nullptr;
    // The module's style (one counted reference); null gives the neutral style.
    RStyle* defaultStyle = nullptr;
    // 1 after the per-user style settings were loaded, 0 after the shared ones; negative (they
    // could not be read) asks InitGUI to save them.
    int32_t styleSettingsOrigin = 0;
    // The module keeps a settings file of its own (the product's module shares one).
    bool usePerUserStyleSettings = true;
    bool saveStyleSettings = false;

protected:
    RWindows* windowManager = nullptr;
    std::unique_ptr<RControl> rootControl;
};
