/*
 * Builds side-chain equalizers, edits, loads and saves them, and checks the band points, the
 * parameters bound to those points and the change notices that result. Most tests start from the
 * Equalizer fixture, whose band points are edited either directly or through the parameter groups.
 * Loading and saving go through an RStorer wrapped round an XML element. The last three tests
 * reach the equalizer through a side-chain filter or a dynamics processor, where a switch decides
 * whether it takes part. One test changes the process-wide global lock setting and has to put it
 * back.
 */
#include "modules/dynamics/RSideChainEqualizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/dynamics/RDynamicsProcessor.h"
#include "dsp/dynamics/RDynamicsSettings.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"
#include "support/RWorkerWait.h"

namespace {

// Band frequencies are stored as log10 of hertz: these limits are log10(20) and log10(20000), so
// the graph spans exactly three decades.
constexpr double kLow = 1.3010299956639813;
constexpr double kHigh = 4.301029995663981;

// The first field of RStorer is the direction: 1 writes the object into the element, 0 reads it
// back. Loading takes a non-const element because a load may add a missing child to it.
RStorer Saving(RXmlElement& element)
{
    return RStorer{1, &element};
}

RStorer Loading(RXmlElement& element)
{
    return RStorer{0, &element};
}

// Serialises the element in one of the two file formats so that saves can be compared byte for
// byte. The bytes are copied out because the stream's buffer ends with this function.
std::vector<uint8_t> Bytes(const RXmlElement& element, bool binary)
{
    RMemoryStream stream;
    if (binary)
        element.SaveRBX(stream, false);
    else
        element.SaveXML(stream, false, true);
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// An equalizer as a side-chain filter's initialisation makes it.
struct Equalizer {
    RSideChainEqualizer eq;

    // BandCount is set first because the parameter groups and the band points are made from it.
    // ResetBands(false) is enough on a new object: the point count does not match yet, so the
    // layout is applied without force.
    explicit Equalizer(int bands = 6)
    {
        eq.BandCount = bands;
        eq.Parameters.Create(&eq, RString());
        eq.ResetBands(false);
    }
};

TEST(SideChainEqualizerTest, SixBandLayout)
{
    Equalizer e;
    ASSERT_EQ(e.eq.GetPointCount(), 6);
    for (int j = 0; j < 6; ++j) {
        const REqBandPoint& p = e.eq.GetPoint(j);
        // Only the fourth band starts switched on. The outer bands have types 2 and 3, the four
        // between them type 0.
        EXPECT_EQ(p.Enabled, j == 3) << j;
        EXPECT_EQ(p.Type, j == 0 ? 2 : j == 5 ? 3 : 0) << j;
        EXPECT_EQ(p.Gain, 0.0);
        EXPECT_EQ(p.Q, 0.8746168546108438);
        // The six bands divide the three decades into seven equal steps, so none sits on an edge
        // of the graph. Band 0 is at 1.30103 + 3/7 = 1.7296, about 53.7 Hz, and band 5 at 3.8725,
        // about 7455 Hz.
        EXPECT_NEAR(p.Frequency, kLow + (j + 1) * (kHigh - kLow) / 7, 1e-12);
        EXPECT_EQ(p.ReferenceFrequency, p.Frequency);
    }
    EXPECT_NEAR(std::pow(10.0, e.eq.GetPoint(0).Frequency), 54.0, 0.5);
    EXPECT_NEAR(std::pow(10.0, e.eq.GetPoint(5).Frequency), 7455.0, 5.0);
    // The stored Q is not the one the filter uses: 0.8746 is converted by GetFilterQ to 1/sqrt(2).
    EXPECT_NEAR(e.eq.GetPoint(0).GetFilterQ(), 0.7071067811865476, 1e-12);

    // Without force and with the right count nothing but the copies and bindings changes.
    e.eq.GetPoint(1).Gain = 4.0;
    e.eq.ResetBands(false);
    // The edited gain survives, which shows that the layout was not applied again, while the
    // reference copy catches up with it.
    EXPECT_EQ(e.eq.GetPoint(1).Gain, 4.0);
    EXPECT_EQ(e.eq.GetPoint(1).ReferenceGain, 4.0);
}

TEST(SideChainEqualizerTest, ThreeBandLayoutKeepsTheHarmonics)
{
    Equalizer e(3);
    e.eq.GetPoint(1).HarmonicsDepth = 0.5;
    // Force is needed here because the count is already three, and without it the layout would not
    // be applied again. The harmonics depth set just before is outside what the layout overwrites.
    e.eq.ResetBands(true);
    const double hz[3] = {200.0, 1414.2, 10000.0};
    const double gain[3] = {-3, 3, -3};
    const int type[3] = {2, 0, 3};
    for (int j = 0; j < 3; ++j) {
        const REqBandPoint& p = e.eq.GetPoint(j);
        EXPECT_FALSE(p.Enabled);
        EXPECT_EQ(p.Q, 0.9);
        EXPECT_NEAR(std::pow(10.0, p.Frequency), hz[j], 0.1);
        EXPECT_EQ(p.Gain, gain[j]);
        EXPECT_EQ(p.Type, type[j]);
    }
    EXPECT_EQ(e.eq.GetPoint(1).HarmonicsDepth, 0.5);
}

TEST(SideChainEqualizerTest, BandParametersNamesRangesAndFlags)
{
    Equalizer e;
    e.eq.Parameters.Flags = 0;
    ASSERT_EQ(e.eq.Parameters.GetGroupCount(), 6);
    REqBandParameters& band2 = e.eq.Parameters.GetGroup(1);
    // Groups count from 0 but names count from 1, so group 1 is band 2. The short names leave the
    // number out.
    EXPECT_EQ(band2.Enable.GetName().ToUTF8String(), "Enable 2");
    EXPECT_EQ(band2.Frequency.GetName().ToUTF8String(), "Frequency 2");
    EXPECT_EQ(band2.HarmonicsSemitones.GetName().ToUTF8String(), "Harmonics semitones 2");
    EXPECT_EQ(band2.HarmonicsSemitones.GetShortName().ToUTF8String(), "Semitones");
    EXPECT_EQ(band2.Type.GetShortName().ToUTF8String(), "Type");
    EXPECT_EQ(band2.Frequency.GetValue().minimum, kLow);
    EXPECT_EQ(band2.Frequency.GetValue().maximum, kHigh);
    EXPECT_EQ(band2.Gain.GetValue().minimum, -24.0);
    EXPECT_EQ(band2.HarmonicsSemitones.GetValue().maximum, 48.0);
    EXPECT_EQ(band2.Q.GetValue().maximumIncrement, 0.0025);
    // The mask tests two bits at once: 0x01 must be set and 0x10 must be clear. The two checks
    // after it do the same with 0x02 and 0x10.
    EXPECT_EQ(band2.Frequency.ParameterFlagsA & 0x11, 0x01);
    EXPECT_EQ(band2.Harmonics.ParameterFlagsA & 0x12, 0x02);
    EXPECT_EQ(band2.Enable.ParameterFlagsA & 0x12, 0x02);
    EXPECT_EQ(band2.Enable.ParameterFlagsB & RParameterFlags::kStored, 0);
    EXPECT_EQ(band2.Enable.GetOwner(), nullptr);

    RSideChainEqualizer published;
    published.BandCount = 2;
    // Flags has to be in place before Create, which passes it on to the band parameters: the gain
    // below comes out with bit 0x10, which the Frequency of band 2 above lacks.
    published.Parameters.Flags = 1;
    published.Parameters.Create(&published, RString::Literal("Follower Eq"));
    EXPECT_EQ(published.Parameters.GetGroup(0).Gain.ParameterFlagsA & 0x11, 0x11);
    EXPECT_EQ(published.Parameters.Name.ToUTF8String(), "Follower Eq");
}

TEST(SideChainEqualizerTest, ParametersEditTheBandPoints)
{
    Equalizer e;
    REqBandParameters& band4 = e.eq.Parameters.GetGroup(3);
    // The switch turns on at 0.5 exactly, so 0.49 is the near miss on the off side.
    band4.Enable.SetNormalizedValue(0.49);
    EXPECT_FALSE(e.eq.GetPoint(3).Enabled);
    band4.Enable.SetNormalizedValue(0.5);
    EXPECT_TRUE(e.eq.GetPoint(3).Enabled);
    REqBandParameters& band2 = e.eq.Parameters.GetGroup(1);
    // The normalized range covers types 0 to 9, so 1.0 selects 9 and 0.0 selects 0.
    band2.Type.SetNormalizedValue(1.0);
    EXPECT_EQ(e.eq.GetPoint(1).Type, 9);
    band2.Type.SetNormalizedValue(0.0);
    EXPECT_EQ(e.eq.GetPoint(1).Type, 0);
    band2.Gain.SetNormalizedValue(1.0);
    EXPECT_EQ(e.eq.GetPoint(1).Gain, 24.0);
    // SetNormalizedValue has already moved the band's Gain. The reference copy is checked after
    // the value has also been applied.
    band2.Gain.ApplyImmediately();
    EXPECT_EQ(e.eq.GetPoint(1).ReferenceGain, 24.0);
}

struct Listener : REventReceiver {
    int calls = 0;
    void OnBand(const RBandChange&) { ++calls; }
};

TEST(SideChainEqualizerTest, ABurstOfEditsQueuesTheEventOnce)
{
    Equalizer e;
    // Building the fixture may already have marked the equalizer as changed, so the flag is
    // cleared to see the effect of the edit alone.
    e.eq.Changed = 0;
    e.eq.Parameters.GetGroup(0).Gain.SetNormalizedValue(0.7);  // nobody listens yet
    // The flag for the filters is raised even with no listener, but no event is queued for nobody.
    EXPECT_EQ(e.eq.Changed.load(), 1);
    EXPECT_EQ(e.eq.BandChanged.GetQueuedCount(), 0);

    Listener listener;
    e.eq.BandChanged.Connect(&listener, &Listener::OnBand);
    e.eq.Parameters.GetGroup(0).Gain.SetNormalizedValue(0.2);
    e.eq.Parameters.GetGroup(2).Enable.SetNormalizedValue(1.0);
    e.eq.Parameters.GetGroup(1).Type.SetNormalizedValue(0.5);
    // Three edits on three different bands share one queued event, so a listener cannot count
    // edits by counting calls.
    EXPECT_EQ(e.eq.BandChanged.GetQueuedCount(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(listener.calls, 1);
    // Once the pending event has been delivered, the next edit queues a new one. If the queued
    // state were not cleared on delivery, this edit would be lost to the listener.
    e.eq.Parameters.GetGroup(0).Q.SetNormalizedValue(0.1);
    EXPECT_EQ(e.eq.BandChanged.GetQueuedCount(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(listener.calls, 2);
}

// A band value applied inside a block (host automation) never waits for the global lock the
// editor thread holds: the filters still learn of it, the editor's notice is skipped.
TEST(SideChainEqualizerTest, AValueAppliedInsideABlockNeverWaitsForTheGlobalLock)
{
    Equalizer e;
    Listener listener;
    e.eq.BandChanged.Connect(&listener, &Listener::OnBand);
    e.eq.Changed = 0;
    // The setting is global to the process, so the old value is kept and restored for the tests
    // that follow.
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    // The first latch makes sure the editor thread owns the lock before the block starts. The
    // second keeps it owned until the wait below has given its verdict.
    std::latch held(1), release(1);
    std::thread editor([&] {
        GetGlobalLock().Lock(true);
        held.count_down();
        release.wait();
        GetGlobalLock().Unlock();
    });
    held.wait();
    auto block = std::async(std::launch::async, [&] {
        const RAudioPlugin::RAudioBlockScope inBlock;
        e.eq.Parameters.GetGroup(0).Gain.ApplyNormalizedValue(0.3);
    });
    // The timed wait turns a blocked audio call into a failed expectation instead of a hung test.
    const bool returned = block.wait_for(RTest::kWorkerWait) == std::future_status::ready;
    // The lock is released before either thread is waited for. If the block were stuck on the
    // lock, waiting for it first would never end. The expectations come last so that this clean-up
    // has run by then.
    release.count_down();
    editor.join();
    block.wait();
    SetGlobalLockActive(wasActive);
    EXPECT_TRUE(returned);
    EXPECT_EQ(e.eq.Changed.load(), 1);
    EXPECT_EQ(e.eq.BandChanged.GetQueuedCount(), 0);
}

// X is the log10 frequency and Y the gain, the same units as the band points use.
RXmlElement* AddPoint(RXmlElement& graph, double x, double y)
{
    auto* point = new RXmlElement("point", &graph);
    RVariant v;
    v.SetDouble(x);
    point->SetAttribute("X", v);
    v.SetDouble(y);
    point->SetAttribute("Y", v);
    return point;
}

TEST(SideChainEqualizerTest, LoadingPointsIntoTheBands)
{
    struct Case { int points; int loadedOn; };
    // The cases cover no points, fewer points than bands and more points than bands. With eight
    // points the last two find no band and are dropped.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{8, 6}}) {
        Equalizer e;
        RXmlElement element("SideChainEq");
        if (c.points > 0) {
            RXmlElement* graph = element.GetOrAddSubItem("Graph");
            for (int i = 0; i < c.points; ++i)
                AddPoint(*graph, 2.0 + 0.1 * i, 1.0);
        }
        e.eq.Store(RStorer{0, &element});
        for (int j = 0; j < 6; ++j) {
            const REqBandPoint& p = e.eq.GetPoint(j);
            // Bands beyond the loaded points are switched off, including the fourth, which the
            // fixture had on. With two points, bands 0 and 1 are on at 2.0 and 2.1 (100 and about
            // 126 Hz) and the other four go back to their layout frequencies.
            EXPECT_EQ(p.Enabled, j < c.loadedOn) << c.points << " points, band " << j;
            const double layout = kLow + (j + 1) * (kHigh - kLow) / 7;
            EXPECT_NEAR(p.Frequency, j < c.loadedOn ? 2.0 + 0.1 * j : layout, 1e-12);
            EXPECT_EQ(p.ReferenceFrequency, p.Frequency);
        }
    }

    // Out of range: held in the graph's range.
    Equalizer e;
    RXmlElement element("SideChainEq");
    // 9.0 would be a frequency of 10^9 Hz and is held at the upper edge. The gain of -90 is held
    // at -24.
    AddPoint(*element.GetOrAddSubItem("Graph"), 9.0, -90.0);
    e.eq.Store(RStorer{0, &element});
    EXPECT_EQ(e.eq.GetPoint(0).Frequency, kHigh);
    EXPECT_EQ(e.eq.GetPoint(0).Gain, -24.0);
}

TEST(SideChainEqualizerTest, PassSectionSlopeNames)
{
    struct Case { const char* text; int expected; };
    // Names match without regard to case and as a whole: "HP 120" must give 11 and not stop at "HP
    // 12", which is index 2. The unknown "HP 18" falls back to index 2.
    for (const Case c : {Case{"hp 24", 3}, Case{"HP 18", 2}, Case{"", 2}, Case{"HP 120", 11}}) {
        Equalizer e;
        double frequency = 2.0;
        static const char* const names[] = {"Off", "HP 6", "HP 12", "HP 24", "HP 36", "HP 48",
                                            "HP 60", "HP 72", "HP 84", "HP 96", "HP 108", "HP 120"};
        REnumParameter slope;
        slope.GetValue().SetChoices(names, 12);
        // The equalizer holds pointers to the frequency and the slope here, so Store reads and
        // writes these two local variables directly.
        e.eq.HighPass = {&frequency, &slope};
        RXmlElement element("SideChainEq");
        RVariant v;
        v.SetText(c.text);
        element.SetAttribute("HighPassType", v);
        e.eq.Store(RStorer{0, &element});
        EXPECT_EQ(slope.GetIndex(), c.expected) << c.text;
        EXPECT_EQ(frequency, kLow);  // missing "HighPassF"

        RXmlElement saved("SideChainEq");
        e.eq.Store(RStorer{1, &saved});
        // The slope is saved under its name from the choice list, so a file that said "hp 24" is
        // written back as "HP 24".
        EXPECT_EQ(saved.GetAttributeText("HighPassType").ToUTF8String(), names[c.expected]);
        // A frequency at the lower edge is left out, which matches what a load makes of a missing
        // attribute. LowPass was not bound in this test, and no slope is written for it.
        EXPECT_FALSE(saved.HasAttribute("HighPassF"));
        EXPECT_FALSE(saved.HasAttribute("LowPassType"));
    }
}

TEST(SideChainEqualizerTest, TheFiltersInitGivesItSixBandsAndProcessingAllocatesOnce)
{
    RSideChainFilter filter;
    filter.Init(nullptr);
    // The dynamics modules registered the equalizer every filter makes.
    RSideChainEqualizer* eq = GetSideChainEqualizer(filter);
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->GetPointCount(), 6);
    EXPECT_EQ(eq->Parameters.GetGroupCount(), 6);
    // Init leaves the rate at zero; Prepare supplies it before any audio is processed.
    EXPECT_EQ(filter.SampleRate, 0.0);
    filter.EqualizerEnabled = true;
    filter.Prepare(48000);
    RSideChainFilterChannel channel;
    std::vector<float> block(512, 0.5f);
    // Input and output are the same buffer. The channel's equalizer state is checked after this
    // first call.
    filter.Process(channel, block.data(), block.data(), 512, true);
    ASSERT_TRUE(channel.Equalizer != nullptr);
    EXPECT_EQ(eq->FilterCount, 1);  // only the fourth band is on
    for (const float v : block)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(SideChainEqualizerTest, TheProcessorsSubElementFollowsItsSwitch)
{
    RDynamicsProcessor p;
    p.InitSideChain(nullptr);
    RSideChainEqualizer* eq = GetSideChainEqualizer(p.SideChain);
    ASSERT_NE(eq, nullptr);
    eq->GetPoint(0).Gain = 5.0;

    // Off: a "SideChainEq" child is ignored and the bands stay.
    RXmlElement ignored("d");
    RXmlElement* child = ignored.GetOrAddSubItem("SideChainEq");
    // An empty Graph would switch every band off if it were read, so the fourth band staying on
    // shows that the child was skipped.
    child->GetOrAddSubItem("Graph");
    p.SideChain.Store(Loading(ignored), true);
    EXPECT_EQ(eq->GetPoint(0).Gain, 5.0);
    EXPECT_TRUE(eq->GetPoint(3).Enabled);

    // On without the child: an empty one is made and loaded, so the bands take the default
    // layout, all off.
    RXmlElement created("d");
    RVariant on;
    on.SetInt8(1);
    created.SetAttribute("SideChainEqEnabled", on);
    // Loading changes the source element here: the missing child is added to it. The gain of 5 set
    // earlier goes back to 0.
    p.SideChain.Store(Loading(created), true);
    EXPECT_TRUE(created.FindSubItem("SideChainEq") != nullptr);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(eq->GetPoint(i).Enabled) << i;
    EXPECT_EQ(eq->GetPoint(0).Gain, 0.0);
}

TEST(SideChainEqualizerTest, ProcessorSaveLoadSaveGivesIdenticalBytes)
{
    RDynamicsProcessor p;
    p.InitSideChain(nullptr);
    p.LinkChannels = 0.4;
    p.LookAheadDelay = 33;
    p.SuperFastAttack = true;
    p.SideChain.Enabled = true;
    p.SideChain.UpperCorner = 9000.0;
    p.SideChain.ItuPreFilter = true;
    p.SideChain.EqualizerEnabled = true;
    RSideChainEqualizer* eq = GetSideChainEqualizer(p.SideChain);
    ASSERT_NE(eq, nullptr);
    eq->GetPoint(2).Gain = -7.5;
    eq->GetPoint(2).Type = 9;
    eq->GetPoint(2).Harmonics[4] = false;
    eq->Areas.Areas.push_back(std::make_unique<RArea>());
    eq->Areas.Alpha = 0.25;
    RDynamicsSettings s;
    s.AttackMode = 0;
    s.RMSLength = 0.02;

    RXmlElement first("Dynamics");
    // Settings and processor share one element, so their attributes must not collide. The second
    // save below uses the same order.
    s.Store(Saving(first));
    p.Store(Saving(first), true);

    RDynamicsProcessor q;
    q.InitSideChain(nullptr);
    RSideChainEqualizer* loaded = GetSideChainEqualizer(q.SideChain);
    ASSERT_NE(loaded, nullptr);
    RDynamicsSettings t;
    t.Store(Loading(first));
    q.Store(Loading(first), true);
    RXmlElement second("Dynamics");
    t.Store(Saving(second));
    q.Store(Saving(second), true);
    // The element trees are compared first, then the bytes of both file formats.
    EXPECT_EQ(first.Compare(second), 0);
    for (const bool binary : {false, true})
        EXPECT_EQ(Bytes(first, binary), Bytes(second, binary)) << (binary ? "RBX" : "XML");
    // A value that was never written would be missing from both saves and the comparison would
    // still pass, so two of the edited values are also checked directly on the loaded equalizer.
    EXPECT_EQ(loaded->GetPoint(2).Type, 9);
    EXPECT_FALSE(loaded->GetPoint(2).Harmonics[4]);
}

}  // namespace
