/*
 * Checks a vibrato: a delay line per channel read at a moving distance, followed by an optional
 * tremolo gain. Modules are built with a chosen rate, interpolation and layout, edited, settled so
 * that no ramp is under way, and then fed noise or silence. The results are compared with numpy
 * models, with a second module that gets the same audio in other block lengths, and with the
 * per-band path that keeps its own state. Further tests look inside the module at line sizes, the
 * depth glide and the rebuilt shape, and run it in a chain.
 */
#include "modules/modulation/RVibratoPlugin.h"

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
#include "../RModuleTestTools.h"
#include "RModulationTestTools.h"

namespace {

// One millisecond is 48 samples at this rate, the factor behind the depth figures in the tests
// below.
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
// With both options the depth is set in milliseconds and the rate reaches 100; with a layout of 0
// the depth is a percentage and the rate ends at 20.
constexpr uint8_t kBothLayouts = RAudioPlugin::kExtendedLayout | RAudioPlugin::kSecondLayout;
using RModulationTest::Channels;
using RModulationTest::Exact;
using RModulationTest::Noise;
using RModulationTest::RunBlocks;

// A vibrato as the product's chain makes it (both layout options) unless `layout` says otherwise.
std::unique_ptr<RVibratoPlugin> MakeVibrato(int32_t channels, double rate = kRate, bool sinc = false,
                                            uint8_t layout = kBothLayouts)
{
    auto module = std::make_unique<RVibratoPlugin>();
    module->basicModule = true;
    // Interpolation and layout are in place before `InitializePlugin`, and rate, channels and
    // block size before `Setup`, after which the delay lines have sizes that depend on them.
    module->sharedState->sinc = sinc;
    module->layoutOptions = layout;
    module->InitializePlugin();
    module->hostSampleRate = rate;
    module->channelCount = channels;
    // Up to 2 channels use mode 0, 3 to 8 use mode 11 and more use mode 12. The two ambisonic
    // values that follow are set for every count.
    module->channelMode = channels > 8 ? 12 : (channels > 2 ? 11 : 0);
    module->ambisonicOrderIndex = 7;
    module->customAmbisonicCount = channels;
    // Larger than `kBlock`, because the model test hands over 2500 samples in a single block.
    module->maxBlockSize = 4096;
    module->Setup();
    if (module->ConsumeResetPending())
        module->ProcessReset();
    return module;
}

// An edit may leave a reset pending; running it here keeps it out of the audio block that follows.
void Edit(RVibratoPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

// Values set before a test's first block apply there without a ramp from the old value.
void Settle(RVibratoPlugin& module)
{
    // Call this after the edits, since it moves each ramp start to the value applied at that
    // moment. The depth is not in the list: it glides through `State.CurrentDepth`, and the first
    // block after `Setup` takes it without a glide. The casts give the list one common element
    // type.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&module.Tremolo),
                              static_cast<RRealParameter*>(&module.TremoloPhase),
                              static_cast<RRealParameter*>(&module.LFOOverride)})
        p->MoveRampStart(p->GetAppliedValue());
}

// The block path with the LFO held at v: the line read by the 4-point Catmull-Rom cubic
// 3 + (1 - v) D samples back, times the tremolo gain read from the shape table.
const char* const kVibratoModel = R"(
n = int(args[0])
D, v, u, q, width, step, inv = map(float, args[1:8])
table = data[2 * n:2 * n + 8193]
def channel(x, phase0):
  u_ = np.concatenate([np.zeros(2000), x.astype(np.float64)])
  delay = (1 - v) * D
  c = int(np.ceil(delay)); t = c - delay
  j = np.arange(n) + 2000
  pm, p0, p1, p2 = u_[j - 4 - c], u_[j - 3 - c], u_[j - 2 - c], u_[j - 1 - c]
  tap = p0 + t * (0.5 * (p1 - pm) + t * (pm - 2.5 * p0 + 2 * p1 - 0.5 * p2 + t * (0.5 * (p2 - pm) + 1.5 * (p0 - p1))))
  theta = phase0 + (np.arange(n) + 1) * step + q
  pos = (theta - np.floor(theta)) * 8192.0
  i = np.floor(pos).astype(int); f = pos - i
  s = table[i] + f * (table[i + 1] - table[i])
  g = 1 + u * ((-0.5 if inv else 0.5) * s - 0.5)
  return tap * g
emit(np.concatenate([channel(data[:n], 0.0), channel(data[n:2 * n], width)])))";

// The realistic copy: running sum in double, stored as float, mapped to -1..1, seam-blended.
const char* const kIntegrateModel = R"(
t = np.cumsum(data.astype(np.float64)).astype(np.float32)
lo, hi = t.min(), t.max()
t = t - lo
if hi - lo > 1e-6:
  t = t * np.float32(2.0 / (hi - lo)) - np.float32(1.0)
if abs(t[-1] - t[0]) > 0.001:
  for i in range(4096):
    t[8191 - i] = t[i] + (t[8191 - i] - t[i]) * np.float32(i / 4096.0)
emit(t))";

}  // namespace

TEST(RVibratoPluginTest, LinesLatencyAndTailFollowTheRateLayoutAndSincSetting)
{
    struct Case
    {
        double rate;
        uint8_t layout;
        bool sinc;
        int32_t maxDepth, size, offset, latency;
    };
    // With both layout options the greatest depth is 10 ms, so 441 samples at 44100. The read
    // distance swings up to twice the depth, 882 samples, and the line has the next power of two,
    // 1024. The cubic reads 3 samples back from the end (1021), the sinc 20 (1004), and only the
    // sinc reports latency. With a layout of 0 the depth is 200 samples at 44100 and scales with
    // the rate: 217.7 at 48000, cut to 217.
    const Case cases[] = {{44100.0, kBothLayouts, true, 441, 1024, 1004, 20},
                          {44100.0, kBothLayouts, false, 441, 1024, 1021, 0},
                          {96000.0, kBothLayouts, false, 960, 2048, 2045, 0},
                          {192000.0, kBothLayouts, true, 1920, 4096, 4076, 20},
                          {44100.0, 0, false, 200, 512, 509, 0},
                          {48000.0, 0, false, 217, 512, 509, 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::to_string(k.rate) + (k.sinc ? " sinc" : " cubic") + " layout " + std::to_string(k.layout));
        auto module = MakeVibrato(2, k.rate, k.sinc, k.layout);
        EXPECT_EQ(module->MaxDepthSamples, k.maxDepth);
        ASSERT_EQ(module->State.DelayLines.GetCount(), 2);
        EXPECT_EQ(module->State.DelayLines[1].size, k.size);
        EXPECT_DOUBLE_EQ(module->State.DelayLines[1].baseReadOffset, k.offset);
        EXPECT_EQ(module->GetTailSize(), k.size);
        EXPECT_EQ(module->GetLatency(), k.latency);
    }
    auto mono = MakeVibrato(1);
    EXPECT_EQ(mono->State.DelayLines.GetCount(), 1);
    auto many = MakeVibrato(5);
    EXPECT_EQ(many->State.DelayLines.GetCount(), 5);
    // Five lines are in use but room is kept for eight, so count and capacity are checked
    // separately.
    EXPECT_EQ(many->State.DelayLines.GetCapacity(), 8);
}

TEST(RVibratoPluginTest, ParametersMapTypeAndShowAsTheUserExpects)
{
    auto module = MakeVibrato(2);
    RRealParameter& depth = module->GetDepthParameter();
    EXPECT_EQ(&depth, &module->DepthMs);
    EXPECT_EQ(depth.GetStoreName().ToUTF8String(), "depth");
    // Values are held in seconds and follow a square law over 0 to 10 ms: the middle position
    // gives 0.5² * 0.01 = 0.0025, and 1 ms sits at sqrt(0.1) = 0.316. Typed and shown numbers are
    // in milliseconds, so "2.5" also means 0.0025.
    RPowerMsValue& value = module->DepthMs.GetKindValue();
    EXPECT_EQ(value.Exponent, 2);
    EXPECT_NEAR(value.Denormalize(0.5), 0.0025, 1e-15);
    EXPECT_NEAR(value.GetNormalizedOf(0.001), 0.31622776601683794, 1e-12);
    EXPECT_TRUE(value.ParseValue(RString(u"2.5")));
    EXPECT_NEAR(value.GetValue(), 0.0025, 1e-15);
    value.SetValue(0.000273);
    EXPECT_EQ(value.FormatValue().ToUTF8String(), "0.27 ms");
    EXPECT_DOUBLE_EQ(module->Rate.GetKindValue().maximum, 100.0);

    // Phases are typed in degrees and kept as fractions of a turn: 90 becomes 90 / 360 = 0.25.
    RPhaseValue& width = module->PhaseDifference.GetKindValue();
    EXPECT_TRUE(width.ParseValue(RString(u"90")));
    EXPECT_DOUBLE_EQ(width.GetValue(), 0.25);
    EXPECT_EQ(module->PhaseDifference.GetStoreName().ToUTF8String(), "phasediff");

    auto classic = MakeVibrato(2, kRate, false, 0);
    EXPECT_EQ(&classic->GetDepthParameter(), &classic->DepthPercent);
    EXPECT_DOUBLE_EQ(classic->DepthPercent.GetAppliedValue(), 0.4);
    EXPECT_DOUBLE_EQ(classic->Rate.GetKindValue().maximum, 20.0);
}

TEST(RVibratoPluginTest, WithTheLFOHeldTheBlockPathFollowsANumpyModel)
{
    R_REQUIRE_PYTHON("numpy");
    struct Case
    {
        double depthMs, lfo, tremolo, tremoloPhase;
        bool inverted;
    };
    // Holding the LFO at v fixes the delay at (1 - v) times the depth, beyond the cubic's own 3
    // samples. The first case has no extra delay and the second the full 2 * 48 = 96 samples. The
    // third has 0.63 * 110.4 = 69.55, so the cubic has to work between samples.
    const Case cases[] = {{1.0, 1.0, 0.0, 0.0, false},  {1.0, -1.0, 0.0, 0.0, false}, {2.3, 0.37, 0.0, 0.0, false},
                          {0.0, -0.5, 0.0, 0.0, false}, {1.0, 0.2, 1.0, 0.0, false},  {4.0, -0.7, 0.6, 0.3, true}};
    const int32_t n = 2500;  // longer than one kernel piece
    const Channels input = Noise(2, n, 21);
    for (const Case& k : cases)
    {
        SCOPED_TRACE("depth " + std::to_string(k.depthMs) + " lfo " + std::to_string(k.lfo) + " tremolo " +
                     std::to_string(k.tremolo));
        auto module = MakeVibrato(2);
        Edit(*module, module->DepthMs, k.depthMs * 0.001);
        Edit(*module, module->LFOOverride, k.lfo);
        Edit(*module, module->Tremolo, k.tremolo);
        Edit(*module, module->TremoloPhase, k.tremoloPhase);
        Edit(*module, module->PhaseDifference, 0.25);
        // With the LFO held the rate no longer moves the delay, but it still advances the tremolo
        // phase: 2500 samples at 7 Hz cover about 0.36 of a turn, and the right channel starts a
        // quarter turn ahead.
        Edit(*module, module->Rate, 7.0);
        module->TremoloInvert.SetState(k.inverted);
        // The model has constant values from sample 0 on, so the ramps from the defaults must be
        // gone before the only block is run.
        Settle(*module);
        const Channels out = RunBlocks(*module, input, n);
        // Depth 0 still swings the delay: the depth never goes below one sample.
        const double depth = std::max(k.depthMs * 48.0, 1.0);
        // The case with depth 0 and the LFO at -0.5 therefore reads 1.5 * 1 = 1.5 samples further
        // back, not 0.
        EXPECT_DOUBLE_EQ(module->State.CurrentDepth, depth);
        // With no extra delay and a gain of 1 the cubic lands on a stored sample, so the output
        // must be the input 3 samples late, bit for bit. The first three outputs come from before
        // the input began and are left out.
        if (k.lfo == 1.0 && k.tremolo == 0.0) {
            for (int32_t i = 3; i < n; ++i)
                ASSERT_EQ(out[0][static_cast<size_t>(i)], input[0][static_cast<size_t>(i - 3)]) << i;
        }
        // The model reads the module's own table, so this checks the interpolation and the gain
        // but not the shape itself. The 8193rd point lets the last of the 8192 intervals be
        // interpolated without wrapping.
        const float* table = module->Generator.GetTable();
        std::vector<double> data(input[0].begin(), input[0].end());
        data.insert(data.end(), input[1].begin(), input[1].end());
        data.insert(data.end(), table, table + 8193);
        const auto model = RTest::RunNumpy(kVibratoModel, data,
                                           {std::to_string(n), Exact(depth), Exact(k.lfo), Exact(k.tremolo),
                                            Exact(k.tremoloPhase), "0.25", Exact(7.0 / kRate),
                                            k.inverted ? "1" : "0"});
        ASSERT_EQ(model.size(), 2 * static_cast<size_t>(n));
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < n; ++i)
                ASSERT_NEAR(out[c][static_cast<size_t>(i)], model[static_cast<size_t>(c * n + i)], 2e-5)
                    << "channel " << c << " sample " << i;
    }
}

TEST(RVibratoPluginTest, ADepthJumpGlidesAndTheFirstBlockAfterASetUpTakesItAtOnce)
{
    auto module = MakeVibrato(2);
    const Channels input = Noise(2, kBlock, 3);
    RunBlocks(*module, input);
    // The default depth is 1 ms, 48 samples, and the first block already has it in full.
    EXPECT_DOUBLE_EQ(module->State.CurrentDepth, 48.0);
    Edit(*module, module->DepthMs, 0.01);
    // 48 -> 480 samples at 0.01 per sample: 43200 samples.
    Channels longInput = Noise(2, 43200 - 200, 4);
    RunBlocks(*module, longInput);
    EXPECT_NEAR(module->State.CurrentDepth, 480.0 - 2.0, 1e-6);
    EXPECT_DOUBLE_EQ(module->State.DepthStep, 0.01);
    // This block is longer than the 200 samples still needed, so the depth must stop at 480 inside
    // it and the step must return to 0.
    RunBlocks(*module, input);
    EXPECT_DOUBLE_EQ(module->State.CurrentDepth, 480.0);
    EXPECT_DOUBLE_EQ(module->State.DepthStep, 0.0);

    Edit(*module, module->DepthMs, 0.002);
    // Without this call the way from 480 to 96 would take 384 / 0.01 = 38400 samples; after it the
    // next block starts at the new depth.
    module->Setup();
    RunBlocks(*module, input);
    EXPECT_DOUBLE_EQ(module->State.CurrentDepth, 96.0);
}

TEST(RVibratoPluginTest, RealisticShapesReadTheIntegratedShapeRebuiltAfterEverySwitch)
{
    R_REQUIRE_PYTHON("numpy");
    auto module = MakeVibrato(2);
    const Channels input = Noise(2, kBlock, 5);
    RunBlocks(*module, input);
    EXPECT_EQ(module->CurrentShape, &module->Generator);
    module->RealisticShapes.SetState(true);
    // The notification marks the shape for rebuilding, and the next block does the work, selects
    // the integrated shape and clears the mark. That is why both flag and pointer are checked on
    // either side of a block.
    module->RealisticShapes.NotifyValueChanged();
    EXPECT_TRUE(module->RebuildRealisticShape.load());
    RunBlocks(*module, input);
    EXPECT_EQ(module->CurrentShape, &module->RealisticShape);
    EXPECT_FALSE(module->RebuildRealisticShape.load());
    const float* plain = module->Generator.GetTable();
    // Only the 8192 points of one period are summed; the extra closing point would count the start
    // of the period twice.
    const auto model = RTest::RunNumpy(kIntegrateModel, std::vector<double>(plain, plain + 8192), {});
    ASSERT_EQ(model.size(), 8192u);
    const float* integrated = module->RealisticShape.GetTable();
    for (int32_t i = 0; i < 8192; ++i)
        ASSERT_NEAR(integrated[i], model[static_cast<size_t>(i)], 1e-5) << i;

    // Off and on again: the copy is integrated once more from the plain shape, never stacked.
    for (const bool on : {false, true})
    {
        // Integrating the already integrated table would give another curve, so equality with the
        // same model shows that the plain shape was the source.
        module->RealisticShapes.SetState(on);
        module->RealisticShapes.NotifyValueChanged();
        RunBlocks(*module, input);
    }
    for (int32_t i = 0; i < 8192; ++i)
        ASSERT_NEAR(module->RealisticShape.GetTable()[i], model[static_cast<size_t>(i)], 1e-5) << i;
}

TEST(RVibratoPluginTest, SilenceStaysSilentAndSplitBlocksEqualWholeOnes)
{
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
        for (const bool sinc : {false, true})
        {
            SCOPED_TRACE(std::to_string(rate) + (sinc ? " sinc" : " cubic"));
            auto module = MakeVibrato(2, rate, sinc);
            Edit(*module, module->Tremolo, 1.0);
            // 10 ms is the greatest depth, so the reads can range over nearly the whole line: at
            // 192000 Hz the swing is 3840 samples in a line of 4096. Any value in it that was not
            // cleared would break the exact comparison.
            Edit(*module, module->DepthMs, 0.01);
            Settle(*module);
            const Channels silence(2, std::vector<float>(8 * kBlock, 0.0f));
            EXPECT_EQ(RunBlocks(*module, silence), silence);
        }

    for (const bool sinc : {false, true})
    {
        auto whole = MakeVibrato(2, kRate, sinc);
        auto split = MakeVibrato(2, kRate, sinc);
        for (RVibratoPlugin* m : {whole.get(), split.get()})
        {
            Edit(*m, m->Tremolo, 0.5);
            Edit(*m, m->TremoloPhase, 0.2);
            Edit(*m, m->PhaseDifference, 0.3);
            Edit(*m, m->Rate, 3.0);
            // Starting both modules from settled values keeps ramps out of a comparison that is
            // about block length alone.
            Settle(*m);
        }
        const Channels input = Noise(2, 6 * kBlock, 6);
        // The same 3072 samples go through as three blocks of 1024 and as six of 512, so phase and
        // line position must carry over block borders without a jump.
        const Channels a = RunBlocks(*whole, input, 2 * kBlock);
        const Channels b = RunBlocks(*split, input, kBlock);
        for (int32_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < a[c].size(); ++i)
                ASSERT_NEAR(a[c][i], b[c][i], 1e-4) << c << " " << i;
    }
}

TEST(RVibratoPluginTest, ChannelsPastTheNinthWrapTheirNegativeOffsets)
{
    auto module = MakeVibrato(12);
    // Channel 9 means something below only if all twelve channels are really processed.
    ASSERT_EQ(module->effectiveChannelCount, 12);
    // The offset starts at 2 and falls by a quarter turn per channel: it is 0 at channel 8 and
    // negative from channel 9 on. Without wrapping, a negative phase would give an index before
    // the start of the table.
    Edit(*module, module->PhaseDifference, -0.25);
    Edit(*module, module->Tremolo, 0.8);
    Edit(*module, module->Rate, 7.0);
    Settle(*module);
    Channels input = Noise(1, 2 * kBlock, 8);
    // All channels get the same noise, so two channels at the same phase must give the same
    // output.
    input.resize(12, input[0]);
    const Channels out = RunBlocks(*module, input);
    // Offsets 2 - c/4: channel 9 (-0.25) and channel 5 (0.75) read the same phase.
    for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_NEAR(out[9][i], out[5][i], 1e-6) << i;
}

TEST(RVibratoPluginTest, TheCatalogueBuildsBothVariantsAndAChainRunsThemWithoutAllocating)
{
    for (const char* name : {"Vibrato", "VibratoMB"})
    {
        SCOPED_TRACE(name);
        RAudioPluginListBase list;
        list.InitializePlugin();
        const RModuleCatalogueEntry* entry = list.FindModule(name);
        ASSERT_NE(entry, nullptr);
        list.AddModule(entry);
        list.Order.Reset(1);
        // Set on the list before `Setup`; the latency of 20 checked on the band below shows that
        // the choice reaches a module inside the wrapper.
        list.sharedState->sinc = true;
        list.hostSampleRate = kRate;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();
        RAudioPlugin* plugin = list.SubPlugins[0]->Plugin.get();
        if (auto* wrapper = dynamic_cast<RMultiBandPlugin*>(plugin))
        {
            EXPECT_EQ(wrapper->GetName().ToUTF8String(), "ZEvodedoDA");
            EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandVibrato");
            ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
            auto* band = dynamic_cast<RVibratoPlugin*>(wrapper->GetBand(0));
            ASSERT_NE(band, nullptr);
            EXPECT_EQ(band->GetLatency(), 20);
            Edit(*band, band->Tremolo, 0.5);
        }
        else
        {
            auto* vibrato = dynamic_cast<RVibratoPlugin*>(plugin);
            ASSERT_NE(vibrato, nullptr);
            EXPECT_EQ(&vibrato->GetDepthParameter(), &vibrato->DepthMs);  // the host's extended layout
            Edit(*vibrato, vibrato->Tremolo, 0.5);
            Edit(*vibrato, vibrato->DepthMs, 0.004);
            vibrato->RealisticShapes.SetState(true);
            // Asks for the integrated shape to be built, which then happens in the block run
            // before counting starts.
            vibrato->InvalidateRealisticShape();
        }
        const Channels input = Noise(2, kBlock, 10);
        std::vector<float> left(kBlock), right(kBlock);
        auto run = [&] {
            float* in[4] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data()), nullptr,
                            nullptr};
            float* out[2] = {left.data(), right.data()};
            list.ProcessBasicPlugin(in, out, kBlock);
        };
        // One block outside the count takes the work that is due only once after the edits.
        run();
        RTest::RAllocationCounter counter;
        double energy = 0.0;
        for (int32_t b = 0; b < 8; ++b)
        {
            run();
            for (float v : left)
            {
                // Bounds that hold for any working setting: finite and below 4 in size. The energy
                // sum then rules out a chain that passes them by being silent.
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_LT(std::fabs(v), 4.0f);
                energy += v * v;
            }
        }
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_GT(energy, 1.0);  // audio came through

        RAudioPluginListBase other;
        other.InitializePlugin();
        RXmlElement root("State");
        list.StoreLock(RStorer{1, &root});
        // `other` was never given a module, so loading has to rebuild the chain, with the bands in
        // the second variant, for its saved bytes to match.
        other.StoreLock(RStorer{0, &root});
        EXPECT_EQ(RModuleTest::SavedBytes(other), RModuleTest::SavedBytes(list));
    }
}

TEST(RVibratoPluginTest, ThePerBandPathMatchesTheBlockPathWithConstantValues)
{
    for (const bool sinc : {false, true})
    {
        SCOPED_TRACE(sinc ? "sinc" : "cubic");
        auto module = MakeVibrato(2, kRate, sinc);
        Edit(*module, module->Tremolo, 0.5);
        Edit(*module, module->TremoloPhase, 0.3);
        Edit(*module, module->PhaseDifference, -0.25);
        Edit(*module, module->Rate, 2.0);
        Edit(*module, module->DepthMs, 0.003);
        module->Setup();  // both paths start from prepared states at phase 0
        Settle(*module);
        // Memory for a state of its own, sized by the call with null. The block path uses
        // `module->State` and the per-band path this one, so one module can run both after each
        // other without mixing their phases or delay lines.
        std::vector<uint64_t> memory(static_cast<size_t>(module->CreateProcessState(nullptr)) / 8 + 1);
        module->CreateProcessState(memory.data());
        auto* band = reinterpret_cast<RVibratoState*>(memory.data());
        ASSERT_TRUE(module->UpdateProcessState(nullptr, band));
        const Channels input = Noise(2, 6 * kBlock, 7);
        const Channels block = RunBlocks(*module, input);
        Channels perBand(2, std::vector<float>(input[0].size()));
        // Blocks of `kBlock` samples with nothing edited in between, so the parameters are
        // constant and the two paths must agree although the state is prepared anew for each
        // block.
        for (size_t start = 0; start < input[0].size(); start += kBlock)
        {
            float* in[2] = {const_cast<float*>(input[0].data()) + start, const_cast<float*>(input[1].data()) + start};
            float* out[2] = {perBand[0].data() + start, perBand[1].data() + start};
            module->PrepareProcessState();
            module->ProcessBasicPluginState(nullptr, band, in, out, kBlock, false);
        }
        for (int32_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < block[c].size(); ++i)
                ASSERT_NEAR(perBand[c][i], block[c][i], 1e-5) << c << " " << i;
        // After 3072 samples at 2 Hz both phases should have moved on by 0.128 of a turn; a
        // difference here would drift into the audio of later blocks even where this stretch still
        // matches.
        EXPECT_NEAR(band->Phase, module->State.Phase, 1e-12);
        EXPECT_GT(std::fabs(block[0][1000] - input[0][1000]), 1e-4);  // the vibrato acted
        // Ends the life of the state built in `memory` before the vector gives the storage back.
        band->~RVibratoState();
    }
}
