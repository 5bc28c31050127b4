// Style settings as the settings file "StyleSettingsV13.cfg" gives them: a settings tree in any
// stored form, taken by the textured style on the built-in description (LoadStyle, then
// LoadDescription, which sizes the fonts, bitmaps and icons), compared back (MatchesSettings)
// and saved again. A size the settings ask for must not make the style's images unbounded.

#include <memory>

#include "RFuzzSupport.h"
#include "gui/draw/RFont.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/styles/RTexturedStyle.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlElement.h"

namespace {
// The built-in description's bytes, read once from the embedded block.
RMemoryStream& BuiltInDescriptionBytes()
{
    static RMemoryStream* bytes = [] {
        RFont::InitLibrary();
        const std::span<const unsigned char> block = GetBuiltInResources();
        RMemoryStream image;
        image.AttachData(block.data(), static_cast<int64_t>(block.size()));
        RResourceLibrary framework;
        framework.AttachMemory(image);
        RResourceLibrary description;
        description.Load(*framework.GetResource(RTextRef("rstyle")).GetStream());
        auto* saved = new RMemoryStream;
        description.Save(*saved);
        return saved;
    }();
    return *bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RMemoryStream& description = BuiltInDescriptionBytes();
    RMemoryStream stream;
    stream.AttachData(data, static_cast<int64_t>(size));
    RXmlElement settings;
    bool loaded = false;
    RunRefusable([&] {
        settings.Load(stream);
        loaded = true;
    });
    if (!loaded)
        return 0;
    RunRefusable([&] {
        RMemoryStream copy;
        copy.AttachData(description.GetData(), description.GetSize());
        auto library = std::make_unique<RResourceLibrary>();
        library->Load(copy);
        RTexturedStyle style;
        style.SetResources(std::move(library));
        // No style file is opened by name: the input stays the only outside data.
        settings.RemoveAttribute("Style");
        style.LoadStyle(settings);
        style.LoadDescription(nullptr);
        if (!(style.Resize >= RStyle::kSmallestResize && style.Resize <= RStyle::kLargestResize))
            FuzzFail("a style took a size its configuration does not offer");
        (void)style.MatchesSettings(settings);
        RXmlElement saved(RString("StyleConfiguration"));
        style.SaveSettings(saved);
    });
    return 0;
}
