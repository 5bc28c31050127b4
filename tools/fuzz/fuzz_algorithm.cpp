// Algorithm texts as a reverb preset carries them: the first bytes set Complexity and the three
// Params, the rest is the text of late generator 1. The designer substitutes, evaluates brace
// groups and parses within the cost budget on its worker (offline, so the reset waits for it);
// then blocks run through the network. Any text may be refused with a message, none may crash,
// hang or take more than the budget allows.

#include <cstring>
#include <memory>

#include "RFuzzProduct.h"
#include "modules/reverb/RBriskReverbPlugin.h"

namespace
{
std::unique_ptr<RBriskReverbPlugin> MakeReverb()
{
    auto module = std::make_unique<RBriskReverbPlugin>();
    module->basicModule = true;
    module->InitializePlugin();
    module->hostSampleRate = 48000.0;
    // One channel: the budget allows 512 MB per channel, and the target's limit is 1 GB.
    module->channelCount = 1;
    module->maxBlockSize = RFuzzBlock::kFrames;
    module->processingFlags |= RAudioPlugin::kOffline;
    module->Setup();
    module->EarlyGenerators[0].Switch.SetState(false);
    return module;
}
}  // namespace

static RBriskReverbPlugin& Reverb()
{
    static std::unique_ptr<RBriskReverbPlugin> reverb = (StartFuzzProduct(), MakeReverb());
    return *reverb;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Reverb();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    RBriskReverbPlugin* reverb = &Reverb();
    RLateReverbGenerator& late = reverb->LateGenerators[0];
    late.ComplexityL.GetValue().SetValue(1 + data[0] % 64);
    late.Param1L.GetValue().SetValue((data[1] - 128) / 16.0);
    late.Param2L.GetValue().SetValue((data[2] - 128) / 16.0);
    late.Param3L.GetValue().SetValue((data[3] - 128) / 16.0);
    late.AlgorithmL.SetText(RString(reinterpret_cast<const char*>(data + 4), static_cast<int32_t>(size - 4)));
    reverb->ProcessReset();
    late.GetDesignerMessage();

    RFuzzBlock block;
    float* inputs[4] = {block.inputs[0], block.inputs[1], nullptr, nullptr};
    for (int32_t pass = 0; pass < 4; ++pass)
        reverb->ProcessBasicPlugin(inputs, block.outputs, RFuzzBlock::kFrames);
    return 0;
}
