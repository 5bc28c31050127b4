// Style settings as the settings file "StyleSettingsV13.cfg" gives them: a settings tree in any
// stored form, taken by the textured style on the built-in description (LoadStyle, then
// LoadDescription, which sizes the fonts, bitmaps and icons), compared back (MatchesSettings)
// and saved again; then the same "Resize" on the description's own root, read without settings.
// A size the settings or the description ask for must not make the style's images unbounded.

#include <memory>

#include "RFuzzStyle.h"
#include "RFuzzSupport.h"
#include "gui/styles/RTexturedStyle.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlElement.h"

namespace {
// The built-in description's bytes, read once from the embedded block.
RMemoryStream& BuiltInDescriptionBytes()
{
    static RMemoryStream* bytes = [] {
        auto* saved = new RMemoryStream;
        LoadBuiltInStyleDescription()->Save(*saved);
        return saved;
    }();
    return *bytes;
}

// A textured style on a fresh copy of the built-in description, its root changed by `prepare`.
template <typename Prepare>
std::unique_ptr<RTexturedStyle> StyleOnBuiltInDescription(Prepare&& prepare)
{
    RMemoryStream& description = BuiltInDescriptionBytes();
    RMemoryStream copy;
    copy.AttachData(description.GetData(), description.GetSize());
    auto library = std::make_unique<RResourceLibrary>();
    library->Load(copy);
    prepare(*library);
    auto style = std::make_unique<RTexturedStyle>();
    style->SetResources(std::move(library));
    return style;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
        std::unique_ptr<RTexturedStyle> style = StyleOnBuiltInDescription([](RResourceLibrary&) {});
        // No style file is opened by name: the input stays the only outside data.
        settings.RemoveAttribute("Style");
        style->LoadStyle(settings);
        style->LoadDescription(nullptr);
        if (!(style->Resize >= RStyle::kSmallestResize && style->Resize <= RStyle::kLargestResize))
            FuzzFail("a style took a size its configuration does not offer");
        (void)style->MatchesSettings(settings);
        RXmlElement saved(RString("StyleConfiguration"));
        style->SaveSettings(saved);
    });
    const RAttributeNode* resize = settings.FindAttribute("Resize");
    if (!resize)
        return 0;
    RunRefusable([&] {
        std::unique_ptr<RTexturedStyle> style = StyleOnBuiltInDescription(
            [&](RResourceLibrary& library) { library.SetAttribute("Resize", resize->GetValue()); });
        style->LoadDescription(nullptr);
        if (!(style->Resize >= RStyle::kSmallestResize && style->Resize <= RStyle::kLargestResize))
            FuzzFail("a style took a size from its description that a configuration does not offer");
        RXmlElement saved(RString("StyleConfiguration"));
        style->SaveSettings(saved);
        if (!style->MatchesSettings(saved))
            FuzzFail("a style does not match the settings it saved");
    });
    return 0;
}
