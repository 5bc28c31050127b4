/*
 * Reads the redirecting folder from the environment on each call, treating an empty value as
 * unset.
 */
#include "platform/RSystemRoot.h"

#include <cstdlib>

namespace RPlatform {

std::optional<std::string> GetSystemRootOverride()
{
    const char* root = std::getenv(kSystemRootVariable);
    if (root == nullptr || *root == '\0')
        return std::nullopt;
    return std::string(root);
}

}  // namespace RPlatform
