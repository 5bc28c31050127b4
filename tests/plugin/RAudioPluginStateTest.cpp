// The whole-state store and load (StoreLock): locks, host-exchange suppression, parameter locks,
// undo, notifications, the failure path and the audio thread running beside a load.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RTestPlugin.h"
#include "support/RMessageCapture.h"
#include "support/RWorkerWait.h"
#include "core/RExceptionGuard.h"
#include "core/RWarningMessage.h"

using namespace RPluginTest;

namespace {

// A test plug-in that halves its audio and runs a test's code inside its store (where the
// controller mappings would be stored), and counts its notifications.
class RStatePlugin : public RTestPlugin
{
public:
    RStatePlugin() { wantsParameterLock = true; }
    void StoreControllers(const RStorer& storer) override
    {
        if (inStore)
            inStore(storer);
    }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            for (int32_t i = 0; i < samples; ++i)
                outputs[c][i] = 0.5f * inputs[c][i];
    }
    void OnStateLoaded() override
    {
        ++loadedNotices;
        RTestPlugin::OnStateLoaded();
    }
    void OnStateLoadedGUI() override { ++guiNotices; }
    void ProcessReset() override { ++resets; }

    std::function<void(const RStorer&)> inStore;
    int loadedNotices = 0;
    int guiNotices = 0;
    int resets = 0;
};

// Whether another thread could take the lock now.
bool IsFreeElsewhere(RLock& lock)
{
    bool free = false;
    std::thread other([&] {
        free = lock.Lock(false, true);
        if (free)
            lock.Unlock(true);
    });
    other.join();
    return free;
}

// A host interface that records the values of the edits it is sent.
class RValueRecordingInterface : public RRecordingInterface
{
public:
    void PerformEditDirect(int32_t index, double normalized) override { sent.push_back({index, normalized}); }
    std::vector<std::pair<int32_t, double>> sent;
};

RXmlElement* SavedState(RAudioPlugin& plugin, RXmlElement& root)
{
    plugin.StoreLock(RStorer{1, &root});
    return &root;
}

}  // namespace

TEST(RAudioPluginStateTest, LoadHoldsTheOwnersLocksAndSuppressesHostExchangeAndReleasesThemAfterAFailure)
{
    RStatePlugin plugin;
    plugin.InitializePlugin();
    RXmlElement state("Testsettings");
    SavedState(plugin, state);

    for (const bool fail : {false, true})
    {
        SCOPED_TRACE(fail ? "failing load" : "load");
        std::vector<bool> heldInside;
        int32_t suppressionInside = -1;
        plugin.inStore = [&](const RStorer& storer) {
            if (storer.IsStoring())
                return;
            for (RLock* lock : {static_cast<RLock*>(&plugin.GetProcessingLock()),
                                static_cast<RLock*>(&plugin.GetParameterLock())})
                heldInside.push_back(!IsFreeElsewhere(*lock));
            suppressionInside = plugin.hostExchangeSuppression.load();
            if (fail)
                throw RException("Malformed controller mapping.", kExceptionGeneral);
        };
        plugin.hostExchangeSuppression = 0;
        plugin.StoreLock(RStorer{0, &state});
        EXPECT_EQ(heldInside, (std::vector<bool>{true, true}));
        EXPECT_EQ(suppressionInside, 1);
        EXPECT_EQ(plugin.hostExchangeSuppression.load(), 0);
        EXPECT_TRUE(IsFreeElsewhere(plugin.GetProcessingLock()));
        EXPECT_TRUE(IsFreeElsewhere(plugin.GetParameterLock()));
        EXPECT_EQ(plugin.baseFlags & RAudioPluginBase::kRefreshDeferred, 0);
        EXPECT_FALSE(plugin.InStateTransfer());
        EXPECT_EQ(plugin.paramLock->nesting, 0);
        // Only a completed load notifies.
        EXPECT_EQ(plugin.loadedNotices, 1);
    }

    // A foreign exception takes the same path and is reported under "StoreLock".
    static std::vector<std::string> reports;
    RDiagnosticReport previous = SetDiagnosticReport([](const char* text) { reports.push_back(text); });
    plugin.inStore = [](const RStorer& storer) {
        if (storer.IsLoading())
            throw 42;
    };
    plugin.StoreLock(RStorer{0, &state});
    SetDiagnosticReport(previous);
    EXPECT_EQ(reports, (std::vector<std::string>{"SYSTEM EXCEPTION! StoreLock"}));
    EXPECT_TRUE(IsFreeElsewhere(plugin.GetProcessingLock()));
    EXPECT_EQ(plugin.hostExchangeSuppression.load(), 0);
}

// With shared locks the root's are the load's; without, the child's own come after the root's
// pair, which its set-up and reports may take next.
TEST(RAudioPluginStateTest, AHostedPluginLoadsUnderItsRootsLocks)
{
    for (const bool shared : {true, false})
    {
        SCOPED_TRACE(shared ? "shared locks" : "locks of its own");
        RStatePlugin root;
        root.sharedLocks = shared;
        root.InitializePlugin();
        auto* child = new RStatePlugin();
        root.AttachChild(child, false);
        EXPECT_EQ(child->sharedLocks, shared);
        RXmlElement state("Testsettings");
        SavedState(*child, state);
        bool rootHeld = false, ownHeld = false;
        child->inStore = [&](const RStorer& storer) {
            if (!storer.IsLoading())
                return;
            auto held = [](RAudioPlugin& plugin) {
                return !IsFreeElsewhere(plugin.GetProcessingLock()) && !IsFreeElsewhere(plugin.GetParameterLock());
            };
            rootHeld = held(root);
            ownHeld = held(*child);
        };
        child->StoreLock(RStorer{0, &state});
        EXPECT_TRUE(rootHeld);
        EXPECT_EQ(ownHeld, !shared);
        child->UninitializePlugin();
        delete child;
    }
}

// A host that hands each edit to its audio callback and waits in performEdit until that callback
// has run once more, while it renders offline with blocks back to back on its audio thread (whose
// blocks wait for the processing lock). A load's edits reach it once the load has given its locks
// back: each wait ends, and the host hears the edits, values and order, that a load with no blocks
// running gives it, none of them while the locks are held.
TEST(RAudioPluginStateTest, AHostWaitingInPerformEditForItsOfflineBlockHearsTheLoadAfterItsLocks)
{
    class RWaitingHost : public RAudioPluginInterface
    {
    public:
        void BeginEdit(int32_t index) override { Heard("BeginEdit " + std::to_string(index)); }
        void PerformEdit(int32_t index, double value) override { Perform(index, value); }
        void PerformEditDirect(int32_t index, double value) override { Perform(index, value); }
        void EndEdit(int32_t index) override { Heard("EndEdit " + std::to_string(index)); }
        void GenerateMIDIEvent(int32_t, const uint8_t*) override {}

        std::vector<std::string> heard;
        int32_t heardUnderLocks = 0, waitedInVain = 0;
        bool blocksRun = false;
        std::atomic<int64_t> blocks{0};

    private:
        void Heard(const std::string& call)
        {
            heard.push_back(call);
            // With blocks running the audio thread holds the lock now and then.
            if (!blocksRun && !IsFreeElsewhere(GetPlugin()->GetProcessingLock()))
                ++heardUnderLocks;
        }
        void Perform(int32_t index, double value)
        {
            Heard("PerformEdit " + std::to_string(index) + " " + std::to_string(value));
            if (!blocksRun)
                return;
            // A loaded machine may keep the audio thread off its core for long: the bound is
            // generous, and once one wait was in vain (the load holds the lock) the rest are not
            // waited out again.
            const int64_t seen = blocks.load();
            if (!RTest::WaitUntil([&] { return blocks.load() >= seen + 1; },
                                  std::chrono::seconds(waitedInVain > 0 ? 0 : 60)))
                ++waitedInVain;
        }
    };
    auto* plugin = new RStatePlugin();
    RWaitingHost host;
    host.AttachPlugin(plugin, "VST");
    host.SetChannelCounts(2, 2);
    host.SetSampleRate(48000.0);
    host.SetOfflineMode(true);
    host.UpdateChannels(false);
    plugin->gain1.GetValue().SetValue(-12.0);
    plugin->gain2.GetValue().SetValue(6.0);
    plugin->ratio.GetValue().SetValue(10.0);
    RXmlElement state("Testsettings");
    SavedState(*plugin, state);
    auto load = [&] {
        plugin->gain1.GetValue().SetValue(12.0);
        plugin->gain2.GetValue().SetValue(0.0);
        plugin->ratio.GetValue().SetValue(2.0);
        host.SendAllAutomation();
        host.heard.clear();
        plugin->StoreLock(RStorer{0, &state});
        return std::exchange(host.heard, {});
    };

    const std::vector<std::string> alone = load();
    EXPECT_EQ(alone.size(), 9u);
    EXPECT_EQ(host.heardUnderLocks, 0);

    constexpr int32_t kSamples = 256;
    std::vector<float> in[2] = {std::vector<float>(kSamples, 0.25f), std::vector<float>(kSamples, -0.5f)};
    std::vector<float> out[2] = {std::vector<float>(kSamples), std::vector<float>(kSamples)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    std::atomic<bool> stop{false};
    host.blocksRun = true;
    std::thread audio([&] {
        while (!stop.load())
        {
            host.ProcessAudio(inputs, outputs, kSamples);
            host.blocks.fetch_add(1);
        }
    });
    const std::vector<std::string> withBlocks = load();
    stop = true;
    audio.join();
    EXPECT_EQ(host.waitedInVain, 0);
    EXPECT_EQ(withBlocks, alone);
}

TEST(RAudioPluginStateTest, OnlyALoadResetsProcessingEmptiesTheHistoryAndNotifiesTheOutermostInitialisedPlugin)
{
    RHostedPlugin<RStatePlugin> hosted(true);
    RStatePlugin& plugin = *hosted.plugin;
    for (int i = 0; i < 2; ++i)
        plugin.undoList.Add(std::make_unique<RUndoRecord>(RUndoRecord::kSettingsStep), false);
    ASSERT_TRUE(plugin.CanUndo());
    plugin.ConsumeResetPending();
    plugin.resets = 0;

    // A host autosave must not cut reverb and delay tails, nor touch the history.
    RXmlElement state("Testsettings");
    SavedState(plugin, state);
    EXPECT_FALSE(plugin.IsResetPending());
    EXPECT_EQ(plugin.resets, 0);
    EXPECT_TRUE(plugin.CanUndo());
    EXPECT_EQ(plugin.loadedNotices, 0);

    plugin.StoreLock(RStorer{0, &state});
    EXPECT_TRUE(plugin.IsResetPending() || plugin.resets > 0);
    EXPECT_FALSE(plugin.CanUndo());
    EXPECT_EQ(plugin.undoList.GetCount(), 0);
    EXPECT_EQ(plugin.loadedNotices, 1);
    EXPECT_EQ(plugin.guiNotices, 1);

    // Never initialised: the load runs but tells nobody.
    RStatePlugin fresh;
    fresh.StoreLock(RStorer{0, &state});
    EXPECT_EQ(fresh.loadedNotices, 0);

    // A module loaded inside its host's load is notified through the host, not by itself.
    auto* child = new RStatePlugin();
    plugin.AttachChild(child, false);
    RXmlElement childState("Testsettings");
    SavedState(*child, childState);
    plugin.inStore = [&](const RStorer& storer) {
        if (storer.IsLoading())
            child->StoreLockHosted(RStorer{0, &childState});
    };
    plugin.StoreLock(RStorer{0, &state});
    EXPECT_EQ(child->loadedNotices, 0);
    EXPECT_EQ(plugin.loadedNotices, 2);
    // Loaded on its own, the module is notified.
    child->StoreLock(RStorer{0, &childState});
    EXPECT_EQ(child->loadedNotices, 1);
    plugin.inStore = nullptr;
    child->UninitializePlugin();
    delete child;
}

TEST(RAudioPluginStateTest, TheHostLearnsTheLockedValuesNotTheLoadedOnes)
{
    auto* plugin = new RStatePlugin();
    RValueRecordingInterface host;
    host.AttachPlugin(plugin, "VST");
    plugin->gain1.GetValue().SetValue(-12.0);
    plugin->gain2.GetValue().SetValue(6.0);
    RXmlElement state("Testsettings");
    SavedState(*plugin, state);

    plugin->paramLock->AddLink()->parameterName = "Band 1 - Gain";
    plugin->paramLock->enabled = true;
    plugin->ResolveParameterLinks();
    plugin->gain1.GetValue().SetValue(12.0);
    plugin->gain2.GetValue().SetValue(0.0);
    host.sent.clear();
    host.calls.clear();
    plugin->StoreLock(RStorer{0, &state});

    const int32_t gain1 = plugin->FindHostParameterIndex(&plugin->gain1);
    const int32_t gain2 = plugin->FindHostParameterIndex(&plugin->gain2);
    std::map<int32_t, double> sent(host.sent.begin(), host.sent.end());
    // Only the entries that moved since their last report go out.
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_DOUBLE_EQ(sent[gain1], 0.75);  // locked at +12 dB of -24..24 (the state has -12)
    EXPECT_DOUBLE_EQ(sent[gain2], 0.75);  // loaded: +6 dB of -12..12
    // The individual jumps of the load never reached the host: only each sent value's gesture.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"BeginEdit " + std::to_string(host.sent[0].first),
                                                    "EndEdit " + std::to_string(host.sent[0].first),
                                                    "BeginEdit " + std::to_string(host.sent[1].first),
                                                    "EndEdit " + std::to_string(host.sent[1].first)}));
}

TEST(RAudioPluginStateTest, AHostedPluginInAPresetTreeLoadsItsWholeStateUnlessHostedPresetsAreAsked)
{
    RStatePlugin host;
    host.InitializePlugin();
    auto* child = new RStatePlugin();
    host.AttachChild(child, false);
    child->settings.maxLFOBlockSize = 64;
    RXmlElement state("Testsettings");
    SavedState(*child, state);
    ASSERT_EQ(state.GetAttributeText(RAttributeKey("MaxLFOBlockSize")).ToUTF8String(), "64");

    for (const uint8_t flags : {RXmlElement::kFlagPartialStore,
                                static_cast<uint8_t>(RXmlElement::kFlagPartialStore | RXmlElement::kFlagRandomizing)})
    {
        child->settings.maxLFOBlockSize = 16;
        std::vector<bool> presetInside;
        child->inStore = [&](const RStorer& storer) { presetInside.push_back(IsPresetTree(storer.element)); };
        state.SetFlags(flags);
        child->StoreLockHosted(RStorer{0, &state});
        const bool asPreset = (flags & RXmlElement::kFlagRandomizing) != 0;
        EXPECT_EQ(presetInside, std::vector<bool>{asPreset});
        EXPECT_EQ(child->settings.maxLFOBlockSize, asPreset ? 16 : 64);
        EXPECT_EQ(state.GetFlags(), flags);  // set again for the rest of the host's tree
    }
    child->UninitializePlugin();
    delete child;
}

TEST(RAudioPluginStateTest, WarningsOfALoadAreShownAfterItsLocksAreReleased)
{
    RStatePlugin plugin;
    plugin.InitializePlugin();
    RXmlElement state("Testsettings");
    SavedState(plugin, state);
    RTest::RMessageCapture messages;
    size_t shownInside = 99;
    plugin.inStore = [&](const RStorer& storer) {
        if (!storer.IsLoading())
            return;
        ShowWarningMessage("Module not found: Chorus");
        shownInside = messages.Texts().size();
        throw RException("Modular with incorrect settings.", kExceptionGeneral);
    };
    plugin.StoreLock(RStorer{0, &state});
    EXPECT_EQ(shownInside, 0u);
    // The load's own failure is reported too, after the warnings it raised.
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"Module not found: Chorus", "Modular with incorrect settings."}));
}

TEST(RAudioPluginStateTest, AFailedLoadStillSetsUpForTheOversamplingItLeft)
{
    RHostedPlugin<RStatePlugin> hosted(true);
    RStatePlugin& plugin = *hosted.plugin;
    ASSERT_EQ(plugin.oversamplingFactor, 1);
    RXmlElement state("Testsettings");
    SavedState(plugin, state);
    RVariant factor;
    factor.SetInt32(4);
    state.SetAttribute(RAttributeKey("Upsampling"), factor);
    plugin.inStore = [](const RStorer& storer) {
        if (storer.IsLoading())
            throw RException("Malformed.", kExceptionGeneral);
    };
    plugin.StoreLock(RStorer{0, &state});
    EXPECT_EQ(plugin.oversamplingFactor, 4);
    EXPECT_DOUBLE_EQ(plugin.internalSampleRate, 4 * 48000.0);
    EXPECT_TRUE(plugin.setupDone);
}

TEST(RAudioPluginStateTest, AudioPassesThroughOnAnotherThreadWhileALoadRuns)
{
    RHostedPlugin<RStatePlugin> hosted(true);
    RStatePlugin& plugin = *hosted.plugin;
    RXmlElement state("Testsettings");
    SavedState(plugin, state);

    constexpr int32_t kSamples = 256;
    std::vector<float> in[2] = {std::vector<float>(kSamples, 0.25f), std::vector<float>(kSamples, -0.5f)};
    std::vector<float> out[2] = {std::vector<float>(kSamples), std::vector<float>(kSamples)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (int i = 0; i < 4; ++i)
        plugin.ProcessBlock(inputs, outputs, kSamples, nullptr);
    ASSERT_FLOAT_EQ(out[0][kSamples - 1], 0.125f);  // processed: halved

    std::atomic<int> stage{0};  // 1: the load holds the locks; 2: the audio thread ran its blocks
    std::vector<float> duringLoad;
    plugin.inStore = [&](const RStorer& storer) {
        if (!storer.IsLoading())
            return;
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
    };
    std::thread audio([&] {
        while (stage.load() != 1)
            std::this_thread::yield();
        for (int i = 0; i < 3; ++i)
        {
            plugin.ProcessBlock(inputs, outputs, kSamples, nullptr);
            duringLoad.push_back(out[0][0]);
            duringLoad.push_back(out[1][kSamples - 1]);
        }
        stage = 2;
    });
    plugin.StoreLock(RStorer{0, &state});
    audio.join();
    EXPECT_EQ(duringLoad, (std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f, 0.25f, -0.5f}));
    plugin.inStore = nullptr;
    for (int i = 0; i < 4; ++i)
        plugin.ProcessBlock(inputs, outputs, kSamples, nullptr);
    EXPECT_FLOAT_EQ(out[1][kSamples - 1], -0.25f);
}
