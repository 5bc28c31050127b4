#pragma once

#include <optional>
#include <string>

namespace RPlatform {

// Setting this environment variable to a folder redirects every system folder (data, config,
// documents, music, desktop, temp) below it. Tests always set it, so no test touches a real home.
inline constexpr const char* kSystemRootVariable = "CADMIRA_SYSTEM_ROOT";

// The redirecting root, when the variable is set and not empty.
std::optional<std::string> GetSystemRootOverride();

}  // namespace RPlatform
