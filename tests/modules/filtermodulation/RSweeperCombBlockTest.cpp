/*
 * Checks the comb, diffuser and polymorph filter types of the sweeper by comparing their tables,
 * coefficients and output with hand-worked numbers and Python models. A slot picks the block for a
 * type number, Setup derives the coefficients from the settings, PrepareState fits the channel's
 * delay line to them, and only then are samples run through the line. The block holds the
 * coefficients and the channel state holds the line, so one block can serve several states. Tests
 * that look at coefficients alone stop after Setup.
 */
#include "modules/filtermodulation/RSweeperCombBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modules/filtermodulation/RSweeperFilterSlot.h"
#include "modules/filtermodulation/RSweeperPolymorphBlock.h"
#include "RSweeperTestSettings.h"
#include "support/RTestTools.h"

TEST(RSweeperCombTest, DelayNeedAndLineLength)
{
    // The need is a whole factor of the type times 0.05 s of samples, rounded up, and the length
    // is the first power of two above need + 4. Type 91 at 44100 Hz has factor 2: 2 x 2205 = 4410,
    // and 4414 is first exceeded by 8192. Type 114 has factor 8: 8 x 2205 = 17640, so 32768.
    const struct
    {
        int32_t type;
        double fs;
        int32_t need, length;
    } cases[] = {{91, 44100.0, 4410, 8192},   {114, 44100.0, 17640, 32768}, {114, 48000.0, 19200, 32768},
                 {91, 96000.0, 9600, 16384},  {107, 44100.0, 11025, 16384}, {109, 192000.0, 57600, 65536},
                 {118, 44100.0, 6615, 8192}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " at " + std::to_string(c.fs));
        RSweeperFilterSlot slot;
        auto state = std::make_unique<RSweeperChannelState>();
        slot.SetType(c.type);
        slot.block->Setup(Settings(1000.0, c.fs, 1.0, 0.0, 0.5));
        slot.block->PrepareState(*state);
        const auto* comb = dynamic_cast<RSweeperCombBlock*>(slot.block);
        // Type 118 is not a comb block itself but holds one behind its cascade, so one of the two
        // casts gives null and the need is read from whichever block is there.
        const auto* poly = dynamic_cast<RSweeperPolymorphCombBlock*>(slot.block);
        EXPECT_EQ(comb ? comb->delayNeed : poly->comb.delayNeed, c.need);
        EXPECT_EQ(state->delayLine.GetLength(), c.length);
        // The interpolation reads from one sample before the read point to two after it. Starting
        // 3 behind the write position, a tap with no delay has its newest read at the sample
        // written last, not at the slot about to be overwritten.
        EXPECT_EQ(state->readBase, c.length - 3);
        // A length above need + 4 means the need is at most length - 5, so the limit covers it in
        // each row: 4410 against 8187 in the first.
        EXPECT_EQ(state->delayLimit, c.length - 5);
        EXPECT_EQ(state->interpolationWindow, 5);
    }
    // 4 + 4 = 8 does not exceed itself, so the length goes on to 16; for a need of 0 the first
    // power of two above 4 is 8.
    EXPECT_EQ(SweeperDelayLineLength(4), 16) << "the line is longer than need + 4";
    EXPECT_EQ(SweeperDelayLineLength(0), 8);
}

TEST(RSweeperCombTest, RateChangeStretchesOrKeepsTheLine)
{
    RSweeperFilterSlot slot;
    auto state = std::make_unique<RSweeperChannelState>();
    slot.SetType(91); // "Comb 1"
    // The last setting, 0.5, puts the feedback exactly at zero (0.5 x 1.99 / N - 0.995 / N), so
    // the line holds the plain input and the values checked below can be exact.
    slot.block->Setup(Settings(500.0, 96000.0, 1.0, 0.0, 0.5));
    slot.block->PrepareState(*state);
    ASSERT_EQ(state->delayLine.GetLength(), 16384);
    // 20000 samples are more than the 16384 slots, so the whole line holds 1.0 wherever the write
    // position ends. Any stretch of it must give 1.0 again, while a cleared line would give 0.
    for (int32_t i = 0; i < 20000; ++i)
    {
        const float x = 1.0f;
        slot.block->ProcessSampleLimited(*state, &x);
    }
    slot.block->Setup(Settings(500.0, 44100.0, 1.0, 0.0, 0.5));
    slot.block->PrepareState(*state);
    ASSERT_EQ(state->delayLine.GetLength(), 8192);
    EXPECT_EQ(state->delayLine.GetPosition(), 0);
    EXPECT_EQ(state->delayLine.GetBuffer()[4000], 1.0f) << "the content is stretched, not cleared";

    slot.SetType(114); // "Diffuser 8"
    // Factor 8 needs 19200 samples at 48000 Hz and 17640 at 44100 Hz. Both round up to 32768, so
    // the rate change below alters the coefficients but not the length.
    slot.block->Setup(Settings(500.0, 48000.0, 1.0, 0.0, 0.5));
    slot.block->PrepareState(*state);
    ASSERT_EQ(state->delayLine.GetLength(), 32768);
    for (int32_t i = 0; i < 1000; ++i)
    {
        // A ramp gives neighbouring samples different values, so shifted or resampled content
        // would show in the comparison, which a constant input would hide.
        const float x = float(i);
        slot.block->ProcessSampleLimited(*state, &x);
    }
    // This must be a copy, since PrepareState works on the same buffer. The ASSERT on the length
    // above keeps the fixed 32768 within the buffer.
    const std::vector<float> before(state->delayLine.GetBuffer(), state->delayLine.GetBuffer() + 32768);
    const int32_t position = state->delayLine.GetPosition();
    slot.block->Setup(Settings(500.0, 44100.0, 1.0, 0.0, 0.5));
    slot.block->PrepareState(*state);
    EXPECT_EQ(state->delayLine.GetPosition(), position) << "an unchanged length leaves the line alone";
    EXPECT_EQ(std::vector<float>(state->delayLine.GetBuffer(), state->delayLine.GetBuffer() + 32768), before);
}

// A numpy model of the taps: Catmull-Rom in float, sums in double, the line written twice per
// sample ("Comb", "Diffuser") or once ("BComb"), against every row over seeded noise.
TEST(RSweeperCombTest, MatchesNumpyModelOfTheTaps)
{
    R_REQUIRE_PYTHON("numpy");
    constexpr int32_t kSamples = 4096;
    const uint32_t seed = 74;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x(kSamples);
    for (float& v : x)
        v = noise(random);
    struct Run
    {
        int32_t type;
        double f, c, g;
    };
    std::vector<Run> runs;
    // Odd types get strong positive feedback (0.95) and even ones negative (0.1, below the neutral
    // 0.5). The frequency climbs from 150 Hz at type 91 to 1553 Hz at type 114, and types
    // divisible by 3 get +4.5 dB instead of -3 dB.
    for (int32_t t = 91; t <= 114; ++t)
        runs.push_back({t, 150.0 + 61.0 * (t - 91), t % 2 ? 0.95 : 0.1, t % 3 ? -3.0 : 4.5});
    runs.push_back({114, 12.0, 1.0, 0.0}); // taps beyond the line's reach are limited to M - 1
    // 441 Hz at 44100 Hz is a period of exactly 100 samples, so a tap at a whole ratio would land
    // on a sample with an interpolation fraction of 0.
    runs.push_back({99, 441.0, 1.0, 0.0});

    std::vector<double> input(x.begin(), x.end());
    for (const Run& run : runs)
    {
        const RSweeperTapRow& row = GetSweeperTapRow(run.type);
        const bool once = run.type >= 99 && run.type <= 106;
        // Seven header values, then N ratios and N gains: the script cuts `rest` by exactly this
        // layout, so a value added or moved here must be added or moved there too. Sending the
        // tables from the C++ rows means the test checks the processing, not the table values.
        input.insert(input.end(), {double(once), double(row.factor), 44100.0, run.f, run.c, run.g, double(row.taps)});
        input.insert(input.end(), row.ratios, row.ratios + row.taps);
        input.insert(input.end(), row.gains, row.gains + row.taps);
    }
    // The result is compared for equality, so the rounding steps are part of the model:
    // interpolation in float, the sum in double, and the feedback product rounded to float before
    // the input is added. For the types written twice, the first tap reads before the first write
    // and the others after it, one slot further on. The limit of 1 - M keeps p above zero, so
    // int(p) rounds down as needed. S repeats kSamples and must change with it.
    const std::string script = R"(
f32 = np.float32
S = 4096
x = data[:S].astype(np.float32)
rest = list(data[S:])
out = []
while rest:
    once, K, fs, f, c, g, N = rest[:7]
    N = int(N)
    ratios = rest[7:7 + N]; gains = rest[7 + N:7 + 2 * N]; rest = rest[7 + 2 * N:]
    M = int(K) * int(np.ceil(0.05 * fs))
    L = 1
    while L <= max(M, 1) + 4: L *= 2
    mask = L - 1
    off = [max(-fs * r / f, 1.0 - M) for r in ratios]
    fb = c * (1.99 / N) - 0.995 / N
    og = np.exp(g * 0.11512925464970228) / np.sqrt(N)
    buf = np.zeros(L, dtype=np.float32)
    rb = L - 3.0
    def tap(i, b):
        p = rb + off[i]; j = int(p); t = f32(p - j); i0 = b + L + j
        ym1 = buf[(i0 - 1) & mask]; y0 = buf[i0 & mask]; y1 = buf[(i0 + 1) & mask]; y2 = buf[(i0 + 2) & mask]
        v = y0 + t * (f32(0.5) * (y1 - ym1) + t * (f32(2) * y1 + ym1 + f32(0.5) * (f32(-5) * y0 - y2 + t * (y2 - ym1 + f32(3) * (y0 - y1)))))
        return float(v) * gains[i]
    w = 0
    for n in range(S):
        if once:
            s = 0.0
            for i in range(N): s += tap(i, w)
        else:
            s = tap(0, w)
            buf[w] = f32(fb * s) + x[n]
            w = (w + 1) & mask
            for i in range(1, N): s += tap(i, w)
        s = min(max(s, -100.0), 100.0)
        buf[w] = f32(fb * s) + x[n]
        w = (w + 1) & mask
        out.append(f32(s * og) + x[n])
emit(out)
)";
    const std::vector<double> oracle = RTest::RunNumpy(script, input);
    ASSERT_EQ(oracle.size(), runs.size() * kSamples);
    for (size_t r = 0; r < runs.size(); ++r)
    {
        const Run& run = runs[r];
        SCOPED_TRACE("type " + std::to_string(run.type) + " at " + std::to_string(run.f) + " Hz, noise seed " +
                     std::to_string(seed));
        RSweeperFilterSlot slot;
        // A new state for each run starts from silence, as the model starts each run with a zeroed
        // line and write position 0; a reused state would carry the previous run's tail into the
        // first samples.
        auto state = std::make_unique<RSweeperChannelState>();
        slot.SetType(run.type);
        // The third setting, 5.0, is not sent to the model, so the match also shows that it does
        // not affect the output of these types here.
        slot.block->Setup(Settings(run.f, 44100.0, 5.0, run.g, run.c));
        slot.block->PrepareState(*state);
        for (int32_t i = 0; i < kSamples; ++i)
            ASSERT_EQ(slot.block->ProcessSampleLimited(*state, &x[i]), float(oracle[r * kSamples + i])) << "sample " << i;
    }
}

TEST(RSweeperCombTest, FeedbackAndGainEnds)
{
    RSweeperFilterSlot slot;
    slot.SetType(114);
    auto& diffuser = *dynamic_cast<RSweeperCombBlock*>(slot.block);
    // The feedback runs from -0.995 / N to +0.995 / N as the last setting goes from 0 to 1, which
    // keeps its sum over the N taps below 1. With 12 taps the end is 0.995 / 12 = 0.0829..., and
    // the output gain at 0 dB is 1 / sqrt(12) = 0.2887.
    diffuser.Setup(Settings(1000.0, 44100.0, 1.0, 0.0, 1.0));
    EXPECT_DOUBLE_EQ(diffuser.feedback, 0.08291666666666667);
    EXPECT_DOUBLE_EQ(diffuser.outputGain, 0.2886751345948129);
    diffuser.Setup(Settings(1000.0, 44100.0, 1.0, 0.0, 0.0));
    EXPECT_DOUBLE_EQ(diffuser.feedback, -0.08291666666666667);
    slot.SetType(93);
    // The block is taken from the slot again because SetType can make it point to another one; the
    // earlier reference is not used past this point.
    auto& comb = *dynamic_cast<RSweeperCombBlock*>(slot.block);
    comb.Setup(Settings(10.0, 44100.0, 1.0, -48.0, 0.0));
    EXPECT_DOUBLE_EQ(comb.feedback, -0.4975);
    EXPECT_NEAR(comb.outputGain, std::pow(10.0, -2.4) / std::sqrt(2.0), 1e-15);
    // One period is 4410 samples here. The tap at 3/2 would need 6615 and is held at 4409, while
    // the one at 2/3 needs 2940 and stays as computed.
    EXPECT_EQ(comb.tapOffsets[1], 1.0 - 4410) << "3/2 of a 10 Hz period is beyond the line: limited to M - 1";
    EXPECT_DOUBLE_EQ(comb.tapOffsets[0], -44100.0 * (2.0 / 3.0) / 10.0);
}

// A Python model of the generator (s x 214013 + 2531011) and of the structure it draws.
TEST(RSweeperPolymorphTest, MatchesPythonModelOfTheStructure)
{
    R_REQUIRE_PYTHON("numpy");
    // The script has these four values written out again in its own first lines; only the
    // characters are passed in, so both places must change together.
    const double f = 1200.0, fs = 44100.0, q = 1.7, g = 9.0;
    std::vector<double> characters;
    for (int32_t k = 0; k <= 80; ++k)
        characters.push_back(k / 80.0);
    characters.push_back(0.123456);
    // Each draw advances the generator, so the order and number of draws decide everything after
    // them; a branch that draws once more or less shifts the rest. Character 0 seeds with 0: the
    // first step gives 2531011, its upper half is 38, and 38 & 7 = 6 selects two type 4 sections
    // with q of about 3.14 and 0.54. In the last stage k counts from the start of the cascade, so
    // the multiples (k + 1) x h depend on how many sections came before; those at or above 0.499
    // fs stay in the list with gain 0.
    const std::string script = R"(
import math
f, fs, q, g = 1200.0, 44100.0, 1.7, 9.0
nyq = 0.499 * fs
class Gen:
    def __init__(self, seed): self.s = seed & 0xFFFFFFFF
    def next(self):
        self.s = (self.s * 214013 + 2531011) & 0xFFFFFFFF
        return self.s >> 16
    def draw(self):
        r = self.next() & 32767
        return (0 if r == 32767 else r) * (1.0 / 32767)
def bq(n, j): return sorted([1 / (2 * math.cos((2 * i + 1) * math.pi / (4 * n))) for i in range(n)], reverse=True)[j]
def cascade(c):
    r = Gen(int(c * 32767)); out = []
    sel = r.next() & 7
    if sel == 1: out.append((4, 0.0, f, q))
    elif sel == 2: out.append((4, 0.0, min(2 * f, 0.4999 * fs), q))
    elif sel == 3: u = r.draw(); out.append((4, 0.0, min((1 + 3 * u) * f, 0.4999 * fs), q))
    elif sel == 4: out.append((6, 0.0, f, 0.7071067811865476))
    elif sel >= 5:
        n = sel - 4
        out.append((4, 0.0, f, q * 1.4142135623730951 * bq(n, 0)))
        out += [(4, 0.0, f, bq(n, j)) for j in range(1, n)]
    sel = r.next() & 7
    if sel == 0: u = r.draw(); out.append((5, 0.0, max(f / (1 + 3 * u), 20.0), q))
    elif sel == 1: out.append((5, 0.0, 0.5 * f, q))
    elif sel == 2: out.append((7, 0.0, 0.5 * f, q))
    elif sel == 3: out.append((5, 0.0, 0.25 * f, q))
    sel = r.next() & 7
    if sel != 0:
        fixed = {2: [0.66666666, 0.5, 0.33333333], 3: [0.5, 0.33333333], 4: [0.33333333]}.get(sel, [])
        for m in fixed: out.append((0, (2 * r.draw() - 1) * g, m * f, q))
        u1 = r.draw(); u2 = r.draw(); out.append((0, (2 * u2 - 1) * g, f / (1 + 3 * u1), q))
    sel = r.next() & 3
    if sel == 3: out.append((0, g, f, q))
    elif sel != 0:
        d = 1 - 0.3 * r.draw(); h = f / (1 + 3 * r.draw())
        first = len(out); F, G, Q = h, g, q
        out.append((0, G, F, Q))
        for k in range(first + 1, 10):
            want = (k + 1) * h if sel == 2 else 2 * F
            if want < nyq:
                G *= d; Q = max(0.9 * Q + 2, 2) if sel == 2 else max(Q, 2)
            else: G = 0.0
            F = min(want, nyq); out.append((0, G, F, Q))
    return out
def comb(c, N):
    r = Gen(int(c * {1: 32767, 2: 16383.5, 4: 8191.75}[N]))
    base = 0.5 + r.draw(); T = [1, 3 / 2, 2 / 3, 5 / 3, 7 / 5, 11 / 7, 13 / 7, 13 / 11]
    ratios = []; gains = []
    for i in range(N):
        ratios.append(T[r.next() & 7] * base); gains.append(2 * r.draw() - 1)
    sel = r.next() & 3
    fc = max(f * r.draw(), 20.0) if sel == 3 else max(0.5 * f, 20.0) if sel == 2 else max(0.25 * f, 20.0) if sel == 1 else f
    fb = (1.99 * r.draw() - 0.995) / N
    M = 3 * math.ceil(0.05 * fs)
    return ratios + gains + [max(-fs * x / fc, 1.0 - M) for x in ratios] + [fb]
out = []
for c in data:
    s = cascade(c)
    out.append(len(s))
    for row in s: out += list(row)
    for N in (1, 2, 4): out += comb(c, N)
emit(out)
)";
    const std::vector<double> oracle = RTest::RunNumpy(script, characters);
    // `at` walks the flat result: for each character a section count, four numbers per section,
    // then 3N + 1 numbers for each comb of N = 1, 2 and 4 taps. The steps below must follow this
    // layout, and the last check shows that nothing was left over.
    size_t at = 0;
    for (double c : characters)
    {
        SCOPED_TRACE("character " + std::to_string(c));
        RSweeperFilterSlot slot;
        slot.SetType(115);
        slot.block->Setup(Settings(f, fs, q, g, c));
        const auto& poly = *dynamic_cast<RSweeperPolymorphBlock*>(slot.block);
        ASSERT_LT(at, oracle.size());
        const int32_t count = int32_t(oracle[at++]);
        ASSERT_EQ(poly.sectionCount, count);
        for (int32_t k = 0; k < count; ++k, at += 4)
        {
            const RBiquad& s = poly.sections[k];
            EXPECT_EQ(s.type, int32_t(oracle[at])) << "section " << k;
            // The gain is not compared for these two types. The model still emits one for them, so
            // every section takes four numbers and `at` moves on evenly.
            if (s.type != kBiquadLowPass6 && s.type != kBiquadHighPass6)
            {
                EXPECT_DOUBLE_EQ(s.gainDb, oracle[at + 1]) << "section " << k;
            }
            EXPECT_DOUBLE_EQ(s.frequency, oracle[at + 2]) << "section " << k;
            EXPECT_DOUBLE_EQ(s.q, oracle[at + 3]) << "section " << k;
        }
        for (int32_t type : {116, 117, 118})
        {
            slot.SetType(type);
            slot.block->Setup(Settings(f, fs, q, g, c));
            const auto& withComb = *dynamic_cast<RSweeperPolymorphCombBlock*>(slot.block);
            EXPECT_EQ(withComb.sectionCount, count) << "the same cascade in front of the comb";
            const int32_t n = withComb.comb.tapCount;
            // The model draws a ratio and a gain in turn for each tap but emits them grouped: n
            // ratios, n gains, n offsets, then the feedback. The comb restarts the generator with
            // its own seed, int(c x 32767 / N), so its values do not depend on how many draws the
            // cascade used.
            for (int32_t i = 0; i < n; ++i)
            {
                EXPECT_DOUBLE_EQ(withComb.ratios[i], oracle[at + i]);
                EXPECT_DOUBLE_EQ(withComb.gains[i], oracle[at + n + i]);
                EXPECT_DOUBLE_EQ(withComb.comb.tapOffsets[i], oracle[at + 2 * n + i]);
            }
            EXPECT_DOUBLE_EQ(withComb.comb.feedback, oracle[at + 3 * n]);
            // The gain setting is 9 dB here, yet the comb's output gain depends on the tap count
            // alone: 1, 0.7071 and 0.5 for the three types.
            EXPECT_DOUBLE_EQ(withComb.comb.outputGain, 1.0 / std::sqrt(double(n)));
            at += 3 * n + 1;
        }
    }
    EXPECT_EQ(at, oracle.size());
}

// With no section drawn, "Polymorph 1" passes the input and the comb types return the comb.
TEST(RSweeperPolymorphTest, EmptyCascadePassesThrough)
{
    RSweeperFilterSlot slot;
    double empty = -1.0;
    // An empty cascade needs all four selections to draw nothing: 1 in 8, 4 in 8, 1 in 8 and 1 in
    // 4, about 1 in 512 if they were independent. The loop stops at the first hit before SetType
    // runs again, so the slot still holds that empty cascade for the check below.
    for (int32_t k = 0; k < 32768 && empty < 0.0; ++k)
    {
        slot.SetType(115);
        slot.block->Setup(Settings(1000.0, 44100.0, 1.0, 0.0, k / 32767.0));
        if (dynamic_cast<RSweeperPolymorphBlock*>(slot.block)->sectionCount == 0)
            empty = k / 32767.0;
    }
    ASSERT_GE(empty, 0.0) << "some character draws no section";
    auto state = std::make_unique<RSweeperChannelState>();
    const float x = 0.375f;
    EXPECT_EQ(slot.block->ProcessSampleLimited(*state, &x), x);
    slot.SetType(116);
    // The cascade's seed comes from the character alone, so the value found with type 115 gives an
    // empty cascade in front of this comb too.
    slot.block->Setup(Settings(1000.0, 44100.0, 1.0, 0.0, empty));
    slot.block->PrepareState(*state);
    auto other = std::make_unique<RSweeperChannelState>();
    auto& poly = *dynamic_cast<RSweeperPolymorphCombBlock*>(slot.block);
    // Both calls in the loop use the same comb coefficients, but each needs its own line: on a
    // shared state the second call would read and advance what the first had just written.
    poly.comb.PrepareState(*other);
    for (int32_t i = 0; i < 300; ++i)
    {
        const float in = std::sin(0.1f * i);
        ASSERT_EQ(slot.block->ProcessSampleLimited(*state, &in), poly.comb.ProcessSample(*other, &in));
    }
}
