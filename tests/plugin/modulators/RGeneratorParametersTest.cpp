#include "plugin/modulators/RGeneratorParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dsp/generator/RSignalGenerator.h"

namespace {

class RListener : public REventReceiver
{
public:
    void OnChanged(const RGeneratorEvent&) { ++count; }
    int count = 0;
};

class RGeneratorParametersTest : public testing::Test
{
protected:
    RGeneratorParametersTest() { slots.Setup(nullptr, generator, 0); }
    ~RGeneratorParametersTest() override { GetGlobalEventSender().ExecutePendingEvents(); }

    int32_t Pending() { return GetGlobalEventSender().CountPending(&generator.SettingsChangedEvent); }
    void Listen() { generator.SettingsChangedEvent.Connect(&listener, &RListener::OnChanged); }
    void ClearFlags()
    {
        generator.Changed = false;
        generator.SampleChanged = false;
    }

    RSignalGenerator generator;
    RGeneratorSlotParameters slots;
    RListener listener;
};

TEST_F(RGeneratorParametersTest, SetWritesPendingApplyWritesActiveAndNotifiesOnce)
{
    Listen();
    ClearFlags();
    RGeneratorRealParameter& step = slots.StepValues[3];
    EXPECT_TRUE(step.SetNormalizedValue(0.75));
    EXPECT_DOUBLE_EQ(generator.PendingSettings.StepValues[3], 0.5);
    EXPECT_NE(generator.ActiveSettings.StepValues[3], 0.5);
    EXPECT_FALSE(generator.Changed);

    step.ApplyNormalizedValue(0.75);
    EXPECT_DOUBLE_EQ(generator.ActiveSettings.StepValues[3], 0.5);
    EXPECT_TRUE(generator.Changed);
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
    EXPECT_DOUBLE_EQ(generator.ActiveSettings.PostScale, 5.0);
    EXPECT_TRUE(generator.Changed);
    EXPECT_EQ(Pending(), 0);
}

TEST_F(RGeneratorParametersTest, ShapeChoiceNotifiesEvenWhenUnchanged)
{
    Listen();
    ClearFlags();
    RGeneratorShapeParameter& shape = slots.StepShapes[0];
    EXPECT_EQ(shape.GetStepCount(), 37);
    EXPECT_FALSE(shape.SetNormalizedValue(0.0));
    EXPECT_TRUE(generator.Changed);
    EXPECT_EQ(Pending(), 1);
    EXPECT_TRUE(shape.SetNormalizedValue(1.0));
    EXPECT_EQ(generator.ShapeSettings.StepTypes[0], 36);
    EXPECT_EQ(Pending(), 1);
}

TEST_F(RGeneratorParametersTest, AnalysisSettingsRegenerateThePendingSpectrumAndAskForAnalysis)
{
    ClearFlags();
    generator.Mode = 1;
    const RGeneratorSpectrum before = generator.PendingSpectrum;
    RGeneratorAnalysisParameter& slope = slots.Analysis[1];
    EXPECT_TRUE(slope.SetNormalizedValue(0.9));
    EXPECT_DOUBLE_EQ(generator.PendingSpectrum.AnalysisSettings.Slope, 0.8);
    EXPECT_NE(std::memcmp(before.Magnitudes, generator.PendingSpectrum.Magnitudes, sizeof before.Magnitudes), 0);
    slope.ApplyNormalizedValue(0.9);
    EXPECT_TRUE(generator.SampleChanged);
    EXPECT_TRUE(generator.Changed);
}

TEST_F(RGeneratorParametersTest, FloatTablesAndCommitMakeEverythingActive)
{
    RGeneratorFloatParameter& magnitude = slots.Magnitudes[10];
    magnitude.SetNormalizedValue(0.3);
    EXPECT_EQ(generator.PendingSpectrum.Magnitudes[10], 0.3f);
    slots.HarmonicPhases[2].SetNormalizedValue(0.5);
    EXPECT_DOUBLE_EQ(slots.HarmonicPhases[2].GetParameterValue(), 0.5);
    EXPECT_DOUBLE_EQ(slots.HarmonicLevels[2].GetValue().minimum, -1.0);

    magnitude.ApplyImmediately();
    EXPECT_EQ(generator.ActiveSpectrum.Magnitudes[10], 0.3f);
    EXPECT_EQ(std::memcmp(&generator.ActiveSettings, &generator.PendingSettings, sizeof generator.ActiveSettings), 0);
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
    static std::vector<const RParameterCore*>* destroyed = nullptr;
    std::vector<const RParameterCore*> order;
    std::vector<const RParameterCore*> expected;
    {
        auto slots = std::make_unique<RGeneratorSlotParameters>();
        slots->ForEachParameter([&](RParameter& p) { expected.push_back(&p); });
        destroyed = &order;
        SetParameterDestructionObserver([](const RParameterCore* p) { destroyed->push_back(p); });
        slots.reset();
        SetParameterDestructionObserver(nullptr);
    }
    EXPECT_EQ(static_cast<int32_t>(expected.size()), RGeneratorSlotParameters::kParameterCount);
    EXPECT_EQ(RGeneratorSlotParameters::kParameterCount, 224);
    std::reverse(expected.begin(), expected.end());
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
    morph.BindApplied(&generator.ActiveSettings.ShapeValue);
    morph.SetGenerator(&generator);
    const struct
    {
        double typed, snapped;
    } cases[] = {{2.347, 2.35}, {15.004, 15.0}, {-0.2, 0.0}};
    for (const auto& c : cases)
    {
        morph.GetValue().SetValue(c.typed);
        morph.ClampValue();
        EXPECT_DOUBLE_EQ(morph.GetParameterValue(), c.snapped);
    }
    EXPECT_EQ(morph.GetValueTextOf(0.5).ToUTF8String(), FormatShapeMix(7.5).ToUTF8String());
    generator.Changed = false;
    morph.ApplyNormalizedValue(1.0 / 3.0);
    EXPECT_DOUBLE_EQ(generator.ActiveSettings.ShapeValue, 5.0);
    EXPECT_TRUE(generator.Changed);
    morph.GetValue().SetValue(7.0);
    morph.ApplyImmediately();
    EXPECT_EQ(generator.ActiveSettings.ShapeValue, 7.0);
}

}  // namespace
