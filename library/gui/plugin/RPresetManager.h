#pragma once

// RPresetManager: the preset manager of one preset owner, as far as owners bind it without a
// window: the target whose settings the presets hold and the kind they are filed under. When the
// user interface has installed a preset manager factory (io/RPresetable.h), the binding is handed
// on to the manager it makes; without one the fields are all there is.
//
// Threads: the user-interface thread (and the building thread before any window exists).

#include <memory>

#include "core/RString.h"
#include "io/RPresetable.h"

class RPresetManager {
public:
    RPresetManager() = default;
    RPresetManager(const RPresetManager&) = delete;
    RPresetManager& operator=(const RPresetManager&) = delete;
    ~RPresetManager();

    // Binds the manager to owner under kind; view and libraryFile are handed on unread.
    void SetTarget(RPresetable* owner, const char* kind, void* view, const RString& libraryFile);
    // Files the presets under another kind, keeping the target.
    void SetKind(const char* kind);

    RPresetable* GetTarget() const { return target; }
    const RString& GetKind() const { return kind; }

private:
    void HandOn();

    RPresetable* target = nullptr;  // not owned
    RString kind;
    void* view = nullptr;           // not owned
    RString libraryFile;
    std::unique_ptr<RPresetManagerInterface> manager;
};
