// Shape-table readers, oscillators and the 29 shape operations against numpy.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RPrimitiveTestTools.h"
#include "dsp/primitives/RPrimitives.h"

using RPrimitives::GetPrimitiveBodiesForLevel;
using RPrimitives::RPrimitiveBodies;

namespace {

// A power of two, so the numpy script can wrap an index with a mask of 8191 and the oscillator can
// take its index from the top 13 bits of a 32-bit phase.
constexpr int32_t kSize = 8192;
constexpr int32_t kCount = 301;  // odd: every level runs its tail

// A smooth periodic shape with the three guard entries its owner keeps.
struct RShapeTable {
    // One entry before the table and two after it: a cubic read between points i and i + 1 takes
    // points i - 1 to i + 2, so i = 0 needs index -1 and i = 8191 needs 8192 and 8193.
    std::vector<float> storage = std::vector<float>(kSize + 3);
    // Points into storage, so it must be declared after it to be initialized from a finished
    // vector. A copied table would keep pointing into the storage of the original.
    const float* data = storage.data() + 1;

    // The periodic form sums 1, 3 and 5 whole cycles, so its end joins its start without a step.
    // The other form climbs from -1 to about 1.07, so a reader that wraps and one that holds the
    // end give clearly different values there.
    explicit RShapeTable(bool periodic = true)
    {
        float* t = storage.data() + 1;
        for (int32_t i = 0; i < kSize; ++i) {
            const double x = static_cast<double>(i) / kSize;
            t[i] = static_cast<float>(periodic ? std::sin(2 * M_PI * x) + 0.3 * std::sin(6 * M_PI * x + 1) +
                                                     0.2 * std::cos(10 * M_PI * x)
                                               : 2 * x - 1 + 0.1 * std::sin(7 * x));
        }
        if (periodic) {
            // The guards continue the cycle: the entry before the first is the last one, and the
            // two after the last are the first two.
            t[-1] = t[kSize - 1];
            t[kSize] = t[0];
            t[kSize + 1] = t[1];
        } else {
            // The guards repeat the nearest end value, so a cubic read at either end never sees
            // the opposite end of the ramp.
            t[-1] = t[0];
            t[kSize] = t[kSize - 1];
            t[kSize + 1] = t[kSize - 1];
        }
    }
    // The reference is the address of the data member, not of the samples, so it holds only while
    // this object lives and stays in place.
    RShapeTableRef Ref() const { return &data; }
};

// The input is one flat array: 8192 table values, the count N, N phases, N parameters and one
// constant parameter. The output runs by type 0 to 29, then linear and cubic, then varying and
// constant parameter, N values for each combination; the C++ loops must walk it in the same order.
// Phases are cut to single precision before every read, while the other arithmetic is mostly
// double. The quantizer is the exception: its step count is single precision, and with p = 0 it is
// 2, so phase 0.7 becomes floor(1.4) / 2 = 0.5.
const char* const kNumpyShapes = R"PY(
T = x[:8192]
N = int(x[8192])
ph = x[8193:8193 + N].astype(np.float32)
pv = x[8193 + N:8193 + 2 * N].astype(np.float32)
pc = np.full(N, x[8193 + 2 * N], dtype=np.float32)
def read(phi, cubic):
    xx = np.asarray(phi, dtype=np.float32).astype(np.float64) * 8192.0
    i = np.trunc(xx).astype(np.int64)
    f = xx - i
    b = T[i & 8191]; c = T[(i + 1) & 8191]
    if not cubic:
        return b + f * (c - b)
    a = T[(i - 1) & 8191]; d = T[(i + 2) & 8191]
    return b + f * (0.5 * (c - a) + f * ((a - 2.5 * b + 2 * c - 0.5 * d) + f * 0.5 * (3 * (b - c) + d - a)))
def skew(a, p):
    c = 0.01 + 0.98 * p
    return np.where(a <= c, 0.5 * a / c, 0.5 + 0.5 * (a - c) / (1 - c))
def bend(a, p, limit):
    e = 2.0 ** (3 * np.abs(2 * p - 1))
    up = a ** e
    if limit: up = np.minimum(up, 1)
    return np.where(p >= 0.5, up, np.maximum(1 - (1 - a) ** e, 0))
def w4(f): return np.where((f < 0.25) | (f > 0.75), 0.5 - 0.5 * np.cos(4 * np.pi * f), 1.0)
def w2(f): return 0.5 - 0.5 * np.cos(2 * np.pi * f)
def quantize(f, p):
    n = np.float32(100) * (p * p) + np.float32(2)
    return (np.floor(f * n) / n).astype(np.float32)
def op(t, f, p, cubic):
    r = lambda u: read(u, cubic)
    f64 = f.astype(np.float64); p64 = p.astype(np.float64)
    y = r(f)
    with np.errstate(all='ignore'):
        if t == 0: return y
        if t == 1: return r(skew(f64, p64))
        if t == 2: return r(bend(f64, p64, False))
        if t == 3:
            c = 0.01 + 0.99 * p64
            return r(np.where(f64 <= c, f64 / c, 0.0))
        if t == 4: return r(f64 * (1 + 15 * p64))
        if t == 5: return r(f64 * (1 + 15 * p64)) * w4(f64)
        if t == 6: return r(f64 * (1 + 15 * p64)) * w2(f64)
        if t == 7: return y * np.sin(2 * np.pi * f64 * (1 + 15 * p64))
        if t == 8: return r(f64 + 15 * p64 * f64 ** 2)
        if t == 9: return r(f64 + 15 * p64 * f64 ** 2) * w4(f64)
        if t == 10: return r(f64 + 15 * p64 * f64 ** 2) * w2(f64)
        if t == 11:
            e = np.exp(8 * p64 - 4)
            return r(np.where(f64 <= 0.5, 0.5 * (2 * f64) ** e, np.minimum(1 - 0.5 * (2 - 2 * f64) ** e, 1)))
        if t == 12: return r(f64 + p64)
        if t == 13:
            c = 0.01 + 0.98 * p64
            return r(np.where(f64 < c, f64 / c, (f64 - 1) / (1 - c) + 1))
        a = np.abs(2 * f64 - 1)
        if t == 14: return r(skew(a, p64))
        if t == 15: return r(bend(a, p64, True))
        if t == 16: return r(np.where(f64 < p64, f64, np.maximum(1 - f64, 0)))
        back = r(np.maximum(1 - f64, 0))
        if t == 17: return y + p64 * (back - y)
        if t == 18: return np.where(f64 <= p64, y, -y)
        if t == 19: return np.where(y < 2 * p64 - 1, y, 2 * p64 - y)
        if t == 20: return np.maximum(y, 2 * p64 - 1)
        if t == 21: return np.where(np.abs(y) >= p64, y, 0.0)
        if t == 22: return np.sign(y) * np.abs(y) ** (20.0 ** (2 * p64 - 1))
        if t == 23: return r(quantize(f, p))
        if t == 24: return y * r(f64 + p64)
        if t == 25: return y + p64 * (y * back - y)
        if t == 26: return y + p64 * (r(np.clip(0.5 * y + 0.5, 0, 1)) - y)
        if t == 27:
            z1 = r(np.clip(0.5 * y + 0.5, 0, 1))
            return y + p64 * (r(np.clip(0.5 * z1 + 0.5, 0, 1)) - y)
        if t == 28: return r((np.clip(y, -1, 1) + 1) * (8 * p64 ** 2 + 0.5))
        g = 2 * p64 ** 2 + 0.5
        z = r((np.clip(y, -1, 1) + 1) * g)
        return r((np.clip(z, -1, 1) + 1) * g)
out = []
for t in range(30):
    for cubic in (False, True):
        for p in (pv, pc):
            out.append(op(t, ph, p, cubic))
emit(np.concatenate(out))
)PY";

// Inputs and numpy results for the operation tests. The constructor overwrites some random values
// before it sends them to the script, so the expected values belong to exactly the arrays stored
// here.
struct RShapeInputs {
    RShapeTable table;
    std::vector<float> phase = RTest::RandomValues<float>(31, kCount, 0.0, 1.0);
    std::vector<float> param = RTest::RandomValues<float>(32, kCount, 0.0, 1.0);
    // Stands in for the whole parameter array in the runs with a constant parameter; the script
    // spreads it over N values.
    float constant = 0.37f;
    std::vector<double> expected;

    RShapeInputs()
    {
        // Random values would hardly hit the edges, so they are planted: phase 0, phase 1, which
        // wraps to the first entry, and 0.9999, which falls between the last entry and the first.
        phase[0] = 0.0f;
        phase[1] = 1.0f;
        phase[2] = 0.9999f;
        // Both ends of the parameter range, and 0.5, where the script's power bend changes branch
        // and its exponent is 2^0 = 1.
        param[3] = 0.0f;
        param[4] = 1.0f;
        param[5] = 0.5f;
        // Single-precision values widen to double without loss, so the script's conversion back to
        // float32 restores the very same phases and parameters. The whole input has 8192 + 1 + 301
        // + 301 + 1 = 8796 values.
        std::vector<double> input(table.data, table.data + kSize);
        input.push_back(kCount);
        input.insert(input.end(), phase.begin(), phase.end());
        input.insert(input.end(), param.begin(), param.end());
        input.push_back(constant);
        expected = RTest::RunNumpy(kNumpyShapes, input);
    }
};

using RShapeEntry = RPrimitives::Pointer_WarpPhaseSkew RPrimitiveBodies::*;
// The index is the type number that op() in the script tests for, so the order here must follow
// the script. Entry 0 is null because type 0 is the plain table read, which takes no parameter;
// callers must branch on it or start at 1.
const RShapeEntry kShapeEntries[30] = {
    nullptr,
    &RPrimitiveBodies::WarpPhaseSkew,
    &RPrimitiveBodies::WarpPhasePower,
    &RPrimitiveBodies::WarpPhaseSqueeze,
    &RPrimitiveBodies::WarpPhaseMultiply,
    &RPrimitiveBodies::WarpPhaseMultiplyWindow4Pi,
    &RPrimitiveBodies::WarpPhaseMultiplyWindow2Pi,
    &RPrimitiveBodies::WarpPhaseSineMultiply,
    &RPrimitiveBodies::WarpPhaseQuadratic,
    &RPrimitiveBodies::WarpPhaseQuadraticWindow4Pi,
    &RPrimitiveBodies::WarpPhaseQuadraticWindow2Pi,
    &RPrimitiveBodies::WarpPhaseTrianglePower,
    &RPrimitiveBodies::WarpPhaseOffset,
    &RPrimitiveBodies::WarpPhaseSplitTwoCycles,
    &RPrimitiveBodies::WarpPhaseMirroredSkew,
    &RPrimitiveBodies::WarpPhaseMirroredPower,
    &RPrimitiveBodies::WarpPhaseReverseTail,
    &RPrimitiveBodies::ShapeBlendReversed,
    &RPrimitiveBodies::ShapeNegateTail,
    &RPrimitiveBodies::ShapeFlipAbove,
    &RPrimitiveBodies::ShapeClampBelow,
    &RPrimitiveBodies::ShapeGateBelow,
    &RPrimitiveBodies::ShapeAmplitudePower,
    &RPrimitiveBodies::QuantizePhase,
    &RPrimitiveBodies::ShapeMultiplyShifted,
    &RPrimitiveBodies::ShapeMultiplyReversed,
    &RPrimitiveBodies::ShapeSelfModulate,
    &RPrimitiveBodies::ShapeSelfModulateTwice,
    &RPrimitiveBodies::ShapeValueToPhase,
    &RPrimitiveBodies::ShapeValueToPhaseTwice,
};

// The parameter is the instruction level whose bodies are under test, so each test below runs once
// for every level in the list at the end.
class RShapeOperationTest : public testing::TestWithParam<int32_t> {
protected:
    // Python is required for the whole fixture because each of its tests calls Inputs(), whose
    // first call runs the numpy script, even where a test needs nothing but the table.
    void SetUp() override
    {
        R_REQUIRE_PRIMITIVE_LEVEL(GetParam());
        R_REQUIRE_PYTHON("numpy");
    }
    const RPrimitiveBodies& Bodies() const { return GetPrimitiveBodiesForLevel(GetParam()); }
    static const RShapeInputs& Inputs()
    {
        // Built on the first call and kept for the whole process, so the script runs once for all
        // levels. The tests share the object and must not change it.
        static const RShapeInputs inputs;
        return inputs;
    }
};

// Runs each type with both interpolations and with a varying and a constant parameter, and
// compares each run with its own block of the script's output.
TEST_P(RShapeOperationTest, EveryTypeMatchesNumpy)
{
    const RShapeInputs& in = Inputs();
    // 30 types times 4 variants times 301 samples is 36120 values. A shorter result must stop the
    // test here, since the loops below index the array without further checks.
    ASSERT_EQ(in.expected.size(), static_cast<size_t>(30 * 4 * kCount));
    // Counts runs in loop order. Swapping or skipping a loop here without the same change in the
    // script would compare a run with another variant's results.
    size_t block = 0;
    for (int32_t type = 0; type < 30; ++type)
        for (bool cubic : {false, true})
            for (bool perSample : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " cubic " << cubic << " per-sample parameter " << perSample
                             << " level " << GetParam());
                RTest::RGuardedBuffer<float> out(kCount, 1);
                const float* param = perSample ? in.param.data() : &in.constant;
                // With the constant parameter, param points at a single float, so a body may read
                // nothing past param[0]. A shift of 30 fits that: 300 >> 30 is 0 for the last
                // sample, while a shift of 0 gives every sample its own value.
                const int32_t shift = perSample ? 0 : 30;
                // The plain readers ignore the parameter, so both parameter variants of type 0
                // repeat the same read; they still run to keep the block count in step with the
                // script.
                if (type == 0)
                    (cubic ? Bodies().ReadWavetableCubic : Bodies().ReadWavetableLinear)(
                        in.table.Ref(), out.data(), in.phase.data(), kCount);
                else
                    (Bodies().*kShapeEntries[type])(in.table.Ref(), out.data(), in.phase.data(), param, shift,
                                                    kCount, cubic);
                ASSERT_TRUE(out.Intact());
                const double* expected = in.expected.data() + block * kCount;
                ++block;
                // The bound is partly relative: an expected 0.5 allows 3e-4. It has to absorb
                // phase rounding, because warped phases reach 16, where single precision steps by
                // 2^-20, and that is 1/128 of a table entry.
                for (int32_t i = 0; i < kCount; ++i)
                    ASSERT_NEAR(out[i], expected[i], 2e-4 * (1 + std::fabs(expected[i])))
                        << "sample " << i << " phase " << in.phase[i] << " param "
                        << (perSample ? in.param[i] : in.constant);
            }
}

// Checks the plain readers at places where the neighbours come from beyond the table's ends or
// where the phase exceeds one cycle.
TEST_P(RShapeOperationTest, ReadersAtTableEndsAndWholeCycles)
{
    const RShapeInputs& in = Inputs();
    // Phase 1.0 reads T[0]; 0.9999 blends T[8191] towards T[0]; whole cycles wrap.
    const float phases[] = {1.0f, 0.0f, 0.9999f, 1.25f, 0.25f, 8191.5f / 8192, 3.0f};
    float linear[7], cubic[7];
    double widened[7];
    Bodies().ReadWavetableLinear(in.table.Ref(), linear, phases, 7);
    Bodies().ReadWavetableCubic(in.table.Ref(), cubic, phases, 7);
    Bodies().ReadWavetableLinearToDouble(in.table.Ref(), widened, phases, 7);
    const float* t = in.table.data;
    // On a whole phase the fraction is zero, so both interpolations must return the table entry
    // exactly, not just nearly.
    EXPECT_EQ(linear[0], t[0]);
    EXPECT_EQ(cubic[0], t[0]);
    EXPECT_EQ(cubic[1], t[0]);
    // 0.9999 times 8192 is about 8191.18, so the read lies 0.18 of the way from the last entry to
    // the first.
    EXPECT_NEAR(linear[2], t[8191] + (8191.18f - 8191) * (t[0] - t[8191]), 1e-4);
    // 1.25 and 0.25 are exact in binary and land on entry 2048 after wrapping, which allows a
    // comparison for equality.
    EXPECT_EQ(linear[3], linear[4]);
    EXPECT_EQ(cubic[3], cubic[4]);
    EXPECT_EQ(cubic[6], t[0]);
    // The double reader must give the single-precision result widened, not a more precise one.
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(widened[i], static_cast<double>(linear[i]));
    // Midway between 8191 and the end, the cubic read runs through the guard entries.
    EXPECT_NEAR(cubic[5], (-t[8190] + 9 * t[8191] + 9 * t[0] - t[1]) / 16, 1e-6);

    // A shape that is not periodic holds its end value beyond the last point.
    const RShapeTable ramp(false);
    const float end[] = {8191.5f / 8192, 8191.75f / 8192};
    float held[2];
    Bodies().ReadWavetableCubic(ramp.Ref(), held, end, 2);
    const float* r = ramp.data;
    // Halfway between two points the cubic weighs its four points by -1, 9, 9 and -1 sixteenths.
    // The last two points are both guards here, hence r[8191] in their place.
    EXPECT_NEAR(held[0], (-r[8190] + 9 * r[8191] + 9 * r[8191] - r[8191]) / 16, 1e-6);
    // A running oscillator plays any table as one cycle: its cubic neighbours wrap.
    float played;
    Bodies().RenderOscillatorCubic(ramp.Ref(), &played, 8191.5 / 8192, 0.0, 1);
    // The wrapped neighbours pull the value down to about 0.03, where the held read gives about
    // 1.07. The bound is wider than above because the 32-bit phase falls one unit short of the
    // middle, 262143 / 524288, and the drop from the last entry to the first is steep enough to
    // turn that into about 5e-6.
    EXPECT_NEAR(played, (-r[8190] + 9 * r[8191] + 9 * r[0] - r[1]) / 16, 1e-5);
}

// Holds the phase ramp and the oscillators against a 32-bit phase accumulator modelled in Python,
// including the phase each call returns for continuing.
TEST_P(RShapeOperationTest, OscillatorsMatchNumpy)
{
    const RShapeInputs& in = Inputs();
    struct Case {
        double start, increment;
    };
    // The cases cover a start below zero, a start and an increment above one cycle, a backward
    // step and a step of half a cycle.
    const Case cases[] = {{0.0, 0.001}, {-0.25, 0.0173}, {0.3, 1.25}, {2.75, -0.01}, {0.9, 0.5}};
    std::vector<double> input(in.table.data, in.table.data + kSize);
    for (const Case& c : cases) {
        input.push_back(c.start);
        input.push_back(c.increment);
    }
    // The accumulator keeps the signed fraction of a cycle times 2^32 - 1, cut towards zero and
    // taken modulo 2^32. A start of -0.25 becomes -1073741823, which wraps to 3221225473, or about
    // 0.75; a negative step runs backwards by the same wrap. The top 13 bits select the table
    // entry and the low 19 bits are the fraction. Each case yields 600 ramp, 600 linear and 600
    // cubic values, then two forms of the next phase.
    const std::vector<double> expected = RTest::RunNumpy(R"PY(
T = x[:8192]
cases = x[8192:].reshape(-1, 2)
N = 600
def units(v):
    f = v - np.trunc(v)
    return int(np.trunc(f * 4294967295.0)) & 0xFFFFFFFF
out = []
for start, inc in cases:
    acc = units(start); step = units(inc)
    ramp, lin, cub = [], [], []
    for i in range(N):
        ramp.append(np.float32(acc / 4294967295.0))
        idx = acc >> 19
        f = float(np.float32(acc & 0x7FFFF) * np.float32(2.0 ** -19))
        a, b, c, d = T[(idx - 1) % 8192], T[idx], T[(idx + 1) % 8192], T[(idx + 2) % 8192]
        lin.append(b + f * (c - b))
        cub.append(b + f * (0.5 * (c - a) + f * ((a - 2.5 * b + 2 * c - 0.5 * d) + f * 0.5 * (3 * (b - c) + d - a))))
        acc = (acc + step) & 0xFFFFFFFF
    out += ramp + lin + cub + [np.float32(acc) * np.float32(2.0 ** -32), acc / 4294967295.0]
emit(np.array(out, dtype=np.float64))
)PY",
                                                         input);
    const int32_t n = 600;
    ASSERT_EQ(expected.size(), std::size(cases) * (3 * n + 2));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(testing::Message() << "start " << c.start << " increment " << c.increment);
        // Within a case the ramp starts at 0, linear at n and cubic at 2n; the next phases follow
        // at 3n and 3n + 1.
        const double* e = expected.data() + k * (3 * n + 2);
        std::vector<float> ramp(n), lin(n), cub(n);
        std::vector<double> widened(n);
        const double next = Bodies().FillPhaseRamp(ramp.data(), c.start, c.increment, n);
        const double nextLinear =
            Bodies().RenderOscillatorLinear(in.table.Ref(), lin.data(), c.start, c.increment, n);
        const double nextCubic =
            Bodies().RenderOscillatorCubic(in.table.Ref(), cub.data(), c.start, c.increment, n);
        for (int32_t i = 0; i < n; ++i) {
            // The ramp must match bit for bit, since any slip in the accumulator would show there;
            // the oscillators get a small margin for interpolating in another precision.
            ASSERT_EQ(ramp[i], static_cast<float>(e[i])) << i;
            ASSERT_NEAR(lin[i], e[n + i], 2e-6) << i;
            ASSERT_NEAR(cub[i], e[2 * n + i], 2e-6) << i;
        }
        // The ramp returns its next phase as a single-precision multiple of 2^-32, whereas the
        // oscillators divide by 2^32 - 1 in double, so the two are compared with different
        // entries.
        EXPECT_EQ(next, e[3 * n]);
        EXPECT_EQ(nextLinear, e[3 * n + 1]);
        EXPECT_EQ(nextCubic, e[3 * n + 1]);

        // The double oscillator restarts every 256 samples from the single-precision phase.
        const double nextDouble =
            Bodies().RenderOscillatorLinearDouble(in.table.Ref(), widened.data(), c.start, c.increment, n);
        // Rebuilds the expected output from the generic ramp and reader. The phase returned by one
        // chunk starts the next, so its rounding carries over; 600 samples make chunks of 256, 256
        // and 88.
        double phase = c.start;
        std::vector<float> chunk(256);
        for (int32_t done = 0; done < n; done += 256) {
            const int32_t len = std::min(256, n - done);
            phase = GetPrimitiveBodiesForLevel(0).FillPhaseRamp(chunk.data(), phase, c.increment, len);
            // Reading one sample at a time keeps the reference on the generic scalar path, and the
            // comparison is exact, so every level must round as that path does.
            for (int32_t i = 0; i < len; ++i) {
                float expectedValue;
                GetPrimitiveBodiesForLevel(0).ReadWavetableLinear(in.table.Ref(), &expectedValue, &chunk[i],
                                                                  1);
                ASSERT_EQ(widened[done + i], static_cast<double>(expectedValue)) << done + i;
            }
        }
        EXPECT_EQ(nextDouble, phase);
    }
}

TEST_P(RShapeOperationTest, PhaseRampsAndClampedRamps)
{
    float out[4];
    // The start wraps to 3221225473 units and the step 1.25 to 1073741823. Their sum is exactly
    // 2^32, so the second sample is 0, and after three steps the returned phase is 0.5.
    EXPECT_EQ(Bodies().FillPhaseRamp(out, -0.25, 1.25, 3), static_cast<double>(static_cast<float>(0.5)));
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.25f);
    // 0.5 is 2147483647 units: two steps end two units below the start.
    Bodies().FillPhaseRamp(out, 0.0, 0.5, 3);
    EXPECT_EQ(out[2], static_cast<float>(4294967294.0 / 4294967295.0));
    // A count of zero writes nothing, yet the ramp still returns the start wrapped into one cycle.
    EXPECT_FLOAT_EQ(static_cast<float>(Bodies().FillPhaseRamp(out, 3.75, 0.1, 0)), 0.75f);
    // The double oscillator with a count of zero returns its start as given, unwrapped, and must
    // not touch the null output.
    EXPECT_EQ(Bodies().RenderOscillatorLinearDouble(Inputs().table.Ref(), nullptr, 7.3, 0.1, 0), 7.3);
    const double nan = std::nan("");
    EXPECT_EQ(Bodies().FillPhaseRamp(out, nan, nan, 2), 0.0);  // not finite: starts at 0, stands still

    const RShapeTable& table = Inputs().table;
    float clamped[5], at[5];
    double clampedDouble[5];
    // The ramp reaches 0.99 on its third sample and stays there; the return value is the clamped
    // position, so a following call would keep holding the end.
    EXPECT_DOUBLE_EQ(Bodies().RenderTableRampClamped(table.Ref(), clamped, 0.9, 0.05, 5, 0.99), 0.99);
    EXPECT_DOUBLE_EQ(Bodies().RenderTableRampClampedDouble(table.Ref(), clampedDouble, 0.9, 0.05, 5, 0.99),
                     0.99);
    // The clamped positions written out, read through the generic reader to give the expected
    // samples.
    const float positions[5] = {0.9f, 0.95f, 0.99f, 0.99f, 0.99f};
    GetPrimitiveBodiesForLevel(0).ReadWavetableLinear(table.Ref(), at, positions, 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(clamped[i], at[i]) << i;
        EXPECT_EQ(clampedDouble[i], static_cast<double>(at[i])) << i;
    }
    // A step below 1e-10 or a start at the end reads min(start, end) throughout.
    for (const double step : {1e-11, 0.1}) {
        // The tiny step starts inside the range, so 0.3 is held; the normal step starts at 0.995,
        // beyond the end, so 0.99 is held.
        const double start = step < 1e-10 ? 0.3 : 0.995;
        EXPECT_DOUBLE_EQ(Bodies().RenderTableRampClamped(table.Ref(), clamped, start, step, 5, 0.99),
                         std::min(start, 0.99));
        const float p = static_cast<float>(std::min(start, 0.99));
        GetPrimitiveBodiesForLevel(0).ReadWavetableLinear(table.Ref(), at, &p, 1);
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(clamped[i], at[0]) << i;
    }
    // The double form runs in chunks without a temporary sized by the count.
    std::vector<double> longRamp(1000);
    const double next =
        Bodies().RenderTableRampClampedDouble(table.Ref(), longRamp.data(), 0.0, 0.0005, 1000, 0.4);
    EXPECT_DOUBLE_EQ(next, 0.4);
    // Sample 300 sits at 300 times 0.0005 = 0.15, or table position 1228.8, which is 0.8 of the
    // way from entry 1228 to 1229.
    EXPECT_NEAR(longRamp[300], table.data[1228] + 0.8 * (table.data[1229] - table.data[1228]), 1e-5);
    // The end 0.4 is reached after 800 steps, so samples 900 and 999 both read the held position.
    EXPECT_EQ(longRamp[999], longRamp[900]);
}

// Compares wider bodies directly with the level 0 bodies, without numpy, so it also runs where
// Python is absent.
TEST(RShapeOperationLevelsTest, EveryLevelMatchesTheGenericBody)
{
    const RShapeTable table;
    const std::vector<float> phase = RTest::RandomValues<float>(61, 203, 0.0, 1.0);
    const std::vector<float> param = RTest::RandomValues<float>(62, 203, 0.0, 1.0);
    const RPrimitiveBodies& g = GetPrimitiveBodiesForLevel(0);
    // The levels are listed by hand: another level gets this comparison only when it is added
    // here.
    for (int32_t level : {8, 9}) {
        if (!RTest::PrimitiveLevelSupported(level))
            continue;
        const RPrimitiveBodies& b = GetPrimitiveBodiesForLevel(level);
        for (int32_t type = 1; type < 30; ++type)
            for (bool cubic : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " cubic " << cubic << " level " << level);
                std::vector<float> a(203), o(203);
                (g.*kShapeEntries[type])(table.Ref(), a.data(), phase.data(), param.data(), 0, 203, cubic);
                (b.*kShapeEntries[type])(table.Ref(), o.data(), phase.data(), param.data(), 0, 203, cubic);
                for (int32_t i = 0; i < 203; ++i)
                    ASSERT_NEAR(o[i], a[i], 2e-4 * (1 + std::fabs(a[i])))
                        << i;  // two chained reads amplify fused rounding
            }
        // The plain reads warp no phase and chain no second read, so they are held to 1e-6 instead
        // of the wider bound above.
        std::vector<float> a(203), o(203);
        g.ReadWavetableCubic(table.Ref(), a.data(), phase.data(), 203);
        b.ReadWavetableCubic(table.Ref(), o.data(), phase.data(), 203);
        for (int32_t i = 0; i < 203; ++i)
            ASSERT_NEAR(o[i], a[i], 1e-6) << "cubic read, level " << level << " sample " << i;
        g.ReadWavetableLinear(table.Ref(), a.data(), phase.data(), 203);
        b.ReadWavetableLinear(table.Ref(), o.data(), phase.data(), 203);
        for (int32_t i = 0; i < 203; ++i)
            ASSERT_NEAR(o[i], a[i], 1e-6) << "linear read, level " << level << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RShapeOperationTest, testing::ValuesIn(RTest::kPrimitiveLevels));

}  // namespace
