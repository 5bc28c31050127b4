// The chorus voice kernel against a numpy float32/double model of the per-sample algorithm: the
// feedback sum and limiter, the input sections held to +-100000, the saturation curve, the
// Catmull-Rom read at 2 + D + R (1 - mu) samples or the 36-tap windowed sinc (its Kaiser kernel
// built by numpy) with the 18-sample dry delay, the stereo matrix and Haas lines (two channels) or
// the per-channel path (one and three), both tremolos, and the mix and feedback ramps.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "RChorusTestTools.h"
#include "support/RTestTools.h"

using namespace RChorusTest;

namespace {

// The model gets its scalars through args and its arrays through data, both read by position, so a
// change of order here must be matched in the test below. Data holds the input, the modulation,
// the 8193-entry shape table, nine voice tables of ten, twenty Haas lengths and two filter
// sections. Two channels advance together, because the matrix mixes them at each sample; other
// layouts run channel by channel, each starting the ramps afresh. The result is emitted one whole
// channel after another.
const char* const kKernelModel = R"(
f32 = np.float32
a = [float(v) for v in args]
C, V, n = int(a[0]), int(a[1]), int(a[2])
SAT, MR, VT, TR, FB = [int(v) for v in a[3:8]]
N, base, fbLen, cps, hiOn, loOn = int(a[8]), a[9], int(a[10]), a[11], int(a[12]), int(a[13])
lw, lp, la, lr, ld = a[14:19]
mix0, mixS, tr0, trS, vt0, vtS, fg0, fgS, sat0, satS, tau0, tauS = a[19:31]
scale = a[31]
SINC = int(a[32])
o = 0
x = data[o:o + C * n].reshape(C, n).astype(f32); o += C * n
mod = data[o:o + V * C * n].reshape(V, C, n).astype(f32); o += V * C * n
table = data[o:o + 8193].astype(f32); o += 8193
tabs = data[o:o + 90].reshape(9, 10); o += 90
phases0, steps, ranges, delays, gains, pLL, pRL, pLR, pRR = tabs
haasLen = data[o:o + 20].astype(int); o += 20
hi = data[o:o + 5]; lo = data[o + 5:o + 10]
T = 0.9942600727081299

def value_at(ph):
    p = ph * scale; i = int(np.floor(p)); f = f32(p - i); i &= 8191
    return float(table[i] + (table[i + 1] - table[i]) * f)

def gain(t, u):
    return 1.0 + t * (0.5 * u - 0.5) if t >= 0 else 1.0 + t * (0.5 * u + 0.5)

def section(c, st, y):
    b0, na1, b1, na2, b2 = c
    y1, x1, y2, x2 = st
    out = b0 * y + na1 * y1 + b1 * x1 + na2 * y2 + b2 * x2
    out = 100000.0 if not (out <= 100000.0) else out
    out = max(out, -100000.0)
    st[:] = [out, y, y1, x1]
    return out

def saturate(xv, k):
    av = abs(xv)
    if av >= 1: s = f32(1.0)
    else:
        d = f32(3.0) * av
        s = d * f32(0.33333334) * f32(3.0) * (d * d + f32(27.0)) / (f32(9.0) * d * d + f32(27.0))
    t = f32(np.copysign(s, xv)) - xv
    e = min(abs(t), s)
    return f32(xv + k * (t + f32(1.0) * e * e))

class State: pass
lines = [np.zeros(N, f32) for _ in range(C)]; wpos = [0] * C
fbl = [np.zeros(max(fbLen, 1), f32) for _ in range(C)]; fbp = [0] * C
lim = [[0.0, 0.0] for _ in range(C)]
hst = [[0.0] * 4 for _ in range(C)]; lst = [[0.0] * 4 for _ in range(C)]
haas = [np.zeros(max(h, 1), f32) for h in haasLen]; hpos = [0] * 20
out = np.zeros((C, n))

def enter(c, xv, r):
    s = xv
    if FB:
        s = xv + fbl[c][fbp[c]]
        P, L = lim[c]; sd = float(s)
        P2 = max(lw * sd * sd + lp * P, ld * P); e = np.sqrt(P2)
        L2 = e + (L - e) * (la if e > L else lr)
        lim[c] = [P2, L2]
        s = f32(sd * (1.0 if L2 < T else T / L2))
    y = float(s)
    if hiOn: y = section(hi, hst[c], y)
    if loOn: y = section(lo, lst[c], y)
    w = f32(y)
    if SAT: w = saturate(w, f32(r['sat']))
    lines[c][wpos[c]] = w; wpos[c] = (wpos[c] + N + 1) & (N - 1)
    return s

def read(c, v, mu):
    d = base + (delays[v] + ranges[v] * (float(mu) - 1.0))
    i = int(d); f = f32(d - i)
    p = (wpos[c] + N + i) & (N - 1); L = lines[c]
    ym, y0, y1, y2 = L[(p - 1) & (N - 1)], L[p], L[(p + 1) & (N - 1)], L[(p + 2) & (N - 1)]
    h = f32(0.5)
    return float(y0 + f * (h * (y1 - ym) + f * (f32(2.0) * y1 + ym + h * (f32(-5.0) * y0 - y2 + f * (y2 - ym + f32(3.0) * (y0 - y1))))))

t = np.arange(2464) / 128.0; fc = 0.8314723729548406
K = fc * np.sinc(fc * t) * np.i0(10.1 * np.sqrt(np.clip(1 - (t / 19.25) ** 2, 0, None))) / np.i0(10.1)
K[-1] = 0.0
K = [float(v) for v in K]

def kern(tc):
    i = int(tc); return K[i] + (K[i + 1] - K[i]) * (tc - i)

def read_sinc(c, v, mu):
    d = base + (delays[v] + ranges[v] * (float(mu) - 1.0))
    i = int(d); f = d - i
    at = wpos[c] + i; L = lines[c]; m = N - 1
    x = f * 128.0; e = 128.0 - x
    acc = float(L[at & m]) * kern(x)
    for j in range(17):
        acc += float(L[(at - 1 - j) & m]) * kern(x + 128.0 * (j + 1)) + float(L[(at + 1 + j) & m]) * kern(e + 128.0 * j)
    acc += float(L[(at + 18) & m]) * kern(e + 128.0 * 17)
    return float(f32(acc))

if SINC: read = read_sinc
dryRing = [np.zeros(18, f32) for _ in range(C)]; dryPos = [0] * C

def delay_dry(c, s):
    if not SINC: return s
    q = dryRing[c][dryPos[c]]; dryRing[c][dryPos[c]] = s; dryPos[c] = (dryPos[c] + 1) % 18
    return q

def xchg(e, val):
    old = haas[e][hpos[e]]; haas[e][hpos[e]] = f32(val)
    hpos[e] = (hpos[e] + 1) % len(haas[e]); return float(old)

def start():
    return {'mix': mix0, 'tr': tr0, 'vt': vt0, 'fg': fg0, 'sat': sat0, 'tau': tau0, 'ph': list(phases0)}

def advance(r):
    if MR: r['mix'] += mixS
    if TR: r['tr'] += trS
    if VT: r['vt'] += vtS
    if FB: r['fg'] += fgS
    if SAT: r['sat'] += satS
    if TR or VT:
        r['tau'] += tauS
        for v in range(V): r['ph'][v] += steps[v]

chi0 = -8 * cps if cps < 0 else 0.0
chis = [chi0]
for c in range(1, C): chis.append(chis[-1] + cps)

def put_fb(c, acc, r):
    v = f32(acc * r['fg']); v = min(v, f32(1.0)); v = max(v, f32(-1.0))
    fbl[c][fbp[c]] = v; fbp[c] = (fbp[c] + 1) % len(fbl[c])

if C == 2:
    r = start()
    for j in range(n):
        dry, wet = min(2.0 - r['mix'], 1.0), min(r['mix'], 1.0)
        s = [delay_dry(c, enter(c, x[c][j], r)) for c in range(2)]
        acc = [float(s[0]) * dry, float(s[1]) * dry]
        for v in range(V):
            rL, rR = read(0, v, mod[v][0][j]), read(1, v, mod[v][1][j])
            aL = pLL[v] * rL + pRL[v] * rR; aR = pLR[v] * rL + pRR[v] * rR
            if VT:
                aL *= gain(r['vt'], value_at(r['ph'][v] + chis[0] + r['tau']))
                aR *= gain(r['vt'], value_at(r['ph'][v] + chis[1] + r['tau']))
            hL, hR = xchg(2 * v, aL), xchg(2 * v + 1, aR)
            acc[0] += gains[v] * wet * hL; acc[1] += gains[v] * wet * hR
        if TR:
            for c in range(2): acc[c] *= gain(r['tr'], value_at(r['ph'][0] + chis[c] + r['tau']))
        for c in range(2):
            out[c][j] = f32(acc[c])
            if FB: put_fb(c, acc[c], r)
        advance(r)
else:
    for c in range(C):
        r = start()
        for j in range(n):
            dry, wet = min(2.0 - r['mix'], 1.0), min(r['mix'], 1.0)
            s = delay_dry(c, enter(c, x[c][j], r))
            acc = float(s) * dry
            for v in range(V):
                voice = gains[v] * wet * read(c, v, mod[v][c][j])
                if VT: voice *= gain(r['vt'], value_at(r['ph'][v] + chis[c] + r['tau']))
                acc += voice
            if TR: acc *= gain(r['tr'], value_at(r['ph'][0] + chis[c] + r['tau']))
            out[c][j] = f32(acc)
            if FB: put_fb(c, acc, r)
            advance(r)
emit(out.reshape(-1)))";

// Block length of the comparisons, and the span over which the ramps in Values run.
constexpr int32_t kCount = 200;

// A chorus whose voices spread over range, delay, rate and level, with both input sections on, a
// feedback line shorter than the block and, in stereo, the 8 ms Haas mode.
std::unique_ptr<RChorusPlugin> MakeFixture(int32_t channels, bool sinc)
{
    // The read kind is fixed in the shared state while the kernel is chosen by index later, so a
    // caller passing sinc must also pick an instance with kHighQuality.
    auto module = MakeChorus(channels, 48000.0, kCount, [sinc](RChorusPlugin& m) { m.sharedState->sinc = sinc; });
    RChorusPlugin& m = *module;
    // The voice count the model is told as the literal "3".
    m.voicesParam.GetValue().SetValue(3);
    m.spreadModeParam.GetValue().SetIndexRaw(4);
    RModuleTest::SetReal(m.rangeParam, 0.004);
    RModuleTest::SetReal(m.delayParam, 0.001);
    RModuleTest::SetReal(m.spreadParam, 0.8);
    // 0.0015 s is 72 samples at 48 kHz, so the line wraps twice within a block of 200 and the
    // feedback is heard in the same call.
    RModuleTest::SetReal(m.feedbackDelayParam, 0.0015);
    RModuleTest::SetReal(m.rangeVariabilityParam, 0.6);
    RModuleTest::SetReal(m.delayVariabilityParam, 0.3);
    RModuleTest::SetReal(m.depthVariabilityParam, 0.8);
    RModuleTest::SetReal(m.Rate, 3.0);
    RModuleTest::SetReal(m.minFrequencyParam, 150.0);
    RModuleTest::SetReal(m.maxFrequencyParam, 7000.0);
    // Turns the parameters above into the state's tables, filters and line lengths.
    m.ProcessReset();
    // Phases 0.1, 0.45 and 0.8, written after the reset so that it cannot replace them. Fixed
    // starting points also make two fixtures identical, which the in-place comparison needs.
    for (int32_t v = 0; v < 3; ++v)
        m.chorusState.phases[v] = 0.1 + 0.35 * v;
    return module;
}

// Uniform noise within 0.9, repeatable for a given seed. Samples 5, 42, 79 and so on are three
// times larger and reach up to 2.7.
std::vector<std::vector<float>> Noise(int32_t channels, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.9f, 0.9f);
    std::vector<std::vector<float>> x(static_cast<size_t>(channels), std::vector<float>(kCount));
    for (auto& channel : x)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = i % 37 == 5 ? 3.0f * uniform(random) : uniform(random);  // some peaks for the limiter
    return x;
}

// Parameters for one instance: index is a set of switch bits, and a value gets its ramp or depth
// only when its bit is set. The ramps are per-sample steps, so dividing by kCount spreads a change
// over the block.
ChorusKernelParameters Values(int32_t index)
{
    using namespace RChorusSwitch;
    ChorusKernelParameters k;
    k.mix = 0.8;
    // From 0.8 to 1.7. The ramp crosses 1, where the wet gain stops rising and the dry gain starts
    // to fall, so both sides of the split are used.
    if (index & kMixRamp)
        k.mixStep = 0.9 / kCount;
    // The depth goes from -0.6 to 0.6 and changes sign halfway, which takes in both branches of
    // the tremolo gain.
    if (index & kTremolo)
    {
        k.tremoloDepth = -0.6;
        k.tremoloDepthStep = 1.2 / kCount;
    }
    if (index & kVoiceTremolo)
        k.voiceTremoloDepth = 0.5;
    if (index & kFeedback)
    {
        // Falls from 0.6 to 0.4 over the block.
        k.feedbackGain = 0.6;
        k.feedbackGainStep = -0.2 / kCount;
    }
    if (index & kSaturation)
    {
        // Rises from 0.4 to 0.9 over the block.
        k.saturation = 0.4;
        k.saturationStep = 0.5 / kCount;
    }
    // Set for each instance; the model reads and advances this phase only when one of the tremolos
    // is on. The step covers half a cycle per block.
    k.tremoloPhase = 0.2;
    k.tremoloPhaseStep = 0.5 / kCount;
    return k;
}

}  // namespace

TEST(RChorusKernelTest, TheInstancesMatchTheNumpyModelInPlaceOrNot)
{
    R_REQUIRE_PYTHON("numpy");
    using namespace RChorusSwitch;
    // The plain numbers are sums of switch bits: 31 turns on the five switches below the sinc one,
    // 63 adds the sinc read. Two channels take the stereo path with its matrix and Haas lines, one
    // and three the per-channel path.
    const struct
    {
        int32_t channels;
        int32_t index;
    } cases[] = {{2, 0},  {2, kFeedback},  {2, kTremolo | kVoiceTremolo}, {2, kMixRamp | kFeedback | kTremolo},
                 {2, 16}, {2, 31},         {1, 0},                       {1, kFeedback | kVoiceTremolo | kTremolo},
                 {1, 31}, {3, kMixRamp | kSaturation | kFeedback},        {3, 31},
                 // The windowed-sinc instances.
                 {2, kHighQuality}, {2, kHighQuality | kFeedback | kTremolo | kVoiceTremolo}, {2, 63},
                 {1, kHighQuality | kMixRamp | kFeedback}, {3, 63}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE("channels " + std::to_string(row.channels) + ", instance " + std::to_string(row.index));
        const bool sinc = (row.index & kHighQuality) != 0;
        auto module = MakeFixture(row.channels, sinc);
        RChorusPlugin& m = *module;
        RChorusState& state = m.chorusState;
        const ChorusKernelParameters k = Values(row.index);
        // The seed depends on the index, so each instance is fed its own noise.
        const std::vector<std::vector<float>> x = Noise(row.channels, 7u + static_cast<uint32_t>(row.index));

        // The model's inputs: the state before the call (fresh lines), the values it reads.
        std::vector<double> data;
        for (const auto& channel : x)
            data.insert(data.end(), channel.begin(), channel.end());
        // Copied before the kernel runs, because it moves the phases on. They are appended to data
        // only later, since the model expects the modulation ahead of them.
        std::vector<double> tables;
        for (const auto* t : {&state.phases, &state.phaseSteps, &state.ranges, &state.delays, &state.voiceGains,
                              &state.panLL, &state.panRL, &state.panLR, &state.panRR})
            tables.insert(tables.end(), t->begin(), t->end());
        std::vector<double> haas;
        for (const RDelayLine& line : state.haasLines)
            haas.push_back(line.GetLength());
        // The first channel's line speaks for the others: the model uses one size and one base
        // offset throughout. The size must be a power of two, as the model wraps with size - 1.
        const RDelayBuffer& line = *state.delayLines[0];
        // The order follows the unpacking at the top of the script, a[0] to a[32]. "8192" is the
        // number of table steps per cycle that turns a phase into a table position. std::to_string
        // would cut a double to six decimals, so real values go through ExactText.
        const std::vector<std::string> args = {
            std::to_string(row.channels), "3", std::to_string(kCount),
            std::to_string((row.index & kSaturation) != 0), std::to_string((row.index & kMixRamp) != 0),
            std::to_string((row.index & kVoiceTremolo) != 0), std::to_string((row.index & kTremolo) != 0),
            std::to_string((row.index & kFeedback) != 0), std::to_string(line.size), ExactText(line.baseReadOffset),
            std::to_string(state.feedbackLines[0]->GetLength()), ExactText(state.channelPhaseStep),
            std::to_string(m.highCutActive), std::to_string(m.lowCutActive), ExactText(m.limiterInputWeight),
            ExactText(m.limiterPowerWeight), ExactText(m.limiterAttack), ExactText(m.limiterRelease),
            ExactText(m.limiterPowerDecay), ExactText(k.mix), ExactText(k.mixStep), ExactText(k.tremoloDepth),
            ExactText(k.tremoloDepthStep), ExactText(k.voiceTremoloDepth), ExactText(k.voiceTremoloDepthStep),
            ExactText(k.feedbackGain), ExactText(k.feedbackGainStep), ExactText(k.saturation),
            ExactText(k.saturationStep), ExactText(k.tremoloPhase), ExactText(k.tremoloPhaseStep), "8192",
            std::to_string(sinc)};

        // Separate buffers, then in place on a second, identical chorus.
        std::vector<std::vector<float>> out(x.size(), std::vector<float>(kCount));
        // The kernel takes arrays of channel pointers; the const_cast only satisfies that type, as
        // this call writes to separate buffers.
        std::vector<float*> in, o;
        for (size_t c = 0; c < x.size(); ++c)
        {
            in.push_back(const_cast<float*>(x[c].data()));
            o.push_back(out[c].data());
        }
        GetChorusKernel(row.index)(m, k, state, 0, in.data(), o.data(), kCount);
        // A second fixture is needed because the first call has already filled the delay lines and
        // moved the phases of the first one.
        auto twin = MakeFixture(row.channels, sinc);
        std::vector<std::vector<float>> shared = x;
        std::vector<float*> io;
        for (auto& channel : shared)
            io.push_back(channel.data());
        GetChorusKernel(row.index)(*twin, k, twin->chorusState, 0, io.data(), io.data(), kCount);
        // Bit-exact: reading and writing the same buffer must not change a single sample.
        EXPECT_EQ(shared, out);

        // Taken after the call, so the model works from the modulation the kernel used. A
        // difference then points at the voice path and not at the LFO. Voices form the outer loop,
        // as the script reshapes to voice, channel, sample.
        for (int32_t v = 0; v < 3; ++v)
            for (int32_t c = 0; c < row.channels; ++c)
            {
                const auto& buffer = state.modulationBuffers[v][c];
                data.insert(data.end(), buffer.begin(), buffer.begin() + kCount);
            }
        // 8192 steps and one more entry, which interpolation from the last step reads as its right
        // neighbour.
        const float* table = m.Generator.GetTable();
        data.insert(data.end(), table, table + 8193);
        data.insert(data.end(), tables.begin(), tables.end());
        data.insert(data.end(), haas.begin(), haas.end());
        // High cut first, then low cut, each as b0, -a1, b1, -a2, b2: the script adds the feedback
        // terms, so the negated coefficients go in as stored.
        for (const RBiquad* s : {&m.highCutSection, &m.lowCutSection})
            data.insert(data.end(), {s->b0, s->negA1, s->b1, s->negA2, s->b2});
        const std::vector<double> model = RTest::RunNumpy(kKernelModel, data, args);
        ASSERT_EQ(model.size(), static_cast<size_t>(row.channels * kCount));
        // The saturation curve's float operations may run in another order than the model's.
        const double tolerance = (row.index & kSaturation) ? 2e-5 : 1e-6;
        // At most five mismatches are listed per case, since one early error in a feedback path
        // spreads to the samples that follow.
        int32_t reported = 0;
        for (int32_t c = 0; c < row.channels; ++c)
            for (int32_t j = 0; j < kCount && reported < 5; ++j)
            {
                // Channel c starts at c * kCount in the flat result.
                const double expected = model[static_cast<size_t>(c * kCount + j)];
                // Absolute near zero and relative for large values, because the limiter is off
                // without feedback and samples can exceed 1.
                if (std::fabs(out[c][j] - expected) > tolerance * (1.0 + std::fabs(expected)))
                {
                    ADD_FAILURE() << "channel " << c << " sample " << j << ": " << out[c][j] << " vs " << expected;
                    ++reported;
                }
            }
        // Feedback-line values never leave [-1, 1].
        for (int32_t c = 0; c < row.channels; ++c)
        {
            // The const_cast is there because GetBuffer is not const; the values are only read.
            const RDelayLine& feedback = *state.feedbackLines[c];
            for (int32_t i = 0; i < feedback.GetLength(); ++i)
                ASSERT_LE(std::fabs(const_cast<RDelayLine&>(feedback).GetBuffer()[i]), 1.0f);
        }
    }
}

TEST(RChorusKernelTest, TheLimiterHoldsASumOfTwoAtTheCeilingAndTheTremoloGainsSpanTheirDepth)
{
    // A sum of 2.0 after silence: the limiter leaves exactly the ceiling on the dry path, and
    // a constant 2 stays at or below it from the first sample on, the feedback joining in.
    auto module = MakeChorus(1, 48000.0, 64);
    RChorusPlugin& m = *module;
    ChorusKernelParameters k;
    k.mix = 0.0;  // the dry signal alone
    // Puts the feedback into the limiter's input from the moment the line delivers it, so the sum
    // grows beyond the constant 2.
    k.feedbackGain = 0.5;
    std::vector<float> x(64, 2.0f), out(64);
    float* in[1] = {x.data()};
    float* o[1] = {out.data()};
    GetChorusKernel(RChorusSwitch::kFeedback)(m, k, m.chorusState, 0, in, o, 64);
    // The first sample is already held in full: the gain is 0.9943 / 2, and 2 times that is the
    // ceiling itself.
    EXPECT_EQ(out[0], 0.9942600727081299f);
    for (float v : out)
        ASSERT_LE(std::fabs(v), 0.9942600727081299f);
    // Without the stage the input is not limited.
    GetChorusKernel(0)(m, k, m.chorusState, 0, in, o, 1);
    EXPECT_EQ(out[0], 2.0f);

    // Tremolo depth -1 on a shape value of 1 gives silence; 0.5 on 1 leaves the signal.
    m.Generator.PendingSettings.ShapeValue = 0.0;
    m.LFOOverrideActive = false;
    // Scans one cycle in 8192 steps for the largest shape value. The strict comparison keeps the
    // first of equal maxima, a quarter cycle for a sine.
    const double phaseOfOne = [&] {
        double best = 0.0;
        for (int32_t i = 0; i < 8192; ++i)
            if (m.Generator.ValueAt(i / 8192.0) > m.Generator.ValueAt(best))
                best = i / 8192.0;
        return best;
    }();
    // Checked before use, as the gains in the table below hold only if the shape really reaches 1
    // here and -1 half a cycle on.
    ASSERT_NEAR(m.Generator.ValueAt(phaseOfOne), 1.0, 1e-6);
    const double phaseOfMinusOne = phaseOfOne + 0.5;  // the default shape is a sine
    ASSERT_NEAR(m.Generator.ValueAt(phaseOfMinusOne), -1.0, 1e-6);
    // For a shape value u the gain is 1 + depth * (u - 1) / 2 at positive depth and 1 + depth * (u
    // + 1) / 2 at negative depth. Depth 0.5 at u = -1 gives 1 - 0.5 = 0.5; depth -1 at u = 1 gives
    // 1 - 1 = 0.
    const struct
    {
        double depth, phase, gain;
    } rows[] = {{-1.0, phaseOfOne, 0.0}, {0.5, phaseOfOne, 1.0}, {1.0, phaseOfMinusOne, 0.0},
                {-1.0, phaseOfMinusOne, 1.0}, {0.5, phaseOfMinusOne, 0.5}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.depth << " at " << row.phase);
        // A new chorus per row, so the phase is exactly the one written next.
        auto fresh = MakeChorus(1, 48000.0, 64);
        fresh->chorusState.phases[0] = row.phase;
        ChorusKernelParameters t;
        t.mix = 0.0;
        t.tremoloDepth = row.depth;
        std::vector<float> one(1, 0.5f), result(1);
        float* a[1] = {one.data()};
        float* b[1] = {result.data()};
        // One sample is enough: with the mix at 0 the output is the input 0.5 times the tremolo
        // gain.
        GetChorusKernel(RChorusSwitch::kTremolo)(*fresh, t, fresh->chorusState, 0, a, b, 1);
        EXPECT_NEAR(result[0], 0.5 * row.gain, 1e-6);

        // The voice tremolo at the same depth and shape scales the voices alone and never the
        // dry signal. The voices hold still at that phase and read two samples back, so the wet
        // part is there from the third sample.
        auto run = [&](double voiceTremolo, double mix) {
            // Each run starts from empty lines, so the three results differ only by mix and voice
            // tremolo.
            auto chorus = MakeChorus(1, 48000.0, 64);
            RChorusState& state = chorus->chorusState;
            state.phases.fill(row.phase);
            state.phaseOffsets.fill(0.0);
            state.phaseSteps.fill(0.0);
            state.delays.fill(0.0);
            state.ranges.fill(0.1);
            ChorusKernelParameters v;
            v.mix = mix;
            v.voiceTremoloDepth = voiceTremolo;
            std::vector<float> noise(32), out(32);
            for (size_t i = 0; i < noise.size(); ++i)
                noise[i] = static_cast<float>(std::sin(0.7 * i + 0.3));
            float* a2[1] = {noise.data()};
            float* b2[1] = {out.data()};
            // Depth 0 uses the instance without the switch, giving the untouched reference.
            GetChorusKernel(voiceTremolo != 0.0 ? RChorusSwitch::kVoiceTremolo : 0)(*chorus, v, state, 0, a2, b2, 32);
            return out;
        };
        // Dry alone, dry with plain voices, dry with trembling voices. At mix 1 the dry and the
        // wet gain are both 1, so subtracting the first run leaves the voices.
        const std::vector<float> dryOnly = run(0.0, 0.0), plain = run(0.0, 1.0), trembling = run(row.depth, 1.0);
        // Without audible voices the loop below would compare zeros with zeros.
        EXPECT_NE(plain, dryOnly);
        for (size_t i = 0; i < plain.size(); ++i)
            EXPECT_NEAR(trembling[i] - dryOnly[i], row.gain * (plain[i] - dryOnly[i]), 1e-6) << i;
    }
}

// With the sinc read the dry path lags 18 samples on every layout (stereo included); Depth splits
// into the dry gain min(2 - Depth, 1) and the wet gain min(Depth, 1); a state without voices gives
// the delayed dry signal alone.
TEST(RChorusKernelTest, TheSincInstancesDelayTheDryPathAndSplitDepthIntoDryAndWet)
{
    constexpr int32_t kDelay = 18;
    for (int32_t channels : {1, 2, 3})
    {
        SCOPED_TRACE(channels);
        const std::vector<std::vector<float>> x = Noise(channels, 11u);
        // Builds a new module for each call, so no run hears the delay lines of another.
        auto run = [&](double mix, bool voices) {
            auto module = MakeFixture(channels, true);
            EXPECT_EQ(module->GetLatency(), kDelay);
            // Removes the voices after set-up, while the kernel and its dry delay stay the same.
            if (!voices)
                module->chorusState.voiceCount = 0;
            ChorusKernelParameters k;
            k.mix = mix;
            std::vector<std::vector<float>> out(x.size(), std::vector<float>(kCount));
            std::vector<float*> in, o;
            for (size_t c = 0; c < x.size(); ++c)
            {
                in.push_back(const_cast<float*>(x[c].data()));
                o.push_back(out[c].data());
            }
            GetChorusKernel(RChorusSwitch::kHighQuality)(*module, k, module->chorusState, 0, in.data(), o.data(),
                                                         kCount);
            return out;
        };
        // Mix 0 means dry gain 1 and wet gain 0. Voices are present but must add nothing, so the
        // output equals the delayed input exactly, with 18 zeros in front.
        const auto dry = run(0.0, true);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < kCount; ++i)
                ASSERT_EQ(dry[c][i], i >= kDelay ? x[c][i - kDelay] : 0.0f) << c << " " << i;
        // Mix 1 also has a dry gain of 1, so without voices the result is the same to the bit.
        EXPECT_EQ(run(1.0, false), dry);
        // At mix 2 the dry gain is 0 and the wet gain 1, which leaves the voices alone.
        const auto wet = run(2.0, true);
        // At 1.5 the dry gain is 2 - 1.5 = 0.5 and the wet gain is capped at 1.
        const struct
        {
            double mix, dryGain, wetGain;
        } rows[] = {{0.5, 1.0, 0.5}, {1.0, 1.0, 1.0}, {1.5, 0.5, 1.0}};
        for (const auto& row : rows)
        {
            const auto both = run(row.mix, true);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < kCount; ++i)
                {
                    // The two parts may be added because this instance has no feedback, limiter or
                    // saturation: its output is linear in both gains.
                    const double expected = row.dryGain * dry[c][i] + row.wetGain * wet[c][i];
                    ASSERT_NEAR(both[c][i], expected, 1e-6 * (1.0 + std::fabs(expected))) << row.mix << " " << i;
                }
        }
        // The wet part is no copy of the dry one.
        EXPECT_NE(wet, dry);
    }
}

// With a negative channel step the channels from the ninth on would start below phase 0: each
// reads the shape where the channel a whole cycle away does.
TEST(RChorusKernelTest, ANegativeChannelStepWrapsTheChannelPhases)
{
    constexpr int32_t kChannels = 12;
    auto module = MakeChorus(kChannels, 48000.0, kCount);
    module->channelMode = 12;  // an ambisonic layout of 12 channels
    module->ambisonicOrderIndex = 7;
    module->customAmbisonicCount = kChannels;
    // Run again for the new layout, which has to give the state its twelve channels before the
    // kernel touches them.
    module->Setup();
    RChorusState& state = module->chorusState;
    ASSERT_EQ(state.GetChannelCount(), kChannels);
    // Written after Setup, so that the value stays. Channel 9 lands at -0.125, which is the same
    // point of the cycle as the 0.875 of channel 1.
    state.channelPhaseStep = -0.125;  // offsets 1, 0.875, ..., 0, -0.125, ...
    // One noise for all channels: their outputs can then differ only through their phases.
    const std::vector<float> noise = Noise(1, 5u)[0];
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kCount));
    std::vector<float*> in(kChannels, const_cast<float*>(noise.data())), o;
    for (auto& channel : out)
        o.push_back(channel.data());
    ChorusKernelParameters k;
    k.mix = 1.0;
    // Depths of opposite sign put the global and the voice tremolo on different branches of the
    // gain.
    k.tremoloDepth = 0.8;
    k.voiceTremoloDepth = -0.6;
    using namespace RChorusSwitch;
    GetChorusKernel(kTremolo | kVoiceTremolo)(*module, k, state, 0, in.data(), o.data(), kCount);
    // Pairs channels 0 to 3 with 8 to 11, a full cycle apart.
    for (int32_t c = 0; c + 8 < kChannels; ++c)
        for (int32_t i = 0; i < kCount; ++i)
        {
            ASSERT_TRUE(std::isfinite(out[c + 8][i]));
            ASSERT_NEAR(out[c + 8][i], out[c][i], 1e-6) << c << " " << i;
        }
    // Neighbouring channels must differ, or the match above would say nothing about the phases.
    EXPECT_NE(out[1], out[2]);
}

TEST(RChorusKernelTest, TheSaturationCurveAndTheSincInstancesDryDelay)
{
    // The prepared shaper's curve at drives 1 and 0.5: positive inputs lift, negative ones bend
    // towards zero, magnitude 1 passes.
    auto module = MakeChorus(1, 48000.0, 64);
    RChorusState& state = module->chorusState;
    RWaveshaper& shaper = state.saturationShaper;
    // Worked for drive 1 and x = 0.5: the soft curve gives 0.928571, a difference of 0.428571;
    // adding it and its square 0.183673 gives 1.112245. For -0.5 the difference turns negative
    // while the square stays positive: -0.744898. Beyond magnitude 1 the curve is held at 1 and
    // the squared term at 1, so 5 gives 5 - 4 + 1 = 2 and -3 gives -3 + 2 + 1 = 0.
    const struct
    {
        float drive, x, y;
    } rows[] = {{1.0f, 0.5f, 1.112245f},  {1.0f, -0.5f, -0.744898f}, {1.0f, 0.1f, 0.329187f}, {1.0f, 1.5f, 1.25f},
                {1.0f, 2.0f, 2.0f},       {1.0f, 5.0f, 2.0f},        {1.0f, -3.0f, 0.0f},      {1.0f, 1.0f, 1.0f},
                {1.0f, -1.0f, -1.0f},     {1.0f, 0.0f, 0.0f},        {0.5f, 0.5f, 0.806122f},  {0.5f, -0.5f, -0.622449f},
                {0.0f, 0.3f, 0.3f}};
    for (const auto& row : rows)
    {
        // The shaper's mix field carries the drive: 0.5 adds half of the correction, 0 returns the
        // input.
        shaper.mix = row.drive;
        EXPECT_NEAR(shaper.perSample(shaper, state.shaperStates[0], row.x), row.y, 2e-6) << row.drive << " " << row.x;
    }

    // With the sinc read the dry signal comes 18 samples late, matching the reported latency.
    auto sinc = MakeChorus(1, 48000.0, 64, [](RChorusPlugin& m) { m.sharedState->sinc = true; });
    ASSERT_EQ(sinc->GetLatency(), 18);
    ChorusKernelParameters k;
    k.mix = 0.0;
    std::vector<float> x(64, 0.0f), out(64);
    // A single impulse shows the delay directly: put in at sample 3, it must come out at 3 + 18 =
    // 21, unchanged, with exact zeros elsewhere.
    x[3] = 1.0f;
    float* in[1] = {x.data()};
    float* o[1] = {out.data()};
    GetChorusKernel(RChorusSwitch::kHighQuality)(*sinc, k, sinc->chorusState, 0, in, o, 64);
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_EQ(out[i], i == 21 ? 1.0f : 0.0f) << i;
}
