#pragma once

// Small style descriptions and style files for the style tests: a description is a resource
// library whose root holds the main colours, whose "colors" child holds the signal colours and
// whose "fonts" child the required font slots; every element it lacks reads with its defaults.

#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/RLibraryGlobals.h"
#include "gui/draw/RFont.h"
#include "gui/styles/RBuiltInStyle.h"
#include "gui/styles/RStyleElement.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RControl.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindowsModule.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"
#include "io/RXmlElement.h"

namespace RStyleTest {

inline RString Text(const std::string& text)
{
    return RString(text.c_str());
}

inline void SetText(RXmlElement& element, const char* key, const std::string& value)
{
    element.SetAttribute(key, RVariant()).SetString(Text(value));
}

// Keeps the font library running while it lives: a style reads its fonts into FreeType faces.
// Make it the first base of an object that holds a style, so it outlives the style's fonts.
// A variant that fills its rectangle in one colour with Copy: no frame, gradient, corners or
// lines.
inline void PlainVariant(RStyleElementState& variant, RColor colour)
{
    variant.present = 1;
    variant.op = int32_t(DrawingMode::Copy);
    variant.color = colour;
    variant.rectangleColor = RColor::FromRGB(0, 0, 0, 0);
    variant.gradient = 0;
    variant.cornerType = 0;
    variant.lineWidth = 0;
}

// A control that paints its ground through the style.
struct StyleGround : RControl {
    using RControl::RControl;
    bool PaintBackground() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
    }
};

struct FontLibraryHold {
    FontLibraryHold() { RFont::InitLibrary(); }
    ~FontLibraryHold() { RFont::DoneLibrary(); }
    FontLibraryHold(const FontLibraryHold&) = delete;
    FontLibraryHold& operator=(const FontLibraryHold&) = delete;
};

// The bytes of one resource of the built-in style ("fontRobotoRegular", ...), read once.
inline const std::string& BuiltInStyleResource(const char* id)
{
    static std::map<std::string, std::string> cache;
    std::string& bytes = cache[id];
    if (bytes.empty()) {
        const std::span<const unsigned char> block = GetBuiltInResources();
        RMemoryStream image;
        image.AttachData(block.data(), int64_t(block.size()));
        RResourceLibrary framework;
        framework.AttachMemory(image);
        RResourceLibrary style;
        style.Load(*framework.GetResource(RTextRef("rstyle")).GetStream());
        RStream& stream = *style.GetResource(RTextRef(id)).GetStream();
        char chunk[65536];
        for (int64_t got; (got = stream.Read(chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, size_t(got));
    }
    return bytes;
}

// The built-in style's description as a library of its own, read from the embedded block as the
// window manager reads it.
inline std::unique_ptr<RResourceLibrary> BuiltInLibrary()
{
    const std::span<const unsigned char> block = GetBuiltInResources();
    RMemoryStream image;
    image.AttachData(block.data(), int64_t(block.size()));
    RResourceLibrary framework;
    framework.AttachMemory(image);
    auto style = std::make_unique<RResourceLibrary>();
    style->Load(*framework.GetResource(RTextRef("rstyle")).GetStream());
    return style;
}

// The built-in style's description at a "Resize" factor, as a library of its own.
inline std::unique_ptr<RResourceLibrary> BuiltInLibrary(double resize)
{
    auto style = BuiltInLibrary();
    style->SetAttribute("Resize", RVariant()).SetDouble(resize);
    return style;
}

// The required "fonts" element with its eight slots at the built-in heights, each from a font
// file among the description's resources (the built-in style's Roboto), so the tests do not
// depend on the system's fonts (the sandbox has none).
inline void AddFonts(RResourceLibrary& library)
{
    const std::string& font = BuiltInStyleResource("fontRobotoRegular");
    library.AddResource(RString("font"), font.data(), int64_t(font.size()), false);
    RXmlElement* fonts = library.GetOrAddSubItem(RTextRef("fonts"));
    const std::pair<const char*, int> slots[] = {{"normal", 11}, {"bold", 12},   {"italic", 11},
                                                 {"small", 9},   {"large1", 16}, {"large2", 19},
                                                 {"large3", 21}, {"large4", 58}};
    for (const auto& [name, height] : slots) {
        RXmlElement* slot = fonts->GetOrAddSubItem(RTextRef(name));
        slot->SetAttribute("height", RVariant()).SetInt32(height);
        SetText(*slot, "id", "font");
    }
}

// A description with the built-in main colours (main colour 2 given) and a marker naming it.
inline std::unique_ptr<RResourceLibrary> MakeDescription(const std::string& marker = "builtin",
                                                         const std::string& mainColor2 = "FFFFFFFF")
{
    auto library = std::make_unique<RResourceLibrary>();
    SetText(*library, "Marker", marker);
    SetText(*library, "MainColor0", "617C8AFF");
    SetText(*library, "MainColor1", "171717FF");
    SetText(*library, "MainColor2", mainColor2);
    SetText(*library, "MainColor3", "007F7DFF");
    SetText(*library, "MainColor4", "7F000000");
    SetText(*library, "NoColor2ForTextAndShapes", "0");  // text and shapes from main colour 2
    RXmlElement* colors = library->GetOrAddSubItem(RTextRef("colors"));
    SetText(*colors, "red", "FF3A3AFF");
    SetText(*colors, "green", "37FF00FF");
    SetText(*colors, "blue", "0069FFFF");
    colors->SetAttribute("disabledalpha", RVariant()).SetDouble(0.1);
    AddFonts(*library);
    // The check marks are required by name; resources the library lacks read as empty masks.
    RXmlElement* marks = library->GetOrAddSubItem(RTextRef("controlcheckbox"));
    for (const char* key : {"iconon", "iconoff", "icongrayed"})
        SetText(*marks, key, key);
    return library;
}

// The textured style with a description loaded (by default the small one), the font library
// held for it.
struct ReadyStyle : FontLibraryHold, RTexturedStyle {
    explicit ReadyStyle(std::unique_ptr<RResourceLibrary> description = MakeDescription())
    {
        SetResources(std::move(description));
        LoadDescription(nullptr);
    }
};

inline std::string LibraryBytes(const RResourceLibrary& library)
{
    RMemoryStream stream;
    library.Save(stream);
    std::string bytes(static_cast<size_t>(stream.GetPosition()), '\0');
    stream.Seek(0, 0);
    stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

inline void WriteStyleFile(const std::filesystem::path& path, const RResourceLibrary& library)
{
    std::filesystem::create_directories(path.parent_path());
    RFileStream file(Text(path.string()), RFileStream::kOpenWriteNew);
    library.Save(file);
}

inline std::string Marker(RResourceLibrary& library)
{
    return library.GetAttributeText("Marker").ToUTF8String();
}

// A windows module whose library file lies in a folder of the test's choice: its styles folder.
struct ModuleInFolder : RWindowsModule {
    explicit ModuleInFolder(const std::filesystem::path& folder)
    {
        filePath = Text((folder / "Cadmira.so").string());
        dataFolderName = RString("Cadmira");
    }
};

// Puts a built-in description in place of the framework's resources for one scope; afterwards
// the framework's resources are empty.
struct BuiltInDescription {
    explicit BuiltInDescription(const RResourceLibrary& library)
    {
        const std::string bytes = LibraryBytes(library);
        GetLibraryGlobals().resources.Clear();
        GetLibraryGlobals().resources.AddResource(RString("rstyle"), bytes.data(), int64_t(bytes.size()),
                                                  true);
    }
    // A resource that does not read as a library.
    explicit BuiltInDescription(const std::string& garbage)
    {
        GetLibraryGlobals().resources.Clear();
        GetLibraryGlobals().resources.AddResource(RString("rstyle"), garbage.data(), int64_t(garbage.size()),
                                                  true);
    }
    ~BuiltInDescription() { GetLibraryGlobals().resources.Clear(); }
};

}  // namespace RStyleTest
