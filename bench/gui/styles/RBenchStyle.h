#pragma once

// The style the style benchmarks paint and query with: a minimal description (main colours, the
// font slots, the check marks) read at global scale 1.

#include <memory>
#include <string>

#include "gui/draw/RFont.h"
#include "gui/styles/RTexturedStyle.h"
#include "io/RResourceLibrary.h"

namespace RBench {

inline std::unique_ptr<RResourceLibrary> Description()
{
    auto library = std::make_unique<RResourceLibrary>();
    const char* colors[5] = {"617C8AFF", "171717FF", "FFFFFFFF", "007F7DFF", "7F000000"};
    for (int i = 0; i < 5; ++i)
        library->SetAttribute(("MainColor" + std::to_string(i)).c_str(), RVariant())
            .SetString(RString(colors[i]));
    RXmlElement* table = library->GetOrAddSubItem(RTextRef("colors"));
    table->SetAttribute("disabledalpha", RVariant()).SetDouble(0.1);
    RXmlElement* fonts = library->GetOrAddSubItem(RTextRef("fonts"));
    for (const char* slot : {"normal", "bold", "italic", "small", "large1", "large2", "large3"})
        fonts->GetOrAddSubItem(RTextRef(slot))->SetAttribute("height", RVariant()).SetInt32(11);
    RXmlElement* marks = library->GetOrAddSubItem(RTextRef("controlcheckbox"));
    for (const char* key : {"iconon", "iconoff", "icongrayed"})
        marks->SetAttribute(key, RVariant()).SetString(RString(key));
    return library;
}

struct ReadyStyle : RTexturedStyle {
    ReadyStyle()
    {
        // The fonts need the font library; it stays up for the process.
        static const bool fontLibrary = (RFont::InitLibrary(), true);
        (void)fontLibrary;
        SetResources(Description());
        LoadDescription(nullptr);
    }
};

}  // namespace RBench
