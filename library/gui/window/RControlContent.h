#pragma once

// What a control shows as its caption or as an item: a text (or a callback that makes it), an
// image, a text with an image, a rich text or a custom painter, with its font number, colours,
// alignment, borders and the spacing between text and image. Contents travel behind the shared
// handle RContentRef, which copies on write: changing a content shown in several places changes
// it for one holder only. Painting and measuring (RControlContentPaint.cpp) go through an
// RDrawer, which answers the style questions (fonts, colours, metrics) for the painting control.
//
// Threads: handles may be copied and released on any thread (the count is atomic); a content is
// changed only by its holder on the user-interface thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/RColor.h"
#include "core/RString.h"
#include "gui/draw/RRect.h"

class RAlphaMask;
class RBitmap;
class RBitmapBase;
class RDrawer;
class RFont;
class RXmlElement;
class RContentRef;
class RVariant;

// The rich text a content shows: elements laid out one below the other. The markup document
// (RRichTextDocument) is the real one; the GUI's start-up registers its factory with
// RControlContent::SetRichTextFactory, and tests may set their own.
class RRichText
{
public:
    virtual ~RRichText() = default;
    virtual std::unique_ptr<RRichText> Clone() const = 0;
    // Parses markup, replacing what the rich text held.
    virtual void SetMarkup(const RString& markup) = 0;
    virtual void SetSingleLine(bool singleLine) = 0;
    virtual bool IsMultiLine() const = 0;
    virtual int32_t GetElementCount() const = 0;
    // Natural size, minimum width (widest word) and height at a width of one element, asked
    // through the drawer and font number that paint it.
    virtual void GetElementSize(int32_t index, RDrawer& drawer, int32_t font, int32_t& width, int32_t& height) = 0;
    virtual int32_t GetElementMinWidth(int32_t index, RDrawer& drawer, int32_t font) = 0;
    virtual int32_t GetElementHeightForWidth(int32_t index, RDrawer& drawer, int32_t font, int32_t width,
                                             int32_t& outWidth) = 0;
    virtual void PaintElement(int32_t index, RDrawer& drawer, const RRect& rect, int32_t font, RColor color) = 0;
    // Lays the whole text out in rect and paints it (font -1 reads as 0, a transparent colour as
    // the style's "text" colour). This base paints the elements one below the other at their
    // heights for the width.
    virtual void Paint(RDrawer& drawer, const RRect& rect, bool inverted, int32_t font, RColor color);
    // Registers a picture that the text shows by its key ("img id" or "img number"); the bitmap
    // and the mask stay the caller's and must outlive the text. This base keeps none.
    virtual void SetImage(int32_t /*key*/, RBitmap* /*bitmap*/, RAlphaMask* /*mask*/) {}
};

// Custom painting and measuring of a content (flag kCustomPainter).
class RContentPainter
{
public:
    virtual ~RContentPainter() = default;
    virtual RContentPainter* Clone() const = 0;
    virtual void Paint(const RContentRef& handle, RDrawer& drawer, const RRect& rect, uint8_t alpha) = 0;
    virtual void GetSize(const RContentRef& handle, RDrawer& drawer, int32_t& width, int32_t& height) = 0;
    virtual bool IsMultiLine(int32_t argument) = 0;
    virtual int32_t GetWidth(const RContentRef& handle, RDrawer& drawer, int32_t height) = 0;
    virtual int32_t GetHeightForWidth(const RContentRef& handle, RDrawer& drawer, int32_t width, int32_t* outWidth) = 0;
    virtual int32_t GetNaturalWidth(const RContentRef& handle, RDrawer& drawer) = 0;
    virtual int32_t GetHeight(const RContentRef& handle, RDrawer& drawer) = 0;
};

using RContentTextCallback = void (*)(RString& out, const RContentRef& handle);
using RContentImageCallback = RBitmapBase* (*)(const RContentRef& handle);
using RContentPaintCallback = void (*)(const RContentRef& handle, RDrawer& drawer, const RRect& rect, uint8_t alpha);

class RControlContent
{
public:
    // The options of a value object's display text: vertically centred, single line.
    static constexpr int32_t kValueTextOptions = 24;

    enum : uint16_t {
        kText = 0x01,
        kImage = 0x02,
        kCustomPainter = 0x04,
        kRichText = 0x08,
        kPainterOwned = 0x10,
        kBorderX = 0x20,
        kBorderY = 0x40,
    };
    enum ImageKind : int32_t { kImageBitmap = 0, kImageMask = 1, kImageIcon = 2, kImageStyle = 3, kImageCallback = 4 };
    enum ImagePosition : int32_t { kImageRight = 0, kImageLeft = 1, kImageBelow = 2, kImageAbove = 3 };

    RControlContent();
    RControlContent(const RString& text, int32_t options);
    // Copies every field; an owned painter is cloned, the rich text deep-copied, and an owned
    // picture changes hands: the copy owns it, the source keeps the pointer without owning it.
    RControlContent(RControlContent& other);
    RControlContent(const RControlContent&) = delete;
    RControlContent& operator=(const RControlContent&) = delete;
    virtual ~RControlContent();

    // Back to an empty content; borders, alignment and colour stay.
    void Clear();

    // The callback's text when one is set, else the text.
    RString GetText(const RContentRef& handle) const;
    const RString& GetText() const { return text; }
    int32_t GetOptions() const { return textFlags; }
    // Sets the text flag and the text, and removes the text callback.
    void SetText(const RString& newText);
    void SetTextCallback(RContentTextCallback callback) { textCallback = callback; }
    void SetBitmap(RBitmap* bitmap);
    void SetAlphaMask(RAlphaMask* mask, int32_t colorNumber);
    void SetIcon(int32_t number);
    void SetStyleImage(int32_t number);
    void SetImageCallback(RContentImageCallback callback);
    // Takes ownership of a bitmap shown as the image.
    void SetPicture(RBitmap* bitmap);
    // Clears the content and shows the markup as rich text (single line when textFlags had 0x10).
    void SetMarkup(const RString& markup);
    // Clears the content and shows a ready rich text.
    void SetControl(std::unique_ptr<RRichText> rich);
    void SetPainter(RContentPainter* newPainter, bool owned);
    void SetPaintCallback(RContentPaintCallback callback);
    void SetBorders(int16_t x, int16_t y);
    // Reads "stml", "text", "icon", "bitmap", "font", "alignment", "borderx", "bordery" and
    // "spacebetweentextandbitmap" of a layout element; absent keys change nothing.
    void Load(RXmlElement& element);

    // Makes the rich text of SetMarkup (null: markup shows nothing). Returns the factory it
    // replaces.
    using RichTextFactory = std::unique_ptr<RRichText> (*)();
    static RichTextFactory SetRichTextFactory(RichTextFactory factory);

    // ---- Painting and measuring (RControlContentPaint.cpp); sizes include the borders.

    // Paints into rect, placed by the alignment the pointer gives (else the content's own).
    void Paint(const RContentRef& handle, RDrawer& drawer, const RRect& rect, const uint8_t* alignmentOverride,
               uint8_t alpha);
    void GetSize(const RContentRef& handle, RDrawer& drawer, int32_t& outWidth, int32_t& outHeight);
    int32_t GetHeightForWidth(const RContentRef& handle, RDrawer& drawer, int32_t width, int32_t* outWidth);
    int32_t GetWidth(const RContentRef& handle, RDrawer& drawer, int32_t height);
    int32_t GetNaturalWidth(const RContentRef& handle, RDrawer& drawer);
    int32_t GetHeight(const RContentRef& handle, RDrawer& drawer);
    int32_t GetBorderX(RDrawer& drawer) const;
    int32_t GetBorderY(RDrawer& drawer) const;
    bool IsMultiLine(int32_t argument) const;
    // The image as the drawer supplies it now, or null.
    RBitmapBase* GetImage(const RContentRef& handle, RDrawer& drawer) const;
    // Every " # " becomes one blank.
    static RString ReplaceSeparators(const RString& text);

    uint16_t flags = 0;
    RString text;
    uint8_t textFlags = 8;
    uint8_t textAlpha = 255;
    // Style colour number of the text; -1: `color`.
    int32_t textColor = 0;
    RColor color = RColor::FromRGB(255, 255, 255, 255);
    // Style font number ("normal" 0 .. "large4" 7); -1: the painting control's own font.
    int32_t font = -1;
    uint8_t imageFlags = 0;
    uint8_t imageAlpha = 255;
    // Style colour number of a mask or icon; -1: `color`.
    int32_t maskColor = 1;
    int32_t imageKind = kImageBitmap;
    int32_t imagePosition = kImageLeft;
    int32_t imageSpacing = 0;
    int16_t borderX = 0;
    int16_t borderY = 0;
    // Bits 0x01 left, 0x02 right (neither: centred), 0x04 top, 0x08 bottom; 5 fills the rect.
    uint8_t alignment = 5;
    // How a list shows the content as an item: 0 normal, 2 switched off (a bypassed plug-in).
    uint8_t itemState = 0;

    RRichText* GetRichText() const { return richText.get(); }
    int32_t GetImageNumber() const { return imageNumber; }
    RContentPainter* GetPainter() const { return painter; }
    RBitmap* GetPicture() const { return picture; }
    bool OwnsPicture() const { return pictureOwnership == 2; }

private:
    struct Measure;
    Measure Prepare(const RContentRef& handle, RDrawer& drawer);
    void PaintImage(RDrawer& drawer, const RRect& rect, RBitmapBase& image, uint8_t alpha);
    void PaintRichText(RDrawer& drawer, const RRect& rect, int32_t fontNumber, RColor textColour);
    int32_t GetRichTextWidth(RDrawer& drawer, int32_t height);
    void ReleaseOwned();

    RContentTextCallback textCallback = nullptr;
    // The image: a borrowed bitmap or mask (kinds 0 and 1), a style number (2, 3) or a callback (4).
    RBitmapBase* imagePointer = nullptr;
    int32_t imageNumber = 0;
    RContentImageCallback imageCallback = nullptr;
    RContentPaintCallback paintCallback = nullptr;
    RContentPainter* painter = nullptr;
    std::unique_ptr<RRichText> richText;
    // 2: `picture` is owned.
    int32_t pictureOwnership = 0;
    RBitmap* picture = nullptr;
};

// A shared handle to a control content; empty when it holds none. Copies share the block (the
// count changes atomically); writing through Write() first makes the block this handle's own.
class RContentRef
{
public:
    RContentRef() = default;
    RContentRef(const RContentRef& other);
    RContentRef& operator=(const RContentRef& other);
    virtual ~RContentRef();

    static RContentRef MakeText(const RString& text, int32_t options);
    // A new content showing the style's image `number` (2 information, 3 question, 4 error) or a
    // bitmap (not owned), placed by the image alignment flags.
    static RContentRef OfStyleImage(int32_t number, uint8_t imageFlags);
    static RContentRef FromBitmap(RBitmap* bitmap, uint8_t imageFlags);
    // A content showing standard icon `number` of the painting control's style.
    static RContentRef FromIcon(int32_t number);
    // The same placed by the image alignment flags (the text flags keep their default).
    static RContentRef FromIcon(int32_t number, uint8_t imageFlags);
    // A content showing the mask (not owned) in style colour `colorNumber`, placed by the image
    // alignment flags.
    static RContentRef FromAlphaMask(RAlphaMask* mask, int32_t colorNumber, uint8_t imageFlags);
    // A content with the text and the bitmap (not owned) beside it, placed by the image alignment
    // flags.
    static RContentRef FromTextAndBitmap(const RString& text, RBitmap* bitmap, uint8_t imageFlags);
    // A text content showing the value's display text (its text conversion) with the text flags.
    static RContentRef FromVariant(const RVariant& value, int32_t options);
    // A content showing a ready rich text (SetControl).
    static RContentRef FromControl(std::unique_ptr<RRichText> rich);
    // A text with standard icon `icon` of the painting control's style, placed by the
    // arrangement (an ImagePosition: 2 and 3 stack image and text, 0 and 1 put them side by side).
    static RContentRef FromTextAndIcon(const RString& text, int32_t icon, int32_t arrangement);

    explicit operator bool() const { return block != nullptr; }
    const RControlContent* operator->() const { return &block->content; }
    const RControlContent& operator*() const { return block->content; }
    int32_t GetShareCount() const { return block ? block->count.load(std::memory_order_acquire) : 0; }

    // This handle's own content, created or copied first when there is none or it is shared.
    RControlContent& Write();
    // Sets the text flag and the text of this handle's own content; a text callback stays.
    void SetText(const RString& text);

private:
    struct Block
    {
        std::atomic<int32_t> count{1};
        RControlContent content;
        Block() = default;
        explicit Block(RControlContent& other) : content(other) {}
    };
    void Drop();

    Block* block = nullptr;
};
