// The delay's tap kernel called directly, against a per-sample numpy float32 model of the lines
// (rings, glide and crossfade reads) and the base path: stereo panorama and per-channel gain,
// the shuffle pair, length changes under both algorithms, silence and saturation.

#include "modules/delay/RDelayTapKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/RTestTools.h"

namespace {

// At 48000 samples per second the 0.05 s crossfade passed to the first model comes to 2400
// samples, so changing the rate also moves where that fade ends within each case.
constexpr double kRate = 48000.0;

// The "Default" mode instance with only these features.
DelayTapKernel BaseKernel(DelayAlgorithm algorithm, bool silence, bool saturate)
{
    // Everything not set below keeps its default, so the cases cover just the plain write path;
    // filters, freezing and the other modes are left to the feature test further down.
    DelayTapFeatures f;
    f.algorithm = algorithm;
    f.silence = silence;
    f.saturate = saturate;
    return SelectDelayTapKernel(f);
}

// One scenario: lines set up at `mainLength` (and `shuffleLength` when not 0), `warm` samples
// through the kernel, then the main lines changed to `newLength` (when not 0) and the rest of the
// samples through the kernel, silent when `silentSecond`.
struct KernelCase
{
    // Goes into the trace, so a failing sample can be tied to its case.
    const char* name;
    int32_t channels;
    DelayAlgorithm algorithm;
    bool saturate;
    bool silentSecond;
    double feedback;  // factor (the square of the parameter)
    // Mono and three-channel runs multiply the summed reads by this factor directly. Stereo runs
    // first double it, so 0.5 gives unity there and half level elsewhere.
    double gain;      // factor
    // Negative moves the right channel into the left output, positive the left into the right.
    // Neither per-channel path reads it, which is why the mono and three-channel cases leave it at
    // 0.
    double panorama;
    double saturation;
    // Added to the drive after each sample. It may be negative, in which case the drive falls
    // during the run.
    double saturationStep;
    // Lengths are in samples and must be at least 1, because the model reads each line before
    // storing into it.
    int32_t mainLength;
    int32_t shuffleLength;
    // Must stay below count, so that the second kernel call has samples left to process.
    int32_t warm;
    int32_t newLength;
    // Total samples over both kernel calls, not the length of the second one.
    int32_t count;
};

// The length changes are picked for their ring sizes, a ring being the smallest power of two above
// the length. Going from 600 to 1500 grows the ring from 1024 to 2048, and 400 to 900 grows it
// from 512 to 1024, while 1000 to 500 stays within 1024. Counts leave room for the transition to
// finish: the longer crossfade case starts fading at sample 1500, ends 2400 samples later at 3900
// and still has 1100 samples of plain reads.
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

// Each sample reads all the lines it needs before storing, so a length of L delays by exactly L.
// With a shuffle line the two form a loop: main feeds shuffle, shuffle feeds main, and the output
// is the sum of both reads. Every f32() marks a place where the kernel is expected to round, so
// moving or dropping one breaks the exact match. Stereo factors for gain 0.25 and panorama -0.6:
// the doubled gain is 0.5, so left to left is 0.5, right to left 0.3, left to right 0 and right to
// right 0.2.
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

// Seventeen significant digits are enough for any double to survive the trip through text, so
// Python parses the very bits the kernel was given. Fewer digits would break the zero-tolerance
// comparisons.
std::string Exact(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Serves both for the first length and for a later change, so a line gets the same kind of
// transition that its kernel reads: a gliding position for Tape, two mixed read positions for
// Modern. Pairing a line with the other kernel would advance fields that the setter did not
// prepare.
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
    // Must come before any length is set, since the line arrays are indexed by channel right after
    // it.
    state.Allocate(c.channels, kRate);
    for (int32_t ch = 0; ch < c.channels; ++ch)
    {
        // The first index is the tap, here 0, and has to agree with the tap number passed to the
        // kernel below.
        SetLine(state.mainLines[0][ch], c.algorithm, c.mainLength);
        if (c.shuffleLength > 0)
            SetLine(state.shuffleLines[0][ch], c.algorithm, c.shuffleLength);
    }
    // Setting a shuffle length is not enough; the kernel is told separately, per tap, whether the
    // second line takes part.
    state.shuffleActive[0] = c.shuffleLength > 0 ? 1 : 0;
    // A copy, because the in-place run writes over it while the caller still needs the original
    // input to compute the expected sum.
    std::vector<std::vector<float>> in = input;
    // Zeroed because the kernel adds to its output; starting from 0 leaves the tap's signal alone
    // in the buffer.
    std::vector<std::vector<float>> out(input.size(), std::vector<float>(static_cast<size_t>(c.count), 0.0f));
    std::vector<float*> inputs, outputs;
    for (size_t ch = 0; ch < in.size(); ++ch)
    {
        inputs.push_back(in[ch].data());
        // In place, input and output pointers are equal for each channel, so the result is the
        // input with the tap added on top.
        outputs.push_back(inPlace ? in[ch].data() : out[ch].data());
    }
    // The steps for feedback, gain and panorama stay at their defaults. The model holds these
    // three constant, so the defaults have to be 0 for the two to agree.
    TapBlockValues values;
    values.Feedback = c.feedback;
    values.Gain = c.gain;
    values.Panorama = c.panorama;
    values.Saturation = c.saturation;
    values.SaturationStep = c.saturationStep;
    // The run is split because silence is chosen when the kernel is selected and cannot change
    // within a call. The last two arguments are the first sample and the number of samples.
    BaseKernel(c.algorithm, false, c.saturate)(c.channels, values, state, 0, inputs.data(), outputs.data(),
                                                         0, c.warm);
    // Just the main lines change; the shuffle lines keep their length, so in the shuffle case the
    // two lines of a channel differ in both delay and transition state.
    if (c.newLength > 0)
        for (int32_t ch = 0; ch < c.channels; ++ch)
            SetLine(state.mainLines[0][ch], c.algorithm, c.newLength);
    // Saturation is the drive at the first sample of a call, so the second call needs the value
    // reached after the warm part: 0.2 + 1000 * 0.0002 = 0.4 in the stereo case. The model
    // recomputes its amount with the same product at this sample instead of carrying on its
    // running sum, which would round differently.
    values.Saturation = c.saturation + c.warm * c.saturationStep;
    // Uses the same state, so ring contents and positions carry over. The buffers are the same
    // too, and the offset continues at the sample where the first call stopped.
    BaseKernel(c.algorithm, c.silentSecond, c.saturate)(c.channels, values, state, 0, inputs.data(),
                                                                  outputs.data(), c.warm, c.count - c.warm);
    return inPlace ? in : out;
}

}  // namespace

// Runs each case twice. The separate-buffer result is checked against the Python model; the
// in-place result is then checked against input plus the separate result, so the model is needed
// once per case.
TEST(RDelayTapKernelTest, BasePathMatchesTheFloatModelWithSharedOrSeparateBuffers)
{
    R_REQUIRE_PYTHON("numpy");
    for (const KernelCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Derived from the case, so it stays the same between runs: the first case gives 6504 +
        // 2000 + 700 = 9204.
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
                // Channel after channel, the order in which the model reshapes the data. Widening
                // float to double is exact, so the model gets the kernel's input back when it
                // narrows again.
                flat.push_back(v);
            }
        RDelayState state;
        // The model's crossfade length, which has to equal the one the lines use by themselves:
        // 0.05 * 48000 = 2400. Tape cases ignore it, since a glide lasts as many samples as the
        // new length.
        const int32_t fade = static_cast<int32_t>(std::lround(0.05 * kRate));
        const std::vector<std::vector<float>> separate = RunKernel(c, input, false, state);
        // The model picks arguments by position, so this order must follow its unpacking lines.
        // The algorithm goes over as a number, and the model takes 0 as the glide and anything
        // else as the crossfade, so the enum values matter here.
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
        // Sums the expected magnitudes, so that a kernel and a model that are both silent cannot
        // pass as a match.
        double energy = 0.0;
        for (int32_t ch = 0; ch < c.channels; ++ch)
            for (int32_t i = 0; i < c.count; ++i)
            {
                // Channel-major index, as in the input. The narrowing loses nothing, because the
                // model's outputs are float32 values widened for transport.
                const float expected = static_cast<float>(model[static_cast<size_t>(ch * c.count + i)]);
                // With a tolerance of 0 this demands equal values, not merely close ones.
                ASSERT_NEAR(separate[ch][i], expected, tolerance) << "channel " << ch << " sample " << i;
                energy += std::fabs(expected);
            }
        EXPECT_GT(energy, 1.0) << "the tap is heard";

        // A second state is needed because the first one now holds rings full of signal and moved
        // positions.
        RDelayState shared;
        // Shows that the kernel reads a sample before it adds to the output at the same place. In
        // the other order the echo would enter the line together with the input and the sums below
        // would drift apart from the first echo on.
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

// Sends a single impulse through the left channel and checks every output sample, echoes and gaps
// alike, so a stray or misplaced echo fails as surely as a missing one. The expected numbers are
// worked out by hand and need no Python.
TEST(RDelayTapKernelTest, EchoesFollowPanoramaGainAndTheShufflePair)
{
    // The last two values are the height of each echo in the left and right output; right is not
    // looked at for mono.
    struct Case { int32_t channels; double panorama; int32_t shuffle; std::vector<int32_t> echoes; float left, right; };
    // In the shuffle case the impulse leaves the main line at 300 and enters the shuffle line,
    // leaves that at 400 and returns to the main line, then appears at 700, 800 and 1100. Each
    // read is heard, hence two echoes per round trip of 400 samples.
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
        // The next echo in each case would fall at sample 1200, one past the end, so the lists are
        // complete.
        const int32_t n = 1200;
        std::vector<float> left(n, 0.0f), right(n, 0.0f), outL(n, 0.0f), outR(n, 0.0f);
        // The right input stays silent, so whatever appears in the right output has come across
        // through the panorama factors.
        left[0] = 1.0f;
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        TapBlockValues values;
        // At 1 the echoes do not decay, which lets one height stand for all the echoes of a case.
        values.Feedback = 1.0;
        // Very nearly 0.5, so the doubled stereo factor is just short of 1; the 1e-6 tolerance
        // below absorbs the difference.
        values.Gain = 0.707106781186 * 0.707106781186;
        values.Panorama = c.panorama;
        SelectDelayTapKernel(DelayTapFeatures{})(c.channels, values, state, 0, in, out, 0, n);
        for (int32_t i = 0; i < n; ++i)
        {
            const bool echo = std::find(c.echoes.begin(), c.echoes.end(), i) != c.echoes.end();
            ASSERT_NEAR(outL[i], echo ? c.left : 0.0f, 1e-6) << i;
            if (c.channels == 2) {
                ASSERT_NEAR(outR[i], echo ? c.right : 0.0f, 1e-6) << i;
            }
        }
    }
    // Feedback 0: only zeros are stored, the tap is silent; a call of 0 samples changes nothing.
    RDelayState state;
    // Lines of 10 samples are read through ten times within the 100 samples below, so anything
    // other than zero stored in them would come back to the output.
    state.Allocate(2, kRate);
    for (int32_t ch = 0; ch < 2; ++ch)
        state.mainLines[0][ch].SetLength(10);
    std::vector<float> ones(100, 1.0f), outL(100, 0.0f), outR(100, 0.0f);
    float* in[2] = {ones.data(), ones.data()};
    float* out[2] = {outL.data(), outR.data()};
    // Feedback is deliberately not set: this part depends on its default being 0. The input is
    // scaled by feedback on its way into the line, so even a constant input of 1 stores zeros.
    TapBlockValues values;
    values.Gain = 0.5;
    // Taken before the empty call, as the write position moves with each stored sample and would
    // reveal any work done.
    const int32_t write = state.mainLines[0][0].writePos;
    SelectDelayTapKernel(DelayTapFeatures{})(2, values, state, 0, in, out, 0, 0);
    EXPECT_EQ(state.mainLines[0][0].writePos, write);
    SelectDelayTapKernel(DelayTapFeatures{})(2, values, state, 0, in, out, 0, 100);
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(outL[i] + outR[i], 0.0f);
}

// After a warm-up through the kernel, the test moves the line by hand to watch the glide's read
// position, which the kernel's output alone does not show.
TEST(RDelayTapKernelTest, TapeShorteningReadsTwoSamplesPerSampleThenIntegerReads)
{
    RDelayState state;
    state.Allocate(1, kRate);
    // A reference into the state, so the kernel call below moves this same line.
    RVariableDelayLine& line = state.mainLines[0][0];
    line.SetLength(1000);
    std::vector<float> ramp(1500), out(1500, 0.0f);
    // The values are not checked; the samples serve to bring the positions to mid-ring. With a
    // ring of 1024 the reader ends at 1500 - 1024 = 476 and the writer at 2500 - 2048 = 452, so
    // the delayed stretch wraps around the ring end.
    for (int32_t i = 0; i < 1500; ++i)
        ramp[i] = static_cast<float>(i) * 1e-3f;
    float* in[1] = {ramp.data()};
    float* o[1] = {out.data()};
    TapBlockValues values;
    values.Feedback = 1.0;
    values.Gain = 1.0;
    SelectDelayTapKernel(DelayTapFeatures{})(1, values, state, 0, in, o, 0, 1500);
    // Halving the length gives an increment of 1000 / 500 = 2 for 500 samples. The reader covers
    // 1000 samples while the writer covers 500, which takes the distance from 1000 down to 500.
    ASSERT_TRUE(line.SetLength(500));
    EXPECT_DOUBLE_EQ(line.increment, 2.0);
    EXPECT_EQ(line.transition, 500);
    // Saved before the first read, since each read moves the position.
    const double start = line.position;
    for (int32_t k = 0; k < 500; ++k)
    {
        // Checked before the read, so step k expects k advances of 2. Starting at 476, the
        // position passes the ring end at k = 274, where 476 + 548 = 1024 becomes 0; hence the
        // fmod.
        EXPECT_DOUBLE_EQ(line.position, std::fmod(start + 2.0 * k, line.ringSize));
        line.ReadStretch();
        // The stored value does not matter, but the write does: without it the write position
        // would stand still and the final distance would be wrong.
        line.Write(0.0f);
    }
    EXPECT_EQ(line.transition, 0);
    // Masking with the ring size minus 1 gives the distance even when the writer is behind the
    // reader, and works because ring sizes are powers of two. Here the reader ends at 1476 - 1024
    // = 452 and the writer at 452 + 500 = 952.
    EXPECT_EQ((line.writePos - line.readPos) & (line.ringSize - 1), 500);
}

// ---- Every feature combination against a per-sample model of the whole write path.

namespace {

// The per-sample model of one tap over all 1536 feature combinations at once: the runs share
// their start (rings, filter histories, fade level) and input, and differ only in features.
// Index bookkeeping of a line does not depend on its contents, so it runs once per algorithm
// and the contents are arrays over the runs. Stores round to float32 once; gains are float64.
const char* const kFeatureModel = R"(
import math
C, N, shuf, tap = int(args[0]), int(args[1]), int(args[2]), int(args[3])
fb0, fbs, g0, gs, p0, ps, s0, ss, lv0, lvs = [float(a) for a in args[4:14]]
HP = [float(a) for a in args[14:19]]; LP = [float(a) for a in args[19:24]]
A0, A1, S0, S1, OL, OR, fade = [int(a) for a in args[24:31]]
f32, f64 = np.float32, np.float64
def ring_of(n):
    r = 2
    while r <= n: r *= 2
    return r
RA, RS, ROL, ROR = ring_of(A0), ring_of(S0), ring_of(OL), ring_of(OR)
d = np.asarray(data, dtype=np.float64); at = 0
def take(k):
    global at
    v = d[at:at + k]; at += k; return v
X = take(C * N).astype(f32).reshape(C, N)
OUT0 = take(C * N).astype(f32).reshape(C, N)
MAIN = take(C * RA).astype(f32).reshape(C, RA)
SHUF = take(C * RS).astype(f32).reshape(C, RS)
OFFL = take(ROL).astype(f32); OFFR = take(ROR).astype(f32)
FST = take(4 * C * 4).reshape(4, C, 4)  # main HP, main LP, shuffle HP, shuffle LP

class Line:
    def __init__(s, length, ring, alg, init, R):
        s.ring = ring; s.buf = np.tile(init, (R, 1)).astype(f32)
        s.w = length; s.r = 0; s.len = length; s.tr = 0; s.pos = 0.0; s.inc = 0.0; s.fr = 0; s.step = 0.0
        s.alg = alg
    def change(s, n):
        if s.alg == 0:
            s.pos = float(s.r); s.inc = s.len / n; s.tr = n
        else:
            s.fr = (s.w - n + s.ring) & (s.ring - 1); s.tr = fade; s.step = 1.0 / fade
        s.len = n
    def read(s):
        m = s.ring - 1
        if s.alg == 0:
            if s.tr <= 0:
                i = s.r & m; s.r = (i + 1) & m; return s.buf[:, i].copy()
            i = int(s.pos); f = f32(s.pos - i); a = s.buf[:, i]; b = s.buf[:, (i + 1) & m]
            v = (a + (b - a) * f).astype(f32)
            s.pos = math.fmod(s.pos + s.inc, float(s.ring)); s.tr -= 1
            if s.tr == 0: s.r = int(round(s.pos)) & m
            return v
        i = s.r & m; old = s.buf[:, i].copy(); s.r = (i + 1) & m
        if s.tr <= 0: return old
        j = s.fr & m; new = s.buf[:, j]; s.fr = (j + 1) & m
        w = f32(s.tr * s.step)
        return ((old - new) * w + new).astype(f32)
    def store(s, v):
        s.buf[:, s.w] = v; s.w = (s.w + 1) & (s.ring - 1)
        if s.alg == 1 and s.tr > 0:
            s.tr -= 1
            if s.tr == 0: s.r = s.fr

def filt(c, st, x, on):
    y = c[0] * x + c[1] * st[:, 0] + c[2] * st[:, 1] + c[3] * st[:, 2] + c[4] * st[:, 3]
    y = np.where(y < 10.0, y, 10.0); y = np.where(y > -10.0, y, -10.0)
    new = np.stack([y, x, st[:, 0], st[:, 1]], axis=1)
    st[:] = np.where(on[:, None], new, st)
    return np.where(on, y, x)

TH = math.tanh(math.pi)
def shape(v, drive):
    v = v.astype(f64); a = np.abs(v); sg = np.where(v >= 0, 1.0, -1.0)
    sv = sg * np.where(a >= 1.0, 1.0, np.tanh(math.pi * np.minimum(a, 1.0)) / TH)
    e = sv - v
    return (v + drive.astype(f64) * (e + 0.7 * np.minimum(np.abs(e), np.abs(sv)) ** 2)).astype(f32)

def pan(p, g):
    c = 2.0 * g; neg = p < 0.0
    ll = np.where(neg, c, (1.0 - p) * c).astype(f32); rl = np.where(neg, -p * c, 0.0).astype(f32)
    lr = np.where(neg, 0.0, p * c).astype(f32); rr = np.where(neg, (1.0 + p) * c, c).astype(f32)
    return ll, rl, lr, rr

def run(alg, idx):
    R = len(idx); k = idx >> 1
    sil = (k & 1) == 1; frz = ((k >> 1) & 1) == 1; sat = ((k >> 2) & 1) == 1; lpf = ((k >> 3) & 1) == 1
    hpf = ((k >> 4) & 1) == 1; rpre = ((k >> 5) & 1) == 1; lpre = ((k >> 6) & 1) == 1
    mode = (k >> 7) % 3; ramped = (k >> 7) // 3 == 1
    out = np.tile(OUT0, (R, 1, 1))
    mains = [Line(A0, RA, alg, MAIN[c], R) for c in range(C)]
    shufs = [Line(S0, RS, alg, SHUF[c], R) for c in range(C)]
    for l in mains: l.change(A1)
    if shuf:
        for l in shufs: l.change(S1)
    offl = Line(OL, ROL, 0, OFFL, R); offr = Line(OR, ROR, 0, OFFR, R)
    st = [[np.tile(FST[j, c], (R, 1)) for c in range(C)] for j in range(4)]
    noff = ~frz | sil
    def store(line, w, r, c, shuffle, amount, level):
        v = filt(HP, st[2 if shuffle else 0][c], w, hpf)
        v = filt(LP, st[3 if shuffle else 1][c], v, lpf)
        v = np.where(sat, shape(v.astype(f32), amount.astype(f32)).astype(f64), v)
        keep = (f32(1.0) - level).astype(f32)
        frozen = (v * keep.astype(f64) + (r * level).astype(f32).astype(f64)).astype(f32)
        line.store(np.where(sil, f32(0.0), np.where(frz, frozen, v.astype(f32))).astype(f32))
    def advance(vals):
        fb, g, p, amount, level = vals
        fb = np.where(ramped, fb + fbs, fb); p = np.where(ramped, p + ps, p); g = np.where(ramped, g + gs, g)
        amount = np.where(sat, amount + ss, amount)
        level = np.where(noff, level, np.maximum(np.minimum((level + f32(lvs)).astype(f32), f32(1.0)), f32(0.0)))
        return fb, g, p, amount, level.astype(f32)
    def start():
        return (np.full(R, fb0), np.full(R, g0), np.full(R, p0), np.full(R, s0), np.full(R, f32(lv0), f32))
    def formula(x, y, fb, classic):
        return np.where(classic, x.astype(f64) + y.astype(f64) * fb, (x + y).astype(f32).astype(f64) * fb)
    if C == 2:
        vals = start()
        L1, R1 = mains; L2, R2 = shufs
        for i in range(N):
            fb, g, p, amount, level = vals
            kll, krl, klr, krr = pan(p, g)
            if not shuf:
                yL = L1.read(); yR = R1.read()
            else:
                y1L = L1.read(); y1R = R1.read(); y2L = L2.read(); y2R = R2.read(); yL, yR = y2L, y2R
            xL = np.full(R, X[0, i], f32); xR = np.full(R, X[1, i], f32)
            dL = offl.read(); offl.store(xL); dR = offr.read(); offr.store(xR)
            xL = np.where(lpre, dL, xL); xR = np.where(rpre, dR, xR)
            ppL = ((xL * kll).astype(f32) + (xR * krl).astype(f32)).astype(f32).astype(f64)
            ppR = ((xL * klr).astype(f32) + (xR * krr).astype(f32)).astype(f32).astype(f64)
            wL = np.where(mode == 2, ppL + yR.astype(f64) * fb, formula(xL, yL, fb, mode == 1))
            wR = np.where(mode == 2, ppR + yL.astype(f64) * fb, formula(xR, yR, fb, mode == 1))
            if not shuf:
                store(L1, wL, yL, 0, False, amount, level); store(R1, wR, yR, 1, False, amount, level)
                sumL, sumR = yL, yR
            else:
                w2L = np.where(mode == 2, y1R.astype(f64) * fb, y1L.astype(f64) * fb)
                w2R = np.where(mode == 2, y1L.astype(f64) * fb, y1R.astype(f64) * fb)
                store(L1, wL, y1L, 0, False, amount, level); store(R1, wR, y1R, 1, False, amount, level)
                store(L2, w2L, y2L, 0, True, amount, level); store(R2, w2R, y2R, 1, True, amount, level)
                sumL = (y2L + y1L).astype(f32); sumR = (y2R + y1R).astype(f32)
            panL = ((sumR * krl).astype(f32) + (sumL * kll).astype(f32)).astype(f32)
            panR = ((sumR * krr).astype(f32) + (sumL * klr).astype(f32)).astype(f32)
            out[:, 0, i] = (out[:, 0, i] + np.where(mode == 2, sumL, panL)).astype(f32)
            out[:, 1, i] = (out[:, 1, i] + np.where(mode == 2, sumR, panR)).astype(f32)
            vals = advance(vals)
        level = vals[4]
    else:
        for c in range(C):
            vals = start()
            for i in range(N):
                fb, g, p, amount, level = vals
                x = np.full(R, X[c, i], f32)
                if not shuf:
                    y = mains[c].read()
                    store(mains[c], formula(x, y, fb, mode != 0), y, c, False, amount, level)
                    s = y
                else:
                    y1 = mains[c].read(); y2 = shufs[c].read()
                    store(mains[c], formula(x, y2, fb, mode != 0), y1, c, False, amount, level)
                    store(shufs[c], y1.astype(f64) * fb, y2, c, True, amount, level)
                    s = (y2 + y1).astype(f32)
                out[:, c, i] = (out[:, c, i] + (s.astype(f64) * g).astype(f32)).astype(f32)
                vals = advance(vals)
            level = vals[4]
    rings = np.stack([l.buf for l in mains], axis=1)
    return np.concatenate([out.reshape(R, -1).astype(f64), rings.reshape(R, -1).astype(f64),
                           level.astype(f64)[:, None]], axis=1)

idx = np.arange(1536)
res = np.zeros((1536, C * N + C * RA + 1))
for alg in (0, 1):
    sel = idx[(idx & 1) == alg]
    res[sel] = run(alg, sel)
emit(res)
)";

// What varies besides the feature index. Channel count and shuffle are passed at run time and are
// not part of the index, so the whole set of combinations is repeated for each layout.
struct FeatureLayout
{
    int32_t channels;
    bool shuffle;
};

}  // namespace

// Starts every combination from the same random rings, filter histories and output, with a length
// change already under way, and compares outputs, main ring contents and the final freeze level.
// Python runs once per layout and returns all the rows together, since a process for each of the
// 1536 combinations would be far too slow.
TEST(RDelayTapKernelTest, EveryFeatureCombinationMatchesThePerSampleModel)
{
    R_REQUIRE_PYTHON("numpy");
    // Tap 1 instead of 0 makes a kernel that ignores its tap number fail. The fade of 20 samples
    // fits inside the 48, so both the mix and the plain reads after it are covered.
    constexpr int32_t kSamples = 48, kTap = 1, kFade = 20;
    // Short enough for stored samples to come round several times in one block. Both new lengths
    // fit the rings made for the old ones, because the second model has no code for growing a
    // ring.
    constexpr int32_t kMain0 = 9, kMain1 = 6, kShuffle0 = 5, kShuffle1 = 7, kOffsetL = 3, kOffsetR = 5;
    TapBlockValues values;
    values.Feedback = 0.81;
    // The steps of feedback, gain and panorama count just for ramped combinations; the others must
    // hold the starting values although the steps here are not 0.
    values.FeedbackStep = 0.002;
    values.Gain = 0.3;
    values.GainStep = 0.004;
    values.Panorama = -0.4;
    values.PanoramaStep = 0.02;  // crosses the centre: both rows of pan factors
    values.Saturation = 0.2;
    // Unlike the three steps above, this one applies to every saturating combination, ramped or
    // not.
    values.SaturationStep = 0.01;
    const float level = 0.5f, levelStep = 0.03f;  // reaches the clamp at 1 within the block
    RBiquad highPass, lowPass;
    // The model is handed the finished coefficients of both filters, so this test covers how the
    // kernel runs them and not how Setup designs them.
    RBiquad::Setup(highPass, kBiquadHighPass, 0.0, 3000.0, kRate, 0.7);
    RBiquad::Setup(lowPass, kBiquadLowPass, 0.0, 8000.0, kRate, 0.9);

    // Two channels take the stereo path with panorama and offset lines. One and four take the
    // per-channel path, where the model ignores both and treats modes 1 and 2 alike. Four channels
    // also show that each channel starts again from the block's first values.
    for (const FeatureLayout layout : {FeatureLayout{2, false}, FeatureLayout{2, true}, FeatureLayout{1, false},
                                       FeatureLayout{1, true}, FeatureLayout{4, false}, FeatureLayout{4, true}})
    {
        const int32_t C = layout.channels;
        // Twice the channel count plus the shuffle flag gives each layout its own seed, from 6603
        // for plain mono to 6610 for four channels with shuffle.
        const uint32_t seed = 6601u + static_cast<uint32_t>(C * 2 + (layout.shuffle ? 1 : 0));
        SCOPED_TRACE(testing::Message() << C << " channels, shuffle " << layout.shuffle << ", seed " << seed);
        std::mt19937 random(seed);
        // The signal reaches 2 so that the shaper also meets values of magnitude 1 and above,
        // where its curve is held at 1.
        std::uniform_real_distribution<float> signal(-2.0f, 2.0f), small(-0.5f, 0.5f);
        // Smallest powers of two above the starting lengths: 9 needs 16, 5 needs 8 and 3 needs 4.
        // The fill step below asserts that the lines agree.
        const int32_t ringMain = 16, ringShuffle = 8, ringLeft = 4, ringRight = 8;
        std::vector<float> x(static_cast<size_t>(C * kSamples)), out0(x.size());
        std::vector<float> mainRing(static_cast<size_t>(C * ringMain)), shuffleRing(static_cast<size_t>(C * ringShuffle));
        std::vector<float> leftRing(ringLeft), rightRing(ringRight);
        // Four filter stages, each with one history of four doubles per channel.
        std::vector<double> histories(static_cast<size_t>(4 * C * 4));
        // Rings are filled completely, including places outside the current delay, so a read at a
        // wrong index picks up a wrong value and not a harmless zero.
        for (std::vector<float>* v : {&x, &mainRing, &shuffleRing, &leftRing, &rightRing})
            for (float& s : *v)
                s = signal(random);
        // A non-zero starting output shows that the kernel adds to the buffer and does not
        // overwrite it.
        for (float& s : out0)
            s = small(random);
        for (double& h : histories)
            h = small(random);
        std::vector<double> flat;
        // The order must match the model's take() calls, which slice this array from the front;
        // the histories follow last.
        for (const std::vector<float>* v : {&x, &out0, &mainRing, &shuffleRing, &leftRing, &rightRing})
            flat.insert(flat.end(), v->begin(), v->end());
        flat.insert(flat.end(), histories.begin(), histories.end());
        std::vector<std::string> args = {std::to_string(C), std::to_string(kSamples), layout.shuffle ? "1" : "0",
                                         std::to_string(kTap)};
        for (double v : {values.Feedback, values.FeedbackStep, values.Gain, values.GainStep, values.Panorama,
                         values.PanoramaStep, values.Saturation, values.SaturationStep, double(level),
                         double(levelStep)})
            args.push_back(Exact(v));
        // The order pairs each coefficient with the model's history of last output, last input,
        // output before that and input before that. The feedback coefficients are already negated,
        // so all five products are added, and in this order, which the exact comparison depends
        // on.
        for (const RBiquad* b : {&highPass, &lowPass})
            for (double v : {b->b0, b->negA1, b->b1, b->negA2, b->b2})
                args.push_back(Exact(v));
        for (int32_t v : {kMain0, kMain1, kShuffle0, kShuffle1, kOffsetL, kOffsetR, kFade})
            args.push_back(std::to_string(v));
        const std::vector<double> model = RTest::RunNumpy(kFeatureModel, flat, args);
        // One row per combination: outputs, then main rings, then the level. Two channels give 96
        // + 32 + 1 = 129 values.
        const size_t stride = static_cast<size_t>(C * kSamples + C * ringMain + 1);
        ASSERT_EQ(model.size(), stride * kDelayTapFeatureCount);

        RDelayState state;
        std::vector<float> outputs(x.size());
        for (int32_t index = 0; index < kDelayTapFeatureCount; ++index)
        {
            // The model decodes the index by itself: the algorithm in the lowest bit, then
            // silence, freeze, saturation, low-pass, high-pass, right and left offset, then the
            // mode in threes and the ramp. Index 8, for example, is Tape with saturation alone.
            // Any change to the real mapping has to be repeated there.
            const DelayTapFeatures f = DelayTapFeaturesAt(index);
            // The state object is reused, so this has to bring every line back to its starting
            // positions before the next combination.
            state.Allocate(C, kRate);
            // Has to run between the two length settings of a line: the first one creates the ring
            // it copies into, and the second must already find the short fade length.
            auto fill = [](RVariableDelayLine& line, const float* contents, int32_t ring) {
                ASSERT_EQ(line.ringSize, ring);
                std::copy(contents, contents + ring, line.samples);
                line.fadeLength = kFade;
            };
            for (int32_t c = 0; c < C; ++c)
            {
                SetLine(state.mainLines[kTap][c], f.algorithm, kMain0);
                fill(state.mainLines[kTap][c], mainRing.data() + c * ringMain, ringMain);
                // Starts the transition that the kernel then meets on its first sample. Tape reads
                // at 9 / 6 = 1.5 samples per sample for six samples; Modern places its second
                // reader at 9 - 6 = 3 and fades for 20 samples.
                SetLine(state.mainLines[kTap][c], f.algorithm, kMain1);
                if (layout.shuffle)
                {
                    SetLine(state.shuffleLines[kTap][c], f.algorithm, kShuffle0);
                    fill(state.shuffleLines[kTap][c], shuffleRing.data() + c * ringShuffle, ringShuffle);
                    SetLine(state.shuffleLines[kTap][c], f.algorithm, kShuffle1);
                }
                // The same order of stages as in the model's FST array; swapping two entries would
                // start a filter from another one's past.
                BiquadState* h[4] = {&state.mainHighPassStates[kTap][c], &state.mainLowPassStates[kTap][c],
                                     &state.shuffleHighPassStates[kTap][c], &state.shuffleLowPassStates[kTap][c]};
                for (int32_t j = 0; j < 4; ++j)
                {
                    // Stage, then channel, then four values: with two channels, stage 3 of channel
                    // 1 starts at (3 * 2 + 1) * 4 = 28.
                    const double* s = histories.data() + (j * C + c) * 4;
                    *h[j] = BiquadState{s[0], s[1], s[2], s[3]};
                }
            }
            state.shuffleActive[kTap] = layout.shuffle ? 1 : 0;
            // Offset lines lie in left and right pairs per tap, so tap 1 owns entries 2 and 3.
            // They use the plain setter under both algorithms and never change length here, so
            // their reads are whole-sample ones.
            state.offsetLines[2 * kTap].SetLength(kOffsetL);
            fill(state.offsetLines[2 * kTap], leftRing.data(), ringLeft);
            state.offsetLines[2 * kTap + 1].SetLength(kOffsetR);
            fill(state.offsetLines[2 * kTap + 1], rightRing.data(), ringRight);
            state.highPass = highPass;
            state.lowPass = lowPass;
            // The level is the share of the line's own read in what is stored back. At 0.5 new and
            // old weigh the same; once it reaches 1 the ring rewrites itself and new input no
            // longer enters.
            state.FreezeFadeLevel[kTap] = level;
            state.FreezeFadeStep[kTap] = levelStep;
            std::vector<float> in = x;
            // Restores the starting output, since the previous combination added its own signal to
            // it.
            outputs = out0;
            std::vector<float*> inPointers, outPointers;
            for (int32_t c = 0; c < C; ++c)
            {
                inPointers.push_back(in.data() + c * kSamples);
                outPointers.push_back(outputs.data() + c * kSamples);
            }
            SelectDelayTapKernel(f)(C, values, state, kTap, inPointers.data(), outPointers.data(), 0, kSamples);

            // Rows are ordered by feature index, although the model computes the two algorithms in
            // separate batches.
            const double* expected = model.data() + stride * static_cast<size_t>(index);
            // The model's shaper runs in double; everything else rounds exactly as the kernel does.
            const double tolerance = f.saturate ? 2e-4 : 0.0;
            // Absolute for values up to 1 and relative above that. A tolerance of 0 leaves plain
            // equality, and a NaN fails the comparison.
            auto near = [&](double got, double want) {
                return std::fabs(got - want) <= tolerance * std::max(1.0, std::fabs(want));
            };
            int32_t k = 0;
            for (; k < C * kSamples; ++k)
                ASSERT_TRUE(near(outputs[static_cast<size_t>(k)], expected[k]))
                    << "combination " << index << ", output " << k << ": " << outputs[static_cast<size_t>(k)]
                    << " vs " << expected[k];
            // k carries on from the outputs into the rings. Comparing the rings also catches wrong
            // stores that have not yet been read back within the 48 samples.
            for (int32_t c = 0; c < C; ++c)
                for (int32_t j = 0; j < ringMain; ++j, ++k)
                    ASSERT_TRUE(near(state.mainLines[kTap][c].samples[j], expected[k]))
                        << "combination " << index << ", ring " << c << ":" << j;
            // k now points at the last value of the row. Freezing without silence ends at the
            // clamp of 1; every other combination must leave the level at 0.5.
            EXPECT_EQ(state.FreezeFadeLevel[kTap], static_cast<float>(expected[k])) << "combination " << index;
        }
    }
}

// Counts distinct function pointers, so it notices both a lost specialisation and a needless extra
// one.
TEST(RDelayTapKernelTest, TheTablesHoldOneInstancePerDistinctBehaviour)
{
    std::set<DelayTapKernel> distinct;
    for (int32_t index = 0; index < kDelayTapFeatureCount; ++index)
    {
        const DelayTapFeatures f = DelayTapFeaturesAt(index);
        // The round trip through the features proves that no two indices stand for the same
        // combination.
        ASSERT_EQ(DelayTapFeatureIndex(f), index);
        ASSERT_NE(SelectDelayTapKernel(f), nullptr);
        distinct.insert(SelectDelayTapKernel(f));
    }
    // 400 fewer than the 1536 combinations, as some features make no difference next to others and
    // those combinations share a kernel. A new feature, or a change in which combinations are
    // merged, alters this number and the one below.
    EXPECT_EQ(distinct.size(), 1136u);
    // The state path's keys reach the same instances.
    std::set<DelayTapKernel> keyed;
    for (int32_t index = 0; index < kDelayTapKeyCount; ++index)
        keyed.insert(GetDelayTapKeyKernel(index));
    EXPECT_EQ(keyed.size(), 1136u);
}
