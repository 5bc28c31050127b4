/*
 * Runs the static band helpers of RAudioPlugin for gain, volume, panorama, widening and dry/wet on
 * constant stereo signals and compares the samples with levels worked out by hand. A table row
 * supplies the parameter values; RStereo supplies fresh buffers, and the value reaches the helper
 * as an RBandValue with or without a sample array. The helpers take the plug-in as an argument,
 * and its effectiveChannelCount, set by the test before the calls, decides between stereo and mono
 * handling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/RAudioPlugin.h"

namespace {

constexpr int32_t kSamples = 300;  // more than one scratch chunk

// Stereo input L = 0.5, R = 0.25 and outputs prefilled with 0.125 (seen only when accumulating).
struct RStereo
{
    // The vectors get their final size before the body takes their addresses, so the pointers stay
    // good as long as no vector is resized. A copied RStereo would still point into the buffers of
    // its source.
    RStereo()
        : in{std::vector<float>(kSamples, 0.5f), std::vector<float>(kSamples, 0.25f)},
          out{std::vector<float>(kSamples, 0.125f), std::vector<float>(kSamples, 0.125f)}
    {
        for (int c = 0; c < 2; ++c)
        {
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
};

// A null sample pointer marks a value that holds for the whole block.
RBandValue Steady(double v)
{
    return RBandValue{v, nullptr};
}

// Decibels to linear amplitude: Db(-6) is about 0.5012, not exactly one half, so expected levels
// keep the call instead of a rounded factor.
double Db(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

}  // namespace

// Every case runs with the steady value and with the same value per sample: both paths agree.
TEST(RModuleAudioHelpersTest, GainVolumeAndPanorama)
{
    RAudioPlugin plugin;
    plugin.effectiveChannelCount = 2;
    struct HelperCase
    {
        const char* what;
        int kind;  // 0 gain, 1 volume, 2 pan with law, 3 volume and pan
        // The meaning depends on kind: a is decibels for 0, a linear volume for 1 and 3, and the
        // pan position for 2. b is the law in decibels for 2, the pan for 3, and is not used
        // otherwise.
        double a, b;
        bool accumulate;
        double left, right;
    };
    // Volume acts squared: 0.5 scales by 0.25. Panning moves the far channel into the near one, so
    // half left gives 0.5 + 0.5 * 0.25 = 0.625 on the left and 0.25 * 0.5 = 0.125 on the right.
    // With accumulate the 0.125 prefill is added: "volume only" gives 0.125 + 0.5 * 0.25 = 0.25.
    const HelperCase cases[] = {
        {"0 dB copies", 0, 0.0, 0, false, 0.5, 0.25},
        {"1 dB", 0, 1.0, 0, false, 0.5 * Db(1), 0.25 * Db(1)},
        {"volume 1 accumulates unscaled", 1, 1.0, 0, true, 0.625, 0.375},
        {"volume 0.5 is a quarter", 1, 0.5, 0, false, 0.125, 0.0625},
        {"centre pan passes", 2, 0.0, 6.0, false, 0.5, 0.25},
        {"full right at 6 dB sums", 2, 1.0, 6.0, false, 0.0, 0.75},
        {"full right at 0 dB", 2, 1.0, 0.0, false, 0.0, 0.75 * Db(-6)},
        {"half left", 2, -0.5, 6.0, false, 0.625, 0.125},
        {"volume 0.5 panned right", 3, 0.5, 1.0, false, 0.0, 0.1875},
        {"volume only", 3, 0.5, 0.0, true, 0.25, 0.1875},
    };
    for (const HelperCase& c : cases)
        for (bool perSample : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.what << (perSample ? ", per sample" : ""));
            // Fresh buffers for each run, since an accumulating case would otherwise add to the
            // previous result.
            RStereo s;
            std::vector<float> av(kSamples, static_cast<float>(c.a)), bv(kSamples, static_cast<float>(c.b));
            const RBandValue a = perSample ? RBandValue{c.a, av.data()} : Steady(c.a);
            const RBandValue b = perSample ? RBandValue{c.b, bv.data()} : Steady(c.b);
            switch (c.kind)
            {
            case 0:
                RAudioPlugin::ApplyGainParameterBand(plugin, a, s.inputs, s.outputs, kSamples, 1.0f, 64);
                break;
            case 1:
                RAudioPlugin::ApplyVolumeParameterBand(plugin, a, s.inputs, s.outputs, kSamples, c.accumulate);
                break;
            case 2:
                RAudioPlugin::ApplyPanoramaLawBand(plugin, a, b, s.inputs, s.outputs, kSamples, c.accumulate);
                break;
            default:
                RAudioPlugin::ApplyVolumePanoramaBand(plugin, a, b, s.inputs, s.outputs, kSamples, c.accumulate);
            }
            // Both ends of the block and the two samples on either side of index 256, where a
            // chunked ramp could lose its place.
            for (int i : {0, 255, 256, kSamples - 1})
            {
                EXPECT_NEAR(s.out[0][i], c.left, 1e-6) << "sample " << i;
                EXPECT_NEAR(s.out[1][i], c.right, 1e-6) << "sample " << i;
            }
        }

    // Mono: panning passes the signal, volume and panorama still applies the volume.
    plugin.effectiveChannelCount = 1;
    // Full right would silence the left channel in stereo, so 0.5 here shows that panning was
    // skipped. The second call must turn that 0.5 into 0.5 * 0.5 * 0.5 = 0.125.
    RStereo mono;
    RAudioPlugin::ApplyPanoramaLawBand(plugin, Steady(1.0), Steady(6.0), mono.inputs, mono.outputs, kSamples, false);
    EXPECT_FLOAT_EQ(mono.out[0][0], 0.5f);
    RAudioPlugin::ApplyVolumePanoramaBand(plugin, Steady(0.5), Steady(1.0), mono.inputs, mono.outputs, kSamples,
                                          false);
    EXPECT_FLOAT_EQ(mono.out[0][0], 0.125f);

    // A unity gain on in-place buffers leaves them alone.
    plugin.effectiveChannelCount = 2;
    RStereo inPlace;
    RAudioPlugin::ApplyGainParameterBand(plugin, Steady(0.0), inPlace.inputs, inPlace.inputs, kSamples, 1.0f, 2);
    EXPECT_FLOAT_EQ(inPlace.in[0][0], 0.5f);
}

TEST(RModuleAudioHelpersTest, WideningAndDryWet)
{
    RAudioPlugin plugin;
    plugin.effectiveChannelCount = 2;
    // Mid 0.375, side 0.125.
    struct WideCase
    {
        double w, left, right;
    };
    // Widening scales the side by 1 + w and then applies a level correction: w = 2 triples the
    // side to 0.375, which cancels the right channel, and w = -1 leaves only the mid.
    const WideCase wides[] = {
        {0.0, 0.5, 0.25},
        {-1.0, 0.375 * Db(2.3), 0.375 * Db(2.3)},
        {1.0, (0.375 + 0.25) * Db(-4.3), (0.375 - 0.25) * Db(-4.3)},
        {2.0, (0.375 + 0.375) * Db(-7.5), 0.0},
    };
    for (const WideCase& c : wides)
        for (bool perSample : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "widening " << c.w << (perSample ? ", per sample" : ""));
            // Widening overwrites its input, so each run needs its own buffers.
            RStereo s;
            std::vector<float> values(kSamples, static_cast<float>(c.w));
            RAudioPlugin::ApplyStereoWideningBand(plugin, perSample ? RBandValue{c.w, values.data()} : Steady(c.w),
                                                  s.inputs, kSamples);
            EXPECT_NEAR(s.in[0][kSamples - 1], c.left, 1e-5);
            EXPECT_NEAR(s.in[1][kSamples - 1], c.right, 1e-5);
        }

    // Dry 0.5 / 0.25 into wet 0.125 / 0.125.
    struct MixCase
    {
        double a;
        bool equalPower;
        double left;
    };
    // The equal-power weight of both signals at amount 0.5, about 0.7071.
    const double quarter = std::sqrt(0.5);
    const MixCase mixes[] = {
        {1.0, false, 0.125}, {0.0, false, 0.5}, {0.25, false, 0.125 * 0.25 + 0.5 * 0.75},
        {0.5, true, 0.125 * quarter + 0.5 * quarter}, {0.0, true, 0.5},
    };
    for (const MixCase& c : mixes)
        for (bool perSample : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "amount " << c.a << (c.equalPower ? " equal power" : "")
                                            << (perSample ? ", per sample" : ""));
            RStereo s;
            std::vector<float> values(kSamples, static_cast<float>(c.a));
            // The outputs hold the wet signal on entry and the mix afterwards; amount 0.25 gives
            // 0.125 * 0.25 + 0.5 * 0.75 = 0.40625 on the left.
            RAudioPlugin::MixDryWetBand(plugin, perSample ? RBandValue{c.a, values.data()} : Steady(c.a), s.inputs,
                                        s.outputs, kSamples, c.equalPower);
            EXPECT_NEAR(s.out[0][kSamples - 1], c.left, 1e-6);
        }
}
