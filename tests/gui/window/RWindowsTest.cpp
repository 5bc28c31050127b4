#include "gui/window/RWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/RException.h"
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

std::string Utf8(const RString& text)
{
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

struct CountingControl : RControl {
    using RControl::RControl;
    void Invalidate() override { ++invalidations; }
    int invalidations = 0;
};

// A style kind the tests can clone; it records every zoom and name it was configured with.
struct TestStyle : RStyle {
    RStyle* CloneStyle() const override { return new TestStyle; }
    void LoadStyle(const RXmlElement& configuration) override
    {
        RStyle::LoadStyle(configuration);
        const RAttributeNode* name = configuration.FindAttribute("Style");
        loads.push_back({GetZoom(), name ? Utf8(name->GetValue().GetString()) : std::string()});
    }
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
    static inline bool failDescription = false;
};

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
        RGlobalGUISettings::ResetToStartupValues();
        windows.styleFactory = [] { return new TestStyle; };
        TestStyle::failDescription = false;
    }
    void TearDown() override
    {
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
    const int32_t before = windows.GetModuleReferenceCount();
    auto first = std::make_unique<RWindowsModule>();
    RXmlElement defaults;
    first->InitGUI(defaults, nullptr, &service);
    auto second = std::make_unique<RWindowsModule>();
    second->InitGUI(defaults, nullptr, nullptr);
    EXPECT_EQ(first->GetWindowManager(), second->GetWindowManager());
    EXPECT_EQ(windows.GetModuleReferenceCount(), before + 2);
    EXPECT_EQ(first->defaultStyle, second->defaultStyle);

    first.reset();
    EXPECT_EQ(windows.GetWindowService(), &service);
    EXPECT_TRUE(windows.IsTimerRunning());
    ASSERT_NE(second->defaultStyle, nullptr);
    EXPECT_EQ(second->defaultStyle->referenceCount.load(), 1);

    second.reset();
    if (before == 0) {
        EXPECT_EQ(windows.GetWindowService(), nullptr);
        EXPECT_FALSE(windows.IsTimerRunning());
    }
    EXPECT_EQ(windows.GetModuleReferenceCount(), before);
}

TEST_F(WindowsTest, QueuedTwiceInvalidatesOnceAndDestroyedNever)
{
    RWindowsModule module;
    CountingControl* kept = new CountingControl();
    CountingControl* doomed = new CountingControl();
    EXPECT_TRUE(windows.QueueInvalidate(kept));
    EXPECT_TRUE(windows.QueueInvalidate(doomed));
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

TEST_F(WindowsTest, QueueInvalidateNeitherAllocatesNorWaits)
{
    CountingControl control;
    windows.QueueInvalidate(&control);
    windows.OnTimer();
    {
        RTest::RAllocationCounter counter;
        windows.QueueInvalidate(&control);
        windows.QueueInvalidate(&control);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    windows.OnTimer();
    EXPECT_EQ(control.invalidations, 2);

    // Held by another thread: the call returns at once without queueing, and the next call
    // after the release queues the control.
    std::latch held(1), checked(1);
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
    EXPECT_EQ(control.invalidations, 3);
}

TEST_F(WindowsTest, FailingStyleCreationLeavesNothingAndRethrows)
{
    RTest::RMessageCapture capture;
    RWindowsModule module;
    TestStyle::failDescription = true;
    RXmlElement defaults;
    const size_t stylesBefore = windows.GetStyles().size();
    EXPECT_THROW(module.InitGUI(defaults, nullptr, &service), RException);
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0], "Could not initialize the GUI subsystem.\n\nError: Skin file is damaged.");
    EXPECT_EQ(module.GetRootControl(), nullptr);
    EXPECT_EQ(module.defaultStyle, nullptr);
    EXPECT_EQ(windows.GetStyles().size(), stylesBefore);
}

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
