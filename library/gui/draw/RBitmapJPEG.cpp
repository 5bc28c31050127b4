// JPEG decoding through libjpeg(-turbo) with a source manager that pulls from an RStream.
//
// Grey, RGB and YCbCr files are decoded straight to blue, green, red, alpha rows (or to RGB rows
// that are then converted); CMYK and YCCK files are decoded to CMYK and converted. The library
// reports fatal errors through error_exit, which must not return: it formats the message and
// jumps back to the decoder's set-up. Exceptions of the stream are caught in the callbacks, kept,
// and turned into a library error; the loader rethrows them after destroying the decompressor.

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <exception>

#include "core/RException.h"
#include "core/RFormatter.h"
#include "gui/draw/RBitmap.h"
#include "io/RMemoryStream.h"
#include "io/RStream.h"

namespace {

// Far beyond what a real JPEG packs into a byte (a flat image near 300 with Huffman coding).
constexpr double kMostPixelsPerByte = 4096.0;

constexpr int kInputBufferBytes = 4096;

struct JpegErrorManager
{
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    std::exception_ptr* streamError;
};

struct RJpegSource
{
    jpeg_source_mgr manager;
    RStream* stream;
    JOCTET* buffer;
    bool startOfFile;
};

void JpegErrorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    longjmp(errors->jump, 1);
}

// Warnings (a file that ends early, corrupt data the decoder works round) do not stop decoding;
// a plug-in inside a host has nowhere to print them.
void JpegOutputMessage(j_common_ptr) {}

void JpegInitSource(j_decompress_ptr info)
{
    reinterpret_cast<RJpegSource*>(info->src)->startOfFile = true;
}

boolean JpegFillInputBuffer(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<RJpegSource*>(info->src);
    int64_t got = 0;
    bool failed = false;
    try
    {
        got = source->stream->Read(source->buffer, kInputBufferBytes);
    }
    catch (...)
    {
        *reinterpret_cast<JpegErrorManager*>(info->err)->streamError = std::current_exception();
        failed = true;
    }
    if (failed)
        ERREXIT(info, JERR_FILE_READ);
    if (got <= 0)
    {
        if (source->startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = static_cast<size_t>(got);
    source->startOfFile = false;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<RJpegSource*>(info->src);
    while (count > static_cast<long>(source->manager.bytes_in_buffer))
    {
        count -= static_cast<long>(source->manager.bytes_in_buffer);
        JpegFillInputBuffer(info);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= static_cast<size_t>(count);
}

boolean JpegResyncToRestart(j_decompress_ptr info, int desired)
{
    return jpeg_resync_to_restart(info, desired);
}

void JpegTermSource(j_decompress_ptr) {}

void InstallSource(jpeg_decompress_struct& info, RStream& stream)
{
    if (!info.src)
        info.src = static_cast<jpeg_source_mgr*>(
            (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(RJpegSource)));
    auto* source = reinterpret_cast<RJpegSource*>(info.src);
    source->manager.init_source = JpegInitSource;
    source->manager.fill_input_buffer = JpegFillInputBuffer;
    source->manager.skip_input_data = JpegSkipInputData;
    source->manager.resync_to_restart = JpegResyncToRestart;
    source->manager.term_source = JpegTermSource;
    source->manager.next_input_byte = nullptr;
    source->manager.bytes_in_buffer = 0;
    source->stream = &stream;
    source->buffer = static_cast<JOCTET*>(
        (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, kInputBufferBytes));
    source->startOfFile = true;
}

// Decodes into the bitmap; false after a library error (the message is in the error manager).
// Arms the jump: only trivial locals here.
bool DecodeJpeg(jpeg_decompress_struct& info, JpegErrorManager& errors, RStream& stream, RBitmap& bitmap)
{
    if (setjmp(errors.jump))
        return false;
    InstallSource(info, stream);
    jpeg_read_header(&info, TRUE);
    // Coded blocks take at least a few bits each, so an image far larger than the data left can
    // only decode to filler: refused before the decoder and the bitmap allocate for it (images
    // up to a megapixel always pass).
    const int64_t remaining = GetRemainingSize(stream);
    const double pixels = static_cast<double>(info.image_width) * info.image_height;
    if (remaining >= 0 &&
        pixels > std::max(kMostPixelsPerByte * static_cast<double>(remaining + info.src->bytes_in_buffer), 1048576.0))
        ERREXIT(&info, JERR_INPUT_EOF);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
#ifdef JCS_ALPHA_EXTENSIONS
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
#else
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
#endif
    jpeg_start_decompress(&info);
    if (static_cast<int64_t>(info.output_width) * info.output_height > RBitmap::kMaxPixelCount)
        ERREXIT1(&info, JERR_IMAGE_TOO_BIG, 0);
    bitmap.Create(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height));
    const int32_t width = bitmap.GetWidth();
    const bool direct = info.out_color_space != JCS_CMYK && info.out_color_space != JCS_RGB;
    JSAMPARRAY buffer = nullptr;
    if (!direct)
        buffer = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                           info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    // Adobe's CMYK files store the inks inverted.
    const bool invertedInks = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height)
    {
        const int32_t y = static_cast<int32_t>(info.output_scanline);
        RColor* out = bitmap.GetRow(y);
        if (direct)
        {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out);
            jpeg_read_scanlines(&info, &row, 1);
            continue;
        }
        jpeg_read_scanlines(&info, buffer, 1);
        const JSAMPLE* in = buffer[0];
        if (info.out_color_space == JCS_RGB)
            for (int32_t x = 0; x < width; ++x, in += 3)
                out[x] = RColor::FromRGB(in[0], in[1], in[2]);
        else
            for (int32_t x = 0; x < width; ++x, in += 4)
            {
                int32_t c = in[0], m = in[1], yellow = in[2], k = in[3];
                if (!invertedInks)
                {
                    c = 255 - c;
                    m = 255 - m;
                    yellow = 255 - yellow;
                    k = 255 - k;
                }
                out[x] = RColor::FromRGB(static_cast<uint8_t>(c * k / 255), static_cast<uint8_t>(m * k / 255),
                                         static_cast<uint8_t>(yellow * k / 255));
            }
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

void RBitmap::LoadJPEG(RStream& stream)
{
    jpeg_decompress_struct info{};
    JpegErrorManager errors{};
    std::exception_ptr streamError;
    errors.streamError = &streamError;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.output_message = JpegOutputMessage;
    jpeg_create_decompress(&info);
    RMemoryStream staged;
    bool decoded = false;
    try
    {
        decoded = DecodeJpeg(info, errors, SizedStream(stream, staged), *this);
    }
    catch (...)
    {
        jpeg_destroy_decompress(&info);
        throw;
    }
    jpeg_destroy_decompress(&info);
    if (streamError)
        std::rethrow_exception(streamError);
    if (!decoded)
    {
        RFormatter formatter(RString("Error loading JPEG file - {0}"));
        formatter.AddString(RString(errors.message));
        throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
    }
}
