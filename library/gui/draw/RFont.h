#pragma once

// Fonts: RFont, what a painter measures and draws text with; RFontFace, one FreeType face of one
// font file at one size, shared by every RFont that asks for the same face name, styles and size,
// and holding the glyph cache; RFontDescription, one font file of the system font list (path,
// face name, italic, bold).
//
// Threads: glyph look-ups hold only their face's lock, so painters on several threads may share
// a face; the face cache and the reference counts of cached faces are guarded by one global
// lock. The system font list is built and read on the user-interface thread only.
//
// A face name is the family name, plus a blank and the style name unless that style is
// "regular", "italic" or "bold" (without regard to case): Arial with style Bold Italic is
// "Arial Bold Italic", with style Bold just "Arial".

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RInlineArray.h"
#include "core/RLock.h"
#include "core/RString.h"
#include "gui/draw/RAlphaMask.h"

class RStream;
class RXmlElement;
struct FT_FaceRec_;

class RFontDescription
{
public:
    virtual ~RFontDescription() = default;

    // Reads (storing false) or writes the attributes "Path", "Face", and "I" and "B" (8-bit 1,
    // written only when set) of a font cache element.
    void Store(RXmlElement& element, bool storing);

    RString Path;
    RString Face;
    bool italic = false;
    bool bold = false;
};

// One cached glyph. A code without a glyph has a valid record with zero advances and no mask.
struct RGlyph
{
    bool valid = false;
    uint32_t glyphIndex = 0;
    // 1/64 pixel.
    int32_t advanceX = 0;
    // Whole pixels.
    int32_t advanceY = 0;
    // From the pen position to the mask's left column, and from the baseline up to its top row.
    int32_t left = 0;
    int32_t top = 0;
    // The 8-bit coverage; null for glyphs without pixels.
    std::unique_ptr<RAlphaMask> mask;
};

// Glyphs of codes 256 and above (Unicode code points, up to U+10FFFF): 32 buckets by the code's
// low five bits, each a sorted array with room for four entries before it moves to the heap.
class RGlyphTable
{
public:
    RGlyphTable() = default;
    RGlyphTable(const RGlyphTable&) = delete;
    RGlyphTable& operator=(const RGlyphTable&) = delete;
    ~RGlyphTable();

    RGlyph* Find(uint32_t code) const;
    // Takes ownership; the code must not be in the table yet.
    void Insert(uint32_t code, RGlyph* glyph);
    int32_t GetCount() const { return count; }

private:
    struct Entry
    {
        uint32_t code;
        RGlyph* glyph;
    };
    using Bucket = RInlineArray<Entry, 4>;
    static int32_t LowerBound(const Bucket& bucket, uint32_t code);

    std::unique_ptr<Bucket[]> buckets;
    int32_t count = 0;
};

class RFontFace : public RFontDescription
{
public:
    RFontFace();
    RFontFace(const RFontFace&) = delete;
    RFontFace& operator=(const RFontFace&) = delete;
    ~RFontFace() override;

    // The cached face of the description's face name, styles and size (sizes equal within
    // 1e-4), loaded and sized when there is none yet. Styles the file lacks are synthesised:
    // italic as a 0.25 shear, bold as a 1.25 widening. Raises what loading and sizing raise.
    static RFontFace* Acquire(const RFontDescription& description, double height, double width);
    // Drops one reference; the last one (or any for a private face) deletes the face.
    void Release();

    // Never null; the record lives as long as the face. Renders the glyph on first use. A
    // character the face lacks is drawn from the first system font that has it (looked up once
    // per character and process), else as the face's missing-glyph box with its advance;
    // control and other invisible characters (format characters, variation selectors) stay
    // empty.
    RGlyph* GetGlyph(uint32_t code);

    // Sizes at 72 dpi, so points are pixels: a height and width of 0 or more are character
    // sizes (width 0: as the height), negative values pixel sizes. A size FreeType refuses is
    // retried at 90 % steps; none down to 1 raises "Unable to accept required font size.".
    void SetSize(double newHeight, double newWidth);
    void LoadFromFile(const RString& path);
    // Reads a face from bytes that must outlive it (LoadFromFile keeps them in fileData).
    void LoadFromMemory(const uint8_t* data, int64_t size);
    // Face, italic and bold of an open FreeType face; raises "Invalid font family name." for a
    // face without a family name.
    void ReadNames(FT_FaceRec_* face);
    // Marks the face italic and/or bold where it is not and the request asks for it, and sets
    // the matching transform.
    void SynthesiseStyles(bool wantItalic, bool wantBold);

    int32_t GetAscender() const { return ascender; }
    int32_t GetDescender() const { return descender; }
    int32_t GetLineHeight() const { return lineHeight; }
    double GetHeight() const { return height; }
    double GetWidth() const { return width; }
    int32_t GetRefCount() const { return refCount.load(std::memory_order_acquire); }
    bool IsCached() const { return cached; }
    FT_FaceRec_* GetFTFace() const { return ftFace; }
    // Pixels a glyph's box and advance may reach on either axis: kMaxGlyphEms ems of the face's
    // size plus kGlyphSizeSlack. A larger glyph is never rasterised: it draws nothing and its
    // advance is held at the limit.
    static constexpr int32_t kMaxGlyphEms = 8;
    static constexpr int32_t kGlyphSizeSlack = 16;
    int32_t GetGlyphSizeLimit() const;
    // Glyphs of codes 256 and above rendered so far.
    int32_t GetTableCount() const { return table.GetCount(); }

private:
    friend class RFont;
    void RenderGlyph(uint32_t code, RGlyph& glyph);
    // The missing-glyph box: the face's glyph 0, or a drawn outline where that has no pixels.
    void RenderMissingBox(RGlyph& glyph);

    std::atomic<int32_t> refCount{0};
    bool cached = false;
    // A face that stands in for others' missing characters looks for no stand-in itself.
    bool fallback = false;
    FT_FaceRec_* ftFace = nullptr;
    RCriticalSection lock;
    std::vector<uint8_t> fileData;
    double height = 0;
    double width = 0;
    RGlyph direct[256];
    RGlyphTable table;
    int32_t ascender = 0;
    int32_t descender = 0;
    int32_t lineHeight = 0;
};

struct RFontRequest
{
    RString name;
    bool bold = false;
    bool italic = false;
    // Take the first face of the name when none has the requested styles.
    bool styleFallback = false;
    double height = 0;
    double width = 0;
};

class RFont
{
public:
    RFont() = default;
    RFont(const RFont&) = delete;
    RFont& operator=(const RFont&) = delete;
    virtual ~RFont();

    // Counted start and stop of the font library. The last stop deletes the system font list
    // (a later use scans again) and every cached face.
    static void InitLibrary();
    static void DoneLibrary();

    // Selects the system font of the request. Nothing happens when the same request is in place. A
    // failed look-up raises and leaves the font, its face and its request as they were.
    void SetFace(const RFontRequest& request);
    // A private face read from the whole stream. A failure leaves the font without a face.
    void LoadFromStream(RStream& stream, bool bold, bool italic, double height, double width);
    // Releases the face; never raises.
    void Clear();

    RFontFace* GetFace() const { return face; }

    // The code as measured and drawn: a to z as A to Z when upperCase is set.
    uint32_t MapCode(uint32_t code) const { return upperCase && code >= 'a' && code <= 'z' ? code - 32 : code; }
    // Pixels: (advance + letterSpacing) / 64, truncated toward zero. 0 without a face.
    int32_t GetAdvance(uint32_t code) const;
    // Texts are UTF-16: a character beyond U+FFFF is a pair of code units. The pair measures and
    // draws as one character at its second unit (given the unit before it); the first unit of a
    // pair is an empty item. kNoCharacter for that first unit, else the character to draw.
    static constexpr uint32_t kNoCharacter = 0xFFFFFFFFu;
    static uint32_t CharacterAt(uint16_t previous, uint16_t unit)
    {
        if (unit >= 0xD800 && unit <= 0xDBFF)
            return kNoCharacter;
        if (unit >= 0xDC00 && unit <= 0xDFFF && previous >= 0xD800 && previous <= 0xDBFF)
            return 0x10000u + ((uint32_t(previous) - 0xD800u) << 10) + (uint32_t(unit) - 0xDC00u);
        return unit;
    }
    // The advance of the code unit after `previous` (see CharacterAt).
    int32_t GetUnitAdvance(uint16_t previous, uint16_t unit) const
    {
        const uint32_t character = CharacterAt(previous, unit);
        return character == kNoCharacter ? 0 : GetAdvance(character);
    }
    // The sum of every character's advance.
    int32_t GetTextWidth(const RString& text) const;
    // Characters of the first line that fit maxWidth: stops at a line feed or before the
    // character that would make the width exceed maxWidth; control characters other than tab
    // add nothing. Returns the count walked; outWidth (when given) their width. With a start, the
    // line begins at that index and the count is from there.
    int32_t GetLineWidth(const RString& text, int32_t maxWidth, int32_t* outWidth, int32_t start = 0) const;
    // As GetLineWidth, but a line that does not reach the end of the text ends after its last
    // blank or control character (when it has one), with the width before that character.
    int32_t GetWrappedLength(const RString& text, int32_t maxWidth, int32_t* outWidth, int32_t start = 0) const;

    // ---- The system font list (RSystemFonts.cpp)

    // Fills out with the list entry of the face name (without regard to case) and styles.
    // Raises "Font {0} was not found in the system." when no file has the name, and "Font {0}
    // was not found in the system with correct styles." when none has the styles and there is
    // no fallback (with fallback: the first entry of the name, the regular one when it exists).
    static void FindSystemFont(const RString& name, bool bold, bool italic, bool styleFallback,
                               RFontDescription& out);
    // Scans once; a failed scan is not repeated.
    static void EnsureSystemFonts();
    // Appends every usable font file to the list, reading known files from the font cache file
    // and opening only new ones. Never raises.
    static void ReScanSystemFonts();
    static const std::vector<std::unique_ptr<RFontDescription>>& GetSystemFonts();
    // Empties the list and clears the scanned flag.
    static void FreeSystemFontList();
    // Forgets the fonts chosen from the list to stand in for characters faces lack.
    static void FreeFallbackFonts();
    // How many font files the scans opened with FreeType (for tests of the cache).
    static int32_t GetOpenedFontFileCount();

    // 1/64 pixel added to every advance.
    int32_t letterSpacing = 0;
    // Pixels the glyphs move up.
    int32_t verticalShift = 0;
    // Pixels added to the line height when lines are stacked.
    int32_t verticalSpace = 0;
    bool upperCase = false;

    const RFontRequest& GetRequest() const { return selected; }

private:
    int32_t WalkLine(const RString& text, int32_t start, int32_t maxWidth, bool wrap, int32_t* outWidth) const;

    RFontFace* face = nullptr;
    RFontRequest selected;
};

// The process-wide FreeType library while the font library runs, else null.
struct FT_LibraryRec_* GetFreeTypeLibrary();
