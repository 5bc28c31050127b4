#include "io/RResourceLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "core/RException.h"
#include "io/RMemoryStream.h"

namespace {

// A resource image made by python: the header, an XML definition, then the data with one plain
// resource and one that python's zlib compressed.
const char* kMakeImage = R"(
import struct, sys, zlib
plain = b'plain bytes of the first resource'
packed = zlib.compress(b'inflated text ' * 40, 9)
data = plain + packed
definition = ('<resources><resources>'
  '<resource id="first" offset="0" size="%d"/>'
  '<resource id="Second" offset="%d" size="%d" compressed="1"/>'
  '</resources></resources>' % (len(plain), len(plain), len(packed))).encode()
sys.stdout.write((struct.pack('<iii', 0, len(definition), len(data)) + definition + data).hex())
)";

std::vector<uint8_t> MakeImage()
{
    const RTest::RToolResult result = RTest::RunPython(kMakeImage);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < result.output.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(result.output.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ReadAll(RStream& stream)
{
    std::string text;
    char buffer[64];
    for (;;)
    {
        const int64_t got = stream.Read(buffer, sizeof(buffer));
        text.append(buffer, static_cast<size_t>(got));
        if (got < static_cast<int64_t>(sizeof(buffer)))
            return text;
    }
}

std::string Repeat(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

void ExpectBothResources(RResourceLibrary& library)
{
    ASSERT_EQ(library.GetResourceCount(), 2);
    RResource* first = library.FindResource("FIRST");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsCompressed());
    EXPECT_EQ(ReadAll(*first->GetStream()), "plain bytes of the first resource");
    RResource* second = library.FindResource("second");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsCompressed());
    // Every call starts the inflation again from the beginning.
    EXPECT_EQ(ReadAll(*second->GetStream()), Repeat("inflated text ", 40));
    EXPECT_EQ(ReadAll(*second->GetStream()), Repeat("inflated text ", 40));
    EXPECT_EQ(library.FindResource("third"), nullptr);
}

TEST(ResourceLibrary, MemoryImageIsBorrowedInPlace)
{
    R_REQUIRE_PYTHON("zlib");
    const std::vector<uint8_t> image = MakeImage();
    RMemoryStream stream;
    stream.AttachData(image.data(), static_cast<int64_t>(image.size()));
    RResourceLibrary library;
    EXPECT_TRUE(library.IsEmpty());
    library.LoadFromMemoryStream(stream);
    EXPECT_FALSE(library.IsEmpty());
    EXPECT_TRUE(library.GetData().IsBorrowed());
    EXPECT_EQ(library.GetData().GetData() + library.GetData().GetSize(), image.data() + image.size());
    ExpectBothResources(library);

    library.Clear();
    EXPECT_TRUE(library.IsEmpty());
    EXPECT_EQ(library.GetResourceCount(), 0);
    EXPECT_EQ(library.GetData().GetSize(), 0);
}

TEST(ResourceLibrary, FileImageIsCopied)
{
    R_REQUIRE_PYTHON("zlib");
    const std::vector<uint8_t> image = MakeImage();
    RTest::RTestSandbox sandbox;
    const auto path = sandbox.WriteFile("Cadmira.rrf", std::string(image.begin(), image.end()));
    RResourceLibrary library;
    library.LoadFromFile(RString(path.string().c_str()));
    EXPECT_FALSE(library.GetData().IsBorrowed());
    ExpectBothResources(library);
}

TEST(ResourceLibrary, DamagedImagesRaiseAndLeaveTheLibraryEmpty)
{
    R_REQUIRE_PYTHON("zlib");
    const std::vector<uint8_t> image = MakeImage();
    ASSERT_GT(image.size(), 12u);

    // Every truncation: a short header or short data must raise, never read past the image.
    for (size_t length = 0; length < image.size(); ++length)
    {
        SCOPED_TRACE(length);
        std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
        for (bool borrowed : {true, false})
        {
            RMemoryStream stream;
            stream.AttachData(cut.data(), static_cast<int64_t>(cut.size()));
            RResourceLibrary library;
            try
            {
                if (borrowed)
                    library.LoadFromMemoryStream(stream);
                else
                    library.Load(stream);
                // A cut inside the data block is the only damage that can still parse: it must
                // then not have produced entries that reach past the image.
                ADD_FAILURE() << "loaded a truncated image";
            }
            catch (const RException&)
            {
                EXPECT_TRUE(library.IsEmpty());
                EXPECT_EQ(library.GetResourceCount(), 0);
            }
        }
    }

    // A definition whose entry leaves the data block.
    const std::string definition =
        R"(<resources><resources><resource id="x" offset="4" size="100"/></resources></resources>)";
    std::vector<uint8_t> crafted = {0, 0, 0, 0};
    for (int32_t value : {static_cast<int32_t>(definition.size()), 8})
        for (int shift = 0; shift < 32; shift += 8)
            crafted.push_back(static_cast<uint8_t>(value >> shift));
    crafted.insert(crafted.end(), definition.begin(), definition.end());
    crafted.insert(crafted.end(), 8, 'd');
    RMemoryStream stream;
    stream.AttachData(crafted.data(), static_cast<int64_t>(crafted.size()));
    RResourceLibrary library;
    try
    {
        library.LoadFromMemoryStream(stream);
        ADD_FAILURE() << "accepted an entry outside the data";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Resource data out of range.");
    }
    EXPECT_TRUE(library.IsEmpty());
}

TEST(ResourceLibrary, ShortHeaderGivesTheStreamReadError)
{
    const uint8_t bytes[7] = {0, 0, 0, 0, 5, 0, 0};
    RMemoryStream stream;
    stream.AttachData(bytes, sizeof(bytes));
    RResourceLibrary library;
    try
    {
        library.LoadFromMemoryStream(stream);
        FAIL();
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Could not read the required data from stream.");
    }
}

}  // namespace
