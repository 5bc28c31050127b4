/*
 * Tests an envelope generator whose settings, in seconds and levels, become a template of stage
 * ends in samples plus a curve. Update builds both from the active settings, and SetTempo
 * refreshes the parts that follow the tempo. Each voice keeps its own state, which NoteOn, NoteOff
 * and Advance move along the curve it was triggered with. Store loads and saves the settings.
 * Several tests cover what the audio thread depends on: no waiting for a lock held by an editor,
 * and no allocation once buffers have grown.
 */
#include "dsp/generator/RADSR.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/RLock.h"
#include "core/RVariant.h"
#include "dsp/generator/RSignalGenerator.h"
#include "support/RAllocationCounter.h"

namespace {

struct RPointCase
{
    double x, y;
};

// Compares X exactly but Y only to within rounding, as gtest's double comparison allows 4 units in
// the last place.
void ExpectPoints(const REnvelope& envelope, const std::vector<RPointCase>& expected)
{
    // A failed ASSERT leaves this helper at once, so the loop cannot index past a shorter
    // envelope; the calling test carries on.
    ASSERT_EQ(envelope.GetPointCount(), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(envelope.GetPoint(static_cast<int32_t>(i)).X, expected[i].x);
        EXPECT_DOUBLE_EQ(envelope.GetPoint(static_cast<int32_t>(i)).Y, expected[i].y);
    }
}

// Gives each test an envelope already built at 48 kHz, where 0.01 s is 480 samples. Stage times
// are turned into samples by Update, so the rate has to be set before it.
class RADSRTest : public testing::Test
{
protected:
    RADSRTest()
    {
        adsr.SampleRate = 48000.0;
        adsr.Update();
    }
    // Runs before adsr is destroyed, so notices still queued for its event are delivered while the
    // event exists.
    ~RADSRTest() override { GetGlobalEventSender().ExecutePendingEvents(); }

    // Update reads ActiveSettings, so an edit made to Settings shows up in the curve only after
    // this copy.
    void Rebuild()
    {
        adsr.ActiveSettings = adsr.Settings;
        adsr.Update();
    }

    RADSR adsr;
};

TEST_F(RADSRTest, DefaultShapeAt48k)
{
    const RADSRShape& t = adsr.Template;
    EXPECT_EQ(t.DelayEnd, 0.0);
    EXPECT_EQ(t.AttackEnd, 480.0);
    EXPECT_EQ(t.HoldEnd, 480.0);
    EXPECT_EQ(t.DecayEnd, 960.0);
    // The sustain has no length of its own; the curve gives it 0.05 s, so the release starts at
    // 960 + 2400 = 3360.
    EXPECT_EQ(t.ReleaseStart, 3360.0);
    EXPECT_EQ(t.ReleaseEnd, 5760.0);
    // The sustain point sits 1e-10 before the release start, which leaves room for a separate
    // point at 3360 itself when the level has to jump there.
    ExpectPoints(adsr.Shape, {{0, 0}, {480, 1}, {960, 0.5}, {3360 - 1e-10, 0.5}, {5760, 0}});
    EXPECT_EQ(adsr.Shape.MaxX, 5760.0);
    EXPECT_FALSE(t.TremoloOn);
    EXPECT_DOUBLE_EQ(t.TremoloFadeOutStep, 1.0);  // the tremolo is off
}

TEST_F(RADSRTest, SustainAndHoldLevelDecideTheDecayAndReleasePoints)
{
    adsr.Settings.Sustain = 1.0;
    Rebuild();
    // With sustain at the peak level there is nothing to decay to, so the decay point is left out.
    ExpectPoints(adsr.Shape, {{0, 0}, {480, 1}, {3360 - 1e-10, 1}, {5760, 0}});
    adsr.Settings.Sustain = 0.0;
    Rebuild();
    // With sustain 0 the release would have nothing to fall from, so it gets its own starting
    // point at 0.5. The curve jumps from 0 to 0.5 within 1e-10 samples.
    ExpectPoints(adsr.Shape, {{0, 0}, {480, 1}, {960, 0}, {3360 - 1e-10, 0}, {3360, 0.5}, {5760, 0}});
    // A short hold is at least 0.001 of the attack.
    adsr.Settings.Sustain = 0.5;
    adsr.Settings.Attack = 1.0;
    adsr.Settings.Hold = 0.0001;
    adsr.Settings.HoldLevel = 0.8;
    adsr.Settings.Delay = 0.01;
    Rebuild();
    // 0.0001 s would be 4.8 samples; the lower limit of 0.001 times the 1 s attack makes it 48.
    EXPECT_EQ(adsr.Template.HoldEnd - adsr.Template.AttackEnd, 48.0);
    // The stages add up as 480 delay, 48000 attack, 48 hold, 480 decay, 2400 sustain and 2400
    // release. The hold ends at HoldLevel, 0.8, not at the peak.
    ExpectPoints(adsr.Shape,
                 {{0, 0}, {480, 0}, {48480, 1}, {48528, 0.8}, {49008, 0.5}, {51408 - 1e-10, 0.5}, {53808, 0}});
}

TEST_F(RADSRTest, StageGridSnapsAt120)
{
    struct Case
    {
        int32_t grid;
        double time, snapped;
    };
    // At 120 a beat lasts 0.5 s. No row rounds down: on grid 1 a time of 0.3 is past 0.25 and goes
    // up to 0.5, while 0.5 is already on the grid and stays. Grid 0 leaves the time as it is.
    const Case cases[] = {
        {1, 0.3, 0.5},        {1, 0.2, 0.25},       {1, 0.5, 0.5},         {1, 0.7, 1.0},
        {1, 0.05, 0.0625},    {3, 0.3, 1.0 / 3.0},  {3, 0.1, 1.0 / 6.0},   {3, 0.05, 1.0 / 12.0},
        {3, 0.5, 0.5},        {5, 0.3, 0.375},      {6, 0.3, 0.5},         {7, 0.3, 0.5},
        {2, 0.5, 2.0 / 3.0},  {4, 0.1, 1.0 / 6.0},  {0, 0.3, 0.3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(RADSR::GetStageGridName(c.grid)) + " " + std::to_string(c.time));
        adsr.ADSRTempoSync = c.grid;
        EXPECT_NEAR(adsr.QuantizeTime(c.time), c.snapped, 1e-12);
        // Zero must stay zero on each grid, or a stage that is switched off would gain a length.
        EXPECT_EQ(adsr.QuantizeTime(0.0), 0.0);
    }
}

TEST_F(RADSRTest, NegativeTimesAndNoTempoNeverHang)
{
    // The stage grid is on, so the negative times below also pass through the snapping. They end
    // up as stages of no length.
    adsr.ADSRTempoSync = 1;
    adsr.Settings.Attack = -0.5;
    adsr.Settings.Delay = -1.0;
    adsr.Settings.Release = -2.0;
    Rebuild();
    EXPECT_EQ(adsr.Template.DelayEnd, 0.0);
    EXPECT_EQ(adsr.Template.AttackEnd, 0.0);
    EXPECT_GE(adsr.Template.ReleaseEnd, adsr.Template.ReleaseStart);
    // None of these tempos gives a usable beat length, so the attack keeps its unsnapped 0.3 s,
    // 14400 samples, although the grid is still on.
    for (double tempo : {0.0, -120.0, double(NAN), double(INFINITY)})
    {
        adsr.SetTempo(adsr.Template, tempo);
        adsr.Settings.Attack = 0.3;
        Rebuild();
        EXPECT_EQ(adsr.Template.AttackEnd, 0.3 * 48000.0);
    }

    RXmlElement element;
    RVariant negative;
    negative.SetDouble(-3.0);
    element.SetAttribute(RAttributeKey("Decay"), negative);
    element.SetAttribute(RAttributeKey("Hold"), negative);
    // The first RStorer field picks the direction: 0 loads from the element, 1 saves into it.
    // Negative times are raised to 0 while loading.
    adsr.Store(RStorer{0, &element});
    EXPECT_EQ(adsr.Settings.Decay, 0.0);
    EXPECT_EQ(adsr.Settings.Hold, 0.0);
}

// Counts the notices delivered, so a test can tell an event that is only queued from one that has
// run.
class RShapeListener : public REventReceiver
{
public:
    void OnShape(const RADSREvent&) { ++count; }
    int count = 0;
};

// SetTempo runs in the owner's block: with the global lock held by the editor thread it returns
// at once, and the notice of the new tempo follows at the next call after the lock is free.
TEST_F(RADSRTest, SetTempoNeverWaitsForTheGlobalLockAndPostsItsNoticeLater)
{
    RShapeListener listener;
    adsr.ShapeChangedEvent.Connect(&listener, &RShapeListener::OnShape);
    // The flag is global to the process, so its old value is kept and put back at the end.
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    // The first latch tells the test that the editor thread holds the lock, the second tells that
    // thread to let go.
    std::latch held(1), release(1);
    std::thread editor([&] {
        GetGlobalLock().Lock(true);
        held.count_down();
        release.wait();
        GetGlobalLock().Unlock();
    });
    held.wait();
    // SetTempo runs on another thread so that the test can stop waiting for it: if it did block on
    // the lock, the wait below would give up after 5 seconds.
    auto block = std::async(std::launch::async, [&] { adsr.SetTempo(adsr.Template, 90.0); });
    const bool returned = block.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The lock must be freed before block.wait(), otherwise a SetTempo stuck on it would hang the
    // test instead of failing it.
    release.count_down();
    editor.join();
    block.wait();
    EXPECT_TRUE(returned);
    EXPECT_EQ(adsr.ShapeChangedEvent.GetQueuedCount(), 0);
    // The tempo is the same 90 as before, so the one notice queued now is the one held back while
    // the lock was taken.
    adsr.SetTempo(adsr.Template, 90.0);
    EXPECT_EQ(adsr.ShapeChangedEvent.GetQueuedCount(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(listener.count, 1);
    SetGlobalLockActive(wasActive);
}

TEST_F(RADSRTest, SetTempoComputesTremoloAndPostsOnChange)
{
    RShapeListener listener;
    adsr.ShapeChangedEvent.Connect(&listener, &RShapeListener::OnShape);
    adsr.Settings.Tremolo = 0.5;
    Rebuild();
    auto pending = [&] { return GetGlobalEventSender().CountPending(&adsr.ShapeChangedEvent); };
    // The rebuild alone posts nothing; the notices counted from here on come from SetTempo.
    EXPECT_EQ(pending(), 0);

    // A difference of 1e-11 from the initial 120 counts as no change, so nothing is posted. The
    // tremolo step is computed all the same, here from the free rate of 6 Hz.
    adsr.SetTempo(adsr.Template, 120.0 + 1e-11);
    EXPECT_EQ(pending(), 0);
    EXPECT_DOUBLE_EQ(adsr.Template.TremoloPhaseStep, 6.0 / 48000.0);
    EXPECT_DOUBLE_EQ(adsr.Template.TremoloDepth, 0.5);

    adsr.TempoSync = 15;  // "1/4"
    const int32_t changeCount = adsr.Shape.GetChangeCount();
    adsr.SetTempo(adsr.Template, 60.0);
    // At 60 a quarter note lasts one second, so the tremolo makes one cycle per 48000 samples; at
    // 120 it makes two.
    EXPECT_DOUBLE_EQ(adsr.Template.TremoloPhaseStep, 1.0 / 48000.0);
    EXPECT_EQ(pending(), 1);
    adsr.SetTempo(adsr.Template, 120.0);
    EXPECT_DOUBLE_EQ(adsr.Template.TremoloPhaseStep, 2.0 / 48000.0);
    EXPECT_EQ(pending(), 1);  // one occurrence while one is queued
    EXPECT_EQ(adsr.Shape.GetChangeCount(), changeCount);  // no stage grid: no rebuild
    adsr.TempoSync = 16;  // "1/4 T"
    adsr.SetTempo(adsr.Template, 120.0);
    // A quarter triplet lasts two thirds of a quarter, 1/3 s at 120, which gives 3 cycles per
    // second.
    EXPECT_DOUBLE_EQ(adsr.Template.TremoloPhaseStep, 3.0 / 48000.0);

    adsr.TremoloBySustain = true;
    adsr.TremoloRandomPhase = true;
    adsr.SetTempo(adsr.Template, 120.0);
    // The depth is scaled by the sustain level: 0.5 * 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(adsr.Template.TremoloDepth, 0.25);
    // The fade-in takes 0.02 s, 960 samples.
    EXPECT_DOUBLE_EQ(adsr.Template.TremoloFadeInStep, 1.0 / (0.02 * 48000.0));

    adsr.ADSRTempoSync = 1;
    adsr.SetTempo(adsr.Template, 100.0);
    // With a stage grid the snapped lengths depend on the tempo, so this change rebuilds the curve
    // as well.
    EXPECT_NE(adsr.Shape.GetChangeCount(), changeCount);
    EXPECT_EQ(pending(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    // The tempo changes since the first notice share a single queued occurrence, so the listener
    // hears just one.
    EXPECT_EQ(listener.count, 1);
}

TEST_F(RADSRTest, VoiceRunsThroughItsStages)
{
    RADSRState voice;
    voice.ResetToIdle();
    EXPECT_EQ(adsr.Advance(voice, 64), 0.0);
    adsr.NoteOn(voice, 100);
    // A note that starts 100 samples into the block begins at a negative position and reaches the
    // curve after that many samples.
    EXPECT_EQ(voice.Position, -100.0);
    // Advance returns the level at the position before the move: it reads -100, which is silence,
    // and then steps to 240.
    EXPECT_EQ(adsr.Advance(voice, 340), 0.0);  // waits for its offset
    EXPECT_NEAR(adsr.Advance(voice, 240), 0.5, 1e-9);  // at 240: halfway up the attack
    EXPECT_NEAR(adsr.Advance(voice, 240), 1.0, 1e-9);
    // The previous call moved to 720, halfway down the decay from 1 to 0.5, so 0.75 is read here.
    // The 4000 samples would overshoot the release start, where the position is held.
    EXPECT_NEAR(adsr.Advance(voice, 4000), 0.75, 1e-9);
    EXPECT_EQ(voice.Position, adsr.Template.ReleaseStart);  // stops at the release start
    EXPECT_NEAR(adsr.Advance(voice, 64), 0.5, 1e-9);        // sustain
    adsr.NoteOff(voice, 10);
    EXPECT_TRUE(voice.ReleasePending);
    // The countdown of 10 runs out within these 64 samples, yet the returned level is still the
    // sustain at the start of the block.
    EXPECT_NEAR(adsr.Advance(voice, 64), 0.5, 1e-9);
    EXPECT_TRUE(voice.Releasing);
    // The scale fits the release to the level the voice has. That level equals the curve's own 0.5
    // at the release start, so it is 1.
    EXPECT_NEAR(voice.ReleaseScale, 1.0, 1e-9);
    EXPECT_NEAR(adsr.Advance(voice, 1200), 0.5, 1e-9);
    // 1200 of the release's 2400 samples have passed, so the level has halved.
    EXPECT_NEAR(adsr.Advance(voice, 1200), 0.25, 1e-9);
    EXPECT_NEAR(adsr.Advance(voice, 64), 0.0, 1e-9);
    EXPECT_EQ(adsr.Advance(voice, 64), 0.0);
    adsr.NoteOff(voice, 0);  // a second release does nothing
    EXPECT_FALSE(voice.Finished);
}

TEST_F(RADSRTest, RetriggerContinuesFromTheLevel)
{
    RADSRState voice;
    voice.ResetToIdle();
    adsr.NoteOn(voice, 0);
    adsr.Advance(voice, 2000);  // sustain at 0.5
    adsr.NoteOn(voice, 32);
    // The voice stood at 0.5, so it re-enters the attack where the curve has that level, sample
    // 240, and the offset of 32 does not appear in the position.
    EXPECT_NEAR(voice.Position, 0.5 * 480.0, 1e-9);
    // Advancing by 0 reads the level without moving the voice.
    EXPECT_NEAR(adsr.Advance(voice, 0), 0.5, 1e-9);

    // A shaped attack: the bisection finds the same level.
    adsr.Settings.AttackShape = 0.6;
    Rebuild();
    adsr.Advance(voice, 2000);
    adsr.NoteOn(voice, 0);
    // The bisection only approaches the level, hence the wider tolerance than for the straight
    // attack.
    EXPECT_NEAR(adsr.Advance(voice, 0), 0.5, 1e-4);

    // With a delay the retrigger starts from silence.
    adsr.Settings.Delay = 0.01;
    Rebuild();
    adsr.NoteOn(voice, 0);
    adsr.Advance(voice, 3000);
    adsr.NoteOn(voice, 16);
    // The position is minus the offset, as for a fresh note, because a delay stage lies in front
    // of the attack.
    EXPECT_EQ(voice.Position, -16.0);
}

TEST_F(RADSRTest, DelayedReleaseWaitsForTheDecay)
{
    adsr.ImmediateRelease = false;
    RADSRState voice;
    voice.ResetToIdle();
    adsr.NoteOff(voice, 0);
    // An idle voice has nothing to release, so it is marked finished at once; the next NoteOn
    // clears the mark.
    EXPECT_TRUE(voice.Finished);
    adsr.NoteOn(voice, 0);
    EXPECT_FALSE(voice.Finished);
    adsr.Advance(voice, 100);
    adsr.NoteOff(voice, 8);
    // The release waits for its offset plus what is left until the decay ends at 960: 8 + 860 =
    // 868 samples.
    EXPECT_EQ(voice.ReleaseCountdown, 8.0 + 960.0 - 100.0);
}

TEST_F(RADSRTest, TremoloDipsTheSustain)
{
    adsr.Settings.Tremolo = 0.4;
    Rebuild();
    RADSRState voice;
    voice.ResetToIdle();
    adsr.NoteOn(voice, 0);
    EXPECT_EQ(voice.TremoloFade, 1.0);  // no fade-in
    adsr.Advance(voice, 2000);
    double low = 1.0, high = 0.0;
    // 200 blocks of 64 are 12800 samples. At the default 6 Hz a tremolo cycle takes 8000, so both
    // the lowest and the highest point are passed.
    for (int32_t i = 0; i < 200; ++i)
    {
        const double v = adsr.Advance(voice, 64);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_LT(low, 0.5 - 0.1);
    EXPECT_GE(low, 0.0);
    EXPECT_GT(high, low + 0.2);
}

// An envelope reads the shared default tremolo shape until a load brings settings of its own;
// the stored forms are those of an envelope that always had its own generator.
TEST_F(RADSRTest, TheTremoloShapeIsTheDefaultUntilALoadBringsItsOwn)
{
    // An untouched generator serves as the reference for the shared default, both in its values
    // and in its saved form.
    RSignalGenerator reset;
    RXmlElement resetSaved("TremoloShape");
    reset.Store(RStorer{1, &resetSaved});
    const double phases[] = {0.0, 0.1, 0.25, 0.6, 0.9};
    for (double p : phases)
        EXPECT_EQ(adsr.GetTremoloShape().ValueAt(p), reset.ValueAt(p)) << p;
    RXmlElement fresh;
    adsr.Store(RStorer{1, &fresh});
    ASSERT_NE(fresh.FindSubItem("TremoloShape"), nullptr);
    EXPECT_EQ(fresh.FindSubItem("TremoloShape")->Compare(resetSaved), 0);

    RSignalGenerator own;
    own.PendingSettings.ShapeValue = 1.5;
    // Edits go into the pending settings first; they are applied and the generator updated before
    // its values are read.
    own.ApplyPendingSettings();
    own.Update();
    RXmlElement state;
    own.Store(RStorer{1, state.GetOrAddSubItem("TremoloShape")});
    // If the changed shape saved no attributes, the load below would prove nothing.
    ASSERT_GT(state.FindSubItem("TremoloShape")->GetAttributeCount(), 0);
    adsr.Store(RStorer{0, &state});
    for (double p : phases)
        EXPECT_EQ(adsr.GetTremoloShape().ValueAt(p), own.ValueAt(p)) << p;
    RXmlElement saved;
    adsr.Store(RStorer{1, &saved});
    ASSERT_NE(saved.FindSubItem("TremoloShape"), nullptr);
    EXPECT_EQ(saved.FindSubItem("TremoloShape")->Compare(*state.FindSubItem("TremoloShape")), 0);

    // A state without one loads the generator from nothing, with or without an own one.
    RSignalGenerator loadedEmpty;
    RXmlElement empty;
    loadedEmpty.Store(RStorer{0, &empty});
    RXmlElement loadedSaved("TremoloShape");
    loadedEmpty.Store(RStorer{1, &loadedSaved});
    RADSR other;
    // By now adsr has a generator of its own from the load above, while other has loaded nothing
    // yet; both must end up the same.
    for (RADSR* envelope : {&adsr, &other})
    {
        RXmlElement plain;
        envelope->Store(RStorer{0, &plain});
        for (double p : phases)
            EXPECT_EQ(envelope->GetTremoloShape().ValueAt(p), loadedEmpty.ValueAt(p)) << p;
        RXmlElement resaved;
        envelope->Store(RStorer{1, &resaved});
        const RXmlElement* shape = resaved.FindSubItem("TremoloShape");
        // A generator whose saved form is empty leaves no sub-element behind; otherwise the
        // sub-element must match that form.
        if (loadedSaved.GetAttributeCount() == 0 && !loadedSaved.GetFirstChild())
            EXPECT_EQ(shape, nullptr);
        else
            EXPECT_TRUE(shape && shape->Compare(loadedSaved) == 0);
    }
}

TEST_F(RADSRTest, StoreWritesOnlyChangesAndReadsNames)
{
    RXmlElement fresh;
    adsr.Store(RStorer{1, &fresh});
    // Settings at their defaults are not written, so a fresh envelope saves no attributes.
    EXPECT_EQ(fresh.GetAttributeCount(), 0);

    adsr.Settings.Delay = 0.1;
    adsr.Settings.Sustain = 0.3;
    adsr.ImmediateRelease = false;
    adsr.TempoSync = 16;
    adsr.ADSRTempoSync = 3;
    adsr.TremoloInReleaseStage = true;
    RXmlElement saved;
    adsr.Store(RStorer{1, &saved});
    // The choice is stored under its name, not its index of 16.
    EXPECT_EQ(saved.GetAttributeText(RAttributeKey("TempoSync"), RString()).ToUTF8String(), "1/4 T");
    EXPECT_EQ(saved.GetAttributeText(RAttributeKey("ADSRTempoSync"), RString()).ToUTF8String(),
              "Straight & Triplets (8)");
    EXPECT_EQ(saved.GetAttribute(RAttributeKey("ImmediateRelease")).GetInt32(), 0);

    RADSR loaded;
    // Loading already computes stage ends in samples, so the rate has to be set first.
    loaded.SampleRate = 48000.0;
    loaded.Store(RStorer{0, &saved});
    EXPECT_EQ(loaded.Settings.Delay, 0.1);
    // Loading fills the active settings too, without a separate copy from Settings.
    EXPECT_EQ(loaded.ActiveSettings.Sustain, 0.3);
    EXPECT_FALSE(loaded.ImmediateRelease);
    EXPECT_TRUE(loaded.TremoloInReleaseStage);
    EXPECT_EQ(loaded.TempoSync, 16);
    EXPECT_EQ(loaded.ADSRTempoSync, 3);
    EXPECT_TRUE(loaded.NeedsUpdate);
    EXPECT_DOUBLE_EQ(loaded.Template.DelayEnd, 48000.0 / 6.0);  // 0.1 s snapped to T/2 at 120

    // Names match without regard to case, and text that names no choice, the empty string
    // included, gives index 0.
    const struct
    {
        const char* text;
        int32_t index;
    } names[] = {{"1/4 t", 16}, {"Off", 0}, {"3/4", 0}, {"1/128", 0}, {"", 0}, {"1/64 T", 24}};
    for (const auto& n : names)
    {
        SCOPED_TRACE(n.text);
        RXmlElement element;
        RVariant text;
        text.SetText(RTextRef(n.text));
        element.SetAttribute(RAttributeKey("TempoSync"), text);
        // The same envelope is loaded again and again, so the delay of 0.1 from the earlier load
        // must go back to its default when the element lacks it.
        loaded.Store(RStorer{0, &element});
        EXPECT_EQ(loaded.TempoSync, n.index);
        EXPECT_TRUE(loaded.ImmediateRelease);  // absent loads true
        EXPECT_EQ(loaded.Settings.Delay, 0.0);
    }
}

TEST_F(RADSRTest, CustomShapeStoresTheCurvesInsteadOfTheStages)
{
    adsr.CustomShape = true;
    adsr.Settings.Sustain = 0.2;
    adsr.Settings.Hold = 0.3;
    RXmlElement saved;
    adsr.Store(RStorer{1, &saved});
    EXPECT_TRUE(saved.HasAttribute(RAttributeKey("CustomShape")));
    EXPECT_NE(saved.FindSubItem(RTextRef("EnvelopeAttack")), nullptr);
    EXPECT_NE(saved.FindSubItem(RTextRef("EnvelopeRelease")), nullptr);
    // Sustain and Hold were changed above and still must not be written. Attack and Release are
    // not in this list, as they still set the lengths of the two curves.
    for (const char* key : {"Delay", "Hold", "HoldLevel", "Decay", "AttackShape", "DecayShape", "ReleaseShape",
                            "Sustain", "Smoothing"})
        EXPECT_FALSE(saved.HasAttribute(RAttributeKey(key))) << key;

    adsr.ActiveSettings = adsr.Settings;
    adsr.Update();
    EXPECT_EQ(adsr.Template.AttackEnd, 480.0);
    // There is no hold or decay after a drawn attack, so the decay ends where the attack does.
    EXPECT_EQ(adsr.Template.DecayEnd, 480.0);
    EXPECT_EQ(adsr.Template.ReleaseStart, 480.0 + 2400.0);
    // The attack curve (0,0) (0.5,1) (1,0.5) scaled to the attack, then the release from 0.5.
    EXPECT_EQ(adsr.Shape.GetPoint(1).X, 240.0);
    // The last point but one starts the release, lifted or lowered to the 0.5 the attack curve
    // ends on.
    EXPECT_DOUBLE_EQ(adsr.Shape.GetPoint(adsr.Shape.GetPointCount() - 2).Y, 0.5);

    // A load without "CustomShape" resets both curves, sub-elements or not.
    adsr.AttackEnvelope.DeletePoints();
    RXmlElement plain;
    plain.GetOrAddSubItem(RTextRef("EnvelopeAttack"));
    adsr.Store(RStorer{0, &plain});
    EXPECT_FALSE(adsr.CustomShape);
    ExpectPoints(adsr.AttackEnvelope, {{0, 0}, {0.5, 1}, {1, 0.5}});
    ExpectPoints(adsr.ReleaseEnvelope, {{0, 1}, {1, 0}});
}

TEST_F(RADSRTest, PresetsGoThroughTheStore)
{
    adsr.Settings.Attack = 0.2;
    RXmlElement cancelled;
    RString name;
    // A prompt that returns false stands for a cancelled dialog; nothing may then be written to
    // the preset.
    SetPresetNamePrompt([](RString&, RString&) { return false; });
    EXPECT_FALSE(adsr.AskNewPresetName(cancelled, name, false));
    // Takes the prompt out again, so the next call runs without one and succeeds.
    SetPresetNamePrompt(nullptr);
    EXPECT_EQ(cancelled.GetAttributeCount(), 0);
    RXmlElement preset;
    EXPECT_TRUE(adsr.AskNewPresetName(preset, name, true));
    EXPECT_DOUBLE_EQ(preset.GetAttribute(RAttributeKey("Attack")).GetDouble(), 0.2);
    RXmlElement empty;
    // A preset without attributes loads as the defaults, which brings the attack back to 0.01.
    EXPECT_TRUE(adsr.LoadPreset(empty));
    EXPECT_EQ(adsr.Settings.Attack, 0.01);
}

// The smallest manager that can be created: its override does nothing, since the test uses only
// the preset id and name held by the base class.
class RPlainPresetManager : public RPresetManagerInterface
{
public:
    void SetTarget(RPresetable*, const char*, RControl*, const RString&) override {}
};

TEST(RADSRPresetManagerTest, StoreKeepsTheCurrentPreset)
{
    // The factory is asked while the envelope is constructed, so it must be set before that and
    // can be removed straight after.
    SetPresetManagerFactory([]() -> std::unique_ptr<RPresetManagerInterface> {
        return std::make_unique<RPlainPresetManager>();
    });
    RADSR adsr;
    SetPresetManagerFactory(nullptr);
    ASSERT_NE(adsr.PresetManager, nullptr);
    RPresetManagerInterface& manager = *adsr.PresetManager;

    manager.CurrentPresetName = RString(u"Pluck");
    RXmlElement byName;
    adsr.Store(RStorer{1, &byName});
    EXPECT_FALSE(byName.HasAttribute(RAttributeKey("CurrentPresetID")));  // only when not empty
    EXPECT_FALSE(byName.HasAttribute(RAttributeKey("CurrentPresetName")));  // never written

    manager.CurrentPresetId = RString(u"Plucks~Pluck 7");
    RXmlElement full;
    adsr.Store(RStorer{1, &full});
    // Both are cleared so that whatever they hold afterwards came from the load.
    manager.CurrentPresetId = manager.CurrentPresetName = RString();
    adsr.Store(RStorer{0, &full});
    EXPECT_EQ(manager.CurrentPresetId.ToUTF8String(), "Plucks~Pluck 7");
    // The name is not stored; it is taken from the id, as the part after the tilde.
    EXPECT_EQ(manager.CurrentPresetName.ToUTF8String(), "Pluck 7");

    RXmlElement none;
    adsr.Store(RStorer{0, &none});
    EXPECT_TRUE(manager.CurrentPresetId.IsEmpty());
    EXPECT_TRUE(manager.CurrentPresetName.IsEmpty());
}

TEST_F(RADSRTest, RandomizeOnlyEverSwitchesTheTremoloOff)
{
    int32_t off = 0;
    for (int32_t i = 0; i < 300; ++i)
    {
        // The tremolo is switched on again before each pass, as an earlier one may have turned it
        // off.
        adsr.Settings.Tremolo = adsr.ActiveSettings.Tremolo = 0.5;
        adsr.Randomize();
        off += adsr.Settings.Tremolo == 0.0;
        EXPECT_EQ(adsr.Settings.Tremolo, adsr.ActiveSettings.Tremolo);
    }
    // The limits allow anything strictly between a half and five sixths of the 300 passes, so
    // chance alone hardly ever fails the test.
    EXPECT_GT(off, 150);
    EXPECT_LT(off, 250);
    adsr.Settings.Tremolo = adsr.ActiveSettings.Tremolo = 0.0;
    adsr.Randomize();
    EXPECT_EQ(adsr.Settings.Tremolo, 0.0);
}

TEST_F(RADSRTest, RebuildsAfterEditsAllocateNothingOnceTheirCurvesHaveGrown)
{
    // The owner rebuilds at the start of a block after an edit, on the audio thread. Voices keep
    // the curve they were triggered with, so three sounding voices hold three older curves.
    RADSRState voices[3];
    for (RADSRState& voice : voices)
        voice.ResetToIdle();
    // One edit: new settings, a rebuild, then one of the three voices retriggered in turn. The
    // moduli 7 and 5 make the settings repeat only after 35 steps, so neighbouring steps build
    // different curves.
    const auto edit = [&](int32_t step) {
        adsr.Settings.Attack = 0.01 + 0.001 * (step % 7);
        adsr.Settings.Sustain = 0.3 + 0.05 * (step % 5);
        Rebuild();
        adsr.NoteOn(voices[step % 3], 0);
        adsr.Advance(voices[step % 3], 64);
    };
    // Eight steps trigger each voice at least twice, which brings the needed curves into being
    // before counting starts.
    for (int32_t step = 0; step < 8; ++step)
        edit(step);
    RTest::RAllocationCounter counter;
    for (int32_t step = 8; step < 40; ++step)
        edit(step);
    EXPECT_EQ(counter.Allocations(), 0);
    // Each voice still follows the curve it was triggered with.
    const std::shared_ptr<RCurveSegments> current = adsr.Template.Segments;
    // Step 39, the last one, triggered voice 0, so it holds the current curve; voice 2 was
    // triggered at step 38 and holds an older one.
    EXPECT_EQ(voices[39 % 3].Segments, current);
    EXPECT_NE(voices[38 % 3].Segments, current);

    // The curve rewritten in place is the one a new envelope builds from the same settings.
    RADSR fresh;
    fresh.SampleRate = adsr.SampleRate;
    fresh.Settings = adsr.Settings;
    fresh.ActiveSettings = fresh.Settings;
    fresh.Update();
    ASSERT_EQ(fresh.Shape.GetPointCount(), adsr.Shape.GetPointCount());
    for (double x = 0.0; x < adsr.Template.ReleaseEnd; x += adsr.Template.ReleaseEnd / 97.0)
        ASSERT_EQ(fresh.Template.Segments->GetValue(x), current->GetValue(x)) << x;
}

TEST_F(RADSRTest, VoiceOperationsAllocateNothing)
{
    adsr.Settings.Tremolo = 0.3;
    adsr.TremoloInReleaseStage = true;
    Rebuild();
    RADSRState voice;
    voice.ResetToIdle();
    // A first note and block run before the counter starts, so one-time growth is not counted.
    adsr.NoteOn(voice, 0);
    adsr.Advance(voice, 64);
    RTest::RAllocationCounter counter;
    for (int32_t block = 0; block < 200; ++block)
    {
        // Every 50 blocks bring one note on and, 30 blocks later, one note off, so later notes
        // retrigger a voice that is already in use.
        if (block % 50 == 0)
            adsr.NoteOn(voice, 3);
        if (block % 50 == 30)
            adsr.NoteOff(voice, 5);
        adsr.SetTempo(adsr.Template, 120.0);
        adsr.Advance(voice, 64);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

// The custom shape as it was built before drawn curves were handed over as copies: the attack
// curve scaled to the attack, the release curve scaled to the release after the 0.05 s gap,
// lifted to the level the attack ends with and normalised, appended; then constrained.
void ExpectLegacyCustomShape(RADSR& adsr)
{
    const RADSRShape& shape = adsr.Template;
    REnvelope expected;
    expected.CopyFrom(adsr.AttackEnvelope);
    expected.ScaleX(shape.AttackEnd, true);
    expected.MinX = 0.0;
    expected.MaxX = shape.ReleaseEnd;
    REnvelope part(adsr.ReleaseEnvelope);
    part.ScaleX(adsr.ActiveSettings.Release * adsr.SampleRate, true);
    part.Offset(shape.ReleaseStart, 0.0, false);
    // Counted before the release is appended, because the last attack point gives the level the
    // release is matched to.
    const int32_t own = expected.GetPointCount();
    // Levels below 1e-5 are not matched: dividing by one would blow the release up, and scaling to
    // one would flatten it.
    if (part.GetPointCount() > 0 && own > 0 && part.GetPoint(0).Y >= 1e-5 &&
        expected.GetPoint(own - 1).Y >= 1e-5)
        part.ScaleY(expected.GetPoint(own - 1).Y / part.GetPoint(0).Y, true);
    part.NormalizeY(true);
    for (int32_t i = 0; i < part.GetPointCount(); ++i)
        expected.AddPoint(new REnvelopePoint(part.GetPoint(i)));
    expected.Update();
    ASSERT_EQ(adsr.Shape.GetPointCount(), expected.GetPointCount());
    for (int32_t i = 0; i < expected.GetPointCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(adsr.Shape.GetPoint(i).X, expected.GetPoint(i).X);
        EXPECT_EQ(adsr.Shape.GetPoint(i).Y, expected.GetPoint(i).Y);
    }
    EXPECT_EQ(adsr.Shape.MaxX, expected.MaxX);
    EXPECT_EQ(adsr.Shape.MaxY, expected.MaxY);
}

// An editor draws the custom shape on its own thread (under the curves' own lock, which the
// audio thread never takes) and hands each stroke over; the audio thread rebuilds at the start of
// a block when asked, triggers and advances a voice, and allocates nothing over 1,000 blocks and
// 100 rebuilds, while the drawn curve grows and shrinks between 3 and 12 points. At the end the shape is the
// one the drawn curves give.
TEST_F(RADSRTest, ADrawnCustomShapeReachesTheAudioThreadWithoutWaitingOrAllocating)
{
    RCriticalSection curves;
    // Both curves share one lock, so a stroke that changes the two of them needs a single guard.
    adsr.AttackEnvelope.Lock = &curves;
    adsr.ReleaseEnvelope.Lock = &curves;
    adsr.CustomShape = true;
    adsr.Settings.Attack = 0.02;
    adsr.Settings.Release = 0.1;
    Rebuild();
    RADSRState voice;
    voice.ResetToIdle();
    const auto block = [&](int32_t index) {
        // Reading and clearing the flag in one step, before the rebuild, means a stroke handed
        // over during Update raises it again and is taken by a later block.
        if (adsr.NeedsUpdate.exchange(false, std::memory_order_acq_rel))
            adsr.Update();
        if (index % 40 == 0)
            adsr.NoteOn(voice, 3);
        if (index % 40 == 25)
            adsr.NoteOff(voice, 5);
        return adsr.Advance(voice, 64);
    };
    // These blocks run before the editor starts and before counting, to let the first buffers
    // grow.
    for (int32_t i = 0; i < 8; ++i)
        block(i);

    std::atomic<bool> done{false};
    std::atomic<int32_t> strokes{0};
    // Holds the counted loop back until the editor has handed over its first stroke.
    std::latch drawing(1);
    std::thread editor([&] {
        for (int32_t stroke = 0; !done.load(std::memory_order_acquire); ++stroke) {
            {
                RLockGuard guard(curves);
                REnvelope& attack = adsr.AttackEnvelope;
                attack.DeletePoints();
                // The count changes every five strokes: strokes 0 to 4 draw 3 points, 45 to 49
                // draw 12, and stroke 50 starts again at 3.
                const int32_t n = 3 + (stroke / 5) % 10;
                for (int32_t i = 0; i < n; ++i) {
                    // Spreads the points over 0 to 1 with one on each end; n is at least 3, so the
                    // divisor is not zero.
                    const double x = static_cast<double>(i) / (n - 1);
                    attack.AddPoint(
                        new REnvelopePoint(x, i == 0 ? 0.0 : 0.5 + 0.5 * std::sin(x * 3.0 + stroke), 0.2));
                }
                // The release start cycles through 0.6, 0.8 and 1.0, so its level keeps changing
                // against the end of the attack.
                adsr.ReleaseEnvelope.GetPoint(0).Y = 0.6 + 0.4 * ((stroke % 3) / 2.0);
                attack.Update();
                adsr.ReleaseEnvelope.Update();
            }
            adsr.PrepareCustomShape();
            // fetch_add returns the count before adding, so only the first stroke finds 0. The
            // latch starts at 1 and must not be counted down a second time.
            if (strokes.fetch_add(1, std::memory_order_acq_rel) == 0)
                drawing.count_down();
        }
    });
    drawing.wait();
    int32_t rebuilds = 0;
    RTest::RAllocationCounter counter;
    // At least 1,000 blocks, and on until 100 of them have taken a new stroke (strokes drawn
    // while the audio thread waits for the processor come as one).
    for (int32_t i = 0; i < 1000 || rebuilds < 100; ++i) {
        // Looked at before block() clears the flag. A stroke that arrives between the two is still
        // taken but not counted, which only makes the loop run longer.
        rebuilds += adsr.NeedsUpdate.load(std::memory_order_acquire) ? 1 : 0;
        const double level = block(i);
        ASSERT_TRUE(std::isfinite(level)) << i;
    }
    // Read before the shutdown and join, which are not part of the block work being measured.
    const int64_t allocations = counter.Allocations();
    done.store(true, std::memory_order_release);
    editor.join();
    EXPECT_EQ(allocations, 0);

    // The editor may have handed over a last stroke after the final block, so one more rebuild
    // brings the shape up to date before the comparison.
    adsr.Update();
    ExpectLegacyCustomShape(adsr);
    // The lock is a local of this test and is destroyed before the fixture's envelope, so the
    // curves must not keep pointing to it.
    adsr.AttackEnvelope.Lock = nullptr;
    adsr.ReleaseEnvelope.Lock = nullptr;
}

}  // namespace
