#pragma once

// RAAXGUI: the AAX binding's GUI object. The host creates it (RAAXDispatchCreateGUI or the
// description's procedure), links it with the instance's adapter, hands it a container and
// finally deletes it; it puts the plug-in's own editor window into the container. It and the
// adapter point at each other while both live. Host's user-interface thread: while the
// container shows the editor, the host's pump of the window service runs the owner's-thread work
// (the framework's runner rests), and the GUI's entries hold that work's lock.

#include "aax/AAX_CEffectGUI.h"
#include "plugin/ROwnerThreadRunner.h"

class RAudioPluginAAXAdapter;

class RAAXGUI final : public AAX_CEffectGUI {
public:
    RAAXGUI() = default;
    // Unlinks from the adapter and destroys the plug-in's editor window ("RAAXGUI::~RAAXGUI").
    ~RAAXGUI() override;

    // The editor window's size (its alternative height, and the larger width, while it shows its
    // alternative size); AAX_ERROR_NULL_OBJECT before the contents exist or without a window.
    AAX_Result GetViewSize(AAX_Point* size) const override;
    // Links with the adapter (once) and creates the plug-in's editor.
    void CreateViewContents() override;
    // A native-window container (type 3) gets the editor window as its child, shown.
    void CreateViewContainer() override;
    // The editor is closed: hidden, out of the host's window, its native window gone.
    void DeleteViewContainer() override;

    RAudioPluginAAXAdapter* GetAdapter() const { return adapter; }
    // The adapter goes first: the GUI forgets it and leaves the editor to the plug-in's end.
    void ForgetAdapter() { adapter = nullptr; }

private:
    RAudioPluginAAXAdapter* adapter = nullptr;
    ROwnerThreadRunner::RServingPump serving;  // between CreateViewContainer and DeleteViewContainer
};

// A new GUI object for the product, or null ("RAAXGUI::Create"). Never throws.
RAAXGUI* RAAXCreateGUI(const char* productName);
