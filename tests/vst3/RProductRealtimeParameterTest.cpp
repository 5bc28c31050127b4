// Every host parameter of the product written through the block's parameter changes in real
// time, as a host's automation does: the block that carries a change and the blocks after it
// allocate nothing, free nothing and wait for nothing, whatever the parameter sets off (a module
// switched on or off, a randomiser drawing, a bank selector, a program change, a MIDI
// controller). What the change hands to other threads (a worker's set-up, the owner's thread's
// reports) runs between the rows, as it would between a host's automation points.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RVST3TestHost.h"
#include "core/RLock.h"
#include "core/RThreadPool.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/ROwnerThreadRunner.h"
#include "support/RAllocationCounter.h"
#include "support/RLockWaitCounter.h"
#include "support/RWorkerWait.h"
#include "vst3/RAudioPluginVST3Adapter.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 256;
// The block that carries the change and the blocks after it that are counted with it.
constexpr int32_t kCountedBlocks = 4;
// The values each parameter is written to, in this order (a trigger fires at 1.0 and again at
// 0.81); then it goes back to the value it had. The change lies inside the block, so the block
// is split at it.
constexpr double kValues[] = {1.0, 0.0, 0.37, 0.81};
constexpr int32_t kChangeOffset = kBlock / 2;

// A host's handler that takes what the plug-in reports without allocating: a real host's may
// be called on its audio thread, and the test counts only the plug-in's allocations.
class RQuietHandler : public RStackObject<IComponentHandler> {
public:
    tresult beginEdit(ParamID) override { return Count(); }
    tresult performEdit(ParamID, ParamValue) override { return Count(); }
    tresult endEdit(ParamID) override { return Count(); }
    tresult restartComponent(int32_t) override { return Count(); }
    std::atomic<int64_t> calls{0};

private:
    tresult Count()
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        return kResultOk;
    }
};

// A job that does nothing: once it has run, every job queued before it at a higher priority
// has been taken by a worker.
class RMarkerJob final : public RJob {
public:
    void Execute(RThreadPool&, RPoolWorker&) override {}
};

// Stereo blocks of a steady signal, with the host's queues of one block of changes. The blocks
// after a change get an empty list of their own: emptying the host's queues frees, and that is
// not the plug-in's doing.
class RHostBlocks {
public:
    explicit RHostBlocks(IAudioProcessor* processor) : processor(processor)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].resize(kBlock);
            out[c].assign(kBlock, 0.0f);
            for (int32_t i = 0; i < kBlock; ++i)
                in[c][static_cast<size_t>(i)] =
                    0.25f * static_cast<float>((i * 37 + c * 11) % 101 - 50) / 50.0f;
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }
        inBus = AudioBusBuffers{2, 0, {inPointers}};
        outBus = AudioBusBuffers{2, 0, {outPointers}};
        data = ProcessData{kRealtime, kSample32, kBlock,  1,         1,          &inBus,
                           &outBus,   &none,     nullptr, &noEvents, &outEvents, nullptr};
        Event off{};
        off.type = Event::kNoteOffEvent;
        off.sampleOffset = kChangeOffset;
        off.noteOff = NoteOffEvent{0, 0, 0.0f, -1, 0.0f};
        split.events.push_back(off);
    }
    void Play(bool withChanges = false)
    {
        PlayWith(withChanges ? static_cast<IParameterChanges*>(&changes) : &none);
    }
    void PlayWith(IParameterChanges* list)
    {
        outEvents.events.clear();
        data.inputParameterChanges = list;
        data.inputEvents = &noEvents;
        processor->process(data);
    }
    // A block split where the changes lie, by an event that changes nothing: a note-off for a
    // note that does not sound.
    void PlaySplit()
    {
        outEvents.events.clear();
        data.inputParameterChanges = &none;
        data.inputEvents = &split;
        processor->process(data);
    }

    RTestParameterChanges changes;

private:
    IAudioProcessor* processor;
    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus, outBus;
    RTestParameterChanges none;
    RTestEventList noEvents, split, outEvents;
    ProcessData data;
};

struct RCount {
    int64_t allocations = 0;
    int64_t frees = 0;
    // Blocking takes of mutexes that blocks without a change do not take.
    int64_t blockingTakes = 0;
    int64_t waits = 0;
    bool Any() const { return allocations || frees || blockingTakes || waits; }
};

// The product through the VST 3 entry as a host plays it in real time at 48 kHz: initialised
// with a handler that takes its reports, set up, active and processing; at the end switched off,
// terminated and released.
class RPlayingProduct {
public:
    RPlayingProduct()
    {
        object = CreateInstance(kProductName, "");
        if (!object)
            return;
        auto* made = static_cast<RAudioPluginVST3Adapter*>(static_cast<IAudioProcessor*>(object));
        IComponent* component = made;
        IEditController* controller = made;
        IAudioProcessor* processor = made;
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        if (component->initialize(&application) == kResultOk &&
            controller->setComponentHandler(&handler) == kResultOk &&
            processor->setupProcessing(setup) == kResultOk && component->setActive(1) == kResultOk &&
            processor->setProcessing(1) == kResultOk)
            adapter = made;
    }
    ~RPlayingProduct()
    {
        if (!object)
            return;
        if (adapter) {
            IAudioProcessor* processor = adapter;
            IComponent* component = adapter;
            IEditController* controller = adapter;
            EXPECT_EQ(processor->setProcessing(0), kResultOk);
            EXPECT_EQ(component->setActive(0), kResultOk);
            EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
            EXPECT_EQ(component->terminate(), kResultOk);
        }
        object->release();
    }
    RPlayingProduct(const RPlayingProduct&) = delete;
    RPlayingProduct& operator=(const RPlayingProduct&) = delete;

    // Null unless every call of the start succeeded.
    RAudioPluginVST3Adapter* adapter = nullptr;

private:
    FUnknown* object = nullptr;
    RTestHostApplication application;
    RQuietHandler handler;
};

}  // namespace

TEST(ProductRealtimeParameters, NoHostParameterAllocatesOrWaitsOnTheAudioThread)
{
    RPlayingProduct product;
    ASSERT_TRUE(product.adapter);
    RAudioPluginVST3Adapter* adapter = product.adapter;
    IAudioProcessor* processor = adapter;
    IEditController* controller = adapter;
    RAudioPlugin& plugin = *adapter->GetPlugin();

    RHostBlocks blocks(processor);
    // Until the owner's thread has done what the blocks posted, the workers have made what the
    // blocks handed them (they hold the plug-in's locks meanwhile), and a block has then run the
    // plug-in rather than meeting its lock busy: rounds for as long as a loaded machine takes.
    auto settle = [&] {
        const auto deadline = std::chrono::steady_clock::now() + RTest::kWorkerWait;
        do {
            ROwnerThreadRunner::RunRound();
            RMarkerJob marker;
            GetThreadPool().QueueJob(marker, 0, false);
            marker.Wait();
            {
                RLockGuard processing(plugin.GetProcessingLock());
            }
            plugin.lastBlockLength = 0;
            blocks.Play();
            if (plugin.lastBlockLength == kBlock)
                return;
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "the plug-in never ran a block again";
    };
    for (int i = 0; i < 8; ++i)
        blocks.Play();
    settle();

    // The host's whole list, as it reads it: the plug-in's parameters, Bypass, the MIDI
    // controllers (the plug-in receives them as MIDI), Program.
    std::vector<ParamID> ids;
    std::vector<std::string> names;
    for (int32_t i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        ids.push_back(info.id);
        names.push_back(Narrow(info.title));
    }
    ASSERT_EQ(ids.size(), size_t(adapter->GetPluginParameterRecordCount() + 132));
    ASSERT_GE(adapter->GetPluginParameterRecordCount(), 119);

    // Every block takes the parameter locks of the plug-in and of its modules (held elsewhere
    // only a few values at a time) once per sub-block, and the scratch pool's lock of the size
    // a sub-block needs: the mutexes that blocks without a change take, split where a change
    // would split them, are usual, and only takes of others count. A module a change switched
    // on is in the blocks after the row too.
    // They are learnt from blocks that all ran the plug-in: a worker that took the locks only
    // after the settling (it tries them, and rests between tries) makes blocks meet them busy,
    // and those take none of the modules' locks.
    std::set<const void*> usual;
    auto learnUsual = [&] {
        const auto deadline = std::chrono::steady_clock::now() + RTest::kWorkerWait;
        while (std::chrono::steady_clock::now() < deadline) {
            settle();
            RTest::RLockWaitCounter quiet;
            bool ran = true;
            for (int32_t b = 0; b < kCountedBlocks; ++b) {
                plugin.lastBlockLength = 0;
                if (b == 0)
                    blocks.PlaySplit();
                else
                    blocks.Play();
                ran = ran && plugin.lastBlockLength == kBlock;
            }
            if (ran) {
                for (const void* mutex : quiet.TakenMutexes())
                    usual.insert(mutex);
                return;
            }
        }
        ADD_FAILURE() << "no four blocks in a row ran the plug-in";
    };
    learnUsual();
    // The event lists' global lock is no usual take: a value-changed event fired on the audio
    // thread reads its subscribers without it, and the deferred events only try it.
    {
        RTest::RLockWaitCounter global;
        {
            const RGlobalLockGuard guard;
        }
        for (const void* mutex : global.TakenMutexes())
            EXPECT_EQ(usual.count(mutex), 0u) << "the blocks take the global lock waiting";
    }

    std::ostringstream offenders;
    int32_t offending = 0;
    for (size_t p = 0; p < ids.size(); ++p) {
        const ParamID id = ids[p];
        std::vector<double> values(std::begin(kValues), std::end(kValues));
        values.push_back(controller->getParamNormalized(id));
        RCount count;
        for (const double value : values) {
            blocks.changes.Add(id, {{kChangeOffset, value}});
            RTest::RAllocationCounter allocations;
            RTest::RLockWaitCounter locks;
            for (int32_t b = 0; b < kCountedBlocks; ++b)
                blocks.Play(b == 0);
            count.allocations += allocations.Allocations();
            count.frees += allocations.Frees();
            count.waits += locks.Waits();
            const std::vector<const void*> taken = locks.TakenMutexes();
            blocks.changes.queues.clear();
            learnUsual();
            count.blockingTakes += std::count_if(taken.begin(), taken.end(),
                                                 [&](const void* mutex) { return !usual.count(mutex); });
        }
        if (count.Any()) {
            ++offending;
            offenders << id << " \"" << names[p] << "\": " << count.allocations << " allocations, "
                      << count.frees << " frees, " << count.blockingTakes << " blocking lock takes, "
                      << count.waits << " waits\n";
        }
    }
    // Sanitizer builds count operator new and delete only, and no lock or wait.
    EXPECT_EQ(offending, 0) << offenders.str();

}

// As a host's automation of everything at once plays it: every parameter of the plug-in gets a
// new value inside every block, for seconds of real-time blocks, with the host's UI thread
// running the owner's reports now and then. The blocks allocate and free nothing, whatever the
// values set off together (modules switched, banks, draws, new curves, crossovers, oversampling).
TEST(ProductRealtimeParameters, EveryParameterChangingInEveryBlockAllocatesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int32_t kBlocks = 300;
#else
    constexpr int32_t kBlocks = 2000;
#endif
    RPlayingProduct product;
    ASSERT_TRUE(product.adapter);
    RAudioPluginVST3Adapter* adapter = product.adapter;
    IAudioProcessor* processor = adapter;
    IEditController* controller = adapter;

    RAudioPlugin& plugin = *adapter->GetPlugin();
    RHostBlocks blocks(processor);
    for (int i = 0; i < 8; ++i)
        blocks.Play();

    std::vector<ParamID> ids;
    for (int32_t i = 0; i < adapter->GetPluginParameterRecordCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        ids.push_back(info.id);
    }
    ASSERT_GE(ids.size(), 119u);

    // Each block's changes are made before the block, outside the count: the host's queues are
    // the host's allocations.
    std::mt19937 random(190);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int32_t> offset(0, kBlock - 1);
    RTestParameterChanges changes;
    changes.queues.reserve(ids.size());
    int64_t allocations = 0;
    int64_t frees = 0;
    int32_t offendingBlocks = 0;
    int32_t ran = 0;
    for (int32_t b = 0; b < kBlocks; ++b) {
        changes.queues.clear();
        for (const ParamID id : ids)
            changes.Add(id, {{offset(random), unit(random)}});
        plugin.lastBlockLength = 0;
        RTest::RAllocationCounter counter;
        blocks.PlayWith(&changes);
        ran += plugin.lastBlockLength == kBlock ? 1 : 0;
        allocations += counter.Allocations();
        frees += counter.Frees();
        offendingBlocks += counter.Allocations() + counter.Frees() > 0 ? 1 : 0;
        if (b % 8 == 7)
            ROwnerThreadRunner::RunRound();
    }
    std::printf("%d blocks of changes (%d ran the plug-in): %lld allocations, %lld frees, in %d blocks\n",
                kBlocks, ran, static_cast<long long>(allocations), static_cast<long long>(frees),
                offendingBlocks);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);

}
