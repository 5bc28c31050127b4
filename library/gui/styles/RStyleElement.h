#pragma once

// The records of a style description's elements: one RStyleElement is one piece of a control's
// look (a frame, a button face, a list row's highlight) with seven state variants, each a drawn
// rectangle and a list of images adjusted once while the description is read. The textured
// style owns the elements; the painters only read them.
//
// Everything here is read on the user-interface thread while the style is (re)built; between
// readings the records are constant.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/RString.h"
#include "gui/draw/RBitmap.h"

class RBaseStyle;
class RXmlElement;

// The largest image a style resamples to (pixels): a description asking for more is damaged.
inline constexpr int64_t kMaxStyleImagePixels = int64_t(1) << 24;

// Resamples the bitmap to the size (nothing for a non-positive size); raises "Style image is too
// large." for a size above kMaxStyleImagePixels.
void ResizeStyleBitmap(RBitmap& bitmap, int32_t width, int32_t height, int32_t quality);

// The state variants of an element, in record order, each read from the child of its name
// ("normal", "focused", "hl", "focusedhl", "clicked", "clickedhl", "disabled").
enum class RStyleVariant : int32_t {
    Normal,
    Focused,
    Highlighted,
    FocusedHighlighted,
    Clicked,
    ClickedHighlighted,
    Disabled
};

// How a colour or an image is recoloured towards the style's five main colours.
struct RStyleColorization {
    // Amounts 0..255 towards main colours 0..4, for the fill colour and the frame colour.
    uint8_t toMain[5] = {};
    uint8_t rectangleToMain[5] = {};
    // "changecolorbycolorize": the largest of the first four amounts unless given.
    int32_t colorByColorize = 0;
    int32_t rectangleColorByColorize = 0;
    uint8_t saturation = 1;
    uint8_t rectangleSaturation = 1;
    uint8_t brightness = 1;
    // ColorizeAlgorithm: 0 full brightness, 1 linear brightness, 2 brightness only saturated.
    int32_t algorithm = 0;

    // Reads the attributes (each name `prefix` + key) over `defaults`.
    static void Load(RStyleColorization& target, const RXmlElement& element,
                     const RStyleColorization& defaults, const char* prefix);
    // Tints the colour towards each main colour with a non-zero amount of the plain set (or of the
    // rectangle set), in order 0 to 4.
    void ApplyMainColors(RColor& color, bool rectangle, const RColor (&mainColors)[5]) const;
};

// The settings a variant shares with each of its images: colourisation, minimal size, the
// nine-slice corners, the oversampling and the fill modes.
struct RStyleImageSettings {
    RStyleColorization colorization;
    int32_t minw = 0, minh = 0;
    int32_t hcorner = 0, vcorner = 0;
    // The stored image is this many times larger than it is shown; never below 1.
    int32_t oversampling = 1;
    // FillMode: 0 stretch, 1 horizontal pattern, 2 vertical pattern, 3 pattern, 4 not drawn.
    uint8_t hfill = 0, vfill = 0, fill = 0;

    // Reads "minw" ... "fill" and the colourisation of the element over `defaults`.
    void Load(const RXmlElement& element, const RStyleImageSettings& defaults);
};

// The drawn rectangle of a variant.
struct RStyleRectangle {
    int32_t width = 0, height = 0;
    uint8_t minimalSizeByCorners = 0;
    int32_t cornerSize = 0;
    int32_t lineWidth = 1;
    int32_t op = 1;  // DrawingMode of the images and the rectangle
    uint8_t alpha = 255;
    RColor color, rectangleColor;
    int32_t rectangleBorderX = 0, rectangleBorderY = 0;
    int32_t rectangleOfsX = 0, rectangleOfsY = 0;
    int32_t gradient = 16;
    int32_t gradientType = 2;  // "Vertical double"
    int32_t cornerType = 1;    // "Round"
    int32_t inversion = 3;     // "Automatic"

    // Reads the rectangle attributes of the element over `defaults`. With `invert` (the style's
    // InvertColors, on the variant's reading) both colours are then value-inverted, read or
    // inherited alike.
    void Load(const RXmlElement& element, const RStyleRectangle& defaults, bool invert);
};

// One "image" child of a variant: its settings, its bitmap (owned) and the colourised copies the
// painter keeps of it.
struct RStyleImage : RStyleImageSettings {
    struct CachedCopy {
        RString key;
        std::unique_ptr<RBitmap> bitmap;
    };

    RStyleImage() = default;
    // A copy with its own bitmap and its own copies of the cached bitmaps.
    RStyleImage(const RStyleImage& other);
    RStyleImage& operator=(const RStyleImage&) = delete;

    // Reads the image element with the variant's settings as defaults, loads its bitmap by "id"
    // from the style's resources without zoom and applies the adjustments of the element.
    // Raises "Could not find required attribute (id)." without "id".
    void Load(RXmlElement& element, RBaseStyle& style, const RStyleImageSettings& variant);

    RBitmap bitmap;
    std::vector<CachedCopy> cache;
};

// The owned images of a variant, in document order.
class RStyleImageList {
public:
    RStyleImageList() = default;
    RStyleImageList(const RStyleImageList&) = delete;
    RStyleImageList& operator=(const RStyleImageList&) = delete;

    // Deletes the images; with freeStorage the array's storage goes as well.
    void Clear(bool freeStorage = true);
    // Deletes this list's images (keeping the storage) and fills it with copies of the source's;
    // the storage holds the source count when it is at most 2, else the next power of two.
    void Assign(const RStyleImageList& source);
    RStyleImage& Append();

    int32_t GetCount() const { return static_cast<int32_t>(images.size()); }
    bool IsEmpty() const { return images.empty(); }
    RStyleImage& operator[](int32_t index) const { return *images[static_cast<size_t>(index)]; }
    size_t GetCapacity() const { return images.capacity(); }

private:
    std::vector<std::unique_ptr<RStyleImage>> images;
};

// One state variant: its image settings and rectangle, whether it was read, its images, the
// size of its first image and what the knob painter turns its images by.
struct RStyleElementState : RStyleImageSettings, RStyleRectangle {
    RStyleElementState() = default;
    RStyleElementState(const RStyleElementState&) = delete;
    RStyleElementState& operator=(const RStyleElementState&) = delete;

    // The settings of both blocks (not the images, the presence or the binding).
    void CopySettings(const RStyleElementState& other)
    {
        static_cast<RStyleImageSettings&>(*this) = other;
        static_cast<RStyleRectangle&>(*this) = other;
    }
    // A deep copy: settings, presence, images, first image size and binding.
    void Assign(const RStyleElementState& other);

    // Reads the variant element over `defaults` with the image mode (0, 1 or -1) and returns the
    // oversampling its images were divided by (1 when none was).
    int32_t Load(RXmlElement& variant, RBaseStyle& style, const RStyleElementState& defaults, int32_t mode);
    // Completes the variant after its images: presence, first image size, least size, colours
    // towards the main colours, the nearest-neighbour mark.
    void Finish(RBaseStyle& style);
    // Empties the image list and clears the presence flag.
    void Clear()
    {
        images.Clear();
        present = 0;
    }

    int32_t present = 0;
    RStyleImageList images;
    int32_t firstImageWidth = 0, firstImageHeight = 0;
    // Set by the knob reader: the angles the painter writes while it paints.
    const double* angleSource = nullptr;
    const double* secondAngleSource = nullptr;
    bool arc = false;
    bool rotate = false;
    double baseAngle = 0;
};

// One element of the description with its seven variants.
class RStyleElement {
public:
    static constexpr int32_t kVariantCount = 7;

    RStyleElement() = default;
    RStyleElement(const RStyleElement&) = delete;
    RStyleElement& operator=(const RStyleElement&) = delete;

    // Reads the element in three levels (built-in defaults, the element's attributes, each
    // variant's attributes). Image mode 1 zooms every image and length, 0 only oversampled images
    // (and then the lengths), -1 the lengths but no image.
    void Load(RXmlElement& element, RBaseStyle& style, int32_t mode);
    // Every variant's images deleted and presence cleared; borders, offsets, layout borders and
    // invertClicked 0. The other settings stay until the next Load.
    void Clear();
    // A quarter turn clockwise: every image and every horizontal/vertical pair.
    void Rotate();
    // Brings the normal variant's oversampled images to factor 1 without zoom.
    void ReduceOversampling();
    // Makes this element a deep copy of the source.
    void Assign(const RStyleElement& source);

    // The variant a control in the paint state is drawn with (absent variants fall back toward
    // normal) and, in alpha, the alpha of the paint state.
    const RStyleElementState& ChooseVariant(uint8_t paintState, uint8_t& alpha) const;

    RStyleElementState& GetVariant(RStyleVariant v) { return variants[static_cast<int32_t>(v)]; }
    const RStyleElementState& GetVariant(RStyleVariant v) const { return variants[static_cast<int32_t>(v)]; }
    RStyleElementState& Normal() { return variants[0]; }
    const RStyleElementState& Normal() const { return variants[0]; }

    RStyleElementState variants[kVariantCount];
    uint8_t alphas[kVariantCount] = {255, 255, 255, 255, 255, 255, 255};
    int32_t borderX = 0, borderY = 0;
    int32_t contentOffsetX = 0, contentOffsetY = 0;
    int32_t defLayoutBorderX = 0, defLayoutBorderY = 0;
    uint8_t invertClicked = 0;
};
