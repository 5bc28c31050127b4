#pragma once

// The X11 window service on the test's Xvfb with a textured style of the given resources as the
// default style of a module in a folder, for screenshot tests of whole windows painted by a
// style. The style is released and the service given back when it goes; the caller checks
// R_REQUIRE_XVFB() first.

#include <filesystem>
#include <memory>
#include <string>

#include "gui/draw/RBitmap.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "io/RResourceLibrary.h"
#include "support/RGuiWait.h"

namespace RStyleTest {

class StyledScreen {
public:
    StyledScreen(const std::filesystem::path& folder, std::unique_ptr<RResourceLibrary> resources)
        : module(folder)
    {
        style = new RTexturedStyle;
        RWindows::Get().RegisterStyle(style);
        style->module = &module;
        style->SetResources(std::move(resources));
        style->LoadDescription(&module);
        module.defaultStyle = style;
    }
    ~StyledScreen()
    {
        module.defaultStyle = nullptr;
        RWindows::Get().ReleaseStyle(style);
    }
    StyledScreen(const StyledScreen&) = delete;
    StyledScreen& operator=(const StyledScreen&) = delete;

    // Shows the window, waits until it is mapped and painted and reads it back from the window
    // service; false when one of these fails.
    bool Shoot(RControl& window, RBitmap& shot)
    {
        attached.service.Show(&window);
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(&window);
        return data && RTest::PumpUntilShownAndPainted(data->window) &&
               attached.service.GetScreenshot(&window, shot);
    }

    // Keeps the screenshot under test-artefacts/<folder>/<name> of the build folder; returns its
    // path.
    static std::filesystem::path Keep(const RBitmap& shot, const std::string& folder, const std::string& name)
    {
        const std::filesystem::path path =
            std::filesystem::path(CADMIRA_BINARY_DIR) / "test-artefacts" / folder;
        std::filesystem::create_directories(path);
        shot.SavePNGFile(RString((path / name).string().c_str()));
        return path / name;
    }

    // The window service, attached first and given back last (after the module closed its
    // windows).
    struct Attached {
        Attached()
        {
            RWindows::Get().SetWindowService(&service);
            service.Attach(&RWindows::Get());
        }
        ~Attached() { RWindows::Get().SetWindowService(nullptr); }
        RWin32WindowSystemX11 service;
    };

    Attached attached;
    ModuleInFolder module;
    RTexturedStyle* style = nullptr;
};

}  // namespace RStyleTest
