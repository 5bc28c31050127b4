#pragma once

// Rich text: the document a markup text parses into, and its elements. The document is a
// vertical group (its body) of paragraphs, table rows and block elements; paragraphs hold runs of
// uniformly formatted text, a run may carry an inline element (an image); rows hold cells, and
// cells are vertical groups again. Parsing (RRichTextDocument.cpp) drives the XML reader in its
// verbatim mode and turns each tag into a change of the parse state (formatting stacks, current
// paragraph and container, open rows, tag sets) or a new element. Layout and painting
// (RRichTextPaint.cpp) go through an RDrawer, which answers the style's fonts, colours, metrics,
// icons and bitmaps for the painting control; every paint lays the paragraphs out again, and only
// each element's laid-out height and each cell's computed width are kept between calls.
//
// A content (RControlContent) owns one document per rich caption or help text; the factory the
// GUI's start-up registers makes them. Threads: the user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/RString.h"
#include "gui/draw/RRect.h"
#include "gui/window/RControlContent.h"
#include "io/RXmlText.h"

class RAlphaMask;
class RAttributeList;
class RAttributeNode;
class RBitmap;
class RDrawer;
class RFont;
class RRichTextDocument;

// The tag sets the help windows put in front of every help text ("name", "shortcut", "control",
// "value", "reference", "symbol", "example", "range", "module" ...), as one markup text.
const RString& GetDefaultTagSets();

// A length of a markup attribute: pixels at 100 % zoom, a percentage of the space there is, or a
// style metric. Pixels 0 means that no size is given.
struct RRichTextSize {
    enum Kind : uint8_t { kPixels, kPercent, kMetric };
    Kind kind = kPixels;
    // Pixels, the percentage, or the metric number.
    int32_t value = 0;

    bool IsGiven() const { return kind != kPixels || value != 0; }
    bool IsFixed() const { return kind == kMetric || (kind == kPixels && value != 0); }
};

// "12" pixels, "50%" (a "%" anywhere) a percentage; a value that does not begin with a digit
// names a style metric (an unknown name: metric 0); an empty text gives no size.
RRichTextSize ParseRichTextSize(const RString& text);

// What every layout and paint operation receives.
struct RRichTextPaintContext {
    // For its image table; may be null (kind-0 images then show nothing).
    const RRichTextDocument* document = nullptr;
    RDrawer* drawer = nullptr;
    // Style font number of runs without a font of their own.
    int32_t defaultFont = 0;
    // Colour of runs (and icons) without a colour of their own.
    RColor defaultColor;

    int32_t ScaleX(int32_t value) const;
    int32_t ScaleY(int32_t value) const;
    int32_t Metric(int32_t metric) const;
    RColor StyleColor(int32_t index) const;
    RFont* Font(int32_t number) const;
};

class RRichTextElement {
public:
    virtual ~RRichTextElement() = default;
    virtual std::unique_ptr<RRichTextElement> Clone() const = 0;
    // Lays the element out in the space given; returns the height used and keeps it in `height`.
    virtual int32_t Layout(RRichTextPaintContext& context, int32_t width, int32_t availableHeight) = 0;
    // The height needed at the width, and the width then used.
    virtual int32_t MeasureHeight(RRichTextPaintContext& context, int32_t width, int32_t& outWidth) = 0;
    virtual int32_t GetMinWidth(RRichTextPaintContext& context) = 0;
    virtual int32_t GetMinHeight(RRichTextPaintContext& context) = 0;
    virtual void Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted) = 0;
    // Whether some text of the element may wrap onto several lines.
    virtual bool IsMultiLine() const = 0;

    // Paints the frames and the fill ("invert" before "fillalpha" before "fill") and returns the
    // inverted state for the contents.
    bool PaintBackground(RRichTextPaintContext& context, RRect rect, bool inverted, int32_t frames,
                         uint8_t frameAlpha) const;
    // Reads "invert", "fillalpha" or "fill"; false for any other attribute.
    bool ReadFillAttribute(const RAttributeNode& attribute);

    int32_t height = 0;
    bool invert = false;
    uint8_t fillalpha = 0;
    RColor fill = RColor::FromRGB(255, 255, 255, 0);
};

// Children stacked top to bottom.
class RRichTextGroup : public RRichTextElement {
public:
    RRichTextGroup() = default;
    RRichTextGroup(const RRichTextGroup& other);

    std::unique_ptr<RRichTextElement> Clone() const override;
    int32_t Layout(RRichTextPaintContext& context, int32_t width, int32_t availableHeight) override;
    int32_t MeasureHeight(RRichTextPaintContext& context, int32_t width, int32_t& outWidth) override;
    int32_t GetMinWidth(RRichTextPaintContext& context) override;
    int32_t GetMinHeight(RRichTextPaintContext& context) override;
    void Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted) override;
    bool IsMultiLine() const override;

    // The children from top to bottom, each in the rectangle's width at its laid-out height.
    void PaintChildren(RRichTextPaintContext& context, const RRect& rect, int32_t top, bool inverted);

    std::vector<std::unique_ptr<RRichTextElement>> children;
};

// An element with a natural size, placed in a box by its "width", "height", "align" and "valign".
class RRichTextBoxElement : public RRichTextElement {
public:
    int32_t Layout(RRichTextPaintContext& context, int32_t width, int32_t availableHeight) override;
    int32_t MeasureHeight(RRichTextPaintContext& context, int32_t width, int32_t& outWidth) override;
    int32_t GetMinWidth(RRichTextPaintContext& context) override;
    int32_t GetMinHeight(RRichTextPaintContext& context) override;
    void Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted) override;
    bool IsMultiLine() const override { return false; }
    virtual RPoint GetNaturalSize(RRichTextPaintContext& context) = 0;
    // Paints into the box that Paint computed.
    virtual void PaintContent(RRichTextPaintContext& context, const RRect& box, bool inverted) = 0;

    // Reads "width", "height", "align" or "valign"; false for any other attribute.
    bool ReadBoxAttribute(const RAttributeNode& attribute);

    // The box's least width and height ("width", "height").
    RRichTextSize boxWidth;
    RRichTextSize boxHeight;
    // 0 left, 1 centre, 2 right; 0 top, 1 centre, 2 bottom.
    int32_t align = 0;
    int32_t valign = 1;
};

// "img": a picture of the document's image table (kind 0), a standard icon (1) or a standard
// bitmap (2); with no image attribute it shows nothing and takes no room.
class RRichTextImage : public RRichTextBoxElement {
public:
    enum Kind : int32_t { kNone = -1, kTable = 0, kIcon = 1, kBitmap = 2 };

    std::unique_ptr<RRichTextElement> Clone() const override
    {
        return std::make_unique<RRichTextImage>(*this);
    }
    RPoint GetNaturalSize(RRichTextPaintContext& context) override;
    void PaintContent(RRichTextPaintContext& context, const RRect& box, bool inverted) override;
    void ReadAttributes(const RAttributeList& attributes);

    int32_t kind = kNone;
    int32_t number = 0;
};

// "hline": a horizontal line across its box.
class RRichTextHLine : public RRichTextBoxElement {
public:
    RRichTextHLine() { boxWidth = RRichTextSize{RRichTextSize::kPercent, 100}; }
    std::unique_ptr<RRichTextElement> Clone() const override
    {
        return std::make_unique<RRichTextHLine>(*this);
    }
    RPoint GetNaturalSize(RRichTextPaintContext& context) override;
    void PaintContent(RRichTextPaintContext& context, const RRect& box, bool inverted) override;
    void ReadAttributes(const RAttributeList& attributes);

    int32_t size = 1;
    // Standard colour number; -1 the default colour.
    int32_t colour = 1;
    uint8_t alpha = 200;
    int32_t hspace = 6;
    int32_t vspace = 6;
};

// "rectangle": a filled box with an optional one-pixel frame.
class RRichTextRectangle : public RRichTextBoxElement {
public:
    std::unique_ptr<RRichTextElement> Clone() const override
    {
        return std::make_unique<RRichTextRectangle>(*this);
    }
    RPoint GetNaturalSize(RRichTextPaintContext&) override { return RPoint{1, 1}; }
    void PaintContent(RRichTextPaintContext& context, const RRect& box, bool inverted) override;
    void ReadAttributes(const RAttributeList& attributes);

    RColor fillColor = RColor::FromRGB(255, 0, 0, 255);
    RColor borderColor = RColor::FromRGB(255, 255, 255, 0);
};

// "indicator": a level bar between a middle position and the value, with a frame and a mark.
class RRichTextIndicator : public RRichTextBoxElement {
public:
    std::unique_ptr<RRichTextElement> Clone() const override
    {
        return std::make_unique<RRichTextIndicator>(*this);
    }
    RPoint GetNaturalSize(RRichTextPaintContext&) override { return RPoint{1, 1}; }
    void PaintContent(RRichTextPaintContext& context, const RRect& box, bool inverted) override;
    void ReadAttributes(const RAttributeList& attributes);
    // The bar's ends (middle, value) in pixels from the box's left over a span; both 0 when the
    // range is empty.
    void GetPositions(int32_t span, int32_t& middlePosition, int32_t& valuePosition) const;

    RColor colour = RColor::FromRGB(255, 0, 0, 255);
    RColor borderColor = RColor::FromRGB(0, 0, 0, 255);
    double value = 0;
    double min = 0;
    double max = 1;
    double middle = 0;
};

// One stretch of uniformly formatted text; a run that carries an inline element holds " ".
struct RRichTextRun {
    RRichTextRun() = default;
    RRichTextRun(const RRichTextRun& other);
    RRichTextRun& operator=(const RRichTextRun&) = delete;
    RRichTextRun(RRichTextRun&&) = default;
    RRichTextRun& operator=(RRichTextRun&&) = default;

    std::unique_ptr<RRichTextBoxElement> element;
    RString text;
    // Style font number; -1 the context's default font.
    int32_t font = -1;
    // Standard colour number; -1 the context's default colour.
    int32_t colorKind = -1;
    // Used when its alpha is not 0.
    RColor color;
    uint8_t alpha = 255;
    bool highlighted = false;
};

class RRichTextParagraph : public RRichTextElement {
public:
    static constexpr uint8_t kSingleLine = 0x10;

    std::unique_ptr<RRichTextElement> Clone() const override
    {
        return std::make_unique<RRichTextParagraph>(*this);
    }
    int32_t Layout(RRichTextPaintContext& context, int32_t width, int32_t availableHeight) override;
    int32_t MeasureHeight(RRichTextPaintContext& context, int32_t width, int32_t& outWidth) override;
    int32_t GetMinWidth(RRichTextPaintContext& context) override;
    int32_t GetMinHeight(RRichTextPaintContext& context) override;
    void Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted) override;
    bool IsMultiLine() const override { return (flags & kSingleLine) == 0; }
    void ReadAttributes(const RAttributeList& attributes);
    // The line height of the first run's font: the height of a paragraph without text.
    int32_t GetEmptyHeight(RRichTextPaintContext& context) const;

    // Never empty once the document made the paragraph.
    std::vector<RRichTextRun> runs;
    // Bits 0-1 alignment (0 left, 1 centred, 2 right, 3 justified), 0x10 single line.
    uint8_t flags = 0;
};

class RRichTextCell : public RRichTextGroup {
public:
    RRichTextCell() { width = RRichTextSize{RRichTextSize::kPercent, 0}; }
    std::unique_ptr<RRichTextElement> Clone() const override
    {
        return std::make_unique<RRichTextCell>(*this);
    }
    int32_t Layout(RRichTextPaintContext& context, int32_t width, int32_t availableHeight) override;
    int32_t MeasureHeight(RRichTextPaintContext& context, int32_t width, int32_t& outWidth) override;
    int32_t GetMinWidth(RRichTextPaintContext& context) override;
    int32_t GetMinHeight(RRichTextPaintContext& context) override;
    void Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted) override;
    void ReadAttributes(const RAttributeList& attributes);
    // Padding plus border on one side, in pixels.
    int32_t GetInset(RRichTextPaintContext& context) const;
    // A share of the row's free width (percentage, 0 % shares the rest), not its own width.
    bool IsShare() const { return !autosize && !width.IsFixed(); }

    // Set by the row's layout.
    int32_t computedWidth = 0;
    RRichTextSize width;
    int16_t padding = 2;
    uint8_t borderAlpha = 255;
    int16_t border = 0;
    int32_t valign = 0;
    bool autosize = false;
};

// A table row; its children are its cells.
class RRichTextRow : public RRichTextGroup {
public:
    std::unique_ptr<RRichTextElement> Clone() const override { return std::make_unique<RRichTextRow>(*this); }
    int32_t Layout(RRichTextPaintContext& context, int32_t width, int32_t availableHeight) override;
    int32_t MeasureHeight(RRichTextPaintContext& context, int32_t width, int32_t& outWidth) override;
    int32_t GetMinWidth(RRichTextPaintContext& context) override;
    int32_t GetMinHeight(RRichTextPaintContext& context) override;
    void Paint(RRichTextPaintContext& context, const RRect& rect, bool inverted) override;
    void ReadAttributes(const RAttributeList& attributes);

    RRichTextCell& Cell(size_t i) const { return static_cast<RRichTextCell&>(*children[i]); }
    // The widths of autosize and fixed cells, and the share of every 0 % cell (written into it as
    // its percentage, so it is shared once); returns the fixed cells' total.
    int32_t ComputeCellWidths(RRichTextPaintContext& context);
    // Gives each share cell its part of the free width left in `inner` pixels.
    void ShareWidth(RRichTextPaintContext& context, int32_t inner, int32_t fixedTotal);
    // Padding plus border on one side, in pixels.
    int32_t GetInset(RRichTextPaintContext& context) const;

    RRichTextSize rowHeight;
    int16_t padding = 0;
    uint8_t borderAlpha = 255;
    int16_t border = 0;
    int16_t cellspaces = 0;
};

// A named list of recorded tags, replayed where its name is used as a tag.
struct RRichTextTagSet {
    struct Tag {
        RString name;
        std::shared_ptr<const RAttributeList> attributes;
        bool closing = false;
    };
    RString name;
    std::vector<Tag> tags;
};

// The document: its body, its image table and, while a text is parsed, the parse state.
class RRichTextDocument final : public RRichText, private RXmlParserHandler {
public:
    // Replays nested deeper than this are ignored (a tag set that names itself), and a parse
    // replays at most kMaxReplayedTags tags in all (sets that name themselves several times).
    static constexpr int32_t kMaxReplayDepth = 16;
    static constexpr int32_t kMaxReplayedTags = 65536;
    // Rows ("tr", "li") opened inside cells of open rows nest at most this deep; a deeper one is
    // ignored, so that a crafted text cannot nest elements beyond what layout and painting,
    // which recurse, can take.
    static constexpr size_t kMaxOpenRows = 64;
    static constexpr int32_t kImageSlots = 64;

    RRichTextDocument();
    ~RRichTextDocument() override;
    RRichTextDocument(const RRichTextDocument&) = delete;
    RRichTextDocument& operator=(const RRichTextDocument&) = delete;

    // The factory the GUI registers with RControlContent.
    static std::unique_ptr<RRichText> Create();

    // Resets the parse state and parses the text into the body, after what it holds. A syntax
    // error of the reader passes to the caller; what was built before it stays.
    void Parse(const RString& text);
    // Bottom entries on every stack, the body current, no paragraph, left alignment, no tag
    // sets. The children, the image table, the open rows and the single-line default stay.
    void Reset();

    // A copy of the body, the image table and the single-line default, with no parse state.
    std::unique_ptr<RRichText> Clone() const override;
    // Replaces the body by the markup's elements.
    void SetMarkup(const RString& markup) override;
    void SetSingleLine(bool singleLine) override { singleLineDefault = singleLine; }
    bool IsMultiLine() const override { return body.IsMultiLine(); }
    int32_t GetElementCount() const override { return static_cast<int32_t>(body.children.size()); }
    void GetElementSize(int32_t index, RDrawer& drawer, int32_t font, int32_t& width,
                        int32_t& height) override;
    int32_t GetElementMinWidth(int32_t index, RDrawer& drawer, int32_t font) override;
    int32_t GetElementHeightForWidth(int32_t index, RDrawer& drawer, int32_t font, int32_t width,
                                     int32_t& outWidth) override;
    void PaintElement(int32_t index, RDrawer& drawer, const RRect& rect, int32_t font, RColor color) override;
    // Lays the body out in the rectangle's width and height, then paints its background and each
    // child at its laid-out height.
    void Paint(RDrawer& drawer, const RRect& rect, bool inverted, int32_t font, RColor color) override;
    // Keys are found by hashing into 64 slots; a full table keeps what it has, and key -1 (an empty
    // slot's mark) is not kept.
    void SetImage(int32_t key, RBitmap* bitmap, RAlphaMask* mask) override;
    // False when the key is not in the table.
    bool FindImage(int32_t key, RBitmap*& bitmap, RAlphaMask*& mask) const;

    RRichTextGroup& GetBody() { return body; }
    const RRichTextGroup& GetBody() const { return body; }

    // The parse state, for tests.
    const std::vector<int32_t>& GetFontStack() const { return fonts; }
    const std::vector<int32_t>& GetColorKindStack() const { return colorKinds; }
    const std::vector<RColor>& GetColorStack() const { return colors; }
    const std::vector<uint8_t>& GetAlphaStack() const { return alphas; }
    int32_t GetHighlightCount() const { return highlightCount; }
    const std::vector<RRichTextTagSet>& GetTagSets() const { return tagSets; }

private:
    bool OnElement(const RString& name, RAttributeList& attributes, bool closing) override;
    bool OnText(const RString& text) override;
    // A tag written in the text (depth 0) or replayed from a tag set.
    void OnTag(const RString& name, const RAttributeList& attributes, bool closing, int32_t depth);
    void ReplayTagSets(const RString& name, bool closing, int32_t depth);

    // The slot that holds the key (or, with orEmpty, the first empty one on its probe path); -1
    // when there is none.
    int32_t FindSlot(int32_t key, bool orEmpty) const;
    RRichTextPaintContext MakeContext(RDrawer& drawer, int32_t font, RColor color) const;

    void StartParagraph(const RAttributeList* attributes);
    void EndParagraph() { paragraph = nullptr; }
    // The tops of the stacks into the current paragraph's last run (a new run when that one has
    // text already); starts a paragraph when none is current.
    void ApplyFormatting();
    void FormattingChanged();
    void AddInlineElement(std::unique_ptr<RRichTextBoxElement> element);
    void AddBlockElement(std::unique_ptr<RRichTextElement> element);

    void OnFontTag(int32_t font, bool closing);
    void OnColourTag(int32_t kind, bool closing, RColor colour);
    void OnColourAttributesTag(const RAttributeList& attributes, bool closing);
    void OnAlphaTag(const RAttributeList& attributes, bool closing);
    void OnAlignTag(uint8_t alignment, const RAttributeList& attributes, bool closing);
    void OnParagraphTag(const RAttributeList& attributes, bool closing);
    void OnHeaderTag(int32_t font, const RAttributeList& attributes, bool closing);
    void OnRowTag(const RAttributeList& attributes, bool closing);
    void OnCellTag(const RAttributeList& attributes, bool closing);
    void OnListItemTag(const RAttributeList& attributes, bool closing);
    // Closes the innermost open row: the last cell of the row then on top becomes current (the
    // body when no row is left open).
    void CloseRow();

    struct ImageSlot {
        int32_t key = -1;
        RBitmap* bitmap = nullptr;
        RAlphaMask* mask = nullptr;
    };

    RRichTextGroup body;
    ImageSlot images[kImageSlots];

    std::vector<int32_t> fonts;
    std::vector<int32_t> colorKinds;
    std::vector<RColor> colors;
    std::vector<uint8_t> alphas;
    int32_t highlightCount = 0;
    RRichTextGroup* container = nullptr;
    RRichTextParagraph* paragraph = nullptr;
    std::vector<RRichTextRow*> openRows;
    uint8_t alignment = 0;
    bool singleLineDefault = false;
    std::vector<RRichTextTagSet> tagSets;
    // Index into tagSets of the set being recorded, or -1.
    int32_t recording = -1;
    int32_t replayedTags = 0;
};
