/*
 * Exercises the XML text layer of the settings tree in both directions, from entity escaping
 * through writing and reading to the tokenizer and the handler-driven ParseXML. The writer tests
 * build an RXmlElement tree, save it to a memory stream and compare the bytes with literals, with
 * a tree read back, or with what xmllint and Python make of them. The reader tests feed document
 * strings through a stream and check the resulting tree or the text and code of the RException.
 * BuildSample supplies the tree for the round-trip, external-tool and damage tests, and each test
 * builds its own objects. A memory stream has to be rewound before it is read, which Fill does
 * itself and the other tests do with Seek.
 */
#include "io/RXmlText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/RTestTools.h"
#include "RXmlTestSupport.h"
#include "core/RTextCodec.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "io/RZLIBStream.h"

using namespace RXmlTest;

namespace {

// The line feed belongs to the header in both the indented and the compact form, so expected
// documents are written as kHeader plus the element text.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Fixes the second SaveXML argument, compression, to false, so the result is always readable text;
// compact selects between the one-line-per-child form and the indented one.
std::string SaveToString(const RXmlElement& e, bool compact)
{
    RMemoryStream out;
    e.SaveXML(out, false, compact);
    return StringOf(out);
}

// Reads a document into root; the message of the error, or "" on success.
std::string ReadFrom(const std::string& document, RXmlElement& root)
{
    RMemoryStream in;
    Fill(in, document);
    // MessageOf catches RException alone, so an exception of another type passes through here and
    // fails the calling test. On an error root keeps whatever was built up to that point.
    const std::string message = MessageOf([&] { root.ReadXML(in); });
    return message == "(no exception)" ? std::string() : message;
}

// A null element gives "(none)" instead of a crash, so a lookup that finds nothing shows up as an
// ordinary text mismatch.
std::string ValueOf(const RXmlElement* e)
{
    return e == nullptr ? "(none)" : Utf8(e->GetValue().GetString());
}

// The "(absent)" default tells an attribute that does not exist from one that exists with an empty
// text.
std::string AttributeOf(RXmlElement* e, const char* key)
{
    return e == nullptr ? "(none)" : Utf8(e->GetAttributeText(key, "(absent)"));
}

// A tree with every kind of text the writer must escape and wrap.
void BuildSample(RXmlElement& root)
{
    root.SetName("settings");
    root.SetAttribute("Version", Int32(3));
    root.SetAttribute("Quote", Text("say \"hi\" & <go> 'now'"));
    root.SetAttribute("Lines", Text("first\nsecond"));
    root.SetAttribute("Ends", Text("a\r\nb\rc\td\t"));
    // The last character lies outside the 16-bit range, so it is a surrogate pair in UTF-16 and
    // must come out as one four-byte UTF-8 sequence, F0 9F 98 80.
    root.SetAttribute("Unicode", Text(u"\u00C9t\u00E9 \u20AC \U0001F600"));
    RXmlElement* preset = new RXmlElement("Preset", &root);
    // -3.25 and 1.5 are exact in binary, so their printed forms carry no rounding noise; the
    // integer below them does not fit in 32 bits.
    preset->SetAttribute("Gain", Double(-3.25));
    preset->SetAttribute("Ratio", Float(1.5f));
    preset->SetAttribute("Big", Int64(1234567890123LL));
    // Long enough to be wrapped in the indented form. Its words are separated by single spaces,
    // because wrapping replaces a space with a line break and reading turns that break back into
    // one space; a double space would not survive the round trip.
    preset->GetValue().SetText(
        "Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt "
        "ut labore et dolore magna aliqua ut enim ad minim veniam quis nostrud exercitation & so");
    RXmlElement* empty = new RXmlElement("Empty", preset);
    (void)empty;
    RXmlElement* bytes = new RXmlElement("Data", &root);
    // Includes zero and values above 127, which could not be stored as plain characters; the
    // round-trip test reads these five bytes back.
    const uint8_t raw[5] = {0, 1, 2, 250, 255};
    bytes->SetValueData(raw, 5, false);
    new RXmlElement("Last", &root);
}

// Raises on the first Read, before the reader has any input, so the message the caller sees can
// only have come from the stream.
class RRaisingStream final : public RStream
{
public:
    int64_t Read(void*, int64_t) override { throw RException("Disk on fire.", 256); }
    int64_t GetPosition() override { return 0; }
};

}  // namespace

// Runs one table with its lookup built and one without. Both must encode alike, so BuildLookup may
// change how a character is found but not the result.
TEST(RXmlEntityTableTest, EncodeBothWaysAndDecode)
{
    RXmlEntityTable plain;
    RXmlEntityTable fast;
    fast.BuildLookup();
    // The literal "&amp;" checks that an ampersand is escaped even when entity text follows it:
    // left as it stands, it would decode to a bare "&" and the round trip below would fail.
    const char16_t* samples[] = {u"", u"plain", u"a&b<c>d'e\"f\ng", u"&amp;", u"\u00E9&\u20AC",
                                 u"&&&&", u"a\r\nb\tc"};
    for (const char16_t* s : samples)
    {
        SCOPED_TRACE(Utf8(RString(s)));
        EXPECT_EQ(plain.Encode(s), fast.Encode(s));
        EXPECT_EQ(plain.Decode(plain.Encode(s)), RString(s));
    }
    EXPECT_EQ(Utf8(fast.Encode(u"a&b<c>d'e\"f\ng")), "a&amp;b&lt;c&gt;d&apos;e&quot;f&#10;g");
    EXPECT_EQ(Utf8(EscapeXmlEntities("<&>")), "&lt;&amp;&gt;");

    struct DecodeCase
    {
        const char* in;
        const char* out;
    };
    // Names match in any letter case, unknown entities stay as written, and decoding makes a
    // single pass, so "&amp;lt;" stops at "&lt;". A name may lack its semicolon at the end of the
    // text, but "&#10" may not: were that prefix accepted, "&#100;" would turn into a line feed
    // followed by "0;".
    const DecodeCase cases[] = {
        {"&AMP;", "&"},          {"&copy;", "&copy;"},    {"&amp;lt;", "&lt;"},
        {"a&#10;b", "a\nb"},     {"&#13;&#9;", "\r\t"},  {"&#100;", "&#100;"},
        {"&#10", "&#10"},      {"&Quot;&apos;", "\"'"},
        {"x & y", "x & y"},      {"&lt", "<"},            {"&", "&"},
        {"&gt;&gt;", ">>"},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Utf8(plain.Decode(c.in)), c.out);
    }
}

TEST(RXmlWriterTest, IndentedDocumentIsByteExact)
{
    RXmlElement root("settings");
    root.SetAttribute("Version", Int32(3));
    new RXmlElement("Preset", &root);
    EXPECT_EQ(SaveToString(root, false),
              kHeader + "<settings Version=\"3\">\n\t<Preset/>\n</settings>\n");

    // An element's own value is written before its children and at their depth, one tab deeper
    // than the tag.
    RXmlElement valued("v");
    valued.GetValue().SetDouble(0.1);
    RXmlElement* child = new RXmlElement("c", &valued);
    child->GetValue().SetInt32(-7);
    EXPECT_EQ(SaveToString(valued, false), kHeader + "<v>\n\t0.1\n\t<c>\n\t\t-7\n\t</c>\n</v>\n");

    // The compact form ends lines only after the header, each child of the root and the root.
    RXmlElement compact("r");
    compact.SetAttribute("a", Text("x<y"));
    RXmlElement* a = new RXmlElement("a", &compact);
    new RXmlElement("b", a);
    RXmlElement* c = new RXmlElement("c", &compact);
    c->GetValue().SetText("t&t");
    EXPECT_EQ(SaveToString(compact, true),
              kHeader + "<r a=\"x&lt;y\"><a><b/></a>\n<c>t&amp;t</c>\n</r>\n");

    // A default-constructed element has no name, and both forms must refuse it rather than write a
    // tag that cannot be read back.
    RXmlElement unnamed;
    EXPECT_EQ(MessageOf([&] { SaveToString(unnamed, true); }), "XML entity cannot have empty name.");
    EXPECT_EQ(MessageOf([&] { SaveToString(unnamed, false); }), "XML entity cannot have empty name.");
}

TEST(RXmlWriterTest, LongValuesWrapAtTheFirstSpaceFromColumnSixty)
{
    // 150 characters of four-letter words: pieces break at the first space at or after 60
    // characters from their start, and that space is dropped.
    std::string words;
    // Each word after the first adds five characters, so the loop stops at 31 words and 154
    // characters, with the spaces at indexes 4, 9, 14 and so on.
    while (words.size() < 150)
        words += words.empty() ? "abcd" : " abcd";
    RXmlElement e("e");
    e.GetValue().SetText(RTextRef(words.c_str()));
    const std::string doc = SaveToString(e, false);
    std::vector<std::string> expected;
    size_t start = 0;
    // Recomputes the wrapping independently of the writer. The first space from index 60 is at 64,
    // giving a piece of 64 characters; the next piece starts at 65 and ends at the space at 129;
    // the 24 characters from 130 on are the last piece. The loop relies on a space existing at or
    // after start + 60 whenever more than 60 characters remain, so keep that true if the words or
    // the length change.
    while (words.size() - start > 60)
    {
        const size_t space = words.find(' ', start + 60);
        expected.push_back(words.substr(start, space - start));
        start = space + 1;
    }
    expected.push_back(words.substr(start));
    ASSERT_EQ(expected.size(), 3u);
    std::string body;
    for (const std::string& piece : expected)
        body += "\t" + piece + "\n";
    EXPECT_EQ(doc, kHeader + "<e>\n" + body + "</e>\n");
    EXPECT_EQ(expected[0].size(), 64u);  // "abcd" x 13 with spaces: the break after 64 characters

    // Reading joins the three lines with single spaces, which puts back exactly the spaces dropped
    // at the breaks.
    RXmlElement back;
    RMemoryStream in;
    Fill(in, doc);
    back.ReadXML(in);
    EXPECT_EQ(ValueOf(&back), words);

    // No space after column 60: one line however long.
    RXmlElement solid("s");
    solid.GetValue().SetText(RTextRef(std::string(100, 'x').c_str()));
    EXPECT_EQ(SaveToString(solid, false), kHeader + "<s>\n\t" + std::string(100, 'x') + "\n</s>\n");

    // Double spaces read back single.
    RXmlElement doubled("d");
    doubled.GetValue().SetText("a  b");
    RMemoryStream again;
    Fill(again, SaveToString(doubled, false));
    back.ReadXML(again);
    EXPECT_EQ(ValueOf(&back), "a b");
}

TEST(RXmlWriterTest, IndentationStopsAtThirtyTwoTabs)
{
    RXmlElement root("n0");
    RXmlElement* e = &root;
    // Builds a single chain n0 to n39, where the number in the name is also the depth. Nothing
    // here deletes the elements, which are attached to their parent on construction.
    for (int i = 1; i < 40; ++i)
        e = new RXmlElement(RString("n") + RString::FromInteger(i), e);
    e->GetValue().SetText("deep");
    const std::string doc = SaveToString(root, false);
    // Tags stop at 32 tabs and values at one more. Searching for 32 tabs alone would also match a
    // deeper indent, so the check that no run of 34 exists sets the upper bound, and the leading
    // line feed in the n31 check pins its count at exactly 31.
    EXPECT_NE(doc.find(std::string(32, '\t') + "<n39>\n"), std::string::npos);
    EXPECT_NE(doc.find(std::string(33, '\t') + "deep\n"), std::string::npos);
    EXPECT_EQ(doc.find(std::string(34, '\t')), std::string::npos);
    EXPECT_NE(doc.find("\n" + std::string(31, '\t') + "<n31>\n"), std::string::npos);

    RXmlElement back;
    RMemoryStream in;
    Fill(in, doc);
    back.ReadXML(in);
    EXPECT_EQ(back.Compare(root), 0);
}

TEST(RXmlWriterTest, OutputIsWellFormedForXmllintAndPython)
{
    R_REQUIRE_TOOL("xmllint");
    RXmlElement root;
    BuildSample(root);
    for (bool compact : {false, true})
    {
        SCOPED_TRACE(compact ? "compact" : "indented");
        const std::string doc = SaveToString(root, compact);
        // The "-" makes xmllint read the document from standard input and --noout suppresses its
        // copy of it, so the exit code carries the verdict.
        const RTest::RToolResult lint = RTest::RunTool({"xmllint", "--noout", "-"}, doc);
        EXPECT_EQ(lint.exitCode, 0) << lint.errors << doc;
    }
}

TEST(RXmlWriterTest, PythonReadsTheSameAttributes)
{
    R_REQUIRE_PYTHON("xml.etree.ElementTree");
    RXmlElement root;
    BuildSample(root);
    const std::string doc = SaveToString(root, false);
    // The standard library's parser decodes the entities independently of ours.
    const RTest::RToolResult result = RTest::RunPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.fromstring(sys.stdin.buffer.read())\n"
        "for k in ('Version','Quote','Lines','Unicode'):\n"
        "    sys.stdout.buffer.write((k + '=' + r.get(k) + '\\x01').encode('utf-8'))\n"
        "p = r.find('Preset')\n"
        "sys.stdout.buffer.write((p.get('Gain') + '|' + p.get('Ratio') + '|' + p.get('Big')).encode())\n",
        {}, doc);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // An XML parser turns a raw line feed inside an attribute into a space, so getting
    // "first\nsecond" back proves that the writer emitted it as a character reference. The values
    // are separated by \x01 because they contain spaces, quotes and line feeds themselves. A C++
    // hex escape swallows all hex digits after it, so each \x01 here must be followed by something
    // else, such as Q or a minus sign.
    EXPECT_EQ(result.output,
              "Version=3\x01Quote=say \"hi\" & <go> 'now'\x01Lines=first\nsecond\x01"
              "Unicode=\xC3\x89t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\x01-3.25|1.500000|1234567890123");
}

TEST(RXmlWriterTest, CompressedFormIsZlibOfTheCompactDocument)
{
    RXmlElement root;
    BuildSample(root);
    RMemoryStream out;
    // The compact argument is false here, yet the unpacked text must equal the compact document:
    // compression implies the compact form whatever that argument says.
    root.SaveXML(out, true, false);
    const std::vector<uint8_t> packed = BytesOf(out);
    ASSERT_GE(packed.size(), 2u);
    // The two bytes together must be a multiple of 31 by the zlib format: 0x78DA is 30938, or 31
    // times 998.
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0xDA);  // level 9

    R_REQUIRE_PYTHON("zlib");
    const RTest::RToolResult result = RTest::RunPython(
        "import sys, zlib\nsys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))\n", {},
        std::string(packed.begin(), packed.end()));
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, SaveToString(root, true));
}

TEST(RXmlReaderTest, RoundTripsInEveryForm)
{
    RXmlElement root;
    BuildSample(root);
    // Form 0 is indented, 1 is compact and 2 is compressed.
    for (int form = 0; form < 3; ++form)
    {
        SCOPED_TRACE(form);
        RMemoryStream stream;
        stream.Write("pad", 3);  // LoadXML starts at the stream's position
        root.SaveXML(stream, form == 2, form == 1);
        stream.Seek(3, RStream::kSeekFromStart);
        // Starts with a name of its own to show that loading replaces it.
        RXmlElement back("old");
        back.LoadXML(stream);
        // Values read back as text; compare texts.
        RXmlTreeIterator mine, theirs;
        mine.Start(&root);
        theirs.Start(&back);
        // Walks both trees in step. The ASSERT stops the loop if the loaded tree runs out first,
        // and the EXPECT_FALSE after the loop catches a loaded tree with extra elements.
        while (mine.Next())
        {
            ASSERT_TRUE(theirs.Next());
            RXmlElement* a = mine.GetCurrent();
            RXmlElement* b = theirs.GetCurrent();
            EXPECT_EQ(a->GetName(), b->GetName());
            EXPECT_EQ(Utf8(a->GetValue().GetString()), Utf8(b->GetValue().GetString()));
            EXPECT_TRUE(b->GetValue().IsText());
            // With the counts equal, looking up each of a's keys in b is enough to show that b
            // holds no extra attribute.
            ASSERT_EQ(a->GetAttributeCount(), b->GetAttributeCount());
            for (const RAttributeNode* n = a->GetAttributes().GetFirst(); n; n = n->GetNext())
                EXPECT_EQ(Utf8(n->GetValue().GetString()),
                          Utf8(b->GetAttribute(n->GetKey()).GetString()));
        }
        EXPECT_FALSE(theirs.Next());
    }
    // The byte value read back as "$" text still yields its bytes.
    RMemoryStream stream;
    root.SaveXML(stream, false, false);
    stream.Seek(0, RStream::kSeekFromStart);
    RXmlElement back;
    back.LoadXML(stream);
    uint8_t bytes[5] = {};
    // The call must report all five bytes, and 250 is checked because it lies above the ASCII
    // range.
    EXPECT_EQ(back.GetSubItem("Data")->ReadValueData(bytes, 5, true, RXmlElement::kReadExact), 5);
    EXPECT_EQ(bytes[3], 250);
}

TEST(RXmlReaderTest, LenientGrammar)
{
    struct Case
    {
        const char* document;
        const char* path;       // child of the root to look at, "" for the root
        const char* attribute;  // attribute to read, "" for the value
        const char* expected;
    };
    // Whitespace runs in values become one space and the ends are trimmed, while a quoted
    // attribute only loses its line breaks: "one\n    two" keeps its four spaces. Only double
    // quotes delimit, so 'q' keeps its single quotes as text. Closing names match in any letter
    // case, the first of two equal attributes wins, text on both sides of a child is joined with a
    // space, and CDATA is trimmed but its entities are not decoded. Reading stops where the root
    // closes, so what follows may be malformed.
    const Case cases[] = {
        {"<a>a  b\n\t\t  c  </a>", "", "", "a b c"},
        {"<a v=\"one\n    two\"/>", "", "v", "one    two"},
        {"<a v=\"x&#10;y\"/>", "", "v", "x\ny"},
        {"<a>&AMP; &copy; &amp;lt;</a>", "", "", "& &copy; &lt;"},
        {"<a v='q'/>", "", "v", "'q'"},
        {"<a v=12/>", "", "v", "12"},
        {"<A>x</a>", "", "", "x"},
        {"<a>x<b/>y</a>", "", "", "x y"},
        {"<a><![CDATA[ 1 < 2 &amp; ]]></a>", "", "", "1 < 2 &amp;"},
        {"<a><![cdata[z]]></a>", "", "", "z"},
        {"<a><![OTHER[dropped]]>kept</a>", "", "", "kept"},
        {"<!-- c --><?xml version=\"1.0\"?><!DOCTYPE a><a><!--x--y-->v</a>", "", "", "v"},
        {"\xEF\xBB\xBF<a>bom</a>", "", "", "bom"},
        {"<a>\r\nwin\r\n</a>", "", "", "win"},
        {"<r><c   k = \"v\" /></r>", "c", "k", "v"},
        {"<r><c k=\"1\" k=\"2\"/></r>", "c", "k", "1"},
        {"<r>\n<c>\xC3\xA9t\xC3\xA9</c></r>", "c", "", "\xC3\xA9t\xC3\xA9"},
        {"<a/>trailing < garbage is never read", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.document);
        RXmlElement root;
        ASSERT_EQ(ReadFrom(c.document, root), "");
        // An empty path selects the root; a child that is not found leaves target null, which
        // ValueOf and AttributeOf report as "(none)".
        RXmlElement* target = *c.path ? root.FindSubItem(c.path) : &root;
        EXPECT_EQ(*c.attribute ? AttributeOf(target, c.attribute) : ValueOf(target), c.expected);
    }
}

TEST(RXmlReaderTest, SyntaxErrorsAndTheirMessages)
{
    struct Case
    {
        const char* document;
        const char* message;
        int32_t code;
    };
    // Messages starting with "Invalid file contents." carry code 256 and the others 0. Stray text
    // is quoted without its outer spaces and cut to 32 characters, so 40 digits are reported as
    // the first 32. Where a character is quoted for a bad attribute or element ending, a blank
    // stands for an ordinary one: "<a/=>" reports '=' and "<a/x>" reports ' '.
    const Case cases[] = {
        {"", "Error parsing a XML file.", 0},
        {"   \n  ", "Error parsing a XML file.", 0},
        {"<!-- only a comment -->", "The XML does not contain any elements.", 0},
        {"<?xml version=\"1.0\"?>", "The XML does not contain any elements.", 0},
        {"hello <a/>", "Text outside of any element. 'hello'", 0},
        {"just words", "Text outside of any element. 'just words'", 0},
        {"0123456789012345678901234567890123456789<a/>",
         "Text outside of any element. '01234567890123456789012345678901'", 0},
        {"<a v=\"open", "Invalid file contents. No ending delimiter found.", 256},
        {"<a><!-- open", "Invalid file contents. No ending delimiter found.", 256},
        {"<a><![CDATA[ open", "Invalid file contents. No ending delimiter found.", 256},
        {"<a></a x>", "Invalid file contents. Invalid closing element syntax. 'a'", 256},
        {"<a><", "Invalid file contents. No element name found. ' '", 256},
        {"<a ?=>", "Invalid file contents. Invalid special element sequence. '='", 256},
        {"<a ? x>", "Invalid file contents. Invalid special element sequence. ' '", 256},
        {"<a b>", "Invalid file contents. Invalid character found where attribute was expected. '>'",
         256},
        {"<a b c>", "Invalid file contents. Invalid character found where attribute was expected. ' '",
         256},
        {"<a/x>", "Invalid file contents. Invalid element finishing sequence. ' '", 256},
        {"<a/=>", "Invalid file contents. Invalid element finishing sequence. '='", 256},
        {"<a =x>", "Invalid file contents. Special character found where attribute was expected. '='",
         256},
        {"<a></b>", "Invalid file contents. Invalid closing element name.", 256},
        {"</a>", "Invalid file contents. Invalid closing element name.", 256},
        {"<a ?>", "Invalid file contents. Invalid closing element name.", 256},
        {"<a><b>", "Invalid file contents. The root element is not closed.", 256},
        {"<?xml version=\"1.0\" encoding=\"latin9\"?><a/>", "No codec found for encoding latin9.", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.document);
        RMemoryStream in;
        Fill(in, std::string(c.document));
        RXmlElement root;
        EXPECT_EQ(MessageOf([&] { root.ReadXML(in); }), c.message);
        // The first read consumed the stream, so it is rewound before the second, which reads into
        // the same root and must fail the same way.
        in.Seek(0, RStream::kSeekFromStart);
        EXPECT_EQ(CodeOf([&] { root.ReadXML(in); }), c.code);
    }
}

TEST(RXmlReaderTest, FailedReadKeepsWhatWasBuilt)
{
    RXmlElement root("old");
    root.SetAttribute("old", Int32(1));
    RMemoryStream in;
    Fill(in, std::string("<r a=\"1\"><one/><two></three></r>"));
    EXPECT_THROW(root.ReadXML(in), RException);
    // The error arises at "</three>". By then the old name and attribute have been replaced and
    // both children are attached, including "two", which was never closed; a failed read is
    // therefore not rolled back.
    EXPECT_EQ(Utf8(root.GetName()), "r");
    EXPECT_EQ(root.GetAttributeCount(), 1);
    EXPECT_EQ(root.GetSubItemCount(), 2);
}

TEST(RXmlReaderTest, DeclaredEncodingAppliesToTheFollowingLines)
{
    // The declaration line in ASCII, then UTF-16 (little-endian) lines.
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n";
    // Appends each unit low byte first: the euro sign 0x20AC becomes AC 20. The declaration line
    // stays single-byte because the declared encoding takes effect only after it.
    for (char16_t c : std::u16string(u"<a v=\"\u20AC\">\u00E9</a>\n"))
    {
        doc.push_back(static_cast<char>(c & 0xFF));
        doc.push_back(static_cast<char>(c >> 8));
    }
    RXmlElement root;
    ASSERT_EQ(ReadFrom(doc, root), "");
    EXPECT_EQ(AttributeOf(&root, "v"), "\xE2\x82\xAC");
    EXPECT_EQ(ValueOf(&root), "\xC3\xA9");

    RXmlElement latin;
    // A lone 0xA3 byte is not valid UTF-8, so the expected letter can appear only if the
    // declaration selected the codec.
    ASSERT_EQ(ReadFrom("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n<a>\xA3</a>", latin), "");
    EXPECT_EQ(ValueOf(&latin), "\xC5\x81");  // 0xA3 is L with stroke in Latin-2
}

TEST(RXmlReaderTest, NestingDepthIsLimited)
{
    std::string deep;
    // None of these elements is closed, so without the limit the read would still fail, but with
    // the message about the root not being closed. That is why the exact text is compared.
    for (int i = 0; i < RXmlTreeBuilder::kMaxDepth + 2; ++i)
        deep += "<e>";
    RXmlElement root;
    EXPECT_EQ(ReadFrom(deep, root), "Invalid file contents. Elements are nested too deeply.");

    std::string fine;
    for (int i = 0; i < 100; ++i)
        fine += "<e>";
    for (int i = 0; i < 100; ++i)
        fine += "</e>";
    EXPECT_EQ(ReadFrom(fine, root), "");
}

TEST(RXmlReaderTest, StreamErrorsPassThrough)
{
    RRaisingStream broken;
    RXmlElement root;
    EXPECT_EQ(MessageOf([&] { root.ReadXML(broken); }), "Disk on fire.");
}

TEST(RXmlReaderTest, LoadFallsBackFromCompressedToPlainAndReportsThePlainError)
{
    RMemoryStream plain;
    Fill(plain, std::string("<a>x</a>"));
    RXmlElement root;
    root.LoadXML(plain);
    EXPECT_EQ(ValueOf(&root), "x");

    // A damaged compressed document: the plain attempt's message is what the caller sees.
    RXmlElement sample;
    BuildSample(sample);
    RMemoryStream packed;
    sample.SaveXML(packed, true, false);
    std::vector<uint8_t> bytes = BytesOf(packed);
    // Half of the data keeps the two zlib header bytes, so the input still begins like a
    // compressed document but ends before its data does.
    bytes.resize(bytes.size() / 2);
    RMemoryStream cut;
    Fill(cut, bytes);
    EXPECT_THROW(root.LoadXML(cut), RException);
}

TEST(RXmlParserTest, InMemoryTextWithAHandler)
{
    // Returning false from a callback lets parsing go on, as the full event lists below show.
    // Attributes are printed for closing events too, so the bare "/b" also shows that the list is
    // empty then.
    struct Recorder : RXmlParserHandler
    {
        std::vector<std::string> events;
        bool OnElement(const RString& name, RAttributeList& attributes, bool closing) override
        {
            std::string e = (closing ? "/" : "") + Utf8(name);
            for (RAttributeNode* n = attributes.GetFirst(); n; n = n->GetNext())
                e += " " + Utf8(n->GetName()) + "=" + Utf8(n->GetValue().GetString());
            events.push_back(e);
            return false;
        }
        bool OnText(const RString& text) override
        {
            events.push_back("'" + Utf8(text) + "'");
            return false;
        }
    };
    Recorder recorder;
    RTextTokenizer tokenizer(RTextRef("Text <b x=\"1&amp;2\">bold</b> and <i/> &lt;"));
    // ParseXML accepts text outside any element, which ReadXML rejects, and a self-closing tag
    // produces both an opening and a closing event. Whitespace runs shrink to one space but are
    // not trimmed, hence "'Text '".
    EXPECT_TRUE(ParseXML(recorder, tokenizer));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"'Text '", "b x=1&2", "'bold'", "/b",
                                                         "' and '", "i", "/i", "' <'"}));

    Recorder none;
    RTextTokenizer plain(RTextRef("no markup here"));
    // False means that no markup was found; the text is still delivered to the handler.
    EXPECT_FALSE(ParseXML(none, plain));
    EXPECT_EQ(none.events, std::vector<std::string>{"'no markup here'"});
}

// Records the reader's events as lines that Python's ElementTree also writes: adjacent pieces of
// text are one text, as ElementTree keeps them.
struct REventLines : RXmlParserHandler
{
    static std::string Quote(const std::string& text)
    {
        std::string out = "\"";
        for (char c : text) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
            }
        }
        return out + "\"";
    }
    bool OnElement(const RString& name, RAttributeList& attributes, bool closing) override
    {
        // Text is held back until the next tag, since a comment or CDATA section splits it into
        // several OnText calls: "a", "b" and the CDATA content become one line.
        Flush();
        std::string e = (closing ? "end " : "start ") + Utf8(name);
        if (!closing)
            for (RAttributeNode* n = attributes.GetFirst(); n; n = n->GetNext())
                e += " " + Utf8(n->GetName()) + "=" + Quote(Utf8(n->GetValue().GetString()));
        lines += e + "\n";
        return false;
    }
    bool OnText(const RString& text) override
    {
        pending += Utf8(text);
        return false;
    }
    // Must also be called once after parsing, because text after the last tag has no further
    // element event to write it. Empty text produces no line, as in the Python script.
    void Flush()
    {
        if (!pending.empty())
            lines += "text " + Quote(pending) + "\n";
        pending.clear();
    }
    std::string lines;
    std::string pending;
};

// The same lines from xml.etree.ElementTree.iterparse over the same text.
const char* const kIterparseEvents = R"(
import io, json, sys, xml.etree.ElementTree as ET
events = list(ET.iterparse(io.BytesIO(sys.stdin.buffer.read()), events=("start", "end")))
out = []
def text(t):
    if t:
        out.append("text " + json.dumps(t))
for kind, e in events:
    if kind == "start":
        out.append(" ".join(["start " + e.tag] + [k + "=" + json.dumps(v) for k, v in e.attrib.items()]))
        text(e.text)
    else:
        out.append("end " + e.tag)
        text(e.tail)
sys.stdout.write("".join(line + "\n" for line in out))
)";

TEST(RXmlParserTest, VerbatimTextMatchesElementTree)
{
    R_REQUIRE_PYTHON("xml.etree.ElementTree");
    const char* const documents[] = {
        "<r>Text  with   three\n  lines <b x=\"1&amp;2\" y=\"&lt;&gt;&quot;&apos;\">bold</b> tail &lt;&#10;</r>",
        "<?xml version=\"1.0\"?><r>\n\t<p>  lead</p>\n\n<img icon=\"a\"/><e></e>after  </r>",
        "<r>a<!-- a comment -->b<![CDATA[x  <y> & z]]>c<s><t>deep</t>  </s>\t</r>",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        REventLines ours;
        // The braces matter: with parentheses this would declare a function taking an RTextRef
        // parameter named document.
        RTextTokenizer tokenizer{RTextRef(document)};
        EXPECT_TRUE(ParseXML(ours, tokenizer, RXmlTextMode::Verbatim));
        ours.Flush();
        // The script gathers the whole event list before looking at any text, because iterparse
        // does not guarantee that an element's text is filled in at its start event.
        const RTest::RToolResult python = RTest::RunPython(kIterparseEvents, {}, document);
        ASSERT_EQ(python.exitCode, 0) << python.errors;
        EXPECT_EQ(ours.lines, python.output);
    }
}

TEST(RXmlParserTest, VerbatimTextFromALineSource)
{
    // Lines of a stream are joined by line feeds; the collapsing mode makes each run one space.
    const std::string document = "a  b\n  c<x/>d\n\ne\n<y><![CDATA[ in  side ]]></y>";
    for (RXmlTextMode mode : {RXmlTextMode::Verbatim, RXmlTextMode::Collapse}) {
        RMemoryStream in;
        Fill(in, document);
        RTextTokenizer tokenizer(in, GetUTF8Codec());
        REventLines events;
        ParseXML(events, tokenizer, mode);
        events.Flush();
        // In collapsing mode "d\n\ne\n" becomes "d e ": the two line feeds shrink to one space and
        // the one before the next tag is kept as a space.
        EXPECT_EQ(events.lines, mode == RXmlTextMode::Verbatim
                                    ? "text \"a  b\\n  c\"\nstart x\nend x\ntext \"d\\n\\ne\\n\"\nstart y\n"
                                      "text \"in  side\"\nend y\n"
                                    : "text \"a b c\"\nstart x\nend x\ntext \"d e \"\nstart y\n"
                                      "text \"in side\"\nend y\n");
    }
}

TEST(RXmlParserTest, TokenizerReads)
{
    // The calls below depend on their order, each continuing where the one before stopped.
    RTextTokenizer t(RTextRef("  alpha=beta  \"q\"rest"));
    for (char16_t c : {u'=', u'"'})
        t.SetClass(c, RTextTokenizer::kSpecial);
    // Control characters and the space, codes 0 to 32, separate tokens; '=' and the double quote
    // have higher codes, so this loop does not undo their class.
    for (int c = 0; c <= 32; ++c)
        t.SetClass(c, RTextTokenizer::kWhitespace);
    EXPECT_EQ(Utf8(t.NextToken()), "alpha");
    EXPECT_EQ(Utf8(t.NextToken()), "=");  // a special character is not consumed
    EXPECT_EQ(t.NextSpecial(), u'=');
    EXPECT_EQ(t.NextSpecial(), 0);  // an ordinary character stays
    EXPECT_EQ(Utf8(t.NextToken()), "beta");
    // The two spaces collapse to one and the quote itself is consumed, so the next read starts at
    // q.
    EXPECT_EQ(Utf8(t.ReadWordsUntil(u'"')), " ");
    EXPECT_EQ(Utf8(t.ReadUntil(u'"', false)), "q");
    // The end text matches in any letter case: "ST" ends the read inside "rest" and is consumed
    // with it, which leaves nothing for the calls below.
    EXPECT_EQ(Utf8(t.ReadWordsUntilText(RTextRef("ST"))), "re");
    EXPECT_EQ(Utf8(t.NextToken()), "");
    EXPECT_TRUE(t.IsEnd());
    EXPECT_EQ(Utf8(t.ReadUntil(u'x', false)), "");  // nothing left: empty, no error
}

// Passes if each damaged document either loads or raises RException; any other exception escapes
// attempt and fails the test.
TEST(RXmlFuzzTest, DamagedDocumentsFailCleanly)
{
    RXmlElement sample;
    BuildSample(sample);
    for (bool compressed : {false, true})
    {
        RMemoryStream out;
        sample.SaveXML(out, compressed, false);
        const std::vector<uint8_t> valid = BytesOf(out);
        // The fixed seed gives the same damage on every run, so the round number in a failure's
        // trace identifies a repeatable input. Both forms start from the same seed.
        std::mt19937 random(20261217);
        auto attempt = [](const std::vector<uint8_t>& bytes) {
            RMemoryStream in;
            Fill(in, bytes);
            RXmlElement root;
            try
            {
                root.LoadXML(in);
            }
            catch (const RException&)
            {
            }
        };
        // Tries the document cut off at increasing lengths from zero, at every byte for the
        // compressed form and at every third for the longer plain one.
        for (size_t n = 0; n < valid.size(); n += compressed ? 1 : 3)
            attempt(std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(n)));
        for (int i = 0; i < 3000; ++i)
        {
            std::vector<uint8_t> bytes = valid;
            const int flips = 1 + static_cast<int>(random() % 4);
            // XOR with a value from 1 to 255 always changes the byte it hits; a zero mask would
            // leave it as it was. Two hits on the same byte may still cancel out.
            for (int f = 0; f < flips; ++f)
                bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            SCOPED_TRACE(i);
            attempt(bytes);
        }
    }
}
