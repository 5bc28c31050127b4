/*
 * Runs recirculating delay networks against sample-by-sample numpy models and against themselves
 * under other block splits. Fill gives a Host its line lengths, input weights, output weights and
 * decay; Prepare turns these into gains, and Run or ProcessChannel then moves the signal round the
 * lines. The model scripts get the same lists printed as Python text, so both sides start from one
 * set of numbers. Other tests read prepared state directly: gains, matrices, chunk limits, stored
 * energy and the batch a reverb block holds back. Lengths, streams and settings have to be in
 * place before Prepare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RAlgoTestHost.h"
#include "core/RException.h"
#include "core/RRandom48.h"
#include "dsp/network/RAlgoFDN.h"
#include "dsp/network/RAlgoFDN4.h"
#include "dsp/network/RAlgoReverbBlock.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"

using RAlgoTest::Host;
using RAlgoTest::Signal;

namespace {
// A line of length L gets the gain exp(L * kDecay), about 0.741 for 100 samples. The scripts
// receive this value through std::to_string, which prints six decimals; a finer value would reach
// the model rounded, and the two sides would drift apart.
constexpr double kDecay = -0.003;

using RAlgoTest::NumpyList;

// The lengths grow unevenly: Lengths(4, 5) gives 5, 8, 13, 13. No entry is below first, so first
// is the shortest line, the one that decides how many samples can be processed before their own
// feedback is needed.
std::vector<int32_t> Lengths(int32_t count, int32_t first)
{
    std::vector<int32_t> lengths;
    for (int32_t i = 0; i < count; ++i)
        lengths.push_back(first + 2 * i + (i * i) % 7);
    return lengths;
}

// Weights of mixed sign between -1 and 1: phase 0.3 starts 0.296, 0.909, -0.530, -0.773. Fill uses
// two phases so that input and output weights differ and swapped streams would change the result.
std::vector<float> Values(int32_t count, float phase)
{
    std::vector<float> values;
    for (int32_t i = 0; i < count; ++i)
        values.push_back(std::sin(phase + 1.7f * i));
    return values;
}

// Stream 0 carries the input weights, B in the scripts, and stream 1 the output weights, W. Call
// it before Prepare, which works out the gains from them.
void Fill(Host& host, int32_t lines, int32_t first)
{
    host.lengths = Lengths(lines, first);
    host.streams[0] = Values(lines, 0.3f);
    host.streams[1] = Values(lines, 1.1f);
    host.decay = kDecay;
}

// The four-line units and their ring, sample by sample (numpy). Units u take lines 4u..4u+3 of the
// streams; their matrix outputs pass the shelves (cookbook sections, per line) and the child
// factors and feed unit u-1 (a lone unit feeds itself).
const char* kUnitModel = R"(
import numpy as np
def gains(L, B, W, house, xlaw):
    g = np.minimum(np.exp(np.array(L, dtype=np.float64) * decay).astype(np.float32), np.float32(1))
    f = (g * np.float32(0.5 if house else 0.70710677)).astype(np.float64)
    B = np.array(B, dtype=np.float64); W = np.array(W, dtype=np.float64)
    o = W * (1 - g) if xlaw else W * np.sqrt(np.maximum(1 - g.astype(np.float64) ** 2, 0))
    if np.sum(B * B) > 1e-5: B = B / np.sqrt(np.sum(B * B))
    if np.sum(W * W) > 1e-5: o = o * 2 / np.sqrt(np.sum(W * W))
    return B, o, f
def mix(z, x, b, f, house):
    if not house:
        return [b[0]*x + f[1]*z[1] + f[2]*z[2], b[1]*x - f[0]*z[0] - f[3]*z[3],
                b[2]*x + f[0]*z[0] - f[3]*z[3], b[3]*x + f[1]*z[1] - f[2]*z[2]]
    a = [f[k] * z[k] for k in range(4)]
    return [a[1]-(a[0]+a[2]+a[3])+b[0]*x, a[2]-(a[1]+a[0]+a[3])+b[1]*x,
            a[3]-(a[2]+a[1]+a[0])+b[2]*x, a[0]-(a[1]+a[2]+a[3])+b[3]*x]
def shelf(kind, f0, fs, q, gain):
    A = 10 ** (gain / 40); w = 2 * np.pi * f0 / fs
    c, al = np.cos(w), np.sin(w) / (2 * q); s = 2 * np.sqrt(A) * al; sg = 1 if kind == 'low' else -1
    b = [A*((A+1)-sg*(A-1)*c+s), sg*2*A*((A-1)-sg*(A+1)*c), A*((A+1)-sg*(A-1)*c-s)]
    a = [(A+1)+sg*(A-1)*c+s, -sg*2*((A-1)+sg*(A+1)*c), (A+1)+sg*(A-1)*c-s]
    return np.array(b) / a[0], np.array(a) / a[0]
def run(x, N, L, B, W, house, xlaw, shelves, children):
    units = []
    for u in range(N):
        b, o, f = gains(L[4*u:4*u+4], B[4*u:4*u+4], W[4*u:4*u+4], house, xlaw)
        units.append((b / np.sqrt(N) if N > 1 else b, o, f))
    lines = [np.zeros(l) for l in L]; pos = [0] * (4 * N)
    states = {}
    y = np.zeros(len(x))
    for n in range(len(x)):
        mixed = []
        for u in range(N):
            z = [lines[4*u+k][pos[4*u+k]] for k in range(4)]
            y[n] += sum(units[u][1][k] * z[k] for k in range(4))
            mixed += mix(z, x[n], units[u][0], units[u][2], house)
        for j in range(4 * N):
            v = mixed[j]
            for si, (interval, b, a) in enumerate(shelves):
                if j % interval == 0:
                    x1, x2, y1, y2 = states.get((si, j), (0, 0, 0, 0))
                    w = b[0]*v + b[1]*x1 + b[2]*x2 - a[1]*y1 - a[2]*y2
                    states[(si, j)] = (np.float32(v), x1, w, y1)
                    v = np.float32(w)
            if j < len(children): v = v * children[j]
            mixed[j] = v
        for i in range(N):
            s = (i + 1) % N
            for k in range(4):
                lines[4*i+k][pos[4*i+k]] = mixed[4*s+k]
        pos = [(pos[j] + 1) % int(L[j]) for j in range(4 * N)]
    return y
)";

// The loops run over the sizes of a, so b must be at least as large. A failed ASSERT leaves just
// this helper; the caller carries on with its next combination.
void ExpectClose(const std::vector<Signal>& a, const std::vector<Signal>& b, double tolerance, const char* what)
{
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            ASSERT_NEAR(a[c][i], b[c][i], tolerance) << what << " channel " << c << " sample " << i;
}

// The output of every block split, in place or not, against one block of 4096.
void ExpectBlockIndependence(const char* text, int32_t units, int32_t lineCount, int32_t first,
                             RAlgoSettings settings = {}, double tolerance = 1e-6)
{
    SCOPED_TRACE(text);
    const std::vector<Signal> x = {RAlgoTest::Noise(6000, 1), RAlgoTest::Noise(6000, 2)};
    // Stays empty until the first pass, a block of 4096 out of place, fills it; the other seven
    // passes are compared with that one.
    std::vector<Signal> reference;
    for (int32_t block : {4096, 1, 7, 700}) {
        for (bool inPlace : {false, true}) {
            Host host(text, 48000.0, units);
            // The assignment below replaces the whole settings struct, so the sample rate and unit
            // count are put in first to agree with what the Host was built with.
            settings.sampleRate = 48000.0;
            settings.unitCount = units;
            host.settings = settings;
            Fill(host, lineCount, first);
            host.Prepare(2);
            const std::vector<Signal> y = host.Run(x, block, inPlace);
            if (reference.empty())
                reference = y;
            else
                ExpectClose(y, reference, tolerance, text);
        }
    }
}
}  // namespace

TEST(RAlgoFeedbackNetworksTest, FourLineNodesMatchTheirModel)
{
    R_REQUIRE_PYTHON("numpy");
    // house selects the mixing where each row uses all four lines at 0.5; otherwise a row uses two
    // lines at 0.7071. Both give rows of unit energy, as 4 * 0.25 = 2 * 0.5 = 1. xlaw makes the
    // output gains W * (1 - g) in place of W * sqrt(1 - g * g).
    const struct {
        const char* text;
        bool house, xlaw;
    } cases[] = {{"fdn4", false, false}, {"fdn4d", true, false}, {"xfdn4", false, true}, {"xfdn4d", true, true}};
    const Signal x = RAlgoTest::Noise(400, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Host host(c.text);
        Fill(host, 4, 5);
        host.Prepare(2);
        EXPECT_EQ(host.counts[0], 4);
        EXPECT_EQ(host.counts[2], 4);
        const std::string script = std::string(kUnitModel) + "decay = " + std::to_string(kDecay) +
                                   "\nemit(run(np.asarray(data, dtype=np.float32), 1, " + NumpyList(host.lengths) + ", " +
                                   NumpyList(host.streams[0]) + ", " + NumpyList(host.streams[1]) + ", " +
                                   (c.house ? "True" : "False") + ", " + (c.xlaw ? "True" : "False") + ", [], []))\n";
        const std::vector<double> expected = RTest::RunNumpy(script, std::vector<double>(x.begin(), x.end()));
        ASSERT_EQ(expected.size(), x.size());
        for (bool inPlace : {false, true}) {
            Host run(c.text);
            Fill(run, 4, 5);
            run.Prepare(2);
            // Blocks of 37 are longer than the shortest line, 5, so feedback written early in a
            // call is heard again later in the same call.
            const std::vector<Signal> y = run.Run({x, x}, 37, inPlace);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[1][i], expected[i], 1e-5) << i;
        }
    }
}

TEST(RAlgoFeedbackNetworksTest, FourLineGainsLimitsAndLosslessLoop)
{
    Host host("fdn4", 48000.0);
    host.lengths = {1500, 1733, 1999, 2311};
    host.streams[0] = {1, 1, 1, 1};
    host.streams[1] = {1, 1, 1, 1};
    host.decay = -100.0;  // every g is 0
    host.Prepare(1);
    auto& node = static_cast<RAlgoFDN4&>(*host.root);
    // The shortest line is 1500, yet a chunk stops at 1024. The delay is the mean length, 7543 / 4
    // = 1885.75, cut to 1885.
    EXPECT_EQ(node.GetChunkLimit(0), 1024);
    EXPECT_EQ(node.GetDelay(0), 1885);
    // B is scaled to unit energy, 1 / sqrt(4) = 0.5. With g = 0 the output weights start as W = 1,
    // and their factor 2 / sqrt(4) leaves them there.
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(node.GetInputGains(0)[k], 0.5f);
        EXPECT_FLOAT_EQ(node.GetOutputGains(0)[k], 1.0f);
    }
    // No decay: g = 1, every output gain 0, the node silent while the lines keep their energy.
    for (const char* text : {"fdn4", "fdn4d"}) {
        Host lossless(text, 48000.0);
        Fill(lossless, 4, 101);
        lossless.decay = 0.0;
        lossless.Prepare(1);
        auto& unit = static_cast<RAlgoFDN4&>(*lossless.root);
        // Sums the squares of all samples in the four lines. With every g at 1 the mixing is
        // orthogonal, so this energy must hold however often the signal goes round.
        auto stored = [&] {
            double sum = 0.0;
            for (int32_t k = 0; k < 4; ++k)
                for (int32_t i = 0; i < unit.GetLine(0, k).GetLength(); ++i)
                    sum += std::pow(unit.GetLine(0, k).GetSampleFromOldest(i), 2);
            return sum;
        };
        Signal burst = RAlgoTest::Noise(64, 3);
        unit.ProcessChannel(0, burst.data(), burst.data(), 64);
        EXPECT_EQ(burst, Signal(64, 0.0f));
        const double held = stored();
        Signal silence(512, 0.0f);
        RTest::RAllocationCounter counter;
        // 30 blocks of 512 are 15360 samples, about 140 trips through the longest line, 109. The
        // buffer can be reused in place because the output is silent too.
        for (int32_t block = 0; block < 30; ++block)
            unit.ProcessChannel(0, silence.data(), silence.data(), 512);
        EXPECT_EQ(counter.Allocations(), 0);
        EXPECT_NEAR(stored(), held, 1e-4 * held) << text;
    }
}

TEST(RAlgoFeedbackNetworksTest, ReverbBlocksMatchTheirRingModel)
{
    R_REQUIRE_PYTHON("numpy");
    struct Case {
        const char* text;
        int32_t units;
        bool house;
        bool low, high;
        int32_t lowInterval, highInterval;
        const char* children;
    };
    const Case cases[] = {
        {"r", 1, false, false, false, 1, 1, "[]"},
        {"rd", 3, true, true, true, 3, 2, "[]"},
        {"rp[lc(0.5);lc(-0.8)]", 2, false, true, false, 1, 1, "[0.5, -0.8]"},
        {"rpd[lc(0.9)]", 2, true, false, true, 1, 3, "[0.9]"},
    };
    const Signal x = RAlgoTest::Noise(700, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Host host(c.text, 48000.0, c.units);
        host.settings.lowShelfOn = c.low;
        host.settings.highShelfOn = c.high;
        host.settings.lowLineInterval = c.lowInterval;
        host.settings.highLineInterval = c.highInterval;
        // These three values appear again as plain numbers in the shelf text below, so change both
        // together.
        host.settings.lowShelfGain = -4;
        host.settings.highShelfGain = -7;
        host.settings.highShelfFrequency = 3000;
        Fill(host, 4 * c.units, 9);
        host.Prepare(2);
        EXPECT_EQ(host.counts[1], 4 * c.units);
        const RAlgoSettings& s = host.settings;
        // Each enabled shelf becomes a Python tuple of interval, b and a, and the trailing commas
        // still make a valid list. Low comes before high because the model filters in list order
        // and rounds to float after each shelf, so swapping them could change the result.
        std::string shelves = "[";
        if (c.low)
            shelves += "(" + std::to_string(c.lowInterval) + ",) + shelf('low', " + std::to_string(s.lowShelfFrequency) +
                       ", 48000, " + std::to_string(s.lowShelfQ) + ", -4),";
        if (c.high)
            shelves += "(" + std::to_string(c.highInterval) + ",) + shelf('high', 3000, 48000, " +
                       std::to_string(s.highShelfQ) + ", -7),";
        shelves += "]";
        // With more than one unit the model scales the input weights by 1 / sqrt(units) and feeds
        // each unit's lines from the next unit. For 3 units, unit 0 is fed by 1, 1 by 2 and 2 by
        // 0.
        const std::string script = std::string(kUnitModel) + "decay = " + std::to_string(kDecay) +
                                   "\nemit(run(np.asarray(data, dtype=np.float32), " + std::to_string(c.units) + ", " +
                                   NumpyList(host.lengths) + ", " + NumpyList(host.streams[0]) + ", " + NumpyList(host.streams[1]) +
                                   ", " + (c.house ? "True" : "False") + ", False, " + shelves + ", " + c.children +
                                   "))\n";
        const std::vector<double> expected = RTest::RunNumpy(script, std::vector<double>(x.begin(), x.end()));
        ASSERT_EQ(expected.size(), x.size());
        const std::vector<Signal> y = host.Run({x, x}, 100);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[0][i], expected[i], 2e-5) << i;
    }
}

TEST(RAlgoFeedbackNetworksTest, ReverbBlocksBatchAndSplitFreely)
{
    RAlgoSettings shelves;
    shelves.lowShelfOn = shelves.highShelfOn = true;
    shelves.lowShelfGain = -3;
    shelves.highShelfGain = -6;
    shelves.lowLineInterval = 3;
    ExpectBlockIndependence("r", 4, 16, 700, shelves);
    ExpectBlockIndependence("rp[a(0.5;2);s;lc(0.5)]", 2, 8, 300, shelves);
    // A joint child makes the block joint.
    ExpectBlockIndependence("rpd[swap;fa(900;0.5)]", 2, 8, 900, shelves);

    // Ten samples with B = 100 stay in the batch; the lines take them (their write position moves
    // on past them) at the next Prepare.
    Host host("r", 48000.0, 1);
    host.lengths = {100, 150, 170, 190};
    host.streams[0] = {1, 1, 1, 1};
    host.streams[1] = {1, 1, 1, 1};
    host.Prepare(1);
    auto& block = static_cast<RAlgoReverb&>(*host.root);
    // The shortest line sets the limit: a longer batch would need samples that it has not yet
    // written back.
    EXPECT_EQ(block.GetChunkLimit(0), 100);
    const Signal x(10, 1.0f);
    host.Run({x}, 10);
    EXPECT_EQ(block.GetFill(0), 10);
    EXPECT_EQ(block.GetUnit(0).GetLine(0, 0).GetSampleFromOldest(95), 0.0f);
    host.Prepare(1);
    EXPECT_EQ(block.GetFill(0), 0);
    EXPECT_NE(block.GetUnit(0).GetLine(0, 0).GetSampleFromOldest(95), 0.0f);  // written at 5, now 90 + 5 from the oldest

    // Children of "reverb" and "reverbd" are refused by the parser.
    EXPECT_THROW(RAlgorithmParser::CreateTree(RString("r[a]"), 2), RException);
    EXPECT_THROW(RAlgorithmParser::CreateTree(RString("rd[a]"), 2), RException);
}

// A channel prepared alone (its design changed, the others' did not) in the middle of a batch:
// every channel's batch goes into its lines first, so with the same design both channels go on
// as if nothing happened, sample for sample (the lines never run further ahead than they hold).
TEST(RAlgoFeedbackNetworksTest, ReverbBlocksKeepTheBatchesWhenOneChannelIsPrepared)
{
    for (const char* text : {"r", "rd", "rp[s]"}) {
        SCOPED_TRACE(text);
        const Signal x = RAlgoTest::Noise(1500, 12);
        // Each Run adds one signal per channel, so entries 0 and 1 hold the first 111 samples of
        // the two channels, and entries 2 and 3 hold the rest.
        std::vector<Signal> y[2];
        for (int32_t variant = 0; variant < 2; ++variant) {
            Host host(text, 48000.0, 2);
            Fill(host, 8, 200);
            host.Prepare(2);
            // 111 samples stay below the shortest line, 200, so the cut falls inside a batch.
            // Variant 0 goes straight on and serves as the reference; variant 1 prepares channel 1
            // alone, and channel 0 must not lose its pending samples either.
            y[variant] = host.Run({Signal(x.begin(), x.begin() + 111), Signal(x.begin(), x.begin() + 111)}, 37);
            if (variant == 1)
                host.PrepareChannel(1);
            for (const Signal& rest : host.Run({Signal(x.begin() + 111, x.end()), Signal(x.begin() + 111, x.end())}, 64))
                y[variant].push_back(rest);
        }
        for (int32_t c = 0; c < 2; ++c) {
            Signal a = y[0][c], b = y[1][c];
            a.insert(a.end(), y[0][c + 2].begin(), y[0][c + 2].end());
            b.insert(b.end(), y[1][c + 2].begin(), y[1][c + 2].end());
            EXPECT_EQ(a, b) << "channel " << c;
        }
    }
}

TEST(RAlgoFeedbackNetworksTest, BlocksAndNetworksWithoutStateWriteSilence)
{
    // No units (unit count 0), a joint network whose last channel was never prepared (no joint
    // chunk limit) and a network after Reset (lines without length): the call writes silence and
    // returns.
    for (const char* text : {"r", "rp[swap]"}) {
        Host host(text, 48000.0, 0);
        host.settings.unitCount = 0;
        host.Prepare(2);
        EXPECT_EQ(host.root->GetDelay(0), 0);
        // The input is all ones, so a plain copy to the output would not pass for silence.
        const std::vector<Signal> y = host.Run({Signal(300, 1.0f), Signal(300, 1.0f)}, 300);
        EXPECT_EQ(y[0], Signal(300, 0.0f)) << text;
    }
    for (const char* text : {"fdn(3)[swap]", "rp[swap]", "cc[swap;s;s;s]"}) {
        Host host(text, 48000.0, 2);
        Fill(host, 8, 50);
        host.Prepare(2, 1);
        ASSERT_TRUE(host.root->IsJoint());
        Signal a(64, 1.0f), b(64, 1.0f);
        float* outs[2] = {a.data(), b.data()};
        const float* ins[2] = {a.data(), b.data()};
        host.root->Process(ins, outs, 64, 2);
        EXPECT_EQ(a, Signal(64, 0.0f)) << text;
        host.root->Reset();
        // The joint call above had b as an output, so it is filled again to give this check a
        // nonzero start.
        std::fill(b.begin(), b.end(), 1.0f);
        host.root->ProcessChannel(1, b.data(), b.data(), 64);
        EXPECT_EQ(b, Signal(64, 0.0f)) << text;
    }
}

TEST(RAlgoFeedbackNetworksTest, NetworkLineCounts)
{
    // An argument in the text wins over the unit count, so "fdn(2)" with 6 units has 2 lines;
    // without one the unit count decides. Either way a result below 1 becomes 1, and reading stops
    // at the first character that is not part of the number, so "8x" gives 8.
    const struct {
        const char* text;
        int32_t units;
        int32_t lines;
    } cases[] = {{"fdn", 6, 6},         {"fdn(2)", 6, 2},    {"fdn(-3)", 6, 1}, {"fdn(0)", 6, 1},
                 {"fdn(120)", 6, 120},   {"xfdn(8x)", 1, 8},  {"fdn", 120, 120}, {"fdn", 0, 1},
                 {"fdn", -5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Host host(c.text, 48000.0, c.units);
        host.settings.unitCount = c.units;
        Fill(host, 256, 40);
        host.Prepare(2);
        auto& node = static_cast<RAlgoFDN&>(*host.root);
        EXPECT_EQ(node.GetLineCount(), c.lines);
        EXPECT_EQ(host.counts[2], c.lines);
        EXPECT_EQ(node.GetMatrix().size(), size_t(c.lines * c.lines));
    }
    // The node would take up to 256 lines, but the cost of mixing them is over the budget.
    for (const auto& [text, units] : {std::pair{"fdn(300)", 6}, std::pair{"fdn", 1000}})
        EXPECT_THROW(Host(text, 48000.0, units), RException) << text;
}

TEST(RAlgoFeedbackNetworksTest, GeneratedMatricesAreOrthogonal)
{
    R_REQUIRE_PYTHON("numpy");
    // Every size 1 .. 16 from many generator states: both kinds and the products of the network.
    std::vector<double> flat;
    // Runs parallel to flat: every matrix appended there needs its n here, because the script cuts
    // off n * n values at a time by this list. A missing entry would shift all the matrices after
    // it.
    std::vector<int32_t> sizes;
    int32_t rotations = 0, reflections = 0;
    for (int32_t n = 1; n <= 16; ++n) {
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            RAlgoContext context;
            context.randomState = seed * 7919 + static_cast<uint64_t>(n);
            // Copied before the call so that one step can be taken from the same starting state.
            // Bit 16 of that step counts the matrix as a rotation when set and as a reflection
            // when clear.
            const uint64_t before = context.randomState;
            std::vector<float> m(static_cast<size_t>(n * n));
            RAlgoFDN::GenerateMatrix(m.data(), n, context);
            (RRandom48::Step(before) >> 16 & 1 ? rotations : reflections)++;
            flat.insert(flat.end(), m.begin(), m.end());
            sizes.push_back(n);
            Host host(("fdn(" + std::to_string(n) + ")").c_str());
            host.seed = seed * 31;
            Fill(host, n, 30);
            host.Prepare(1);
            const std::vector<float>& product = static_cast<RAlgoFDN&>(*host.root).GetMatrix();
            flat.insert(flat.end(), product.begin(), product.end());
            sizes.push_back(n);
        }
    }
    EXPECT_GT(rotations, 20);
    EXPECT_GT(reflections, 20);
    // An orthogonal matrix times its transpose is the identity, and each error is the largest
    // deviation from that. Two matrices for each of the 192 passes make 384 errors.
    const std::vector<double> errors = RTest::RunNumpy(
        "import numpy as np\nsizes = " + NumpyList(sizes) +
            "\nd = np.asarray(data)\nout = []\nat = 0\nfor n in sizes:\n"
            "    m = d[at:at + n * n].reshape(n, n)\n    at += n * n\n"
            "    out.append(np.max(np.abs(m @ m.T - np.eye(n))))\nemit(np.array(out))\n",
        flat);
    ASSERT_EQ(errors.size(), sizes.size());
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LT(errors[i], 1e-5) << "matrix " << i << " of size " << sizes[i];
    // One line: [1] or [-1].
    RAlgoContext one;
    float m = 0.0f;
    RAlgoFDN::GenerateMatrix(&m, 1, one);
    EXPECT_EQ(std::fabs(m), 1.0f);
}

TEST(RAlgoFeedbackNetworksTest, NetworkMatchesItsModelAndSplitsFreely)
{
    R_REQUIRE_PYTHON("numpy");
    // Five lines, children on the first three (the third a factor 0), and a sixth child idle.
    const char* text = "xfdn(5)[lc(0.5);lc(-0.9);lc(0);s;s;lc(0)]";
    for (const char* node : {"fdn(5)[lc(0.5);lc(-0.9);lc(0)]", text}) {
        SCOPED_TRACE(node);
        const bool xlaw = node[0] == 'x';
        Host host(node);
        Fill(host, 5, 6);
        host.Prepare(2);
        auto& fdn = static_cast<RAlgoFDN&>(*host.root);
        int32_t sum = 0;
        for (int32_t length : host.lengths)
            sum += length;
        // The mean length, cut to a whole number: 6 + 9 + 14 + 14 + 16 = 59 gives 11.
        EXPECT_EQ(fdn.GetDelay(0), sum / 5);
        const Signal x = RAlgoTest::Noise(400, 5);
        // The matrix is read from the node itself, so this checks how the network uses it and not
        // how it was made. The factors in ch serve both texts, since a line without a child passes
        // unchanged like one with "s". The output is taken from z before x enters the lines, so
        // the input is first heard after 6 samples, the shortest line.
        const std::string script =
            "import numpy as np\nx = np.asarray(data, dtype=np.float32).astype(np.float64)\n"
            "L = " + NumpyList(host.lengths) + "\nB = np.array(" + NumpyList(host.streams[0]) +
            ")\nW = np.array(" + NumpyList(host.streams[1]) + ")\nM = np.array(" + NumpyList(fdn.GetMatrix()) +
            ").reshape(5, 5)\nch = [0.5, -0.9, 0.0, 1, 1]\n"
            "g = np.minimum(np.exp(np.array(L) * " + std::to_string(kDecay) + ").astype(np.float32), 1).astype(np.float64)\n"
            "o = W * (1 - g) if " + (xlaw ? "True" : "False") + " else W * np.sqrt(1 - g * g)\n"
            "b = B / np.sqrt(np.sum(B * B))\no = o * np.sqrt(5 / np.sum(W * W))\n"
            "lines = [np.zeros(l) for l in L]\npos = [0] * 5\ny = np.zeros(len(x))\n"
            "for n in range(len(x)):\n"
            "    z = np.array([lines[i][pos[i]] for i in range(5)])\n"
            "    y[n] = np.dot(o, z)\n"
            "    v = (b * x[n] + M @ (g * z)) * ch\n"
            "    for i in range(5):\n"
            "        lines[i][pos[i]] = v[i]\n"
            "        pos[i] = (pos[i] + 1) % L[i]\n"
            "emit(y)\n";
        const std::vector<double> expected = RTest::RunNumpy(script, std::vector<double>(x.begin(), x.end()));
        ASSERT_EQ(expected.size(), x.size());
        const std::vector<Signal> y = host.Run({x, x}, 64);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[1][i], expected[i], 1e-5) << i;
    }
    ExpectBlockIndependence("fdn(16)[fa;a(0.5;3)]", 1, 16, 700);
    // A joint network whose shortest line, 500, is less than the block of 700, so that block
    // cannot be done in one piece.
    ExpectBlockIndependence("fdn(6)[swap;s;fa]", 1, 6, 500);
}
