/*
 * Drives a gain, panorama and widening module with short synthetic signals and compares the output
 * with closed formulas, a numpy model or a second module. Two routes are exercised: the block
 * path, where a changed value ramps in, and the state path, where it steps. The usual course is to
 * build a module, set its seven values, run one block to let the ramps pass and compare the
 * second. The last tests cover parameter texts, storing, and a list host that must give the same
 * audio as the module alone.
 */
#include "modules/modulation/RVelmoVolumePanoramaPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "../RModuleTestTools.h"

using RModuleTest::MakeBasicModule;
using RModuleTest::SavedBytes;
using RModuleTest::SetReal;

namespace {

// Both the default signal length and the divisor of the expected gain ramp, since a ramp spans
// exactly one block.
constexpr int32_t kBlock = 256;
using Channels = std::vector<std::vector<float>>;

std::unique_ptr<RVelmoVolumePanoramaPlugin> MakeVolPan(int32_t channels)
{
    return MakeBasicModule<RVelmoVolumePanoramaPlugin>(channels);
}

// Distinct test signals per channel.
Channels Signal(int32_t channels, int32_t n = kBlock)
{
    // Each channel gets its own frequency and its own offset (-0.1, 0, +0.1 for channels 0, 1, 2),
    // so swapped or wrongly mixed channels cannot match by chance.
    Channels in(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n)));
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < n; ++i)
            in[c][static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * (i + 1) * (c + 1)) + 0.1f * (c - 1);
    return in;
}

// The pointers refer to the storage of `buffers`, which has to outlive them and must not be
// resized while they are in use.
std::vector<float*> Pointers(Channels& buffers)
{
    std::vector<float*> p;
    for (auto& b : buffers)
        p.push_back(b.data());
    return p;
}

// One block through the block path, or through the state path as a module host runs it.
Channels RunBlock(RVelmoVolumePanoramaPlugin& module, Channels in, bool statePath)
{
    // The output starts at 7, far above any test signal, so a sample the module leaves unwritten
    // shows up in the comparison. The length is taken from channel 0, so `in` needs at least one
    // channel and equal lengths in all of them.
    Channels out(in.size(), std::vector<float>(in[0].size(), 7.0f));
    auto i = Pointers(in), o = Pointers(out);
    const auto n = static_cast<int32_t>(in[0].size());
    if (statePath)
    {
        // Parameter changes made since the previous block have to be picked up before the state
        // call, so the preparation runs ahead of every block. No separate state is handed over
        // here; the list host test at the end passes one.
        module.PrepareProcessState();
        module.ProcessBasicPluginState(nullptr, nullptr, i.data(), o.data(), n, false);
    }
    else
        module.ProcessBasicPlugin(i.data(), o.data(), n);
    return out;
}

// The numpy model of both paths for steady parameters: args path, gain dB, volume, pan, law dB,
// left dB, right dB, widening; data the two channels.
const char* const kModel = R"(
path = args[0]; g, v, p, law, gl, gr, w = map(float, args[1:8])
n = len(data) // 2; L = data[:n].copy(); R = data[n:].copy()
db = lambda d: 10.0 ** (d / 20.0)
def pan(L, R, p):
    c = db(law - 6.0); s = 1.0 + (c - 1.0) * abs(p)
    return (s * (1 - p) * L, s * (R + p * L)) if p >= 0 else (s * (L - p * R), s * (1 + p) * R)
L = L * db(g) * v * v; R = R * db(g) * v * v
if path == 'block':
    L = L * db(gl); R = R * db(gr); L, R = pan(L, R, p)
    W = 1.0 + w; k = 0.5 / np.sqrt((1.0 + W * W) / 2.0)
    L, R = k * (1 + W) * L + k * (1 - W) * R, k * (1 + W) * R + k * (1 - W) * L
else:
    L, R = pan(L, R, max(-1.0, min(1.0, p))); L = L * db(gl); R = R * db(gr)
    if abs(w) >= 1e-10:
        W = 1.0 + w; m = db(0.55 * w * w - 4.85 * w if w >= 0 else -2.3 * w)
        L, R = m * 0.5 * ((1 + W) * L + (1 - W) * R), m * 0.5 * ((1 + W) * R + (1 - W) * L)
emit(np.concatenate([L, R])))";

// The fields stand in the order in which the model unpacks its arguments after the path name, so a
// reordering here must be repeated in `Model` and in the script. Gain, law, left and right are in
// dB; volume acts squared, so 0.5 means a factor of 0.25.
struct Setting
{
    double gain, volume, pan, law, left, right, widening;
};

// Sets all seven values, so no default slips into a comparison. On the block path the new values
// are reached only after one further block.
void Apply(RVelmoVolumePanoramaPlugin& m, const Setting& s)
{
    SetReal(m.Gain, s.gain);
    SetReal(m.Volume, s.volume);
    SetReal(m.Panorama, s.pan);
    SetReal(m.PanoramaLaw, s.law);
    SetReal(m.GainLeft, s.left);
    SetReal(m.GainRight, s.right);
    SetReal(m.Widening, s.widening);
}

// Stereo only: the left samples are followed by the right ones, and the script halves the array
// again. The result has the same layout.
std::vector<double> Model(bool statePath, const Setting& s, const Channels& in)
{
    std::vector<double> data(in[0].begin(), in[0].end());
    data.insert(data.end(), in[1].begin(), in[1].end());
    std::vector<std::string> args = {statePath ? "state" : "block"};
    // `std::to_string` writes six decimals, which is enough for the settings used here; a finer
    // value would reach the model rounded.
    for (double v : {s.gain, s.volume, s.pan, s.law, s.left, s.right, s.widening})
        args.push_back(std::to_string(v));
    return RTest::RunNumpy(kModel, data, args);
}

}  // namespace

// The comparison is exact, not within a tolerance, so at the defaults every stage has to multiply
// by exactly 1 or be left out. A law of 6 dB is the neutral one: the model's factor is 10^((6 - 6)
// / 20) = 1 at any panorama.
TEST(RVelmoVolumePanoramaPluginTest, AtItsDefaultsEitherPathPassesTheInputUnchanged)
{
    for (const bool statePath : {false, true})
        for (const int32_t channels : {1, 2, 3})
        {
            auto module = MakeVolPan(channels);
            const Channels in = Signal(channels);
            EXPECT_EQ(RunBlock(*module, in, statePath), in) << statePath << " " << channels;
        }
}

TEST(RVelmoVolumePanoramaPluginTest, BothPathsFollowTheNumpyModelAcrossPanLawGainsAndWidening)
{
    R_REQUIRE_PYTHON("numpy");
    // The widening results noted beside the rows are those of the block path, which scales by k =
    // 0.5 / sqrt((1 + W²) / 2) with W = 1 + widening. The state path has a dB curve instead: at -1
    // it is +2.3 dB, so both sides get about 0.652 (L + R) where the block path gives 0.707 (L +
    // R).
    const Setting settings[] = {
        {0, 1, 1.0, 6, 0, 0, 0},        // full right: left 0, right R + L
        {0, 1, 1.0, 0, 0, 0, 0},        // law 0 dB: right (R + L) at -6 dB
        {0, 1, -0.5, 6, 0, 0, 0},       // L + 0.5 R and 0.5 R
        {0, 1, 0, 6, 0, 0, -1.0},       // "Mono": (L + R) / sqrt 2 on both
        {0, 1, 0, 6, 0, 0, 2.0},        // (4L - 2R) / (2 sqrt 5)
        {0, 1, 0, 6, 0, 0, 1.0},
        {-3, 0.7, 0.3, -12, 4, -2, 0.5},  // every stage at once: the gains' order shows
        {5, 0.9, -0.8, 12, -6, 3, -0.4},
    };
    const Channels in = Signal(2);
    for (const bool statePath : {false, true})
        for (const Setting& s : settings)
        {
            SCOPED_TRACE(std::string(statePath ? "state" : "block") + " pan " + std::to_string(s.pan) + " law " +
                         std::to_string(s.law) + " widening " + std::to_string(s.widening));
            // A new module for each setting keeps ramps and values of the previous case out of
            // this one.
            auto module = MakeVolPan(2);
            Apply(*module, s);
            RunBlock(*module, in, statePath);  // the ramps towards the new values pass
            const Channels out = RunBlock(*module, in, statePath);
            const std::vector<double> expected = Model(statePath, s, in);
            // 512 values, left before right, which is why the loop below reads `expected[c *
            // kBlock + i]`. In the row with every stage active the paths differ: the block path
            // applies the left and right gains before the panorama, so left signal moved to the
            // right side carries the left gain; the state path applies them after it.
            ASSERT_EQ(expected.size(), 2u * kBlock);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    ASSERT_NEAR(out[c][i], expected[c * kBlock + i], 2e-6) << "channel " << c << " sample " << i;
        }
}

TEST(RVelmoVolumePanoramaPluginTest, AGainChangeRampsOverTheNextBlockThenHolds)
{
    auto module = MakeVolPan(2);
    Channels ones(2, std::vector<float>(kBlock, 1.0f));
    // One block at the default gain of 1 fixes the value from which the ramp starts.
    RunBlock(*module, ones, false);
    SetReal(module->Gain, 6.0);
    const Channels ramp = RunBlock(*module, ones, false);
    const Channels held = RunBlock(*module, ones, false);
    // 6 dB is a factor of about 1.9953. Sample 0 of the ramp is still 1, sample 128 is about
    // 1.4976 and sample 255 about 1.9914; the full gain is first reached at sample 0 of the next
    // block.
    const double g = std::pow(10.0, 6.0 / 20.0);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kBlock; ++i)
        {
            ASSERT_NEAR(ramp[c][i], 1.0 + i * (g - 1.0) / kBlock, 1e-6) << i;
            ASSERT_NEAR(held[c][i], g, 1e-6) << i;
        }
    // The state path steps at the block boundary instead.
    auto stepped = MakeVolPan(2);
    RunBlock(*stepped, ones, true);
    SetReal(stepped->Gain, 6.0);
    const Channels step = RunBlock(*stepped, ones, true);
    // The first sample of one channel and the last of the other are enough to tell a step from a
    // ramp, as a ramp would still give 1 at sample 0.
    EXPECT_NEAR(step[0][0], g, 1e-6);
    EXPECT_NEAR(step[1][kBlock - 1], g, 1e-6);
}

TEST(RVelmoVolumePanoramaPluginTest, ChannelCountsDecideWhichStagesAct)
{
    const Setting s{6, 0.5, 0.5, 6, -6, 3, 1.0};
    // Volume 0.5 enters squared, hence 0.25; with 6 dB of gain the product is about 0.4988. The
    // mono output is that times the -6 dB left gain, about 0.25 in all, with panorama, right gain
    // and widening having no effect.
    const double gv = std::pow(10.0, 6.0 / 20.0) * 0.25;
    const double left = std::pow(10.0, -6.0 / 20.0);
    // Mono: output gain, volume and the left gain only.
    for (const bool statePath : {false, true})
    {
        auto mono = MakeVolPan(1);
        Apply(*mono, s);
        const Channels in = Signal(1);
        RunBlock(*mono, in, statePath);
        const Channels out = RunBlock(*mono, in, statePath);
        for (int32_t i = 0; i < kBlock; ++i)
            ASSERT_NEAR(out[0][i], in[0][i] * gv * left, 1e-6) << statePath << " " << i;
    }
    // Three channels: the third gets gain and volume; the block path pans and widens 0 and 1,
    // the state path pans only an exactly stereo signal.
    const Channels in = Signal(3);
    for (const bool statePath : {false, true})
    {
        auto module = MakeVolPan(3);
        Apply(*module, s);
        RunBlock(*module, in, statePath);
        const Channels out = RunBlock(*module, in, statePath);
        for (int32_t i = 0; i < kBlock; ++i)
            ASSERT_NEAR(out[2][i], in[2][i] * gv, 1e-6) << i;
        // Same setting except for a panorama of 0, so a difference in channel 0 can come from the
        // panorama alone.
        auto panless = MakeVolPan(3);
        Apply(*panless, {6, 0.5, 0.0, 6, -6, 3, 1.0});
        RunBlock(*panless, in, statePath);
        const Channels reference = RunBlock(*panless, in, statePath);
        // The two flags are compared with each other: on the state path the outputs must be equal,
        // on the block path they must differ.
        EXPECT_EQ(out[0] == reference[0], statePath);
    }
}

TEST(RVelmoVolumePanoramaPluginTest, TheStatePathHoldsAPanoramaBeyondTheRange)
{
    // A value past the range (a link or a stored state may set the applied value) acts as the end.
    const Channels in = Signal(2);
    auto over = MakeVolPan(2), end = MakeVolPan(2);
    // Unheld, 1.5 would make the left factor 1 - p = -0.5 and let an inverted left signal through
    // instead of silence. One block per comparison is enough, because the state path has no ramp
    // to wait for, and so the same two modules can go on to the lower end.
    over->Panorama.SetAppliedValue(1.5);
    SetReal(end->Panorama, 1.0);
    EXPECT_EQ(RunBlock(*over, in, true), RunBlock(*end, in, true));
    over->Panorama.SetAppliedValue(-3.0);
    SetReal(end->Panorama, -1.0);
    EXPECT_EQ(RunBlock(*over, in, true), RunBlock(*end, in, true));
}

TEST(RVelmoVolumePanoramaPluginTest, SplitBlocksSilenceAndAllocation)
{
    const Setting s{-2, 0.8, 0.4, 0, 1, -1, 0.7};
    Channels in = Signal(2, 512);
    auto whole = MakeVolPan(2), split = MakeVolPan(2);
    Apply(*whole, s);
    Apply(*split, s);
    // Both modules first run the same whole block. Ramps span a block, so with changes still under
    // way the 200-sample block would ramp faster than the 512-sample one and the outputs would
    // differ for that reason.
    RunBlock(*whole, in, false);
    RunBlock(*split, in, false);
    const Channels a = RunBlock(*whole, in, false);
    // The second part holds the remaining 312 samples, so sample 200 of the whole block is
    // compared with sample 0 of `b2`.
    Channels first = {{in[0].begin(), in[0].begin() + 200}, {in[1].begin(), in[1].begin() + 200}};
    Channels second = {{in[0].begin() + 200, in[0].end()}, {in[1].begin() + 200, in[1].end()}};
    const Channels b1 = RunBlock(*split, first, false), b2 = RunBlock(*split, second, false);
    for (int32_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 512; ++i)
            ASSERT_NEAR(a[c][i], i < 200 ? b1[c][i] : b2[c][i - 200], 1e-6) << i;

    // Compared exactly: zero input has to stay zero on both paths, with no residue of the earlier
    // signal.
    Channels silence(2, std::vector<float>(kBlock, 0.0f));
    for (const bool statePath : {false, true})
        EXPECT_EQ(RunBlock(*whole, silence, statePath), silence);

    // The buffer and its pointers are built before counting starts, and the module is called
    // directly because `RunBlock` allocates its output. Input and output are the same memory, so
    // in-place processing is run as well.
    Channels buffer = Signal(2);
    auto p = Pointers(buffer);
    RTest::RAllocationCounter counter;
    for (int32_t b = 0; b < 3; ++b)
    {
        // New values in every round keep the ramps and the recalculation of the factors inside the
        // counted stretch, and so the parameter edits too.
        SetReal(whole->Panorama, -0.1 * b);
        SetReal(whole->Widening, 0.2 * b);
        whole->ProcessBasicPlugin(p.data(), p.data(), kBlock);
        whole->PrepareProcessState();
        whole->ProcessBasicPluginState(nullptr, nullptr, p.data(), p.data(), kBlock, false);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RVelmoVolumePanoramaPluginTest, ParametersTextsAndTheirStore)
{
    auto module = MakeVolPan(2);
    RVelmoVolumePanoramaPlugin& m = *module;
    EXPECT_EQ(m.GetName().ToUTF8String(), "RVelmoVolumePanorama");
    EXPECT_EQ(m.GetCategory().ToUTF8String(), "Filter");
    // `origin` is the reference point as a fraction of the range: 0 in -1..2 is 1/3, and 0 in
    // -24..24 is 0.5. For the law it is not the initial value, as 6 in -12..12 would be 0.75. A
    // null `help` leaves the help text unchecked.
    const struct
    {
        RRealParameter* parameter;
        const char* name;
        const char* id;
        double minimum, maximum, initial, origin;
        bool keepsDefaultFlag;
        const char* help;
    } rows[] = {
        {&m.Volume, "Volume", "Volume", 0, 1, 1, 0, false, "<name>Volume</name> controls the output level."},
        {&m.Gain, "Gain", "Gain", -24, 24, 0, 0.5, false, "<name>Output gain</name> defines the output gain."},
        {&m.Panorama, "Panorama", "Panorama", -1, 1, 0, 0.5, false,
         "<name>Panorama</name> defines the output panorama."},
        {&m.PanoramaLaw, "Panorama law", "PanoramaLaw", -12, 12, 6, 0.5, false, nullptr},
        {&m.GainLeft, "Gain left", "GainLeft", -24, 24, 0, 0.5, false,
         "<name>Gain left</name> defines the output volume adjustment for the left channel."},
        {&m.GainRight, "Gain right", "GainRight", -24, 24, 0, 0.5, false,
         "<name>Gain right</name> defines the output volume adjustment for the right channel."},
        {&m.Widening, "Widening", "Widening", -1, 2, 0, 1.0 / 3.0, true, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const RDoubleValue& v = row.parameter->GetValue();
        EXPECT_EQ(row.parameter->GetName().ToUTF8String(), row.name);
        EXPECT_EQ(row.parameter->GetStoreName().ToUTF8String(), row.id);
        EXPECT_EQ(v.minimum, row.minimum);
        EXPECT_EQ(v.maximum, row.maximum);
        EXPECT_EQ(v.GetValue(), row.initial);
        EXPECT_NEAR(v.GetReferenceNormalized(), row.origin, 1e-12);
        // No parameter carries the reset flag, in line with the helpers above, which set values
        // and go straight on to the next block.
        EXPECT_EQ(row.parameter->ParameterFlagsA & RParameterFlags::kResetsOwner, 0);
        EXPECT_EQ((row.parameter->ParameterFlagsA & 0x80) != 0, row.keepsDefaultFlag);
        if (row.help) {
            EXPECT_EQ(row.parameter->GetHelpText().ToUTF8String(), row.help);
        }
    }
    // The volume text shows the level of the squared value: 0.5 gives 20 log10(0.25) = -12.04,
    // shown as -12.0 dB, and 0.9 gives 20 log10(0.81) = -1.83 dB. Zero has no finite level and
    // gets a word instead.
    const struct
    {
        RRealParameter* parameter;
        double value;
        const char* text;
    } texts[] = {{&m.Volume, 0.5, "-12.0 dB"}, {&m.Volume, 0.0, "silence"},  {&m.Volume, 0.9, "-1.83 dB"},
                 {&m.Panorama, 0.0, "center"},  {&m.Panorama, 0.25, "25% right"}, {&m.Panorama, -0.5, "50% left"},
                 {&m.Widening, -1.0, "Mono"},   {&m.Widening, 0.5, "50.0%"},  {&m.Widening, 0.005, "0.50%"},
                 {&m.Gain, 1.5, "+1.50 dB"}};
    for (const auto& t : texts)
    {
        SetReal(*t.parameter, t.value);
        EXPECT_EQ(t.parameter->GetValueText().ToUTF8String(), t.text) << t.value;
    }
    // A typed level d dB sets sqrt(10^(d / 20)).
    ASSERT_TRUE(m.Volume.GetValue().ParseValue(RString(u"-6")));
    // The square root undoes the squaring: -6 dB is a factor of 0.5012, so the stored volume is
    // about 0.7079.
    EXPECT_NEAR(m.Volume.GetParameterValue(), std::sqrt(std::pow(10.0, -6.0 / 20.0)), 1e-12);

    // Each value differs from its parameter's default and from the other six, so a value that is
    // lost or stored under another's name is noticed.
    const double stored[] = {0.3, -7.5, -0.6, 0.0, 2.25, -3.5, 1.5};
    RRealParameter* order[] = {&m.Volume, &m.Gain, &m.Panorama, &m.PanoramaLaw, &m.GainLeft, &m.GainRight,
                               &m.Widening};
    for (int32_t i = 0; i < 7; ++i)
        SetReal(*order[i], stored[i]);
    RXmlElement root("State");
    // The storer's first argument picks the direction: 1 writes into `root`, 0 reads from it.
    m.StoreLock(RStorer{1, &root});
    auto fresh = MakeVolPan(2);
    fresh->StoreLock(RStorer{0, &root});
    RVelmoVolumePanoramaPlugin* f = fresh.get();
    RRealParameter* loaded[] = {&f->Volume, &f->Gain, &f->Panorama, &f->PanoramaLaw, &f->GainLeft, &f->GainRight,
                                &f->Widening};
    for (int32_t i = 0; i < 7; ++i)
    {
        const RAttributeNode* attribute = root.FindAttribute(RAttributeKey(RString(u"#") + order[i]->GetStoreName()));
        ASSERT_NE(attribute, nullptr) << i;
        EXPECT_DOUBLE_EQ(loaded[i]->GetParameterValue(), stored[i]) << i;
    }
    EXPECT_EQ(SavedBytes(*fresh), SavedBytes(m));
}

TEST(RVelmoVolumePanoramaPluginTest, TheCatalogueMakesItAndAListHostRunsItLikeTheModuleAlone)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* entry = list.FindModule("VolPan");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->DisplayName.ToUTF8String(), "Volume & Panorama");
    std::unique_ptr<RAudioPlugin> made(entry->Factory(RPluginCreationContext()));
    ASSERT_NE(dynamic_cast<RVelmoVolumePanoramaPlugin*>(made.get()), nullptr);
    EXPECT_TRUE(made->basicModule);

    list.AddModule(entry);
    list.Order.Reset(1);
    list.hostSampleRate = 48000.0;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();
    auto* hosted = dynamic_cast<RVelmoVolumePanoramaPlugin*>(list.SubPlugins[0]->Plugin.get());
    ASSERT_NE(hosted, nullptr);
    auto alone = MakeVolPan(2);
    for (RVelmoVolumePanoramaPlugin* m : {hosted, alone.get()})
        Apply(*m, {3, 0.8, 0.3, 6, 0, 0, 0.5});
    // The call with null returns the size in bytes, and the second call builds the state in the
    // given memory. Words of 64 bits give 8-byte alignment, and the extra word covers a size that
    // is not a multiple of 8.
    std::vector<uint64_t> memory(static_cast<size_t>(list.CreateProcessState(nullptr)) / 8 + 1);
    list.CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RHostProcessState*>(memory.data());
    ASSERT_TRUE(list.UpdateProcessState(nullptr, state));
    Channels in = Signal(2);
    for (int32_t b = 0; b < 2; ++b)
    {
        Channels viaList(2, std::vector<float>(kBlock)), viaState(2, std::vector<float>(kBlock));
        float* i[4] = {in[0].data(), in[1].data(), nullptr, nullptr};
        auto ol = Pointers(viaList), os = Pointers(viaState);
        list.ProcessBasicPlugin(i, ol.data(), kBlock);
        const Channels block = RunBlock(*alone, in, false);
        // The first round only lets the ramps pass, in the list and in the lone module alike; both
        // run in each round, so they stay in step.
        if (b == 1)
        {
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t k = 0; k < kBlock; ++k)
                    ASSERT_NEAR(viaList[c][k], block[c][k], 1e-6) << c << " " << k;
            list.PrepareProcessState();
            ASSERT_EQ(list.ProcessBasicPluginState(nullptr, state, i, os.data(), kBlock, false), 0);
            const Channels own = RunBlock(*alone, in, true);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t k = 0; k < kBlock; ++k)
                    ASSERT_NEAR(viaState[c][k], own[c][k], 1e-6) << c << " " << k;
        }
    }
    // The vector knows nothing of the object built in its memory, so the destructor is called by
    // hand while that memory still exists.
    state->~RHostProcessState();
}
