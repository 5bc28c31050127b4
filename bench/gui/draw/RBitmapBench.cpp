// Bitmap resampling, colour adjustment and image decoding. The PNG reader is compared with
// libpng's simplified read API, which reads the same file without our stream layer.

#include <benchmark/benchmark.h>

#include <cstdio>  // jpeglib.h needs FILE first
#include <jpeglib.h>
#include <png.h>

#include <random>
#include <string>
#include <vector>

#include "gui/draw/RBitmap.h"
#include "gui/draw/RImageAdjustSettings.h"
#include "gui/draw/RImageContainer.h"
#include "io/RMemoryStream.h"
#include "io/RZLIBStream.h"

namespace {

// A photo-like image: smooth gradients with some noise, partly transparent.
RBitmap MakeImage(int32_t size)
{
    RBitmap bitmap(size, size);
    // A fixed seed makes equal sizes give equal images, so separate benchmarks work on the same
    // pixels. The left half gets alpha 255; on the right, alpha follows the row number modulo 256.
    std::mt19937 random(7);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            bitmap.PixelAt(x, y) = RColor::FromRGB(static_cast<uint8_t>((x + random() % 8) & 255),
                                                   static_cast<uint8_t>((y * 3 + x) & 255), static_cast<uint8_t>((x ^ y) & 255),
                                                   static_cast<uint8_t>(x < size / 2 ? 255 : (y & 255)));
    return bitmap;
}

// Packs a block into a zlib stream in memory and returns the bytes as a string, which may hold
// zero bytes, so its length matters and not a terminator.
std::string Deflate(const void* data, int64_t size)
{
    RMemoryStream packed;
    RZLIBStream deflater;
    deflater.Initialize(&packed, true, 100);
    deflater.Write(data, size);
    // The tail of the stream is written only when deflating is finished, so this must come before
    // the packed bytes are read below.
    deflater.FinishDeflate();
    deflater.Terminate();
    return std::string(reinterpret_cast<const char*>(packed.GetData()), static_cast<size_t>(packed.GetSize()));
}

// Builds the 36 bytes in front of the payload: a 4-byte tag, six 32-bit fields in the machine's
// own byte order and eight 0xFF bytes. The arguments first and alpha are the byte lengths of the
// two blocks that follow; alpha is 0 when there is no second block.
std::string ContainerHeader(int32_t size, int32_t type, int32_t first, int32_t alpha)
{
    std::string out("RIMG", 4);
    const int32_t fields[6] = {size, size, 0, type, first, alpha};
    out.append(reinterpret_cast<const char*>(fields), sizeof fields);
    return out + std::string(8, '\xFF');
}

// Encodes the colour channels at quality 90 and drops alpha, which the caller has to store
// separately.
std::string EncodeJPEG(const RBitmap& bitmap)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer with size 0 tells jpeg_mem_dest to allocate the output itself. That memory
    // then belongs to this function, and jpeg_destroy_compress does not release it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(bitmap.GetWidth());
    info.image_height = static_cast<JDIMENSION>(bitmap.GetHeight());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality call then
    // changes the tables the defaults installed.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(bitmap.GetWidth()) * 3);
    // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own.
    while (info.next_scanline < info.image_height)
    {
        const RColor* in = bitmap.GetRow(static_cast<int32_t>(info.next_scanline));
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
        {
            // JCS_RGB wants three bytes per pixel with red first, so the channels are picked out
            // of RColor one by one. Pixel 2 lands in bytes 6 to 8.
            row[x * 3] = in[x].red;
            row[x * 3 + 1] = in[x].green;
            row[x * 3 + 2] = in[x].blue;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The size is final only after jpeg_finish_compress, and the copy has to be made before the
    // buffer is freed.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    free(buffer);
    return out;
}

void StretchCopy1024To1536(benchmark::State& state)
{
    const RBitmap source = MakeImage(1024);
    RBitmap target(1536, 1536);
    const RRectF whole{0, 0, 1023, 1023};
    const RColor opaque = RColor::FromRGB(0, 0, 0, 255);
    for (auto _ : state)
    {
        // The corners are inclusive, so 1535 covers 1536 pixels. Building the rectangle anew each
        // pass keeps any change made by the call from reaching the next one.
        RRect rect{0, 0, 1535, 1535};
        target.StretchCopy(rect, source, whole, &opaque, static_cast<int32_t>(state.range(0)));
        benchmark::DoNotOptimize(target.GetPixels());
    }
    // Throughput is counted in target pixels, 2,359,296 per pass.
    state.SetItemsProcessed(state.iterations() * 1536 * 1536);
}
BENCHMARK(StretchCopy1024To1536)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void CreateHalfSize2048(benchmark::State& state)
{
    const RBitmap source = MakeImage(2048);
    RBitmap half;
    for (auto _ : state)
    {
        half.CreateHalfSize(source);
        benchmark::DoNotOptimize(half.GetPixels());
    }
    // The count here is in source pixels, 4,194,304 per pass, not in pixels of the smaller result.
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
BENCHMARK(CreateHalfSize2048)->Unit(benchmark::kMillisecond);

void AdjustColors512EveryStage(benchmark::State& state)
{
    const RBitmap source = MakeImage(512);
    RImageAdjustSettings settings;
    settings.enabled = true;
    settings.color = RColor::FromRGB(30, 90, 200, 180);
    settings.colorizeSaturation = true;
    settings.brightness = 0.1;
    settings.contrast = 1.3;
    settings.saturation = -0.2;
    settings.hue = 0.1;
    RBitmap bitmap;
    for (auto _ : state)
    {
        // The adjustment works in place, so without this reset each pass would adjust the previous
        // result again. The copy stays outside the measured time.
        state.PauseTiming();
        bitmap.Assign(source);
        state.ResumeTiming();
        bitmap.AdjustColors(settings);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(AdjustColors512EveryStage)->Unit(benchmark::kMillisecond);

void LoadImageContainer1024(benchmark::State& state)
{
    const RBitmap source = MakeImage(1024);
    std::string block;
    // Argument 0 builds a container with one deflated block of whole pixels. Argument 2 builds one
    // with a JPEG followed by a deflated alpha plane, because the JPEG carries no alpha.
    if (state.range(0) == 0)
    {
        const std::string pixels = Deflate(source.GetPixels(), 1024LL * 1024 * 4);
        // The header needs the packed length, so the payload is built before it.
        block = ContainerHeader(1024, 0, static_cast<int32_t>(pixels.size()), 0) + pixels;
    }
    else
    {
        const std::string jpeg = EncodeJPEG(source);
        std::vector<uint8_t> alpha(1024 * 1024);
        for (size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = source.GetPixels()[i].alpha;
        const std::string plane = Deflate(alpha.data(), static_cast<int64_t>(alpha.size()));
        block = ContainerHeader(1024, 2, static_cast<int32_t>(jpeg.size()), static_cast<int32_t>(plane.size())) +
                jpeg + plane;
    }
    RBitmap bitmap;
    for (auto _ : state)
    {
        // A new stream per pass starts reading at the beginning of the block again; its small
        // setup cost is part of the time.
        RMemoryStream stream;
        stream.AttachData(block.data(), static_cast<int64_t>(block.size()));
        LoadImageContainer(bitmap, stream);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(LoadImageContainer1024)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// Encodes the test image once per benchmark call, ahead of the timed loop. The image is
// reproducible, so both PNG readers decode the same content.
std::string MakePNG()
{
    const RBitmap source = MakeImage(1024);
    RMemoryStream out;
    source.SavePNG(out);
    return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(out.GetSize()));
}

void LoadPNG1024RGBA(benchmark::State& state)
{
    const std::string file = MakePNG();
    RBitmap bitmap;
    for (auto _ : state)
    {
        RMemoryStream stream;
        stream.AttachData(file.data(), static_cast<int64_t>(file.size()));
        bitmap.LoadPNG(stream);
        benchmark::DoNotOptimize(bitmap.GetPixels());
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(LoadPNG1024RGBA)->Unit(benchmark::kMillisecond);

void LoadPNG1024RGBALibpngSimplified(benchmark::State& state)
{
    const std::string file = MakePNG();
    // Four bytes for each of 1024 x 1024 pixels, allocated once so that the loop does not time the
    // allocation.
    std::vector<uint8_t> pixels(1024 * 1024 * 4);
    for (auto _ : state)
    {
        png_image image{};
        // libpng checks the version before it does anything else, and the other members must start
        // at zero, hence the empty braces above.
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // The begin call fills in the file's own format. Overwriting it between the two calls is
        // what asks libpng to convert to BGRA.
        image.format = PNG_FORMAT_BGRA;
        // The null background means no compositing colour, row stride 0 means tightly packed rows,
        // and the null colour map fits a format without a palette. Finishing the read also
        // releases what the begin call allocated.
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(LoadPNG1024RGBALibpngSimplified)->Unit(benchmark::kMillisecond);

}  // namespace
