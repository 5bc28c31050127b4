#include "gui/styles/RTexturedStyle.h"

#include <cmath>

#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RStringArray.h"
#include "gui/draw/RDrawer.h"
#include "gui/window/RControl.h"
#include "gui/window/RWin32WindowSystem.h"
#include "gui/window/RWindows.h"
#include "io/RFileFilter.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"
#include "io/RResourceLibrary.h"

namespace {

bool SameNameNoCase(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

// The names (without extension) of the folder's files of one type, in listing order.
void ListFilesOfType(const RString& folder, const char* extension, RStringArray& names)
{
    RFileFilterList filter;
    filter.Add(RString("Style files"), RString(extension));
    RStringArray files;
    RFile::GetFileList(false, true, folder, folder, false, files, &filter, nullptr);
    for (int32_t i = 0; i < files.GetCount(); ++i)
        names.Append(RFile::GetFileName(files[i]));
}

RString StylePath(const RString& folder, const RString& fileName)
{
    return RFile::CombinePath(folder, fileName);
}

}  // namespace

RTexturedStyle::~RTexturedStyle() = default;

const RStyleDescriptor* RTexturedStyle::GetDescriptor() const
{
    static const RStyleDescriptor descriptor{
        0, 1, RString::Literal("RTexturedStyle"),
        RString::Literal("Universal textured style using XML definition"),
        RString::Literal("Cadmira styles")};
    return &descriptor;
}

RStyle* RTexturedStyle::CloneStyle() const
{
    auto copy = std::make_unique<RTexturedStyle>();
    if (ResourcesGiven && Resources) {
        RMemoryStream bytes;
        Resources->Save(bytes);
        bytes.Seek(0, 0);
        auto library = std::make_unique<RResourceLibrary>();
        library->Load(bytes);
        copy->SetResources(std::move(library));
        copy->StyleName = StyleName;
    }
    return copy.release();
}

bool RTexturedStyle::LoadStyleFile(const RString& folder, const RString& name)
{
    const RString path = StylePath(folder, name + RString(".rstyle"));
    if (!RFile::FileExists(path))
        return false;
    RFileStream file(path, RFileStream::kOpenRead);
    LoadResources(file);
    ResourcesGiven = false;
    return true;
}

void RTexturedStyle::LoadStyle(const RXmlElement& settings)
{
    const RString folder = GetStylesFolder();
    const RAttributeNode* named = settings.FindAttribute("Style");
    const RString wanted = named ? named->GetValue().GetString() : RString();
    auto tryNamed = [&]() -> bool {
        if (wanted.IsEmpty())
            return false;
        try {
            // A file that cannot be read (or a non-framework failure inside) means: fall back.
            try {
                if (!LoadStyleFile(folder, wanted))
                    return false;
                StyleName = wanted;
                RBaseStyle::LoadStyle(settings);
                return true;
            } catch (const RException&) {
                return false;
            }
        } catch (...) {
            ReportSystemException("Load style");
            return false;
        }
    };

    if (ResourcesGiven && Resources) {
        // The built-in description: a named style file replaces it only when it exists and
        // reads; otherwise its own root takes the settings.
        std::shared_ptr<RResourceLibrary> given = Resources;
        const RString givenName = StyleName;
        Settings.CopyFrom(settings);
        if (tryNamed())
            return;
        Resources = given;
        StyleName = givenName;
        ResourcesGiven = true;
        RBaseStyle::LoadStyle(settings);
        return;
    }

    Resources.reset();
    ResourcesGiven = false;
    Settings.CopyFrom(settings);
    StyleName = wanted;
    if (tryNamed())
        return;

    StyleName = RString("Neon");
    try {
        if (!LoadStyleFile(folder, StyleName))
            throw RException("Could not open style file.");
    } catch (const RException&) {
        RStringArray names;
        ListFilesOfType(folder, "rstyle", names);
        if (names.GetCount() == 0)
            ListFilesOfType(folder, "rrf", names);
        if (names.GetCount() == 0)
            throw RException("No styles are available. Please reinstall the software.");
        StyleName = RFile::GetFileNameWithoutExtension(names[0]);
        RFileStream file(StylePath(folder, names[0]), RFileStream::kOpenRead);
        LoadResources(file);
    }
    RBaseStyle::LoadStyle(settings);
}

void RTexturedStyle::SaveSettings(RXmlElement& settings) const
{
    RBaseStyle::SaveSettings(settings);
    settings.SetAttribute("Style", RVariant()).SetString(StyleName);
}

bool RTexturedStyle::MatchesSettings(const RXmlElement& settings) const
{
    const RAttributeNode* name = settings.FindAttribute("Style");
    if (!SameNameNoCase(name ? name->GetValue().GetString() : RString(), StyleName))
        return false;
    return RBaseStyle::MatchesSettings(settings);
}

void RTexturedStyle::LoadDescription(RWindowsModule* owner)
{
    ScaledVariants.clear();
    Scale = RWindows::Get().GetGlobalScale();
    RBaseStyle::LoadDescription(owner);
}

RStyle& RTexturedStyle::GetScaledStyle(RControl& window)
{
    RWin32WindowSystem* service = window.GetService();
    const double scale = service ? service->GetDpiScale(&window) : Scale;
    // A service that reports nonsense gets the unscaled style rather than a style of zoom NaN.
    if (!std::isfinite(scale) || scale <= 0.0 || std::fabs(scale - Scale) < 1e-10)
        return *this;
    for (const std::unique_ptr<RTexturedStyle>& variant : ScaledVariants)
        if (std::fabs(variant->Scale - scale) < 1e-10)
            return *variant;

    RXmlElement* source =
        ResourcesGiven && Resources ? static_cast<RXmlElement*>(Resources.get()) : &Settings;
    const RAttributeNode* resize = source->FindAttribute("Resize");
    const bool hadResize = resize != nullptr;
    const RVariant before = hadResize ? resize->GetValue() : RVariant();
    const double d = hadResize ? before.GetDouble() : 1.0;
    auto restore = [&] {
        if (hadResize)
            source->SetAttribute("Resize", before);
        else
            source->RemoveAttribute("Resize");
    };
    source->SetAttribute("Resize", RVariant()).SetDouble(scale * d / RWindows::Get().GetGlobalScale());
    try {
        auto variant = std::make_unique<RTexturedStyle>();
        variant->module = module;
        if (ResourcesGiven && Resources) {
            variant->Resources = Resources;
            variant->ResourcesGiven = true;
            variant->StyleName = StyleName;
        } else {
            variant->LoadStyle(Settings);
        }
        variant->LoadDescription(module);
        variant->Scale = scale;
        ScaledVariants.push_back(std::move(variant));
    } catch (const RException&) {
        restore();
        return *this;
    }
    restore();
    return *ScaledVariants.back();
}

bool RTexturedStyle::UsesInvertedColors(const RControl& control, uint8_t paintState) const
{
    bool inverted = RBaseStyle::UsesInvertedColors(control, paintState);
    const int32_t type = control.ControlType;
    if ((paintState & PaintStateClicked) && type >= 0 && type < kElementTypeCount &&
        ElementTable[type].invertOnClick)
        inverted = !inverted;
    return inverted;
}

RStyleCaption* RTexturedStyle::GetCaptionRecord(int32_t elementType, int32_t captionSize)
{
    return const_cast<RStyleCaption*>(std::as_const(*this).GetCaptionRecord(elementType, captionSize));
}

const RStyleCaption* RTexturedStyle::GetCaptionRecord(int32_t elementType, int32_t captionSize) const
{
    int32_t row = -1;
    switch (static_cast<RStyleElementType>(elementType)) {
        case RStyleElementType::Window:
            row = 0;
            break;
        case RStyleElementType::Panel:
            row = 1;
            break;
        case RStyleElementType::Control:
            row = 2;
            break;
        case RStyleElementType::Display:
            row = 3;
            break;
        case RStyleElementType::Editor:
            row = 4;
            break;
        case RStyleElementType::Edit:
            row = 5;
            break;
        case RStyleElementType::Menu:
            row = 6;
            break;
        default:
            return nullptr;
    }
    if (captionSize < 1 || captionSize > kCaptionSizes)
        return nullptr;
    return &Captions[row][captionSize - 1];
}

int32_t RTexturedStyle::GetCaptionHeight(int32_t elementType, int32_t captionSize, bool withoutTop) const
{
    const RStyleCaption* caption = GetCaptionRecord(elementType, captionSize);
    if (!caption)
        return 0;
    return caption->captionHeight + (withoutTop ? 0 : caption->topBorder);
}

RPoint RTexturedStyle::GetElementBorders(int32_t elementType, int32_t) const
{
    if (elementType < 0 || elementType >= kElementTypeCount)
        return {};
    return ElementTable[elementType].borders;
}

void InstallTexturedStyle()
{
    RWindows::Get().styleFactory = [] { return static_cast<RStyle*>(new RTexturedStyle); };
}

// The GUI library's link options name this symbol as undefined, so every program that links the
// library makes its module styles textured.
extern "C" const bool cadmiraStyleServices = [] {
    InstallTexturedStyle();
    return true;
}();
