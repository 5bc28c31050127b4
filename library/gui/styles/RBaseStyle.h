#pragma once

// RBaseStyle: the data every style with a description has, and the queries that need no element
// records: the colour table, the metric table, fonts, standard icons and bitmaps, cursor images,
// the main colours and the size factor, with the style resources (the description tree and its
// images). It applies the style settings to the description root, reads the description's global
// colours and measures frames from the element table. It is never created alone: RTexturedStyle
// derives from it and adds the element records and painting.
//
// A style is usable after its resources (SetResources, LoadResources or LoadStyle) and then
// LoadDescription. Queries run for every control on every paint: they allocate nothing and take
// no lock; icons and cursor images are decoded on their first request (also without a lock).
// Threads: the user-interface thread.

#include <cstdint>
#include <memory>

#include "core/RColor.h"
#include "core/RString.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RFont.h"
#include "gui/window/RStyle.h"

class RResourceLibrary;
class RStyleElement;
struct RStyleIconSet;

// One entry of the element table: the element type's frame borders, its content offsets, whether
// a clicked control of the type is drawn inverted, and its element record (of the textured style).
struct RStyleElementEntry {
    RPoint borders;
    RPoint contentOffset;
    bool invertOnClick = false;
    RStyleElement* element = nullptr;
};

// Loads colour-scheme preset `index` (counting from 0 in list order) of the style named
// `styleName` into `preset`; raises an RException when there is no such preset. The preset layer
// installs it (RStyleSettings); without one, no scheme is found.
using RColorSchemeLoader = void (*)(const RString& styleName, int32_t index, RXmlElement& preset);

class RBaseStyle : public RStyle {
public:
    RBaseStyle();
    ~RBaseStyle() override;

    static void SetColorSchemeLoader(RColorSchemeLoader loader);

    // ---- Resources
    // Replaces the resources by a library read from the stream; a failed read leaves none and
    // passes the error on.
    void LoadResources(RStream& stream) override;
    // Takes the library and marks the resources as handed over.
    void SetResources(std::unique_ptr<RResourceLibrary> library) override;
    void SaveResources(RStream& stream) const override;
    // Raises "Style resources have not been loaded." without resources.
    RResourceLibrary& GetResources() const override;
    bool HasResources() const { return Resources != nullptr; }
    // The folder of the module's library file.
    RString GetStylesFolder() const override;
    // The style files ("rstyle") of the styles folder by name without extension, sorted without
    // regard to case.
    void ListStyles(RStringArray& names) const override;

    // ---- Settings: "Resize", "ColorScheme", "InvertColors", "EnableUpperCase" and the main
    // colours present in the settings go onto the description root, where LoadDescription reads
    // them. Raises without resources.
    void LoadStyle(const RXmlElement& settings) override;
    void SaveSettings(RXmlElement& settings) const override;
    bool MatchesSettings(const RXmlElement& settings) const override;
    // With "SetDefaultColors" not 0 and "ColorScheme" present, the scheme's keys replace the
    // colour keys of the settings; a scheme that cannot be loaded removes them instead, so the
    // description's own colours apply.
    void ApplyColorScheme(RXmlElement& settings) const;

    // Reads the description's global section: zoom, main colours, metrics, the standard icon
    // set, standard bitmaps, fonts, the colour table and the text shadows. Without resources it
    // loads the built-in description first, and when that fails takes a style file through
    // LoadStyle. Raises "Could not find required subitem ({0})." without "fonts" or one of its
    // slots normal .. large3, and "No fonts are available on the system." when no font at all
    // can be had.
    void LoadDescription(RWindowsModule* owner) override;

    // Loads the image resource `id` of the style's resources (TGA, else JPEG) into the bitmap; a
    // missing id gives a 1 x 1 transparent bitmap. With `scale`, the bitmap is resampled to the
    // zoom unless the zoom lies in [1, 1.5), where it keeps its native size.
    void LoadBitmap(RBitmap& target, const RString& id, bool scale);
    // Loads the alpha mask resource `id`; a missing id gives an empty mask and an unreadable one
    // is ignored. With `scale`, the mask is always resized to the zoom.
    void LoadAlphaMask(RAlphaMask& target, const RString& id, bool scale);
    // A font element's size ("height" and "width", times the factor, then zoomed); without
    // "height" the size stays as given.
    void ReadFontSize(const RXmlElement& element, double factor, float& width, float& height) const;

    // ---- Queries (numbers outside their tables answer as the neutral style does)
    RAlphaMask& GetIcon(int32_t n) override;
    RBitmap& GetStandardBitmap(int32_t n) override;
    RFont& GetFont(int32_t kind, const RControl* control) override;
    RStyleCursorImage* GetCursorImage(int32_t n, const RControl* control, uint8_t paintState) override;
    void GetColor(RColor& out, int32_t n, const RControl* control, uint8_t paintState) const override;
    void AdjustColor(RColor& out, RColor color, const RControl* control, uint8_t paintState) const override;
    int32_t GetMetric(int32_t n) const override;
    uint8_t GetTextShadowAlpha(const RControl& control) const override;
    void GetValueButtonColor(RColor& out, const RControl& control, uint8_t paintState) const override;
    void GetListValueButtonColor(RColor& out, const RControl& control, uint8_t paintState) const override;
    void GetBarMeterColor(RColor& out, const RControl& control) const override;
    // Main colour 4: the veil laid over inactive windows (at half its alpha).
    RColor GetBaseColor(const RControl& control) const override;
    // Whether the control is drawn in the contrast colours: its light-background flag XOR its
    // own invert flag.
    virtual bool UsesInvertedColors(const RControl& control, uint8_t paintState) const;

    // ---- Frame geometry. A control's borders are the window border metrics with OuterFrame,
    // else its element type's; rectangles have inclusive edges.
    void SetCaptionTop(const RControl& control, RRect& rect) const override;
    int32_t AddBorders(const RControl& control, int32_t axis, int32_t extent) const override;
    int32_t GetClientExtent(const RControl& control, int32_t axis, int32_t extent) const override;
    void GetClientRects(const RControl& control, RRect& content, RRect& client) const override;
    bool IsInCaption(const RControl& control, RPoint point) const override;
    RPoint GetBorderOverhang(const RControl& control) const override;
    RPoint GetLayoutBorder(const RControl& control) const override;
    RPoint GetCaptionSize(const RControl& control) const override;
    RPoint GetTotalSize(const RControl& control, RPoint clientSize, int32_t which = 0) const override;
    void ResetWindowExtent(RControl& window) override;
    // The caption strip's height of an element type and caption size (1 small, 2 normal, 3
    // large), without the top border when asked.
    virtual int32_t GetCaptionHeight(int32_t elementType, int32_t captionSize, bool withoutTop) const = 0;
    // The frame borders of an element type for border set `which` (0 outer, 1 client).
    virtual RPoint GetElementBorders(int32_t elementType, int32_t which) const = 0;

    // ---- Data (filled by LoadDescription and the description reader)
    RStyleCursorImage CursorImages[kCursorCount];
    RFont Fonts[kFontCount];
    RAlphaMask Icons[kIconCount];
    RBitmap StandardBitmaps[kStandardBitmapCount];
    RColor Colors[kColorCount];
    int32_t Metrics[kMetricCount] = {};
    // The icon set the icons decode from (small or large), and the size they are brought to.
    const RStyleIconSet* IconSet = nullptr;
    int32_t IconSize[2] = {};
    float DisabledAlpha = 1.0f, FocusedAlpha = 1.0f, HighlightedAlpha = 1.0f, ClickedAlpha = 1.0f;
    // Shared with the scaled variants built on handed-over resources.
    std::shared_ptr<RResourceLibrary> Resources;
    bool InvertColors = false;
    bool EnableUpperCase = false;
    // The main colours in effect (after inversion), and as set.
    RColor MainColors[5];
    RColor SetMainColors[5];
    double Resize = 1.0;
    // A display-scale variant reads a "Resize" of this factor (its display scale over the global
    // GUI scale) times the configured size; the bounds hold the configured size.
    double VariantFactor = 1.0;
    int32_t ColorScheme = -1;
    bool ResourcesGiven = false;
    RPoint DefaultLayoutBorders[kElementTypeCount];
    uint8_t TextShadowAlphas[kElementTypeCount];
    RStyleElementEntry ElementTable[kElementTypeCount];

protected:
    // The rest of the global section (metrics, standard bitmaps, fonts, text shadows), read after
    // the main colours and before the colour table.
    virtual void ReadGlobalSection(RXmlElement& root);
    // One font slot from its element (Fonts[slot]).
    void ReadFont(int32_t slot, const RXmlElement& element, double factor);
    // Loads the built-in description from the framework's resources ("rstyle").
    void LoadBuiltInResources();
    // The borders of the control for border set `which`.
    RPoint GetBorders(const RControl& control, int32_t which) const;
    int32_t GetControlCaptionHeight(const RControl& control) const;
    uint8_t ScaleAlpha(uint8_t alpha, uint8_t paintState) const;
    // The shared part of the two value-button colours; `alwaysAlpha` applies an override of 0.
    void ComputeValueColor(RColor& out, const RControl& control, uint8_t paintState, bool alwaysAlpha) const;
};
