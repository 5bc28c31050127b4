/*
 * Drives a generator through its parameter set and checks both directions of the binding. Setting
 * a parameter writes the generator's pending values; applying it writes the active ones, raises
 * change flags and, if somebody listens, posts one event to the global sender, which delivers it
 * when its queue is run. Further tests cover the slot block's lifetime, the names and versions a
 * plug-in sees, and applying on the audio thread. The event queue and the global lock are shared
 * by all tests, so the tests drain or restore them.
 */
#include "plugin/modulators/RGeneratorParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/generator/RSignalGenerator.h"
#include "plugin/RAudioPlugin.h"
#include "support/RAllocationCounter.h"
#include "support/RLockHolder.h"

namespace {

class RListener : public REventReceiver {
public:
    void OnChanged(const RGeneratorEvent&) { ++count; }
    int count = 0;
};

// Members are destroyed in reverse order, so the set goes before the generator and the plug-ins it
// is attached to. The set must also be declared before the slots reference, whose initializer
// attaches it.
class RGeneratorParametersTest : public testing::Test {
protected:
    RGeneratorParametersTest() = default;
    // This body runs before any member is destroyed, so events still queued are delivered while
    // the generator and the listener exist. Left in the shared queue, they would outlive both.
    ~RGeneratorParametersTest() override { GetGlobalEventSender().ExecutePendingEvents(); }

    int32_t Pending() { return GetGlobalEventSender().CountPending(&generator.SettingsChangedEvent); }
    void Listen() { generator.SettingsChangedEvent.Connect(&listener, &RListener::OnChanged); }
    void ClearFlags()
    {
        generator.Changed = false;
        generator.SampleChanged = false;
    }

    RSignalGenerator generator;
    RAudioPlugin plugin;
    // A second plug-in that lists the set's names: it must outlive the set, whose teardown clears
    // the host list that names its parameters.
    RAudioPlugin host;
    RGeneratorParameterSet set;
    // Refers into the block that the set owns. Once a test makes the set destroy that block, this
    // reference dangles and the new block has to be fetched with GetSlotBlock.
    RGeneratorSlotParameters& slots = Attach();
    RListener listener;

private:
    RGeneratorSlotParameters& Attach()
    {
        set.Attach(&plugin, &generator, RString(), false);
        // The block is null until the set has created it, so Attach has to come first.
        return *set.GetSlotBlock();
    }
};

TEST_F(RGeneratorParametersTest, SetWritesPendingApplyWritesActiveAndNotifiesOnce)
{
    Listen();
    ClearFlags();
    RGeneratorRealParameter& step = slots.StepValues[3];
    EXPECT_TRUE(step.SetNormalizedValue(0.75));
    // Steps range from -1 to 1, so a normalized 0.75 becomes -1 + 0.75 * 2 = 0.5.
    EXPECT_DOUBLE_EQ(generator.PendingSettings.StepValues[3], 0.5);
    EXPECT_NE(generator.ActiveSettings.StepValues[3], 0.5);
    EXPECT_FALSE(generator.Changed);

    step.ApplyNormalizedValue(0.75);
    EXPECT_DOUBLE_EQ(generator.ActiveSettings.StepValues[3], 0.5);
    EXPECT_TRUE(generator.Changed);
    // A step value changes the shape but asks for no new sample analysis, unlike the analysis
    // settings tested further down.
    EXPECT_FALSE(generator.SampleChanged);
    EXPECT_EQ(Pending(), 1);
    // A second change before the event ran posts nothing more.
    slots.Phase.ApplyNormalizedValue(0.25);
    EXPECT_EQ(Pending(), 1);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(listener.count, 1);
}

TEST_F(RGeneratorParametersTest, WithoutListenersOnlyTheFlagIsSet)
{
    ClearFlags();
    slots.Scale.ApplyNormalizedValue(0.5);
    // Scale ranges from 0 to 10, so half way is 5.
    EXPECT_DOUBLE_EQ(generator.ActiveSettings.PostScale, 5.0);
    EXPECT_TRUE(generator.Changed);
    EXPECT_EQ(Pending(), 0);
}

TEST_F(RGeneratorParametersTest, ShapeChoiceNotifiesEvenWhenUnchanged)
{
    Listen();
    ClearFlags();
    RStepShapeParameter& shape = slots.StepShapes[0];
    // The 37 choices are numbered 0 to 36, which is why a normalized 1.0 stores 36 below.
    EXPECT_EQ(shape.GetStepCount(), 37);
    // The shape is already 0, so the call reports no change, yet it still raises the flag and
    // posts the event. Code that relies on the result alone would miss this notification.
    EXPECT_FALSE(shape.SetNormalizedValue(0.0));
    EXPECT_TRUE(generator.Changed);
    EXPECT_EQ(Pending(), 1);
    EXPECT_TRUE(shape.SetNormalizedValue(1.0));
    EXPECT_EQ(generator.ShapeSettings.StepTypes[0], 36);
    // The event from the first call is still waiting, so the second one adds nothing.
    EXPECT_EQ(Pending(), 1);
}

TEST_F(RGeneratorParametersTest, AnalysisSettingsRegenerateThePendingSpectrumAndAskForAnalysis)
{
    ClearFlags();
    generator.Mode = 1;
    // A full copy, because setting the slope rewrites the pending magnitudes in place.
    const RGeneratorSpectrum before = generator.PendingSpectrum;
    RHarmonicsGeneratorParameter& slope = slots.Analysis[1];
    EXPECT_TRUE(slope.SetNormalizedValue(0.9));
    // On the range -1 to 1, a normalized 0.9 is -1 + 0.9 * 2 = 0.8. The magnitudes already differ
    // at this point, before anything is applied.
    EXPECT_DOUBLE_EQ(generator.PendingSpectrum.AnalysisSettings.Slope, 0.8);
    EXPECT_NE(std::memcmp(before.Magnitudes, generator.PendingSpectrum.Magnitudes, sizeof before.Magnitudes),
              0);
    slope.ApplyNormalizedValue(0.9);
    EXPECT_TRUE(generator.SampleChanged);
    EXPECT_TRUE(generator.Changed);
}

TEST_F(RGeneratorParametersTest, FloatTablesAndCommitMakeEverythingActive)
{
    RGeneratorFloatParameter& magnitude = slots.Magnitudes[10];
    magnitude.SetNormalizedValue(0.3);
    // The table holds floats, so the comparison is with 0.3f; the double 0.3 would not be equal.
    EXPECT_EQ(generator.PendingSpectrum.Magnitudes[10], 0.3f);
    slots.HarmonicPhases[2].SetNormalizedValue(0.5);
    EXPECT_DOUBLE_EQ(slots.HarmonicPhases[2].GetParameterValue(), 0.5);
    EXPECT_DOUBLE_EQ(slots.HarmonicLevels[2].GetValue().minimum, -1.0);

    // Applying this one magnitude commits everything pending, including the harmonic phase set
    // above, which was never applied itself.
    magnitude.ApplyImmediately();
    EXPECT_EQ(generator.ActiveSpectrum.Magnitudes[10], 0.3f);
    // Comparing bytes covers the whole structure, so a setting added later is checked without
    // naming it here.
    EXPECT_EQ(
        std::memcmp(&generator.ActiveSettings, &generator.PendingSettings, sizeof generator.ActiveSettings),
        0);
    EXPECT_DOUBLE_EQ(generator.ActiveSettings.HarmonicPhases[2], 0.5);
}

TEST_F(RGeneratorParametersTest, SwitchAndDefaultsFollowTheGenerator)
{
    ClearFlags();
    slots.Invert.SetNormalizedValue(1.0);
    slots.Invert.ApplyNormalizedValue(1.0);
    EXPECT_TRUE(generator.Invert);
    EXPECT_TRUE(generator.Changed);
    // "current" defaults, and the binding changed no generator value.
    EXPECT_DOUBLE_EQ(slots.Analysis[1].GetValue().defaultValue, -0.5);
}

TEST(RGeneratorSlotParametersTest, TearsDownInReverseConstructionOrder)
{
    // The observer lambda captures nothing, so it reaches the local list through this static
    // pointer. The pointer has to be set before the observer is installed.
    static std::vector<const RParameterCore*>* destroyed = nullptr;
    std::vector<const RParameterCore*> order;
    std::vector<const RParameterCore*> expected;
    {
        auto slots = std::make_unique<RGeneratorSlotParameters>();
        // Visits the parameters in construction order; the list is reversed below to give the
        // expected order of destruction.
        slots->ForEachParameter([&](RParameter& p) { expected.push_back(&p); });
        destroyed = &order;
        SetParameterDestructionObserver([](const RParameterCore* p) { destroyed->push_back(p); });
        slots.reset();
        // Removed before the local list goes out of scope, or the next parameter destroyed
        // anywhere would be recorded through a dangling pointer.
        SetParameterDestructionObserver(nullptr);
    }
    EXPECT_EQ(static_cast<int32_t>(expected.size()), RGeneratorSlotParameters::kParameterCount);
    // The 224 parameters plus the three point groups, which are members of the block but not
    // visited as parameters.
    EXPECT_EQ(RGeneratorSlotParameters::kMemberCount, 227);
    std::reverse(expected.begin(), expected.end());
    // By now both lists hold addresses of destroyed objects, so they may be compared but not
    // dereferenced.
    EXPECT_EQ(order, expected);
}

}  // namespace

namespace {

TEST(RGeneratorShapeMorphParameterTest, SnapsNotifiesAndApplies)
{
    RSignalGenerator generator;
    RGeneratorShapeMorphParameter morph;
    morph.GetKindValue().SetRange(0.0, 15.0);
    morph.GetValue().Bind(&generator.PendingSettings.ShapeValue);
    // The morph has two targets: its value lives in the pending settings, while applying writes to
    // the active ones.
    morph.BindApplied(&generator.ActiveSettings.ShapeValue);
    morph.SetGenerator(&generator);
    const struct {
        // Values snap to steps of 0.01 and stay within 0 to 15: 2.347 rounds to 2.35, and -0.2 is
        // raised to 0.
        double typed, snapped;
    } cases[] = {{2.347, 2.35}, {15.004, 15.0}, {-0.2, 0.0}};
    for (const auto& c : cases) {
        morph.GetValue().SetValue(c.typed);
        morph.ClampValue();
        EXPECT_DOUBLE_EQ(morph.GetParameterValue(), c.snapped);
    }
    EXPECT_EQ(morph.GetValueTextOf(0.5).ToUTF8String(), FormatShapeMix(7.5).ToUTF8String());
    generator.Changed = false;
    // A third of the range 0 to 15 is 5.
    morph.ApplyNormalizedValue(1.0 / 3.0);
    EXPECT_DOUBLE_EQ(generator.ActiveSettings.ShapeValue, 5.0);
    EXPECT_TRUE(generator.Changed);
    // This goes to the pending setting only; ApplyImmediately then carries the 7 over to the
    // active one.
    morph.GetValue().SetValue(7.0);
    morph.ApplyImmediately();
    EXPECT_EQ(generator.ActiveSettings.ShapeValue, 7.0);
}

}  // namespace

namespace {

std::string HostName(RAudioPlugin& plugin, int32_t index)
{
    return plugin.GetHostParameter(index)->name;
}

std::vector<std::string> HostNames(RAudioPlugin& plugin)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.GetHostParameterCount(); ++i)
        names.push_back(HostName(plugin, i));
    return names;
}

// The public bit is what these tests take as automatable.
bool IsPublic(const RParameter& p)
{
    return (p.ParameterFlagsA & RParameterFlags::kPublic) != 0;
}

TEST_F(RGeneratorParametersTest, SlotBlockRangesDefaultsVersionsAndAutomatableFlags)
{
    struct Case {
        const char* name;
        RParameter* parameter;
        double minimum, maximum, defaultValue;
        int32_t version;
        bool automatable;
    };
    // A reset generator: "current" defaults are its reset values, the others 0.
    const Case cases[] = {
        {"Shape", &set.Shape, 0, 15, 5, 0, true},
        {"Custom morph", &set.CustomMorph, 0, 1, 0, 0, true},
        {"Value 1", &slots.StepValues[0], -1, 1, 0, 78, true},
        {"Phase", &slots.Phase, -1, 1, 0, 78, true},
        {"Custom sample", &slots.CustomSample, 0, 1, 0, 130300, false},
        {"Level 1", &slots.HarmonicLevels[0], -1, 1, 0, 78, true},
        {"Phase 7", &slots.HarmonicPhases[6], 0, 1, 0, 78, true},
        {"Scale", &slots.Scale, 0, 10, 1, 110500, true},
        {"Offset", &slots.Offset, -1, 1, 0, 110500, true},
        {"Harmonicity", &slots.Analysis[0], -1, 1, 0.5, 90000, true},
        {"Slope", &slots.Analysis[1], -1, 1, -0.5, 90000, true},
        {"Fullness", &slots.Analysis[2], 0, 1, 0, 90000, true},  // reset value 0.5, default 0
        {"Sample ratio", &slots.Analysis[4], 0, 1, 0, 90000, true},
        {"Sharpen", &slots.Analysis[5], -1, 1, 0, 90000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The range and the default belong to the real parameter type, so the table's base
        // pointers are cast, and the assertion stops the test before a null one is used.
        auto* real = dynamic_cast<RRealParameter*>(c.parameter);
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(real->GetName().ToUTF8String(), c.name);
        EXPECT_EQ(real->GetValue().minimum, c.minimum);
        EXPECT_EQ(real->GetValue().maximum, c.maximum);
        EXPECT_DOUBLE_EQ(real->GetValue().defaultValue, c.defaultValue);
        EXPECT_EQ(real->versionStamp, c.version);
        EXPECT_EQ(IsPublic(*real), c.automatable);
        EXPECT_EQ(real->GetOwner(), &plugin);
    }
    EXPECT_EQ(slots.Invert.versionStamp, 150000);
    EXPECT_EQ(slots.StepShapes[31].versionStamp, 78);
    // Names count from 1 and arrays from 0, so index 31 is "Shape 32".
    EXPECT_EQ(slots.StepShapes[31].GetName().ToUTF8String(), "Shape 32");
    EXPECT_EQ(slots.Magnitudes[63].GetName().ToUTF8String(), "Level 64");
    EXPECT_EQ(slots.Magnitudes[63].versionStamp, 90000);
    // Binding changed nothing: the steps keep their reset pattern although their default is 0.
    EXPECT_EQ(generator.PendingSettings.StepValues[0], 1.0);
    EXPECT_EQ(generator.PendingSettings.StepValues[1], -1.0);

    // The point groups: 128 sub-parameters each, version 90000, the first 5 points automatable.
    for (REnvelopePointParameters* group :
         {static_cast<REnvelopePointParameters*>(&slots.CustomShapePoints),
          static_cast<REnvelopePointParameters*>(&slots.TransformPoints),
          static_cast<REnvelopePointParameters*>(&slots.AmplitudeTransformPoints)}) {
        // 32 points with four values each, in the order X, Y, curvature, smoothness.
        ASSERT_EQ(group->GetSubParameterCount(), 128);
        EXPECT_EQ(group->GetSubParameter(0).versionStamp, 90000);
        // Five points of four values take indices 0 to 19, so 20, the X of point 6, is the first
        // that is not automatable.
        EXPECT_TRUE(IsPublic(group->GetSubParameter(19)));
        EXPECT_FALSE(IsPublic(group->GetSubParameter(20)));
    }
    // Not added to the plug-in's list of sets, yet every parameter is registered: 4 own parameters
    // and 224 slot parameters in the plug-in's array; the points stay out of it.
    EXPECT_FALSE(set.IsListedWithPlugin());
    EXPECT_EQ(plugin.GetParameterCount(), 4 + RGeneratorSlotParameters::kParameterCount);
}

TEST(RGeneratorParameterSetTest, OwnerOptionsMinimumVersionAndOscillatorFlag)
{
    RSignalGenerator generator;
    generator.Oscillator = true;
    RAudioPlugin plugin;
    RGeneratorParameterSet set;
    // What a modulator does: a minimum version, no harmonics generator, no automatable points,
    // shape harmonics or post-processing.
    set.minimumVersion = 100000;
    // Replaces the default options as a whole, so each feature not named here is off for this set.
    set.options = RGeneratorParameterSet::kListPointGroups;
    set.Attach(&plugin, &generator, RString(), false);
    RGeneratorSlotParameters& slots = *set.GetSlotBlock();
    // The minimum only raises a version: 78 becomes 100000, while the 150000 of Invert is already
    // higher and stays.
    EXPECT_EQ(slots.StepValues[0].versionStamp, 100000);
    EXPECT_EQ(slots.Invert.versionStamp, 150000);
    EXPECT_EQ(set.Shape.versionStamp, 100000);
    EXPECT_TRUE(IsPublic(slots.Phase));
    EXPECT_FALSE(IsPublic(slots.HarmonicLevels[0]));
    EXPECT_FALSE(IsPublic(slots.Scale));
    // Points that cannot be automated get no parameters at all.
    EXPECT_EQ(slots.CustomShapePoints.GetSubParameterCount(), 0);
    EXPECT_EQ(slots.Analysis[0].GetOwner(), nullptr);  // never set up
    // Own parameters, steps, custom sample with transformations, shape harmonics and
    // post-processing. The last two groups are registered although they are not automatable; the
    // 10 analysis and 128 harmonics parameters are absent.
    EXPECT_EQ(plugin.GetParameterCount(), 4 + 64 + 6 + 14 + 2);

    // With the harmonics generator, an oscillator's harmonics parameters carry the older tag
    // (raised to the minimum).
    RSignalGenerator oscillator;
    // Set before Attach, which picks the version tags: 78 here, against 90000 for a generator that
    // is no oscillator.
    oscillator.Oscillator = true;
    RGeneratorParameterSet full;
    full.Attach(nullptr, &oscillator, RString(), false);
    EXPECT_EQ(full.GetSlotBlock()->Analysis[0].versionStamp, 78);
    EXPECT_EQ(full.GetSlotBlock()->Magnitudes[0].versionStamp, 0);  // harmonics switch off without a plug-in
}

TEST(RGeneratorParameterSetTest, ASetThatGoesFirstLeavesNothingInThePlugin)
{
    RSignalGenerator generator;
    RAudioPlugin plugin;
    {
        RGeneratorParameterSet set;
        set.Attach(&plugin, &generator, RString(), false);
        set.AddParameterNames(&plugin);
        // Makes sure there was something to remove, since the zero counts after the block would
        // also hold for an empty list.
        EXPECT_GT(plugin.GetHostParameterCount(), 0);
    }
    EXPECT_EQ(plugin.GetParameterCount(), 0);
    EXPECT_EQ(plugin.GetHostParameterCount(), 0);
}

TEST_F(RGeneratorParametersTest, HostNamesFollowTheGroupOrder)
{
    set.AddParameterNames(&host);
    EXPECT_EQ(generator.Owner, &set);
    const std::vector<std::string> names = HostNames(host);
    // 612 names in all. The indices below rest on this layout, so the test stops here if the count
    // is off.
    ASSERT_EQ(names.size(), size_t(4 + 1 + 64 + 5 + 3 * 128 + 14 + 2 + 10 + 128));
    const std::vector<std::string> head(names.begin(), names.begin() + 7);
    EXPECT_EQ(head, (std::vector<std::string>{"Shape", "Custom morph", "Step sequencer", "Smoothness",
                                              "Custom sample", "Step sequencer - Value 1",
                                              "Step sequencer - Value 2"}));
    // The steps start at index 5 with 32 values, so their shapes begin at 37.
    EXPECT_EQ(names[5 + 32], "Step sequencer - Shape 1");
    EXPECT_EQ(names[69], "Transformations - Phase");
    EXPECT_EQ(names[73], "Transformations - Invert");
    EXPECT_EQ(names[74], "Custom shape - Point 1 X");
    EXPECT_EQ(names[74 + 127], "Custom shape - Point 32 smoothness");
    EXPECT_EQ(names[74 + 128], "Shape transformation - Point 1 X");
    EXPECT_EQ(names[74 + 256 + 2], "Shape amplitude transformation - Point 1 curvature");
    // 458, just past the three point groups. Levels and phases alternate from here: seven pairs
    // for the shape, and 64 pairs for the spectrum at the end.
    const size_t harmonics = 74 + 384;
    EXPECT_EQ(names[harmonics], "Shape harmonics - Level 1");
    EXPECT_EQ(names[harmonics + 1], "Shape harmonics - Phase 1");
    EXPECT_EQ(names[harmonics + 14], "Shape post-processing - Scale");
    EXPECT_EQ(names[harmonics + 16], "Generator - Harmonicity");
    EXPECT_EQ(names[harmonics + 21], "Post-processor - Sharpen");
    EXPECT_EQ(names[harmonics + 26], "Harmonics - Level 1");
    EXPECT_EQ(names.back(), "Harmonics - Phase 64");
    // Listing the points marks their envelopes as listed.
    EXPECT_NE(generator.ShapeSettings.Envelope.EnvelopeFlags & REnvelopePointParameters::kListedFlag, 0);

    // A module's set carries its name in front of every group.
    RSignalGenerator moduleGenerator;
    RAudioPlugin module;
    module.generatorFeatures[0] = 0;  // no steps
    RGeneratorParameterSet shape;
    shape.options = RGeneratorParameterSet::kHarmonicsGenerator;
    shape.Attach(&module, &moduleGenerator, RString(u"Shape"), true);
    shape.Attach(&module, &moduleGenerator, RString(u"Shape"), true);
    // Listed with its plug-in once, however often attached.
    ASSERT_EQ(module.parameterSets.GetCount(), 1);
    EXPECT_EQ(module.parameterSets[0], &shape);
    shape.AddParameterNames(&module);
    const std::vector<std::string> prefixed = HostNames(module);
    EXPECT_EQ(prefixed[0], "Shape - Shape");
    EXPECT_EQ(prefixed[4], "Shape - Custom sample");
    // With no steps listed, the transformations move up to follow the custom sample directly;
    // their five names fill indices 5 to 9.
    EXPECT_EQ(prefixed[5], "Shape - Transformations - Phase");
    EXPECT_EQ(prefixed[10], "Shape - Shape harmonics - Level 1");  // no point groups without bit 1
    EXPECT_EQ(
        std::count_if(prefixed.begin(), prefixed.end(),
                      [](const std::string& n) { return n.find("Step sequencer - ") != std::string::npos; }),
        0);
}

TEST_F(RGeneratorParametersTest, BlockFollowsTheAssignableFlagAndLinks)
{
    // A link to a point keeps the block; with no link the generator stops being assignable.
    const RParameter* target = &slots.TransformPoints.GetSubParameter(6);
    EXPECT_TRUE(set.IsAnySlotParameterLinked([&](const RParameter& p) { return &p == target; }));
    EXPECT_TRUE(generator.Assignable);
    target = &slots.HarmonicPhases[3];
    EXPECT_TRUE(set.IsAnySlotParameterLinked([&](const RParameter& p) { return &p == target; }));

    // This query has a side effect: finding no link clears the generator's Assignable flag, which
    // the next CreateSlotParameters call acts on.
    EXPECT_FALSE(set.IsAnySlotParameterLinked([](const RParameter&) { return false; }));
    EXPECT_FALSE(generator.Assignable);
    // True means that the block was created or destroyed; the repeated call below finds nothing to
    // do and returns false. From here on the fixture's slots reference must not be used.
    EXPECT_TRUE(set.CreateSlotParameters());  // destroys the block
    EXPECT_EQ(set.GetSlotBlock(), nullptr);
    // The set's own four parameters stay registered without the block.
    EXPECT_EQ(plugin.GetParameterCount(), 4);
    EXPECT_FALSE(set.CreateSlotParameters());

    // Created again, defaults follow the generator's values of that moment.
    generator.Assignable = true;
    generator.PendingSettings.Phase = 0.3;
    EXPECT_TRUE(set.CreateSlotParameters());
    RGeneratorRealParameter& phase = set.GetSlotBlock()->Phase;
    EXPECT_DOUBLE_EQ(phase.GetValue().defaultValue, 0.3);
    EXPECT_EQ(phase.GetValueText().ToUTF8String(), "30.0%");
}

TEST_F(RGeneratorParametersTest, RefreshEventsReapplyPendingValues)
{
    ClearFlags();
    RGeneratorEvent event;
    event.Generator = &generator;
    // An editor wrote step 4 and harmonic 101 into the pending settings, then fired the refresh.
    generator.PendingSettings.StepValues[3] = 0.25;
    event.Index = 3;
    generator.ChangeEvents[RGeneratorEvents::kStepValueRefresh].ExecuteImmediately(event);
    EXPECT_EQ(generator.ActiveSettings.StepValues[3], 0.25);
    EXPECT_TRUE(generator.Changed);

    ClearFlags();
    generator.PendingSpectrum.Magnitudes[100] = 0.5f;
    // Only the first 64 harmonics have parameters, so index 100 shows that the refresh also covers
    // those without one.
    event.Index = 100;
    generator.ChangeEvents[RGeneratorEvents::kHarmonicLevelRefresh].ExecuteImmediately(event);
    EXPECT_EQ(generator.ActiveSpectrum.Magnitudes[100], 0.5f);
    EXPECT_TRUE(generator.Changed);

    // A single setting's refresh event reaches its parameter directly.
    ClearFlags();
    generator.PendingSettings.Skew = -0.5;
    generator.ChangeEvents[RGeneratorEvents::kSkewRefresh].ExecuteImmediately(event);
    EXPECT_EQ(generator.ActiveSettings.Skew, -0.5);
    EXPECT_TRUE(generator.Changed);
}

TEST_F(RGeneratorParametersTest, PendingChangesReachTheGroupEvents)
{
    RListener steps, shape;
    generator.ChangeEvents[RGeneratorEvents::kStepGroup].Connect(&steps, &RListener::OnChanged);
    generator.ChangeEvents[RGeneratorEvents::kShapeGroup].Connect(&shape, &RListener::OnChanged);
    // The two step edits count separately in the step group; these events are not merged the way
    // SettingsChangedEvent is.
    slots.StepValues[5].SetNormalizedValue(0.1);
    slots.StepShapes[2].SetNormalizedValue(0.5);
    set.Smoothness.SetNormalizedValue(0.5);
    EXPECT_EQ(steps.count, 0);  // posted, not yet delivered
    GetGlobalEventSender().ExecutePendingEvents();
    // A second run takes in anything posted while the first one was delivering, so the counts
    // below are final.
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(steps.count, 2);
    EXPECT_EQ(shape.count, 1);
}

TEST_F(RGeneratorParametersTest, AppliedPointsReachTheRenderedShapeOnceListed)
{
    // The custom shape alone: (0, 0), (0.25, 1), (0.75, -1), (1, 0).
    generator.PendingSettings.EnvelopeDepth = 1.0;
    generator.ApplyPendingSettings();
    set.AddParameterNames(&host);
    generator.Update();
    EXPECT_NEAR(generator.ValueAt(0.25), 1.0, 1e-3);

    // Point 2's Y automated to 0: the cache takes it, the live point (what editors show) stays.
    ClearFlags();
    // Four values per point: 4 * 1 + 1 is index 5, the Y of the second point.
    REnvelopePointSubParameter& y = slots.CustomShapePoints.GetSubParameter(4 * 1 + 1);
    EXPECT_EQ(y.GetDisplayName(true).ToUTF8String(), "Point 2 Y");
    y.ApplyNormalizedValue(0.5);
    EXPECT_TRUE(generator.Changed);
    EXPECT_EQ(generator.ShapeSettings.Envelope.GetPoint(1).Y, 1.0);
    // The applied value shows in the output only after the generator has been updated again.
    generator.Update();
    EXPECT_NEAR(generator.ValueAt(0.25), 0.0, 1e-3);
}

TEST_F(RGeneratorParametersTest, AudioThreadApplyNeverWaitsForTheGlobalLock)
{
    Listen();
    ClearFlags();
    // The switch is global, so its old state is kept and put back at the end for the tests that
    // follow.
    const bool wasActive = globalLockActive.load();
    SetGlobalLockActive(true);
    {
        const RTest::RLockHolder editor(GetGlobalLock());
        RAudioPlugin::RAudioBlockScope block;
        slots.Offset.ApplyNormalizedValue(0.75);
        slots.CustomShapePoints.ApplyToCache(1, 0.5);
        // The values and flags are written; the post waited for nobody and was skipped.
        EXPECT_EQ(generator.ActiveSettings.PostAdd, 0.5);
        EXPECT_TRUE(generator.Changed);
        EXPECT_EQ(generator.SettingsChangedEvent.GetQueuedCount(), 0);  // no lock needed to ask
    }
    // The lock is free again and the audio block has ended, so the next apply posts normally: a
    // skipped post does not block later ones.
    slots.Offset.ApplyNormalizedValue(0.5);
    EXPECT_EQ(Pending(), 1);
    SetGlobalLockActive(wasActive);
}

// Automation on the audio thread: the values, the flags and the one post allocate nothing once
// the event has been posted before.
TEST_F(RGeneratorParametersTest, AudioThreadChangeNotificationsAllocateNothing)
{
    Listen();
    slots.Offset.ApplyNormalizedValue(0.25);
    GetGlobalEventSender().ExecutePendingEvents();
    {
        RAudioPlugin::RAudioBlockScope block;
        // Declared after the block scope, so that only the three applies are counted.
        RTest::RAllocationCounter counter;
        slots.Offset.ApplyNormalizedValue(0.75);
        slots.Scale.ApplyNormalizedValue(0.5);
        slots.CustomShapePoints.ApplyToCache(1, 0.5);
        EXPECT_EQ(counter.Allocations(), 0);
    }
    // Three changes share one post. The queue is read outside the counted scope, so that the query
    // cannot affect the allocation count.
    EXPECT_EQ(Pending(), 1);
}

}  // namespace
