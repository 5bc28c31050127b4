// PNG files through libpng: 32-bit bitmaps are written as 8-bit RGBA, indexed ones as 8-bit
// palette images (with a transparency chunk only when some alpha is not 255). Reading gives RGB,
// RGBA and grey-with-alpha images as 32-bit bitmaps and palette and grey images as indexed
// system bitmaps (grey with a grey-ramp palette); 16-bit samples keep their high byte.
//
// libpng reports errors by a long jump back into the function that armed it. No C++ exception
// may cross libpng's C frames: the stream callbacks catch what the stream throws, keep it, and
// raise a libpng error instead; the loader frees libpng's state and then rethrows the stream's
// exception. The functions that arm the jump hold only trivial locals.

#include <png.h>

#include <csetjmp>
#include <exception>
#include <vector>

#include "core/RException.h"
#include "gui/draw/RBitmap.h"
#include "io/RMemoryStream.h"
#include "io/RStream.h"

namespace {

struct PngStream
{
    RStream* stream = nullptr;
    std::exception_ptr error;
};

void ReadCallback(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<PngStream*>(png_get_io_ptr(png));
    int64_t got = 0;
    bool failed = false;
    try
    {
        got = io->stream->Read(data, static_cast<int64_t>(length));
    }
    catch (...)
    {
        io->error = std::current_exception();
        failed = true;
    }
    if (failed || got < static_cast<int64_t>(length))
        png_error(png, "read error");
}

void WriteCallback(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<PngStream*>(png_get_io_ptr(png));
    bool failed = false;
    try
    {
        io->stream->Write(data, static_cast<int64_t>(length));
    }
    catch (...)
    {
        io->error = std::current_exception();
        failed = true;
    }
    if (failed)
        png_error(png, "write error");
}

void FlushCallback(png_structp png)
{
    auto* io = static_cast<PngStream*>(png_get_io_ptr(png));
    bool failed = false;
    try
    {
        io->stream->Flush();
    }
    catch (...)
    {
        io->error = std::current_exception();
        failed = true;
    }
    if (failed)
        png_error(png, "flush error");
}

// libpng's warnings go nowhere and its errors jump back without printing: the loader reports
// what matters as exceptions.
void IgnoreWarning(png_structp, png_const_charp) {}
[[noreturn]] void JumpOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

enum class PngResult
{
    ok,
    libraryError,
    paletteError
};

// The image rows, filled by the reader; lives in the caller's frame, outside the jump.
struct PngRows
{
    std::vector<png_bytep> rows;
};

PngResult ReadPngImage(png_structp png, png_infop info, RBitmap& bitmap, PngRows& target)
{
    if (setjmp(png_jmpbuf(png)))
        return PngResult::libraryError;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    // Every bitmap offset is an int32 of bytes.
    if (static_cast<uint64_t>(width) * height > static_cast<uint64_t>(RBitmap::kMaxPixelCount))
        png_error(png, "image too large");
    // The image data is deflated, which packs at most 1032 bytes into one: a header that claims
    // more rows than the rest of the file can hold is refused before the bitmap is allocated.
    const int32_t channels = colorType == PNG_COLOR_TYPE_RGB          ? 3
                             : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                             : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                      : 1;
    const double rawBytes = static_cast<double>(height) * ((static_cast<double>(width) * channels * depth + 7) / 8);
    const int64_t remaining = GetRemainingSize(*static_cast<PngStream*>(png_get_io_ptr(png))->stream);
    if (remaining >= 0 && rawBytes > 1032.0 * static_cast<double>(remaining) + 65536.0)
        png_error(png, "image data missing");

    if (depth == 16)
        png_set_strip_16(png);
    const bool indexedResult = colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY;
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE && depth < 8)
        png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (!indexedResult)
        png_set_bgr(png);  // B, G, R, A is the memory order of RColor
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = static_cast<size_t>(width) * (indexedResult ? 1 : 4);
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected row layout");

    uint8_t* base = nullptr;
    if (indexedResult)
    {
        RColor palette[256];
        for (RColor& entry : palette)
            entry = RColor::FromRGB(255, 255, 255, 255);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
        {
            png_colorp entries = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &entries, &count);
            if (count > 256)
                return PngResult::paletteError;
            for (int i = 0; i < count; ++i)
                palette[i] = RColor::FromRGB(entries[i].red, entries[i].green, entries[i].blue, 255);
            png_bytep alphas = nullptr;
            int alphaCount = 0;
            if (png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) && alphas)
                for (int i = 0; i < alphaCount && i < 256; ++i)
                    palette[i].alpha = alphas[i];
        }
        else
            for (int i = 0; i < 256; ++i)
                palette[i] = RColor::FromRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 255);
        bitmap.CreateIndexedSystemBitmap(static_cast<int32_t>(width), static_cast<int32_t>(height), palette);
        base = bitmap.GetIndices();
    }
    else
    {
        bitmap.Create(static_cast<int32_t>(width), static_cast<int32_t>(height));
        base = reinterpret_cast<uint8_t*>(bitmap.GetPixels());
    }
    target.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        target.rows[y] = base + static_cast<size_t>(y) * rowBytes;
    // With interlace handling on, this runs every pass over the same rows.
    png_read_image(png, target.rows.data());
    png_read_end(png, nullptr);
    return PngResult::ok;
}

bool WritePngImage(png_structp png, png_infop info, const RBitmap& bitmap, PngRows& source)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_level(png, 9);
    const bool indexed = bitmap.IsIndexed();
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed)
    {
        png_color colors[256];
        png_byte alphas[256];
        bool translucent = false;
        const RColor* palette = bitmap.GetPalette();
        for (int i = 0; i < 256; ++i)
        {
            colors[i] = png_color{palette[i].red, palette[i].green, palette[i].blue};
            alphas[i] = palette[i].alpha;
            translucent = translucent || alphas[i] != 255;
        }
        png_set_PLTE(png, info, colors, 256);
        if (translucent)
            png_set_tRNS(png, info, alphas, 256, nullptr);
    }
    else
        png_set_bgr(png);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, source.rows[static_cast<size_t>(y)]);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void RBitmap::SavePNG(RStream& stream) const
{
    if (width < 1 || height < 1 || !pixels)
        throw RException("Empty image cannot be saved to PNG.", kExceptionGeneral);
    PngRows rows;
    rows.rows.resize(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        rows.rows[static_cast<size_t>(y)] = indexed ? GetIndices() + static_cast<size_t>(y) * width
                                                    : reinterpret_cast<png_bytep>(GetRow(y));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
    if (!png)
        throw RException("Could not initialize libpng.", kExceptionGeneral);
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, nullptr);
        throw RException("Could not initialize libpng info structure.", kExceptionGeneral);
    }
    PngStream io{&stream, nullptr};
    png_set_write_fn(png, &io, WriteCallback, FlushCallback);
    const bool written = WritePngImage(png, info, *this, rows);
    png_destroy_write_struct(&png, &info);
    if (io.error)
        std::rethrow_exception(io.error);
    if (!written)
        throw RException("Error loading a PNG file.", kExceptionGeneral);
}

void RBitmap::LoadPNG(RStream& stream)
{
    Free();
    // Before libpng's structures exist: an inflater that fails here leaves nothing to free.
    RMemoryStream staged;
    RStream& source = SizedStream(stream, staged);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
    if (!png)
        throw RException("Could not initialize libpng.", kExceptionGeneral);
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw RException("Could not initialize libpng info structure.", kExceptionGeneral);
    }
    PngStream io{&source, nullptr};
    png_set_read_fn(png, &io, ReadCallback);
    PngRows rows;
    PngResult result;
    try
    {
        result = ReadPngImage(png, info, *this, rows);
    }
    catch (...)
    {
        // An allocation of the bitmap failed: no libpng frame is on the way.
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (io.error)
        std::rethrow_exception(io.error);
    if (result == PngResult::paletteError)
    {
        Free();
        throw RException("Error loading PNG palette.", kExceptionGeneral);
    }
    if (result == PngResult::libraryError)
        throw RException("Error loading a PNG file.", kExceptionGeneral);
}
