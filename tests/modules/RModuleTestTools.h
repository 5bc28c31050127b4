#pragma once

// Shared steps of the module tests: a module made and set up as a catalogue factory makes it, a
// real parameter set as an edit does (value, applied value, change notification with its reset
// mark), and a module's saved state as RBX bytes.

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RProcessState.h"
#include "plugin/parameters/RRealParameter.h"

namespace RModuleTest {

inline void SetReal(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
    parameter.NotifyValueChanged();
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

// An external processing state of `Module` in memory aligned as the host would align it: sized
// and built through CreateProcessState, prepared by UpdateProcessState.
template <class Module, class State>
struct RStateMemory
{
    explicit RStateMemory(Module& module)
    {
        size = module.CreateProcessState(nullptr);
        memory = ::operator new(static_cast<size_t>(size), std::align_val_t(64));
        module.CreateProcessState(memory);
        state = static_cast<State*>(static_cast<RProcessState*>(memory));
        module.UpdateProcessState(nullptr, state);
    }
    ~RStateMemory()
    {
        state->~State();
        ::operator delete(memory, std::align_val_t(64));
    }
    RStateMemory(const RStateMemory&) = delete;
    RStateMemory& operator=(const RStateMemory&) = delete;

    int32_t size = 0;
    void* memory = nullptr;
    State* state = nullptr;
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
