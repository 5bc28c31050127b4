/*
 * Checks a plug-in that crossfades its main input with a side-chain, by feeding it known signals
 * and comparing the output with a weighted sum of the two inputs. A test builds a module, sets its
 * parameters and sends blocks through the block path or the state path; one helper lays out the
 * channel pointers for both paths and another compares the result with the expected gains. Changed
 * parameters can take one block to settle, so tests of steady gains discard a block after the
 * change and measure the next. The remaining tests cover parameter texts, saving and loading, the
 * module catalogue and the six-band wrapper, whose bands are modules of the same kind.
 */
#include "modules/modulation/RRatioPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/network/RCrossfadeGains.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPluginListBase.h"
#include "plugin/multiband/RAudioPluginMB.h"
#include "support/RAllocationCounter.h"
#include "../RModuleTestTools.h"

using RModuleTest::MakeBasicModule;
using RModuleTest::SavedBytes;
using RModuleTest::SetReal;

namespace {

// Default block length in samples. The ramp test also uses it as the length of a ramp, so a ratio
// move from 0.5 to 1 advances by 0.5 / 256 per sample.
constexpr int32_t kBlock = 256;
using Channels = std::vector<std::vector<float>>;

std::unique_ptr<RRatioPlugin> MakeRatio(int32_t channels)
{
    return MakeBasicModule<RRatioPlugin>(channels);
}

Channels Constant(int32_t channels, float value, int32_t n = kBlock)
{
    return Channels(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n), value));
}

// The frequency is in radians per sample. Channel c runs at (c + 1) times that frequency with an
// offset of 0.05 c, so a module that swapped or mixed channels would miss the expected values.
// With 0.03, channel 0 follows sin(0.03 (i + 1)) and channel 1 follows sin(0.06 (i + 1)), raised
// by 0.05.
Channels Tone(int32_t channels, float frequency, int32_t n = kBlock)
{
    Channels out = Constant(channels, 0.0f, n);
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < n; ++i)
            out[c][i] = 0.4f * std::sin(frequency * (i + 1) * (c + 1)) + 0.05f * c;
    return out;
}

// Side-chain modes of a block: a separate side-chain, the main input's own buffers, none.
enum class Side { kSeparate, kMainBuffer, kAbsent };

// One block through either path; the input array holds the main channels, then the side-chain
// channels at the module's channel stride.
Channels RunBlock(RRatioPlugin& module, Channels main, Channels side, bool statePath, Side mode = Side::kSeparate)
{
    // The channel count and block length come from the main input, which therefore needs at least
    // one channel. Both inputs are taken by value, so the module gets writable pointers without
    // being able to change the caller's signals.
    const auto channels = static_cast<int32_t>(main.size());
    const auto n = static_cast<int32_t>(main[0].size());
    const int32_t stride = std::max(module.channelStride, 1);
    // Sized for the larger of stride and channel count, so that stride + c stays inside for each
    // channel. Stride 2 with two channels gives four entries, the side-chain at 2 and 3. Entries
    // not filled below stay null, which is how an absent side-chain is presented.
    std::vector<float*> in(static_cast<size_t>(2 * std::max(stride, channels)), nullptr);
    for (int32_t c = 0; c < channels; ++c)
    {
        in[c] = main[c].data();
        if (mode == Side::kSeparate)
            in[stride + c] = side[c].data();
        else if (mode == Side::kMainBuffer)
            in[stride + c] = main[c].data();
    }
    // The tones stay well below 9, so a sample the module leaves unwritten stands out in the
    // comparison.
    Channels out = Constant(channels, 9.0f, n);
    std::vector<float*> o;
    for (auto& channel : out)
        o.push_back(channel.data());
    // The state path is prepared immediately before each block. It runs here with null for its
    // first two arguments, so the module has to work without a process state of its own.
    if (statePath)
    {
        module.PrepareProcessState();
        module.ProcessBasicPluginState(nullptr, nullptr, in.data(), o.data(), n, false);
    }
    else
        module.ProcessBasicPlugin(in.data(), o.data(), n);
    return out;
}

// Compares sample by sample and stops at the first mismatch. ASSERT_NEAR returns from this helper
// alone, so the calling test carries on with its next case.
void ExpectMerge(const Channels& out, const Channels& main, const Channels& side, float gainMain, float gainSide,
                 double tolerance = 1e-6)
{
    for (size_t c = 0; c < out.size(); ++c)
        for (size_t i = 0; i < out[c].size(); ++i)
            ASSERT_NEAR(out[c][i], main[c][i] * gainMain + side[c][i] * gainSide, tolerance) << c << " " << i;
}

}  // namespace

TEST(RRatioPluginTest, AtItsDefaultsEveryChannelIsMainPlusSideAtEqualPower)
{
    // No block is discarded here: nothing has been changed since the module was built, so the
    // gains must be right from the first sample. The expected 0.7071068 is the square root of 0.5,
    // which gives the two inputs equal power at the default ratio of 50%.
    for (const bool statePath : {false, true})
        for (const int32_t channels : {1, 2, 3})
        {
            SCOPED_TRACE(std::to_string(channels) + (statePath ? " state" : " block"));
            auto module = MakeRatio(channels);
            const Channels main = Tone(channels, 0.03f), side = Tone(channels, 0.011f);
            ExpectMerge(RunBlock(*module, main, side, statePath), main, side, 0.7071068f, 0.7071068f);
        }
}

TEST(RRatioPluginTest, EveryLawMergesEachChannelWithItsOwnSideChannel)
{
    const Channels main = Tone(3, 0.02f), side = Tone(3, 0.07f);
    // Runs the eight laws at both ends of the ratio and at two uneven points between. Each
    // combination gets a new module, so no gain is left over from the previous one.
    for (int32_t law = 0; law < 8; ++law)
        for (const double ratio : {0.0, 0.3, 0.75, 1.0})
            for (const bool statePath : {false, true})
            {
                SCOPED_TRACE("law " + std::to_string(law) + " ratio " + std::to_string(ratio));
                auto module = MakeRatio(3);
                module->Mode.GetValue().SetIndex(law);
                SetReal(module->Ratio, ratio);
                RunBlock(*module, main, side, statePath);  // the ratio's ramp passes
                float gainSide = 0, gainMain = 0;
                // The gains come back with the side-chain first, while ExpectMerge takes the main
                // gain first. Keep the two orders apart when editing; at a ratio with equal gains
                // a swap would not show.
                ComputeCrossfadeGains(law, ratio, gainSide, gainMain);
                ExpectMerge(RunBlock(*module, main, side, statePath), main, side, gainMain, gainSide);
                EXPECT_EQ(module->WorkingMode, law);
            }
}

TEST(RRatioPluginTest, ARatioMoveRampsOverTheNextBlockInTheBlockPathAndStepsInTheStatePath)
{
    const Channels main = Constant(2, 1.0f), side = Constant(2, 2.0f);  // out = gainMain + 2 gainSide
    for (const bool statePath : {false, true})
    {
        auto module = MakeRatio(2);
        module->Mode.GetValue().SetIndex(1);  // "Linear"
        // Settles the module at the default ratio of 0.5, so the move that follows has a known
        // starting point.
        RunBlock(*module, main, side, statePath);
        SetReal(module->Ratio, 1.0);
        const Channels moving = RunBlock(*module, main, side, statePath);
        const Channels after = RunBlock(*module, main, side, statePath);
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i)
            {
                // In the block path the ramp starts from the old gain: sample 0 has a side gain of
                // 0.5 and an output of 1.5, sample 128 has 0.75 and 1.75. The last sample is still
                // one step short of 1, which is first reached in the following block. The state
                // path uses 1 from its first sample.
                const double gainSide = statePath ? 1.0 : 0.5 + 0.5 * i / kBlock;
                ASSERT_NEAR(moving[c][i], (1.0 - gainSide) + 2.0 * gainSide, 1e-6) << statePath << " " << i;
                ASSERT_NEAR(after[c][i], 2.0, 1e-6) << statePath << " " << i;
            }
    }
}

TEST(RRatioPluginTest, TheMainStagesNeverTouchTheSideChainAndWithoutOneTheMergeIsSkipped)
{
    // Main and side-chain use unrelated frequencies, so any trace of the main input in the merged
    // output would be seen.
    const Channels main = Tone(2, 0.04f), side = Tone(2, 0.09f);
    for (const bool statePath : {false, true})
    {
        SCOPED_TRACE(statePath ? "state" : "block");
        // Ratio 1 in "Linear": the side-chain alone, whatever gain, volume and panorama do.
        auto module = MakeRatio(2);
        module->Mode.GetValue().SetIndex(1);
        SetReal(module->Ratio, 1.0);
        SetReal(module->Gain, 6.0);
        SetReal(module->Volume, 0.5);
        SetReal(module->Panorama, 0.7);
        // Output discarded: this block takes up the moves of ratio, gain, volume and panorama, so
        // that the next one has steady values.
        RunBlock(*module, main, side, statePath);
        // Exact equality is possible because the linear law at ratio 1 has gains of exactly 0 and
        // 1, which pass the side-chain through unrounded.
        EXPECT_EQ(RunBlock(*module, main, side, statePath), side);

        // Without a separate side-chain the output is the adjusted main input: panorama +1 at
        // ratio 1 still gives left 0 and right R + L.
        SetReal(module->Gain, 0.0);
        SetReal(module->Volume, 1.0);
        SetReal(module->Panorama, 1.0);
        // Side-chain pointers equal to the main buffers must be treated like null ones. If the
        // merge ran on the main buffers at ratio 1, it would return the raw main input and the
        // left channel would not be 0.
        for (const Side mode : {Side::kMainBuffer, Side::kAbsent})
        {
            // Lets the new gain, volume and panorama settle before the measured block.
            RunBlock(*module, main, side, statePath, mode);
            const Channels out = RunBlock(*module, main, side, statePath, mode);
            for (int32_t i = 0; i < kBlock; ++i)
            {
                ASSERT_EQ(out[0][i], 0.0f) << i;
                ASSERT_NEAR(out[1][i], main[1][i] + main[0][i], 1e-6) << i;
            }
        }
    }
}

TEST(RRatioPluginTest, TheStatePathHoldsAPanoramaBeyondTheRange)
{
    const Channels main = Tone(2, 0.04f), side = Tone(2, 0.09f);
    auto over = MakeRatio(2), end = MakeRatio(2);
    // Puts the value straight into the applied field, so -2 reaches the processing code, which has
    // to limit it. The other module sits at the end of the range, -1, and the two outputs must
    // agree bit for bit.
    over->Panorama.SetAppliedValue(-2.0);
    SetReal(end->Panorama, -1.0);
    EXPECT_EQ(RunBlock(*over, main, side, true), RunBlock(*end, main, side, true));
}

TEST(RRatioPluginTest, OnlyAModeChangeRequestsAnEditorUpdate)
{
    auto module = MakeRatio(2);
    module->ProcessUpdate();  // set-up's reset asked for one
    EXPECT_FALSE(module->IsEditorUpdateRequested());
    const Channels main = Tone(2, 0.04f), side = Tone(2, 0.09f);
    // The casts give the four members one common pointer type, which a braced list needs before a
    // range-for can walk it.
    for (RRealParameter* parameter : {static_cast<RRealParameter*>(&module->Ratio),
                                      static_cast<RRealParameter*>(&module->Gain),
                                      static_cast<RRealParameter*>(&module->Volume),
                                      static_cast<RRealParameter*>(&module->Panorama)})
    {
        SetReal(*parameter, 0.25);
        // Both paths run after each change, so neither may raise the request for these four
        // parameters.
        RunBlock(*module, main, side, false);
        RunBlock(*module, main, side, true);
        EXPECT_FALSE(module->IsEditorUpdateRequested()) << parameter->GetName().ToUTF8String();
    }
    for (const bool statePath : {false, true})
    {
        // The mode starts at index 2, goes to one end of its range in the first pass and to the
        // other in the second, so both passes make a real change.
        module->Mode.SetNormalizedValue(statePath ? 0.0 : 1.0);
        module->Mode.NotifyValueChanged();
        if (!statePath && module->ConsumeResetPending())
            module->ProcessReset();  // as the block loop runs it before the block
        // In the state pass a pending reset is left unconsumed, and the request must be there all
        // the same.
        RunBlock(*module, main, side, statePath);
        EXPECT_TRUE(module->IsEditorUpdateRequested()) << statePath;
        // Clears the request, so the second pass starts without one and cannot succeed on a
        // leftover.
        module->ProcessUpdate();
        EXPECT_FALSE(module->IsEditorUpdateRequested());
    }
}

TEST(RRatioPluginTest, SplitBlocksAndAllocation)
{
    const Channels main = Tone(2, 0.03f, 512), side = Tone(2, 0.05f, 512);
    // Copies the samples from `from` up to but not including `to` of each channel.
    auto part = [](const Channels& x, size_t from, size_t to) {
        Channels y;
        for (const auto& c : x)
            y.emplace_back(c.begin() + from, c.begin() + to);
        return y;
    };
    // Both modules get the same settings and the same first block. Their histories must match, or
    // a difference in the results could come from somewhere other than the split.
    auto whole = MakeRatio(2), split = MakeRatio(2);
    for (RRatioPlugin* m : {whole.get(), split.get()})
    {
        m->Mode.GetValue().SetIndex(5);
        SetReal(m->Ratio, 0.2);
        RunBlock(*m, main, side, false);
    }
    const Channels a = RunBlock(*whole, main, side, false);
    // The 512 samples are cut unevenly into 200 and 312. With the ratio settled, the gains must
    // not depend on where a block ends, so the pieces are compared exactly with the whole run.
    const Channels b1 = RunBlock(*split, part(main, 0, 200), part(side, 0, 200), false);
    const Channels b2 = RunBlock(*split, part(main, 200, 512), part(side, 200, 512), false);
    EXPECT_EQ(part(a, 0, 200), b1);
    EXPECT_EQ(part(a, 200, 512), b2);

    // Moving ratios in both paths after the warm-up above allocate nothing.
    std::vector<float*> in = {const_cast<float*>(main[0].data()), const_cast<float*>(main[1].data()),
                              const_cast<float*>(side[0].data()), const_cast<float*>(side[1].data())};
    Channels out = Constant(2, 0.0f, 512);
    float* o[2] = {out[0].data(), out[1].data()};
    // Created after the buffers and pointer arrays, so that their own allocations are not counted.
    RTest::RAllocationCounter counter;
    for (int32_t k = 0; k < 4; ++k)
    {
        // The ratio goes through 0.9, 0.8, 0.7 and 0.6, so each pass has a fresh move to handle: a
        // ramp in the block path, then the state path at the new ratio.
        SetReal(whole->Ratio, 0.9 - 0.1 * k);
        whole->ProcessBasicPlugin(in.data(), o, 512);
        whole->PrepareProcessState();
        whole->ProcessBasicPluginState(nullptr, nullptr, in.data(), o, 512, false);
    }
    EXPECT_EQ(counter.Allocations(), 0);
}

TEST(RRatioPluginTest, ParametersTextsAndTheirStore)
{
    auto module = MakeRatio(2);
    RRatioPlugin& m = *module;
    EXPECT_EQ(m.GetName().ToUTF8String(), "RRatio");
    EXPECT_EQ(m.GetCategory().ToUTF8String(), "Tools");
    EXPECT_EQ(m.GetInputBusCount(), 2);
    EXPECT_EQ(m.GetInputBusName(0).ToUTF8String(), "In");
    EXPECT_EQ(m.GetInputBusName(1).ToUTF8String(), "Sidechain");
    EXPECT_EQ(m.hostListOptions & RAudioPlugin::kOversamplingInHostList, 0);
    EXPECT_EQ(m.GetTailSize(), 0);
    // In these rows `resets` stands for the kResetsOwner flag and `keepsDefaultFlag` for bit 0x80.
    // The id is the name used in saved states and may differ from the shown name, as "panorama"
    // does in case; changing one would stop existing states from matching.
    const struct
    {
        RParameter* parameter;
        const char* name;
        const char* id;
        bool resets, keepsDefaultFlag;
        const char* help;
    } rows[] = {
        {&m.Ratio, "Ratio", "Ratio", false, true,
         "<name>Ratio</name> defines ratio between the 2 inputs, the main one and side-chain. It is the main feature "
         "of this plugin. It is often handy when having 2 different signals to mix them in requested ratio."},
        {&m.Gain, "Gain", "Gain", false, false,
         "<name>Input gain</name> defines the input gain applied to the input only, not the side-chain. It serves "
         "as compensation for volume differences between input and side-chain."},
        {&m.Volume, "Volume", "Volume", false, false,
         "<name>Volume</name> defines the input volume adjustment applied to the input only, not the side-chain. "
         "It is basically only alternative to gain with different range."},
        {&m.Panorama, "Panorama", "panorama", false, false,
         "<name>Panorama</name> defines the panorama applied to the input."},
        {&m.Mode, "Mode", "Mode", true, false,
         "<name>Mode</name> defines how the 2 signals are merged. You can see the profile in the bottom of the "
         "plugin."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.parameter->GetName().ToUTF8String(), row.name);
        EXPECT_EQ(row.parameter->GetStoreName().ToUTF8String(), row.id);
        EXPECT_EQ((row.parameter->ParameterFlagsA & RParameterFlags::kResetsOwner) != 0, row.resets);
        EXPECT_EQ((row.parameter->ParameterFlagsA & 0x80) != 0, row.keepsDefaultFlag);
        EXPECT_EQ(row.parameter->GetHelpText().ToUTF8String(), row.help);
    }
    EXPECT_EQ(m.Mode.GetIndex(), 2);
    EXPECT_EQ(m.Mode.GetValueText().ToUTF8String(), "Constant power");
    EXPECT_EQ(m.Ratio.GetValueText().ToUTF8String(), "50.0%");
    // The text shows the square of the value in decibels: 0.5 squared is 0.25, and 20 log10(0.25)
    // is about -12.0, where the plain value would give -6.0.
    SetReal(m.Volume, 0.5);
    EXPECT_EQ(m.Volume.GetValueText().ToUTF8String(), "-12.0 dB");
    // Zero has no finite decibel value, so a word takes its place.
    SetReal(m.Volume, 0.0);
    EXPECT_EQ(m.Volume.GetValueText().ToUTF8String(), "silence");
    SetReal(m.Panorama, -0.25);
    EXPECT_EQ(m.Panorama.GetValueText().ToUTF8String(), "25% left");

    // A ratio of 0.8 and mode 6 differ from the defaults of 0.5 and 2, so the checks after loading
    // fail if loading does nothing.
    SetReal(m.Ratio, 0.8);
    SetReal(m.Gain, -4.5);
    SetReal(m.Volume, 0.6);
    SetReal(m.Panorama, 0.35);
    m.Mode.GetValue().SetIndex(6);
    RXmlElement root("State");
    // The first field of the storer picks the direction: 1 writes into the element, 0 reads from
    // it.
    m.StoreLock(RStorer{1, &root});
    // Attribute names are the store names with "#" in front.
    for (const char16_t* key : {u"#Ratio", u"#Gain", u"#Volume", u"#panorama", u"#Mode"})
        EXPECT_NE(root.FindAttribute(RAttributeKey(RString(key))), nullptr);
    auto fresh = MakeRatio(2);
    fresh->StoreLock(RStorer{0, &root});
    EXPECT_DOUBLE_EQ(fresh->Ratio.GetParameterValue(), 0.8);
    EXPECT_DOUBLE_EQ(fresh->Gain.GetParameterValue(), -4.5);
    EXPECT_DOUBLE_EQ(fresh->Volume.GetParameterValue(), 0.6);
    EXPECT_DOUBLE_EQ(fresh->Panorama.GetParameterValue(), 0.35);
    EXPECT_EQ(fresh->Mode.GetIndex(), 6);
    // Saving the loaded module again and comparing bytes also covers stored content that has no
    // check of its own above.
    EXPECT_EQ(SavedBytes(*fresh), SavedBytes(m));
}

TEST(RRatioPluginTest, TheCatalogueBuildsTheRatioAndItsSixBandVariant)
{
    RAudioPluginListBase list;
    list.InitializePlugin();
    const RModuleCatalogueEntry* single = list.FindModule("Ratio");
    ASSERT_NE(single, nullptr);
    // The factory returns a raw pointer that the caller must own. The cast below merely looks at
    // the object, which stays with the unique_ptr.
    std::unique_ptr<RAudioPlugin> plugin(single->Factory(RPluginCreationContext()));
    auto* ratio = dynamic_cast<RRatioPlugin*>(plugin.get());
    ASSERT_NE(ratio, nullptr);
    EXPECT_TRUE(ratio->basicModule);
    EXPECT_EQ(ratio->WorkingMode, 2);
    EXPECT_EQ(ratio->modulatorCount, 2);
    EXPECT_EQ(ratio->multiParameterCount, 2);

    const RModuleCatalogueEntry* multi = list.FindModule("RatioMB");
    ASSERT_NE(multi, nullptr);
    std::unique_ptr<RAudioPlugin> created(multi->Factory(RPluginCreationContext()));
    auto* wrapper = dynamic_cast<RMultiBandPlugin*>(created.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetName().ToUTF8String(), "ZOvoveVI");
    EXPECT_EQ(wrapper->GetLongName().ToUTF8String(), "ZOvoveVI");
    EXPECT_EQ(wrapper->GetCategory().ToUTF8String(), "Tools");
    EXPECT_EQ(wrapper->GetInputBusCount(), 2);
    EXPECT_EQ(wrapper->GetInputBusName(0).ToUTF8String(), "In");
    EXPECT_EQ(wrapper->GetInputBusName(1).ToUTF8String(), "Sidechain");
    EXPECT_EQ(wrapper->modulatorCount, 4);
    EXPECT_EQ(wrapper->multiParameterCount, 64);
    EXPECT_NE(wrapper->layoutOptions & RAudioPlugin::kExtendedLayout, 0);
    EXPECT_EQ(wrapper->hostListOptions & RAudioPlugin::kOversamplingInHostList, 0);
    EXPECT_EQ(wrapper->OutputGainTag, 0);
    EXPECT_FALSE(wrapper->basicModule);
    ASSERT_EQ(wrapper->GetBandInstanceCount(), 6);
    // All six band instances exist from creation. Each must be a basic module that names the
    // wrapper as its host, while the wrapper itself is not a basic module.
    for (int32_t b = 0; b < 6; ++b)
    {
        auto* band = dynamic_cast<RRatioPlugin*>(wrapper->GetBand(b));
        ASSERT_NE(band, nullptr) << b;
        EXPECT_TRUE(band->basicModule);
        EXPECT_EQ(band->GetHostingPlugin(), wrapper);
    }

    wrapper->InitializePlugin();
    EXPECT_EQ(wrapper->GetInputBusCount(), 2);
    // The static_cast relies on the loop above, which has confirmed the type of each band. Band 1
    // is changed rather than band 0, so a load that put its values into the first band would be
    // noticed.
    auto* band = static_cast<RRatioPlugin*>(wrapper->GetBand(1));
    SetReal(band->Ratio, 0.3);
    band->Mode.GetValue().SetIndex(4);
    RXmlElement root("State");
    wrapper->StoreLock(RStorer{1, &root});
    std::unique_ptr<RAudioPlugin> other(multi->Factory(RPluginCreationContext()));
    // The second wrapper is initialised before it loads, as the first was before it stored, so
    // that both have the same parameters when the state is read.
    other->InitializePlugin();
    other->StoreLock(RStorer{0, &root});
    auto* loaded = static_cast<RRatioPlugin*>(static_cast<RMultiBandPlugin*>(other.get())->GetBand(1));
    EXPECT_DOUBLE_EQ(loaded->Ratio.GetParameterValue(), 0.3);
    EXPECT_EQ(loaded->Mode.GetIndex(), 4);
    EXPECT_EQ(SavedBytes(*other), SavedBytes(*wrapper));
}

TEST(RRatioPluginTest, SixBandVariantMergesEveryBandWithItsShareOfTheSideChain)
{
    // Two bands on the analog 6 dB/oct crossover, whose bands add up to their input: at the
    // default ratio each band merges its share of main and side-chain at equal power, so the
    // bands add up to 0.7071068 (main + side).
    std::unique_ptr<RAudioPlugin> created(RRatioPlugin::CreateMultiBand(RPluginCreationContext()));
    auto& mb = static_cast<RMultiBandPlugin&>(*created);
    mb.InitializePlugin();
    // Uses two of the six band instances, which leaves a single split whose low and high parts
    // make up the input again.
    mb.SetBandDefaults(2);
    mb.CrossoverType = RAudioPluginMB::kCrossoverTypeAnalog;
    mb.CrossoverAnalogMode = 0;
    // Sample rate, channel count and largest block size must be in place before Setup, which
    // prepares the wrapper for them.
    mb.hostSampleRate = 48000.0;
    mb.channelCount = 2;
    mb.maxBlockSize = 2048;
    mb.Setup();
    const Channels main = Tone(2, 0.03f, 2048), side = Tone(2, 0.11f, 2048);
    Channels out = Constant(2, 0.0f, 2048);
    // Main channels first, then the side-chain from index 2, the same layout a single stereo
    // module takes.
    float* inputs[4] = {const_cast<float*>(main[0].data()), const_cast<float*>(main[1].data()),
                        const_cast<float*>(side[0].data()), const_cast<float*>(side[1].data())};
    float* outputs[2] = {out[0].data(), out[1].data()};
    mb.ProcessBlock(inputs, outputs, 2048, nullptr);
    // The whole first block is checked, so the crossover must add up from sample 0 with no
    // settling time. The wider tolerance leaves room for rounding in the filters and in the sum of
    // the bands.
    ExpectMerge(out, main, side, 0.7071068f, 0.7071068f, 1e-5);
}
