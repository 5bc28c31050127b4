/*
 * Checks how the tremolo's LFO phase advances, how tempo sync, MIDI notes and the override steer
 * it, and how the related settings are saved and loaded. The tests edit parameters or plain fields
 * on a module, then drive it with whole blocks of silence, or with PrepareModulationBlock alone
 * where the values at the block's start are enough. Results are read back from the module's
 * modulation buffer (phase, step, voice states) and from its generator. Order matters: edits take
 * effect at the next block, and a shape change passes through PendingSettings and
 * ApplyPendingSettings before Update or the Changed flag makes it count.
 */
#include "modules/modulation/RModulationPluginBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include "core/RRandom48.h"
#include "io/RXmlElement.h"
#include "RTremoloTestTools.h"

using namespace RTremoloTest;
using RModuleTest::SavedBytes;

namespace {

// Runs one block of silence through the block path (the phase frame runs as with audio).
void RunBlock(RTremoloPlugin& module, int32_t samples = kBlock)
{
    // The returned gains are dropped, because callers want just the state that the block leaves
    // behind in the module.
    RunGains(module, module.effectiveChannelCount, 1, samples);
}

}  // namespace

TEST(RModulationPluginBaseTest, ThePhaseStepsByRateOverTheSampleRateAndWrapsAfterEveryBlock)
{
    // At 7 Hz a block of 512 samples moves the phase by 512 * 7 / 48000 = 0.0747 cycles, so 20
    // blocks cover about 1.49 cycles and the wrap happens once, in the fourteenth block.
    auto module = MakeTremolo(2);
    Edit(*module, module->Rate, 7.0);
    RModulationBuffer& lfo = *module->GetModulationSource();
    double expected = 0.0;
    for (int32_t block = 0; block < 20; ++block)
    {
        RunBlock(*module);
        expected += kBlock * (7.0 / kRate);
        expected -= std::floor(expected);
        ASSERT_NEAR(lfo.Phase, expected, 1e-9) << block;
        ASSERT_GE(lfo.Phase, 0.0);
        ASSERT_LT(lfo.Phase, 1.0);
    }
    EXPECT_DOUBLE_EQ(lfo.PhaseStep, 7.0 / kRate);
    // Skipped stretches move the phase on the same way.
    module->SkipSamples(kBlock);
    // The module was last stepped by RunBlock, so one skipped block adds exactly one more block's
    // worth. The sum is wrapped only in the comparison, as nothing reads expected afterwards.
    expected += kBlock * (7.0 / kRate);
    EXPECT_NEAR(lfo.Phase, expected - std::floor(expected), 1e-9);
}

TEST(RModulationPluginBaseTest, ASingleShotRunStopsAtTheTriggersEndPhase)
{
    for (const bool resetAtEnd : {true, false})
    {
        SCOPED_TRACE(resetAtEnd);
        auto module = MakeTremolo(2);
        Edit(*module, module->Rate, 20.0);
        module->Trigger.enabled = true;
        module->Trigger.singleShot = true;
        module->Trigger.singleShotReset = resetAtEnd;
        module->Trigger.phase = 0.25;
        // The note moves the phase at once, before any block runs, which is why it can be checked
        // right after the call.
        SendNoteOn(*module, 60, 100);
        EXPECT_EQ(module->GetModulationSource()->Phase, 0.25);
        for (int32_t block = 0; block < 10; ++block)  // 10 x 512 x 20 / 48000 > 2 cycles
            RunBlock(*module);
        // The run ends at the end of the cycle, not one full cycle after the start phase: from
        // 0.25, at 0.213 cycles a block, it gets there in the fourth block, and the remaining
        // blocks must leave it there. Unlike a free-running phase, which stays below 1, the held
        // phase is exactly 1.0 with the reset on, and just short of the wrap with it off.
        const double end = resetAtEnd ? 1.0 : 8191.0 / 8192.0;
        EXPECT_EQ(module->GetModulationSource()->Phase, end);
        // The gain holds the shape's value there.
        const auto gains = RunGains(*module, 2, 1);
        // Equal first and last gains show that the phase stands still within a block as well as
        // between blocks.
        EXPECT_EQ(gains[0].front(), gains[0].back());
        // A new note starts the next run.
        SendNoteOn(*module, 64, 100);
        EXPECT_EQ(module->GetModulationSource()->Phase, 0.25);
    }
}

TEST(RModulationPluginBaseTest, SyncStepsByTheTempoAndFollowsTheSongPositionUnlessTheTriggerOwnsThePhase)
{
    auto module = MakeTremolo(2);
    module->TempoSync.group.SetState(true);
    module->TempoSync.UpdateNoteLength();
    // Read only after UpdateNoteLength, so that the expected values below use the rate that
    // belongs to the sync settings now in force.
    const double notes = module->TempoSync.GetNoteRate();  // cycles per whole note
    module->transport.tempo = 120.0;
    module->transport.songPosition = 3.0;
    module->transport.flags = RHostTransport::kPlaying;
    RModulationBuffer& lfo = *module->GetModulationSource();
    module->PrepareModulationBlock(kBlock);
    // The tempo counts quarter notes per minute, so a whole note lasts 240 / tempo seconds, here 2
    // s or 96000 samples. Dividing the cycles per whole note by that gives the step per sample.
    EXPECT_DOUBLE_EQ(lfo.PhaseStep, notes * 120.0 / (240.0 * kRate));
    // The song position is in quarter notes, hence the factor 0.25: position 3 is 0.75 of a whole
    // note. The sync's own phase offset is added on top.
    EXPECT_DOUBLE_EQ(lfo.Phase, 3.0 * 0.25 * notes + module->TempoSync.GetPhase());

    module->Trigger.enabled = true;
    module->Trigger.phase = 0.6;
    SendNoteOn(*module, 60, 100);
    // The song jumps on after the note. With the trigger enabled the phase must stay where the
    // note put it, while the step still comes from the tempo.
    module->transport.songPosition = 5.0;
    module->PrepareModulationBlock(kBlock);
    EXPECT_EQ(lfo.Phase, 0.6);
    EXPECT_DOUBLE_EQ(lfo.PhaseStep, notes * 120.0 / (240.0 * kRate));
}

TEST(RModulationPluginBaseTest, NotesOutsideTheTriggersTestsAndDrumMachineModulesLeaveThePhase)
{
    auto module = MakeTremolo(2);
    module->Trigger.enabled = true;
    module->Trigger.phase = 0.5;
    // The lower bound is inclusive: note 59 leaves the phase at 0, note 60 moves it to 0.5.
    module->Trigger.minNote = 60;
    SendNoteOn(*module, 59, 100);
    EXPECT_EQ(module->GetModulationSource()->Phase, 0.0);
    SendNoteOn(*module, 60, 100);
    EXPECT_EQ(module->GetModulationSource()->Phase, 0.5);

    RPluginCreationContext context;
    // Mixed case and extra text on both sides of the words: the name has to be recognised without
    // regard to case and from a part of it.
    context.pluginName = RString(u"MyRdrumMACHINE 2");
    auto drums = MakeTremolo(2, kRate, &context);
    EXPECT_FALSE(drums->IsTriggerUsable());
    drums->Trigger.enabled = true;
    drums->Trigger.phase = 0.5;
    SendNoteOn(*drums, 60, 100);
    EXPECT_EQ(drums->GetModulationSource()->Phase, 0.0);
    RXmlElement root("State");
    // A storer made with 1 writes the module's state into the element, one made with 0 loads it
    // from there. The tests below use both directions.
    drums->StoreLock(RStorer{1, &root});
    EXPECT_EQ(root.FindSubItem(RTextRef("MIDIReset")), nullptr);
}

TEST(RModulationPluginBaseTest, TheOverrideIsOffBelowMinusOneAndActsFromTheFirstBlockThatStartsAtOrAboveIt)
{
    auto module = MakeTremolo(2);
    RRealParameterBipolarOff& override = module->LFOOverride;
    EXPECT_EQ(override.GetParameterValue(), -1.1);
    EXPECT_EQ(override.GetValueText().ToUTF8String(), "Off");
    module->PrepareModulationBlock(kBlock);
    EXPECT_FALSE(module->LFOOverrideActive);

    Edit(*module, override, 0.5);
    module->PrepareModulationBlock(kBlock);  // ramps up from -1.1: still the LFO
    EXPECT_FALSE(module->LFOOverrideActive);
    EXPECT_DOUBLE_EQ(module->LFOOverrideStart, -1.1);
    // The first block after the edit ramps from the old value to the new one: (0.5 - -1.1) / 512 =
    // 0.003125 per sample. Whether the override acts is decided by the value at the block's start,
    // which is still -1.1 here.
    EXPECT_DOUBLE_EQ(module->LFOOverrideStep, 1.6 / kBlock);
    module->PrepareModulationBlock(kBlock);
    EXPECT_TRUE(module->LFOOverrideActive);
    EXPECT_EQ(module->LFOOverrideStart, 0.5);
    EXPECT_EQ(module->LFOOverrideStep, 0.0);

    Edit(*module, override, -1.0);
    // The first call ramps down from 0.5, the second starts at -1.0 itself. That value still
    // counts as an active override, since only values below it mean off.
    module->PrepareModulationBlock(kBlock);
    module->PrepareModulationBlock(kBlock);
    EXPECT_TRUE(module->LFOOverrideActive);
    EXPECT_EQ(module->LFOOverrideStart, -1.0);
}

TEST(RModulationPluginBaseTest, OverrideAndRateTextsRangesAndEntry)
{
    auto module = MakeTremolo(2);
    RRealParameterBipolarOff& override = module->LFOOverride;
    EXPECT_EQ(override.GetStoreName().ToUTF8String(), "LFOOverride");
    EXPECT_EQ(override.GetName().ToUTF8String(), "LFO override");
    // Values between -1.1 and -1.0 also read as off, and small percentages get a second decimal:
    // 0.005 gives 0.50%, but 0.5 gives 50.0%.
    const struct
    {
        double value;
        const char* text;
    } texts[] = {{-1.1, "Off"}, {-1.05, "Off"}, {-1.0, "-100.0%"}, {0.005, "0.50%"}, {0.5, "50.0%"}, {1.0, "100.0%"}};
    for (const auto& row : texts)
    {
        override.GetValue().SetValue(row.value);
        EXPECT_EQ(override.GetValueText().ToUTF8String(), row.text) << row.value;
        // The same text must come out after a trip through the normalized range, so rounding there
        // must not push -1.0 below the limit and turn it into Off.
        EXPECT_EQ(override.GetValue().FormatNormalized(override.GetValue().GetNormalizedOf(row.value)).ToUTF8String(),
                  row.text)
            << row.value;
    }
    // Typed numbers are percentages even without the sign, so 25 becomes 0.25.
    EXPECT_TRUE(override.GetValue().ParseValue(RString(u"25")));
    EXPECT_DOUBLE_EQ(override.GetParameterValue(), 0.25);
    EXPECT_DOUBLE_EQ(override.GetValue().increment, 0.00025);
    EXPECT_DOUBLE_EQ(override.GetValue().maximumIncrement, 0.0025);

    // The tremolo's rate: 0.01 .. 20 Hz alone, 4 Hz by default, on a logarithmic curve.
    const RFrequencyValue& rate = module->Rate.GetKindValue();
    EXPECT_EQ(module->Rate.GetStoreName().ToUTF8String(), "rate");
    EXPECT_DOUBLE_EQ(rate.minimum, 0.01);
    EXPECT_DOUBLE_EQ(rate.maximum, 20.0);
    EXPECT_DOUBLE_EQ(module->Rate.GetParameterValue(), 4.0);
    // On a logarithmic curve the middle is the geometric mean of the bounds, about 0.447 Hz,
    // rather than the arithmetic mean of about 10 Hz.
    EXPECT_NEAR(rate.Denormalize(0.5), std::sqrt(0.01 * 20.0), 1e-12);
    // Bounds in reversed order give the same range.
    RTremoloPlugin other;
    other.CreateRateParameter(20.0, 0.01, 4.0);
    EXPECT_DOUBLE_EQ(other.Rate.GetKindValue().minimum, 0.01);
    EXPECT_DOUBLE_EQ(other.Rate.GetKindValue().maximum, 20.0);
    EXPECT_DOUBLE_EQ(other.Rate.GetKindValue().Denormalize(0.5), rate.Denormalize(0.5));
}

TEST(RModulationPluginBaseTest, MIDIResetRoundTripsEveryTriggerSettingAndAbsentKeysLoadDefaults)
{
    auto module = MakeTremolo(2);
    RMIDITrigger& t = module->Trigger;
    t.enabled = true;
    t.noteOn = false;
    t.noteOnOnlyFirst = true;
    t.noteOff = true;
    t.noteOffOnlyLast = true;
    t.minVelocity = 0.25;
    t.maxVelocity = 0.75;
    t.triggerChannel = 3;
    t.minNote = 10;
    t.maxNote = 90;
    t.phase = 0.125;
    t.singleShot = true;
    t.singleShotReset = false;
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    RXmlElement* reset = root.FindSubItem(RTextRef("MIDIReset"));
    ASSERT_NE(reset, nullptr);
    // One attribute for each of the 13 settings assigned above. A new trigger setting that is
    // stored has to be added to the assignments, this count and the checks below.
    EXPECT_EQ(reset->GetAttributes().GetCount(), 13);

    auto fresh = MakeTremolo(2);
    fresh->StoreLock(RStorer{0, &root});
    // A reference, so the checks after the second load see the new values without fetching the
    // trigger again.
    const RMIDITrigger& f = fresh->Trigger;
    EXPECT_TRUE(f.enabled && !f.noteOn && f.noteOnOnlyFirst && f.noteOff && f.noteOffOnlyLast && f.singleShot &&
                !f.singleShotReset);
    EXPECT_EQ(f.minVelocity, 0.25);
    EXPECT_EQ(f.maxVelocity, 0.75);
    EXPECT_EQ(f.triggerChannel, 3);
    EXPECT_EQ(f.minNote, 10);
    EXPECT_EQ(f.maxNote, 90);
    EXPECT_EQ(f.phase, 0.125);
    EXPECT_EQ(SavedBytes(*fresh), SavedBytes(*module));

    // Without the sub-item every setting returns to its default.
    root.FindSubItem(RTextRef("MIDIReset"))->GetAttributes().Clear();
    // The same module is loaded again on purpose: it still holds the settings from the first load,
    // so the defaults can only appear if loading overwrites settings whose keys are absent.
    fresh->StoreLock(RStorer{0, &root});
    EXPECT_FALSE(f.enabled || f.singleShot || f.noteOff);
    EXPECT_TRUE(f.noteOn && f.singleShotReset);
    EXPECT_EQ(f.maxNote, 127);
    EXPECT_EQ(f.phase, 0.0);
}

TEST(RModulationPluginBaseTest, ShapeCollapsedIsWrittenOnlyWhenExpandedAndAMissingOneMeansCollapsed)
{
    auto module = MakeTremolo(2);
    const RAttributeKey key(RString(u"ShapeCollapsed"));
    RXmlElement plain("State");
    module->StoreLock(RStorer{1, &plain});
    EXPECT_EQ(plain.FindAttribute(key), nullptr);  // the tremolo does not store it

    module->ShapeCollapseStored = true;
    module->ShapeCollapsed = true;
    RXmlElement collapsed("State");
    module->StoreLock(RStorer{1, &collapsed});
    EXPECT_EQ(collapsed.FindAttribute(key), nullptr);
    module->ShapeCollapsed = false;
    RXmlElement expanded("State");
    module->StoreLock(RStorer{1, &expanded});
    ASSERT_NE(expanded.FindAttribute(key), nullptr);
    EXPECT_FALSE(expanded.FindAttribute(key)->GetValue().GetBool());

    // ShapeCollapsed is false at this point, so the load has to set it to true by itself when the
    // attribute is missing. The next load then has to turn it back to false.
    module->StoreLock(RStorer{0, &collapsed});
    EXPECT_TRUE(module->ShapeCollapsed);
    module->StoreLock(RStorer{0, &expanded});
    EXPECT_FALSE(module->ShapeCollapsed);
}

TEST(RModulationPluginBaseTest, TheShapeIsStoredInItsSubItemAndOlderStatesLoadTheirShapeNumber)
{
    auto module = MakeTremolo(2);
    module->Generator.PendingSettings.ShapeValue = 3.0;
    // The pending settings become the active ones here, and Update then brings the generator's
    // table in line with them.
    module->Generator.ApplyPendingSettings();
    module->Generator.Update();
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    ASSERT_NE(root.FindSubItem(RTextRef("shape")), nullptr);
    auto fresh = MakeTremolo(2);
    fresh->StoreLock(RStorer{0, &root});
    EXPECT_EQ(fresh->Generator.ActiveSettings.ShapeValue, 3.0);
    EXPECT_EQ(SavedBytes(*fresh), SavedBytes(*module));

    // An older state: no sub-item, the shape as a number.
    RXmlElement old("State");
    RVariant number;
    number.SetDouble(7.0);
    old.SetAttribute(RAttributeKey(RString(u"shape")), number);
    fresh->StoreLock(RStorer{0, &old});
    EXPECT_EQ(fresh->Generator.ActiveSettings.ShapeValue, 7.0);
    // Comparing a table entry with a generator set up directly to shape 7 shows that loading also
    // rebuilds the table, instead of merely storing the number.
    EXPECT_EQ(fresh->Generator.GetTable()[100], [&] {
        RSignalGenerator reference;
        reference.PendingSettings.ShapeValue = 7.0;
        reference.ApplyPendingSettings();
        reference.Update();
        return reference.GetTable()[100];
    }());
}

TEST(RModulationPluginBaseTest, AShapeEditIsRenderedAtTheNextBlockAndRestartsTheDeclick)
{
    auto module = MakeTremolo(1);
    // One block with the old shape comes first, so that the voice has previous outputs from which
    // the correction can glide.
    RunBlock(*module);
    module->Generator.PendingSettings.ShapeValue = 1.0;
    module->Generator.ApplyPendingSettings();
    // Update is not called here: the flag alone makes the next block take up the new shape, and
    // that block clears it. ShapeChanged then stays true for that one block.
    module->Generator.Changed = true;
    RunBlock(*module);
    EXPECT_TRUE(module->ShapeChanged);
    EXPECT_FALSE(module->Generator.Changed.load());
    // The correction lasts one second, 48000 samples, so a single block of 512 leaves most of it
    // still to run.
    EXPECT_GT(module->GetModulationSource()->States[0].Remaining, 0);
    RunBlock(*module);
    EXPECT_FALSE(module->ShapeChanged);
}

// Two tremolos with the same edits, one processing every block, the other skipping all but the
// first as sleep on silence does: a shape edit, a new depth and a new rate during the skipped
// stretch leave the oscillators, the voices' shape-change corrections and the depth's ramp alike,
// and the blocks after it sound alike (to the rounding of the correction's steps).
TEST(RModulationPluginBaseTest, ASkippedBlockRunsTheOscillatorAndTheCorrectionsAsABlockOfSilence)
{
    std::unique_ptr<RTremoloPlugin> modules[2] = {MakeTremolo(2), MakeTremolo(2)};
    for (int32_t b = 0; b < 12; ++b)
        for (int32_t m = 0; m < 2; ++m) {
            RTremoloPlugin& module = *modules[m];
            if (b == 0) {
                Edit(module, module.Width, 0.3);
                Edit(module, module.Rate, 5.0);
            }
            if (b == 5) {
                module.Generator.PendingSettings.ShapeValue = 1.0;
                module.Generator.ApplyPendingSettings();
                module.Generator.Changed = true;
            }
            if (b == 8)
                Edit(module, module.Depth, 0.9);
            if (b == 10)
                Edit(module, module.Rate, 7.0);
            // Both modules process the first block for real and so start the comparison from the
            // same outputs. Edits reach both before the same block, whether it is then processed
            // or skipped.
            if (m == 0 || b == 0)
                RunBlock(module);
            else
                module.ProcessSkippedBlock(kBlock);
        }
    EXPECT_NEAR(modules[1]->GetModulationSource()->Phase, modules[0]->GetModulationSource()->Phase, 1e-12);
    // The shape edit falls in block 5, so 7 of the 12 blocks, 3584 samples, have used up part of
    // the one-second correction. It is still running here, and the gains compared below therefore
    // include it.
    for (int32_t c = 0; c < 2; ++c)
        EXPECT_EQ(modules[1]->GetModulationSource()->States[c].Remaining,
                  modules[0]->GetModulationSource()->States[c].Remaining);
    const auto expected = RunGains(*modules[0], 2, 4);
    const auto skipped = RunGains(*modules[1], 2, 4);
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected[c].size(); ++i)
            ASSERT_NEAR(skipped[c][i], expected[c][i], 1e-5) << c << " " << i;
}

TEST(RModulationPluginBaseTest, ThePositionEventIsPostedOnceUntilConsumedAndSkippedWhileTheGlobalLockIsBusy)
{
    struct Listener : REventReceiver
    {
        void OnPosition(const RGeneratorEvent& event) { generator = event.Generator; }
        RSignalGenerator* generator = nullptr;
    } listener;
    // Created after the listener and so destroyed before it, which keeps the event's connection
    // from outliving its receiver.
    auto module = MakeTremolo(2);
    module->Generator.PositionEvent.Connect(&listener, &Listener::OnPosition);
    SetGlobalLockActive(true);
    RunBlock(*module);
    RunBlock(*module);
    // The second block finds the first event still queued and adds no other, so a slow consumer
    // does not pile up events.
    EXPECT_EQ(module->Generator.PositionEvent.GetQueuedCount(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(listener.generator, &module->Generator);
    EXPECT_EQ(module->Generator.PositionEvent.GetQueuedCount(), 0);

    // Another thread holds the global lock: the block posts nothing and does not wait.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        GetGlobalLock().Lock();
        held = true;
        while (!release)
            std::this_thread::yield();
        GetGlobalLock().Unlock();
    });
    // The block must not start before the other thread really owns the lock. The lock is released
    // only after RunBlock returns, so a block that waited for it would hang the test here.
    while (!held)
        std::this_thread::yield();
    RunBlock(*module);
    EXPECT_EQ(module->Generator.PositionEvent.GetQueuedCount(), 0);
    release = true;
    holder.join();
    // The switch is global and outlasts this test, so it is turned off again, after the join, when
    // no thread uses the lock any more.
    SetGlobalLockActive(false);
}

TEST(RModulationPluginBaseTest, AnEmbeddedInstanceHasNoOverrideOrTriggerAndStartsVoicesAtItsVoicePhase)
{
    auto module = std::make_unique<RTremoloPlugin>();
    // Set before InitializePlugin, so that the parameter list is built for an embedded instance:
    // without the override, with the voice phase.
    module->basicModule = true;
    module->listFlags |= RParameterList::kEmbeddedInstance;
    module->InitializePlugin();
    module->hostSampleRate = kRate;
    module->maxBlockSize = kBlock;
    module->Setup();
    bool hasOverride = false, hasVoicePhase = false;
    for (int32_t i = 0; i < module->GetParameterCount(); ++i)
    {
        hasOverride |= module->GetParameter(i) == &module->LFOOverride;
        hasVoicePhase |= module->GetParameter(i) == &module->VoicePhase;
    }
    EXPECT_FALSE(hasOverride);
    EXPECT_TRUE(hasVoicePhase);
    EXPECT_EQ(module->VoicePhase.GetStoreName().ToUTF8String(), "VoicePhase");
    module->Trigger.enabled = true;
    module->Trigger.phase = 0.5;
    SendNoteOn(*module, 60, 100);
    EXPECT_EQ(module->GetModulationSource()->Phase, 0.0);
    // The voices' own rates drive their phases: the block's step stays where the voice put it.
    RModulationBuffer voice;
    // An arbitrary step that no rate here would produce, so any recalculation by
    // UpdateModulationPhase would show.
    voice.PhaseStep = 0.123;
    module->UpdateModulationPhase(voice, kBlock);
    EXPECT_EQ(voice.PhaseStep, 0.123);

    Edit(*module, module->VoicePhase, 0.3);
    module->SetStatePhase(voice);
    EXPECT_EQ(voice.Phase, 0.3);
    // Below 1.0 the parameter is the start phase itself; at 1.0, with a random state passed in,
    // the phase is drawn at random.
    Edit(*module, module->VoicePhase, 1.0);
    uint64_t random = 12345;
    module->SetStatePhase(voice, &random);
    EXPECT_EQ(random, RRandom48::Step(12345));
    // Dropping the low 16 bits of the 48-bit state leaves 32 bits, and scaling by 2^-32 maps them
    // to 0 up to but not including 1. The caller's state is advanced too, so the next draw
    // continues the sequence.
    EXPECT_EQ(voice.Phase, static_cast<double>(RRandom48::Step(12345) >> 16) * 0x1p-32);
}

TEST(RModulationPluginBaseTest, APerSampleRateMovesTheBandPhaseSampleBySample)
{
    auto module = MakeTremolo(1);
    RModulationBuffer& buffer = *module->GetModulationSource();
    // 480 Hz at 48 kHz: 0.01 cycles a sample, then 960 Hz for the second half.
    std::vector<double> rates(200, 480.0);
    std::fill(rates.begin() + 100, rates.end(), 960.0);
    std::vector<float> single(200);
    std::vector<double> twice(200);
    double phase = 0.25, second = 0.25;
    // With 200 as the last argument a rate is read for each sample. The call with a single
    // constant rate leaves that argument out.
    module->RenderModulationBufferBand<float>(buffer, 0, &phase, rates.data(), single.data(), 200, nullptr, nullptr, 200);
    module->RenderModulationBufferBand<double>(buffer, 0, &second, rates.data(), twice.data(), 200, nullptr, nullptr, 200);
    // 100 samples at 0.01 cycles and 100 at 0.02 make 1 + 2 cycles. The three whole cycles are
    // wrapped away, which brings the phase back to 0.25.
    EXPECT_NEAR(phase, 0.25 + 1.0 + 2.0 - 3.0, 1e-9);
    // Exact equality, because the phase must not depend on whether the output is float or double.
    EXPECT_EQ(phase, second);
    double p = 0.25;
    for (int32_t i = 0; i < 200; ++i)
    {
        // Each sample reads the shape before its own rate is added: sample 0 at 0.25, sample 1 at
        // 0.26, and sample 101, after the rate has doubled, at 0.27.
        const double expected = module->Generator.ValueAt(static_cast<float>(p));
        ASSERT_NEAR(single[static_cast<size_t>(i)], expected, 1e-5) << i;
        ASSERT_NEAR(twice[static_cast<size_t>(i)], expected, 1e-5) << i;
        p += rates[static_cast<size_t>(i)] / kRate;
        p -= std::floor(p);
    }
}
