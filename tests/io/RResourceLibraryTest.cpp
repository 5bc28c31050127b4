/*
 * Checks a container that packs named byte blocks behind a 12-byte header and an XML or binary
 * definition. A Python script builds a reference image independently of the C++ code, and one
 * shared helper checks the result however it was loaded: copied from a stream, attached to
 * borrowed memory or read from a file. Further tests save and reload libraries, add entries, and
 * feed in damaged definitions and headers. Attached libraries point into the caller's bytes, so
 * the image or stream behind them has to stay alive while they are used.
 */
#include "io/RResourceLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "io/RXmlBinary.h"
#include "io/RZLIBStream.h"
#include "support/RStreamTestHelpers.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

using RTest::BytesOf;
using RTest::ExpectRaises;

// A library stream made by python, laid out as the format says: the header (with a reserved
// value that is not 0), the XML definition deflated by python's zlib, then the data block with
// plain entries, one that python's zlib compressed, an accented name, a duplicate id, a
// "compressed" of 256 (low byte 0: stored) and elements the library ignores.
const char* kMakeLibrary = R"(
import struct, sys, zlib
plain = b'plain bytes of the first resource'
packed = zlib.compress(b'inflated text ' * 40, 9)
spice = 'épices'.encode('utf-8')
dup = b'second copy'
wide = b'stored despite 256'
data = b'\x00' * 5 + plain + packed + spice + dup + wide
o = 5
def entry(name, blob, extra=''):
    global o
    text = '<resource id="%s" offset="%d" size="%d"%s/>' % (name, o, len(blob), extra)
    o += len(blob)
    return text
definition = ('<?xml version="1.0" encoding="UTF-8"?><lib note="kept">'
  '<other/><resources>'
  + entry('first', plain) + entry('Second', packed, ' compressed="1"')
  + entry('Épice', spice, ' compressed="0"') + entry('FIRST', dup)
  + entry('wide', wide, ' compressed="256" colour="red"') +
  '<note>ignored</note></resources></lib>').encode('utf-8')
deflated = zlib.compress(definition, 9)
sys.stdout.write((struct.pack('<iii', 0x12345678, len(deflated), len(data)) + deflated + data).hex())
)";

// Turns two hex digits at a time into one byte, so "7856" gives 0x78, 0x56. The bound i + 1 < size
// drops an unpaired last character, such as a line feed after the digits, instead of parsing half
// a byte. std::stoi throws on a pair that does not start with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Uses EXPECT rather than ASSERT because a function that returns a value cannot contain a fatal
// assertion. When the script fails, the test is marked failed but execution goes on with whatever
// output there was, so a caller that needs a real image has to check its size.
std::vector<uint8_t> MakeLibrary()
{
    const RTest::RToolResult result = RTest::RunPython(kMakeLibrary);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return FromHex(result.output);
}

// Collects a stream in pieces of 64 bytes and takes a short read as the end. The 560 inflated
// bytes of the reference library arrive as eight full reads and one of 48; a text of exactly 64
// bytes would need a second read that returns 0. A stream that delivers short pieces before its
// end would be cut off here.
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

// Writes the low byte first whatever the byte order of the host. The cast to unsigned comes before
// the shift so that negative values have a well-defined bit pattern: -5 becomes FB FF FF FF, which
// the damaged-header cases rely on.
std::vector<uint8_t> LittleEndian(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t value : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
    return bytes;
}

// A library stream with a plain XML definition and the given data.
std::vector<uint8_t> MakeImage(const std::string& definition, const std::string& data)
{
    // The leading 0 is the reserved value; the two sizes that follow are taken from the strings,
    // so the image is consistent unless a test patches it afterwards. For "<lib/>" and "only a
    // little" they are 6 and 13, and the whole image has 31 bytes.
    std::vector<uint8_t> image =
        LittleEndian({0, static_cast<int32_t>(definition.size()), static_cast<int32_t>(data.size())});
    image.insert(image.end(), definition.begin(), definition.end());
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

// Shared by the three ways of loading, so they are held to the same result. A failed ASSERT in
// here leaves this helper only, and the calling test carries on.
void ExpectPythonLibrary(RResourceLibrary& library)
{
    // The five entries are first, Second, Épice, FIRST and wide. The other and note elements of
    // the definition must not be counted.
    ASSERT_EQ(library.GetResourceCount(), 5);
    EXPECT_EQ(library.GetName(), RString("lib"));
    EXPECT_EQ(library.GetAttributeText("note"), RString("kept"));

    // Entry 3 is spelled exactly "FIRST", yet entry 0 is returned: an exact spelling gets no
    // preference over definition order. The later duplicate can still be reached by its index.
    RResource& first = library.GetResource("FIRST");
    EXPECT_EQ(&first, &library.GetEntry(0)) << "a duplicate id finds the first in definition order";
    EXPECT_FALSE(first.IsCompressed());
    EXPECT_EQ(ReadAll(*first.GetStream()), "plain bytes of the first resource");
    EXPECT_EQ(ReadAll(library.GetEntry(3).GetMemoryStream()), "second copy");

    // The entry's stream hands out inflated bytes, so the reader does not have to know that the
    // block is stored compressed.
    RResource& second = library.GetResource("second");
    EXPECT_TRUE(second.IsCompressed());
    // Every call starts the inflation again from the beginning.
    EXPECT_EQ(ReadAll(*second.GetStream()), Repeat("inflated text ", 40));
    EXPECT_EQ(ReadAll(*second.GetStream()), Repeat("inflated text ", 40));

    // Accents on Latin letters and letter case are both ignored.
    for (const char16_t* name : {u"Épice", u"epice", u"ÉPÎCE", u"\u00e9pice"})
    {
        SCOPED_TRACE(RString(name).ToUTF8String());
        ASSERT_TRUE(library.HasResource(name));
        EXPECT_EQ(ReadAll(library.GetResource(name).GetMemoryStream()), "épices");
    }
    EXPECT_FALSE(library.GetResource("wide").IsCompressed()) << "only the low 8 bits of compressed count";
    EXPECT_EQ(ReadAll(*library.GetResource("wide").GetStream()), "stored despite 256");

    EXPECT_FALSE(library.HasResource("third"));
    // A prefix of an existing id must not match.
    EXPECT_FALSE(library.HasResource("firs"));
    EXPECT_EQ(ExpectRaises([&] { library.GetResource("nothing here"); }),
              "Cannot find requested resource (nothing here).");
}

TEST(ResourceLibrary, LibraryMadeByPythonLoadsFromStreamMemoryAndFile)
{
    R_REQUIRE_PYTHON("zlib");
    const std::vector<uint8_t> image = MakeLibrary();
    // Stops the test when the script gave nothing usable; an image has to be longer than its 12
    // header bytes.
    ASSERT_GT(image.size(), 12u);

    RMemoryStream stream;
    // The stream works on the bytes of image itself, which the pointer comparison further down
    // depends on. The vector must therefore not be changed or destroyed while the stream or an
    // attached library is in use.
    stream.AttachData(image.data(), static_cast<int64_t>(image.size()));
    RResourceLibrary copied;
    copied.Load(stream);
    EXPECT_FALSE(copied.GetData().IsBorrowed());
    ExpectPythonLibrary(copied);

    // Load has moved the stream past the header, so it must go back to the start before the same
    // image can be read again.
    stream.Seek(0, RStream::kSeekFromStart);
    RResourceLibrary attached;
    EXPECT_TRUE(attached.IsEmpty());
    attached.AttachMemory(stream);
    EXPECT_TRUE(attached.GetData().IsBorrowed());
    // Comparing end pointers shows that the block is a view into the image and reaches exactly to
    // its last byte.
    EXPECT_EQ(attached.GetData().GetData() + attached.GetData().GetSize(), image.data() + image.size());
    // Attaching consumes the header and the definition but leaves the stream at the first byte of
    // the data block, hence image size minus data size.
    EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(image.size()) - attached.GetData().GetSize());
    ExpectPythonLibrary(attached);
    attached.Clear();
    EXPECT_TRUE(attached.IsEmpty());
    EXPECT_EQ(attached.GetResourceCount(), 0);

    RTest::RTestSandbox sandbox;
    // The string is built from a pair of iterators because the image contains zero bytes, which
    // would end a C string early.
    const auto path = sandbox.WriteFile("styles.rrf", std::string(image.begin(), image.end()));
    RResourceLibrary fromFile;
    fromFile.LoadFile(RString(path.string().c_str()));
    ExpectPythonLibrary(fromFile);
}

TEST(ResourceLibrary, MemoryStreamOfEntries)
{
    R_REQUIRE_PYTHON("zlib");
    const std::vector<uint8_t> image = MakeLibrary();
    RMemoryStream stream;
    stream.AttachData(image.data(), static_cast<int64_t>(image.size()));
    RResourceLibrary library;
    library.Load(stream);

    RResource& first = library.GetResource("first");
    char piece[5];
    // Moves the position to 5, so that the next call can show that fetching the memory stream sets
    // it back to 0. The same is then checked when the entry is looked up again through the
    // library.
    ASSERT_EQ(first.GetMemoryStream().Read(piece, 5), 5);
    EXPECT_EQ(first.GetMemoryStream().GetPosition(), 0) << "rewound after a partial read";
    first.GetMemoryStream().Read(piece, 5);
    EXPECT_EQ(library.GetResource("first").GetMemoryStream().GetPosition(), 0);
    // The data block starts with five zero bytes that belong to no entry, so the first entry
    // begins at offset 5.
    EXPECT_EQ(first.GetMemoryStream().GetData(), library.GetData().GetData() + 5) << "a view, not a copy";

    // A memory stream would expose the packed bytes as they are, so a compressed entry refuses it.
    // The refusal must not disturb the entry: its inflating stream is read right afterwards.
    RResource& second = library.GetResource("Second");
    EXPECT_EQ(ExpectRaises([&] { second.GetMemoryStream(); }),
              "Attempt to attach compressed resource using memory-stream.");
    EXPECT_EQ(ReadAll(*second.GetStream()), Repeat("inflated text ", 40)) << "still usable";
}

TEST(ResourceLibrary, SavedLibraryLoadsToTheSameEntriesBytesAndTree)
{
    R_REQUIRE_PYTHON("zlib");
    const std::vector<uint8_t> image = MakeLibrary();
    RMemoryStream source;
    source.AttachData(image.data(), static_cast<int64_t>(image.size()));
    RResourceLibrary original;
    original.Load(source);

    // Runs the round trip once with each form of the definition. Loading is not told which form it
    // gets and has to recognise it from the bytes.
    for (bool xml : {false, true})
    {
        SCOPED_TRACE(xml ? "XML definition" : "binary definition");
        // The switch stays in force until it is set again. It is put back straight after the save,
        // so the reload, the second save and later tests run with the binary form enabled.
        SetRBXDisabled(xml);
        RMemoryStream saved;
        original.Save(saved);
        SetRBXDisabled(false);
        ASSERT_GE(saved.GetSize(), 12);
        const uint8_t* bytes = saved.GetData();
        // The source image carried 0x12345678 in this field, so a 0 here shows that the loaded
        // value is not passed through.
        EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0", 4), 0) << "the reserved value is written as 0";
        const uint8_t rbxMagic[4] = {0x00, 0x52, 0x42, 0x58};
        int32_t definitionSize;
        // Copies the definition size out of bytes 4 to 7 of the header. memcpy avoids reading an
        // int32_t through a byte pointer that has no such type or guaranteed alignment.
        std::memcpy(&definitionSize, bytes + 4, 4);
        RMemoryStream definition;
        definition.AttachData(bytes + 12, definitionSize);
        RZLIBStream inflater;
        // The definition is deflated inside the saved image, so it has to be inflated before its
        // first bytes can tell XML from the binary form.
        inflater.Initialize(&definition, false, 100);
        uint8_t head[4] = {};
        inflater.Read(head, 4);
        if (xml)
            EXPECT_EQ(head[0], '<');
        else
            EXPECT_EQ(std::memcmp(head, rbxMagic, 4), 0);

        saved.Seek(0, RStream::kSeekFromStart);
        RResourceLibrary reloaded;
        reloaded.Load(saved);
        EXPECT_EQ(reloaded.Compare(original), 0);
        ASSERT_EQ(reloaded.GetResourceCount(), original.GetResourceCount());
        for (int32_t i = 0; i < original.GetResourceCount(); ++i)
        {
            RResource& a = original.GetEntry(i);
            RResource& b = reloaded.GetEntry(i);
            EXPECT_EQ(a.GetName(), b.GetName());
            EXPECT_EQ(a.IsCompressed(), b.IsCompressed());
            EXPECT_EQ(ReadAll(*a.GetStream()), ReadAll(*b.GetStream()));
        }
        // Compares the data blocks as a whole, which also covers the five leading bytes that no
        // entry refers to and that the loop above cannot see. The explicit sizes keep zero bytes
        // in the comparison.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reloaded.GetData().GetData()),
                              static_cast<size_t>(reloaded.GetData().GetSize())),
                  std::string(reinterpret_cast<const char*>(original.GetData().GetData()),
                              static_cast<size_t>(original.GetData().GetSize())));

        // Saving again gives the same bytes: saving changes nothing.
        RMemoryStream again;
        // The switch is already back to false, so this save and the one it is compared with both
        // write a binary definition. In the XML pass the second save merely has to succeed.
        reloaded.Save(again);
        if (!xml)
        {
            RMemoryStream first;
            original.Save(first);
            EXPECT_EQ(BytesOf(again), BytesOf(first));
        }
    }
}

TEST(ResourceLibrary, AddedResourcesSaveAndLoad)
{
    RResourceLibrary library;
    // A run of 3000 equal letters shrinks far below 100 bytes, which makes the stored size a clear
    // sign that the block was really compressed.
    const std::string logo(3000, 'L');
    library.AddResource("logo", logo.data(), static_cast<int64_t>(logo.size()), true);
    // An entry of zero bytes must survive the round trip as a present entry with empty contents,
    // not vanish.
    library.AddResource("empty", "", 0, false);
    library.AddResource("text", "plain", 5, false);
    ASSERT_EQ(library.GetResourceCount(), 3);
    EXPECT_LT(library.GetResource("logo").GetSize(), 100);

    RMemoryStream saved;
    library.Save(saved);
    saved.Seek(0, RStream::kSeekFromStart);
    RResourceLibrary reloaded;
    // The library now borrows the bytes held by saved. Because saved is declared first, it is
    // destroyed last and outlives the view.
    reloaded.AttachMemory(saved);
    EXPECT_EQ(ReadAll(*reloaded.GetResource("LOGO").GetStream()), logo);
    EXPECT_EQ(ReadAll(reloaded.GetResource("empty").GetMemoryStream()), "");
    EXPECT_EQ(ReadAll(reloaded.GetResource("text").GetMemoryStream()), "plain");

    // Adding to an attached library copies its block first; the borrowed bytes stay untouched.
    const std::string before = BytesOf(saved);
    reloaded.AddResource("more", "xyz", 3, false);
    EXPECT_FALSE(reloaded.GetData().IsBorrowed());
    EXPECT_EQ(BytesOf(saved), before);
    // The older entry is read again because its bytes now live in the new block; a pointer kept
    // from the borrowed block would be wrong here.
    EXPECT_EQ(ReadAll(reloaded.GetResource("text").GetMemoryStream()), "plain");
    EXPECT_EQ(ReadAll(reloaded.GetResource("more").GetMemoryStream()), "xyz");
}

TEST(ResourceLibrary, DefinitionWithoutResourcesHasNoEntries)
{
    // The definition goes in as plain XML, not deflated, so this also shows that loading accepts
    // an uncompressed one.
    const std::vector<uint8_t> image = MakeImage("<lib><other/></lib>", "data");
    RMemoryStream stream;
    stream.AttachData(image.data(), static_cast<int64_t>(image.size()));
    RResourceLibrary library;
    library.Load(stream);
    EXPECT_EQ(library.GetResourceCount(), 0);
    EXPECT_FALSE(library.HasResource(""));
    // An element name is not a resource id.
    EXPECT_FALSE(library.HasResource("other"));
    // The four data bytes are kept although no entry refers to them.
    EXPECT_EQ(library.GetData().GetSize(), 4);
}

// Appends one bad entry to an otherwise valid library with 8 data bytes and expects the precise
// message, both when copying and when attaching.
TEST(ResourceLibrary, DamagedEntriesRaiseAndLeaveTheLibraryEmpty)
{
    struct Case
    {
        const char* entry;
        const char* message;
    };
    // With 8 bytes of data, offset 4 plus size 5 ends at 9, one too far. Offset 9 is refused even
    // for size 0, because the start itself lies outside. Twice 2147483647 is 4294967294, which
    // does not fit in 32 bits and would wrap to -2, so a range check done in 32-bit arithmetic
    // could wrongly accept it.
    const Case cases[] = {
        {R"(<resource id="x" offset="4" size="5"/>)", "Resource data out of range."},
        {R"(<resource id="x" offset="9" size="0"/>)", "Resource data out of range."},
        {R"(<resource id="x" offset="-1" size="2"/>)", "Resource data out of range."},
        {R"(<resource id="x" offset="2" size="-1"/>)", "Resource data out of range."},
        {R"(<resource id="x" offset="2147483647" size="2147483647"/>)", "Resource data out of range."},
        {R"(<resource offset="0" size="1"/>)", "Could not find required attribute (id)."},
        {R"(<resource id="x" offset="0"/>)", "Could not find required attribute (size)."},
        {R"(<resource id="x" size="1"/>)", "Could not find required attribute (offset)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        // A valid entry comes before the bad one, so an empty library afterwards shows that
        // entries already read are discarded too.
        const std::string definition = std::string("<lib><resources><resource id=\"ok\" offset=\"0\" size=\"8\"/>") +
                                       c.entry + "</resources></lib>";
        const std::vector<uint8_t> image = MakeImage(definition, "12345678");
        for (bool attach : {false, true})
        {
            RMemoryStream stream;
            stream.AttachData(image.data(), static_cast<int64_t>(image.size()));
            RResourceLibrary library;
            EXPECT_EQ(ExpectRaises([&] { attach ? library.AttachMemory(stream) : library.Load(stream); }),
                      c.message);
            EXPECT_TRUE(library.IsEmpty());
            EXPECT_EQ(library.GetResourceCount(), 0);
        }
    }
}

TEST(ResourceLibrary, DamagedHeadersGiveTheStreamReadError)
{
    // Covers an empty stream, headers cut after 7 and 8 bytes, a negative definition size, a
    // negative data size, and sizes that promise more than follows: 100 bytes of definition or
    // 0x7fffffff of data with nothing behind the header.
    const std::vector<std::vector<uint8_t>> images = {
        {},
        {0, 0, 0, 0, 5, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},  // 8 bytes: the data size is missing
        LittleEndian({0, -1, 0}),
        LittleEndian({0, 0, -5}),
        LittleEndian({0, 100, 0}),
        LittleEndian({0, 0, 0x7fffffff}),
    };
    for (size_t i = 0; i < images.size(); ++i)
    {
        SCOPED_TRACE(i);
        for (bool attach : {false, true})
        {
            RMemoryStream stream;
            stream.AttachData(images[i].data(), static_cast<int64_t>(images[i].size()));
            RResourceLibrary library;
            EXPECT_EQ(ExpectRaises([&] { attach ? library.AttachMemory(stream) : library.Load(stream); }),
                      "Could not read the required data from stream.");
            EXPECT_TRUE(library.IsEmpty());
        }
    }

    // A stream that cannot tell its size (an inflater) and claims 2 GB of data: the load must end
    // with the read error when the data run out, not try to hold 2 GB first.
    const std::vector<uint8_t> claim = MakeImage("<lib/>", "only a little");
    // Bytes 8 to 11 hold the data size. They are changed from 13 to 0x7fffffff while the
    // definition and the 13 real bytes stay valid, so the load gets as far as the data block
    // before it fails.
    std::vector<uint8_t> huge = claim;
    const std::vector<uint8_t> size = LittleEndian({0x7fffffff});
    std::copy(size.begin(), size.end(), huge.begin() + 8);
    RMemoryStream packed;
    RZLIBStream deflater;
    deflater.Initialize(&packed, true, 100);
    deflater.Write(huge.data(), static_cast<int64_t>(huge.size()));
    // The deflated data must be finished before packed is rewound and read, or the inflater would
    // meet an incomplete stream and the test would fail for the wrong reason.
    deflater.FinishDeflate();
    deflater.Terminate();
    packed.Seek(0, RStream::kSeekFromStart);
    RZLIBStream inflater;
    inflater.Initialize(&packed, false, 100);
    RResourceLibrary library;
    EXPECT_EQ(ExpectRaises([&] { library.Load(inflater); }), "Could not read the required data from stream.");
}

// Outside input: every truncation and every flipped byte of a real library either loads a library
// whose entries lie inside its data, or raises. Never a crash or a read outside the image.
TEST(ResourceLibrary, TruncatedAndFlippedLibrariesNeverReadOutside)
{
    R_REQUIRE_PYTHON("zlib");
    const std::vector<uint8_t> image = MakeLibrary();
    // Loads one variant and returns whether that worked. After a successful load it also reads the
    // entries, since a bad offset might show itself only there.
    auto tryLoad = [](const std::vector<uint8_t>& bytes, bool attach) {
        // An exact-size heap copy, so a read past its end is caught by the sanitizers.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        // An empty vector may give a null pointer, which memcpy must not receive even for zero
        // bytes.
        if (!bytes.empty())
            std::memcpy(exact.get(), bytes.data(), bytes.size());
        RMemoryStream stream;
        stream.AttachData(exact.get(), static_cast<int64_t>(bytes.size()));
        // Declared after the stream and the heap copy, so it is destroyed before the bytes it may
        // borrow.
        RResourceLibrary library;
        try
        {
            attach ? library.AttachMemory(stream) : library.Load(stream);
        }
        catch (const RException&)
        {
            EXPECT_TRUE(library.IsEmpty());
            return false;
        }
        for (int32_t i = 0; i < library.GetResourceCount(); ++i)
        {
            RResource& entry = library.GetEntry(i);
            try
            {
                // The contents do not matter after a flip, so the result is dropped. A stored
                // entry has nothing to decode and must read without raising.
                ReadAll(*entry.GetStream());
            }
            catch (const RException&)
            {
                EXPECT_TRUE(entry.IsCompressed()) << "only inflating damaged bytes may fail";
            }
        }
        return true;
    };
    for (bool attach : {false, true})
    {
        // Every shorter prefix has to fail, down to the one that lacks a single data byte. The
        // complete image is left out because it would load.
        for (size_t length = 0; length < image.size(); ++length)
        {
            SCOPED_TRACE(length);
            EXPECT_FALSE(tryLoad(std::vector<uint8_t>(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)),
                                 attach));
        }
        for (size_t at = 0; at < image.size(); ++at)
        {
            SCOPED_TRACE(at);
            std::vector<uint8_t> flipped = image;
            // Inverts all eight bits of one byte; the first byte turns from 0x78 to 0x87. The
            // result of the load is ignored, since a flip in the reserved value, for instance, may
            // leave a loadable library.
            flipped[at] ^= 0xFF;
            tryLoad(flipped, attach);
        }
    }
}

}  // namespace
