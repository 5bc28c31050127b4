// The generator's settings store: what a save writes, that every key comes back, the older stored
// forms, and stored elements that are damaged or crafted. The custom sample's FLAC block is
// checked with the flac tool; fixtures of other lengths are made by sox.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/RBuffer.h"
#include "core/RException.h"
#include "core/RVariant.h"
#include "dsp/generator/RSignalGenerator.h"
#include "io/RXmlElement.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace {

// The number of samples in the generator's table and in its custom sample; the metaflac check
// further down pins it to 8192.
constexpr int32_t N = RSignalGenerator::kTableLength;

// The first member of RStorer gives the direction: 1 writes the generator into the element, and 0,
// as in Load below, reads it back.
void Save(RSignalGenerator& generator, RXmlElement& element) { generator.Store(RStorer{1, &element}); }
void Load(RSignalGenerator& generator, RXmlElement& element) { generator.Store(RStorer{0, &element}); }

// The names come in the order in which the element holds them, so a comparison with a list checks
// the order of writing as well as the set of keys.
std::vector<std::string> AttributeNames(const RXmlElement& element)
{
    std::vector<std::string> names;
    for (RAttributeNode* a = element.GetAttributes().GetFirst(); a; a = a->GetNext())
        names.push_back(RString(a->GetName()).ToUTF8String());
    return names;
}

// The size is passed along, so zero bytes inside a FLAC stream survive the copy. An element
// without a buffer gives an empty string.
std::string Bytes(const RXmlElement& element)
{
    const RBuffer* buffer = element.GetValue().GetBuffer();
    return buffer ? std::string(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetSize()) : std::string();
}

// A FLAC stream of the given frames of a 100 Hz sine made by sox, as the bytes of a value.
std::string SoxFlac(const RTest::RTestSandbox& sandbox, int32_t frames)
{
    // The frame count is part of the file name, so streams of different lengths can share one
    // sandbox.
    const std::string path = sandbox.Path("tone" + std::to_string(frames) + ".flac").string();
    // The "s" after the count makes sox measure the length in samples instead of seconds, which
    // gives exactly the wanted number of frames.
    const auto made = RTest::RunTool({"sox", "-n", "-r", "48000", "-b", "24", "-c", "1", path, "synth",
                                      std::to_string(frames) + "s", "sine", "100"});
    // The ASSERT macros need a function that returns void, so a failed sox run is only recorded
    // here and the function goes on to read the file.
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return RTest::ReadWholeFile(path);
}

// The "flac" attribute is what has the load decode the value as a FLAC stream; without it the
// bytes are taken as raw floats, as in OlderFormsLoad.
void SetFlacSample(RXmlElement& generatorElement, const std::string& bytes)
{
    RXmlElement* sample = generatorElement.GetOrAddSubItem("CustomSample");
    sample->GetValue().SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    sample->SetAttribute("flac", RVariant()).SetBool(true);
}

// Settings that still hold their defaults are left out of the element, so a fresh generator stores
// nothing but the marker that stands for its default step pattern.
TEST(GeneratorStoreTest, DefaultNormalGeneratorWritesOnlyTheStepMarker)
{
    RSignalGenerator generator;
    RXmlElement element("Signal");
    Save(generator, element);
    EXPECT_EQ(AttributeNames(element), std::vector<std::string>{"STEPPRESET"});
    EXPECT_EQ(element.GetAttribute("STEPPRESET").GetInt32(), 0);
    EXPECT_EQ(element.GetSubItemCount(), 0);

    // An empty element loads the defaults over whatever the generator held; with neither the
    // marker nor items the first 8 step values load as 1 and the rest keep the reset pattern.
    RSignalGenerator edited;
    // One edit each to a pending number, an envelope point and the mode, so a load that merely
    // skipped missing keys would leave some of them behind.
    edited.PendingSettings.ShapeValue = 3.0;
    edited.ShapeSettings.Envelope.GetPoint(1).Y = 0.2;
    edited.Mode = 1;
    RXmlElement empty("Signal");
    Load(edited, empty);
    EXPECT_EQ(edited.Mode, 0);
    EXPECT_EQ(edited.ActiveSettings.ShapeValue, 5.0);
    EXPECT_EQ(edited.ShapeSettings.Envelope.GetPointCount(), 4);
    EXPECT_EQ(edited.ShapeSettings.Envelope.GetPoint(1).Y, 1.0);
    // The reset pattern has -1 at odd entries. Entry 7 is therefore -1 after a reset and 1 only
    // through the load of the first 8 items, while entry 9 lies past them.
    EXPECT_EQ(edited.PendingSettings.StepValues[7], 1.0);
    EXPECT_EQ(edited.PendingSettings.StepValues[9], -1.0);
    // The load has rendered too: 16 points spread over the cycle match the table of the untouched
    // generator.
    for (int32_t i = 0; i < N; i += 512)
        EXPECT_EQ(edited.GetTable()[i], generator.GetTable()[i]);
}

// Settings are moved away from their defaults because a save omits defaults: a key that got lost
// on the way would come back as the default and show up in the comparisons.
TEST(GeneratorStoreTest, NormalModeRoundTripsEveryKey)
{
    RSignalGenerator a;
    a.Normalize = false;
    a.Invert = true;
    a.InterpolateShapeChanges = false;
    a.Interpolate10 = false;
    a.Assignable = false;
    RGeneratorSynthesisSettings& s = a.PendingSettings;
    s.ShapeValue = 7.25;
    s.Smoothness = 0.3;
    s.EnvelopeDepth = 0.4;
    s.StepDepth = -0.5;
    s.Phase = 0.125;
    s.Skew = 0.2;
    s.FullSkew = -0.1;
    s.Halve = 0.6;
    s.PostEnable = true;
    s.PostWrap = true;
    s.PostScale = 2.5;
    s.PostAdd = -0.25;
    s.CustomSampleDepth = 0.7;
    for (int32_t n = 0; n < 7; ++n) {
        // Levels run from 0.1 to 0.7 and phases from -0.05 to -0.35, so values stored under a
        // neighbouring index or in the other array cannot pass unnoticed.
        s.HarmonicLevels[n] = 0.1 * (n + 1);
        s.HarmonicPhases[n] = -0.05 * (n + 1);
    }
    s.StepValues[0] = -1.0;  // written as -1; entry 1 (-1 by the pattern) is written too
    s.StepValues[3] = 0.375;
    RGeneratorShapeSettings& shape = a.ShapeSettings;
    // Only this many step items are written: with 12 the last one is Item11, which is why Item12
    // must be missing below.
    shape.StepItemCount = 12;
    shape.StepTypes[2] = 5;
    shape.StepTypes[11] = 36;
    shape.StepBaseLowest = false;
    shape.StepQuantization = 4;
    shape.Fundamental = 3.0;
    shape.TransformEnable = true;
    shape.AmplitudeTransformEnable = true;
    shape.Transform.ResetToLine(0.2, 0.9);
    shape.Envelope.GetPoint(1).Y = 0.5;
    shape.CustomSample = true;
    // The peak of 0.75 keeps the cycle inside full scale, so rounding to 24 bits is the only
    // change to expect.
    for (int32_t i = 0; i < N; ++i)
        shape.EditCustomSampleTable()[i] = static_cast<float>(std::sin(2.0 * M_PI * i / N) * 0.75);

    RXmlElement first("Signal");
    Save(a, first);
    EXPECT_EQ(first.GetAttribute("InterpolateShapeChanges").GetBool(), false);
    // The marker takes precedence over stored items on a load, so it must be absent once the steps
    // differ from the default pattern.
    EXPECT_FALSE(first.HasAttribute("STEPPRESET"));
    RXmlElement* step = first.FindSubItem("Step");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->GetAttribute("Item0").GetDouble(), -1.0);
    EXPECT_FALSE(step->HasAttribute("Item2"));  // a step value of exactly 1 is not written
    EXPECT_FALSE(step->HasAttribute("Item12"));
    EXPECT_NE(first.FindSubItem("Envelope"), nullptr);

    RSignalGenerator b;
    Load(b, first);
    EXPECT_TRUE(b.LoadWarning.IsEmpty());
    EXPECT_FALSE(b.Normalize);
    EXPECT_TRUE(b.Invert);
    EXPECT_FALSE(b.Interpolate10);
    EXPECT_FALSE(b.Assignable);
    EXPECT_EQ(b.PendingSettings.ShapeValue, 7.25);
    EXPECT_EQ(b.ActiveSettings.PostScale, 2.5);  // the load applies the pending settings
    EXPECT_EQ(b.ShapeSettings.StepItemCount, 12);
    EXPECT_EQ(b.ShapeSettings.StepTypes[11], 36);
    EXPECT_EQ(b.PendingSettings.StepValues[3], 0.375);
    EXPECT_EQ(b.PendingSettings.StepValues[12], 1.0);  // beyond the count: the reset pattern
    EXPECT_EQ(b.PendingSettings.StepValues[13], -1.0);
    EXPECT_EQ(b.PendingSettings.HarmonicPhases[6], a.PendingSettings.HarmonicPhases[6]);
    EXPECT_TRUE(b.ShapeSettings.CustomSample);
    // The custom sample comes back quantised to 24 bits: within one step of 1 / (2^23 - 3).
    for (int32_t i = 0; i < N; i += 97)
        EXPECT_NEAR(b.ShapeSettings.GetCustomSampleTable()[i], a.ShapeSettings.GetCustomSampleTable()[i],
                    1.0 / 8388605.0);
    // The load has already rendered the table, so no further update may be left requested.
    EXPECT_FALSE(b.Changed.load());

    // Saving what was loaded gives the same tree, the sample's block included: nothing was lost
    // on the way.
    RXmlElement second("Signal");
    Save(b, second);
    EXPECT_EQ(first.Compare(second), 0);
    // Equal streams mean that encoding the already quantised table took the same 24-bit samples
    // again.
    EXPECT_EQ(Bytes(*first.FindSubItem("CustomSample")), Bytes(*second.FindSubItem("CustomSample")));
    // This member is static and shared by the generators of the whole process, so a value left
    // over from here would carry into the tests that run later.
    RSignalGenerator::ShowHighlightPosition = true;
}

TEST(GeneratorStoreTest, CustomSampleIsATwentyFourBitFlacStreamTheFlacToolAccepts)
{
    R_REQUIRE_TOOL("flac");
    RSignalGenerator generator;
    generator.ShapeSettings.CustomSample = true;
    // A sawtooth of 256 samples, repeated 32 times, that runs from -1 up to 255 / 128 - 1 =
    // 0.9921875.
    for (int32_t i = 0; i < N; ++i)
        generator.ShapeSettings.EditCustomSampleTable()[i] = static_cast<float>((i % 256) / 128.0 - 1.0);
    RXmlElement element("Signal");
    Save(generator, element);
    RXmlElement* sample = element.FindSubItem("CustomSample");
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->GetAttribute("flac").GetBool());
    // The value must hold the plain FLAC stream with no packing around it, because its bytes go to
    // the tool as a file just as they are.
    EXPECT_FALSE(sample->GetValue().IsCompressed());
    RTest::RTestSandbox sandbox;
    const auto path = sandbox.WriteFile("custom.flac", Bytes(*sample));
    // With -t the tool decodes the whole stream without writing output, and a damaged one gives a
    // non-zero exit code.
    EXPECT_EQ(RTest::RunTool({"flac", "-t", "-s", path.string()}).exitCode, 0);
    const auto info = RTest::RunTool({"metaflac", "--show-bps", "--show-channels", "--show-sample-rate",
                                      "--show-total-samples", path.string()});
    // metaflac prints one line for each option in the order asked: 24 bits, one channel, 48000 Hz
    // and 8192 samples, which is N.
    EXPECT_EQ(info.output, "24\n1\n48000\n8192\n");
}

// A custom sample saved and loaded 100 times comes back bit for bit as the first load gave it:
// the reader's scale is the writer's 2^23 - 3, so the level no longer shrinks by 3.6e-7 a cycle.
// The first load is of a 24-bit stream the flac tool made from known samples (a stream of the
// kind every earlier save wrote): each level is k / (2^23 - 3) to float precision, and a save
// gives the tool's samples back exactly.
TEST(GeneratorStoreTest, CustomSampleSurvivesAHundredSavesAndLoadsBitForBit)
{
    R_REQUIRE_TOOL("flac");
    std::vector<int32_t> samples(N);
    // Both ends of the 24-bit range, values on either side of the scale 2^23 - 3 = 8388605, and
    // the smallest steps around zero. The sample 8388607 loads as a level slightly above 1, which
    // must not be clipped on the way.
    const int32_t extremes[] = {-8388608, -8388607, -8388605, -8388604, -4194304, -1,      0,       1,
                                2,        3,        4194303,  6291456,  8388604,  8388605, 8388606, 8388607};
    // Past the 16 extremes comes a sine with amplitude 8388000. Taking off up to 6 keeps it above
    // -8388608, so the samples still fit in 24 bits.
    for (int32_t i = 0; i < N; ++i)
        samples[static_cast<size_t>(i)] =
            i < static_cast<int32_t>(std::size(extremes))
                ? extremes[i]
                : static_cast<int32_t>(std::lround(std::sin(0.0123 * i + 0.5) * 8388000.0)) - (i % 7);
    std::string raw;
    // Each sample is packed as three bytes, lowest first, to match the little-endian format named
    // to the tool. Going through uint32_t makes the shift work on the two's complement bits: -1
    // becomes FF FF FF.
    for (int32_t k : samples)
        for (int32_t b = 0; b < 3; ++b)
            raw.push_back(static_cast<char>((static_cast<uint32_t>(k) >> (8 * b)) & 0xFF));
    // The closing "-" makes flac read its input from standard input, where the samples passed as
    // the second argument of RunTool arrive.
    const auto flacOf = [](const std::string& pcm) {
        return RTest::RunTool({"flac", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed",
                               "--channels=1", "--bps=24", "--sample-rate=48000", "-"},
                              pcm);
    };
    const RTest::RToolResult made = flacOf(raw);
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    RXmlElement stored("Signal");
    SetFlacSample(stored, made.output);
    RSignalGenerator generator;
    Load(generator, stored);
    // A copy, because the generator's own table is overwritten in the cycles below while this one
    // stays the reference.
    const std::vector<float> first(generator.ShapeSettings.GetCustomSampleTable(),
                                   generator.ShapeSettings.GetCustomSampleTable() + N);
    for (int32_t i = 0; i < N; ++i) {
        const int32_t k = samples[static_cast<size_t>(i)];
        const double level = first[static_cast<size_t>(i)];
        // The relative part, 1.2e-7, is about one float step; the tiny constant leaves a tolerance
        // above zero for the sample 0.
        ASSERT_NEAR(level, k / 8388605.0, std::fabs(k / 8388605.0) * 1.2e-7 + 1e-12) << i;
        // The cast cuts toward zero, so a level just below 3 / 8388605 would give 2. The loaded
        // float must therefore not fall short of the exact quotient in magnitude.
        ASSERT_EQ(static_cast<int64_t>(level * 8388605.0), k) << i;
    }

    // Each cycle uses a new element and a new generator, so nothing but the stored stream can
    // carry the table over.
    for (int32_t cycle = 0; cycle < 100; ++cycle) {
        RXmlElement element("Signal");
        Save(generator, element);
        RSignalGenerator next;
        Load(next, element);
        // The comparison is with the first load and not with the previous cycle, so a drift too
        // small to matter in one step would still be caught.
        ASSERT_EQ(std::memcmp(next.ShapeSettings.GetCustomSampleTable(), first.data(), sizeof(float) * N), 0)
            << cycle;
        std::memcpy(generator.ShapeSettings.EditCustomSampleTable(), next.ShapeSettings.GetCustomSampleTable(),
                    sizeof(float) * N);
    }

    // What a save writes decodes, by the flac tool, to the samples the tool was given.
    RXmlElement saved("Signal");
    // By now the table has been through 100 cycles, so the bytes compared below also prove that
    // those cycles lost nothing.
    Save(generator, saved);
    RTest::RTestSandbox sandbox;
    const auto path = sandbox.WriteFile("saved.flac", Bytes(*saved.FindSubItem("CustomSample")));
    const RTest::RToolResult decoded = RTest::RunTool(
        {"flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", path.string()});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    EXPECT_EQ(decoded.output, raw);
}

// Only a stream of exactly N frames fills the table. A shorter or longer one is neither stretched
// nor cut.
TEST(GeneratorStoreTest, CustomSampleStreamsOfOtherLengthsLoadAsASilentTable)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    // One length below N, N itself and one above it.
    for (int32_t frames : {4096, 8192, 20000}) {
        SCOPED_TRACE(frames);
        RXmlElement element("Signal");
        SetFlacSample(element, SoxFlac(sandbox, frames));
        RSignalGenerator generator;
        Load(generator, element);
        EXPECT_TRUE(generator.ShapeSettings.CustomSample);
        // A valid stream of the wrong length is not treated as damage, so the load gives no
        // warning although the table ends up silent.
        EXPECT_TRUE(generator.LoadWarning.IsEmpty());
        // The tone is close to its peak at a quarter of the table, so this one entry tells a
        // decoded table from a silent one.
        const float* table = generator.ShapeSettings.GetCustomSampleTable();
        const float quarter = table[N / 4];  // a 100 Hz tone: 0.0521 cycles in
        if (frames == 8192)
            EXPECT_NEAR(quarter, std::sin(2.0 * M_PI * 100.0 * (N / 4) / 48000.0), 1e-3);
        else
            EXPECT_EQ(quarter, 0.0f);
    }
}

TEST(GeneratorStoreTest, OlderFormsLoad)
{
    RXmlElement element("Signal");
    RXmlElement* step = element.GetOrAddSubItem("Step");
    step->SetAttribute("Item1", RVariant()).SetText(RTextRef("0,5"));  // comma decimal separator
    // In this form a step value sits in a sub-item of its own, under "value", instead of in an
    // attribute of "Step".
    step->GetOrAddSubItem("Item2")->SetAttribute("value", RVariant()).SetDouble(-0.25);
    step->GetOrAddSubItem("Types3")->SetAttribute("value", RVariant()).SetInt32(7);
    std::vector<float> raw(N);
    // Multiples of 1 / 8192 are exact in a float, and the raw form is not quantised, so the table
    // can be compared bit for bit.
    for (int32_t i = 0; i < N; ++i)
        raw[i] = static_cast<float>(i) / N;
    element.GetOrAddSubItem("CustomSample")->SetValueData(raw.data(), int64_t(N) * 4, true);

    RSignalGenerator generator;
    Load(generator, element);
    EXPECT_EQ(generator.PendingSettings.StepValues[1], 0.5);
    EXPECT_EQ(generator.PendingSettings.StepValues[2], -0.25);
    EXPECT_EQ(generator.PendingSettings.StepValues[0], 1.0);
    EXPECT_EQ(generator.ShapeSettings.StepTypes[3], 7);
    // Nothing besides the sub-item was stored, so its presence alone switches the custom sample
    // on.
    EXPECT_TRUE(generator.ShapeSettings.CustomSample);
    EXPECT_EQ(std::memcmp(generator.ShapeSettings.GetCustomSampleTable(), raw.data(), raw.size() * 4), 0);

    // "STEPPRESET" wins over items.
    element.SetAttribute("STEPPRESET", RVariant()).SetInt32(3);
    Load(generator, element);
    // The items still hold 0.5 and -0.25, but the alternating pattern is loaded instead, also for
    // a marker value other than the 0 a save writes.
    EXPECT_EQ(generator.PendingSettings.StepValues[1], -1.0);
    EXPECT_EQ(generator.PendingSettings.StepValues[2], 1.0);
}

// In this mode the settings live in a "Harmonics" sub-item, and the mode is stored by name on the
// generator's own element.
TEST(GeneratorStoreTest, HarmonicModeWritesItsOwnKeysOnly)
{
    RSignalGenerator generator;
    generator.Mode = 1;
    generator.PendingSettings.ShapeValue = 9.0;  // a Normal-mode setting: not written
    RXmlElement element("Signal");
    Save(generator, element);
    EXPECT_EQ(AttributeNames(element), std::vector<std::string>{"Mode"});
    EXPECT_EQ(element.GetAttribute("Mode").GetString().ToUTF8String(), "Harmonics");
    ASSERT_EQ(element.GetSubItemCount(), 1);
    RXmlElement* harmonics = element.FindSubItem("Harmonics");
    ASSERT_NE(harmonics, nullptr);
    // DetectionMode and SampleAvailable have keys as well, but a fresh generator does not write
    // them.
    EXPECT_EQ(AttributeNames(*harmonics),
              (std::vector<std::string>{"Count", "Harmonicity", "Slope", "Fullness", "FundamentalMinimum",
                                        "SampleRatio", "Seed", "SamplePosition", "SampleFilePath"}));
    EXPECT_EQ(harmonics->GetAttribute("Count").GetInt32(), 32);
    // Filled with -1 so that an entry the read did not reach cannot be mistaken for a stored 0 or
    // 1.
    std::vector<float> magnitudes(32, -1.0f);
    EXPECT_EQ(harmonics->GetSubItem("Magnitudes")->ReadValueData(magnitudes.data(), 32 * 4, true,
                                                                 RXmlElement::kReadExact),
              32 * 4);
    EXPECT_EQ(magnitudes[0], 1.0f);
    EXPECT_EQ(magnitudes[31], 0.0f);
    EXPECT_NE(harmonics->FindSubItem("Phases"), nullptr);
    // Sample spectra are written only when a sample is available, which is not so for a fresh
    // generator.
    EXPECT_EQ(harmonics->FindSubItem("SampleMagnitudes"), nullptr);
}

TEST(GeneratorStoreTest, HarmonicModeRoundTripsEveryKey)
{
    RSignalGenerator a;
    a.Mode = 1;
    // 256 is the largest count a load accepts, so the tables are used to their full length.
    a.HarmonicCount = 256;
    for (int32_t k = 0; k < 256; ++k) {
        // The four tables get different contents, so two of them swapped in the store would not
        // compare equal.
        a.PendingSpectrum.Magnitudes[k] = 1.0f / (k + 1);
        a.PendingSpectrum.Phases[k] = 0.001f * k;
        a.SampleMagnitudes[k] = 0.5f / (k + 1);
        a.SamplePhases[k] = 0.002f * k;
    }
    RGeneratorAnalysisSettings& s = a.PendingSpectrum.AnalysisSettings;
    // The values are assigned in the order of the members' declaration, so a change of that order
    // changes which setting gets which number. Sharpen is the sixth and Harmonize the last.
    s = {0.1, 0.2, 0.3, 0.4, 0.5, -0.6, 0.7, 0.8, 0.9, 0.95};
    // With all 32 bits set, a trip through a signed 32-bit number would bring back a different
    // seed.
    a.Seed = 0xFFFFFFFFull;
    a.SamplePosition = 0.6;
    a.SampleAveraging = 2.5;
    a.DetectionMode = 1;
    a.SampleFilePath = RString("/samples/caf\xe9.wav");
    // Without this flag the sample spectra would be left out of the save.
    a.SampleAvailable = true;
    RXmlElement first("Signal");
    Save(a, first);

    RSignalGenerator b;
    Load(b, first);
    EXPECT_EQ(b.Mode, 1);
    EXPECT_EQ(b.HarmonicCount, 256);
    // 1024 bytes are 256 floats. The active spectrum is compared, which shows that the load
    // applied what it read.
    EXPECT_EQ(std::memcmp(b.ActiveSpectrum.Magnitudes, a.PendingSpectrum.Magnitudes, 1024), 0);
    EXPECT_EQ(std::memcmp(b.ActiveSpectrum.Phases, a.PendingSpectrum.Phases, 1024), 0);
    EXPECT_EQ(std::memcmp(b.SampleMagnitudes, a.SampleMagnitudes, 1024), 0);
    EXPECT_EQ(std::memcmp(b.SamplePhases, a.SamplePhases, 1024), 0);
    EXPECT_EQ(b.ActiveSpectrum.AnalysisSettings.Harmonize, 0.95);
    EXPECT_EQ(b.ActiveSpectrum.AnalysisSettings.Sharpen, -0.6);
    EXPECT_EQ(b.Seed.load(), 0xFFFFFFFFull);
    EXPECT_EQ(b.SampleAveraging, 2.5);
    EXPECT_EQ(b.DetectionMode, 1);
    EXPECT_EQ(b.SampleFilePath, a.SampleFilePath);
    EXPECT_TRUE(b.SampleAvailable);
    // The stored spectrum is rendered as it is, not generated anew.
    EXPECT_FALSE(b.SampleChanged.load());
    RXmlElement second("Signal");
    Save(b, second);
    EXPECT_EQ(first.Compare(second), 0);
}

TEST(GeneratorStoreTest, NamesLoadIgnoringCaseAndUnknownNamesTakeTheDefault)
{
    struct Case {
        const char* mode;
        const char* detection;
        int32_t expectedMode;
        int32_t expectedDetection;
    };
    // "Harmonic" is one letter short of the known name and must give mode 0, so a name has to
    // match as a whole and not just by its beginning.
    for (const Case& c : {Case{"HARMONICS", "accurate BY detection", 1, 1}, Case{"harmonics", "quick", 1, 0},
                          Case{"Harmonics", "Slow", 1, 2}, Case{"Harmonic", "", 0, 2}, Case{"", "", 0, 2}}) {
        SCOPED_TRACE(c.mode);
        RXmlElement element("Signal");
        element.SetAttribute("Mode", RVariant()).SetText(RTextRef(c.mode));
        element.GetOrAddSubItem("Harmonics")->SetAttribute("DetectionMode", RVariant()).SetText(RTextRef(c.detection));
        RSignalGenerator generator;
        Load(generator, element);
        EXPECT_EQ(generator.Mode, c.expectedMode);
        // The last two rows end in mode 0, so their detection column is not compared.
        if (c.expectedMode == 1) {
            EXPECT_EQ(generator.DetectionMode, c.expectedDetection);
        }
    }
}

TEST(GeneratorStoreTest, HarmonicTablesLoadTheCountOfEntriesAndZeroWhatIsMissing)
{
    const std::vector<float> four = {0.5f, 0.25f, 0.125f, 0.0625f};
    RXmlElement element("Signal");
    element.SetAttribute("Mode", RVariant()).SetText(RTextRef("Harmonics"));
    RXmlElement* harmonics = element.GetOrAddSubItem("Harmonics");
    // The count promises 8 entries while the table stored next holds 4 floats in 16 bytes, so the
    // remaining entries must load as 0.
    harmonics->SetAttribute("Count", RVariant()).SetInt32(8);
    harmonics->GetOrAddSubItem("Magnitudes")->SetValueData(four.data(), 16, true);
    harmonics->SetAttribute("SampleAvailable", RVariant()).SetBool(true);
    RSignalGenerator generator;
    // A leftover value the load has to clear, since the element says a sample is available but
    // brings no spectrum for it.
    generator.SampleMagnitudes[0] = 3.0f;
    Load(generator, element);
    const float* m = generator.PendingSpectrum.Magnitudes;
    EXPECT_EQ(std::vector<float>(m, m + 5), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.0625f, 0.0f}));
    // Without sample spectra the sample spectrum loads as zeros.
    EXPECT_EQ(generator.SampleMagnitudes[0], 0.0f);

    // No table at all and no numbered items: magnitudes 0, not the reset's fundamental.
    harmonics->RemoveSubItems("Magnitudes");
    Load(generator, element);
    EXPECT_EQ(generator.PendingSpectrum.Magnitudes[0], 0.0f);
    // The older numbered form.
    harmonics->SetAttribute("X0", RVariant()).SetDouble(0.75);
    harmonics->GetOrAddSubItem("Y1")->SetAttribute("value", RVariant()).SetText(RTextRef("0.5"));
    Load(generator, element);
    EXPECT_EQ(generator.PendingSpectrum.Magnitudes[0], 0.75f);
    EXPECT_EQ(generator.PendingSpectrum.Phases[1], 0.5f);
}

// Counts from a crafted element must not index past the arrays they size.
TEST(GeneratorStoreTest, StoredCountsAreClampedToTheArrays)
{
    // A negative count, zero, one more than the 32 step entries, and a number far beyond either
    // array.
    for (int32_t stored : {-5, 0, 33, 1000000}) {
        SCOPED_TRACE(stored);
        RXmlElement element("Signal");
        RXmlElement* step = element.GetOrAddSubItem("Step");
        step->SetAttribute("StepItemCount", RVariant()).SetInt32(stored);
        // 40 items are on offer for 32 entries, so reading on past the clamped count would run
        // over the array.
        for (int32_t i = 0; i < 40; ++i)
            step->SetAttribute(RString("Item") + RString::FromInteger(i), RVariant()).SetDouble(0.5);
        RSignalGenerator generator;
        Load(generator, element);
        EXPECT_EQ(generator.ShapeSettings.StepItemCount, stored < 1 ? 1 : 32);

        RXmlElement harmonicElement("Signal");
        harmonicElement.SetAttribute("Mode", RVariant()).SetText(RTextRef("Harmonics"));
        RXmlElement* h = harmonicElement.GetOrAddSubItem("Harmonics");
        h->SetAttribute("Count", RVariant()).SetInt32(stored);
        h->SetAttribute("X300", RVariant()).SetDouble(1.0);
        h->SetAttribute("SampleAvailable", RVariant()).SetBool(true);
        Load(generator, harmonicElement);
        // The upper limit here is 256 and not 32, so the stored 33 comes back unchanged in this
        // mode.
        EXPECT_EQ(generator.HarmonicCount, std::clamp(stored, 1, 256));
    }
}

TEST(GeneratorStoreTest, ADamagedBlockStillAppliesAndRendersAndReportsAWarning)
{
    // The first starts with the FLAC marker but has no valid stream behind it. The second goes in
    // as raw floats but has 9 bytes instead of 32768.
    for (const char* bytes : {"fLaC garbage", "short raw"}) {
        SCOPED_TRACE(bytes);
        RXmlElement element("Signal");
        element.SetAttribute("value", RVariant()).SetDouble(0.0);
        element.GetOrAddSubItem("Operations")->SetAttribute("Phase", RVariant()).SetDouble(0.25);
        RXmlElement* sample = element.GetOrAddSubItem("CustomSample");
        sample->GetValue().SetBuffer(bytes, static_cast<int64_t>(std::strlen(bytes)), false);
        if (bytes[0] == 'f')
            sample->SetAttribute("flac", RVariant()).SetBool(true);
        RSignalGenerator generator;
        // A mark in the old table: the damaged sample must not leave the previous contents in
        // place.
        generator.ShapeSettings.EditCustomSampleTable()[5] = 9.0f;
        Load(generator, element);
        EXPECT_FALSE(generator.LoadWarning.IsEmpty());
        // The settings stored beside the damaged sample have reached the active set: the shape
        // value is 0 instead of the default 5.
        EXPECT_EQ(generator.ActiveSettings.ShapeValue, 0.0);
        EXPECT_EQ(generator.ActiveSettings.Phase, 0.25);
        EXPECT_FALSE(generator.Changed.load());
        EXPECT_NE(generator.ShapeSettings.GetCustomSampleTable()[5], 9.0f);
    }
}

// Saving writes the pending settings without applying them, so the active ones, which the sound is
// rendered from, keep their old values in both modes.
TEST(GeneratorStoreTest, ASaveChangesNothing)
{
    RSignalGenerator generator;
    generator.PendingSettings.ShapeValue = 2.0;
    generator.Mode = 0;
    RXmlElement element("Signal");
    Save(generator, element);
    EXPECT_EQ(generator.ActiveSettings.ShapeValue, 5.0);
    generator.Mode = 1;
    generator.PendingSpectrum.Magnitudes[3] = 0.5f;
    RXmlElement harmonic("Signal");
    Save(generator, harmonic);
    EXPECT_EQ(generator.ActiveSpectrum.Magnitudes[3], 0.0f);
}

TEST(GeneratorStoreTest, SampleFileFromAPresetMustBeARegularFileOfBoundedSize)
{
    R_REQUIRE_TOOL("sox");
    RTest::RTestSandbox sandbox;
    const std::string wav = sandbox.Path("tone.wav").string();
    ASSERT_EQ(RTest::RunTool({"sox", "-n", "-r", "44100", "-c", "1", wav, "synth", "0.5", "sine", "440"}).exitCode, 0);
    RSignalGenerator generator;
    generator.SampleFilePath = RString(wav.c_str());
    generator.LoadSampleFile();
    // Half a second at 44100 Hz is 22050 samples.
    EXPECT_EQ(generator.Sample.GetLength(), 22050);

    std::filesystem::create_directory(sandbox.Path("folder"));
    // The device /dev/zero can be opened and read without end, so it has to be refused for what it
    // is, before any attempt to read it whole.
    for (const std::string& path : {std::string("/dev/zero"), sandbox.Path("folder").string(),
                                    sandbox.Path("missing.wav").string(), std::string()}) {
        SCOPED_TRACE(path);
        generator.SampleFilePath = RString(path.c_str());
        EXPECT_THROW(generator.LoadSampleFile(), RException);
        // The first failing path also shows that the sample loaded above is dropped rather than
        // kept under the new path.
        EXPECT_EQ(generator.Sample.GetLength(), 0);
    }
}

}  // namespace
