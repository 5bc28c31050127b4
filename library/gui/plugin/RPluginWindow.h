#pragma once

// RPluginWindow: the one top-level control that shows a plug-in's editor inside the window the
// host provides. The plug-in creates it on the first editor request (RAudioPlugin::CreateEditor)
// under the GUI module's root control, owns it through RPluginEditorWindow and deletes it only
// when it is uninitialised; closing the editor hides it and destroys its native window, and the
// next open reuses the same control tree.
//
// While it exists the window receives the window manager's periodic GUI tick (1000 / "FPS" ms)
// and runs the plug-in's editor-side update there (RAudioPlugin::ProcessUpdate, which does its
// work only while the editor is shown). Size changes are reported to the host.
//
// Threads: the host's user-interface thread.

#include <cstdint>

#include "gui/window/RControl.h"
#include "plugin/RProductDisplays.h"

class RAudioPlugin;

class RPluginWindow : public RControl, public RPluginEditorWindow {
public:
    RPluginWindow(RControl* owner, const RString& name, RAudioPlugin& plugin);
    ~RPluginWindow() override;

    RControl& GetWindowControl() override { return *this; }

    // Reports a new size to the host (ChangeEditorSize) when it differs from the size reported
    // last and the plug-in has a host; then remembers it.
    void OnSizeChanged(int32_t width, int32_t height);
    // The periodic GUI tick: the plug-in's editor-side update.
    virtual void OnGUITimer();

    void SizeChanged(RPoint oldSize, RPoint newSize) override;

    RAudioPlugin& Plugin;
    // The size reported to the host last.
    int32_t ReportedWidth = 0;
    int32_t ReportedHeight = 0;
};

// Whether a host application's name turns the plug-in windows' keyboard input off: its first
// characters, as many as the name has but at most six, equal "Reason" ignoring case. An empty
// name never matches.
bool IsKeyboardRefusingHost(const RString& hostName);

// The editor window the plug-in core makes for a plug-in without an editor of its own: a plain
// RPluginWindow (registered as the core's window creator at start-up).
std::unique_ptr<RPluginEditorWindow> CreatePluginWindow(RAudioPlugin& plugin, RControl* owner,
                                                        const RString& name);
