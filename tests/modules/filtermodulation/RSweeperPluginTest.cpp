/*
 * Tests RSweeperPlugin from the outside: defaults, saved state, control signal, MIDI follow, help
 * texts, response graphs and the audio it produces. The audio tests set parameters through Edit,
 * run blocks until the ramps are over, and compare with a reference such as a scipy filter, a
 * second module or shapers run by hand. Noise is seeded, so two modules given the same calls see
 * the same samples. Filter frequencies are log10 of Hz, and state passes through StoreLock with an
 * RStorer whose first field is 1 to save and 0 to load.
 */
#include "modules/filtermodulation/RSweeperPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <utility>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/RHelpText.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "../RModuleTestTools.h"

using RModuleTest::SavedBytes;
using RModuleTest::SetReal;

namespace {

constexpr double kRate = 48000.0;
// The block length given to the modules at creation; tests that split their audio into odd blocks
// stay at or below it.
constexpr int32_t kBlock = 512;

std::unique_ptr<RSweeperPlugin> MakeSweeper(int32_t channels, double rate = kRate)
{
    return RModuleTest::MakeBasicModule<RSweeperPlugin>(channels, rate, kBlock);
}

// Carries out at once a reset the edit has asked for, so a test need not know which parameters ask
// for one. The new value may still ramp over the next processed block.
void Edit(RSweeperPlugin& module, RRealParameter& parameter, double value)
{
    SetReal(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

// The attribute `key` on the element or any element below it; null when none has it.
const RAttributeNode* FindAnywhere(const RXmlElement& element, const char* key)
{
    // The element's own attributes come before those of its descendants, and earlier children
    // before later ones, so a key present twice yields the first in document order.
    if (const RAttributeNode* node = element.FindAttribute(RAttributeKey(RString(key))))
        return node;
    for (const RXmlElement* child = element.GetFirstChild(); child; child = child->GetNextSibling())
        if (const RAttributeNode* node = FindAnywhere(*child, key))
            return node;
    return nullptr;
}

// The caller owns the returned tree, which, unlike the bytes from SavedBytes, can be searched for
// single attributes and loaded into another module.
std::unique_ptr<RXmlElement> Saved(RAudioPlugin& module)
{
    auto root = std::make_unique<RXmlElement>("State");
    module.StoreLock(RStorer{1, root.get()});
    return root;
}

}  // namespace

// Both catalogue entries build the same class, and basicModule sets the light one apart. The
// pointers from the factory are owned by the caller, hence the immediate wrapping. Of the two
// input buses the second carries the side chain.
TEST(RSweeperPluginTest, TheCatalogueBuildsALightSweeperAndAFullSweeperEx)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* light = list.FindModule("Sweeper");
    const RModuleCatalogueEntry* full = list.FindModule("SweeperEx");
    ASSERT_NE(light, nullptr);
    ASSERT_NE(full, nullptr);
    std::unique_ptr<RAudioPlugin> a(light->Factory(RPluginCreationContext()));
    std::unique_ptr<RAudioPlugin> b(full->Factory(RPluginCreationContext()));
    ASSERT_NE(dynamic_cast<RSweeperPlugin*>(a.get()), nullptr);
    ASSERT_NE(dynamic_cast<RSweeperPlugin*>(b.get()), nullptr);
    EXPECT_TRUE(a->basicModule);
    EXPECT_FALSE(b->basicModule);
    EXPECT_EQ(b->modulatorCount, 4);
    EXPECT_EQ(b->multiParameterCount, 64);
    for (RAudioPlugin* p : {a.get(), b.get()})
    {
        EXPECT_EQ(p->GetTailSize(), 16384);
        EXPECT_EQ(p->GetLatency(), 0);
        EXPECT_EQ(p->GetInputBusCount(), 2);
    }
}

TEST(RSweeperPluginTest, ANewInstanceHasTheDefaultSettingsAndStoresPerFilterKeys)
{
    auto module = MakeSweeper(2);
    const RSweeperFilterParameters& f1 = module->Filters[0];
    EXPECT_TRUE(f1.FilterEnabled.GetState());
    EXPECT_FALSE(module->Filters[1].FilterEnabled.GetState());
    EXPECT_FALSE(module->FollowerEnabled.GetState());
    EXPECT_DOUBLE_EQ(module->Depth.GetAppliedValue(), 1.0);
    EXPECT_EQ(f1.Type.GetIndex(), 1);
    EXPECT_EQ(f1.Quality.GetIndex(), 2);
    // F holds the logarithm, so its default is about 2.903; the check converts back to Hz.
    EXPECT_NEAR(std::pow(10.0, f1.F.GetAppliedValue()), 800.0, 1e-9);
    EXPECT_DOUBLE_EQ(f1.Q.GetAppliedValue(), 0.4);
    EXPECT_DOUBLE_EQ(f1.Character.GetAppliedValue(), 0.5);
    EXPECT_TRUE(module->DCFilter.GetState());
    EXPECT_DOUBLE_EQ(module->Rate.GetAppliedValue(), 4.0);

    // The core stores values that differ from their defaults ("#" + key); the keys end in the
    // filter number and a choice is stored as its text.
    module->Filters[0].Type.GetValue().SetIndex(2);
    module->Filters[1].Type.GetValue().SetIndex(57);
    // 3.0 is 1000 Hz and 2.0 is 100 Hz. Both differ from the default of 800 Hz, otherwise neither
    // would be stored and the lookups below would find no key.
    Edit(*module, module->Filters[0].F, 3.0);
    Edit(*module, module->Filters[1].F, 2.0);
    const auto root = Saved(*module);
    const struct
    {
        const char* key;
        const char* text;
    } stored[] = {{"#Type1", "LP 24"}, {"#Type2", "Harmonics"}};
    for (const auto& s : stored)
    {
        const RAttributeNode* type = FindAnywhere(*root, s.key);
        ASSERT_NE(type, nullptr) << s.key;
        EXPECT_EQ(type->GetValue().GetString().ToUTF8String(), s.text) << s.key;
    }
    EXPECT_NE(FindAnywhere(*root, "#F1"), nullptr);
    EXPECT_NE(FindAnywhere(*root, "#F2"), nullptr);
    // A key without the filter number could not tell the two filters apart, so it must not appear.
    EXPECT_EQ(FindAnywhere(*root, "#F"), nullptr);
}

TEST(RSweeperPluginTest, StateRoundTripsWithItsWrittenWhenRules)
{
    auto module = MakeSweeper(2);
    Edit(*module, module->Filters[0].F, 3.5);
    module->Filters[1].Type.GetValue().SetIndex(57);
    module->FollowerEqEnabled = true;
    // Kept as the reference. Saving the loaded module must give these same bytes again, which also
    // catches a stored setting that the single checks below leave out.
    const std::vector<uint8_t> bytes = SavedBytes(*module);
    {
        // Expanded panel: written as false; collapsed: not written, and a load without it collapses.
        const auto expanded = Saved(*module);
        const RAttributeNode* panel = expanded->FindAttribute(RAttributeKey(RString(u"CollapsedAnalyzerPanel")));
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->GetValue().GetBool());
    }

    auto other = MakeSweeper(2);
    auto root = Saved(*module);
    other->StoreLock(RStorer{0, root.get()});
    EXPECT_TRUE(other->FollowerEqEnabled);
    EXPECT_FALSE(other->AnalyzerPanelCollapsed);
    EXPECT_EQ(other->Filters[1].Type.GetIndex(), 57);
    EXPECT_DOUBLE_EQ(other->Filters[0].F.GetParameterValue(), 3.5);
    EXPECT_EQ(SavedBytes(*other), bytes);

    other->AnalyzerPanelCollapsed = true;
    auto collapsed = Saved(*other);
    EXPECT_EQ(collapsed->FindAttribute(RAttributeKey(RString(u"CollapsedAnalyzerPanel"))), nullptr);
    auto third = MakeSweeper(2);
    // A new instance starts expanded, so the true after the load can only come from the missing
    // attribute.
    EXPECT_FALSE(third->AnalyzerPanelCollapsed);
    third->StoreLock(RStorer{0, collapsed.get()});
    EXPECT_TRUE(third->AnalyzerPanelCollapsed);
}

TEST(RSweeperPluginTest, InsideADrumMachineTheFollowerEqualizerSwitchIsNeitherWrittenNorRead)
{
    // The module is built by hand because MakeSweeper takes no context. The context is declared
    // before the module that gets its address, so it is destroyed after it.
    RPluginCreationContext context;
    context.pluginName = RString(u"RDrumMachine");
    auto module = std::make_unique<RSweeperPlugin>(&context);
    module->basicModule = true;
    module->InitializePlugin();
    ASSERT_TRUE(module->IsInsideDrumMachine());
    EXPECT_EQ(FindAnywhere(*Saved(*module), "FollowerEqEnabled"), nullptr);

    auto normal = MakeSweeper(2);
    normal->FollowerEqEnabled = true;
    auto root = Saved(*normal);
    // The state being loaded comes from a module with the switch on, so the false below shows that
    // the load passed it over.
    module->StoreLock(RStorer{0, root.get()});
    EXPECT_FALSE(module->FollowerEqEnabled);
}

TEST(RSweeperPluginTest, ChannelPhaseOffsetsAccumulateThePhaseDifference)
{
    struct Case
    {
        double width;
        double offsets[3];
    };
    // Offsets add up from channel to channel and are not folded below 1: 0.75 gives 0, 0.75 and
    // 1.5. A negative sum is lifted by 1: 0 - 0.25 becomes 0.75, and 0.75 - 0.25 = 0.5 needs no
    // correction.
    for (const Case& c : {Case{0.75, {0.0, 0.75, 1.5}}, Case{-0.25, {0.0, 0.75, 0.5}}})
    {
        auto module = MakeSweeper(3);
        Edit(*module, module->LFOPhaseDiff, c.width);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(module->GetPhaseOffset(k), c.offsets[k]) << c.width << " channel " << k;
    }
}

// A static "LP 24" at the Butterworth resonance ("FRange" 0: the LFO moves nothing) is scipy's
// fourth-order Butterworth low-pass, sample by sample; "DCFilter" adds the cookbook 10 Hz
// high-pass twice (after the filter and at the module output).
TEST(RSweeperPluginTest, AStaticLowPassMatchesScipyButterworthWithAndWithoutTheDCFilters)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    const int32_t count = 4 * kBlock;
    std::vector<float> noise(count);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (float& v : noise)
        v = uniform(random);
    for (const bool dc : {false, true})
    {
        SCOPED_TRACE(dc ? "DC filter on" : "DC filter off");
        auto module = MakeSweeper(2);
        RSweeperFilterParameters& f = module->Filters[0];
        f.Type.GetValue().SetIndex(2);
        f.Quality.GetValue().SetIndex(4);
        module->DCFilter.SetState(dc);
        Edit(*module, f.F, 3.0);
        // Inverts q = 0.05 + 99.95 x r^4 for q = sqrt(0.5): r is (0.6571 / 99.95)^0.25, about
        // 0.285.
        Edit(*module, f.Q, std::pow((std::sqrt(0.5) - 0.05) / 99.95, 0.25));
        // The edits ramp over the first block; silence through it leaves the filters at rest.
        {
            std::vector<float> zeros(kBlock, 0.0f), sink[2] = {zeros, zeros};
            float* in[2] = {zeros.data(), zeros.data()};
            float* o[2] = {sink[0].data(), sink[1].data()};
            module->ProcessBasicPlugin(in, o, kBlock);
        }
        std::vector<float> out[2] = {std::vector<float>(count), std::vector<float>(count)};
        // Filter state carries over from block to block, so the four blocks together have to equal
        // one uninterrupted run of the reference.
        for (int32_t start = 0; start < count; start += kBlock)
        {
            float* in[2] = {noise.data() + start, noise.data() + start};
            float* o[2] = {out[0].data() + start, out[1].data() + start};
            module->ProcessBasicPlugin(in, o, kBlock);
        }
        // The argument 1 sends the low-pass output through the same high-pass twice; its alpha,
        // sin(w) / (2 x sqrt(0.5)), stands for a q of 0.707. With 0 the low-pass stands alone. The
        // reference works in double while the module's buffers are float, hence a tolerance below
        // instead of equality.
        const std::vector<double> oracle = RTest::RunNumpy(R"(
import scipy.signal as sg
y = sg.sosfilt(sg.butter(4, 1000.0, fs=48000.0, output='sos'), data)
if args[0] == '1':
    w = 2 * np.pi * 10.0 / 48000.0; alpha = np.sin(w) / (2 * np.sqrt(0.5)); c = np.cos(w)
    b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]; a = [1 + alpha, -2 * c, 1 - alpha]
    y = sg.lfilter(b, a, sg.lfilter(b, a, y))
emit(y)
)", std::vector<double>(noise.begin(), noise.end()), {dc ? "1" : "0"});
        ASSERT_EQ(oracle.size(), static_cast<size_t>(count));
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < count; ++i)
                ASSERT_NEAR(out[c][i], oracle[i], 1e-5) << "channel " << c << " sample " << i;
    }
}

namespace {

// `blocks` blocks of `length` samples of a fixed noise through the module; channel 0's output.
std::vector<float> RunNoise(RSweeperPlugin& module, int32_t channels, const std::vector<int32_t>& lengths)
{
    // The noise is as long as the blocks together, so {512, 512} and {100, 412, 1, 511} yield the
    // same 1024 samples. A call starts again from seed 11, while the module keeps its state from
    // earlier calls.
    int32_t count = 0;
    for (int32_t n : lengths)
        count += n;
    std::vector<float> noise(count);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (float& v : noise)
        v = uniform(random);
    std::vector<std::vector<float>> out(channels, std::vector<float>(count));
    int32_t start = 0;
    for (int32_t n : lengths)
    {
        // All channels read the same noise but write to buffers of their own.
        std::vector<float*> in(channels, noise.data() + start), o;
        for (auto& channel : out)
            o.push_back(channel.data() + start);
        module.ProcessBasicPlugin(in.data(), o.data(), n);
        start += n;
    }
    return out[0];
}

}  // namespace

// "LFOOverride" sets the control signal ((v + 1) / 2) one block after it leaves "Off"; with
// "FRange" -1 the frequency then sits 1.5 decades above "F" at control 0 (clamped to 20 kHz),
// 1.5 decades below at 1, and halfway between those (clamped) ends at 0.5: the same audio as a
// static filter there.
TEST(RSweeperPluginTest, TheOverrideHoldsTheControlSignalAndANegativeRangeInvertsTheSweep)
{
    struct Case
    {
        double override;
        double frequency;  // log10 Hz
    };
    // An override of -1, 0 or 1 gives control 0, 0.5 or 1. With F at 3 the ends are 4.5, clamped
    // to 4.301, and 1.5, about 32 Hz. The middle case is 0.5 x (4.301 + 1.5) = 2.9005, about 795
    // Hz; averaging before the clamp would give 3, or 1000 Hz, and fail.
    for (const Case& c : {Case{-1.0, 4.301029995663981}, Case{0.0, 0.5 * (4.301029995663981 + 1.5)}, Case{1.0, 1.5}})
    {
        SCOPED_TRACE(c.override);
        auto swept = MakeSweeper(2);
        Edit(*swept, swept->Filters[0].F, 3.0);
        Edit(*swept, swept->Filters[0].FRange, -1.0);
        Edit(*swept, swept->LFOOverride, c.override);
        auto fixed = MakeSweeper(2);
        Edit(*fixed, fixed->Filters[0].F, c.frequency);
        // Two silent blocks: the edits ramp over the first, the override acts from the second.
        for (RSweeperPlugin* m : {swept.get(), fixed.get()})
        {
            std::vector<float> zeros(kBlock, 0.0f), sink[2] = {zeros, zeros};
            float* in[2] = {zeros.data(), zeros.data()};
            float* o[2] = {sink[0].data(), sink[1].data()};
            m->ProcessBasicPlugin(in, o, kBlock);
            m->ProcessBasicPlugin(in, o, kBlock);
        }
        // The comparison starts at the first sample, so both filters have to be at rest and at
        // their final frequency by now; the silent blocks see to that.
        const std::vector<float> a = RunNoise(*swept, 2, {kBlock, kBlock});
        const std::vector<float> b = RunNoise(*fixed, 2, {kBlock, kBlock});
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-4) << i;
    }
}

// With constant parameters the audio does not depend on how the host splits its blocks.
TEST(RSweeperPluginTest, OneBlockEqualsSplitBlocks)
{
    auto whole = MakeSweeper(2);
    auto split = MakeSweeper(2);
    for (RSweeperPlugin* m : {whole.get(), split.get()})
    {
        m->Filters[0].Type.GetValue().SetIndex(3);
        m->Filters[0].Quality.GetValue().SetIndex(4);
        m->Filters[1].FilterEnabled.SetState(true);
        m->Filters[1].Type.GetValue().SetIndex(42);  // "Peak"
        m->Filters[1].Quality.GetValue().SetIndex(4);
        Edit(*m, m->Filters[0].FRange, 0.7);
        Edit(*m, m->Filters[1].FRange, -0.4);
        Edit(*m, m->Filters[1].Gain, 9.0);
        Edit(*m, m->LFOPhaseDiff, 0.25);
        // The output is dropped. Both modules take this in one full block, so they enter the
        // comparison in the same state.
        RunNoise(*m, 2, {kBlock});  // the edits' ramps
    }
    const std::vector<float> a = RunNoise(*whole, 2, {kBlock, kBlock});
    // 100 + 412 and 1 + 511 each fill 512 samples. The two runs therefore meet at sample 512,
    // while the split one also breaks at 100 and 513, around a block of a single sample.
    const std::vector<float> b = RunNoise(*split, 2, {100, 412, 1, 511});
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-5) << i;
}

// In a module list the Sweeper (swept, both filters, six channels, odd and split blocks) gives
// finite audio that differs from its input, allocates nothing after warm-up, and silence stays
// silent.
TEST(RSweeperPluginTest, AModuleListRunsTheSweeperWithoutAllocatingAfterWarmUp)
{
    for (const double rate : {44100.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        RAudioPluginListBase list;
        list.InitializePlugin();
        RAudioPluginListBase::ListSlot* slot = list.AddModule(list.FindModule("SweeperEx"));
        list.Order.Reset(1);
        list.hostSampleRate = rate;
        list.channelCount = 6;
        list.channelMode = 11;
        list.maxBlockSize = kBlock;
        // Comes after the rate, the channel layout and the block size are assigned, so that the
        // list and its sweeper are prepared for these values, and before the sweeper is edited or
        // run.
        list.Setup();
        auto* sweeper = dynamic_cast<RSweeperPlugin*>(slot->Plugin.get());
        ASSERT_NE(sweeper, nullptr);
        Edit(*sweeper, sweeper->Filters[0].FRange, 1.0);
        Edit(*sweeper, sweeper->LFOPhaseDiff, 0.25);
        sweeper->Filters[1].FilterEnabled.SetState(true);
        sweeper->Filters[1].Type.GetValue().SetIndex(93);  // "Comb 3"
        Edit(*sweeper, sweeper->Filters[1].Panorama, 12.0);
        // The follower (through its equalizer), drive and both saturations are in the path too.
        sweeper->FollowerEnabled.SetState(true);
        sweeper->FollowerEqEnabled = true;
        Edit(*sweeper, sweeper->FollowerDepth, 0.5);
        Edit(*sweeper, sweeper->Filters[0].Drive, 0.3);
        Edit(*sweeper, sweeper->Filters[0].Saturation, 0.4);
        Edit(*sweeper, sweeper->Saturation, 0.2);

        const int32_t count = 8 * kBlock;
        std::vector<float> tone(count), silence(count, 0.0f);
        for (int32_t i = 0; i < count; ++i)
            tone[i] = 0.5f * std::sin(0.05f * i);
        std::vector<std::vector<float>> out(6, std::vector<float>(count));
        // The last block is cut to what remains: 3584 samples in steps of 333 end with one of 254.
        // The pointer arrays live on the stack, because the lambda also runs while allocations are
        // counted.
        auto run = [&](const std::vector<float>& source, int32_t from, int32_t to, int32_t length) {
            for (int32_t start = from; start < to; start += length)
            {
                const int32_t n = std::min(length, to - start);
                // Room for six main and six side-chain channels. The second six stay null, so the
                // follower has no side-chain signal here.
                float* in[12] = {};
                float* o[6];
                for (int32_t c = 0; c < 6; ++c)
                    in[c] = const_cast<float*>(source.data()) + start, o[c] = out[c].data() + start;
                list.ProcessBasicPlugin(in, o, n);
            }
        };
        run(tone, 0, kBlock, kBlock);  // warm-up: filter blocks are made on first use
        RTest::RAllocationCounter counter;
        run(tone, kBlock, count, 333);
        EXPECT_EQ(counter.Allocations(), 0);
        double difference = 0.0;
        for (int32_t c = 0; c < 6; ++c)
            for (int32_t i = 0; i < count; ++i)
            {
                ASSERT_TRUE(std::isfinite(out[c][i])) << c << " " << i;
                difference += std::fabs(out[c][i] - tone[i]);
            }
        // The mean absolute difference over all channels and samples; a module that merely passed
        // its input on would give 0.
        EXPECT_GT(difference / (6.0 * count), 1e-3);

        // Sixteen silent blocks let the tails decay, and the last one is examined. A value has to
        // be exactly 0 or at least 1e-30 in size. That limit lies far above the smallest normal
        // float, about 1.2e-38, so a tail creeping towards the denormal range is caught early.
        run(silence, 0, count, kBlock);
        run(silence, 0, count, kBlock);
        for (int32_t c = 0; c < 6; ++c)
            for (int32_t i = count - kBlock; i < count; ++i)
                ASSERT_TRUE(out[c][i] == 0.0f || std::fabs(out[c][i]) >= 1e-30f) << "denormal at " << c << " " << i;
    }
}

namespace {

// Blocks of a fixed noise on the main input and `side` on the side-chain input; channel 0 out.
std::vector<float> RunWithSideChain(RSweeperPlugin& module, float side, int32_t blocks)
{
    const int32_t count = blocks * kBlock;
    std::vector<float> noise(count), sideChain(count, side), out0(count), out1(count);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (float& v : noise)
        v = uniform(random);
    for (int32_t start = 0; start < count; start += kBlock)
    {
        // Entries 0 and 1 are the main input, 2 and 3 the side chain. The noise restarts from seed
        // 5 on each call, so modules given the same sequence of calls get identical input.
        float* in[4] = {noise.data() + start, noise.data() + start, sideChain.data() + start,
                        sideChain.data() + start};
        float* o[2] = {out0.data() + start, out1.data() + start};
        module.ProcessBasicPlugin(in, o, kBlock);
    }
    return out0;
}

// Feeds zeros to the main input and the side chain and drops the output, so that parameter ramps
// can finish without noise entering the filters.
void Silence(RSweeperPlugin& module, int32_t blocks)
{
    std::vector<float> zeros(kBlock, 0.0f), sink[2] = {zeros, zeros};
    float* in[4] = {zeros.data(), zeros.data(), zeros.data(), zeros.data()};
    float* o[2] = {sink[0].data(), sink[1].data()};
    for (int32_t b = 0; b < blocks; ++b)
        module.ProcessBasicPlugin(in, o, kBlock);
}

}  // namespace

// Follower alone (depth 1): a side chain at 0.5 with "FollowerMax" 0.5 drives the control signal
// to its top (0.5 / 0.5^2 clamped to 1), whatever the LFO does: the same audio as the override
// at +1. At depth 0 the detector runs, but the audio is that of the follower switched off.
TEST(RSweeperPluginTest, TheFollowerReadsTheSideChainAndReplacesOrLeavesTheLFO)
{
    // `overridden` is the reference, its control signal held at 1 directly. With F at 3 and FRange
    // at -1 both filters should then sit at 1.5, about 32 Hz.
    auto followed = MakeSweeper(2);
    auto overridden = MakeSweeper(2);
    for (RSweeperPlugin* m : {followed.get(), overridden.get()})
    {
        Edit(*m, m->Filters[0].F, 3.0);
        Edit(*m, m->Filters[0].FRange, -1.0);
    }
    followed->FollowerEnabled.SetState(true);
    followed->FollowerSideChain.SetState(true);
    Edit(*followed, followed->FollowerDepth, 1.0);
    Edit(*followed, followed->FollowerMax, 0.5);
    Edit(*followed, followed->FollowerAttack, 0.001);
    Edit(*followed, followed->LFOPhaseDiff, 0.3);  // one control signal all the same
    Edit(*overridden, overridden->LFOOverride, 1.0);
    Silence(*followed, 2);
    Silence(*overridden, 2);
    // The detector settles on the side chain; the filter's sweep down to its end dies away.
    RunWithSideChain(*followed, 0.5f, 40);
    // The reference has no detector to settle, but it has to see the same input, or its filter
    // history would differ from that of the followed module.
    RunWithSideChain(*overridden, 0.5f, 40);
    const std::vector<float> a = RunWithSideChain(*followed, 0.5f, 2);
    const std::vector<float> b = RunWithSideChain(*overridden, 0.5f, 2);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-4) << i;

    // The follower equalizer in its default layout (six bands at 0 dB) passes the side chain on.
    auto equalized = MakeSweeper(2);
    Edit(*equalized, equalized->Filters[0].F, 3.0);
    Edit(*equalized, equalized->Filters[0].FRange, -1.0);
    equalized->FollowerEnabled.SetState(true);
    equalized->FollowerSideChain.SetState(true);
    equalized->FollowerEqEnabled = true;
    Edit(*equalized, equalized->FollowerDepth, 1.0);
    Edit(*equalized, equalized->FollowerMax, 0.5);
    Edit(*equalized, equalized->FollowerAttack, 0.001);
    // Repeats the sequence of calls made on `followed`, so the result can be held against `b` from
    // above.
    Silence(*equalized, 2);
    RunWithSideChain(*equalized, 0.5f, 40);
    const std::vector<float> e = RunWithSideChain(*equalized, 0.5f, 2);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(e[i], b[i], 1e-4) << i;

    auto off = MakeSweeper(2);
    auto zeroDepth = MakeSweeper(2);
    // The range is opened so that the LFO moves the filter; with a static filter a changed control
    // signal would leave no trace in the audio.
    for (RSweeperPlugin* m : {off.get(), zeroDepth.get()})
        Edit(*m, m->Filters[0].FRange, 1.0);
    zeroDepth->FollowerEnabled.SetState(true);
    const std::vector<float> c = RunWithSideChain(*off, 0.3f, 3);
    const std::vector<float> d = RunWithSideChain(*zeroDepth, 0.3f, 3);
    // FollowerDepth was left at its initial value. Equality is exact: a follower without depth may
    // not change even the rounding.
    EXPECT_EQ(c, d);
}

// Drive and saturation: a "Peak" at 0 dB passes its input, so what remains is the drive shaper
// ("Clip 3" at amount min(3D, 1), even weight (2 - 3 x mode) x D + 1, after a gain of 10^D,
// clamped) and the module's output saturation ("Clip 2" at S, S + 0.2), each against the shaper
// run by hand.
TEST(RSweeperPluginTest, DriveAndSaturationRunTheirShapers)
{
    struct Case
    {
        double drive, mode, saturation;
    };
    // Drive 0.2 at mode 0.5 means a gain of 10^0.2 = 1.585, an amount of 0.6 and an even weight of
    // 0.5 x 0.2 + 1 = 1.1. Drive 0.5 reaches the limit of the amount, min(1.5, 1) = 1. The third
    // case runs the output saturation alone and the last one both stages, with the weight down to
    // 0.9 at mode 1.
    for (const Case& c : {Case{0.2, 0.5, 0.0}, Case{0.5, 0.0, 0.0}, Case{0.0, 0.0, 0.6}, Case{0.1, 1.0, 0.3}})
    {
        SCOPED_TRACE(testing::Message() << c.drive << " " << c.mode << " " << c.saturation);
        auto module = MakeSweeper(2);
        // The high-passes would alter the waveform, and the shapers run by hand below have no
        // counterpart for them.
        module->DCFilter.SetState(false);
        module->Filters[0].Type.GetValue().SetIndex(42);  // "Peak"
        Edit(*module, module->Filters[0].Drive, c.drive);
        Edit(*module, module->Filters[0].DriveMode, c.mode);
        Edit(*module, module->Saturation, c.saturation);
        Silence(*module, 1);  // the saturation's ramp from 0
        const std::vector<float> out = RunNoise(*module, 2, {kBlock, kBlock});

        std::vector<float> expected(out.size());
        // Seed and range must stay equal to those in RunNoise, because this rebuilds the input
        // that function fed to the module.
        std::mt19937 random(11);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (float& v : expected)
            v = uniform(random);
        RWaveshaper drive, saturation;
        drive.Setup(6, 0.0, true, false);
        saturation.Setup(5, 0.0, true, false);
        WaveshaperState driveState{}, saturationState{};
        const int32_t n = static_cast<int32_t>(expected.size());
        if (c.drive > 0.0)
        {
            // Gain, shaper and clamp follow in this order. In the second case the gain is 3.162,
            // so noise of up to 0.5 reaches 1.58: samples beyond 1 enter the shaper, and the limit
            // is applied to its result.
            for (float& v : expected)
                v *= static_cast<float>(std::pow(10.0, c.drive));
            drive.ProcessRamped2(driveState, expected.data(), expected.data(), n, std::min(3.0 * c.drive, 1.0), 0.0,
                                 (2.0 - 3.0 * c.mode) * c.drive + 1.0, 0.0);
            for (float& v : expected)
                v = std::clamp(v, -1.0f, 1.0f);
        }
        // Works on the result of the drive stage, since the module saturates at its output. At 0
        // the stage is left out altogether.
        if (c.saturation > 0.0)
            saturation.ProcessRamped2(saturationState, expected.data(), expected.data(), n, c.saturation, 0.0,
                                      c.saturation + 0.2, 0.0);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], expected[i], 2e-5) << i;
    }
}

// MIDI follow: note-ons move "F" to the note's frequency plus "FMOffset" semitones, within the
// parameter's range, through every acceptance test in turn.
TEST(RSweeperPluginTest, MidiFollowMovesTheFilterFrequencyToPlayedNotes)
{
    auto module = MakeSweeper(2);
    RSweeperMidiFollower& follower = module->MidiFollowers[0];
    RRealParameter& f = module->Filters[0].F;
    // A velocity above 0 sends a note-on and 0 a note-off, so play(n, 0.0) releases the key. Keys
    // are released between steps because a held one would count for the first-note rule later on.
    auto play = [&](int32_t note, double velocity, int32_t channel = 0) {
        RMIDINoteEvent event;
        event.channel = static_cast<int8_t>(channel);
        event.note = static_cast<int8_t>(note);
        event.kind = velocity > 0.0 ? RMIDINoteEvent::kNoteOn : RMIDINoteEvent::kNoteOff;
        event.velocity = velocity;
        module->Trigger.ProcessNotePerform(event, true);
    };
    const double start = f.GetAppliedValue();
    play(69, 1.0);
    EXPECT_EQ(f.GetAppliedValue(), start);  // not enabled
    play(69, 0.0);
    follower.Enabled = true;
    play(69, 1.0);
    // Note 69 is 440 Hz, and log10(440) = 2.64345. No block is processed between the note and the
    // checks, so the note has to reach the applied value at once, without a ramp.
    EXPECT_NEAR(f.GetAppliedValue(), 2.6434526764861874, 1e-12);
    EXPECT_NEAR(f.GetParameterValue(), 2.6434526764861874, 1e-12);
    play(69, 0.0);
    Edit(*module, module->Filters[0].FMOffset, 12.0);
    play(69, 1.0);
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(880.0), 1e-12);
    play(69, 0.0);
    Edit(*module, module->Filters[0].FMOffset, 0.0);
    // Note 0 is 440 x 2^(-69/12), about 8.2 Hz, and is held at the lower limit of 20 Hz.
    play(0, 1.0);
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(20.0), 1e-12);
    play(0, 0.0);
    // Note 127 is about 12544 Hz, and 84 semitones are seven octaves, a factor of 128, far beyond
    // the upper limit of 20 kHz.
    Edit(*module, module->Filters[0].FMOffset, 84.0);
    play(127, 1.0);
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(20000.0), 1e-12);
    play(127, 0.0);
    Edit(*module, module->Filters[0].FMOffset, 0.0);

    // Channel, velocity bounds (inclusive) and the first-note rule.
    follower.Channel = 2;
    // follower.Channel counts from 1 and the event's channel from 0, so a setting of 2 accepts
    // event channel 1. This note is ignored, and F stays at the 20 kHz left by the previous step.
    play(60, 1.0, 0);
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(20000.0), 1e-12);
    play(60, 0.0, 0);
    play(60, 1.0, 1);
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(440.0 * std::exp2(-9.0 / 12.0)), 1e-12);
    play(60, 0.0, 1);
    follower.Channel = 0;
    follower.MinVelocity = 0.5;
    // Just below the bound, so F keeps the frequency of note 60. Exactly 0.5 is accepted next.
    play(72, 0.49);
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(440.0 * std::exp2(-9.0 / 12.0)), 1e-12);
    play(72, 0.0);
    play(72, 0.5);
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(440.0 * std::exp2(3.0 / 12.0)), 1e-12);
    play(72, 0.0);
    follower.MinVelocity = 0.0;
    follower.NoteOnOnlyFirst = true;
    // 48 arrives with no key down and moves F. 50 is ignored while 48 is held, so the expected
    // value is that of 48, 21 semitones below note 69. Once both keys are up, 52 counts as a first
    // note again.
    play(48, 1.0);
    play(50, 1.0);  // a second key while the first is held
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(440.0 * std::exp2(-21.0 / 12.0)), 1e-12);
    play(48, 0.0);
    play(50, 0.0);
    play(52, 1.0);
    EXPECT_NEAR(f.GetAppliedValue(), std::log10(440.0 * std::exp2(-17.0 / 12.0)), 1e-12);
    play(52, 0.0);

    // A note on the audio thread allocates nothing.
    play(53, 1.0);
    // Notes were played before the counter exists, so that one-time set-up cannot be mistaken for
    // an allocation by the note itself.
    play(53, 0.0);
    {
        RTest::RAllocationCounter counter;
        play(55, 1.0);
        play(55, 0.0);
        EXPECT_EQ(counter.Allocations(), 0);
    }
}

// The follow settings: defaults write an empty element, an empty element loads the defaults,
// changed values survive a round trip through the module state and a filter's group.
TEST(RSweeperPluginTest, MidiFollowSettingsAreStoredWithTheModuleAndTheFilterGroup)
{
    auto module = MakeSweeper(2);
    const std::unique_ptr<RXmlElement> defaults = Saved(*module);
    const RXmlElement* first = defaults->FindSubItem(RString(u"MIDIFollow1"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetAttributeCount(), 0);
    ASSERT_NE(defaults->FindSubItem(RString(u"MIDIFollow2")), nullptr);

    RSweeperMidiFollower& follower = module->MidiFollowers[1];
    follower.Enabled = true;
    follower.Channel = 16;
    follower.MaxVelocity = 0.75;
    follower.MinNote = 24;
    const std::unique_ptr<RXmlElement> saved = Saved(*module);
    auto other = MakeSweeper(2);
    other->StoreLock(RStorer{0, saved.get()});
    const RSweeperMidiFollower& loaded = other->MidiFollowers[1];
    EXPECT_TRUE(loaded.Enabled);
    EXPECT_EQ(loaded.Channel, 16);
    EXPECT_EQ(loaded.MaxVelocity, 0.75);
    EXPECT_EQ(loaded.MinNote, 24);
    // Was not changed and so is not written; the loaded module has to hold the default here.
    EXPECT_EQ(loaded.MaxNote, 127);
    EXPECT_FALSE(other->MidiFollowers[0].Enabled);

    RXmlElement group("Group");
    // The group is picked by the address of one of its parameters, here the filter's switch.
    // Inside it the element's name carries no filter number, which lets the settings of filter 2
    // be loaded into filter 1 further down.
    EXPECT_TRUE(module->StoreParameterGroup(&module->Filters[1].FilterEnabled, RStorer{1, &group}));
    const RXmlElement* follow = group.FindSubItem(RString(u"MIDIFollow"));
    ASSERT_NE(follow, nullptr);
    // Enabled, Channel, MaxVelocity and MinNote were changed above, one attribute each.
    EXPECT_EQ(follow->GetAttributeCount(), 4);
    auto third = MakeSweeper(2);
    third->StoreParameterGroup(&third->Filters[0].FilterEnabled, RStorer{0, &group});
    EXPECT_EQ(third->MidiFollowers[0].Channel, 16);
    EXPECT_EQ(SavedBytes(*other), SavedBytes(*module));
}

namespace {

// Each character becomes one byte, which is enough for the ASCII name compared here.
std::string Utf8Of(const RString& text)
{
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

}  // namespace

TEST(RSweeperPluginTest, HelpTextsAndColourTags)
{
    auto module = MakeSweeper(2);
    auto help = [](const RParameter& parameter) {
        const RString text = parameter.GetHelpText();
        std::string out;
        for (int32_t i = 0; i < text.GetLength(); ++i)
            out += static_cast<char>(text[i]);
        return out;
    };
    // With position 0, rfind can match only at the very start, so this checks how the text begins
    // and leaves the rest open.
    EXPECT_EQ(help(module->Filters[1].Q).rfind("<name>Resonance</name> controls the filter central resonance.", 0), 0u);
    EXPECT_EQ(help(module->LFOInvert), "<name>Invert</name> button inverts the oscillator shape vertically.");
    // Shared texts named by a key show the table's text, never the key.
    EXPECT_EQ(help(module->Filters[0].Type), GetHelpText(RString("F_FilterType")).ToUTF8String());
    EXPECT_EQ(help(module->FollowerAttack), GetHelpText(RString("D_Attack")).ToUTF8String());
    // The casts give the braced list one pointer type, without which its element type could not be
    // deduced from differing parameter classes.
    for (const RParameter* p : {static_cast<const RParameter*>(&module->Saturation),
                                static_cast<const RParameter*>(&module->Filters[1].Drive),
                                static_cast<const RParameter*>(&module->Filters[0].DriveMode),
                                static_cast<const RParameter*>(&module->Filters[1].Saturation)})
        EXPECT_EQ(p->colorHint, 0xff7f0000u) << help(*p);
    EXPECT_EQ(module->FollowerEnabled.colorHint, 0xff007f7du);
    EXPECT_EQ(Utf8Of(module->Rate.GetStoreName()), "LFORate");
    EXPECT_EQ(module->Filters[1].Panorama.versionStamp, 90800);
    // Makes sure the tag is not simply given to each parameter alike.
    EXPECT_NE(module->Filters[0].F.colorHint, 0xff7f0000u);
}

// The response graphs of the first two channels get each filter's switch, type and last settings:
// one shared call feeds both alike, "Panorama" +12 puts channel 0 an octave below channel 1.
TEST(RSweeperPluginTest, TheVisualiserLayersGetEachFiltersLastSettings)
{
    for (const double panorama : {0.0, 12.0})
    {
        SCOPED_TRACE(panorama);
        auto module = MakeSweeper(2);
        Edit(*module, module->Filters[0].Panorama, panorama);
        // The edit ramps over the first block; the second leaves the settled values in the layers.
        Silence(*module, 2);
        for (RSweeperVisualizerLayer& layer : module->Visualizers)
        {
            // exchange returns the old flag and clears it in one step, so the check consumes the
            // change notice.
            EXPECT_TRUE(layer.changed.exchange(false));
            EXPECT_TRUE(layer.filterShown[0]);
            EXPECT_FALSE(layer.filterShown[1]);
            EXPECT_EQ(layer.filterType[0], 1);  // "LP 12"
        }
        const double low = module->Visualizers[0].filterSettings[0].frequency;
        const double high = module->Visualizers[1].filterSettings[0].frequency;
        // A factor of 2 down on channel 0 and 2 up on channel 1 give a ratio of 4. With Panorama
        // at 0 both channels share their settings and the ratio is 1.
        EXPECT_NEAR(high / low, panorama == 0.0 ? 1.0 : 4.0, 1e-9);  // each side one octave
    }
}

TEST(RSweeperPluginTest, TheResponseLookupSumsTheDrawnFiltersInDecibels)
{
    R_REQUIRE_PYTHON("numpy");
    RSweeperVisualizerLayer layer;
    EXPECT_EQ(layer.GetFilterResponseDb(std::log(1000.0)), 0.0);  // no tables yet
    layer.response = std::make_unique<RSweeperVisualizerLayer::RResponseTables>();
    auto& tables = *layer.response;
    std::vector<double> data;
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < RSweeperVisualizerLayer::RResponseTables::kPoints; ++i) {
            // The tables differ in form: a sawtooth repeating every 97 points, whose jumps reveal
            // an index that is off by one, and a smooth decay.
            tables.table[f][i] = static_cast<float>(f == 0 ? 0.001 * (1 + i % 97) : std::exp(-i / 300.0) * 0.01);
            // Reads back the stored float, so the model gets the rounded value and not the double
            // it was made from.
            data.push_back(tables.table[f][i]);
        }
    tables.analysisLength = 513;  // halved as integers: 256
    EXPECT_EQ(layer.GetFilterResponseDb(std::log(1000.0)), 0.0);  // nothing drawn
    // The axis is logarithmic from 20 Hz to 20 kHz, with position log(f / 20) / log(1000) x 1024.
    // 5 Hz is clamped to position 0, 1000 Hz lands near 579.9 between two points, and 20 kHz and
    // above use the last point, 1023.
    const double frequencies[] = {5.0, 20.0, 63.3, 440.0, 1000.0, 7777.0, 19999.0, 20000.0, 30000.0};
    for (double f : frequencies)
        data.push_back(std::log(f));
    // Interpolates up to index 1022 and takes the last point beyond it. Magnitudes are scaled by
    // 256 and floored at 1e-10, or -200 dB, so the logarithm stays finite. Adding the decibels
    // equals multiplying the two responses. The reshape relies on kPoints being 1024.
    const char* model =
        "t = data[:2048].reshape(2, 1024); lnf = data[2048:]\n"
        "out = []\n"
        "for shown in ((1, 0), (0, 1), (1, 1)):\n"
        "    for x in lnf:\n"
        "        p = min(max(x / np.log(1000.0) - np.log(20.0) / np.log(1000.0), 0.0), 1.0) * 1024\n"
        "        i = int(p)\n"
        "        s = 0.0\n"
        "        for k in range(2):\n"
        "            if not shown[k]: continue\n"
        "            v = t[k][i] + (t[k][i + 1] - t[k][i]) * (p - i) if i <= 1022 else t[k][1023]\n"
        "            s += 20 * np.log10(max(v * 256, 1e-10))\n"
        "        out.append(s)\n"
        "emit(np.array(out))\n";
    const std::vector<double> expected = RTest::RunNumpy(model, data);
    ASSERT_EQ(expected.size(), 3 * std::size(frequencies));
    size_t k = 0;
    // Has to go through the visibility pairs and the frequencies in the model's order, since k
    // simply counts on through its 3 x 9 = 27 results.
    for (const auto& shown : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        tables.shown[0] = shown.first;
        tables.shown[1] = shown.second;
        for (double f : frequencies) {
            SCOPED_TRACE(f);
            EXPECT_NEAR(layer.GetFilterResponseDb(std::log(f)), expected[k++], 1e-9);
        }
    }
}
