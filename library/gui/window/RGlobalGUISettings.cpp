#include "gui/window/RGlobalGUISettings.h"

namespace RGlobalGUISettings {

std::atomic<bool> saturationAntialiasing{true};

}  // namespace RGlobalGUISettings
