// The image readers against files made by outside writers (python's struct and zlib, Pillow):
// PNG of every colour type and depth, JPEG, TGA and the RIMG container, read by extension.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "core/RException.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RImageContainer.h"
#include "io/RFileTestSupport.h"
#include "io/RMemoryStream.h"
#include "io/RZLIBStream.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

using RFileTest::Text;
using RTest::ExpectRaises;

std::string Message(const RException& e)
{
    return e.GetMessageUTF8();
}

// Loads every file of the fixture folder by its name and compares it with what the writer's
// own decoder (or the model of the file) says it holds.
class RImageFilesTest : public testing::Test
{
protected:
    // The script runs once for the whole suite and every test reads its output. Without the Python
    // modules this returns early and sandbox stays null, so the requirement in SetUp has to stop a
    // test before its body dereferences the pointer.
    static void SetUpTestSuite()
    {
        if (!RTest::HasPythonModules({"numpy", "PIL"}))
            return;
        sandbox = std::make_unique<RTest::RTestSandbox>();
        const std::string script = RTest::ReadWholeFile(RTest::SourcePath("tests/gui/draw/image_fixtures.py"));
        const RTest::RToolResult run = RTest::RunPython(script, {sandbox->Root().string()});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
    }
    static void TearDownTestSuite() { sandbox.reset(); }
    void SetUp() override { R_REQUIRE_PYTHON("numpy", "PIL"); }

    static std::unique_ptr<RTest::RTestSandbox> sandbox;
};
std::unique_ptr<RTest::RTestSandbox> RImageFilesTest::sandbox;

// The expect file starts with width and height as two 32-bit integers, followed by four bytes per
// pixel in the bitmap's own memory order. The bitmap must therefore hold full pixels, not indices,
// when it gets here. The size assertions return before the loop, which keeps it from running past
// a bitmap smaller than expected.
void ExpectPixels(const RBitmap& bitmap, const std::string& expectFile, int tolerance, const std::string& name)
{
    const std::string expect = RTest::ReadWholeFile(expectFile);
    int32_t size[2];
    std::memcpy(size, expect.data(), 8);
    ASSERT_EQ(bitmap.GetWidth(), size[0]) << name;
    ASSERT_EQ(bitmap.GetHeight(), size[1]) << name;
    const auto* want = reinterpret_cast<const uint8_t*>(expect.data() + 8);
    const auto* got = reinterpret_cast<const uint8_t*>(bitmap.GetPixels());
    int reported = 0;
    // Stops after four differing bytes so that a wholly wrong image does not flood the log. The
    // index counts bytes row by row: in an image 13 pixels wide, i = 57 is pixel 14, channel 1,
    // which is column 1 of row 1.
    for (int64_t i = 0; i < static_cast<int64_t>(size[0]) * size[1] * 4 && reported < 4; ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
        {
            ++reported;
            ADD_FAILURE() << name << ": pixel " << i / 4 << " channel " << i % 4 << " is " << int(got[i])
                          << ", the writer's decoder says " << int(want[i]);
        }
}

TEST_F(RImageFilesTest, EveryFixtureLoadsToTheWritersPixels)
{
    std::ifstream manifest(sandbox->Path("manifest.txt"));
    std::string line;
    int files = 0;
    while (std::getline(manifest, line))
    {
        std::istringstream fields(line);
        std::string name, kind;
        int tolerance = 0;
        fields >> name >> kind >> tolerance;
        SCOPED_TRACE(name);
        RBitmap bitmap;
        try
        {
            bitmap.LoadImageFile(Text(sandbox->Path(name)));
        }
        catch (const RException& e)
        {
            ADD_FAILURE() << name << ": " << Message(e);
            // A file that fails to load is not counted, so the total checked at the end is that of
            // the files that loaded.
            continue;
        }
        // Asked before ConvertToRGBA below, while the bitmap still has the form the reader gave
        // it.
        EXPECT_EQ(bitmap.IsIndexed(), kind == "indexed");
        EXPECT_TRUE(bitmap.IsChanged());
        // The clip's right and bottom edges are inclusive: an image 13 pixels wide has 12 as its
        // right edge.
        EXPECT_EQ(bitmap.GetClip(), (RRect{0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1}));
        // The pixel comparison below sees colours only and would pass if palette and indices were
        // renumbered together, so two stored indices are checked here directly.
        if (name == "hand_map48.tga")
        {
            EXPECT_EQ(bitmap.GetIndices()[0], 2);
            EXPECT_EQ(bitmap.GetIndices()[2], 1);
        }
        bitmap.ConvertToRGBA();
        ExpectPixels(bitmap, sandbox->Path(name + ".expect").string(), tolerance, name);
        ++files;
    }
    // A missing or empty manifest would run the loop zero times and pass without testing anything;
    // this bound prevents that.
    EXPECT_GT(files, 50);
}

TEST_F(RImageFilesTest, BrokenFilesRaiseTheReadersErrors)
{
    const std::string png = RTest::ReadWholeFile(sandbox->Path("rgba8.png"));
    RMemoryStream cut;
    // The closing IEND chunk of a PNG takes 12 bytes, so dropping 30 also cuts 18 bytes off the
    // chunk before it.
    cut.AttachData(png.data(), static_cast<int64_t>(png.size() - 30));
    RBitmap bitmap;
    EXPECT_EQ(ExpectRaises([&] { bitmap.LoadPNG(cut); }), "Error loading a PNG file.");

    RMemoryStream empty;
    EXPECT_EQ(ExpectRaises([&] { bitmap.LoadJPEG(empty); }), "Error loading JPEG file - Empty input file");

    // A JPEG that ends inside its image data decodes to its full size without an exception.
    const std::string jpeg = RTest::ReadWholeFile(sandbox->Path("pillow_rgb.jpg"));
    RMemoryStream half;
    half.AttachData(jpeg.data(), static_cast<int64_t>(jpeg.size() - 40));
    try
    {
        bitmap.LoadJPEG(half);
    }
    catch (const RException& e)
    {
        FAIL() << Message(e);
    }
    EXPECT_EQ(bitmap.GetWidth(), 24);
    // JPEG has no alpha channel, so the 255 has to come from the reader, even at a position this
    // late in the image.
    EXPECT_EQ(bitmap.PixelAt(23, 15).alpha, 255);

    RMemoryStream shortHeader;
    // The length is passed explicitly because the data contains zero bytes. Three bytes are far
    // short of the 18 that a TGA header takes.
    shortHeader.AttachData("\0\0\2", 3);
    EXPECT_EQ(ExpectRaises([&] { bitmap.LoadTGA(shortHeader); }), "Invalid file contents. No TGA header present.");
    // Each pair is a palette length and the bits per palette entry in a header for a 1 x 1 image
    // with 8-bit indices. The length is stored low byte first, so 257 becomes the bytes 1 and 1;
    // it is one more than 8-bit indices can address. The other two pairs have an acceptable length
    // and fail on the entry size.
    for (auto [length, entry] : {std::pair{257, 24}, std::pair{16, 128}, std::pair{16, 16}})
    {
        const uint8_t header[18] = {0, 1, 1, 0, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                    static_cast<uint8_t>(entry), 0, 0, 0, 0, 1, 0, 1, 0, 8, 0};
        RMemoryStream stream;
        stream.AttachData(header, 18);
        EXPECT_EQ(ExpectRaises([&] { bitmap.LoadTGA(stream); }), "Invalid file contents. Invalid TGA header.");
    }
    // Width and height are both zero here. That is not an error: the load succeeds and leaves an
    // empty bitmap.
    const uint8_t empty32[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0};
    RMemoryStream emptyImage;
    emptyImage.AttachData(empty32, 18);
    bitmap.LoadTGA(emptyImage);
    EXPECT_TRUE(bitmap.IsEmpty());
    // The header promises 2 x 2 pixels of 32 bits, which is 16 bytes, but only two bytes follow
    // it.
    const uint8_t truncated32[20] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0, 1, 2};
    RMemoryStream truncated;
    truncated.AttachData(truncated32, 20);
    EXPECT_EQ(ExpectRaises([&] { bitmap.LoadTGA(truncated); }), "TGA image file is corrupt.");

    const RString missing = Text(sandbox->Path("missing.png"));
    EXPECT_EQ(ExpectRaises([&] { bitmap.LoadImageFile(missing); }),
              "Could not load image \"" + missing.ToUTF8String() + "\".");
}

// Cut and damaged copies of real files: every reader ends with its image or an RException,
// never a crash or an overrun (the sanitizer build watches the reads and writes).
TEST_F(RImageFilesTest, DamagedFilesEndInAnImageOrAnRException)
{
    // The seed is fixed and the generator's sequence is laid down by the C++ standard. Taking
    // remainders instead of using a library distribution keeps the damage the same with every
    // standard library, so a failure can be repeated.
    const uint32_t seed = 80;
    std::mt19937 random(seed);
    const char* const files[] = {"rgba8.png",         "palette2_i.png",    "greyalpha16_i.png", "grey4.png",
                                 "pillow_rgb.jpg",    "pillow_cmyk.jpg",   "pillow_grey.jpg",   "pillow_rle_map.tga",
                                 "pillow_rle_32.tga", "pillow_raw_24.tga", "hand_16.tga",       "type0.rimg",
                                 "type2.rimg"};
    int32_t raised = 0;
    for (const char* name : files)
    {
        const std::string original = RTest::ReadWholeFile(sandbox->Path(name));
        const std::string extension = std::string(name).substr(std::string(name).rfind('.') + 1);
        for (int variant = 0; variant < 60; ++variant)
        {
            std::string bytes = original;
            // Every third variant is cut to a random length, possibly zero and always shorter than
            // the original. The others get one to four byte changes; the XOR value lies between 1
            // and 255, so each change really alters its byte.
            if (variant % 3 == 0)
                bytes.resize(random() % bytes.size());
            else
                for (uint32_t flips = 1 + random() % 4; flips > 0; --flips)
                    bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
            RMemoryStream stream;
            stream.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
            RBitmap bitmap;
            try
            {
                // The readers are called directly because LoadImageFile replaces their errors with
                // its own. An exception of another type passes the catch below and fails the test.
                if (extension == "png")
                    bitmap.LoadPNG(stream);
                else if (extension == "jpg")
                    bitmap.LoadJPEG(stream);
                else if (extension == "rimg")
                    LoadImageContainer(bitmap, stream);
                else
                    bitmap.LoadTGA(stream);
            }
            catch (const RException&)
            {
                ++raised;
            }
        }
    }
    // Changed pixel data can still decode, so no exact number is expected of the 780 variants (13
    // files, 60 each). The lower bound shows that the damage does reach the error paths.
    EXPECT_GT(raised, 100) << "seed " << seed;
}

// Headers that claim hundreds of megabytes over a few bytes of data, made by image_fixtures.py:
// each reader refuses them with its own error before it allocates the image (the fuzz targets
// check the allocation itself), also when the file comes through an inflater that cannot tell
// its size.
TEST_F(RImageFilesTest, HeadersClaimingMoreThanTheFileHoldsAreRefused)
{
    const struct
    {
        const char* name;
        const char* message;
    } cases[] = {
        {"claims.png", "Error loading a PNG file."},
        {"claims_raw.tga", "TGA image file is corrupt."},
        {"claims_rle.tga", "TGA image file is corrupt."},
        {"claims_map.tga", "TGA image file is corrupt."},
        {"hand_depth12.tga", "Invalid file contents. Invalid TGA header."},
        {"claims.jpg", "Error loading JPEG file - Premature end of input file"},
        {"claims.rimg", "RIMG file is corrupt."},
        {"claims_parts.rimg", "RIMG file is corrupt."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string bytes = RTest::ReadWholeFile(sandbox->Path(c.name));
        const std::string name = c.name;
        const std::string packed = RTest::Deflated(bytes.data(), static_cast<int64_t>(bytes.size()));
        for (bool inflated : {false, true})
        {
            // The inflater reads from memory, so memory is declared first and is destroyed last.
            RMemoryStream memory;
            RZLIBStream inflater;
            if (inflated)
            {
                memory.AttachData(packed.data(), static_cast<int64_t>(packed.size()));
                inflater.Initialize(&memory, false, 100);
            }
            else
                memory.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
            // The two streams are different classes, and the conditional needs the cast to give
            // both branches the common base type.
            RStream& stream = inflated ? static_cast<RStream&>(inflater) : memory;
            RBitmap bitmap;
            // The same message is expected for both kinds of stream, so a reader's check must not
            // depend on the stream knowing its size.
            EXPECT_EQ(ExpectRaises([&] {
                          if (name.ends_with(".png"))
                              bitmap.LoadPNG(stream);
                          else if (name.ends_with(".jpg"))
                              bitmap.LoadJPEG(stream);
                          else if (name.ends_with(".rimg"))
                              LoadImageContainer(bitmap, stream);
                          else
                              bitmap.LoadTGA(stream);
                      }),
                      c.message);
            EXPECT_TRUE(bitmap.IsEmpty());
        }
        RBitmap bitmap;
        // Loaded by path, the same file gives only the general message with its name; the reader's
        // own text does not get through.
        EXPECT_EQ(ExpectRaises([&] { bitmap.LoadImageFile(Text(sandbox->Path(c.name))); }),
                  "Could not load image \"" + sandbox->Path(c.name).string() + "\".");
    }
}

TEST_F(RImageFilesTest, ReaderIsChosenByExtensionWithTGAAsTheLastResort)
{
    // The two images differ in width, 17 for the TGA and 13 for the PNG, so the width alone tells
    // which one was read.
    const std::string tga = RTest::ReadWholeFile(sandbox->Path("pillow_raw_24.tga"));
    const std::string png = RTest::ReadWholeFile(sandbox->Path("rgb8.png"));
    for (const char* name : {"IMAGE.PNG", "image.Png"})
    {
        RBitmap bitmap;
        bitmap.LoadImageFile(Text(sandbox->WriteFile(name, png)));
        EXPECT_EQ(bitmap.GetWidth(), 13) << name;
    }
    // The first name has TGA data behind a PNG extension, so the load must go on to the TGA reader
    // after the PNG reader refuses it. In the last name the only dot belongs to the folder; a
    // search for the last dot in the whole path would wrongly take "v2/strip" as the extension.
    for (const char* name : {"disguised.png", "noextension", "dir.v2/strip"})
    {
        RBitmap bitmap;
        bitmap.LoadImageFile(Text(sandbox->WriteFile(name, tga)));
        EXPECT_EQ(bitmap.GetWidth(), 17) << name;
    }
}

TEST_F(RImageFilesTest, SavedPNGsReadBackEqualHereAndInPillow)
{
    // Each channel follows its own formula, so swapped channels or swapped axes change the result.
    RBitmap bitmap(9, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            bitmap.PixelAt(x, y) = RColor::FromRGB(static_cast<uint8_t>(x * 28), static_cast<uint8_t>(y * 60),
                                                   static_cast<uint8_t>(x * y), static_cast<uint8_t>(255 - x * 20));
    const RString path = Text(sandbox->Path("saved.png"));
    bitmap.SavePNGFile(path);
    RBitmap loaded;
    loaded.LoadPNGFile(path);
    ASSERT_FALSE(loaded.IsIndexed());
    EXPECT_EQ(std::memcmp(loaded.GetPixels(), bitmap.GetPixels(), 9 * 5 * 4), 0);
    const RTest::RToolResult pillow = RTest::RunPython(
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "sys.stdout.write(im.mode + ' ' + ' '.join(str(v) for v in im.getpixel((8, 4))))",
        {sandbox->Path("saved.png").string()});
    // The pixel read is the last one, x = 8 and y = 4: red 8 * 28 = 224, green 4 * 60 = 240, blue
    // 8 * 4 = 32 and alpha 255 - 160 = 95.
    EXPECT_EQ(pillow.output, "RGBA 224 240 32 95");

    // Palette images: a transparency chunk only when some alpha is not 255.
    auto hasTransparencyChunk = [&](RBitmap& indexed) {
        RMemoryStream out;
        indexed.SavePNG(out);
        const std::string bytes = RTest::BytesOf(out);
        RMemoryStream in;
        in.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
        RBitmap back;
        back.LoadPNG(in);
        EXPECT_TRUE(back.IsIndexed());
        // All 256 entries of four bytes must survive, including those that no pixel uses.
        EXPECT_EQ(std::memcmp(back.GetPalette(), indexed.GetPalette(), 1024), 0);
        EXPECT_EQ(std::memcmp(back.GetIndices(), indexed.GetIndices(), 6), 0);
        // A chunk's type is stored as plain letters outside the compressed data, so a search of
        // the file's bytes finds it.
        return bytes.find("tRNS") != std::string::npos;
    };
    RBitmap indexed;
    indexed.CreateIndexed(3, 2);
    for (int i = 0; i < 256; ++i)
        indexed.GetPalette()[i] = RColor::FromRGB(static_cast<uint8_t>(i), 7, static_cast<uint8_t>(255 - i), 255);
    for (int i = 0; i < 6; ++i)
        indexed.GetIndices()[i] = static_cast<uint8_t>(i * 40);
    EXPECT_FALSE(hasTransparencyChunk(indexed));
    // Entry 200 is the one the last pixel uses, as 5 * 40 = 200.
    indexed.GetPalette()[200].alpha = 0;
    EXPECT_TRUE(hasTransparencyChunk(indexed));

    RBitmap empty;
    RMemoryStream sink;
    EXPECT_EQ(ExpectRaises([&] { empty.SavePNG(sink); }), "Empty image cannot be saved to PNG.");
}

// RIMG blocks built by the fixture script: the pixels, a JPEG part and a frame-coded alpha plane.
TEST_F(RImageFilesTest, ImageContainersOfEveryTypeDecodeExactly)
{
    for (const char* name : {"type0", "type1", "type2", "type2_noframes"})
    {
        SCOPED_TRACE(name);
        RBitmap bitmap;
        bitmap.LoadImageFile(Text(sandbox->Path(std::string(name) + ".rimg")));
        ASSERT_EQ(bitmap.GetWidth(), 6);
        const std::string expect = RTest::ReadWholeFile(sandbox->Path(std::string(name) + ".expect"));
        const auto* got = reinterpret_cast<const uint8_t*>(bitmap.GetPixels());
        // Unlike the files ExpectPixels reads, these hold pixels from the first byte, with no size
        // in front. Alpha (every fourth byte) must match exactly; a colour may be off by one.
        for (size_t i = 0; i < expect.size(); ++i)
            ASSERT_LE(std::abs(got[i] - static_cast<uint8_t>(expect[i])), i % 4 == 3 ? 0 : 1) << "byte " << i;
    }

    RBitmap wide;
    wide.LoadImageFile(Text(sandbox->Path("wide.rimg")));
    EXPECT_EQ(wide.GetWidth(), 262144);
    // Calls the container reader directly, so the two checks below can tell a corrupt file from an
    // unknown type; LoadImageFile would report both alike.
    auto containerError = [&](const char* name) {
        const std::string bytes = RTest::ReadWholeFile(sandbox->Path(name));
        RMemoryStream stream;
        stream.AttachData(bytes.data(), static_cast<int64_t>(bytes.size()));
        RBitmap bitmap;
        return ExpectRaises([&] { LoadImageContainer(bitmap, stream); });
    };
    EXPECT_EQ(containerError("toowide.rimg"), "RIMG file is corrupt.");
    EXPECT_EQ(containerError("type3.rimg"), "Unknown RIMG file type. Please update the software.");

    // The header alone gives the size and no pixels.
    const std::string type0 = RTest::ReadWholeFile(sandbox->Path("type0.rimg"));
    RMemoryStream stream;
    stream.AttachData(type0.data(), static_cast<int64_t>(type0.size()));
    RBitmap header;
    ReadImageContainerHeader(header, stream);
    EXPECT_EQ(header.GetWidth(), 6);
    EXPECT_EQ(header.GetHeight(), 9);
    EXPECT_EQ(header.GetPixels(), nullptr);
}

TEST(RImageFrameDeltaTest, RunningDeltasAndFirstFrameAlphaDeltas)
{
    // Two columns, four rows, frame height 1: every row is coded against the row above.
    RBitmap strip(2, 4);
    // A coded value is a difference with 128 standing for zero. Decoding runs down the rows: 10,
    // then 10 + 5 = 15, then 15 - 3 = 12, then 12 + 0 = 12. Row 2 needs the decoded row 1, so the
    // order from top to bottom matters.
    const uint8_t rows[4] = {10, 128 + 5, 128 - 3, 128};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            strip.PixelAt(x, y) = RColor::FromRGB(rows[y], rows[y], rows[y], rows[y]);
    strip.DecodeFrameDeltas(1);
    EXPECT_EQ(strip.PixelAt(1, 1).red, 15);
    EXPECT_EQ(strip.PixelAt(1, 2).red, 12);
    EXPECT_EQ(strip.PixelAt(0, 3).alpha, 12);

    // Alpha of three one-row frames, each coded against the first.
    RBitmap frames(2, 3);
    // The values go row by row, two to a frame. The third frame shows which frame is the base: 100
    // + 2 = 102 and 50 + 0 = 50, where adding to the second frame would give 103 and 49.
    const uint8_t plane[6] = {100, 50, 128 + 1, 128 - 1, 128 + 2, 128};
    RMemoryStream stream;
    stream.AttachData(plane, 6);
    frames.ReadFrameDeltaAlpha(1, stream);
    const uint8_t expected[6] = {100, 50, 101, 49, 102, 50};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(frames.GetPixels()[i].alpha, expected[i]) << i;
    RMemoryStream shortPlane;
    // One byte short of the six that the 2 x 3 bitmap needs.
    shortPlane.AttachData(plane, 5);
    EXPECT_THROW(frames.ReadFrameDeltaAlpha(1, shortPlane), RException);
}

}  // namespace
