// Shape-table readers, oscillators and the 29 shape operations, with the shape-renderer kernels
// they share, compiled once per instruction-set level.
//
// The table: 8192 points of one cycle with guard entries at -1, 8192 and 8193 that its owner
// keeps (the wrapped neighbours of a periodic shape, the end points otherwise). The linear read
// wraps its second point modulo 8192; the cubic read takes its outer neighbours from the guard
// entries in every part of a block, which for a periodic shape equals wrapping and for any other
// shape holds the end values instead of blending in the far end of the table.

#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/primitives/RPrimitiveBodies.h"
#include "dsp/primitives/RShapeKernels.h"
#include "dsp/primitives/RSimdLanes.h"

namespace RPrimitives::R_ISA_NS {

using namespace simd;
using namespace lanes;

namespace {

// The mask equals the size minus one and replaces a modulo only because the size is a power of
// two, so the two must change together. An index of 8192 masks to 0 and -1 masks to 8191.
constexpr int32_t kTableSize = 8192;
constexpr int32_t kTableMask = 8191;
// Bounds the float stack buffers through which the double-output renderers work, so their memory
// use does not grow with the sample count.
constexpr int32_t kChunk = 256;
constexpr double kAccumulatorScale = 4294967295.0;

// Tells the vector part of a block from its scalar tail. Anything that is not float counts as a
// vector, so scalar code must pass exactly float.
template <typename T>
constexpr bool kIsVector = !std::is_same_v<T, float>;

template <typename T>
inline T FloorOf(T v)
{
#if R_ISA_LEVEL >= 8
    return Floor(v);
#else
    return PerLane(v, [](float x) { return floorf(x); });
#endif
}

template <typename T>
inline T Pow(T base, T exponent)
{
    // Goes through the scalar library function for each lane, which makes this one of the costly
    // steps of a kernel.
    return PerLane2(base, exponent, [](float b, float e) { return powf(b, e); });
}

template <typename T>
inline T Exp2(T v)
{
    return PerLane(v, [](float x) { return exp2f(x); });
}

// Shift of a parameter gather, kept inside the range a 32-bit shift is defined for.
inline int32_t ClampShift(int32_t shift)
{
    // Shifting a 32-bit value by a negative amount or by 32 and more is undefined in C++. A shift
    // of 31 already maps each non-negative sample index to parameter 0.
    return shift < 0 ? 0 : shift > 31 ? 31 : shift;
}

// Linear read: x = 8192 phase, points x and x + 1 modulo 8192.
template <typename T>
inline T LinearRead(const float* table, T phase)
{
    // A phase of 0.25 gives x = 2048 and f = 0. A phase of exactly 1 gives x = 8192, which the
    // mask turns into entry 0, so the end of the cycle needs no special case.
    const T x = Mul(phase, Like(phase, 8192.0f));
    const auto i = TruncInt(x);
    const T f = Sub(x, ToFloat(i));
    T a, b;
    if constexpr (kIsVector<T>) {
        a = Gather(table, AndInt(i, kTableMask));
        // The mask is applied after adding 1, so point 8191 pairs with point 0 and the guard entry
        // at 8192 is not used here.
        b = Gather(table, AndInt(AddInt(i, 1), kTableMask));
    } else {
        a = table[i & kTableMask];
        b = table[(i + 1) & kTableMask];
    }
    return Add(a, Mul(f, Sub(b, a)));
}

// Cubic between y0 (f = 0) and y1 (f = 1), passing exactly through both; ym and y2 only shape the
// slopes. The slope at y0 is (y1 - ym) / 2, so neighbouring segments join without a kink.
template <typename T>
inline T CatmullRom(T ym, T y0, T y1, T y2, T f)
{
    const T half = Like(f, 0.5f);
    const T c1 = Mul(Sub(y1, ym), half);
    const T c2 = Sub(Sub(Add(Mul(Like(f, 2.0f), y1), ym), Mul(Like(f, 2.5f), y0)), Mul(half, y2));
    // One factor f is already folded into c3, which is why the nested sum below multiplies by f
    // only twice more and still reaches the third power.
    const T c3 = Mul(Mul(f, half), Sub(Add(Mul(Like(f, 3.0f), Sub(y0, y1)), y2), ym));
    return Add(y0, Mul(f, Add(c1, Mul(f, Add(c2, c3)))));
}

// Cubic read of one phase; the position is formed in double precision.
inline float CubicReadOne(const float* table, float phase)
{
    // Multiplying by 8192 changes only the exponent, so the float position in WavetableCubicKernel
    // is just as exact, and tail samples land on the same place as vector ones.
    const double pos = static_cast<double>(phase) * kTableSize;
    const int32_t n = TruncInt(pos);
    const float f = static_cast<float>(pos - static_cast<double>(n));
    // Only the base index is masked. At index 0, p[-1] is the guard at -1, and at index 8191, p[1]
    // and p[2] are the guards at 8192 and 8193, so table must point one entry into its storage.
    const float* p = table + (n & kTableMask);
    return CatmullRom(p[-1], p[0], p[1], p[2], f);
}

inline float ReadOne(const float* table, float phase, bool cubic)
{
    return cubic ? CubicReadOne(table, phase) : LinearRead(table, phase);
}

void LinearBlock(const float* table, float* out, const float* phase, int32_t count)
{
    // The tag selects vector or scalar loading, and LinearRead follows the loaded type. Each load
    // comes before the store to the same positions, so out may be the same buffer as phase.
    ForBlock(count, [&](int32_t i, auto tag) { Store(out + i, LinearRead(table, Load(phase + i, tag))); });
}

void ReadBlock(const float* table, float* out, const float* phase, int32_t count, bool cubic)
{
    // Both paths load a group of phases before writing that group, which lets the warps keep their
    // phases in out and read the table in place.
    if (cubic)
        WavetableCubicKernel(table, out, phase, count);
    else
        LinearBlock(table, out, phase, count);
}

// Phase in accumulator units (2^32 per cycle, scale 4294967295): the fraction of the phase,
// a negative one wrapped to its complement; a phase that is not finite starts at 0.
inline uint32_t ToAccumulator(double phase)
{
    // NaN and infinity have no integer value, so the conversion below would be undefined for them.
    if (!std::isfinite(phase))
        return 0;
    // Dropping whole cycles first keeps the scaled value within 32 bits plus sign, however large
    // the phase is. The fraction keeps the sign of the phase.
    const double fraction = phase - std::trunc(phase);
    // The signed step is needed because converting a negative double straight to an unsigned type
    // is undefined. For -0.25 the product truncates to -1073741823, which wraps to 3221225473, or
    // about 0.75 of a cycle.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(fraction * kAccumulatorScale)));
}

// Runs a parameterised kernel body: f(T x, T p, i) gives out[i] from the phase and parameter.
template <typename F>
inline void ParamKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,
                        int32_t count, F f)
{
    // The kernels can be called directly with an unchecked shift, so it is clamped here. Callers
    // that come through MakeCall clamp twice, which changes nothing.
    shift = ClampShift(shift);
    ForBlock(count, [&](int32_t i, auto tag) {
        const auto x = Load(phase + i, tag);
        const auto p = GatherParam(param, index, shift, i, tag);
        Store(out + i, f(x, p));
    });
}

// Bends the phase at a knee c so that 0 to c covers the first half of the cycle and c to 1 the
// second. With p = 0.5 the knee is 0.5 and the phase is unchanged; with p = 1 the first half
// stretches over 0 to 0.99.
template <typename T>
inline T Skew(T x, T p)
{
    // For p from 0 to 1 the knee stays between 0.01 and 0.99. Both quotients are computed
    // whichever one is selected, and this margin keeps both divisors away from zero.
    const T c = Add(Mul(Like(x, 0.98f), p), Like(x, 0.01f));
    const T half = Like(x, 0.5f);
    const T below = Div(Mul(x, half), c);
    const T above = Add(Div(Mul(Sub(x, c), half), Sub(Like(x, 1.0f), c)), half);
    return Select(LessEqual(x, c), below, above);
}

// Power curve on a phase in 0 to 1. From p = 0.5 up it is x^(2^(6p-3)), below that the same curve
// turned about the centre. Both halves have exponent 1 at p = 0.5, so the switch is seamless. An x
// of 0.5 goes to about 0.004 at p = 1 and to about 0.996 at p = 0.
template <typename T>
inline T PowerBend(T x, T p, bool limitHigh)
{
    const T one = Like(x, 1.0f);
    const T up = Pow(x, Exp2(Sub(Mul(Like(x, 6.0f), p), Like(x, 3.0f))));
    const T down =
        Max(Sub(one, Pow(Sub(one, x), Exp2(Sub(Like(x, 3.0f), Mul(Like(x, 6.0f), p))))), Like(x, 0.0f));
    // limitHigh caps the rising branch at 1, which matters once x itself passes 1; the falling
    // branch has its own lower limit of 0.
    return Select(GreaterEqual(p, Like(x, 0.5f)), limitHigh ? Min(up, one) : up, down);
}

// Folds the cycle around its middle: 0 gives 1, 0.25 gives 0.5, 0.5 gives 0 and 1 gives 1 again,
// so the table is run backwards and then forwards.
template <typename T>
inline T MirrorPhase(T x)
{
    return Abs(Sub(Mul(Like(x, 2.0f), x), Like(x, 1.0f)));
}

// Windows of the multiply and quadratic warps: they weight the value read at the warped phase.
template <typename T>
inline T RaisedCosine(T angle)
{
    // Rises from 0 at angle 0 to 1 at pi and returns to 0 at 2 pi.
    const T half = Like(angle, 0.5f);
    return Sub(half, Mul(half, PerLane(angle, [](float a) { return cosf(a); })));
}

// 0.5 - 0.5 cos(4 pi phi) in the outer quarters of the cycle, 1 from 0.25 to 0.75.
template <typename T>
inline T QuarterFadeWindow(T phi)
{
    // The angle reaches pi at phi = 0.25 and 3 pi at 0.75, where the fade is 1, so it meets the
    // flat middle without a step. At phi = 0.125 the weight is 0.5, and at both ends of the cycle
    // it is 0.
    const T fade = RaisedCosine(Mul(phi, Like(phi, 12.566371f)));
    const T one = Like(phi, 1.0f);
    return Select(LessEqual(phi, Like(phi, 0.75f)), Select(GreaterEqual(phi, Like(phi, 0.25f)), one, fade),
                  fade);
}

// Weight 0 at both ends of the cycle and 1 at its middle, with no flat part.
template <typename T>
inline T FullCycleWindow(T phi)
{
    return RaisedCosine(Mul(phi, Like(phi, 6.2831855f)));
}

// Multiplies the values in out by a window of the unwarped phase.
template <typename Window>
void ApplyWindow(float* out, const float* phase, int32_t count, Window window)
{
    // The phases are read again after out has been filled, so out and phase must be separate
    // buffers for the windowed warps; otherwise the window would be computed from table values.
    ForBlock(count, [&](int32_t i, auto tag) {
        Store(out + i, Mul(Load(out + i, tag), window(Load(phase + i, tag))));
    });
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Arguments of one shape operation, bundled for the helpers below. It owns nothing, so the buffers
// must outlive the call, and its shift has already been clamped.
struct RShapeCall {
    const float* table;
    float* out;
    const float* phase;
    const float* param;
    int32_t shift;
    int32_t count;
    bool cubic;

    // One parameter serves 2^shift consecutive samples: with shift 3, samples 0 to 7 use param[0]
    // and sample 8 starts param[1].
    float Param(int32_t i) const { return param[i >> shift]; }
};

RShapeCall MakeCall(RShapeTableRef table, float* out, const float* phase, const float* param,
                    int32_t paramShift, int32_t count, bool cubic)
{
    // The table reference is resolved here, before the helpers look at count, so it must be valid
    // even for an empty block.
    return {*table, out, phase, param, ClampShift(paramShift), count, cubic};
}

// A warp without a kernel: writes the warped phases, then reads the table there.
template <typename Warp>
void WarpThenRead(const RShapeCall& c, Warp warp)
{
    // The warped phases are parked in out, which saves a temporary buffer, and the original phases
    // are not needed afterwards.
    ParamKernel(c.out, c.phase, c.param, 0, c.shift, c.count, warp);
    ReadBlock(c.table, c.out, c.out, c.count, c.cubic);
}

// Reads the table at the phases, then applies step(y, phi, p) lane by lane.
template <typename Step>
void ReadThenStepLanes(const RShapeCall& c, Step step)
{
    // This overwrites out before the step reads the phases, so a step that uses phi needs out and
    // phase to be separate buffers.
    ReadBlock(c.table, c.out, c.phase, c.count, c.cubic);
    ForBlock(c.count, [&](int32_t i, auto tag) {
        const auto p = GatherParam(c.param, 0, c.shift, i, tag);
        Store(c.out + i, step(Load(c.out + i, tag), Load(c.phase + i, tag), p));
    });
}

// Reads the table at the phases, then applies step(y, phi, p) per sample.
template <typename Step>
void ReadThenStep(const RShapeCall& c, Step step)
{
    // The steps given to this helper read the table again at positions computed from each sample,
    // one at a time through ReadOne, hence the scalar loop. As above, out must not be the phase
    // buffer.
    ReadBlock(c.table, c.out, c.phase, c.count, c.cubic);
    for (int32_t i = 0; i < c.count; ++i)
        c.out[i] = step(c.out[i], c.phase[i], c.Param(i));
}

// A warp with a kernel of its own: the kernel writes the phases, the read follows in place.
template <typename Kernel>
void KernelThenRead(const RShapeCall& c, Kernel kernel)
{
    if (c.count <= 0)
        return;
    // The 0 is the starting sample index for the parameter lookup: each operation counts its
    // parameters from the start of its own block.
    kernel(c.out, c.phase, c.param, 0, c.shift, c.count);
    ReadBlock(c.table, c.out, c.out, c.count, c.cubic);
}

}  // namespace

// --- Shape-renderer kernels ------------------------------------------------------------------

int32_t WavetableCubicKernel(const float* table, float* out, const float* phase, int32_t count)
{
    // Whole vectors come first and the scalar loop finishes what is left, continuing from the same
    // i.
    int32_t i = 0;
    for (; i + kLanesF <= count; i += kLanesF) {
        const VF pos = Mul(LoadF(phase + i), Like(VF(), 8192.0f));
        const VI n = TruncInt(pos);
        const VF f = Sub(pos, ToFloat(n));
        // Masking the base index before adding the offsets keeps all four reads between -1 and
        // 8193. For m = 8191 they are 8190 to 8193, whereas LinearRead masks after adding.
        const VI m = AndInt(n, kTableMask);
        // m - 1 and m + 2 reach the guard entries at -1, 8192 and 8193.
        const VF ym = Gather(table, AddInt(m, -1));
        const VF y0 = Gather(table, m);
        const VF y1 = Gather(table, AddInt(m, 1));
        const VF y2 = Gather(table, AddInt(m, 2));
        StoreF(out + i, CatmullRom(ym, y0, y1, y2, f));
    }
    for (; i < count; ++i)
        out[i] = CubicReadOne(table, phase[i]);
    // Reports the number of samples written, with a negative count reported as 0.
    return count > 0 ? count : 0;
}

void SkewPhaseKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,
                     int32_t count)
{
    ParamKernel(out, phase, param, index, shift, count, [](auto x, auto p) { return Skew(x, p); });
}

void PowerPhaseKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,
                      int32_t count)
{
    // The rising branch is left without its upper limit here, unlike in the mirrored version
    // below.
    ParamKernel(out, phase, param, index, shift, count,
                [](auto x, auto p) { return PowerBend(x, p, false); });
}

// Works on values, not phases: out must already hold the table reading, which is multiplied by a
// sine of the phase. That extra input is why it does not go through ParamKernel.
void SineMultiplyKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,
                        int32_t count)
{
    shift = ClampShift(shift);
    ForBlock(count, [&](int32_t i, auto tag) {
        const auto x = Load(phase + i, tag);
        const auto p = GatherParam(param, index, shift, i, tag);
        // The sine completes 1 cycle per table cycle at p = 0 and 16 at p = 1; fractional counts
        // occur in between, such as 8.5 at p = 0.5.
        const auto cycles = Add(Mul(Like(x, 15.0f), p), Like(x, 1.0f));
        const auto angle = Mul(Mul(x, Like(x, 6.2831855f)), cycles);
        Store(out + i, Mul(Load(out + i, tag), PerLane(angle, [](float a) { return sinf(a); })));
    });
}

void TrianglePowerPhaseKernel(float* out, const float* phase, const float* param, int32_t index,
                              int32_t shift, int32_t count)
{
    ParamKernel(out, phase, param, index, shift, count, [](auto x, auto p) {
        const auto one = Like(x, 1.0f);
        const auto half = Like(x, 0.5f);
        const auto two = Like(x, 2.0f);
        // The exponent is e^(8p-4), from about 0.018 at p = 0 to about 54.6 at p = 1, and exactly
        // 1 at p = 0.5, where the phase passes through unchanged.
        const auto e = PerLane(Sub(Mul(Like(x, 8.0f), p), Like(x, 4.0f)), [](float v) { return expf(v); });
        // Each half of the cycle is scaled to 0 to 1, raised to the power and scaled back; the
        // upper half is the lower one turned about the centre. Both give 0.5 at x = 0.5, so the
        // halves meet for every exponent.
        const auto low = Mul(half, Pow(Mul(two, x), e));
        const auto high = Min(Sub(one, Mul(half, Pow(Sub(two, Mul(two, x)), e))), one);
        return Select(LessEqual(x, half), low, high);
    });
}

void OffsetPhaseKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,
                       int32_t count)
{
    // The sum is not wrapped here; the mask in the readers does that. A phase of 0.75 with p = 0.5
    // gives 1.25, table position 10240, which masks to 2048, the point for phase 0.25.
    ParamKernel(out, phase, param, index, shift, count, [](auto x, auto p) { return Add(x, p); });
}

void MirroredSkewPhaseKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,
                             int32_t count)
{
    // The fold comes first, so the knee applies to the distance from the middle of the cycle and
    // both sides are bent alike.
    ParamKernel(out, phase, param, index, shift, count,
                [](auto x, auto p) { return Skew(MirrorPhase(x), p); });
}

void MirroredPowerPhaseKernel(float* out, const float* phase, const float* param, int32_t index,
                              int32_t shift, int32_t count)
{
    // A phase above 1 folds to a value above 1, for example 1.25 to 1.5, and raising it to a power
    // would push it further out, so the upper limit is switched on.
    ParamKernel(out, phase, param, index, shift, count,
                [](auto x, auto p) { return PowerBend(MirrorPhase(x), p, true); });
}

// Reshapes the values already in out. The unnamed phase argument is unused and keeps the signature
// in line with the other kernels.
void AmplitudePowerKernel(float* out, const float*, const float* param, int32_t index, int32_t shift,
                          int32_t count)
{
    shift = ClampShift(shift);
    ForBlock(count, [&](int32_t i, auto tag) {
        const auto v = Load(out + i, tag);
        const auto p = GatherParam(param, index, shift, i, tag);
        // The exponent runs from 2^-4.321928, about 0.05, at p = 0 to about 20 at p = 1, and is 1
        // at p = 0.5, which leaves the values as they are.
        const auto e = Exp2(Sub(Mul(Like(v, 8.643856f), p), Like(v, 4.321928f)));
        // A negative base with a fractional exponent gives NaN, so the power is taken of the
        // magnitude and the sign is put back afterwards: -0.5 with exponent 2 becomes -0.25.
        const auto magnitude = Pow(Abs(v), e);
        Store(out + i, Select(Less(v, Like(v, 0.0f)), FlipSign(magnitude), magnitude));
    });
}

void QuantizePhaseKernel(float* out, const float* phase, const float* param, int32_t index, int32_t shift,
                         int32_t count)
{
    ParamKernel(out, phase, param, index, shift, count, [](auto x, auto p) {
        // From 2 steps at p = 0 to 102 at p = 1, and 27 at p = 0.5; squaring p leaves finer
        // control at the low counts. With 2 steps a phase of 0.7 becomes floor(1.4) / 2 = 0.5.
        const auto steps = Add(Mul(Like(x, 100.0f), Mul(p, p)), Like(x, 2.0f));
        return Div(FloorOf(Mul(x, steps)), steps);
    });
}

// --- Readers and oscillators -------------------------------------------------------------------

void ReadWavetableLinear(RShapeTableRef table, float* out, const float* phase, int32_t count)
{
    LinearBlock(*table, out, phase, count);
}

void ReadWavetableLinearToDouble(RShapeTableRef table, double* out, const float* phase, int32_t count)
{
    // Interpolation is done in float and only the result is widened, so the double output carries
    // single precision.
    const float* t = *table;
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<double>(LinearRead(t, phase[i]));
}

void ReadWavetableCubic(RShapeTableRef table, float* out, const float* phase, int32_t count)
{
    WavetableCubicKernel(*table, out, phase, count);
}

double FillPhaseRamp(float* out, double start, double increment, int32_t count)
{
    uint32_t acc = ToAccumulator(start);
    // A negative increment turns into its complement, and adding that modulo 2^32 steps backwards.
    // Whole cycles drop out, so 1.25 advances like 0.25.
    const uint32_t inc = ToAccumulator(increment);
    for (int32_t i = 0; i < count; ++i) {
        // The highest accumulator values yield exactly 1.0f, so the ramp can include 1 as well as
        // 0; LinearRead maps that to entry 0.
        out[i] = static_cast<float>(static_cast<double>(acc) / kAccumulatorScale);
        // Unsigned overflow is well defined and serves as the wrap at the end of the cycle.
        acc += inc;
    }
    // The next phase is rounded to single precision. An accumulator near the top can come back as
    // 1.0, which ToAccumulator treats as a fraction of 0.
    return static_cast<double>(static_cast<float>(acc) * 0x1p-32f);
}

double RenderOscillatorLinear(RShapeTableRef table, float* out, double start, double increment, int32_t count)
{
    const float* t = *table;
    uint32_t acc = ToAccumulator(start);
    const uint32_t inc = ToAccumulator(increment);
    for (int32_t i = 0; i < count; ++i) {
        // The top 13 of the 32 bits select one of 8192 points and the low 19 bits are the position
        // between two points. An accumulator of 0x80000000 gives point 4096 with f = 0.
        const uint32_t idx = acc >> 19;
        // Nineteen bits fit the precision of a float, so f is exact and stays below 1.
        const float f = static_cast<float>(acc & 0x7FFFFu) * 0x1p-19f;
        // idx + 1 reaches the guard entry 8192 at the end of the cycle.
        out[i] = t[idx] + f * (t[idx + 1] - t[idx]);
        acc += inc;
    }
    // Divides by the scale that ToAccumulator multiplies by, so the result can serve as the start
    // of the next block.
    return static_cast<double>(acc) / kAccumulatorScale;
}

double RenderTableRampClamped(RShapeTableRef table, float* out, double start, double step, int32_t count,
                              double end)
{
    if (count <= 0)
        return start < end ? start : end;
    // A start at or beyond end is pulled back to end, and the block then holds that one position.
    const double s = start < end ? start : end;
    // Stays at s unless the ramp really moves: a step smaller than 1e-10 or a start within 1e-10
    // of end fills the block with a constant position instead.
    double next = s;
    // The positions go straight into out and are read in place: no temporary sized by the count.
    if (std::fabs(step) >= 1e-10 && s + 1e-10 < end)
        next = FillLinearRampClamped(out, count, s, step, end);
    else
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(s);
    LinearBlock(*table, out, out, count);
    return next;
}

double RenderTableRampClampedDouble(RShapeTableRef table, double* out, double start, double step,
                                    int32_t count, double end)
{
    const double s = start < end ? start : end;
    // Decided once from the start position, not per chunk, so a ramp that reaches end partway
    // still goes through FillLinearRampClamped in the later chunks.
    const bool moving = std::fabs(step) >= 1e-10 && s + 1e-10 < end;
    double next = s;
    float positions[kChunk];
    for (int32_t done = 0; done < count; done += kChunk) {
        // The last chunk takes the remainder: a count of 600 runs as 256, 256 and 88.
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        // Each chunk starts from the position the previous one returned, which makes the chunks
        // one continuous ramp.
        if (moving)
            next = FillLinearRampClamped(positions, n, next, step, end);
        else
            for (int32_t i = 0; i < n; ++i)
                positions[i] = static_cast<float>(s);
        LinearBlock(*table, positions, positions, n);
        for (int32_t i = 0; i < n; ++i)
            out[done + i] = static_cast<double>(positions[i]);
    }
    return next;
}

double RenderOscillatorCubic(RShapeTableRef table, float* out, double start, double increment, int32_t count)
{
    const float* t = *table;
    uint32_t acc = ToAccumulator(start);
    const uint32_t inc = ToAccumulator(increment);
    for (int32_t i = 0; i < count; ++i) {
        // The index is unsigned, so idx - 1 at point 0 becomes 0xFFFFFFFF, which the mask turns
        // into 8191. The guard entries are therefore not used by this oscillator.
        const uint32_t idx = acc >> 19;
        const float f = static_cast<float>(acc & 0x7FFFFu) * 0x1p-19f;
        // A running oscillator plays the table as one cycle: its neighbours wrap round the table.
        out[i] = CatmullRom(t[(idx - 1) & kTableMask], t[idx], t[(idx + 1) & kTableMask],
                            t[(idx + 2) & kTableMask], f);
        acc += inc;
    }
    return static_cast<double>(acc) / kAccumulatorScale;
}

double RenderOscillatorLinearDouble(RShapeTableRef table, double* out, double start, double increment,
                                    int32_t count)
{
    double phase = start;
    float phases[kChunk];
    for (int32_t done = 0; done < count; done += kChunk) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        // The returned phase starts the next chunk, so the position passes through single
        // precision every 256 samples. With a count of 0 or less the start is returned as given,
        // not reduced to one cycle.
        phase = FillPhaseRamp(phases, phase, increment, n);
        ReadWavetableLinearToDouble(table, out + done, phases, n);
    }
    return phase;
}

// --- Shape operations (type t is entry 8 + t) --------------------------------------------------

void WarpPhaseSkew(RShapeTableRef table, float* out, const float* phase, const float* param,
                   int32_t paramShift, int32_t count, bool cubic)
{
    KernelThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), &SkewPhaseKernel);
}

void WarpPhasePower(RShapeTableRef table, float* out, const float* phase, const float* param,
                    int32_t paramShift, int32_t count, bool cubic)
{
    KernelThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), &PowerPhaseKernel);
}

void WarpPhaseSqueeze(RShapeTableRef table, float* out, const float* phase, const float* param,
                      int32_t paramShift, int32_t count, bool cubic)
{
    WarpThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), [](auto phi, auto p) {
        // The whole table is squeezed into phases 0 to c and the rest of the cycle reads at phase
        // 0. The knee c runs from 0.01 to 1, so the division is defined and p = 1 leaves the phase
        // unchanged.
        const auto c = Add(Like(p, 0.01f), Mul(Like(p, 0.99f), p));
        return Select(LessEqual(phi, c), Div(phi, c), Like(phi, 0.0f));
    });
}

void WarpPhaseMultiply(RShapeTableRef table, float* out, const float* phase, const float* param,
                       int32_t paramShift, int32_t count, bool cubic)
{
    // The factor runs from 1 to 16 and the readers wrap the result: at p = 0.2 the table plays 4
    // times per cycle. Fractional factors stop partway through the table, at 2.5 passes for p =
    // 0.1, and the windowed versions fade out that jump.
    WarpThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic),
                 [](auto phi, auto p) { return Mul(phi, Add(Like(p, 1.0f), Mul(Like(p, 15.0f), p))); });
}

void WarpPhaseMultiplyWindow4Pi(RShapeTableRef table, float* out, const float* phase, const float* param,
                                int32_t paramShift, int32_t count, bool cubic)
{
    WarpPhaseMultiply(table, out, phase, param, paramShift, count, cubic);
    // The window takes the original phase, so it spans one cycle however many times the table
    // repeats inside it.
    ApplyWindow(out, phase, count, [](auto phi) { return QuarterFadeWindow(phi); });
}

void WarpPhaseMultiplyWindow2Pi(RShapeTableRef table, float* out, const float* phase, const float* param,
                                int32_t paramShift, int32_t count, bool cubic)
{
    WarpPhaseMultiply(table, out, phase, param, paramShift, count, cubic);
    ApplyWindow(out, phase, count, [](auto phi) { return FullCycleWindow(phi); });
}

void WarpPhaseSineMultiply(RShapeTableRef table, float* out, const float* phase, const float* param,
                           int32_t paramShift, int32_t count, bool cubic)
{
    if (count <= 0)
        return;
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    // The read must come first, since the kernel multiplies what it finds in out.
    ReadBlock(c.table, out, phase, count, cubic);
    SineMultiplyKernel(out, phase, param, 0, c.shift, count);
}

void WarpPhaseQuadratic(RShapeTableRef table, float* out, const float* phase, const float* param,
                        int32_t paramShift, int32_t count, bool cubic)
{
    // The added 15 p phi^2 makes the table run faster as the cycle goes on, reaching 16 passes at
    // phi = 1 and p = 1. At phi = 0.5 and p = 1 the warped phase is 4.25, which reads at 0.25.
    WarpThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic),
                 [](auto phi, auto p) { return Add(phi, Mul(Mul(Like(p, 15.0f), p), Mul(phi, phi))); });
}

void WarpPhaseQuadraticWindow4Pi(RShapeTableRef table, float* out, const float* phase, const float* param,
                                 int32_t paramShift, int32_t count, bool cubic)
{
    WarpPhaseQuadratic(table, out, phase, param, paramShift, count, cubic);
    ApplyWindow(out, phase, count, [](auto phi) { return QuarterFadeWindow(phi); });
}

void WarpPhaseQuadraticWindow2Pi(RShapeTableRef table, float* out, const float* phase, const float* param,
                                 int32_t paramShift, int32_t count, bool cubic)
{
    WarpPhaseQuadratic(table, out, phase, param, paramShift, count, cubic);
    ApplyWindow(out, phase, count, [](auto phi) { return FullCycleWindow(phi); });
}

void WarpPhaseTrianglePower(RShapeTableRef table, float* out, const float* phase, const float* param,
                            int32_t paramShift, int32_t count, bool cubic)
{
    KernelThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), &TrianglePowerPhaseKernel);
}

void WarpPhaseOffset(RShapeTableRef table, float* out, const float* phase, const float* param,
                     int32_t paramShift, int32_t count, bool cubic)
{
    KernelThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), &OffsetPhaseKernel);
}

void WarpPhaseSplitTwoCycles(RShapeTableRef table, float* out, const float* phase, const float* param,
                             int32_t paramShift, int32_t count, bool cubic)
{
    WarpThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), [](auto phi, auto p) {
        const auto one = Like(p, 1.0f);
        // The table plays once from 0 to c and once more from c to 1. The second branch starts at
        // 0 when phi = c and ends at 1; with c = 0.5 a phase of 0.75 reads at 0.5. Keeping c
        // within 0.01 to 0.99 keeps both divisors above zero.
        const auto c = Add(Like(p, 0.01f), Mul(Like(p, 0.98f), p));
        return Select(Less(phi, c), Div(phi, c), Add(Div(Sub(phi, one), Sub(one, c)), one));
    });
}

void WarpPhaseMirroredSkew(RShapeTableRef table, float* out, const float* phase, const float* param,
                           int32_t paramShift, int32_t count, bool cubic)
{
    KernelThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), &MirroredSkewPhaseKernel);
}

void WarpPhaseMirroredPower(RShapeTableRef table, float* out, const float* phase, const float* param,
                            int32_t paramShift, int32_t count, bool cubic)
{
    KernelThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), &MirroredPowerPhaseKernel);
}

void WarpPhaseReverseTail(RShapeTableRef table, float* out, const float* phase, const float* param,
                          int32_t paramShift, int32_t count, bool cubic)
{
    // Up to p the table is read forwards, and from p on at 1 - phi, so phi = 0.75 with p = 0.5
    // reads at 0.25. The limit at 0 stops phases above 1 from going negative.
    WarpThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), [](auto phi, auto p) {
        return Select(Less(phi, p), phi, Max(Sub(Like(phi, 1.0f), phi), Like(phi, 0.0f)));
    });
}

void ShapeBlendReversed(RShapeTableRef table, float* out, const float* phase, const float* param,
                        int32_t paramShift, int32_t count, bool cubic)
{
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    // The step captures c by reference, which is valid because ReadThenStep finishes before this
    // function returns.
    ReadThenStep(c, [&c](float y, float phi, float p) {
        const float reversed = 1.0f - phi;
        // Crossfade: p = 0 keeps the forward reading, p = 1 gives only the reversed one.
        return y + p * (ReadOne(c.table, reversed > 0.0f ? reversed : 0.0f, c.cubic) - y);
    });
}

void ShapeNegateTail(RShapeTableRef table, float* out, const float* phase, const float* param,
                     int32_t paramShift, int32_t count, bool cubic)
{
    // The sample at phi = p still keeps its sign, so p = 1 leaves a phase of 0 to 1 unchanged.
    ReadThenStepLanes(MakeCall(table, out, phase, param, paramShift, count, cubic),
                      [](auto y, auto phi, auto p) { return Select(LessEqual(phi, p), y, FlipSign(y)); });
}

void ShapeFlipAbove(RShapeTableRef table, float* out, const float* phase, const float* param,
                    int32_t paramShift, int32_t count, bool cubic)
{
    ReadThenStepLanes(MakeCall(table, out, phase, param, paramShift, count, cubic), [](auto y, auto, auto p) {
        // The threshold 2p - 1 maps p onto -1 to 1. Values from the threshold to 1 are turned
        // upside down within that range: at p = 0.75 the threshold is 0.5, so 0.5 becomes 1, 1
        // becomes 0.5 and 0.8 becomes 0.7.
        const auto twoP = Mul(Like(p, 2.0f), p);
        return Select(Less(y, Sub(twoP, Like(p, 1.0f))), y, Sub(twoP, y));
    });
}

void ShapeClampBelow(RShapeTableRef table, float* out, const float* phase, const float* param,
                     int32_t paramShift, int32_t count, bool cubic)
{
    // The floor 2p - 1 runs from -1, which leaves values within -1 to 1 alone, up to 1, which
    // flattens them all.
    ReadThenStepLanes(MakeCall(table, out, phase, param, paramShift, count, cubic),
                      [](auto y, auto, auto p) { return Max(y, Sub(Mul(Like(p, 2.0f), p), Like(p, 1.0f))); });
}

void ShapeGateBelow(RShapeTableRef table, float* out, const float* phase, const float* param,
                    int32_t paramShift, int32_t count, bool cubic)
{
    // Here p is compared with the magnitude directly, without the 2p - 1 mapping. Values that pass
    // keep their full size, so the output jumps at the threshold.
    ReadThenStepLanes(MakeCall(table, out, phase, param, paramShift, count, cubic),
                      [](auto y, auto, auto p) { return Select(GreaterEqual(Abs(y), p), y, Like(y, 0.0f)); });
}

void ShapeAmplitudePower(RShapeTableRef table, float* out, const float* phase, const float* param,
                         int32_t paramShift, int32_t count, bool cubic)
{
    if (count <= 0)
        return;
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    // The power applies to table values, so out has to be filled before the kernel runs.
    ReadBlock(c.table, out, phase, count, cubic);
    AmplitudePowerKernel(out, phase, param, 0, c.shift, count);
}

void QuantizePhase(RShapeTableRef table, float* out, const float* phase, const float* param,
                   int32_t paramShift, int32_t count, bool cubic)
{
    KernelThenRead(MakeCall(table, out, phase, param, paramShift, count, cubic), &QuantizePhaseKernel);
}

void ShapeMultiplyShifted(RShapeTableRef table, float* out, const float* phase, const float* param,
                          int32_t paramShift, int32_t count, bool cubic)
{
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    // phi + p may pass 1 and is wrapped by the reader's mask. At p = 0 both readings coincide and
    // the result is the square of the value.
    ReadThenStep(c, [&c](float y, float phi, float p) { return y * ReadOne(c.table, phi + p, c.cubic); });
}

void ShapeMultiplyReversed(RShapeTableRef table, float* out, const float* phase, const float* param,
                           int32_t paramShift, int32_t count, bool cubic)
{
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    ReadThenStep(c, [&c](float y, float phi, float p) {
        const float reversed = 1.0f - phi;
        // Fades from the plain value at p = 0 to the product of the forward and reversed readings
        // at p = 1.
        return y + p * (y * ReadOne(c.table, reversed > 0.0f ? reversed : 0.0f, c.cubic) - y);
    });
}

void ShapeSelfModulate(RShapeTableRef table, float* out, const float* phase, const float* param,
                       int32_t paramShift, int32_t count, bool cubic)
{
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    ReadThenStep(c, [&c](float y, float, float p) {
        // A value in -1 to 1 becomes a phase in 0 to 1, so 0.5 reads at 0.75. The clamp holds
        // louder values at the ends of the table instead of letting them wrap round.
        const float z = ReadOne(c.table, Clamp(0.5f * y + 0.5f, 0.0f, 1.0f), c.cubic);
        return y + p * (z - y);
    });
}

void ShapeSelfModulateTwice(RShapeTableRef table, float* out, const float* phase, const float* param,
                            int32_t paramShift, int32_t count, bool cubic)
{
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    ReadThenStep(c, [&c](float y, float, float p) {
        const float z1 = ReadOne(c.table, Clamp(0.5f * y + 0.5f, 0.0f, 1.0f), c.cubic);
        const float z2 = ReadOne(c.table, Clamp(0.5f * z1 + 0.5f, 0.0f, 1.0f), c.cubic);
        // The blend is against the first reading y, not z1, so p = 0 still returns the plain table
        // value.
        return y + p * (z2 - y);
    });
}

void ShapeValueToPhase(RShapeTableRef table, float* out, const float* phase, const float* param,
                       int32_t paramShift, int32_t count, bool cubic)
{
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    ReadThenStep(c, [&c](float y, float, float p) {
        // The gain runs from 0.5 at p = 0, where values span one cycle, to 8.5 at p = 1, where
        // they span 17 and wrap. There is no blend with y, so even p = 0 replaces the value by a
        // second reading; with y = 0 and p = 0.5 it reads at phase 2.5.
        const float g = 8.0f * (p * p) + 0.5f;
        return ReadOne(c.table, (Clamp(y, -1.0f, 1.0f) + 1.0f) * g, c.cubic);
    });
}

void ShapeValueToPhaseTwice(RShapeTableRef table, float* out, const float* phase, const float* param,
                            int32_t paramShift, int32_t count, bool cubic)
{
    const RShapeCall c = MakeCall(table, out, phase, param, paramShift, count, cubic);
    ReadThenStep(c, [&c](float y, float, float p) {
        // The same gain serves both passes and reaches only 2.5, or 5 cycles per pass, because the
        // second pass multiplies the folds of the first.
        const float g = 2.0f * (p * p) + 0.5f;
        const float z = ReadOne(c.table, (Clamp(y, -1.0f, 1.0f) + 1.0f) * g, c.cubic);
        // The first result is clamped again, so the second phase also starts from 0 whatever range
        // the table values have.
        return ReadOne(c.table, (Clamp(z, -1.0f, 1.0f) + 1.0f) * g, c.cubic);
    });
}

}  // namespace RPrimitives::R_ISA_NS
