#pragma once

// What host changes that switch modules (a press of RANDOM, a bank, an element's Enable) set off
// while the product plays in real time, as the binding tests drive it. Every block is counted
// that played without all of the product's processing: one of the tree's plug-ins met its
// processing lock busy (the worker's set-up or compile held it), or the product's input came out
// unchanged. Once the workers are done the instance holds what the same changes make of an
// instance that renders offline, where the blocks set the modules up themselves: the modules
// every module host runs, every stored value of the tree, the latency.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/RPointerArray.h"
#include "core/RRandom48.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginInterface.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RAudioPluginModular.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/ROwnerThreadRunner.h"
#include "plugin/parameters/RParameter.h"
#include "plugin/parameters/RRealParameter.h"
#include "product/RProductLatencyValues.h"
#include "product/RProductSelectorBanks.h"
#include "support/RPoolLockHolder.h"
#include "support/RWorkerWait.h"

namespace RProductTest {

constexpr int32_t kPressRate = 48000;
constexpr int32_t kPressBlock = 512;

// A change a host makes at the start of a block (counted from the first change's block). A seed
// other than 0 is given to the shared generator first: the draws of a press it starts are the
// same in every instance.
struct RHostChange {
    int32_t block;
    int32_t index;
    double value;
    uint64_t seed = 0;
};

// RANDOM pressed and let go, as a host's lane sends it.
inline std::vector<RHostChange> RandomPress(int32_t block, uint64_t seed)
{
    return {{block, 0, 1.0, seed}, {block + 1, 0, 0.0}};
}

// What the product holds, a line each: its latency, every stored value of the tree (only the
// host's automatable ones with automatableOnly), what every module host runs. Read on the thread
// that plays its blocks, between them, and without a lock (a host's query on another thread
// meets none held by the test): nothing else writes what is read then (a worker sets up modules
// that no block runs yet, and prepares chains in objects of its own).
inline std::vector<std::string> ProductOutcome(RAudioPlugin& product, bool automatableOnly = false)
{
    std::vector<std::string> lines{"latency " + std::to_string(product.GetReportedLatency())};
    char value[64];
    const int32_t count =
        automatableOnly ? product.GetAutomatableParameterCount() : product.GetHostParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        const RHostParameter& entry = *product.GetHostParameter(i);
        if (!(entry.parameter->ParameterFlagsB & RParameterFlags::kStored))
            continue;  // the meters
        std::snprintf(value, sizeof(value), " = %.9f", entry.parameter->GetNormalizedValue());
        lines.push_back(entry.name + std::string(value));
    }
    detail::DescribeHosts(product, "product", lines);
    return lines;
}

// The outcome's lines of what the module hosts run.
inline std::vector<std::string> RunningModules(const std::vector<std::string>& outcome)
{
    std::vector<std::string> lines;
    for (const std::string& line : outcome)
        if (line.find(" runs:") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The lines of two outcomes that differ, for a failure's message.
inline std::string OutcomeDifferences(const std::vector<std::string>& outcome,
                                      const std::vector<std::string>& expected)
{
    std::string text;
    for (size_t i = 0; i < std::max(outcome.size(), expected.size()); ++i) {
        const std::string got = i < outcome.size() ? outcome[i] : "(none)";
        const std::string want = i < expected.size() ? expected[i] : "(none)";
        if (got != want)
            text += "  " + got + "\n  expected " + want + "\n";
    }
    return text;
}

struct RPlayedBlocks {
    int64_t blocks = 0;
    int64_t busy = 0;  // blocks in which a plug-in of the tree met its processing lock busy
    int64_t dry = 0;   // blocks whose output was their input
};

// Whether a worker has the product's work in hand. What it made for a host that plays is taken
// in by the host's next block; one that plays no more (an element switched off) keeps it.
inline bool Preparing(RAudioPlugin& product)
{
    return dynamic_cast<RAudioPluginWithFX&>(product).IsPreparing();
}

// The tree's plug-ins, the product first, down every module host (a multiband module's bands
// too); a module a worker sets up is left out with what it hosts.
inline void TreeOf(RAudioPlugin& plugin, std::vector<RAudioPlugin*>& all)
{
    all.push_back(&plugin);
    RPointerArray<RAudioPlugin> hosted;
    plugin.AddToPointerList(hosted);
    for (int32_t i = 1; i < hosted.GetCount(); ++i)
        if (!hosted[i]->preparing.load(std::memory_order_acquire))
            TreeOf(*hosted[i], all);
}

// The latency work the product has in hand or due, empty for none: a worker's work not taken in
// yet, or a plug-in whose latency moved and whose bypass delay lines, or whose host, have not
// followed it (a re-check would find something to do). Read between blocks on the playing
// thread: atomics only.
inline std::string LatencyWorkDue(RAudioPlugin& product)
{
    if (Preparing(product))
        return "a worker's work in hand";
    if (product.treeWorkDue.load())
        return "work waiting for the product's block";
    std::vector<RAudioPlugin*> tree;
    TreeOf(product, tree);
    std::string due;
    for (RAudioPlugin* plugin : tree)
        if (plugin->hostedLatencyChanged.load() ||
            plugin->reportedLatency.load() != plugin->compensatedLatency.load())
            due += plugin->GetName().ToUTF8String() + " (latency " + std::to_string(plugin->reportedLatency.load()) +
                   ", lines for " + std::to_string(plugin->compensatedLatency.load()) +
                   (plugin->hostedLatencyChanged.load() ? ", a hosted plug-in's change unread" : "") + ") ";
    return due;
}

// Whether the product has work in hand that its later blocks take in: a host's write waiting for
// a block, a worker's work queued, running or done and not taken in, latency work due (see
// LatencyWorkDue). Read between blocks on the playing thread.
inline bool WorkInHand(RAudioPlugin& product)
{
    auto& modules = dynamic_cast<RAudioPluginWithFX&>(product);
    return product.GetAutomationSchedule().HasPosted() || product.handOverPending.load() ||
           modules.IsPreparing() || modules.HasPreparedWork() || !LatencyWorkDue(product).empty();
}

// Plays blocks, unpaced, until `quiet` of them in a row have ended with no work in hand (for
// RTest::kWorkerWait at most: false then). Host: Play(), Plugin().
template <typename Host>
bool PlayUntilNoWorkInHand(Host& host, int32_t quiet)
{
    int32_t inARow = 0;
    return RTest::WaitUntil([&] { return inARow >= quiet; },
                            [&] {
                                host.Play();
                                inARow = WorkInHand(host.Plugin()) ? 0 : inARow + 1;
                            });
}

// Plays `host` from its next block through the changes, paced as a host's audio thread is (one
// block per 512 frames at 48 kHz), and on until it has no work in hand (WorkInHand; for
// RTest::kWorkerWait at most), then 64 blocks more (0.7 s: every glide has ended). Work that
// comes up again in those (a value sent again once a module was set up switches more, a latency
// re-check finds something to do) is waited for in turn, however late the workers and the
// framework's thread are. Host: Set(index, value) for the coming block, Play() -> whether the
// block came out dry, Plugin().
template <typename Host>
RPlayedBlocks PlayInRealTime(Host& host, const std::vector<RHostChange>& changes)
{
    RPlayedBlocks played;
    std::atomic<int64_t>& busy = host.Plugin().rootSharedState->busyLockBlocks;
    const int64_t busyBefore = busy.load();
    const auto period = std::chrono::microseconds(1000000 * kPressBlock / kPressRate);
    auto due = std::chrono::steady_clock::now();
    const auto deadline = due + RTest::kWorkerWait;
    int32_t last = 0;
    for (const RHostChange& change : changes)
        last = std::max(last, change.block);
    int32_t settled = -1;
    for (int32_t block = 0; settled < 0 || block < settled + 64; ++block) {
        for (const RHostChange& change : changes)
            if (change.block == block) {
                if (change.seed)
                    RRandom48::SetSeed(change.seed);
                host.Set(change.index, change.value);
            }
        played.dry += host.Play() ? 1 : 0;
        ++played.blocks;
        const bool inHand = WorkInHand(host.Plugin());
        const bool late = std::chrono::steady_clock::now() > deadline;
        if (settled >= 0 && inHand && !late)
            settled = -1;
        if (settled < 0 && block >= last && (!inHand || late))
            settled = block;
        due += period;
        std::this_thread::sleep_until(due);
    }
    played.busy = busy.load() - busyBefore;
    return played;
}

// The host's automatable values of the product (its controls), in host order.
inline std::vector<std::pair<int32_t, double>> AutomatableValues(RAudioPlugin& product)
{
    std::vector<std::pair<int32_t, double>> values;
    for (int32_t i = 0; i < product.GetAutomatableParameterCount(); ++i)
        values.emplace_back(i, product.GetHostParameter(i)->parameter->GetNormalizedValue());
    return values;
}

// Those values given by the host to an instance that renders offline, then 64 blocks: what the
// product makes of them (its automatable values, the modules it runs, its latency) when it sets
// its modules up in the blocks.
template <typename Host>
std::vector<std::string> OfflineOutcomeOfValues(Host& host,
                                                const std::vector<std::pair<int32_t, double>>& values)
{
    host.Play();
    for (const auto& [index, value] : values)
        host.Set(index, value);
    for (int32_t block = 0; block < 64; ++block)
        host.Play();
    return ProductOutcome(host.Plugin(), true);
}

// The same changes in an instance that renders offline, after 8 blocks, block after block, then
// 64 blocks more (0.7 s: every glide has ended): the outcome an instance playing in real time
// must reach.
template <typename Host>
std::vector<std::string> OfflineOutcome(Host& host, const std::vector<RHostChange>& changes)
{
    for (int i = 0; i < 8; ++i)
        host.Play();
    int32_t last = 0;
    for (const RHostChange& change : changes)
        last = std::max(last, change.block);
    for (int32_t block = 0; block <= last + 64; ++block) {
        for (const RHostChange& change : changes)
            if (change.block == block) {
                if (change.seed)
                    RRandom48::SetSeed(change.seed);
                host.Set(change.index, change.value);
            }
        host.Play();
    }
    return ProductOutcome(host.Plugin());
}

// A host that has played 8 blocks in real time already, none of them dry.
template <typename Host>
void Warm(Host& host)
{
    ASSERT_TRUE(host.IsStarted());
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE(host.Play());
}

inline void ExpectNoBlockPlayedDry(const RPlayedBlocks& played)
{
    EXPECT_EQ(played.busy, 0) << "of " << played.blocks << " blocks";
    EXPECT_EQ(played.dry, 0) << "of " << played.blocks << " blocks";
}

// The scenarios, for a binding's Host: Set, Play, Plugin, IsStarted as above, Deliver() (what
// was Set reaches the plug-in now, without a block where the binding can), Save() -> state,
// Load(state), Restart() (the host stops and starts the plug-in: a set-up). makeRealTime and
// makeOffline make a host that plays in real time or renders offline; one host lives at a time.
template <typename Host>
using RMakeHost = std::function<std::unique_ptr<Host>()>;

// A press with the given seed, and a hidden macro of AETHER moved three blocks later, while the
// modules the press switched on are set up (the macro's value must reach them too), played in
// real time (by play, PlayInRealTime unless a binding watches something more meanwhile): no
// block dry, and the instance ends as an offline render of the same changes.
template <typename Host>
void ExpectAPressEndsAsOffline(
    const RMakeHost<Host>& makeRealTime, const RMakeHost<Host>& makeOffline, uint64_t seed,
    const std::function<RPlayedBlocks(Host&, const std::vector<RHostChange>&)>& play = PlayInRealTime<Host>)
{
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<RHostChange> changes = RandomPress(0, seed);
    std::vector<std::string> expected;
    {
        std::unique_ptr<Host> offline = makeOffline();
        ASSERT_TRUE(offline->IsStarted());
        const int32_t macro = HostIndexOf(offline->Plugin(), "aenw");
        ASSERT_GE(macro, 0);
        changes.push_back({3, macro, 0.83});
        expected = OfflineOutcome(*offline, changes);
    }
    std::unique_ptr<Host> host = makeRealTime();
    Warm(*host);
    const std::vector<std::string> before = ProductOutcome(host->Plugin());
    ExpectNoBlockPlayedDry(play(*host, changes));
    const std::vector<std::string> outcome = ProductOutcome(host->Plugin());
    EXPECT_EQ(outcome, expected) << OutcomeDifferences(outcome, expected);
    EXPECT_NE(RunningModules(before), RunningModules(expected)) << "the press switched no module";
}

// Two presses two blocks apart: the workers are still setting up what the first switched on.
// The latest values win: the instance runs what its controls say, as an offline render of them
// does. Then an instance released while the work of a press is in hand: the workers let go of
// it first.
template <typename Host>
void ExpectASecondPressBeforeTheFirstsWorkIsDoneToWin(const RMakeHost<Host>& makeRealTime,
                                                      const RMakeHost<Host>& makeOffline)
{
    std::vector<RHostChange> changes = RandomPress(0, 0x5eed177u);
    for (const RHostChange& change : RandomPress(2, 0x5eed17bu))
        changes.push_back(change);
    std::vector<std::pair<int32_t, double>> values;
    std::vector<std::string> outcome;
    {
        std::unique_ptr<Host> host = makeRealTime();
        Warm(*host);
        ExpectNoBlockPlayedDry(PlayInRealTime(*host, changes));
        values = AutomatableValues(host->Plugin());
        outcome = ProductOutcome(host->Plugin(), true);
    }
    {
        std::unique_ptr<Host> offline = makeOffline();
        ASSERT_TRUE(offline->IsStarted());
        const std::vector<std::string> expected = OfflineOutcomeOfValues(*offline, values);
        EXPECT_EQ(outcome, expected) << OutcomeDifferences(outcome, expected);
    }
    std::unique_ptr<Host> released = makeRealTime();
    Warm(*released);
    {
        // The workers wait until the press has handed its work over: a quick one would have
        // ended it before the check.
        RTest::RPoolWorkersHolder held(GetThreadPool());
        released->Set(0, 1.0);
        released->Deliver();
        EXPECT_TRUE(Preparing(released->Plugin()));
    }
}

// A press whose work a state load or a set-up meets: loaded once the workers have made what the
// press switched, before a block took it in, the instance holds the state (as an instance that
// only loaded it), not what was made for the instance before; set up while the workers set
// modules up, the set-up waits for them, and the press ends as it does alone.
template <typename Host>
void ExpectALoadOrASetUpMeetingAPressToEndAsItAlone(const RMakeHost<Host>& makeRealTime,
                                                    const RMakeHost<Host>& makeOffline)
{
    std::vector<uint8_t> state;
    {
        std::unique_ptr<Host> other = makeOffline();
        ASSERT_TRUE(other->IsStarted());
        OfflineOutcome(*other, RandomPress(0, 0x5eed178u));
        state = other->Save();
    }
    std::vector<std::string> loaded;
    {
        std::unique_ptr<Host> reference = makeRealTime();
        Warm(*reference);
        reference->Load(state);
        PlayInRealTime(*reference, {});
        loaded = ProductOutcome(reference->Plugin());
    }
    {
        std::unique_ptr<Host> host = makeRealTime();
        Warm(*host);
        RRandom48::SetSeed(0x5eed177u);
        host->Set(0, 1.0);
        host->Deliver();
        host->Set(0, 0.0);
        auto& modules = dynamic_cast<RAudioPluginWithFX&>(host->Plugin());
        const auto deadline = std::chrono::steady_clock::now() + RTest::kWorkerWait;
        while (modules.IsPreparing() && std::chrono::steady_clock::now() < deadline) {
            // A job the press's block could not queue (the pool's lock was busy) waits for the
            // next block, which would take in what the others made: it is queued as that block
            // would queue it.
            if (modules.handOverPending.load())
                RAudioPlugin::NoteHandOver(modules);
            std::this_thread::yield();
        }
        ASSERT_TRUE(modules.HasPreparedWork());
        host->Load(state);
        ExpectNoBlockPlayedDry(PlayInRealTime(*host, {}));
        const std::vector<std::string> outcome = ProductOutcome(host->Plugin());
        EXPECT_EQ(outcome, loaded) << OutcomeDifferences(outcome, loaded);
    }
    const std::vector<RHostChange> press = RandomPress(0, 0x5eed17bu);
    std::vector<std::string> expected;
    {
        std::unique_ptr<Host> offline = makeOffline();
        ASSERT_TRUE(offline->IsStarted());
        expected = OfflineOutcome(*offline, press);
    }
    std::unique_ptr<Host> host = makeRealTime();
    Warm(*host);
    {
        RTest::RPoolWorkersHolder held(GetThreadPool());
        RRandom48::SetSeed(0x5eed17bu);
        host->Set(0, 1.0);
        host->Deliver();
        ASSERT_TRUE(Preparing(host->Plugin()));
    }
    host->Restart();
    PlayInRealTime(*host, {{0, 0, 0.0}});
    const std::vector<std::string> outcome = ProductOutcome(host->Plugin());
    EXPECT_EQ(outcome, expected) << OutcomeDifferences(outcome, expected);
}

// What every module host that plays runs, a line each: the product's, then those of the modules
// it runs, down the tree (what a module that no host runs holds of its own is left out).
inline void RunningChains(RAudioPlugin& plugin, const std::string& path, std::vector<std::string>& lines)
{
    auto* host = dynamic_cast<RAudioPluginWithFX*>(&plugin);
    if (!host)
        return;
    std::vector<RSubPluginSlot*> running;
    if (auto* modular = dynamic_cast<RAudioPluginModular*>(host)) {
        for (int32_t i = 0; i < modular->GetSubPluginCount(); ++i)
            running.push_back(modular->GetSubPlugin(i));
    } else if (auto* list = dynamic_cast<RAudioPluginListBase*>(host)) {
        for (RSubPluginSlot* slot : list->SubPlugins)
            if (static_cast<RAudioPluginListBase::ListSlot*>(slot)->Runs())
                running.push_back(slot);
    }
    std::string runs = path + " runs:";
    for (const RSubPluginSlot* slot : running)
        runs += " [" + slot->FullName.ToUTF8String() + "]";
    lines.push_back(runs);
    for (RSubPluginSlot* slot : running)
        if (slot->Plugin)
            RunningChains(*slot->Plugin, path + " / " + slot->FullName.ToUTF8String(), lines);
}

inline std::vector<std::string> RunningChains(RAudioPlugin& product)
{
    std::vector<std::string> lines;
    RunningChains(product, "product", lines);
    return lines;
}

// Switches made while the host plays in real time that move the product's latency: AETHER
// switched on with its gate sequencer's bank (a worker sets the element up, and the chains above
// it are made for its latency), and, after a state holding that bank, the element switched off
// (it leaves the order list) or another bank of AETHER's (its chain without the sequencer). The
// blocks before the one that first runs the new combination answer the latency of the one that
// plays, and the host hears of no other; from that block on the product answers the latency an
// offline instance of the same values has (no combination runs between the two), and the
// framework's next timer tick (every 100 ms on the owner's thread) tells the host once. Host: as
// above, with Reports() -> how many latency reports reached the host, and HostLatency() -> the
// latency a host reads after one.
template <typename Host>
void ExpectALatencySwitchToBeAnsweredFromTheBlockThatRunsIt(const RMakeHost<Host>& makeRealTime,
                                                           const RMakeHost<Host>& makeOffline)
{
    struct RCase {
        const char* name;
        bool afterState;
        std::vector<std::pair<const char*, double>> values;
    };
    const RCase cases[] = {
        {"AETHER on with its sequencer bank", false, {{"AETHER -> Enable", 1.0}, {"aesel", kSequencerBank}}},
        {"AETHER off after the sequencer's state", true, {{"AETHER -> Enable", 0.0}}},
        {"AETHER's third bank after the sequencer's state", true, {{"aesel", 0.25}}},
    };
    const std::vector<std::pair<const char*, double>> sequencerValues = {
        {"Mix", 0.5}, {"AETHER -> Enable", 1.0}, {"aesel", kSequencerBank}};
    std::vector<uint8_t> sequencer;
    {
        std::unique_ptr<Host> maker = makeOffline();
        ASSERT_TRUE(maker->IsStarted());
        maker->Play();
        for (const auto& [name, value] : sequencerValues)
            maker->Set(HostIndexOf(maker->Plugin(), name), value);
        for (int32_t block = 0; block < 8; ++block)
            maker->Play();
        sequencer = maker->Save();
    }
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<const char*, double>> values = c.values;
        if (!c.afterState)
            values.insert(values.begin(), {"Mix", 0.5});
        int32_t expectedLatency = -1;
        std::vector<std::string> expectedRuns;
        {
            std::unique_ptr<Host> offline = makeOffline();
            ASSERT_TRUE(offline->IsStarted());
            if (c.afterState)
                offline->Load(sequencer);
            offline->Play();
            for (const auto& [name, value] : values)
                offline->Set(HostIndexOf(offline->Plugin(), name), value);
            for (int32_t block = 0; block < 64; ++block)
                offline->Play();
            expectedLatency = offline->Plugin().GetReportedLatency();
            expectedRuns = RunningChains(offline->Plugin());
        }

        std::unique_ptr<Host> host = makeRealTime();
        Warm(*host);
        RAudioPlugin& product = host->Plugin();
        if (c.afterState) {
            host->Load(sequencer);
            PlayInRealTime(*host, {});
        }
        const int32_t before = product.GetReportedLatency();
        const std::vector<std::string> beforeRuns = RunningChains(product);
        // The switch moves the latency: the checks below can fail.
        ASSERT_NE(before, expectedLatency);
        ASSERT_NE(beforeRuns, expectedRuns);
        // What the host has heard of the latency it plays with.
        {
            const ROwnerThreadScope ownerWork;
            product.GetHostInterface()->ProcessTouchTimeouts();
        }
        const int32_t reports = host->Reports();

        std::atomic<int64_t>& busy = product.rootSharedState->busyLockBlocks;
        const int64_t busyBefore = busy.load();
        int32_t dry = 0, blocks = 0;
        const auto period = std::chrono::microseconds(1000000 * kPressBlock / kPressRate);
        auto due = std::chrono::steady_clock::now();
        const auto deadline = due + RTest::kWorkerWait;
        for (const auto& [name, value] : values)
            host->Set(HostIndexOf(product, name), value);
        bool joined = false;
        while (!joined && std::chrono::steady_clock::now() < deadline) {
            dry += host->Play() ? 1 : 0;
            ++blocks;
            const std::vector<std::string> runs = RunningChains(product);
            if (runs == beforeRuns) {
                EXPECT_EQ(product.GetReportedLatency(), before) << "block " << blocks;
                EXPECT_EQ(host->Reports(), reports) << "block " << blocks;
            } else {
                joined = true;
                EXPECT_EQ(runs, expectedRuns) << "block " << blocks;
                EXPECT_EQ(product.GetReportedLatency(), expectedLatency) << "block " << blocks;
            }
            due += period;
            std::this_thread::sleep_until(due);
        }
        ASSERT_TRUE(joined) << "after " << blocks << " blocks";
        // The next tick of the timer, if the runner's own has not come first.
        {
            const ROwnerThreadScope ownerWork;
            product.GetHostInterface()->ProcessTouchTimeouts();
        }
        EXPECT_EQ(host->Reports(), reports + 1);
        EXPECT_EQ(host->HostLatency(), expectedLatency);
        // And nothing more: the chains above were made for the latency, so no re-check finds
        // anything to read again.
        const RPlayedBlocks later = PlayInRealTime(*host, {});
        EXPECT_EQ(product.GetReportedLatency(), expectedLatency);
        EXPECT_EQ(host->Reports(), reports + 1);
        EXPECT_EQ(busy.load() - busyBefore, 0) << "of " << blocks + later.blocks << " blocks";
        EXPECT_EQ(dry + later.dry, 0) << "of " << blocks + later.blocks << " blocks";
    }
}


// ---- Dry blocks at every block size

// The block sizes a real-time host plays the checks at: one sample (a host that splits its
// blocks at every automation point, or a feedback loop's), a small buffer and a common one.
inline const int32_t kDryBlockSizes[] = {1, 64, 512};

// A change of a dry-block case, made before the first block of a period of 512 frames.
struct RTimedChange {
    int32_t period;
    std::function<void(RAudioPlugin& product, const std::function<void(int32_t, double)>& set)> make;
};

// A host's write of the entry named `name` (RANDOM with a seed for its draws: the same in every
// run).
inline RTimedChange HostWrite(int32_t period, const char* name, double value, uint64_t seed = 0)
{
    return {period, [=](RAudioPlugin& product, const std::function<void(int32_t, double)>& set) {
                const int32_t index = HostIndexOf(product, name);
                ASSERT_GE(index, 0) << name;
                if (seed)
                    RRandom48::SetSeed(seed);
                set(index, value);
            }};
}

// The editor's move of a module's parameter to a value in its unit, while the host plays: the
// block 20 ms later applies it.
inline RTimedChange EditorMove(int32_t period, const char* name, double value)
{
    return {period, [=](RAudioPlugin& product, const std::function<void(int32_t, double)>&) {
                const int32_t index = product.FindParameterByName(RString(name));
                ASSERT_GE(index, 0) << name;
                auto* real = dynamic_cast<RRealParameter*>(product.GetHostParameter(index)->parameter);
                ASSERT_NE(real, nullptr) << name;
                product.SetParameterFromGUI(index, real->GetValue().GetNormalizedOf(value));
            }};
}

struct RDryCase {
    const char* name;
    bool afterSequencer;  // played from a state holding AETHER's gate sequencer bank
    bool movesLatency;
    std::vector<RTimedChange> changes;
};

// Presses, banks and an element's Random that switch modules, and a module's own value that moves
// its latency (the Limiter's peak hold doubles its look-ahead, which is the product's latency).
inline std::vector<RDryCase> DryCases()
{
    return {
        {"RANDOM", false, false, {HostWrite(0, "RANDOM", 1.0, 0x5eed177u), HostWrite(1, "RANDOM", 0.0)}},
        {"AETHER's Random", false, false,
         {HostWrite(0, "AETHER -> Enable", 1.0), HostWrite(0, "AETHER -> Random", 1.0, 0x5eed178u),
          HostWrite(1, "AETHER -> Random", 0.0)}},
        {"AETHER's third bank after the sequencer's state", true, true, {HostWrite(0, "aesel", 0.25)}},
        {"the Limiter's peak hold", false, true, {EditorMove(0, "Limiter 1 - Advanced - Peak hold", 0.01)}},
    };
}

// Each case at each block size while the host plays in real time (`blocks` frames a block, a
// period of 512 frames every 512 / 48000 s): from the first change on until the product has no
// latency work left (RTest::kWorkerWait at most), then 32 periods more, in which a re-check would
// find nothing. No block meets a busy processing lock anywhere in the tree, comes out as its input
// went in or allocates or frees memory;
// the product's bypass delay lines follow its latency at the block that changes it; and the host
// hears the latency the product answers at the timer's next tick. Host: constructed by
// makeRealTime(blockSize), with Set, Play, Plugin, IsStarted, Load and HostLatency as above and
// `allocations`, those of the playing thread in the plug-in's process calls; makeOffline(blockSize)
// renders offline.
template <typename Host>
void ExpectNoBlockDryAtAnyBlockSize(const std::function<std::unique_ptr<Host>(int32_t)>& makeRealTime,
                                    const std::function<std::unique_ptr<Host>(int32_t)>& makeOffline,
                                    const std::vector<int32_t>& blockSizes)
{
    std::vector<uint8_t> sequencer;
    {
        std::unique_ptr<Host> maker = makeOffline(kPressBlock);
        ASSERT_TRUE(maker->IsStarted());
        maker->Play();
        for (const auto& [name, value] :
             {std::pair{"Mix", 0.5}, std::pair{"AETHER -> Enable", 1.0}, std::pair{"aesel", kSequencerBank}})
            maker->Set(HostIndexOf(maker->Plugin(), name), value);
        for (int32_t block = 0; block < 8; ++block)
            maker->Play();
        sequencer = maker->Save();
    }
    for (const RDryCase& c : DryCases())
        for (const int32_t blocks : blockSizes) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << blocks);
            std::unique_ptr<Host> host = makeRealTime(blocks);
            ASSERT_TRUE(host->IsStarted());
            RAudioPlugin& product = host->Plugin();
            if (c.afterSequencer)
                host->Load(sequencer);
            const int32_t perPeriod = kPressBlock / blocks;
            // Each block is due when its frames have played: a one-sample host calls every 21 us.
            const auto length = std::chrono::nanoseconds(int64_t{1000000000} * blocks / kPressRate);
            auto due = std::chrono::steady_clock::now();
            const auto deadline = due + RTest::kWorkerWait;
            std::atomic<int64_t>& busy = product.rootSharedState->busyLockBlocks;
            int64_t dry = 0, played = 0, busyBefore = 0, unfollowed = 0, allocationsBefore = 0;
            int32_t latencyBefore = -1;
            int32_t last = 0;
            for (const RTimedChange& change : c.changes)
                last = std::max(last, change.period);
            const int32_t warm = 16;
            int32_t settled = -1;
            for (int32_t p = -warm; settled < 0 || p < settled + 32; ++p) {
                if (p == 0) {
                    busyBefore = busy.load();
                    latencyBefore = product.GetReportedLatency();
                    allocationsBefore = host->allocations;
                }
                for (const RTimedChange& change : c.changes)
                    if (change.period == p)
                        change.make(product, [&](int32_t index, double value) { host->Set(index, value); });
                for (int32_t b = 0; b < perPeriod; ++b) {
                    const bool same = host->Play();
                    due += length;
                    std::this_thread::sleep_until(due);
                    if (p < 0)
                        continue;
                    ++played;
                    dry += same ? 1 : 0;
                    unfollowed += product.reportedLatency.load() != product.compensatedLatency.load() ? 1 : 0;
                }
                if (settled < 0 && p >= last + 8 &&
                    (LatencyWorkDue(product).empty() || std::chrono::steady_clock::now() > deadline))
                    settled = p;
            }
            EXPECT_EQ(LatencyWorkDue(product), "") << "after " << played << " blocks";
            EXPECT_EQ(busy.load() - busyBefore, 0) << "of " << played << " blocks";
            EXPECT_EQ(dry, 0) << "of " << played << " blocks";
            EXPECT_EQ(unfollowed, 0) << "of " << played << " blocks";
            EXPECT_EQ(host->allocations - allocationsBefore, 0) << "in " << played << " blocks";
            // The timer's next tick, if the runner's own has not come first.
            {
                const ROwnerThreadScope ownerWork;
                product.GetHostInterface()->ProcessTouchTimeouts();
            }
            EXPECT_EQ(host->HostLatency(), product.GetReportedLatency());
            if (c.movesLatency) {
                EXPECT_NE(product.GetReportedLatency(), latencyBefore) << "the case moved no latency";
            }
        }
}

}  // namespace RProductTest
