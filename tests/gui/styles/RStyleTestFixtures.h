#pragma once

// Small style descriptions and style files for the style tests: a description is a resource
// library whose root holds the main colours and whose "colors" child holds the signal colours,
// as the built-in description does; the reader of the full description comes later and is not
// needed by these tests.

#include <filesystem>
#include <memory>
#include <string>

#include "core/RLibraryGlobals.h"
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
    RXmlElement* colors = library->GetOrAddSubItem(RTextRef("colors"));
    SetText(*colors, "red", "FF3A3AFF");
    SetText(*colors, "green", "37FF00FF");
    SetText(*colors, "blue", "0069FFFF");
    colors->SetAttribute("disabledalpha", RVariant()).SetDouble(0.1);
    return library;
}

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

// Puts a built-in description into the framework's resources for one scope.
struct BuiltInDescription {
    explicit BuiltInDescription(const RResourceLibrary& library)
    {
        const std::string bytes = LibraryBytes(library);
        GetLibraryGlobals().resources.AddResource(RString("rstyle"), bytes.data(), int64_t(bytes.size()),
                                                  true);
    }
    // A resource that does not read as a library.
    explicit BuiltInDescription(const std::string& garbage)
    {
        GetLibraryGlobals().resources.AddResource(RString("rstyle"), garbage.data(), int64_t(garbage.size()),
                                                  true);
    }
    ~BuiltInDescription() { GetLibraryGlobals().resources.Clear(); }
};

}  // namespace RStyleTest
