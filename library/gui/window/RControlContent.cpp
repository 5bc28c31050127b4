#include "gui/window/RControlContent.h"

#include "core/RVariant.h"
#include "gui/draw/RAlphaMask.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RGuiKeywordTables.h"
#include "io/RXmlElement.h"

namespace {

RControlContent::RichTextFactory richTextFactory = nullptr;

template <int32_t N>
int32_t FindName(const RKeywordTable<N>& table, const RString& name)
{
    return std::max(0, table.Find(RTextRef(name)));
}

}  // namespace

RControlContent::RichTextFactory RControlContent::SetRichTextFactory(RichTextFactory factory)
{
    const RichTextFactory previous = richTextFactory;
    richTextFactory = factory;
    return previous;
}

RControlContent::RControlContent()
{
    Clear();
    // Clear marks a picture as not owned; a new content has never had one.
    pictureOwnership = 0;
}

RControlContent::RControlContent(const RString& newText, int32_t options) : RControlContent()
{
    SetText(newText);
    textFlags = static_cast<uint8_t>(options);
}

RControlContent::RControlContent(RControlContent& other)
    : flags(other.flags),
      text(other.text),
      textFlags(other.textFlags),
      textAlpha(other.textAlpha),
      textColor(other.textColor),
      color(other.color),
      font(other.font),
      imageFlags(other.imageFlags),
      imageAlpha(other.imageAlpha),
      maskColor(other.maskColor),
      imageKind(other.imageKind),
      imagePosition(other.imagePosition),
      imageSpacing(other.imageSpacing),
      borderX(other.borderX),
      borderY(other.borderY),
      alignment(other.alignment),
      itemState(other.itemState),
      textCallback(other.textCallback),
      imagePointer(other.imagePointer),
      imageNumber(other.imageNumber),
      imageCallback(other.imageCallback),
      paintCallback(other.paintCallback),
      painter(other.painter),
      pictureOwnership(other.pictureOwnership),
      picture(other.picture)
{
    if ((flags & kPainterOwned) && painter)
        painter = painter->Clone();
    if (other.richText)
        richText = other.richText->Clone();
    // The owned picture moves to the copy; the source keeps showing it, borrowed.
    if (other.pictureOwnership == 2)
        other.pictureOwnership = 1;
}

RControlContent::~RControlContent()
{
    ReleaseOwned();
}

void RControlContent::ReleaseOwned()
{
    if (flags & kPainterOwned)
        delete painter;
    painter = nullptr;
    richText.reset();
    if (pictureOwnership == 2)
        delete picture;
    picture = nullptr;
}

void RControlContent::Clear()
{
    ReleaseOwned();
    // The explicit borders stay, with their flags, like the alignment and the colour.
    flags &= kBorderX | kBorderY;
    text.Clear();
    textFlags = 8;
    textAlpha = 255;
    textColor = 0;
    textCallback = nullptr;
    paintCallback = nullptr;
    imageCallback = nullptr;
    font = -1;
    imageFlags = 0;
    imageAlpha = 255;
    maskColor = 1;
    imageKind = kImageBitmap;
    imagePointer = nullptr;
    imageNumber = 0;
    imagePosition = kImageLeft;
    imageSpacing = 0;
    pictureOwnership = 1;
}

RString RControlContent::GetText(const RContentRef& handle) const
{
    if (!textCallback)
        return text;
    RString out;
    textCallback(out, handle);
    return out;
}

void RControlContent::SetText(const RString& newText)
{
    flags |= kText;
    text = newText;
    textCallback = nullptr;
}

void RControlContent::SetBitmap(RBitmap* bitmap)
{
    imagePointer = bitmap;
    imageKind = kImageBitmap;
    flags |= kImage;
}

void RControlContent::SetAlphaMask(RAlphaMask* mask, int32_t colorNumber)
{
    imagePointer = mask;
    maskColor = colorNumber;
    imageKind = kImageMask;
    flags |= kImage;
}

void RControlContent::SetIcon(int32_t number)
{
    imageNumber = number;
    imageKind = kImageIcon;
    flags |= kImage;
}

void RControlContent::SetStyleImage(int32_t number)
{
    imageNumber = number;
    imageKind = kImageStyle;
    flags |= kImage;
}

void RControlContent::SetImageCallback(RContentImageCallback callback)
{
    imageCallback = callback;
    imageKind = kImageCallback;
    flags |= kImage;
}

void RControlContent::SetPicture(RBitmap* bitmap)
{
    if (pictureOwnership == 2 && picture != bitmap)
        delete picture;
    picture = bitmap;
    pictureOwnership = 2;
    SetBitmap(bitmap);
}

void RControlContent::SetMarkup(const RString& markup)
{
    const bool singleLine = (textFlags & 0x10) != 0;
    Clear();
    flags |= kRichText;
    if (!richTextFactory)
        return;
    richText = richTextFactory();
    richText->SetSingleLine(singleLine);
    richText->SetMarkup(markup);
}

void RControlContent::SetControl(std::unique_ptr<RRichText> rich)
{
    Clear();
    flags |= kRichText;
    richText = std::move(rich);
}

void RControlContent::SetPainter(RContentPainter* newPainter, bool owned)
{
    if ((flags & kPainterOwned) && painter != newPainter)
        delete painter;
    painter = newPainter;
    flags = static_cast<uint16_t>((flags & ~kPainterOwned) | kCustomPainter | (owned ? kPainterOwned : 0));
}

void RControlContent::SetPaintCallback(RContentPaintCallback callback)
{
    paintCallback = callback;
    flags |= kCustomPainter;
}

void RControlContent::SetBorders(int16_t x, int16_t y)
{
    borderX = x;
    borderY = y;
    flags |= kBorderX | kBorderY;
}

void RControlContent::Load(RXmlElement& element)
{
    if (element.HasAttribute("stml")) {
        SetMarkup(element.GetCachedAttribute().GetString());
    } else {
        if (element.HasAttribute("text"))
            SetText(element.GetCachedAttribute().GetString());
        if (element.HasAttribute("icon")) {
            SetIcon(FindName(GetContentIconKeywords(), element.GetCachedAttribute().GetString()));
        } else if (element.HasAttribute("bitmap")) {
            SetStyleImage(FindName(GetContentImageKeywords(), element.GetCachedAttribute().GetString()));
        }
    }
    if (element.HasAttribute("font"))
        font = FindName(GetContentFontKeywords(), element.GetCachedAttribute().GetString());
    if (element.HasAttribute("alignment"))
        alignment = static_cast<uint8_t>(FindName(GetContentAlignmentKeywords(), element.GetCachedAttribute().GetString()));
    if (element.HasAttribute("borderx")) {
        borderX = static_cast<int16_t>(element.GetCachedAttribute().GetInt32());
        flags |= kBorderX;
    }
    if (element.HasAttribute("bordery")) {
        borderY = static_cast<int16_t>(element.GetCachedAttribute().GetInt32());
        flags |= kBorderY;
    }
    if (element.HasAttribute("spacebetweentextandbitmap"))
        imageSpacing = element.GetCachedAttribute().GetInt32();
}

// ---- RContentRef

RContentRef::RContentRef(const RContentRef& other) : block(other.block)
{
    if (block)
        block->count.fetch_add(1, std::memory_order_relaxed);
}

RContentRef& RContentRef::operator=(const RContentRef& other)
{
    if (other.block)
        other.block->count.fetch_add(1, std::memory_order_relaxed);
    Drop();
    block = other.block;
    return *this;
}

RContentRef::~RContentRef()
{
    Drop();
}

void RContentRef::Drop()
{
    if (block && block->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete block;
    block = nullptr;
}

RContentRef RContentRef::FromIcon(int32_t number)
{
    RContentRef ref;
    ref.Write().SetIcon(number);
    return ref;
}

RContentRef RContentRef::FromIcon(int32_t number, uint8_t imageFlags)
{
    RContentRef ref = FromIcon(number);
    ref.Write().imageFlags = imageFlags;
    return ref;
}

RContentRef RContentRef::FromAlphaMask(RAlphaMask* mask, int32_t colorNumber, uint8_t imageFlags)
{
    RContentRef ref;
    RControlContent& content = ref.Write();
    content.SetAlphaMask(mask, colorNumber);
    content.imageFlags = imageFlags;
    return ref;
}

RContentRef RContentRef::FromTextAndBitmap(const RString& text, RBitmap* bitmap, uint8_t imageFlags)
{
    RContentRef ref;
    RControlContent& content = ref.Write();
    content.SetText(text);
    content.SetBitmap(bitmap);
    content.imageFlags = imageFlags;
    return ref;
}

RContentRef RContentRef::FromVariant(const RVariant& value, int32_t options)
{
    return MakeText(value.GetString(), options);
}

RContentRef RContentRef::FromControl(std::unique_ptr<RRichText> rich)
{
    RContentRef ref;
    ref.Write().SetControl(std::move(rich));
    return ref;
}

RContentRef RContentRef::FromTextAndIcon(const RString& text, int32_t icon, int32_t arrangement)
{
    RContentRef ref = MakeText(text, RControlContent::kValueTextOptions);
    RControlContent& own = ref.Write();
    own.SetIcon(icon);
    own.imagePosition = arrangement;
    return ref;
}

RContentRef RContentRef::MakeText(const RString& text, int32_t options)
{
    RContentRef ref;
    RControlContent& content = ref.Write();
    content.SetText(text);
    content.textFlags = static_cast<uint8_t>(options);
    return ref;
}

RContentRef RContentRef::OfStyleImage(int32_t number, uint8_t imageFlags)
{
    RContentRef ref;
    RControlContent& content = ref.Write();
    content.SetStyleImage(number);
    content.imageFlags = imageFlags;
    return ref;
}

RContentRef RContentRef::FromBitmap(RBitmap* bitmap, uint8_t imageFlags)
{
    RContentRef ref;
    RControlContent& content = ref.Write();
    content.SetBitmap(bitmap);
    content.imageFlags = imageFlags;
    return ref;
}

RControlContent& RContentRef::Write()
{
    if (!block) {
        block = new Block();
    } else if (block->count.load(std::memory_order_acquire) > 1) {
        Block* own = new Block(block->content);
        Drop();
        block = own;
    }
    return block->content;
}

void RContentRef::SetText(const RString& text)
{
    RControlContent& content = Write();
    content.flags |= RControlContent::kText;
    content.text = text;
}
