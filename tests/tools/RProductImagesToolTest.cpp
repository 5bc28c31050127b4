// tools/generate_product_images.py: the product editor's pictures kept in product/resources/images
// are the ones the script draws (a change of the script comes with its pictures drawn again), read
// back by the bitmap's PNG reader at their frame layout; and the packer the build runs needs
// nothing but the standard library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "gui/draw/RBitmap.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

const std::string kScript = RTest::SourcePath("tools/generate_product_images.py");
const std::filesystem::path kKept = RTest::SourcePath("product/resources/images");

TEST(ProductImagesTool, TheKeptPicturesAreTheOnesTheScriptDraws)
{
    R_REQUIRE_PYTHON("PIL");
    if (!std::filesystem::exists("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"))
        GTEST_SKIP() << "Roboto (tools/install-deps) is not installed";
    RTest::RTestSandbox sandbox;
    const std::filesystem::path drawn = sandbox.Path("drawn");
    const RTest::RToolResult result = RTest::RunTool({RTest::kPython, kScript, "--draw", drawn.string()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    int32_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kKept)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++count;
        RBitmap kept, fresh;
        ASSERT_NO_THROW(kept.LoadPNGFile(RString(entry.path().string().c_str())));
        ASSERT_NO_THROW(fresh.LoadPNGFile(RString((drawn / entry.path().filename()).string().c_str())));
        ASSERT_EQ(kept.GetWidth(), fresh.GetWidth());
        ASSERT_EQ(kept.GetHeight(), fresh.GetHeight());
        // Within 8 steps everywhere but at glyph edges another FreeType build may draw otherwise
        // (at most 0.5 % of the pixels).
        int64_t off = 0;
        for (int32_t y = 0; y < kept.GetHeight(); ++y)
            for (int32_t x = 0; x < kept.GetWidth(); ++x) {
                const RColor a = kept.PixelAt(x, y), b = fresh.PixelAt(x, y);
                off += std::abs(a.red - b.red) > 8 || std::abs(a.green - b.green) > 8 ||
                       std::abs(a.blue - b.blue) > 8 || std::abs(a.alpha - b.alpha) > 8;
            }
        EXPECT_LE(off, int64_t(kept.GetWidth()) * kept.GetHeight() / 200);
    }
    EXPECT_EQ(count, 51);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(drawn), std::filesystem::directory_iterator()),
        count);
}

// The build's packing step with python's own modules only (no PIL on the path): every kept picture
// in the block with its size and frame height, the two-state switches of two 48-pixel frames.
TEST(ProductImagesTool, ThePackerNeedsOnlyTheStandardLibrary)
{
    RTest::RTestSandbox sandbox;
    const std::string block = sandbox.Path("ProductImages.bin").string();
    const RTest::RToolResult packed =
        RTest::RunTool({RTest::kPython, "-S", "-I", kScript, kKept.string(), block});
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    const RTest::RToolResult table = RTest::RunPython(R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
assert b[:4] == b'RPI1'
n, = struct.unpack('<I', b[4:8])
pos, out = 8, {}
for i in range(n):
    l = b[pos]
    name = b[pos + 1:pos + 1 + l].decode()
    off, size = struct.unpack('<II', b[pos + 1 + l:pos + 9 + l])
    pos += 9 + l
    assert b[off:off + 4] == b'RIMG'
    out[name] = struct.unpack('<iii', b[off + 4:off + 16])
print(n, out['bypass'], out['oversampling'], out['plugin'], out['symbolDOVI_lossless'])
)",
                                                      {block});
    ASSERT_EQ(table.exitCode, 0) << table.errors;
    EXPECT_EQ(table.output, "51 (96, 96, 48) (216, 192, 48) (1200, 1248, 0) (624, 13104, 624)\n");
}

}  // namespace
