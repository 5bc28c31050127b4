// The VST 2 binding's chunks: effSetChunk of the product as a bank (index 0) or a program
// (index 1, chosen by the first byte), one block, then effGetChunk of the same kind.

#include <vector>

#include "RFuzzProduct.h"
#include "RProductInstance.h"
#include "vst2/RAudioPluginVSTAdapter.h"

namespace
{
intptr_t Host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == RVST2::audioMasterVersion ? 2400 : 0;
}

AEffect* Instance()
{
    static AEffect* effect = [] {
        StartFuzzProduct();
        RAudioPluginVSTAdapter* adapter = RVST2CreateInstance("Cadmira", "", 1130447981, &Host, &CreatePluginInstance);
        if (!adapter)
            FuzzFail("no product instance");
        AEffect* e = adapter->getAeffect();
        e->dispatcher(e, RVST2::effOpen, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, RVST2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kFuzzHostRate));
        e->dispatcher(e, RVST2::effSetBlockSize, 0, RFuzzBlock::kFrames, nullptr, 0.0f);
        e->dispatcher(e, RVST2::effMainsChanged, 0, 1, nullptr, 0.0f);
        return e;
    }();
    return effect;
}
}  // namespace

// Made before the first input: the product's start-up is not the input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    AEffect* effect = Instance();
    const int32_t index = data[0] & 1;
    // An exact-size copy, so a read past the chunk lands in the sanitizer's red zone.
    std::vector<uint8_t> chunk(data + 1, data + size);
    effect->dispatcher(effect, RVST2::effSetChunk, index, static_cast<intptr_t>(chunk.size()), chunk.data(), 0.0f);
    RFuzzBlock block;
    effect->processReplacing(effect, block.inputs, block.outputs, RFuzzBlock::kFrames);
    block.CheckOutputs();
    void* saved = nullptr;
    if (effect->dispatcher(effect, RVST2::effGetChunk, index, 0, &saved, 0.0f) <= 0 || !saved)
        FuzzFail("the state does not save");
    return 0;
}
