// The product's editor through each host binding under Xvfb: a test host makes a plain X11
// window and opens the editor in it as a VST 2 host (the editor opcodes, pumped from the editor
// idle), as a VST 3 host (the view, a frame that is also the run loop whose descriptor and timer
// pump the window service, a recording IComponentHandler3 for the context menu) and as an AAX
// host (the GUI object and a view container). xwininfo reads the window tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RProductTestSupport.h"
#include "aax/RAAXGUI.h"
#include "aax/RAudioPluginAAXAdapter.h"
#include "core/RLibraryGlobals.h"
#include "core/RModule.h"
#include "core/RRandom48.h"
#include "gui/plugin/RPluginEditorHost.h"
#include "gui/plugin/product/RProductMainMenu.h"
#include "gui/plugin/product/RProductWindow.h"
#include "gui/controls/RDragValueControl.h"
#include "gui/controls/RFileSelectorWindow.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/controls/RValueControl.h"
#include "gui/draw/RBitmap.h"
#include "gui/draw/RDrawerOpenGL.h"
#include "gui/draw/RImage.h"
#include "gui/window/RButton.h"
#include "gui/window/RControl.h"
#include "gui/window/REdit.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RMessageBox.h"
#include "gui/window/RStyle.h"
#include "gui/window/RValueEntryDialog.h"
#include "gui/window/RWin32WindowSystemX11.h"
#include "gui/window/RWindows.h"
#include "gui/window/RWindowsModule.h"
#include "RProductInstance.h"
#include "instance/CustomPlugin.h"
#include "instance/RProductDefinition.h"
#include "instance/RProductImages.h"
#include "platform/RPlatformGL.h"
#include "platform/RPlatformThread.h"
#include "platform/RPlatformTime.h"
#include "platform/RPlatformX11.h"
#include "plugin/links/RMultiParameter.h"
#include "support/RGuiWait.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"
#include "support/RWindowManager.h"
#include "support/RXvfb.h"
#include "vst2/RAudioPluginVSTAdapter.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"
#include "vst3/RVST3Helpers.h"

// Last: Xlib's macros would rename the framework's words.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

using namespace RPlatform;
using namespace RProductTest;
using namespace RVST3;

namespace {

std::string Hex(uint64_t window)
{
    char text[32];
    snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
    return text;
}

// The window's pixels as the server holds them (children included), 0xRRGGBB; empty when the
// server cannot read them.
std::vector<uint32_t> GrabWindow(RNativeWindow window, int32_t width, int32_t height)
{
    XImage* image = XGetImage(GetX11Display(), ::Window(window), 0, 0, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels;
    if (!image)
        return pixels;
    pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixels;
}

int32_t ChildCount(RNativeWindow window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(GetX11Display(), ::Window(window), &root, &parent, &children, &count))
        return -1;
    if (children)
        XFree(children);
    return int32_t(count);
}

// Pumps only through `step` (a host's idle or run loop) until the condition holds; 30 s at most.
template <typename Step, typename Done>
bool DriveUntil(Step step, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        SyncNativeDisplay();
        step();
        if (done())
            return true;
        SleepMilliseconds(5);
    }
    return false;
}

int64_t HostProc(RNativeWindow, uint32_t, uint64_t, int64_t)
{
    return 0;
}

// One edit as a host logs it: "begin", "perform" (with its normalised value) or "end", the
// parameter's identifier in the binding, and the millisecond clock when it came.
struct RLoggedEdit {
    std::string kind;
    std::string id;
    double value = 0.0;
    int64_t time = 0;
};

void LogEdit(std::vector<RLoggedEdit>& log, const char* kind, const std::string& id, double value = 0.0)
{
    log.push_back({kind, id, value, RPlatform::GetMillisecondClock()});
}

// The product's background with two knobs (96 x 96 pictures) on multi-parameters 1 and 2.
const std::string kTwoKnobs = R"(<plugin multi="4" publicmulti="4" color0="666666FF">
  <control target="1" pos="100,200" image="knob_small" imagerotated="knob_handle_small"/>
  <control target="2" pos="700,200" image="knob_small" imagerotated="knob_handle_small"/>
</plugin>)";

class HostEditorX11 : public testing::Test {
protected:
    void SetUp() override
    {
        R_REQUIRE_XVFB();
        ASSERT_NE(GetX11Display(), nullptr);
        savedEnable = RGlobalGUISettings::enable;
        RGlobalGUISettings::enable = 0;
        RGlobalGUISettings::hdpi = false;
        RWindows::Get().SetWindowService(&service);
        service.Attach(&RWindows::Get());
        product = std::make_unique<RProductModuleScope>();
        ready = true;
    }
    void TearDown() override
    {
        if (!ready)
            return;
        DestroyInstances();
        if (hostWindow)
            DestroyNativeWindow(hostWindow);
        if (auto* windows = dynamic_cast<RWindowsModule*>(product->module))
            windows->CloseRWindows();
        product.reset();
        RWindows::Get().suppressionDeadline = 0;
        RWindows::Get().SetWindowService(nullptr);
        RGlobalGUISettings::enable = savedEnable;
        RGlobalGUISettings::hdpi = true;
    }
    virtual void DestroyInstances() {}

    CustomPlugin* NewProduct(bool twoKnobs = false)
    {
        auto* plugin = twoKnobs ? new CustomPlugin(product->context, Bytes(kTwoKnobs), Bytes(kSmallState))
                                : new CustomPlugin(product->context);
        plugin->editorWidth = 600;
        plugin->editorHeight = 624;
        return plugin;
    }
    RNativeWindow MakeHostWindow(int32_t width, int32_t height)
    {
        hostWindow = CreateNativeWindow("Host", "Host", 0, 0, width, height, &HostProc, nullptr);
        ShowNativeWindow(hostWindow, true);
        return hostWindow;
    }
    static RNativeWindow NativeOf(RAudioPlugin& plugin)
    {
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(&plugin.editorWindow->GetWindowControl());
        return data ? data->window : 0;
    }
    // The editor window is the host window's child at (0, 0) with the size, as xwininfo says.
    void ExpectChildOfHost(RNativeWindow editor, const std::string& size)
    {
        if (!RTest::HasTool("xwininfo"))
            return;
        SyncNativeDisplay();
        const RTest::RToolResult tree = RTest::RunTool({"xwininfo", "-tree", "-id", Hex(hostWindow)});
        const size_t at = tree.output.find(Hex(editor));
        ASSERT_NE(at, std::string::npos) << tree.output;
        EXPECT_NE(tree.output.find(size + "+0+0", at), std::string::npos) << tree.output;
        EXPECT_NE(tree.output.find("1 child"), std::string::npos) << tree.output;
    }
    static bool Painted(RNativeWindow window)
    {
        int32_t x = 0, y = 0;
        return window && GetNativeWindowOrigin(window, x, y) && !HasNativeUpdateRect(window);
    }

    bool ready = false;
    int32_t savedEnable = 0;
    RTest::RTestSandbox sandbox;
    RWin32WindowSystemX11 service;
    std::unique_ptr<RProductModuleScope> product;
    RNativeWindow hostWindow = 0;
};

// ---- VST 2

std::vector<std::pair<int32_t, intptr_t>> sizeRequests;
intptr_t sizeWindowAnswer = 0;
// The edits the plug-in reports: "begin N", "perform N", "end N", and the same with values and
// times.
std::vector<std::string> vst2Edits;
std::vector<RLoggedEdit> vst2Log;

intptr_t VST2Host(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float opt)
{
    if (opcode == RVST2::audioMasterVersion)
        return 2400;
    if (opcode == RVST2::audioMasterBeginEdit || opcode == RVST2::audioMasterAutomate ||
        opcode == RVST2::audioMasterEndEdit) {
        const char* kind = opcode == RVST2::audioMasterBeginEdit ? "begin"
                           : opcode == RVST2::audioMasterEndEdit ? "end"
                                                                  : "perform";
        vst2Edits.push_back(std::string(kind) + " " + std::to_string(index));
        LogEdit(vst2Log, kind, std::to_string(index), opt);
        return 1;
    }
    if (opcode == RVST2::audioMasterSizeWindow) {
        sizeRequests.emplace_back(index, value);
        return sizeWindowAnswer;
    }
    return 0;
}

class VST2EditorX11 : public HostEditorX11 {
protected:
    void SetUp() override
    {
        HostEditorX11::SetUp();
        if (!ready)
            return;
        sizeRequests.clear();
        sizeWindowAnswer = 0;
        adapter = new RAudioPluginVSTAdapter(&VST2Host, NewProduct(), 1234);
        ASSERT_TRUE(adapter->IsUsable());
    }
    void DestroyInstances() override { delete std::exchange(adapter, nullptr); }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0)
    {
        return adapter->dispatcher(opcode, index, value, ptr, opt);
    }
    bool IdleUntilPainted()
    {
        return DriveUntil([&] { Dispatch(RVST2::effEditIdle); },
                          [&] { return Painted(NativeOf(*adapter->GetPlugin())); });
    }

    RAudioPluginVSTAdapter* adapter = nullptr;
};

}  // namespace

TEST_F(VST2EditorX11, TheHostSeesAnEditorAndOpensItInItsWindowPumpedByIdle)
{
    EXPECT_TRUE(adapter->HasFlag(RVST2::effFlagsHasEditor));
    RAudioPlugin& plugin = *adapter->GetPlugin();
    // A size request before the open makes the window (no native window yet).
    ERect* rect = nullptr;
    ASSERT_EQ(Dispatch(RVST2::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->right, 600);
    EXPECT_EQ(rect->bottom, 624);
    EXPECT_FALSE(plugin.editorWindow->GetWindowControl().Has(RControl::HasNativeWindow));

    MakeHostWindow(900, 900);
    ASSERT_EQ(Dispatch(RVST2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(hostWindow))), 1);
    EXPECT_TRUE(adapter->getEditor()->isOpen());
    EXPECT_TRUE(plugin.ProcessUpdateIfGUI());
    ASSERT_TRUE(IdleUntilPainted());
    const RNativeWindow editor = NativeOf(plugin);
    EXPECT_EQ(GetNativeParent(editor), hostWindow);
    ExpectChildOfHost(editor, "600x624");

    // A host that answers the size request resizes the editor itself.
    sizeWindowAnswer = 1;
    EXPECT_TRUE(adapter->ChangeEditorSize(700, 728));
    EXPECT_EQ(sizeRequests, (std::vector<std::pair<int32_t, intptr_t>>{{700, 728}}));
    int32_t x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(GetNativeWindowGeometry(hostWindow, x, y, w, h));
    EXPECT_EQ(w, 900);
    // One that refuses gets its window (here the top-level container) resized directly, to
    // exactly the editor's size.
    sizeWindowAnswer = 0;
    EXPECT_TRUE(adapter->ChangeEditorSize(700, 728));
    SyncNativeDisplay();
    ASSERT_TRUE(GetNativeWindowGeometry(hostWindow, x, y, w, h));
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 728);
    // While an open or another resize runs, a request is refused and the host is not asked.
    sizeRequests.clear();
    adapter->resizeGuard = 1;
    EXPECT_FALSE(adapter->ChangeEditorSize(650, 676));
    adapter->resizeGuard = 0;
    EXPECT_TRUE(sizeRequests.empty());

    Dispatch(RVST2::effEditClose);
    EXPECT_FALSE(plugin.ProcessUpdateIfGUI());
    EXPECT_FALSE(IsNativeWindow(editor));
    SyncNativeDisplay();
    EXPECT_EQ(ChildCount(hostWindow), 0);
    // Closed, the plug-in's size requests go nowhere.
    EXPECT_FALSE(adapter->ChangeEditorSize(700, 728));
}

TEST_F(VST2EditorX11, TwentyOpensAndClosesLeaveNoWindowBehind)
{
    MakeHostWindow(600, 624);
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(Dispatch(RVST2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(hostWindow))), 1);
        Dispatch(RVST2::effEditIdle);
        SyncNativeDisplay();
        ASSERT_EQ(ChildCount(hostWindow), 1);
        Dispatch(RVST2::effEditClose);
        SyncNativeDisplay();
        ASSERT_EQ(ChildCount(hostWindow), 0);
    }
    EXPECT_NE(adapter->GetPlugin()->editorWindow, nullptr);  // the one editor window, kept
}

TEST_F(VST2EditorX11, KeysFromTheHostReachTheEditorAndUnhandledOnesStayWithTheHost)
{
    MakeHostWindow(600, 624);
    ASSERT_EQ(Dispatch(RVST2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(hostWindow))), 1);
    // A function key is not the editor's (no such VST key in the table).
    EXPECT_EQ(Dispatch(RVST2::effEditKeyDown, 0, 40), 0);
    EXPECT_EQ(Dispatch(RVST2::effEditKeyUp, 0, 0), 0);
}

TEST_F(VST2EditorX11, SidesOfFourPixelsOrLessAreReportedAsZero)
{
    RAudioPlugin& plugin = *adapter->GetPlugin();
    ASSERT_TRUE(plugin.CreateEditor());
    RControl& window = plugin.editorWindow->GetWindowControl();
    plugin.editorWidth = plugin.editorHeight = 0;  // no stored size for the request to restore
    const struct {
        RPoint size;
        int16_t right, bottom;
    } cases[] = {
        {{3, 300}, 0, 300}, {{4, 5}, 0, 5}, {{5, 4}, 5, 0}, {{300, 1}, 300, 0}, {{40000, 300}, 32767, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << " x " << c.size.y);
        window.Size = c.size;
        ERect* rect = nullptr;
        ASSERT_EQ(Dispatch(RVST2::effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->left, 0);
        EXPECT_EQ(rect->top, 0);
        EXPECT_EQ(rect->right, c.right);
        EXPECT_EQ(rect->bottom, c.bottom);
    }
}

// ---- RestoreEditorSize

TEST_F(VST2EditorX11, TheStoredSizeIsRestoredWithinTheMinimumAndTheWorkArea)
{
    RAudioPlugin& plugin = *adapter->GetPlugin();
    ASSERT_TRUE(plugin.CreateEditor());
    RControl& window = plugin.editorWindow->GetWindowControl();
    const RRect area = service.GetWorkAreaForWindow(&window);
    struct Case {
        int32_t width, height;
        RPoint expected;
    };
    const RPoint minimal = window.MinimalSize;
    ASSERT_GT(minimal.x, 16);
    // Larger than the work area: its 1024 rows, and the editor's shape (1200 x 1248) within them.
    ASSERT_EQ(area.GetHeight(), 1024);
    const RPoint fitted{1200 * 1024 / 1248, 1024};
    const Case cases[] = {
        {640, 666, {640, 666}},
        {20000, 30000, fitted},
        {30000, 2000, fitted},
        {10, 10, minimal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        plugin.editorWidth = c.width;
        plugin.editorHeight = c.height;
        plugin.RestoreEditorSize(true);
        EXPECT_EQ(window.Size, c.expected);
    }
    // No stored size leaves the window as it is.
    const RPoint before = window.Size;
    plugin.editorWidth = 0;
    plugin.editorHeight = 0;
    plugin.RestoreEditorSize(true);
    EXPECT_EQ(window.Size, before);
}

// The stored size is in units of the 100 % display scale (the window service's, which the size
// menu uses): on a screen of twice the density it comes back twice as large, fitted to the work
// area in the editor's shape; unscaled when asked. A zoom of the style changes nothing.
TEST_F(VST2EditorX11, TheStoredSizeIsRestoredAtTheDisplayScale)
{
    RAudioPlugin& plugin = *adapter->GetPlugin();
    ASSERT_TRUE(plugin.CreateEditor());
    RControl& window = plugin.editorWindow->GetWindowControl();
    ASSERT_EQ(service.GetWorkAreaForWindow(&window).GetHeight(), 1024);
    RGlobalGUISettings::hdpi = true;
    service.systemDpiScale = 2.0;
    const struct {
        int32_t width, height;
        bool scale;
        RPoint expected;
    } cases[] = {
        {300, 312, true, {600, 624}},
        {500, 400, true, {1000, 800}},
        {600, 624, true, {1200 * 1024 / 1248, 1024}},  // 1248 rows do not fit
        {640, 666, false, {640, 666}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.scale ? " scaled" : ""));
        plugin.editorWidth = c.width;
        plugin.editorHeight = c.height;
        plugin.RestoreEditorSize(c.scale);
        EXPECT_EQ(window.Size, c.expected);
    }
    service.systemDpiScale = 1.0;
}

// ---- VST 3

namespace {

// The host's frame, which is also its run loop: it records the resizes it is asked for and the
// handlers registered, and runs them when the test pumps.
class RHostFrame : public IPlugFrame, public IRunLoop {
public:
    tresult queryInterface(const TUID iid, void** object) override
    {
        *object = nullptr;
        if (IRunLoop::iid.Matches(iid))
            *object = static_cast<IRunLoop*>(this);
        else if (IPlugFrame::iid.Matches(iid) || FUnknown::iid.Matches(iid))
            *object = static_cast<IPlugFrame*>(this);
        if (!*object)
            return kNoInterface;
        ++references;
        return kResultOk;
    }
    uint32_t addRef() override { return ++references; }
    uint32_t release() override { return --references; }
    tresult resizeView(IPlugView*, ViewRect* rect) override
    {
        resizes.push_back(*rect);
        return kResultOk;
    }
    tresult registerEventHandler(IEventHandler* handler, int descriptor) override
    {
        fileHandler = handler;
        fd = descriptor;
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override
    {
        if (handler == fileHandler)
            fileHandler = nullptr;
        return kResultOk;
    }
    tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) override
    {
        timer = handler;
        period = milliseconds;
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        if (handler == timer)
            timer = nullptr;
        return kResultOk;
    }
    // One round of the host's loop: the descriptor's handler, then the timer's.
    void Run()
    {
        if (fileHandler)
            fileHandler->onFDIsSet(fd);
        if (timer)
            timer->onTimer();
    }

    int32_t references = 0;
    std::vector<ViewRect> resizes;
    IEventHandler* fileHandler = nullptr;
    int fd = -1;
    ITimerHandler* timer = nullptr;
    uint64_t period = 0;
};

// A menu that records its items and where it pops up.
class RHostMenu : public IContextMenu {
public:
    tresult queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32_t addRef() override { return ++references; }
    uint32_t release() override { return --references; }
    int32_t getItemCount() override { return int32_t(items.size()); }
    tresult getItem(int32_t, IContextMenuItem&, IContextMenuTarget**) override { return kResultFalse; }
    tresult addItem(const IContextMenuItem& item, IContextMenuTarget* target) override
    {
        items.push_back(item);
        target->addRef();
        targets.push_back(target);
        return kResultOk;
    }
    tresult removeItem(const IContextMenuItem&, IContextMenuTarget*) override { return kResultFalse; }
    tresult popup(int32_t x, int32_t y) override
    {
        popups.emplace_back(x, y);
        return kResultOk;
    }
    void ReleaseTargets()
    {
        for (IContextMenuTarget* target : targets)
            target->release();
        targets.clear();
    }
    int32_t references = 1;
    std::vector<IContextMenuItem> items;
    std::vector<IContextMenuTarget*> targets;
    std::vector<std::pair<int32_t, int32_t>> popups;
};

// The component handler with the context-menu face, recording edits and menu requests.
class RHostHandler : public IComponentHandler, public IComponentHandler3 {
public:
    tresult queryInterface(const TUID iid, void** object) override
    {
        *object = nullptr;
        if (IComponentHandler3::iid.Matches(iid))
            *object = static_cast<IComponentHandler3*>(this);
        else if (IComponentHandler::iid.Matches(iid) || FUnknown::iid.Matches(iid))
            *object = static_cast<IComponentHandler*>(this);
        if (!*object)
            return kNoInterface;
        ++references;
        return kResultOk;
    }
    uint32_t addRef() override { return ++references; }
    uint32_t release() override { return --references; }
    tresult beginEdit(ParamID id) override
    {
        edits.push_back("begin " + std::to_string(id));
        LogEdit(log, "begin", std::to_string(id));
        return kResultOk;
    }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        edits.push_back("perform " + std::to_string(id));
        LogEdit(log, "perform", std::to_string(id), value);
        lastValue = value;
        return kResultOk;
    }
    tresult endEdit(ParamID id) override
    {
        edits.push_back("end " + std::to_string(id));
        LogEdit(log, "end", std::to_string(id));
        return kResultOk;
    }
    tresult restartComponent(int32_t) override { return kResultOk; }
    IContextMenu* createContextMenu(IPlugView* view, const ParamID* id) override
    {
        menuRequests.emplace_back(view, id ? *id : ParamID(-1));
        if (!offerMenu)
            return nullptr;
        menu.addRef();
        return &menu;
    }
    int32_t references = 0;
    std::vector<std::string> edits;
    std::vector<RLoggedEdit> log;
    double lastValue = -1.0;
    std::vector<std::pair<IPlugView*, ParamID>> menuRequests;
    bool offerMenu = true;
    RHostMenu menu;
};

class VST3EditorX11 : public HostEditorX11 {
protected:
    void SetUp() override
    {
        HostEditorX11::SetUp();
        if (!ready)
            return;
        adapter = new RAudioPluginVST3Adapter(std::unique_ptr<RAudioPlugin>(NewProduct(UsesTwoKnobs())));
        ASSERT_EQ(adapter->initialize(nullptr), kResultOk);
        adapter->setComponentHandler(&handler);
    }
    virtual bool UsesTwoKnobs() const { return false; }
    void DestroyInstances() override
    {
        if (view)
            std::exchange(view, nullptr)->release();
        if (adapter) {
            adapter->setComponentHandler(nullptr);
            adapter->terminate();
            std::exchange(adapter, nullptr)->release();
        }
        handler.menu.ReleaseTargets();
    }
    void Attach()
    {
        if (!view)
            view = adapter->createView("editor");
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(
            view->attached(reinterpret_cast<void*>(uintptr_t(hostWindow)), kPlatformTypeX11EmbedWindowID),
            kResultOk);
        ASSERT_TRUE(
            DriveUntil([&] { frame.Run(); }, [&] { return Painted(NativeOf(*adapter->GetPlugin())); }));
    }
    RControl& Editor() { return adapter->GetPlugin()->editorWindow->GetWindowControl(); }

    RHostFrame frame;
    RHostHandler handler;
    RAudioPluginVST3Adapter* adapter = nullptr;
    IPlugView* view = nullptr;
};

}  // namespace

TEST_F(VST3EditorX11, TheViewIsAttachedToTheHostWindowAndPumpedByTheHostsRunLoop)
{
    EXPECT_EQ(adapter->createView("other"), nullptr);
    EXPECT_EQ(adapter->createView(nullptr), nullptr);
    view = adapter->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultTrue);
    void* finder = nullptr;
    ASSERT_EQ(view->queryInterface(IParameterFinder::iid.Data(), &finder), kResultOk);
    static_cast<IParameterFinder*>(finder)->release();

    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 600);
    EXPECT_EQ(size.bottom, 624);

    MakeHostWindow(900, 900);
    Attach();
    EXPECT_EQ(frame.fd, GetX11ConnectionFd());
    EXPECT_NE(frame.timer, nullptr);
    EXPECT_GT(frame.period, 0u);
    const RNativeWindow editor = NativeOf(*adapter->GetPlugin());
    ExpectChildOfHost(editor, "600x624");

    // The host resizes the view: the editor follows without asking the frame back.
    frame.resizes.clear();
    ViewRect host{0, 0, 750, 780};
    EXPECT_EQ(view->onSize(&host), kResultOk);
    EXPECT_EQ(Editor().Size, (RPoint{750, 780}));
    EXPECT_TRUE(frame.resizes.empty());
    // The plug-in asks for a size: the frame gets it.
    EXPECT_TRUE(adapter->ChangeEditorSize(700, 728));
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].right, 700);
    EXPECT_EQ(frame.resizes[0].bottom, 728);
    // While an attach runs, it is refused.
    adapter->resizeGuard = 1;
    EXPECT_FALSE(adapter->ChangeEditorSize(640, 666));
    adapter->resizeGuard = 0;

    // Proportions and the minimal size hold in the host's size proposals.
    ViewRect proposal{0, 0, 1200, 10};
    ASSERT_EQ(view->checkSizeConstraint(&proposal), kResultOk);
    const RPoint allowed = static_cast<RProductWindow&>(Editor()).ConstrainSize(1200, Editor().MinimalSize.y);
    EXPECT_EQ(proposal.right, allowed.x);
    EXPECT_EQ(proposal.bottom, allowed.y);
    // Four pixels or less are reported as 0.
    const RPoint saved = Editor().Size;
    Editor().Size = {3, 300};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 0);
    EXPECT_EQ(size.bottom, 300);
    Editor().Size = saved;

    EXPECT_EQ(view->removed(), kResultFalse);
    EXPECT_EQ(frame.fileHandler, nullptr);
    EXPECT_EQ(frame.timer, nullptr);
    EXPECT_FALSE(IsNativeWindow(editor));
    SyncNativeDisplay();
    EXPECT_EQ(ChildCount(hostWindow), 0);
}

namespace {

// The sizes of the main menu in the order a user might choose them, each a change from the last.
struct RMenuSize {
    int32_t command;
    int32_t percent;
};
constexpr RMenuSize kMenuSizes[] = {{4, 200}, {2, 100}, {0, 50}, {1, 75}, {3, 150}, {2, 100}};

// The size the menu entry asks for: the largest background at the percentage (x 0.005).
RPoint MenuSize(RProductWindow& window, int32_t percent)
{
    const RPoint image = window.GetReferenceSize();
    RWin32WindowSystem* service = window.GetService();
    RPoint size;
    ComputeMenuEditorSize(image.x, image.y, percent, service ? service->GetDpiScale(&window) : 1.0, size.x,
                          size.y);
    return size;
}

// Every placed control inside the window at its reference rectangle times the layout scale.
void ExpectLaidOutWhole(RProductWindow& window)
{
    const double scale = double(window.Size.x) / window.GetReferenceSize().x;
    EXPECT_DOUBLE_EQ(window.LayoutScale, scale);
    for (const RPlacedControl& placed : window.PlacedControls) {
        const RControl& control = *placed.control;
        EXPECT_EQ(control.Position.x, int32_t(std::lround(placed.left * scale)));
        EXPECT_EQ(control.Position.y, int32_t(std::lround(placed.top * scale)));
        EXPECT_LE(control.Position.x + control.Size.x, window.Size.x + 1) << placed.left << "," << placed.top;
        EXPECT_LE(control.Position.y + control.Size.y, window.Size.y + 1) << placed.left << "," << placed.top;
    }
}

// Pixels as 0xRRGGBB, row by row.
struct RPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

RPicture FromBitmap(const RBitmap& bitmap)
{
    RPicture picture{bitmap.GetWidth(), bitmap.GetHeight(), {}};
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const RColor c = bitmap.PixelAt(x, y);
            picture.pixels.push_back(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
        }
    return picture;
}

// The picture resized by PIL (bilinear) to width x height.
RPicture ResizedByPIL(const RPicture& picture, int32_t width, int32_t height, const std::string& folder)
{
    RBitmap bitmap;
    bitmap.Create(picture.width, picture.height);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            bitmap.PixelAt(x, y) = RColor::FromRGB(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255);
        }
    const std::string from = folder + "/from.png", to = folder + "/to.png";
    bitmap.SavePNGFile(RString(from.c_str()));
    const RTest::RToolResult resized = RTest::RunPython(
        "import sys\nfrom PIL import Image\n"
        "Image.open(sys.argv[1]).convert('RGB').resize((int(sys.argv[3]), int(sys.argv[4])), "
        "Image.BILINEAR).save(sys.argv[2])\n",
        {from, to, std::to_string(width), std::to_string(height)});
    EXPECT_EQ(resized.exitCode, 0) << resized.errors;
    RBitmap model;
    model.LoadPNGFile(RString(to.c_str()));
    return FromBitmap(model);
}

// The share of pixels of which a channel differs by more than 48.
double DifferingShare(const RPicture& a, const RPicture& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return 1.0;
    int64_t off = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift <= 16; shift += 8)
            if (std::abs(int32_t((a.pixels[i] >> shift) & 255) - int32_t((b.pixels[i] >> shift) & 255)) > 48) {
                ++off;
                break;
            }
    return double(off) / double(a.pixels.size());
}

// What the editor shows: sizes above the screen (1280 x 1024) in the window's own picture
// (RWin32WindowSystem::GetScreenshot), the others as the server shows them in the host's window.
RPicture ShownPicture(RWin32WindowSystem& service, RNativeWindow hostWindow, RControl& window)
{
    const RPoint size = window.Size;
    if (size.y <= 1024)
        return RPicture{size.x, size.y, GrabWindow(hostWindow, size.x, size.y)};
    RBitmap buffer;
    EXPECT_TRUE(service.GetScreenshot(&window, buffer));
    return FromBitmap(buffer);
}

// The editor window paints with the drawer asked for (0 software, 1 OpenGL): a failed OpenGL
// set-up would fall back to software and test that twice.
void ExpectDrawer(RControl& window, int32_t drawer)
{
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(&window);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->openGLDrawer && data->openGLDrawer->HasContext(), drawer == 1);
}

}  // namespace

// The host is asked once for each size of the menu; it sizes its window and the view
// (onSize answers kResultOk); the editor then fills that size with the whole picture scaled: its
// placed controls at the layout scale and its pixels those of the 100 % editor resized by PIL
// (bilinear; 1 % of the pixels may differ by more than 48 in a channel, where edges and texts are
// drawn sharper than resampling leaves them; 0.5 % at most were seen), with both drawers. With
// OpenGL a shrink follows a full repaint (the framebuffer was resized): had that pass kept the
// controls' dirty rectangles, every invalidation inside them (the shrink's layout, the editor's
// own) would count as pending already and reach no window, and 50 % would show the old frame's
// corner.
TEST_F(VST3EditorX11, EverySizeOfTheMenuAsksTheHostOnceAndShowsTheWholeEditorScaled)
{
    R_REQUIRE_PYTHON("PIL");
    MakeHostWindow(600, 624);
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "editor-sizes";
    std::filesystem::create_directories(folder);
    for (const int32_t drawer : {0, 1}) {
        SCOPED_TRACE(drawer ? "OpenGL" : "software");
        RGlobalGUISettings::enable = drawer;
        Attach();
        auto& window = static_cast<RProductWindow&>(Editor());
        ExpectDrawer(window, drawer);
        ASSERT_EQ(window.GetReferenceSize(), (RPoint{1200, 1248}));
        auto paint = [&] {
            Editor().Invalidate();
            return DriveUntil([&] { frame.Run(); }, [&] { return Painted(NativeOf(*adapter->GetPlugin())); });
        };
        auto shown = [&] { return ShownPicture(service, hostWindow, window); };
        ASSERT_TRUE(paint());
        const RPicture hundred = shown();
        ASSERT_EQ(hundred.pixels.size(), size_t(600 * 624));

        for (const RMenuSize& entry : kMenuSizes) {
            SCOPED_TRACE(entry.percent);
            const RPoint expected = MenuSize(window, entry.percent);
            frame.resizes.clear();
            RunMainMenuCommand(window, RMainMenuCommand::kSize50 + entry.command, {});
            ASSERT_EQ(frame.resizes.size(), 1u);
            EXPECT_EQ(frame.resizes[0].right - frame.resizes[0].left, expected.x);
            EXPECT_EQ(frame.resizes[0].bottom - frame.resizes[0].top, expected.y);
            // The host sizes its window and the view, and is not asked again.
            MoveNativeWindow(hostWindow, 0, 0, expected.x, expected.y, false);
            ViewRect rect = frame.resizes[0];
            EXPECT_EQ(view->onSize(&rect), kResultOk);
            EXPECT_EQ(frame.resizes.size(), 1u);
            ASSERT_TRUE(paint());
            EXPECT_EQ(window.Size, expected);
            ViewRect reported{};
            ASSERT_EQ(view->getSize(&reported), kResultOk);
            EXPECT_EQ(reported.right, expected.x);
            EXPECT_EQ(reported.bottom, expected.y);
            ExpectChildOfHost(NativeOf(*adapter->GetPlugin()),
                              std::to_string(expected.x) + "x" + std::to_string(expected.y));
            ExpectLaidOutWhole(window);
            const RPicture model = ResizedByPIL(hundred, expected.x, expected.y, folder.string());
            EXPECT_LT(DifferingShare(shown(), model), 0.01);
        }
        // 100 % is the size of the first open again, pixel for pixel.
        EXPECT_EQ(shown().pixels, hundred.pixels);
        view->removed();
        view->setFrame(nullptr);
        std::exchange(view, nullptr)->release();
    }
}

// The VST 2 host is asked once (audioMasterSizeWindow) for each size of the menu and the editor
// reports that size (effEditGetRect) and shows it whole, with both drawers: the 100 % frame
// resized by PIL, as in the VST 3 view. Nothing but the host's idle paints here, so each size's
// frame comes from the size change alone.
TEST_F(VST2EditorX11, EverySizeOfTheMenuAsksTheHostOnceAndShowsTheWholeEditorScaled)
{
    R_REQUIRE_PYTHON("PIL");
    sizeWindowAnswer = 1;
    MakeHostWindow(600, 624);
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "editor-sizes-vst2";
    std::filesystem::create_directories(folder);
    for (const int32_t drawer : {0, 1}) {
        SCOPED_TRACE(drawer ? "OpenGL" : "software");
        RGlobalGUISettings::enable = drawer;
        MoveNativeWindow(hostWindow, 0, 0, 600, 624, false);
        ERect* rect = nullptr;
        ASSERT_EQ(Dispatch(RVST2::effEditGetRect, 0, 0, &rect), 1);
        ASSERT_EQ(Dispatch(RVST2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(hostWindow))), 1);
        ASSERT_TRUE(IdleUntilPainted());
        auto& window = static_cast<RProductWindow&>(adapter->GetPlugin()->editorWindow->GetWindowControl());
        ExpectDrawer(window, drawer);
        const RPicture hundred = ShownPicture(service, hostWindow, window);
        ASSERT_EQ(hundred.pixels.size(), size_t(600 * 624));
        for (const RMenuSize& entry : kMenuSizes) {
            SCOPED_TRACE(entry.percent);
            const RPoint expected = MenuSize(window, entry.percent);
            sizeRequests.clear();
            RunMainMenuCommand(window, RMainMenuCommand::kSize50 + entry.command, {});
            ASSERT_EQ(sizeRequests.size(), 1u);
            EXPECT_EQ(sizeRequests[0], (std::pair<int32_t, intptr_t>{expected.x, expected.y}));
            MoveNativeWindow(hostWindow, 0, 0, expected.x, expected.y, false);
            ASSERT_TRUE(IdleUntilPainted());
            EXPECT_EQ(window.Size, expected);
            ASSERT_EQ(Dispatch(RVST2::effEditGetRect, 0, 0, &rect), 1);
            EXPECT_EQ(rect->right - rect->left, expected.x);
            EXPECT_EQ(rect->bottom - rect->top, expected.y);
            ExpectLaidOutWhole(window);
            const RPicture model = ResizedByPIL(hundred, expected.x, expected.y, folder.string());
            EXPECT_LT(DifferingShare(ShownPicture(service, hostWindow, window), model), 0.01);
        }
        Dispatch(RVST2::effEditClose);
    }
}

// A host that refuses audioMasterSizeWindow, its editor window inside a frame of its own: after
// "150%" the editor and both of the host's windows are 900 x 936, with no strip of the host's
// background beside the editor (the server's pixels there are the editor's, not the frame's).
TEST_F(VST2EditorX11, AHostThatRefusesTheSizeGetsItsWindowsSizedToExactlyTheEditor)
{
    sizeWindowAnswer = 0;
    MakeHostWindow(600, 624);
    const RNativeWindow container =
        CreateNativeWindow("Host", "Container", 0, 0, 600, 624, &HostProc, nullptr);
    ReparentNativeWindow(container, hostWindow, 0, 0);
    ShowNativeWindow(container, true);
    ASSERT_EQ(Dispatch(RVST2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(container))), 1);
    ASSERT_TRUE(IdleUntilPainted());
    auto& window = static_cast<RProductWindow&>(adapter->GetPlugin()->editorWindow->GetWindowControl());
    const RPoint expected = MenuSize(window, 150);
    ASSERT_EQ(expected, (RPoint{900, 936}));
    RunMainMenuCommand(window, RMainMenuCommand::kSize50 + 3, {});
    ASSERT_EQ(sizeRequests.size(), 1u);
    ASSERT_TRUE(IdleUntilPainted());
    SyncNativeDisplay();
    EXPECT_EQ(window.Size, expected);
    for (const RNativeWindow host : {container, hostWindow}) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(GetNativeWindowGeometry(host, x, y, w, h));
        EXPECT_EQ(RPoint(w, h), expected) << Hex(host);
    }
    // The last column and row of the host's window show the editor's picture.
    RBitmap picture;
    ASSERT_TRUE(service.GetScreenshot(&window, picture));
    const std::vector<uint32_t> shown = GrabWindow(hostWindow, expected.x, expected.y);
    ASSERT_EQ(shown.size(), size_t(expected.x) * size_t(expected.y));
    auto rgb = [](RColor c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; };
    int32_t off = 0;
    for (int32_t i = 0; i < expected.x; ++i) {
        const RColor bottom = picture.PixelAt(i, expected.y - 1);
        off += shown[size_t(expected.y - 1) * size_t(expected.x) + size_t(i)] != rgb(bottom);
    }
    for (int32_t i = 0; i < expected.y; ++i) {
        const RColor right = picture.PixelAt(expected.x - 1, i);
        off += shown[size_t(i) * size_t(expected.x) + size_t(expected.x - 1)] != rgb(right);
    }
    EXPECT_EQ(off, 0);
    Dispatch(RVST2::effEditClose);
    DestroyNativeWindow(container);
}

// Opening decodes what the editor draws: the background and of each element's strip the one
// frame shown, at the drawn size; removing the view gives it back, and the next attach paints the
// same pixels from a new decode.
TEST_F(VST3EditorX11, OpeningDecodesOnlyTheFramesDrawnAndClosingGivesThemBack)
{
    MakeHostWindow(600, 624);
    Attach();
    const std::vector<uint32_t> first = GrabWindow(hostWindow, 600, 624);
    RImage* strip = RImage::Find(GetLibraryGlobals().images, RString("symbolDOVI_lossless"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->HasFrameTable());
    EXPECT_EQ(strip->GetFrameCount(), 21);
    EXPECT_FALSE(strip->IsLoaded());                      // not decoded whole
    EXPECT_EQ(strip->GetDecodedBytes(), 312 * 312 * 4);  // one frame at half size
    // The whole block decoded would be about 250 MB.
    EXPECT_LT(GetProductImageDecodedBytes(), int64_t(16) << 20);

    view->removed();
    EXPECT_EQ(GetProductImageDecodedBytes(), 0);
    view->setFrame(nullptr);
    std::exchange(view, nullptr)->release();
    Attach();
    EXPECT_EQ(GrabWindow(hostWindow, 600, 624), first);
}

TEST_F(VST3EditorX11, TwentyAttachesAndRemovalsLeaveNoWindowOrHandlerBehindWithEitherDrawer)
{
    MakeHostWindow(600, 624);
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        // The software drawer, then OpenGL (Mesa under Xvfb), which makes a context per window.
        RGlobalGUISettings::enable = cycle < 10 ? 0 : 1;
        IPlugView* cycleView = adapter->createView("editor");
        cycleView->setFrame(&frame);
        ASSERT_EQ(cycleView->attached(reinterpret_cast<void*>(uintptr_t(hostWindow)),
                                      kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        frame.Run();
        SyncNativeDisplay();
        ASSERT_EQ(ChildCount(hostWindow), 1);
        cycleView->removed();
        cycleView->setFrame(nullptr);
        cycleView->release();
        SyncNativeDisplay();
        ASSERT_EQ(ChildCount(hostWindow), 0);
        ASSERT_EQ(frame.references, 0);
    }
}

// With a still signal (silence played through the plug-in between the host's loop rounds) the
// open editor puts no frame on the screen, shown or with the host's window unmapped (a host hiding
// it), with either drawer; shown again it paints.
TEST_F(VST3EditorX11, WithAStillSignalTheEditorPutsNoFrameOnTheScreenShownOrHiddenWithEitherDrawer)
{
    RAudioPlugin& plugin = *adapter->GetPlugin();
    plugin.hostSampleRate = 48000.0;
    plugin.maxBlockSize = 256;
    plugin.Setup();
    std::vector<std::vector<float>> in(2, std::vector<float>(256)),
        out(size_t(2 * plugin.GetOutputBusCount()), std::vector<float>(256));
    std::vector<float*> inputs{in[0].data(), in[1].data()}, outputs;
    for (std::vector<float>& channel : out)
        outputs.push_back(channel.data());
    auto presents = [&] { return RWin32WindowSystemX11::FindData(&Editor())->presents; };
    // Rounds of the host's loop a GUI tick apart, a block of silence before each.
    auto run = [&](int32_t rounds) {
        for (int32_t i = 0; i < rounds; ++i) {
            plugin.ProcessBlock(inputs.data(), outputs.data(), 256, nullptr);
            SyncNativeDisplay();
            frame.Run();
            SleepMilliseconds(RWindows::Get().GetTickPeriod() + 1);
        }
    };
    MakeHostWindow(600, 624);
    for (int32_t drawer : {0, 1}) {
        SCOPED_TRACE(drawer ? "OpenGL" : "software");
        RGlobalGUISettings::enable = drawer;
        Attach();
        // The first frames (the mapping's, the meters' first values) settle, in a few rounds.
        for (uint64_t before = ~uint64_t(0), tries = 0; before != presents() && tries < 10; ++tries) {
            before = presents();
            run(6);
        }
        const uint64_t settled = presents();
        run(12);
        EXPECT_EQ(presents(), settled) << "shown";

        ShowNativeWindow(hostWindow, false);
        run(12);
        EXPECT_EQ(presents(), settled) << "hidden";

        ShowNativeWindow(hostWindow, true);
        EXPECT_TRUE(DriveUntil([&] { run(1); }, [&] { return presents() > settled; }));
        view->removed();
        view->setFrame(nullptr);
        std::exchange(view, nullptr)->release();
    }
}

TEST_F(VST3EditorX11, AFrameGivenAfterTheAttachStillPumpsTheEditor)
{
    MakeHostWindow(600, 624);
    view = adapter->createView("editor");
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(hostWindow)), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    EXPECT_EQ(frame.timer, nullptr);
    view->setFrame(&frame);
    EXPECT_NE(frame.timer, nullptr);
    EXPECT_TRUE(DriveUntil([&] { frame.Run(); }, [&] { return Painted(NativeOf(*adapter->GetPlugin())); }));
    view->setFrame(nullptr);
    EXPECT_EQ(frame.timer, nullptr);
    EXPECT_EQ(frame.references, 0);
    view->removed();
}

TEST_F(VST3EditorX11, AContextClickOpensTheHostsMenuFilledWithTheParametersMenu)
{
    RAudioPlugin& plugin = *adapter->GetPlugin();
    MakeHostWindow(600, 624);
    Attach();
    RGestureRecord click;
    click.kind = RGestureRecord::kContextClick;
    adapter->TouchAutomation(0, click);
    EXPECT_EQ(click.kind, RGestureRecord::kConsumed);
    ASSERT_EQ(handler.menuRequests.size(), 1u);
    EXPECT_EQ(handler.menuRequests[0].first, view);
    EXPECT_EQ(handler.menuRequests[0].second, 0u);
    ASSERT_GE(handler.menu.items.size(), 1u);
    EXPECT_EQ(TextOf(handler.menu.items[0].name).ToUTF8String(), "Default value");
    EXPECT_EQ(handler.menu.items[0].tag, 1);
    EXPECT_EQ(handler.menu.items[0].flags, 0);
    EXPECT_EQ(handler.menu.popups.size(), 1u);
    EXPECT_EQ(handler.menu.references, 1);  // the adapter let its menu go

    // Choosing "Default value" sets the parameter back.
    RParameter* parameter = plugin.GetHostParameter(0)->parameter;
    const double defaultValue = parameter->GetNormalizedValue();
    adapter->setParamNormalized(0, defaultValue > 0.5 ? 0.1 : 0.9);
    parameter->SetNormalizedValue(defaultValue > 0.5 ? 0.1 : 0.9);
    ASSERT_NE(parameter->GetNormalizedValue(), defaultValue);
    EXPECT_EQ(handler.menu.targets[0]->executeMenuItem(1), kResultOk);
    EXPECT_NEAR(parameter->GetNormalizedValue(), defaultValue, 1e-9);

    // No menu: with a modifier (the option is not swapped), past the automatable entries, in
    // Bitwig, or from a host that creates none.
    struct Case {
        const char* what;
        int32_t index;
        int32_t kind;
        uint8_t flags;
        const char* host;
        bool opens;
    };
    const Case cases[] = {
        {"modifier", 0, RGestureRecord::kContextClick, kKeyShift, "", false},
        {"begin", 0, RGestureRecord::kBegin, 0, "", false},
        {"past the count", plugin.GetAutomatableParameterCount(), 2, 0, "", false},
        {"Bitwig", 0, 2, 0, "BITWIG Studio", false},
        {"explicit request with a modifier", 1, 2, kKeyCtrl, "Ardour", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        adapter->hostDescription[0] = RString(c.host);
        handler.menuRequests.clear();
        RGestureRecord gesture;
        gesture.kind = c.kind;
        gesture.flags = c.flags;
        adapter->TouchAutomation(c.index, gesture);
        EXPECT_EQ(handler.menuRequests.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(gesture.kind == RGestureRecord::kConsumed, c.opens);
    }
    // A host that makes no menu leaves the gesture to the plug-in.
    handler.offerMenu = false;
    adapter->hostDescription[0] = RString();
    RGestureRecord gesture;
    gesture.kind = RGestureRecord::kContextClick;
    adapter->TouchAutomation(0, gesture);
    EXPECT_EQ(gesture.kind, RGestureRecord::kContextClick);
    EXPECT_EQ(handler.references, 1);  // the adapter's own reference only
}

namespace {

class TwoKnobVST3EditorX11 : public VST3EditorX11 {
protected:
    bool UsesTwoKnobs() const override { return true; }
};

}  // namespace

TEST_F(TwoKnobVST3EditorX11, TheParameterUnderThePointerIsTheKnobsAndAnXdotoolDragReachesTheHost)
{
    MakeHostWindow(600, 624);
    Attach();
    RAudioPlugin& plugin = *adapter->GetPlugin();
    RMultiParameter& multi = *AsMultiParameter(plugin.multiParameters[0]);
    const int32_t index = plugin.FindHostParameterIndex(&multi.valueParameter);
    ASSERT_GE(index, 0);
    void* face = nullptr;
    ASSERT_EQ(view->queryInterface(IParameterFinder::iid.Data(), &face), kResultOk);
    auto* finder = static_cast<IParameterFinder*>(face);
    ParamID id = 12345;
    EXPECT_EQ(finder->findParameter(74, 124, id), kResultOk);
    EXPECT_EQ(id, ParamID(index));
    EXPECT_EQ(finder->findParameter(5, 5, id), kResultFalse);
    finder->release();

    if (!RTest::HasTool("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    const double before = adapter->getParamNormalized(ParamID(index));
    auto xdotool = [](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RTest::RunTool(argv).exitCode;
    };
    ASSERT_EQ(xdotool({"mousemove", "74", "124", "mousedown", "1"}), 0);
    for (int step = 1; step <= 4; ++step) {
        ASSERT_EQ(xdotool({"mousemove", "74", std::to_string(124 - 10 * step)}), 0);
        DriveUntil([&] { frame.Run(); }, [&] { return !handler.edits.empty(); });
    }
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    ASSERT_TRUE(DriveUntil([&] { frame.Run(); },
                           [&] { return adapter->getParamNormalized(ParamID(index)) > before; }));
    EXPECT_NE(std::find(handler.edits.begin(), handler.edits.end(), "perform " + std::to_string(index)),
              handler.edits.end());
    EXPECT_GT(handler.lastValue, before);
}

// ---- The editor's sizes on screens of other sizes and densities

namespace {

// A server of the test's own with a screen of the size and the "Xft.dpi" asked for, which the
// library's connection uses while the fixture lives (the test's Xvfb is 1280 x 1024 at 96 dots
// per inch).
class VST3EditorOnOwnScreenX11 : public VST3EditorX11 {
protected:
    void SetUpScreen(const std::string& screen, int32_t dpi)
    {
        R_REQUIRE_XVFB();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]), geometry = screen + "x24";
        const char* argv[] = {"Xvfb",           "-displayfd", fd.c_str(), "-screen",  "0",
                              geometry.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        ASSERT_EQ(spawned, 0);
        std::string number;
        for (char ch = 0; read(fds[0], &ch, 1) == 1 && ch != '\n';)
            number.push_back(ch);
        close(fds[0]);
        ASSERT_FALSE(number.empty());
        const std::string display = ":" + number;
        Display* setter = XOpenDisplay(display.c_str());
        ASSERT_NE(setter, nullptr);
        const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(setter, DefaultRootWindow(setter), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
        XCloseDisplay(setter);
        ASSERT_TRUE(CloseX11DisplayWhenUnused());
        previousDisplay = std::getenv("DISPLAY");
        setenv("DISPLAY", display.c_str(), 1);
        VST3EditorX11::SetUp();
        RGlobalGUISettings::hdpi = true;
        service.processDpiAwareness = 0;
        service.systemDpiScale = 1.0;
        service.Attach(&RWindows::Get());  // reads the screen's scale
    }
    void SetUp() override {}
    void TearDown() override
    {
        VST3EditorX11::TearDown();
        const bool closed = CloseX11DisplayWhenUnused();
        EXPECT_TRUE(closed);
        if (!previousDisplay.empty())
            setenv("DISPLAY", previousDisplay.c_str(), 1);
        if (server > 0 && closed) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    // The size the host's window gets for the view: what getSize answers.
    ViewRect AskedSize()
    {
        ViewRect size{};
        EXPECT_EQ(view->getSize(&size), kResultOk);
        MoveNativeWindow(hostWindow, 0, 0, size.right, size.bottom, false);
        return size;
    }
    // The host sizes its window and the view to what the editor asked for.
    void FollowResizes()
    {
        for (ViewRect rect : frame.resizes) {
            MoveNativeWindow(hostWindow, 0, 0, rect.right - rect.left, rect.bottom - rect.top, false);
            view->onSize(&rect);
        }
        frame.resizes.clear();
    }
    void Close()
    {
        view->removed();
        view->setFrame(nullptr);
        std::exchange(view, nullptr)->release();
        view = adapter->createView("editor");
    }
    void ExpectChildOfAskedSize(const ViewRect& asked)
    {
        int32_t x = 0, y = 0, w = 0, h = 0;
        SyncNativeDisplay();
        ASSERT_TRUE(GetNativeWindowGeometry(NativeOf(*adapter->GetPlugin()), x, y, w, h));
        EXPECT_EQ(RPoint(w, h), RPoint(asked.right, asked.bottom));
        EXPECT_EQ(Editor().Size, RPoint(asked.right, asked.bottom));
    }

    pid_t server = 0;
    std::string previousDisplay;
};

}  // namespace

// ---- Menus and dialogs while the host's loop runs

namespace {

// A host's own side of its loop: its own X connection with a window of its own, a 100 ms timer
// that asks that window to repaint, and a loop that waits (poll) on its connection and the
// plug-in's descriptor, serving its own events and calling the plug-in's handlers as they are
// due. While a menu or dialog of the editor is open the host must go on: its timer fires, its
// window repaints.
class RBusyHost {
public:
    // On the display the tests' server gives (set up before the host opens).
    void Open()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        own = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 0, 120, 40, 0, 0, 0xFFFFFF);
        XSelectInput(display, own, ExposureMask);
        XMapWindow(display, own);
        XSync(display, False);
    }
    ~RBusyHost()
    {
        if (!display)
            return;
        XDestroyWindow(display, own);
        XCloseDisplay(display);
    }
    bool IsOpen() const { return display != nullptr; }
    // Counts from here, the timer's first period beginning now.
    void Restart()
    {
        ticks = repaints = 0;
        nextTick = GetMillisecondClock() + 100;
    }

    // Runs the loop until `done` holds or `milliseconds` have passed; whether `done` held.
    bool RunUntil(RHostFrame& frame, const std::function<bool()>& done, int64_t milliseconds)
    {
        const int64_t start = GetMillisecondClock(), end = start + milliseconds;
        int64_t nextPluginTimer = start + int64_t(frame.period);
        if (nextTick == 0)
            nextTick = start + 100;
        while (true) {
            if (done && done())
                return true;
            const int64_t now = GetMillisecondClock();
            if (now >= end)
                return false;
            const int64_t wake = std::min({end, nextTick, nextPluginTimer});
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {frame.fd, POLLIN, 0}};
            poll(fds, frame.fd >= 0 ? 2 : 1, int(std::max<int64_t>(0, wake - now)));
            if (frame.fd >= 0 && (fds[1].revents & POLLIN) && frame.fileHandler)
                frame.fileHandler->onFDIsSet(frame.fd);
            if (GetMillisecondClock() >= nextPluginTimer) {
                if (frame.timer)
                    frame.timer->onTimer();
                nextPluginTimer += std::max<int64_t>(1, int64_t(frame.period));
            }
            if (GetMillisecondClock() >= nextTick) {
                ++ticks;
                XClearArea(display, own, 0, 0, 0, 0, True);
                XFlush(display);
                // A tick held up past its period is not made up for, as a host's timer does not.
                nextTick += 100;
                if (nextTick <= GetMillisecondClock())
                    nextTick = GetMillisecondClock() + 100;
            }
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == Expose)
                    ++repaints;
            }
        }
    }

    Display* display = nullptr;
    ::Window own = 0;
    int32_t ticks = 0;
    int32_t repaints = 0;
    int64_t nextTick = 0;
};

class ModalVST3EditorX11 : public VST3EditorX11 {
protected:
    bool UsesTwoKnobs() const override { return true; }
    void SetUp() override
    {
        VST3EditorX11::SetUp();
        if (!ready)
            return;
        if (!RTest::HasTool("xdotool"))
            GTEST_SKIP() << "xdotool missing";
        host.Open();
        ASSERT_TRUE(host.IsOpen());
        MakeHostWindow(600, 624);
        Attach();
    }
    RProductWindow& Window() { return static_cast<RProductWindow&>(Editor()); }
    // The shown window of the type, null when none.
    template <typename Type>
    static Type* Shown()
    {
        for (RControl* window : RWindows::Get().GetWindows())
            if (auto* found = dynamic_cast<Type*>(window); found && found->IsWindowShown())
                return found;
        return nullptr;
    }
    // Opens a window of the type (`open` does what the user's gesture does) and runs the host's
    // loop for the second from that moment: its 100 ms timer fires at least 9 times and its own
    // window repaints as often, and the window is open at its end. A window that held the host
    // in a loop of its own, even for a part of that second, leaves too few ticks. Under the
    // sanitizers a pass of the loop is many times slower: there the 9 ticks may take 4 s.
    template <typename Type>
    Type* ExpectTheHostRunsWhileOpen(const std::function<void()>& open)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        constexpr int64_t kOpenMilliseconds = 4000;
#else
        constexpr int64_t kOpenMilliseconds = 1000;
#endif
        host.Restart();
        const int64_t start = GetMillisecondClock();
        open();
        host.RunUntil(frame, {}, std::max<int64_t>(0, start + kOpenMilliseconds - GetMillisecondClock()));
        EXPECT_GE(host.ticks, 9);
        EXPECT_GE(host.repaints, 9);
        Type* shown = Shown<Type>();
        EXPECT_NE(shown, nullptr);
        return shown;
    }
    // Clicks a control of a shown window (its centre) with xdotool.
    static bool ClickOn(RControl* control, RPoint at = {-1, -1}, int button = 1)
    {
        int32_t x = 0, y = 0;
        if (!GetNativeWindowOrigin(NativeOf(control->Window), x, y))
            return false;
        if (at.x < 0)
            at = {control->Size.x / 2, control->Size.y / 2};
        x += control->WindowPosition.x + at.x;
        y += control->WindowPosition.y + at.y;
        RWindows::Get().suppressionDeadline = 0;  // no window of ours was just hidden under it
        return RTest::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                               std::to_string(button)})
                   .exitCode == 0;
    }
    static RPlatform::RNativeWindow NativeOf(RControl* window)
    {
        const RWin32WindowData* data = RWin32WindowSystemX11::FindData(window);
        return data ? data->window : 0;
    }
    // Clicks the menu's row of the command.
    static bool ChooseInMenu(RPopupMenu& menu, int32_t command)
    {
        for (int32_t i = 0; i < menu.GetCount(); ++i)
            if (menu.GetMenuItem(i)->Id == command) {
                const RRect row = menu.GetItemRect(i);
                return ClickOn(&menu, {(row.left + row.right) / 2, (row.top + row.bottom) / 2});
            }
        return false;
    }

    RBusyHost host;
};

}  // namespace

// "200%" (1200 x 1248) on a 1920 x 1080 screen, closed and opened again: before the attach the
// view asks for the largest size of the editor's shape within the screen, and the editor inside
// the host's window is that size, laid out whole at it.
TEST_F(VST3EditorOnOwnScreenX11, AnEditorReopenedAfterAZoomTallerThanTheScreenTakesItsShapeWithinIt)
{
    SetUpScreen("1920x1080", 96);
    if (HasFatalFailure() || IsSkipped())
        return;
    MakeHostWindow(600, 624);
    view = adapter->createView("editor");
    ASSERT_EQ(AskedSize().bottom, 624);
    Attach();
    auto& window = static_cast<RProductWindow&>(Editor());
    RunMainMenuCommand(window, RMainMenuCommand::kSize50 + 4, {});
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].bottom, 1248);
    FollowResizes();
    Close();

    const ViewRect asked = AskedSize();
    EXPECT_LE(asked.bottom, 1080);
    EXPECT_GE(asked.bottom, 1070) << "much smaller than the screen";
    EXPECT_NEAR(double(asked.right) / asked.bottom, 1200.0 / 1248.0, 0.02 * 1200.0 / 1248.0);
    Attach();
    FollowResizes();
    ExpectChildOfAskedSize(asked);
    ExpectLaidOutWhole(window);
    ViewRect again{};
    ASSERT_EQ(view->getSize(&again), kResultOk);
    EXPECT_EQ(RPoint(again.right, again.bottom), RPoint(asked.right, asked.bottom));
}

class VST3EditorAtDensityX11 : public VST3EditorOnOwnScreenX11,
                               public testing::WithParamInterface<int32_t> {};

// On a screen of 96 and of 192 dots per inch ("Xft.dpi"), a fresh editor opens at the size the
// menu's "100%" gives there, and that entry changes nothing; after "75%" a reopened editor opens at
// the menu's "75%" again.
TEST_P(VST3EditorAtDensityX11, TheFirstSizeAndAReopenedSizeAreTheMenusSizesOnTheScreen)
{
    const int32_t dpi = GetParam();
    SetUpScreen("2560x1440", dpi);
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_DOUBLE_EQ(service.systemDpiScale, dpi / 96.0);
    MakeHostWindow(600, 624);
    view = adapter->createView("editor");
    const ViewRect first = AskedSize();
    Attach();
    auto& window = static_cast<RProductWindow&>(Editor());
    const RPoint hundred = MenuSize(window, 100);
    EXPECT_EQ(hundred, (RPoint{600 * dpi / 96, 624 * dpi / 96}));
    EXPECT_EQ(RPoint(first.right, first.bottom), hundred);
    ExpectChildOfAskedSize(first);

    RunMainMenuCommand(window, RMainMenuCommand::kSize50 + 2, {});
    FollowResizes();
    EXPECT_EQ(Editor().Size, hundred);

    RunMainMenuCommand(window, RMainMenuCommand::kSize50 + 1, {});
    FollowResizes();
    const RPoint smaller = MenuSize(window, 75);
    EXPECT_EQ(Editor().Size, smaller);
    Close();
    const ViewRect reopened = AskedSize();
    EXPECT_EQ(RPoint(reopened.right, reopened.bottom), smaller);
    Attach();
    ExpectChildOfAskedSize(reopened);
}

INSTANTIATE_TEST_SUITE_P(Densities, VST3EditorAtDensityX11, testing::Values(96, 192),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::to_string(info.param) + "Dpi";
                         });

// A host that asks for 5000 x 5200 gets at most the menu's largest size or the work area,
// whichever is larger (here the menu's 1200 x 1248, above the 1024 rows of the screen), in the
// editor's shape; a size within that is left to the shape as before.
TEST_F(VST3EditorX11, TheHostsSizesAreHeldToTheLargestZoomOrTheWorkArea)
{
    MakeHostWindow(600, 624);
    Attach();
    auto& window = static_cast<RProductWindow&>(Editor());
    const RPoint largest = MenuSize(window, 200);
    ASSERT_EQ(largest, (RPoint{1200, 1248}));
    ViewRect proposal{0, 0, 5000, 5200};
    ASSERT_EQ(view->checkSizeConstraint(&proposal), kResultOk);
    EXPECT_EQ(RPoint(proposal.right, proposal.bottom), largest);
    ViewRect wide{0, 0, 5000, 900};
    ASSERT_EQ(view->checkSizeConstraint(&wide), kResultOk);
    EXPECT_EQ(RPoint(wide.right, wide.bottom), window.ConstrainSize(5000, 900));  // 900 rows: within
    ViewRect huge{0, 0, 5000, 5200};
    frame.resizes.clear();
    view->onSize(&huge);
    EXPECT_EQ(window.Size, largest);
    EXPECT_TRUE(frame.resizes.empty());
    ViewRect back{0, 0, 600, 624};
    view->onSize(&back);
    EXPECT_EQ(window.Size, (RPoint{600, 624}));
}

TEST_F(ModalVST3EditorX11, TheMainMenuLeavesTheHostsLoopRunningAndItsSizeReachesTheHost)
{
    RPopupMenu* menu = ExpectTheHostRunsWhileOpen<RPopupMenu>([&] { ShowMainMenu(Window(), true); });
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Window().MainMenu, menu);
    frame.resizes.clear();
    ASSERT_TRUE(ChooseInMenu(*menu, RMainMenuCommand::kSize50 + 3));  // "150%"
    ASSERT_TRUE(host.RunUntil(frame, [&] { return !frame.resizes.empty(); }, 5000));
    const RPoint expected = MenuSize(Window(), 150);
    EXPECT_EQ(frame.resizes[0].right - frame.resizes[0].left, expected.x);
    EXPECT_EQ(frame.resizes[0].bottom - frame.resizes[0].top, expected.y);
    EXPECT_EQ(Window().MainMenu, nullptr);
}

TEST_F(ModalVST3EditorX11, AKnobsMenuLeavesTheHostsLoopRunningAndDefaultValueResetsTheKnob)
{
    RAudioPlugin& plugin = *adapter->GetPlugin();
    RMultiParameter& multi = *AsMultiParameter(plugin.multiParameters[0]);
    const int32_t index = plugin.FindHostParameterIndex(&multi.valueParameter);
    ASSERT_GE(index, 0);
    RParameter* parameter = plugin.GetHostParameter(index)->parameter;
    const double defaultValue = parameter->GetNormalizedValue();
    const double moved = defaultValue > 0.5 ? 0.1 : 0.9;
    adapter->setParamNormalized(ParamID(index), moved);
    parameter->SetNormalizedValue(moved);
    // The host makes no menu of its own: the knob shows the plug-in's.
    handler.offerMenu = false;
    RWindows::Get().suppressionDeadline = 0;
    RPopupMenu* menu = ExpectTheHostRunsWhileOpen<RPopupMenu>([] {
        ASSERT_EQ(RTest::RunTool({"xdotool", "mousemove", "74", "124", "click", "3"}).exitCode, 0);
    });
    ASSERT_NE(menu, nullptr);
    EXPECT_NEAR(parameter->GetNormalizedValue(), moved, 1e-9);
    ASSERT_TRUE(ChooseInMenu(*menu, 1));  // "Default value"
    EXPECT_TRUE(host.RunUntil(
        frame, [&] { return std::abs(parameter->GetNormalizedValue() - defaultValue) < 1e-9; }, 5000));
}

TEST_F(ModalVST3EditorX11, AQuestionLeavesTheHostsLoopRunningAndItsAnswerReachesTheEditor)
{
    int32_t answer = -1;
    RMessageBox* box = ExpectTheHostRunsWhileOpen<RMessageBox>([&] {
        QuestionDialog(&Window(), RString("Are you sure you want to replace the preset?"),
                       [&](int32_t yes) { answer = yes; });
    });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(answer, -1);
    // The editor takes no input meanwhile: the question is the window the editor activates.
    EXPECT_FALSE(Window().AcceptsInput());
    ASSERT_TRUE(ClickOn(box->buttons[0]));  // "Yes"
    ASSERT_TRUE(host.RunUntil(frame, [&] { return answer != -1; }, 5000));
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(Window().AcceptsInput());
}

TEST_F(ModalVST3EditorX11, AnErrorBoxOpensAndReturnsAndLeavesTheHostsLoopRunningUntilClosed)
{
    RMessageBox* box = ExpectTheHostRunsWhileOpen<RMessageBox>(
        [&] { ErrorDialog(&Window(), RString("The text on the clipboard holds no settings.")); });
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(ClickOn(box->buttons[0]));  // "Close"
    EXPECT_TRUE(host.RunUntil(frame, [&] { return Shown<RMessageBox>() == nullptr; }, 5000));
    EXPECT_TRUE(Window().AcceptsInput());
}

TEST_F(ModalVST3EditorX11, TheScreenshotsFileWindowLeavesTheHostsLoopRunningAndItsPathGetsThePicture)
{
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "modal-shot";
    std::filesystem::create_directories(folder);
    const std::filesystem::path shot = folder / "editor.png";
    std::filesystem::remove(shot);
    RFileSelectorWindow* window = ExpectTheHostRunsWhileOpen<RFileSelectorWindow>(
        [&] { RunMainMenuCommand(Window(), RMainMenuCommand::kScreenshot, {}); });
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->fileNameField, nullptr);
    window->fileNameField->SetText(RString(shot.string().c_str()));
    ASSERT_TRUE(ClickOn(window->okButton));
    ASSERT_TRUE(host.RunUntil(frame, [&] { return std::filesystem::exists(shot); }, 5000));
    // Written when the file window answered: a PNG file.
    ASSERT_TRUE(host.RunUntil(frame, [&] { return std::filesystem::file_size(shot) > 8; }, 5000));
    std::FILE* file = std::fopen(shot.string().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    EXPECT_EQ(signature[1], 'P');
    EXPECT_EQ(signature[2], 'N');
    EXPECT_EQ(signature[3], 'G');
    std::filesystem::remove_all(folder);
}

// The editor closed with a menu and a question open over it: both close with it, the question
// answering as a closed window does (no), the menu with no command, and nothing of theirs is left
// after the next tick.
TEST_F(ModalVST3EditorX11, MenusAndDialogsOpenWhenTheViewIsRemovedCloseWithItAsCancelled)
{
    int32_t answer = -1;
    ShowMainMenu(Window(), true);
    QuestionDialog(&Window(), RString("Are you sure?"), [&](int32_t yes) { answer = yes; });
    ASSERT_TRUE(host.RunUntil(frame, [] { return Shown<RMessageBox>() != nullptr; }, 5000));
    view->removed();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Window().MainMenu, nullptr);
    RWindows::Get().OnTimer();
    for (RControl* window : RWindows::Get().GetWindows()) {
        EXPECT_EQ(dynamic_cast<RPopupMenu*>(window), nullptr) << "a menu outlived the editor";
        EXPECT_EQ(dynamic_cast<RMessageBox*>(window), nullptr) << "a question outlived the editor";
    }
    view->setFrame(nullptr);
    std::exchange(view, nullptr)->release();
}

// ---- AAX

namespace {

class RHostContainer : public AAX_IViewContainer {
public:
    RHostContainer(int32_t type, void* pointer) : type(type), pointer(pointer) {}
    int32_t GetType() override { return type; }
    void* GetPtr() override { return pointer; }
    AAX_Result SetViewSize(AAX_Point& size) override
    {
        sizes.push_back(size);
        if (onSize)
            onSize();
        return AAX_SUCCESS;
    }
    int32_t type;
    void* pointer;
    std::vector<AAX_Point> sizes;
    std::function<void()> onSize;
};

class AAXEditorX11 : public HostEditorX11 {
protected:
    void SetUp() override
    {
        HostEditorX11::SetUp();
        if (!ready)
            return;
        adapter = new RAudioPluginAAXAdapter(NewProduct());
        ASSERT_TRUE(adapter->IsUsable());
    }
    void DestroyInstances() override
    {
        delete std::exchange(gui, nullptr);
        delete std::exchange(adapter, nullptr);
    }
    RAudioPluginAAXAdapter* adapter = nullptr;
    RAAXGUI* gui = nullptr;
};

}  // namespace

TEST_F(AAXEditorX11, TheGUIPutsTheEditorIntoANativeContainerAndPassesResizesOn)
{
    gui = RAAXCreateGUI("Cadmira");
    ASSERT_NE(gui, nullptr);
    AAX_Point size;
    EXPECT_EQ(gui->GetViewSize(&size), AAX_ERROR_NULL_OBJECT);
    ASSERT_EQ(gui->Initialize(adapter), AAX_SUCCESS);
    EXPECT_EQ(adapter->view, gui);
    RAudioPlugin& plugin = *adapter->GetPlugin();
    ASSERT_NE(plugin.editorWindow, nullptr);
    RPluginEditorWindow* window = plugin.editorWindow.get();
    gui->CreateViewContents();  // a second time: nothing new
    EXPECT_EQ(plugin.editorWindow.get(), window);
    ASSERT_EQ(gui->GetViewSize(&size), AAX_SUCCESS);
    EXPECT_EQ(size.vert, 624.0f);
    EXPECT_EQ(size.horz, 600.0f);

    // A container of another kind gets no native window.
    RHostContainer other(AAX_eViewContainer_Type_NSView, &other);
    gui->SetViewContainer(&other);
    EXPECT_FALSE(window->GetWindowControl().Has(RControl::HasNativeWindow));
    gui->SetViewContainer(nullptr);

    MakeHostWindow(600, 624);
    RHostContainer native(AAX_eViewContainer_Type_HWND, reinterpret_cast<void*>(uintptr_t(hostWindow)));
    gui->SetViewContainer(&native);
    EXPECT_TRUE(plugin.ProcessUpdateIfGUI());
    ASSERT_TRUE(DriveUntil([] { PumpPluginEditors(); }, [&] { return Painted(NativeOf(plugin)); }));
    ExpectChildOfHost(NativeOf(plugin), "600x624");

    // Resizes go to the container; one that comes in while another runs is refused.
    native.sizes.clear();
    bool nestedAnswer = true;
    native.onSize = [&] { nestedAnswer = adapter->ChangeEditorSize(10, 10); };
    EXPECT_FALSE(adapter->ChangeEditorSize(700, 728));
    ASSERT_EQ(native.sizes.size(), 1u);
    EXPECT_EQ(native.sizes[0].vert, 728.0f);
    EXPECT_EQ(native.sizes[0].horz, 700.0f);
    EXPECT_FALSE(nestedAnswer);
    native.onSize = nullptr;
    adapter->ChangeEditorSize(710, 738);
    EXPECT_EQ(native.sizes.size(), 2u);

    gui->SetViewContainer(nullptr);
    EXPECT_FALSE(plugin.ProcessUpdateIfGUI());
    SyncNativeDisplay();
    EXPECT_EQ(ChildCount(hostWindow), 0);
    delete std::exchange(gui, nullptr);
    EXPECT_EQ(adapter->view, nullptr);
    EXPECT_EQ(plugin.editorWindow, nullptr);
}

TEST_F(AAXEditorX11, AGUIWithoutContentsLeavesTheEditorAlone)
{
    RAudioPlugin& plugin = *adapter->GetPlugin();
    ASSERT_TRUE(plugin.CreateEditor());
    delete RAAXCreateGUI("Cadmira");
    EXPECT_NE(plugin.editorWindow, nullptr);
}

TEST_F(AAXEditorX11, TwentyGUIObjectsInARowLeaveNoWindowBehindAndRegisterTheImagesOnce)
{
    MakeHostWindow(600, 624);
    RHostContainer native(AAX_eViewContainer_Type_HWND, reinterpret_cast<void*>(uintptr_t(hostWindow)));
    int32_t images = -1;
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        gui = RAAXCreateGUI("Cadmira");
        ASSERT_EQ(gui->Initialize(adapter), AAX_SUCCESS);
        gui->SetViewContainer(&native);
        PumpPluginEditors();
        SyncNativeDisplay();
        ASSERT_EQ(ChildCount(hostWindow), 1);
        // Each GUI object builds a new editor window; the product's images stay registered once.
        const int32_t count = GetLibraryGlobals().images.GetCount();
        if (images < 0)
            images = count;
        EXPECT_EQ(count, images);
        gui->SetViewContainer(nullptr);
        delete std::exchange(gui, nullptr);
        SyncNativeDisplay();
        ASSERT_EQ(ChildCount(hostWindow), 0);
        ASSERT_EQ(adapter->GetPlugin()->editorWindow, nullptr);
    }
    EXPECT_GT(images, 0);
}

// ---- A host that destroys its window as soon as the editor has left it

namespace {

enum class RBinding { VST2, VST3, AAX };

struct RClosingCase {
    RBinding binding;
    int32_t drawer;  // 0 software, 1 OpenGL
};

std::string ClosingCaseName(const testing::TestParamInfo<RClosingCase>& info)
{
    const char* binding = info.param.binding == RBinding::VST2   ? "VST2"
                          : info.param.binding == RBinding::VST3 ? "VST3"
                                                                 : "AAX";
    return std::string(binding) + (info.param.drawer ? "OpenGL" : "Software");
}

// The windows on the server that a connection made (ids in its range), below `from`; the OpenGL
// layer's hidden window, which holds the process's global context while the connection lasts,
// not counted.
int32_t CountWindowsOf(Display* observer, Display* maker, ::Window from)
{
    // Xlib's public view of the connection names its resource base and mask private3 and private4.
    const auto* made = reinterpret_cast<_XPrivDisplay>(maker);
    const XID base = made->private3, mask = made->private4;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(observer, from, &root, &parent, &children, &count))
        return 0;
    int32_t found = 0;
    for (unsigned int i = 0; i < count; ++i) {
        found += (children[i] & ~mask) == base && children[i] != RPlatformGL::GetHiddenWindow();
        found += CountWindowsOf(observer, maker, children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

class HostClosesAtOnceX11 : public HostEditorX11, public testing::WithParamInterface<RClosingCase> {};

}  // namespace

// A host closes the editor, destroys the window it was in at once on its own connection (and in
// every other round closes that connection, which destroys its windows), and only then lets the
// view and the instance go: 100 rounds with a new instance each. The editor is out of the host's
// window when the close returns, so the server refuses nothing of ours (an error would have
// ended the process under Xlib's default handler before the library had its own), and every
// window the library made for the editors is gone again. Under the thread checker, whose rounds
// take a dozen times as long, 25 rounds look for races between the close and the host's
// destroy; the other builds run all 100.
TEST_P(HostClosesAtOnceX11, ClosingAndThenDestroyingTheHostsWindowLeavesNoErrorAndNoWindow)
{
#if defined(__SANITIZE_THREAD__)
    constexpr int32_t kRounds = 25;
#else
    constexpr int32_t kRounds = 100;
#endif
    const RClosingCase c = GetParam();
    RGlobalGUISettings::enable = c.drawer;
    Display* ours = GetX11Display();
    Display* host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);
    SyncNativeDisplay();
    const int32_t windowsBefore = CountWindowsOf(host, ours, DefaultRootWindow(host));
    const uint64_t errorsBefore = GetX11ErrorCount();
    int64_t slowestClose = 0;
    const Atom backlogProperty = XInternAtom(ours, "CADMIRA_TEST_BACKLOG", False);
    const std::vector<unsigned char> backlog(size_t(8) << 20, 'x');
    for (int32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const ::Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 600, 624, 0, 0, 0);
        XMapWindow(host, parent);
        XSync(host, False);
        void* handle = reinterpret_cast<void*>(uintptr_t(parent));
        std::function<void()> close, release;
        RAudioPlugin* plugin = nullptr;
        std::function<void()> pump;
        RHostFrame frame;
        IPlugView* view = nullptr;
        RAudioPluginVST3Adapter* vst3 = nullptr;
        RAudioPluginVSTAdapter* vst2 = nullptr;
        RAudioPluginAAXAdapter* aax = nullptr;
        RAAXGUI* gui = nullptr;
        RHostContainer container(AAX_eViewContainer_Type_HWND, handle);
        switch (c.binding) {
            case RBinding::VST2:
                vst2 = new RAudioPluginVSTAdapter(&VST2Host, NewProduct(), 1234);
                plugin = vst2->GetPlugin();
                ASSERT_EQ(vst2->dispatcher(RVST2::effEditOpen, 0, 0, handle, 0), 1);
                pump = [&] { vst2->dispatcher(RVST2::effEditIdle, 0, 0, nullptr, 0); };
                close = [&] { vst2->dispatcher(RVST2::effEditClose, 0, 0, nullptr, 0); };
                release = [&] { delete vst2; };
                break;
            case RBinding::VST3:
                vst3 = new RAudioPluginVST3Adapter(std::unique_ptr<RAudioPlugin>(NewProduct()));
                ASSERT_EQ(vst3->initialize(nullptr), kResultOk);
                plugin = vst3->GetPlugin();
                view = vst3->createView("editor");
                view->setFrame(&frame);
                ASSERT_EQ(view->attached(handle, kPlatformTypeX11EmbedWindowID), kResultOk);
                pump = [&] { frame.Run(); };
                close = [&] { view->removed(); };
                release = [&] {
                    view->setFrame(nullptr);
                    view->release();
                    vst3->terminate();
                    vst3->release();
                };
                break;
            case RBinding::AAX:
                aax = new RAudioPluginAAXAdapter(NewProduct());
                plugin = aax->GetPlugin();
                gui = RAAXCreateGUI("Cadmira");
                ASSERT_EQ(gui->Initialize(aax), AAX_SUCCESS);
                gui->SetViewContainer(&container);
                pump = [] { PumpPluginEditors(); };
                close = [&] { gui->SetViewContainer(nullptr); };
                release = [&] {
                    delete gui;
                    delete aax;
                };
                break;
        }
        ASSERT_TRUE(DriveUntil(pump, [&] { return Painted(NativeOf(*plugin)); }));
        if (round == 0)
            ExpectDrawer(plugin->editorWindow->GetWindowControl(), c.drawer);
        // Our connection busy with what an editor sends (a large software frame is megabytes of
        // image): the server takes its requests in slices between other clients' requests, so a
        // close that only flushed would have its requests handled after the host's destroy.
        XChangeProperty(ours, NativeOf(*plugin), backlogProperty, XA_STRING, 8, PropModeReplace,
                        backlog.data(), int(backlog.size()));
        const int64_t closing = GetMillisecondClock();
        close();
        slowestClose = std::max(slowestClose, GetMillisecondClock() - closing);
        if (round % 2 == 0) {
            XDestroyWindow(host, parent);
            XFlush(host);
        } else {
            XCloseDisplay(host);
            host = XOpenDisplay(nullptr);
            ASSERT_NE(host, nullptr);
        }
        release();
        SyncNativeDisplay();
        ASSERT_EQ(GetX11ErrorCount(), errorsBefore) << "the server refused requests of ours";
    }
    EXPECT_EQ(CountWindowsOf(host, ours, DefaultRootWindow(host)), windowsBefore);
    XCloseDisplay(host);
    // Measured, not asserted (a loaded machine is slower): the close should stay within 50 ms.
    RecordProperty("SlowestCloseMilliseconds", int(slowestClose));
    std::printf("slowest close: %lld ms\n", static_cast<long long>(slowestClose));
}

INSTANTIATE_TEST_SUITE_P(EveryBindingAndDrawer, HostClosesAtOnceX11,
                         testing::Values(RClosingCase{RBinding::VST2, 0}, RClosingCase{RBinding::VST2, 1},
                                         RClosingCase{RBinding::VST3, 0}, RClosingCase{RBinding::VST3, 1},
                                         RClosingCase{RBinding::AAX, 0}, RClosingCase{RBinding::AAX, 1}),
                         ClosingCaseName);

// ---- Edits made in the editor reach the host as gestures, through each binding's entry

namespace {

// The product editor's first placed control of the kind for a definition target ("bypass", "a",
// "21"; a knob rather than its picture with RValueControl), or null.
template <typename Control = RControl>
Control* PlacedControl(RAudioPlugin& plugin, const char* target)
{
    auto* window = dynamic_cast<RProductWindow*>(&plugin.editorWindow->GetWindowControl());
    if (!window)
        return nullptr;
    for (const RPlacedControl& placed : window->PlacedControls)
        if (placed.control->Id == RString(target))
            if (auto* control = dynamic_cast<Control*>(placed.control))
                return control;
    return nullptr;
}

// A left click of xdotool on the middle of the control; the host's loop (`step`) pumps until
// `done`.
template <typename Step, typename Done>
bool ClickUntil(RAudioPlugin& plugin, RControl& control, Step step, Done done)
{
    DriveUntil(step, [] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
    int32_t x = 0, y = 0;
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(&plugin.editorWindow->GetWindowControl());
    if (!data || !GetNativeWindowOrigin(data->window, x, y))
        return false;
    x += control.WindowPosition.x + control.Size.x / 2;
    y += control.WindowPosition.y + control.Size.y / 2;
    if (RTest::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}).exitCode != 0)
        return false;
    return DriveUntil(step, done);
}

// A whole gesture of the parameter among the edits from `from` on: its begin, a perform, its end.
bool HasGesture(const std::vector<std::string>& edits, size_t from, const std::string& id)
{
    const char* const steps[] = {"begin ", "perform ", "end "};
    size_t at = from;
    for (const char* step : steps) {
        const auto found = std::find(edits.begin() + std::ptrdiff_t(std::min(at, edits.size())), edits.end(),
                                     step + id);
        if (found == edits.end())
            return false;
        at = size_t(found - edits.begin()) + 1;
    }
    return true;
}

// The host index of the limiter's switch (multi-parameter 21).
int32_t LimiterIndex(RAudioPlugin& plugin)
{
    return plugin.FindHostParameterIndex(&AsMultiParameter(plugin.multiParameters[20])->valueParameter);
}

// The editor's edits, clicked as a user does, and what each binding's host must see: the bypass
// button (a host with a bypass parameter gets a gesture on it), the first switch to B (a fresh
// instance copies A into B: nothing moves), the limiter switch, undo and redo of it (a gesture
// on its parameter each) and the switch back to A, which moves the limiter and tells the host
// with a gesture again.
template <typename Step>
void ClickTheEditsAndExpectGestures(RAudioPlugin& plugin, Step step, const std::vector<std::string>& edits,
                                    const std::string& bypassId)
{
    RControl* bypass = PlacedControl(plugin, "bypass");
    RControl* limiter = PlacedControl(plugin, "21");
    RControl* a = PlacedControl(plugin, "a");
    RControl* b = PlacedControl(plugin, "b");
    ASSERT_TRUE(bypass && limiter && a && b);
    const std::string limiterId = std::to_string(LimiterIndex(plugin));
    ASSERT_NE(limiterId, "-1");

    size_t from = edits.size();
    ASSERT_TRUE(ClickUntil(plugin, *bypass, step, [&] { return plugin.bypassOn; }));
    if (bypassId.empty())
        EXPECT_EQ(edits.size(), from);  // no bypass parameter to tell
    else
        EXPECT_TRUE(HasGesture(edits, from, bypassId)) << testing::PrintToString(edits);
    ASSERT_TRUE(ClickUntil(plugin, *bypass, step, [&] { return !plugin.bypassOn; }));

    RProductDefinition& definition = static_cast<CustomPlugin&>(plugin).Definition();
    from = edits.size();
    ASSERT_TRUE(ClickUntil(plugin, *b, step, [&] { return definition.abSelection == 1; }));
    DriveUntil(step, [] { return GetGlobalEventSender().GetPendingCount() == 0; });
    EXPECT_EQ(edits.size(), from) << testing::PrintToString(edits);

    RParameter& value = AsMultiParameter(plugin.multiParameters[20])->valueParameter;
    const double before = value.GetNormalizedValue();
    from = edits.size();
    ASSERT_TRUE(ClickUntil(plugin, *limiter, step, [&] { return HasGesture(edits, from, limiterId); }))
        << testing::PrintToString(edits);
    const double switched = value.GetNormalizedValue();
    EXPECT_NE(switched, before);
    // Undo and redo of the click: each step is a gesture too.
    RControl* undo = PlacedControl(plugin, "undo");
    RControl* redo = PlacedControl(plugin, "redo");
    ASSERT_TRUE(undo && redo);
    from = edits.size();
    ASSERT_TRUE(ClickUntil(plugin, *undo, step, [&] { return value.GetNormalizedValue() == before; }));
    EXPECT_TRUE(HasGesture(edits, from, limiterId)) << testing::PrintToString(edits);
    from = edits.size();
    ASSERT_TRUE(ClickUntil(plugin, *redo, step, [&] { return value.GetNormalizedValue() == switched; }));
    EXPECT_TRUE(HasGesture(edits, from, limiterId)) << testing::PrintToString(edits);

    from = edits.size();
    ASSERT_TRUE(ClickUntil(plugin, *a, step, [&] { return definition.abSelection == 0; }));
    EXPECT_EQ(value.GetNormalizedValue(), before);
    EXPECT_TRUE(HasGesture(edits, from, limiterId)) << testing::PrintToString(edits);
}

// Silence through the plug-in's block path at 48 kHz in blocks of 256 samples, as a host plays
// while the user edits: triggers ramp and randomizers draw there.
class RSilentBlocks {
public:
    explicit RSilentBlocks(RAudioPlugin& plugin)
        : plugin(plugin), in(2, std::vector<float>(256)),
          out(size_t(2 * plugin.GetOutputBusCount()), std::vector<float>(256))
    {
        plugin.hostSampleRate = 48000.0;
        plugin.maxBlockSize = 256;
        plugin.Setup();
        for (std::vector<float>& channel : in)
            inputs.push_back(channel.data());
        for (std::vector<float>& channel : out)
            outputs.push_back(channel.data());
    }
    void Process() { plugin.ProcessBlock(inputs.data(), outputs.data(), 256, nullptr); }

private:
    RAudioPlugin& plugin;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inputs, outputs;
};

template <typename Step>
void PumpFor(Step step, int64_t milliseconds)
{
    const int64_t until = RPlatform::GetMillisecondClock() + milliseconds;
    DriveUntil(step, [&] { return RPlatform::GetMillisecondClock() >= until; });
}

// A left-button drag of xdotool from one point of the editor window to another in four moves,
// the host's loop pumping between them.
template <typename Step>
bool DragWithXdotool(RAudioPlugin& plugin, RPoint from, RPoint to, Step step)
{
    DriveUntil(step, [] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
    int32_t x = 0, y = 0;
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(&plugin.editorWindow->GetWindowControl());
    if (!data || !GetNativeWindowOrigin(data->window, x, y))
        return false;
    auto move = [&](int32_t px, int32_t py, const char* button) {
        std::vector<std::string> argv{"xdotool", "mousemove", std::to_string(x + px), std::to_string(y + py)};
        if (button) {
            argv.push_back(button);
            argv.push_back("1");
        }
        const bool moved = RTest::RunTool(argv).exitCode == 0;
        PumpFor(step, 60);
        return moved;
    };
    bool done = move(from.x, from.y, "mousedown");
    for (int32_t k = 1; k <= 4; ++k)
        done = move(from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4, nullptr) && done;
    return move(to.x, to.y, "mouseup") && done;
}

// One parameter's edits from `from` on as its host saw them: `closed` when there was at least
// one gesture and every begin was followed by its end (performs only inside), with the last
// value performed, when it came and when the last gesture ended.
struct RGestureSummary {
    bool closed = false;
    bool performed = false;
    double lastValue = -1.0;
    int64_t lastPerform = 0;
    int64_t lastEnd = 0;
};

RGestureSummary Summarise(const std::vector<RLoggedEdit>& log, size_t from, const std::string& id)
{
    RGestureSummary summary;
    bool open = false, any = false, misplaced = false;
    for (size_t i = from; i < log.size(); ++i) {
        const RLoggedEdit& edit = log[i];
        if (edit.id != id)
            continue;
        if (edit.kind == "begin") {
            misplaced = misplaced || open;
            open = any = true;
        } else if (edit.kind == "perform") {
            misplaced = misplaced || !open;
            summary.performed = true;
            summary.lastValue = edit.value;
            summary.lastPerform = edit.time;
        } else {
            misplaced = misplaced || !open;
            open = false;
            summary.lastEnd = edit.time;
        }
    }
    summary.closed = any && !open && !misplaced;
    return summary;
}

std::string Printed(const std::vector<RLoggedEdit>& log, size_t from)
{
    std::string text;
    for (size_t i = from; i < log.size(); ++i)
        text += log[i].kind + " " + log[i].id + (log[i].kind == "perform" ? "=" + std::to_string(log[i].value) : "") + ", ";
    return text;
}

// The log names no parameter outside `touched` from `from` on.
void ExpectOnlyTouched(const std::vector<RLoggedEdit>& log, size_t from, const std::vector<int32_t>& touched)
{
    for (size_t i = from; i < log.size(); ++i) {
        const bool listed = std::any_of(touched.begin(), touched.end(),
                                        [&](int32_t index) { return std::to_string(index) == log[i].id; });
        EXPECT_TRUE(listed) << log[i].kind << " " << log[i].id;
    }
}

// A drag in the ORDER strip (DOVI onto AIR's place), then a click on RANDOM, with silence
// playing: every automatable parameter that changed reaches the host through the binding as
// gestures that all end, the last value performed being the one the host reads back
// (`hostValue` of the host index), and no other parameter is touched. RANDOM's own trigger rises
// and falls back, and the host sees both. The randomizer's draws come inside blocks; their
// gestures end 1000 ms after their last change. Each check failed before the order strip and the
// randomizer told the host anything.
template <typename Step, typename HostValue>
void DragTheOrderAndPressRandomAndExpectGestures(RAudioPlugin& plugin, Step pump,
                                                 const std::vector<RLoggedEdit>& log, HostValue hostValue)
{
    RSilentBlocks silence(plugin);
    const auto step = [&] {
        silence.Process();
        pump();
    };
    const int32_t count = plugin.GetAutomatableParameterCount();
    const auto hostValues = [&] {
        std::vector<double> values;
        for (int32_t i = 0; i < count; ++i)
            values.push_back(hostValue(i));
        return values;
    };
    const auto indexOf = [&](int32_t multi) {
        return plugin.FindHostParameterIndex(&AsMultiParameter(plugin.multiParameters[multi])->valueParameter);
    };
    const auto id = [](int32_t index) { return std::to_string(index); };

    RControl* order = PlacedControl(plugin, "17");
    ASSERT_NE(order, nullptr);
    const int32_t orderIndex = indexOf(16);
    ASSERT_GE(orderIndex, 0);
    std::vector<double> before = hostValues();
    size_t from = log.size();
    const RPoint at = order->WindowPosition;
    const int32_t bar = order->Size.x / 5, middle = at.y + order->Size.y / 2;
    ASSERT_TRUE(DragWithXdotool(plugin, {at.x + bar / 2, middle}, {at.x + bar * 3 / 2, middle}, step));
    EXPECT_TRUE(DriveUntil(step, [&] { return Summarise(log, from, id(orderIndex)).closed; }))
        << Printed(log, from);
    EXPECT_NE(hostValue(orderIndex), before[orderIndex]) << "the drag changed the order";
    const RGestureSummary dragged = Summarise(log, from, id(orderIndex));
    EXPECT_TRUE(dragged.performed);
    EXPECT_NEAR(dragged.lastValue, hostValue(orderIndex), 1e-6);
    ExpectOnlyTouched(log, from, {orderIndex});

    RControl* random = PlacedControl(plugin, "1");
    ASSERT_NE(random, nullptr);
    const int32_t randomIndex = indexOf(0);
    // The three Mix values always move; the order may draw the permutation it already has (one
    // in 120), so it counts among the moved ones only when it did. The seed makes the usual draw
    // move it.
    const std::vector<int32_t> drawn = {indexOf(3), indexOf(6), indexOf(9)};
    RRandom48::SetSeed(20261229);
    before = hostValues();
    from = log.size();
    const auto changed = [&] {
        std::vector<int32_t> moved;
        for (int32_t i = 0; i < count; ++i)
            if (std::fabs(hostValue(i) - before[size_t(i)]) > 1e-6)
                moved.push_back(i);
        return moved;
    };
    const bool settled = ClickUntil(plugin, *random, step, [&] {
        for (int32_t index : drawn)
            if (std::fabs(hostValue(index) - before[size_t(index)]) <= 1e-6)
                return false;
        std::vector<int32_t> told = changed();
        told.push_back(randomIndex);
        return std::all_of(told.begin(), told.end(), [&](int32_t i) { return Summarise(log, from, id(i)).closed; });
    });
    ASSERT_TRUE(settled) << Printed(log, from);
    std::vector<int32_t> moved = changed();
    EXPECT_GE(moved.size(), drawn.size());
    for (int32_t index : moved) {
        SCOPED_TRACE(index);
        const RGestureSummary gesture = Summarise(log, from, id(index));
        EXPECT_TRUE(gesture.performed);
        EXPECT_NEAR(gesture.lastValue, hostValue(index), 1e-6);
        // The touch ends 1000 ms after its last change, not before.
        EXPECT_GE(gesture.lastEnd - gesture.lastPerform, 999);
    }
    const RGestureSummary pressed = Summarise(log, from, id(randomIndex));
    EXPECT_TRUE(pressed.closed);
    EXPECT_EQ(pressed.lastValue, 0.0);
    EXPECT_EQ(hostValue(randomIndex), 0.0);
    moved.push_back(randomIndex);
    ExpectOnlyTouched(log, from, moved);
}

// The parameter's edits from `from` on: how many of each kind, and when its first perform after
// `after` and its last end came.
struct RGestureCount {
    int32_t begins = 0, performs = 0, ends = 0;
    int64_t lastPerform = 0, lastEnd = 0;
    bool beganFirst = false, endedLast = false;
};

RGestureCount CountEdits(const std::vector<RLoggedEdit>& log, size_t from, const std::string& id)
{
    RGestureCount count;
    std::string first, last;
    for (size_t i = from; i < log.size(); ++i) {
        const RLoggedEdit& edit = log[i];
        if (edit.id != id)
            continue;
        if (first.empty())
            first = edit.kind;
        last = edit.kind;
        if (edit.kind == "begin") {
            ++count.begins;
        } else if (edit.kind == "perform") {
            ++count.performs;
            count.lastPerform = edit.time;
        } else {
            ++count.ends;
            count.lastEnd = edit.time;
        }
    }
    count.beganFirst = first == "begin";
    count.endedLast = last == "end";
    return count;
}

// A drag of DOVI's Mix ring with xdotool, held still for two seconds between its moves as a user
// rests the pointer: the host sees one gesture, begun by the press and ended after the release
// (the touch time-out used to end it a second into the rest, and the next move began another).
// Then a drag cut short by the editor's close (`close`): its gesture ends with the close, not a
// second later, and the release that follows adds nothing.
template <typename Step, typename Close>
void DragAKnobHeldStillAndExpectOneGesture(RAudioPlugin& plugin, Step step, const std::vector<RLoggedEdit>& log,
                                           Close close)
{
    RValueControl* knob = PlacedControl<RValueControl>(plugin, "4");
    ASSERT_NE(knob, nullptr);
    const std::string id =
        std::to_string(plugin.FindHostParameterIndex(&AsMultiParameter(plugin.multiParameters[3])->valueParameter));
    ASSERT_NE(id, "-1");
    DriveUntil(step, [] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
    int32_t x = 0, y = 0;
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(&plugin.editorWindow->GetWindowControl());
    ASSERT_TRUE(data && GetNativeWindowOrigin(data->window, x, y));
    x += knob->WindowPosition.x + knob->Size.x / 2;
    y += knob->WindowPosition.y + knob->Size.y / 2;
    const auto xdotool = [&](const std::vector<std::string>& arguments, int32_t pump) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(RTest::RunTool(argv).exitCode, 0);
        PumpFor(step, pump);
    };
    const auto press = [&] {
        xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}, 100);
        for (int32_t k = 0; k < 3; ++k)
            xdotool({"mousemove_relative", "--", "0", "-4"}, 60);
    };

    size_t from = log.size();
    press();
    const int64_t rest = RPlatform::GetMillisecondClock();
    PumpFor(step, 2000);
    for (int32_t k = 0; k < 3; ++k)
        xdotool({"mousemove_relative", "--", "0", "-4"}, 60);
    const int64_t released = RPlatform::GetMillisecondClock();
    xdotool({"mouseup", "1"}, 0);
    EXPECT_TRUE(DriveUntil(step, [&] { return CountEdits(log, from, id).ends > 0; })) << Printed(log, from);
    PumpFor(step, 200);
    RGestureCount held = CountEdits(log, from, id);
    EXPECT_EQ(held.begins, 1) << Printed(log, from);
    EXPECT_EQ(held.ends, 1) << Printed(log, from);
    EXPECT_TRUE(held.beganFirst && held.endedLast) << Printed(log, from);
    EXPECT_GE(held.lastPerform, rest + 2000) << "the moves after the rest reach the host";
    EXPECT_GE(held.lastEnd, released);

    from = log.size();
    press();
    const int64_t closed = RPlatform::GetMillisecondClock();
    close();
    const RGestureCount cut = CountEdits(log, from, id);
    EXPECT_EQ(cut.begins, 1) << Printed(log, from);
    EXPECT_EQ(cut.ends, 1) << Printed(log, from);
    EXPECT_TRUE(cut.endedLast) << Printed(log, from);
    EXPECT_LT(cut.lastEnd - closed, 500);
    EXPECT_FALSE(static_cast<RDragValueControl*>(knob)->IsDragging()) << "the knob's drag ends with the editor";
    xdotool({"mouseup", "1"}, 0);
    PumpFor(step, 200);
    EXPECT_EQ(CountEdits(log, from, id).ends, 1) << Printed(log, from);
}

}  // namespace

TEST_F(VST2EditorX11, TheEditorsEditsReachTheHostThroughTheEntryAsGestures)
{
    R_REQUIRE_TOOL("xdotool");
    delete std::exchange(adapter, nullptr);
    vst2Edits.clear();
    adapter = RVST2CreateInstance("Cadmira", "", 1130447981, &VST2Host, &CreatePluginInstance);
    ASSERT_NE(adapter, nullptr);
    RAudioPlugin& plugin = *adapter->GetPlugin();
    plugin.editorWidth = 600;
    plugin.editorHeight = 624;
    MakeHostWindow(600, 624);
    ASSERT_EQ(Dispatch(RVST2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(hostWindow))), 1);
    ASSERT_TRUE(IdleUntilPainted());
    // VST 2 has no bypass parameter: the switch stays the plug-in's own.
    ClickTheEditsAndExpectGestures(plugin, [&] { Dispatch(RVST2::effEditIdle); }, vst2Edits, "");
    DragTheOrderAndPressRandomAndExpectGestures(plugin, [&] { Dispatch(RVST2::effEditIdle); }, vst2Log,
                                                [&](int32_t index) { return double(adapter->getParameter(index)); });
    DragAKnobHeldStillAndExpectOneGesture(plugin, [&] { Dispatch(RVST2::effEditIdle); }, vst2Log,
                                          [&] { Dispatch(RVST2::effEditClose); });
}

TEST_F(VST3EditorX11, TheEditorsEditsReachTheHostThroughTheFactoryAsGestures)
{
    R_REQUIRE_TOOL("xdotool");
    adapter->setComponentHandler(nullptr);
    adapter->terminate();
    std::exchange(adapter, nullptr)->release();
    FUnknown* made = CreateInstance("Cadmira", "");
    ASSERT_NE(made, nullptr);
    adapter = static_cast<RAudioPluginVST3Adapter*>(static_cast<IAudioProcessor*>(made));
    ASSERT_EQ(adapter->initialize(nullptr), kResultOk);
    adapter->setComponentHandler(&handler);
    adapter->GetPlugin()->editorWidth = 600;
    adapter->GetPlugin()->editorHeight = 624;
    MakeHostWindow(600, 624);
    Attach();
    handler.edits.clear();
    ClickTheEditsAndExpectGestures(*adapter->GetPlugin(), [&] { frame.Run(); }, handler.edits,
                                   std::to_string(RAudioPluginVST3Adapter::kBypassId));
    DragTheOrderAndPressRandomAndExpectGestures(*adapter->GetPlugin(), [&] { frame.Run(); }, handler.log,
                                                [&](int32_t index) { return adapter->getParamNormalized(ParamID(index)); });
    DragAKnobHeldStillAndExpectOneGesture(*adapter->GetPlugin(), [&] { frame.Run(); }, handler.log,
                                          [&] { view->removed(); });
}

namespace {

// The AAX host's controller, recording the plug-in's gestures as "begin", "perform" and "end"
// with the parameter's identifier; a set request is answered as hosts do.
class RRecordingController : public AAX_IController, public AAX_IAutomationDelegate {
public:
    AAX_Result GetSampleRate(float* rate) const override
    {
        *rate = 48000.0f;
        return AAX_SUCCESS;
    }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const override
    {
        *format = 0x10002;
        return AAX_SUCCESS;
    }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const override
    {
        *format = 0x10002;
        return AAX_SUCCESS;
    }
    AAX_Result SetSignalLatency(int32_t) override { return AAX_SUCCESS; }
    AAX_ITransport* GetTransport() override { return nullptr; }
    AAX_IAutomationDelegate* GetAutomationDelegate() override { return this; }
    AAX_Result PostTouchRequest(AAX_CParamID identifier) override
    {
        edits.push_back(std::string("begin ") + identifier);
        LogEdit(log, "begin", identifier);
        return AAX_SUCCESS;
    }
    AAX_Result PostReleaseRequest(AAX_CParamID identifier) override
    {
        edits.push_back(std::string("end ") + identifier);
        LogEdit(log, "end", identifier);
        return AAX_SUCCESS;
    }
    AAX_Result PostSetValueRequest(AAX_CParamID identifier, double normalized) override
    {
        edits.push_back(std::string("perform ") + identifier);
        LogEdit(log, "perform", identifier, normalized);
        return instance ? instance->UpdateParameterNormalizedValue(identifier, normalized, 0) : AAX_SUCCESS;
    }
    AAX_CEffectParameters* instance = nullptr;
    std::vector<std::string> edits;
    std::vector<RLoggedEdit> log;
};

}  // namespace

TEST_F(AAXEditorX11, TheEditorsEditsReachTheHostThroughTheEntryAsGestures)
{
    R_REQUIRE_TOOL("xdotool");
    delete std::exchange(adapter, nullptr);
    adapter = AAXPluginMain("Cadmira", "", &CreatePluginInstance);
    ASSERT_NE(adapter, nullptr);
    RRecordingController controller;
    controller.instance = adapter;
    ASSERT_EQ(adapter->Initialize(&controller), AAX_SUCCESS);
    RAudioPlugin& plugin = *adapter->GetPlugin();
    plugin.editorWidth = 600;
    plugin.editorHeight = 624;
    gui = RAAXCreateGUI("Cadmira");
    ASSERT_NE(gui, nullptr);
    ASSERT_EQ(gui->Initialize(adapter), AAX_SUCCESS);
    MakeHostWindow(600, 624);
    RHostContainer native(AAX_eViewContainer_Type_HWND, reinterpret_cast<void*>(uintptr_t(hostWindow)));
    gui->SetViewContainer(&native);
    ASSERT_TRUE(DriveUntil([] { PumpPluginEditors(); }, [&] { return Painted(NativeOf(plugin)); }));
    controller.edits.clear();
    ClickTheEditsAndExpectGestures(plugin, [] { PumpPluginEditors(); }, controller.edits,
                                   RAudioPluginAAXAdapter::kMasterBypassID);
    DragTheOrderAndPressRandomAndExpectGestures(plugin, [] { PumpPluginEditors(); }, controller.log,
                                                [&](int32_t index) {
                                                    double value = -1.0;
                                                    adapter->GetParameterNormalizedValue(std::to_string(index).c_str(), &value);
                                                    return value;
                                                });
    DragAKnobHeldStillAndExpectOneGesture(plugin, [] { PumpPluginEditors(); }, controller.log,
                                          [&] { gui->SetViewContainer(nullptr); });
    delete std::exchange(gui, nullptr);
}

// ---- The value dialog

namespace {

// The pixels of a control inside its window's picture whose brightest channel is above 200
// (the style's white text on its dark buttons), with their bounding box.
struct RInk {
    int32_t pixels = 0;
    RRect box{0, 0, -1, -1};
};

RInk InkOf(const std::vector<uint32_t>& picture, int32_t width, const RControl& control)
{
    RInk ink;
    ink.box = {control.Size.x, control.Size.y, -1, -1};
    for (int32_t y = 2; y < control.Size.y - 2; ++y)
        for (int32_t x = 2; x < control.Size.x - 2; ++x) {
            const uint32_t p = picture[size_t(control.WindowPosition.y + y) * size_t(width) +
                                       size_t(control.WindowPosition.x + x)];
            if (std::max({p >> 16 & 255, p >> 8 & 255, p & 255}) <= 200)
                continue;
            ++ink.pixels;
            ink.box = {std::min(ink.box.left, x), std::min(ink.box.top, y), std::max(ink.box.right, x),
                       std::max(ink.box.bottom, y)};
        }
    return ink;
}

}  // namespace

// The value dialog of DOVI's Mix knob as a user meets it (double-click, software drawer): its
// "Ok" shows its caption in the middle of the button, the field opens with its whole text
// selected so that typed digits replace it, and Enter and a click on Ok both apply the typed
// value, each an edit the host hears as a gesture. Typing used to add to the old text ("2550.0%"),
// and the box beside the field had no caption and did nothing.
TEST_F(VST3EditorX11, TheValueDialogReplacesItsSelectedTextAndAppliesItWithEnterOrOk)
{
    R_REQUIRE_TOOL("xdotool");
    RGlobalGUISettings::enable = 0;
    RAudioPlugin& plugin = *adapter->GetPlugin();
    MakeHostWindow(600, 624);
    Attach();
    auto* knob = PlacedControl<RValueControl>(plugin, "4");
    ASSERT_NE(knob, nullptr);
    RParameter& mix = AsMultiParameter(plugin.multiParameters[3])->valueParameter;
    const std::string mixId = std::to_string(plugin.FindHostParameterIndex(&mix));
    const auto step = [&] { frame.Run(); };

    struct Case {
        const char* typed;
        bool withOk;
        double expected;
    };
    for (const Case c : {Case{"25", false, 0.25}, Case{"30", true, 0.30}}) {
        SCOPED_TRACE(c.withOk ? "Ok" : "Enter");
        DriveUntil(step, [] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
        int32_t x = 0, y = 0;
        ASSERT_TRUE(GetNativeWindowOrigin(NativeOf(plugin), x, y));
        x += knob->WindowPosition.x + knob->Size.x / 2;
        y += knob->WindowPosition.y + knob->Size.y / 2;
        ASSERT_EQ(RTest::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
                                  "2", "--delay", "60", "1"})
                      .exitCode,
                  0);
        ASSERT_TRUE(DriveUntil(step, [&] { return knob->entryDialog && knob->entryDialog->IsWindowShown(); }));
        RValueEntryDialog& dialog = *knob->entryDialog;
        RButton* ok = dialog.GetOkButton();
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->GetContent(nullptr, {})->GetText().ToUTF8String(), "Ok");
        RWin32WindowData* data = RWin32WindowSystemX11::FindData(&dialog);
        ASSERT_NE(data, nullptr);
        const RNativeWindow window = data->window;

        // The caption: white ink well inside the button, centred within 3 pixels both ways.
        RInk ink;
        const bool inked = DriveUntil(step, [&] {
            const std::vector<uint32_t> picture = GrabWindow(window, dialog.Size.x, dialog.Size.y);
            if (picture.empty() || !Painted(window))
                return false;
            ink = InkOf(picture, dialog.Size.x, *ok);
            return ink.pixels > 20;
        });
        ASSERT_TRUE(inked) << ink.pixels;
        EXPECT_LT(ink.box.right - ink.box.left, ok->Size.x / 2);
        EXPECT_NEAR((ink.box.left + ink.box.right) / 2.0, (ok->Size.x - 1) / 2.0, 3.0);
        EXPECT_NEAR((ink.box.top + ink.box.bottom) / 2.0, (ok->Size.y - 1) / 2.0, 3.0);

        const std::string id = std::to_string(window);
        ASSERT_EQ(RTest::RunTool({"xdotool", "type", "--window", id, c.typed}).exitCode, 0);
        ASSERT_TRUE(DriveUntil(step, [&] { return dialog.GetField()->GetText() == RString(c.typed); }))
            << dialog.GetField()->GetText().ToUTF8String();
        const size_t from = handler.edits.size();
        if (c.withOk) {
            int32_t dx = 0, dy = 0;
            ASSERT_TRUE(GetNativeWindowOrigin(window, dx, dy));
            ASSERT_EQ(RTest::RunTool({"xdotool", "mousemove", std::to_string(dx + ok->WindowPosition.x + ok->Size.x / 2),
                                      std::to_string(dy + ok->WindowPosition.y + ok->Size.y / 2), "click", "1"})
                          .exitCode,
                      0);
        } else {
            ASSERT_EQ(RTest::RunTool({"xdotool", "key", "--window", id, "Return"}).exitCode, 0);
        }
        EXPECT_TRUE(DriveUntil(step, [&] { return std::fabs(mix.GetNormalizedValue() - c.expected) < 1e-9; }))
            << mix.GetNormalizedValue();
        EXPECT_TRUE(DriveUntil(step, [&] { return !dialog.IsWindowShown(); }));
        EXPECT_TRUE(DriveUntil(step, [&] { return HasGesture(handler.edits, from, mixId); }))
            << testing::PrintToString(handler.edits);
        EXPECT_NEAR(adapter->getParamNormalized(ParamID(std::stoi(mixId))), c.expected, 1e-9);
    }
}

// ---- Drags while the window manager or the host moves the focus

namespace {

// A host with an X connection of its own, as GTK hosts (Ardour) are: its top-level window takes
// part in the WM_TAKE_FOCUS protocol and answers it by giving the keyboard focus to a window of
// its own (GTK's focus window), not to the window the pointer is in. The editor is embedded in the
// top-level window.
class RFocusTakingHost {
public:
    RFocusTakingHost(int32_t width, int32_t height) : display(XOpenDisplay(nullptr))
    {
        if (!display)
            return;
        const Window root = DefaultRootWindow(display);
        window = XCreateSimpleWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, 0, 0x303030);
        focusWindow = XCreateWindow(display, window, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0,
                                    nullptr);
        protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
        Atom list[] = {takeFocus, XInternAtom(display, "WM_DELETE_WINDOW", False)};
        XSetWMProtocols(display, window, list, 2);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(display, window, &hints);
        XStoreName(display, window, "Focus-taking host");
        XMapWindow(display, focusWindow);
        XMapWindow(display, window);
        XSync(display, False);
        const int64_t end = GetMillisecondClock() + int64_t(RTest::kGuiWaitSeconds * 1000);
        XWindowAttributes attributes{};
        while (GetMillisecondClock() < end && XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state != IsViewable)
            SleepMilliseconds(5);
        Pump();
    }
    ~RFocusTakingHost()
    {
        if (!display)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    RFocusTakingHost(const RFocusTakingHost&) = delete;
    RFocusTakingHost& operator=(const RFocusTakingHost&) = delete;

    // Serves the host's own events: a WM_TAKE_FOCUS moves the focus to the host's focus window.
    void Pump()
    {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                Atom(event.xclient.data.l[0]) == takeFocus) {
                ++focusTakes;
                TakeFocus(Time(event.xclient.data.l[1]));
            }
        }
    }
    // What the host does on a click without a window manager to ask it: its own window takes the
    // keyboard.
    void TakeFocus(Time time = CurrentTime)
    {
        XSetInputFocus(display, focusWindow, RevertToParent, time);
        XSync(display, False);
    }

    Display* display = nullptr;
    Window window = 0, focusWindow = 0;
    Atom protocols = 0, takeFocus = 0;
    int32_t focusTakes = 0;
};

// Under openbox or without a manager; a host that moves its focus as GTK hosts do or one that
// does not; the editor taking the keyboard on a click or leaving it with the host.
struct RFocusCase {
    bool openbox;
    bool hostTakesFocus;
    bool keyboardInput;
};

std::string FocusCaseName(const testing::TestParamInfo<RFocusCase>& info)
{
    return std::string(info.param.openbox ? "Openbox" : "NoManager") +
           (info.param.hostTakesFocus ? "FocusTakingHost" : "PlainHost") +
           (info.param.keyboardInput ? "EditorKeyboard" : "HostKeyboard");
}

auto EveryFocusCase()
{
    return testing::Values(RFocusCase{false, false, false}, RFocusCase{true, false, false},
                           RFocusCase{false, true, false}, RFocusCase{true, true, false},
                           RFocusCase{false, true, true}, RFocusCase{true, true, true});
}

// The case's window manager, host window and keyboard setting for the time of one test.
class RFocusScene {
public:
    RFocusScene(const RFocusCase& scene, std::function<RNativeWindow()> plainHost)
        : savedKeyboard(RGlobalGUISettings::enablePluginKeyboardInput)
    {
        RGlobalGUISettings::enablePluginKeyboardInput = scene.keyboardInput;
        if (scene.openbox) {
            manager = std::make_unique<RTest::ROpenbox>();
            usable = manager->Running();
        }
        if (scene.hostTakesFocus) {
            host = std::make_unique<RFocusTakingHost>(600, 624);
            usable = usable && host->display;
            window = host ? RNativeWindow(host->window) : 0;
        } else {
            window = plainHost();
        }
    }
    ~RFocusScene() { RGlobalGUISettings::enablePluginKeyboardInput = savedKeyboard; }
    bool Usable() const { return usable && window; }
    void Pump()
    {
        if (host)
            host->Pump();
    }

    std::unique_ptr<RTest::ROpenbox> manager;
    std::unique_ptr<RFocusTakingHost> host;
    RNativeWindow window = 0;
    bool usable = true;
    bool savedKeyboard;
};

// A press on DOVI's Mix knob, a drag up inside the editor and then down past its lower edge
// (outside the editor and the host's window), and the release out there, with the host (or, on
// a press, the window manager) moving the focus after the press: the host sees one gesture,
// begun by the press, changes that follow the pointer also outside the window, and its end at
// the release. A focus change used to drop the pointer grab or stop the drag, and the release
// outside never came.
template <typename Step>
void DragAKnobPastTheEdgeAndExpectOneGesture(RAudioPlugin& plugin, RFocusScene& scene, Step pump,
                                             const std::vector<RLoggedEdit>& log)
{
    const auto step = [&] {
        scene.Pump();
        pump();
    };
    RValueControl* knob = PlacedControl<RValueControl>(plugin, "4");
    ASSERT_NE(knob, nullptr);
    const std::string id =
        std::to_string(plugin.FindHostParameterIndex(&AsMultiParameter(plugin.multiParameters[3])->valueParameter));
    DriveUntil(step, [] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
    RWin32WindowData* data = RWin32WindowSystemX11::FindData(&plugin.editorWindow->GetWindowControl());
    int32_t x = 0, y = 0;
    ASSERT_TRUE(data && GetNativeWindowOrigin(data->window, x, y));
    const int32_t bottom = y + plugin.editorWindow->GetWindowControl().Size.y;
    x += knob->WindowPosition.x + knob->Size.x / 2;
    y += knob->WindowPosition.y + knob->Size.y / 2;
    const auto xdotool = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(RTest::RunTool(argv).exitCode, 0);
        PumpFor(step, 80);
    };
    const size_t from = log.size();
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
    if (scene.host && !scene.manager)
        scene.host->TakeFocus();  // as the manager's WM_TAKE_FOCUS would have it
    PumpFor(step, 150);
    for (int32_t k = 1; k <= 2; ++k)
        xdotool({"mousemove", std::to_string(x), std::to_string(y - 20 * k)});
    int64_t outside = 0;
    for (const int32_t below : {10, 40, 70}) {
        outside = outside ? outside : RPlatform::GetMillisecondClock();
        xdotool({"mousemove", std::to_string(x), std::to_string(bottom + below)});
    }
    const int64_t released = RPlatform::GetMillisecondClock();
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(DriveUntil(step, [&] { return CountEdits(log, from, id).ends > 0; })) << Printed(log, from);
    PumpFor(step, 200);
    const RGestureCount edits = CountEdits(log, from, id);
    EXPECT_EQ(edits.begins, 1) << Printed(log, from);
    EXPECT_EQ(edits.ends, 1) << Printed(log, from);
    EXPECT_TRUE(edits.beganFirst && edits.endedLast) << Printed(log, from);
    EXPECT_GE(edits.performs, 3) << Printed(log, from);
    EXPECT_GE(edits.lastPerform, outside) << "the motion outside the window reaches the host";
    EXPECT_GE(edits.lastEnd, released);
    // Motion outside lowered the value below where the drag up inside had taken it.
    double highest = -1.0, last = -1.0;
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].id == id && log[i].kind == "perform") {
            highest = std::max(highest, log[i].value);
            last = log[i].value;
        }
    EXPECT_LT(last, highest) << Printed(log, from);
    EXPECT_FALSE(static_cast<RDragValueControl*>(knob)->IsDragging());
    if (scene.host && scene.manager) {
        EXPECT_GT(scene.host->focusTakes, 0) << "the manager asked the host to take the focus";
    }
}

class VST2EditorFocusX11 : public VST2EditorX11, public testing::WithParamInterface<RFocusCase> {};
class VST3EditorFocusX11 : public VST3EditorX11, public testing::WithParamInterface<RFocusCase> {};
class AAXEditorFocusX11 : public AAXEditorX11, public testing::WithParamInterface<RFocusCase> {};

}  // namespace

TEST_P(VST2EditorFocusX11, AKnobDragHoldsThroughFocusMovesAndEndsAtTheReleaseOutside)
{
    R_REQUIRE_TOOL("xdotool");
    RFocusScene scene(GetParam(), [&] { return MakeHostWindow(600, 624); });
    if (!scene.Usable())
        GTEST_SKIP() << "openbox or a second X connection is missing";
    delete std::exchange(adapter, nullptr);
    vst2Log.clear();
    adapter = RVST2CreateInstance("Cadmira", "", 1130447981, &VST2Host, &CreatePluginInstance);
    ASSERT_NE(adapter, nullptr);
    adapter->GetPlugin()->editorWidth = 600;
    adapter->GetPlugin()->editorHeight = 624;
    ASSERT_EQ(Dispatch(RVST2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(scene.window))), 1);
    ASSERT_TRUE(DriveUntil([&] { scene.Pump(), Dispatch(RVST2::effEditIdle); },
                           [&] { return Painted(NativeOf(*adapter->GetPlugin())); }));
    DragAKnobPastTheEdgeAndExpectOneGesture(*adapter->GetPlugin(), scene, [&] { Dispatch(RVST2::effEditIdle); },
                                            vst2Log);
    Dispatch(RVST2::effEditClose);
}

TEST_P(VST3EditorFocusX11, AKnobDragHoldsThroughFocusMovesAndEndsAtTheReleaseOutside)
{
    R_REQUIRE_TOOL("xdotool");
    RFocusScene scene(GetParam(), [&] { return MakeHostWindow(600, 624); });
    if (!scene.Usable())
        GTEST_SKIP() << "openbox or a second X connection is missing";
    adapter->setComponentHandler(nullptr);
    adapter->terminate();
    std::exchange(adapter, nullptr)->release();
    FUnknown* made = CreateInstance("Cadmira", "");
    ASSERT_NE(made, nullptr);
    adapter = static_cast<RAudioPluginVST3Adapter*>(static_cast<IAudioProcessor*>(made));
    ASSERT_EQ(adapter->initialize(nullptr), kResultOk);
    adapter->setComponentHandler(&handler);
    adapter->GetPlugin()->editorWidth = 600;
    adapter->GetPlugin()->editorHeight = 624;
    view = adapter->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(scene.window)), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    ASSERT_TRUE(DriveUntil([&] { scene.Pump(), frame.Run(); },
                           [&] { return Painted(NativeOf(*adapter->GetPlugin())); }));
    DragAKnobPastTheEdgeAndExpectOneGesture(*adapter->GetPlugin(), scene, [&] { frame.Run(); }, handler.log);
    view->removed();
}

TEST_P(AAXEditorFocusX11, AKnobDragHoldsThroughFocusMovesAndEndsAtTheReleaseOutside)
{
    R_REQUIRE_TOOL("xdotool");
    RFocusScene scene(GetParam(), [&] { return MakeHostWindow(600, 624); });
    if (!scene.Usable())
        GTEST_SKIP() << "openbox or a second X connection is missing";
    delete std::exchange(adapter, nullptr);
    adapter = AAXPluginMain("Cadmira", "", &CreatePluginInstance);
    ASSERT_NE(adapter, nullptr);
    RRecordingController controller;
    controller.instance = adapter;
    ASSERT_EQ(adapter->Initialize(&controller), AAX_SUCCESS);
    RAudioPlugin& plugin = *adapter->GetPlugin();
    plugin.editorWidth = 600;
    plugin.editorHeight = 624;
    gui = RAAXCreateGUI("Cadmira");
    ASSERT_NE(gui, nullptr);
    ASSERT_EQ(gui->Initialize(adapter), AAX_SUCCESS);
    RHostContainer native(AAX_eViewContainer_Type_HWND, reinterpret_cast<void*>(uintptr_t(scene.window)));
    gui->SetViewContainer(&native);
    ASSERT_TRUE(DriveUntil([&] { scene.Pump(), PumpPluginEditors(); }, [&] { return Painted(NativeOf(plugin)); }));
    DragAKnobPastTheEdgeAndExpectOneGesture(plugin, scene, [] { PumpPluginEditors(); }, controller.log);
    gui->SetViewContainer(nullptr);
    delete std::exchange(gui, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Focus, VST2EditorFocusX11, EveryFocusCase(), FocusCaseName);
INSTANTIATE_TEST_SUITE_P(Focus, VST3EditorFocusX11, EveryFocusCase(), FocusCaseName);
INSTANTIATE_TEST_SUITE_P(Focus, AAXEditorFocusX11, EveryFocusCase(), FocusCaseName);

// ---- The value dialog's caret

namespace {

int64_t frozenClock = 0;
int64_t FrozenClock()
{
    return frozenClock;
}

}  // namespace

// "142." and "7." typed into the value dialog of DOVI's Mix knob at 100 % and 200 % (the style's
// font and its shadow, software drawer): the caret's column stands right of every pixel the text
// paints with the caret off.
TEST_F(VST3EditorX11, TheValueDialogsCaretStandsBesideTheLastGlyph)
{
    R_REQUIRE_TOOL("xdotool");
    RGlobalGUISettings::enable = 0;
    RAudioPlugin& plugin = *adapter->GetPlugin();
    MakeHostWindow(1200, 1248);
    Attach();
    auto* knob = PlacedControl<RValueControl>(plugin, "4");
    ASSERT_NE(knob, nullptr);
    const auto step = [&] { frame.Run(); };
    for (const int32_t width : {600, 1200})
    for (const char* typed : {"142.", "7."}) {
        SCOPED_TRACE(typed);
        SCOPED_TRACE(width);
        ViewRect rect{0, 0, width, width * 1248 / 1200};
        view->onSize(&rect);
        DriveUntil(step, [&] { return Painted(NativeOf(plugin)); });
        DriveUntil(step, [] { return RPlatform::GetMillisecondClock() >= RWindows::Get().suppressionDeadline; });
        int32_t x = 0, y = 0;
        ASSERT_TRUE(GetNativeWindowOrigin(NativeOf(plugin), x, y));
        x += knob->WindowPosition.x + knob->Size.x / 2;
        y += knob->WindowPosition.y + knob->Size.y / 2;
        ASSERT_EQ(RTest::RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "--repeat",
                                  "2", "--delay", "60", "1"})
                      .exitCode,
                  0);
        ASSERT_TRUE(DriveUntil(step, [&] { return knob->entryDialog && knob->entryDialog->IsWindowShown(); }));
        RValueEntryDialog& dialog = *knob->entryDialog;
        REdit& field = *dialog.GetField();
        const RNativeWindow window = RWin32WindowSystemX11::FindData(&dialog)->window;
        ASSERT_TRUE(DriveUntil(step, [&] { return Painted(window); }));
        ASSERT_EQ(RTest::RunTool({"xdotool", "type", "--window", std::to_string(window), typed}).exitCode, 0);
        ASSERT_TRUE(DriveUntil(step, [&] { return field.GetText() == RString(typed); }));
        // The blink stands still while both pictures are taken.
        frozenClock = RPlatform::GetMillisecondClock();
        const RPlatform::RMillisecondClock saved = RPlatform::SetMillisecondClock(&FrozenClock);
        const auto picture = [&](int32_t caret) {
            field.caretOn = caret;
            field.Invalidate();
            field.UpdateNow();
            std::vector<uint32_t> shown;
            DriveUntil(step, [&] {
                shown = GrabWindow(window, dialog.Size.x, dialog.Size.y);
                return !shown.empty() && Painted(window);
            });
            return shown;
        };
        const std::vector<uint32_t> plain = picture(0), caret = picture(1);
        RPlatform::SetMillisecondClock(saved);
        ASSERT_EQ(plain.size(), caret.size());
        const RPoint at = field.WindowPosition;
        const int32_t w = dialog.Size.x;
        const uint32_t background = plain[size_t(at.y + field.Size.y / 2) * size_t(w) + size_t(at.x + field.Size.x - 6)];
        int32_t lastInk = -1, caretLeft = INT32_MAX;
        for (int32_t fy = 2; fy < field.Size.y - 2; ++fy)
            for (int32_t fx = 2; fx < field.Size.x - 2; ++fx) {
                const size_t i = size_t(at.y + fy) * size_t(w) + size_t(at.x + fx);
                if (plain[i] != background)
                    lastInk = std::max(lastInk, fx);
                if (plain[i] != caret[i])
                    caretLeft = std::min(caretLeft, fx);
            }
        ASSERT_GE(lastInk, 0);
        ASSERT_NE(caretLeft, INT32_MAX) << "no caret painted";
        EXPECT_GT(caretLeft, lastInk) << "the caret stands on the text's pixels";
        ASSERT_EQ(RTest::RunTool({"xdotool", "key", "--window", std::to_string(window), "Escape"}).exitCode, 0);
        EXPECT_TRUE(DriveUntil(step, [&] { return !dialog.IsWindowShown(); }));
    }
}
