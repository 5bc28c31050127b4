// The window screenshot shortcut and the HTML manual export on a private Xvfb, through the real
// window service: a Control+Shift right-click sent by xdotool on a window's caption saves the
// first free numbered picture (ImageMagick reads it at the window's size); the manual of a small
// window tree reads with python's html.parser with balanced tags, capped heading levels, and
// pictures ImageMagick reads at three quarters of the width the HTML gives them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RModule.h"
#include "core/RSystemFolders.h"
#include "gui/plugin/documentation/RDocumentationWriter.h"
#include "gui/plugin/documentation/RWindowScreenshot.h"
#include "gui/styles/RCaptionPanel.h"
#include "gui/styles/RStyleTestFixtures.h"
#include "gui/styles/RTexturedStyle.h"
#include "gui/window/RButton.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindowPainter.h"
#include "gui/window/RWindows.h"
#include "io/RMemoryStream.h"
#include "platform/RPlatformX11.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RXvfb.h"

using namespace RPlatform;
using namespace RStyleTest;

namespace {

struct Ground : RControl {
    using RControl::RControl;
    // Draws through the style while a drawer is current and otherwise just returns true.
    bool PaintBackground() override
    {
        RDrawer* drawer = RWindowPainter::GetCurrentDrawer();
        return drawer ? GetStyles().PaintBackground(*this, *drawer) : true;
    }
};

// A control of a type the manual describes once: its type's name, description and one item.
struct Typed : Ground {
    using Ground::Ground;
    // Adds to what the base collects. In the writer's result "controlname" becomes the key of the
    // type, "control" its description with the markup converted, and the "controlitem" child a
    // list entry.
    void CollectHelp(RXmlElement& element) override
    {
        Ground::CollectHelp(element);
        RVariant text;
        text.SetString(RString("Typed knob"));
        element.SetAttribute(RAttributeKey("controlname"), text);
        text.SetString(RString("A <value>knob</value> turns."));
        element.SetAttribute(RAttributeKey("control"), text);
        // The element is attached through its parent argument, so the pointer is not kept.
        auto* item = new RXmlElement(RTextRef("controlitem"), &element);
        RVariant line;
        line.SetString(RString("Drag to turn."));
        item->SetValue(line);
    }
};

struct DocumentationX11 : testing::Test {
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        R_REQUIRE_TOOL("identify");
        // Up to here SetUp has changed nothing, so TearDown can return at once when `ready` is
        // still false.
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;  // the software drawer
        RGlobalGUISettings::hdpi = false;
        root.Set(RControl::IsRoot, true);
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        module = std::make_unique<ModuleInFolder>(sandbox.Path("plugin"));
        // The last word of this name turns up again as the screenshot folder and as the start of
        // the picture names.
        module->SetProductName(RString("Tessaro Cadmira"));
        style = new RTexturedStyle;
        RWindows::Get().RegisterStyle(style);
        style->module = module.get();
        // One reference for the fixture, given back by ReleaseStyle in TearDown.
        style->referenceCount.store(1);
        style->SetResources(BuiltInLibrary(1.0));
        style->LoadDescription(module.get());
        module->defaultStyle = style;

        window = std::make_unique<Ground>(&root, RString("Main"));
        window->ControlType = int32_t(RStyleElementType::Window);
        // The gesture test needs a caption panel attached to this window to click on.
        window->CaptionType = 1;
        window->Context = module.get();
        // Keeps the window at the place and size set below; the widths of the nested panels in the
        // manual test are derived from its 320.
        window->Set(RControl::MoveToScreenCenter, false);
        window->Set(RControl::NoResizabilityClamp, true);
        window->Set(RControl::AutoSaveState, false);
        window->CreateWindowWithOwner(RString("Main"), true, {40, 40}, {320, 200}, nullptr, false);
        window->Position = {40, 40};
        window->Size = {320, 200};
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        // The mode is global and the manual tests set it, so it is cleared before the window goes
        // and before the next test starts.
        DocumentationMode = 0;
        // Destroyed while the service, the module and the style it was made with are still there.
        window.reset();
        RWindows::Get().SetWindowService(nullptr);
        module->defaultStyle = nullptr;
        RWindows::Get().ReleaseStyle(style);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
        // Puts default hooks back, because some tests replace the error hook and it would
        // otherwise outlast them.
        GetDialogHooks() = RDialogHooks();
    }
    // Returns after the window has been shown and painted, so that pictures taken next have real
    // content. A failed wait returns from this helper alone.
    void ShowWindow()
    {
        window->Set(RControl::Visible, true);
        window->Set(RControl::LayoutEnabled, true);
        window->Show();
        window->Set(RControl::Active, true);
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(Native(window.get())));
    }
    // Runs the windows' timer in each round before asking the condition.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            return done();
        });
    }
    static RNativeWindow Native(RControl* control)
    {
        // The data is used without a null check, so this is for controls that already have a
        // native window.
        return RWin32WindowSystemX11::FindData(control)->window;
    }
    // xdotool's commands at the centre of a control.
    void SendAt(RControl* control, const std::vector<std::vector<std::string>>& commands)
    {
        // The position is worked out and the pointer moved once, before the first command; then
        // each command is followed by a display sync so that its events are delivered in order.
        int32_t x = 0, y = 0;
        GetNativeWindowOrigin(Native(control->Window), x, y);
        x += control->WindowPosition.x + control->Size.x / 2;
        y += control->WindowPosition.y + control->Size.y / 2;
        ASSERT_EQ(RTest::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).exitCode, 0);
        for (const std::vector<std::string>& argv : commands) {
            ASSERT_EQ(RTest::RunTool(argv).exitCode, 0);
            SyncNativeDisplay();
        }
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    std::unique_ptr<ModuleInFolder> module;
    RTexturedStyle* style = nullptr;
    // Parent of the window and declared before it, so it outlives it.
    RControl root;
    std::unique_ptr<Ground> window;
};

TEST_F(DocumentationX11, CaptionGestureSavesTheFirstFreeNumberAtTheWindowsSize)
{
    ShowWindow();
    // The cast is unchecked and relies on the tag: what is attached under kCaptionPanelTag is
    // taken to be a caption panel holder.
    auto* holder = static_cast<RCaptionPanelHolder*>(window->FindAttachment(kCaptionPanelTag));
    ASSERT_NE(holder, nullptr);
    RControl* caption = holder->panel->placeholder;
    // The folder is built here in the same way as in the full-folder test: the shared data path
    // for SCREENSHOTS, then the product's last word.
    const std::filesystem::path folder =
        std::filesystem::path(
            RModule::GetDataPath_File_User_Shared(RString("SCREENSHOTS"), false).ToUTF8String()) /
        "Cadmira";
    std::filesystem::create_directories(folder);
    // With 00 and 02 taken, the first gesture must fill the gap at 01 and the second must go on to
    // 03. Counting up from the highest number would miss 01.
    for (const char* kept : {"Cadmira00.png", "Cadmira02.png"})
        RTest::RunTool({"convert", "-size", "4x4", "xc:red", (folder / kept).string()});

    // The click reaches the caption as a posted event, which reads the keys when it runs: they
    // stay held until the gesture has done its work.
    auto gesture = [&](const char* keys, const std::function<bool()>& done) {
        SendAt(caption, {{"xdotool", "keydown", keys}, {"xdotool", "click", "3"}});
        // The outcome is stored first so that the keys are released even after a timeout; held
        // modifiers would otherwise affect later input on the display.
        const bool finished = PumpUntil(done);
        SendAt(caption, {{"xdotool", "keyup", keys}});
        return finished;
    };
    ASSERT_TRUE(gesture("ctrl+shift", [&] { return std::filesystem::exists(folder / "Cadmira01.png"); }));
    ASSERT_TRUE(gesture("ctrl+shift", [&] { return std::filesystem::exists(folder / "Cadmira03.png"); }));
    // With Alt as well the control structure is saved instead of a picture.
    const std::filesystem::path structure =
        std::filesystem::path(GetSystemFolderPath(kSystemFolderPrivateTemp).ToUTF8String()) /
        RControl::ControlStructureFileName(window->Id).ToUTF8String();
    ASSERT_TRUE(gesture("ctrl+shift+alt", [&] { return std::filesystem::exists(structure); }));
    // Two pictures kept and two saved; a fifth entry would mean that the Alt gesture had also
    // written a picture.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 4);

    const RTest::RToolResult size =
        RTest::RunTool({"identify", "-format", "%w %h", (folder / "Cadmira01.png").string()});
    ASSERT_EQ(size.exitCode, 0) << size.errors;
    // The comparison uses the effective size, which need not be the Size that was assigned.
    const RPoint windowSize = window->GetEffectiveSize();
    EXPECT_EQ(size.output, std::to_string(windowSize.x) + " " + std::to_string(windowSize.y));
}

// With every number from 00 to 99 taken the gesture writes nothing: the error names the folder
// and no kept picture changes.
TEST_F(DocumentationX11, AFullScreenshotFolderIsReportedAndNoPictureIsReplaced)
{
    ShowWindow();
    // Static so that the hook below can reach it without a capture; it keeps its value between
    // runs and is therefore cleared first.
    static std::string error;
    error.clear();
    GetDialogHooks().error = [](RControl*, const RString& text) { error = text.ToUTF8String(); };
    const std::filesystem::path folder =
        std::filesystem::path(
            RModule::GetDataPath_File_User_Shared(RString("SCREENSHOTS"), false).ToUTF8String()) /
        "Cadmira";
    std::filesystem::create_directories(folder);
    for (int n = 0; n < 100; ++n) {
        // Always two digits: n = 7 gives "07" and n = 42 gives "42".
        const std::string digits = {char('0' + n / 10), char('0' + n % 10)};
        // The temporary stream closes at the end of the statement, so each file is complete before
        // the screenshot is tried. The contents are plain text, since these files only have to
        // occupy their names.
        std::ofstream(folder / ("Cadmira" + digits + ".png"), std::ios::binary) << "kept " << n;
    }
    // Called directly, without the mouse gesture, as only the numbering and the report matter
    // here.
    SaveWindowScreenshot(window.get());
    EXPECT_EQ(error, "The screenshot folder \"" + folder.string() +
                         "\" holds all hundred pictures Cadmira00.png to Cadmira99.png. Move some of them "
                         "elsewhere to save more.");
    // The error path must also undo the wait cursor, or the count would stay above zero.
    EXPECT_EQ(RWindows::Get().GetCursorOverrideDepth(), 0);
    // Still one hundred entries, so no picture was saved under some further name either.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
        100);
    // The last number is where a search running off the end could land, so its old text is
    // checked.
    EXPECT_EQ(RTest::ReadWholeFile(folder / "Cadmira99.png"), "kept 99");
}

TEST_F(DocumentationX11, EmptyCaptureIsReportedAndTheWaitCursorIsReset)
{
    // A window without a native window gives an empty capture.
    static std::string error;
    GetDialogHooks().error = [](RControl*, const RString& text) { error = text.ToUTF8String(); };
    // Never given a native window, unlike the fixture's window, so there is nothing to capture.
    RControl lone(&root, RString("Lone"));
    lone.Context = module.get();
    SaveWindowScreenshot(&lone);
    EXPECT_EQ(error, "Empty image cannot be saved to PNG.");
    EXPECT_EQ(RWindows::Get().GetCursorOverrideDepth(), 0);
}

TEST_F(DocumentationX11, ManualOfAWindowTreeReadsWithBalancedTagsAndReadablePictures)
{
    R_REQUIRE_PYTHON("html.parser");
    // Mixes a help tag, ordinary HTML, a bare ampersand and a script tag; the last two must come
    // out escaped.
    window->HelpText = RString("<name>Main</name> is the <b>main</b> window & <script>x</script>.");
    // Panels nested deeper than the heading levels go, each with a button inside.
    RControl* parent = window.get();
    std::vector<RButton*> buttons;
    // The window is section level 1 and Panel0 level 2, so Panel3 reaches 5; Panel4 and Panel5
    // would be 6 and 7 and are held at 5.
    for (int32_t level = 0; level < 6; ++level) {
        auto* panel = new Ground(parent, RString(("Panel" + std::to_string(level)).c_str()));
        panel->ControlType = int32_t(RStyleElementType::Panel);
        panel->HelpText = RString(
            ("<name>Level " + std::to_string(level) + "</name> <p>holds a <value>button</value>").c_str());
        panel->Position = {4, 4};
        // Each panel is 8 pixels narrower than its parent and 24 lower than the one before: 312 by
        // 180, then 304 by 156, down to 272 by 60. The width of 300 applies only if the parent has
        // none.
        panel->Size = {parent->Size.x > 0 ? parent->Size.x - 8 : 300, 180 - level * 24};
        // The slash in the name must not reach the picture's file name, where it would read as a
        // folder.
        auto* button = new RButton(panel, RString("Go/Now"),
                                   RContentRef::MakeText(RString("Go"), RControlContent::kValueTextOptions));
        // An icon tag before a lower-case word should be replaced, giving "This starts it."
        button->HelpText = RString("<img icon=\"x\"> starts it.");
        button->Position = {panel->Size.x - 50, 4};
        button->Size = {40, 16};
        buttons.push_back(button);
        parent = panel;
    }
    // Shown after the tree is complete, so the layout and the pictures include the panels and
    // buttons.
    ShowWindow();

    const std::filesystem::path images = sandbox.Path("manual/images");
    std::filesystem::create_directories(images);
    RMemoryStream output;
    RDocumentationWriter writer(output, RString(images.c_str()));
    // Set before the writing starts; TearDown puts it back to 0.
    DocumentationMode = 1;
    DocumentWindow(window.get(), writer, RString(), 0, false);
    // Taken before the second call, which must not add a byte.
    const int64_t written = output.GetSize();
    // A window is documented once; "#" is never listed.
    DocumentWindow(window.get(), writer, RString("main"), 0, false);
    // The first call passed no name and the second "main" in lower case, so the window is
    // recognised by its own name regardless of case.
    EXPECT_EQ(output.GetSize(), written);
    EXPECT_EQ(writer.documentedWindows.size(), 1u);
    // Nesting depth, capture and current window must all be back at rest once a window has been
    // written.
    EXPECT_EQ(writer.depth, 0);
    EXPECT_EQ(writer.capture, nullptr);
    EXPECT_EQ(DocumentedWindow(), nullptr);

    const std::string html(reinterpret_cast<const char*>(output.GetData()), static_cast<size_t>(written));
    // Placed beside the images folder because the script resolves each picture relative to the
    // page's own folder.
    const std::filesystem::path file = sandbox.Path("manual/index.html");
    {
        // The block closes the stream, so the page is fully written before python opens it.
        std::ofstream out(file);
        out << html;
    }
    // Tracks open tags on a stack and notes each closing tag that does not match the top; br and
    // img have no closing tag and are left out. Pictures must lie directly in images/. The
    // expected width is three quarters of the file's, at most 800: a 320 pixel picture gives 240,
    // a 1200 pixel one 800. A failed assert or a failing identify ends the script with a non-zero
    // exit code.
    const std::string script = R"(
import html.parser, os, subprocess, sys
folder = os.path.dirname(sys.argv[1])
class Check(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.levels, self.images, self.bad = [], set(), 0, []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ("div", "h1", "h2", "h3", "h4", "h5", "h6", "p", "span"):
            self.stack.append(tag)
        if tag[0] == "h" and tag[1:].isdigit():
            self.levels.add(int(tag[1:]))
        if tag == "script":
            self.bad.append("script")
        if tag == "img":
            src = a["src"]
            assert src.startswith("images/") and "/" not in src[7:], src
            w = subprocess.run(["identify", "-format", "%w", os.path.join(folder, src)],
                               capture_output=True, text=True, check=True).stdout
            expected = min(800, round(0.75 * int(w)))
            if int(a["width"]) != expected:
                self.bad.append(src + " width " + a["width"] + " of " + w)
            self.images += 1
    def handle_endtag(self, tag):
        if tag in ("div", "h1", "h2", "h3", "h4", "h5", "h6", "p", "span"):
            if not self.stack or self.stack.pop() != tag:
                self.bad.append("unbalanced " + tag)
c = Check()
c.feed(open(sys.argv[1], encoding="utf-8").read())
c.close()
print(sorted(c.levels), c.images, len(c.stack), c.bad)
)";
    const RTest::RToolResult checked = RTest::RunPython(script, {file.string()});
    ASSERT_EQ(checked.exitCode, 0) << checked.errors << html;
    // Sections of levels 1 to 5 (the deepest ones stay at 5), the buttons' small headings, a
    // picture per heading, nothing left open and no script.
    EXPECT_EQ(checked.output, "[1, 2, 3, 4, 5, 6] 13 0 []\n") << html;
    EXPECT_NE(html.find("&amp; &lt;script&gt;"), std::string::npos) << html;
    EXPECT_NE(html.find("This starts it."), std::string::npos) << html;
    // The container number follows the capped level, so 5 occurs and 6 does not.
    EXPECT_NE(html.find("<div class=\"container5\">"), std::string::npos);
    EXPECT_EQ(html.find("container6"), std::string::npos);
    // The file name joins the names from the window down with underscores and drops the slash from
    // "Go/Now".
    EXPECT_TRUE(std::filesystem::exists(images / "Main_Panel0_GoNow.png"));
}

TEST_F(DocumentationX11, ControlTypesAreDescribedOnceAndTheNameHashIsNeverListed)
{
    for (int32_t i = 0; i < 2; ++i) {
        // Both knobs report the same "controlname", so they must share one type entry although
        // each has its own name and place.
        auto* typed = new Typed(window.get(), RString(("Knob" + std::to_string(i)).c_str()));
        typed->HelpText = RString("<name>Knob</name> turns.");
        typed->Position = {10 + 60 * i, 10};
        typed->Size = {40, 40};
    }
    ShowWindow();
    const std::filesystem::path images = sandbox.Path("types/images");
    std::filesystem::create_directories(images);
    RMemoryStream output;
    RDocumentationWriter writer(output, RString(images.c_str()));
    DocumentationMode = 2;
    // "#" documents the window each time and leaves the list alone.
    DocumentWindow(window.get(), writer, RString("#"), 0, false);
    // Size after one pass, to compare with the total after two.
    const int64_t once = output.GetSize();
    DocumentWindow(window.get(), writer, RString("#"), 0, false);
    // Written again (its pictures numbered on: Main0.png beside Main.png).
    EXPECT_GE(output.GetSize(), 2 * once);
    EXPECT_TRUE(std::filesystem::exists(images / "Main0.png"));
    EXPECT_TRUE(writer.documentedWindows.empty());

    // Must hold before begin() is read below, since an empty map has no first entry.
    ASSERT_EQ(writer.GetControlTypes().size(), 1u);
    const std::string type = writer.GetControlTypes().begin()->second.ToUTF8String();
    EXPECT_EQ(writer.GetControlTypes().begin()->first, "Typed knob");
    // The type's description goes through the help markup too, so its value tag arrives as a span.
    EXPECT_NE(type.find("<div class=\"controltypeinfo\">A <span class=\"value\">knob</span> turns.</div>"),
              std::string::npos)
        << type;
    EXPECT_NE(type.find("<li>Drag to turn.</li>"), std::string::npos) << type;
    // One picture of the type, cut from the first control.
    EXPECT_TRUE(std::filesystem::exists(images / "CONTROLS_Main_Knob0.png"));
    // The second knob's type is already known by then, so no further type picture is cut.
    EXPECT_FALSE(std::filesystem::exists(images / "CONTROLS_Main_Knob1.png"));
}

}  // namespace
