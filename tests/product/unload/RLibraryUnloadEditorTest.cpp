// Cadmira.so loaded, its editor opened and closed, and unloaded again, round after round, as a
// host does that unloads the plug-ins it no longer uses: the library must close everything it
// opened on the X server when it goes. Each round loads the library, opens the editor through
// the VST 3 view in a window of the host's (with the software drawer, then with OpenGL), closes
// it, releases the instance and unloads the library, every other round after the module exit
// (a VST 2 host never calls one). After the module exit and after every unload the process's
// descriptors, its threads and the server's clients are what they were before the first round:
// a connection the library kept open would cost a descriptor and a client a round, and Mesa's
// driver threads with it, until the server refuses new clients. A process that ends with what a
// host left (an open editor, an instance, a library it never unloaded) must end cleanly.
//
// Like the plain unload test, this program links nothing of the framework: what Cadmira.so
// needs loads and unloads with it. It links Xlib and the X-Resource extension's client library,
// as a host links Xlib for its own windows.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RProcessCounts.h"
#include "support/RGuiWait.h"
#include "support/RMesaLibraries.h"
#include "support/RXvfb.h"
#include "vst3/RVST3Interfaces.h"

// Xlib last: its macros (None, Bool, Status) would rewrite the declarations above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
// Under the sanitizers Mesa stays loaded (RMesaLibraries.h): LeakSanitizer then names what it
// finds, and the thread checker, whose suppressions name the driver, never sees the driver go.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kKeepMesaLoaded = true;
#else
constexpr bool kKeepMesaLoaded = false;
#endif
#if defined(__SANITIZE_THREAD__)
// Under the thread checker Mesa starts no threads of its own: llvmpipe rasterises on the calling
// thread and the shader cache, with its disk threads, is off. In this process, which makes and
// tears down the driver's screen again and again, races between the driver's own threads were
// reported that the driver's suppressions did not catch.
void UseMesaWithoutThreads()
{
    ::setenv("LP_NUM_THREADS", "0", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}
#else
void UseMesaWithoutThreads() {}
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerMayStartAThread = true;
#else
constexpr bool kSanitizerMayStartAThread = false;
#endif

namespace {

using namespace RUnloadTest;

using namespace RVST3;

constexpr int32_t kRounds = 8;
constexpr unsigned long kHostBackground = 0x000000;

// The clients the server has now (the host's own connection among them), through X-Resource.
int32_t CountClients(Display* display)
{
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(display, &count, &clients))
        return -1;
    XFree(clients);
    return count;
}

// Whether an OpenGL driver is mapped into the process (Mesa's are in its "dri" folder).
bool OpenGLDriverMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/dri/") != std::string::npos)
            return true;
    return false;
}

// The frame of the view and the host's run loop, as a Linux VST 3 host offers them: descriptor
// handlers are called when their descriptor is readable, timers when due.
class RHostFrame : public IPlugFrame, public IRunLoop {
public:
    tresult queryInterface(const TUID iid, void** object) override
    {
        *object = nullptr;
        if (IRunLoop::iid.Matches(iid))
            *object = static_cast<IRunLoop*>(this);
        else if (IPlugFrame::iid.Matches(iid) || FUnknown::iid.Matches(iid))
            *object = static_cast<IPlugFrame*>(this);
        return *object ? kResultOk : kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* rect) override { return view->onSize(rect); }
    tresult registerEventHandler(IEventHandler* handler, int fd) override
    {
        handlers.push_back({handler, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override
    {
        std::erase_if(handlers, [&](const RHandler& h) { return h.handler == handler; });
        return kResultOk;
    }
    tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) override
    {
        timers.push_back({handler, std::max<uint64_t>(milliseconds, 1), std::chrono::steady_clock::now()});
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        std::erase_if(timers, [&](const RTimer& t) { return t.handler == handler; });
        return kResultOk;
    }
    void Run(int32_t milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            for (RTimer& timer : timers)
                if (timer.due <= now) {
                    timer.due = now + std::chrono::milliseconds(timer.period);
                    timer.handler->onTimer();
                }
            std::vector<pollfd> fds;
            for (const RHandler& h : handlers)
                fds.push_back({h.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 2) > 0) {
                const std::vector<RHandler> ready = handlers;
                for (size_t i = 0; i < fds.size() && i < ready.size(); ++i)
                    if (fds[i].revents & POLLIN)
                        ready[i].handler->onFDIsSet(ready[i].fd);
            }
        }
    }
    bool Empty() const { return handlers.empty() && timers.empty(); }

private:
    struct RHandler {
        IEventHandler* handler;
        int fd;
    };
    struct RTimer {
        ITimerHandler* handler;
        uint64_t period;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<RHandler> handlers;
    std::vector<RTimer> timers;
};

// The host: its own connection to the server and the window it gives the editor.
class RHost {
public:
    bool Open()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, kHostBackground);
        XMapWindow(display, window);
        XSync(display, False);
        return true;
    }
    void Close()
    {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
        display = nullptr;
    }
    void Resize(int32_t width, int32_t height)
    {
        XResizeWindow(display, window, unsigned(width), unsigned(height));
        XSync(display, False);
    }
    // How many pixels of the window's top-left area differ from its background: the editor
    // painted when most do.
    int32_t PaintedPixels(int32_t width, int32_t height)
    {
        XSync(display, False);
        XImage* image =
            XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int32_t painted = 0;
        for (int32_t y = 0; y < height; y += 4)
            for (int32_t x = 0; x < width; x += 4)
                painted += (XGetPixel(image, x, y) & 0xFFFFFF) != kHostBackground;
        XDestroyImage(image);
        return painted;
    }

    Display* display = nullptr;
    Window window = 0;
};

// The library's global GUI settings file in the test's system root: the drawer of the next
// module (0 software, 1 OpenGL).
void ChooseDrawer(int32_t drawer)
{
    const std::string folder = std::string(std::getenv("CADMIRA_SYSTEM_ROOT")) + "/home/.local/share/Parvane";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/GPU.xml") << "<GPU Enable=\"" << drawer << "\"/>\n";
}

template <typename Function>
Function Entry(void* library, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(library, name));
}

template <typename Face>
Face* Query(FUnknown* object)
{
    void* face = nullptr;
    return object->queryInterface(Face::iid.Data(), &face) == kResultOk ? static_cast<Face*>(face) : nullptr;
}

struct RProcessCounts {
    int32_t descriptors = 0, threads = 0, clients = 0;
    // ThreadSanitizer's runtime starts a thread of its own with the process's first thread and
    // keeps it: the first count after that may be one higher, once.
    bool sanitizerThreadCounted = !kSanitizerMayStartAThread;
};

RProcessCounts Counts(RHost& host, int32_t expectedThreads)
{
    RProcessCounts counts;
    counts.threads = CountThreadsSettled(expectedThreads);
    counts.descriptors = CountDescriptors();
    counts.clients = CountClients(host.display);
    return counts;
}

// One instance and its editor in the host's window, as a VST 3 host drives them.
class REditorSession {
public:
    REditorSession(IPluginFactory* factory, RHost& host) : host(host)
    {
        PClassInfo info{};
        void* object = nullptr;
        if (factory->getClassInfo(0, &info) != kResultOk ||
            factory->createInstance(info.cid, IComponent::iid.Data(), &object) != kResultOk)
            return;
        component = static_cast<IComponent*>(object);
        if (component->initialize(nullptr) == kResultOk)
            controller = Query<IEditController>(component);
    }
    // Opens the editor and pumps the run loop until it has painted most of its area.
    void Open()
    {
        ASSERT_NE(controller, nullptr) << "no instance";
        view = controller->createView("editor");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        ViewRect size{};
        view->getSize(&size);
        width = size.right - size.left, height = size.bottom - size.top;
        ASSERT_GT(width, 0);
        host.Resize(width, height);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(host.window)),
                                 kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        EXPECT_TRUE(RunUntilPainted(height)) << "the editor painted nothing";
    }
    // Whether the editor still paints: a full repaint after the host shrinks it, however long a
    // loaded machine takes for it.
    void ExpectStillPainting()
    {
        host.Resize(width, height / 2);
        ViewRect smaller{0, 0, width, height / 2};
        EXPECT_EQ(view->onSize(&smaller), kResultOk);
        EXPECT_TRUE(RunUntilPainted(height / 2)) << "the open editor stopped painting";
    }
    void Close()
    {
        if (!view)
            return;
        frame.Run(200);
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        EXPECT_TRUE(frame.Empty()) << "the closed view left handlers in the host's run loop";
    }
    void Release()
    {
        Close();
        if (controller)
            controller->release();
        if (component) {
            component->terminate();
            component->release();
        }
        controller = nullptr;
        component = nullptr;
    }

private:
    // Runs the host's loop until the editor has painted most of the rows shown (the GUI tests'
    // limit at most).
    bool RunUntilPainted(int32_t shownHeight)
    {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(RTest::kGuiWaitSeconds);
        do {
            frame.Run(20);
            if (Painted(shownHeight))
                return true;
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    bool Painted(int32_t shownHeight)
    {
        const int32_t samples = ((width + 3) / 4) * ((shownHeight + 3) / 4);
        return host.PaintedPixels(width, shownHeight) > samples / 2;
    }

    RHost& host;
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IPlugView* view = nullptr;
    RHostFrame frame;
    int32_t width = 0, height = 0;
};

void ExpectCountsAsBefore(RHost& host, RProcessCounts& before, const char* when)
{
    const RProcessCounts now = Counts(host, before.threads);
    if (!before.sanitizerThreadCounted && now.threads == before.threads + 1)
        before.threads = now.threads;
    before.sanitizerThreadCounted = true;
    EXPECT_EQ(now.clients, before.clients) << "X clients outlived " << when;
    EXPECT_EQ(now.descriptors, before.descriptors) << "descriptors outlived " << when;
    EXPECT_EQ(now.threads, before.threads) << "threads outlived " << when;
}

// One round. A host that calls the module exit gets everything back there already; one that
// only unloads the library (as every VST 2 host does) gets it back from the library's last
// static. In round 0 the module exit also comes once while the OpenGL editor is open, which
// must close nothing.
void LoadEditAndUnload(int32_t round, RHost& host, RProcessCounts& before, bool callModuleExit)
{
    SCOPED_TRACE("round " + std::to_string(round) + (callModuleExit ? ", module exit" : ", unload only"));
    void* library = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto moduleEntry = Entry<bool (*)(void*)>(library, "ModuleEntry");
    auto moduleExit = Entry<bool (*)()>(library, "ModuleExit");
    auto getFactory = Entry<IPluginFactory* (*)()>(library, "GetPluginFactory");
    ASSERT_TRUE(moduleEntry && moduleExit && getFactory);
    ASSERT_TRUE(moduleEntry(library));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    // Each drawer with a module of its own: the settings file is read as the first module starts.
    for (const int32_t drawer : {0, 1}) {
        SCOPED_TRACE(drawer == 1 ? "OpenGL" : "software");
        ChooseDrawer(drawer);
        REditorSession session(factory, host);
        session.Open();
        if (testing::Test::HasFatalFailure())
            return;
        // The OpenGL drawer loads Mesa's driver; the software drawer loads none (the previous
        // round's went with its connection).
        if (!kKeepMesaLoaded) {
            EXPECT_EQ(OpenGLDriverMapped(), drawer == 1);
        }
        if (round == 0 && drawer == 1) {
            EXPECT_TRUE(moduleExit());
            EXPECT_EQ(CountClients(host.display), before.clients + 1)
                << "the module exit closed a connection in use";
            session.ExpectStillPainting();
            ASSERT_TRUE(moduleEntry(library));
        }
        session.Release();
    }
    factory->release();
    if (callModuleExit) {
        EXPECT_TRUE(moduleExit());
        ExpectCountsAsBefore(host, before, "the module exit");
        // A host that keeps the library loaded may enter it again: the editor opens on a new
        // connection, and the next exit closes that one too.
        if (round == 2) {
            ASSERT_TRUE(moduleEntry(library));
            factory = getFactory();
            ASSERT_NE(factory, nullptr);
            REditorSession session(factory, host);
            session.Open();
            EXPECT_EQ(CountClients(host.display), before.clients + 1);
            session.Release();
            factory->release();
            EXPECT_TRUE(moduleExit());
            ExpectCountsAsBefore(host, before, "the second module exit");
        }
    }
    ASSERT_EQ(::dlclose(library), 0) << ::dlerror();
    void* still = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (still)
        ::dlclose(still);
    ASSERT_EQ(still, nullptr) << "Cadmira.so stayed loaded after its last dlclose";
    ExpectCountsAsBefore(host, before, "the unload");
}

// What a host leaves behind when its process ends (the child below runs one case each).
enum class REndCase : int32_t {
    EditorOpen,         // an instance whose editor still shows
    InstanceHeld,       // an instance whose editor was opened and closed, never released
    LibraryKeptLoaded,  // everything released, no module exit, the library never unloaded
};
constexpr const char* kEndCaseVariable = "CADMIRA_UNLOAD_EDITOR_END_CASE";

void UseOwnSystemRoot()
{
    // Outside ctest's sandbox the test makes a system root of its own.
    if (!std::getenv("CADMIRA_SYSTEM_ROOT") || !*std::getenv("CADMIRA_SYSTEM_ROOT")) {
        char root[] = "/tmp/cadmira-unload-editor-XXXXXX";
        if (::mkdtemp(root))
            ::setenv("CADMIRA_SYSTEM_ROOT", root, 1);
    }
}

}  // namespace

// The process of a host that ends as the case says, on the parent's server (DISPLAY): it returns
// with what the case keeps, and the process's end must run every static and atexit handler of
// the library and of Mesa without a crash or a hang.
TEST(LibraryUnloadEditor, EndOfProcess)
{
    const char* which = std::getenv(kEndCaseVariable);
    if (!which)
        GTEST_SKIP() << "the child of AProcessThatEndsWithWhatAHostLeftEndsCleanly";
    const auto endCase = static_cast<REndCase>(std::atoi(which));
    XInitThreads();
    UseMesaWithoutThreads();
    if (kKeepMesaLoaded)
        RTest::KeepMesaLoaded();
    static RHost host;
    ASSERT_TRUE(host.Open());
    void* library = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto moduleEntry = Entry<bool (*)(void*)>(library, "ModuleEntry");
    auto getFactory = Entry<IPluginFactory* (*)()>(library, "GetPluginFactory");
    ASSERT_TRUE(moduleEntry && getFactory);
    ASSERT_TRUE(moduleEntry(library));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    ChooseDrawer(1);
    static REditorSession* kept = new REditorSession(factory, host);
    kept->Open();
    if (endCase == REndCase::InstanceHeld)
        kept->Close();
    if (endCase == REndCase::LibraryKeptLoaded) {
        kept->Release();
        factory->release();
    }
}

TEST(LibraryUnloadEditor, AProcessThatEndsWithWhatAHostLeftEndsCleanly)
{
    R_REQUIRE_XVFB();
    UseOwnSystemRoot();
    const struct {
        REndCase endCase;
        const char* name;
    } cases[] = {{REndCase::EditorOpen, "the editor open"},
                 {REndCase::InstanceHeld, "an instance held"},
                 {REndCase::LibraryKeptLoaded, "the library kept loaded"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv(kEndCaseVariable, std::to_string(int32_t(c.endCase)).c_str(), 1);
            // What a host never released is not a leak of the library's.
            if (c.endCase != REndCase::LibraryKeptLoaded)
                ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
            char self[] = "/proc/self/exe";
            char filter[] = "--gtest_filter=LibraryUnloadEditor.EndOfProcess";
            char* arguments[] = {self, filter, nullptr};
            ::execv(self, arguments);
            std::_Exit(127);
        }
        int status = 0;
        pid_t ended = 0;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
             (ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the process hung at its end";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status))
            << "the process ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the process failed (its output is above)";
    }
}

TEST(LibraryUnloadEditor, EightUnloadsAfterTheEditorLeaveTheXServerAsTheyFoundIt)
{
    R_REQUIRE_XVFB();
    UseOwnSystemRoot();
    XInitThreads();
    UseMesaWithoutThreads();
    if (kKeepMesaLoaded)
        RTest::KeepMesaLoaded();
    RHost host;
    ASSERT_TRUE(host.Open());
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XResQueryExtension(host.display, &eventBase, &errorBase)) << "the server has no X-Resource";
    RProcessCounts before = Counts(host, CountThreads());
    for (int32_t round = 0; round < kRounds && !HasFatalFailure(); ++round)
        LoadEditAndUnload(round, host, before, round % 2 == 0);
#if defined(__SANITIZE_ADDRESS__)
    if (!HasFatalFailure()) {
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0)
            << "LeakSanitizer found blocks the unloaded library left";
    }
#endif
    host.Close();
}
