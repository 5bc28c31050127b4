// The AAX binding's state chunk: SetChunk 'Tsro' of the product with the input, one block through
// the plug-in interface, then the size and data requests a host makes to save it.

#include <cstddef>
#include <vector>

#include "RFuzzProduct.h"
#include "RProductInstance.h"
#include "aax/RAudioPluginAAXAdapter.h"

namespace
{
// A chunk record with room for `bytes` data bytes after its header.
std::vector<uint8_t> ChunkRecord(size_t bytes)
{
    return std::vector<uint8_t>(offsetof(AAX_SPlugInChunk, fData) + bytes + 1, 0);
}

RAudioPluginAAXAdapter* Instance()
{
    static RAudioPluginAAXAdapter* adapter = [] {
        StartFuzzProduct();
        RAudioPluginAAXAdapter* made = AAXPluginMain("Cadmira", "", &CreatePluginInstance);
        if (!made)
            FuzzFail("no product instance");
        made->SetChannelCounts(2, 2);
        made->SetSampleRate(kFuzzHostRate);
        made->UpdateChannels(false);
        return made;
    }();
    return adapter;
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
    RAudioPluginAAXAdapter* adapter = Instance();
    std::vector<uint8_t> record = ChunkRecord(size);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(record.data());
    chunk->fSize = static_cast<int32_t>(size);
    std::copy(data, data + size, reinterpret_cast<uint8_t*>(chunk->fData));
    adapter->SetChunk(RAudioPluginAAXAdapter::kChunkID, chunk);

    RFuzzBlock block;
    adapter->ProcessAudio(block.inputs, block.outputs, RFuzzBlock::kFrames);
    block.CheckOutputs();

    uint32_t savedSize = 0;
    if (adapter->GetChunkSize(RAudioPluginAAXAdapter::kChunkID, &savedSize) != AAX_SUCCESS || savedSize == 0)
        FuzzFail("the state has no size");
    std::vector<uint8_t> saved = ChunkRecord(savedSize);
    auto* out = reinterpret_cast<AAX_SPlugInChunk*>(saved.data());
    out->fSize = static_cast<int32_t>(savedSize);
    if (adapter->GetChunk(RAudioPluginAAXAdapter::kChunkID, out) != AAX_SUCCESS)
        FuzzFail("the sized state does not save");
    return 0;
}
