/*
 * Offers the resource block linked into the binary to the global registry, leaving an earlier
 * registration alone and skipping a block that is empty or too long for int32_t.
 */
#include "gui/styles/RBuiltInStyle.h"

#include "core/RLibraryGlobals.h"
#include "platform/REmbeddedData.h"

R_EMBEDDED_DATA_DECLARE(kFrameworkResourcesData);

std::span<const unsigned char> GetBuiltInResources()
{
    return R_EMBEDDED_DATA(kFrameworkResourcesData);
}

void RegisterBuiltInResources()
{
    if (GetEmbeddedLibraryResources().data)
        return;
    const std::span<const unsigned char> block = GetBuiltInResources();
    if (!block.empty() && block.size() <= 0x7FFFFFFF)
        RegisterEmbeddedLibraryResources(block.data(), static_cast<int32_t>(block.size()));
}
