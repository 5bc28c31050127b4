// Settings trees through files, streams and the clipboard: every stored form loads back, damaged
// data raises instead of loading part of a tree, and saves replace files atomically.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core/RBase64.h"
#include "core/RException.h"
#include "io/RMemoryStream.h"
#include "io/RXmlBinary.h"
#include "io/RXmlElement.h"
#include "io/RXmlTestSupport.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

using RXmlTest::Fill;
using RXmlTest::MessageOf;
using RXmlTest::Utf8;

namespace {

// A small preset-like tree with attributes of several kinds, non-Latin text and nesting.
void BuildSample(RXmlElement& root)
{
    root.Clear();
    root.SetName(RTextRef("Preset"));
    root.SetAttribute(RAttributeKey("Version"), RXmlTest::Int32(13));
    root.SetAttribute(RAttributeKey("Name"), RXmlTest::Text(RTextRef(u"Wärme & \"Raum\" <1>")));
    RXmlElement* chain = new RXmlElement(RTextRef("Chain"), &root);
    for (int32_t i = 0; i < 3; ++i)
    {
        RXmlElement* module = new RXmlElement(RTextRef("Module"), chain);
        module->SetAttribute(RAttributeKey("Index"), RXmlTest::Int32(i));
        module->SetAttribute(RAttributeKey("Gain"), RXmlTest::Double(0.5 + i));
        module->SetAttribute(RAttributeKey("Label"), RXmlTest::Text(RTextRef(u"\u4E2D\u6587 label")));
        RXmlElement* deep = new RXmlElement(RTextRef("Parameter"), module);
        deep->SetValue(RXmlTest::Text(RTextRef("value text")));
    }
}

RString Base64Line(RMemoryStream& stream)
{
    RString text;
    EncodeStreamBase64(stream, text, true, true);
    return text;
}

// "$" and the Base64 text of the bytes.
std::string Base64Of(const std::string& bytes)
{
    RMemoryStream stream;
    Fill(stream, bytes);
    return Base64Line(stream).ToUTF8String();
}

void FillText(RMemoryStream& stream, const RString& text)
{
    Fill(stream, text.ToUTF8String());
}

// The stored forms of the sample, by name.
struct StoredForm
{
    std::string name;
    std::string bytes;
};

std::vector<StoredForm> StoredForms(const RXmlElement& tree)
{
    std::vector<StoredForm> forms;
    auto add = [&](const std::string& name, RMemoryStream& stream) {
        forms.push_back({name, RXmlTest::StringOf(stream)});
    };
    RMemoryStream rbx, rbxZ, xml, xmlZ;
    tree.SaveRBX(rbx, false);
    tree.SaveRBX(rbxZ, true);
    tree.SaveXML(xml, false, false);
    tree.SaveXML(xmlZ, true, true);
    add("rbx", rbx);
    add("rbx zlib", rbxZ);
    add("xml", xml);
    add("xml zlib", xmlZ);
    const size_t plain = forms.size();
    for (size_t i = 0; i < plain; ++i)
    {
        RMemoryStream source;
        Fill(source, forms[i].bytes);
        forms.push_back({"$ " + forms[i].name, Base64Line(source).ToUTF8String()});
    }
    // A "$" line whose decoded bytes are another "$" line, ended by a line feed.
    RMemoryStream inner;
    Fill(inner, forms[plain + 1].bytes);
    forms.push_back({"$ $ rbx zlib", Base64Line(inner).ToUTF8String() + "\r\n"});
    return forms;
}

// Keeps the process-wide form switch as a test found it.
struct RBXSwitchGuard
{
    bool previous = IsRBXDisabled();
    ~RBXSwitchGuard() { SetRBXDisabled(previous); }
};

std::string PathText(const std::filesystem::path& path)
{
    return path.string();
}

RString PathOf(const std::filesystem::path& path)
{
    return RString(path.u16string().c_str());
}

}  // namespace

TEST(XmlStorage, EveryStoredFormLoadsTheSameTree)
{
    RXmlElement original;
    BuildSample(original);
    for (const StoredForm& form : StoredForms(original))
    {
        SCOPED_TRACE(form.name);
        RMemoryStream stream;
        Fill(stream, form.bytes);
        RXmlElement loaded(RTextRef("Old"));
        new RXmlElement(RTextRef("Stale"), &loaded);
        ASSERT_NO_THROW(loaded.Load(stream));
        EXPECT_EQ(loaded.Compare(original), 0);
        EXPECT_EQ(Utf8(loaded.GetName()), "Preset");
        EXPECT_EQ(loaded.FindSubItem(RTextRef("Stale")), nullptr);
    }
}

TEST(XmlStorage, LoadStartsAtTheStreamPosition)
{
    RXmlElement original;
    BuildSample(original);
    for (bool compress : {false, true})
    {
        RMemoryStream stream;
        stream.Write("junk", 4);
        original.SaveRBX(stream, compress);
        stream.Seek(4, RStream::kSeekFromStart);
        RXmlElement loaded;
        ASSERT_NO_THROW(loaded.Load(stream)) << compress;
        EXPECT_EQ(loaded.Compare(original), 0);
    }
    // Text forms too: after a failed binary attempt the reader goes back to the position, not 0.
    RMemoryStream stream;
    stream.Write("$$$$", 4);
    original.SaveXML(stream, false, true);
    stream.Seek(4, RStream::kSeekFromStart);
    RXmlElement loaded;
    ASSERT_NO_THROW(loaded.Load(stream));
    EXPECT_EQ(loaded.Compare(original), 0);
}

TEST(XmlStorage, LoadErrors)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;  // null: any RException
    };
    const Case cases[] = {
        {"empty stream", "", "Could not read the required data from stream."},
        {"$ without a line", "$", "Could not load a line from stream."},
        {"$ with nothing decodable", "$!!!!", "Could not read the required data from stream."},
        {"$ holding plain text", Base64Of("no markup here"), nullptr},
        // Data in none of the forms is damaged, not an empty tree.
        {"text without markup", "just some words\n", nullptr},
        {"binary garbage", std::string("\x00RBY\x01\x02", 6), nullptr},
        {"truncated RBX magic", std::string("\x00RB", 3), nullptr},
        {"xml broken half-way", "<?xml version=\"1.0\"?>\n<a>\n<b x=\"1\"/>\n<c y=\"2\">\n</d>\n", nullptr},
        {"xml root not closed", "<a><b/>", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RMemoryStream stream;
        Fill(stream, c.bytes);
        RXmlElement element(RTextRef("Kept"));
        element.SetAttribute(RAttributeKey("Mark"), RXmlTest::Int32(7));
        new RXmlElement(RTextRef("Child"), &element);
        const std::string message = MessageOf([&] { element.Load(stream); });
        if (c.message != nullptr)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_NE(message, "(no exception)");
        // A failed load leaves the element as it was.
        EXPECT_EQ(Utf8(element.GetName()), "Kept");
        EXPECT_EQ(element.GetAttributeCount(), 1);
        EXPECT_EQ(element.GetSubItemCount(), 1);
    }
    RMemoryStream empty;
    RXmlElement element;
    EXPECT_EQ(RXmlTest::CodeOf([&] { element.Load(empty); }), 256);
}

// Cut or damaged stored data raises an RException or, when the damage missed everything that
// matters (a cut in trailing white space), loads the whole tree; never a part of it.
TEST(XmlStorage, TruncatedAndDamagedDataNeverLoadsPartOfATree)
{
    RXmlElement original;
    BuildSample(original);
    for (const StoredForm& form : StoredForms(original))
    {
        SCOPED_TRACE(form.name);
        for (size_t length = 0; length < form.bytes.size(); ++length)
        {
            RMemoryStream stream;
            Fill(stream, form.bytes.substr(0, length));
            RXmlElement loaded;
            bool raised = false;
            try
            {
                loaded.Load(stream);
            }
            catch (const RException&)
            {
                raised = true;
            }
            if (!raised)
            {
                ASSERT_EQ(loaded.Compare(original), 0)
                    << "cut at " << length << " of " << form.bytes.size();
            }
        }
        // Flipped bytes may load a changed value, but must not crash or escape as anything
        // but an RException. Fixed seed; the position and mask are printed on failure.
        uint32_t state = 2024;
        for (int32_t round = 0; round < 300; ++round)
        {
            state = state * 1664525u + 1013904223u;
            const size_t at = state % form.bytes.size();
            const char mask = static_cast<char>(1 + (state >> 24) % 255);
            std::string damaged = form.bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ mask);
            RMemoryStream stream;
            Fill(stream, damaged);
            RXmlElement loaded;
            try
            {
                loaded.Load(stream);
            }
            catch (const RException&)
            {
            }
            catch (...)
            {
                FAIL() << "not an RException: byte " << at << " ^ " << int(mask & 0xFF);
            }
        }
    }
}

TEST(XmlStorage, SaveToFileWritesRBXThatLoadsBack)
{
    RBXSwitchGuard guard;
    SetRBXDisabled(false);
    RTest::RTestSandbox sandbox;
    RXmlElement original;
    BuildSample(original);
    for (bool compress : {false, true})
    {
        SCOPED_TRACE(compress);
        const auto path = sandbox.Path(compress ? "state.z.rbx" : "state.rbx");
        original.SaveToFile(PathOf(path), compress);
        const std::string bytes = RTest::ReadWholeFile(path);
        ASSERT_GE(bytes.size(), 4u);
        if (!compress)
            EXPECT_EQ(bytes.substr(0, 4), std::string("\x00RBX", 4));
        else
            EXPECT_EQ(static_cast<uint8_t>(bytes[0]) & 0x0F, 8) << "a zlib stream (deflate)";
        RXmlElement loaded;
        ASSERT_NO_THROW(loaded.LoadFromFile(PathOf(path)));
        EXPECT_EQ(loaded.Compare(original), 0);
    }
}

// Python's zlib and xml modules read what the files hold.
TEST(XmlStorage, FilesAgreeWithPythonReaders)
{
    R_REQUIRE_PYTHON("zlib", "xml.etree.ElementTree");
    RBXSwitchGuard guard;
    RTest::RTestSandbox sandbox;
    RXmlElement original;
    BuildSample(original);

    SetRBXDisabled(false);
    original.SaveToFile(PathOf(sandbox.Path("a.rbx")), true);
    // The form switch makes SaveToFile write XML: indented, or compact and compressed.
    SetRBXDisabled(true);
    original.SaveToFile(PathOf(sandbox.Path("b.xml")), false);
    original.SaveToFile(PathOf(sandbox.Path("c.xmlz")), true);
    SetRBXDisabled(false);
    original.SaveXMLToFile(PathOf(sandbox.Path("d.xml")), false);

    const RTest::RToolResult result = RTest::RunPython(
        "import sys, zlib, xml.etree.ElementTree as ET\n"
        "a, b, c, d = (open(p, 'rb').read() for p in sys.argv[1:5])\n"
        "print(zlib.decompress(a)[:4] == b'\\x00RBX')\n"
        "for data in (b, zlib.decompress(c), d):\n"
        "    root = ET.fromstring(data)\n"
        "    mods = root.findall('Chain/Module')\n"
        "    print(root.tag, root.get('Name'), len(mods), mods[2].get('Label'),\n"
        "          mods[1].find('Parameter').text.strip(), data.count(b'\\n\\t') > 0)\n",
        {PathText(sandbox.Path("a.rbx")), PathText(sandbox.Path("b.xml")),
         PathText(sandbox.Path("c.xmlz")), PathText(sandbox.Path("d.xml"))});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output,
              "True\n"
              "Preset Wärme & \"Raum\" <1> 3 \u4E2D\u6587 label value text True\n"
              "Preset Wärme & \"Raum\" <1> 3 \u4E2D\u6587 label value text False\n"
              "Preset Wärme & \"Raum\" <1> 3 \u4E2D\u6587 label value text True\n");

    for (const char* name : {"b.xml", "c.xmlz", "d.xml"})
    {
        RXmlElement loaded;
        ASSERT_NO_THROW(loaded.LoadFromFile(PathOf(sandbox.Path(name)))) << name;
        EXPECT_EQ(loaded.Compare(original), 0) << name;
    }
}

TEST(XmlStorage, ClipboardText)
{
    RBXSwitchGuard guard;
    SetRBXDisabled(false);
    RXmlElement original;
    BuildSample(original);
    const RString text = original.ToClipboardText();
    ASSERT_GT(text.GetLength(), 1);
    EXPECT_EQ(text.CharAt(0), u'$');
    for (int32_t i = 1; i < text.GetLength(); ++i)
    {
        const char16_t c = text.CharAt(i);
        const bool base64 = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                            (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'=';
        ASSERT_TRUE(base64) << "character " << i;
    }

    RMemoryStream stream;
    FillText(stream, text);
    RXmlElement loaded;
    ASSERT_NO_THROW(loaded.Load(stream));
    EXPECT_EQ(loaded.Compare(original), 0);

    if (RTest::HasPythonModules({"base64", "zlib"}))
    {
        const RTest::RToolResult result = RTest::RunPython(
            "import sys, base64, zlib\n"
            "t = sys.stdin.read()\n"
            "print(zlib.decompress(base64.b64decode(t[1:], altchars=b'+-'))[:4] == b'\\x00RBX')\n",
            {}, text.ToUTF8String());
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.output, "True\n");
    }

    // While the switch is on the text holds compressed XML.
    SetRBXDisabled(true);
    RMemoryStream xmlStream;
    FillText(xmlStream, original.ToClipboardText());
    RXmlElement fromXml;
    ASSERT_NO_THROW(fromXml.Load(xmlStream));
    EXPECT_EQ(fromXml.Compare(original), 0);
}

TEST(XmlStorage, FileErrors)
{
    RTest::RTestSandbox sandbox;
    RXmlElement element;
    EXPECT_EQ(RXmlTest::CodeOf([&] { element.LoadFromFile(PathOf(sandbox.Path("missing.rbx"))); }),
              257);
    EXPECT_NE(MessageOf([&] { element.LoadFromFile(RString()); }), "(no exception)");
    EXPECT_NE(MessageOf([&] { element.SaveToFile(PathOf(sandbox.Path("no/such/folder/x")), false); }),
              "(no exception)");
    // An empty file is damaged data.
    sandbox.WriteFile("empty.rbx", "");
    EXPECT_EQ(MessageOf([&] { element.LoadFromFile(PathOf(sandbox.Path("empty.rbx"))); }),
              "Could not read the required data from stream.");
}

// A save that fails while writing (the file-size limit stands in for a full disk) raises and
// leaves the old file whole.
TEST(XmlStorage, FailedSaveLeavesTheOldFileWhole)
{
    RTest::RTestSandbox sandbox;
    const auto path = sandbox.Path("settings.rbx");
    RXmlElement small;
    BuildSample(small);
    small.SaveToFile(PathOf(path), false);
    const std::string before = RTest::ReadWholeFile(path);

    RXmlElement large;
    BuildSample(large);
    std::vector<uint8_t> noise(256 * 1024);
    uint32_t state = 7;
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    large.SetValueData(noise.data(), static_cast<int64_t>(noise.size()), false);

    const RString target = PathOf(path);
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            for (bool xml : {false, true})
            {
                try
                {
                    if (xml)
                        large.SaveXMLToFile(target, false);
                    else
                        large.SaveToFile(target, false);
                    _exit(3);  // the save claimed success
                }
                catch (const RException&)
                {
                }
            }
            _exit(RTest::ReadWholeFile(path) == before ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(RTest::ReadWholeFile(path), before);

    // Without the limit the same save goes through and loads back.
    large.SaveToFile(target, false);
    RXmlElement loaded;
    loaded.LoadFromFile(target);
    EXPECT_EQ(loaded.Compare(large), 0);
}

// A bound on what the compressed forms inflate to refuses data that inflates past it as soon as
// it does, in every form ("$" lines included), with the inflater's message and without trying a
// further form, and leaves the element as it was; the bound is exact (a tree that inflates to
// it loads). Without it, the blanks and the padded tree below loaded, and the zeros took seconds
// for each megabyte they inflate to. The zlib data is python's.
TEST(XmlStorage, ABoundRefusesDataThatInflatesPastIt)
{
    R_REQUIRE_PYTHON("zlib", "base64");
    constexpr int64_t kBound = 1 << 20;
    // A small tree whose attribute holds 8 MB of zeros, in the plain RBX form.
    RXmlElement padded(RTextRef("Preset"));
    {
        RVariant zeros;
        const std::vector<uint8_t> bytes(8 << 20, 0);
        zeros.SetStoredBytes(bytes.data(), static_cast<int64_t>(bytes.size()), false);
        padded.SetAttribute(RAttributeKey("Padding"), zeros);
    }
    RMemoryStream paddedRBX;
    padded.SaveRBX(paddedRBX, false);
    struct Case
    {
        const char* name;
        const char* script;  // writes the data; stdin holds the padded tree's plain RBX
    };
    const Case cases[] = {
        {"zeros", "out = zlib.compress(bytes(8 << 20), 9)"},
        {"RBX magic and zeros", "out = zlib.compress(b'\\0RBX' + bytes(8 << 20), 9)"},
        {"XML root and blanks", "out = zlib.compress(b'<a>' + b' ' * (8 << 20) + b'</a>', 9)"},
        {"RBX tree with 8 MB of padding", "out = zlib.compress(sys.stdin.buffer.read(), 9)"},
        {"$ line of zeros", "out = b'$' + base64.b64encode(zlib.compress(bytes(8 << 20), 9))"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RTest::RToolResult made = RTest::RunPython(
            std::string("import sys, zlib, base64\n") + c.script + "\nsys.stdout.buffer.write(out)", {},
            RXmlTest::StringOf(paddedRBX));
        ASSERT_EQ(made.exitCode, 0) << made.errors;
        RMemoryStream stream;
        Fill(stream, made.output);
        RXmlElement element(RTextRef("Kept"));
        new RXmlElement(RTextRef("Child"), &element);
        EXPECT_EQ(MessageOf([&] { element.Load(stream, kBound); }),
                  "The compressed data inflates to more than 1048576 bytes.");
        stream.Seek(0, RStream::kSeekFromStart);
        EXPECT_EQ(RXmlTest::CodeOf([&] { element.Load(stream, kBound); }), kExceptionOverBudget);
        EXPECT_EQ(Utf8(element.GetName()), "Kept");
        EXPECT_EQ(element.GetSubItemCount(), 1);
    }

    RXmlElement sample;
    BuildSample(sample);
    RMemoryStream plain, compactXML;
    sample.SaveRBX(plain, false);
    sample.SaveXML(compactXML, false, true);
    for (const StoredForm& form : StoredForms(sample))
    {
        SCOPED_TRACE(form.name);
        RMemoryStream stream;
        Fill(stream, form.bytes);
        RXmlElement loaded;
        // What the two compressed forms inflate to.
        loaded.Load(stream, std::max(plain.GetSize(), compactXML.GetSize()));
        EXPECT_EQ(loaded.Compare(sample), 0);
    }
    RMemoryStream compressed;
    sample.SaveRBX(compressed, true);
    compressed.Seek(0, RStream::kSeekFromStart);
    RXmlElement loaded;
    EXPECT_EQ(RXmlTest::CodeOf([&] { loaded.Load(compressed, plain.GetSize() - 1); }), kExceptionOverBudget);
}
