#pragma once

// RTexturedStyle: the framework's universal style, painted from an XML style description (the
// only concrete style). On RBaseStyle it adds the style file it was loaded from ("Style"), the
// copy of its last settings, the caption records of the captioned element types and one variant
// per display scale for windows on scaled screens (each variant owned by this style).
// Threads: the user-interface thread.

#include <memory>
#include <vector>

#include "gui/styles/RBaseStyle.h"
#include "io/RXmlElement.h"

// The caption strip of a captioned element type at one caption size.
struct RStyleCaption {
    int32_t captionHeight = 0;
    int32_t topBorder = 0;
};

class RTexturedStyle : public RBaseStyle {
public:
    // Caption sizes 1 small, 2 normal, 3 large.
    static constexpr int32_t kCaptionSizes = 3;

    RTexturedStyle() = default;
    ~RTexturedStyle() override;

    // Kind 0, flags 1, "RTexturedStyle", "Universal textured style using XML definition".
    const RStyleDescriptor* GetDescriptor() const override;
    // A fresh style: without resources; a style on handed-over resources (the built-in
    // description) gives the copy its own copy of the library, with this style's root settings
    // on it, so the copy can change its settings without touching this style.
    RStyle* CloneStyle() const override;
    // Loads "<Style>.rstyle" from the styles folder, else "Neon", else the first "rstyle" file,
    // else the first "rrf" file ("No styles are available. Please reinstall the software."), then
    // applies the settings. On handed-over resources a file is loaded only when the settings name
    // one that exists; otherwise the given library stays and takes the settings.
    void LoadStyle(const RXmlElement& settings) override;
    // The base settings plus "Style".
    void SaveSettings(RXmlElement& settings) const override;
    // "Style" compared without regard to case first, then the base rule.
    bool MatchesSettings(const RXmlElement& settings) const override;
    // Drops the variants, takes the global GUI scale as its own, reads the global section and
    // then the element records.
    void LoadDescription(RWindowsModule* owner) override;
    // The variant for the window's display scale, built on first use at zoom scale x "Resize";
    // this style on its own scale, without a native window, or when building fails.
    RStyle& GetScaledStyle(RControl& window) override;

    bool UsesInvertedColors(const RControl& control, uint8_t paintState) const override;
    int32_t GetCaptionHeight(int32_t elementType, int32_t captionSize, bool withoutTop) const override;
    // The border pair of the element table; `which` does not change it.
    RPoint GetElementBorders(int32_t elementType, int32_t which) const override;
    // The caption record of element types window, panel, control, display, editor, edit and
    // menu at caption size 1 to 3; null for any other.
    RStyleCaption* GetCaptionRecord(int32_t elementType, int32_t captionSize);
    const RStyleCaption* GetCaptionRecord(int32_t elementType, int32_t captionSize) const;

    RString StyleName;
    // The settings the last LoadStyle received (before a colour scheme was merged into them).
    RXmlElement Settings;
    // The display scale this style was built for.
    double Scale = 1.0;
    std::vector<std::unique_ptr<RTexturedStyle>> ScaledVariants;
    // Caption records in the order window, panel, control, display, editor, edit, menu.
    RStyleCaption Captions[7][kCaptionSizes];

private:
    // Reads a style file into the resources; false when it does not exist.
    bool LoadStyleFile(const RString& folder, const RString& name);
};

// Makes the window manager create RTexturedStyle objects for the modules (done at start-up).
void InstallTexturedStyle();
