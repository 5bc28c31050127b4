#pragma once

// Shared steps of the module tests: a module made and set up as a catalogue factory makes it, a
// real parameter set as an edit does (value, applied value, change notification with its reset
// mark), and a module's saved state as RBX bytes.

#include <cstdint>
#include <memory>
#include <vector>

#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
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

inline std::vector<uint8_t> SavedBytes(RAudioPlugin& module)
{
    RXmlElement root("State");
    module.StoreLock(RStorer{1, &root});
    RMemoryStream stream;
    root.SaveRBX(stream, false);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

}  // namespace RModuleTest
