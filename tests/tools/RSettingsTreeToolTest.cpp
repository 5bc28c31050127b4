// cadmira-rbx --xml and --rbx: a binary settings tree or a plug-in state printed as XML that
// python's XML reader accepts, and turned back into the very same bytes; a tree with every kind
// of value the binary form holds shows what the XML must carry besides the texts.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/RVariant.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

const std::string kTool = CADMIRA_RBX_PATH;

// Prints the file as XML, checks python can read it, turns it back and compares the bytes.
void ExpectRoundTrip(const RTest::RTestSandbox& sandbox, const std::string& path, const std::string& rootName)
{
    SCOPED_TRACE(path);
    const RTest::RToolResult printed = RTest::RunTool({kTool, "--xml", path});
    ASSERT_EQ(printed.exitCode, 0) << printed.errors;
    const std::string xml = sandbox.WriteFile("printed.xml", printed.output).string();
    const RTest::RToolResult parsed = RTest::RunPython(
        "import sys, xml.etree.ElementTree as E\nprint(E.parse(sys.argv[1]).getroot().tag)", {xml});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.errors;
    EXPECT_EQ(parsed.output, rootName + "\n");
    const std::string back = sandbox.Path("back.bin").string();
    const RTest::RToolResult turned = RTest::RunTool({kTool, "--rbx", xml, back});
    ASSERT_EQ(turned.exitCode, 0) << turned.errors;
    EXPECT_EQ(RTest::ReadWholeFile(back), RTest::ReadWholeFile(path));
}

void Add(RXmlElement& element, const char* name, const RVariant& value)
{
    element.GetAttributes().Append(new RAttributeNode(RAttributeKey(name), value));
}

}  // namespace

TEST(SettingsTreeTool, TheProductsTreesAndAHostsStateComeBackByteForByte)
{
    RTest::RTestSandbox sandbox;
    const std::string trees = CADMIRA_PRODUCT_TREES_DIR;
    ExpectRoundTrip(sandbox, trees + "/DefaultState.rbx", "ROmnimodsettings");
    ExpectRoundTrip(sandbox, trees + "/ProductDefinition.rbx", "plugin");

    // The state a host keeps: the product's settings and its multi-parameter slots A and B.
    R_REQUIRE_TOOL("sox");
    const std::string input = sandbox.Path("in.wav").string();
    ASSERT_EQ(RTest::RunTool(
                  {"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", input, "synth", "0.1", "sine", "440"})
                  .exitCode,
              0);
    const std::string state = sandbox.Path("state.bin").string();
    ASSERT_EQ(RTest::RunTool({CADMIRA_HOST_PATH, "--render", CADMIRA_VST3_BUNDLE, input,
                              sandbox.Path("out.wav").string(), "--state", state, "--tail", "0"})
                  .exitCode,
              0);
    ExpectRoundTrip(sandbox, state, "Cadmirasettings");
    const std::string printed = RTest::RunTool({kTool, "--xml", state}).output;
    EXPECT_NE(printed.find("<a rbx-types=\"#:z\">"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<b rbx-types=\"#:z\">"), std::string::npos) << printed;
}

TEST(SettingsTreeTool, EveryKindOfValueComesBackInBothForms)
{
    RTest::RTestSandbox sandbox;
    RXmlElement root(RString("Probe"));
    {
        RVariant v;
        v.SetInt64(-5000000000LL);
        Add(root, "Big", v);
        v.SetInt8(7);
        Add(root, "Small", v);
        v.SetDouble(2.0);  // an integral double prints like an integer
        Add(root, "Whole", v);
        v.SetDouble(0.1);
        Add(root, "Tenth", v);
        v.SetDouble(-0.0);
        Add(root, "MinusZero", v);
        v.SetDouble(INFINITY);
        Add(root, "Endless", v);
        v.SetFloat(0.3f);
        Add(root, "Single", v);
        v.SetText(RString("12"));  // a text that looks like a number
        Add(root, "Digits", v);
        v.SetText(RString(" padded\ttext\nwith a line feed "));
        Add(root, "Awkward", v);
        v.SetText(RString(u"Grüße, \u03c0 & <tags> \"quoted\""));
        Add(root, "Unicode", v);
        v.SetText(RString());
        Add(root, "Empty", v);
        const uint8_t bytes[] = {0, 1, 2, 250, 255};
        v.SetStoredBytes(bytes, sizeof(bytes), false);
        Add(root, "Bytes", v);
        // Names that are no XML names (a parameter list's marker and keys), and one that looks
        // like their escaped form.
        v.SetText(RString("1"));
        Add(root, "#", v);
        Add(root, "#Gain", v);
        Add(root, "_x0023_Gain", v);
        Add(root, "2nd", v);
    }
    RXmlElement* child = new RXmlElement(RString("Child"), &root);
    {
        RVariant v;
        v.SetText(RString("a value  with spaces that is rather longer than one line of the XML writer"));
        child->SetValue(v);
        new RXmlElement(RString("Grandchild"), child);
        RXmlElement* numbered = new RXmlElement(RString("Numbered"), &root);
        v.SetInt32(42);
        numbered->SetValue(v);
    }
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "zlib" : "plain");
        RMemoryStream stream;
        root.SaveRBX(stream, compress);
        const std::string path =
            sandbox
                .WriteFile("tree.rbx", std::string(reinterpret_cast<const char*>(stream.GetData()),
                                                   static_cast<size_t>(stream.GetSize())))
                .string();
        ExpectRoundTrip(sandbox, path, "Probe");
    }
}

TEST(SettingsTreeTool, FilesThatHoldNoTreeAreRefused)
{
    RTest::RTestSandbox sandbox;
    const std::string missing = sandbox.Path("missing.bin").string();
    const RTest::RToolResult absent = RTest::RunTool({kTool, "--xml", missing});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(absent.errors, "cadmira-rbx: " + missing + ": No such file or directory\n");
    const std::string junk = sandbox.WriteFile("junk.bin", std::string("\x00RBXX\x01\x02", 7)).string();
    const RTest::RToolResult refused = RTest::RunTool({kTool, "--xml", junk});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("cadmira-rbx: " + junk + ": "), std::string::npos) << refused.errors;
    EXPECT_EQ(RTest::RunTool({kTool, "--xml"}).exitCode, 2);
}

// A save is one write of the whole tree to a temporary file beside the target (named with the
// writer's process id), one sync of it, one rename over the target and one sync of the folder,
// as the system calls show them.
TEST(SettingsTreeTool, ASaveIsOneWriteOneSyncOneRenameAndOneFolderSync)
{
    R_REQUIRE_TOOL("strace");
    RTest::RTestSandbox sandbox;
    const std::string input = sandbox.WriteFile("in.xml", "<a x=\"1\"/>").string();
    const std::string output = sandbox.WriteFile("out.rbx", "old").string();
    const std::string log = sandbox.Path("calls").string();
    const RTest::RToolResult traced = RTest::RunTool(
        {"strace", "-f", "-qq", "-o", log, "-e",
         "trace=openat,write,fsync,fdatasync,rename,renameat,renameat2", kTool, input, output});
    if (traced.exitCode != 0 && traced.errors.find("ptrace") != std::string::npos)
        GTEST_SKIP() << "strace may not trace here: " << traced.errors;
    ASSERT_EQ(traced.exitCode, 0) << traced.errors;
    // From the temporary file's creation on: what the save asked of the system.
    // Only the saving thread's calls count: the tool's other threads (a worker starting up) may
    // open files of their own meanwhile.
    std::vector<std::string> calls;
    std::string temporary, saver;
    std::istringstream lines(RTest::ReadWholeFile(log));
    for (std::string line; std::getline(lines, line);) {
        // "PID  call(...)": strace pads a short process id with blanks.
        const size_t blank = line.find(' ');
        const size_t call = line.find_first_not_of(' ', blank);
        const size_t open = line.find('(', call);
        if (blank == std::string::npos || call == std::string::npos || open == std::string::npos)
            continue;
        const std::string name = line.substr(call, open - call);
        const std::string thread = line.substr(0, blank);
        if (temporary.empty()) {
            if (name == "openat" && line.find("O_CREAT|O_EXCL") != std::string::npos) {
                temporary =
                    line.substr(line.find('"') + 1, line.find('"', line.find('"') + 1) - line.find('"') - 1);
                saver = thread;
            }
            continue;
        }
        if (thread != saver)
            continue;
        if (name == "openat")
            calls.push_back(line.find("O_DIRECTORY") != std::string::npos ? "open folder" : "open " + line);
        else
            calls.push_back(name);
    }
    EXPECT_EQ(std::filesystem::path(temporary).filename().string().rfind(".out.rbx.tmp", 0), 0u) << temporary;
    EXPECT_EQ(calls, (std::vector<std::string>{"write", "fsync", "rename", "open folder", "fsync"}));
    RXmlElement saved;
    saved.LoadFromFile(RString(output.c_str()));
    EXPECT_EQ(saved.GetName().ToUTF8String(), "a");
}
