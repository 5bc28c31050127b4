/*
 * Checks the window manager, its modules, the settings file and the styles against a fake window
 * service. The manager and the settings belong to the whole process, so the fixture resets the
 * settings around each test and has the manager make TestStyle objects, which record how they were
 * configured. Tests create modules, which hold references to the manager, and call OnTimer or
 * PumpTimer themselves, so queued invalidations and posted events arrive at a known point. Counts
 * that other holders could shift are compared with the value found at the start.
 */
#include "gui/window/RWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/RException.h"
#include "core/RFile.h"
#include "core/RSystemFolders.h"
#include "gui/window/RFakeWindowService.h"
#include "gui/window/RGlobalGUISettings.h"
#include "gui/window/RStyle.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "platform/RPlatformTime.h"
#include "support/RAllocationCounter.h"
#include "support/RMessageCapture.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

// Cuts each unit to one char without converting it, which is exact for ASCII text such as the
// names and messages compared here.
std::string Utf8(const RString& text)
{
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

// Does not call the base, so the count is the only effect and shows how often the tick reached the
// control.
struct CountingControl : RControl {
    using RControl::RControl;
    void Invalidate() override { ++invalidations; }
    int invalidations = 0;
};

// A style kind the tests can clone; it records every zoom and name it was configured with.
struct TestStyle : RStyle {
    // Copies neither the zoom nor the list of loads, so a zoom found in a clone was given to it
    // afterwards.
    RStyle* CloneStyle() const override { return new TestStyle; }
    void LoadStyle(const RXmlElement& configuration) override
    {
        // The base goes first, so GetZoom already answers with the new zoom when the load is
        // recorded.
        RStyle::LoadStyle(configuration);
        const RAttributeNode* name = configuration.FindAttribute("Style");
        // A configuration without a style name is recorded with an empty one, which is how the
        // zoom steps are told from the change to "Neon".
        loads.push_back({GetZoom(), name ? Utf8(name->GetValue().GetString()) : std::string()});
    }
    // Does not call the base, so no description is read; it succeeds or throws as the test asks.
    void LoadDescription(RWindowsModule*) override
    {
        if (failDescription)
            throw RException("Skin file is damaged.");
    }
    struct Load {
        double zoom;
        std::string name;
    };
    std::vector<Load> loads;
    // Static, because the manager creates the style through the factory and a test has no object
    // to set it on beforehand.
    static inline bool failDescription = false;
};

// Writes the zoom into the caller's tree and returns that same tree, so it can stand in the
// InitGUI call; the tree has to outlive its use there.
RXmlElement& Configuration(RXmlElement& tree, double zoom)
{
    RVariant v;
    v.SetDouble(zoom);
    tree.SetAttribute("Resize", v);
    return tree;
}

// Manager state shared by the process: each test starts from a quiet manager with the fake.
class WindowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An earlier test may have left the process-wide settings changed.
        RGlobalGUISettings::ResetToStartupValues();
        windows.styleFactory = [] { return new TestStyle; };
        TestStyle::failDescription = false;
    }
    void TearDown() override
    {
        // The manager outlives the test, so the factory must not stay behind for others.
        windows.styleFactory = nullptr;
        RGlobalGUISettings::ResetToStartupValues();
    }

    RTest::RTestSandbox sandbox;
    RWindows& windows = RWindows::Get();
    RFakeWindowService service;
};

// ---- Module and manager

TEST_F(WindowsTest, ModulesShareOneManagerUntilTheLastGoes)
{
    // Something else in the process may hold the manager, so the counts are taken relative to this
    // one.
    const int32_t before = windows.GetModuleReferenceCount();
    auto first = std::make_unique<RWindowsModule>();
    RXmlElement defaults;
    first->InitGUI(defaults, nullptr, &service);
    auto second = std::make_unique<RWindowsModule>();
    // No service is passed here; the one the first module brought stays in use.
    second->InitGUI(defaults, nullptr, nullptr);
    EXPECT_EQ(first->GetWindowManager(), second->GetWindowManager());
    EXPECT_EQ(windows.GetModuleReferenceCount(), before + 2);
    // Equal configurations, here both empty, lead to one shared style.
    EXPECT_EQ(first->defaultStyle, second->defaultStyle);

    // The manager keeps its service and timer for the second module; only the first one's
    // reference to the style goes, from 2 to 1.
    first.reset();
    EXPECT_EQ(windows.GetWindowService(), &service);
    EXPECT_TRUE(windows.IsTimerRunning());
    ASSERT_NE(second->defaultStyle, nullptr);
    EXPECT_EQ(second->defaultStyle->referenceCount.load(), 1);

    second.reset();
    // The shutdown can be seen only if these two modules were the sole holders.
    if (before == 0) {
        EXPECT_EQ(windows.GetWindowService(), nullptr);
        EXPECT_FALSE(windows.IsTimerRunning());
    }
    EXPECT_EQ(windows.GetModuleReferenceCount(), before);
}

// The queue holds a control once, however often it is added, and a control's destructor takes it
// out, so the tick never calls into a deleted one.
TEST_F(WindowsTest, QueuedTwiceInvalidatesOnceAndDestroyedNever)
{
    RWindowsModule module;
    CountingControl* kept = new CountingControl();
    CountingControl* doomed = new CountingControl();
    EXPECT_TRUE(windows.QueueInvalidate(kept));
    EXPECT_TRUE(windows.QueueInvalidate(doomed));
    // Being queued already counts as success: the call returns true and the count stays at 2.
    EXPECT_TRUE(windows.QueueInvalidate(kept));
    EXPECT_EQ(windows.GetPendingCount(), 2u);
    delete doomed;  // a destroyed control leaves the queue
    windows.OnTimer();
    EXPECT_EQ(kept->invalidations, 1);
    EXPECT_EQ(windows.GetPendingCount(), 0u);
    // After the tick it can be queued again.
    EXPECT_TRUE(windows.QueueInvalidate(kept));
    windows.OnTimer();
    EXPECT_EQ(kept->invalidations, 2);
    delete kept;
}

TEST_F(WindowsTest, TheTickDeliversEventsPostedFromOtherThreads)
{
    RWindowsModule module;
    struct Receiver : REventReceiver {
        void On(const RControlPayload& payload) { clicked = payload.control; }
        RControl* clicked = nullptr;
    } receiver;
    std::unique_ptr<RControl> button(new RControl());
    button->ClickEvent.Connect(&receiver, &Receiver::On);
    std::thread poster([&] {
        RControlPayload payload;
        payload.control = button.get();
        button->ClickEvent.PostPending(&GetGlobalEventSender(), payload);
    });
    // After the join the event is surely posted, so the null below shows that posting alone does
    // not call the receiver; the tick does, on this thread.
    poster.join();
    EXPECT_EQ(receiver.clicked, nullptr);
    windows.OnTimer();
    EXPECT_EQ(receiver.clicked, button.get());
}

TEST_F(WindowsTest, QueueInvalidateNeitherAllocatesNorWaits)
{
    CountingControl control;
    // A first round outside the counter, so storage made on first use does not count against the
    // calls measured below.
    windows.QueueInvalidate(&control);
    windows.OnTimer();
    {
        // The scope ends before OnTimer, whose allocations are of no interest here.
        RTest::RAllocationCounter counter;
        windows.QueueInvalidate(&control);
        windows.QueueInvalidate(&control);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    windows.OnTimer();
    // One from the first round and one for the two calls just made.
    EXPECT_EQ(control.invalidations, 2);

    // Held by another thread: the call returns at once without queueing, and the next call
    // after the release queues the control.
    std::latch held(1), checked(1);
    // The latches fix the order: held opens once the lock is taken, and checked keeps it taken
    // until the call has been tried. Without them the call could come before or after the lock.
    std::thread holder([&] {
        RLockGuard guard(windows.GetPendingLock());
        held.count_down();
        checked.wait();
    });
    held.wait();
    EXPECT_FALSE(windows.QueueInvalidate(&control));
    checked.count_down();
    holder.join();
    EXPECT_TRUE(windows.QueueInvalidate(&control));
    windows.OnTimer();
    // The refused call left nothing behind: this is one more than before, not two.
    EXPECT_EQ(control.invalidations, 3);
}

// InitGUI reports the failure in one message and still throws, and the module and the manager's
// list of styles are as they were before the call.
TEST_F(WindowsTest, FailingStyleCreationLeavesNothingAndRethrows)
{
    RTest::RMessageCapture capture;
    RWindowsModule module;
    // Makes the new style throw while it loads its description; SetUp clears the flag for the next
    // test.
    TestStyle::failDescription = true;
    RXmlElement defaults;
    const size_t stylesBefore = windows.GetStyles().size();
    EXPECT_THROW(module.InitGUI(defaults, nullptr, &service), RException);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0],
              "Could not initialize the GUI subsystem.\n\nError: No style couldn't be created. Ensure you have any "
              "fonts installed in your operating system. Consider reinstalling the software and/or operating system.");
    EXPECT_EQ(module.GetRootControl(), nullptr);
    EXPECT_EQ(module.defaultStyle, nullptr);
    EXPECT_EQ(windows.GetStyles().size(), stylesBefore);
}

// -1 means no override. The scope's destructor runs while the exception leaves the try block, so
// the override is gone before the handler is entered.
TEST_F(WindowsTest, CursorOverrideEndsWhenTheWorkThrows)
{
    EXPECT_EQ(windows.GetCursorOverride(), -1);
    try {
        RCursorOverrideScope scope(windows);
        EXPECT_EQ(windows.GetCursorOverride(), 1);
        throw RException("Screenshot failed.");
    } catch (const RException&) {
    }
    EXPECT_EQ(windows.GetCursorOverride(), -1);
}

}  // namespace

namespace {

namespace G = RGlobalGUISettings;

std::string SettingsFile()
{
    return Utf8(G::GetSettingsPath());
}

// The temporary stream closes at the end of the statement, so the file is complete before the next
// Load. Binary mode keeps the damaged samples byte for byte.
void WriteSettings(const std::string& bytes)
{
    std::ofstream(SettingsFile(), std::ios::binary) << bytes;
}

// ---- "GPU.xml"

TEST_F(WindowsTest, SettingsWithoutFileKeepStartupValuesAndEmptyRootGivesDefaults)
{
    // There are two sets of values: with no file the start-up ones stay (2, false, 10000), while a
    // file that is read gives each attribute it lacks its default (1, true, 4000).
    G::Load();
    EXPECT_EQ(G::enable, 2);
    EXPECT_FALSE(G::enablePluginKeyboardInput);
    EXPECT_EQ(G::sampleMaxMemory, 10000);

    WriteSettings("<GPU/>");
    G::Load();
    EXPECT_EQ(G::enable, 1);
    EXPECT_TRUE(G::enablePluginKeyboardInput);
    EXPECT_EQ(G::sampleMaxMemory, 4000);
}

TEST_F(WindowsTest, DamagedSettingsFilesLeaveTheValues)
{
    // Nothing at all, a tag cut off, binary bytes, an attribute left open, and text that is not
    // XML.
    const char* files[] = {"", "<GPU", "\x01\x02garbage\xff", "<GPU Enable=\"", "$!!!notbase64"};
    for (const char* bytes : files) {
        SCOPED_TRACE(bytes);
        // Each file starts from the start-up values, so a change made by one is not mistaken for
        // the next one's.
        G::ResetToStartupValues();
        WriteSettings(bytes);
        G::Load();
        EXPECT_EQ(G::enable, 2);
        EXPECT_EQ(G::fps, 40);
    }
}

TEST_F(WindowsTest, SaveKeepsUnknownAttributesWritesOnlyNonDefaultsAndIsXml)
{
    // Enable starts as 2 and is saved as 0, which differs from the default of 1 and so is written.
    // The unknown attribute has to survive the round trip.
    WriteSettings("<GPU Unknown=\"7\" Enable=\"2\"/>");
    G::Load();
    G::enable = 0;
    G::pluginSleepOnSilence = false;
    windows.SaveGlobalSettings();
    R_REQUIRE_PYTHON("xml");
    // Another XML parser reads the file, so the writer is not checked by its own reader. Sorting
    // makes the order of the attributes irrelevant.
    const RTest::RToolResult read = RTest::RunPython(
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, sorted(r.attrib.items()))\n",
        {SettingsFile()});
    ASSERT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(read.output, "GPU [('Enable', '0'), ('PluginSleepOnSilence', '0'), ('Unknown', '7')]\n");

    // XML too while settings trees are otherwise written as binary RBX.
    G::SetDisableRBX(false);
    G::enable = 2;
    windows.SaveGlobalSettings();
    EXPECT_NE(RTest::ReadWholeFile(SettingsFile()).find("<GPU"), std::string::npos);
}

TEST_F(WindowsTest, SampleRootOfAMissingFolderLoadsAsTheDefault)
{
    const std::string existing = sandbox.Path("Library").string();
    std::filesystem::create_directories(existing);
    WriteSettings("<GPU SampleRoot=\"" + existing + "\"/>");
    G::Load();
    EXPECT_EQ(Utf8(G::GetSampleRoot()), existing);
    // This folder is never created, so the value in the file is dropped for the default root.
    WriteSettings("<GPU SampleRoot=\"" + existing + "/gone\"/>");
    G::Load();
    EXPECT_EQ(Utf8(G::GetSampleRoot()), Utf8(G::GetDefaultSampleRoot()));
}

TEST_F(WindowsTest, TheDefaultSampleRootIsTheProgramsFolderJoinedWithSamples)
{
    // Computed once per process: an earlier test's sandbox may have had other system folders,
    // so the programs folder is compared by its name.
    const RString root = G::GetDefaultSampleRoot();
    EXPECT_EQ(Utf8(RFile::GetFileName(root)), "Samples");
    EXPECT_EQ(Utf8(RFile::GetFileName(RFile::GetParentPath(root))),
              Utf8(RFile::GetFileName(GetSystemFolderPath(kSystemFolderPrograms))));
}

TEST_F(WindowsTest, FpsGivesATickPeriodOfOneMillisecondToOneSecond)
{
    // Above 1000 the integer period would be 0 ms: a timer due on every wait.
    struct Case {
        const char* fps;
        int32_t period, heldFps;
    };
    // The period is 1000 / fps in whole milliseconds, so 60 gives 16. Loading first holds fps
    // between 1 and 1000: -7 becomes 1 and 1000 ms, 5000 becomes 1000 and 1 ms.
    const Case cases[] = {{"50", 20, 50},    {"60", 16, 60},         {"40", 25, 40},    {"1", 1000, 1},
                          {"0", 1000, 1},    {"-7", 1000, 1},        {"1000", 1, 1000}, {"1001", 1, 1000},
                          {"5000", 1, 1000}, {"2147483647", 1, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        WriteSettings(std::string("<GPU FPS=\"") + c.fps + "\"/>");
        G::Load();
        EXPECT_EQ(G::GetTickPeriod(), c.period);
        EXPECT_EQ(G::fps, c.heldFps);
    }
    // The period keeps its lower limit by itself: 1000 / 5000 would be 0.
    G::fps = 5000;  // set by code, not loaded
    EXPECT_EQ(G::GetTickPeriod(), 1);
}

TEST_F(WindowsTest, TheTickRunsOnTheMillisecondClock)
{
    // Static, so that the lambda below can read it without a capture.
    static int64_t now = 1000;
    const RPlatform::RMillisecondClock previous = RPlatform::SetMillisecondClock([] { return now; });
    // 50 per second makes a tick due every 20 ms; written before the module is created, so that it
    // applies when the timer starts.
    WriteSettings("<GPU FPS=\"50\"/>");
    {
        RWindowsModule module;
        // Only when this module is the manager's sole holder did the timer start here, with this
        // clock and period.
        if (windows.GetModuleReferenceCount() == 1) {
            int ticks = 0;
            windows.tickSubscribers.push_back([&] { ++ticks; });
            // At 19 ms nothing is due, at 20 the tick runs, and a second call at the same instant
            // finds nothing more to do.
            now += 19;
            EXPECT_FALSE(windows.PumpTimer());
            now += 1;
            EXPECT_TRUE(windows.PumpTimer());
            EXPECT_FALSE(windows.PumpTimer());
            now += 20;
            EXPECT_TRUE(windows.PumpTimer());
            EXPECT_EQ(ticks, 2);
            // The subscriber refers to the local counter, so it must be gone before that goes out
            // of scope.
            windows.tickSubscribers.clear();
        }
    }
    // Restored only after the module has gone, so the module sees a single clock for its whole
    // life.
    RPlatform::SetMillisecondClock(previous);
}

// ---- Styles

TEST_F(WindowsTest, EqualConfigurationsShareAStyleUntilOneChangesIt)
{
    RWindowsModule first, second;
    RXmlElement a, b;
    first.InitGUI(Configuration(a, 1.2), nullptr, &service);
    second.InitGUI(Configuration(b, 1.2), nullptr, &service);
    ASSERT_EQ(first.defaultStyle, second.defaultStyle);
    EXPECT_EQ(first.defaultStyle->referenceCount.load(), 2);

    // Takes one reference off the shared style and returns a separate one with the same
    // configuration and a count of 1. The caller has to store the result, as the next lines do,
    // since its reference to the old style is gone.
    RStyle* own = windows.MakeStyleUnique(second.defaultStyle);
    ASSERT_NE(own, first.defaultStyle);
    second.defaultStyle = own;
    EXPECT_EQ(first.defaultStyle->referenceCount.load(), 1);
    EXPECT_EQ(own->referenceCount.load(), 1);
    EXPECT_DOUBLE_EQ(own->GetZoom(), 1.2);
    // A style with a single user is returned as it is.
    EXPECT_EQ(windows.MakeStyleUnique(own), own);
}

// Its minimal size grows with the zoom of the style it gets through its context, so a lower zoom
// makes it narrower: 1500 units are 2100 pixels at 1.4 and 1800 at 1.2.
struct SizedControl : RControl {
    SizedControl(int32_t w, int32_t h) : width(w), height(h) {}
    void AdjustMinimalSize(RPoint& size) override { size = {GetStyles().ScaleX(width), GetStyles().ScaleY(height)}; }
    int32_t width, height;
};

struct FitCase {
    double zoom;
    double dpi;
    int32_t width;           // of the control at zoom 1
    std::vector<double> tried;  // zooms loaded after the first, 0 = "Neon"
    bool fits;
};

TEST_F(WindowsTest, EnsureWindowFitsTheScreenStepsTheZoomDown)
{
    const FitCase cases[] = {
        {1.4, 1.0, 1500, {1.2}, true},            // 2100 wide at 1.4, 1800 at 1.2
        {1.4, 1.0, 1800, {1.2, 1.0}, true},       // fits at 1.0
        {1.4, 1.0, 2000, {1.2, 1.0, 0}, false},   // even "Neon" is too wide
        {1.0, 2.0, 4000, {0.8, 0.6, 0}, false},   // scaled displays go down to 0.6
        {0.05, 1.0, 100000, {0}, false},          // a zoom below 0.1 counts as 1.0: "Neon" next
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.zoom * 1000 + c.width);
        service.dpiScale = c.dpi;
        RWindowsModule module;
        // The settings the previous case saved would stand in for this case's defaults.
        std::filesystem::remove(module.GetStyleSettingsPath(false).ToUTF8String());
        std::filesystem::remove(module.GetStyleSettingsPath(true).ToUTF8String());
        RXmlElement tree;
        module.InitGUI(Configuration(tree, c.zoom), nullptr, &service);
        auto* style = static_cast<TestStyle*>(module.defaultStyle);
        // InitGUI has loaded the style already; cleared, the list holds only what the fitting
        // tries. The zooms are loaded into this same object, so the pointer stays usable.
        style->loads.clear();
        SizedControl control(c.width, 100);
        control.Context = &module;
        EXPECT_EQ(module.EnsureWindowFitsTheScreen(&control, true, 0, 50), c.fits);
        // The loop below indexes the loads, so a different count has to end the test here.
        ASSERT_EQ(style->loads.size(), c.tried.size());
        for (size_t i = 0; i < c.tried.size(); ++i) {
            if (c.tried[i] == 0) {
                EXPECT_EQ(style->loads[i].name, "Neon");
            } else {
                // Steps of 0.2 are not exact in binary, hence the tolerance.
                EXPECT_NEAR(style->loads[i].zoom, c.tried[i], 1e-9);
                EXPECT_EQ(style->loads[i].name, "");
            }
        }
        // The settings are saved once when a zoom fits, and not at all when even the last attempt
        // is too wide.
        EXPECT_EQ(module.styleSettingsSaves, c.fits ? 1 : 0);
    }
    service.dpiScale = 1.0;
}

// 100 units at 1.4 are 140 pixels, so the first measurement fits: no other style, no save.
TEST_F(WindowsTest, AWindowThatFitsLeavesTheStyleAlone)
{
    RWindowsModule module;
    RXmlElement tree;
    module.InitGUI(Configuration(tree, 1.4), nullptr, &service);
    RStyle* style = module.defaultStyle;
    SizedControl control(100, 100);
    control.Context = &module;
    EXPECT_TRUE(module.EnsureWindowFitsTheScreen(&control, true, 0, 50));
    EXPECT_EQ(module.defaultStyle, style);
    EXPECT_EQ(module.styleSettingsSaves, 0);
}

// ---- Small style objects

TEST(StyleTest, ScaleRoundsToEvenAndIgnoresZoomsNearOne)
{
    struct Case {
        double zoom;
        int32_t units, pixels;
    };
    // Halves go to the even neighbour: 3 * 1.5 = 4.5 gives 4, 1 * 1.5 = 1.5 gives 2, 1 * 2.5 gives
    // 2 and 5 * 0.5 gives 2. Negative units scale alike, -5 * 1.2 = -6.
    const Case cases[] = {{1.5, 3, 4}, {1.005, 3, 3}, {1.5, 1, 2}, {2.5, 1, 2}, {0.5, 5, 2}, {1.2, -5, -6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        RStyle style;
        RXmlElement tree;
        style.LoadStyle(Configuration(tree, c.zoom));
        EXPECT_EQ(style.ScaleX(c.units), c.pixels);
        EXPECT_EQ(style.ScaleY(c.units), c.pixels);
    }
}

// A style kind has to override CloneStyle, as TestStyle does, before it can be cloned; the base
// throws.
TEST(StyleTest, BaseCloneIsNotImplemented)
{
    RStyle style;
    try {
        // Should the call return after all, the clone is freed and FAIL reports the missing
        // exception.
        delete style.CloneStyle();
        FAIL();
    } catch (const RException& e) {
        EXPECT_EQ(Utf8(e.GetMessage()), "Service \"Clone style\" is not implemented.");
    }
}

}  // namespace
