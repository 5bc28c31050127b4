// Offline (the host renders a file), a module sounds the same however fast the worker pool is:
// every catalogue module (and the reverb with its late networks on) renders one sequence of
// edits with free workers given time between blocks, with every worker held for the whole
// render, and with the workers held for a quarter of it, and the renders agree bit for bit.
// Rings, networks, curves and kernels a module builds on a worker are then built before the
// block that needs them, by the audio thread itself where no worker comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RModuleTestTools.h"
#include "core/RRandom48.h"
#include "core/RThreadPool.h"
#include "modules/reverb/RBriskReverbPlugin.h"
#include "platform/RPlatformThread.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RSubPluginSlot.h"
#include "plugin/parameters/RRealParameter.h"
#include "support/RPoolLockHolder.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kBlocks = 48;

// How fast the workers are during a render.
enum class RWorkers {
    Free,          // idle, and given time after every block
    Held,          // every worker busy for the whole render
    ReleasedLate,  // busy for the first quarter, then free but given no time
};

// A module of the table: its catalogue name, what is set on it after set-up, before the first
// block (switches and texts the parameter sweeps leave alone), and a change of its own three
// quarters in.
struct RCase {
    const char* name;
    void (*prepare)(RAudioPlugin& module);
    void (*change)(RAudioPlugin& module);
};

// Every real parameter of the module at `position` of its range, as edits set them.
void SetEveryParameter(RAudioPlugin& module, double position)
{
    for (int32_t i = 0; i < module.GetParameterCount(); ++i)
        if (auto* real = dynamic_cast<RRealParameter*>(module.GetParameter(i))) {
            real->GetValue().SetNormalized(position);
            RModuleTest::SetReal(*real, real->GetValue().GetValue());
        }
}

// The reverb with its six late networks on, one of them convolving with a noise tail (a kernel
// its convolver rebuilds when the design moves).
void LateNetworksOn(RAudioPlugin& module)
{
    auto& reverb = dynamic_cast<RBriskReverbPlugin&>(module);
    const char* texts[RBriskReverbPlugin::kLateGeneratorCount] = {"reverb", "convonoise", "rd",
                                                                  "allpass", "comb", "reverbp"};
    for (int32_t g = 0; g < RBriskReverbPlugin::kLateGeneratorCount; ++g) {
        RLateReverbGenerator& late = reverb.LateGenerators[g];
        late.Late.SetState(true);
        late.AlgorithmL.SetText(RString(texts[g]));
    }
    module.SetResetPending();
}

// A new decay alone: the networks stay and their channels are designed anew, so the noise tail's
// kernel is rebuilt (on a worker in real time).
void LongerDecay(RAudioPlugin& module)
{
    auto& reverb = dynamic_cast<RBriskReverbPlugin&>(module);
    for (RLateReverbGenerator& late : reverb.LateGenerators)
        RModuleTest::SetReal(late.LengthL, late.LengthL.GetParameterValue() * 1.5);
}

// The module alone in an offline list: an impulse, then seeded noise, with every parameter moved
// after set-up and again half way.
std::vector<float> Render(const RCase& row, RWorkers workers)
{
    RModuleTest::RHostedModule hosted(RString(row.name), kBlock, true);
    std::unique_ptr<RTest::RPoolWorkersHolder> held;
    if (workers != RWorkers::Free)
        held = std::make_unique<RTest::RPoolWorkersHolder>(GetThreadPool());
    if (row.prepare)
        row.prepare(hosted.Module());
    uint64_t seed = 167;
    std::vector<float> rendered;
    std::vector<float> left(kBlock), right(kBlock);
    float* in[4] = {left.data(), right.data(), nullptr, nullptr};
    float* out[2] = {left.data(), right.data()};
    for (int32_t block = 0; block < kBlocks; ++block) {
        if (block == 0)
            SetEveryParameter(hosted.Module(), 0.7);
        if (block == kBlocks / 2)
            SetEveryParameter(hosted.Module(), 0.35);
        if (block == 3 * kBlocks / 4 && row.change)
            row.change(hosted.Module());
        if (block == kBlocks / 4 && workers == RWorkers::ReleasedLate)
            held->Release();
        for (int32_t i = 0; i < kBlock; ++i) {
            seed = RRandom48::Step(seed);
            const float noise = static_cast<float>((seed >> 16) & 0xffff) / 65536.0f - 0.5f;
            left[i] = right[i] = block < 4 ? 0.0f : noise;
        }
        if (block == 0)
            left[0] = right[0] = 1.0f;
        hosted.list.ProcessBasicPlugin(in, out, kBlock);
        rendered.insert(rendered.end(), left.begin(), left.end());
        rendered.insert(rendered.end(), right.begin(), right.end());
        // What free workers build for the module arrives before the next block.
        if (workers == RWorkers::Free)
            RPlatform::SleepMilliseconds(3);
    }
    return rendered;
}

// The first sample at which two renders differ in any bit; the size when none does.
size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i;
    return a.size() == b.size() ? a.size() : std::min(a.size(), b.size());
}

}  // namespace

TEST(ROfflineWorkerTimingTest, EveryModuleRendersTheSameHoweverFastTheWorkersAre)
{
    GetThreadPool().SetThreadCount(-1);
    std::vector<RCase> table;
    RAudioPluginListBase catalogue;
    catalogue.InitializePlugin();
    std::vector<std::string> names;
    for (const auto& entry : catalogue.Modules)
        names.push_back(entry->Name.ToUTF8String());
    for (const std::string& name : names)
        table.push_back({name.c_str(), nullptr, nullptr});
    table.push_back({"BReverb", &LateNetworksOn, &LongerDecay});
    for (const RCase& row : table) {
        const std::vector<float> free = Render(row, RWorkers::Free);
        for (const RWorkers workers : {RWorkers::Held, RWorkers::ReleasedLate}) {
            SCOPED_TRACE(std::string(row.name) + (row.prepare ? " (prepared)" : "") +
                         (workers == RWorkers::Held ? ", workers held" : ", workers released late"));
            const std::vector<float> other = Render(row, workers);
            const size_t first = FirstDifference(free, other);
            EXPECT_EQ(first, free.size()) << "first difference in block " << first / (2 * kBlock);
        }
    }
}

// A module switched on inside an offline block is set up by that block, not by a worker: with
// every worker held it takes part at once (in real time it waits for a worker's set-up).
TEST(ROfflineWorkerTimingTest, AModuleEnabledInAnOfflineBlockIsSetUpThere)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    list.AddModule(list.FindModule(RString("Delay")));
    list.Order.Reset(1);
    list.hostSampleRate = 48000.0;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.processingFlags |= RAudioPlugin::kOffline;
    RSubPluginSlot& slot = *list.SubPlugins[0];
    slot.Enabled.SetState(false);
    slot.Enabled.NotifyValueChanged();
    list.Setup();
    ASSERT_FALSE(slot.IsSetUp());

    RTest::RPoolWorkersHolder held(GetThreadPool());
    {
        RLockGuard processing(list.GetProcessingLock());
        const RAudioPlugin::RAudioBlockScope inBlock;
        slot.Enabled.SetState(true);
        slot.Enabled.NotifyValueChanged();
    }
    EXPECT_TRUE(slot.IsSetUp());
    EXPECT_TRUE(slot.IsActive());
}
