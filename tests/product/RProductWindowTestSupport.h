#pragma once

// What the tests of the product's windows under Xvfb share: a host that takes every call and
// answers yes, a window control's X window, xdotool run with the display synced after it, and
// the adapters' open of the editor in a host's window and the close of a test's host and windows.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowsModule.h"
#include "platform/RPlatformX11.h"
#include "plugin/RProductDisplays.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "support/RTestTools.h"

namespace RProductTest {

class RQuietHost : public RAudioPluginInterface {
public:
    void BeginEdit(int32_t) override {}
    void PerformEdit(int32_t, double) override {}
    void EndEdit(int32_t) override {}
    void GenerateMIDIEvent(int32_t, const uint8_t*) override {}
    bool ChangeEditorSize(int32_t, int32_t) override { return true; }
};

// The X window of a window control; 0 without one.
inline RPlatform::RNativeWindow NativeOf(RControl* window)
{
    RWin32WindowData* data = window ? RWin32WindowSystemX11::FindData(window) : nullptr;
    return data ? data->window : 0;
}

// Runs xdotool with the arguments; true when it succeeded.
inline bool XDo(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const bool ran = RTest::RunTool(argv).exitCode == 0;
    RPlatform::SyncNativeDisplay();
    return ran;
}

// A host window's procedure that leaves every message to the default handling.
inline int64_t IgnoreMessages(RPlatform::RNativeWindow, uint32_t, uint64_t, int64_t)
{
    return 0;
}

// The adapters' open sequence in the host's window: editor, native window, parenting, open flag,
// show. False when the editor could not be made.
inline bool OpenEditorIn(RAudioPlugin& plugin, RPlatform::RNativeWindow hostWindow)
{
    if (!plugin.CreateEditor())
        return false;
    plugin.CreateEditorNativeWindow(0);
    RControl& editor = plugin.editorWindow->GetWindowControl();
    editor.EmbedInHost(reinterpret_cast<void*>(uintptr_t(hostWindow)));
    plugin.SetEditorOpen(true);
    editor.Show();
    return true;
}

// As a host closes: the instance (and its editor) released, the host's window destroyed, and the
// windows the module still keeps closed, before the module itself goes.
inline void CloseHostAndWindows(std::unique_ptr<RQuietHost>& host, RPlatform::RNativeWindow hostWindow,
                                RModule* module)
{
    host.reset();
    if (hostWindow)
        RPlatform::DestroyNativeWindow(hostWindow);
    if (auto* windows = dynamic_cast<RWindowsModule*>(module))
        windows->CloseRWindows();
}

}  // namespace RProductTest
