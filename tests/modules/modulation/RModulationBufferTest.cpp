#include "modules/modulation/RModulationBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "RTremoloTestTools.h"

using namespace RTremoloTest;

TEST(RModulationBufferTest, TwoVoicesStayInsideTheObjectAndMoreMoveToAPowerOfTwoHeapBlock)
{
    RModulationStateArray states;
    struct Step
    {
        int32_t count, capacity;
        bool inside;
    };
    for (const Step& step : {Step{2, 2, true}, Step{3, 4, false}, Step{4, 4, false}, Step{5, 8, false},
                             Step{1, 1, true}, Step{0, 0, false}})
    {
        SCOPED_TRACE(step.count);
        states.Resize(step.count, 48000.0);
        EXPECT_EQ(states.GetCount(), step.count);
        EXPECT_EQ(states.GetCapacity(), step.capacity);
        EXPECT_EQ(states.IsInline(), step.inside);
        for (int32_t v = 0; v < step.count; ++v)
        {
            EXPECT_EQ(states[v].Length, 48000);
            EXPECT_DOUBLE_EQ(states[v].InverseLength, 1.0 / 48000.0);
            EXPECT_EQ(states[v].Remaining, 0);
        }
    }
}

TEST(RModulationBufferTest, AShapeChangeGlidesFromTheContinuedLastBlockOverOneSecondInFloatAndDouble)
{
    // Last two outputs 0.5 and 0.6, new first value 0: the jump c = 2 * 0.6 - 0.5 - 0 = 0.7 starts
    // the correction at c - c / L and removes it linearly over L = 8 samples.
    auto check = [](auto zero) {
        using T = decltype(zero);
        RModulationStateArray states;
        states.Resize(1, 8.0);
        RModulationVoiceState& state = states[0];
        state.Previous = 0.5f;
        state.Last = 0.6f;
        state.Restart = 1;
        std::vector<T> block(5, T(0));
        state.Declick(block.data(), 5);
        const float c = 2.0f * 0.6f - 0.5f;
        const float d = static_cast<float>(-c * 0.125);
        float offset = c + d;
        for (int32_t i = 0; i < 5; ++i, offset += d)
            EXPECT_FLOAT_EQ(static_cast<float>(block[static_cast<size_t>(i)]), offset) << i;
        EXPECT_EQ(state.Remaining, 3);
        EXPECT_EQ(state.Restart, 0);
        // The rest of the correction runs out in the next block, which is only partly corrected.
        std::vector<T> next(5, T(0));
        state.Declick(next.data(), 5);
        EXPECT_NEAR(static_cast<double>(next[1]), 0.7 / 8.0, 1e-6);
        EXPECT_NEAR(static_cast<double>(next[2]), 0.0, 1e-6);
        EXPECT_EQ(next[3], T(0));
        EXPECT_EQ(state.Remaining, 0);
        EXPECT_EQ(state.Offset, 0.0f);
        EXPECT_EQ(state.Last, 0.0f);
        // One sample: the previous last value moves down.
        T one = T(0.25);
        state.Declick(&one, 1);
        EXPECT_EQ(state.Previous, 0.0f);
        EXPECT_EQ(state.Last, 0.25f);
    };
    check(0.0f);
    check(0.0);
}

TEST(RModulationBufferTest, AnActiveOverrideRendersItsRampRoundedToFloatAndHidesTheMarker)
{
    auto module = MakeTremolo(2);
    RModulationBuffer& buffer = *module->GetModulationSource();
    module->LFOOverrideActive = true;
    module->LFOOverrideStart = 0.2;
    module->LFOOverrideStep = 0.002;
    module->Generator.HighlightPosition = 0.3;
    std::vector<float> single(100);
    std::vector<double> twice(100);
    module->RenderModulationBuffer(buffer, 0, 0.0, 0.01, single.data(), 100);
    module->RenderModulationBuffer(buffer, 1, 0.0, 0.01, twice.data(), 100);
    const double start = static_cast<float>(0.2), step = static_cast<float>(0.002);
    for (int32_t i = 0; i < 100; ++i)
    {
        // The vector bodies agree with the double ramp to a few float ulps.
        EXPECT_FLOAT_EQ(single[static_cast<size_t>(i)], static_cast<float>(start + i * step)) << i;
        EXPECT_NEAR(twice[static_cast<size_t>(i)], start + i * step, 1e-12) << i;
    }
    EXPECT_EQ(module->Generator.HighlightPosition.load(), -1.0);
    // A flat override at -1 fills the block; the phase is not touched.
    module->LFOOverrideStart = -1.0;
    module->LFOOverrideStep = 0.0;
    module->RenderModulationBuffer(buffer, 0, 0.0, 0.01, single.data(), 100);
    EXPECT_EQ(single, std::vector<float>(100, -1.0f));
    EXPECT_EQ(buffer.Phase, 0.0);
}

TEST(RModulationBufferTest, TheLFOReadsTheShapeInFloatAndDoubleAndMarksVoiceZerosPosition)
{
    auto module = MakeTremolo(2);
    RModulationBuffer& buffer = *module->GetModulationSource();
    const int32_t n = 300;
    RSmallAlignedArray<float> grown;
    std::vector<double> twice(n);
    module->RenderModulationBuffer<float>(buffer, 1, 0.25, 0.003, nullptr, n, nullptr, &grown);
    module->RenderModulationBuffer(buffer, 0, 0.25, 0.003, twice.data(), n);
    ASSERT_EQ(grown.GetCount(), n);
    EXPECT_EQ(grown.GetCapacity(), 512);
    for (int32_t i = 0; i < n; ++i)
    {
        const double expected = module->Generator.ValueAt(0.25 + i * 0.003);
        ASSERT_NEAR(grown[i], expected, 1e-5) << i;
        ASSERT_NEAR(twice[static_cast<size_t>(i)], expected, 1e-5) << i;
    }
    // The oscillator's phase accumulator has 32 bits.
    EXPECT_NEAR(module->Generator.HighlightPosition.load(), 0.25 + n * 0.003 - 1.0, 1e-6);
    // The band form moves the phase it is given by the rate's step.
    double phase = 0.5;
    const double rate = 480.0;  // 0.01 cycles per sample at 48 kHz
    module->RenderModulationBufferBand(buffer, 0, &phase, &rate, twice.data(), 100);
    EXPECT_NEAR(phase, 0.5, 1e-6);
    EXPECT_NEAR(twice[50], module->Generator.ValueAt(1.0), 1e-5);
}
