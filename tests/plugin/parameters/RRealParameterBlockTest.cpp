// The state paths' block preparation of a real parameter and its per-sample renderers.

#include "plugin/parameters/RRealParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugin/RModuleAudioHelpers.h"
#include "plugin/modulators/RModulationSource.h"
#include "plugin/modulators/RModulationState.h"

namespace {

// Source 0 holds 0.8 over the block; source 1 moves: 0.1 + 0.8 i / count.
class RBlockTestSource final : public RModulationSource
{
public:
    explicit RBlockTestSource(bool moving) : moving(moving) { blockConstant = !moving; }
    double GetValue(RModulationVoice&, void*, RRealParameter*, int32_t, bool) override { return 0.8; }
    void Render(RModulationVoice&, void*, RRealParameter*, float* out, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = moving ? static_cast<float>(0.1 + 0.8 * i / count) : 0.8f;
    }
    bool moving;
};

struct RBlockFixture
{
    RBlockFixture(double minimum, double maximum, double value)
    {
        sources.Add(&constant);
        sources.Add(&moving);
        voice.Setup(2, 64);
        voice.StartBlock();
        parameter.GetValue().SetRange(minimum, maximum);
        parameter.GetValue().SetDefault(value);
        parameter.Setup(nullptr, RString(u"Target"), RString(), RString());
    }
    void Modulate(int32_t source, double depth)
    {
        parameter.CreateModulationState(nullptr);
        RModulationState* state = parameter.GetModulationState();
        state->SetSourceList(&sources);
        state->rowCount = 1;
        state->entryCounts[0] = 1;
        state->GetEntry(0, 0).sourceIndex = source;
        state->GetDepthParameter().GetValue().SetValue(depth);
        state->GetDepthParameter().SetAppliedValue(depth);
    }
    void Set(double value)
    {
        parameter.GetValue().SetValue(value);
        parameter.SetAppliedValue(value);
    }

    RBlockTestSource constant{false}, moving{true};
    RModulationSourceList sources;
    RModulationVoice voice;
    RRealParameterPlain parameter;
};

}  // namespace

TEST(RRealParameterBlockTest, PrepareBlockMarksChangesAndSteadyModulation)
{
    RBlockFixture f(0.0, 10.0, 2.0);
    f.Set(6.0);
    f.parameter.PrepareBlock();  // no modulation state: nothing moves
    EXPECT_EQ(f.parameter.GetRampStart(), 2.0);

    f.parameter.CreateModulationState(nullptr);  // a state without rows does not modulate
    const struct
    {
        double value;
        bool changed;
    } kSteps[] = {{6.0, true}, {6.0 + 5e-11, false}, {6.5, true},
                  {std::numeric_limits<double>::quiet_NaN(), true}};
    for (const auto& step : kSteps)
    {
        SCOPED_TRACE(step.value);
        const double before = f.parameter.GetRampStart();
        f.Set(step.value);
        f.parameter.PrepareBlock();
        EXPECT_EQ(f.parameter.valueChanged, step.changed);
        EXPECT_EQ(f.parameter.blockConstant, !step.changed);
        EXPECT_FALSE(f.parameter.modulated);
        EXPECT_TRUE(f.parameter.modulationSteady);
        EXPECT_EQ(f.parameter.blockStart, before);
    }

    // A modulator: steady only when asked with a voice whose sources hold still.
    RBlockFixture g(0.0, 10.0, 2.0);
    g.Modulate(0, 0.5);
    g.parameter.PrepareBlock();
    EXPECT_TRUE(g.parameter.modulated);
    EXPECT_FALSE(g.parameter.blockConstant);
    EXPECT_TRUE(g.parameter.IsBlockConstantFor(&g.voice, 64));
    g.parameter.PrepareBlock(&g.voice, 64);
    EXPECT_TRUE(g.parameter.blockConstant);
    g.parameter.GetModulationState()->GetEntry(0, 0).sourceIndex = 1;
    g.parameter.PrepareBlock(&g.voice, 64);
    EXPECT_FALSE(g.parameter.blockConstant);
    EXPECT_FALSE(g.parameter.IsBlockConstantFor(&g.voice, 64));
}

TEST(RRealParameterBlockTest, RenderersRampOnTheCurveAndAddTheModulation)
{
    RBlockFixture f(0.0, 10.0, 2.0);
    f.parameter.CreateModulationState(nullptr);
    f.parameter.PrepareBlock();
    f.Set(6.0);
    f.parameter.PrepareBlock();
    std::vector<float> floats(16);
    std::vector<double> doubles(4);
    f.parameter.RenderBlock(&f.voice, 4, floats.data());
    f.parameter.RenderBlockDouble(&f.voice, 4, doubles.data());
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(floats[static_cast<size_t>(i)], 2.0f + i);
        EXPECT_DOUBLE_EQ(doubles[static_cast<size_t>(i)], 2.0 + i);
    }
    // Every state of a block renders the same ramp: rendering moves nothing.
    f.parameter.RenderBlock(&f.voice, 4, floats.data());
    EXPECT_FLOAT_EQ(floats[1], 3.0f);

    // Logarithmic: 20 Hz to 20 kHz in three samples gives decades.
    RBlockFixture log(20.0, 20000.0, 20.0);
    log.parameter.CreateModulationState(nullptr);
    log.parameter.PrepareBlock();
    log.Set(20000.0);
    log.parameter.PrepareBlock();
    log.parameter.RenderBlockLogarithmic(&log.voice, 3, doubles.data());
    EXPECT_NEAR(doubles[0], 20.0, 1e-9);
    EXPECT_NEAR(doubles[1], 200.0, 1e-9);
    EXPECT_NEAR(doubles[2], 2000.0, 1e-8);

    // A steady modulation: the rendered buffer holds the block value throughout.
    RBlockFixture m(0.0, 10.0, 2.0);
    m.Modulate(0, 0.5);
    m.parameter.PrepareBlock(&m.voice, 16);
    const double value = m.parameter.GetBlockValue(&m.voice, 16);
    EXPECT_NE(value, 2.0);
    m.parameter.RenderBlock(&m.voice, 16, floats.data());
    EXPECT_FLOAT_EQ(floats[3], static_cast<float>(value));
    // A moving one rises across the block.
    m.parameter.GetModulationState()->GetEntry(0, 0).sourceIndex = 1;
    m.parameter.PrepareBlock(&m.voice, 4);
    m.parameter.RenderBlock(&m.voice, 4, floats.data());
    EXPECT_LT(floats[0], floats[3]);
}

TEST(RRealParameterBlockTest, BandValuesAreReadPerSampleOnlyWhileTheBlockMoves)
{
    std::vector<float> buffer(8, -1.0f);
    // Without a modulation state a moved parameter is read once, at its applied value.
    RBlockFixture plain(0.0, 10.0, 2.0);
    plain.Set(6.0);
    plain.parameter.PrepareBlock();
    RBandValue band = RBandValue::Of(plain.parameter, &plain.voice, 4, buffer.data(), 8);
    EXPECT_EQ(band.perSample, nullptr);
    EXPECT_EQ(band.value, 6.0);

    // With one, a move between blocks ramps sample by sample, even without modulators.
    RBlockFixture ramp(0.0, 10.0, 2.0);
    ramp.parameter.CreateModulationState(nullptr);
    ramp.parameter.PrepareBlock();
    ramp.Set(6.0);
    ramp.parameter.PrepareBlock();
    band = RBandValue::Of(ramp.parameter, &ramp.voice, 4, buffer.data(), 8);
    ASSERT_EQ(band.perSample, buffer.data());
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(band.perSample[i], 2.0f + i);
    EXPECT_EQ(band.value, 2.0);
    // A block longer than the buffer falls back to the block value.
    band = RBandValue::Of(ramp.parameter, &ramp.voice, 16, buffer.data(), 8);
    EXPECT_EQ(band.perSample, nullptr);
    EXPECT_EQ(band.value, 6.0);

    // Steady modulation: one modulated value; moving modulation: per sample.
    RBlockFixture m(0.0, 10.0, 2.0);
    m.Modulate(0, 0.5);
    m.parameter.PrepareBlock(&m.voice, 8);
    band = RBandValue::Of(m.parameter, &m.voice, 8, buffer.data(), 8);
    EXPECT_EQ(band.perSample, nullptr);
    EXPECT_EQ(band.value, m.parameter.GetBlockValue(&m.voice, 8));
    EXPECT_NE(band.value, 2.0);
    m.parameter.GetModulationState()->GetEntry(0, 0).sourceIndex = 1;
    m.parameter.PrepareBlock(&m.voice, 8);
    band = RBandValue::Of(m.parameter, &m.voice, 8, buffer.data(), 8);
    ASSERT_EQ(band.perSample, buffer.data());
    EXPECT_LT(buffer[0], buffer[7]);
}
