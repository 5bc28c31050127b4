#pragma once

// RWindows: the window manager of the process. It holds the native window service (borrowed
// here: whoever attaches it keeps it alive), the registered windows, the cursor override, the one
// drag-and-drop of the process and the switches the control base reads (size grid, free
// placement, quit with the last window). Controls that die are forgotten here by their destructor.
// Threads: the user-interface thread.

#include <cstdint>

#include <vector>

#include "core/RString.h"

class RControl;
class RWin32WindowSystem;

class RWindows {
public:
    static RWindows& Get();

    RWin32WindowSystem* GetWindowService() const { return service; }
    void SetWindowService(RWin32WindowSystem* windowService) { service = windowService; }

    void RegisterWindow(RControl* window);
    void UnregisterWindow(RControl* window);
    bool IsRegisteredWindow(const RControl* window) const;
    bool IsAnyWindowVisible() const;

    // The wait cursor (kind 1) between Begin and End; nested calls count.
    void BeginCursorOverride() { ++cursorOverrideDepth; }
    void EndCursorOverride()
    {
        if (cursorOverrideDepth > 0)
            --cursorOverrideDepth;
    }
    int32_t GetCursorOverride() const { return cursorOverrideDepth > 0 ? 1 : -1; }

    // The running drag: its source (null when none) and the dragged text.
    RControl* dragSource = nullptr;
    RString dragData;

    // Pending invalidations of controls, drained on the GUI tick.
    std::vector<RControl*> pendingInvalidations;

    int32_t sizeGrid = 0;
    bool freeWindowPlacement = false;
    bool quitWithLastWindow = false;
    bool forbidCursorMoves = false;

    // Forgets every pointer to the control (drag source, pending lists, registration).
    void ForgetControl(RControl* control);

private:
    RWin32WindowSystem* service = nullptr;
    std::vector<RControl*> windows;
    int32_t cursorOverrideDepth = 0;
};
