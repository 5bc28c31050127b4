#pragma once

// Shared steps of the module tests: a module made and set up as a catalogue factory makes it, a
// real parameter set as an edit does (value, applied value, change notification with its reset
// mark), and a module's saved state as RBX bytes.

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RProcessState.h"
#include "plugin/modulators/RModulationSource.h"
#include "plugin/modulators/RModulationState.h"
#include "plugin/parameters/RRealParameter.h"

namespace RModuleTest {

// A source that sweeps within the block in the voice it knows, 0.2 + 0.2 sin(2 pi i / count),
// and holds 0.8 in every other voice: two process contexts modulated differently.
class RVoiceSource final : public RModulationSource
{
public:
    explicit RVoiceSource(const RModulationVoice* sweeping) : sweeping(sweeping) {}
    static double Sweep(int32_t i, int32_t count) { return 0.2 + 0.2 * std::sin(2.0 * M_PI * i / count); }
    bool IsBlockConstant(RModulationVoice& voice, void*, int32_t) override { return &voice != sweeping; }
    double GetValue(RModulationVoice& voice, void*, RRealParameter*, int32_t, bool) override
    {
        return &voice == sweeping ? 0.2 : 0.8;
    }
    void Render(RModulationVoice& voice, void*, RRealParameter*, float* out, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(&voice == sweeping ? Sweep(i, count) : 0.8);
    }

private:
    const RModulationVoice* sweeping;
};


inline void SetReal(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
    parameter.NotifyValueChanged();
}

// Modulates parameter by source alone at the given depth.
inline void ModulateBy(RRealParameter& parameter, RModulationSourceList& sources, double depth)
{
    parameter.CreateModulationState(nullptr);
    RModulationState* m = parameter.GetModulationState();
    m->SetSourceList(&sources);
    m->rowCount = 1;
    m->entryCounts[0] = 1;
    m->GetEntry(0, 0).sourceIndex = 0;
    SetReal(m->GetDepthParameter(), depth);
}

// A module as a catalogue factory makes it (a basic module), initialised for `channels` channels
// at `rate` (beyond stereo every channel is processed), set up, its first reset run.
// `beforeInitialize` runs on the new module before InitializePlugin (options read while the
// parameters are created).
template <class Module, class BeforeInitialize>
std::unique_ptr<Module> MakeBasicModule(int32_t channels, double rate, int32_t maxBlock,
                                        const BeforeInitialize& beforeInitialize)
{
    auto module = std::make_unique<Module>();
    module->basicModule = true;
    beforeInitialize(*module);
    module->InitializePlugin();
    module->hostSampleRate = rate;
    module->channelCount = channels;
    module->channelMode = channels > 2 ? 11 : 0;
    module->maxBlockSize = maxBlock;
    module->Setup();
    if (module->ConsumeResetPending())
        module->ProcessReset();
    return module;
}

template <class Module>
std::unique_ptr<Module> MakeBasicModule(int32_t channels, double rate = 48000.0, int32_t maxBlock = 512)
{
    return MakeBasicModule<Module>(channels, rate, maxBlock, [](Module&) {});
}

// An external processing state of `Module` in memory aligned as the module asks
// (GetProcessStateAlignment, as a host honours it): sized and built through CreateProcessState,
// prepared by UpdateProcessState.
template <class Module, class State>
struct RStateMemory
{
    explicit RStateMemory(Module& module)
        : alignment(std::align_val_t(static_cast<size_t>(module.GetProcessStateAlignment())))
    {
        size = module.CreateProcessState(nullptr);
        memory = ::operator new(static_cast<size_t>(size), alignment);
        module.CreateProcessState(memory);
        state = static_cast<State*>(static_cast<RProcessState*>(memory));
        module.UpdateProcessState(nullptr, state);
    }
    ~RStateMemory()
    {
        state->~State();
        ::operator delete(memory, alignment);
    }
    RStateMemory(const RStateMemory&) = delete;
    RStateMemory& operator=(const RStateMemory&) = delete;

    std::align_val_t alignment;
    int32_t size = 0;
    void* memory = nullptr;
    State* state = nullptr;
};

// A catalogue row's module as a module list hosts it: alone in the list, set up at 48 kHz stereo
// for blocks of `maxBlock` samples, with the host's offline flag when `offline` is set.
struct RHostedModule
{
    explicit RHostedModule(const RString& name, int32_t maxBlock = 256, bool offline = false)
    {
        list.InitializePlugin();
        if (offline)
            list.processingFlags |= RAudioPlugin::kOffline;
        list.AddModule(list.FindModule(name));
        list.Order.Reset(1);
        list.hostSampleRate = 48000.0;
        list.channelCount = 2;
        list.maxBlockSize = maxBlock;
        list.Setup();
    }
    RAudioPlugin& Module() { return *list.SubPlugins[0]->Plugin; }

    RAudioPluginListBase list;
};

inline std::vector<uint8_t> SavedBytes(RAudioPlugin& module)
{
    RXmlElement root("State");
    module.StoreLock(RStorer{1, &root});
    RMemoryStream stream;
    root.SaveRBX(stream, false);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

}  // namespace RModuleTest
