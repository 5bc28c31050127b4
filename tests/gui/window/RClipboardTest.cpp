// The clipboard through the CLIPBOARD selection on a private Xvfb, with xclip as the other client.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/RException.h"
#include "gui/window/RClipboard.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestTools.h"
#include "support/RXvfb.h"

namespace {

struct ClipboardFixture : testing::Test {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        ASSERT_NE(RPlatform::GetX11Display(), nullptr);
        if (!RTest::HasTool("xclip"))
            GTEST_SKIP() << "xclip missing";
        // Drops what an earlier test may have copied, so each test starts without this process
        // owning the clipboard.
        RPlatform::ReleaseClipboard();
    }
    // Another client takes the clipboard with these bytes (xclip serves one request, then leaves).
    static void OfferThroughXclip(const std::string& bytes)
    {
        // Taken before xclip starts, because the wait below recognises the new owner by its being
        // different.
        const RPlatform::RNativeWindow before = RPlatform::GetClipboardOwner();
        const RTest::RToolResult result =
            RTest::RunTool({"sh", "-c", "xclip -i -selection clipboard -loops 1 >/dev/null 2>&1"}, bytes);
        ASSERT_EQ(result.exitCode, 0);
        // xclip's background copy takes the selection a moment after the command returns.
        ASSERT_TRUE(RTest::PumpNativeUntil([&] { return RPlatform::GetClipboardOwner() != before; }));
    }
    // What another client reads; our side answers from the pump meanwhile.
    static std::string ReadThroughXclip()
    {
        std::atomic<bool> done{false};
        RTest::RToolResult result;
        // The tool runs on its own thread because xclip waits for this process to answer its
        // request. Running it on the test thread would block the pump that gives the answer, and
        // neither side would finish. The result is read after the join.
        std::thread reader([&] {
            result = RTest::RunTool({"xclip", "-o", "-selection", "clipboard"});
            done = true;
        });
        while (!done) {
            RTest::PumpNativePending();
            RPlatform::SleepMilliseconds(2);
        }
        reader.join();
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return result.output;
    }
    // Trees are compared by their serialised bytes, so names, attributes and children all count.
    static std::string XmlBytes(const RXmlElement& tree)
    {
        RMemoryStream stream;
        tree.SaveXML(stream, false, false);
        RBuffer bytes;
        stream.Detach(bytes);
        return std::string(reinterpret_cast<const char*>(bytes.GetData()), size_t(bytes.GetSize()));
    }
    // Mixes a negative number with non-ASCII text in both a value and a child's name, so an
    // encoding error in either place shows up.
    static void Fill(RXmlElement& tree)
    {
        RVariant gain, name;
        gain.SetInt32(-6);
        name.SetString(RString(u"Stra\u00DFe \u00E9t\u00E9"));
        tree.SetAttribute("Gain", gain);
        auto* band = new RXmlElement(u"B\u00E4nd", &tree);
        band->SetAttribute("Name", name);
    }
};

TEST_F(ClipboardFixture, CarriageReturnsBecomeLineFeedsAndControlCharactersGo)
{
    OfferThroughXclip("a\r\nb\x0c\x1b\tc");
    // The carriage return and the line feed each become one line feed, so the pair gives two. Form
    // feed and escape are dropped, while the tab stays.
    EXPECT_EQ(GetClipboardText(), RString("a\n\nb\tc"));
}

TEST_F(ClipboardFixture, TextCopiedHereIsReadByOtherClients)
{
    CopyTextToClipboard(RString(u"caf\u00E9 \u2192"));
    EXPECT_EQ(ReadThroughXclip(), "caf\xC3\xA9 \xE2\x86\x92");
    EXPECT_EQ(GetClipboardText(), RString(u"caf\u00E9 \u2192"));
}

TEST_F(ClipboardFixture, TreesPasteBackEqualInBothFormsAlsoThroughAnotherClient)
{
    RXmlElement tree("Preset");
    Fill(tree);
    for (bool compact : {true, false}) {
        SCOPED_TRACE(compact);
        CopyXmlToClipboard(tree, compact);
        // Starts with a different name, so equal bytes prove that pasting replaces the root's name
        // too.
        RXmlElement pasted("Other");
        PasteXmlFromClipboard(pasted);
        EXPECT_EQ(XmlBytes(pasted), XmlBytes(tree));

        // Out through xclip and back in again.
        const std::string text = ReadThroughXclip();
        if (compact) {
            EXPECT_EQ(text.substr(0, 1), "$");
        }
        // xclip now owns the clipboard, so the second paste must parse bytes that come from
        // outside this process.
        OfferThroughXclip(text);
        RXmlElement again("Other");
        PasteXmlFromClipboard(again);
        EXPECT_EQ(XmlBytes(again), XmlBytes(tree));
    }
}

TEST_F(ClipboardFixture, AnEmptyClipboardRaisesNoData)
{
    try {
        GetClipboardText();
        FAIL() << "no exception";
    } catch (const RException& e) {
        // Searching backwards from position 0 can match at the start alone, so this tests the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(e.GetMessage().ToUTF8String().rfind("No data present in clipboard. ", 0), 0u)
            << e.GetMessage().ToUTF8String();
    }
    // An empty block changes nothing.
    CopyTextToClipboard(RString("kept"));
    SetClipboardBuffer(kClipboardUnicodeText, RBuffer());
    EXPECT_EQ(GetClipboardText(), RString("kept"));
}

}  // namespace
