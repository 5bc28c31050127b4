// The product's preset buttons and preset window in a host window under Xvfb, with both
// drawers: clicks sent as X events on the editor's "presets" buttons open and close the window
// of their id, its folder list leaves out the other ids' "@" folders and sub-sub-folders, a
// double click loads a preset (the button shows "Pads / Warm"), Replace and Delete ask about the
// preset by name, New folder and New preset take names typed into the real prompt and refuse
// names that would leave the root, and Alt randomizes an id but opens the whole product's
// window. A second product with "presetfolders" off shows the preset list alone. The window's
// picture is kept under test-artefacts/product and checked at chosen pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RProductTestSupport.h"
#include "RProductWindowTestSupport.h"
#include "core/RTimer.h"
#include "gui/draw/RFont.h"
#include "gui/plugin/product/RProductPresetWindow.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/window/RButton.h"
#include "gui/window/REditDialog.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "instance/CustomPlugin.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowCapture.h"
#include "support/RX11Window.h"
#include "support/RXvfb.h"

// Last: Xlib's macros would rename the framework's words.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace RPlatform;
using namespace RProductTest;

namespace {

int64_t IgnoreKeys(RNativeWindow, uint32_t, uint64_t, int64_t)
{
    return 0;
}

// The texts the question and error dialogs were asked with; questions are answered with
// `answer` (yes unless a test says otherwise).
std::vector<std::string> questions, errors;
int32_t answer = 1;
int32_t AnswerYes(RControl*, const RString& text)
{
    questions.push_back(text.ToUTF8String());
    return answer;
}
void RecordError(RControl*, const RString& text)
{
    errors.push_back(text.ToUTF8String());
}

bool ShownAndPainted(RControl* window)
{
    const RNativeWindow native = NativeOf(window);
    int32_t x = 0, y = 0;
    if (!native || !GetNativeWindowOrigin(native, x, y))
        return false;
    SyncNativeDisplay();
    return !HasNativeUpdateRect(native);
}

// A click (or two) of the left button at a point of a control.
bool ClickAt(RControl* control, RPoint at, int clicks = 1)
{
    int32_t x = 0, y = 0;
    GetNativeWindowOrigin(NativeOf(control->Window), x, y);
    x += control->WindowPosition.x + at.x;
    y += control->WindowPosition.y + at.y;
    // The pointer arrives from beside the point, as a hand's would.
    return XDo({"mousemove", std::to_string(x - 3), std::to_string(y), "mousemove", std::to_string(x),
                std::to_string(y), "click", "--repeat", std::to_string(clicks), "--delay", "60", "1"});
}
bool ClickOn(RControl* control)
{
    return ClickAt(control, {control->Size.x / 2, control->Size.y / 2});
}
bool ClickRow(RListBox* list, int32_t row, int clicks = 1)
{
    const RRect r = list->GetItemRect(row);
    return ClickAt(list, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, clicks);
}

std::vector<std::string> Texts(const RStringArray& names)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < names.GetCount(); ++i)
        texts.push_back(names[i].ToUTF8String());
    return texts;
}

// Answers the next modal prompt from the GUI tick: types the text into it and presses Return.
struct RPromptAnswer : RTimer {
    explicit RPromptAnswer(std::string typed) : text(std::move(typed)) { Start(10); }
    void OnTimer() override
    {
        if (done)
            return;
        for (RControl* window : RWindows::Get().GetWindows()) {
            auto* prompt = dynamic_cast<REditDialog*>(window);
            if (!prompt || !ShownAndPainted(prompt) || !prompt->editor->IsFocused())
                continue;
            done = true;
            const std::string id = std::to_string(NativeOf(prompt));
            if (!text.empty())
                XDo({"type", "--window", id, "--delay", "20", text});
            XDo({"key", "--window", id, "Return"});
            return;
        }
    }
    std::string text;
    bool done = false;
};

// Two presets ids, each with a preset button; the product's own buttons have no pictures.
const std::string kDefinition = R"(<plugin multi="4" publicmulti="4" color0="666666FF" company="Test Co"
    name="Preset Test" presetfolders="1" presetfoldersshow="1">
  <presetid name="drums">2</presetid>
  <control target="presets" pos="100,40" size="500,48" font="roboto" fontheight="24" color="FFFFFF"/>
  <control target="presets" presetid="drums" pos="100,120" size="500,48" font="roboto" fontheight="24"
    color="FFFFFF"/>
</plugin>)";

struct ProductPresetWindowX11 : testing::TestWithParam<int32_t> {
    virtual std::string Definition() const { return kDefinition; }

    void SetUp() override
    {
        R_REQUIRE_XVFB();
        R_REQUIRE_TOOL("xdotool");
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = GetParam();
        RGlobalGUISettings::hdpi = false;
        savedHooks = GetDialogHooks();
        GetDialogHooks().question = &AnswerYes;
        GetDialogHooks().error = &RecordError;
        questions.clear();
        errors.clear();
        answer = 1;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        scope = std::make_unique<RProductModuleScope>();
        host = std::make_unique<RQuietHost>();
        ASSERT_TRUE(host->AttachPlugin(
            new CustomPlugin(scope->context, Bytes(Definition()), Bytes(kSmallState)), RString()));
        plugin = static_cast<CustomPlugin*>(host->GetPlugin());
        ready = true;

        // The presets on disk, written by the product itself (multi-parameter 1 differs).
        const std::filesystem::path root = Root();
        for (const char* folder : {"Pads/Deep", "Leads", "@drums/Kits"})
            std::filesystem::create_directories(root / folder);
        const struct {
            const char* folder;
            const char* name;
            const char* id;
            double value;
        } presets[] = {{"", "Alpha", "", 0.1},     {"", "Beta", "", 0.2},
                       {"Pads", "Warm", "", 0.7},  {"Pads/Deep", "Inner", "", 0.8},
                       {"Leads", "Beta", "", 0.3}, {"Leads", "Acid", "", 0.35},
                       {"", "Kick", "drums", 0.4}};
        for (const auto& p : presets) {
            Multi(0).SetValueAndProcessing(p.value);
            plugin->SaveProductPreset(RString(p.folder), RString(p.name), RString(p.id));
        }
        Multi(0).SetValueAndProcessing(0.5);
        for (const RString& id : {RString(), RString("drums")}) {
            plugin->GetCurrentPresetFolder(id) = RString();
            plugin->GetCurrentPresetName(id) = RString("INIT");
        }

        hostWindow = CreateNativeWindow("Host", "Host", 0, 0, 700, 400, &IgnoreKeys, nullptr);
        ShowNativeWindow(hostWindow, true);
        ASSERT_TRUE(OpenEditorIn(*plugin, hostWindow));
        ASSERT_TRUE(RTest::PumpUntilShownAndPainted(NativeOf(&Editor())));
        for (RControl* child : Editor().Children)
            if (auto* button = dynamic_cast<RProductPresetButton*>(child))
                (button->PresetId.IsEmpty() ? wholeButton : drumsButton) = button;
        ASSERT_NE(wholeButton, nullptr);
        ASSERT_NE(drumsButton, nullptr);
    }
    void TearDown() override
    {
        if (!ready)
            return;
        CloseHostAndWindows(host, hostWindow, scope->module);
        scope.reset();
        RWindows::Get().SetWindowService(nullptr);
        GetDialogHooks() = savedHooks;
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }

    std::filesystem::path Root() const { return sandbox.Path("home/Documents/TestCo/Preset Test"); }
    RMultiParameter& Multi(int32_t i) { return *AsMultiParameter(plugin->multiParameters[i]); }
    double Value(int32_t i) { return Multi(i).valueParameter.GetParameterValue(); }
    RProductWindow& Editor()
    {
        return static_cast<RProductWindow&>(plugin->editorWindow->GetWindowControl());
    }
    RProductPresetWindow* Window() { return static_cast<RProductPresetWindow*>(plugin->productPresetWindow); }
    static bool PumpUntil(const std::function<bool()>& done)
    {
        return RTest::PumpNativeUntil([&] {
            RWindows::Get().OnTimer();
            GetGlobalEventSender().ExecutePendingEvents();
            return done();
        });
    }
    // Clicks the button (optionally with a key held) and waits for the change.
    bool Press(RControl* control, const std::function<bool()>& done, const char* key = nullptr)
    {
        if (key && !XDo({"keydown", key}))
            return false;
        // A hidden window swallows clicks for a moment, as it would a hand's late click.
        PumpUntil([] { return GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
        const bool clicked = ClickOn(control) && PumpUntil(done);
        if (key)
            XDo({"keyup", key});
        return clicked;
    }
    bool WindowShown() { return Window() && ShownAndPainted(Window()); }
    // Pixels of the editor's preset button brighter than the background: the text's ink. Read
    // from the host's window as the server holds it (the editor's window included, whichever
    // drawer painted it).
    int64_t ButtonInk(RProductPresetButton* button, uint32_t threshold = 0xC0)
    {
        PumpUntil([&] { return ShownAndPainted(&Editor()); });
        int32_t hx = 0, hy = 0, ex = 0, ey = 0;
        GetNativeWindowOrigin(hostWindow, hx, hy);
        GetNativeWindowOrigin(NativeOf(&Editor()), ex, ey);
        const int32_t left = ex - hx + button->WindowPosition.x, top = ey - hy + button->WindowPosition.y;
        XImage* image = XGetImage(GetX11Display(), ::Window(hostWindow), left, top, unsigned(button->Size.x),
                                  unsigned(button->Size.y), AllPlanes, ZPixmap);
        if (!image)
            return -1;
        int64_t ink = 0;
        for (int32_t y = 0; y < button->Size.y; ++y)
            for (int32_t x = 0; x < button->Size.x; ++x)
                ink += ((XGetPixel(image, x, y) >> 8) & 255) > threshold;
        XDestroyImage(image);
        return ink;
    }

    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    std::unique_ptr<RProductModuleScope> scope;
    std::unique_ptr<RQuietHost> host;
    CustomPlugin* plugin = nullptr;
    RNativeWindow hostWindow = 0;
    RProductPresetButton* wholeButton = nullptr;
    RProductPresetButton* drumsButton = nullptr;
    RDialogHooks savedHooks;
    int32_t savedEnable = 0;
    bool ready = false;
};

}  // namespace

TEST_P(ProductPresetWindowX11, TheWholeProductsWindowListsLoadsReplacesDeletesAndCreates)
{
    const int64_t initInk = ButtonInk(wholeButton);
    ASSERT_TRUE(Press(wholeButton, [&] { return WindowShown(); }));
    RProductPresetWindow* window = Window();
    EXPECT_EQ(window->CaptionText.ToUTF8String(), "Presets");
    ASSERT_NE(window->FolderList, nullptr);
    // Neither the other id's "@drums" nor "Pads/Deep" is a folder of the list.
    EXPECT_EQ(Texts(window->FolderNames), (std::vector<std::string>{"Leads", "Pads"}));
    EXPECT_EQ(window->FolderList->GetCount(), 3);
    EXPECT_EQ(Texts(window->PresetNames), (std::vector<std::string>{"Alpha", "Beta"}));

    // The root's "Beta" loaded by a double click; in "Leads" the other "Beta" is then current.
    ASSERT_TRUE(ClickRow(window->PresetList, 1, 2));
    ASSERT_TRUE(PumpUntil([&] { return std::abs(Value(0) - 0.2) < 1e-9; }));
    EXPECT_EQ(wholeButton->PresetText().ToUTF8String(), "Beta") << "the root shows no folder";
    ASSERT_TRUE(ClickRow(window->FolderList, 1));
    ASSERT_TRUE(PumpUntil([&] { return window->PresetNames.GetCount() == 2; }));
    EXPECT_EQ(window->PresetList->GetCurrent(), 1);

    // A click on "Pads", a double click on its preset: loaded, and the button shows where from.
    ASSERT_TRUE(ClickRow(window->FolderList, 2));
    ASSERT_TRUE(PumpUntil([&] { return window->PresetNames.GetCount() == 1; }));
    EXPECT_EQ(window->PresetNames[0].ToUTF8String(), "Warm");
    ASSERT_TRUE(ClickRow(window->PresetList, 0, 2));
    ASSERT_TRUE(PumpUntil([&] { return std::abs(Value(0) - 0.7) < 1e-9; }));
    EXPECT_EQ(plugin->GetCurrentPresetFolder(RString()).ToUTF8String(), "Pads");
    EXPECT_EQ(wholeButton->PresetText().ToUTF8String(), "Pads / Warm");
    EXPECT_GT(ButtonInk(wholeButton), initInk) << "the longer text shows more ink than INIT";

    {
        RTest::RWindowImage image;
        std::string error;
        ASSERT_TRUE(PumpUntil([&] { return ShownAndPainted(window); }));
        ASSERT_TRUE(RTest::CaptureWindow(NativeOf(window), image, error)) << error;
        EXPECT_TRUE(RTest::KeepWindowImage(image, "product",
                                           GetParam() ? "ProductPresetWindowGL" : "ProductPresetWindow"));
        // Chosen pixels: the folder list's three rows carry text, the row below them none.
        RListBox* list = window->FolderList;
        auto inked = [&](const RRect& rect) {
            const RPoint at = list->WindowPosition;
            const uint32_t ground = image.At(at.x + rect.right - 1, at.y + rect.top + 1);
            int32_t count = 0;
            for (int32_t y = rect.top; y <= rect.bottom; ++y)
                for (int32_t x = rect.left; x <= rect.right; ++x)
                    count += image.At(at.x + x, at.y + y) != ground;
            return count;
        };
        const RRect first = list->GetItemRect(0);
        const int32_t rowHeight = first.bottom - first.top + 1;
        for (int32_t row = 0; row < 3; ++row)
            EXPECT_GT(inked(list->GetItemRect(row)), 10) << "row " << row;
        RRect below = first;
        below.top += 3 * rowHeight;
        below.bottom += 3 * rowHeight;
        if (below.bottom < list->Size.y - 40) {
            EXPECT_EQ(inked(below), 0);
        }
    }

    // Replace asks about "Warm" and writes the current values into it.
    Multi(0).SetValueAndProcessing(0.9);
    const auto warm = Root() / "Pads/Warm.preset";
    const auto before = std::filesystem::last_write_time(warm);
    ASSERT_TRUE(Press(window->ReplaceButton, [&] { return !questions.empty(); }));
    EXPECT_EQ(questions.back(), "Are you sure you want to replace preset 'Warm'?");
    Multi(0).SetValueAndProcessing(0.5);
    plugin->LoadProductPreset(RString());
    EXPECT_NEAR(Value(0), 0.9, 1e-9);
    EXPECT_GE(std::filesystem::last_write_time(warm), before);

    // Delete asks about it by name and removes the file; the button keeps the name.
    ASSERT_TRUE(Press(window->DeleteButton, [&] { return !std::filesystem::exists(warm); }));
    EXPECT_EQ(questions.back(), "Are you sure you want to delete preset 'Warm'?");
    EXPECT_EQ(window->PresetNames.GetCount(), 0);
    EXPECT_EQ(wholeButton->PresetText().ToUTF8String(), "Pads / Warm");

    // New preset: a typed name that would leave the folder is refused with an error, a plain
    // one is saved in the selected folder.
    {
        RPromptAnswer answer("../out");
        ASSERT_TRUE(Press(window->NewPresetButton, [&] { return !errors.empty(); }));
        EXPECT_EQ(errors.back(), "Invalid preset name.");
        EXPECT_FALSE(std::filesystem::exists(Root() / "out.preset"));
    }
    {
        RPromptAnswer answer("Bright");
        ASSERT_TRUE(Press(window->NewPresetButton, [&] { return window->PresetNames.GetCount() == 1; }))
            << "prompt answered: " << answer.done;
        EXPECT_TRUE(std::filesystem::exists(Root() / "Pads/Bright.preset"));
    }
    // New folder: "..", and an empty name, are refused; "Keys" appears in the list.
    for (const char* refused : {"..", ""}) {
        SCOPED_TRACE(refused);
        errors.clear();
        RPromptAnswer answer(refused);
        ASSERT_TRUE(Press(window->NewFolderButton, [&] { return !errors.empty(); }));
        EXPECT_EQ(errors.back(), "Invalid preset folder name.");
    }
    {
        RPromptAnswer answer("Keys");
        ASSERT_TRUE(Press(window->NewFolderButton, [&] { return window->FolderNames.GetCount() == 3; }));
        EXPECT_TRUE(std::filesystem::is_directory(Root() / "Keys"));
    }

    // The button again closes the window.
    ASSERT_TRUE(Press(wholeButton, [&] { return Window() == nullptr; }));
}

// New with the name of an existing preset asks Replace's question: "No" keeps the file byte
// for byte, "Yes" replaces it. A preset that fails to load shows its error and does not become
// the current one.
TEST_P(ProductPresetWindowX11, NewOverAnExistingPresetAsksAndAFailedLoadKeepsTheCurrentOne)
{
    sandbox.WriteFile("home/Documents/TestCo/Preset Test/Alright.preset", "<preset 1=");
    sandbox.WriteFile("home/Documents/TestCo/Preset Test/Also.preset", "<preset 1=\"0.5\" 2=\"nan\"/>");
    ASSERT_TRUE(Press(wholeButton, [&] { return WindowShown(); }));
    RProductPresetWindow* window = Window();
    const auto alpha = Root() / "Alpha.preset";
    const std::string kept = RTest::ReadWholeFile(alpha);
    Multi(0).SetValueAndProcessing(0.95);
    answer = 0;
    {
        RPromptAnswer typed("Alpha");
        ASSERT_TRUE(Press(window->NewPresetButton, [&] { return !questions.empty(); }));
    }
    EXPECT_EQ(questions.back(), "Are you sure you want to replace preset 'Alpha'?");
    EXPECT_EQ(RTest::ReadWholeFile(alpha), kept);
    answer = 1;
    questions.clear();
    {
        RPromptAnswer typed("Alpha");
        ASSERT_TRUE(Press(window->NewPresetButton, [&] { return RTest::ReadWholeFile(alpha) != kept; }));
    }
    EXPECT_EQ(questions, std::vector<std::string>{"Are you sure you want to replace preset 'Alpha'?"});
    Multi(0).SetValueAndProcessing(0.5);
    plugin->LoadProductPreset(RString(), RString("Alpha"), RString());
    EXPECT_NEAR(Value(0), 0.95, 1e-9);

    // A damaged preset between the two good ones: a double click shows its error; "Alpha" stays
    // current and sounding.
    const std::vector<std::string> names = Texts(window->PresetNames);
    const auto broken = std::find(names.begin(), names.end(), "Alright");
    ASSERT_NE(broken, names.end());
    errors.clear();
    ASSERT_TRUE(ClickRow(window->PresetList, int32_t(broken - names.begin()), 2));
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(plugin->GetCurrentPresetName(RString()).ToUTF8String(), "Alpha");
    EXPECT_EQ(plugin->GetCurrentPresetFolder(RString()).ToUTF8String(), "");
    EXPECT_EQ(wholeButton->PresetText().ToUTF8String(), "Alpha");
    EXPECT_NEAR(Value(0), 0.95, 1e-9);

    // A preset with a value that is not a number: the error says which, and nothing of it loads.
    const auto notANumber = std::find(names.begin(), names.end(), "Also");
    ASSERT_NE(notANumber, names.end());
    errors.clear();
    ASSERT_TRUE(ClickRow(window->PresetList, int32_t(notANumber - names.begin()), 2));
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.back(), "The preset cannot be loaded: its value \"2\" is not a number (\"nan\").");
    EXPECT_EQ(plugin->GetCurrentPresetName(RString()).ToUTF8String(), "Alpha");
    EXPECT_NEAR(Value(0), 0.95, 1e-9);
}

TEST_P(ProductPresetWindowX11, AnIdsButtonOpensItsOwnWindowAndWithAltRandomizesOnlyThatId)
{
    ASSERT_TRUE(Press(drumsButton, [&] { return WindowShown(); }));
    EXPECT_EQ(Window()->CaptionText.ToUTF8String(), "Presets for DRUMS");
    EXPECT_EQ(Texts(Window()->FolderNames), (std::vector<std::string>{"Kits"}));
    EXPECT_EQ(Texts(Window()->PresetNames), (std::vector<std::string>{"Kick"}));
    // The window's own Close hides it and keeps it; one click on the button then shows a window.
    RProductPresetWindow* first = Window();
    ASSERT_TRUE(Press(first->CloseButton, [&] { return !first->IsVisible(); }));
    EXPECT_EQ(Window(), first);
    ASSERT_TRUE(Press(drumsButton, [&] { return WindowShown(); }));
    ASSERT_TRUE(Press(drumsButton, [&] { return Window() == nullptr; }));
    // An id's button shows the name alone, whatever its folder.
    plugin->GetCurrentPresetFolder(RString("drums")) = RString("Kits");
    EXPECT_EQ(drumsButton->PresetText().ToUTF8String(), "INIT");

    // Alt on the id's button: its multi-parameter (2) moves, the others and the window do not.
    Multi(1).SetValueAndProcessing(0.5);
    ASSERT_TRUE(Press(
        drumsButton, [&] { return Value(1) != 0.5; }, "alt"));
    EXPECT_DOUBLE_EQ(Value(0), 0.5);
    EXPECT_EQ(Window(), nullptr);
    // Alt on the whole product's button opens its window.
    ASSERT_TRUE(Press(
        wholeButton, [&] { return WindowShown(); }, "alt"));
    EXPECT_EQ(Window()->CaptionText.ToUTF8String(), "Presets");
}

INSTANTIATE_TEST_SUITE_P(Drawers, ProductPresetWindowX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param ? std::string("OpenGL") : std::string("Software");
                         });

// Preset names of characters the style's font (Roboto) lacks: Chinese, an emoji beyond U+FFFF
// and a private-use character no font has. Each shows ink in the editor's top bar, more ink
// written twice (the characters advance), and ink in its row of the preset list, with either
// drawer. They showed as nothing: Roboto has no glyph for them.
TEST_P(ProductPresetWindowX11, NamesOfCharactersTheFontLacksShowInTheTopBarAndTheList)
{
    // The machine's fonts, seen through the sandbox as an installed system sees them.
    std::filesystem::create_directories(sandbox.Path("usr/share"));
    std::filesystem::create_directory_symlink("/usr/share/fonts", sandbox.Path("usr/share/fonts"));
    RFont::FreeSystemFontList();
    const std::vector<RString> names{RString(u"\u4E2D\u6587"), RString(u"\U0001F600"), RString(u"\uE000")};
    for (const RString& name : names)
        plugin->SaveProductPreset(RString(), name, RString());
    for (const RString& name : names) {
        SCOPED_TRACE(name.ToUTF8String());
        plugin->GetCurrentPresetName(RString()) = name;
        wholeButton->Invalidate();
        // The missing-glyph box is a thin outline: its ink is fainter than a letter's.
        const int64_t once = ButtonInk(wholeButton, 0x60);
        EXPECT_GT(once, 10);
        RString twice = name;
        twice += RTextRef(name);
        plugin->GetCurrentPresetName(RString()) = twice;
        wholeButton->Invalidate();
        EXPECT_GT(ButtonInk(wholeButton, 0x60), once + 5);
    }
    plugin->GetCurrentPresetName(RString()) = RString("INIT");
    wholeButton->Invalidate();

    ASSERT_TRUE(Press(wholeButton, [&] { return WindowShown(); }));
    RProductPresetWindow* window = Window();
    ASSERT_TRUE(ClickRow(window->FolderList, 0));
    ASSERT_TRUE(PumpUntil([&] { return window->PresetNames.GetCount() >= 5 && ShownAndPainted(window); }));
    RListBox* list = window->PresetList;
    RTest::RWindowImage image;
    std::string error;
    ASSERT_TRUE(RTest::CaptureWindow(NativeOf(window), image, error)) << error;
    ASSERT_EQ(image.width, window->Size.x);
    const std::vector<uint32_t>& picture = image.pixels;
    for (const RString& name : names) {
        SCOPED_TRACE(name.ToUTF8String());
        int32_t row = -1;
        for (int32_t i = 0; i < window->PresetNames.GetCount(); ++i)
            if (window->PresetNames[i] == name)
                row = i;
        ASSERT_GE(row, 0);
        const RRect r = list->GetItemRect(row);
        const int32_t left = list->WindowPosition.x + r.left, top = list->WindowPosition.y + r.top;
        const uint32_t background = picture[size_t(top + (r.bottom - r.top) / 2) * size_t(window->Size.x) +
                                            size_t(left + (r.right - r.left) - 3)];
        int32_t ink = 0;
        for (int32_t y = top + 1; y < list->WindowPosition.y + r.bottom; ++y)
            for (int32_t x = left + 1; x < left + (r.right - r.left) / 2; ++x)
                ink += picture[size_t(y) * size_t(window->Size.x) + size_t(x)] != background;
        EXPECT_GT(ink, 10);
    }
}

namespace {

struct ProductPresetListOnlyX11 : ProductPresetWindowX11 {
    std::string Definition() const override
    {
        std::string text = kDefinition;
        text.replace(text.find("presetfolders=\"1\""), 17, "presetfolders=\"0\"");
        return text;
    }
};

}  // namespace

TEST_P(ProductPresetListOnlyX11, WithoutFoldersTheListOfRootPresetsFillsTheWindow)
{
    ASSERT_TRUE(Press(wholeButton, [&] { return WindowShown(); }));
    RProductPresetWindow* window = Window();
    EXPECT_EQ(window->FolderList, nullptr);
    EXPECT_EQ(window->ClientControl, window->PresetList);
    EXPECT_EQ(Texts(window->PresetNames), (std::vector<std::string>{"Alpha", "Beta"}));
    // The list takes the window's width but for its frame.
    EXPECT_GE(window->PresetList->Size.x, window->Size.x - 40);
    ASSERT_TRUE(ClickRow(window->PresetList, 1, 2));
    ASSERT_TRUE(PumpUntil([&] { return std::abs(Value(0) - 0.2) < 1e-9; }));
    EXPECT_EQ(plugin->GetCurrentPresetName(RString()).ToUTF8String(), "Beta");
}

INSTANTIATE_TEST_SUITE_P(Drawers, ProductPresetListOnlyX11, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return info.param ? std::string("OpenGL") : std::string("Software");
                         });
