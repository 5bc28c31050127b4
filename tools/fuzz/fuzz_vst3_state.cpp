// The VST 3 binding's state chunk: component setState of the product with the input, one block,
// then getState (a loaded state must save again).

#include <algorithm>
#include <cstring>
#include <vector>

#include "RFuzzProduct.h"
#include "RProductInstance.h"
#include "vst3/RVST3Factory.h"
#include "vst3/RVST3Interfaces.h"

using namespace RVST3;

// The binding creates the product through this; naming it here links the product in.
RAudioPlugin* (*volatile fuzzProductFactory)(const RPluginCreationContext&) = &CreatePluginInstance;

namespace
{
// A host's stream over bytes in memory.
class RFuzzStream : public IBStream
{
public:
    // Refuses each requested interface, even the stream's own, and clears the out pointer so that
    // the caller never holds a stale one.
    tresult queryInterface(const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    // The counts are constant because the stream lives on the stack of the fuzz entry; a release
    // must not delete it.
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    tresult read(void* buffer, int32_t count, int32_t* got) override
    {
        // A negative count becomes 0 and a long one is cut to what is left: with 10 bytes and
        // position 8, a request for 4 copies 2. The subtraction cannot wrap as long as position
        // stays at or below the size, which seek keeps by clamping.
        const size_t n = std::min<size_t>(static_cast<size_t>(std::max(count, 0)), bytes.size() - position);
        if (n > 0)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        if (got)
            *got = static_cast<int32_t>(n);
        // A short or empty read still reports success, so the end of the data shows only in the
        // returned count.
        return kResultOk;
    }
    tresult write(void* buffer, int32_t count, int32_t* written) override
    {
        if (count > 0)
            bytes.insert(bytes.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + count);
        if (written)
            *written = std::max(count, 0);
        return kResultOk;
    }
    tresult seek(int64_t to, int32_t mode, int64_t* result) override
    {
        const int64_t base = mode == kIBSeekCur ? static_cast<int64_t>(position)
                             : mode == kIBSeekEnd ? static_cast<int64_t>(bytes.size())
                                                  : 0;
        // Out-of-range targets stop at the ends: from position 4, a relative seek by -6 gives 0.
        position = static_cast<size_t>(std::clamp<int64_t>(base + to, 0, static_cast<int64_t>(bytes.size())));
        if (result)
            *result = static_cast<int64_t>(position);
        return kResultOk;
    }
    tresult tell(int64_t* at) override
    {
        *at = static_cast<int64_t>(position);
        return kResultOk;
    }
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

template <typename Face>
Face* Query(FUnknown* object)
{
    void* face = nullptr;
    // Null means the object refused the interface; otherwise the caller owns the reference that
    // the query added.
    return object->queryInterface(Face::iid.Data(), &face) == kResultOk ? static_cast<Face*>(face) : nullptr;
}

struct RInstance
{
    RInstance()
    {
        StartFuzzProduct();
        FUnknown* object = CreateInstance(kProductName, "");
        if (!object)
            FuzzFail("no product instance");
        component = Query<IComponent>(object);
        processor = Query<IAudioProcessor>(object);
        // The two queried interfaces hold their own references, so the object outlives the one
        // dropped here.
        object->release();
        if (!component || !processor || component->initialize(nullptr) != kResultOk)
            FuzzFail("the instance does not initialise");
        // The setup has to come before activation, and activation before processing starts.
        ProcessSetup setup{kRealtime, kSample32, RFuzzBlock::kFrames, kFuzzHostRate};
        processor->setupProcessing(setup);
        component->setActive(1);
        processor->setProcessing(1);
    }
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
};
}  // namespace

// Made before the first input: the product's start-up is not the input's time.
static RInstance& Instance()
{
    // One instance serves the whole run, so state left by one input is still there for the next.
    static RInstance instance;
    return instance;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RInstance& instance = Instance();
    RFuzzStream state;
    state.bytes.assign(data, data + size);
    // A refused input is a normal outcome; the result only decides how strictly the save below is
    // judged.
    const bool loaded = instance.component->setState(&state) == kResultOk;

    RFuzzBlock block;
    AudioBusBuffers in{2, 0, {block.inputs}};
    AudioBusBuffers out{2, 0, {block.outputs}};
    ProcessData process{};
    process.processMode = kRealtime;
    process.symbolicSampleSize = kSample32;
    process.numSamples = RFuzzBlock::kFrames;
    process.numInputs = 1;
    process.numOutputs = 1;
    process.inputs = &in;
    process.outputs = &out;
    // The block runs even after a refused state, so whatever setState left behind must still give
    // acceptable output.
    instance.processor->process(process);
    block.CheckOutputs();

    RFuzzStream saved;
    // getState stands first in the condition so that it runs for refused inputs too.
    if (instance.component->getState(&saved) != kResultOk && loaded)
        FuzzFail("a loaded state does not save");
    return 0;
}
