#pragma once

// The built-in style's description for the targets that measure or load styles, read from the
// embedded block (the font library started first, as the style's fonts need it).

#include <memory>
#include <span>

#include "gui/draw/RFont.h"
#include "gui/styles/RBuiltInStyle.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"

inline std::unique_ptr<RResourceLibrary> LoadBuiltInStyleDescription()
{
    RFont::InitLibrary();
    const std::span<const unsigned char> block = GetBuiltInResources();
    RMemoryStream image;
    image.AttachData(block.data(), static_cast<int64_t>(block.size()));
    RResourceLibrary framework;
    framework.AttachMemory(image);
    auto description = std::make_unique<RResourceLibrary>();
    description->Load(*framework.GetResource(RTextRef("rstyle")).GetStream());
    return description;
}
