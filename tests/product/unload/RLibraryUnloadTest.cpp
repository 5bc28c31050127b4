// Cadmira.so loaded and unloaded again and again in one process, as a host does that scans
// plug-ins or opens one project after another: each round makes an instance through every entry
// (VST 3 with its module entry and exit, VST 2, the AAX dispatcher and its description), processes
// blocks, releases everything and unloads the library. The library must really go (nothing keeps
// it mapped), take every thread it started with it, and leave the heap as it found it.
//
// This program links nothing of the framework, so the libraries Cadmira.so needs (FFTW among them)
// load and unload with it, as in a host that uses none of them itself. The rounds run in a child
// of the test with glibc's per-thread cache of freed blocks switched off (blocks freed into the
// cache still count as in use, and the heap figure wanders by some kilobytes a round) and with one
// arena for every thread: glibc opens a further arena when two threads meet at the lock of the
// first, which only a loaded machine's timing decides, and each arena's header counts as 2256
// bytes in use for the rest of the process.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RProcessCounts.h"
#include "aax/AAX_CEffectParameters.h"
#include "vst2/RVST2Types.h"
#include "vst3/RVST3Interfaces.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace RUnloadTest;

constexpr int32_t kRounds = 20;
constexpr int32_t kWarmUpRounds = 2;
constexpr int32_t kBlock = 512;
constexpr int32_t kBlocks = 16;
// What the heap may grow by over the rounds after the warm-up (it stays within a few bytes);
// before unloads freed the library's tables, every round left about 2.5 MB behind.
constexpr size_t kHeapToleranceBytes = 4096;
constexpr const char* kChildMarker = "CADMIRA_UNLOAD_ROUNDS";

struct RStereoBlock {
    RStereoBlock()
    {
        for (int32_t c = 0; c < 2; ++c) {
            in[c].resize(kBlock);
            out[c].assign(kBlock, 7.0f);
            for (int32_t i = 0; i < kBlock; ++i)
                in[c][static_cast<size_t>(i)] = 0.4f * std::sin(0.03f * static_cast<float>(i + 100 * c));
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    bool OutputWritten() const
    {
        for (const auto& channel : out)
            for (float sample : channel)
                if (!std::isfinite(sample) || sample == 7.0f)
                    return false;
        return true;
    }
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
};

template <typename Function>
Function Entry(void* library, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(library, name));
}

void RunVST3(void* library)
{
    using namespace RVST3;
    auto moduleEntry = Entry<bool (*)(void*)>(library, "ModuleEntry");
    auto moduleExit = Entry<bool (*)()>(library, "ModuleExit");
    auto getFactory = Entry<IPluginFactory* (*)()>(library, "GetPluginFactory");
    ASSERT_TRUE(moduleEntry && moduleExit && getFactory);
    ASSERT_TRUE(moduleEntry(library));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.Data(), &object), kResultOk);
    auto* component = static_cast<IComponent*>(object);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    void* face = nullptr;
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid.Data(), &face), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(face);
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(1), kResultOk);
    processor->setProcessing(1);
    RStereoBlock block;
    AudioBusBuffers input{2, 0, {block.inputs}};
    AudioBusBuffers output{2, 0, {block.outputs}};
    ProcessData data{kRealtime, kSample32, kBlock, 1, 1, &input, &output, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int32_t i = 0; i < kBlocks; ++i)
        ASSERT_EQ(processor->process(data), kResultOk);
    EXPECT_TRUE(block.OutputWritten());
    processor->setProcessing(0);
    component->setActive(0);
    processor->release();
    component->terminate();
    component->release();
    factory->release();
    EXPECT_TRUE(moduleExit());
}

intptr_t VST2HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == RVST2::audioMasterVersion ? 2400 : 0;
}

void RunVST2(void* library)
{
    auto pluginMain = Entry<AEffect* (*)(audioMasterCallback)>(library, "VSTPluginMain");
    ASSERT_NE(pluginMain, nullptr);
    AEffect* effect = pluginMain(&VST2HostCallback);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, RVST2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, RVST2::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    effect->dispatcher(effect, RVST2::effMainsChanged, 0, 1, nullptr, 0.0f);
    RStereoBlock block;
    for (int32_t i = 0; i < kBlocks; ++i)
        effect->processReplacing(effect, block.inputs, block.outputs, kBlock);
    EXPECT_TRUE(block.OutputWritten());
    effect->dispatcher(effect, RVST2::effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, RVST2::effClose, 0, 0, nullptr, 0.0f);
}

// The host side of one AAX instance: 48 kHz stereo, a stopped transport, no automation.
class RAAXHost : public AAX_IController, public AAX_ITransport, public AAX_IAutomationDelegate
{
public:
    AAX_Result GetSampleRate(float* rate) const override { return *rate = 48000.0f, AAX_SUCCESS; }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const override { return *format = 0x10002, AAX_SUCCESS; }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const override { return *format = 0x10002, AAX_SUCCESS; }
    AAX_Result SetSignalLatency(int32_t) override { return AAX_SUCCESS; }
    AAX_ITransport* GetTransport() override { return this; }
    AAX_IAutomationDelegate* GetAutomationDelegate() override { return this; }
    AAX_Result GetCurrentNativeSampleLocation(int64_t* location) const override { return *location = 0, AAX_SUCCESS; }
    AAX_Result GetCurrentTempo(double* bpm) const override { return *bpm = 120.0, AAX_SUCCESS; }
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const override { return *ticks = 0, AAX_SUCCESS; }
    AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const override
    {
        *numerator = *denominator = 4;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentLoopPosition(bool* looping, int64_t* start, int64_t* end) const override
    {
        *looping = false;
        *start = *end = 0;
        return AAX_SUCCESS;
    }
    AAX_Result IsTransportPlaying(bool* playing) const override { return *playing = false, AAX_SUCCESS; }
    AAX_Result PostTouchRequest(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostReleaseRequest(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostSetValueRequest(AAX_CParamID, double) override { return AAX_SUCCESS; }
};

void RunAAX(void* library)
{
    // The description as an outside loader asks for it: a temporary plug-in, made and deleted.
    auto describe = Entry<void (*)(const char*, const char*, RPluginInformation*)>(library,
                                                                                   "RAAXDispatchGetPluginInformation");
    auto create = Entry<AAX_CEffectParameters* (*)(const char*, const char*)>(library, "RAAXDispatchCreateInstance");
    auto render = Entry<void (*)(RAAXAlgorithmContext* const*, RAAXAlgorithmContext* const*)>(library,
                                                                                              "RAAXProcessCallback");
    ASSERT_TRUE(describe && create && render);
    RPluginInformation information;
    describe("Cadmira", "", &information);
    EXPECT_EQ(information.outputBusCount, 1);

    RAAXHost host;
    std::unique_ptr<AAX_CEffectParameters> instance(create("Cadmira", ""));
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->Initialize(&host), AAX_SUCCESS);
    alignas(8) uint8_t privateBlock[8] = {};
    instance->ResetFieldData(RAAXAlgorithmContext::kPrivateData, privateBlock, sizeof(privateBlock));
    RStereoBlock block;
    int32_t frames = kBlock;
    RAAXAlgorithmContext context{};
    context.inputs = block.inputs;
    context.outputs = block.outputs;
    context.bufferLength = &frames;
    context.privateData = privateBlock;
    RAAXAlgorithmContext* contexts[] = {&context};
    for (int32_t i = 0; i < kBlocks; ++i)
        render(contexts, contexts + 1);
    EXPECT_TRUE(block.OutputWritten());
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerMayStartAThread = true;
#else
constexpr bool kSanitizerMayStartAThread = false;
#endif

// One round: load, every entry, unload; the library must be gone and its threads with it (one
// more may stay only where the sanitizer's runtime starts its own).
void LoadUseAndUnload(int32_t round, int32_t threadsAtStart, bool oneMoreMayStay = false)
{
    SCOPED_TRACE("round " + std::to_string(round));
    void* library = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    RunVST3(library);
    RunVST2(library);
    RunAAX(library);
    ASSERT_EQ(::dlclose(library), 0) << ::dlerror();
    void* still = ::dlopen(CADMIRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (still)
        ::dlclose(still);
    ASSERT_EQ(still, nullptr) << "Cadmira.so stayed loaded after its last dlclose";
    const int32_t threads = CountThreadsSettled(threadsAtStart);
    if (oneMoreMayStay && threads == threadsAtStart + 1)
        return;
    EXPECT_EQ(threads, threadsAtStart) << "threads outlived the unload";
}

}  // namespace

// The rounds themselves; runs only as the child the test below starts.
TEST(LibraryUnload, Rounds)
{
    if (!std::getenv(kChildMarker))
        GTEST_SKIP() << "the child of TwentyLoadsAndUnloadsLeaveNothingBehind";
    // The first round counts from the start; later rounds count from where the first left the
    // process, since ThreadSanitizer's runtime starts a thread of its own with the process's first
    // thread and keeps it.
    int32_t threadsAtStart = CountThreads();
    LoadUseAndUnload(0, threadsAtStart, kSanitizerMayStartAThread);
    threadsAtStart = CountThreadsSettled(threadsAtStart);
    // The first two rounds also build what the C library and the loader keep for the process
    // (the name service's modules, the loader's object table: a few kilobytes, once).
    for (int32_t round = 1; round < kWarmUpRounds && !HasFatalFailure(); ++round)
        LoadUseAndUnload(round, threadsAtStart);
    if (HasFatalFailure())
        return;
    const size_t heapAfterWarmUp = ::mallinfo2().uordblks;
    for (int32_t round = kWarmUpRounds; round < kRounds && !HasFatalFailure(); ++round)
        LoadUseAndUnload(round, threadsAtStart);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator stands in for glibc's (mallinfo2 does not see it): LeakSanitizer
    // looks for what the unloaded library left unreachable instead.
    (void)heapAfterWarmUp;
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found blocks the unloaded library left";
#else
    const size_t heapAfterRounds = ::mallinfo2().uordblks;
    EXPECT_LE(heapAfterRounds, heapAfterWarmUp + kHeapToleranceBytes)
        << "the heap grew by " << (heapAfterRounds - heapAfterWarmUp) << " bytes over "
        << (kRounds - kWarmUpRounds) << " rounds";
#endif
}

TEST(LibraryUnload, TwentyLoadsAndUnloadsLeaveNothingBehind)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kChildMarker, "1", 1);
        ::setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1", 1);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=LibraryUnload.Rounds";
        char* arguments[] = {self, filter, nullptr};
        ::execv(self, arguments);
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the rounds ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the rounds failed (their output is above)";
}
