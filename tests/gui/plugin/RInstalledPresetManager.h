#pragma once

// For the life of the object, new preset owners get an RPresetManager (the factory that the
// editor installs at start-up); afterwards they get none again.

#include "gui/plugin/RPresetManager.h"

namespace RTest {

struct RInstalledPresetManager {
    RInstalledPresetManager() { RPresetManager::InstallAsFactory(); }
    ~RInstalledPresetManager() { SetPresetManagerFactory(nullptr); }
    RInstalledPresetManager(const RInstalledPresetManager&) = delete;
    RInstalledPresetManager& operator=(const RInstalledPresetManager&) = delete;
};

}  // namespace RTest
