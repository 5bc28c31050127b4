// The wave folder's processing-state path (the per-context path of the module hosts), and the
// module in a chain and as the six-band "WFoldMB" of the catalogue.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "RWaveFolderTestTools.h"

using namespace RWaveFolderTest;
using RModuleTest::SavedBytes;

namespace {

// Uniform noise from -amplitude to amplitude. The generator is local and seeded by the caller, so
// equal seeds give equal signals, and the chain test uses two seeds to get different left and
// right channels.
std::vector<float> Noise(size_t length, uint32_t seed, float amplitude = 0.5f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> noise(length);
    for (float& v : noise)
        v = uniform(random);
    return noise;
}

}  // namespace

TEST(RWaveFolderStateTest, CreateReportsTheSizeAndPrepareRunsAPendingResetFirst)
{
    auto module = MakeFolder();
    // With a null pointer the call only reports how many bytes a state needs. The caller provides
    // the memory.
    EXPECT_EQ(module->CreateProcessState(nullptr), static_cast<int32_t>(sizeof(RWaveFolderProcessState)));
    RStateMemory memory(*module);
    // A new state takes its channel count and block capacity from the module as it is at that
    // moment. The last test of the file depends on this when the module grows afterwards.
    EXPECT_EQ(memory.state->channels, 2);
    EXPECT_EQ(memory.state->capacity, kBlock);

    SetOversampling(*module, 2, false);  // the change leaves a reset pending
    // The exponent is already 2, but the factor in use changes only with the reset, so it still
    // reads 1.
    EXPECT_EQ(module->GetOversamplingFactor(), 1);
    // Runs the reset here, before any block, which raises the factor to 2^2 = 4 and leaves no
    // request pending.
    module->PrepareProcessState();
    EXPECT_EQ(module->GetOversamplingFactor(), 4);
    EXPECT_FALSE(module->ConsumeResetPending());
}

TEST(RWaveFolderStateTest, ConstantSettingsGiveTheBlockPathsSamples)
{
    auto viaBlock = MakeFolder();
    auto viaState = MakeFolder();
    // Both modules get identical settings with every filter in use. The gain control and DC
    // blocker keep their default of on, so the comparison covers these stages of the two paths
    // too.
    for (RWaveFolderPlugin* m : {viaBlock.get(), viaState.get()})
    {
        SetOversampling(*m, 1);
        Edit(*m, m->GainIn, 6.0);
        Edit(*m, m->GainOut, -3.0);
        Edit(*m, m->DryWet, 0.8);
        Edit(*m, m->Character, 1.25);
        Edit(*m, m->Symmetry, 0.125);
        Edit(*m, m->NonLinearity, 0.375);
        Edit(*m, m->PreHP, 80.0);
        Edit(*m, m->PreLP, 9000.0);
        Edit(*m, m->PostLP, 7000.0);
        // The two paths treat a moving parameter differently, so the ramps have to be over before
        // their samples can be compared.
        Settle(*m);
    }
    RStateMemory memory(*viaState);
    const std::vector<float> input = Noise(8 * kBlock, 3);
    const std::vector<float> a = RunBlocks(*viaBlock, input, kBlock);
    const std::vector<float> b = RunBlocks(*viaState, input, kBlock, memory.state);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-6) << i;
}

TEST(RWaveFolderStateTest, AParameterWithoutModulationStateTakesItsNewValueAtTheFirstSample)
{
    auto module = MakeFolder();
    Plain(*module);
    RStateMemory memory(*module);
    const std::vector<float> input = Tones(2 * kBlock);
    // Plays one block at the default Character of 1, so that the edit that follows is a change
    // between two blocks of a running state and not its initial value.
    RunBlocks(*module, input, kBlock, memory.state, 0, kBlock);
    Edit(*module, module->Character, 0.5);
    const std::vector<float> out = RunBlocks(*module, input, kBlock, memory.state, kBlock, kBlock);
    // Only the second block is compared, because the first was played with the old setting.
    std::vector<float> expected(input.begin() + kBlock, input.end());
    WaveFoldSettings settings;
    // The step stays at 0 and the selection's flags are false, so the expected block has Character
    // at 0.5 from its first sample. Any ramp from 1 would break the bit comparison.
    settings.characterStart = 0.5;
    WaveFoldBlock(RWaveFoldSelection::ForBlock(0.5, false, 0.0, false, false), settings, expected.data(), kBlock);
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), sizeof(float) * out.size()));
}

TEST(RWaveFolderStateTest, ModulatableParametersRampPerBlockRateSampleAgainstTheNumpyModel)
{
    // With modulation states (and no context) a moving Character, Symmetry or Non-linearity
    // reaches the kernel as float values per block-rate sample, each serving F kernel samples.
    R_REQUIRE_PYTHON("numpy", "scipy");
    auto module = MakeFolder(2, kRate, kBlock, true);
    // Character can be modulated and has a state, while the Pre HP filter has none. The ramps
    // below depend on the first of these.
    ASSERT_NE(module->Character.GetModulationState(), nullptr);
    EXPECT_EQ(module->PreHP.GetModulationState(), nullptr);
    Plain(*module);
    SetOversampling(*module, 2);
    RStateMemory memory(*module);
    const std::vector<float> input = Tones(3 * kBlock);
    // Each value is exact in float, so handing them over as floats adds no rounding at the ends of
    // a ramp. Blocks 0 and 1 share a target, which gives a ramp, a held block and then a second
    // ramp in which Character crosses 1.
    const double targets[3][3] = {{0.5, 0.0, 0.25}, {0.5, 0.0, 0.25}, {1.5, 0.25, 0.0}};
    std::vector<double> data(input.begin(), input.end());
    std::vector<float> output;
    // The defaults, from which the first block ramps because nothing settles the module
    // beforehand.
    double previous[3] = {1.0, 0.0, 0.0};
    for (int32_t b = 0; b < 3; ++b)
    {
        Edit(*module, module->Character, targets[b][0]);
        Edit(*module, module->Symmetry, targets[b][1]);
        Edit(*module, module->NonLinearity, targets[b][2]);
        const std::vector<float> out = RunBlocks(*module, input, kBlock, memory.state, b * kBlock, kBlock);
        output.insert(output.end(), out.begin(), out.end());
        // Appends start and end of each parameter in the order Character, Symmetry, Non-linearity,
        // which is the order the model reads them in.
        for (int32_t k = 0; k < 3; ++k)
        {
            data.push_back(previous[k]);
            data.push_back(targets[b][k]);
            previous[k] = targets[b][k];
        }
    }
    // A factor of 4 for the exponent 2, three blocks and all filters off. The last argument makes
    // the model hold each ramp value for four kernel samples: in the third block Character rises
    // from 0.5 to 1.5 in kBlock values, not in 4 * kBlock.
    const std::vector<double> model = RTest::RunNumpy(
        kFoldModel, data, {std::to_string(kBlock), "4", "3", ExactText(kRate), "0", "0", "0", "state"});
    ASSERT_EQ(model.size(), output.size());
    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_NEAR(output[i], model[i], 1e-6) << i;
}

TEST(RWaveFolderStateTest, TheCatalogueBuildsTheFolderAndItsSixBandVariant)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* single = list.FindModule("WFolder");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->LongName.ToUTF8String(), "WaveFolder");
    EXPECT_EQ(single->Category.ToUTF8String(), "Distortion");
    // The factory returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<RAudioPlugin> plugin(single->Factory(RPluginCreationContext()));
    ASSERT_NE(dynamic_cast<RWaveFolderPlugin*>(plugin.get()), nullptr);
    EXPECT_TRUE(plugin->basicModule);

    const RModuleCatalogueEntry* multi = list.FindModule("WFoldMB");
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->LongName.ToUTF8String(), "WaveFolderMB");
    std::unique_ptr<RAudioPlugin> created(multi->Factory(RPluginCreationContext()));
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(created.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName().ToUTF8String(), "DEvivIdurerUR");
    EXPECT_EQ(wrapper->GetCategory().ToUTF8String(), "Distortion");
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandWaveFolder");
    EXPECT_EQ(wrapper->modulatorCount, 4);
    EXPECT_EQ(wrapper->multiParameterCount, 64);
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    for (int32_t b = 0; b < 6; ++b)
    {
        auto* band = dynamic_cast<RWaveFolderPlugin*>(wrapper->GetBand(b));
        ASSERT_NE(band, nullptr) << b;
        EXPECT_TRUE(band->basicModule);
        EXPECT_EQ(band->GetHostingPlugin(), wrapper);
    }
    // The wrapper is initialized before its bands are edited, and the second instance likewise
    // before it loads.
    wrapper->InitializePlugin();
    auto* band = static_cast<RWaveFolderPlugin*>(wrapper->GetBand(2));
    // Changes one band in the middle, so that a save or load that mixed up the bands would not
    // bring 0.25 back in band 2.
    RModuleTest::SetReal(band->Character, 0.25);
    RXmlElement root("State");
    wrapper->StoreLock(RStorer{1, &root});
    std::unique_ptr<RAudioPlugin> other(multi->Factory(RPluginCreationContext()));
    other->InitializePlugin();
    other->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(static_cast<RWaveFolderPlugin*>(static_cast<RMultiBandPlugin*>(other.get())->GetBand(2))
                         ->Character.GetParameterValue(),
                     0.25);
    EXPECT_EQ(SavedBytes(*other), SavedBytes(*wrapper));
}

TEST(RWaveFolderStateTest, AChainOfTheFolderAndItsMultibandVariantProcessesWithoutAllocating)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(list.FindModule("WFolder"));
    list.AddModule(list.FindModule("WFoldMB"));
    list.Order.Reset(2);
    auto* folder = dynamic_cast<RWaveFolderPlugin*>(list.SubPlugins[0]->Plugin.get());
    ASSERT_NE(folder, nullptr);
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(list.SubPlugins[1]->Plugin.get());
    ASSERT_NE(wrapper, nullptr);
    // Three bands are set up, and the loop below gives exactly these three a Character of 0, 0.5
    // and 1.
    wrapper->SetBandDefaults(3);
    RModuleTest::SetReal(folder->GainIn, 12.0);
    RModuleTest::SetReal(folder->Character, 1.6);
    // Written to the value directly, so the change has to be announced by the call that follows.
    // The list's Setup comes later, and the factor of 2^3 = 8 is checked after processing.
    folder->Oversampling.GetValue().SetValue(3);
    folder->Oversampling.NotifyValueChanged();
    for (int32_t b = 0; b < 3; ++b)
        RModuleTest::SetReal(static_cast<RWaveFolderPlugin*>(wrapper->GetBand(b))->Character, 0.5 * b);
    // The rate, channel count and block size must be in place before Setup, which prepares the
    // modules for them.
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();

    const size_t count = 24 * kBlock;
    const std::vector<float> left = Noise(count, 5, 0.3f), right = Noise(count, 6, 0.3f);
    std::vector<float> outLeft(count), outRight(count);
    RTest::RAllocationCounter counter;
    for (size_t start = 0; start < count; start += kBlock)
    {
        // The first four blocks may still allocate while the modules warm up. Only the remaining
        // 20 of the 24 blocks have to run without allocating.
        if (start == 4 * kBlock)
            counter.Reset();  // warmed up
        float* in[4] = {const_cast<float*>(left.data()) + start, const_cast<float*>(right.data()) + start, nullptr,
                        nullptr};
        float* out[2] = {outLeft.data() + start, outRight.data() + start};
        list.ProcessBasicPlugin(in, out, kBlock);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(folder->GetOversamplingFactor(), 8);
    double peak = 0.0, difference = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_TRUE(std::isfinite(outLeft[i]) && std::isfinite(outRight[i])) << i;
        peak = std::max(peak, static_cast<double>(std::fabs(outLeft[i])));
        difference = std::max(difference, static_cast<double>(std::fabs(outLeft[i] - left[i])));
    }
    EXPECT_LT(peak, 4.0);
    EXPECT_GT(difference, 0.05);  // the chain folds

    // The list's state path runs every module's per-context path, without allocating either.
    RModuleTest::RStateMemory<RAudioPluginListBase, RHostProcessState> memory(list);
    RHostProcessState* state = memory.state;
    // Every module in the list must have had its own state built, or its per-context path could
    // not run.
    ASSERT_EQ(state->built, state->count);
    ASSERT_TRUE(list.UpdateProcessState(nullptr, state));
    // The same input runs again through the state path, which overwrites the earlier output. It
    // gets its own four blocks of warm-up.
    for (size_t start = 0; start < count; start += kBlock)
    {
        if (start == 4 * kBlock)
            counter.Reset();
        float* in[4] = {const_cast<float*>(left.data()) + start, const_cast<float*>(right.data()) + start, nullptr,
                        nullptr};
        float* out[2] = {outLeft.data() + start, outRight.data() + start};
        // Comes before each block, so that a reset still pending is carried out before the state
        // is processed.
        list.PrepareProcessState();
        ASSERT_EQ(list.ProcessBasicPluginState(nullptr, state, in, out, kBlock, false), 0);
    }
    EXPECT_EQ(counter.Allocations(), 0);
    for (size_t i = 0; i < count; ++i)
        ASSERT_TRUE(std::isfinite(outLeft[i])) << i;
}

TEST(RWaveFolderStateTest, AStateOfFewerChannelsThanTheModuleFoldsItsOwnAndPassesTheRestThroughTheGains)
{
    // The host has not yet run UpdateProcessState after the channel count grew from 2 to 4.
    auto module = MakeFolder(2);
    SetOversampling(*module, 1);
    RStateMemory memory(*module);
    // The module grows to four channels after the state was made for two, and the state is
    // deliberately not updated.
    module->channelCount = 4;
    module->channelMode = 11;
    module->Setup();
    ASSERT_EQ(module->effectiveChannelCount, 4);
    const std::vector<float> input = Tones(kBlock);
    // Filled with 9, which is above the limit of 4 checked below, so a channel that is never
    // written fails the test.
    std::vector<std::vector<float>> out(4, std::vector<float>(kBlock, 9.0f));
    float* in[4] = {const_cast<float*>(input.data()), const_cast<float*>(input.data()),
                    const_cast<float*>(input.data()), const_cast<float*>(input.data())};
    float* o[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    module->PrepareProcessState();
    EXPECT_EQ(module->ProcessBasicPluginState(nullptr, memory.state, in, o, kBlock, false), 0);
    for (int32_t c = 0; c < 4; ++c)
        for (const float v : out[static_cast<size_t>(c)])
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << c;
    // The two channels the state knows are folded; the others carry their input.
    EXPECT_GT(std::fabs(out[0][300] - input[300]), 1e-3);
    // Exact equality holds because the gains are at their default of 0 dB, so a channel without a
    // state passes through unchanged.
    EXPECT_EQ(out[3], input);
}
