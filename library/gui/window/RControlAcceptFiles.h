#pragma once

// RControlAcceptFilesT: the mix-in that lets a control take files dropped on it from outside
// (XDND on X11). It marks the control and every ancestor up to its window as accepting files,
// which makes the window a drop target; the window service hands a drop to the nearest control
// under the pointer that accepts files, and this one fires DropEvent at once with the list.
// Threads: the user-interface thread.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/RExceptionGuard.h"
#include "core/RString.h"
#include "gui/window/RControl.h"

// The payload of DropEvent: the control and the dropped paths (valid while the event runs).
struct RFilesDroppedPayload : REventPayload {
    RControl* control = nullptr;
    int32_t integer = 0;
    const std::vector<RString>* files = nullptr;
};

template <typename Control>
class RControlAcceptFilesT : public Control {
public:
    template <typename... Arguments>
    explicit RControlAcceptFilesT(Arguments&&... arguments) : Control(std::forward<Arguments>(arguments)...)
    {
        for (RControl* control = this; control; control = control->Parent) {
            control->Set(RControl::AcceptFiles, true);
            if (control->IsWindow())
                break;
        }
    }

    // False for an empty list or a disabled control (or one under a disabled parent); otherwise
    // DropEvent runs at once and the answer is true. No exception leaves (the event keeps a
    // failing subscriber's to itself; anything else failing makes the answer false).
    bool AcceptFiles(const std::vector<RString>& files)
    {
        bool accepted = false;
        RunGuarded("RControlAcceptFilesT::AcceptFiles", [&] {
            if (files.empty() || !this->IsEnabled())
                return;
            RFilesDroppedPayload payload;
            payload.control = this;
            payload.files = &files;
            DropEvent.ExecuteImmediately(payload);
            accepted = true;
        });
        return accepted;
    }
    int32_t FilesDropped(const std::vector<RString>& files) override { return AcceptFiles(files) ? 1 : 0; }

    REvent<RFilesDroppedPayload> DropEvent;
};
