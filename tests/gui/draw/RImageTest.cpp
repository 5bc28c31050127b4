/*
 * Builds RIMG blocks in memory from known bitmaps, registers them as embedded images and compares
 * what is decoded with the source pixels. Registering a block reads only its header; pixels come
 * later, either as the whole picture through GetBitmap or one frame at a time through GetFrame or
 * a batch. The frame tests damage single entries of the frame table to separate tables that are
 * ignored from frames that fail to decode. The list tests then cover lookup, order, choice by size
 * and ownership. One of them puts an image into the library's global map and has to take it out
 * again.
 */
#include "gui/draw/RImage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RThreadPool.h"
#include "io/RFileTestSupport.h"
#include "support/RAllocationCounter.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestSandbox.h"

namespace {

using RFileTest::Text;

// A type 0 container of the bitmap: header, then the zlib-compressed pixels.
std::string Container(const RBitmap& bitmap, int32_t frameHeight = 0)
{
    const std::string packed =
        RTest::Deflated(bitmap.GetPixels(), static_cast<int64_t>(bitmap.GetWidth()) * bitmap.GetHeight() * 4);
    // The header is 36 bytes: four letters, six 32-bit integers and eight filler bytes. The
    // compressed data starts right behind it, and tests below count on that offset when they
    // damage or measure the stream.
    std::string out("RIMG", 4);
    const int32_t fields[6] = {
        bitmap.GetWidth(), bitmap.GetHeight(), frameHeight, 0, static_cast<int32_t>(packed.size()), 0};
    out.append(reinterpret_cast<const char*>(fields), sizeof fields);
    out.append(8, '\xFF');
    return out + packed;
}

// Green differs from row to row (7 is odd, so y * 7 repeats in a byte only after 256 rows), so a
// frame taken from the wrong rows does not compare equal. Alpha is 255 throughout; tests that need
// it to vary overwrite it.
RBitmap Pattern(int32_t width, int32_t height)
{
    RBitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.PixelAt(x, y) = RColor::FromRGB(static_cast<uint8_t>(x * 9), static_cast<uint8_t>(y * 7), 50, 255);
    return bitmap;
}

TEST(RImageTest, EmbeddedImageKnowsItsSizeAndDecodesOnFirstUse)
{
    const RBitmap pattern = Pattern(5, 3);
    const std::string block = Container(pattern);
    RImageMap map;
    RImage* image = RImage::AddEmbedded(map, RString("Knob"), block.data(), static_cast<int32_t>(block.size()));
    // The lookup ignores case: the image was added as "Knob".
    EXPECT_EQ(RImage::Find(map, RString("KNOB")), image);
    EXPECT_FALSE(image->IsLoaded());
    // PeekBitmap gives the size from the header without decoding, which is why the pixel pointer
    // is still null; GetBitmap below is what triggers the decode.
    EXPECT_EQ(image->PeekBitmap().GetWidth(), 5);
    EXPECT_EQ(image->PeekBitmap().GetHeight(), 3);
    EXPECT_EQ(image->PeekBitmap().GetPixels(), nullptr);
    RBitmap& bitmap = image->GetBitmap();
    EXPECT_TRUE(image->IsLoaded());
    EXPECT_EQ(std::memcmp(bitmap.GetPixels(), pattern.GetPixels(), 5 * 3 * 4), 0);

    const std::string badHeader = "RIMX" + block.substr(4);
    EXPECT_THROW(RImage::AddEmbedded(map, RString("Bad"), badHeader.data(), static_cast<int32_t>(badHeader.size())),
                 RException);
    // The refused block leaves no entry behind, so only the first image is in the map.
    EXPECT_EQ(map.GetCount(), 1);
}

// The frames a strip stacks, from its header's frame height: only a height that divides the
// picture's counts; a colour-adjusted copy keeps the layout.
TEST(RImageTest, AStripKnowsItsFramesFromTheFrameHeightItsHeaderRecords)
{
    const RBitmap strip = Pattern(4, 96);
    // The picture is 96 rows high: 96 / 48 gives 2 frames, while 50 leaves a remainder of 46 and
    // 192 is taller than the picture. A height of zero has to be caught before any division.
    const struct {
        int32_t frameHeight, frames;
    } cases[] = {{48, 2}, {24, 4}, {96, 1}, {0, 0}, {-48, 0}, {50, 0}, {192, 0}};
    RImageMap map;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameHeight);
        const std::string block = Container(strip, c.frameHeight);
        const std::string name = "Strip" + std::to_string(c.frameHeight);
        RImage* image =
            RImage::AddEmbedded(map, RString(name.c_str()), block.data(), static_cast<int32_t>(block.size()));
        EXPECT_EQ(image->GetFrameCount(), c.frames);
        // Decodes the picture between the two checks, as the count must not change when the pixels
        // arrive.
        image->GetBitmap();
        EXPECT_EQ(image->GetFrameCount(), c.frames);
        RImage copy;
        RImageAdjustSettings adjustment;
        copy.SetCopyOf(*image, adjustment);
        EXPECT_EQ(copy.GetFrameCount(), c.frames);
    }
}

TEST(RImageTest, DamagedEmbeddedBlockRaisesOnceThenReturnsTheBitmapAsLeft)
{
    std::string block = Container(Pattern(4, 4));
    // Offset 36 is the first byte after the container's header. That header stays intact, so
    // AddEmbedded accepts the block and the damage shows only when the pixels are inflated.
    block.replace(36, 4, "\x55\x55\x55\x55");  // the zlib header
    RImageMap map;
    RImage* image = RImage::AddEmbedded(map, RString("Broken"), block.data(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(RTest::ExpectRaises([&] { image->GetBitmap(); }), "Error loading image from a data storage.");
    // A caller that swallows the first exception gets no second one, only the bitmap in whatever
    // state the failed decode left it.
    EXPECT_NO_THROW(image->GetBitmap());
}

// A type 0 strip of `frames` frames of the bitmap's height / frames rows, as the product's image
// generator writes it: zlib's deflate with a full flush after each frame and the frame table
// ("RFRM", count, per frame the offset of its data in the stream) after the stream.
std::string StripContainer(const RBitmap& bitmap, int32_t frames)
{
    // The height must be a multiple of the frame count; the division would otherwise drop the
    // remaining rows from the stream while the header still counts them.
    const int32_t rows = bitmap.GetHeight() / frames;
    const int64_t frameBytes = int64_t(bitmap.GetWidth()) * rows * 4;
    z_stream deflater{};
    deflateInit(&deflater, 6);
    // deflateBound reckons with one uninterrupted run, and each flush adds a few bytes, hence the
    // extra 64 per frame. The loop calls deflate once per frame and never supplies more room, so
    // the buffer must hold everything from the start.
    std::vector<unsigned char> out(size_t(deflateBound(&deflater, uLong(frameBytes * frames)) + 64 * frames));
    deflater.next_out = out.data();
    deflater.avail_out = uInt(out.size());
    std::vector<uint32_t> offsets;
    for (int32_t k = 0; k < frames; ++k) {
        // Before the first call nothing has been written and total_out is 0, but the data of frame
        // 0 starts after the two-byte zlib header, so its offset is raised to 2. Later offsets are
        // taken right after a full flush, which ends on a byte boundary and clears the
        // compressor's history; inflating can therefore begin there without the earlier frames.
        offsets.push_back(std::max<uint32_t>(2, uint32_t(deflater.total_out)));
        deflater.next_in = reinterpret_cast<Bytef*>(bitmap.GetRow(k * rows));
        deflater.avail_in = uInt(frameBytes);
        // The last frame ends the stream with Z_FINISH, which also writes the checksum behind the
        // data.
        EXPECT_NE(deflate(&deflater, k + 1 < frames ? Z_FULL_FLUSH : Z_FINISH), Z_STREAM_ERROR);
    }
    const std::string packed(reinterpret_cast<const char*>(out.data()), deflater.total_out);
    deflateEnd(&deflater);
    std::string container("RIMG", 4);
    const int32_t fields[6] = {bitmap.GetWidth(), bitmap.GetHeight(), rows, 0, int32_t(packed.size()), 0};
    container.append(reinterpret_cast<const char*>(fields), sizeof fields);
    container.append(8, '\xFF');
    container += packed;
    // The table follows the stream directly and closes the block. Tests find it from the end: the
    // offsets take the last 4 * frames bytes and the count is the four bytes before them.
    container.append("RFRM", 4);
    const uint32_t count = uint32_t(frames);
    container.append(reinterpret_cast<const char*>(&count), 4);
    container.append(reinterpret_cast<const char*>(offsets.data()), 4 * offsets.size());
    return container;
}

// Compares as many rows as the frame has, starting at firstRow of the whole picture. The widths
// are compared first, because rows of different width would not line up in memory.
bool SameRows(const RBitmap& frame, const RBitmap& whole, int32_t firstRow)
{
    return frame.GetWidth() == whole.GetWidth() &&
           std::memcmp(frame.GetPixels(), whole.GetRow(firstRow), size_t(frame.GetWidth()) * frame.GetHeight() * 4) == 0;
}

TEST(RImageFramesTest, AStripsFrameDecodesAloneAtItsDrawnSizeAndGoesWithReleasePixels)
{
    const RBitmap pattern = Pattern(6, 20);
    const std::string block = StripContainer(pattern, 5);
    RImageMap map;
    RImage* image = RImage::AddEmbedded(map, RString("strip"), block.data(), int32_t(block.size()));
    EXPECT_EQ(image->GetFrameCount(), 5);
    EXPECT_EQ(image->GetFrameHeight(), 4);
    EXPECT_TRUE(image->HasFrameTable());

    RBitmap* third = image->GetFrame(3, 6, 4);
    ASSERT_NE(third, nullptr);
    // Frames count from zero and have 20 / 5 = 4 rows, so index 3 starts at row 12.
    EXPECT_TRUE(SameRows(*third, pattern, 12));
    EXPECT_FALSE(image->IsLoaded());  // the strip itself is not decoded
    // One frame of 6 x 4 pixels at four bytes each, 96 bytes in all, is everything that is held.
    EXPECT_EQ(image->GetDecodedBytes(), 6 * 4 * 4);
    EXPECT_EQ(image->GetFrame(3, 6, 4), third);  // kept for its size
    // An index out of range is moved to the nearest frame: 99 becomes 4, which starts at row 16,
    // and -1 becomes 0.
    EXPECT_TRUE(SameRows(*image->GetFrame(99, 6, 4), pattern, 16));
    EXPECT_TRUE(SameRows(*image->GetFrame(-1, 6, 4), pattern, 0));
    // At half size: the frame resampled as RBitmap does it.
    RBitmap cut(6, 4);
    // The rectangle's edges are inclusive, so 5 and 3 cover the full 6 x 4 frame. Frame 1 starts
    // at row 4 of the pattern.
    RRect all{0, 0, 5, 3};
    cut.CopyRect(all, pattern, RPoint{0, 4});
    RBitmap half;
    half.ResampleFrom(cut, 3, 2, RBitmap::kBilinear);
    RBitmap* small = image->GetFrame(1, 3, 2);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(std::memcmp(small->GetPixels(), half.GetPixels(), 3 * 2 * 4), 0);
    // A width of zero gives a null pointer and raises nothing.
    EXPECT_EQ(image->GetFrame(1, 0, 2), nullptr);

    // Gives back the kept frames as well, so the frame pointers taken above are not used after
    // this call.
    image->ReleasePixels();
    EXPECT_EQ(image->GetDecodedBytes(), 0);
    // The whole strip still decodes as one picture, and goes again.
    EXPECT_EQ(std::memcmp(image->GetBitmap().GetPixels(), pattern.GetPixels(), 6 * 20 * 4), 0);
    // With the whole strip decoded, asking for a single frame still works, and the release that
    // follows drops both kinds of pixels while the size remains known.
    EXPECT_TRUE(SameRows(*image->GetFrame(2, 6, 4), pattern, 8));
    image->ReleasePixels();
    EXPECT_FALSE(image->IsLoaded());
    EXPECT_EQ(image->PeekBitmap().GetPixels(), nullptr);
    EXPECT_EQ(image->PeekBitmap().GetHeight(), 20);
    EXPECT_EQ(image->GetDecodedBytes(), 0);
}

TEST(RImageFramesTest, AFrameTableThatDoesNotFitIsNotUsedAndABadFrameRaises)
{
    const RBitmap pattern = Pattern(6, 20);
    const std::string good = StripContainer(pattern, 5);
    const size_t table = good.size() - 4 * 5;  // the offsets
    struct RCase {
        const char* what;
        uint32_t at;     // offset entry changed
        uint32_t value;  // its new value
    };
    // A good table starts at 2 and rises. A 1 in entry 2 is less than the entry before it, a 1 in
    // entry 0 falls within the two-byte zlib header, and the last value lies far beyond the
    // stream's end.
    const RCase unusable[] = {
        {"descending", 2, 1},
        {"inside the stream's header", 0, 1},
        {"past the stream", 4, 0x7FFFFFFF},
    };
    for (const RCase& c : unusable) {
        SCOPED_TRACE(c.what);
        std::string block = good;
        std::memcpy(block.data() + table + 4 * c.at, &c.value, 4);
        RImageMap map;
        RImage* image = RImage::AddEmbedded(map, RString("strip"), block.data(), int32_t(block.size()));
        // A bad table does not make AddEmbedded fail; the image merely goes without it.
        EXPECT_FALSE(image->HasFrameTable());
        // The frame is cut from the whole picture instead.
        EXPECT_TRUE(SameRows(*image->GetFrame(3, 6, 4), pattern, 12));
    }
    std::string miscounted = good;
    // This is the low byte of the count, four bytes ahead of the offsets. It now says 4 where the
    // frame height gives 5 frames.
    miscounted[table - 4] = 4;
    RImageMap map;
    EXPECT_FALSE(RImage::AddEmbedded(map, RString("a"), miscounted.data(), int32_t(miscounted.size()))->HasFrameTable());
    // A frame whose data runs out before its rows do.
    std::string shortened = good;
    // Taking the 36-byte header, the 8 bytes of "RFRM" and count, and the five offsets off the
    // block leaves the stream's length. The offset of its last byte is still in range and
    // ascending, so the table is accepted, but one byte cannot fill a frame of 96.
    const uint32_t last = uint32_t(good.size() - 36 - 8 - 4 * 5) - 1;  // the stream's last byte
    std::memcpy(shortened.data() + table + 4 * 4, &last, 4);
    RImage* image = RImage::AddEmbedded(map, RString("b"), shortened.data(), int32_t(shortened.size()));
    ASSERT_TRUE(image->HasFrameTable());
    EXPECT_EQ(RTest::ExpectRaises([&] { image->GetFrame(4, 6, 4); }), "Error loading image from a data storage.");
    // The failure of one frame does not spoil the others in the same image.
    EXPECT_TRUE(SameRows(*image->GetFrame(0, 6, 4), pattern, 0));
}

TEST(RImageFramesTest, AFrameDrawnAtHalfSizeDecodesHalvedAsTheBoxFilterGivesIt)
{
    // Odd sides (the last column and row are dropped) and alpha that varies, so the weighted
    // branch of the filter is taken.
    RBitmap pattern = Pattern(7, 15);
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 7; ++x)
            pattern.PixelAt(x, y).alpha = static_cast<uint8_t>((x * 37 + y * 91) % 256);
    const std::string block = StripContainer(pattern, 3);
    RImageMap map;
    RImage* image = RImage::AddEmbedded(map, RString("strip"), block.data(), int32_t(block.size()));
    ASSERT_TRUE(image->HasFrameTable());
    for (int32_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        // The expected result comes the long way round: cut the full-size frame from the source,
        // then halve it. The direct decode has to match it byte for byte.
        RBitmap cut(7, 5);
        RRect all{0, 0, 6, 4};
        cut.CopyRect(all, pattern, RPoint{0, index * 5});
        RBitmap half;
        half.CreateHalfSize(cut);
        RBitmap* small = image->GetFrame(index, 3, 2);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(std::memcmp(small->GetPixels(), half.GetPixels(), 3 * 2 * 4), 0);
    }
    // Had GetFrame gone through the whole picture, the strip would now count as loaded.
    EXPECT_FALSE(image->IsLoaded());
    // A frame whose data runs out raises at half size too.
    std::string shortened = block;
    const size_t table = block.size() - 4 * 3;
    const uint32_t last = uint32_t(block.size() - 36 - 8 - 4 * 3) - 1;
    std::memcpy(shortened.data() + table + 4 * 2, &last, 4);
    RImage* cutShort = RImage::AddEmbedded(map, RString("b"), shortened.data(), int32_t(shortened.size()));
    ASSERT_TRUE(cutShort->HasFrameTable());
    EXPECT_EQ(RTest::ExpectRaises([&] { cutShort->GetFrame(2, 3, 2); }),
              "Error loading image from a data storage.");
}

TEST(RImageFramesTest, ABatchDecodesFramesOnTheWorkersAsGetFrameWouldAndLeavesABadOneToIt)
{
    GetThreadPool().SetThreadCount(-1);
    RBitmap pattern = Pattern(8, 40);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 8; ++x)
            pattern.PixelAt(x, y).alpha = static_cast<uint8_t>((x * 53 + y * 29) % 256);
    const std::string good = StripContainer(pattern, 5);
    std::string bad = good;
    const size_t table = good.size() - 4 * 5;
    const uint32_t last = uint32_t(good.size() - 36 - 8 - 4 * 5) - 1;
    std::memcpy(bad.data() + table + 4 * 4, &last, 4);
    // The oracle has a map of its own, so it can carry the same name and data while staying a
    // separate image that the batch never touches.
    RImageMap map, oracleMap;
    RImage* first = RImage::AddEmbedded(map, RString("a"), good.data(), int32_t(good.size()));
    RImage* second = RImage::AddEmbedded(map, RString("b"), bad.data(), int32_t(bad.size()));
    RImage* oracle = RImage::AddEmbedded(oracleMap, RString("a"), good.data(), int32_t(good.size()));
    // Full, half and another size; a frame already kept is not decoded again.
    struct RCase {
        RImage* image;
        int32_t index, width, height;
    };
    // Frames are 8 x 8, so these sizes are full, half and neither. The last entry repeats the
    // second, and frame 4 of the second image is the damaged one.
    const RCase cases[] = {{first, 0, 8, 8},  {first, 3, 4, 4},  {first, 4, 4, 4}, {first, 1, 5, 3},
                           {second, 1, 4, 4}, {second, 4, 4, 4}, {first, 3, 4, 4}};
    // Decoded before the batch is filled, so that Add finds this frame already there.
    RBitmap* kept = first->GetFrame(2, 8, 8);
    RImageFrameBatch batch;
    batch.Add(*first, 2, 8, 8);
    for (const RCase& c : cases)
        batch.Add(*c.image, c.index, c.width, c.height);
    // An image the caller uses meanwhile is taken out.
    RImage* used = RImage::AddEmbedded(map, RString("c"), good.data(), int32_t(good.size()));
    batch.Add(*used, 0, 8, 8);
    batch.Drop(*used);
    // Nine calls to Add leave six frames: the one already kept, the repeated one and the one of
    // the dropped image do not count. The damaged frame does, since its fault shows only in
    // decoding.
    EXPECT_EQ(batch.GetCount(), 6);
    batch.Start();
    // The results are looked at only after Finish; until then the workers may still be decoding.
    batch.Finish();
    EXPECT_TRUE(used->NeedsFrameDecode(0, 8, 8));
    // The same pointer shows that the batch left the existing frame in place.
    EXPECT_EQ(first->GetFrame(2, 8, 8), kept);
    for (const RCase& c : cases) {
        if (c.image != first)
            continue;
        SCOPED_TRACE(testing::Message() << c.index << " at " << c.width << " x " << c.height);
        EXPECT_FALSE(first->NeedsFrameDecode(c.index, c.width, c.height));
        const RBitmap* decoded = first->GetFrame(c.index, c.width, c.height);
        const RBitmap* expected = oracle->GetFrame(c.index, c.width, c.height);
        ASSERT_TRUE(decoded && expected);
        EXPECT_EQ(std::memcmp(decoded->GetPixels(), expected->GetPixels(), size_t(c.width) * c.height * 4),
                  0);
    }
    EXPECT_FALSE(second->NeedsFrameDecode(1, 4, 4));
    // The frame whose data runs out was left to GetFrame, which raises.
    EXPECT_TRUE(second->NeedsFrameDecode(4, 4, 4));
    EXPECT_EQ(RTest::ExpectRaises([&] { second->GetFrame(4, 4, 4); }),
              "Error loading image from a data storage.");
}

class RImageListTest : public testing::Test
{
protected:
    // PNG files of distinct widths in the sandbox folder.
    void WriteImage(const char* name, int32_t width)
    {
        // The images have the same height, so tests tell them apart by width.
        Pattern(width, 4).SavePNGFile(Text(sandbox.Path(name)));
    }
    RString Folder() const { return Text(sandbox.Root()); }

    RTest::RTestSandbox sandbox;
    RImageMap local;
    RImageAdjustSettings plain;
};

TEST_F(RImageListTest, SeriesStopsAtTheFirstMissingNumber)
{
    WriteImage("knob.png", 10);
    WriteImage("knob2.png", 20);
    WriteImage("knob4.png", 40);
    RImageList list;
    list.AddSeries(RString("knob"), &local, plain, Folder());
    // There is no knob3.png, so the search ends there and knob4.png is not loaded although it
    // exists. The higher number ends up in front: knob2 in slot 0, knob in slot 1.
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetImage(0)->PeekBitmap().GetWidth(), 20);
    EXPECT_EQ(list.GetImage(1)->PeekBitmap().GetWidth(), 10);
    EXPECT_EQ(local.GetCount(), 2);

    // Without a folder or local map, only known images can be added.
    RImageList none;
    EXPECT_FALSE(none.Add(RString("knob4"), nullptr, plain, Folder()));
    EXPECT_FALSE(none.Add(RString("knob4"), &local, plain, RString()));
    // The series above left knob2 in the local map, where it is found whatever the case of its
    // name. knob4 was never loaded, so the two calls before have nothing to find.
    EXPECT_TRUE(none.Add(RString("KNOB2"), &local, plain, RString()));
}

TEST_F(RImageListTest, AGlobalImageWinsAndAnActiveAdjustmentAddsACopy)
{
    // The file is 12 pixels wide and the embedded image of the same name 6, so the two cannot be
    // confused.
    WriteImage("dial.png", 12);
    const std::string block = Container(Pattern(6, 2));
    RImageMap& global = GetLibraryGlobals().images;
    RImage* embedded = RImage::AddEmbedded(global, RString("dial"), block.data(), static_cast<int32_t>(block.size()));

    RImageList list;
    ASSERT_TRUE(list.Add(RString("dial"), &local, plain, Folder()));
    EXPECT_EQ(list.GetImage(0), embedded);
    EXPECT_EQ(local.GetCount(), 0);

    RImageAdjustSettings tint;
    tint.enabled = true;
    tint.color = RColor::FromRGB(0, 0, 255, 255);
    ASSERT_TRUE(list.Add(RString("dial"), &local, tint, Folder()));
    // The newly added image goes to the front, so slot 0 now holds the copy and no longer the
    // embedded image.
    RImage* copy = list.GetImage(0);
    EXPECT_NE(copy, embedded);
    EXPECT_FALSE(copy->IsLoaded());
    EXPECT_EQ(copy->PeekBitmap().GetWidth(), 6);
    // The copy is filed in the local map under the source's name, a '#' and the key of the
    // settings. That name is how a later request with equal settings finds it.
    RString key;
    tint.GetKey(key);
    RString copyName("dial#");
    copyName += key;
    EXPECT_EQ(RImage::Find(local, copyName), copy);
    RBitmap expected(embedded->GetBitmap());
    expected.AdjustColors(tint);
    EXPECT_EQ(std::memcmp(copy->GetBitmap().GetPixels(), expected.GetPixels(), 6 * 2 * 4), 0);

    // The same adjustment again finds the copy.
    list.Add(RString("dial"), &local, tint, Folder());
    EXPECT_EQ(list.GetImage(0), copy);
    // The global map outlives this test, so the entry has to go before other tests look up images
    // by name.
    global.Remove(RString("dial"));
}

TEST(RImageSelectTest, ChoosesTheFirstImageThatFitsAndMakesHalfSizesOnce)
{
    RImageList list;
    for (int32_t width : {8, 16, 32})
    {
        auto* image = new RImage;
        image->PeekBitmap().Create(width, width);
        // The pixels were put in through PeekBitmap and not by a decode, so the image has to be
        // told that it is loaded.
        image->MarkLoaded();
        list.Insert(list.GetCount() + 5, image, true);  // past the end: appended
    }
    // With widths 8, 16 and 32, the first that is at least 14 is 16. Nothing reaches 40, so the
    // largest is used, and for 4 the smallest already fits.
    EXPECT_EQ(SelectImageForSize(list, 14, false)->GetWidth(), 16);
    EXPECT_EQ(SelectImageForSize(list, 40, false)->GetWidth(), 32);
    EXPECT_EQ(SelectImageForSize(list, 4, false)->GetWidth(), 8);

    RImageList big;
    auto* front = new RImage;
    front->PeekBitmap().Create(32, 32);
    front->MarkLoaded();
    big.Insert(0, front, true);
    RBitmap* half = SelectImageForSize(big, 16, true);
    EXPECT_EQ(half->GetWidth(), 16);
    // The second request returns the same bitmap: the half size was added to the list, which is
    // why it now counts two images.
    EXPECT_EQ(SelectImageForSize(big, 16, true), half);
    EXPECT_EQ(big.GetCount(), 2);

    // A full size that can be decoded again gives its pixels back once halved; asked for again,
    // it decodes the same picture.
    const RBitmap pattern = Pattern(32, 32);
    const std::string block = Container(pattern);
    RImageMap map;
    RImage* embedded = RImage::AddEmbedded(map, RString("Back"), block.data(), int32_t(block.size()));
    RImageList decodable;
    decodable.Insert(0, embedded, false);
    EXPECT_EQ(SelectImageForSize(decodable, 16, true)->GetWidth(), 16);
    EXPECT_FALSE(embedded->IsLoaded());
    EXPECT_EQ(embedded->GetDecodedBytes(), 0);
    RBitmap* full = SelectImageForSize(decodable, 32, true);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(std::memcmp(full->GetPixels(), pattern.GetPixels(), 32 * 32 * 4), 0);

    RImageList tiny;
    auto* small = new RImage;
    small->PeekBitmap().Create(6, 6);
    small->MarkLoaded();
    // A negative position means the front, just as one past the end means the back.
    tiny.Insert(-3, small, true);
    for (int32_t size : {1, 6, 100})
        EXPECT_EQ(SelectImageForSize(tiny, size, false)->GetWidth(), 6);
    RImageList empty;
    // With no image to choose from, the result is null, even when half sizes may be made.
    EXPECT_EQ(SelectImageForSize(empty, 10, true), nullptr);
}

TEST(RImageListStorageTest, FourImagesStayInTheListAndMoreGoToTheHeapInTheirInsertedOrder)
{
    RImage borrowed[6];
    RImageList list;
    // Created after the images and the list, so that it counts only what the insertions allocate.
    const RTest::RAllocationCounter counter;
    // Front, back, past the end and before the start (3 0 1 2, inline), then into the middle.
    const int32_t places[] = {0, 1, 9, -1, 3};
    for (int32_t i = 0; i < 4; ++i)
        list.Insert(places[i], &borrowed[i], false);
    EXPECT_TRUE(list.IsInline());
    // Where the counter does not see malloc, a count of zero would prove nothing.
    if (RTest::RAllocationCounter::CountsMallocFamily()) {
        EXPECT_EQ(counter.Allocations(), 0);
    }
    // The fifth image exceeds the inline room and moves the list to the heap, giving 3 0 1 4 2.
    // The next goes to slot 2 and gives 3 0 5 1 4 2.
    list.Insert(places[4], &borrowed[4], false);
    EXPECT_FALSE(list.IsInline());
    list.Insert(2, &borrowed[5], false);
    const int32_t expected[] = {3, 0, 5, 1, 4, 2};
    ASSERT_EQ(list.GetCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(list.GetImage(i), &borrowed[expected[i]]) << "slot " << i;
    EXPECT_THROW(list.GetImage(6), RException);
}

// Under the address and leak sanitizers: the list deletes what it made and frees its heap storage,
// and leaves the images it borrowed (here on the stack) alone.
TEST(RImageListStorageTest, DestroyingTheListDeletesOnlyTheImagesItOwns)
{
    // Declared outside the loop, so the images outlive every list that borrows them.
    RImage borrowed[3];
    for (int32_t owned : {0, 2, 7}) {
        SCOPED_TRACE(owned);
        RImageList list;
        for (RImage& image : borrowed)
            list.Insert(list.GetCount(), &image, false);
        for (int32_t i = 0; i < owned; ++i) {
            auto* made = new RImage;
            made->PeekBitmap().Create(4, 4);
            // Owned images go in at the front and push the borrowed ones back, so each image's
            // ownership has to move along with it. The totals are 3, 5 and 10 images, which covers
            // both inline and heap storage.
            list.Insert(0, made, true);
        }
        EXPECT_EQ(list.IsInline(), 3 + owned <= RImageList::kInlineRoom);
    }
}

}  // namespace
