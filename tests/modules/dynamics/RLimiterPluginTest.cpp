/*
 * Exercises the limiter module directly, without a host application, by feeding it synthetic
 * blocks and checking the samples, latency, stored attributes and graph callbacks that come back.
 * A small fixture names the parent, initialises the module, gives it the stream format, sets it up
 * and resets it, in that order, so a test starts from a limiter that is ready to process. Later
 * parameter changes go through a reset before the next block is judged. A fake meter graph counts
 * the calls it receives and keeps the last values it was handed, which lets the tests see both
 * what is fed and what is skipped.
 */
#include "modules/dynamics/RLimiterPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RModuleCatalogue.h"
#include "support/RAllocationCounter.h"
#include "RDynamicsModuleTestTools.h"

using namespace RDynamicsModuleTest;

namespace {

// A limiter hosted (for its layout choice) by a plug-in of the given name; none without a name.
struct RHostedLimiter
{
    // With a meter graph the host's extras are on and the graph is attached.
    explicit RHostedLimiter(const char* parentName = nullptr, int32_t channels = 2,
                            RDynamicsMeterGraph* graph = nullptr)
    {
        // The parent is named first and attached before InitializePlugin and Setup run, because
        // the limiter picks its layout from the parent's name. Attached later, the name could not
        // influence the parameters that are registered.
        if (parentName)
            parent.SetPluginName(RString(parentName), RString());
        limiter.basicModule = true;
        // The extras follow the graph, so a fixture built without one has them off. The last part
        // of the meter graph test relies on this when it attaches a graph afterwards.
        limiter.HostExtras = graph != nullptr;
        limiter.MeterGraph = graph;
        if (parentName)
            limiter.SetHostingPlugin(&parent);
        limiter.InitializePlugin();
        // Rate, channels and block size must be known before Setup and the reset, since the
        // latency is a number of samples derived from times in seconds.
        limiter.hostSampleRate = kRate;
        limiter.channelCount = channels;
        limiter.maxBlockSize = kBlock;
        limiter.Setup();
        ApplyReset(limiter);
    }
    // Searches the registered parameters for an exact store name. Case matters: in band mode
    // "saturation" is found while "Saturation" is not, and the layout test depends on that
    // difference.
    bool HasId(const char* id) const
    {
        for (int32_t i = 0; i < limiter.GetParameterCount(); ++i)
            if (limiter.GetParameter(i)->GetStoreName() == RString(id))
                return true;
        return false;
    }

    // Declared before the limiter, so it is destroyed after it; the limiter is given the address
    // of this parent.
    RAudioPlugin parent{nullptr};
    RLimiterPlugin limiter;
};

// Stands in for the editor's time graph: records what the limiter hands it.
class RFakeMeterGraph : public RDynamicsMeterGraph
{
public:
    void SetChannels(RLock* l, int32_t c, double rate) override
    {
        lock = l;
        channels = c;
        sampleRate = rate;
    }
    void Reset() override { ++resets; }
    void RefreshView() override { ++refreshes; }
    void UpdateActivity() override
    {
        ++activityUpdates;
        // The call is counted before the throw, so a test can tell an update that was attempted
        // and failed from one that never happened.
        if (throwOnUpdate)
            throw std::runtime_error("graph");
    }
    bool IsFeedActive() const override { return active; }
    int32_t GetChannelCount() const override { return graphChannels; }
    // Keeps only the last sample of the last channel, which is enough to see the gain at the end
    // of a block. Both counts must be at least 1, or the index falls before the array.
    void AppendHistory(const float* const* gains, int32_t samples, int32_t count) override
    {
        ++feeds;
        fedChannels = count;
        fedSamples = samples;
        lastGain = gains[count - 1][samples - 1];
    }
    // Writes an attribute only while storing and only when asked, so a test can compare a graph
    // that has nothing to save with one that has.
    void Store(const RStorer& storer) override
    {
        if (storer.IsStoring() && storeSomething) {
            RVariant zoom;
            zoom.SetDouble(2.0);
            storer.element->SetAttribute(RAttributeKey("Zoom"), zoom);
        }
    }

    RLock* lock = nullptr;
    // graphChannels starts at 1 although the limiter runs in stereo, so a fedChannels of 1 shows
    // that the smaller of the two counts is used.
    int32_t channels = 0, graphChannels = 1, resets = 0, refreshes = 0, activityUpdates = 0, feeds = 0;
    int32_t fedChannels = 0, fedSamples = 0;
    double sampleRate = 0.0;
    float lastGain = 0.0f;
    bool active = true, throwOnUpdate = false, storeSomething = false;
};

}  // namespace

TEST(RLimiterPluginTest, CatalogueEntriesNamesAndOptions)
{
    const RPluginCreationContext context{nullptr, RString("Cadmira"), RString()};
    // Both catalogue rows create the same class and differ here in basicModule: row 3 has it on,
    // row 4 off. The remaining expectations hold for both.
    for (const auto& [row, basic] : {std::pair{3, true}, std::pair{4, false}}) {
        SCOPED_TRACE(row);
        std::unique_ptr<RAudioPlugin> made(GetModuleCatalogueFactory(row, false)(context));
        auto* limiter = dynamic_cast<RLimiterPlugin*>(made.get());
        ASSERT_NE(limiter, nullptr);
        EXPECT_EQ(limiter->basicModule, basic);
        // The name it answers to has an X that the display name lacks, so looking it up by its
        // display text does not match.
        EXPECT_TRUE(limiter->IsNamed(RString("RLimiterX")));
        EXPECT_FALSE(limiter->IsNamed(RString("RLimiter")));
        EXPECT_EQ(limiter->GetDisplayName().ToUTF8String(), "RLimiter");
        EXPECT_EQ(limiter->GetLongName().ToUTF8String(), "RDynamicsLimiter");
        EXPECT_EQ(limiter->GetCategory().ToUTF8String(), "Dynamics");
        EXPECT_DOUBLE_EQ(limiter->GetOutputCeiling(), 1.0);
        EXPECT_TRUE(limiter->settingsOptions & RAudioPlugin::kStoresAudition);
        EXPECT_FALSE(limiter->settingsOptions & RAudioPlugin::kStoresLimiter);
    }
}

TEST(RLimiterPluginTest, ParentNameChoosesTheLayout)
{
    struct LayoutCase
    {
        const char* parent;
        bool band;
    };
    // The parent's name has to match exactly: "RLimitermb" differs from "RLimiterMB" only in case
    // and still gets the ordinary layout, and another multi-band name does not count either.
    const LayoutCase cases[] = {{nullptr, false}, {"RLimiterMB", true}, {"RPeakMaximizer", true},
                                {"RLimitermb", false}, {"RDynamicsMB", false}};
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.parent ? c.parent : "no parent");
        RHostedLimiter hosted(c.parent);
        EXPECT_EQ(hosted.limiter.BandMode, c.band);
        // The two layouts use different store names for their threshold and gain controls. One set
        // must be present exactly when the other is absent, while the third list is common to
        // both.
        for (const char* id : {"threshold", "outputgain"})
            EXPECT_EQ(hosted.HasId(id), c.band) << id;
        for (const char* id : {"gain", "ceiling", "threshold1", "Saturation", "saturationthreshold", "saturationmode"})
            EXPECT_EQ(hosted.HasId(id), !c.band) << id;
        for (const char* id : {"kneesize1", "Advanced", "shapemode", "attack", "release", "peakhold",
                               "LookAheadRatio", "character", "saturation"})
            EXPECT_TRUE(hosted.HasId(id)) << id;
    }
}

TEST(RLimiterPluginTest, DefaultsKeepEveryOutputSampleWithinFullScaleWithoutLatency)
{
    RHostedLimiter hosted;
    RLimiterPlugin& limiter = hosted.limiter;
    EXPECT_EQ(limiter.GetLatency(), 0);
    EXPECT_DOUBLE_EQ(limiter.ThresholdLevel, 1.0);  // no normalisation: 1/T = 1
    const auto out = RunBlocks(limiter, Noise(16 * kBlock, 4.0f, 7));
    EXPECT_LE(PeakOf(out), 1.0);
    // The lower bound keeps the test from passing on silence or on a signal that was turned down
    // far more than needed.
    EXPECT_GT(PeakOf(out), 0.5);
}

TEST(RLimiterPluginTest, ThresholdNormalisesTheLimitedSignalToFullScale)
{
    RHostedLimiter hosted;
    RLimiterPlugin& limiter = hosted.limiter;
    // Without a knee the curve bends sharply at the threshold, so the input at half the threshold
    // below gets no gain reduction at all.
    Edit(limiter, limiter.KneeSize, 0.0);
    Edit(limiter, limiter.Threshold, 0.1);  // -40 dB on the squared scale: T = 0.01
    EXPECT_NEAR(limiter.ThresholdLevel, 0.01, 1e-12);
    // Below the threshold the signal is only raised by 1/T; far above it lands at full scale.
    const auto below = RunBlocks(limiter, std::vector<float>(8 * kBlock, 0.005f));
    // 0.005 / 0.01 = 0.5. The last sample is read after eight blocks of a constant, when the gain
    // has had time to settle.
    EXPECT_NEAR(below[0].back(), 0.5, 1e-3);
    const auto above = RunBlocks(limiter, std::vector<float>(8 * kBlock, 0.2f));
    // 0.2 is twenty times the threshold, so it is held at 0.01 and then raised by 1 / 0.01 to 1.0.
    EXPECT_NEAR(above[0].back(), 1.0, 1e-3);
}

TEST(RLimiterPluginTest, CeilingBoundsEveryOutputSample)
{
    RHostedLimiter hosted;
    RLimiterPlugin& limiter = hosted.limiter;
    Edit(limiter, limiter.Ceiling, -6.0);
    Edit(limiter, limiter.Saturation, 1.0);  // the saturation runs before the ceiling
    const auto out = RunBlocks(limiter, Noise(16 * kBlock, 8.0f, 9));
    // -6 dB is 10^(-6/20) = 0.501187. The cast to float brings the bound to the precision of the
    // samples, which may lie exactly on it.
    const float ceiling = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
    EXPECT_LE(PeakOf(out), ceiling);
    // Within ten percent of the ceiling, which shows that the ceiling is what bounds the signal
    // and not a lower level elsewhere.
    EXPECT_GT(PeakOf(out), 0.9 * ceiling);
    EXPECT_NEAR(limiter.GetOutputCeiling(), 0.501187, 1e-6);
}

TEST(RLimiterPluginTest, LatencyFollowsAttackPeakHoldAndLookAheadRatio)
{
    // Each change asks for a latency re-check a quarter of a second of audio later; the reset,
    // which runs on the audio thread, publishes the latency it set.
    RHostedLimiter hosted;
    RLimiterPlugin& limiter = hosted.limiter;
    struct RCase
    {
        RRealParameter& parameter;
        double value;
        int32_t latency;
    };
    // The rows build on each other in one limiter, so their order matters. At 48 kHz an attack of
    // 0.01 s is 480 samples and a hold of 0.02 s is 960. The third row compares 240 with the hold
    // still at 960 and keeps the larger, and a ratio of 0 then multiplies it away.
    const RCase cases[] = {
        {limiter.Attack, 0.01, 480},  // x the default ratio 1
        {limiter.PeakHold, 0.02, 960},
        {limiter.Attack, 0.005, 960},  // below the peak hold: the same
        {limiter.LookAheadRatio, 0.0, 0},
    };
    for (const RCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.parameter.GetStoreName().ToUTF8String() << " " << c.value);
        // Cleared before each change, so the value found afterwards must come from this change:
        // 0.25 * 48000 = 12000 samples.
        limiter.latencyRecheck = -1;
        RModuleTest::SetReal(c.parameter, c.value);
        EXPECT_EQ(limiter.latencyRecheck, static_cast<int32_t>(std::lround(0.25 * kRate)));
        ApplyReset(limiter);
        EXPECT_EQ(limiter.GetLatency(), c.latency);
        EXPECT_EQ(limiter.GetReportedLatency(), c.latency);
    }
}

TEST(RLimiterPluginTest, CleanAndCrispDifferOnlyInTheKneePointsProportionalFlag)
{
    RHostedLimiter hosted;
    RLimiterPlugin& limiter = hosted.limiter;
    Edit(limiter, limiter.Threshold, 0.5);
    // A copy is needed here, because the reset below changes the curve inside the settings. The
    // second curve can be a reference, since nothing alters it afterwards.
    const REnvelope crisp = limiter.GetSettings().TransferCurve;
    limiter.Character.SetNormalizedValue(1.0);
    limiter.ProcessReset();
    ASSERT_EQ(limiter.Character.GetIndex(), 1);
    const REnvelope& clean = limiter.GetSettings().TransferCurve;
    ASSERT_EQ(crisp.GetPointCount(), 3);
    ASSERT_EQ(clean.GetPointCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const REnvelopePoint &a = crisp.GetPoint(i), &b = clean.GetPoint(i);
        EXPECT_EQ(a.X, b.X);
        EXPECT_EQ(a.Y, b.Y);
        EXPECT_EQ(a.SmoothX1, b.SmoothX1);
        // The exclusive or leaves just the flag bits that differ: the proportional bit at the
        // middle point and none at the two ends. Position and smoothing are compared exactly
        // above.
        EXPECT_EQ(a.Flags ^ b.Flags, i == 1 ? REnvelopePoint::kProportional : 0);
    }
    EXPECT_FALSE(crisp.GetPoint(0).Flags & (REnvelopePoint::kFixedX | REnvelopePoint::kFixedY));
    EXPECT_TRUE(crisp.GetPoint(2).Flags & REnvelopePoint::kFixedX);
}

TEST(RLimiterPluginTest, BandSaturationIsTheThresholdScaledSoftCurve)
{
    RHostedLimiter hosted("RLimiterMB", 1);
    RLimiterPlugin& limiter = hosted.limiter;
    // An offset of -20 dB gives 10^(-20/20) = 0.1. It is set ahead of the Edit so that the
    // threshold level read after that already includes it.
    limiter.BandThresholdOffset = -20.0;  // T = 0.1
    Edit(limiter, limiter.KneeSize, 0.0);
    EXPECT_NEAR(limiter.ThresholdLevel, 0.1, 1e-12);
    // Saturation 0 skips the stage: a signal below T passes unchanged.
    std::vector<float> signal(4 * kBlock);
    // The peak of 0.08 stays under the threshold of 0.1, so the limiter leaves the gain alone and
    // a difference between the two runs can only come from the saturation.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.08f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    const auto plain = RunBlocks(limiter, signal);
    for (size_t i = kBlock; i < signal.size(); ++i)
        ASSERT_NEAR(plain[0][i], signal[i], 1e-6) << i;

    Edit(limiter, limiter.Saturation, 1.0);
    const auto saturated = RunBlocks(limiter, signal);
    // The oracle: the built waveshaper's "Soft 1" per-sample curve, fed from a silent past the
    // same way, and y = T shape(x / T) once the amount has ramped in (from the second block on).
    RWaveshaper shaper;
    // Full wet, so the curve is compared without a dry share mixed in.
    shaper.Setup(0, 0.0, true, true);
    shaper.mix = 1.0f;
    WaveshaperState state{0.0, 0.0, 0.0};
    double worst = 0.0;
    for (size_t i = 0; i < signal.size(); ++i) {
        // The shaper carries its past in the state, so it must also run over the first block, even
        // though the comparison begins with the second. Dividing by 0.1 and multiplying back
        // scales the curve to the threshold.
        const float y = 0.1f * shaper.perSample(shaper, state, signal[i] / 0.1f);
        if (i >= static_cast<size_t>(kBlock))
            worst = std::max(worst, static_cast<double>(std::fabs(saturated[0][i] - y)));
    }
    EXPECT_LT(worst, 1e-6);
    // Guards against a match between two unsaturated signals: the peak has to move by more than
    // the tolerance used above.
    EXPECT_GT(std::fabs(PeakOf({plain[0]}) - PeakOf({saturated[0]})), 1e-3) << "the stage is heard";
}

TEST(RLimiterPluginTest, StoredModesShapesAndMissingKeys)
{
    RHostedLimiter hosted;
    RLimiterPlugin& limiter = hosted.limiter;
    RXmlElement plain("State");
    // A first value of 1 in the storer writes to the element and 0 reads from it. True hold is on
    // here and is left out of the element, so a missing key stands for on.
    limiter.Store(RStorer{1, &plain});
    EXPECT_EQ(plain.FindSubItem("CustomShapes"), nullptr);
    EXPECT_EQ(plain.GetAttributeText(RAttributeKey("AttackMode")).ToUTF8String(), "Fast");
    EXPECT_FALSE(plain.HasAttribute(RAttributeKey("TrueHold")));

    // Index 6 is the custom attack. Only the attack is custom, so the child element holds its
    // shape and none for the release.
    limiter.AttackMode = 6;
    limiter.TrueHold = false;
    RXmlElement custom("State");
    limiter.Store(RStorer{1, &custom});
    EXPECT_EQ(custom.GetAttributeText(RAttributeKey("AttackMode")).ToUTF8String(), "Custom");
    RXmlElement* shapes = custom.FindSubItem("CustomShapes");
    ASSERT_NE(shapes, nullptr);
    EXPECT_NE(shapes->FindSubItem("CustomAttackShape"), nullptr);
    EXPECT_EQ(shapes->FindSubItem("CustomReleaseShape"), nullptr);

    // Save, load, save: the same bytes.
    const std::vector<uint8_t> first = RModuleTest::SavedBytes(limiter);
    RHostedLimiter other;
    RXmlElement tree("State");
    limiter.StoreLock(RStorer{1, &tree});
    other.limiter.StoreLock(RStorer{0, &tree});
    EXPECT_EQ(other.limiter.AttackMode, 6);
    EXPECT_FALSE(other.limiter.TrueHold);
    EXPECT_EQ(RModuleTest::SavedBytes(other.limiter), first);

    // Missing keys: release "Slow", attack "Fast", true hold on; unknown texts "Fast".
    RXmlElement empty("State");
    // This limiter has just loaded custom attack and no true hold, so the defaults found
    // afterwards show that missing keys overwrite the old values and do not leave them standing.
    other.limiter.Store(RStorer{0, &empty});
    EXPECT_EQ(other.limiter.ReleaseMode, 1);
    EXPECT_EQ(other.limiter.AttackMode, 3);
    EXPECT_TRUE(other.limiter.TrueHold);
    RXmlElement unknown("State");
    RVariant text;
    // A text that is present but unknown gives index 3, whereas a missing release key gives 1, so
    // the two situations have separate fallbacks.
    text.SetString(RString("Sluggish"));
    unknown.SetAttribute(RAttributeKey("ReleaseMode"), text);
    other.limiter.Store(RStorer{0, &unknown});
    EXPECT_EQ(other.limiter.ReleaseMode, 3);
}

TEST(RLimiterPluginTest, ExternalStatesKeepTheirOwnHistories)
{
    RHostedLimiter hosted("RLimiterMB", 2);
    RLimiterPlugin& limiter = hosted.limiter;
    // A release much longer than a block keeps the gain reduced after the loud block, which is
    // what makes the two histories distinguishable.
    Edit(limiter, limiter.Release, 0.5);
    // With null the call reports the size needed; with memory it constructs the state there.
    const int32_t size = limiter.CreateProcessState(nullptr);
    ASSERT_GE(size, static_cast<int32_t>(sizeof(RLimiterProcessState)));
    alignas(RLimiterProcessState) unsigned char memory[sizeof(RLimiterProcessState)];
    auto* state = reinterpret_cast<RLimiterProcessState*>(memory);
    limiter.CreateProcessState(memory);
    EXPECT_TRUE(limiter.UpdateProcessState(nullptr, state));
    EXPECT_EQ(state->ChannelCount, 2);

    // A loud block through the external state reduces its gain; the own state stays untouched.
    std::vector<float> loud(kBlock, 3.0f), quiet(kBlock, 0.1f), out0(kBlock), out1(kBlock);
    float* in[2] = {loud.data(), loud.data()};
    float* out[2] = {out0.data(), out1.data()};
    limiter.ProcessBasicPluginState(nullptr, state, in, out, kBlock, false);
    // 3.0 is brought down to full scale, so the external state ends this block with a gain of
    // about 1/3.
    EXPECT_NEAR(out0.back(), 1.0, 1e-3);
    float* inQuiet[2] = {quiet.data(), quiet.data()};
    limiter.ProcessBasicPlugin(inQuiet, out, kBlock);
    EXPECT_NEAR(out0.back(), 0.1, 1e-4) << "the own state never saw the loud block";
    limiter.ProcessBasicPluginState(nullptr, state, inQuiet, out, kBlock, false);
    EXPECT_LT(out0.back(), 0.099) << "the external state still releases";
    // The state was constructed in a stack buffer, so nothing else runs its destructor.
    state->~RLimiterProcessState();
}

TEST(RLimiterPluginTest, LimiterAndLimiterExRunInAModuleList)
{
    for (const char* name : {"Limiter", "LimiterEx"}) {
        SCOPED_TRACE(name);
        RModuleInList chain(name);
        auto* limiter = dynamic_cast<RLimiterPlugin*>(chain.Module());
        ASSERT_NE(limiter, nullptr);
        chain.RunAndCheck(2.0f);
    }
}

TEST(RLimiterPluginTest, MeterGraphGetsTheGainHistoryOnlyWhenTheStateLockIsFree)
{
    RFakeMeterGraph graph;
    RHostedLimiter hosted(nullptr, 2, &graph);
    RLimiterPlugin& limiter = hosted.limiter;
    ASSERT_TRUE(limiter.MetersEnabled);
    // The graph receives the same lock that the other thread takes further down, so blocking that
    // lock blocks the feed.
    EXPECT_EQ(graph.lock, &limiter.GetHostListLock());
    EXPECT_EQ(graph.channels, 2);
    EXPECT_EQ(graph.sampleRate, kRate);
    EXPECT_EQ(graph.resets, 1);
    Edit(limiter, limiter.Threshold, 0.1);

    // Fed after each block with the gain curves, no more channels than the graph has.
    std::vector<float> loud(kBlock, 0.5f), left(kBlock), right(kBlock);
    float* in[4] = {loud.data(), loud.data(), nullptr, nullptr};
    float* out[2] = {left.data(), right.data()};
    // One block runs before the counter exists, so the count covers a block in steady running
    // only.
    limiter.ProcessBasicPlugin(in, out, kBlock);
    RTest::RAllocationCounter counter;
    limiter.ProcessBasicPlugin(in, out, kBlock);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_EQ(graph.feeds, 2);
    EXPECT_EQ(graph.fedChannels, 1);
    EXPECT_EQ(graph.fedSamples, kBlock);
    EXPECT_LT(graph.lastGain, 0.1f);  // 0.5 held at T = 0.01: gain reduction

    // A busy state lock (held by another thread) or an inactive feed skips the block only.
    const auto fedAlone = RunBlocks(limiter, loud);
    // The first promise reports that the lock is taken, the second lets the thread release it.
    // Waiting for the first guarantees that the block runs while the lock is busy, and the second
    // must be set before the join, or both threads would wait for ever.
    std::promise<void> held, done;
    std::thread holder([&] {
        RLockGuard guard(limiter.GetHostListLock());
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    const auto whileBusy = RunBlocks(limiter, loud);
    done.set_value();
    holder.join();
    EXPECT_EQ(graph.feeds, 3);
    // The input is constant and the gain has settled, so equal output shows that a skipped feed
    // does not disturb the audio. The count of 3 is the two direct blocks plus the one just before
    // the lock was taken.
    EXPECT_EQ(whileBusy, fedAlone);
    graph.active = false;
    RunBlocks(limiter, loud);
    EXPECT_EQ(graph.feeds, 3);

    // Without the host's extras the graph is never fed.
    RFakeMeterGraph unused;
    RHostedLimiter plain;
    plain.limiter.MeterGraph = &unused;
    RunBlocks(plain.limiter, loud);
    EXPECT_EQ(unused.feeds, 0);
}

TEST(RLimiterPluginTest, MeterGraphRefreshAndStore)
{
    RFakeMeterGraph graph;
    RHostedLimiter hosted(nullptr, 2, &graph);
    RLimiterPlugin& limiter = hosted.limiter;
    limiter.SetupGUI();
    EXPECT_EQ(graph.refreshes, 1);
    limiter.ProcessUpdate();  // no editor open
    EXPECT_EQ(graph.activityUpdates, 0);
    limiter.SetEditorShown(true);
    graph.throwOnUpdate = true;
    limiter.ProcessUpdate();  // swallowed
    // A count of 1 together with a normal return shows that the graph was called and its exception
    // did not leave ProcessUpdate.
    EXPECT_EQ(graph.activityUpdates, 1);

    RXmlElement empty("State");
    limiter.Store(RStorer{1, &empty});
    // The child element appears only when the graph has written something into it, so an idle
    // graph leaves no trace in the saved state.
    EXPECT_EQ(empty.FindSubItem("RDynamicsMeters2"), nullptr);
    graph.storeSomething = true;
    RXmlElement stored("State");
    limiter.Store(RStorer{1, &stored});
    ASSERT_NE(stored.FindSubItem("RDynamicsMeters2"), nullptr);
    EXPECT_TRUE(stored.FindSubItem("RDynamicsMeters2")->HasAttribute(RAttributeKey("Zoom")));
}
