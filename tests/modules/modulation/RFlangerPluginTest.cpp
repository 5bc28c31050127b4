/*
 * Checks a flanger module through its block path and its per-band state path, covering texts,
 * stored state, line sizes, sound, bounds and memory use. Most tests build a prepared module with
 * MakeFlanger, change it with Edit, optionally drop pending ramps with Settle, then push seeded
 * noise through RunBlocks or RunBand and compare the result with exact values, a second run or a
 * Python model. Module and state carry phase, delay lines and glides from one block to the next,
 * so the order of edits, Setup and blocks is part of what each test checks. The last test drives
 * the module through ProcessBlock with host automation, recording the sub-blocks it is given.
 */
#include "modules/modulation/RFlangerPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/RVariant.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "../RModuleTestTools.h"
#include "RModulationTestTools.h"

namespace {

// The expected sample counts in the tests rest on this rate: 0.8 ms is 38.4 samples and 0.02 s is
// 960.
constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
using RModulationTest::Channels;
using RModulationTest::Exact;
using RModulationTest::Noise;
using RModulationTest::RunBlocks;

// Returns a module that is ready for its first block. Everything Setup depends on is assigned
// before it runs, and a reset it requests is carried out here, because no block loop exists to do
// so.
std::unique_ptr<RFlangerPlugin> MakeFlanger(int32_t channels, double rate = kRate, bool sinc = false)
{
    auto module = std::make_unique<RFlangerPlugin>();
    module->basicModule = true;
    module->sharedState->sinc = sinc;
    module->InitializePlugin();
    module->hostSampleRate = rate;
    module->channelCount = channels;
    // For example, 2 channels give mode 0, 3 give 11 and 12 give 12. The channel count itself also
    // goes into customAmbisonicCount.
    module->channelMode = channels > 8 ? 12 : (channels > 2 ? 11 : 0);  // beyond eight: a custom layout
    module->ambisonicOrderIndex = 7;
    module->customAmbisonicCount = channels;
    // Large enough for the model test, which passes 2500 samples as one block.
    module->maxBlockSize = 4096;
    module->Setup();
    if (module->ConsumeResetPending())
        module->ProcessReset();
    return module;
}

// Changes the value as a user's edit would and runs a reset if the parameter asks for one. The
// ramp start is left alone here, so a test that needs constant values from the first sample calls
// Settle afterwards.
void Edit(RFlangerPlugin& module, RRealParameter& parameter, double value)
{
    RModuleTest::SetReal(parameter, value);
    if (module.ConsumeResetPending())
        module.ProcessReset();
}

// Values set before a test's first block apply there without a ramp from the old value.
void Settle(RFlangerPlugin& module)
{
    // The casts give the list one element type, as the members are of different parameter classes.
    // Range is absent: its glide is kept in the state as CurrentRange and RangeStep, not as a
    // parameter ramp.
    for (RRealParameter* p : {static_cast<RRealParameter*>(&module.Depth), static_cast<RRealParameter*>(&module.Jet),
                              static_cast<RRealParameter*>(&module.JetPhase),
                              static_cast<RRealParameter*>(&module.Feedback),
                              static_cast<RRealParameter*>(&module.LFOOverride)})
        p->MoveRampStart(p->GetAppliedValue());
}

// One band state of the module, prepared as a module host prepares it.
struct RBandState
{
    // A first call with null yields the size in bytes, and the second call builds the state in the
    // memory given. Dividing by 8 and adding 1 rounds up to whole words: 100 bytes give 13 words,
    // or 104 bytes, and an exact multiple gets one spare word.
    explicit RBandState(RFlangerPlugin& module) : memory(static_cast<size_t>(module.CreateProcessState(nullptr)) / 8 + 1)
    {
        module.CreateProcessState(memory.data());
        state = reinterpret_cast<RFlangerState*>(memory.data());
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(module.UpdateProcessState(nullptr, state));
    }
    // The state was built inside raw words, so its destructor has to be called by hand. This body
    // runs before the members are destroyed, so the memory is still there.
    ~RBandState() { state->~RFlangerState(); }
    // Words of 64 bits give the state 8-byte alignment. The vector must not be resized while the
    // state lives, since that could move the storage from under it.
    std::vector<uint64_t> memory;
    RFlangerState* state = nullptr;
};

// Runs the per-band path over the whole input, with the given state carrying its history from
// block to block. Input must hold at least one channel, channels of equal length, and a length
// that is a multiple of the block, because the last block is not shortened.
Channels RunBand(RFlangerPlugin& module, RFlangerState& state, const Channels& input, int32_t block = kBlock)
{
    Channels out(input.size(), std::vector<float>(input[0].size()));
    for (size_t start = 0; start < input[0].size(); start += static_cast<size_t>(block))
    {
        std::vector<float*> in, o;
        for (size_t c = 0; c < input.size(); ++c)
        {
            in.push_back(const_cast<float*>(input[c].data()) + start);
            o.push_back(out[c].data() + start);
        }
        // Comes before every state block, so the module's shared values are ready before a band
        // uses them.
        module.PrepareProcessState();
        module.ProcessBasicPluginState(nullptr, &state, in.data(), o.data(), block, false);
    }
    return out;
}

// The block path with the LFO held and no feedback, sample by sample: pre-delay, the module's two
// biquads, the line read by the 4-point Catmull-Rom cubic D + 3 samples back, the jet gain from
// the shape table, the dry line, and a x tap x g + b x dry.
const char* const kFlangerModel = R"(
from scipy.signal import lfilter
n, pre, dry = int(args[0]), int(args[1]), int(args[2])
D, a, b, J, jp, width, step = map(float, args[3:10])
lp = data[2 * n:2 * n + 5]; hp = data[2 * n + 5:2 * n + 10]; table = data[2 * n + 10:2 * n + 10 + 8193]
def channel(x, phase0):
  p = np.concatenate([np.zeros(pre), x])[:n]
  y = lfilter([lp[0], lp[1], lp[2]], [1.0, -lp[3], -lp[4]], p)
  y = lfilter([hp[0], hp[1], hp[2]], [1.0, -hp[3], -hp[4]], y)
  u = np.concatenate([np.zeros(200), y.astype(np.float32).astype(np.float64)])
  c = int(np.ceil(D)); t = c - D
  j = np.arange(n) + 200
  pm, p0, p1, p2 = u[j - 4 - c], u[j - 3 - c], u[j - 2 - c], u[j - 1 - c]
  tap = p0 + t * (0.5 * (p1 - pm) + t * (pm - 2.5 * p0 + 2 * p1 - 0.5 * p2 + t * (0.5 * (p2 - pm) + 1.5 * (p0 - p1))))
  theta = phase0 + (np.arange(n) + 1) * step + jp
  pos = (theta - np.floor(theta)) * 8192.0
  i = np.floor(pos).astype(int); f = pos - i
  v = table[i] + f * (table[i + 1] - table[i])
  g = 1 + J * (0.5 * v + (0.5 if J < 0 else -0.5))
  q = np.concatenate([np.zeros(dry), x])[:n]
  return a * tap * g + b * q
emit(np.concatenate([channel(data[:n], 0.0), channel(data[n:2 * n], width)])))";

// The order is fixed: both Python scripts cut the data into groups of five. The feedback terms are
// stored negated, so the scripts negate them again to form the usual denominator 1, a1, a2.
std::vector<double> Coefficients(const RBiquad& s)
{
    return {s.b0, s.b1, s.b2, s.negA1, s.negA2};
}

}  // namespace

TEST(RFlangerPluginTest, ParametersTextsAndFilters)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    // At 44.1 kHz the low-pass can keep its full 20 kHz, which lies below the Nyquist frequency of
    // 22.05 kHz. The slower module further down covers the limited case.
    auto module = MakeFlanger(2, 44100.0);
    RFlangerPlugin& m = *module;
    EXPECT_EQ(m.GetName().ToUTF8String(), "RFlanger");
    EXPECT_EQ(m.Depth.GetValueText().ToUTF8String(), "100% wet, 100% dry");
    // One control sets both parts: wet is the depth held to -1..1, and dry is 2 minus its
    // magnitude, at most 1. So 1.5 gives 100% wet and 50% dry, while -0.5 gives -50% wet and a
    // full dry signal.
    const struct
    {
        double depth;
        const char* text;
    } depths[] = {{2.0, "100% wet, 0% dry"}, {-2.0, "-100% wet, 0% dry"}, {0.0, "0% wet, 100% dry"},
                  {-0.5, "-50% wet, 100% dry"}, {1.5, "100% wet, 50% dry"}};
    for (const auto& row : depths)
    {
        Edit(m, m.Depth, row.depth);
        EXPECT_EQ(m.Depth.GetValueText().ToUTF8String(), row.text);
        // The same text must also come from a normalized value passed in, without relying on the
        // current setting.
        EXPECT_EQ(m.Depth.GetValueTextOf(m.Depth.GetValue().GetNormalizedOf(row.depth)).ToUTF8String(), row.text);
    }
    EXPECT_EQ(m.Range.GetValueText().ToUTF8String(), "0.80 ms");
    // The range ends at 10 ms, so 0.8 ms is 0.08 of it, and the control stands at the square root,
    // about 0.283.
    EXPECT_NEAR(m.Range.GetValue().GetNormalized(), std::sqrt(0.08), 1e-12);  // square-law control
    EXPECT_EQ(m.Mode.GetValueText().ToUTF8String(), "Default");
    // Inside a list the same parameter reaches 100, which the catalogue test checks.
    EXPECT_DOUBLE_EQ(m.Rate.GetKindValue().maximum, 20.0);  // alone: no extended layout
    // The store names are the keys of saved states and differ from some member names, such as
    // "Range2" for Range. Changing one would stop existing states from loading that value. The
    // last column tells whether an edit requests a reset, as the mode and the two filter
    // frequencies do.
    const struct
    {
        RParameter* parameter;
        const char* id;
        bool resets;
    } rows[] = {{&m.Mode, "Mode", true},          {&m.Depth, "Depth", false},       {&m.Range, "Range2", false},
                {&m.MinRange, "MinRange", false}, {&m.Feedback, "Feedback", false}, {&m.Width, "phasediff", false},
                {&m.Delay, "Delay", false},       {&m.MinFreq, "MinFreq", true},    {&m.MaxFreq, "MaxFreq", true},
                {&m.Jet, "TremoloDepth", false},  {&m.JetPhase, "TremoloPhase", false},
                {&m.Saturation, "Saturation", false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(row.parameter->GetStoreName().ToUTF8String(), row.id);
        // The flag is one bit in a mask, so it is reduced to a bool before it is compared.
        EXPECT_EQ((row.parameter->ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets);
    }

    // "Off" is only a text: the filters run at the ends of their ranges, the low-pass below Nyquist.
    Edit(m, m.MinFreq, 20.0);
    EXPECT_EQ(m.MinFreq.GetValueText().ToUTF8String(), "Off");
    EXPECT_EQ(m.MaxFreq.GetValueText().ToUTF8String(), "Off");
    EXPECT_DOUBLE_EQ(m.HighPassSection.frequency, 20.0);
    EXPECT_DOUBLE_EQ(m.LowPassSection.frequency, 20000.0);
    auto slow = MakeFlanger(2, 32000.0);
    // 15968 is 0.499 of 32000. At 44.1 kHz the same fraction would be about 22006, above 20000, so
    // there the parameter's own end decides.
    EXPECT_DOUBLE_EQ(slow->LowPassSection.frequency, 15968.0);
    EXPECT_DOUBLE_EQ(slow->HighPassSection.frequency, 40.0);

    // Both sections against the cookbook formulas at Q 0.7, through scipy's frequency response.
    const char* const cookbook = R"(
from scipy.signal import freqz
fs, f_lp, f_hp = map(float, args)
def section(f, kind):
    w = 2 * np.pi * f / fs; al = np.sin(w) / (2 * 0.7); c = np.cos(w)
    b = [(1 - c) / 2, 1 - c, (1 - c) / 2] if kind == 'lp' else [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    return np.array(b) / (1 + al), np.array([1, -2 * c / (1 + al), (1 - al) / (1 + al)])
out = []
for k, (f, kind) in enumerate([(f_lp, 'lp'), (f_hp, 'hp')]):
    ours = data[5 * k:5 * k + 5]
    b, a = section(f, kind)
    grid = np.geomspace(10, fs / 2 * 0.99, 200)
    _, h1 = freqz(b, a, worN=grid, fs=fs)
    _, h2 = freqz(ours[:3], [1, -ours[3], -ours[4]], worN=grid, fs=fs)
    out.append(np.max(np.abs(h1 - h2)))
emit(np.array(out)))";
    // Each module is checked at its own rate and frequencies, so the limited low-pass is covered
    // as well as the full one.
    for (RFlangerPlugin* flanger : {&m, slow.get()})
    {
        // Low-pass first, then high-pass: the script reads the ten numbers in that order. It
        // returns the largest response error of each section over 200 frequencies, from 10 Hz to
        // 99% of Nyquist.
        std::vector<double> both = Coefficients(flanger->LowPassSection);
        const std::vector<double> high = Coefficients(flanger->HighPassSection);
        both.insert(both.end(), high.begin(), high.end());
        const auto difference =
            RTest::RunNumpy(cookbook, both,
                            {Exact(flanger->internalSampleRate), Exact(flanger->LowPassSection.frequency),
                             Exact(flanger->HighPassSection.frequency)});
        ASSERT_EQ(difference.size(), 2u);
        EXPECT_LT(difference[0], 1e-9);
        EXPECT_LT(difference[1], 1e-9);
    }
}

TEST(RFlangerPluginTest, StoreRoundTripsAndAnOlderRangeWins)
{
    // The values differ from the defaults, so a field that failed to load would show in the fresh
    // module.
    auto module = MakeFlanger(2);
    Edit(*module, module->Depth, -0.75);
    Edit(*module, module->Range, 0.003);
    Edit(*module, module->Saturation, 0.4);
    module->Mode.GetValue().SetIndex(2);
    auto fresh = MakeFlanger(2);
    RXmlElement root("State");
    // Mode 1 of the storer writes into the element and mode 0 reads from it.
    module->StoreLock(RStorer{1, &root});
    fresh->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(fresh->Depth.GetParameterValue(), -0.75);
    EXPECT_DOUBLE_EQ(fresh->Range.GetParameterValue(), 0.003);
    EXPECT_EQ(fresh->Mode.GetIndex(), 2);
    // Comparing the saved bytes also covers fields that have no check of their own here.
    EXPECT_EQ(RModuleTest::SavedBytes(*fresh), RModuleTest::SavedBytes(*module));

    // Values of the older attribute and the range each must give. 0.1 becomes 4 ms, which fits a
    // factor of 0.04 s; 1.0 would then be 40 ms and stops at the 10 ms end, and -3 stops at zero.
    for (const auto& [stored, range] : {std::pair{0.1, 0.004}, std::pair{1.0, 0.01}, std::pair{-3.0, 0.0}})
    {
        RXmlElement older("State");
        // The element first gets a normal save holding a range of 0.003, so the older attribute
        // added below has a newer value to win against.
        module->StoreLock(RStorer{1, &older});
        RVariant value;
        value.SetDouble(stored);
        older.SetAttribute(RAttributeKey(RString(u"parameterRange")), value);
        fresh->StoreLock(RStorer{0, &older});
        EXPECT_NEAR(fresh->Range.GetParameterValue(), range, 1e-15) << stored;
        // The applied value must follow too, so that processing uses the loaded range.
        EXPECT_NEAR(fresh->Range.GetAppliedValue(), range, 1e-15) << stored;
    }
}

TEST(RFlangerPluginTest, PreparationSizesTheLinesForTheRateAndTheSincSetting)
{
    // The longest sweep is twice the 10 ms range: 960 samples at 48 kHz, which fits in 1024, and
    // 3840 at 192 kHz, which fits in 4096.
    const struct
    {
        double rate;
        int32_t size;
    } rows[] = {{44100.0, 1024}, {48000.0, 1024}, {96000.0, 2048}, {192000.0, 4096}};
    for (const auto& row : rows)
        for (const bool sinc : {false, true})
        {
            SCOPED_TRACE(std::to_string(row.rate) + (sinc ? " sinc" : " cubic"));
            // Three channels show that the channel list may hold more room than it uses: a count
            // of 3 with a capacity of 4.
            auto module = MakeFlanger(3, row.rate, sinc);
            ASSERT_EQ(module->State.Channels.GetCount(), 3);
            EXPECT_EQ(module->State.Channels.GetCapacity(), 4);
            for (RFlangerChannel& channel : module->State.Channels)
            {
                EXPECT_EQ(channel.ModulatedLine.size, row.size);
                // Reading starts 20 samples behind for the sinc and 3 for the cubic, as each needs
                // neighbours on both sides of the read point. Only the sinc reports latency, 18
                // samples.
                EXPECT_DOUBLE_EQ(channel.ModulatedLine.baseReadOffset, row.size - (sinc ? 20 : 3));
            }
            EXPECT_EQ(module->GetLatency(), sinc ? 18 : 0);
            // Switching the setting and setting up again moves the offsets.
            module->sharedState->sinc = !sinc;
            // The line size stays as it was; only the read offset and the latency change with the
            // setting.
            module->Setup();
            EXPECT_DOUBLE_EQ(module->State.Channels[0].ModulatedLine.baseReadOffset, row.size - (sinc ? 3 : 20));
            EXPECT_EQ(module->GetLatency(), sinc ? 0 : 18);
        }
    // One channel after two keeps the first channel inside the state.
    auto module = MakeFlanger(2);
    module->channelCount = 1;
    module->Setup();
    EXPECT_EQ(module->State.Channels.GetCount(), 1);
    EXPECT_TRUE(module->State.Channels.IsInline());
}

TEST(RFlangerPluginTest, TheRangeStartsAtOnceThenGlidesAndTheLinesFollowModeAndDelay)
{
    auto module = MakeFlanger(2);
    RFlangerState& state = module->State;
    const Channels input = Noise(2, kBlock, 3);
    RunBlocks(*module, input);
    // The default 0.8 ms is 38.4 samples. The first block takes it over directly, so the step is
    // zero and no glide from an empty state is heard.
    EXPECT_DOUBLE_EQ(state.CurrentRange, 38.4);
    EXPECT_EQ(state.RangeStep, 0.0);
    EXPECT_FALSE(state.DryDelayed);  // "Default" without "Sinc": the dry signal is the input
    EXPECT_EQ(state.Channels[0].DelayLine.GetLength(), 1);  // "Delay" 0: one sample

    // 0.8 to 0.9 ms: 38.4 to 43.2 samples at 0.01 a sample, across blocks, exactly onto the target.
    Edit(*module, module->Range, 0.0009);
    // Blocks of one sample let the loop count the glide in samples. The limit of 1000 ends the
    // loop if the range does not land on its target.
    int32_t glided = 0;
    const Channels one = Noise(2, 1, 4);
    do
    {
        RunBlocks(*module, one, 1);
        ++glided;
    } while (state.CurrentRange != state.RangeTarget && glided < 1000);
    EXPECT_NEAR(state.RangeTarget, 43.2, 1e-12);
    EXPECT_EQ(state.RangeStep, 0.0);
    // 4.8 samples of change at 0.01 a sample take 480 steps; one either way is allowed for
    // rounding.
    EXPECT_GE(glided, 479);
    EXPECT_LE(glided, 481);

    // "Tape" at 38.4 samples: a dry delay of 19, plus 1 (cubic) or 18 (sinc).
    const struct
    {
        int32_t mode;
        bool sinc;
        int32_t dry;
    } modes[] = {{1, false, 20}, {1, true, 37}, {2, false, 39}, {0, true, 18}};
    for (const auto& row : modes)
    {
        auto tape = MakeFlanger(2, kRate, row.sinc);
        // The mode is changed after Setup, so the dry line must get its length while the block is
        // processed.
        tape->Mode.GetValue().SetIndex(row.mode);
        RunBlocks(*tape, input);
        EXPECT_TRUE(tape->State.DryDelayed);
        EXPECT_EQ(tape->State.Channels[1].DryLine.GetLength(), row.dry) << row.mode << " " << row.sinc;
    }
    Edit(*module, module->Delay, 0.02);
    RunBlocks(*module, input);
    // 0.02 s at 48 kHz. At zero delay the line kept a length of one, which is the pre-delay of 1
    // given to the model in the next test.
    EXPECT_EQ(state.Channels[0].DelayLine.GetLength(), 960);
}

TEST(RFlangerPluginTest, WithTheLFOHeldTheBlockPathFollowsANumpyModel)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    struct Case
    {
        double depth, jet, jetPhase, minRange, lfo;
        int32_t mode;
    };
    // The cases vary the sign and size of the depth, all three modes, both signs of the jet, and a
    // minimum range that is absent, partial or full.
    const Case cases[] = {{1.0, 0.0, 0.0, 0.0, 0.5, 0},  {2.0, 0.0, 0.0, 0.0, 0.5, 0},  {-1.0, 0.0, 0.0, 0.0, 0.5, 0},
                          {1.5, 0.0, 0.0, 0.0, -0.2, 1}, {1.0, 0.0, 0.0, 1.0, -0.3, 0}, {1.0, 1.0, 0.25, 0.0, 0.5, 0},
                          {2.0, -0.5, 0.1, 0.4, 0.0, 2}};
    const int32_t n = 2500;  // longer than one kernel piece
    const Channels input = Noise(2, n, 9);
    for (const Case& k : cases)
    {
        SCOPED_TRACE("depth " + std::to_string(k.depth) + " jet " + std::to_string(k.jet) + " min range " +
                     std::to_string(k.minRange) + " mode " + std::to_string(k.mode));
        auto module = MakeFlanger(2);
        Edit(*module, module->Depth, k.depth);
        Edit(*module, module->Jet, k.jet);
        Edit(*module, module->JetPhase, k.jetPhase);
        Edit(*module, module->MinRange, k.minRange);
        Edit(*module, module->LFOOverride, k.lfo);
        Edit(*module, module->Width, 0.25);
        // The held LFO fixes the delay, but the phase still drives the jet. At 20 Hz, 2500 samples
        // cover about 1.04 cycles, so the whole shape table is read.
        Edit(*module, module->Rate, 20.0);
        module->Mode.GetValue().SetIndex(k.mode);
        // The model uses constant values, so a ramp from the defaults would make the first samples
        // differ.
        Settle(*module);
        const Channels out = RunBlocks(*module, input, n);
        // Range is not edited, so no glide runs and the value read after the block held for all of
        // it.
        const double range = module->State.CurrentRange;
        // The sweep factor lies between -2 and 0, and the delay is its negative times the range. A
        // held LFO of 0.5 gives -0.5, or 19.2 samples; LFO 0 with a minimum range of 0.4 gives
        // -0.6 - 0.8 = -1.4, or 53.76 samples; a minimum range of 1 fixes it at -2.
        const double m = std::clamp(k.lfo - 1.0, -2.0, 0.0) * (1.0 - k.minRange) - 2.0 * k.minRange;
        const double wet = std::clamp(k.depth, -1.0, 1.0), dry = std::min(2.0 - std::fabs(k.depth), 1.0);
        // The added 1 belongs to the two delayed modes only, so the results are 0, 20 and 39.
        const int32_t dryDelay = k.mode == 0 ? 0 : (k.mode == 1 ? 19 : 38) + 1;
        const float* table = module->Generator.GetTable();
        // The script finds its parts by position: both input channels, five low-pass values, five
        // high-pass values, then the table. Any change of order here has to be made in the model
        // too.
        std::vector<double> data(input[0].begin(), input[0].end());
        data.insert(data.end(), input[1].begin(), input[1].end());
        for (const RBiquad* s : {&module->LowPassSection, &module->HighPassSection})
            for (double v : Coefficients(*s))
                data.push_back(v);
        // 8192 steps and one closing entry, which interpolation needs as the right-hand neighbour
        // of the last step.
        data.insert(data.end(), table, table + 8193);
        const auto model = RTest::RunNumpy(kFlangerModel, data,
                                           {std::to_string(n), "1", std::to_string(dryDelay), Exact(-m * range),
                                            Exact(wet), Exact(dry), Exact(k.jet), Exact(k.jetPhase), "0.25",
                                            Exact(20.0 / kRate)});
        // The model returns the second channel straight after the first, hence the index c * n + i
        // below.
        ASSERT_EQ(model.size(), 2 * static_cast<size_t>(n));
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < n; ++i)
                ASSERT_NEAR(out[c][static_cast<size_t>(i)], model[static_cast<size_t>(c * n + i)], 2e-5)
                    << "channel " << c << " sample " << i;
    }
}

TEST(RFlangerPluginTest, DepthZeroIsTheDrySignalAndDryLinesComeBackCleared)
{
    auto module = MakeFlanger(2);
    // Depth 0 means no wet signal and a full dry one, so the output must equal the input bit for
    // bit, whatever the feedback does inside. Settle makes this hold from the first sample instead
    // of after a ramp.
    Edit(*module, module->Depth, 0.0);
    Edit(*module, module->Feedback, 0.9);
    Settle(*module);
    const Channels input = Noise(2, 4 * kBlock, 5);
    EXPECT_EQ(RunBlocks(*module, input), input);

    // Tape fills the dry lines; after a stretch without them, Tape starts again from silence.
    module->Mode.GetValue().SetIndex(1);
    RunBlocks(*module, input);
    module->Mode.GetValue().SetIndex(0);
    RunBlocks(*module, input);
    module->Mode.GetValue().SetIndex(1);
    const Channels out = RunBlocks(*module, input);
    // The dry line is 20 samples long in this mode. Leftovers from its earlier use would appear in
    // exactly these samples, before the first new input sample comes out at index 20.
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_EQ(out[0][static_cast<size_t>(i)], 0.0f) << i;
    EXPECT_EQ(out[0][20], input[0][0]);
}

TEST(RFlangerPluginTest, LoudFeedbackStaysBoundedAndInPlaceEqualsSeparateBuffers)
{
    // Noise at an amplitude of 100, far above normal level, with feedback at either end of unity
    // shows whether the loop is held in check.
    const Channels loud = Noise(2, 8 * kBlock, 6, 100.0f);
    for (const double feedback : {1.0, -1.0})
    {
        // Two modules with identical edits, so the only difference between the runs is where the
        // output is written.
        auto a = MakeFlanger(2), b = MakeFlanger(2);
        for (RFlangerPlugin* m : {a.get(), b.get()})
        {
            Edit(*m, m->Feedback, feedback);
            Edit(*m, m->Saturation, 0.3);
            Edit(*m, m->Jet, 0.6);
            Edit(*m, m->Rate, 3.0);
            Edit(*m, m->Range, 0.006);  // a glide from the default
            m->Mode.GetValue().SetIndex(1);
        }
        const Channels separate = RunBlocks(*a, loud);
        Channels inPlace = loud;
        // Input and output are the same buffers here. Writing a sample before every use of its
        // input is over would change the result, and the comparison is exact.
        for (size_t start = 0; start < loud[0].size(); start += kBlock)
        {
            float* channels[2] = {inPlace[0].data() + start, inPlace[1].data() + start};
            b->ProcessBasicPlugin(channels, channels, kBlock);
        }
        EXPECT_EQ(inPlace, separate);
        // Looks into the delay lines themselves, since growth there could stay hidden in the
        // output for a while.
        for (RFlangerChannel& channel : a->State.Channels)
            for (int32_t i = 0; i < channel.ModulatedLine.size; ++i)
                ASSERT_LE(std::fabs(channel.ModulatedLine.storage[i]), 10.0f) << i;
        for (const auto& channel : separate)
            for (float v : channel)
                ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(RFlangerPluginTest, ThePerBandPathMatchesTheBlockPathWithConstantValues)
{
    for (const bool sinc : {false, true})
    {
        SCOPED_TRACE(sinc ? "sinc" : "cubic");
        auto module = MakeFlanger(2, kRate, sinc);
        Edit(*module, module->Jet, 0.5);
        Edit(*module, module->JetPhase, 0.3);
        Edit(*module, module->Saturation, 0.4);
        Edit(*module, module->MinRange, 0.2);
        Edit(*module, module->Width, -0.25);
        Edit(*module, module->Rate, 2.0);
        Edit(*module, module->Depth, 1.3);
        module->Mode.GetValue().SetIndex(1);
        module->Setup();  // both paths start from prepared states at phase 0
        // Built after all edits and before any block runs. The block path then advances the
        // module's own state, while the band keeps its separate one at the start.
        RBandState band(*module);
        const Channels input = Noise(2, 6 * kBlock, 7);
        const Channels block = RunBlocks(*module, input);
        const Channels perBand = RunBand(*module, *band.state, input);
        for (int32_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < block[c].size(); ++i)
                ASSERT_NEAR(perBand[c][i], block[c][i], 1e-6) << c << " " << i;
        // Equal phases show that both paths advanced the LFO by the same amount, which here is
        // 3072 samples at 2 Hz, or 0.128 of a cycle.
        EXPECT_NEAR(band.state->Phase, module->State.Phase, 1e-12);
        // Without this, two paths that merely passed the input through would agree as well.
        EXPECT_GT(std::fabs(block[0][1000] - input[0][1000]), 1e-4);  // the flanger acted
    }
}

TEST(RFlangerPluginTest, ChannelsPastTheNinthWrapTheirNegativeOffsets)
{
    auto module = MakeFlanger(12);
    // Must stop the test on failure, as the checks below index channels up to 10.
    ASSERT_EQ(module->effectiveChannelCount, 12);
    Edit(*module, module->Width, -0.25);
    Edit(*module, module->Jet, 0.8);
    Edit(*module, module->Rate, 7.0);
    Settle(*module);
    Channels input = Noise(1, 2 * kBlock, 8);
    // All twelve channels get the same noise, so a difference between two outputs can only come
    // from their phase offsets.
    input.resize(12, input[0]);
    const Channels out = RunBlocks(*module, input);
    // Offsets 2 - c/4: channel 9 (-0.25) and channel 5 (0.75) read the same phase.
    for (size_t i = 0; i < out[0].size(); ++i)
    {
        // The two offsets are one whole cycle apart, so wrapping -0.25 must give 0.75. Channels 10
        // and 6 pair up in the same way at -0.5 and 0.5.
        ASSERT_NEAR(out[9][i], out[5][i], 1e-6) << i;
        ASSERT_NEAR(out[10][i], out[6][i], 1e-6) << i;
    }
}

TEST(RFlangerPluginTest, SilenceStaysSilentAtEveryRate)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const bool sinc : {false, true})
        {
            auto module = MakeFlanger(2, rate, sinc);
            // Feedback, saturation and jet stand at full strength, where a small constant or
            // rounding residue would be most likely to build up.
            Edit(*module, module->Feedback, -1.0);
            Edit(*module, module->Saturation, 1.0);
            Edit(*module, module->Jet, 1.0);
            const Channels silence(2, std::vector<float>(8 * kBlock, 0.0f));
            const Channels out = RunBlocks(*module, silence);
            // Exactly silent: no not-a-number and no denormal anywhere in the output.
            EXPECT_EQ(out, silence) << rate;
        }
}

TEST(RFlangerPluginTest, TheCatalogueBuildsBothVariantsAndAChainRunsThemWithoutAllocating)
{
    for (const char* name : {"Flanger", "FlangerMB"})
    {
        SCOPED_TRACE(name);
        RAudioPluginListBase list;
        list.InitializePlugin();
        const RModuleCatalogueEntry* entry = list.FindModule(name);
        ASSERT_NE(entry, nullptr);
        list.AddModule(entry);
        list.Order.Reset(1);
        // Set on the list before its Setup, and read further down through the latency of a band,
        // which shows that the setting reaches modules nested in the chain.
        list.sharedState->sinc = true;
        list.hostSampleRate = kRate;
        list.channelCount = 2;
        list.maxBlockSize = kBlock;
        list.Setup();
        RAudioPlugin* plugin = list.SubPlugins[0]->Plugin.get();
        // The same loop body serves both names: the cast succeeds for the multiband wrapper and
        // fails for the plain module, which then gets its own checks and edits.
        if (auto* wrapper = dynamic_cast<RMultiBandPlugin*>(plugin))
        {
            EXPECT_EQ(wrapper->GetName().ToUTF8String(), "REzuderuVE");
            EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "RMultiBandFlanger");
            EXPECT_EQ(wrapper->multiParameterCount, 32);
            EXPECT_NE(wrapper->settingsOptions & RAudioPlugin::kSincOption, 0);
            EXPECT_NE(wrapper->moduleOptions & RAudioPlugin::kResetsPhaseSlotsPerBlock, 0);
            ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
            auto* band = dynamic_cast<RFlangerPlugin*>(wrapper->GetBand(0));
            ASSERT_NE(band, nullptr);
            EXPECT_DOUBLE_EQ(band->Rate.GetKindValue().maximum, 100.0);  // the host's extended layout
            EXPECT_EQ(band->GetLatency(), 18);  // the shared "Sinc" of the tree
        }
        else
        {
            auto* flanger = dynamic_cast<RFlangerPlugin*>(plugin);
            ASSERT_NE(flanger, nullptr);
            EXPECT_DOUBLE_EQ(flanger->Rate.GetKindValue().maximum, 100.0);
            Edit(*flanger, flanger->Feedback, 0.7);
            Edit(*flanger, flanger->Jet, 0.4);
        }
        const Channels input = Noise(2, kBlock, 10);
        std::vector<float> left(kBlock), right(kBlock);
        // The last two inputs are the side-chain pair, left null here.
        auto run = [&] {
            float* in[4] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data()), nullptr,
                            nullptr};
            float* out[2] = {left.data(), right.data()};
            list.ProcessBasicPlugin(in, out, kBlock);
        };
        // One block before counting, so that what the first block may allocate is left out.
        run();
        // Counts from here to the check below, so code added in between must not allocate either.
        RTest::RAllocationCounter counter;
        double energy = 0.0;
        for (int32_t b = 0; b < 8; ++b)
        {
            run();
            for (float v : left)
            {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_LT(std::fabs(v), 4.0f);
                energy += v * v;
            }
        }
        EXPECT_EQ(counter.Allocations(), 0);
        // Guards against a silent chain, which would pass the finite and level checks.
        EXPECT_GT(energy, 1.0);  // audio came through

        // The saved state loads into a fresh list and saves to the same bytes.
        RAudioPluginListBase other;
        // This list gets no module by hand; its content has to come from the stored state alone.
        other.InitializePlugin();
        RXmlElement root("State");
        list.StoreLock(RStorer{1, &root});
        other.StoreLock(RStorer{0, &root});
        EXPECT_EQ(RModuleTest::SavedBytes(other), RModuleTest::SavedBytes(list));
    }
}

TEST(RFlangerPluginTest, BlockLengthChangesOfTheLinesAllocateNothing)
{
    auto module = MakeFlanger(2);
    const Channels input = Noise(2, kBlock, 11);
    Channels out = input;
    float* in[2] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data())};
    float* o[2] = {out[0].data(), out[1].data()};
    module->ProcessBasicPlugin(in, o, kBlock);
    // The edits themselves may allocate (change notices); the blocks after them must not.
    RTest::RAllocationCounter counter;
    // Resets the counter at the start of each call, which leaves out the edits made since the last
    // one, then checks a single block.
    auto block = [&] {
        counter.Reset();
        module->ProcessBasicPlugin(in, o, kBlock);
        EXPECT_EQ(counter.Allocations(), 0);
    };
    // Long lines first: the whole-range dry delay and a pre-delay of 960 samples. Then the
    // pre-delay drops to 48 and the dry line goes out of use, and at the end the dry line returns.
    module->Mode.GetValue().SetIndex(2);
    Edit(*module, module->Range, 0.01);
    Edit(*module, module->Delay, 0.02);
    block();
    Edit(*module, module->Delay, 0.001);
    module->Mode.GetValue().SetIndex(0);
    block();
    module->Mode.GetValue().SetIndex(2);
    for (int32_t b = 0; b < 4; ++b)
        block();
}

namespace {

// Records, per sub-block the core hands it, its length and the watched parameter's applied value.
class RSubBlockFlanger : public RFlangerPlugin
{
public:
    // Passes the block on unchanged after noting it. The value is read before processing, so it is
    // the one the sub-block starts with.
    void ProcessBasicPlugin(float** inputs, float** outputs, int32_t samples) override
    {
        if (watched)
            steps.push_back({samples, watched->GetAppliedNormalizedValue()});
        RFlangerPlugin::ProcessBasicPlugin(inputs, outputs, samples);
    }
    struct Step
    {
        int32_t samples;
        double applied;
    };
    // Null switches recording off, so a test can run preparing blocks without collecting steps.
    RParameter* watched = nullptr;
    std::vector<Step> steps;
};

}  // namespace

TEST(RFlangerPluginTest, TheFineAutomationParametersFollowAHostRampInTheSchedulesSteps)
{
    // Static, so that the lambdas can use it without a capture even where a check binds it by
    // reference.
    static constexpr int32_t kRamp = 1024;
    // Puts one parameter through a host ramp lasting one block and returns the length and applied
    // value of each sub-block.
    const auto run = [](const char* storeName) {
        auto module = RModuleTest::MakeBasicModule<RSubBlockFlanger>(2, kRate, kRamp);
        RParameter* parameter = nullptr;
        for (int32_t i = 0; i < module->GetParameterCount(); ++i)
            if (module->GetParameter(i)->GetStoreName().ToUTF8String() == storeName)
                parameter = module->GetParameter(i);
        EXPECT_NE(parameter, nullptr) << storeName;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> left(kRamp), right(kRamp);
        for (int32_t i = 0; i < kRamp; ++i) {
            left[static_cast<size_t>(i)] = uniform(random);
            right[static_cast<size_t>(i)] = uniform(random);
        }
        std::vector<float> outLeft(kRamp), outRight(kRamp);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        module->ProcessBlock(in, out, kRamp, nullptr);  // wakes the module
        const int32_t index = module->FindHostParameterIndex(parameter);
        const double initial = parameter->GetAppliedNormalizedValue();
        // Heads for the end farther from the start value, so the ramp is wide enough to tell its
        // steps apart. From 0.283, for instance, it passes 0.641 on the way to 1.
        const double to = initial < 0.5 ? 1.0 : 0.0;
        // The host's ramp: a point at the end of every block (the first one, after rest, a step).
        module->SetParameterFromHost(kRamp, index, (initial + to) / 2);
        module->ProcessBlock(in, out, kRamp, nullptr);
        const double from = parameter->GetAppliedNormalizedValue();
        EXPECT_DOUBLE_EQ(from, (initial + to) / 2);
        module->SetParameterFromHost(kRamp, index, to);
        // Watching starts only now, so the steps hold the ramp block and neither of the two before
        // it.
        module->watched = parameter;
        module->ProcessBlock(in, out, kRamp, nullptr);
        std::vector<std::pair<int32_t, double>> steps;
        int32_t start = 0;
        for (const auto& step : module->steps) {
            // Each sub-block runs with the value the host's ramp reaches at its end.
            start += step.samples;
            if (parameter->ParameterFlagsA & RParameterFlags::kFineSteps) {
                EXPECT_NEAR(step.applied, from + (to - from) * start / kRamp, 1e-9) << storeName << " at " << start;
            }
            steps.push_back({step.samples, step.applied});
        }
        // The sub-blocks must cover the block exactly, with no sample dropped or processed twice.
        EXPECT_EQ(start, kRamp);
        EXPECT_DOUBLE_EQ(parameter->GetAppliedNormalizedValue(), to);
        return steps;
    };
    for (const char* fine : {"Range2", "MinRange", "phasediff", "Delay", "Saturation"}) {
        SCOPED_TRACE(fine);
        const auto steps = run(fine);
        // A lower bound, as the schedule may cut finer than the step length; the loop below checks
        // that no piece is longer.
        ASSERT_GE(steps.size(), static_cast<size_t>(kRamp / RAudioPlugin::kFineStepLength));
        for (const auto& step : steps)
            EXPECT_LE(step.first, RAudioPlugin::kFineStepLength);
    }
    // A parameter without the flag is ramped by the module's own processing: one sub-block.
    const auto plain = run("Feedback");
    // Stops the test before the first element is read if nothing was recorded.
    ASSERT_FALSE(plain.empty());
    EXPECT_GT(plain[0].first, RAudioPlugin::kFineStepLength);
}
