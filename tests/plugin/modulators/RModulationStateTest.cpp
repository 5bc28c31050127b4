/*
 * Checks how a modulation state turns its sources into an offset on a parameter, both as one
 * scalar per block and as a buffer of samples, against numpy models and values worked by hand. The
 * fixture wires eight synthetic sources, a target parameter, its state and a voice together. A
 * test typically fills the rows, starts a block on the voice and then asks for amounts, positions
 * or ramps. The voice carries what is shared: a source rendered once is reused until the next
 * StartBlock, and drift draws advance the voice's random state, so tests that need repeatable
 * drift set that state first.
 */
#include "plugin/modulators/RModulationState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RVariant.h"
#include "plugin/RAudioPlugin.h"
#include "plugin/RHostParameter.h"
#include "plugin/modulators/RModulationSource.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

namespace {

// The sine sources fit their periods to the block length, so the model must receive this same
// number; ScalarAndPerSampleMatchTheModel passes it as the second argument.
constexpr int32_t kBlock = 64;
// Indexed by source number. The numpy model repeats the five values in its consts list, so a
// change here has to be made there too.
const double kConstantValues[] = {0.2, 0.7, 0.5, 0.0, 1.0};
constexpr int32_t kConstantCount = 5;
constexpr int32_t kSourceCount = 8;  // 5 block-constant sources, then 3 per-sample ones

// Source k >= 5 renders 0.5 + 0.45 sin(2 pi (k - 4) i / n + k); its block value is 0.5.
class RTestSource final : public RModulationSource
{
public:
    RTestSource(int32_t index, const char16_t* sourceName) : index(index)
    {
        name = RString(sourceName);
        // This flag is what lets a state treat the block as static; with a per-sample source in an
        // active row, IsStaticForBlock is expected to return false.
        blockConstant = index < kConstantCount;
    }
    double GetValue(RModulationVoice&, void*, RRealParameter*, int32_t, bool) override
    {
        return index < kConstantCount ? kConstantValues[index] : 0.5;
    }
    void Render(RModulationVoice&, void*, RRealParameter*, float* out, int32_t count) override
    {
        // SourceRenderingsAreSharedWithinTheBlock reads this count to tell a reused rendering from
        // a new one.
        ++renders;
        // Source 5 completes one period in the block, source 6 two and source 7 three, with values
        // between 0.05 and 0.95. For an index below 5 the formula does not give the constant from
        // kConstantValues; that value comes from GetValue alone.
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(0.5 + 0.45 * std::sin(2.0 * M_PI * (index - 4) * i / count + index));
    }
    int32_t index;
    int32_t renders = 0;
};

// Writes both the value object and the applied value, so a test can read the new setting at once.
// The start of a ramp is separate and is set with MoveRampStart.
void SetValue(RRealParameter& parameter, double value)
{
    parameter.GetValue().SetValue(value);
    parameter.SetAppliedValue(value);
}

// One source within a row. In the first entry the amount scales the source and the operation is
// ignored by the model; in later entries the amount is the weight with which the operation changes
// the running result. Inversion (1 - v) comes before the curve.
struct REntryCase {
    int32_t source;
    double amount;
    // 0 is Mul, 1 Add, 2 Sub, 3 Max and 4 Min, the codes that the model branches on.
    int32_t operation;
    bool invert;
    bool curve;  // the entry curve maps v to 2v - 1
};
struct RRowCase {
    // Maps the first entry's value v to 2v - 1 before its amount applies, after inversion and
    // curve; later entries are not affected.
    bool upAndDown;
    std::vector<REntryCase> entries;
};
// The field order matters, since the cases are written as plain braced lists without names.
struct RStateCase {
    // The unmodulated position in 0..1. Configure does not store it; the test hands it to
    // ApplyModulation and ApplyToBuffer.
    double x;
    double depth;
    int32_t domain;
    bool circular;
    bool outputCurve;  // the output curve maps s to 1 - 2s
    std::vector<RRowCase> rows;
};

// A target parameter "Cutoff" with a state over the eight test sources, and one voice.
struct RModulationFixture
{
    RModulationFixture()
    {
        const char16_t* names[kSourceCount] = {u"Env 1", u"LFO 1", u"LFO 2", u"Velocity", u"Key",
                                               u"Sine 1", u"Sine 2", u"Sine 3"};
        for (int32_t i = 0; i < kSourceCount; ++i)
        {
            // The list gets raw pointers while sourceObjects owns the sources. Each source has its
            // own heap block, so growth of the vector does not move it.
            sourceObjects.push_back(std::make_unique<RTestSource>(i, names[i]));
            sources.Add(sourceObjects.back().get());
        }
        target.GetValue().SetRange(0.0, 1.0);
        target.Setup(nullptr, RString(u"Cutoff"), RString(u"Cutoff"), RString());
        // The state has to exist before the pointer is fetched in the next step, and it needs the
        // source list before any entry's source index can be resolved.
        target.CreateModulationState(nullptr);
        state = target.GetModulationState();
        state->SetSourceList(&sources);
        // 512 is the longest block that the tests render with this voice.
        voice.Setup(kSourceCount, 512);
    }

    // Writes only the rows and entries that the case names. Other rows and entries, and the drift
    // settings, keep what they had, which is why the table-driven test builds a new fixture per
    // case.
    void Configure(const RStateCase& c)
    {
        state->rowCount = static_cast<int32_t>(c.rows.size());
        state->domain = c.domain;
        state->circular = c.circular;
        state->transformationEnabled = c.outputCurve;
        // A line from 1 at input 0 to -1 at input 1, which is 1 - 2s.
        if (c.outputCurve)
            state->GetOutputCurve().ResetToLine(1.0, -1.0);
        // Depth scales the sum of all rows, after the output curve.
        SetValue(state->GetDepthParameter(), c.depth);
        for (size_t r = 0; r < c.rows.size(); ++r)
        {
            state->upAndDown[r] = c.rows[r].upAndDown;
            state->entryCounts[r] = static_cast<int32_t>(c.rows[r].entries.size());
            for (size_t k = 0; k < c.rows[r].entries.size(); ++k)
            {
                const REntryCase& e = c.rows[r].entries[k];
                RModulationEntry& entry = state->GetEntry(static_cast<int32_t>(r), static_cast<int32_t>(k));
                entry.sourceIndex = e.source;
                entry.invert = e.invert;
                entry.operation = e.operation;
                SetValue(entry.amount, e.amount);
                entry.transformationEnabled = e.curve;
                if (e.curve)
                {
                    // The curve has to be created before it is dereferenced. The line from -1 to 1
                    // is 2v - 1, so 0.7 becomes 0.4.
                    entry.CreateTransformation();
                    entry.curve->ResetToLine(-1.0, 1.0);
                }
            }
        }
    }

    // A second target, 20 Hz to 20 kHz, with a state over the same sources.
    RModulationState& SetupFrequency(RRealParameterPlain& frequency)
    {
        // The returned reference points into the state of the caller's parameter, so that
        // parameter has to outlive it.
        frequency.GetValue().SetRange(20.0, 20000.0);
        frequency.Setup(nullptr, RString(u"Frequency"), RString(u"Frequency"), RString());
        frequency.CreateModulationState(nullptr);
        RModulationState& modulation = *frequency.GetModulationState();
        modulation.SetSourceList(&sources);
        return modulation;
    }

    static std::string ToJson(const std::vector<RStateCase>& cases)
    {
        std::ostringstream s;
        // 17 significant digits bring a double back unchanged, so the model computes with exactly
        // the amounts used here. Booleans print as 0 or 1, which Python tests as false and true.
        s.precision(17);
        s << "[";
        for (const RStateCase& c : cases)
        {
            s << "{\"x\":" << c.x << ",\"depth\":" << c.depth << ",\"domain\":" << c.domain
              << ",\"circular\":" << c.circular << ",\"oc\":" << c.outputCurve << ",\"rows\":[";
            for (const RRowCase& r : c.rows)
            {
                s << "{\"ud\":" << r.upAndDown << ",\"entries\":[";
                for (const REntryCase& e : r.entries)
                    s << "{\"src\":" << e.source << ",\"a\":" << e.amount << ",\"op\":" << e.operation
                      << ",\"inv\":" << e.invert << ",\"curve\":" << e.curve << "},";
                s << "]},";
            }
            s << "]},";
        }
        s << "]";
        std::string text = s.str();
        // Each element is written with a comma after it, which JSON forbids before a closing
        // bracket. Every pass removes one such comma, so \"},]\" becomes \"}]\" and the loop ends
        // when none is left; an empty list has no comma and stays as it is.
        for (size_t at; (at = text.find(",]")) != std::string::npos;)
            text.erase(at, 1);
        return text;
    }

    // Declared first and therefore destroyed last, so the list, the target with its state and the
    // voice are gone before the sources they refer to.
    std::vector<std::unique_ptr<RTestSource>> sourceObjects;
    RModulationSourceList sources;
    RRealParameterPlain target;
    RModulationState* state = nullptr;
    RModulationVoice voice;
};

// GoogleTest builds a new object for each test, so settings do not carry over. The fixture is a
// separate struct so that a test can also create further instances inside its body.
class RModulationStateTest : public testing::Test, public RModulationFixture
{
};

// The model of the rows, curves, Depth, domain and wrapping, per sample; a block-constant source
// is a constant array. Emits, per case, the amounts and the modulated positions of n samples.
const char* kModel = R"(
import json
cases = json.loads(args[0]); n = int(args[1])
consts = [0.2, 0.7, 0.5, 0.0, 1.0]
i = np.arange(n)
def source(k):
    if k < 5:
        return np.full(n, consts[k])
    return (0.5 + 0.45 * np.sin(2 * np.pi * (k - 4) * i / n + k)).astype(np.float32).astype(np.float64)
out = []
for c in cases:
    s = np.zeros(n)
    for r in c['rows']:
        def val(e):
            v = source(e['src'])
            if e['inv']: v = 1 - v
            if e['curve']: v = 2 * v - 1
            return v
        es = r['entries']
        v = val(es[0])
        if r['ud']: v = 2 * v - 1
        o = v * es[0]['a']
        for e in es[1:]:
            b = val(e); w = e['a']; op = e['op']
            if op == 0: o = o + w * (b * o - o)
            elif op == 1: o = o + w * b
            elif op == 2: o = o - w * b
            elif op == 3: o = o + w * (np.maximum(b, o) - o)
            elif op == 4: o = o + w * (np.minimum(b, o) - o)
        s = s + o
    if c['oc']: s = 1 - 2 * s
    a = s * c['depth']
    x = c['x']
    if c['domain'] == 1:
        f = np.clip(20 * 1000.0 ** x + a * 10000, 20, 20000)
        b = np.log(f / 20) / np.log(1000)
    else:
        b = x + a
    y = b + 10 - np.floor(b + 10) if c['circular'] else np.clip(b, 0, 1)
    out += list(a) + list(y)
emit(np.array(out))
)";

// Case 0 by hand: row one is 0.7 x 0.9 = 0.63, and Mul by 0.2 at weight 0.5 gives 0.378. Row two
// is -0.3, then +0.21, then -0.5, so -0.59. The sum -0.212 times Depth 0.8 is -0.1696, which moves
// 0.4 to 0.2304. The last case must stay the only one with per-sample sources, because the model
// test expects exactly that.
const std::vector<RStateCase> kCases = {
    // Mul, Add, Sub, Max and Min in one row each, two rows summed.
    {0.4, 0.8, 0, false, false, {{false, {{1, 0.9, 0, false, false}, {0, 0.5, 0, false, false}}},
                                 {false, {{2, -0.6, 0, false, false}, {1, 0.3, 1, false, false}, {4, 0.5, 2, false, false}}}}},
    {0.6, -1.0, 0, false, false, {{false, {{0, 1.0, 0, false, false}, {1, 0.7, 3, false, false}, {4, 0.25, 4, true, false}}}}},
    // UpAndDown: 0.5 contributes 0 and 0 contributes -amount.
    {0.5, 1.0, 0, false, false, {{true, {{2, 0.8, 0, false, false}}}, {true, {{3, 0.4, 0, false, false}}}}},
    // Wrapping and clamping both ways.
    {0.9, 1.0, 0, true, false, {{false, {{1, 0.5, 0, false, false}}}}},
    {0.9, 1.0, 0, false, false, {{false, {{1, 0.5, 0, false, false}}}}},
    {0.1, -1.0, 0, true, false, {{false, {{1, 0.5, 0, false, false}}}}},
    // Linear frequency: 632.46 Hz plus 0.1 x 10000 Hz; and the 20 kHz limit.
    {0.5, 0.1, 1, false, false, {{false, {{4, 1.0, 0, false, false}}}}},
    {0.9, 1.0, 1, false, false, {{false, {{4, 1.0, 0, false, false}}}}},
    // Entry and output curves, inversion (the row sum stays inside the curve's X range).
    {0.3, 0.5, 0, false, true, {{false, {{1, 0.5, 0, false, true}, {0, 0.6, 1, true, true}}}}},
    // Per-sample sources in four full rows.
    {0.5, 0.7, 0, true, false,
     {{false, {{5, 1.0, 0, false, false}, {6, 0.5, 0, false, false}, {7, 0.4, 1, true, false}, {0, 0.3, 3, false, false}}},
      {true, {{6, -0.5, 0, false, false}, {5, 0.8, 2, false, true}, {7, 0.6, 4, false, false}, {1, 0.9, 0, false, false}}},
      {false, {{7, 0.3, 0, false, true}, {5, 1.0, 3, false, false}, {6, 0.2, 1, false, false}, {2, 0.7, 2, true, false}}},
      {false, {{0, 1.0, 0, false, false}, {5, 0.6, 0, false, false}, {6, 0.5, 2, false, false}, {7, 0.4, 4, false, false}}}}},
};

TEST_F(RModulationStateTest, ScalarAndPerSampleMatchTheModel)
{
    const std::vector<double> theirs = RTest::RunNumpy(kModel, {}, {ToJson(kCases), std::to_string(kBlock)});
    // The pointers below index into this vector without a check, so a wrong length has to stop the
    // test here.
    ASSERT_EQ(theirs.size(), kCases.size() * 2 * kBlock);
    for (size_t c = 0; c < kCases.size(); ++c)
    {
        SCOPED_TRACE(c);
        RModulationFixture fresh;
        fresh.Configure(kCases[c]);
        // Each case occupies 128 values: 64 amounts, then 64 positions.
        const double* amounts = &theirs[c * 2 * kBlock];
        const double* positions = amounts + kBlock;
        fresh.voice.StartBlock();
        const bool perSample = !fresh.state->IsStaticForBlock(fresh.voice, kBlock);
        // All cases but the last use sources 0 to 4 only and must be seen as static.
        EXPECT_EQ(perSample, c == kCases.size() - 1);
        // In a static block all 64 model values are equal, so the first one stands for the scalar
        // result. It is compared in double precision, hence 1e-12, while the float buffers below
        // get 2e-6.
        if (!perSample)
        {
            EXPECT_NEAR(fresh.state->GetModulationAmount(fresh.voice, kBlock), amounts[0], 1e-12);
            EXPECT_NEAR(fresh.state->ApplyModulation(kCases[c].x, fresh.voice, kBlock), positions[0], 1e-12);
        }
        std::vector<float> rendered(kBlock), applied(kBlock, static_cast<float>(kCases[c].x));
        fresh.state->RenderModulation(fresh.voice, rendered.data(), kBlock);
        // Works in place: the buffer enters holding the unmodulated position x and leaves holding
        // the modulated one. Static cases run through here too, so both paths must agree with the
        // same model.
        fresh.state->ApplyToBuffer(fresh.voice, applied.data(), kBlock);
        for (int32_t i = 0; i < kBlock; ++i)
        {
            ASSERT_NEAR(rendered[i], amounts[i], 2e-6) << "sample " << i;
            ASSERT_NEAR(applied[i], positions[i], 2e-6) << "sample " << i;
        }
    }
}

TEST_F(RModulationStateTest, NewStateDoesNotModulateAndMissingSourcesGiveNothing)
{
    voice.StartBlock();
    EXPECT_FALSE(state->IsModulationActive());
    SetValue(target, 0.37);
    EXPECT_DOUBLE_EQ(GetModulatedValue(target, voice, kBlock), 0.37);

    // A row in use whose first entry has no source, or an index outside the list, gives 0.
    Configure({0.5, 1.0, 0, false, false, {{false, {{1, 1.0, 0, false, false}}}}});
    // Below the list, the first index past its end, and far past it.
    for (int32_t index : {-1, kSourceCount, 1000})
    {
        SCOPED_TRACE(index);
        state->GetEntry(0, 0).sourceIndex = index;
        EXPECT_EQ(state->GetModulationAmount(voice, kBlock), 0.0);
        // The fill of 9 shows that the render really writes zeros and does not just leave the
        // buffer alone.
        std::vector<float> out(kBlock, 9.0f);
        state->RenderModulation(voice, out.data(), kBlock);
        EXPECT_EQ(out, std::vector<float>(kBlock, 0.0f));
    }
    // A second row in use but counted empty has no first source either.
    state->GetEntry(0, 0).sourceIndex = 1;
    // Row one alone would give 0.7, so the expected 0 means that a row in use without a first
    // source drops the whole amount, not just its own share. A row whose source is switched off is
    // skipped instead, as the next test shows.
    state->rowCount = 2;
    EXPECT_EQ(state->GetModulationAmount(voice, kBlock), 0.0);

    // A crafted state with counts outside 0..4 reads only the 16 entries.
    state->GetEntry(0, 0).sourceIndex = 1;
    state->rowCount = 77;
    for (int32_t& count : state->entryCounts)
        count = -5;
    // Row one overshoots the four entries of a row while the others are negative, so both ends of
    // the limit are reached. Only a finite result is required, not a particular one.
    state->entryCounts[0] = 1000;
    std::vector<float> out(kBlock);
    state->RenderModulation(voice, out.data(), kBlock);
    EXPECT_TRUE(std::isfinite(state->GetModulationAmount(voice, kBlock)));
    state->RenderModulation(voice, out.data(), 0);  // nothing to do, no division by 0
}

TEST_F(RModulationStateTest, SwitchedOffSourcesAndSourcesNotRunningInTheVoice)
{
    RRealParameterPlain enable;
    // The source keeps the address of this local, so it has to stay alive while the source is in
    // use.
    sourceObjects[5]->enableSwitch = &enable;
    Configure({0.5, 1.0, 0, false, false, {{false, {{1, 1.0, 0, false, false}}}, {false, {{5, 1.0, 0, false, false}}}}});
    voice.StartBlock();
    SetValue(enable, 0.0);
    EXPECT_TRUE(state->IsStaticForBlock(voice, kBlock));  // the switched-off row is skipped
    // Row one gives 0.7 x 1.0; the sine row adds nothing.
    EXPECT_NEAR(state->GetModulationAmount(voice, kBlock), 0.7, 1e-12);
    std::vector<float> out(kBlock);
    state->RenderModulation(voice, out.data(), kBlock);
    EXPECT_FLOAT_EQ(out[10], 0.7f);

    // Switched on again, so that the silence checked below comes from the running flag and not
    // from the switch.
    SetValue(enable, 1.0);
    // With weight 1, Mul computes o + 1 x (0 x o - o) = 0, so the 0.7 of the first entry
    // disappears. A source that is not running thus takes part as zeros, unlike a switched-off
    // row.
    voice.GetRecord(5)->running = false;  // renders zeros: Mul by zeros silences the row
    Configure({0.5, 1.0, 0, false, false, {{false, {{1, 1.0, 0, false, false}, {5, 1.0, 0, false, false}}}}});
    state->RenderModulation(voice, out.data(), kBlock);
    EXPECT_EQ(out, std::vector<float>(kBlock, 0.0f));
}

TEST_F(RModulationStateTest, SourceRenderingsAreSharedWithinTheBlock)
{
    Configure({0.5, 1.0, 0, false, false, {{false, {{5, 1.0, 0, false, false}}}}});
    RRealParameterPlain other;
    other.Setup(nullptr, RString(u"Other"), RString(u"Other"), RString());
    other.CreateModulationState(nullptr);
    other.GetModulationState()->SetSourceList(&sources);
    other.GetModulationState()->rowCount = 1;
    other.GetModulationState()->entryCounts[0] = 1;
    // The same source and the same voice as the first state, which is what makes sharing possible.
    other.GetModulationState()->GetEntry(0, 0).sourceIndex = 5;
    std::vector<float> out(kBlock);
    voice.StartBlock();
    state->RenderModulation(voice, out.data(), kBlock);
    other.GetModulationState()->RenderModulation(voice, out.data(), kBlock);
    EXPECT_EQ(sourceObjects[5]->renders, 1);
    // A new block ends the reuse, so source 5 renders a second time.
    voice.StartBlock();
    state->RenderModulation(voice, out.data(), kBlock);
    EXPECT_EQ(sourceObjects[5]->renders, 2);
}

// The scalar drift draws once per block; the per-sample drift runs a Catmull-Rom line through
// points drawn from the voice's state, 2^(4R) points per second.
TEST_F(RModulationStateTest, AnalogDriftMatchesTheModel)
{
    sources.driftEnabled = true;
    sources.driftAmount = 0.8;
    sources.driftRate = 0.5;
    // At this rate and a drift rate of 0.5 there are 2^2 = 4 points per second, a phase step of
    // 0.004. A new point is drawn about every 250 samples, so the 1024 samples cover several
    // draws.
    sources.sampleRate = 1000.0;
    SetValue(state->GetDriftParameter(), 0.3);
    // No row is in use here; drift alone makes the state active and varying within the block.
    EXPECT_TRUE(state->IsModulationActive());
    EXPECT_FALSE(state->IsStaticForBlock(voice, kBlock));

    const uint64_t seed = 0x123456789abcull;
    voice.randomState = seed;
    const double scalar = state->GetModulationAmount(voice, kBlock);
    constexpr int32_t kCount = 512;
    // The scalar call above consumed a draw. Setting the seed again starts the per-sample line
    // where the model starts its own.
    voice.randomState = seed;
    voice.StartBlock();
    std::vector<float> first(kCount), second(kCount);
    state->RenderModulation(voice, first.data(), kCount);
    voice.StartBlock();
    // The model runs 1024 samples without a break, so this block matches only if phase and points
    // survive StartBlock.
    state->RenderModulation(voice, second.data(), kCount);

    const std::vector<double> theirs = RTest::RunNumpy(R"(
seed = int(args[0]); g = 2 * np.float32(0.3 * 0.8); step = 2 ** (4 * 0.5) / 1000.0
def draw():
    global seed
    seed = (seed * 25214903917 + 11) % 2 ** 48
    r = seed >> 16
    return 0.0 if r == 2 ** 32 - 1 else r / (2 ** 32 - 1)
scalar = 2 * 0.3 * 0.8 * (draw() - 0.5)
seed = int(args[0])
p = [np.float32(draw()) for _ in range(4)]; ph = 0.0
out = []
for i in range(2 * 512):
    if ph >= 1:
        ph -= np.floor(ph); p = p[1:] + [np.float32(draw())]
    t = ph; p0, p1, p2, p3 = [float(q) for q in p]
    y = p1 + t * (0.5 * (p2 - p0) + t * (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3 + 0.5 * t * (p3 - p0 + 3 * (p1 - p2))))
    out.append((min(max(y, 0), 1) - 0.5) * g)
    ph += step
emit(np.array([scalar] + out))
)",
                                                       {}, {std::to_string(seed)});
    // The scalar comes first, followed by the two blocks.
    ASSERT_EQ(theirs.size(), 1u + 2 * kCount);
    EXPECT_NEAR(scalar, theirs[0], 1e-12);
    float largest = 0.0f;
    for (int32_t i = 0; i < kCount; ++i)
    {
        ASSERT_NEAR(first[i], theirs[1 + i], 1e-5) << i;
        ASSERT_NEAR(second[i], theirs[1 + kCount + i], 1e-5) << i;
        largest = std::max(largest, std::fabs(first[i]));
    }
    // The line is clamped to 0..1, so it is at most 0.5 from the centre; times 2 x 0.3 x 0.8 that
    // is 0.24. The clamp matters because a Catmull-Rom line can overshoot its points.
    EXPECT_LE(largest, 0.5f * 2.0f * 0.3f * 0.8f + 1e-6f);

    // Below 1 Hz, or with a rate that is not a number, the drift has no clock: finite, and it
    // holds still.
    for (const auto& [rate, rateOfDrift] : {std::pair{0.0, 0.5}, std::pair{48000.0, std::nan("")}})
    {
        sources.sampleRate = rate;
        sources.driftRate = rateOfDrift;
        voice.StartBlock();
        state->RenderModulation(voice, first.data(), kCount);
        EXPECT_TRUE(std::isfinite(first[0]));
        // Equal first and last samples show that the phase did not advance over the block.
        EXPECT_EQ(first[0], first[kCount - 1]);
    }
}

TEST_F(RModulationStateTest, RampsInParameterUnitsAndLogarithmicRamps)
{
    RRealParameterPlain frequency;
    RModulationState& modulation = SetupFrequency(frequency);

    // Without modulation: the linear ramp from the last block's value.
    SetValue(frequency, 120.0);
    // Expected samples are 100, 105, 110 and 115. The target 120 is not part of this block; it is
    // where the next one would begin.
    frequency.MoveRampStart(100.0);
    std::vector<float> ramp(4);
    RenderModulatedRamp(frequency, voice, 4, ramp.data());
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(ramp[i], 100.0 + 5.0 * i, 1e-3);

    // A log ramp from below the minimum starts at the minimum; a constant one is the value.
    std::vector<double> logRamp(kBlock);
    SetValue(frequency, 1000.0);
    RenderLogRamp(frequency, voice, kBlock, logRamp.data());  // ramp start moves to 1000
    // 5 lies below the minimum of 20, so the ramp covers a factor of 50, from 20 towards 1000, in
    // equal ratios per sample.
    frequency.MoveRampStart(5.0);
    RenderLogRamp(frequency, voice, kBlock, logRamp.data());
    for (int32_t i = 0; i < kBlock; ++i)
        EXPECT_NEAR(logRamp[i], 20.0 * std::pow(50.0, double(i) / kBlock), 1e-9 * logRamp[i]);
    // Nothing was set in between: the previous render itself moved the ramp start to 1000, so this
    // block is flat.
    RenderLogRamp(frequency, voice, kBlock, logRamp.data());
    for (double value : logRamp)
        EXPECT_NEAR(value, 1000.0, 1e-9);

    // With "Linear frequency" modulation: the constant start, moved per sample in the domain.
    modulation.rowCount = 1;
    modulation.entryCounts[0] = 1;
    modulation.GetEntry(0, 0).sourceIndex = 5;
    modulation.domain = RModulationState::kDomainLinearFrequency;
    // The source swings between 0.05 and 0.95, so the shift is 25 to 475 Hz on top of 1000 Hz,
    // well away from both limits.
    SetValue(modulation.GetDepthParameter(), 0.05);
    voice.StartBlock();
    RenderLogRamp(frequency, voice, kBlock, logRamp.data());
    // The model rounds the source, the Depth and their product to 32-bit floats, as these pass
    // through float storage; the tolerance is relative to the frequency.
    const std::vector<double> theirs = RTest::RunNumpy(R"(
n = int(args[0]); i = np.arange(n)
s = (0.5 + 0.45 * np.sin(2 * np.pi * i / n + 5)).astype(np.float32).astype(np.float64)
a = (s * np.float32(0.05)).astype(np.float32).astype(np.float64)
x = np.log(1000 / 20) / np.log(1000)
f = np.clip(20 * 1000.0 ** x + a * 10000, 20, 20000)
emit(20 * 1000.0 ** (np.log(f / 20) / np.log(1000)))
)",
                                                       {}, {std::to_string(kBlock)});
    ASSERT_EQ(theirs.size(), size_t(kBlock));
    for (int32_t i = 0; i < kBlock; ++i)
        EXPECT_NEAR(logRamp[i], theirs[i], 1e-6 * theirs[i]) << i;
}

// The block's ramp flag: cleared while the state modulates, the block holds the last block's value
// and only the modulation moves it; set, or without modulation, a moving value ramps.
TEST_F(RModulationStateTest, RampFlagOffHoldsTheStartWhileModulating)
{
    RRealParameterPlain frequency;
    RModulationState& modulation = SetupFrequency(frequency);
    modulation.entryCounts[0] = 1;
    // With no offset from the modulation, any movement in the output can only come from the ramp.
    modulation.GetEntry(0, 0).sourceIndex = 4;  // constant 1; Depth 0 keeps the amount 0

    struct Case
    {
        int32_t rows;
        bool ramp;
        bool ramps;
    };
    // The three cases give hold, ramp and ramp. In the last one the cleared flag has no effect
    // because no row is in use.
    const Case cases[] = {{1, false, false}, {1, true, true}, {0, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rows << " " << c.ramp);
        modulation.rowCount = c.rows;
        std::vector<float> linear(4);
        SetValue(frequency, 120.0);
        // Set again for each case and each kind of ramp, since rendering moves the start.
        frequency.MoveRampStart(100.0);
        RenderModulatedRamp(frequency, voice, 4, linear.data(), c.ramp);
        std::vector<double> logarithmic(4);
        SetValue(frequency, 2000.0);
        frequency.MoveRampStart(20.0);
        RenderLogRamp(frequency, voice, 4, logarithmic.data(), c.ramp);
        for (int32_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(linear[i], c.ramps ? 100.0 + 5.0 * i : 100.0, 1e-3) << i;
            // When ramping, 20 to 2000 in four samples gives about 20, 63.2, 200 and 632.
            EXPECT_NEAR(logarithmic[i], c.ramps ? 20.0 * std::pow(100.0, i / 4.0) : 20.0, 1e-9) << i;
        }
    }
}

// A draw whose upper 32 bits are all ones would be exactly 1: it counts as 0.
TEST_F(RModulationStateTest, AllOnesDrawCountsAsZero)
{
    // The state before the step: (t - 11) / multiplier mod 2^48, t with bits 16..47 set.
    const uint64_t mask = (uint64_t(1) << 48) - 1;
    const uint64_t multiplier = 25214903917ull;
    // An odd number is its own inverse modulo 8, so the start is right in 3 bits and each pass
    // doubles that: 6, 12, 24, 48, 96. Five passes cover 64 bits and six leave one to spare.
    // Unsigned overflow wraps, which is the modulus wanted.
    uint64_t inverse = multiplier;  // Newton's iteration for the inverse modulo 2^64
    for (int32_t i = 0; i < 6; ++i)
        inverse *= 2 - multiplier * inverse;
    ASSERT_EQ(multiplier * inverse, 1u);
    // The low 16 bits are free to choose, since a draw uses only the bits above them.
    const uint64_t wanted = (uint64_t(0xffffffffu) << 16) | 0x1234u;
    // An inverse modulo 2^64 also holds modulo 2^48, so masking is enough to get a valid earlier
    // state.
    voice.randomState = ((wanted - 11) * inverse) & mask;
    EXPECT_EQ(voice.NextUniform(), 0.0);
    // Only the returned value is replaced by 0; the state still takes its ordinary step.
    EXPECT_EQ(voice.randomState, wanted);
    // Subtracting 0x10000 lowers the upper 32 bits by one, to a draw about 2.3e-10 below 1, which
    // must not be turned into 0.
    voice.randomState = ((wanted - 0x10000 - 11) * inverse) & mask;  // one below all ones
    EXPECT_NEAR(voice.NextUniform(), 1.0, 1e-9);
}

TEST_F(RModulationStateTest, ParameterNames)
{
    const char* kEntries[] = {"A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4",
                              "C1", "C2", "C3", "C4", "D1", "D2", "D3", "D4"};
    for (int32_t i = 0; i < 16; ++i)
    {
        RRealParameter& amount = state->GetEntry(i / 4, i % 4).amount;
        EXPECT_EQ(amount.GetName().ToUTF8String(), std::string("Cutoff mod  - ") + kEntries[i]);
        // The first entry of a row may be negative; the later ones are weights from 0 to 1.
        EXPECT_EQ(amount.GetValue().minimum, i % 4 == 0 ? -1.0 : 0.0);
        EXPECT_EQ(amount.GetParameterValue(), 1.0);
    }
    EXPECT_EQ(state->GetDepthParameter().GetName().ToUTF8String(), "Cutoff mod  - Depth");
    EXPECT_EQ(state->GetDriftParameter().GetName().ToUTF8String(), "Cutoff mod  - Analog drift");
    // With Depth at 0, a row put to use has no effect until Depth is raised.
    EXPECT_EQ(state->GetDepthParameter().GetParameterValue(), 0.0);
    // Depth and Analog drift keep store names of their own; the parameter list stores none of
    // the eighteen (the state does).
    EXPECT_EQ(state->GetDepthParameter().GetStoreName().ToUTF8String(), "Depth");
    EXPECT_EQ(state->GetDriftParameter().GetStoreName().ToUTF8String(), "Analog");
    // The casts give the braced list a single element type.
    for (const RParameter* p : {static_cast<const RParameter*>(&state->GetDepthParameter()),
                                static_cast<const RParameter*>(&state->GetDriftParameter()),
                                static_cast<const RParameter*>(&state->GetEntry(0, 0).amount)})
        EXPECT_EQ(p->ParameterFlagsB & RParameterFlags::kStored, 0);

    // The host sees the target, Depth, Analog drift and the 16 amounts, in that order.
    RAudioPlugin plugin;
    target.AddNamesWithModulation(&plugin, RString(u"Band 1"));
    // One target, Depth, Analog drift and 16 amounts. The amount of row r and entry k sits at 3 +
    // 4r + k, so D4 is number 18.
    ASSERT_EQ(plugin.GetHostParameterCount(), 19);
    EXPECT_STREQ(plugin.GetHostParameter(0)->name, "Band 1 - Cutoff");
    EXPECT_STREQ(plugin.GetHostParameter(1)->name, "Band 1 - Cutoff mod  - Depth");
    EXPECT_STREQ(plugin.GetHostParameter(2)->name, "Band 1 - Cutoff mod  - Analog drift");
    EXPECT_STREQ(plugin.GetHostParameter(3)->name, "Band 1 - Cutoff mod  - A1");
    EXPECT_STREQ(plugin.GetHostParameter(18)->name, "Band 1 - Cutoff mod  - D4");

    // Depth 0.5 on a target at 0.8 shows the target's text at 1.0, or at 0.3 with Circular.
    SetValue(target, 0.8);
    target.GetValue().SetValue(0.8);
    // 0.8 + 0.5 = 1.3, which is clamped to 1.0 or, once circular is set, wrapped to 0.3.
    SetValue(state->GetDepthParameter(), 0.5);
    const std::string depthText = state->GetDepthParameter().GetValueText().ToUTF8String();
    EXPECT_EQ(depthText, "50.00% , max " + target.GetValueTextOf(1.0).ToUTF8String());
    state->circular = true;
    EXPECT_EQ(state->GetDepthParameter().GetValueText().ToUTF8String(),
              "50.00% , max " + target.GetValueTextOf(0.3).ToUTF8String());
    // If both positions had the same text, the two checks above could not tell clamping from
    // wrapping.
    EXPECT_NE(target.GetValueTextOf(1.0).ToUTF8String(), target.GetValueTextOf(0.3).ToUTF8String());
}

TEST_F(RModulationStateTest, NoAllocationAfterWarmUp)
{
    sources.driftEnabled = true;
    SetValue(state->GetDriftParameter(), 0.2);
    // The fullest case: four rows of four entries with curves and per-sample sources, with drift
    // on as well. Its curves are created here, before counting begins.
    Configure(kCases.back());
    target.MoveRampStart(0.1);
    SetValue(target, 0.6);
    std::vector<float> out(512);
    voice.StartBlock();
    RenderModulatedRamp(target, voice, 512, out.data());
    // Created after one full block, so storage that is set up on first use is not counted.
    RTest::RAllocationCounter counter;
    for (int32_t block = 0; block < 4; ++block)
    {
        voice.StartBlock();
        RenderModulatedRamp(target, voice, 512, out.data());
        // The result is not needed; the call is there so that the scalar path is counted too.
        GetModulatedValue(target, voice, 512);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST_F(RModulationStateTest, ApplyToBufferWrapsClampsAndMapsFrequencies)
{
    // Worked values: with wrapping, -0.5 + 0.25 = -0.25 becomes 0.75, and 0.75 + 0.25 = 1 becomes
    // 0, because the wrapped range excludes 1. In the frequency domain a Depth of 0.001 is 10 Hz,
    // so position 0 moves from 20 to 30 Hz, while -0.001 would give 10 Hz and is held at 20.
    // Position 0.9 is about 10024 Hz, and 10000 more passes the 20 kHz limit.
    struct Case
    {
        int32_t domain;
        bool circular;
        double depth;
        std::vector<float> in, out;
    };
    // Source 4 is constant 1, so the amount is the depth.
    const Case cases[] = {
        {RModulationState::kDomainOff, true, 0.25, {-0.5f, 1.0f, 0.75f}, {0.75f, 0.25f, 0.0f}},
        {RModulationState::kDomainOff, false, 0.25, {1.05f, -0.45f, 0.5f}, {1.0f, 0.0f, 0.75f}},
        {RModulationState::kDomainLinearFrequency, false, 0.001, {0.0f}, {static_cast<float>(std::log(30.0 / 20.0) / std::log(1000.0))}},
        {RModulationState::kDomainLinearFrequency, false, -0.001, {0.0f, 1.0f}, {0.0f, static_cast<float>(std::log(19990.0 / 20.0) / std::log(1000.0))}},
        {RModulationState::kDomainLinearFrequency, false, 1.0, {0.9f}, {1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        Configure({0.5, c.depth, c.domain, c.circular, false, {{false, {{4, 1.0, 0, false, false}}}}});
        voice.StartBlock();
        // A copy, since ApplyToBuffer overwrites its buffer and the table is const.
        std::vector<float> values = c.in;
        state->ApplyToBuffer(voice, values.data(), static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.out[i], 1e-6) << i;
    }
    EXPECT_NEAR(std::log(30.0 / 20.0) / std::log(1000.0), 0.0587, 1e-4);

    // Without rows in use and without drift nothing changes, out of range or not.
    state->rowCount = 0;
    // Clamping belongs to the modulation step, so values outside 0..1 pass through when that step
    // is skipped.
    std::vector<float> untouched = {1.7f, -0.3f};
    state->ApplyToBuffer(voice, untouched.data(), 2);
    EXPECT_EQ(untouched, (std::vector<float>{1.7f, -0.3f}));
}

TEST_F(RModulationStateTest, DepthTextsAndSquareLawAmounts)
{
    RRealParameter& depth = state->GetDepthParameter();
    // Text is in percent on a range of -1 to 1, so 50 is 0.5 and its position is (0.5 + 1) / 2 =
    // 0.75. The next check also accepts a comma as decimal sign.
    EXPECT_DOUBLE_EQ(depth.ParseNormalizedValue(RString(u"50")), 0.75);
    EXPECT_DOUBLE_EQ(depth.ParseNormalizedValue(RString(u"-50,0")), 0.25);
    EXPECT_TRUE(depth.GetValue().ParseValue(RString(u"50")));
    EXPECT_DOUBLE_EQ(depth.GetParameterValue(), 0.5);
    SetValue(target, 0.5);
    // Takes a position, not a value: 0.75 is a Depth of 0.5, which lifts the target from 0.5 to
    // 1.0.
    EXPECT_EQ(depth.GetValueTextOf(0.75).ToUTF8String(), "50.00% , max " + target.GetValueTextOf(1.0).ToUTF8String());

    // Amount positions follow a square law around the centre of their range.
    RDoubleValue& second = state->GetEntry(0, 1).amount.GetValue();
    // Position 0.75 is halfway from the centre to the end; 0.5 squared is 0.25, and times the half
    // range of 0.5 that is 0.125 above the centre. On the first entry's range of -1 to 1 the half
    // range is 1, hence 0.25 there.
    EXPECT_DOUBLE_EQ(second.Denormalize(0.75), 0.625);
    EXPECT_DOUBLE_EQ(second.Denormalize(0.5), 0.5);
    EXPECT_DOUBLE_EQ(second.GetNormalizedOf(0.625), 0.75);
    RDoubleValue& first = state->GetEntry(0, 0).amount.GetValue();
    EXPECT_DOUBLE_EQ(first.Denormalize(0.75), 0.25);
    EXPECT_DOUBLE_EQ(first.GetReferenceNormalized(), 0.5);
    // A step moves the position, not the value.
    second.SetValue(0.5);
    // 400 steps move the position from 0.5 to 0.6. The value becomes only 0.52, since 0.2 squared
    // times 0.5 is 0.02.
    EXPECT_TRUE(second.Step(400));
    EXPECT_DOUBLE_EQ(second.GetValue(), second.Denormalize(0.6));
}

}  // namespace
