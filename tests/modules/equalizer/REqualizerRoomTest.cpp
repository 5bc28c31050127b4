// The equalizer engine's rebuild with values that change in every block: in real time a rebuild
// that needs longer detector windows or lines waits for the worker pool to make them and the audio
// thread allocates nothing; once taken in, the engine sounds exactly as the rebuild made on the
// calling thread (offline) does, the channels' memories carried over alike.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "modules/amp/RBriskAmpPlugin.h"
#include "modules/equalizer/RDynamicEqPlugin.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RHostParameter.h"
#include "support/RAllocationCounter.h"
#include "support/RWorkerWait.h"
#include "../RModuleTestTools.h"

namespace {

constexpr int32_t kBlock = 256;

// Dyn Eq's spectrum matching (its capture and equalize switches, the smoothness) works on the
// block's thread apart from the engine: its values are left alone here.
bool IsSpectrumMatching(RAudioPlugin& module, const RParameter* parameter)
{
    auto* eq = dynamic_cast<RDynamicEqPlugin*>(&module);
    if (eq == nullptr)
        return false;
    const RParameter* matching[] = {&eq->AnalyseSource, &eq->AnalyseSourceSideChain, &eq->AnalyseTarget,
                                    &eq->PerformEqualize, &eq->GetAnalysis().Smoothness};
    for (const RParameter* p : matching)
        if (p == parameter)
            return true;
    return false;
}

// New values for every host parameter of the module, drawn by `random`, as a VST 3 host brings
// them inside the block's path.
void DrawValues(RAudioPlugin& module, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t p = 0; p < module.GetHostParameterCount(); ++p) {
        const double value = unit(random);
        if (!IsSpectrumMatching(module, module.GetHostParameter(p)->parameter))
            module.SetParameterFromHost(0, p, value);
    }
}

// The dynamic bands' detector lengths, which decide whether a rebuild needs new room, drawn
// over their whole ranges for every band that exists.
void DrawDetectorLengths(REqualizerEngine& engine, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t b = 0; b < engine.GetBandCount(); ++b) {
        REqualizerBand& band = engine.GetBand(b);
        band.Enabled = true;
        band.Dynamics.Enabled = true;
        band.Dynamics.Depth = -12.0 * unit(random);
        band.Dynamics.RMSLength = unit(random);
        band.Dynamics.PeakHold = unit(random);
        band.Dynamics.DetectorDelay = unit(random) < 0.3 ? unit(random) : 0.0;
        band.RefreshAppliedValues();
    }
    engine.MarkUpdatePending();
}

void FillNoise(std::vector<float>& block, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& x : block)
        x = noise(random);
}

std::vector<float> Noise(std::mt19937& random)
{
    std::vector<float> block(static_cast<size_t>(kBlock));
    FillNoise(block, random);
    return block;
}

}  // namespace

// Offline the rebuild grows the windows in its own block; in real time, when the test lets every
// rebuild wait for its job before the block, the same blocks come out bit for bit: the windows and
// lines taken in carry the channels' states exactly as growing them in place does.
TEST(REqualizerRoom, TakenInRoomSoundsAsTheRebuildThatGrowsItInPlace)
{
    RModuleTest::RHostedModule offline(RString("Dyn Eq"), kBlock, true);
    RModuleTest::RHostedModule realTime(RString("Dyn Eq"), kBlock, false);
    auto& offlineModule = dynamic_cast<RDynamicEqPlugin&>(offline.Module());
    auto& realTimeModule = dynamic_cast<RDynamicEqPlugin&>(realTime.Module());
    REqualizerEngine& waiting = realTimeModule.GetEngine();
    std::mt19937 random(7);
    std::vector<float> outA[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> outB[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    int32_t waited = 0;
    for (int32_t b = 0; b < 160; ++b) {
        const std::vector<float> left = Noise(random), right = Noise(random);
        float* in[4] = {const_cast<float*>(left.data()), const_cast<float*>(right.data()), nullptr, nullptr};
        float* a[2] = {outA[0].data(), outA[1].data()};
        float* bOut[2] = {outB[0].data(), outB[1].data()};
        if (b % 4 == 1) {
            std::mt19937 draw(static_cast<unsigned>(b));
            DrawDetectorLengths(offlineModule.GetEngine(), draw);
            draw.seed(static_cast<unsigned>(b));
            DrawDetectorLengths(waiting, draw);
        }
        // The real-time engine rebuilds before the block, once its job made what it needs (a job
        // the pool's busy lock kept from being queued is asked for again, however long it stays
        // busy).
        ASSERT_TRUE(
            RTest::WaitUntil([&] { return !waiting.UpdatePending.load() || waiting.UpdateIfPending(); },
                             [&] {
                                 ++waited;
                                 waiting.WaitForRoom();
                             }))
            << "block " << b << ": the rebuild never found its room";
        offline.list.ProcessBlock(in, a, kBlock, nullptr);
        realTime.list.ProcessBlock(in, bOut, kBlock, nullptr);
        for (int32_t c = 0; c < 2; ++c)
            ASSERT_EQ(outA[c], outB[c]) << "block " << b << ", channel " << c;
    }
    EXPECT_GT(waited, 0);  // some rebuilds did wait for room
    EXPECT_GT(waiting.GetUpdateCounter(), 30);
}

// Real time, values moving in every block for three seconds of audio (the host's values but Dyn
// Eq's spectrum matching, and the detector lengths over their ranges), with the workers left to make the room at their own pace:
// the audio thread allocates and frees nothing, and the rebuilds are taken in as they come.
TEST(REqualizerRoom, RealTimeBlocksWithValuesChangingInEveryBlockAllocateNothing)
{
    for (const char* name : {"Dyn Eq", "BriskAmp"}) {
        RModuleTest::RHostedModule hosted{RString(name), kBlock, false};
        RAudioPlugin& module = hosted.Module();
        std::vector<REqualizerEngine*> engines;
        if (auto* eq = dynamic_cast<RDynamicEqPlugin*>(&module))
            engines.push_back(&eq->GetEngine());
        if (auto* amp = dynamic_cast<RBriskAmpPlugin*>(&module)) {
            engines.push_back(&amp->InputEqualizer);
            engines.push_back(&amp->OutputEqualizer);
        }
        ASSERT_FALSE(engines.empty()) << name;
        std::mt19937 random(11);
        std::vector<float> left(kBlock), right(kBlock), outL(kBlock), outR(kBlock);
        float* in[4] = {left.data(), right.data(), nullptr, nullptr};
        float* out[2] = {outL.data(), outR.data()};
        hosted.list.ProcessBlock(in, out, kBlock, nullptr);  // warm-up

        std::vector<int32_t> before;
        for (REqualizerEngine* engine : engines)
            before.push_back(engine->GetUpdateCounter());
        RTest::RAllocationCounter counter;
        const int32_t blocks = 3 * 48000 / kBlock;
        bool finite = true;
        for (int32_t b = 0; b < blocks; ++b) {
            FillNoise(left, random);
            FillNoise(right, random);
            {
                const RAudioPlugin::RAudioBlockScope inBlock;
                DrawValues(module, random);
                if (b % 8 == 0)
                    for (REqualizerEngine* engine : engines)
                        DrawDetectorLengths(*engine, random);
                hosted.list.ProcessBlock(in, out, kBlock, nullptr);
            }
            for (int32_t i = 0; i < kBlock; ++i)
                finite = finite && std::isfinite(outL[static_cast<size_t>(i)]) && std::isfinite(outR[static_cast<size_t>(i)]);
            // Some time between the blocks, as a host's period leaves the workers.
            if (b % 4 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Two blocks after each new draw of lengths the room job they queued has ended, so
            // the blocks left until the next draw have their rebuilds to take in however late
            // a worker was (the ones before it ran while the job was still out).
            if (b % 8 == 2)
                for (REqualizerEngine* engine : engines)
                    engine->WaitForRoom();
        }
        EXPECT_EQ(counter.Allocations(), 0) << name;
        EXPECT_EQ(counter.Frees(), 0) << name;
        EXPECT_TRUE(finite) << name;
        for (size_t e = 0; e < engines.size(); ++e)
            EXPECT_GT(engines[e]->GetUpdateCounter() - before[e], blocks / 8) << name << " engine " << e;
    }
}
