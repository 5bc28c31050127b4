// Parsing markup into a rich-text document: the tags, their attributes and the parse state.

#include "gui/window/RRichTextDocument.h"

#include <algorithm>

#include "core/RKeywordTable.h"
#include "core/RStringCompare.h"
#include "gui/draw/RDrawer.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "io/RXmlElement.h"

namespace {

// Turns markup text into a tree of paragraphs, rows, cells and box elements. Parse resets the
// state and runs the XML reader, whose events arrive at OnElement and OnText; OnTag then records
// the tag into an open tag set, calls the handler of a built-in tag, or replays the tag sets of
// that name through OnTag again. The handlers share the formatting stacks and the container,
// paragraph and openRows pointers, which point into the tree that body owns. A null container
// means a place inside a row but outside its cells. ApplyFormatting copies the tops of the stacks
// into a run.
constexpr int32_t kFontBold = 1;
constexpr int32_t kFontItalic = 2;
constexpr int32_t kFontSmall = 3;
// The base for "l1" to "l4": OnTag adds 0 to 3, so "l3" gives 4 + 2 = 6.
constexpr int32_t kFontLarge1 = 4;
constexpr int32_t kFontLarge2 = 5;
constexpr int32_t kColorText = 0;
// The first of three consecutive icon numbers; OnListItemTag adds 0, 1 or 2.
constexpr int32_t kIconBullet1 = 89;

// The built-in tags, in the order the handler tests them.
enum Tag : int32_t {
    // The values are positions in kTagNames, and OnTag calculates with them: "l1" to "l4", "cred"
    // to "cblue" and "left" to "justify" must each stay consecutive and in this order.
    kTagSet,
    kBold,
    kItalic,
    kSmall,
    kLarge1,
    kLarge2,
    kLarge3,
    kLarge4,
    kNormal,
    kDefaultColor,
    kRed,
    kGreen,
    kBlue,
    kHighlight,
    kColor,
    kAlpha,
    kLeft,
    kCenter,
    kRight,
    kJustify,
    kParagraph,
    kHeader1,
    kHeader2,
    kRow,
    kCell,
    kImage,
    kLine,
    kRectangle,
    kIndicator,
    kListItem,
    kSpacer,
    kTagCount
};

// Must keep the order of Tag, because the position found is the tag's number: "b" is at 1, which
// is kBold. Leaving a name out would shift the ones behind it and put a null pointer at the end.
constexpr const char* kTagNames[kTagCount] = {
    "tagset",  "b",     "i",  "s",   "l1",    "l2",        "l3",        "l4",    "normal",  "cd", "cred",
    "cgreen",  "cblue", "ci", "c",   "alpha", "left",      "center",    "right", "justify", "p",  "header1",
    "header2", "tr",    "td", "img", "hline", "rectangle", "indicator", "li",    "spacer"};

const RKeywordTable<kTagCount>& GetTagKeywords()
{
    // Built on the first call and shared by later ones.
    static const RKeywordTable<kTagCount> table(kTagNames);
    return table;
}

struct RDefaultTagSet {
    const char* name;
    const char* tags;
};
// The contents hold opening tags only. ReplayTagSets derives the closing ones from them, so a
// closing "shortcut" acts as a closing "cgreen" and then a closing "p".
constexpr RDefaultTagSet kDefaultTagSets[] = {
    {"name", "<l1><cred>"}, {"shortcut", "<p><cgreen>"}, {"shortcutnop", "<cgreen>"}, {"control", "<cgreen>"},
    {"value", "<cgreen>"},  {"reference", "<cred><i>"},  {"symbol", "<cgreen>"},      {"example", "<i>"},
    {"range", "<cgreen>"},  {"module", "<b><cred>"}};

RString ValueOf(const RAttributeNode& node)
{
    return node.GetValue().GetString();
}

bool Is(const RAttributeNode& node, const RAttributeKey& key)
{
    return node.GetKey() == key;
}

// An optional "-", then decimal digits up to the first other character; no digits read as 0.
int32_t ReadInteger(const RString& text)
{
    const RTextRef t(text);
    int32_t i = 0;
    const bool negative = i < t.length && t[i] == u'-';
    if (negative)
        ++i;
    // Unsigned, so too many digits wrap around instead of overflowing a signed value: "4294967297"
    // reads as 1.
    uint32_t value = 0;
    for (; i < t.length && t[i] >= u'0' && t[i] <= u'9'; ++i)
        value = value * 10 + (t[i] - u'0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// Only a number other than 0 sets the flag. A word such as "true" has no digits, reads as 0 and so
// clears it.
bool ReadFlag(const RAttributeNode& node)
{
    return ReadInteger(ValueOf(node)) != 0;
}

// The hexadecimal digits at the start of the text as a 32-bit value.
uint32_t ReadHex(RTextRef t, int32_t i)
{
    uint32_t value = 0;
    for (; i < t.length; ++i) {
        const char16_t c = t[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            break;
        // Each digit moves the earlier ones up by four bits, so of more than eight digits the last
        // eight count.
        value = (value << 4) | digit;
    }
    return value;
}

// An optional "-", then hexadecimal digits, kept modulo 256.
uint8_t ReadHexByte(const RString& text)
{
    const RTextRef t(text);
    const bool negative = t.length > 0 && t[0] == u'-';
    const uint32_t value = ReadHex(t, negative ? 1 : 0);
    // "-1" becomes 0xFFFFFFFF and then 255; "1FF" also gives 255, since the cast keeps the low
    // byte.
    return static_cast<uint8_t>(negative ? 0u - value : value);
}

// AARRGGBB: six digits leave the alpha 0, which is no colour.
RColor ReadColor(const RString& text)
{
    // "80FF0000" gives alpha 128 and red 255, with green and blue 0.
    const uint32_t v = ReadHex(RTextRef(text), 0);
    return RColor::FromRGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 24));
}

// A name of a table; an empty name or one not in it gives the fallback.
template <int32_t N>
int32_t ReadName(const RKeywordTable<N>& table, const RAttributeNode& node, int32_t fallback)
{
    // The string from ValueOf is a temporary that lives until the end of this statement, which
    // covers the call of Find.
    const int32_t found = table.Find(RTextRef(ValueOf(node)));
    return found < 0 ? fallback : found;
}

// Makes new nodes in the same order, so a recorded tag does not depend on the list passed with the
// reader's event. The shared pointer lets copies of a recorded tag use one list, which is const
// because they share it.
std::shared_ptr<const RAttributeList> CopyAttributes(const RAttributeList& attributes)
{
    auto copy = std::make_shared<RAttributeList>();
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext())
        copy->Append(new RAttributeNode(node->GetKey(), node->GetValue()));
    return copy;
}

}  // namespace

const RString& GetDefaultTagSets()
{
    // Joined once, on the first call; the reference returned stays valid for later callers. Each
    // entry becomes one "tagset" element around its tags.
    static const RString text = [] {
        RString sets;
        for (const RDefaultTagSet& set : kDefaultTagSets) {
            sets.Append(RTextRef("<tagset name=\""));
            sets.Append(RTextRef(set.name));
            sets.Append(RTextRef("\">"));
            sets.Append(RTextRef(set.tags));
            sets.Append(RTextRef("</tagset>"));
        }
        return sets;
    }();
    return text;
}

RRichTextSize ParseRichTextSize(const RString& text)
{
    RRichTextSize size;
    const RTextRef t(text);
    // The default size is 0 pixels, which IsGiven reports as not given.
    if (t.length == 0)
        return size;
    if (t[0] >= u'0' && t[0] <= u'9') {
        int32_t value = 0;
        // The bound is tested before each digit is added, so the value ends at 999999999 at most
        // and fits in 32 bits; further digits are ignored.
        for (int32_t i = 0; i < t.length && t[i] >= u'0' && t[i] <= u'9' && value < 100000000; ++i)
            value = value * 10 + (t[i] - u'0');
        // "0" gives 0 pixels and counts as no size, while "0%" is a percentage and counts as
        // given.
        size.kind = text.FindChar(u'%') >= 0 ? RRichTextSize::kPercent : RRichTextSize::kPixels;
        size.value = value;
        return size;
    }
    const int32_t metric = GetStyleMetricKeywords().Find(t);
    size.kind = RRichTextSize::kMetric;
    // The kind stays kMetric even for an unknown name, so such a size still counts as given and
    // fixed.
    size.value = metric < 0 ? 0 : metric;
    return size;
}

// ---- Attribute readers

bool RRichTextElement::ReadFillAttribute(const RAttributeNode& node)
{
    // Handles the attributes that paragraphs and cells have in common. The result tells the caller
    // whether the attribute was used; the keys are made once, on the first call.
    static const RAttributeKey kInvert = RAttributeKey::Literal("invert");
    static const RAttributeKey kFillAlpha = RAttributeKey::Literal("fillalpha");
    static const RAttributeKey kFill = RAttributeKey::Literal("fill");
    if (Is(node, kInvert))
        invert = ReadFlag(node);
    else if (Is(node, kFillAlpha))
        fillalpha = ReadHexByte(ValueOf(node));
    else if (Is(node, kFill))
        fill = ReadColor(ValueOf(node));
    else
        return false;
    return true;
}

// Handles the placement attributes shared by images, lines, rectangles and indicators. Their
// ReadAttributes methods try this first and look at their own attributes only when it returns
// false.
bool RRichTextBoxElement::ReadBoxAttribute(const RAttributeNode& node)
{
    static const RAttributeKey kWidth = RAttributeKey::Literal("width");
    static const RAttributeKey kHeight = RAttributeKey::Literal("height");
    static const RAttributeKey kAlign = RAttributeKey::Literal("align");
    static const RAttributeKey kVAlign = RAttributeKey::Literal("valign");
    if (Is(node, kWidth))
        boxWidth = ParseRichTextSize(ValueOf(node));
    else if (Is(node, kHeight))
        boxHeight = ParseRichTextSize(ValueOf(node));
    else if (Is(node, kAlign))
        align = ReadName(GetAlignmentKeywords(), node, 1);
    else if (Is(node, kVAlign))
        valign = ReadName(GetVerticalAlignmentKeywords(), node, 1);
    else
        return false;
    return true;
}

// The four picture attributes each set kind and number together, so when several are given the
// last one in the list decides.
void RRichTextImage::ReadAttributes(const RAttributeList& attributes)
{
    static const RAttributeKey kId = RAttributeKey::Literal("id");
    static const RAttributeKey kNumber = RAttributeKey::Literal("number");
    static const RAttributeKey kIconKey = RAttributeKey::Literal("icon");
    static const RAttributeKey kBitmapKey = RAttributeKey::Literal("bitmap");
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext()) {
        if (ReadBoxAttribute(*node))
            continue;
        if (Is(*node, kId)) {
            // Up to four characters, the first in the lowest byte.
            const RString id = ValueOf(*node);
            uint32_t key = 0;
            // "ab" gives 0x61 | 0x62 << 8 = 0x6261, which is 25185. A picture is found only if
            // SetImage was called with the number built this way. Characters above 0xFF lose their
            // high byte, and a shorter text leaves the upper bytes 0.
            for (int32_t i = 0; i < 4 && i < id.GetLength(); ++i)
                key |= static_cast<uint32_t>(id[i] & 0xFF) << (8 * i);
            kind = kTable;
            number = static_cast<int32_t>(key);
        } else if (Is(*node, kNumber)) {
            kind = kTable;
            number = ReadInteger(ValueOf(*node));
        } else if (Is(*node, kIconKey)) {
            kind = kIcon;
            number = ReadName(GetContentIconKeywords(), *node, 0);
        } else if (Is(*node, kBitmapKey)) {
            kind = kBitmap;
            number = ReadName(GetContentImageKeywords(), *node, 0);
        }
    }
}

// Here "color" is the name of a standard colour and "alpha" a decimal number, unlike the
// hexadecimal "color" of a rectangle and "fillalpha" of a paragraph.
void RRichTextHLine::ReadAttributes(const RAttributeList& attributes)
{
    static const RAttributeKey kSize = RAttributeKey::Literal("size");
    static const RAttributeKey kColorKey = RAttributeKey::Literal("color");
    static const RAttributeKey kAlphaKey = RAttributeKey::Literal("alpha");
    static const RAttributeKey kHSpace = RAttributeKey::Literal("hspace");
    static const RAttributeKey kVSpace = RAttributeKey::Literal("vspace");
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext()) {
        if (ReadBoxAttribute(*node))
            continue;
        if (Is(*node, kSize))
            size = ReadInteger(ValueOf(*node));
        else if (Is(*node, kColorKey))
            colour = ReadName(GetStandardColorKeywords(), *node, 1);
        else if (Is(*node, kAlphaKey))
            alpha = static_cast<uint8_t>(ReadInteger(ValueOf(*node)));
        else if (Is(*node, kHSpace))
            hspace = ReadInteger(ValueOf(*node));
        else if (Is(*node, kVSpace))
            vspace = ReadInteger(ValueOf(*node));
    }
}

// Both colours are hexadecimal with the alpha in front, so an opaque red has to be written
// "FFFF0000".
void RRichTextRectangle::ReadAttributes(const RAttributeList& attributes)
{
    static const RAttributeKey kColorKey = RAttributeKey::Literal("color");
    static const RAttributeKey kBorderColor = RAttributeKey::Literal("bordercolor");
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext()) {
        if (ReadBoxAttribute(*node))
            continue;
        if (Is(*node, kColorKey))
            fillColor = ReadColor(ValueOf(*node));
        else if (Is(*node, kBorderColor))
            borderColor = ReadColor(ValueOf(*node));
    }
}

// The numbers are stored as they come, with no check that "min" is below "max"; GetPositions deals
// with an empty range.
void RRichTextIndicator::ReadAttributes(const RAttributeList& attributes)
{
    static const RAttributeKey kColorKey = RAttributeKey::Literal("color");
    static const RAttributeKey kBorderColor = RAttributeKey::Literal("bordercolor");
    static const RAttributeKey kValue = RAttributeKey::Literal("value");
    static const RAttributeKey kMin = RAttributeKey::Literal("min");
    static const RAttributeKey kMax = RAttributeKey::Literal("max");
    static const RAttributeKey kMiddle = RAttributeKey::Literal("middle");
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext()) {
        if (ReadBoxAttribute(*node))
            continue;
        if (Is(*node, kColorKey))
            colour = ReadColor(ValueOf(*node));
        else if (Is(*node, kBorderColor))
            borderColor = ReadColor(ValueOf(*node));
        else if (Is(*node, kValue))
            value = ValueOf(*node).ToDouble();
        else if (Is(*node, kMin))
            min = ValueOf(*node).ToDouble();
        else if (Is(*node, kMax))
            max = ValueOf(*node).ToDouble();
        else if (Is(*node, kMiddle))
            middle = ValueOf(*node).ToDouble();
    }
}

// StartParagraph has already put the alignment and the single-line default into flags. This
// changes only the single-line bit, so singleline="0" can switch the default off for one
// paragraph.
void RRichTextParagraph::ReadAttributes(const RAttributeList& attributes)
{
    static const RAttributeKey kSingleLineKey = RAttributeKey::Literal("singleline");
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext()) {
        if (Is(*node, kSingleLineKey)) {
            if (ReadFlag(*node))
                flags |= kSingleLine;
            else
                flags &= static_cast<uint8_t>(~kSingleLine);
        } else {
            ReadFillAttribute(*node);
        }
    }
}

// A row takes no fill attributes: "invert", "fillalpha" and "fill" are ignored here, though a cell
// accepts them.
void RRichTextRow::ReadAttributes(const RAttributeList& attributes)
{
    static const RAttributeKey kHeight = RAttributeKey::Literal("height");
    static const RAttributeKey kPadding = RAttributeKey::Literal("padding");
    static const RAttributeKey kCellSpaces = RAttributeKey::Literal("cellspaces");
    static const RAttributeKey kBorder = RAttributeKey::Literal("border");
    static const RAttributeKey kBorderAlpha = RAttributeKey::Literal("borderalpha");
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext()) {
        if (Is(*node, kHeight))
            rowHeight = ParseRichTextSize(ValueOf(*node));
        else if (Is(*node, kPadding))
            padding = static_cast<int16_t>(ReadInteger(ValueOf(*node)));
        else if (Is(*node, kCellSpaces))
            cellspaces = static_cast<int16_t>(ReadInteger(ValueOf(*node)));
        else if (Is(*node, kBorder))
            border = static_cast<int16_t>(ReadInteger(ValueOf(*node)));
        else if (Is(*node, kBorderAlpha))
            borderAlpha = ReadHexByte(ValueOf(*node));
    }
}

// Attributes that a cell does not know itself go on to ReadFillAttribute, and those unknown there
// as well are ignored.
void RRichTextCell::ReadAttributes(const RAttributeList& attributes)
{
    static const RAttributeKey kWidth = RAttributeKey::Literal("width");
    static const RAttributeKey kVAlign = RAttributeKey::Literal("valign");
    static const RAttributeKey kPadding = RAttributeKey::Literal("padding");
    static const RAttributeKey kAutoSize = RAttributeKey::Literal("autosize");
    static const RAttributeKey kBorder = RAttributeKey::Literal("border");
    static const RAttributeKey kBorderAlpha = RAttributeKey::Literal("borderalpha");
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext()) {
        if (Is(*node, kWidth)) {
            width = ParseRichTextSize(ValueOf(*node));
            // A width of 0 pixels gives no width: the cell shares the rest.
            if (!width.IsGiven())
                width = RRichTextSize{RRichTextSize::kPercent, 0};
        } else if (Is(*node, kVAlign)) {
            // An unknown name centres the contents, while a cell without the attribute keeps 0,
            // top.
            valign = ReadName(GetVerticalAlignmentKeywords(), *node, 1);
        } else if (Is(*node, kPadding)) {
            padding = static_cast<int16_t>(ReadInteger(ValueOf(*node)));
        } else if (Is(*node, kAutoSize)) {
            // Only the low byte counts, so "256" leaves autosize off.
            autosize = (ReadInteger(ValueOf(*node)) & 0xFF) != 0;
        } else if (Is(*node, kBorder)) {
            border = static_cast<int16_t>(ReadInteger(ValueOf(*node)));
        } else if (Is(*node, kBorderAlpha)) {
            borderAlpha = ReadHexByte(ValueOf(*node));
        } else {
            ReadFillAttribute(*node);
        }
    }
}

// ---- Copies

RRichTextGroup::RRichTextGroup(const RRichTextGroup& other) : RRichTextElement(other)
{
    // The children are held by unique pointers and cannot be copied as a vector; the virtual Clone
    // copies each with its real type. The implicit copy constructors of cells and rows run through
    // here too, so copying a row copies its whole subtree.
    children.reserve(other.children.size());
    for (const auto& child : other.children)
        children.push_back(child->Clone());
}

// Gives a plain group. A derived class needs its own override, or its copy would lose the derived
// part.
std::unique_ptr<RRichTextElement> RRichTextGroup::Clone() const
{
    return std::make_unique<RRichTextGroup>(*this);
}

RRichTextRun::RRichTextRun(const RRichTextRun& other)
    : text(other.text),
      font(other.font),
      colorKind(other.colorKind),
      color(other.color),
      alpha(other.alpha),
      highlighted(other.highlighted)
{
    // Clone returns the base type, but the copy has the type of its source, which is a box
    // element, so the cast down is valid. Ownership passes from release to reset; a run without an
    // element keeps a null pointer.
    if (other.element)
        element.reset(static_cast<RRichTextBoxElement*>(other.element->Clone().release()));
}

// ---- The document

RRichTextDocument::RRichTextDocument()
{
    // Puts the bottom entries on the stacks and makes the body current; the handlers rely on both.
    Reset();
}

RRichTextDocument::~RRichTextDocument() = default;

std::unique_ptr<RRichText> RRichTextDocument::Create()
{
    return std::make_unique<RRichTextDocument>();
}

// The new document's constructor points its container at its own body; a memberwise copy would
// keep pointing into the source.
std::unique_ptr<RRichText> RRichTextDocument::Clone() const
{
    auto copy = std::make_unique<RRichTextDocument>();
    for (const auto& child : body.children)
        copy->body.children.push_back(child->Clone());
    // Copies pointers, not pictures: both documents then refer to the same bitmaps and masks.
    std::copy(std::begin(images), std::end(images), std::begin(copy->images));
    copy->singleLineDefault = singleLineDefault;
    return copy;
}

void RRichTextDocument::SetMarkup(const RString& markup)
{
    body.children.clear();
    // The entries point to rows that the line above has just destroyed. Reset leaves openRows
    // alone, so they have to be dropped here, before Parse handles any tag.
    openRows.clear();
    Parse(markup);
}

void RRichTextDocument::Reset()
{
    // Every stack gets a bottom entry that closing tags cannot remove, so back() is valid at any
    // time during a parse. The two -1 entries select the font and colour of the paint context.
    fonts.assign(1, -1);
    colorKinds.assign(1, -1);
    colors.assign(1, RColor{});
    alphas.assign(1, 255);
    highlightCount = 0;
    container = &body;
    paragraph = nullptr;
    recording = -1;
    alignment = 0;
    // Tag sets do not outlast a parse, so the default ones must stand in the same text as the tags
    // that use them.
    tagSets.clear();
    replayedTags = 0;
}

void RRichTextDocument::Parse(const RString& text)
{
    Reset();
    // Braces, because with parentheses this line would declare a function.
    RTextTokenizer tokenizer{RTextRef(text)};
    ParseXML(*this, tokenizer, RXmlTextMode::Verbatim);
}

int32_t RRichTextDocument::FindSlot(int32_t key, bool orEmpty) const
{
    // -1 marks an empty slot, so it is no key.
    if (key == -1)
        return -1;
    const uint32_t k = static_cast<uint32_t>(key);
    // Folds the four bytes into one and keeps six bits. Key 0x6261 gives 0x61 ^ 0x62 = 3, so the
    // search starts at slot 3. The mask works only while kImageSlots is a power of two.
    const int32_t start = static_cast<int32_t>((k ^ (k >> 8) ^ (k >> 16) ^ (k >> 24)) & (kImageSlots - 1));
    for (int32_t i = 0; i < kImageSlots; ++i) {
        // Wraps from slot 63 to slot 0, so the loop visits each slot once.
        const int32_t index = (start + i) & (kImageSlots - 1);
        // Stopping at the first empty slot cannot miss the key further on, because SetImage fills
        // slots and never empties one.
        if (images[index].key == key || (orEmpty && images[index].key == -1))
            return index;
    }
    return -1;
}

void RRichTextDocument::SetImage(int32_t key, RBitmap* bitmap, RAlphaMask* mask)
{
    const int32_t index = FindSlot(key, true);
    // A key already present has its bitmap and mask replaced. The table stores the pointers
    // without taking ownership.
    if (index >= 0)
        images[index] = ImageSlot{key, bitmap, mask};
}

bool RRichTextDocument::FindImage(int32_t key, RBitmap*& bitmap, RAlphaMask*& mask) const
{
    const int32_t index = FindSlot(key, false);
    // The output arguments are left unchanged when the key is unknown. When it is found, they may
    // still be null if SetImage was given null.
    if (index < 0)
        return false;
    bitmap = images[index].bitmap;
    mask = images[index].mask;
    return true;
}

// ---- Reader events

bool RRichTextDocument::OnElement(const RString& name, RAttributeList& attributes, bool closing)
{
    // Tags written in the text start at depth 0; replayed ones enter OnTag directly with a greater
    // depth.
    OnTag(name, attributes, closing, 0);
    return false;
}

bool RRichTextDocument::OnText(const RString& text)
{
    // Text between the cells of a row is dropped.
    if (!container)
        return false;
    if (!paragraph)
        StartParagraph(nullptr);
    RRichTextRun& last = paragraph->runs.back();
    // White space at the start of a paragraph is removed: after "p", the text "  Hello" is kept as
    // "Hello". Formatting tags before the text reuse the empty run, so it is still trimmed; after
    // an image there is a second run and the space stays.
    if (paragraph->runs.size() == 1 && last.text.IsEmpty()) {
        RString trimmed(text);
        trimmed.TrimLeft();
        last.text.Append(trimmed);
    } else {
        last.text.Append(text);
    }
    return false;
}

void RRichTextDocument::OnTag(const RString& name, const RAttributeList& attributes, bool closing,
                              int32_t depth)
{
    const int32_t tag = GetTagKeywords().Find(RTextRef(name));
    // Tested before recording, since the closing "tagset" has to end the recording instead of
    // being stored. A recorded list therefore never contains a "tagset" tag.
    if (tag == kTagSet) {
        if (closing) {
            recording = -1;
            return;
        }
        static const RAttributeKey kName = RAttributeKey::Literal("name");
        RRichTextTagSet set;
        for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext())
            if (Is(*node, kName))
                set.name = ValueOf(*node);
        tagSets.push_back(std::move(set));
        recording = static_cast<int32_t>(tagSets.size()) - 1;
        return;
    }
    // Recorded tags have no effect yet. Names are resolved only at replay, so a set may use
    // another one that is defined after it.
    if (recording >= 0) {
        tagSets[recording].tags.push_back(RRichTextTagSet::Tag{name, CopyAttributes(attributes), closing});
        return;
    }
    // Built-in tags come before tag sets: a set named "b" is never replayed, because that case
    // returns.
    switch (tag) {
        case kBold:
            return OnFontTag(kFontBold, closing);
        case kItalic:
            return OnFontTag(kFontItalic, closing);
        case kSmall:
            return OnFontTag(kFontSmall, closing);
        case kLarge1:
        case kLarge2:
        case kLarge3:
        case kLarge4:
            return OnFontTag(kFontLarge1 + (tag - kLarge1), closing);
        case kNormal:
            return OnFontTag(0, closing);
        case kDefaultColor:
            return OnColourTag(kColorText, closing, RColor{});
        case kRed:
        case kGreen:
        case kBlue:
            // "cred", "cgreen" and "cblue" select the standard colours 2, 3 and 4.
            return OnColourTag(2 + (tag - kRed), closing, RColor{});
        case kHighlight:
            // A counter is enough, since highlighting has no value to restore: with two nested
            // tags the text stays highlighted until the outer one closes.
            highlightCount += closing ? -1 : 1;
            return FormattingChanged();
        case kColor:
            return OnColourAttributesTag(attributes, closing);
        case kAlpha:
            return OnAlphaTag(attributes, closing);
        case kLeft:
        case kCenter:
        case kRight:
        case kJustify:
            // Gives 0 to 3, the values of the alignment bits in a paragraph's flags.
            return OnAlignTag(static_cast<uint8_t>(tag - kLeft), attributes, closing);
        case kParagraph:
            return OnParagraphTag(attributes, closing);
        case kHeader1:
        case kHeader2:
            return OnHeaderTag(tag == kHeader1 ? kFontLarge1 : kFontLarge2, attributes, closing);
        case kRow:
            return OnRowTag(attributes, closing);
        case kCell:
            return OnCellTag(attributes, closing);
        case kListItem:
            return OnListItemTag(attributes, closing);
        case kSpacer:
            // Takes the same path as written text, so a spacer at the very start of a paragraph is
            // trimmed away.
            OnText(RString(RTextRef(" ")));
            return;
        case kImage:
        case kLine:
        case kRectangle:
        case kIndicator:
            if (!closing) {
                if (!container)
                    return;
                if (tag == kImage) {
                    auto image = std::make_unique<RRichTextImage>();
                    image->ReadAttributes(attributes);
                    AddInlineElement(std::move(image));
                } else if (tag == kLine) {
                    auto line = std::make_unique<RRichTextHLine>();
                    line->ReadAttributes(attributes);
                    AddBlockElement(std::move(line));
                    // Without this, text after the line would join the paragraph above it.
                    EndParagraph();
                } else if (tag == kRectangle) {
                    auto rectangle = std::make_unique<RRichTextRectangle>();
                    rectangle->ReadAttributes(attributes);
                    AddBlockElement(std::move(rectangle));
                } else {
                    auto indicator = std::make_unique<RRichTextIndicator>();
                    indicator->ReadAttributes(attributes);
                    AddBlockElement(std::move(indicator));
                }
                return;
            }
            break;  // a closing one can only match a tag set
        default:
            break;
    }
    ReplayTagSets(name, closing, depth);
}

// Replays every set with this name, in the order of definition. For "shortcut", the opening tag
// runs "p" and "cgreen" at depth 1, and the closing tag undoes "cgreen" first and then "p".
void RRichTextDocument::ReplayTagSets(const RString& name, bool closing, int32_t depth)
{
    if (depth >= kMaxReplayDepth)
        return;
    // Sets are looked up by index: replayed tags never define sets, but the vector stays free to
    // grow.
    for (size_t s = 0; s < tagSets.size(); ++s) {
        if (CompareFolded(RTextRef(tagSets[s].name), RTextRef(name)) != 0)
            continue;
        const size_t count = tagSets[s].tags.size();
        for (size_t k = 0; k < count; ++k) {
            // A closing tag replays the opening entries, last first, as closing tags.
            const size_t index = closing ? count - 1 - k : k;
            // A copy, so the name and attributes stay valid during the nested OnTag call whatever
            // happens to the vectors.
            const RRichTextTagSet::Tag tag = tagSets[s].tags[index];
            // A closing tag recorded in the set did its work when the set was opened and has
            // nothing to undo.
            if (closing && tag.closing)
                continue;
            // The depth limit alone is not enough: a set that names itself three times would reach
            // 3^16, about 43 million, tags at the deepest level. The count runs over the whole
            // parse.
            if (++replayedTags > kMaxReplayedTags)
                return;
            OnTag(tag.name, *tag.attributes, closing || tag.closing, depth + 1);
        }
    }
}

// ---- Paragraphs and formatting

void RRichTextDocument::StartParagraph(const RAttributeList* attributes)
{
    auto created = std::make_unique<RRichTextParagraph>();
    created->flags =
        static_cast<uint8_t>(alignment | (singleLineDefault ? RRichTextParagraph::kSingleLine : 0));
    if (attributes)
        created->ReadAttributes(*attributes);
    // ApplyFormatting takes runs.back(), so the first run must exist before the call. The
    // paragraph pointer must be set by then too, or ApplyFormatting would start another paragraph.
    created->runs.emplace_back();
    paragraph = created.get();
    container->children.push_back(std::move(created));
    ApplyFormatting();
}

// Needs a container when no paragraph is current. StartParagraph then calls back into this method
// with the paragraph set, so the recursion ends there.
void RRichTextDocument::ApplyFormatting()
{
    if (!paragraph) {
        StartParagraph(nullptr);
        return;
    }
    // An empty run is reused, so "b" followed by "i" changes one run. For "a", then "b" around
    // "x", the runs are "a", "x" and an empty one for what follows.
    if (!paragraph->runs.back().text.IsEmpty())
        paragraph->runs.emplace_back();
    RRichTextRun& run = paragraph->runs.back();
    run.font = fonts.back();
    run.colorKind = colorKinds.back();
    run.color = colors.back();
    run.alpha = alphas.back();
    run.highlighted = highlightCount > 0;
}

void RRichTextDocument::FormattingChanged()
{
    // Between the cells of a row only the stacks change; the next paragraph picks up their tops.
    if (container)
        ApplyFormatting();
}

void RRichTextDocument::AddInlineElement(std::unique_ptr<RRichTextBoxElement> element)
{
    // Makes sure that the last run is empty, so the element does not land in a run that already
    // has text.
    ApplyFormatting();
    RRichTextRun& run = paragraph->runs.back();
    run.element = std::move(element);
    // The space makes the run count as used, so the next ApplyFormatting adds a fresh one;
    // otherwise the following text would be appended to the element's run. The reference must not
    // be used after that call, as the vector may move its runs.
    run.text = RString(RTextRef(" "));
    ApplyFormatting();
}

void RRichTextDocument::AddBlockElement(std::unique_ptr<RRichTextElement> element)
{
    // Goes beside the paragraphs, not into one. The caller has checked the container.
    container->children.push_back(std::move(element));
}

// A closing tag removes the top entry whichever font it names, so a closing "i" also ends a "b".
// The innermost font replaces the outer one: "i" inside "b" selects the italic font alone. A
// closing tag with nothing open is ignored.
void RRichTextDocument::OnFontTag(int32_t font, bool closing)
{
    if (!closing)
        fonts.push_back(font);
    else if (fonts.size() > 1)
        fonts.pop_back();
    else
        return;
    FormattingChanged();
}

// Both stacks are pushed and popped together and so have equal sizes, which is why testing one of
// them is enough.
void RRichTextDocument::OnColourTag(int32_t kind, bool closing, RColor colour)
{
    if (!closing) {
        colorKinds.push_back(kind);
        colors.push_back(colour);
    } else if (colorKinds.size() > 1) {
        colorKinds.pop_back();
        colors.pop_back();
    } else {
        return;
    }
    FormattingChanged();
}

void RRichTextDocument::OnColourAttributesTag(const RAttributeList& attributes, bool closing)
{
    // One colour per "color" attribute, pushed or popped. A closing tag written in the text
    // carries none, so only a tag set's closing replay pops what its opening pushed.
    static const RAttributeKey kColorKey = RAttributeKey::Literal("color");
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext())
        if (Is(*node, kColorKey))
            OnColourTag(kColorText, closing, ReadColor(ValueOf(*node)));
}

void RRichTextDocument::OnAlphaTag(const RAttributeList& attributes, bool closing)
{
    if (closing) {
        if (alphas.size() <= 1)
            return;
        alphas.pop_back();
    } else {
        static const RAttributeKey kValue = RAttributeKey::Literal("value");
        // A tag without "value" pushes full opacity, so its closing tag still has an entry to pop.
        // The first "value" counts, read as a decimal number modulo 256.
        uint8_t alpha = 255;
        for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext()) {
            if (Is(*node, kValue)) {
                alpha = static_cast<uint8_t>(ReadInteger(ValueOf(*node)));
                break;
            }
        }
        alphas.push_back(alpha);
    }
    FormattingChanged();
}

void RRichTextDocument::OnAlignTag(uint8_t newAlignment, const RAttributeList& attributes, bool closing)
{
    if (closing) {
        // Only the paragraph ends; the alignment stays in force for later paragraphs until another
        // alignment tag or Reset.
        EndParagraph();
        return;
    }
    // Set before the paragraph starts, because StartParagraph copies it into the flags, and kept
    // even when there is no container.
    alignment = newAlignment;
    if (container)
        StartParagraph(&attributes);
}

// An opening "p" does not need the previous one closed: it simply makes a new paragraph current.
void RRichTextDocument::OnParagraphTag(const RAttributeList& attributes, bool closing)
{
    if (closing)
        EndParagraph();
    else if (container)
        StartParagraph(&attributes);
}

void RRichTextDocument::OnHeaderTag(int32_t font, const RAttributeList& attributes, bool closing)
{
    // Two paragraph starts in a row leave an empty line that sets the heading apart.
    auto twoParagraphs = [&] {
        if (!container)
            return;
        StartParagraph(&attributes);
        StartParagraph(&attributes);
    };
    if (!closing) {
        // At the start of a body or cell there is nothing to set the heading apart from, so no
        // empty line is made. The font tag below then starts the paragraph.
        if (paragraph)
            twoParagraphs();
        OnFontTag(font, false);
    } else {
        // The font is restored first, so that the empty line and the text after the heading use
        // the previous font. An empty paragraph takes its height from its first run's font.
        OnFontTag(font, true);
        twoParagraphs();
    }
}

// ---- Tables and lists

void RRichTextDocument::OnRowTag(const RAttributeList& attributes, bool closing)
{
    if (closing) {
        if (!openRows.empty())
            CloseRow();
        return;
    }
    // Directly inside a row, outside a cell, there is nowhere to put one; below the deepest
    // nesting a row is not opened.
    if (!container || openRows.size() >= kMaxOpenRows)
        return;
    auto row = std::make_unique<RRichTextRow>();
    row->ReadAttributes(attributes);
    // The pointer is taken before the row moves into its parent. It stays valid, since moving the
    // unique pointer does not move the row, and openRows owns nothing.
    openRows.push_back(row.get());
    container->children.push_back(std::move(row));
    // Until a cell opens, text and elements directly in the row have no place and are dropped.
    container = nullptr;
    paragraph = nullptr;
}

void RRichTextDocument::OnCellTag(const RAttributeList& attributes, bool closing)
{
    if (openRows.empty())
        return;
    RRichTextRow& row = *openRows.back();
    if (closing) {
        // A row without cells has nothing to close.
        if (row.children.empty())
            return;
        container = nullptr;
        paragraph = nullptr;
        return;
    }
    auto cell = std::make_unique<RRichTextCell>();
    cell->ReadAttributes(attributes);
    // An opening "td" needs no closing one before it: the new cell just takes over as the
    // container. Because the container is a cell or the body, never a row, a row's children are
    // all cells, which the cast in RRichTextRow::Cell depends on.
    container = cell.get();
    paragraph = nullptr;
    row.children.push_back(std::move(cell));
}

// Builds a row of two cells, an autosized one with the bullet and one for the text that shares the
// remaining width. Of the attributes only "size" is read.
void RRichTextDocument::OnListItemTag(const RAttributeList& attributes, bool closing)
{
    if (closing) {
        // With nothing open there is nothing to close, as for a closing "tr".
        if (!openRows.empty())
            CloseRow();
        return;
    }
    if (!container || openRows.size() >= kMaxOpenRows)
        return;
    static const RAttributeKey kSize = RAttributeKey::Literal("size");
    int32_t size = 2;
    for (const RAttributeNode* node = attributes.GetFirst(); node; node = node->GetNext())
        if (Is(*node, kSize))
            size = ReadInteger(ValueOf(*node));
    auto row = std::make_unique<RRichTextRow>();
    auto bullet = std::make_unique<RRichTextCell>();
    bullet->autosize = true;
    bullet->valign = 1;
    auto image = std::make_unique<RRichTextImage>();
    image->kind = RRichTextImage::kIcon;
    // Size 1 gives icon 89, size 2 (the default) 90, and other values 91.
    image->number = kIconBullet1 + (size == 1 ? 0 : size == 2 ? 1 : 2);
    bullet->children.push_back(std::move(image));
    auto content = std::make_unique<RRichTextCell>();
    RRichTextCell* contentCell = content.get();
    row->children.push_back(std::move(bullet));
    row->children.push_back(std::move(content));
    openRows.push_back(row.get());
    container->children.push_back(std::move(row));
    // The content cell is current at once, so the item's text needs no "td".
    container = contentCell;
    paragraph = nullptr;
}

// Needs at least one open row, which both callers check. It closes the innermost row, whether "tr"
// or "li" opened it.
void RRichTextDocument::CloseRow()
{
    openRows.pop_back();
    if (openRows.empty()) {
        container = &body;
    } else {
        RRichTextRow& row = *openRows.back();
        // Text after a nested row goes on in the cell that contains it.
        container =
            row.children.empty() ? nullptr : static_cast<RRichTextGroup*>(&row.Cell(row.children.size() - 1));
    }
    // Makes following text start a paragraph below the closed row instead of joining the one above
    // it.
    paragraph = nullptr;
}
