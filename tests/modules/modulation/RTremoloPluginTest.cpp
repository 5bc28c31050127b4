/*
 * Checks a tremolo by recovering the gain it applies and comparing it with a numpy model fed from
 * the module's own shape table, phase and depth. Two paths are covered: the block path, whose
 * phase lives in the module's modulation source, and the state path, whose phase lives in a buffer
 * supplied by the caller. Because a run advances the phase, tests read it before the run they want
 * to model, and they spend a block after a depth change so that its ramp has ended. Further tests
 * look at allocation, saved states, the catalogue entries and the module inside a list host.
 */
#include "modules/modulation/RTremoloPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "RTremoloTestTools.h"

using namespace RTremoloTest;
using RModuleTest::SavedBytes;

namespace {

// The numpy model of the block path: per channel c, the shape table read with linear
// interpolation at phase0 + offset[c] + i * step, m = (x + 1) / 2, and the gain
// (m - 1) d_i + 1, or 1 - m d_(i+1) inverted, with d_i = d0 + i (d1 - d0) / n.
const char* const kGainModel = R"(
table = data[:8193]; offsets = data[8193:]
n = int(args[0]); phase0, step, d0, d1 = map(float, args[1:5]); inverted = args[5] == '1'
out = []
for o in offsets:
    p = phase0 + o + np.arange(n) * step
    pos = (p - np.floor(p)) * 8192.0
    i = np.floor(pos).astype(int); f = pos - i
    x = table[i] + f * (table[i + 1] - table[i])
    m = (x + 1.0) * 0.5
    j = np.arange(n) + (1 if inverted else 0)
    d = d0 + j * (d1 - d0) / n
    out.append(1.0 - m * d if inverted else (m - 1.0) * d + 1.0)
emit(np.concatenate(out)))";

// Sends the shape table and the channel offsets to Python as one array, which the script cuts
// apart at 8193. The table has 8192 steps plus one closing point: the highest index the script
// computes is 8191, and its interpolation still needs entry 8192. The gains come back channel
// after channel, n values each.
std::vector<double> ModelGains(const RTremoloPlugin& module, const std::vector<double>& offsets, int32_t n,
                               double phase0, double step, double d0, double d1, bool inverted)
{
    const float* table = module.Generator.GetTable();
    std::vector<double> input(table, table + 8193);
    input.insert(input.end(), offsets.begin(), offsets.end());
    return RTest::RunNumpy(kGainModel, input,
                           {std::to_string(n), ExactText(phase0), ExactText(step), ExactText(d0), ExactText(d1),
                            inverted ? "1" : "0"});
}

// `from` moves the position in the measured gains but not in the model, so a model of one block
// can be compared with a later block of a longer run.
void ExpectGains(const std::vector<std::vector<float>>& gains, const std::vector<double>& model, int32_t from,
                 int32_t n)
{
    ASSERT_EQ(model.size(), gains.size() * static_cast<size_t>(n));
    for (size_t c = 0; c < gains.size(); ++c)
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(gains[c][static_cast<size_t>(from + i)], model[c * static_cast<size_t>(n) + i], 2e-6)
                << "channel " << c << " sample " << i;
}

}  // namespace

TEST(RTremoloPluginTest, GainsFollowANumpyModelForDepthPolarityAndChannelPhaseOffsets)
{
    R_REQUIRE_PYTHON("numpy");
    struct Case
    {
        int32_t channels;
        double width;
        bool inverted;
        std::vector<double> offsets;
    };
    // The expected offset is the channel number times the width, in cycles. A width of -0.25 gives
    // 0.75 on the second channel, the same point one cycle up. Four channels at 0.5 reach 1.0 and
    // 1.5, which are left above 1 because the model keeps just the fraction.
    const Case cases[] = {{2, 0.0, false, {0.0, 0.0}},  {2, 0.0, true, {0.0, 0.0}},
                          {2, 0.5, false, {0.0, 0.5}},  {2, -0.25, true, {0.0, 0.75}},
                          {4, 0.5, false, {0.0, 0.5, 1.0, 1.5}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, width " + std::to_string(c.width));
        auto module = MakeTremolo(c.channels);
        Edit(*module, module->Depth, 1.0);
        Edit(*module, module->Width, c.width);
        Edit(*module, module->Rate, 3.0);
        module->Invert.SetState(c.inverted);
        for (int32_t ch = 0; ch < c.channels; ++ch)
            EXPECT_DOUBLE_EQ(module->GetPhaseOffset(ch), c.offsets[static_cast<size_t>(ch)]);
        RunGains(*module, c.channels, 1);  // the depth ramp from 0.5 to 1 passes
        // Read before the run, since the run moves the phase on and the model needs the value at
        // its first sample.
        const double phase = module->GetModulationSource()->Phase;
        const auto gains = RunGains(*module, c.channels, 1);
        // With the depth at 1 on both ends the gain is simply m, or 1 - m when inverted.
        ExpectGains(gains, ModelGains(*module, c.offsets, kBlock, phase, 3.0 / kRate, 1.0, 1.0, c.inverted), 0,
                    kBlock);
        // Depth 1 on a sine: from 0 to 1 over a cycle.
        const auto cycle = RunGains(*module, c.channels, 32);
        // Inversion swaps the places of the lowest and highest gain but leaves the range at 0 to
        // 1, so the same two checks serve both polarities.
        EXPECT_NEAR(*std::min_element(cycle[0].begin(), cycle[0].end()), 0.0, 1e-4);
        EXPECT_NEAR(*std::max_element(cycle[0].begin(), cycle[0].end()), 1.0, 1e-4);
    }
}

TEST(RTremoloPluginTest, ADepthChangeRampsOverOneBlockWithTheInvertedFormOneSampleAhead)
{
    R_REQUIRE_PYTHON("numpy");
    for (const bool inverted : {false, true})
    {
        SCOPED_TRACE(inverted);
        auto module = MakeTremolo(2);
        Edit(*module, module->Depth, 0.2);
        module->Invert.SetState(inverted);
        // Uses up the ramp from the default depth, so that the next change starts at exactly 0.2.
        RunGains(*module, 2, 1);
        Edit(*module, module->Depth, 0.6);
        const double phase = module->GetModulationSource()->Phase;
        // Two blocks in one run: the first holds the ramp, the second the settled depth.
        const auto gains = RunGains(*module, 2, 2);
        // The rate is left at its default, 4 cycles per second.
        const double step = 4.0 / kRate;
        // The normal form starts the block at depth 0.2 and ends one step short of 0.6. The
        // inverted form uses the next sample's depth, so it starts at 0.2 + 0.4 / kBlock and has
        // reached 0.6 on the last sample.
        ExpectGains(gains, ModelGains(*module, {0.0, 0.0}, kBlock, phase, step, 0.2, 0.6, inverted), 0, kBlock);
        // The next block holds the new depth throughout.
        const double next = phase + kBlock * step;
        // Subtracting the floor brings the advanced phase back into 0 to 1, so that 1.02 becomes
        // 0.02. The comparison starts at kBlock, the second of the two recorded blocks.
        ExpectGains(gains, ModelGains(*module, {0.0, 0.0}, kBlock, next - std::floor(next), step, 0.6, 0.6, inverted),
                    kBlock, kBlock);
    }
}

TEST(RTremoloPluginTest, AnUnchangedDepthOfZeroCopiesTheInputAndStillAdvancesThePhase)
{
    auto module = MakeTremolo(2);
    Edit(*module, module->Depth, 0.0);
    // The first block still ramps from the default depth down to 0. After it the depth is 0 at
    // both ends of a block, which is the case under test.
    RunGains(*module, 2, 1);
    const double before = module->GetModulationSource()->Phase;
    // The outputs start at 9, a value the sine and cosine cannot reach, so a skipped copy would be
    // visible.
    std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock, 9.0f), outRight(kBlock, 9.0f);
    for (int32_t i = 0; i < kBlock; ++i)
    {
        left[static_cast<size_t>(i)] = std::sin(0.01f * i);
        right[static_cast<size_t>(i)] = std::cos(0.02f * i);
    }
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    module->ProcessBasicPlugin(in, out, kBlock);
    // Compared exactly: at depth 0 the samples must come out unchanged to the last bit.
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
    // The phase must move on by a whole block even though nothing was modulated; otherwise a depth
    // raised later would resume the cycle at an old position.
    EXPECT_NEAR(module->GetModulationSource()->Phase, before + kBlock * 4.0 / kRate, 1e-12);
}

TEST(RTremoloPluginTest, TheOverrideSetsAConstantGainInTheBlockPathOnly)
{
    for (const bool inverted : {false, true})
    {
        auto module = MakeTremolo(2);
        Edit(*module, module->LFOOverride, 1.0);
        module->Invert.SetState(inverted);
        RunGains(*module, 2, 1);  // the override ramps in
        const auto gains = RunGains(*module, 2, 1);
        // The expected gains are those of m = 1 at the default depth of 0.5: (1 - 1) * 0.5 + 1 = 1
        // in the normal form and 1 - 1 * 0.5 = 0.5 in the inverted one.
        for (const auto& channel : gains)
            for (float g : channel)
                ASSERT_FLOAT_EQ(g, inverted ? 0.5f : 1.0f);

        // The per-band path reads the shape whatever the override.
        RModulationBuffer* state = nullptr;
        // Called with null, CreateProcessState returns the size it needs in bytes. Dividing by 8
        // and adding 1 gives enough 64-bit words: 20 bytes become 3 words, or 24 bytes. The word
        // type also gives the memory 8-byte alignment.
        std::vector<uint64_t> memory(static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1);
        // The second call builds the state inside the supplied memory, so the vector has to
        // outlive it.
        module->CreateProcessState(memory.data());
        state = reinterpret_cast<RModulationBuffer*>(memory.data());
        ASSERT_TRUE(module->UpdateProcessState(nullptr, state));
        std::vector<float> ones(kBlock, 1.0f), left(kBlock), right(kBlock);
        float* in[2] = {ones.data(), ones.data()};
        float* out[2] = {left.data(), right.data()};
        module->PrepareProcessState();
        module->ProcessBasicPluginState(nullptr, state, in, out, kBlock, false);
        // Checks every 37th sample, which spreads the points over the block without testing them
        // all.
        for (int32_t i = 0; i < kBlock; i += 37)
        {
            // The new state starts at phase 0, so sample i lies at i * 4 / kRate. It does not pick
            // up the module's own phase, which two earlier blocks have already moved.
            const double m = (module->Generator.ValueAt(i * 4.0 / kRate) + 1.0) * 0.5;
            ASSERT_NEAR(left[static_cast<size_t>(i)], inverted ? 1.0 - 0.5 * m : (m - 1.0) * 0.5 + 1.0, 1e-5) << i;
        }
        EXPECT_NEAR(state->Phase, kBlock * 4.0 / kRate, 1e-9);
        // The state was built in memory the vector owns, so its destructor is called by hand; the
        // vector then releases plain words.
        state->~RModulationBuffer();
    }
}

TEST(RTremoloPluginTest, SplitBlocksRatesAndSilenceBehave)
{
    // One block equals the same samples in two calls; silence stays silent at every rate.
    auto whole = MakeTremolo(2), split = MakeTremolo(2);
    // The last argument is the block length: two blocks of 256 against one of 512. Both modules
    // are new and start at the same phase. A small tolerance is allowed since the phase is carried
    // over a block border in one run and not in the other.
    const auto a = RunGains(*whole, 2, 2, 256);
    const auto b = RunGains(*split, 2, 1, 512);
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 512; ++i)
            ASSERT_NEAR(a[c][i], b[c][i], 1e-6) << i;
    for (const double rate : {44100.0, 96000.0, 192000.0})
    {
        auto module = MakeTremolo(2, rate);
        // The outputs start at 1, so silence at the end proves that they were written.
        std::vector<float> silence(kBlock, 0.0f), left(kBlock, 1.0f), right(kBlock, 1.0f);
        float* in[2] = {silence.data(), silence.data()};
        float* out[2] = {left.data(), right.data()};
        module->ProcessBasicPlugin(in, out, kBlock);
        EXPECT_EQ(left, silence);
        EXPECT_EQ(right, silence);
        // The phase step must follow the sample rate: 4 / 44100 of a cycle per sample at the
        // lowest rate, 4 / 192000 at the highest.
        EXPECT_NEAR(module->GetModulationSource()->Phase, kBlock * 4.0 / rate, 1e-12);
    }
}

TEST(RTremoloPluginTest, AfterAWarmUpBlockNeitherPathAllocates)
{
    auto module = MakeTremolo(4);
    std::vector<uint64_t> memory(static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1);
    module->CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RModulationBuffer*>(memory.data());
    module->UpdateProcessState(nullptr, state);
    // One allocation holds all four channels back to back, kBlock samples each; the pointers below
    // mark where each begins.
    std::vector<float> buffer(4 * kBlock, 0.5f);
    float* channels[4] = {buffer.data(), buffer.data() + kBlock, buffer.data() + 2 * kBlock,
                          buffer.data() + 3 * kBlock};
    // Runs both paths in place, with input and output the same buffers. The samples are changed
    // again by each pass, which does not matter here because their values are not checked.
    auto run = [&] {
        module->ProcessBasicPlugin(channels, channels, kBlock);
        module->PrepareProcessState();
        module->ProcessBasicPluginState(nullptr, state, channels, channels, kBlock, false);
    };
    // Buffers may still grow during this first run; the counter is created after it.
    run();
    // A new depth and a generator marked as changed give the first counted run extra work to do,
    // and that work has to manage without allocating as well.
    Edit(*module, module->Depth, 0.9);
    module->Generator.Changed = true;
    RTest::RAllocationCounter counter;
    run();
    // This edit happens while the counter is active, so changing a parameter must not allocate
    // either. The two runs after it cover the block in which the override moves and the one that
    // follows.
    Edit(*module, module->LFOOverride, 0.1);
    run();
    run();
    EXPECT_EQ(counter.Allocations(), 0);
    state->~RModulationBuffer();
}

TEST(RTremoloPluginTest, ParametersAndTheirStoreWithTheOlderInversion)
{
    auto module = MakeTremolo(2);
    RTremoloPlugin& m = *module;
    EXPECT_EQ(m.GetName().ToUTF8String(), "RTremolo");
    EXPECT_EQ(m.GetCategory().ToUTF8String(), "Modulation");
    const struct
    {
        RParameter* parameter;
        const char* name;
        const char* stored;
        bool resets;
    } rows[] = {{&m.Depth, "Depth", "depth", false},
                {&m.Rate, "Rate", "rate", true},
                {&m.Width, "Phase difference", "phasediff", true},
                {&m.LFOOverride, "LFO override", "LFOOverride", true},
                {&m.Invert, "Invert tremolo phase", "invert", false}};
    // The stored names differ from the shown ones, "phasediff" for "Phase difference" for example,
    // and saved states depend on them. The last column is compared with the kResetsOwner flag.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.parameter->GetName().ToUTF8String(), row.name);
        EXPECT_EQ(row.parameter->GetStoreName().ToUTF8String(), row.stored);
        EXPECT_EQ((row.parameter->ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets);
    }
    EXPECT_EQ(m.Depth.GetValueText().ToUTF8String(), "50.0%");
    // The width is a fraction of a cycle, so 0.25 reads as 0.25 * 360 = 90 degrees.
    Edit(m, m.Width, 0.25);
    EXPECT_EQ(m.Width.GetValueText().ToUTF8String(), "90\u00b0 (25.0%)");
    EXPECT_FALSE(m.Invert.GetState());

    Edit(m, m.Depth, 0.7);
    m.Invert.SetState(true);
    RXmlElement root("State");
    m.StoreLock(RStorer{1, &root});
    // Saving adds a "noinvert" marker even though the inversion is on here. The marker tells
    // loading to take the inversion as stored, whichever way it is set.
    ASSERT_NE(root.FindAttribute(RAttributeKey(RString(u"noinvert"))), nullptr);
    auto fresh = MakeTremolo(2);
    fresh->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(fresh->Depth.GetParameterValue(), 0.7);
    // The phase offset is derived from the width, so this shows that the loaded width has taken
    // effect and was not just stored.
    EXPECT_DOUBLE_EQ(fresh->GetPhaseOffset(1), 0.25);
    EXPECT_EQ(SavedBytes(*fresh), SavedBytes(m));

    // A state from before the switch: "invert" on; with the marker, as stored.
    RXmlElement older("State");
    // Switched off first, so that the expected "on" has to come from loading the empty state.
    fresh->Invert.SetState(false);
    fresh->StoreLock(RStorer{0, &older});
    EXPECT_TRUE(fresh->Invert.GetState());
    RXmlElement marked("State");
    RVariant yes;
    yes.SetBool(true);
    marked.SetAttribute(RAttributeKey(RString(u"noinvert")), yes);
    // The inversion is still on from the previous load, and this state holds the marker but no
    // "invert" value. Loading must therefore bring it back to its default, off, instead of leaving
    // it as it was.
    fresh->StoreLock(RStorer{0, &marked});
    EXPECT_FALSE(fresh->Invert.GetState());
}

TEST(RTremoloPluginTest, TheCatalogueBuildsTheTremoloAndItsSixBandVariant)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* single = list.FindModule("Tremolo");
    ASSERT_NE(single, nullptr);
    std::unique_ptr<RAudioPlugin> plugin(single->Factory(RPluginCreationContext()));
    ASSERT_NE(dynamic_cast<RTremoloPlugin*>(plugin.get()), nullptr);
    EXPECT_TRUE(plugin->basicModule);

    const RModuleCatalogueEntry* multi = list.FindModule("TremoloMB");
    ASSERT_NE(multi, nullptr);
    std::unique_ptr<RAudioPlugin> created(multi->Factory(RPluginCreationContext()));
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(created.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName().ToUTF8String(), "RUdezuzoDU");
    EXPECT_EQ(wrapper->GetCategory().ToUTF8String(), "Modulation");
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandTremolo");
    EXPECT_EQ(wrapper->modulatorCount, 4);
    EXPECT_EQ(wrapper->multiParameterCount, 64);
    EXPECT_FALSE(wrapper->basicModule);
    EXPECT_NE(wrapper->moduleOptions & RAudioPlugin::kResetsPhaseSlotsPerBlock, 0);
    EXPECT_EQ(wrapper->settingsOptions & RAudioPlugin::kSincOption, 0);
    EXPECT_EQ(wrapper->hostListOptions & RAudioPlugin::kOversamplingInHostList, 0);
    EXPECT_EQ(wrapper->OutputGainTag, 1);
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    // Each band must be a tremolo of its own, marked as hosted and pointing back to the wrapper.
    for (int32_t b = 0; b < 6; ++b)
    {
        auto* band = dynamic_cast<RTremoloPlugin*>(wrapper->GetBand(b));
        ASSERT_NE(band, nullptr) << b;
        EXPECT_TRUE(band->basicModule);
        EXPECT_TRUE(band->hosted);
        EXPECT_EQ(band->GetHostingPlugin(), wrapper);
    }

    // Initialised, the bands get their parameters with the wrapper's extended layout, and the
    // wrapper's state loads and stores to the same bytes.
    wrapper->InitializePlugin();
    auto* band = static_cast<RTremoloPlugin*>(wrapper->GetBand(0));
    EXPECT_DOUBLE_EQ(band->Rate.GetKindValue().maximum, 100.0);
    Edit(*band, band->Depth, 0.3);
    // It stores "SynchronizePhase" but not the shared "Sinc", even while that is on.
    wrapper->sharedState->synchronizePhase = true;
    // Switched on so that its absence from the saved state means it was left out on purpose, not
    // that it was off.
    wrapper->sharedState->sinc = true;
    RXmlElement root("State");
    wrapper->StoreLock(RStorer{1, &root});
    const RAttributeNode* synchronize = root.FindAttribute(RAttributeKey(RString(u"SynchronizePhase")));
    ASSERT_NE(synchronize, nullptr);
    EXPECT_TRUE(synchronize->GetValue().GetBool());
    EXPECT_EQ(root.FindAttribute(RAttributeKey(RString(u"Sinc"))), nullptr);
    std::unique_ptr<RAudioPlugin> other(multi->Factory(RPluginCreationContext()));
    other->InitializePlugin();
    // Loads into a second, initialised wrapper. The shared phase setting, a band's depth and
    // finally the complete saved bytes must agree with the first.
    other->StoreLock(RStorer{0, &root});
    EXPECT_TRUE(other->sharedState->synchronizePhase);
    EXPECT_DOUBLE_EQ(static_cast<RTremoloPlugin*>(static_cast<RMultiBandPlugin*>(other.get())->GetBand(0))
                         ->Depth.GetParameterValue(),
                     0.3);
    EXPECT_EQ(SavedBytes(*other), SavedBytes(*wrapper));
}

TEST(RTremoloPluginTest, AListHostRunsTheTremoloInBothPathsLikeTheModuleAlone)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(list.FindModule("Tremolo"));
    list.Order.Reset(1);
    // The host settings go in before Setup, and they match those of the module that runs alone, so
    // that both start from the same conditions.
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();
    auto alone = MakeTremolo(2);
    const int32_t count = 4 * kBlock;
    std::vector<float> tone(count), viaList[2], viaModule[2], viaState[2];
    for (int32_t i = 0; i < count; ++i)
        tone[static_cast<size_t>(i)] = 0.5f * std::sin(0.03f * i);
    for (int32_t c = 0; c < 2; ++c)
        viaList[c].assign(count, 0.0f), viaModule[c].assign(count, 0.0f), viaState[c].assign(count, 0.0f);

    // Same two calls as for a single module: the first asks for the size, the second builds. Here
    // the list is the host, so the memory holds an RHostProcessState.
    std::vector<uint64_t> memory(static_cast<size_t>(list.CreateProcessState(nullptr)) / 8 + 1);
    list.CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RHostProcessState*>(memory.data());
    ASSERT_TRUE(list.UpdateProcessState(nullptr, state));
    // Each block goes through the list's block path, the module alone and the list's state path.
    // The list serves two of the three in turn, so its block phase and its state phase must stay
    // independent or the results would drift apart.
    for (int32_t start = 0; start < count; start += kBlock)
    {
        // The same tone feeds both channels. The two null entries stand where a side-chain would
        // be, and the list has to accept them.
        float* in[4] = {tone.data() + start, tone.data() + start, nullptr, nullptr};  // no side chain
        float* outList[2] = {viaList[0].data() + start, viaList[1].data() + start};
        float* outModule[2] = {viaModule[0].data() + start, viaModule[1].data() + start};
        float* outState[2] = {viaState[0].data() + start, viaState[1].data() + start};
        list.ProcessBasicPlugin(in, outList, kBlock);
        alone->ProcessBasicPlugin(in, outModule, kBlock);
        list.PrepareProcessState();
        ASSERT_EQ(list.ProcessBasicPluginState(nullptr, state, in, outState, kBlock, false), 0);
    }
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < count; ++i)
        {
            // The block path of the module alone is the reference for both list results, which
            // also ties the two list paths to each other.
            ASSERT_NEAR(viaList[c][static_cast<size_t>(i)], viaModule[c][static_cast<size_t>(i)], 1e-6) << c << " " << i;
            ASSERT_NEAR(viaState[c][static_cast<size_t>(i)], viaModule[c][static_cast<size_t>(i)], 1e-6) << c << " " << i;
        }
    EXPECT_GT(std::fabs(viaList[0][kBlock + 100] - tone[kBlock + 100]), 1e-3);  // the tremolo acted
    // Ends the state's life by hand, while the memory it was built in still exists.
    state->~RHostProcessState();
}
