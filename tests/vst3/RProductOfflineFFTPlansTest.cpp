// The product through the VST 3 interfaces, rendering offline with measured FFT plans on, as
// Cadmira.so runs: the same render twice in one process, the measuring thread done with every
// FFT size of the first render in between, gives the same bytes. The multiband module of the
// product's chain splits with the spectral crossover (FFT analysis and resynthesis) and, at
// 192 kHz, where its kernels need FFT sizes the first case did not, with a linear-phase one (FFT
// convolution).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RVST3TestHost.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RAudioPluginWithFX.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "platform/RPlatformFFT.h"
#include "vst3/RVST3Factory.h"

using namespace RVST3;
using namespace RVST3Test;

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kBlocks = 240;  // past the crossovers' latencies at either rate

// The multiband module of the product's chain.
RAudioPluginMB* ChainMultiband(RAudioPlugin& product)
{
    RAudioPlugin* plugin = &product;
    for (const char* name : {"Order", "EARTH", "DynamicsMB 1"}) {
        auto* host = dynamic_cast<RAudioPluginWithFX*>(plugin);
        if (!host)
            return nullptr;
        RAudioPlugin* found = nullptr;
        for (RSubPluginSlot* slot : host->SubPlugins)
            if (slot->FullName == RString(name))
                found = slot->Plugin.get();
        if (!found)
            return nullptr;
        plugin = found;
    }
    return dynamic_cast<RAudioPluginMB*>(plugin);
}

// A new instance, its multiband module set to three bands split by the crossover type, rendering
// kBlocks blocks of seeded noise offline; the output bytes of both channels.
std::string RenderOffline(int32_t crossoverType, double rate)
{
    FUnknown* object = CreateInstance(kProductName, "");
    EXPECT_NE(object, nullptr);
    if (!object)
        return {};
    auto* adapter = static_cast<RAudioPluginVST3Adapter*>(static_cast<IAudioProcessor*>(object));
    IAudioProcessor* processor = adapter;
    IComponent* component = adapter;
    RTestHostApplication application;
    EXPECT_EQ(component->initialize(&application), kResultOk);
    RAudioPluginMB* multiband = ChainMultiband(*adapter->GetPlugin());
    EXPECT_NE(multiband, nullptr);
    if (multiband) {
        multiband->SetBandDefaults(3);
        multiband->CrossoverTypeParameter.GetValue().SetIndex(crossoverType);
    }
    ProcessSetup setup{kOffline, kSample32, kBlock, rate};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(component->setActive(1), kResultOk);
    EXPECT_EQ(processor->setProcessing(1), kResultOk);

    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(kBlock, 0.0f);
        out[c].assign(kBlock, 0.0f);
        inPointers[c] = in[c].data();
        outPointers[c] = out[c].data();
    }
    AudioBusBuffers inBus{2, 0, {inPointers}};
    AudioBusBuffers outBus{2, 0, {outPointers}};
    std::mt19937 random(0x5eedu);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::string rendered;
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int c = 0; c < 2; ++c)
            for (float& sample : in[c])
                sample = noise(random);
        ProcessData data{};
        data.processMode = kOffline;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlock;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        EXPECT_EQ(processor->process(data), kResultOk);
        for (int c = 0; c < 2; ++c)
            rendered.append(reinterpret_cast<const char*>(out[c].data()), sizeof(float) * kBlock);
    }
    if (multiband) {
        EXPECT_GE(multiband->BandCount, 3);
        EXPECT_EQ(multiband->BuiltCrossoverType, crossoverType);
    }

    EXPECT_EQ(processor->setProcessing(0), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    object->release();
    return rendered;
}

// Every FFT size the cache holds, as "size precision" texts.
std::vector<std::string> CachedFFTSizes()
{
    std::vector<std::string> sizes;
    for (const bool doublePrecision : {false, true})
        for (int order = 1; order <= 20; ++order)
            if (RPlatform::IsRealFFTPlanCached(int32_t{1} << order, doublePrecision))
                sizes.push_back(std::to_string(int32_t{1} << order) + (doublePrecision ? " double" : " single"));
    return sizes;
}

}  // namespace

TEST(VST3ProductOfflineFFTPlans, AnOfflineRenderIsTheSameBeforeAndAfterTheFFTSizesAreMeasured)
{
    // The sandbox's cache folder, where the measuring thread writes the wisdom files.
    const char* root = std::getenv("CADMIRA_SYSTEM_ROOT");
    ASSERT_NE(root, nullptr) << "runs in the test sandbox";
    const std::filesystem::path wisdom = std::filesystem::path(root) / "home/.cache/Cadmira/fftw3f.wisdom";
    // The test program's own way, measured plans off, comes back however the test ends.
    struct RMeasuredPlansOn
    {
        RMeasuredPlansOn() { RPlatform::EnableMeasuredFFTPlans(true); }
        ~RMeasuredPlansOn()
        {
            RPlatform::EnableMeasuredFFTPlans(false);
            RPlatform::SetFFTMeasuringForTesting(1.0, 3000);
        }
    } measuredPlansOn;
    struct RCase
    {
        const char* name;
        int32_t crossoverType;
        double rate;  // each case's FFT sizes are new to the cache
    };
    const RCase cases[] = {
        {"spectral crossover", RAudioPluginMB::kCrossoverTypeSpectrum, 48000.0},
        {"linear-phase crossover", RAudioPluginMB::kCrossoverTypeLinearPhase, 192000.0},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is measured during the first render, everything after it, in full: the
        // product's time limit and quiet spell only decide when and whether a size is
        // measured, which must not change a render.
        RPlatform::SetFFTMeasuringForTesting(-1.0, std::numeric_limits<int32_t>::max());
        const std::string first = RenderOffline(c.crossoverType, c.rate);
        ASSERT_FALSE(first.empty());
        RPlatform::SetFFTMeasuringForTesting(-1.0, 0);
        RPlatform::WaitForFFTMeasurements();
        std::string sizes;
        for (const std::string& size : CachedFFTSizes())
            sizes += size + "; ";
        ASSERT_FALSE(sizes.empty()) << "the render planned no FFT";
        EXPECT_TRUE(std::filesystem::exists(wisdom)) << "nothing measured of " << sizes;
        const std::string second = RenderOffline(c.crossoverType, c.rate);
        ASSERT_EQ(second.size(), first.size());
        size_t at = 0;
        while (at < first.size() && first[at] == second[at])
            ++at;
        EXPECT_EQ(at, first.size()) << "the renders differ from byte " << at << " on (sizes " << sizes << ")";
    }
}
