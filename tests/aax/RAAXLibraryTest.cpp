// Cadmira.so as an AAX host would load it: registered through its component-framework entry
// with the recording host, an instance made through the registered procedure, connected,
// rendered through the exported callback and its state carried through the 'Tsro' chunk.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RAAXTestHost.h"
#include "aax/AAX_CEffectGUI.h"
#include "aax/RAudioPluginAAXAdapter.h"
#include "product/RProductControlNames.h"
#include "vst3/RVST3Interfaces.h"

using namespace RAAXTest;

namespace {

// Holds one dlopen handle for a scope and looks exports up in it by name. The destructor closes
// the handle, so one object must stay its only owner; the tests pass it on by reference.
struct RLoadedLibrary
{
    // RTLD_NOW makes an unresolved symbol fail the load here and not at some later call.
    // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded after it.
    // RTLD_NODELETE leaves the code mapped after dlclose, so a function pointer or vtable that
    // outlives the handle still points at code.
    RLoadedLibrary() : handle(::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
    ~RLoadedLibrary()
    {
        if (handle)
            ::dlclose(handle);
    }
    template <typename Function>
    Function Get(const char* name) const
    {
        // Gives null for a name the library doesn't export. Nothing checks Function against the
        // real signature, so the alias at the call has to match it. Rule out a null handle first,
        // since the lookup would then not be in this library.
        return reinterpret_cast<Function>(::dlsym(handle, name));
    }
    void* handle;
};

using RegisterPlugin = ACFRESULT (*)(IACFUnknown*, void**);
using GetSDKVersion = ACFRESULT (*)(uint64_t*);
using CanUnloadNow = ACFRESULT (*)(IACFUnknown*);
using GetPluginInformation = void (*)(const char*, const char*, RPluginInformation*);
using CreateInstance = AAX_CEffectParameters* (*)(const char*, const char*);
using ProcessCallback = void (*)(RAAXAlgorithmContext* const*, RAAXAlgorithmContext* const*);

}  // namespace

// An instance made through the exported dispatcher and initialised with the test host.
struct RCadmiraInstance
{
    // A constructor can't use the ASSERT macros, so a failure is left in the fields: a null
    // handle, a null instance or an error in initialized. Each test asserts these three in that
    // order before it uses the instance.
    RCadmiraInstance()
    {
        if (!library.handle)
            return;
        instance.reset(library.Get<CreateInstance>("RAAXDispatchCreateInstance")("Cadmira", ""));
        // Set before Initialize, so the host already has the instance during whatever that call
        // asks of it.
        host.instance = instance.get();
        if (instance)
            initialized = instance->Initialize(&host);
    }
    // Declared first and so destroyed last: the instance's destructor is library code and runs
    // while the handle is still open.
    RLoadedLibrary library;
    std::unique_ptr<AAX_CEffectParameters> instance;
    RAAXInstanceHost host;
    // Starts as an error, so a constructor that stops before Initialize can't be taken for a
    // success.
    AAX_Result initialized = AAX_ERROR_NULL_OBJECT;
};

TEST(RAAXLibraryTest, CadmiraRegistersOneEffectWithThreeConfigurations)
{
    RLoadedLibrary library;
    ASSERT_NE(library.handle, nullptr) << ::dlerror();
    auto registerPlugin = library.Get<RegisterPlugin>("ACFRegisterPlugin");
    ASSERT_NE(registerPlugin, nullptr);
    RAAXTestHost host;
    void* definition = nullptr;
    ASSERT_EQ(registerPlugin(&host, &definition), ACF_OK);
    EXPECT_EQ(host.effectID, "Cadmira");
    EXPECT_EQ(host.manufacturer, "Parvane");
    EXPECT_EQ(host.packageVersion, 66048u);
    const auto added = host.effect.Added();
    ASSERT_EQ(added.size(), 3u);
    // The values expected in property entries 3 and 4 of each configuration, in the order they
    // were added. The loop reads by position, so a changed registration order fails as well.
    const std::pair<int32_t, int32_t> formats[] = {{0x1, 0x1}, {0x1, 0x10002}, {0x10002, 0x10002}};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(added[i]->properties[3].second, formats[i].first);
        EXPECT_EQ(added[i]->properties[4].second, formats[i].second);
        // The configurations carry consecutive numbers in entry 5, so no two are alike: i = 2
        // expects 0x4361446B.
        EXPECT_EQ(added[i]->properties[5].second, static_cast<int32_t>(0x43614469 + i));
        // The expected address comes from this same handle, so a callback of the same name linked
        // into the test program wouldn't match.
        EXPECT_EQ(added[i]->process, library.Get<AAXProcessProc>("RAAXProcessCallback"));
    }
    EXPECT_EQ(registerPlugin(nullptr, nullptr), ACF_E_UNEXPECTED);

    uint64_t version = 0;
    EXPECT_EQ(library.Get<GetSDKVersion>("ACFGetSDKVersion")(&version), ACF_OK);
    EXPECT_EQ(version, kAAXLayerVersion);
    EXPECT_EQ(library.Get<GetSDKVersion>("ACFGetSDKVersion")(nullptr), ACF_E_UNEXPECTED);
    EXPECT_NE(library.Get<CanUnloadNow>("ACFCanUnloadNow")(&host), ACF_OK);
    // ACFStartup and ACFShutdown are called through the CanUnloadNow alias because all three take
    // the host and return a result.
    EXPECT_EQ(library.Get<CanUnloadNow>("ACFStartup")(&host), ACF_OK);
    EXPECT_EQ(library.Get<CanUnloadNow>("ACFShutdown")(&host), ACF_OK);

    RPluginInformation info;
    library.Get<GetPluginInformation>("RAAXDispatchGetPluginInformation")("Cadmira", "", &info);
    // The buses of the product definition ("sidechain" 0: one input) and its MIDI input, as
    // the VST 2 and VST 3 entries offer them.
    EXPECT_EQ(info.minChannels, 1);
    EXPECT_EQ(info.maxChannels, 2);
    EXPECT_EQ(info.inputBusCount, 1);
    EXPECT_EQ(info.outputBusCount, 1);
    EXPECT_TRUE(info.acceptsMIDI);
    EXPECT_FALSE(info.sendsMIDI);
}

TEST(RAAXLibraryTest, CadmiraInstanceRendersAndKeepsItsStateThroughItsChunk)
{
    RCadmiraInstance made;
    ASSERT_NE(made.library.handle, nullptr) << ::dlerror();
    ASSERT_NE(made.instance, nullptr);
    ASSERT_EQ(made.initialized, AAX_SUCCESS);
    AAX_CEffectParameters* instance = made.instance.get();
    const RLoadedLibrary& library = made.library;
    // The master bypass, then one parameter per automatable entry of the product.
    ASSERT_GE(instance->Parameters().NumParameters(), 1);

    // The render callback gets contexts and no instance, and this block is the instance's part of
    // the context. ResetFieldData therefore has to fill it before the first render, and it must
    // stay in place for as long as rendering goes on.
    alignas(8) uint8_t privateBlock[8] = {};
    instance->ResetFieldData(RAAXAlgorithmContext::kPrivateData, privateBlock, sizeof(privateBlock));
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
    int32_t frames = 256;
    RAAXAlgorithmContext context{};
    context.inputs = inputs;
    context.outputs = outputs;
    context.bufferLength = &frames;
    context.privateData = privateBlock;
    // The callback takes a begin and an end pointer over an array of context pointers; contexts
    // and contexts + 1 make a range of one.
    RAAXAlgorithmContext* contexts[] = {&context};
    const auto render = library.Get<ProcessCallback>("RAAXProcessCallback");
    for (int32_t block = 0; block < 4; ++block)
    {
        for (int32_t c = 0; c < 2; ++c)
        {
            in[c].resize(256);
            // The phase runs on across blocks: block 1 starts at sample 256, where block 0 left
            // off, so the sine has no jump at a block's edge.
            for (int32_t i = 0; i < 256; ++i)
                in[c][static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(0.05 * (block * 256 + i)));
            // 7.0 marks a sample as unwritten. The input peaks at 0.5, so the check after the loop
            // takes a 7.0 for one the callback left alone. Refilling each block means that check
            // sees the last block only.
            out[c].assign(256, 7.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        render(contexts, contexts + 1);
    }
    for (const auto& channel : out)
        for (float sample : channel)
            ASSERT_TRUE(std::isfinite(sample) && sample != 7.0f);

    uint32_t size = 0;
    ASSERT_EQ(instance->GetChunkSize(RAudioPluginAAXAdapter::kChunkID, &size), AAX_SUCCESS);
    // The chunk's header and data share one buffer, sized from GetChunkSize. The chunk pointer
    // points into this vector, which must neither be resized nor go away before the second
    // instance has loaded from it.
    std::vector<uint8_t> storage(sizeof(AAX_SPlugInChunk) + size);
    auto* chunk = new (storage.data()) AAX_SPlugInChunk();
    chunk->fSize = static_cast<int32_t>(size);
    ASSERT_EQ(instance->GetChunk(RAudioPluginAAXAdapter::kChunkID, chunk), AAX_SUCCESS);
    const std::vector<uint8_t> saved(chunk->fData, chunk->fData + chunk->fSize);

    // A second instance loads it and stores the very same bytes.
    std::unique_ptr<AAX_CEffectParameters> second(
        library.Get<CreateInstance>("RAAXDispatchCreateInstance")("Cadmira", ""));
    ASSERT_NE(second, nullptr);
    RAAXInstanceHost secondHost;
    secondHost.instance = second.get();
    ASSERT_EQ(second->Initialize(&secondHost), AAX_SUCCESS);
    ASSERT_EQ(second->SetChunk(RAudioPluginAAXAdapter::kChunkID, chunk), AAX_SUCCESS);
    uint32_t secondSize = 0;
    ASSERT_EQ(second->GetChunkSize(RAudioPluginAAXAdapter::kChunkID, &secondSize), AAX_SUCCESS);
    // Stops here if the lengths differ, before the second buffer is sized and the bytes are
    // compared.
    ASSERT_EQ(secondSize, size);
    std::vector<uint8_t> secondStorage(sizeof(AAX_SPlugInChunk) + secondSize);
    auto* secondChunk = new (secondStorage.data()) AAX_SPlugInChunk();
    secondChunk->fSize = static_cast<int32_t>(secondSize);
    ASSERT_EQ(second->GetChunk(RAudioPluginAAXAdapter::kChunkID, secondChunk), AAX_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(secondChunk->fData, secondChunk->fData + secondChunk->fSize), saved);

    // The chain's tail, as the VST 3 entry of the same library gives it (endless: a chain whose
    // modules ring on).
    uint32_t tail = 0;
    ASSERT_EQ(instance->GetTailSamples(&tail), AAX_SUCCESS);
    auto getFactory = library.Get<RVST3::IPluginFactory* (*)()>("GetPluginFactory");
    ASSERT_NE(getFactory, nullptr);
    RVST3::IPluginFactory* factory = getFactory();
    RVST3::PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), RVST3::kResultOk);
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, RVST3::IComponent::iid.Data(), &object), RVST3::kResultOk);
    auto* component = static_cast<RVST3::IComponent*>(object);
    ASSERT_EQ(component->initialize(nullptr), RVST3::kResultOk);
    void* face = nullptr;
    ASSERT_EQ(component->queryInterface(RVST3::IAudioProcessor::iid.Data(), &face), RVST3::kResultOk);
    auto* processor = static_cast<RVST3::IAudioProcessor*>(face);
    // The processor is set up before its tail is asked for, with the same 256-frame block as the
    // renders above.
    RVST3::ProcessSetup setup{RVST3::kRealtime, RVST3::kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), RVST3::kResultOk);
    EXPECT_EQ(tail, processor->getTailSamples());
    // Comparing the two entries alone would also pass if both gave the same wrong number, so the
    // value itself is checked too.
    EXPECT_EQ(tail, AAX_CEffectParameters::kEndlessTail);
    // The processor face came from queryInterface with a reference of its own, so it is released
    // separately. The component is terminated while its reference is still held, then released,
    // and the factory goes last.
    processor->release();
    component->terminate();
    component->release();
    factory->release();

    // The GUI object the export makes (a host links it with the instance before it shows it).
    void* gui = library.Get<CreateInstance>("RAAXDispatchCreateGUI")("Cadmira", nullptr);
    ASSERT_NE(gui, nullptr);
    // The caller owns what the export makes. It arrives as a void pointer and has to be cast back
    // to its type for the right destructor to run.
    delete static_cast<AAX_CEffectGUI*>(gui);
}

TEST(RAAXLibraryTest, WithNoViewTheLimitersLatencyChangeReachesTheHost)
{
    // The Limiter switched through the parameter interface between render calls on the host's
    // audio thread, and no view ever made: the new latency reaches SetSignalLatency.
    RCadmiraInstance made;
    ASSERT_NE(made.library.handle, nullptr) << ::dlerror();
    ASSERT_NE(made.instance, nullptr);
    ASSERT_EQ(made.initialized, AAX_SUCCESS);
    AAX_CEffectParameters* instance = made.instance.get();
    // The parameter is found by its host name, so the test doesn't depend on its place in the
    // list. An empty string afterwards means no parameter had that name.
    std::string limiter;
    for (int32_t i = 0; i < instance->Parameters().NumParameters(); ++i)
        if (instance->Parameters().GetParameter(i)->Name() == "Limiter")
            limiter = instance->Parameters().GetParameter(i)->Identifier();
    ASSERT_FALSE(limiter.empty());
    size_t reported = 0;
    {
        // Latencies can arrive from another thread, so the list is read under its lock. The inner
        // scope gives the lock up before the waits below, which need new entries to come in.
        std::lock_guard<std::mutex> hold(made.host.latencyLock);
        reported = made.host.latencies.size();
        ASSERT_GT(reported, 0u);
        EXPECT_EQ(made.host.latencies.back(), 144);
    }

    alignas(8) uint8_t privateBlock[8] = {};
    instance->ResetFieldData(RAAXAlgorithmContext::kPrivateData, privateBlock, sizeof(privateBlock));
    const auto render = made.library.Get<ProcessCallback>("RAAXProcessCallback");
    std::atomic<bool> stop{false};
    // A mailbox with one slot. Normalized values run from 0 to 1, so -1.0 means empty. The
    // exchange takes a value and empties the slot in one step, so a posted value is set once. A
    // second store could overwrite one not yet taken, hence the wait between the two.
    std::atomic<double> automation{-1.0};
    // The thread uses the test's locals by reference, so it must be joined before any of them goes
    // out of scope.
    std::thread audio([&] {
        std::vector<float> in[2], out[2];
        float* inputs[2];
        float* outputs[2];
        int32_t frames = 256;
        for (int32_t c = 0; c < 2; ++c)
        {
            in[c].assign(256, 0.25f);
            out[c].assign(256, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        RAAXAlgorithmContext context{};
        context.inputs = inputs;
        context.outputs = outputs;
        context.bufferLength = &frames;
        context.privateData = privateBlock;
        RAAXAlgorithmContext* contexts[] = {&context};
        while (!stop.load())
        {
            if (const double value = automation.exchange(-1.0); value >= 0.0)
                instance->SetParameterNormalizedValue(limiter.c_str(), value);
            render(contexts, contexts + 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    automation.store(0.0);
    // EXPECT and not ASSERT while the thread runs: an early return would destroy a joinable
    // std::thread, which ends the whole process.
    EXPECT_TRUE(made.host.WaitForLatencies(reported + 1));
    automation.store(1.0);
    EXPECT_TRUE(made.host.WaitForLatencies(reported + 2));
    stop.store(true);
    audio.join();
    std::lock_guard<std::mutex> hold(made.host.latencyLock);
    // Keeps only what came after the baseline: with one earlier report, {144, 0, 144} leaves {0,
    // 144}. The exact match also fails on a repeated or extra report.
    const std::vector<int32_t> changes(made.host.latencies.begin() + std::ptrdiff_t(reported), made.host.latencies.end());
    EXPECT_EQ(changes, (std::vector<int32_t>{0, 144}));
}

// The names an AAX host lists: the master bypass, then the product's 119 controls by their full
// host names, both as the registered parameters carry them and as the name query answers; a
// short query abbreviates.
TEST(RAAXLibraryTest, CadmiraNamesItsControls)
{
    RCadmiraInstance made;
    ASSERT_NE(made.library.handle, nullptr) << ::dlerror();
    ASSERT_NE(made.instance, nullptr);
    ASSERT_EQ(made.initialized, AAX_SUCCESS);
    AAX_CEffectParameters* instance = made.instance.get();
    ASSERT_EQ(instance->Parameters().NumParameters(), 1 + 119);
    EXPECT_EQ(instance->Parameters().GetParameter(0)->Name(), "Master Bypass");

    // Takes the product's zero-based control index. The master bypass fills place 0 of the list,
    // so control 0 is parameter 1, while its identifier stays "0".
    const auto names = [&](int32_t index) {
        const AAX_CParameter& parameter = *instance->Parameters().GetParameter(index + 1);
        EXPECT_EQ(parameter.Identifier(), std::to_string(index));
        std::string queried;
        EXPECT_EQ(instance->GetParameterName(parameter.Identifier().c_str(), queried), AAX_SUCCESS);
        return std::make_pair(parameter.Name(), queried);
    };
    const std::vector<std::string> expected = RProductTest::ExpectedHostNames();
    for (int32_t i = 0; i < static_cast<int32_t>(expected.size()); ++i)
    {
        // Failure messages count controls from one, though indices and identifiers count from
        // zero.
        SCOPED_TRACE(i + 1);
        const auto [registered, queried] = names(i);
        EXPECT_EQ(registered, expected[static_cast<size_t>(i)]);
        EXPECT_EQ(queried, expected[static_cast<size_t>(i)]);
    }
    for (const auto& [index, name] : RProductTest::kIndexedHostNames)
    {
        const auto [registered, queried] = names(index);
        EXPECT_EQ(registered, name);
        EXPECT_EQ(queried, name);
    }
    // rfind with position 0 can match only at the start, so this rejects names that begin with
    // "Param " and accepts the text further in.
    for (int32_t i = 0; i < 119; ++i)
        EXPECT_EQ(names(i).first.rfind("Param ", 0), std::string::npos) << i + 1;
    std::string shortName;
    // Identifier "1" is the second control, not the first. The size check alone would accept an
    // empty answer, so that is ruled out separately.
    EXPECT_EQ(instance->GetParameterNameOfLength("1", shortName, 8), AAX_SUCCESS);
    EXPECT_LE(shortName.size(), 8u);
    EXPECT_FALSE(shortName.empty());
}
