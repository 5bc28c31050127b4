#include "modules/equalizer/RDynamicEqPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/RHostParameter.h"
#include "support/RAllocationCounter.h"
#include "support/RTestTools.h"
#include "support/RWorkerWait.h"
#include "../RModuleTestTools.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr int32_t kPoints = RSpectrumMatchAnalysis::kPoints;

std::unique_ptr<RDynamicEqPlugin> MakeDynamicEq()
{
    return RModuleTest::MakeBasicModule<RDynamicEqPlugin>(2, kRate, kBlock);
}

void Switch(RSwitchParameter& control, bool on)
{
    control.SetState(on);
    control.NotifyValueChanged();
}

bool HasKey(const RXmlElement& element, const char* key)
{
    return element.FindAttribute(RAttributeKey(RString(key))) != nullptr;
}

// Blocks of `signal` through the module's block path: main input and, when given, side chain.
void RunBlocks(RDynamicEqPlugin& module, const std::vector<float>& main, const std::vector<float>* side = nullptr)
{
    std::vector<float> left(kBlock), right(kBlock);
    for (size_t at = 0; at + kBlock <= main.size(); at += kBlock) {
        float* source = const_cast<float*>(main.data() + at);
        float* sideSource = side != nullptr ? const_cast<float*>(side->data() + at) : nullptr;
        float* in[4] = {source, source, sideSource, sideSource};
        float* out[2] = {left.data(), right.data()};
        module.ProcessBasicPlugin(in, out, kBlock);
    }
}

std::vector<float> Noise(int32_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x)
        v = uniform(random);
    return x;
}

// The magnitude (linear) of an RBJ peaking filter on the analysis grid, from scipy.
std::vector<float> BellMagnitudes(double gainDb, double frequency, double q)
{
    std::vector<double> grid(kPoints);
    for (int32_t i = 0; i < kPoints; ++i)
        grid[static_cast<size_t>(i)] = RSpectrumAveraging::GridFrequency(i);
    const std::vector<double> h = RTest::RunNumpy(R"(
import numpy as np
from scipy.signal import freqz
g, f0, q = float(args[0]), float(args[1]), float(args[2])
fs = 48000.0; A = 10 ** (g / 40)
w0 = 2 * np.pi * f0 / fs; alpha = np.sin(w0) / (2 * q)
b = [1 + alpha * A, -2 * np.cos(w0), 1 - alpha * A]
a = [1 + alpha / A, -2 * np.cos(w0), 1 - alpha / A]
_, h = freqz(b, a, worN=data, fs=fs)
emit(np.abs(h))
)",
                                                  grid, {std::to_string(gainDb), std::to_string(frequency), std::to_string(q)});
    return std::vector<float>(h.begin(), h.end());
}

}  // namespace

TEST(RDynamicEqPlugin, TheCatalogueRowsDifferOnlyInTheBasicOption)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    for (const char* name : {"Dyn Eq", "Dyn Eq Ex"}) {
        const RModuleCatalogueEntry* entry = list.FindModule(name);
        ASSERT_NE(entry, nullptr) << name;
        std::unique_ptr<RAudioPlugin> plugin(entry->Factory(RPluginCreationContext()));
        auto* module = dynamic_cast<RDynamicEqPlugin*>(plugin.get());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(module->basicModule, std::string(name) == "Dyn Eq");
        EXPECT_EQ(module->GetName().ToUTF8String(), "RVelorin");
        EXPECT_EQ(module->GetLongName().ToUTF8String(), "RDynamicEq");
        EXPECT_EQ(module->GetDisplayName().ToUTF8String(), "RVelorin");
        EXPECT_EQ(module->GetCategory().ToUTF8String(), "EQ");
        EXPECT_EQ(module->GetInputBusCount(), 2);
    }

    // The parameters: seven bands, the common ones, "smooth" and "NonlinearGain" stored, the four
    // action switches neither stored nor public.
    auto module = MakeDynamicEq();
    EXPECT_EQ(module->GetEngine().GetBandCount(), 7);
    EXPECT_EQ(module->GetAnalysis().Smoothness.GetStoreName().ToUTF8String(), "smooth");
    EXPECT_DOUBLE_EQ(module->GetAnalysis().Smoothness.GetParameterValue(), 0.05);
    EXPECT_EQ(module->GetEngine().NonlinearGainParameter.GetStoreName().ToUTF8String(), "NonlinearGain");
    EXPECT_EQ(module->GetEngine().NonlinearGainParameter.versionStamp, 160700);
    for (RSwitchParameter* control : {&module->AnalyseSource, &module->AnalyseSourceSideChain,
                                      &module->AnalyseTarget, &module->PerformEqualize}) {
        EXPECT_EQ(control->ParameterFlagsB & RParameterFlags::kStored, 0) << control->GetName().ToUTF8String();
        EXPECT_EQ(control->ParameterFlagsA & RParameterFlags::kPublic, 0) << control->GetName().ToUTF8String();
        EXPECT_EQ(control->ParameterFlagsB & 0x01, 0x01) << control->GetName().ToUTF8String();
    }
    const RRealParameter& nonlinear = module->GetEngine().NonlinearGainParameter;
    EXPECT_EQ(nonlinear.ParameterFlagsA & 0x81, 0x01);
    EXPECT_EQ(nonlinear.GetValue().valueFlag & 0x01, 0x01);
    EXPECT_EQ(module->GetAnalysis().Smoothness.ParameterFlagsA & 0x02, 0x02);
    // The comparison files' filter.
    const RFileFilterList& comparisons = module->GetAnalysis().ComparisonFilters;
    ASSERT_EQ(comparisons.GetCount(), 1);
    EXPECT_EQ(comparisons.GetFilter(0)->GetName().ToUTF8String(), "Ideal analysis files");
    EXPECT_TRUE(comparisons.Accept(RString("mix.rqarvel")));
    EXPECT_FALSE(comparisons.Accept(RString("mix.wav")));
    // What the analyzer's display reads.
    const RDynamicEqAnalysis& analysis = module->GetAnalysis();
    EXPECT_EQ(analysis.Analyzer.Flags & 0x36, 0x26);
    EXPECT_EQ(analysis.AnalyzerDisplayMode, 3);
    EXPECT_FLOAT_EQ(analysis.AnalyzerDisplayFractions[0], 0.4f);
    EXPECT_FLOAT_EQ(analysis.AnalyzerDisplayFractions[1], 0.4f);
    Switch(module->AnalyseSource, true);
    RXmlElement root("State");
    module->StoreLock(RStorer{1, &root});
    EXPECT_FALSE(HasKey(root, "#Perform analyse source"));
}

TEST(RDynamicEqPlugin, SettingsFollowTheirDefaultsAndLoadRules)
{
    auto module = MakeDynamicEq();
    // A state without the panel keys: bands panel collapsed, shape graph on, analysis panel
    // expanded; saved again it writes none of them.
    RXmlElement empty("State");
    module->StoreLock(RStorer{0, &empty});
    EXPECT_TRUE(module->BandsPanelCollapsed);
    EXPECT_TRUE(module->GetEngine().ShapeGraphEnabled);
    EXPECT_FALSE(module->AnalysisPanelCollapsed);
    RXmlElement saved("State");
    module->StoreLock(RStorer{1, &saved});
    for (const char* key : {"CollapsedBandsPanel", "BandsShapeGraphEnabled", "CollapsedAutoEqPanel"})
        EXPECT_FALSE(HasKey(saved, key)) << key;
    RXmlElement* analysis = saved.FindSubItem(RTextRef("AutoEqualizer"));
    ASSERT_NE(analysis, nullptr);
    ASSERT_NE(saved.FindSubItem(RTextRef("Analyzer13")), nullptr);
    for (const char* key : {"ResonancePeakFilters", "NeverAmplify", "DisablePassNotch"})
        EXPECT_FALSE(HasKey(*analysis, key)) << key;
    EXPECT_EQ(analysis->GetAttributeText(RAttributeKey(RString("AdaptionAlgorithm"))).ToUTF8String(), "Default");
    EXPECT_EQ(analysis->GetAttributeText(RAttributeKey(RString("MaxAdaptionBars"))).ToUTF8String(), "4");
    EXPECT_EQ(analysis->FindSubItem(RTextRef("SpaceInMixLimit")), nullptr);  // empty, removed
    module->BandsPanelCollapsed = false;
    RXmlElement expanded("State");
    module->StoreLock(RStorer{1, &expanded});
    ASSERT_TRUE(HasKey(expanded, "CollapsedBandsPanel"));
    EXPECT_FALSE(expanded.GetAttribute(RAttributeKey(RString("CollapsedBandsPanel"))).GetBool());

    // Loading: bars limited to the seven bands, the algorithm by name in any case, an unknown
    // name "Default", a stored "DisablePassNotch" ignored, the spectra only with their flags.
    const struct { const char* algorithm; int32_t expected; } names[] = {
        {"oPtImIzEd", RDynamicEqAnalysis::kOptimized}, {"Fastest", RDynamicEqAnalysis::kDefault}};
    for (const auto& n : names) {
        RXmlElement state("State");
        state.CopyFrom(saved);
        RXmlElement* auto_ = state.GetOrAddSubItem(RTextRef("AutoEqualizer"));
        RVariant v;
        v.SetInt32(20);
        auto_->SetAttribute(RAttributeKey(RString("MaxAdaptionBars")), v);
        v.SetText(RTextRef(n.algorithm));
        auto_->SetAttribute(RAttributeKey(RString("AdaptionAlgorithm")), v);
        v.SetBool(false);
        auto_->SetAttribute(RAttributeKey(RString("DisablePassNotch")), v);
        v.SetBool(true);
        auto_->SetAttribute(RAttributeKey(RString("NeverAmplify")), v);
        auto other = MakeDynamicEq();
        other->StoreLock(RStorer{0, &state});
        EXPECT_EQ(other->GetAnalysis().MaxAdaptionBars.GetValue(), 7);
        EXPECT_EQ(other->GetAnalysis().AdaptionAlgorithm, n.expected) << n.algorithm;
        EXPECT_TRUE(other->GetAnalysis().DisablePassNotch);
        EXPECT_TRUE(other->GetAnalysis().NeverAmplify);
    }
}

TEST(RDynamicEqPlugin, ACaptureSwitchStartsAndStopsAveragingIntoItsOwnKey)
{
    auto module = MakeDynamicEq();
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    const std::vector<float> noise = Noise(40 * kBlock, 3);

    // "Perform analyse source": on clears its flag, off keeps the spectrum as "TargetAnalysis".
    Switch(module->AnalyseSource, true);
    EXPECT_TRUE(analysis.IsAnalysing());
    EXPECT_FALSE(analysis.BDefined);
    RunBlocks(*module, noise);
    RXmlElement running("State");
    module->StoreLock(RStorer{1, &running});
    EXPECT_FALSE(running.FindSubItem(RTextRef("AutoEqualizer"))->GetAttribute(RAttributeKey(RString("TargetAnalysisDefined"))).GetBool());
    Switch(module->AnalyseSource, false);
    EXPECT_FALSE(analysis.IsAnalysing());
    EXPECT_TRUE(analysis.BDefined);
    EXPECT_FALSE(analysis.ADefined);
    EXPECT_GT(analysis.SpectrumB[500], 0.001f);
    const std::vector<float> captured(analysis.SpectrumB, analysis.SpectrumB + kPoints);
    RXmlElement stopped("State");
    module->StoreLock(RStorer{1, &stopped});
    RXmlElement* saved = stopped.FindSubItem(RTextRef("AutoEqualizer"));
    EXPECT_TRUE(saved->GetAttribute(RAttributeKey(RString("TargetAnalysisDefined"))).GetBool());
    EXPECT_FALSE(saved->GetAttribute(RAttributeKey(RString("SourceAnalysisDefined"))).GetBool());
    ASSERT_NE(saved->FindSubItem(RTextRef("TargetAnalysis")), nullptr);
    EXPECT_EQ(saved->FindSubItem(RTextRef("SourceAnalysis")), nullptr);
    // The same "off" again changes nothing; on again clears the flag until the next off.
    Switch(module->AnalyseSource, false);
    EXPECT_TRUE(analysis.BDefined);
    Switch(module->AnalyseSource, true);
    EXPECT_FALSE(analysis.BDefined);
    Switch(module->AnalyseSource, false);

    // The state carries the spectrum to another module.
    auto other = MakeDynamicEq();
    other->StoreLock(RStorer{0, &stopped});
    EXPECT_TRUE(other->GetAnalysis().BDefined);
    EXPECT_EQ(std::memcmp(other->GetAnalysis().SpectrumB, captured.data(), sizeof(float) * kPoints), 0);

    // "Perform analyse target" goes to "SourceAnalysis". From the side chain: a sine there and
    // silence at the main input show in the captured spectrum.
    std::vector<float> silence(noise.size(), 0.0f), sine(noise.size());
    const double frequency = RSpectrumAveraging::GridFrequency(600);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(0.5 * std::sin(6.283185307179586 * frequency * i / kRate));
    Switch(module->AnalyseTarget, true);
    RunBlocks(*module, silence, &sine);
    Switch(module->AnalyseTarget, false);
    EXPECT_TRUE(analysis.ADefined);
    EXPECT_LT(analysis.SpectrumA[600], 1e-6f);
    Switch(module->AnalyseSourceSideChain, true);
    EXPECT_TRUE(analysis.IsFromSideChain());
    RunBlocks(*module, silence, &sine);
    Switch(module->AnalyseSourceSideChain, false);
    EXPECT_GT(analysis.SpectrumB[600], 0.1f);
}

TEST(RDynamicEqPlugin, EqualizeFitsTheBandsToTheCapturedDifferenceOnItsRisingEdge)
{
    auto module = MakeDynamicEq();
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    REqualizerEngine& engine = module->GetEngine();
    analysis.Smoothness.GetValue().SetValue(0.0);  // the bell as it is
    const std::vector<float> bell = BellMagnitudes(6.0, 1000.0, 1.4);

    // Identical captures: nothing changes.
    std::fill(analysis.SpectrumA, analysis.SpectrumA + kPoints, 0.25f);
    std::fill(analysis.SpectrumB, analysis.SpectrumB + kPoints, 0.25f);
    analysis.ADefined = analysis.BDefined = true;
    const int32_t enabledBand = 3;  // the default layout's only band on
    ASSERT_TRUE(engine.GetBand(enabledBand).Enabled);
    int32_t changes = 0;
    struct Counter : REventReceiver {
        int32_t* count;
        void On(const REventPayload&) { ++*count; }
    } counter;
    counter.count = &changes;
    analysis.BandsChanged.Connect(&counter, &Counter::On);
    Switch(module->PerformEqualize, true);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(engine.GetBand(enabledBand).Enabled);
    EXPECT_DOUBLE_EQ(engine.GetBand(0).Y, 0.0);
    Switch(module->PerformEqualize, false);

    // The correction is B - A of the spectra normalised to their peaks: A (the "target" capture)
    // dips where the bell is, so the correction is the bell. The first band is a gain band near
    // +6 dB at 1 kHz, four bands in all, no pass or notch shape, the rest off.
    for (int32_t i = 0; i < kPoints; ++i)
        analysis.SpectrumA[i] = 0.25f / bell[static_cast<size_t>(i)];
    engine.UpdatePending = false;
    Switch(module->PerformEqualize, true);
    EXPECT_EQ(changes, 1);  // an editor hears of the new bands
    const REqualizerBand& first = engine.GetBand(0);
    EXPECT_TRUE(first.Enabled);
    EXPECT_NEAR(first.Y, 6.0, 1.0);
    EXPECT_NEAR(first.X, 3.0, 0.07);
    EXPECT_EQ(first.Order, 5);
    EXPECT_DOUBLE_EQ(first.AppliedY, first.Y);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(engine.GetBand(i).Enabled, i < 4) << i;
        if (i < 4) {
            EXPECT_FALSE(RBandFitter::IsPassOrNotch(engine.GetBand(i).Type)) << i;
        }
    }
    // Heard at the next block and shown at once.
    EXPECT_TRUE(engine.UpdatePending.load());
    EXPECT_DOUBLE_EQ(engine.GetBandEditor().GetBlock(0).Gain.GetParameterValue(), first.Y);
    RunBlocks(*module, Noise(kBlock, 1));
    EXPECT_GE(engine.GetProcessingBandCount(), 4);
    EXPECT_EQ(module->GetTailSize(), 1024 * (engine.GetProcessingBandCount() + 1));

    // A second "on" without an "off" does nothing; the swapped captures then give a cut.
    const double gain = first.Y;
    std::swap(analysis.SpectrumA, analysis.SpectrumB);
    Switch(module->PerformEqualize, true);
    EXPECT_DOUBLE_EQ(engine.GetBand(0).Y, gain);
    Switch(module->PerformEqualize, false);
    Switch(module->PerformEqualize, true);
    EXPECT_LT(engine.GetBand(0).Y, 0.0);
}

TEST(RDynamicEqPlugin, ThePreparedCorrectionKeepsItsRangeAndNeverAmplifies)
{
    auto module = MakeDynamicEq();
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    std::vector<float> curve(kPoints);
    for (int32_t i = 0; i < kPoints; ++i)
        curve[static_cast<size_t>(i)] = static_cast<float>(8.0 * std::sin(i * 0.01) + 2.0);
    analysis.MinimumFrequency.SetValue(100.0);
    analysis.MaximumFrequency.SetValue(5000.0);

    std::vector<float> plain = curve;
    analysis.PrepareCorrection(plain.data());
    int32_t lo = 0, hi = kPoints - 1;
    while (RSpectrumAveraging::GridFrequency(lo) < 100.0 - 1e-10)
        ++lo;
    while (RSpectrumAveraging::GridFrequency(hi) - 1e-10 > 5000.0)
        --hi;
    for (int32_t i = 0; i < kPoints; ++i)
        if (i < lo || i >= hi)
            ASSERT_EQ(plain[static_cast<size_t>(i)], 0.0f) << i;
        else  // the straight-line envelope keeps the values
            ASSERT_NEAR(plain[static_cast<size_t>(i)], curve[static_cast<size_t>(i)], 1e-4) << i;

    analysis.NeverAmplify = true;
    std::vector<float> cut = curve;
    analysis.PrepareCorrection(cut.data());
    const float top = *std::max_element(curve.begin() + lo, curve.begin() + hi);
    for (int32_t i = 0; i < kPoints; ++i) {
        ASSERT_LE(cut[static_cast<size_t>(i)], 1e-6f) << i;
        if (i < lo || i > hi) {
            ASSERT_NEAR(cut[static_cast<size_t>(i)], -top, 1e-4) << i;
        }
    }
}

TEST(RDynamicEqPlugin, AListHostRunsItInBothPathsWithoutAllocatingAfterWarmUp)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    RAudioPluginListBase::ListSlot* slot = list.AddModule(list.FindModule("Dyn Eq"));
    ASSERT_NE(slot, nullptr);
    list.Order.Reset(1);
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();
    auto alone = MakeDynamicEq();
    // A dynamic band that acts on the tone.
    for (RDynamicEqPlugin* module : {alone.get(), dynamic_cast<RDynamicEqPlugin*>(slot->Plugin.get())}) {
        ASSERT_NE(module, nullptr);
        REqualizerBand& band = module->GetEngine().GetBand(3);
        band.X = std::log10(700.0);
        band.Y = 9.0;
        band.Dynamics.Depth = -6.0;
        band.RefreshAppliedValues();
        module->GetEngine().MarkUpdatePending();
    }
    const int32_t count = 8 * kBlock;
    std::vector<float> tone(count), viaList[2], viaModule[2], viaState[2];
    for (int32_t i = 0; i < count; ++i)
        tone[static_cast<size_t>(i)] = 0.5f * std::sin(0.09f * i);
    for (int32_t c = 0; c < 2; ++c)
        viaList[c].assign(count, 0.0f), viaModule[c].assign(count, 0.0f), viaState[c].assign(count, 0.0f);

    std::vector<uint64_t> memory(static_cast<size_t>(list.CreateProcessState(nullptr)) / 8 + 1);
    list.CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RHostProcessState*>(memory.data());
    ASSERT_TRUE(list.UpdateProcessState(nullptr, state));
    RDynamicEqPlugin* hosted = dynamic_cast<RDynamicEqPlugin*>(slot->Plugin.get());
    RTest::RAllocationCounter counter;
    int64_t allocations = 0;
    for (int32_t start = 0; start < count; start += kBlock) {
        if (start == 2 * kBlock)
            counter.Reset();  // after the warm-up blocks
        if (start == 4 * kBlock) {
            // A band edit mid-stream: the rebuild reaches the external state through its stamp.
            allocations += counter.Allocations();
            for (RDynamicEqPlugin* module : {alone.get(), hosted}) {
                module->GetEngine().GetBand(3).Y = -12.0;
                module->GetEngine().GetBand(3).RefreshAppliedValues();
                module->GetEngine().MarkUpdatePending();
            }
            counter.Reset();
        }
        float* in[4] = {tone.data() + start, tone.data() + start, nullptr, nullptr};
        float* outList[2] = {viaList[0].data() + start, viaList[1].data() + start};
        float* outModule[2] = {viaModule[0].data() + start, viaModule[1].data() + start};
        float* outState[2] = {viaState[0].data() + start, viaState[1].data() + start};
        list.ProcessBasicPlugin(in, outList, kBlock);
        alone->ProcessBasicPlugin(in, outModule, kBlock);
        list.PrepareProcessState();
        ASSERT_EQ(list.ProcessBasicPluginState(nullptr, state, in, outState, kBlock, false), 0);
    }
    EXPECT_EQ(allocations + counter.Allocations(), 0);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(std::isfinite(viaModule[c][static_cast<size_t>(i)]));
            ASSERT_NEAR(viaList[c][static_cast<size_t>(i)], viaModule[c][static_cast<size_t>(i)], 1e-5) << c << " " << i;
            ASSERT_NEAR(viaState[c][static_cast<size_t>(i)], viaModule[c][static_cast<size_t>(i)], 1e-5) << c << " " << i;
        }
    EXPECT_GT(std::fabs(viaModule[0][6 * kBlock] - tone[6 * kBlock]), 1e-3);  // the band acted
    state->~RHostProcessState();
}

namespace {

// One voice of a list host (its own process state) over blocks whose values lengthen the
// detectors of two dynamic bands every block: RMS windows, peak holds and detector delays that
// reach further than any before, as an editor writes them between blocks.
struct RVoiceRun {
    std::vector<float> Output;
    int64_t Allocations = 0;
    int64_t Frees = 0;
    int32_t Rebuilds = 0;
};

RVoiceRun RunVoiceWithGrowingDetectors(bool offline)
{
    constexpr int32_t kBlocks = 120;
    RAudioPluginListBase list;
    list.InitializePlugin();
    RAudioPluginListBase::ListSlot* slot = list.AddModule(list.FindModule("Dyn Eq"));
    list.Order.Reset(1);
    list.hostSampleRate = kRate;
    list.channelCount = 2;
    list.maxBlockSize = kBlock;
    list.Setup();
    auto* module = dynamic_cast<RDynamicEqPlugin*>(slot->Plugin.get());
    if (module == nullptr)
        return {};
    if (offline)
        module->processingFlags |= RAudioPlugin::kOffline;
    REqualizerEngine& engine = module->GetEngine();
    std::vector<uint64_t> memory(static_cast<size_t>(list.CreateProcessState(nullptr)) / 8 + 1);
    list.CreateProcessState(memory.data());
    auto* state = reinterpret_cast<RHostProcessState*>(memory.data());
    if (!list.UpdateProcessState(nullptr, state))
        return {};

    RVoiceRun run;
    run.Output.assign(static_cast<size_t>(2 * kBlocks * kBlock), 0.0f);
    std::vector<float> tone(kBlock);
    RTest::RAllocationCounter counter;
    const int32_t firstCount = engine.GetUpdateCounter();
    for (int32_t block = 0; block < kBlocks; ++block) {
        for (int32_t i = 0; i < kBlock; ++i)
            tone[static_cast<size_t>(i)] = 0.5f * std::sin(0.09f * static_cast<float>(block * kBlock + i));
        for (int32_t b : {2, 4}) {
            REqualizerBand& band = engine.GetBand(b);
            band.Enabled = true;
            band.X = std::log10(b == 2 ? 300.0 : 700.0);
            band.Y = 6.0 + 0.01 * block;
            band.Dynamics.Depth = -9.0;
            band.Dynamics.RMSLength = std::min(0.002 + 0.004 * block * (b == 2 ? 1.0 : 0.5), 1.0);
            band.Dynamics.PeakHold = std::min(0.002 + 0.003 * block * (b == 2 ? 0.5 : 1.0), 1.0);
            band.Dynamics.DetectorDelay = std::min(0.0005 * block * (b == 2 ? 1.0 : 3.0), 1.0);
            band.RefreshAppliedValues();
        }
        engine.MarkUpdatePending();
        float* in[4] = {tone.data(), tone.data(), nullptr, nullptr};
        float* out[2] = {run.Output.data() + static_cast<size_t>(2 * block * kBlock),
                         run.Output.data() + static_cast<size_t>((2 * block + 1) * kBlock)};
        counter.Reset();
        {
            const RAudioPlugin::RAudioBlockScope inBlock;
            list.PrepareProcessState();
            list.ProcessBasicPluginState(nullptr, state, in, out, kBlock, false);
        }
        if (block > 0) {  // after the warm-up block
            run.Allocations += counter.Allocations();
            run.Frees += counter.Frees();
        }
        // The room job a block queued ends before the next one (a late worker would otherwise
        // leave a run of blocks waiting, and the count of rebuilds would measure the machine).
        if (!offline)
            engine.WaitForRoom();
    }
    run.Rebuilds = engine.GetUpdateCounter() - firstCount;
    engine.WaitForRoom();
    state->~RHostProcessState();
    return run;
}

uint64_t Fingerprint(const std::vector<float>& samples)
{
    uint64_t h = 1469598103934665603ull;
    for (float sample : samples) {
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof(bits));
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

}  // namespace

TEST(RDynamicEqPlugin, AVoiceOfAListHostTakesLongerDetectorsInEveryBlockWithoutAllocating)
{
    // In real time the rebuild that needs longer windows or lines waits until a job has made
    // them for the voice's memories too: the block's thread allocates and frees nothing.
    const RVoiceRun live = RunVoiceWithGrowingDetectors(false);
    std::printf("Real time: %lld allocations, %lld frees, %d rebuilds in 120 blocks\n",
                static_cast<long long>(live.Allocations), static_cast<long long>(live.Frees), live.Rebuilds);
    EXPECT_EQ(live.Allocations, 0);
    EXPECT_EQ(live.Frees, 0);
    EXPECT_GT(live.Rebuilds, 20);  // the waiting rebuilds still come, a block or a few late
    ASSERT_FALSE(live.Output.empty());
    for (float sample : live.Output)
        ASSERT_TRUE(std::isfinite(sample));

    // Offline every block rebuilds at once and grows the memories where it runs.
    const RVoiceRun offline = RunVoiceWithGrowingDetectors(true);
    std::printf("Offline: %d rebuilds, output fingerprint %016llx\n", offline.Rebuilds,
                static_cast<unsigned long long>(Fingerprint(offline.Output)));
    EXPECT_EQ(offline.Rebuilds, 120);
    // The windows grow through the malloc family, which sanitizer builds do not count.
    if (RTest::RAllocationCounter::CountsMallocFamily())
    {
        EXPECT_GT(offline.Allocations, 0);
    }
    EXPECT_EQ(offline.Output, RunVoiceWithGrowingDetectors(true).Output);
}

// Resonances: hills that are parabolas in dB over the log frequency, so the parabola through the
// top three bins finds each centre exactly. The highest become notches at -18 dB and Q 10.
TEST(RDynamicEqPlugin, FindResonancesTurnsTheHighestHillsIntoNotchesAtTheirCentres)
{
    auto module = MakeDynamicEq();
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    REqualizerEngine& engine = module->GetEngine();
    struct Hill {
        double hz, top;
    };
    const Hill hills[] = {{150.0, -10.0}, {1234.0, -3.0}, {5200.0, -20.0}, {13000.0, -30.0}, {25.0, 0.0}};
    auto curve = [&] {
        std::vector<float> c(kPoints, -200.0f);
        for (int32_t i = 0; i < kPoints; ++i) {
            const double x = 1.3010299956639813 + 3.0 * i / (kPoints - 1);
            for (const Hill& h : hills)
                c[static_cast<size_t>(i)] = std::max(
                    c[static_cast<size_t>(i)], static_cast<float>(h.top - 4000.0 * std::pow(x - std::log10(h.hz), 2)));
        }
        return c;
    };
    analysis.MinimumFrequency.SetValue(40.0);  // the 25 Hz hill lies outside the range
    analysis.MaxAdaptionBars.SetValue(3);
    std::vector<float> c = curve();
    engine.UpdatePending = false;
    analysis.FindResonances(c.data(), kPoints);
    const double expected[3] = {1234.0, 150.0, 5200.0};  // highest first
    for (int32_t i = 0; i < 3; ++i) {
        const REqualizerBand& band = engine.GetBand(i);
        EXPECT_TRUE(band.Enabled) << i;
        EXPECT_EQ(band.Type, kEqBandNotch) << i;
        EXPECT_NEAR(band.X, std::log10(expected[i]), 2e-4) << i;
        EXPECT_DOUBLE_EQ(band.Y, -18.0);
        EXPECT_NEAR(band.Width, 0.06312892586704234, 1e-9);
        EXPECT_EQ(band.Order, 5);
    }
    for (int32_t i = 3; i < 7; ++i)
        EXPECT_FALSE(engine.GetBand(i).Enabled) << i;
    EXPECT_TRUE(engine.UpdatePending.load());

    // Peaks instead of notches; hills below -100 dB are never taken.
    analysis.ResonancePeakFilters = true;
    analysis.MaxAdaptionBars.SetValue(7);
    c = curve();
    for (float& v : c)
        v -= 85.0f;  // only the two highest hills stay above -100 dB
    analysis.FindResonances(c.data(), kPoints);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(engine.GetBand(i).Enabled, i < 2) << i;
    EXPECT_EQ(engine.GetBand(0).Type, kEqBandPeak);
}

// The display refresh runs clean without an editor; with one, the analyzer display repaints
// while its curve is on or the bands run dynamics, and the shape graph once per rebuild.
TEST(RDynamicEqPlugin, ProcessUpdateRepaintsTheAttachedDisplaysOnly)
{
    struct RCountingDisplay : REqualizerDisplay {
        int32_t Count = 0;
        void Invalidate() override { ++Count; }
    };
    auto module = MakeDynamicEq();
    RunBlocks(*module, Noise(kBlock, 1));
    module->ProcessUpdate();
    RCountingDisplay analyzer, graph;
    module->AnalyzerDisplay = &analyzer;
    module->GetEngine().ShapeGraph = &graph;
    module->GetEngine().MarkUpdatePending();
    RunBlocks(*module, Noise(kBlock, 2));
    module->ProcessUpdate();
    module->ProcessUpdate();
    EXPECT_EQ(analyzer.Count, 2);
    EXPECT_EQ(graph.Count, 1);
    module->GetAnalysis().Analyzer.Enabled = false;
    module->GetAnalysis().Analyzer.SecondEnable = false;
    module->ProcessUpdate();
    ASSERT_FALSE(module->GetEngine().IsDynamic());  // the default layout is static
    EXPECT_EQ(analyzer.Count, 2);
}

// ---- "Perform equalize" and "Smoothness" inside the block path

namespace {

// Captures whose correction is a +6 dB bell at 1 kHz (or, swapped, a cut), smoothed at 0.02 so
// the fit's smoothing takes part.
void SetBellCaptures(RDynamicEqPlugin& module, const std::vector<float>& bell, bool swapped)
{
    RDynamicEqAnalysis& analysis = module.GetAnalysis();
    RModuleTest::SetReal(analysis.Smoothness, 0.02);
    for (int32_t i = 0; i < kPoints; ++i) {
        const float dipped = 0.25f / bell[static_cast<size_t>(i)];
        analysis.SpectrumA[i] = swapped ? 0.25f : dipped;
        analysis.SpectrumB[i] = swapped ? dipped : 0.25f;
    }
    analysis.ADefined = analysis.BDefined = true;
}

struct RBandValues {
    bool Enabled;
    int32_t Type;
    double X, Y, Width;
    int32_t Order;
};

std::vector<RBandValues> BandValues(RDynamicEqPlugin& module)
{
    std::vector<RBandValues> values;
    REqualizerEngine& engine = module.GetEngine();
    for (int32_t i = 0; i < engine.GetBandCount(); ++i) {
        const REqualizerBand& b = engine.GetBand(i);
        values.push_back({b.Enabled, b.Type, b.X, b.Y, b.Width, b.Order});
    }
    return values;
}

void ExpectSameBands(const std::vector<RBandValues>& a, const std::vector<RBandValues>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Enabled, b[i].Enabled) << i;
        EXPECT_EQ(a[i].Type, b[i].Type) << i;
        EXPECT_EQ(a[i].X, b[i].X) << i;
        EXPECT_EQ(a[i].Y, b[i].Y) << i;
        EXPECT_EQ(a[i].Width, b[i].Width) << i;
        EXPECT_EQ(a[i].Order, b[i].Order) << i;
    }
}

// A press as a host's value inside a block brings it: the switch goes off, then on.
void PressInBlock(RDynamicEqPlugin& module)
{
    const RAudioPlugin::RAudioBlockScope inBlock;
    Switch(module.PerformEqualize, false);
    Switch(module.PerformEqualize, true);
}

void RunBlockInPath(RDynamicEqPlugin& module, const std::vector<float>& input)
{
    const RAudioPlugin::RAudioBlockScope inBlock;
    RunBlocks(module, input);
}

// The bands of a press outside any block, as an editor's press makes them.
std::vector<RBandValues> InlineBands(const std::vector<float>& bell, bool swapped)
{
    auto module = MakeDynamicEq();
    SetBellCaptures(*module, bell, swapped);
    Switch(module->PerformEqualize, true);
    return BandValues(*module);
}

}  // namespace

TEST(RDynamicEqPlugin, APressInARealTimeBlockFitsOnAWorkerAndItsBandsArriveWithoutAllocating)
{
    const std::vector<float> bell = BellMagnitudes(6.0, 1000.0, 1.4);
    const std::vector<RBandValues> expected = InlineBands(bell, false);
    ASSERT_TRUE(expected[0].Enabled);
    ASSERT_NEAR(expected[0].Y, 6.0, 1.0);

    auto module = MakeDynamicEq();
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    SetBellCaptures(*module, bell, false);
    const std::vector<float> noise = Noise(kBlock, 3);
    RunBlockInPath(*module, noise);  // warm-up
    const std::vector<RBandValues> before = BandValues(*module);
    int32_t changes = 0;
    struct Counter : REventReceiver {
        int32_t* count;
        void On(const REventPayload&) { ++*count; }
    } counter;
    counter.count = &changes;
    analysis.BandsChanged.Connect(&counter, &Counter::On);

    RTest::RAllocationCounter allocations;
    PressInBlock(*module);
    int64_t made = allocations.Allocations(), freed = allocations.Frees();
    EXPECT_EQ(made, 0);
    EXPECT_EQ(freed, 0);
    EXPECT_TRUE(analysis.IsEqualizePending());
    ExpectSameBands(BandValues(*module), before);  // nothing written from the press itself

    // The fit finishes on its worker (here waited for, standing in for the blocks it takes); the
    // next block adopts it: the adoption alone is counted, the engine's rebuild is its own.
    analysis.WaitForEqualize();
    allocations.Reset();
    bool written = false;
    {
        const RAudioPlugin::RAudioBlockScope inBlock;
        written = analysis.AdoptEqualize();
    }
    made = allocations.Allocations(), freed = allocations.Frees();
    EXPECT_TRUE(written);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(freed, 0);
    EXPECT_FALSE(analysis.IsEqualizePending());
    ExpectSameBands(BandValues(*module), expected);
    EXPECT_TRUE(module->GetEngine().UpdatePending.load());
    // The editor hears of it on its own thread.
    EXPECT_EQ(changes, 0);
    GetGlobalEventSender().ExecutePendingEvents();
    EXPECT_EQ(changes, 1);

    // Without waiting, the bands come at the first block after the fit ended on its worker
    // (blocks paced at about their real duration, for as long as the worker takes).
    SetBellCaptures(*module, bell, true);
    PressInBlock(*module);
    int32_t blocks = 0;
    EXPECT_TRUE(RTest::WaitUntil([&] { return !analysis.IsEqualizePending(); },
                                 [&] {
                                     RunBlockInPath(*module, noise);
                                     ++blocks;
                                     if (analysis.IsEqualizePending())
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 }))
        << "the handed-over fit never arrived";
    std::printf("The handed-over fit arrived after %d blocks\n", blocks);
    ExpectSameBands(BandValues(*module), InlineBands(bell, true));
}

TEST(RDynamicEqPlugin, AFitAdoptedOverDrawnGainShapesAndAWideLinkGridAllocatesNothing)
{
    const std::vector<float> bell = BellMagnitudes(6.0, 1000.0, 1.4);
    // A four-channel set-up: every band's link grid is 4 x 4.
    auto module = RModuleTest::MakeBasicModule<RDynamicEqPlugin>(4, kRate, kBlock);
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    REqualizerEngine& engine = module->GetEngine();
    // Gain shapes drawn with more points than the point list holds inline, and edited grids.
    auto draw = [&engine](int32_t points) {
        for (int32_t b = 0; b < engine.GetBandCount(); ++b) {
            REqualizerBandDynamics& dynamics = engine.GetBand(b).Dynamics;
            dynamics.GainShape.DeletePoints();
            for (int32_t i = 0; i < points; ++i)
                dynamics.GainShape.AddPoint(new REnvelopePoint(i / (points - 1.0), 0.5 + 0.4 * ((i % 3) - 1), 0.0));
            dynamics.GainShapeEnabled = true;
            dynamics.LinkGridEnabled = true;
            for (auto& row : dynamics.LinkGrid)
                std::fill(row.begin(), row.end(), 0.25f);
        }
    };
    draw(13);
    ASSERT_EQ(engine.GetBand(0).Dynamics.LinkGrid.size(), 4u);
    std::vector<float> noise = Noise(kBlock, 5);
    auto runBlock = [&] {
        const RAudioPlugin::RAudioBlockScope inBlock;
        std::vector<float> out(4 * kBlock);
        float* in[8] = {noise.data(), noise.data(), noise.data(), noise.data()};
        float* outs[4] = {out.data(), out.data() + kBlock, out.data() + 2 * kBlock, out.data() + 3 * kBlock};
        module->ProcessBasicPlugin(in, outs, kBlock);
    };
    runBlock();  // warm-up

    for (const bool swapped : {false, true}) {
        SetBellCaptures(*module, bell, swapped);
        PressInBlock(*module);
        analysis.WaitForEqualize();
        RTest::RAllocationCounter allocations;
        bool written = false;
        {
            const RAudioPlugin::RAudioBlockScope inBlock;
            written = analysis.AdoptEqualize();
        }
        const int64_t made = allocations.Allocations(), freed = allocations.Frees();
        EXPECT_TRUE(written) << swapped;
        EXPECT_EQ(made, 0) << swapped;
        EXPECT_EQ(freed, 0) << swapped;
        ExpectSameBands(BandValues(*module), InlineBands(bell, swapped));
        // The written bands are at their defaults: the line, and a grid of ones that keeps its size.
        for (int32_t b = 0; b < engine.GetBandCount(); ++b) {
            const REqualizerBand& band = engine.GetBand(b);
            if (!band.Enabled)
                continue;
            const REnvelope& shape = band.Dynamics.GainShape;
            ASSERT_EQ(shape.GetPointCount(), 2) << b;
            EXPECT_EQ(shape.GetPoint(0).X, 0.0);
            EXPECT_EQ(shape.GetPoint(0).Y, 0.0);
            EXPECT_EQ(shape.GetPoint(1).X, 1.0);
            EXPECT_EQ(shape.GetPoint(1).Y, 1.0);
            EXPECT_EQ(shape.GetSparePointCount(), 11) << b;
            EXPECT_FALSE(band.Dynamics.GainShapeEnabled);
            EXPECT_FALSE(band.Dynamics.LinkGridEnabled);
            ASSERT_EQ(band.Dynamics.LinkGrid.size(), 4u);
            for (const auto& row : band.Dynamics.LinkGrid)
                EXPECT_EQ(row, std::vector<float>(4, 1.0f));
        }
        // The display refresh frees the kept points off the audio thread.
        module->ProcessUpdate();
        for (int32_t b = 0; b < engine.GetBandCount(); ++b)
            EXPECT_EQ(engine.GetBand(b).Dynamics.GainShape.GetSparePointCount(), 0) << b;
        runBlock();
        draw(13);  // drawn again for the second press
    }
}

TEST(RDynamicEqPlugin, AnOfflinePressInABlockFitsAtOnceAsOutsideABlock)
{
    const std::vector<float> bell = BellMagnitudes(6.0, 1000.0, 1.4);
    auto module = MakeDynamicEq();
    module->processingFlags |= RAudioPlugin::kOffline;
    SetBellCaptures(*module, bell, false);
    PressInBlock(*module);
    EXPECT_FALSE(module->GetAnalysis().IsEqualizePending());
    ExpectSameBands(BandValues(*module), InlineBands(bell, false));

    // A fit handed over in real time before the host went offline is finished by the next
    // offline block, whatever the workers' speed.
    auto switched = MakeDynamicEq();
    SetBellCaptures(*switched, bell, true);
    PressInBlock(*switched);
    switched->processingFlags |= RAudioPlugin::kOffline;
    RunBlockInPath(*switched, Noise(kBlock, 4));
    EXPECT_FALSE(switched->GetAnalysis().IsEqualizePending());
    ExpectSameBands(BandValues(*switched), InlineBands(bell, true));
}

TEST(RDynamicEqPlugin, APressWhileAFitRunsIsHeldAndFitsAfterTheFirstIsAdopted)
{
    const std::vector<float> bell = BellMagnitudes(6.0, 1000.0, 1.4);
    auto module = MakeDynamicEq();
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    SetBellCaptures(*module, bell, false);
    PressInBlock(*module);
    // New captures and two more presses before the first fit was adopted: one press is held.
    SetBellCaptures(*module, bell, true);
    PressInBlock(*module);
    PressInBlock(*module);
    analysis.WaitForEqualize();
    {
        const RAudioPlugin::RAudioBlockScope inBlock;
        EXPECT_TRUE(analysis.AdoptEqualize());
    }
    ExpectSameBands(BandValues(*module), InlineBands(bell, false));  // the first press's inputs
    EXPECT_TRUE(analysis.IsEqualizePending());                       // the held press is fitting
    analysis.WaitForEqualize();
    {
        const RAudioPlugin::RAudioBlockScope inBlock;
        EXPECT_TRUE(analysis.AdoptEqualize());
    }
    ExpectSameBands(BandValues(*module), InlineBands(bell, true));  // the latest inputs win
    EXPECT_FALSE(analysis.IsEqualizePending());

    // A press outside a block after a handed-over one: its bands stay, the older fit is dropped.
    SetBellCaptures(*module, bell, false);
    PressInBlock(*module);
    SetBellCaptures(*module, bell, true);
    Switch(module->PerformEqualize, false);
    Switch(module->PerformEqualize, true);
    analysis.WaitForEqualize();
    {
        const RAudioPlugin::RAudioBlockScope inBlock;
        EXPECT_FALSE(analysis.AdoptEqualize());
    }
    ExpectSameBands(BandValues(*module), InlineBands(bell, true));
}

TEST(RDynamicEqPlugin, AModuleReleasedWhileItsFitRunsEndsCleanly)
{
    const std::vector<float> bell = BellMagnitudes(6.0, 1000.0, 1.4);
    for (int32_t round = 0; round < 20; ++round) {
        auto module = MakeDynamicEq();
        SetBellCaptures(*module, bell, (round & 1) != 0);
        PressInBlock(*module);
        if (round % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        module.reset();
    }
}

TEST(RDynamicEqPlugin, SmoothnessAndCapturesInsideABlockAllocateNothing)
{
    auto module = MakeDynamicEq();
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    std::vector<float> noise = Noise(kBlock, 5), left(kBlock), right(kBlock);
    float* in[4] = {noise.data(), noise.data(), nullptr, nullptr};
    float* out[2] = {left.data(), right.data()};
    // The warm-up: a block with a capture running (its feed takes the process's scratch blocks).
    Switch(module->AnalyseSource, true);
    RunBlockInPath(*module, noise);
    Switch(module->AnalyseSource, false);
    // Widths from a copy (0.0005 · 1024 < 1) to the largest, and the capture switches.
    const double values[] = {0.2, 0.0005, 0.013, 0.17, 0.0, 0.05, 0.11};
    RTest::RAllocationCounter allocations;
    for (const double value : values) {
        const RAudioPlugin::RAudioBlockScope inBlock;
        RModuleTest::SetReal(analysis.Smoothness, value);
        Switch(module->AnalyseSource, !module->AnalyseSource.GetState());
        Switch(module->AnalyseTarget, !module->AnalyseTarget.GetState());
        module->ProcessBasicPlugin(in, out, kBlock);
    }
    const int64_t made = allocations.Allocations(), freed = allocations.Frees();
    EXPECT_EQ(made, 0);
    EXPECT_EQ(freed, 0);
    // The display thread's update brings the bank to the last width.
    module->ProcessUpdate();
    ASSERT_EQ(analysis.Analyzer.Smoothing.GetSmootherCount(), 1);
    EXPECT_DOUBLE_EQ(analysis.Analyzer.Smoothing.GetSmootherWidth(0), 0.11 * 1024.0);
}

// Random values for every host parameter before every block, inside the block path, as the
// value-change allocation test brings them: the values themselves (presses, captures, Smoothness
// included) and the adoption of the fits they start allocate nothing. The engine's rebuild for
// new band values is the block's own and not counted here.
TEST(RDynamicEqPlugin, HostValuesInEveryBlockAndTheFitsTheyStartAllocateNothingBeforeTheBlock)
{
    RModuleTest::RHostedModule hosted(RString("Dyn Eq"), kBlock, false);
    auto* module = dynamic_cast<RDynamicEqPlugin*>(&hosted.Module());
    ASSERT_NE(module, nullptr);
    RDynamicEqAnalysis& analysis = module->GetAnalysis();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> inputL = Noise(kBlock, 8), inputR = Noise(kBlock, 9), left(kBlock), right(kBlock);
    float* in[4] = {inputL.data(), inputR.data(), nullptr, nullptr};
    float* out[2] = {left.data(), right.data()};
    // Warm-up: a block with a capture running.
    Switch(module->AnalyseSource, true);
    hosted.list.ProcessBlock(in, out, kBlock, nullptr);
    Switch(module->AnalyseSource, false);
    // Captures a press can fit: the capture switches stay off (a capture of a block or two holds
    // no complete frame, so its spectrum would be flat); their values inside a block are counted
    // in SmoothnessAndCapturesInsideABlockAllocateNothing.
    const std::vector<float> bell = BellMagnitudes(6.0, 1000.0, 1.4);
    for (int32_t i = 0; i < kPoints; ++i) {
        analysis.SpectrumA[i] = 0.25f / bell[static_cast<size_t>(i)];
        analysis.SpectrumB[i] = 0.25f;
    }
    analysis.ADefined = analysis.BDefined = true;
    const auto isCapture = [&](int32_t p) {
        const RParameter* parameter = module->GetHostParameter(p)->parameter;
        return parameter == &module->AnalyseSource || parameter == &module->AnalyseSourceSideChain ||
               parameter == &module->AnalyseTarget;
    };

    int64_t made = 0, freed = 0;
    int32_t written = 0;
    for (int32_t b = 0; b < 96; ++b) {
        analysis.WaitForEqualize();  // the workers' time, so that every fit is adopted
        const RAudioPlugin::RAudioBlockScope inBlock;
        {
            RTest::RAllocationCounter counter;
            for (int32_t p = 0; p < module->GetHostParameterCount(); ++p)
                module->SetParameterFromHost(0, p, isCapture(p) ? 0.0 : unit(random));
            written += analysis.AdoptEqualize() ? 1 : 0;
            made += counter.Allocations();
            freed += counter.Frees();
        }
        hosted.list.ProcessBlock(in, out, kBlock, nullptr);
    }
    EXPECT_EQ(made, 0);
    EXPECT_EQ(freed, 0);
    EXPECT_GT(written, 3);  // presses fitted and were written
}
