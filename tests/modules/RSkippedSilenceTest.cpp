// The modules that keep time count the blocks that sleep on silence skips as they count processed
// ones: LFOs and sweeps, grain schedules and their draws, the double tracker's drift, warm-ups and
// the smoothers that settle towards new values. Alone in a module list (as catalogue rows run in
// the product), a module renders a tone behind 300 ms of digital silence, which the list sleeps
// through from its first block on, as it renders the tone behind 300 ms at 1e-7, which it never
// sleeps through, in blocks of 1, 7, 512 and 4096 samples alike; and every catalogue module, set
// away from its defaults, renders behind the skipped silence as a list that processes the silence
// renders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RModuleTestTools.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RHostTransport.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "plugin/parameters/RRealParameter.h"
#include "support/RAllocationCounter.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kLead = 14400;  // 300 ms
constexpr int32_t kTone = 48000;  // 1 s
constexpr int32_t kMaxBlock = 4096;

struct RSkipCase {
    const char* name;  // for the test's name
    const char* module;
    // Values (by stored name, normalised) given through the host entry before the first block,
    // as a host restoring a project gives them; on every band of a multiband variant.
    std::vector<std::pair<const char*, double>> settings;
    int32_t bands = 1;  // of a multiband variant
    // The host gives a tempo (no song position): a synchronised LFO steps by it.
    bool tempo = false;
    // The module's phase-synchronisation group (-1: none).
    int32_t phaseGroup = -1;
    // The automatic gain control ramps its gain over each block: its renders differ with the
    // block size, and a render behind digital silence is held against the quiet lead's in blocks
    // of the same size.
    bool rampsPerBlock = false;
};

const RSkipCase kSkipCases[] = {
    {"Chorus", "Chorus", {}},
    {"ChorusMB", "ChorusMB", {}},
    {"Flanger", "Flanger", {}},
    {"FlangerMB", "FlangerMB", {}, 3},
    {"Phaser", "Phaser", {}},
    {"PhaserMB", "PhaserMB", {}},
    {"Tremolo", "Tremolo", {}},
    {"TremoloMB", "TremoloMB", {}, 3},
    {"TremoloOnTheHostTempo", "Tremolo", {{"sync", 1.0}}, 1, true},
    {"TremoloInAPhaseGroup", "Tremolo", {}, 1, false, 0},
    {"Vibrato", "Vibrato", {}},
    {"VibratoMB", "VibratoMB", {}},
    {"SweeperSwept", "Sweeper", {{"FRange1", 0.85}}},
    {"SweeperExTwoFilters",
     "SweeperEx",
     {{"FRange1", 0.85}, {"FilterEnabled2", 1.0}, {"FRange2", 0.2}, {"Type2", 0.3}}},
    {"DoubleTracker", "DoubleTrk", {}},
    {"DoubleTrackerFocused",
     "DoubleTrk",
     {{"Focus", 0.2}, {"Space", 0.4}, {"Saturation", 0.1}, {"DryWet", 0.4}}},
    {"DynamicEqSaturating", "Dyn Eq", {{"SoftSaturation", 0.06}}},
    {"BandPass", "BandPass", {{"HPEnable", 1.0}, {"HPF", 0.3}, {"gain", 0.7}}},
    {"ReverbModulated", "BReverb", {{"ModulationE1", 1.0}, {"ModulationL1", 1.0}}},
    {"GranularPitched", "Granular", {{"Pitch0", 0.7}}},
    {"GranularRandom", "Granular", {{"GrainSizeRandom", 0.3}, {"PanRandom0", 0.5}}},
    {"GranularMB", "GranulMB", {{"GrainSizeRandom", 0.3}}, 3},
    {"WaveFolder", "WFolder", {}, 1, false, -1, true},
    // Folds silence into a constant, which the filters and the gain control follow: the skip runs
    // the folder over the silence.
    {"WaveFolderAsymmetric", "WFolder", {{"Symmetry", 0.7}}, 1, false, -1, true},
    {"WaveFolderMB", "WFoldMB", {}, 1, false, -1, true},
    {"RhythmSequencer", "Rhythm", {}},
};

// The rows the address and thread checkers run (their renders cost many times as much, and they
// look for what the paths do): the modulation base, a multiband engine, the double tracker, the
// equalizer, the reverb, the sweeper, the granular and the gain control.
const char* const kCheckedRows[] = {"TremoloMB",       "DoubleTracker", "DynamicEqSaturating",
                                    "ReverbModulated", "SweeperSwept",  "GranularRandom",
                                    "WaveFolder"};

std::vector<RSkipCase> TabledCases()
{
    std::vector<RSkipCase> cases;
    for (const RSkipCase& c : kSkipCases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (std::find_if(std::begin(kCheckedRows), std::end(kCheckedRows), [&](const char* row) {
                return std::string(row) == c.name;
            }) == std::end(kCheckedRows))
            continue;
#endif
        cases.push_back(c);
    }
    return cases;
}

std::vector<int32_t> BlockSizes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return {7, 4096};
#else
    return {1, 7, 512, 4096};
#endif
}

void SetByStoredName(RAudioPlugin& module, const char* key, double normalized)
{
    for (int32_t i = 0; i < module.GetParameterCount(); ++i) {
        RParameter* parameter = module.GetParameter(i);
        if (parameter->GetStoreName().ToUTF8String() != key)
            continue;
        const int32_t index = module.FindHostParameterIndex(parameter);
        ASSERT_GE(index, 0) << key;
        module.SetParameterFromHost(0, index, normalized);
        return;
    }
    ADD_FAILURE() << "no parameter " << key;
}

using RChannels = std::vector<std::vector<float>>;

// The module a list hosts, or the bands of a multiband variant.
std::vector<RAudioPlugin*> ModulesOf(RModuleTest::RHostedModule& hosted)
{
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(&hosted.Module());
    if (!wrapper)
        return {&hosted.Module()};
    std::vector<RAudioPlugin*> bands;
    for (int32_t b = 0; b < RAudioPluginMB::kBandInstanceCount; ++b)
        bands.push_back(wrapper->GetBand(b));
    return bands;
}

// The case's module alone in a module list at 48 kHz stereo, with its bands and its values.
struct RHostedCase {
    RHostedCase(const RSkipCase& test, int32_t maxBlock, bool offline)
        : hosted(RString(test.module), maxBlock, offline)
    {
        if (auto* wrapper = dynamic_cast<RMultiBandPlugin*>(&hosted.Module()))
            wrapper->SetBandDefaults(test.bands);
        for (RAudioPlugin* module : ModulesOf(hosted))
            for (const auto& [key, value] : test.settings)
                SetByStoredName(*module, key, value);
        hosted.Module().synchronizePhaseIndex = test.phaseGroup;
        transport.tempo = 137.0;
        hostTransport = test.tempo ? &transport : nullptr;
    }
    RModuleTest::RHostedModule hosted;
    RHostTransport transport;
    const RHostTransport* hostTransport = nullptr;
};

// A 440 Hz tone on the left and 330 Hz on the right at half scale for `tone` samples, behind
// kLead samples of `lead`, through a list in blocks of `block`.
RChannels RenderList(RAudioPluginListBase& list, const RHostTransport* transport, float lead, int32_t block,
                     int32_t tone = kTone)
{
    const int32_t length = kLead + tone;
    RChannels input(2, std::vector<float>(static_cast<size_t>(length), lead));
    for (int32_t i = kLead; i < length; ++i) {
        const double t = (i - kLead) / kRate;
        input[0][static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * t));
        input[1][static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 330.0 * t));
    }
    RChannels output(2, std::vector<float>(static_cast<size_t>(length)));
    for (int32_t start = 0; start < length; start += block) {
        const int32_t n = std::min(block, length - start);
        float* in[4] = {input[0].data() + start, input[1].data() + start, nullptr, nullptr};
        float* out[2] = {output[0].data() + start, output[1].data() + start};
        list.ProcessBlock(in, out, n, transport);
    }
    return output;
}

// The tone through the case's module (offline, as a render runs).
RChannels Render(const RSkipCase& test, float lead, int32_t block)
{
    RHostedCase hosted(test, kMaxBlock, true);
    return RenderList(hosted.hosted.list, hosted.hostTransport, lead, block);
}

// The level of a's difference from b over the tone, against b's, in dB.
double DifferenceDB(const RChannels& a, const RChannels& b)
{
    double difference = 0.0, level = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = kLead; i < a[c].size(); ++i) {
            const double d = static_cast<double>(a[c][i]) - b[c][i];
            difference += d * d;
            level += static_cast<double>(b[c][i]) * b[c][i];
        }
    return 10.0 * std::log10(difference / level + 1e-30);
}

void PrintTo(const RSkipCase& test, std::ostream* out)
{
    *out << test.name;
}

class RSkippedSilenceTest : public testing::TestWithParam<RSkipCase> {};

}  // namespace

// Behind 1e-7 the module processes every block. The tone is compared from its first sample on, to
// -100 dB of its level: what the quiet lead itself leaves in the memories lies near -140 dB (-120
// dB in the sweeper's resonances), what block sizes leave of rounding (the chorus's and vibrato's
// oscillators read at other steps) near -106 dB; an oscillator or a schedule that stood still over
// the lead leaves -60 dB and worse.
TEST_P(RSkippedSilenceTest, BehindDigitalSilenceEveryBlockSizeRendersAsBehindAQuietLead)
{
    const RSkipCase& test = GetParam();
    const RChannels quiet = Render(test, 1e-7f, 512);
    for (const int32_t block : BlockSizes()) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        const RChannels silent = Render(test, 0.0f, block);
        const RChannels& reference = test.rampsPerBlock && block != 512 ? Render(test, 1e-7f, block) : quiet;
        EXPECT_LT(DifferenceDB(silent, reference), -100.0);
    }
}

// In real time: a list asleep from its first silent block on skips the blocks after it, and its
// module counts them without allocating once a skipped block has warmed the path.
TEST_P(RSkippedSilenceTest, ASkippedBlockAllocatesNothing)
{
    RHostedCase hosted(GetParam(), 512, false);
    RAudioPluginListBase& list = hosted.hosted.list;
    std::vector<float> silence(512, 0.0f), left(512), right(512);
    float* in[4] = {silence.data(), silence.data(), nullptr, nullptr};
    float* out[2] = {left.data(), right.data()};
    for (int32_t b = 0; b < 2; ++b)
        list.ProcessBlock(in, out, 512, hosted.hostTransport);
    ASSERT_TRUE(list.IsSleeping());
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < 8; ++b)
        list.ProcessBlock(in, out, 512, hosted.hostTransport);
    EXPECT_EQ(counter.Allocations(), 0);
    EXPECT_TRUE(list.IsSleeping());
}

namespace {

// Every real parameter the host lists (on every band of a multiband variant) at a value drawn
// from 0.2 .. 0.8 of its range by `seed`, given before the first block.
void DrawValues(RModuleTest::RHostedModule& hosted, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> draw(0.2, 0.8);
    for (RAudioPlugin* module : ModulesOf(hosted))
        for (int32_t i = 0; i < module->GetParameterCount(); ++i) {
            auto* parameter = dynamic_cast<RRealParameter*>(module->GetParameter(i));
            const int32_t index = parameter ? module->FindHostParameterIndex(parameter) : -1;
            const double value = draw(random);
            if (index >= 0)
                module->SetParameterFromHost(0, index, value);
        }
}

}  // namespace

// Every catalogue module with its values drawn: behind digital silence, which the list sleeps
// through, the tone renders as through a list with sleep on silence off, which processes the
// silence, in blocks of 512 and of 7 (the skipped blocks then end inside the module's own
// steps). A skip leaves the clocks, ramps, draws and memories as processing the silence does: the
// renders agree to the last bits (-140 dB leaves room for a rounding of float sums that the
// block paths do in another order; none of the modules needs it today but the amp). In real time
// the skipped blocks allocate nothing.
TEST(RSkippedSilenceCatalogueTest, EveryModuleAwayFromItsDefaultsSkipsSilenceAsItProcessesIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const unsigned seeds[] = {1};
    const int32_t blocks[] = {512};
#else
    const unsigned seeds[] = {1, 2};
    const int32_t blocks[] = {512, 7};
#endif
    constexpr int32_t kShortTone = 24000;
    RAudioPluginListBase catalogue;
    catalogue.InitializePlugin();
    ASSERT_GE(catalogue.Modules.size(), 40u);
    for (const auto& entry : catalogue.Modules)
        for (const unsigned seed : seeds) {
            SCOPED_TRACE(testing::Message() << entry->Name.ToUTF8String() << ", values of seed " << seed);
            for (const int32_t block : blocks) {
                SCOPED_TRACE(testing::Message() << "blocks of " << block);
                RChannels renders[2];
                for (const bool sleeps : {true, false}) {
                    RModuleTest::RHostedModule hosted(entry->Name, kMaxBlock, true);
                    hosted.list.settings.sleepOnSilence = sleeps;
                    DrawValues(hosted, seed);
                    renders[sleeps ? 0 : 1] = RenderList(hosted.list, nullptr, 0.0f, block, kShortTone);
                }
                EXPECT_LT(DifferenceDB(renders[0], renders[1]), -140.0);
            }

            RModuleTest::RHostedModule hosted(entry->Name, 512, false);
            DrawValues(hosted, seed);
            std::vector<float> silence(512, 0.0f), left(512), right(512);
            float* in[4] = {silence.data(), silence.data(), nullptr, nullptr};
            float* out[2] = {left.data(), right.data()};
            for (int32_t b = 0; b < 2; ++b)
                hosted.list.ProcessBlock(in, out, 512, nullptr);
            ASSERT_TRUE(hosted.list.IsSleeping());
            RTest::RAllocationCounter counter;
            for (int32_t b = 0; b < 8; ++b)
                hosted.list.ProcessBlock(in, out, 512, nullptr);
            EXPECT_EQ(counter.Allocations(), 0);
        }
}

INSTANTIATE_TEST_SUITE_P(Modules, RSkippedSilenceTest, testing::ValuesIn(TabledCases()),
                         [](const testing::TestParamInfo<RSkipCase>& info) {
                             return std::string(info.param.name);
                         });
