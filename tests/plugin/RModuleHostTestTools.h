/*
 * Gives tests small modules with predictable output, and catalogue entries that create them. An
 * entry ties a name to a Create function, which allocates a module from the creation context it
 * receives and hands it to the caller. RAffineModule also records the host's calls in public
 * fields, which a test reads back or presets. RLockProbe offers a factory of the same signature
 * that first samples the root's state, so its root pointer must be set before that factory runs.
 */
#pragma once

// Modules for the module-host tests: an affine module (out = in x gain + offset, also on the
// state path) whose order in a chain shows in its output, a module that outputs its side-chain
// input, and catalogue entries for them.

#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "plugin/RAudioPlugin.h"
#include "plugin/RModuleCatalogue.h"
#include "plugin/RProcessState.h"

namespace RModuleHostTest {

// Order shows because scaling and adding do not commute: 1 through Double then AddQuarter gives
// 2.25, and through AddQuarter then Double 2.5.
class RAffineModule : public RAudioPlugin
{
public:
    RAffineModule(const RPluginCreationContext& context, float gain, float offset, int32_t stateSize)
        : RAudioPlugin(&context), gain(gain), offset(offset), stateSize(stateSize)
    {
        SetPluginName("Affine", RString());
    }
    void Apply(float** inputs, float** outputs, int32_t samples) const
    {
        // Null inputs count as silence, so the output is then just the offset. Each sample is read
        // before it is written, so inputs and outputs may be the same buffers.
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            for (int32_t i = 0; i < samples; ++i)
                outputs[c][i] = (inputs ? inputs[c][i] : 0.0f) * gain + offset;
    }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        Apply(inputs, outputs, samples);
    }
    int32_t ProcessBasicPluginState(void*, void*, void* a3, float** outputs, int32_t samples, bool) override
    {
        // The third pointer carries the input channels. The first two are ignored, so this path
        // gives the same samples as ProcessBasicPlugin.
        Apply(static_cast<float**>(a3), outputs, samples);
        return 0;
    }
    int32_t CreateProcessState(void* memory) override
    {
        // The size is returned with or without memory. A state is constructed only in a block
        // large enough for RProcessState; a stateSize of 0, as CreateDouble passes, constructs
        // nothing.
        if (memory && stateSize >= static_cast<int32_t>(sizeof(RProcessState)))
            new (memory) RProcessState();
        return stateSize;
    }
    int32_t GetLatency() override { return latency; }
    void HostNotification(int64_t argument) override { notifications.push_back(argument); }
    // The sum lets a caller see that both arguments arrived.
    int64_t HostCount(int64_t a, int64_t b) override { return a + b; }
    void HostSignal() override { ++signals; }
    void OnStateLoaded() override { ++statesLoaded; }
    bool IsStateSilent() override { return silent; }
    int32_t GetSilenceTailLength() override { return tail; }
    int32_t GetTailSize() override { return outputTail; }

    float gain;
    float offset;
    int32_t stateSize;
    int32_t latency = 0;
    std::vector<int64_t> notifications;
    int32_t signals = 0;
    int32_t statesLoaded = 0;
    bool silent = true;
    int32_t tail = 0;
    int32_t outputTail = 0;  // samples reported to the host; -1 endless
};

// Writes its side-chain input (bus 1) to its output.
class RSideChainEcho : public RAudioPlugin
{
public:
    explicit RSideChainEcho(const RPluginCreationContext& context) : RAudioPlugin(&context)
    {
        // Two input buses and one output bus: the side chain read below is the second input.
        SetBusCounts(2, 1);
    }
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        // Side-chain channels follow the main ones from index channelStride on. A missing array or
        // channel writes -1, which a test can tell from a silent side chain's 0.
        for (int32_t c = 0; c < effectiveChannelCount; ++c)
            for (int32_t i = 0; i < samples; ++i)
                outputs[c][i] = inputs && inputs[channelStride + c] ? inputs[channelStride + c][i] : -1.0f;
    }
};

inline RAudioPlugin* CreateDouble(const RPluginCreationContext& c) { return new RAffineModule(c, 2.0f, 0.0f, 0); }
inline RAudioPlugin* CreateAddQuarter(const RPluginCreationContext& c) { return new RAffineModule(c, 1.0f, 0.25f, 100); }
inline RAudioPlugin* CreateNegate(const RPluginCreationContext& c) { return new RAffineModule(c, -1.0f, 0.0f, 24); }
inline RAudioPlugin* CreateSideChainEcho(const RPluginCreationContext& c) { return new RSideChainEcho(c); }

// Being inline, each entry is one object across all translation units, so its address can identify
// it.
inline const RModuleCatalogueEntry kDouble("Double", "", "", "", &CreateDouble, "", 1, 1, false);
inline const RModuleCatalogueEntry kAddQuarter("AddQuarter", "", "", "", &CreateAddQuarter, "", 1, 1, false);
inline const RModuleCatalogueEntry kNegate("Negate", "", "", "", &CreateNegate, "", 1, 1, false);
inline const RModuleCatalogueEntry kSideChainEcho("Echo", "", "", "", &CreateSideChainEcho, "", 2, 1, false);

// Records, while a module is being created, whether another thread could take the root's
// processing lock and whether host exchange was suppressed.
struct RLockProbe
{
    static inline RAudioPlugin* root = nullptr;
    // These results are static and keep their last values, so they say something only after Create
    // has run.
    static inline bool lockFree = true;
    static inline int32_t suppression = 0;
    static RAudioPlugin* Create(const RPluginCreationContext& context)
    {
        // The question is asked from another thread because a lock held by the creating thread
        // itself might still be granted to it. What was taken is released at once, and the join
        // makes the result visible before Create goes on.
        std::thread other([] {
            lockFree = root->GetProcessingLock().Lock(false);
            if (lockFree)
                root->GetProcessingLock().Unlock();
        });
        other.join();
        suppression = root->hostExchangeSuppression.load();
        return CreateDouble(context);
    }
};

}  // namespace RModuleHostTest
