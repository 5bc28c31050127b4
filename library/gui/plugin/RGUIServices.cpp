/*
 * Installs the GUI's services in one fixed sequence, which the initialiser of a function-local
 * static runs at most once to completion, even when several threads call together.
 */
#include "gui/plugin/RGUIServices.h"

#include "gui/plugin/RStyleSettings.h"
#include "gui/window/RGUIModuleServices.h"

// Defined beside what each installs (gui/styles/RTexturedStyle.cpp, gui/layout/RLayoutRegistry.cpp,
// gui/controls/RControlMenus.cpp, gui/controls/RPianoZoomer.cpp, gui/plugin/RPluginWindow.cpp,
// gui/plugin/documentation/RWindowScreenshot.cpp).
void RegisterStyleServices();
void RegisterLayoutServices();
void RegisterControlMenuServices();
void RegisterPianoZoomerServices();
void RegisterPluginWindowServices();
void RegisterWindowScreenshotServices();

void RegisterGUIServices()
{
    // Once per process, whichever thread asks first.
    static const bool registered = [] {
        // If a registrar throws, the static stays uninitialised and the next call starts again
        // from here, repeating those that had already run.
        RegisterGUIModuleServices();
        RegisterStyleServices();
        RStyleSettings::InstallAsColorSchemeLoader();
        RegisterLayoutServices();
        RegisterControlMenuServices();
        RegisterPianoZoomerServices();
        RegisterPluginWindowServices();
        RegisterWindowScreenshotServices();
        return true;
    }();
    (void)registered;
}
