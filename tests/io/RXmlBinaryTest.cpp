/*
 * Checks the binary form of an element tree in both directions: trees are saved and compared with
 * hand-written bytes, and hand-written bytes are read and compared with expected trees or error
 * messages. Small helpers save a tree or a value to bytes, put the signature before a body and
 * turn a failed read into its message, while one sample tree feeds the round-trip, compression and
 * damage tests. ReadRBX is used where a test needs the plain reader alone, LoadRBX where either a
 * compressed or a plain document may come. The switch that replaces the binary form by XML is
 * shared state outside the trees, so the test that sets it also resets it.
 */
#include "io/RXmlBinary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "RXmlTestSupport.h"
#include "core/RBuffer.h"
#include "io/RBufferedWriter.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "support/RTestTools.h"

using namespace RXmlTest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes SaveRBX(const RXmlElement& e, bool compress)
{
    RMemoryStream out;
    e.SaveRBX(out, compress);
    return BytesOf(out);
}

// Puts the four signature bytes before a body, so that the cases state only commands and values.
// An empty body therefore still gets past the signature check, while a wholly empty input does
// not.
Bytes Document(const Bytes& body)
{
    Bytes doc = {0x00, 0x52, 0x42, 0x58};
    for (uint8_t b : body)
        doc.push_back(b);
    return doc;
}

// The bytes WriteRBXValue puts for a value.
Bytes ValueBytes(const RVariant& value)
{
    RMemoryStream out;
    {
        // The inner scope ends the writer's life before the stream is read, so buffered bytes have
        // to reach the stream by then.
        RBufferedWriter writer(&out, 1024);
        WriteRBXValue(value, writer);
        writer.Detach();
    }
    return BytesOf(out);
}

// Reads with ReadRBX rather than LoadRBX, so the message comes straight from the plain reader. A
// read that succeeds gives "(no exception)", which lets a test check for success too.
std::string ReadError(const Bytes& document)
{
    RMemoryStream in;
    Fill(in, document);
    RXmlElement root;
    return MessageOf([&] { root.ReadRBX(in); });
}

// A tree with every value kind the form has a tag for.
void BuildSample(RXmlElement& root)
{
    root.SetName("State");
    root.SetAttribute("Version", Int32(7));
    // The integers cover the four stored widths: -3 fits one byte, -129 just misses it and takes
    // two, 40000 is above 32767 and takes four, and -5000000000 takes eight.
    root.SetAttribute("Small", Int8(-3));
    root.SetAttribute("Medium", Int32(-129));
    root.SetAttribute("Large", Int32(40000));
    root.SetAttribute("Huge", Int64(-5000000000LL));
    root.SetAttribute("Half", Float(0.5f));
    root.SetAttribute("Third", Double(1.0 / 3.0));
    root.SetAttribute("Latin", Text(u"caf\u00E9"));
    root.SetAttribute("Wide", Text(u"\u20AC \U0001F600"));
    root.SetAttribute("Empty", Text(""));
    // A child is attached by passing its parent to the constructor; nothing here deletes it
    // afterwards.
    RXmlElement* module = new RXmlElement("Module", &root);
    module->GetValue().SetText(std::string(3000, 'x').c_str());  // longer than the writer's buffer
    RXmlElement* data = new RXmlElement("Data", module);
    std::vector<uint8_t> bytes(5000);
    // The pattern repeats every 251 bytes, so it compresses well yet does not line up with
    // power-of-two blocks: a lost block of 1024 bytes would shift the values by 20 and show up in
    // a comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i % 251);
    data->SetValueData(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    RXmlElement* packed = new RXmlElement("Packed", module);
    // The same bytes as in "Data", but kept compressed, so that both byte tags occur in the
    // sample.
    packed->SetValueData(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    RXmlElement* zero = new RXmlElement("Zero", &root);
    zero->GetValue().SetInt64(0);
    new RXmlElement("Last", &root);
}

}  // namespace

TEST(RXmlBinaryTest, DocumentsAreByteExact)
{
    RXmlElement a("a");
    // An element is 0x58 and its zero-terminated name. The root has no closing command of its own:
    // 0x7E ends it together with the document.
    EXPECT_EQ(SaveRBX(a, false), Document({0x58, 0x61, 0x00, 0x7E}));

    RXmlElement r("r");
    r.SetAttribute("n", Int32(5));
    // An attribute is 0x41, its zero-terminated name and a tagged value: 5 fits one byte, so it
    // becomes 0x31 0x05.
    EXPECT_EQ(SaveRBX(r, false), Document({0x58, 0x72, 0x00, 0x41, 0x6E, 0x00, 0x31, 0x05, 0x7E}));

    RXmlElement withChild("r");
    new RXmlElement("c", &withChild);
    // Only the child is closed by 0x2F; the 0x7E after it ends the root.
    EXPECT_EQ(SaveRBX(withChild, false), Document({0x58, 0x72, 0x00, 0x58, 0x63, 0x00, 0x2F, 0x7E}));

    // A number value is always written, 0 included; an empty text value is not.
    RXmlElement zero("z");
    zero.GetValue().SetInt32(0);
    EXPECT_EQ(SaveRBX(zero, false), Document({0x58, 0x7A, 0x00, 0x56, 0x31, 0x00, 0x7E}));
    RXmlElement emptyText("z");
    // As an attribute, an empty text is still written, as tag 0x73 and a bare terminator, so the
    // attribute itself is not lost.
    emptyText.SetAttribute("t", Text(""));
    EXPECT_EQ(SaveRBX(emptyText, false),
              Document({0x58, 0x7A, 0x00, 0x41, 0x74, 0x00, 0x73, 0x00, 0x7E}));
    RXmlElement emptyBytes("z");
    emptyBytes.GetValue().SetStoredBytes(nullptr, 0, false);
    EXPECT_EQ(SaveRBX(emptyBytes, false), Document({0x58, 0x7A, 0x00, 0x7E}));
}

TEST(RXmlBinaryTest, ValueEncodings)
{
    struct Case
    {
        RVariant value;
        Bytes bytes;
    };
    RVariant wideInt;
    // Set as a 64-bit integer, yet small enough for one byte: the width written follows the value,
    // not the type that holds it.
    wideInt.SetInt64(5);
    RVariant stored;
    stored.SetStoredBytes("\x01\x02", 2, false);
    RVariant storedCompressed;
    // The compressed flag alone turns tag 0x62 into 0x7A. The payload is written as it stands and
    // not compressed again.
    storedCompressed.SetStoredBytes("\x78\x9C", 2, true);
    RVariant literal;
    literal.SetString(RString::Literal("\xE9t\xE9"));
    // Numbers are little-endian and take the narrowest width that holds them: 300 is 0x012C, so
    // 0x2C comes before 0x01, and 2147483648 is one past the 32-bit range, so it needs eight bytes
    // where -2147483648 needs four. Text whose characters all fit 8 bits is zero-terminated under
    // 0x73; other text goes under 0x75 with a count of UTF-8 bytes, so the single character U+20AC
    // has count 3.
    const Case cases[] = {
        {Int32(300), {0x32, 0x2C, 0x01}},
        {Int32(-129), {0x32, 0x7F, 0xFF}},
        {Int32(-128), {0x31, 0x80}},
        {Int32(127), {0x31, 0x7F}},
        {Int32(40000), {0x34, 0x40, 0x9C, 0x00, 0x00}},
        {Int64(2147483648LL), {0x38, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
        {Int64(-2147483648LL), {0x34, 0x00, 0x00, 0x00, 0x80}},
        {wideInt, {0x31, 0x05}},
        {Double(0.5), {0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}},
        {Float(1.0f), {0x66, 0x00, 0x00, 0x80, 0x3F}},
        {Text(u"\u00C4"), {0x73, 0xC4, 0x00}},
        {Text(u"\u20AC"), {0x75, 0x03, 0x00, 0x00, 0x00, 0xE2, 0x82, 0xAC}},
        {Text(""), {0x73, 0x00}},
        {literal, {0x73, 0xE9, 0x74, 0xE9, 0x00}},
        {stored, {0x62, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02}},
        {storedCompressed, {0x7A, 0x02, 0x00, 0x00, 0x00, 0x78, 0x9C}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utf8(c.value.GetString()));
        EXPECT_EQ(ValueBytes(c.value), c.bytes);
        RVariant back;
        // Reading starts at offset 0, so a result equal to the size shows that the reader consumed
        // exactly what the writer put. A wrong result would make the next command start in the
        // wrong place.
        EXPECT_EQ(ReadRBXValue(back, c.bytes.data(), static_cast<int64_t>(c.bytes.size()), 0),
                  static_cast<int64_t>(c.bytes.size()));
        // Compares by value across integer types, so a value set as 64-bit equals the one-byte
        // integer read back.
        EXPECT_EQ(back.Compare(c.value), 0);
    }
    // The integer type itself is not kept: the reader gets the tag's type.
    RVariant back;
    const Bytes five = ValueBytes(wideInt);
    ReadRBXValue(back, five.data(), 2, 0);
    EXPECT_EQ(back.GetType(), RVariant::kInt8);
    // The 64-bit count forms read too (writers use them only above 2 GB).
    const Bytes big = {0x5A, 0x03, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC};
    // One tag byte, eight count bytes and three data bytes make the 12 that are consumed.
    EXPECT_EQ(ReadRBXValue(back, big.data(), 12, 0), 12);
    EXPECT_TRUE(back.IsCompressed());
    EXPECT_EQ(back.GetBuffer()->GetSize(), 3);
}

TEST(RXmlBinaryTest, ReadErrors)
{
    struct Case
    {
        Bytes document;
        const char* message;
    };
    // The cases go from a bad signature through misplaced commands and unknown tags to counts and
    // names that run past the end. A root closed by 0x2F and a child ended by 0x7E are both
    // errors, each with its own message. The count 0x7FFFFFFFFFFFFFFF is there because adding it
    // to a read position would overflow; it has to be refused like the count of 16 with one byte
    // left.
    const Case cases[] = {
        {{}, "Not an RBX file."},
        {{0x00, 0x52, 0x42}, "Not an RBX file."},
        {{0x3C, 0x61, 0x2F, 0x3E}, "Not an RBX file."},
        {Document({0x58, 0x72, 0x00, 0x2F}), "Incorrect RBX ending."},
        {Document({0x58, 0x72, 0x00, 0x58, 0x63, 0x00, 0x7E}), "Unexpected RBX end."},
        {Document({0x58, 0x72, 0x00, 0x51}), "Incorrect RBX command identifier."},
        {Document({0x58, 0x72, 0x00, 0x56, 0x78}), "Unknown variant type."},
        {Document({0x58, 0x72, 0x00, 0x56, 0x21, 0x7E}), "Unknown variant type."},
        {Document({0x58, 0x72, 0x00, 0x56, 0x34, 0x01, 0x02}), "Data range not available."},
        {Document({0x58, 0x72, 0x00, 0x56, 0x62, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E}),
         "Data range not available."},
        {Document({0x58, 0x72, 0x00, 0x56, 0x62, 0x10, 0x00, 0x00, 0x00, 0x7E}),
         "Data range not available."},
        {Document({0x58, 0x72, 0x00, 0x56, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         "Data range not available."},
        {Document({0x58, 0x72, 0x00, 0x56, 0x75, 0x09, 0x00, 0x00, 0x00, 0x41}),
         "Data range not available."},
        {Document({0x58, 0x72, 0x00, 0x56, 0x73, 0x41}), "Data range not available."},
        {Document({0x58, 0x72, 0x00, 0x56}), "Data range not available."},
        {Document({0x58}), "Invalid buffer GetStringLength call."},
        {Document({0x58, 0x72}), "Not a terminated string for GetStringLength."},
        {Document({0x58, 0x72, 0x00, 0x41, 0x6E}), "Not a terminated string for GetStringLength."},
        {Document({}), "RBX data ends before its end command."},
        {Document({0x58, 0x72, 0x00}), "RBX data ends before its end command."},
        {Document({0x41, 0x6E, 0x00, 0x31, 0x05, 0x7E}), "RBX data does not start with an element."},
        {Document({0x7E}), "RBX data does not start with an element."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ReadError(c.document), c.message);
        RMemoryStream in;
        Fill(in, c.document);
        RXmlElement root;
        // The failing read is repeated on a fresh stream and element, because ReadError returns
        // only the message and the code has to be 0 as well.
        EXPECT_EQ(CodeOf([&] { root.ReadRBX(in); }), 0);
    }
}

TEST(RXmlBinaryTest, AttributeNamesAndDuplicates)
{
    RMemoryStream in;
    // The first name is "a b" with a space, which the reader drops, giving "ab". Then come "n"
    // with 2 and "N" with 3, and two stray bytes after 0x7E that must not be read as commands.
    Fill(in, Document({0x58, 0x72, 0x00, 0x41, 0x61, 0x20, 0x62, 0x00, 0x31, 0x01, 0x41, 0x6E, 0x00,
                       0x31, 0x02, 0x41, 0x4E, 0x00, 0x31, 0x03, 0x7E, 0xFF, 0xFF}));
    RXmlElement root;
    root.ReadRBX(in);
    // Both "n" and "N" are kept, so the count is 3 even though a lookup, which ignores case,
    // reaches only the first.
    ASSERT_EQ(root.GetAttributeCount(), 3);
    EXPECT_EQ(Utf8(root.GetAttributes().GetFirst()->GetName()), "ab");
    EXPECT_EQ(root.GetAttribute("ab").GetInt32(), 1);
    EXPECT_EQ(root.GetAttribute("n").GetInt32(), 2);  // the first of two equal keys
}

TEST(RXmlBinaryTest, RoundTripKeepsEveryValueKind)
{
    RXmlElement root;
    BuildSample(root);
    for (bool compress : {false, true})
    {
        SCOPED_TRACE(compress);
        RMemoryStream stream;
        root.SaveRBX(stream, compress);
        // Saving leaves the stream at its end, and loading starts from the current position.
        stream.Seek(0, RStream::kSeekFromStart);
        // Starts with a name and an attribute of its own: loading has to replace them, or the
        // comparison with the sample would fail.
        RXmlElement back("old");
        back.SetAttribute("old", Int32(1));
        back.LoadRBX(stream);
        EXPECT_EQ(back.Compare(root), 0);
        EXPECT_EQ(back.GetAttribute("Third").GetType(), RVariant::kDouble);
        EXPECT_EQ(back.GetAttribute("Third").GetDouble(), 1.0 / 3.0);
        EXPECT_EQ(back.GetAttribute("Huge").GetInt64(), -5000000000LL);
        EXPECT_EQ(back.GetAttribute("Wide").GetString(), RString(u"\u20AC \U0001F600"));
        RXmlElement* packed = back.GetSubItem("Module")->GetSubItem("Packed");
        EXPECT_TRUE(packed->GetValue().IsCompressed());
        // Saving what was read gives the same bytes again.
        EXPECT_EQ(SaveRBX(back, compress), SaveRBX(root, compress));
    }
}

TEST(RXmlBinaryTest, NamesBeyondAsciiSurvive)
{
    RXmlElement root(u"\u00C9cho \u20AC");
    root.SetAttribute(u"Gain\u00E9", Int32(1));
    new RXmlElement(RString::Literal("Caf\xE9"), &root);  // a literal is written as its bytes
    const Bytes bytes = SaveRBX(root, false);
    // Skips the 4 signature bytes and takes 11: the element command, nine bytes of UTF-8 name and
    // the terminator.
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 15),
              (Bytes{0x58, 0xC3, 0x89, 0x63, 0x68, 0x6F, 0x20, 0xE2, 0x82, 0xAC, 0x00}));
    RMemoryStream in;
    Fill(in, bytes);
    RXmlElement back;
    back.ReadRBX(in);
    EXPECT_EQ(back.GetName(), RString(u"\u00C9cho \u20AC"));
    // The lone byte 0xE9 before the terminator is not valid UTF-8, so it is read as the one
    // character U+00E9, and the literal name still comes back right.
    EXPECT_EQ(back.GetFirstChild()->GetName(), RString(u"Caf\u00E9"));
    EXPECT_EQ(back.GetAttribute(u"Gain\u00E9").GetInt32(), 1);

    // Bytes that are not UTF-8 (a broken pair, an overlong form) read one character per byte.
    RMemoryStream broken;
    Fill(broken, Document({0x58, 0xC3, 0x28, 0x00, 0x58, 0xC0, 0x80, 0x00, 0x2F, 0x7E}));
    back.ReadRBX(broken);
    EXPECT_EQ(back.GetName(), RString(u"\u00C3("));
    EXPECT_EQ(back.GetFirstChild()->GetName(), RString(u"\u00C0\u0080"));
}

// Short element names are encoded on the stack, longer ones through a buffer: both give the
// same UTF-8 bytes, and attribute names with accents keep their folded 8-bit form.
TEST(RXmlBinaryTest, LongAndShortNamesWriteTheSameUTF8)
{
    // The lengths 63, 64 and 65 lie on both sides of 64 units and 300 lies far beyond, so an error
    // at the change from one path to the other would show.
    for (int units : {1, 63, 64, 65, 300})
    {
        SCOPED_TRACE(units);
        std::u16string name(static_cast<size_t>(units), u'\u20AC');
        RXmlElement root(RString(name.c_str()));
        // U+0101 does not fit 8 bits and is folded to a plain "a", hence 0x61 in the expected
        // name.
        root.SetAttribute(u"G\u0101in", Int32(1));
        Bytes body{0x58};
        for (int i = 0; i < units; ++i)
            body.insert(body.end(), {0xE2, 0x82, 0xAC});
        body.insert(body.end(), {0x00, 0x41, 0x47, 0x61, 0x69, 0x6E, 0x00, 0x31, 0x01, 0x7E});
        EXPECT_EQ(SaveRBX(root, false), Document(body));
    }
}

TEST(RXmlBinaryTest, TextsRoundTripExactly)
{
    // Characters the UTF-8 codec would drop or replace on its own: a byte-order mark and the
    // escape of a raw file-name byte.
    const char16_t raw[] = {u'a', 0xFEFF, u'b', 0xDBFF, 0xDE80, 0};
    RXmlElement root("r");
    root.SetAttribute("t", Text(raw));
    RMemoryStream stream;
    root.SaveRBX(stream, false);
    stream.Seek(0, RStream::kSeekFromStart);
    RXmlElement back;
    back.ReadRBX(stream);
    // The units 0xDBFF 0xDE80 form one code point, U+10FE80, and must come back as the same pair.
    EXPECT_EQ(back.GetAttribute("t").GetString(), RString(raw));

    // A zero character ends a written text; the document stays readable.
    const char16_t withZero[] = {u'a', 0, u'b'};
    RXmlElement z("z");
    // The explicit length of 3 keeps the zero and the "b" inside the text. If the writer put all
    // three characters, the reader would stop at the zero and take "b" for a command, so the
    // attribute that follows proves that the rest was cut off.
    z.SetAttribute("t", Text(RTextRef(withZero, 3)));
    z.SetAttribute("after", Int32(4));
    RMemoryStream zs;
    z.SaveRBX(zs, false);
    zs.Seek(0, RStream::kSeekFromStart);
    back.ReadRBX(zs);
    EXPECT_EQ(Utf8(back.GetAttribute("t").GetString()), "a");
    EXPECT_EQ(back.GetAttribute("after").GetInt32(), 4);
}

TEST(RXmlBinaryTest, LoadTriesCompressedThenPlainFromThePosition)
{
    RXmlElement root;
    BuildSample(root);
    const Bytes plain = SaveRBX(root, false);
    const Bytes packed = SaveRBX(root, true);
    ASSERT_GE(packed.size(), 2u);
    // The whole document is inside the zlib stream, so a compressed file starts with the zlib
    // header and not with the signature.
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0xDA);

    for (const Bytes* form : {&plain, &packed})
    {
        RMemoryStream stream;
        // With 100 bytes in front, the plain form loads only if the second attempt goes back to
        // where the load began, not to the start of the stream.
        stream.Write(std::string(100, '-').data(), 100);
        stream.Write(form->data(), static_cast<int64_t>(form->size()));
        stream.Seek(100, RStream::kSeekFromStart);
        RXmlElement back;
        back.LoadRBX(stream);
        EXPECT_EQ(back.Compare(root), 0);
    }

    // A damaged compressed document is reported by the plain attempt.
    Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    RMemoryStream in;
    Fill(in, cut);
    RXmlElement back;
    // The cut data begins with 0x78 where the signature needs 0x00, so the plain attempt fails at
    // once, and its message is the one that remains.
    EXPECT_EQ(MessageOf([&] { back.LoadRBX(in); }), "Not an RBX file.");
}

TEST(RXmlBinaryTest, CompressedFormIsZlibOfThePlainDocument)
{
    R_REQUIRE_PYTHON("zlib");
    RXmlElement root;
    BuildSample(root);
    const Bytes plain = SaveRBX(root, false);
    const Bytes packed = SaveRBX(root, true);
    // A separate zlib implementation inflates the data, so an error that the writer and the reader
    // share could not hide here.
    const RTest::RToolResult inflated = RTest::RunPython(
        "import sys, zlib\nsys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n", {},
        std::string(packed.begin(), packed.end()));
    ASSERT_EQ(inflated.exitCode, 0) << inflated.errors;
    EXPECT_EQ(Bytes(inflated.output.begin(), inflated.output.end()), plain);

    // And a document compressed by python's zlib loads.
    const RTest::RToolResult deflated = RTest::RunPython(
        "import sys, zlib\nsys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 1))\n", {},
        std::string(plain.begin(), plain.end()));
    ASSERT_EQ(deflated.exitCode, 0) << deflated.errors;
    RMemoryStream in;
    Fill(in, Bytes(deflated.output.begin(), deflated.output.end()));
    RXmlElement back;
    // Level 1 gives a stream that starts with 0x78 0x01 rather than 0x78 0xDA, so loading must not
    // depend on the header bytes that SaveRBX happens to write.
    back.LoadRBX(in);
    EXPECT_EQ(back.Compare(root), 0);
}

TEST(RXmlBinaryTest, SwitchWritesXmlInstead)
{
    RXmlElement root("settings");
    root.SetAttribute("Version", Int32(3));
    SetRBXDisabled(true);
    const Bytes text = SaveRBX(root, false);
    const Bytes packed = SaveRBX(root, true);
    // Reset before the checks, as the switch belongs to no element and would otherwise change what
    // later tests save.
    SetRBXDisabled(false);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings Version=\"3\"/>\n");
    RMemoryStream in;
    Fill(in, packed);
    RXmlElement back;
    back.LoadXML(in);
    EXPECT_EQ(back.GetAttribute("version").GetInt32(), 3);
    EXPECT_FALSE(IsRBXDisabled());
    // The second byte is 0x52 from the signature again; in the XML text it would be a question
    // mark.
    EXPECT_EQ(SaveRBX(root, false)[1], 0x52);
}

TEST(RXmlBinaryTest, NestingDepthIsLimited)
{
    Bytes body;
    // None of these elements is closed, so the depth limit has to be reported before the reader
    // runs out of data, which is an error with a different message.
    for (int i = 0; i < kMaxRBXDepth + 2; ++i)
        body.insert(body.end(), {0x58, 0x65, 0x00});
    EXPECT_EQ(ReadError(Document(body)), "RBX elements are nested too deeply.");

    Bytes fine;
    for (int i = 0; i < 200; ++i)
        fine.insert(fine.end(), {0x58, 0x65, 0x00});
    // 199 closing commands are enough for 200 elements, because the final 0x7E ends the root.
    for (int i = 0; i < 199; ++i)
        fine.push_back(0x2F);
    fine.push_back(0x7E);
    EXPECT_EQ(ReadError(Document(fine)), "(no exception)");
}

TEST(RXmlFuzzTest, DamagedRbxFailsCleanly)
{
    RXmlElement root;
    BuildSample(root);
    for (bool compress : {false, true})
    {
        const Bytes valid = SaveRBX(root, compress);
        // A fixed seed repeats the same damage in every run, so a failure can be reproduced.
        std::mt19937 random(7391);
        // Damaged input may load or may raise an RException; both are accepted. Any other
        // exception leaves the lambda and fails the test.
        auto attempt = [](const Bytes& bytes) {
            RMemoryStream in;
            Fill(in, bytes);
            RXmlElement back;
            try
            {
                back.LoadRBX(in);
            }
            catch (const RException&)
            {
            }
        };
        // Cuts a large document at every seventh length to save time. The plain sample is one, as
        // it holds 5000 uncompressed data bytes.
        const size_t step = valid.size() > 4000 ? 7 : 1;
        for (size_t n = 0; n < valid.size(); n += step)
            attempt(Bytes(valid.begin(), valid.begin() + static_cast<long>(n)));
        for (int i = 0; i < 4000; ++i)
        {
            Bytes bytes = valid;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f)
            {
                // Mostly the structural head of the document, where commands and counts sit.
                const size_t limit = random() % 2 ? std::min<size_t>(bytes.size(), 200) : bytes.size();
                // The mask is 1 to 255 and never 0, so each flip really changes its byte.
                bytes[random() % limit] ^= static_cast<uint8_t>(1 + random() % 255);
            }
            SCOPED_TRACE(i);
            attempt(bytes);
        }
    }
}
