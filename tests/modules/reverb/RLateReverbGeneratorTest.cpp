#include "modules/reverb/RLateReverbGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/network/RAlgoLevel.h"
#include "io/RXmlElement.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "support/RAllocationCounter.h"
#include "support/RPoolLockHolder.h"
#include "support/RTestTools.h"
#include "support/RWorkerWait.h"
#include "../RModuleTestTools.h"

using RModuleTest::MakeBasicModule;
using RModuleTest::SavedBytes;
using RModuleTest::SetReal;

namespace {

constexpr double kRate = 48000.0;
using Buffers = std::vector<std::vector<float>>;

int32_t IndexOf(RAudioPlugin& plugin, const RParameter* parameter)
{
    for (int32_t i = 0; i < plugin.GetParameterCount(); ++i)
        if (plugin.GetParameter(i) == parameter)
            return i;
    return -1;
}

bool Resets(const RParameter& parameter)
{
    return (parameter.ParameterFlagsA & RParameterFlags::kResetsOwner) != 0;
}

std::string HostName(RAudioPlugin& plugin, const RParameter* parameter)
{
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        if (plugin.GetHostParameter(i)->parameter == parameter)
            return RString(plugin.GetHostParameter(i)->name).ToUTF8String();
    return "(not listed)";
}

// A module whose reverberation is only the late generators (early generator 0 off, dry/wet 1).
std::unique_ptr<RBriskReverbPlugin> LateOnly(int32_t channels = 2, double rate = kRate, int32_t maxBlock = 512)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(channels, rate, maxBlock);
    module->EarlyGenerators[0].Switch.SetState(false);
    SetReal(module->DryWet, 1.0);
    module->DryWet.MoveRampStart(1.0);
    return module;
}

void SetText(RBriskReverbPlugin& module, int32_t generator, const char* text)
{
    module.LateGenerators[generator].AlgorithmL.OnTextEdited(RString(text));
}

void SetInt(RIntParameter& parameter, int32_t value)
{
    parameter.GetValue().SetValue(value);
    parameter.NotifyValueChanged();
}

// The module's reset, then the networks and the line room it asked the workers for, swapped in
// by a second reset as the next block's would.
void Rebuild(RBriskReverbPlugin& module)
{
    module.ProcessReset();
    for (RLateReverbGenerator& generator : module.LateGenerators)
    {
        generator.WaitForRoom();
        generator.WaitForBuild();
    }
    module.ProcessReset();
}

Buffers RunModule(RBriskReverbPlugin& module, const Buffers& in, int32_t block)
{
    const size_t count = in[0].size();
    const size_t channels = in.size();
    Buffers out(channels, std::vector<float>(count));
    std::vector<float> silence(count, 0.0f);
    for (size_t start = 0; start < count; start += static_cast<size_t>(block))
    {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), count - start));
        float* i[16] = {};
        float* o[8] = {};
        for (size_t c = 0; c < channels; ++c)
        {
            i[c] = const_cast<float*>(in[c].data()) + start;
            i[channels + c] = silence.data() + start;
            o[c] = out[c].data() + start;
        }
        module.ProcessBasicPlugin(i, o, n);
    }
    return out;
}

Buffers Impulse(int32_t channels, size_t count)
{
    Buffers in(static_cast<size_t>(channels), std::vector<float>(count, 0.0f));
    for (auto& channel : in)
        channel[0] = 1.0f;
    return in;
}

float FactorOf(const RLateReverbGenerator& generator)
{
    const auto* level = dynamic_cast<const RAlgoLevel*>(generator.GetNetwork());
    return level ? level->GetFactor() : -1000.0f;
}

bool IsPrime(int32_t n)
{
    if (n < 2)
        return false;
    for (int32_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

TEST(RLateReverbGeneratorTest, TheLatePanelRegistersSixGeneratorsAfterTheEarlyPanel)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RBriskReverbPlugin& r = *module;
    EXPECT_EQ(IndexOf(r, &r.LateGenerators[0].Section), IndexOf(r, &r.EarlyGenerators[3].TapLevels[1][63]) + 1);
    for (int32_t g = 0; g < 6; ++g)
    {
        RLateReverbGenerator& l = r.LateGenerators[g];
        const int32_t first = IndexOf(r, &l.Section);
        const RParameter* next = g < 5 ? static_cast<RParameter*>(&r.LateGenerators[g + 1].Section)
                                       : static_cast<RParameter*>(&r.DynamicsStage.Section);
        EXPECT_EQ(IndexOf(r, next) - first, 54) << g;
        EXPECT_EQ(l.Section.GetName().ToUTF8String(), "LR " + std::to_string(g + 1));
        EXPECT_FALSE(l.Section.ParameterFlagsB & RParameterFlags::kStored);
        EXPECT_EQ(l.Late.GetState(), g == 0) << g;
        EXPECT_TRUE(l.Active == (g == 0)) << g;
    }
    // The sixth generator's rows in order, every identifier numbered.
    RLateReverbGenerator& six = r.LateGenerators[5];
    EXPECT_EQ(IndexOf(r, &six.Late), IndexOf(r, &six.Section) + 1);
    EXPECT_EQ(six.Late.GetStoreName().ToUTF8String(), "Late6");
    EXPECT_EQ(IndexOf(r, &six.UnrelatedSeedL), IndexOf(r, &six.Section) + 53);
    EXPECT_EQ(six.UnrelatedSeedL.GetStoreName().ToUTF8String(), "UnrelatedSeedL6");
    for (int32_t i = IndexOf(r, &six.Late); i <= IndexOf(r, &six.UnrelatedSeedL); ++i)
    {
        const std::string id = r.GetParameter(i)->GetStoreName().ToUTF8String();
        EXPECT_EQ(id.back(), '6') << id;
    }

    // Host names: sub-groups carry the generator group's caption; the designer's text and its
    // header stay out of the host list.
    RLateReverbGenerator& two = r.LateGenerators[1];
    EXPECT_EQ(HostName(r, &two.HPLF).rfind("Late reflections 2 - High-pass", 0), 0u) << HostName(r, &two.HPLF);
    EXPECT_EQ(HostName(r, &two.HPLQ).rfind("Late reflections 2 - High-pass", 0), 0u);
    EXPECT_EQ(HostName(r, &two.SeedL).rfind("Late reflections 2 - Designer", 0), 0u) << HostName(r, &two.SeedL);
    EXPECT_EQ(HostName(r, &two.AlgorithmL), "(not listed)");
    EXPECT_EQ(HostName(r, &two.Designer), "(not listed)");
    EXPECT_EQ(HostName(r, &two.Section), "(not listed)");

    // A normalized 1.0 on an order parameter is the last choice.
    two.OrderOutL.SetNormalizedValue(1.0);
    EXPECT_EQ(two.OrderOutL.GetValueText().ToUTF8String(), "Down (4 sets)");
    EXPECT_EQ(two.OrderDelayL.GetValueText().ToUTF8String(), "Random");

    // Structure parameters request the reset; per-block ones do not.
    const RLateReverbGenerator& one = r.LateGenerators[0];
    const std::vector<std::pair<const RParameter*, bool>> resets = {
        {&one.LengthL, true},  {&one.SizeL, true},          {&one.HPLQ, true},      {&one.DampLowSparseL, true},
        {&one.DampLowFL, true}, {&one.AlgorithmL, true},    {&one.PanicL, true},    {&one.SeedL, true},
        {&one.VolumeL, false}, {&one.InputL, false},        {&one.HPLF, false},     {&one.PanoramaL, false},
        {&one.ModulationDepthL, false}};
    for (const auto& [parameter, expected] : resets)
        EXPECT_EQ(Resets(*parameter), expected) << parameter->GetStoreName().ToUTF8String();

    // Host changes of design values apply at once; the predelay's are sample-accurate edits.
    EXPECT_TRUE(one.SizeL.ParameterFlagsA & RParameterFlags::kDiscrete);
    EXPECT_TRUE(one.FocusOutL.ParameterFlagsA & RParameterFlags::kDiscrete);
    EXPECT_FALSE(one.PredelayL.ParameterFlagsA & RParameterFlags::kDiscrete);
    EXPECT_FALSE(one.VolumeL.ParameterFlagsA & RParameterFlags::kDiscrete);

    // Defaults of the designer rows.
    EXPECT_EQ(one.AlgorithmL.GetText().ToUTF8String(), "reverb");
    EXPECT_EQ(one.SeedL.GetValue().GetValue(), 12345678);
    EXPECT_EQ(one.PanicL.GetValue().GetValue(), 12345678);
    EXPECT_EQ(one.ComplexityL.GetValue().GetValue(), 8);
    EXPECT_DOUBLE_EQ(one.FocusDelayL.GetParameterValue(), -1.0);
    EXPECT_DOUBLE_EQ(one.FocusInL.GetParameterValue(), 4.0);
    EXPECT_DOUBLE_EQ(one.WidthDelayL.GetParameterValue(), 0.2);
    EXPECT_DOUBLE_EQ(one.Param1L.GetParameterValue(), 1.0);
    EXPECT_DOUBLE_EQ(one.LengthL.GetParameterValue(), 2.0);
}

TEST(RLateReverbGeneratorTest, TheAlgorithmTextIsStoredWithTheStateAndTheGeneratorPresets)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    SetText(*module, 0, "rd");
    SetInt(module->LateGenerators[0].SeedL, 99);
    SetText(*module, 1, "allpass");
    SetReal(module->LateGenerators[1].LengthL, 5.0);

    // The state.
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    auto loaded = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    loaded->StoreLock(RStorer{0, &root});
    EXPECT_EQ(loaded->LateGenerators[0].AlgorithmL.GetText().ToUTF8String(), "rd");
    EXPECT_EQ(loaded->LateGenerators[1].AlgorithmL.GetText().ToUTF8String(), "allpass");
    EXPECT_EQ(SavedBytes(*loaded), SavedBytes(*module));

    // The group store of generator 1 covers its designer rows and nothing of generator 2.
    RXmlElement preset("Preset");
    module->StoreParameterGroup(&module->LateGenerators[0].Late, RStorer{1, &preset});
    auto other = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    other->StoreParameterGroup(&other->LateGenerators[0].Late, RStorer{0, &preset});
    EXPECT_EQ(other->LateGenerators[0].AlgorithmL.GetText().ToUTF8String(), "rd");
    EXPECT_EQ(other->LateGenerators[0].SeedL.GetValue().GetValue(), 99);
    EXPECT_EQ(other->LateGenerators[1].AlgorithmL.GetText().ToUTF8String(), "reverb");
    EXPECT_DOUBLE_EQ(other->LateGenerators[1].LengthL.GetParameterValue(), 2.0);
}

TEST(RLateReverbGeneratorTest, TheDesignerSubstitutesPlaceholdersAndBraceGroups)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RLateReverbGenerator& l = module->LateGenerators[0];
    struct Case
    {
        const char* text;
        double param1;
        float factor;
    };
    const Case cases[] = {
        {"levelc($1)", 0.25, 0.25f},
        {"levelc({$1*2})", -0.125, -0.25f},
        {"levelc({1/3})", 1.0, 0.3333f},  // four decimals
        {"level({2*3})", 1.0, static_cast<float>(std::exp(6.0 * 0.11512925464970228))},
        {"levelc({1/8)", 1.0, -1000.0f},  // no closing brace: an empty expression, an error
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        SetReal(l.Param1L, c.param1);
        SetText(*module, 0, c.text);
        Rebuild(*module);
        EXPECT_EQ(FactorOf(l), c.factor);
        EXPECT_EQ(l.Active, c.factor != -1000.0f);
    }
}

TEST(RLateReverbGeneratorTest, TheDesignerRebuildsOnlyOnChangesAndReportsWhy)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RLateReverbGenerator& l = module->LateGenerators[0];
    ASSERT_TRUE(l.Active);
    const RAlgoNode* network = l.GetNetwork();
    ASSERT_NE(network, nullptr);

    // A change of letter case builds nothing; nor does a reset with nothing changed, which
    // prepares no channel either.
    SetText(*module, 0, "REVERB");
    EXPECT_FALSE(module->BuildLateAlgorithm(0));
    EXPECT_EQ(l.GetNetwork(), network);
    {
        RTest::RAllocationCounter counter;
        module->ProcessReset();
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(l.GetPreparedCount(), 0);
    // A seed change redesigns and prepares both channels, once their lines have the room for
    // the new lengths (which a worker makes, in real time).
    SetInt(l.SeedL, 7);
    module->ProcessReset();
    int32_t prepared = l.GetPreparedCount();
    l.WaitForRoom();
    module->ProcessReset();
    prepared += l.GetPreparedCount();
    EXPECT_EQ(prepared, 2);
    EXPECT_EQ(l.GetWaitingCount(), 0);
    // Panic alone resets the network once.
    SetInt(l.PanicL, 3);
    EXPECT_TRUE(module->BuildLateAlgorithm(0));
    EXPECT_FALSE(module->BuildLateAlgorithm(0));
    EXPECT_EQ(l.GetNetwork(), network);

    // An empty text: inactive, no message.
    module->StatusChanged.store(false);
    SetText(*module, 0, " \t ");
    Rebuild(*module);
    EXPECT_FALSE(l.Active);
    EXPECT_EQ(l.GetNetwork(), nullptr);
    EXPECT_EQ(l.GetDesignerMessage().ToUTF8String(), "");
    EXPECT_TRUE(module->StatusChanged.load());

    // A rejected text keeps the parser's message; fixing the text makes it active again.
    SetText(*module, 0, "nosuch");
    Rebuild(*module);
    EXPECT_FALSE(l.Active);
    EXPECT_EQ(l.GetDesignerMessage().ToUTF8String(), "Unknown processor 'nosuch'.");
    SetText(*module, 0, "reverb");
    Rebuild(*module);
    EXPECT_TRUE(l.Active);
    EXPECT_EQ(l.GetDesignerMessage().ToUTF8String(), "");

    // A brace group without a value: a message naming the expression and the status flag.
    module->StatusChanged.store(false);
    SetText(*module, 0, "levelc({(0-1)^0.5})");
    Rebuild(*module);
    EXPECT_FALSE(l.Active);
    EXPECT_EQ(l.GetDesignerMessage().ToUTF8String(), "Expression '(0-1)^0.5' has no value.");
    EXPECT_TRUE(module->StatusChanged.load());
}

TEST(RLateReverbGeneratorTest, AnExpressionErrorStaysInsideTheBuildOfItsGenerator)
{
    // Generator 1 fails in its brace group; generator 2 after it is still built, and the
    // dynamics set-up at the end of the reset still runs.
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    module->LateGenerators[1].Late.SetState(true);
    SetText(*module, 1, "levelc(0.5)");
    SetText(*module, 0, "reverb({2*})");
    module->DynamicsStage.Dynamics.SetState(true);
    module->DynamicsStage.Compressor.SetState(true);
    ASSERT_NO_THROW(Rebuild(*module));
    EXPECT_FALSE(module->LateGenerators[0].Active);
    EXPECT_NE(module->LateGenerators[0].GetDesignerMessage().ToUTF8String(), "");
    EXPECT_TRUE(module->LateGenerators[1].Active);
    EXPECT_EQ(FactorOf(module->LateGenerators[1]), 0.5f);
    EXPECT_TRUE(module->DynamicsStage.Active);
}

TEST(RLateReverbGeneratorTest, NetworksAreBuiltByAWorkerAndSwappedInByAReset)
{
    auto module = LateOnly();
    RLateReverbGenerator& l = module->LateGenerators[0];
    const RAlgoNode* before = l.GetNetwork();
    ASSERT_NE(before, nullptr);

    // The reset that meets the new text only asks for it: the running network keeps playing,
    // and nothing is allocated where the block runs, neither there nor in the swap.
    SetText(*module, 0, "fdn(16)[16a]");
    ASSERT_TRUE(module->ConsumeResetPending());
    {
        RTest::RAllocationCounter counter;
        module->ProcessReset();
        EXPECT_EQ(counter.Allocations(), 0);
    }
    EXPECT_EQ(l.GetNetwork(), before);
    EXPECT_TRUE(l.Active);
    l.WaitForBuild();
    EXPECT_TRUE(module->ConsumeResetPending());  // the job asks for the reset that swaps
    {
        RTest::RAllocationCounter counter;
        module->ProcessReset();
        EXPECT_EQ(counter.Allocations(), 0);
    }
    ASSERT_NE(l.GetNetwork(), before);
    EXPECT_STREQ(l.GetNetwork()->GetKeyword(), "fdn");
    EXPECT_EQ(l.GetPreparedCount(), 0);  // the worker prepared both channels
    for (const auto& channel : RunModule(*module, Impulse(2, 4096), 512))
        for (float v : channel)
            ASSERT_TRUE(std::isfinite(v));

    // Offline, the reset waits for the worker: a render does not depend on its speed.
    module->processingFlags |= RAudioPlugin::kOffline;
    SetText(*module, 0, "levelc(0.25)");
    module->ProcessReset();
    EXPECT_EQ(FactorOf(l), 0.25f);
}

TEST(RLateReverbGeneratorTest, ATextOverTheBudgetKeepsTheRunningNetwork)
{
    auto module = LateOnly(2, 192000.0);
    RLateReverbGenerator& l = module->LateGenerators[0];
    SetText(*module, 0, "levelc(0.5)");
    Rebuild(*module);
    ASSERT_EQ(FactorOf(l), 0.5f);
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"fdn(1000)", "The algorithm needs 67072 operations per sample; at most 16384 can be accepted."},
        {"convonoise(0;60)", "The algorithm needs 879 MB of memory per channel at 192000 Hz; at most 512 MB can be accepted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetText(*module, 0, c.text);
        Rebuild(*module);
        EXPECT_EQ(l.GetDesignerMessage().ToUTF8String(), c.message);
        EXPECT_TRUE(l.Active);
        EXPECT_EQ(FactorOf(l), 0.5f);
    }
    // A text that does not parse still leaves no network.
    SetText(*module, 0, "nosuch");
    Rebuild(*module);
    EXPECT_FALSE(l.Active);

    // A text is costed again at a new rate: five 60-s lines fit at 48 kHz, not at 384 kHz.
    auto mono = LateOnly(1, 48000.0);
    SetText(*mono, 0, "5[d(60000)]");
    Rebuild(*mono);
    ASSERT_TRUE(mono->LateGenerators[0].Active);
    mono->hostSampleRate = 384000.0;
    mono->Setup();
    EXPECT_FALSE(mono->LateGenerators[0].Active);
    EXPECT_EQ(mono->LateGenerators[0].GetDesignerMessage().ToUTF8String(),
              "The algorithm needs 513 MB of memory per channel at 384000 Hz; at most 512 MB can be accepted.");
}

TEST(RLateReverbGeneratorTest, ANetworkThatBlowsUpIsMutedAndReported)
{
    // A comb whose loop gains 100 dB per millisecond: infinities, then NaN, within a block.
    auto module = LateOnly();
    RLateReverbGenerator& l = module->LateGenerators[0];
    SetText(*module, 0, "cn(1;1)[l(100)]");
    Rebuild(*module);
    ASSERT_TRUE(l.Active);
    Buffers in(2, std::vector<float>(8192, 0.0f));
    for (auto& channel : in)
        for (size_t i = 0; i < channel.size(); i += 97)
            channel[i] = 0.5f;
    const Buffers out = RunModule(*module, in, 512);
    EXPECT_TRUE(l.IsMuted());
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_TRUE(std::isfinite(v));
    EXPECT_NE(l.GetDesignerMessage().ToUTF8String().find("not finite"), std::string::npos);
    EXPECT_TRUE(module->StatusChanged.load());
    // Muted: the generator adds nothing from then on.
    std::vector<float> x(64, 0.5f), y0(64), y1(64), s0(64), s1(64);
    std::vector<double> phases(64);
    float* pin[2] = {x.data(), x.data()};
    float* pout[2] = {y0.data(), y1.data()};
    float* scratch[2] = {s0.data(), s1.data()};
    l.Process(*module, pin, pout, scratch, phases.data(), 64);
    for (float v : y0)
        ASSERT_EQ(v, 0.0f);
    // Panic resets the network and lets it play again.
    SetInt(l.PanicL, 1);
    module->ProcessReset();
    EXPECT_FALSE(l.IsMuted());
}

TEST(RLateReverbGeneratorTest, TextEditsRaceBlocksWithoutSharingState)
{
    // The editor's thread rewrites the text while the audio thread runs blocks and resets; the
    // thread sanitizer build watches the hand-over.
    auto module = LateOnly();
    RLateReverbGenerator& l = module->LateGenerators[0];
    std::atomic<bool> done{false};
    std::thread editor([&] {
        const char* texts[] = {"reverb", "4a;cc[#fa;fh;#a;v;#b[fh]", "fdn(8)[8a]", "nosuch", "levelc(0.5)"};
        for (int i = 0; i < 40; ++i) {
            l.AlgorithmL.OnTextEdited(RString(texts[i % 5]));
            std::this_thread::yield();
        }
        done = true;
    });
    const Buffers in = Impulse(2, 256);
    while (!done)
        RunModule(*module, in, 256);
    editor.join();
    SetText(*module, 0, "levelc(0.125)");
    Rebuild(*module);
    EXPECT_EQ(FactorOf(l), 0.125f);
}

TEST(RLateReverbGeneratorTest, ABusyTextLockKeepsTheResetPending)
{
    auto module = MakeBasicModule<RBriskReverbPlugin>(2, kRate);
    RLateReverbGenerator& l = module->LateGenerators[0];
    const RAlgoNode* before = l.GetNetwork();
    SetText(*module, 0, "levelc(0.5)");
    ASSERT_TRUE(module->ConsumeResetPending());
    std::atomic<int> stage{0};
    std::thread editor([&] {
        l.AlgorithmL.GetLock().Lock();
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        l.AlgorithmL.GetLock().Unlock();
    });
    while (stage != 1)
        std::this_thread::yield();
    module->ProcessReset();
    EXPECT_EQ(l.GetNetwork(), before);  // nothing built while the text is locked
    EXPECT_TRUE(module->ConsumeResetPending());
    stage = 2;
    editor.join();
    Rebuild(*module);
    EXPECT_EQ(FactorOf(l), 0.5f);
}

// The reset never waits for the pool's lock: while another thread holds it, the reset that meets
// a new text leaves the build to a later reset, and the reset that swaps a finished network in
// leaves the old one to a later job; each asks for the next reset and allocates nothing.
TEST(RLateReverbGeneratorTest, ABusyPoolNeverHoldsUpTheReset)
{
    auto module = LateOnly();
    RLateReverbGenerator& l = module->LateGenerators[0];
    const RAlgoNode* before = l.GetNetwork();
    // The reset on a thread of its own, while the pool's lock is held; its allocations.
    const auto resetWhileBusy = [&] {
        int64_t allocations = -1;
        EXPECT_TRUE(RTest::RunWhilePoolIsBusy(GetThreadPool(), [&] {
            RTest::RAllocationCounter counter;
            module->ProcessReset();
            allocations = counter.Allocations();
        }));
        return allocations;
    };

    // Resets for as long as the pending flag asks for them, as the block loop runs them.
    const auto resetWhilePending = [&] {
        for (int tries = 0; tries < 100000 && module->ConsumeResetPending(); ++tries)
        {
            std::this_thread::yield();
            module->ProcessReset();
        }
    };

    SetText(*module, 0, "levelc(0.5)");
    ASSERT_TRUE(module->ConsumeResetPending());
    EXPECT_EQ(resetWhileBusy(), 0);
    EXPECT_EQ(l.GetNetwork(), before);
    EXPECT_TRUE(module->IsResetPending()) << "the build waits for a later reset";
    // Resets alone bring the build in (the queueing tried again, the build, the swap), however
    // late the worker that builds.
    EXPECT_TRUE(RTest::WaitUntil([&] { return FactorOf(l) == 0.5f; },
                                 [&] {
                                     module->ConsumeResetPending();
                                     module->ProcessReset();
                                 }))
        << "resets never brought the build in";
    EXPECT_EQ(FactorOf(l), 0.5f);
    resetWhilePending();

    SetText(*module, 0, "levelc(0.25)");
    ASSERT_TRUE(module->ConsumeResetPending());
    module->ProcessReset();
    l.WaitForBuild();
    // The job asks for the reset that swaps once it has published the build.
    ASSERT_TRUE(RTest::WaitUntil([&] { return module->IsResetPending(); })) << "the build asked for no reset";
    ASSERT_TRUE(module->ConsumeResetPending());
    EXPECT_EQ(resetWhileBusy(), 0);
    EXPECT_EQ(FactorOf(l), 0.25f) << "the swap itself needs no lock";
    EXPECT_TRUE(module->IsResetPending()) << "the old network waits for a later job";
    resetWhilePending();
    EXPECT_EQ(FactorOf(l), 0.25f);
}

TEST(RLateReverbGeneratorTest, DesignsAreDeterministicPrimeAndTiedChannelToChannel)
{
    const auto make = [](int32_t channels) {
        auto module = MakeBasicModule<RBriskReverbPlugin>(channels, 44100.0);
        SetReal(module->LateGenerators[0].LengthL, 3.0);
        Rebuild(*module);
        return module;
    };
    auto a = make(2);
    auto b = make(2);
    const RLateReverbGenerator& la = a->LateGenerators[0];
    const RLateReverbGenerator& lb = b->LateGenerators[0];
    ASSERT_EQ(la.GetDesignCount(), 2);
    for (int32_t c = 0; c < 2; ++c)
    {
        const RReverbPattern& x = la.GetDesign(c);
        const RReverbPattern& y = lb.GetDesign(c);
        ASSERT_GT(x.delays.Size(), 0);
        ASSERT_EQ(x.delays.Size(), y.delays.Size());
        for (int32_t k = 0; k < x.delays.Size(); ++k)
        {
            EXPECT_EQ(x.delays[k], y.delays[k]);
            EXPECT_TRUE(IsPrime(x.delays[k])) << x.delays[k];
        }
        ASSERT_EQ(x.gainsA.Size(), y.gainsA.Size());
        for (int32_t k = 0; k < x.gainsA.Size(); ++k)
            EXPECT_EQ(x.gainsA[k], y.gainsA[k]);
        for (int32_t k = 0; k < x.gainsB.Size(); ++k)
            EXPECT_EQ(x.gainsB[k], y.gainsB[k]);
        EXPECT_EQ(x.decayPerSample, std::log(0.001) / (44100.0 * 3.0));
    }
    // And the sound: two instances render the same bits.
    const Buffers in = Impulse(2, 8192);
    EXPECT_EQ(RunModule(*a, in, 512), RunModule(*b, in, 512));

    // Four channels: with every width at 0 each channel repeats the previous one; at width 1 the
    // channels differ.
    auto four = make(4);
    RLateReverbGenerator& l = four->LateGenerators[0];
    for (RRealParameter* width : {&l.WidthDelayL, &l.WidthInL, &l.WidthOutL})
        SetReal(*width, 0.0);
    Rebuild(*four);
    for (int32_t c = 1; c < 4; ++c)
    {
        for (int32_t k = 0; k < l.GetDesign(c).delays.Size(); ++k)
            ASSERT_EQ(l.GetDesign(c).delays[k], l.GetDesign(c - 1).delays[k]) << c;
        for (int32_t k = 0; k < l.GetDesign(c).gainsA.Size(); ++k)
            ASSERT_EQ(l.GetDesign(c).gainsA[k], l.GetDesign(c - 1).gainsA[k]) << c;
    }
    for (RRealParameter* width : {&l.WidthDelayL, &l.WidthInL, &l.WidthOutL})
        SetReal(*width, 1.0);
    SetInt(l.SeedL, 4711);
    four->LateGenerators[0].UnrelatedSeedL.SetState(true);
    Rebuild(*four);
    for (int32_t c = 1; c < 4; ++c)
    {
        bool differs = false;
        for (int32_t k = 0; k < l.GetDesign(c).delays.Size(); ++k)
            differs = differs || l.GetDesign(c).delays[k] != l.GetDesign(c - 1).delays[k];
        EXPECT_TRUE(differs) << c;
        EXPECT_EQ(l.GetDesign(c).storedSeed, (int64_t(1024) * c) ^ 4711 ^ 0xAAAAAAA);
    }
}

TEST(RLateReverbGeneratorTest, TheChainAroundTheNetwork)
{
    // The clamp: a network with +100 dB of gain stays within +-100.
    {
        auto module = LateOnly();
        RLateReverbGenerator& l = module->LateGenerators[0];
        SetText(*module, 0, "level(100)");
        Rebuild(*module);
        std::vector<float> x(64, 0.5f), y0(64), y1(64), s0(64), s1(64);
        std::vector<double> phases(64);
        float* in[2] = {x.data(), x.data()};
        float* out[2] = {y0.data(), y1.data()};
        float* scratch[2] = {s0.data(), s1.data()};
        l.Process(*module, in, out, scratch, phases.data(), 64);
        for (float v : y0)
            ASSERT_EQ(v, 100.0f);
    }
    // Predelay 0.02 s at 48 kHz: 960 samples.
    {
        auto module = LateOnly();
        RLateReverbGenerator& l = module->LateGenerators[0];
        SetText(*module, 0, "levelc(1)");
        SetReal(l.PredelayL, 0.02);
        Rebuild(*module);
        const Buffers out = RunModule(*module, Impulse(2, 2048), 512);
        // The late weight sin(pi/4), then the equal-power merge of Output 1 with the empty
        // running output (0.70710677).
        for (size_t i = 0; i < out[0].size(); ++i)
            ASSERT_NEAR(out[0][i], i == 960 ? 0.5f : 0.0f, 1e-6) << i;
    }
    // The modulation ring at 96 kHz.
    EXPECT_EQ(LateOnly(2, 96000.0)->LateGenerators[0].ModulationLines.GetLength(), 1024);
    // An invalid text silences and skips the generator.
    {
        auto module = LateOnly();
        SetText(*module, 0, "nosuch");
        Rebuild(*module);
        for (const auto& channel : RunModule(*module, Impulse(2, 1024), 256))
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
    }
}

TEST(RLateReverbGeneratorTest, TheDefaultAlgorithmDecaysBySixtyDecibelsNearItsLength)
{
    // Impulse response of LR 1 alone ("reverb", Length 2 s), mono sum; the numpy oracle
    // integrates it backwards (Schroeder) and fits the -5 to -35 dB range of the decay curve.
    // Without dampening the decay follows Length; the default dampening shelves take energy out
    // of the loop on every pass, so the decay is shorter.
    for (bool dampening : {false, true})
    {
        SCOPED_TRACE(dampening);
        auto module = LateOnly(2, kRate, 4096);
        module->LateGenerators[0].DampLowEnabledL.SetState(dampening);
        module->LateGenerators[0].DampHighEnabledL.SetState(dampening);
        Rebuild(*module);
        const Buffers out = RunModule(*module, Impulse(2, static_cast<size_t>(kRate * 4.0)), 4096);
        std::vector<double> h(out[0].size());
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = 0.5 * (out[0][i] + out[1][i]);
        const std::vector<double> fit = RTest::RunNumpy(R"(
import numpy as np
fs = float(args[0])
e = np.cumsum((x ** 2)[::-1])[::-1]
edc = 10 * np.log10(e / e[0] + 1e-300)
i5 = np.argmax(edc <= -5.0); i35 = np.argmax(edc <= -35.0)
t = np.arange(len(x)) / fs
slope, _ = np.polyfit(t[i5:i35], edc[i5:i35], 1)
emit(np.array([-60.0 / slope, np.sum(x ** 2)]))
)",
                                                        h, {"48000"});
        ASSERT_EQ(fit.size(), 2u);
        EXPECT_GT(fit[1], 1e-3);  // it does sound
        if (dampening)
            EXPECT_TRUE(fit[0] > 1.0 && fit[0] < 2.0) << fit[0];
        else
            EXPECT_NEAR(fit[0], 2.0, 0.2);
    }
}

TEST(RLateReverbGeneratorTest, AllSixGeneratorsRunInAChainWithoutAllocatingAfterWarmUp)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(list.FindModule("BReverb"));
    list.Order.Reset(1);
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = 512;
    auto* reverb = dynamic_cast<RBriskReverbPlugin*>(list.GetSubPlugin(0)->Plugin.get());
    ASSERT_NE(reverb, nullptr);
    const char* texts[6] = {"reverb", "rd", "allpass", "comb", "reverbp", "delay"};
    for (int32_t g = 0; g < 6; ++g)
    {
        RLateReverbGenerator& l = reverb->LateGenerators[g];
        l.Late.SetState(true);
        l.AlgorithmL.SetText(RString(texts[g]));
        l.ModulationL.SetState(g % 2 == 0);
        l.HPL.SetState(g == 3);
        l.EarlyL.SetState(g == 4);
    }
    list.Setup();
    for (int32_t g = 0; g < 6; ++g)
        EXPECT_TRUE(reverb->LateGenerators[g].Active) << texts[g];
    for (bool parallel : {false, true})
    {
        reverb->Topology.SetState(parallel);
        const int32_t count = 4 * 512;
        std::vector<float> tone(count), out[2];
        for (int32_t i = 0; i < count; ++i)
            tone[static_cast<size_t>(i)] = 0.5f * std::sin(0.03f * i);
        for (auto& channel : out)
            channel.assign(count, 0.0f);
        RTest::RAllocationCounter counter;
        for (int32_t start = 0; start < count; start += 512)
        {
            if (start == 512)
                counter.Reset();
            float* in[4] = {tone.data() + start, tone.data() + start, nullptr, nullptr};
            float* o[2] = {out[0].data() + start, out[1].data() + start};
            list.ProcessBasicPlugin(in, o, 512);
        }
        EXPECT_EQ(counter.Allocations(), 0) << parallel;
        for (const auto& channel : out)
            for (float v : channel)
                ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0f);
    }
    EXPECT_EQ(SavedBytes(list), SavedBytes(list));
}

}  // namespace

namespace {

// The values of late generator g that reach its network (the design, Complexity, the
// dampening), and with `panic` its Panic, as the host lists them.
std::vector<int32_t> LateNetworkHostIndices(RBriskReverbPlugin& module, int32_t g = 0, bool panic = false)
{
    RLateReverbGenerator& l = module.LateGenerators[g];
    const RParameter* wanted[] = {&l.LengthL,      &l.ComplexityL,     &l.SizeL,          &l.DelayMinL,
                                  &l.DelayMaxL,    &l.FocusDelayL,     &l.WidthDelayL,    &l.OrderDelayL,
                                  &l.FocusInL,     &l.WidthInL,        &l.OrderInL,       &l.FocusOutL,
                                  &l.WidthOutL,    &l.OrderOutL,       &l.SeedL,          &l.UnrelatedL,
                                  &l.UnrelatedSeedL, &l.DampLowEnabledL, &l.DampLowL,     &l.DampLowFL,
                                  &l.DampLowQL,    &l.DampLowSparseL,  &l.DampHighEnabledL, &l.DampHighL,
                                  &l.DampHighFL,   &l.DampHighQL,      &l.DampHighSparseL, &l.PitchShiftL,
                                  panic ? &l.PanicL : nullptr};
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < module.GetHostParameterCount(); ++i)
        for (const RParameter* parameter : wanted)
            if (parameter && module.GetHostParameter(i)->parameter == parameter)
                indices.push_back(i);
    return indices;
}

// Blocks of noise through the module alone in a module list, each after new values for the late
// network's parameters drawn by `seed`, given inside the block's path as a VST 3 host gives them.
constexpr int32_t kChangingBlock = 256;

Buffers RenderChangingLateValues(RModuleTest::RHostedModule& hosted, unsigned seed, int32_t blocks,
                                 int64_t* allocations)
{
    constexpr int32_t kBlock = kChangingBlock;
    auto& module = dynamic_cast<RBriskReverbPlugin&>(hosted.Module());
    const std::vector<int32_t> indices = LateNetworkHostIndices(module);
    EXPECT_GE(indices.size(), 24u);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Buffers in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(static_cast<size_t>(kBlock) * blocks));
    float* i[4] = {in[0].data(), in[1].data(), nullptr, nullptr};
    {
        // A warm-up block with the defaults.
        float* o[2] = {out[0].data(), out[1].data()};
        hosted.list.ProcessBlock(i, o, kBlock, nullptr);
    }
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < blocks; ++b)
    {
        for (auto& channel : in)
            for (float& v : channel)
                v = noise(random);
        float* o[2] = {out[0].data() + static_cast<size_t>(b) * kBlock, out[1].data() + static_cast<size_t>(b) * kBlock};
        const RAudioPlugin::RAudioBlockScope inBlock;
        for (const int32_t index : indices)
            module.SetParameterFromHost(0, index, unit(random));
        hosted.list.ProcessBlock(i, o, kBlock, nullptr);
    }
    if (allocations)
        *allocations = counter.Allocations() + counter.Frees();
    return out;
}

}  // namespace

TEST(RLateReverbGeneratorTest, NewNetworkValuesInEveryBlockAllocateNothingWhereTheBlockRuns)
{
    for (const unsigned seed : {1u, 2u})
    {
        RModuleTest::RHostedModule hosted(RString("BReverb"), kChangingBlock);
        int64_t allocations = -1;
        RenderChangingLateValues(hosted, seed, 48, &allocations);
        std::printf("late network values, seed %u: %lld allocations and frees\n", seed,
                    static_cast<long long>(allocations));
        EXPECT_EQ(allocations, 0) << "seed " << seed;
        // The last values' preparation waits for nothing but the workers: a free of the storage
        // replaced last, then the room, each taken by the next block.
        RLateReverbGenerator& l = dynamic_cast<RBriskReverbPlugin&>(hosted.Module()).LateGenerators[0];
        std::vector<float> in(kChangingBlock, 0.25f), left(kChangingBlock), right(kChangingBlock);
        float* i[4] = {in.data(), in.data(), nullptr, nullptr};
        float* o[2] = {left.data(), right.data()};
        for (int32_t round = 0; round < 3 && l.GetWaitingCount() > 0; ++round)
        {
            l.WaitForBuild();
            l.WaitForRoom();
            hosted.list.ProcessBlock(i, o, kChangingBlock, nullptr);
        }
        EXPECT_EQ(l.GetWaitingCount(), 0) << "seed " << seed;
    }
}

namespace {

// Algorithm texts that use every kind of node between them, one per late generator (the test
// adds the linear-phase crossover to the first).
const char* const kEveryNodeTexts[6] = {
    "p[c;cb;x;xb;a;d];pw[cn[a];cnb[f];xn[l(-3)];xnb[lc(0.5)]];parallel[c(0.5;7);a(0.4;3)]",
    "st[cni[a;d];xni[a;fa]];stw(c)[an[a];d(5)];stfb[a;fl;fh];b(0.5)[a;c;v];b(0.3)[d;cn[a]]",
    "cc[a;f;a;f];xc[d;l;d;l];ca[a;a];fdn(4)[a;a;a;a];xfdn(3);fdn[a]",
    "fdn4;fdn4d;xfdn4;xfdn4d;r;rd;rp[a];rpd[a];cross[a;a]",
    "v;v(2;0.5);fam;swap;mono;lrtoms;mstolr;widening;mul[noise];sat;tremolo;autopan;l(in);lc(out);s[a];"
    "pitch;freqshift;spectral;transient",
    "convonoise(0;0.3)",
};
struct EveryNodeRun {
    Buffers out;
    int64_t allocations = 0;
    int64_t frees = 0;
};

// A BReverb alone in a module list whose six late generators run `texts`; after a warm-up block,
// new values for every generator's network parameters (drawn by `seed`) before every block, inside
// the block's path as a VST 3 host gives them. In real time the test thread sleeps between blocks,
// so the workers may build networks and room; offline nothing waits for them.
EveryNodeRun RenderEveryNode(const char* const* texts, int32_t generators, bool offline, unsigned seed,
                             int32_t blocks)
{
    constexpr int32_t kBlock = 256;
    RAudioPluginListBase list;
    list.InitializePlugin();
    if (offline)
        list.processingFlags |= RAudioPlugin::kOffline;
    list.AddModule(list.FindModule("BReverb"));
    list.Order.Reset(1);
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    auto& module = dynamic_cast<RBriskReverbPlugin&>(*list.GetSubPlugin(0)->Plugin);
    for (int32_t g = 0; g < generators; ++g)
    {
        module.LateGenerators[g].Late.SetState(true);
        module.LateGenerators[g].AlgorithmL.SetText(RString(texts[g]));
    }
    list.Setup();
    std::vector<int32_t> indices;
    for (int32_t g = 0; g < generators; ++g)
    {
        EXPECT_TRUE(module.LateGenerators[g].Active) << texts[g];
        EXPECT_EQ(module.LateGenerators[g].GetDesignerMessage().ToUTF8String(), "") << texts[g];
        const std::vector<int32_t> own = LateNetworkHostIndices(module, g, true);
        EXPECT_GE(own.size(), 25u);
        indices.insert(indices.end(), own.begin(), own.end());
    }
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    EveryNodeRun run;
    run.out.assign(2, std::vector<float>(static_cast<size_t>(kBlock) * (blocks + 1)));
    Buffers in(2, std::vector<float>(kBlock));
    auto block = [&](int32_t b) {
        for (auto& channel : in)
            for (float& v : channel)
                v = noise(random);
        float* i[4] = {in[0].data(), in[1].data(), nullptr, nullptr};
        float* o[2] = {run.out[0].data() + static_cast<size_t>(b) * kBlock,
                       run.out[1].data() + static_cast<size_t>(b) * kBlock};
        const RAudioPlugin::RAudioBlockScope inBlock;
        if (b > 0)
            for (const int32_t index : indices)
                module.SetParameterFromHost(0, index, unit(random));
        list.ProcessBlock(i, o, kBlock, nullptr);
    };
    block(0);  // the warm-up, with the texts' first preparation
    RTest::RAllocationCounter counter;
    for (int32_t b = 1; b <= blocks; ++b)
    {
        block(b);
        if (!offline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.allocations = counter.Allocations();
    run.frees = counter.Frees();
    return run;
}

uint64_t HashOf(const Buffers& buffers)
{
    uint64_t h = 1469598103934665603ull;
    for (const auto& channel : buffers)
        for (const float v : channel)
        {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    return h;
}

}  // namespace

// Texts of every node type, their values changed before every block: in real time the block's
// thread neither allocates nor frees (the workers make the lines' room between blocks); offline
// the render waits for nothing and comes out the same whatever the workers' speed.
TEST(RLateReverbGeneratorTest, EveryNodeTypeTakesNewValuesInEveryBlockWithoutAllocatingWhereTheBlockRuns)
{
    // With the linear-phase crossover, whose double-precision transforms run in every block.
    const char* texts[6];
    std::copy(std::begin(kEveryNodeTexts), std::end(kEveryNodeTexts), texts);
    const std::string first = std::string(kEveryNodeTexts[0]) + ";crosslp[a;d]";
    texts[0] = first.c_str();
    for (const unsigned seed : {1u, 2u})
    {
        const EveryNodeRun run = RenderEveryNode(texts, 6, false, seed, 64);
        std::printf("every node type, seed %u: %lld allocations, %lld frees\n", seed,
                    static_cast<long long>(run.allocations), static_cast<long long>(run.frees));
        EXPECT_EQ(run.allocations, 0) << "seed " << seed;
        EXPECT_EQ(run.frees, 0) << "seed " << seed;
    }
    const EveryNodeRun offline = RenderEveryNode(texts, 6, true, 3u, 48);
    for (const auto& channel : offline.out)
        for (const float v : channel)
            ASSERT_TRUE(std::isfinite(v));
    const uint64_t hash = HashOf(offline.out);
    std::printf("every node type, offline render hash %016llx\n", static_cast<unsigned long long>(hash));
    // Offline the workers' timing changes nothing.
    EXPECT_EQ(HashOf(RenderEveryNode(texts, 6, true, 3u, 48).out), hash);
}
