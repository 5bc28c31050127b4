#include "gui/draw/RFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "core/RExceptionGuard.h"
#include "core/RStringCompare.h"
#include "core/RTextCodec.h"
#include "io/RStream.h"

namespace {

// The library handle and its start count; start and stop come from module start-up and
// shutdown, which the module registry serialises, but tests start it too, so it is locked.
std::mutex libraryMutex;
int32_t libraryStarts = 0;
FT_Library library = nullptr;

// The face cache.
RCriticalSection& CacheLock()
{
    static RCriticalSection lock;
    return lock;
}
std::vector<RFontFace*>& FaceCache()
{
    static std::vector<RFontFace*> faces;
    return faces;
}

bool EqualNoCase(const RString& a, const RString& b)
{
    return CompareFolded(RTextRef(a), RTextRef(b)) == 0;
}

RString Utf8Text(const char* text)
{
    return DecodeUTF8Text(reinterpret_cast<const uint8_t*>(text), static_cast<int64_t>(std::strlen(text)));
}

bool IsPlainStyle(const char* style)
{
    RString name = Utf8Text(style);
    for (const char* plain : {"regular", "italic", "bold"})
        if (EqualNoCase(name, RString(plain)))
            return true;
    return false;
}

RString FileMessage(const char* start, const RString& path)
{
    RString message(start);
    message += RTextRef(path);
    message += RTextRef("\".");
    return message;
}

// Characters that show nothing: controls, format characters (joiners, marks of direction, the
// byte order mark), variation selectors and tags. None of them is ever a missing-glyph box.
bool IsInvisibleCharacter(uint32_t code)
{
    return code < 32 || (code >= 0x7F && code <= 0x9F) || code == 0xAD || code == 0x34F ||
           (code >= 0x115F && code <= 0x1160) || (code >= 0x17B4 && code <= 0x17B5) ||
           (code >= 0x180B && code <= 0x180F) || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0x3164 ||
           (code >= 0xFE00 && code <= 0xFE0F) || code == 0xFEFF || code == 0xFFA0 ||
           (code >= 0xFFF0 && code <= 0xFFF8) || (code >= 0x1BCA0 && code <= 0x1BCA3) ||
           (code >= 0x1D173 && code <= 0x1D17A) || (code >= 0xE0000 && code <= 0xE0FFF);
}

// The system fonts that stand in for characters a face lacks. Each character is looked up once
// per process (the answer is kept, also when no font has it); each font file is opened once to
// read its character map, and a stand-in face is loaded once per file and size.
struct RFallbackFonts {
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;  // first and last code of each run

    std::mutex lock;
    bool listed = false;
    std::vector<RString> paths;  // regular faces first, in the system font list's order
    // Each file's characters, read on first need (the file is closed again: a host keeps no
    // descriptor open for them).
    std::vector<Ranges> coverage;
    std::vector<bool> read;
    std::unordered_map<uint32_t, int32_t> fileOfCode;  // index into paths, -1: none has it
    std::vector<std::unique_ptr<RFontFace>> faces;

    void Clear()
    {
        paths.clear();
        coverage.clear();
        read.clear();
        fileOfCode.clear();
        faces.clear();
        listed = false;
    }
};

RFallbackFonts::Ranges ReadCoverage(const RString& path)
{
    RFallbackFonts::Ranges ranges;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.ToUTF8String().c_str(), 0, &face) != 0)
        return ranges;
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        if (!ranges.empty() && ranges.back().second + 1 == code)
            ranges.back().second = uint32_t(code);
        else
            ranges.emplace_back(uint32_t(code), uint32_t(code));
    }
    FT_Done_Face(face);
    return ranges;
}

bool Covers(const RFallbackFonts::Ranges& ranges, uint32_t code)
{
    auto at = std::upper_bound(ranges.begin(), ranges.end(), code,
                               [](uint32_t c, const std::pair<uint32_t, uint32_t>& r) { return c < r.first; });
    return at != ranges.begin() && code <= std::prev(at)->second;
}

RFallbackFonts& Fallbacks()
{
    static RFallbackFonts fallbacks;
    return fallbacks;
}

int32_t FindFallbackFile(RFallbackFonts& f, uint32_t code)
{
    if (!f.listed) {
        f.listed = true;
        RFont::EnsureSystemFonts();
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& description : RFont::GetSystemFonts())
                if ((description->italic || description->bold) == (pass == 1))
                    f.paths.push_back(description->Path);
        f.coverage.assign(f.paths.size(), {});
        f.read.assign(f.paths.size(), false);
    }
    if (auto found = f.fileOfCode.find(code); found != f.fileOfCode.end())
        return found->second;
    int32_t file = -1;
    for (size_t i = 0; i < f.paths.size() && file < 0; ++i) {
        if (!f.read[i]) {
            f.read[i] = true;
            f.coverage[i] = ReadCoverage(f.paths[i]);
        }
        if (Covers(f.coverage[i], code))
            file = int32_t(i);
    }
    f.fileOfCode.emplace(code, file);
    return file;
}

// Copies a rendered glyph slot into a record: coverage, advances and placement. Glyphs larger
// than `limit` pixels were not rasterised and keep a bounded advance.
void StoreSlot(const FT_GlyphSlot slot, bool oversized, int32_t limit, RGlyph& glyph)
{
    // Bitmap fonts render one bit (or two, four) per pixel: such glyphs are converted to a byte
    // per pixel, their levels stretched to 0 .. 255, before they are copied row by row.
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const FT_Bitmap* bitmap = &slot->bitmap;
    int32_t levels = 256;
    if (oversized || !bitmap->buffer || bitmap->width == 0 || bitmap->rows == 0)
        bitmap = nullptr;
    else if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY) {
        bitmap = FT_Bitmap_Convert(library, &slot->bitmap, &converted, 1) == 0 ? &converted : nullptr;
        levels = bitmap ? std::max(static_cast<int32_t>(bitmap->num_grays), 2) : 256;
    }
    if (bitmap && bitmap->width != 0 && bitmap->rows != 0 && bitmap->buffer) {
        auto mask = std::make_unique<RAlphaMask>();
        mask->SetBytes(static_cast<int32_t>(bitmap->width), static_cast<int32_t>(bitmap->rows));
        for (uint32_t row = 0; row < bitmap->rows; ++row) {
            uint8_t* out = mask->GetBytes() + static_cast<size_t>(row) * bitmap->width;
            std::memcpy(out, bitmap->buffer + static_cast<ptrdiff_t>(row) * bitmap->pitch, bitmap->width);
            if (levels != 256)
                for (uint32_t x = 0; x < bitmap->width; ++x)
                    out[x] = static_cast<uint8_t>(std::min(out[x] * 255 / (levels - 1), 255));
        }
        glyph.mask = std::move(mask);
    } else {
        glyph.mask.reset();
    }
    FT_Bitmap_Done(library, &converted);
    glyph.advanceX = static_cast<int32_t>(std::clamp<FT_Pos>(slot->advance.x, -limit * 64, limit * 64));
    glyph.advanceY = static_cast<int32_t>(std::clamp<FT_Pos>(slot->advance.y / 64, -limit, limit));
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
}

// Renders glyph `index` of the face into the record; false when FreeType fails (the record is
// then left as it was).
bool RenderIndex(FT_Face face, uint32_t index, int32_t limit, RGlyph& glyph)
{
    if (FT_Load_Glyph(face, index, FT_LOAD_FORCE_AUTOHINT) != 0)
        return false;
    const FT_GlyphSlot slot = face->glyph;
    // The glyph's box is checked before it is rasterised: a few hundred bytes of font can outline
    // a glyph thousands of ems wide, and rendering it at that size costs gigabytes and seconds
    // for one caption. Such a glyph keeps a bounded advance and draws nothing.
    bool oversized = false;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        oversized = (box.xMax - box.xMin) / 64 > limit || (box.yMax - box.yMin) / 64 > limit;
    }
    if (!oversized && slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    oversized = oversized || slot->bitmap.width > unsigned(limit) || slot->bitmap.rows > unsigned(limit);
    StoreSlot(slot, oversized, limit, glyph);
    return true;
}

}  // namespace

void RFont::FreeFallbackFonts()
{
    RFallbackFonts& f = Fallbacks();
    std::lock_guard<std::mutex> guard(f.lock);
    f.Clear();
}

FT_Library GetFreeTypeLibrary()
{
    return library;
}

void RFont::InitLibrary()
{
    std::lock_guard<std::mutex> guard(libraryMutex);
    if (libraryStarts++ == 0 && FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        libraryStarts = 0;
        throw RException("Unable to start the font library.");
    }
}

void RFont::DoneLibrary()
{
    std::lock_guard<std::mutex> guard(libraryMutex);
    if (libraryStarts <= 0 || --libraryStarts != 0)
        return;
    FreeSystemFontList();
    {
        RLockGuard cacheGuard(CacheLock());
        for (RFontFace* face : FaceCache())
            delete face;
        FaceCache().clear();
    }
    FT_Done_FreeType(library);
    library = nullptr;
}

// ---- RGlyphTable

RGlyphTable::~RGlyphTable()
{
    if (!buckets)
        return;
    for (int32_t b = 0; b < 32; ++b)
        for (int32_t i = 0; i < buckets[b].GetCount(); ++i)
            delete buckets[b].Data()[i].glyph;
}

int32_t RGlyphTable::LowerBound(const Bucket& bucket, uint32_t code)
{
    int32_t low = 0, high = bucket.GetCount();
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        if (bucket.Data()[mid].code < code)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

RGlyph* RGlyphTable::Find(uint32_t code) const
{
    if (!buckets)
        return nullptr;
    const Bucket& bucket = buckets[code & 31];
    const int32_t at = LowerBound(bucket, code);
    return at < bucket.GetCount() && bucket.Data()[at].code == code ? bucket.Data()[at].glyph : nullptr;
}

void RGlyphTable::Insert(uint32_t code, RGlyph* glyph)
{
    std::unique_ptr<RGlyph> owned(glyph);
    if (!buckets)
        buckets = std::make_unique<Bucket[]>(32);
    Bucket& bucket = buckets[code & 31];
    const int32_t at = LowerBound(bucket, code);
    bucket.Add(Entry{code, nullptr});
    Entry* entries = bucket.Data();
    std::memmove(entries + at + 1, entries + at, sizeof(Entry) * (bucket.GetCount() - 1 - at));
    entries[at] = Entry{code, owned.release()};
    ++count;
}

// ---- RFontFace

RFontFace::RFontFace() = default;

RFontFace::~RFontFace()
{
    if (ftFace)
        FT_Done_Face(ftFace);
}

void RFontFace::ReadNames(FT_Face face)
{
    if (!face->family_name || !*face->family_name)
        throw RException("Invalid font family name.");
    RString name = Utf8Text(face->family_name);
    if (face->style_name && *face->style_name && !IsPlainStyle(face->style_name)) {
        name += u' ';
        name += RTextRef(Utf8Text(face->style_name));
    }
    Face = name;
    italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

void RFontFace::LoadFromMemory(const uint8_t* data, int64_t size)
{
    if (!library)
        throw RException("The font library is not started.");
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face);
    if (error != 0)
        throw RException(RString(), RString(error == FT_Err_Unknown_File_Format
                                                ? "Invalid file contents. Unknown font file format."
                                                : "Invalid file contents. Invalid font file format."),
                         256);
    if (ftFace)
        FT_Done_Face(ftFace);
    ftFace = face;
    ReadNames(ftFace);
    ascender = 0;
    lineHeight = 0;
}

void RFontFace::LoadFromFile(const RString& path)
{
    try {
        std::ifstream file(path.ToUTF8String(), std::ios::binary);
        if (!file)
            throw RException(FileMessage("Could not open file \"", path));
        fileData.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad())
            throw RException(FileMessage("Could not read file \"", path));
        LoadFromMemory(fileData.data(), static_cast<int64_t>(fileData.size()));
        Path = path;
    } catch (...) {
        std::vector<uint8_t>().swap(fileData);
        throw;
    }
}

void RFontFace::SetSize(double newHeight, double newWidth)
{
    for (;;) {
        FT_Error error;
        if (newWidth >= 0 && newHeight >= 0)
            error = FT_Set_Char_Size(ftFace, static_cast<FT_F26Dot6>(newWidth * 64),
                                     static_cast<FT_F26Dot6>(newHeight * 64), 0, 0);
        else
            error = FT_Set_Pixel_Sizes(ftFace, static_cast<FT_UInt>(-newWidth), static_cast<FT_UInt>(-newHeight));
        if (error == 0 && ftFace->size->metrics.height > 0)
            break;
        newHeight *= 0.9f;
        if (newHeight <= 1)
            throw RException("Unable to accept required font size.");
    }
    const FT_Size_Metrics& metrics = ftFace->size->metrics;
    ascender = static_cast<int32_t>(metrics.ascender / 64);
    descender = -static_cast<int32_t>(metrics.descender / 64);
    lineHeight = std::max(static_cast<int32_t>(metrics.height / 64), ascender + descender);
    height = newHeight;
    width = newWidth;
}

void RFontFace::SynthesiseStyles(bool wantItalic, bool wantBold)
{
    FT_Matrix matrix{0x10000, 0, 0, 0x10000};
    bool transform = false;
    if (wantItalic && !italic) {
        italic = true;
        matrix.xy = 0x4000;
        transform = true;
    }
    if (wantBold && !bold) {
        bold = true;
        matrix.xx = 0x14000;
        transform = true;
    }
    if (transform)
        FT_Set_Transform(ftFace, &matrix, nullptr);
}

RFontFace* RFontFace::Acquire(const RFontDescription& description, double height, double width)
{
    RLockGuard guard(CacheLock());
    for (RFontFace* face : FaceCache()) {
        if (EqualNoCase(face->Face, description.Face) && face->italic == description.italic &&
            face->bold == description.bold && std::fabs(face->height - height) < 1e-4 &&
            std::fabs(face->width - width) < 1e-4) {
            face->refCount.fetch_add(1, std::memory_order_acq_rel);
            return face;
        }
    }
    auto face = std::make_unique<RFontFace>();
    face->LoadFromFile(description.Path);
    face->SynthesiseStyles(description.italic, description.bold);
    face->SetSize(height, width);
    face->refCount.fetch_add(1, std::memory_order_acq_rel);
    face->cached = true;
    FaceCache().push_back(face.get());
    return face.release();
}

void RFontFace::Release()
{
    if (!cached) {
        delete this;
        return;
    }
    RLockGuard guard(CacheLock());
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    auto& faces = FaceCache();
    faces.erase(std::remove(faces.begin(), faces.end(), this), faces.end());
    delete this;
}

void RFontFace::RenderGlyph(uint32_t code, RGlyph& glyph)
{
    glyph.valid = true;
    // Format characters, variation selectors and the like show nothing even where a face draws
    // a placeholder for them (their work is done by shaping, which this text does not do).
    if (code >= 0x7F && IsInvisibleCharacter(code))
        return;
    glyph.glyphIndex = FT_Get_Char_Index(ftFace, code);
    if (glyph.glyphIndex != 0) {
        RenderIndex(ftFace, glyph.glyphIndex, GetGlyphSizeLimit(), glyph);
        return;
    }
    if (IsInvisibleCharacter(code) || fallback)
        return;
    {
        RFallbackFonts& f = Fallbacks();
        std::lock_guard<std::mutex> guard(f.lock);
        const int32_t file = FindFallbackFile(f, code);
        if (file >= 0) {
            RFontFace* standIn = nullptr;
            for (const auto& face : f.faces)
                if (face->Path == f.paths[size_t(file)] && face->height == height && face->width == width)
                    standIn = face.get();
            if (!standIn) {
                auto face = std::make_unique<RFontFace>();
                face->fallback = true;
                const bool loaded = RunGuarded("RFontFace::RenderGlyph", [&] {
                    face->LoadFromFile(f.paths[size_t(file)]);
                    face->SetSize(height, width);
                });
                if (loaded) {
                    standIn = face.get();
                    f.faces.push_back(std::move(face));
                }
            }
            if (standIn) {
                RLockGuard standInGuard(standIn->lock);
                const uint32_t index = FT_Get_Char_Index(standIn->ftFace, code);
                if (index != 0 && RenderIndex(standIn->ftFace, index, standIn->GetGlyphSizeLimit(), glyph))
                    return;
            }
        }
    }
    RenderMissingBox(glyph);
}

void RFontFace::RenderMissingBox(RGlyph& glyph)
{
    if (RenderIndex(ftFace, 0, GetGlyphSizeLimit(), glyph) && glyph.mask && glyph.advanceX > 0)
        return;
    // The face's glyph 0 draws nothing: an outline box of half an em by the capital height.
    const FT_Size_Metrics& metrics = ftFace->size->metrics;
    const int32_t em = std::max<int32_t>(metrics.y_ppem, 4);
    const int32_t w = std::max(em / 2, 3), h = std::max(ascender * 7 / 10, 4), margin = std::max(em / 10, 1);
    auto mask = std::make_unique<RAlphaMask>();
    mask->SetBytes(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            mask->GetBytes()[size_t(y) * size_t(w) + size_t(x)] =
                x == 0 || y == 0 || x == w - 1 || y == h - 1 ? 255 : 0;
    glyph.mask = std::move(mask);
    glyph.left = margin;
    glyph.top = h;
    glyph.advanceX = (w + 2 * margin) * 64;
    glyph.advanceY = 0;
}

int32_t RFontFace::GetGlyphSizeLimit() const
{
    const FT_Size_Metrics& metrics = ftFace->size->metrics;
    return kMaxGlyphEms * std::max<int32_t>(metrics.x_ppem, metrics.y_ppem) + kGlyphSizeSlack;
}

RGlyph* RFontFace::GetGlyph(uint32_t code)
{
    RLockGuard guard(lock);
    if (code < 256) {
        RGlyph& glyph = direct[code];
        if (!glyph.valid)
            RenderGlyph(code, glyph);
        return &glyph;
    }
    if (RGlyph* found = table.Find(code))
        return found;
    auto glyph = std::make_unique<RGlyph>();
    RenderGlyph(code, *glyph);
    RGlyph* result = glyph.get();
    table.Insert(code, glyph.release());
    return result;
}

// ---- RFont

RFont::~RFont()
{
    Clear();
}

void RFont::Clear()
{
    RFontFace* old = face;
    face = nullptr;
    if (old)
        RunGuarded("RFont::Clear", [old] { old->Release(); });
}

void RFont::SetFace(const RFontRequest& request)
{
    if (face && selected.bold == request.bold && selected.italic == request.italic &&
        std::fabs(selected.height - request.height) < 1e-10 && std::fabs(selected.width - request.width) < 1e-10 &&
        EqualNoCase(selected.name, request.name) && selected.styleFallback == request.styleFallback)
        return;
    RFontDescription description;
    FindSystemFont(request.name, request.bold, request.italic, request.styleFallback, description);
    description.italic = request.italic;
    description.bold = request.bold;
    RFontFace* acquired = RFontFace::Acquire(description, request.height, request.width);
    // The request counts as done only once its face is in place: after a failure the same
    // request tries again instead of silently keeping the old face.
    Clear();
    face = acquired;
    selected = request;
}

void RFont::LoadFromStream(RStream& stream, bool bold, bool italic, double height, double width)
{
    Clear();
    auto privateFace = std::make_unique<RFontFace>();
    // A failure deletes the private face with its bytes; the font stays without a face.
    uint8_t chunk[65536];
    for (;;) {
        const int64_t got = stream.Read(chunk, sizeof chunk);
        if (got <= 0)
            break;
        privateFace->fileData.insert(privateFace->fileData.end(), chunk, chunk + got);
    }
    privateFace->LoadFromMemory(privateFace->fileData.data(), static_cast<int64_t>(privateFace->fileData.size()));
    privateFace->SynthesiseStyles(italic, bold);
    privateFace->SetSize(height, width);
    face = privateFace.release();
}

int32_t RFont::GetAdvance(uint32_t code) const
{
    if (!face)
        return 0;
    return (face->GetGlyph(MapCode(code))->advanceX + letterSpacing) / 64;
}

int32_t RFont::GetTextWidth(const RString& text) const
{
    int32_t total = 0;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        total += GetUnitAdvance(i > 0 ? text[i - 1] : 0, text[i]);
    return total;
}

// The walk of both line measures: stops at a line feed or before the character that would
// pass maxWidth; other control characters but tab add nothing. With wrap, a line that does not
// reach the end of the text ends after its last code up to 32, with the width before it.
int32_t RFont::WalkLine(const RString& text, int32_t start, int32_t maxWidth, bool wrap, int32_t* outWidth) const
{
    int32_t lineWidth = 0;
    int32_t breakAt = -1;
    int32_t breakWidth = 0;
    int32_t i = std::max(start, 0);
    for (; i < text.GetLength(); ++i) {
        const char16_t code = text[i];
        if (code <= 32) {
            breakAt = i + 1;
            breakWidth = lineWidth;
        }
        if (code == 10)
            break;
        if (code < 32 && code != 9)
            continue;
        const int32_t advance = GetUnitAdvance(i > 0 ? text[i - 1] : 0, code);
        if (lineWidth + advance > maxWidth)
            break;
        lineWidth += advance;
    }
    if (!wrap || i >= text.GetLength() || breakAt < 0) {
        if (outWidth)
            *outWidth = lineWidth;
        return i - std::max(start, 0);
    }
    if (outWidth)
        *outWidth = breakWidth;
    return breakAt - std::max(start, 0);
}

int32_t RFont::GetLineWidth(const RString& text, int32_t maxWidth, int32_t* outWidth, int32_t start) const
{
    return WalkLine(text, start, maxWidth, false, outWidth);
}

int32_t RFont::GetWrappedLength(const RString& text, int32_t maxWidth, int32_t* outWidth, int32_t start) const
{
    return WalkLine(text, start, maxWidth, true, outWidth);
}
