/*
 * Checks an alpha mask from loading through colouring and resizing to disc drawing. Most tests
 * build a small byte stream in memory, load it, then look at the size and mask bytes that result.
 * Failed loads are compared by message, and the mask is read again afterwards to see what the
 * failure left behind. The disc test instead starts from a zeroed buffer and judges pixels by
 * their distance from the centre.
 */
#include "gui/draw/RAlphaMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <string>

#include "core/RException.h"
#include "support/RStreamTestHelpers.h"

namespace {

// The header takes 20 bytes, the magic and four 32-bit values in native byte order, so a 3 x 2
// mask makes a 26-byte stream.
std::string MaskStream(int32_t width, int32_t height, const std::string& bytes, const char* magic = "MASK")
{
    std::string out(magic, 4);
    for (int32_t value : {width, height, 7, 9})
        out.append(reinterpret_cast<const char*>(&value), 4);
    return out + bytes;
}

std::string LoadError(RAlphaMask& mask, const std::string& stream)
{
    return RTest::ExpectRaises([&] { mask.LoadFromMemory(stream.data(), static_cast<int32_t>(stream.size()), false); });
}

TEST(RAlphaMaskTest, LoadsPlainAndCompressedStreams)
{
    // The explicit length matters: the data starts with a zero byte, at which a plain C string
    // would end.
    const std::string stream = MaskStream(3, 2, std::string("\x00\x10\x20\x30\x40\xFF", 6));
    RAlphaMask mask;
    mask.LoadFromMemory(stream.data(), static_cast<int32_t>(stream.size()), false);
    ASSERT_EQ(mask.GetWidth(), 3);
    // The clip is inclusive, so 3 x 2 pixels end at right 2 and bottom 1.
    EXPECT_EQ(mask.GetClip(), (RRect{0, 0, 2, 1}));
    EXPECT_EQ(mask.GetBytes()[5], 0xFF);

    RAlphaMask inflated;
    const std::string packed = RTest::Deflated(stream.data(), static_cast<int64_t>(stream.size()));
    inflated.LoadFromMemory(packed.data(), static_cast<int32_t>(packed.size()), true);
    EXPECT_EQ(std::memcmp(inflated.GetBytes(), mask.GetBytes(), 6), 0);

    // Compressed data cut inside the mask bytes: both attempts fail, and no half-read mask stays.
    RAlphaMask cut;
    // A good mask is loaded first, so the null bytes and zero width below show that the failed
    // load dropped it.
    cut.LoadFromMemory(stream.data(), static_cast<int32_t>(stream.size()), false);
    // Varied bytes keep deflate from shrinking the data to almost nothing, so half the packed
    // stream still reaches past the header.
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string big = MaskStream(64, 64, noise);
    const std::string bigPacked = RTest::Deflated(big.data(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(RTest::ExpectRaises([&] { cut.LoadFromMemory(bigPacked.data(), static_cast<int32_t>(bigPacked.size() / 2), true); }),
              "Alphamask stream content is invalid.");
    EXPECT_EQ(cut.GetBytes(), nullptr);
    EXPECT_EQ(cut.GetWidth(), 0);

    // Flagged as compressed but stored plain: read again through the fallback.
    RAlphaMask fallback;
    fallback.LoadFromMemory(stream.data(), static_cast<int32_t>(stream.size()), true);
    EXPECT_EQ(std::memcmp(fallback.GetBytes(), mask.GetBytes(), 6), 0);
}

TEST(RAlphaMaskTest, BadStreamsRaiseAndKeepTheEarlierMask)
{
    RAlphaMask mask;
    const std::string good = MaskStream(2, 1, std::string("\x05\x06", 2));
    mask.LoadFromMemory(good.data(), static_cast<int32_t>(good.size()), false);
    for (int byte = 0; byte < 4; ++byte)
    {
        std::string bad = good;
        // Flipping bit 0x20 changes only the letter's case, so the magic must match exactly, in
        // each of its four bytes.
        bad[static_cast<size_t>(byte)] ^= 0x20;
        EXPECT_EQ(LoadError(mask, bad), "Alphamask stream content is invalid.");
    }
    // Zero and negative widths are refused, and so is 70000 x 70000, whose 4,900,000,000 pixels do
    // not fit in 32 bits.
    for (auto size : {std::pair{0, 5}, std::pair{-1, 5}, std::pair{70000, 70000}})
        EXPECT_EQ(LoadError(mask, MaskStream(size.first, size.second, "")), "Alphamask stream content is invalid.");
    // 15 bytes end inside the 20-byte header, which gives the read error instead of the content
    // error.
    EXPECT_EQ(LoadError(mask, good.substr(0, 15)), "Could not read the required data from stream.");
    ASSERT_EQ(mask.GetWidth(), 2);
    EXPECT_EQ(mask.GetBytes()[1], 6);

    // A size the stream's bytes cannot fill is refused before anything is allocated for it, plain
    // or through the inflater (a 25-byte stream claiming 340 MB among them).
    for (const std::string& shortStream :
         {MaskStream(4, 4, std::string("\xFF\xFF", 2)), MaskStream(20000, 17000, "\x01\x02\x03\x04\x05")})
    {
        EXPECT_EQ(LoadError(mask, shortStream), "Alphamask stream content is invalid.");
        const std::string packed = RTest::Deflated(shortStream.data(), static_cast<int64_t>(shortStream.size()));
        EXPECT_EQ(RTest::ExpectRaises([&] { mask.LoadFromMemory(packed.data(), static_cast<int32_t>(packed.size()), true); }),
                  "Alphamask stream content is invalid.");
        // Checked after both the plain and the packed attempt, so neither may touch the 2 x 1 mask
        // loaded at the start.
        ASSERT_EQ(mask.GetWidth(), 2);
        EXPECT_EQ(mask.GetBytes()[1], 6);
    }
}

TEST(RAlphaMaskTest, ColoredBitmapIsCachedPerColor)
{
    const std::string stream = MaskStream(2, 1, std::string("\x00\xFF", 2));
    RAlphaMask mask;
    mask.LoadFromMemory(stream.data(), static_cast<int32_t>(stream.size()), false);
    const RColor red = RColor::FromRGB(255, 0, 0, 128);
    RBitmap* painted = mask.GetColoredBitmap(red);
    // Mask byte 0 gives alpha 0 and 255 gives the colour's own 128; red stays 255 in both.
    EXPECT_EQ(painted->PixelAt(0, 0), RColor::FromRGB(255, 0, 0, 0));
    EXPECT_EQ(painted->PixelAt(1, 0), RColor::FromRGB(255, 0, 0, 128));
    EXPECT_EQ(mask.GetColoredBitmap(red), painted);
    // Same red with another alpha: a cache that ignored alpha would return 128 here.
    RBitmap* opaque = mask.GetColoredBitmap(RColor::FromRGB(255, 0, 0, 255));
    EXPECT_EQ(opaque->PixelAt(1, 0).alpha, 255);
}

TEST(RAlphaMaskTest, ResizeKeepsTheMaskAtZeroOrTheSameSize)
{
    const std::string stream = MaskStream(4, 2, std::string("\x00\x40\x80\xFF\x00\x40\x80\xFF", 8));
    RAlphaMask mask;
    mask.LoadFromMemory(stream.data(), static_cast<int32_t>(stream.size()), false);
    // A zero size leaves the mask as it was.
    mask.Resize(0, 0, 1);
    EXPECT_EQ(mask.GetWidth(), 4);
    mask.Resize(8, 2, 0);
    ASSERT_EQ(mask.GetWidth(), 8);
    EXPECT_EQ(mask.GetBytes()[0], 0);
    EXPECT_EQ(mask.GetBytes()[7], 0xFF);
}

}  // namespace

TEST(RAlphaMaskTest, FillDiscIsSolidInsideSoftOnTheRimAndCutsHoles)
{
    RAlphaMask mask;
    mask.SetBytes(24, 24);
    // The rim and outside checks need a known zero background.
    std::memset(mask.GetBytes(), 0, 24 * 24);
    mask.FillDisc(12, 12, 8, 255);
    auto at = [&](int x, int y) { return static_cast<int>(mask.GetBytes()[y * 24 + x]); };
    EXPECT_EQ(at(12, 12), 255);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            // Pixels up to 6.5 must be full and those beyond 9.5 untouched; between them only the
            // limit on partial values applies.
            const double d = std::hypot(x - 12.0, y - 12.0);
            if (d <= 6.5) {
                EXPECT_EQ(at(x, y), 255) << x << "," << y;
            } else if (d > 9.5) {
                EXPECT_EQ(at(x, y), 0) << x << "," << y;
            }
            if (at(x, y) > 0 && at(x, y) < 255) {
                EXPECT_GT(d, 7.0) << "partial value inside the disc at " << x << "," << y;
            }
        }
    EXPECT_EQ(at(12, 4), 255);  // the top row is all rim; at distance 8 its coverage is full
    EXPECT_EQ(at(4, 12), 255);
    EXPECT_LT(at(6, 6), 255);  // a corner of the bounding square is on the soft rim or outside

    // A second disc of value 0 writes 0 wherever it reaches, leaving a ring.
    mask.FillDisc(12, 12, 5, 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (std::hypot(x - 12.0, y - 12.0) <= 5.0) {
                EXPECT_EQ(at(x, y), 0) << x << "," << y;
            }
    // At distance 7 this pixel lies outside the hole but inside the first disc.
    EXPECT_EQ(at(12, 5), 255);

    // A disc outside the clip writes nothing; one across the edge is cut to it.
    std::vector<uint8_t> before(mask.GetBytes(), mask.GetBytes() + 24 * 24);
    // Row 5 is inside the mask, so only the horizontal extent, far left of column 0, keeps this
    // disc out.
    mask.FillDisc(-20, 5, 6, 255);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), mask.GetBytes()));
    mask.FillDisc(0, 0, 3, 200);
    // Full coverage keeps the value: 201 * 255 / 256 is 200 in integer division.
    EXPECT_EQ(at(0, 0), ((200 + 1) * 255) / 256);
}
