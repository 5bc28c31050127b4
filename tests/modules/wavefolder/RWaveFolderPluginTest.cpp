// The wave-folder module: its parameters and stored state, the block path against a numpy model
// of the fold chain (scipy filters, RBJ cookbook sections), the automatic gain control against
// the published K-weighting of loudness metering, the checks every module passes, and the
// processing-state path.

#include "modules/wavefolder/RWaveFolderPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/RCPUFeatureLevel.h"
#include "core/RVariant.h"
#include "dsp/primitives/RPrimitives.h"
#include "io/RXmlElement.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "RWaveFolderTestTools.h"

using namespace RWaveFolderTest;
using RModuleTest::SavedBytes;

namespace {

// One block's worth of the three fold parameters. FoldError sets them on the module before the
// block and passes them to the model as the end of that block's ramp. The previous block's values
// are its start.
struct RTarget
{
    double character, symmetry, nonLinearity;
};

// One row of kFoldCases. A filter frequency of 0 lies below the parameters' range of 20 to 20000
// Hz, so it is never set. It only tells FoldError to leave that filter at its off end and tells
// the model to skip it.
struct RFoldCase
{
    const char* name;
    int32_t oversampling;  // exponent
    double preHP, preLP, postLP;  // 0: off
    std::vector<RTarget> blocks;  // the values set before each block
};

// Runs the case through the block path (or the state path) and the numpy model; returns the
// largest difference.
double FoldError(const RFoldCase& c, bool statePath)
{
    // The fourth argument gives Character, Symmetry and Non-linearity their modulation states. The
    // state path needs them here: without one, a parameter jumps to its new value at the first
    // sample instead of ramping as the model expects.
    auto module = MakeFolder(2, kRate, kBlock, statePath);
    Plain(*module);
    SetOversampling(*module, c.oversampling);
    if (c.preHP > 0.0)
        Edit(*module, module->PreHP, c.preHP);
    if (c.preLP > 0.0)
        Edit(*module, module->PreLP, c.preLP);
    if (c.postLP > 0.0)
        Edit(*module, module->PostLP, c.postLP);
    // Stays null on the block path, which makes the loop below pass a null state to RunBlocks. It
    // is declared outside the loop because one state has to carry the filter histories from block
    // to block.
    std::unique_ptr<RStateMemory> memory;
    if (statePath)
        memory = std::make_unique<RStateMemory>(*module);
    const int32_t blocks = static_cast<int32_t>(c.blocks.size());
    const std::vector<float> input = Tones(static_cast<size_t>(blocks * kBlock));
    std::vector<float> output;
    // The model's data starts with the whole input, and the loop appends six numbers per block
    // after it.
    std::vector<double> data(input.begin(), input.end());
    // The defaults of Character, Symmetry and Non-linearity. Nothing settles the module before the
    // first block, so that block ramps from these. In the first case Character runs from 1 to 0
    // during block 0 and is held at 0 in block 1.
    RTarget previous{1.0, 0.0, 0.0};
    for (int32_t b = 0; b < blocks; ++b)
    {
        const RTarget& t = c.blocks[static_cast<size_t>(b)];
        Edit(*module, module->Character, t.character);
        Edit(*module, module->Symmetry, t.symmetry);
        Edit(*module, module->NonLinearity, t.nonLinearity);
        // Runs a single block at offset b * kBlock, so that each edit takes effect exactly on a
        // block boundary, which is where the model starts a new ramp.
        const std::vector<float> out =
            RunBlocks(*module, input, kBlock, memory ? memory->state : nullptr, b * kBlock, kBlock);
        output.insert(output.end(), out.begin(), out.end());
        // The model reads these by position, as start and end of Character, then Symmetry, then
        // Non-linearity. The third block of the case that crosses 1 without oversampling appends
        // 0.5, 1.5, 0, -0.3, 0.6, 0.
        data.insert(data.end(), {previous.character, t.character, previous.symmetry, t.symmetry,
                                 previous.nonLinearity, t.nonLinearity});
        previous = t;
    }
    // The model takes the oversampling factor and not the exponent, so an exponent of 2 is passed
    // as 4.
    const std::vector<double> model = RTest::RunNumpy(
        kFoldModel, data,
        {std::to_string(kBlock), std::to_string(1 << c.oversampling), std::to_string(blocks), ExactText(kRate),
         ExactText(c.preHP), ExactText(c.preLP), ExactText(c.postLP), statePath ? "state" : "block"});
    // An EXPECT, because a function that returns a value cannot use the ASSERT macros. The test
    // goes on after a mismatch, so the loop is bounded by the shorter of the two vectors.
    EXPECT_EQ(model.size(), output.size());
    double error = 0.0;
    for (size_t i = 0; i < std::min(model.size(), output.size()); ++i)
        error = std::max(error, std::fabs(output[i] - model[i]));
    return error;
}

// The first two blocks of each case share a target: the first ramps there from the defaults if
// they differ, and the second runs with held values. Later blocks with a new target add a ramp
// between two chosen settings, such as Character from 0.7 to 1.3 across the change of shape at 1.
const RFoldCase kFoldCases[] = {
    {"triangle after a ramp down from 1", 0, 0, 0, 0, {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}},
    {"sine held", 0, 0, 0, 0, {{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}},
    {"root sine with symmetry", 0, 0, 0, 0, {{2.0, 0.2, 0.0}, {2.0, 0.2, 0.0}}},
    {"between, non-linearity held then ramping to 0, character crossing 1", 0, 0, 0, 0,
     {{0.5, 0.0, 0.6}, {0.5, 0.0, 0.6}, {1.5, -0.3, 0.0}, {1.5, -0.3, 0.0}}},
    {"just above 1", 0, 0, 0, 0, {{1.0 + 2e-10, 0.0, 0.3}, {1.0 + 2e-10, 0.0, 0.3}}},
    {"4x oversampled, character crossing 1", 2, 0, 0, 0, {{0.7, 0.1, 0.3}, {0.7, 0.1, 0.3}, {1.3, 0.1, 0.3}}},
    {"4x oversampled root sine", 2, 0, 0, 0, {{2.0, 0.0, 0.0}, {2.0, 0.0, 0.0}}},
    {"filters: pre HP 100 Hz, pre LP and post LP 2 kHz", 0, 100.0, 2000.0, 2000.0,
     {{1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}},
};

}  // namespace

// Compares within 1e-6 and not bit for bit, because the module returns float samples and the model
// doubles.
TEST(RWaveFolderPluginTest, TheBlockPathMatchesANumpyModelOfTheFoldChain)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    for (const RFoldCase& c : kFoldCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_LT(FoldError(c, false), 1e-6);
    }
}

TEST(RWaveFolderPluginTest, FiltersAtTheirOffEndsLeaveTheFoldBitIdentical)
{
    // Drive 0 dB, AGC and DC blocker off, fully wet: the output is the kernel's, bit for bit.
    auto module = MakeFolder();
    Plain(*module);
    Edit(*module, module->Character, 0.4);
    Edit(*module, module->NonLinearity, 0.2);
    // Ends the ramps from the default values before the first block. Otherwise Character would
    // still move from 1 to 0.4 there, and the kernel call below, which has no step, could not
    // match.
    Settle(*module);
    const std::vector<float> input = Tones(4 * kBlock);
    const std::vector<float> out = RunBlocks(*module, input, kBlock);
    std::vector<float> expected = input;
    // The three flags are false because nothing moves. In the next test the second and the fifth
    // are true for the block across which Character ramps.
    const RWaveFoldSelection selection = RWaveFoldSelection::ForBlock(0.4, false, 0.2, false, false);
    WaveFoldSettings settings;
    settings.characterStart = 0.4;
    settings.nonLinearityStart = 0.2;
    // One kernel call over all the samples, in place, while the module ran them as four blocks.
    // Bit equality therefore also shows that a block boundary leaves no trace in the output.
    WaveFoldBlock(selection, settings, expected.data(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), sizeof(float) * out.size()));
}

TEST(RWaveFolderPluginTest, AnOversampledBlockFoldsInPiecesAsInOneWholePass)
{
    // The module folds an oversampled block in pieces of a bounded buffer; the output must be the
    // whole-block pass, bit for bit: Upsample, the kernel and Downsample over all n x F raised
    // samples, with Character ramping across the second of three blocks (the third shows the
    // histories the second left). Blocks from one raised piece to many, some that would leave a
    // last piece of a few raised samples, at the generic and at the processor's level.
    constexpr int32_t kLongest = 4096;
    // Room for three of the longest blocks. A shorter n uses only the first 3 * n samples.
    std::vector<float> input(3 * kLongest);
    std::mt19937 random(5);
    // The noise goes beyond -1 to 1, and the fixed seed gives every run of the test the same
    // samples.
    std::uniform_real_distribution<float> noise(-1.8f, 1.8f);
    for (float& x : input)
        x = noise(random);
    for (const int32_t level : {0, -1})
    {
        // The level is forced before the primitive table is reset, so that the table is chosen
        // anew for this level. In the other order the table could still belong to the level
        // before.
        ForceCPUFeatureLevelForTesting(level);
        RPrimitives::ResetPrimitiveTableForTesting();
        // The products span 2 raised samples (one sample at factor 2) to 4194304 (4096 samples at
        // factor 1024), which still fits the int32_t product n * F passed to the kernel below.
        for (const int32_t exponent : {1, 2, 3, 7, 10})
            for (const int32_t n : {kLongest, 2050, 2051, 1025, 3073, 7, 1})
            {
                SCOPED_TRACE("level " + std::to_string(level) + ", 2^" + std::to_string(exponent) + ", " +
                             std::to_string(n) + " samples");
                // A new module for each combination, so its oversampling histories start as empty
                // as those of the channel object used for the expected output. Its capacity is
                // kLongest, the largest n.
                auto module = MakeFolder(2, kRate, kLongest);
                Plain(*module);
                SetOversampling(*module, exponent);
                Edit(*module, module->Character, 0.4);
                Edit(*module, module->NonLinearity, 0.2);
                Settle(*module);
                std::vector<float> out = RunBlocks(*module, input, n, nullptr, 0, n);
                // No Settle follows this edit, so block 1 ramps from 0.4 to 1.6 and block 2 holds
                // 1.6.
                Edit(*module, module->Character, 1.6);
                for (int32_t block = 1; block < 3; ++block)
                {
                    const std::vector<float> next = RunBlocks(*module, input, n, nullptr, block * n, n);
                    out.insert(out.end(), next.begin(), next.end());
                }

                const int32_t F = 1 << exponent;
                RLightOversampler oversampler;
                oversampler.Setup(kRate, F, 5);
                // A single channel object serves all three blocks. Its histories must carry over
                // between them as the module's do, or the blocks after the first would differ.
                RLightOversamplerChannel channel;
                std::vector<float> raised(static_cast<size_t>(n) * F), expected(3 * static_cast<size_t>(n));
                for (int32_t block = 0; block < 3; ++block)
                {
                    WaveFoldSettings settings;
                    settings.characterStart = block == 2 ? 1.6 : 0.4;
                    // The ramp's 1.2 is spread over the raised samples and not over the n input
                    // samples. With n = 1025 and a factor of 8, the step is 1.2 / 8200, about
                    // 0.000146.
                    settings.characterStep = block == 1 ? 1.2 / (static_cast<double>(n) * F) : 0.0;
                    settings.nonLinearityStart = 0.2;
                    const RWaveFoldSelection selection =
                        RWaveFoldSelection::ForBlock(settings.characterStart, block == 1, 0.2, false, block == 1);
                    oversampler.Upsample(channel, input.data() + block * n, raised.data(), n);
                    WaveFoldBlock(selection, settings, raised.data(), n * F);
                    oversampler.Downsample(channel, raised.data(), expected.data() + block * n, n);
                }
                EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), sizeof(float) * out.size()));
            }
    }
    // The forced level is global to the process. Restoring it and resetting the table again keeps
    // later tests at the processor's own level.
    ForceCPUFeatureLevelForTesting(-1);
    RPrimitives::ResetPrimitiveTableForTesting();
}

TEST(RWaveFolderPluginTest, TheAGCMatchesTheKWeightedLoudnessOfTheInputAndOnlyAttenuatesAtFirst)
{
    R_REQUIRE_PYTHON("numpy", "scipy");
    auto module = MakeFolder();
    // A drive of 30 dB makes the folded signal much louder than the input, so the output can only
    // match the input's loudness if the gain control pulls it down.
    Edit(*module, module->GainIn, 30.0);
    Settle(*module);
    // Whole blocks that cover a little more than three seconds: the division rounds down and the
    // added block makes up for it.
    const int32_t blocks = static_cast<int32_t>(3.0 * kRate) / kBlock + 1;
    std::vector<float> input(static_cast<size_t>(blocks * kBlock));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 1000.0 * i / kRate));
    std::vector<float> output;
    for (int32_t b = 0; b < blocks; ++b)
    {
        // One block per call, so that the gain can be read after each of them.
        const std::vector<float> out = RunBlocks(*module, input, kBlock, nullptr, b * kBlock, kBlock);
        output.insert(output.end(), out.begin(), out.end());
        // Only blocks that end before two seconds have to keep the gain at or below 1. After that
        // it may rise above 1 to reach the target.
        if ((b + 1) * kBlock < static_cast<int32_t>(2.0 * kRate)) {
            ASSERT_LE(module->GetOwnState().agc.gain, 1.0) << "block " << b;
        }
    }
    // Input and output go to the script in one array, and the sample count passed as its argument
    // tells it where to split them.
    std::vector<double> data(input.begin(), input.end());
    data.insert(data.end(), output.begin(), output.end());
    // The loudness standard's K-weighting filters at 48 kHz.
    const std::vector<double> levels = RTest::RunNumpy(R"(
from scipy import signal
n = int(args[0]); x = data[:n]; y = data[n:]; w = int(0.4 * 48000)
b1 = [1.53512485958697, -2.69169618940638, 1.19839281085285]; a1 = [1.0, -1.69065929318241, 0.73248077421585]
b2 = [1.0, -2.0, 1.0]; a2 = [1.0, -1.99004745483398, 0.99007225036621]
kw = lambda s: signal.lfilter(b2, a2, signal.lfilter(b1, a1, s))
emit(np.array([10 * np.log10(np.mean(kw(x)[-w:] ** 2)), 10 * np.log10(np.mean(kw(y)[-w:] ** 2))])))",
                                                       data, {std::to_string(input.size())});
    ASSERT_EQ(levels.size(), 2u);
    // Both levels are taken over the last 0.4 seconds, 19200 samples at 48 kHz, long after the
    // start, so the time the gain control needs to settle does not count. The result may be off by
    // half a decibel either way.
    EXPECT_NEAR(levels[1], levels[0], 0.5);
}

TEST(RWaveFolderPluginTest, ModuleChecksRatesSilenceDryWetAndSplitBlocks)
{
    // 44.1 to 192 kHz: finite, bounded and audible.
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        auto module = MakeFolder(2, rate);
        SetOversampling(*module, 1);
        Edit(*module, module->GainIn, 12.0);
        Edit(*module, module->Character, 1.4);
        Edit(*module, module->NonLinearity, 0.3);
        Edit(*module, module->PreHP, 100.0);
        Edit(*module, module->PostLP, 5000.0);
        const std::vector<float> out = RunBlocks(*module, Tones(20 * kBlock, rate, 0.5), kBlock);
        double peak = 0.0;
        for (const float v : out)
        {
            // This has to come before the peak is updated: std::max(peak, NaN) returns the old
            // peak, so a NaN would not show up in the bounds below.
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
        }
        EXPECT_GT(peak, 0.01);
        EXPECT_LT(peak, 10.0);
    }

    // Silence with Symmetry 0 stays silent in every shape mode, AGC and DC blocker on.
    for (const double character : {0.0, 0.5, 1.0, 1.5, 2.0})
        for (const double nonLinearity : {0.0, 0.5})
        {
            SCOPED_TRACE(testing::Message() << "character " << character << " non-linearity " << nonLinearity);
            auto module = MakeFolder();
            SetOversampling(*module, 2);
            Edit(*module, module->Character, character);  // the first block ramps to it
            Edit(*module, module->NonLinearity, nonLinearity);
            // Four blocks cover both cases: the first ramps from the default settings and the rest
            // hold the new ones.
            const std::vector<float> out = RunBlocks(*module, std::vector<float>(4 * kBlock, 0.0f), kBlock);
            // Compared by value, so a negative zero also counts as silence, which a byte
            // comparison would refuse.
            for (const float v : out)
                ASSERT_EQ(v, 0.0f);
        }

    // Dry/Wet 0 returns the input bit for bit, whatever the fold does.
    {
        auto module = MakeFolder();
        SetOversampling(*module, 2);
        Edit(*module, module->GainIn, 30.0);
        Edit(*module, module->DryWet, 0.0);
        const std::vector<float> input = Tones(4 * kBlock);
        RunBlocks(*module, input, kBlock, nullptr, 0, kBlock);  // the mix ramps to 0 here
        // Takes the three blocks after the ramp and compares them with the input from the same
        // offset. A dry signal delayed by even one sample would fail, although the fold runs at
        // four times the rate.
        const std::vector<float> out = RunBlocks(*module, input, kBlock, nullptr, kBlock, 3 * kBlock);
        EXPECT_EQ(0, std::memcmp(out.data(), input.data() + kBlock, sizeof(float) * out.size()));
    }

    // One block equals split blocks (AGC off: its gain ramps per block by design).
    {
        // Both modules get the same capacity of two blocks, so the length of each call is the only
        // difference between them.
        auto whole = MakeFolder(2, kRate, 2 * kBlock);
        auto split = MakeFolder(2, kRate, 2 * kBlock);
        for (RWaveFolderPlugin* m : {whole.get(), split.get()})
        {
            m->AGC.SetState(false);
            SetOversampling(*m, 2);
            Edit(*m, m->Character, 0.6);
            Edit(*m, m->NonLinearity, 0.4);
            Edit(*m, m->PreHP, 150.0);
            Edit(*m, m->PostLP, 8000.0);
            // A ramp lasts for one call, so an unfinished one would take twice as long in the
            // module with the longer blocks and the two outputs would differ.
            Settle(*m);
        }
        const std::vector<float> input = Tones(8 * kBlock);
        const std::vector<float> a = RunBlocks(*whole, input, 2 * kBlock);
        const std::vector<float> b = RunBlocks(*split, input, kBlock);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-6) << i;
    }
}

TEST(RWaveFolderPluginTest, ParametersTextsAndTheirStore)
{
    auto module = MakeFolder();
    RWaveFolderPlugin& m = *module;
    EXPECT_EQ(m.GetName().ToUTF8String(), "RWaveFolder");
    EXPECT_EQ(m.GetCategory().ToUTF8String(), "Distortion");
    EXPECT_EQ(m.GetTailSize(), 0);
    EXPECT_EQ(m.multiParameterCount, 0);
    // One row per parameter, listed in the order of registration that the loop checks. For the
    // real parameters, step is the range divided by 4000: Drive spans 104 dB, which gives 0.026,
    // and the filters span 19980 Hz, which gives 4.995. A null text skips the check of the value
    // text.
    const struct
    {
        RParameter* parameter;
        const char* name;
        const char* key;
        double minimum, maximum, initial, step;
        const char* text;
        bool resets;
        double reference;
    } rows[] = {
        {&m.GainIn, "Drive", "GainIn", -24, 80, 0, 0.026, "0.00 dB", false, 0.5},
        {&m.GainOut, "Gain Out", "GainOut", -24, 24, 0, 0.012, "0.00 dB", false, 0.5},
        {&m.DryWet, "Dry/Wet", "DryWet", 0, 1, 1, 0.00025, "100.0%", false, 0.0},
        {&m.Character, "Character", "Character", 0, 2, 1, 0.0005, "100.0%", false, 0.0},
        {&m.Symmetry, "Symmetry", "Symmetry", -1, 1, 0, 0.0005, "0.00%", false, 0.5},
        {&m.NonLinearity, "Non-linearity", "NonLinearity", 0, 1, 0, 0.00025, "0.00%", false, 0.0},
        {&m.PreHP, "Pre HP", "PreHP", 20, 20000, 20, 4.995, "Off", true, 0.0},
        {&m.PreLP, "Pre LP", "PreLP", 20, 20000, 20000, 4.995, "Off", true, 1.0},
        {&m.PostLP, "Post LP", "PostLP", 20, 20000, 20000, 4.995, "Off", true, 1.0},
        {&m.Oversampling, "Oversampling", "Oversampling", 0, 10, 0, 1, "1", true, 0.0},
        {&m.AGC, "Automatic gain control", "AGC", 0, 1, 1, 1, nullptr, false, 0.0},
        {&m.DCBlocker, "DC blocker", "DCBlocker", 0, 1, 1, 1, nullptr, false, 0.0},
    };
    int32_t previousIndex = -1;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        RParameter* p = row.parameter;
        EXPECT_EQ(p->GetName().ToUTF8String(), row.name);
        EXPECT_EQ(p->GetStoreName().ToUTF8String(), row.key);
        EXPECT_EQ((p->ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets);
        const bool furtherOptionOff = p == &m.GainOut || p == &m.Oversampling || p == &m.AGC || p == &m.DCBlocker;
        // Bit 0x80 must be clear for these four parameters and set for the other eight.
        EXPECT_EQ((p->ParameterFlagsA & 0x80) == 0, furtherOptionOff);
        if (row.text) {
            EXPECT_EQ(p->GetValueText().ToUTF8String(), row.text);
        }
        // Registration order: Symmetry before Non-linearity, whatever the members' order.
        int32_t index = -1;
        // The index stays at -1 for a parameter that is not registered. Since previousIndex is
        // never below -1, the check after the loop then fails.
        for (int32_t i = 0; i < m.GetParameterCount(); ++i)
            if (m.GetParameter(i) == p)
                index = i;
        EXPECT_GT(index, previousIndex);
        previousIndex = index;
        // The numeric columns are compared only for parameters that are real ones. For any other
        // kind the cast gives null and those columns go unread.
        if (auto* real = dynamic_cast<RRealParameter*>(p))
        {
            const RDoubleValue& v = real->GetValue();
            EXPECT_DOUBLE_EQ(v.minimum, row.minimum);
            EXPECT_DOUBLE_EQ(v.maximum, row.maximum);
            EXPECT_DOUBLE_EQ(v.defaultValue, row.initial);
            EXPECT_DOUBLE_EQ(real->GetParameterValue(), row.initial);
            EXPECT_NEAR(v.increment, row.step, 1e-12);
            EXPECT_NEAR(v.maximumIncrement, 10 * row.step, 1e-12);
            EXPECT_DOUBLE_EQ(v.referenceFraction, row.reference);
        }
    }
    // A positive gain is shown with a plus sign, while 0 reads as plain "0.00 dB", as the table
    // above expects.
    RModuleTest::SetReal(m.GainOut, 1.5);
    EXPECT_EQ(m.GainOut.GetValueText().ToUTF8String(), "+1.50 dB");
    RModuleTest::SetReal(m.GainOut, 0.0);
    EXPECT_EQ(m.GainOut.GetDisplayName(true).ToUTF8String(), "Output");
    for (RParameter* filter : {static_cast<RParameter*>(&m.PreHP), static_cast<RParameter*>(&m.PreLP),
                               static_cast<RParameter*>(&m.PostLP)})
    {
        EXPECT_EQ(filter->colorHint, 0xff007f1bu);
        EXPECT_EQ(filter->versionStamp, 92300);
    }
    EXPECT_EQ(m.Character.versionStamp, 0);
    EXPECT_EQ(m.GainIn.GetHelpText().ToUTF8String(),
              "<name>Drive</name> defines the power modification applied to the input signal. The higher the "
              "drive, the more processed the signal will be.");

    // Oversampling shows 2^k and reads typed factors back as exponents.
    SetOversampling(m, 3);
    EXPECT_EQ(m.Oversampling.GetValueText().ToUTF8String(), "8");
    // The result is a fraction of the exponent's range of 0 to 10: "8" is 2^3, and 3 / 10 gives
    // 0.3. A factor that is not a power of two also ends on an exponent, so "10" gives 3 as well.
    EXPECT_DOUBLE_EQ(m.Oversampling.ParseNormalizedValue(RString(u"8")), 0.3);
    EXPECT_DOUBLE_EQ(m.Oversampling.ParseNormalizedValue(RString(u"10")), 0.3);
    EXPECT_DOUBLE_EQ(m.Oversampling.ParseNormalizedValue(RString(u"1")), 0.0);
    SetOversampling(m, 10);
    EXPECT_EQ(m.GetOversamplingFactor(), 1024);
    SetOversampling(m, 0);
    EXPECT_EQ(m.GetOversamplingFactor(), 1);

    // A filter change asks for a reset; a Character change does not.
    RModuleTest::SetReal(m.Character, 0.3);
    // Oversampling asks for a reset too, so this also relies on the SetOversampling calls above
    // having carried out theirs.
    EXPECT_FALSE(m.ConsumeResetPending());
    RModuleTest::SetReal(m.PreHP, 100.0);
    EXPECT_TRUE(m.ConsumeResetPending());

    // A fresh instance stores none of the twelve.
    auto fresh = MakeFolder();
    RXmlElement blank("State");
    // An RStorer with 1 in front writes into the element, and one with 0 reads from it.
    fresh->StoreLock(RStorer{1, &blank});
    for (const auto& row : rows)
        EXPECT_EQ(blank.FindAttribute(RAttributeKey(RString(("#" + std::string(row.key)).c_str()))), nullptr)
            << row.key;

    // Frequencies are stored as decimal logarithms: 3 is 1000 Hz; the range ends snap and read "Off".
    Edit(m, m.PreHP, 1000.0);
    Edit(m, m.GainIn, 12.5);
    // Switched off because only values that differ from their defaults are stored, so leaving it
    // on would not test that the setting comes back.
    m.AGC.SetState(false);
    RXmlElement root("State");
    m.StoreLock(RStorer{1, &root});
    const RAttributeNode* stored = root.FindAttribute(RAttributeKey(RString(u"#PreHP")));
    ASSERT_NE(stored, nullptr);
    EXPECT_NEAR(stored->GetValue().GetDouble(), 3.0, 1e-12);
    auto loaded = MakeFolder();
    loaded->StoreLock(RStorer{0, &root});
    // The frequency has gone through a logarithm and back, so it needs a small tolerance. Drive is
    // compared far more tightly.
    EXPECT_NEAR(loaded->PreHP.GetParameterValue(), 1000.0, 1e-9);
    EXPECT_DOUBLE_EQ(loaded->GainIn.GetParameterValue(), 12.5);
    EXPECT_FALSE(loaded->AGC.GetState());
    // Comparing the two saves byte for byte also covers the stored settings that are not checked
    // one by one above.
    EXPECT_EQ(SavedBytes(*loaded), SavedBytes(m));

    RVariant value;
    // The logarithm of 20000 rounded to five decimals. Raised again it gives about 20000.0002,
    // which is past the end of the range and outside the 1e-4 tolerance below, so the value must
    // snap to 20000 to pass and to read "Off".
    value.SetDouble(4.30103);
    root.SetAttribute(RAttributeKey(RString(u"#PreLP")), value);
    // The same rounding at the low end gives about 20.0000002, just inside the range. It has to
    // snap to 20 as well, or the text would not be "Off".
    value.SetDouble(1.30103);
    root.SetAttribute(RAttributeKey(RString(u"#PreHP")), value);
    // Loads into the instance that already holds 1000 Hz for Pre HP, so the stored value has to
    // replace an earlier one.
    loaded->StoreLock(RStorer{0, &root});
    EXPECT_NEAR(loaded->PreLP.GetParameterValue(), 20000.0, 1e-4);
    EXPECT_EQ(loaded->PreLP.GetValueText().ToUTF8String(), "Off");
    EXPECT_NEAR(loaded->PreHP.GetParameterValue(), 20.0, 1e-4);
    EXPECT_EQ(loaded->PreHP.GetValueText().ToUTF8String(), "Off");
}
