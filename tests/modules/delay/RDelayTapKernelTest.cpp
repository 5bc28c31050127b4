// The delay's tap kernel called directly, against a per-sample numpy float32 model of the lines
// (rings, glide and crossfade reads) and the base path: stereo panorama and per-channel gain,
// the shuffle pair, length changes under both algorithms, silence and saturation.

#include "modules/delay/RDelayTapKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/RTestTools.h"

namespace {

constexpr double kRate = 48000.0;

// One scenario: lines set up at `mainLength` (and `shuffleLength` when not 0), `warm` samples
// through the kernel, then the main lines changed to `newLength` (when not 0) and the rest of the
// samples through the kernel, silent when `silentSecond`.
struct KernelCase
{
    const char* name;
    int32_t channels;
    DelayAlgorithm algorithm;
    bool saturate;
    bool silentSecond;
    double feedback;  // factor (the square of the parameter)
    double gain;      // factor
    double panorama;
    double saturation;
    double saturationStep;
    int32_t mainLength;
    int32_t shuffleLength;
    int32_t warm;
    int32_t newLength;
    int32_t count;
};

const KernelCase kCases[] = {
    {"stereo comb", 2, DelayAlgorithm::Tape, false, false, 0.64, 0.5, 0.3, 0, 0, 700, 0, 900, 0, 2000},
    {"stereo comb left", 2, DelayAlgorithm::Modern, false, false, 0.9, 0.25, -0.6, 0, 0, 333, 0, 1000, 0, 2000},
    {"mono comb", 1, DelayAlgorithm::Tape, false, false, 0.5, 0.5, 0.0, 0, 0, 250, 0, 500, 0, 1500},
    {"stereo shuffle", 2, DelayAlgorithm::Tape, false, false, 0.7, 0.5, 0.2, 0, 0, 300, 100, 700, 0, 2000},
    {"three channels shuffle", 3, DelayAlgorithm::Modern, false, false, 0.7, 0.4, 0.0, 0, 0, 300, 100, 600, 0, 1600},
    {"tape shorter", 2, DelayAlgorithm::Tape, false, false, 0.8, 0.5, 0.0, 0, 0, 1000, 0, 1500, 500, 3000},
    {"tape longer, ring grows", 1, DelayAlgorithm::Tape, false, false, 0.8, 0.5, 0.0, 0, 0, 600, 0, 1500, 1500, 4000},
    {"modern shorter", 2, DelayAlgorithm::Modern, false, false, 0.8, 0.5, 0.0, 0, 0, 1000, 0, 1500, 500, 5000},
    {"modern shuffle longer", 2, DelayAlgorithm::Modern, false, false, 0.6, 0.5, 0.5, 0, 0, 400, 200, 900, 900, 4000},
    {"silence at feedback 1", 2, DelayAlgorithm::Tape, false, true, 1.0, 0.5, 0.0, 0, 0, 400, 0, 1000, 0, 2000},
    {"silence, shuffle, mono", 1, DelayAlgorithm::Modern, false, true, 1.0, 0.5, 0.0, 0, 0, 300, 100, 1000, 0, 2000},
    {"saturate stereo", 2, DelayAlgorithm::Tape, true, false, 0.95, 0.5, 0.1, 0.2, 2e-4, 300, 0, 1000, 0, 2500},
    {"saturate shuffle mono", 1, DelayAlgorithm::Modern, true, false, 0.95, 0.5, 0.0, 0.9, -3e-4, 300, 100, 900, 0, 2500},
};

const char* const kModel = R"(
import math
n, C, alg = int(args[0]), int(args[1]), int(args[2])
sat, silent2 = int(args[3]), int(args[4])
fb, g, p, s0, sstep = [float(a) for a in args[5:10]]
fade, L0, S0, warm, L1 = [int(a) for a in args[10:15]]
xs = np.asarray(data, dtype=np.float64).reshape(C, n).astype(np.float32)
f32 = np.float32

class Line:
    def __init__(s, length):
        s.ring = 2
        while s.ring <= length: s.ring *= 2
        s.buf = np.zeros(s.ring, np.float32); s.w = length; s.r = 0; s.len = length; s.target = length
        s.tr = 0; s.pos = 0.0; s.inc = 0.0; s.fr = 0; s.step = 0.0
    def grow(s, length):
        need = 2
        while need <= length: need *= 2
        if need <= s.ring: return
        start = int(s.pos) if s.tr > 0 else s.r
        if s.w < start:  # rotate so the delayed samples do not wrap
            s.buf = np.roll(s.buf, -start); s.r = (s.r - start) % s.ring; s.w = (s.w - start) % s.ring
            s.pos -= start
            if s.pos < 0: s.pos += s.ring
        s.buf = np.concatenate([s.buf, np.zeros(need - s.ring, np.float32)]); s.ring = need
    def set_glide(s, length):
        s.grow(length); s.pos = float(s.r); s.inc = s.len / length; s.tr = length; s.len = length
    def set_fade(s, length):
        if s.tr > 0: s.target = length; return
        s.grow(length)
        s.fr = (s.w - length + s.ring) & (s.ring - 1); s.tr = fade; s.step = 1.0 / fade
        s.target = s.len = length
    def read(s):
        m = s.ring - 1
        if alg == 0:
            if s.tr <= 0:
                i = s.r & m; s.r = (i + 1) & m; return s.buf[i]
            i = int(s.pos); f = f32(s.pos - i); a = s.buf[i]
            v = f32(a + (s.buf[(i + 1) & m] - a) * f)
            s.pos = math.fmod(s.pos + s.inc, float(s.ring)); s.tr -= 1
            if s.tr == 0: s.r = int(round(s.pos)) & m
            return v
        i = s.r & m; old = s.buf[i]; s.r = (i + 1) & m
        if s.tr <= 0: return old
        j = s.fr & m; new = s.buf[j]; s.fr = (j + 1) & m
        w = f32(s.tr * s.step)
        return f32((old - new) * w + new)
    def store(s, v):
        s.buf[s.w] = v; s.w = (s.w + 1) & (s.ring - 1)
        if alg == 1 and s.tr > 0:
            s.tr -= 1
            if s.tr == 0:
                s.r = s.fr
                if s.target != s.len: s.set_fade(s.target)

TH = math.tanh(math.pi)
def shape(v, drive):
    a = abs(float(v)); sgn = 1.0 if v >= 0 else -1.0
    sv = sgn * (1.0 if a >= 1.0 else math.tanh(math.pi * a) / TH)
    e = sv - float(v)
    return f32(float(v) + float(drive) * (e + 0.7 * min(abs(e), abs(sv)) ** 2))

mains = [Line(L0) for c in range(C)]
shuffles = [Line(S0) for c in range(C)] if S0 > 0 else None
out = np.zeros((C, n), np.float32)

def wv(v, amount, silent):
    if sat: v = shape(v, f32(amount))
    return f32(0.0) if silent else v

def change():
    for line in mains:
        line.set_glide(L1) if alg == 0 else line.set_fade(L1)

if C == 2:
    c2 = 2.0 * g
    if p < 0: k = (c2, -p * c2, 0.0, (1.0 + p) * c2)
    else: k = ((1.0 - p) * c2, 0.0, p * c2, c2)
    kLL, kRL, kLR, kRR = [f32(v) for v in k]
    amount = s0
    for i in range(n):
        if i == warm:
            if L1 > 0: change()
            amount = s0 + warm * sstep
        silent = silent2 and i >= warm
        xL, xR = xs[0][i], xs[1][i]
        if shuffles is None:
            yL, yR = mains[0].read(), mains[1].read()
            mains[0].store(wv(f32(float(f32(xL + yL)) * fb), amount, silent))
            mains[1].store(wv(f32(float(f32(xR + yR)) * fb), amount, silent))
            sL, sR = yL, yR
        else:
            y1L, y1R = mains[0].read(), mains[1].read()
            y2L, y2R = shuffles[0].read(), shuffles[1].read()
            mains[0].store(wv(f32(float(f32(xL + y2L)) * fb), amount, silent))
            mains[1].store(wv(f32(float(f32(xR + y2R)) * fb), amount, silent))
            shuffles[0].store(wv(f32(float(y1L) * fb), amount, silent))
            shuffles[1].store(wv(f32(float(y1R) * fb), amount, silent))
            sL, sR = f32(y2L + y1L), f32(y2R + y1R)
        out[0][i] = f32(out[0][i] + f32(f32(sR * kRL) + f32(sL * kLL)))
        out[1][i] = f32(out[1][i] + f32(f32(sR * kRR) + f32(sL * kLR)))
        amount += sstep
else:
    for c in range(C):
        amount = s0
        for i in range(n):
            if i == warm:
                if L1 > 0 and c == 0: change()
                amount = s0 + warm * sstep
            silent = silent2 and i >= warm
            x = xs[c][i]
            if shuffles is None:
                y = mains[c].read()
                mains[c].store(wv(f32(float(f32(x + y)) * fb), amount, silent))
                s = y
            else:
                y1 = mains[c].read(); y2 = shuffles[c].read()
                mains[c].store(wv(f32(float(f32(x + y2)) * fb), amount, silent))
                shuffles[c].store(wv(f32(float(y1) * fb), amount, silent))
                s = f32(y2 + y1)
            out[c][i] = f32(out[c][i] + f32(float(s) * g))
            amount += sstep
emit(out.astype(np.float64).ravel())
)";

std::string Exact(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

void SetLine(RVariableDelayLine& line, DelayAlgorithm algorithm, int32_t length)
{
    if (algorithm == DelayAlgorithm::Modern)
        line.SetLengthCrossfade(length);
    else
        line.SetLength(length);
}

// The kernel over the case on `state`; outputs either zeroed buffers or the inputs themselves.
std::vector<std::vector<float>> RunKernel(const KernelCase& c, const std::vector<std::vector<float>>& input,
                                          bool inPlace, RDelayState& state)
{
    state.Allocate(c.channels, kRate);
    for (int32_t ch = 0; ch < c.channels; ++ch)
    {
        SetLine(state.mainLines[0][ch], c.algorithm, c.mainLength);
        if (c.shuffleLength > 0)
            SetLine(state.shuffleLines[0][ch], c.algorithm, c.shuffleLength);
    }
    state.shuffleActive[0] = c.shuffleLength > 0 ? 1 : 0;
    std::vector<std::vector<float>> in = input;
    std::vector<std::vector<float>> out(input.size(), std::vector<float>(static_cast<size_t>(c.count), 0.0f));
    std::vector<float*> inputs, outputs;
    for (size_t ch = 0; ch < in.size(); ++ch)
    {
        inputs.push_back(in[ch].data());
        outputs.push_back(inPlace ? in[ch].data() : out[ch].data());
    }
    TapBlockValues values;
    values.Feedback = c.feedback;
    values.Gain = c.gain;
    values.Panorama = c.panorama;
    values.Saturation = c.saturation;
    values.SaturationStep = c.saturationStep;
    SelectDelayTapKernel(c.algorithm, false, c.saturate)(c.channels, values, state, 0, inputs.data(), outputs.data(),
                                                         0, c.warm);
    if (c.newLength > 0)
        for (int32_t ch = 0; ch < c.channels; ++ch)
            SetLine(state.mainLines[0][ch], c.algorithm, c.newLength);
    values.Saturation = c.saturation + c.warm * c.saturationStep;
    SelectDelayTapKernel(c.algorithm, c.silentSecond, c.saturate)(c.channels, values, state, 0, inputs.data(),
                                                                  outputs.data(), c.warm, c.count - c.warm);
    return inPlace ? in : out;
}

}  // namespace

TEST(RDelayTapKernelTest, BasePathMatchesTheFloatModelWithSharedOrSeparateBuffers)
{
    R_REQUIRE_PYTHON("numpy");
    for (const KernelCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t seed = 6504u + static_cast<uint32_t>(c.count + c.mainLength);
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<std::vector<float>> input(static_cast<size_t>(c.channels), std::vector<float>(c.count));
        std::vector<double> flat;
        for (auto& channel : input)
            for (float& v : channel)
            {
                v = noise(random);
                flat.push_back(v);
            }
        RDelayState state;
        const int32_t fade = static_cast<int32_t>(std::lround(0.05 * kRate));
        const std::vector<std::vector<float>> separate = RunKernel(c, input, false, state);
        const std::vector<double> model = RTest::RunNumpy(
            kModel, flat,
            {std::to_string(c.count), std::to_string(c.channels), std::to_string(static_cast<int>(c.algorithm)),
             std::to_string(c.saturate), std::to_string(c.silentSecond), Exact(c.feedback), Exact(c.gain),
             Exact(c.panorama), Exact(c.saturation), Exact(c.saturationStep), std::to_string(fade),
             std::to_string(c.mainLength), std::to_string(c.shuffleLength), std::to_string(c.warm),
             std::to_string(c.newLength)});
        ASSERT_EQ(model.size(), flat.size());
        // The saturation curve is the shaper's own float code; everything else is bit for bit.
        const double tolerance = c.saturate ? 2e-5 : 0.0;
        double energy = 0.0;
        for (int32_t ch = 0; ch < c.channels; ++ch)
            for (int32_t i = 0; i < c.count; ++i)
            {
                const float expected = static_cast<float>(model[static_cast<size_t>(ch * c.count + i)]);
                ASSERT_NEAR(separate[ch][i], expected, tolerance) << "channel " << ch << " sample " << i;
                energy += std::fabs(expected);
            }
        EXPECT_GT(energy, 1.0) << "the tap is heard";

        RDelayState shared;
        const std::vector<std::vector<float>> inPlace = RunKernel(c, input, true, shared);
        for (int32_t ch = 0; ch < c.channels; ++ch)
            for (int32_t i = 0; i < c.count; ++i)
                ASSERT_EQ(inPlace[ch][i], input[ch][i] + separate[ch][i]) << "channel " << ch << " sample " << i;

        if (c.silentSecond)
        {
            // Once the lines have played out, nothing is left, even at feedback 1.
            const int32_t quiet = c.warm + 2 * (c.mainLength + c.shuffleLength) + 2400;
            for (int32_t ch = 0; ch < c.channels; ++ch)
                for (int32_t i = std::min(quiet, c.count); i < c.count; ++i)
                    ASSERT_EQ(separate[ch][i], 0.0f);
        }
    }
}

TEST(RDelayTapKernelTest, EchoesFollowPanoramaGainAndTheShufflePair)
{
    struct Case { int32_t channels; double panorama; int32_t shuffle; std::vector<int32_t> echoes; float left, right; };
    const Case cases[] = {
        {2, 0.0, 0, {300, 600, 900}, 1.0f, 0.0f},  // default gain: factor 1 in stereo
        {2, 1.0, 0, {300, 600, 900}, 0.0f, 1.0f},  // all to the right
        {2, 0.5, 0, {300, 600, 900}, 0.5f, 0.5f},  // half each
        {1, 0.0, 0, {300, 600, 900}, 0.5f, 0.0f},  // mono: factor g
        {2, 0.0, 100, {300, 400, 700, 800, 1100}, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, panorama " << c.panorama << ", shuffle "
                                        << c.shuffle);
        RDelayState state;
        state.Allocate(c.channels, kRate);
        for (int32_t ch = 0; ch < c.channels; ++ch)
        {
            state.mainLines[0][ch].SetLength(300);
            if (c.shuffle)
                state.shuffleLines[0][ch].SetLength(c.shuffle);
        }
        state.shuffleActive[0] = c.shuffle ? 1 : 0;
        const int32_t n = 1200;
        std::vector<float> left(n, 0.0f), right(n, 0.0f), outL(n, 0.0f), outR(n, 0.0f);
        left[0] = 1.0f;
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        TapBlockValues values;
        values.Feedback = 1.0;
        values.Gain = 0.707106781186 * 0.707106781186;
        values.Panorama = c.panorama;
        ProcessDelayTap<DelayAlgorithm::Tape, false, false>(c.channels, values, state, 0, in, out, 0, n);
        for (int32_t i = 0; i < n; ++i)
        {
            const bool echo = std::find(c.echoes.begin(), c.echoes.end(), i) != c.echoes.end();
            ASSERT_NEAR(outL[i], echo ? c.left : 0.0f, 1e-6) << i;
            if (c.channels == 2)
                ASSERT_NEAR(outR[i], echo ? c.right : 0.0f, 1e-6) << i;
        }
    }
    // Feedback 0: only zeros are stored, the tap is silent; a call of 0 samples changes nothing.
    RDelayState state;
    state.Allocate(2, kRate);
    for (int32_t ch = 0; ch < 2; ++ch)
        state.mainLines[0][ch].SetLength(10);
    std::vector<float> ones(100, 1.0f), outL(100, 0.0f), outR(100, 0.0f);
    float* in[2] = {ones.data(), ones.data()};
    float* out[2] = {outL.data(), outR.data()};
    TapBlockValues values;
    values.Gain = 0.5;
    const int32_t write = state.mainLines[0][0].writePos;
    ProcessDelayTap<DelayAlgorithm::Tape, false, false>(2, values, state, 0, in, out, 0, 0);
    EXPECT_EQ(state.mainLines[0][0].writePos, write);
    ProcessDelayTap<DelayAlgorithm::Tape, false, false>(2, values, state, 0, in, out, 0, 100);
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(outL[i] + outR[i], 0.0f);
}

TEST(RDelayTapKernelTest, TapeShorteningReadsTwoSamplesPerSampleThenIntegerReads)
{
    RDelayState state;
    state.Allocate(1, kRate);
    RVariableDelayLine& line = state.mainLines[0][0];
    line.SetLength(1000);
    std::vector<float> ramp(1500), out(1500, 0.0f);
    for (int32_t i = 0; i < 1500; ++i)
        ramp[i] = static_cast<float>(i) * 1e-3f;
    float* in[1] = {ramp.data()};
    float* o[1] = {out.data()};
    TapBlockValues values;
    values.Feedback = 1.0;
    values.Gain = 1.0;
    ProcessDelayTap<DelayAlgorithm::Tape, false, false>(1, values, state, 0, in, o, 0, 1500);
    ASSERT_TRUE(line.SetLength(500));
    EXPECT_DOUBLE_EQ(line.increment, 2.0);
    EXPECT_EQ(line.transition, 500);
    const double start = line.position;
    for (int32_t k = 0; k < 500; ++k)
    {
        EXPECT_DOUBLE_EQ(line.position, std::fmod(start + 2.0 * k, line.ringSize));
        line.ReadStretch();
        line.Write(0.0f);
    }
    EXPECT_EQ(line.transition, 0);
    EXPECT_EQ((line.writePos - line.readPos) & (line.ringSize - 1), 500);
}
