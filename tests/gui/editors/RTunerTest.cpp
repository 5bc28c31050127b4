/*
 * Tests the tuner's settings storage, its single-pitch detection and its polyphonic detection of
 * string slots. Settings go through an XML element and back, with the attribute names compared in
 * order. Detection is driven in two ways: tones made by numpy are fed as audio in small blocks, so
 * the processor does its own framing, or made spectra are handed straight to the polytuner, which
 * gives exact control over peak positions and levels. In both cases the sample rate has to be set
 * first, because it fixes the frame size that the analysis and the spectrum helpers rely on.
 */
#include "gui/editors/RTuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/RString.h"
#include "io/RXmlElement.h"
#include "support/RTestTools.h"

namespace {

std::string Utf8(const RString& text)
{
    return text.ToUTF8String();
}

// A sine of `seconds` at the rate, made by numpy.
std::vector<float> NumpyTone(double frequency, double rate, double seconds)
{
    // The sample count is rate times seconds, cut to an integer: 1.5 s at 48000 gives 72000
    // samples. std::to_string passes six decimals, enough for the frequencies used here.
    const std::vector<double> made = RTest::RunNumpy(
        "import numpy as np\n"
        "f, sr, t = float(args[0]), float(args[1]), float(args[2])\n"
        "emit(0.5 * np.sin(2 * np.pi * f * np.arange(int(sr * t)) / sr))\n",
        {}, {std::to_string(frequency), std::to_string(rate), std::to_string(seconds)});
    return std::vector<float>(made.begin(), made.end());
}

// Hands the signal over in blocks of 512 samples, the last one shorter when the length is no
// multiple: 48000 samples make 93 full blocks and one of 384. Frames therefore have to be
// assembled across calls.
void Feed(RSpectralProcessor& processor, const std::vector<float>& signal)
{
    for (size_t i = 0; i < signal.size(); i += 512)
        processor.Process(signal.data() + i, static_cast<int32_t>(std::min<size_t>(512, signal.size() - i)));
}

// ---- Settings

std::vector<std::string> AttributeNames(RXmlElement& element)
{
    std::vector<std::string> names;
    for (RAttributeNode* node = element.GetAttributes().GetFirst(); node; node = node->GetNext())
        names.push_back(node->GetKey().GetName().ToUTF8String());
    return names;
}

TEST(TunerSettingsTest, StoresOnlyWhatDiffersFromTheStoredDefaults)
{
    RTunerSettings settings;
    RXmlElement element("TunerSettings");
    // A first member of 1 writes the settings into the element; 0, used further down, reads them
    // from it.
    settings.Store(RStorer{1, &element});
    EXPECT_EQ(AttributeNames(element), (std::vector<std::string>{"HighAccuracy", "PitchDetectionMode"}));
    EXPECT_EQ(element.GetAttributeText("PitchDetectionMode").ToUTF8String(), "Robust");

    // An empty element loads every default, and the stored form's false for HighAccuracy.
    RXmlElement empty("TunerSettings");
    RTunerSettings loaded;
    // Values off their defaults, so the checks after loading show that absent attributes reset
    // fields instead of leaving them alone.
    loaded.BaseFrequency = 415;
    loaded.Notes[3] = 52;
    loaded.HarmonicCount = 7;
    loaded.Store(RStorer{0, &empty});
    EXPECT_FALSE(loaded.HighAccuracy);
    EXPECT_EQ(loaded.BaseFrequency, 440.0);
    EXPECT_EQ(loaded.Notes, RTunerSettings::kDefaultNotes);
    EXPECT_EQ(loaded.HarmonicCount.load(), 4);
    RXmlElement again("TunerSettings");
    loaded.Store(RStorer{1, &again});
    // HighAccuracy is now false, which equals the stored default, so it is no longer written. The
    // detection mode is written even when it is Robust.
    EXPECT_EQ(AttributeNames(again), (std::vector<std::string>{"PitchDetectionMode"}));

    // A difference below 1e-10 is not written; a note off its slot's default is.
    settings.BaseFrequency = 440.00000000001;
    // Slot 3 defaults to 50, so 52 is written as Note3; 45 is already the default of slot 2 and
    // leaves no attribute.
    settings.Notes[3] = 52;
    settings.Notes[2] = 45;
    settings.PitchDetectionMode = 2;
    settings.TunerEnabled = false;
    RXmlElement edited("TunerSettings");
    settings.Store(RStorer{1, &edited});
    EXPECT_EQ(AttributeNames(edited),
              (std::vector<std::string>{"HighAccuracy", "PitchDetectionMode", "Note3", "TunerEnabled"}));
    EXPECT_EQ(edited.GetAttributeText("PitchDetectionMode").ToUTF8String(), "Loudest frequency");

    // Store, load, store gives the same element.
    RTunerSettings copy;
    copy.Store(RStorer{0, &edited});
    EXPECT_EQ(copy.PitchDetectionMode, 2);
    EXPECT_EQ(copy.Notes[3], 52);
    EXPECT_FALSE(copy.TunerEnabled.load());
    RXmlElement stored("TunerSettings");
    copy.Store(RStorer{1, &stored});
    EXPECT_EQ(AttributeNames(stored), AttributeNames(edited));
}

TEST(TunerSettingsTest, UnknownModeNamesLoadRobustAndHarmonicCountsAreUsedWithinTheTables)
{
    struct Case {
        const char* text;
        // Names match without regard to case, and a name that is unknown or empty gives mode 0.
        // The settings start from mode 1, so a result of 0 must come from loading.
        int32_t mode;
    } cases[] = {{"loudest FREQUENCY", 2}, {"Spectrum", 1}, {"Autocorrelation", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RXmlElement element("TunerSettings");
        RVariant v;
        v.SetText(RTextRef(c.text));
        element.SetAttribute("PitchDetectionMode", v);
        RTunerSettings settings;
        settings.PitchDetectionMode = 1;
        settings.Store(RStorer{0, &element});
        EXPECT_EQ(settings.PitchDetectionMode, c.mode);
    }
    RTunerSettings settings;
    // The getter limits the stored count to 1 to 12, so -3 is used as 1 and 50 as 12.
    for (auto [stored, used] : {std::pair{-3, 1}, {0, 1}, {1, 1}, {12, 12}, {50, 12}}) {
        settings.HarmonicCount = stored;
        EXPECT_EQ(settings.GetHarmonicCount(), used) << stored;
    }
}

// ---- Single pitch

TEST(TunerTest, FrameFollowsTheRateAndTheAccuracySwitch)
{
    struct Case {
        double rate;
        bool accurate;
        int32_t tuner, polytuner;
    } cases[] = {{44100, true, 4096, 16384},   {48000, true, 4096, 16384}, {48000, false, 16384, 16384},
                 {44100, false, 16384, 16384}, {96000, true, 8192, 32768}, {96000, false, 32768, 32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        RTuner tuner;
        tuner.settings->HighAccuracy = c.accurate;
        // The accuracy switch is set before the rate, since the frame size is chosen from both in
        // this call.
        tuner.SetSampleRate(c.rate);
        EXPECT_EQ(tuner.frameSize, c.tuner);
        // The product is cut to an integer before the subtraction: 0.8 * 4096 = 3276.8 becomes
        // 3276, which leaves 820 samples. The polytuner's distance is an eighth of its frame, 2048
        // for 16384.
        EXPECT_EQ(tuner.frameSize - tuner.overlapPosition, c.tuner - static_cast<int32_t>(0.8 * c.tuner));
        RPolyTuner poly;
        poly.SetSampleRate(c.rate);
        EXPECT_EQ(poly.frameSize, c.polytuner);
        EXPECT_EQ(poly.frameSize - poly.overlapPosition, c.polytuner / 8);
    }
    RTuner tuner;
    // A rate too low for a usable frame gives size 0.
    tuner.SetSampleRate(0.5);
    EXPECT_EQ(tuner.frameSize, 0);
}

TEST(TunerTest, NamesTheNumpyTonesNoteAndDeviation)
{
    R_REQUIRE_PYTHON("numpy");
    struct Case {
        double frequency, base;
        const char* name;
        // In semitones from the named note: 12 * log2(452 / 440) is about 0.466. With the base
        // moved to 432, a 432 Hz tone is A4 with no deviation.
        double deviation;
    } cases[] = {{440, 440, "A4", 0.0}, {466.16, 440, "A#4", 0.0}, {452, 440, "A4", 0.466},
                 {432, 432, "A4", 0.0}, {82.407, 440, "E2", 0.0},  {261.63, 440, "C4", 0.0}};
    for (double rate : {44100.0, 48000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(c.frequency));
            RTuner tuner;
            tuner.settings->BaseFrequency = c.base;
            tuner.SetSampleRate(rate);
            double frequency = 0, deviation = 0;
            RString name;
            // Before any audio has been processed there is no note to report.
            EXPECT_FALSE(tuner.GetNote(frequency, deviation, name));
            Feed(tuner, NumpyTone(c.frequency, rate, 1.5));
            ASSERT_TRUE(tuner.GetNote(frequency, deviation, name));
            EXPECT_EQ(Utf8(name), c.name);
            // A hundredth of a semitone is about 0.25 Hz at 440 Hz, a tighter limit than the 0.1
            // percent allowed for the frequency below.
            EXPECT_NEAR(deviation, c.deviation, 0.01);
            EXPECT_NEAR(frequency, c.frequency, c.frequency * 0.001);
        }
    }
}

TEST(TunerTest, FrequencyRangeFromTheSettingsKeepsLowerPitchesOut)
{
    R_REQUIRE_PYTHON("numpy");
    RTuner tuner;
    tuner.settings->MinFrequency = 60;
    tuner.ApplyDetectionSettings();
    tuner.SetSampleRate(48000);
    // The tone lies below the 60 Hz minimum, so even 1.5 s of it must not produce a note.
    Feed(tuner, NumpyTone(50, 48000, 1.5));
    double frequency = 0, deviation = 0;
    RString name;
    EXPECT_FALSE(tuner.GetNote(frequency, deviation, name));
}

// ---- Polytuner

// A packed spectrum (RFFT layout) of the polytuner's frame size whose peaks sit at the given
// frequencies and levels: each is a five-bin hill, and its phase makes the analysis's phase
// advance over one hop read the exact frequency (the previous phases are zeroed first).
std::vector<float> PeakSpectrum(RPolyTuner& poly, const std::vector<std::pair<double, double>>& peaks)
{
    // Frame size, bin width and hop phase are read from the polytuner, so SetSampleRate must have
    // been called before.
    const int32_t n = poly.frameSize;
    std::vector<float> spectrum(static_cast<size_t>(n), 0.0f);
    std::fill(poly.analysis.previousPhases.Data(), poly.analysis.previousPhases.Data() + n / 2, 0.0);
    const double hop = poly.analysis.hopPhase;
    for (auto [frequency, level] : peaks) {
        // The position in bins is usually fractional. At 48 kHz a bin of the 16384-point frame is
        // about 2.93 Hz wide, so 110 Hz sits at 37.55 and its hill is centred on bin 38.
        const double position = frequency / poly.analysis.binWidth;
        const auto k = static_cast<int32_t>(std::lround(position));
        for (int32_t j = -2; j <= 2; ++j) {
            const int32_t bin = k + j;
            // The buffer holds n floats, two per bin, so bin n / 2 would be written past its end;
            // bin 0 is left empty as well.
            if (bin < 1 || bin >= n / 2)
                continue;
            const double magnitude = level * (j == 0 ? 1.0 : std::abs(j) == 1 ? 0.5 : 0.1);
            // The bin's own advance plus the share of its distance from the peak. The sum is
            // position * hop, so all five bins of a hill carry the same phase and point to the
            // same frequency.
            const double phase = bin * hop + (position - bin) * hop;
            // Added rather than assigned, so hills that share a bin combine instead of overwriting
            // each other.
            spectrum[static_cast<size_t>(2 * bin)] += static_cast<float>(magnitude * std::cos(phase));
            spectrum[static_cast<size_t>(2 * bin + 1)] += static_cast<float>(magnitude * std::sin(phase));
        }
    }
    return spectrum;
}

double NoteFrequency(int32_t note, double semitones = 0.0)
{
    // Equal temperament with note 69 at 440 Hz: note 45 is 24 semitones lower, which gives 110 Hz.
    return 440.0 * std::exp2((note - 69 + semitones) / 12.0);
}

// The harmonics 1 to count of a string, each `decay` of the one below.
void AddString(std::vector<std::pair<double, double>>& peaks, double fundamental, int32_t count = 4,
               double decay = 0.7)
{
    // With the default decay the four levels are 1000, 700, 490 and 343.
    double level = 1000.0;
    for (int32_t h = 1; h <= count; ++h, level *= decay)
        peaks.push_back({fundamental * h, level});
}

std::vector<std::pair<double, double>> Sorted(std::vector<std::pair<double, double>> peaks)
{
    std::sort(peaks.begin(), peaks.end());
    return peaks;
}

TEST(PolyTunerTest, ChordOfTheSixDefaultStringsMarksSlotsOneToSix)
{
    R_REQUIRE_PYTHON("numpy");
    // Each string with four harmonics, numpy-made; the polytuner frames it itself.
    const std::vector<double> made = RTest::RunNumpy(
        "import numpy as np\n"
        "sr = 48000.0\n"
        "t = np.arange(int(sr * 1.0)) / sr\n"
        "y = np.zeros_like(t)\n"
        "for note in (40, 45, 50, 55, 59, 64):\n"
        "    f = 440.0 * 2 ** ((note - 69) / 12.0)\n"
        "    for h in range(1, 5):\n"
        "        y += 0.04 * 0.7 ** (h - 1) * np.sin(2 * np.pi * f * h * t)\n"
        "emit(y)\n",
        {});
    RPolyTuner poly;
    poly.SetSampleRate(48000);
    // Slots 0 and 7 hold no note: whatever they hold stays.
    poly.detected[0] = true;
    // Planted values: slot 0 must still read as detected and slot 7 must still show 0.25 after the
    // chord, which shows that matching skips slots without a note.
    poly.displayedDeviation[7] = 0.25;
    Feed(poly, std::vector<float>(made.begin(), made.end()));
    for (int32_t s = 1; s <= 6; ++s) {
        EXPECT_TRUE(poly.IsDetected(s)) << s;
        EXPECT_NEAR(poly.GetDeviation(s), 0.0, 0.02) << s;
    }
    EXPECT_TRUE(poly.IsDetected(0));
    EXPECT_FALSE(poly.IsDetected(7));
    EXPECT_EQ(poly.GetDeviation(7), 0.25);

    // Silence clears every flag.
    Feed(poly, std::vector<float>(48000, 0.0f));
    for (int32_t s = 0; s < 8; ++s)
        EXPECT_FALSE(poly.IsDetected(s)) << s;
}

// One frame of made peaks through the polytuner.
void Frame(RPolyTuner& poly, const std::vector<std::pair<double, double>>& peaks)
{
    std::vector<float> spectrum = PeakSpectrum(poly, Sorted(peaks));
    // Goes past the audio framing, so each call is exactly one analysis step.
    poly.ProcessSpectrum(poly.frameSize, spectrum.data());
}

TEST(PolyTunerTest, DisplayedDeviationMovesWhenTwoMeasurementsAgree)
{
    RPolyTuner poly;
    poly.SetSampleRate(48000);
    // Slot 2 is A2; each step measures it at the given deviation.
    struct Step {
        double measured, displayed;
    } steps[] = {{0.3, 0.0}, {0.35, 0.35}, {0.5, 0.35}, {0.45, 0.45}, {-0.2, 0.45}, {-0.2, -0.2}};
    // A measurement is compared with the one before it, not with the displayed value. 0.35 is
    // close to 0.3 and is shown; 0.5 is too far from 0.35, so the display stays; 0.45 is close to
    // 0.5 and is shown. The jump to -0.2 appears only when it is measured a second time. The
    // polytuner is kept across the steps because it carries the previous measurement.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.measured);
        std::vector<std::pair<double, double>> peaks;
        AddString(peaks, NoteFrequency(45, step.measured));
        Frame(poly, peaks);
        EXPECT_TRUE(poly.IsDetected(2));
        EXPECT_FALSE(poly.IsDetected(1));
        EXPECT_NEAR(poly.GetDeviation(2), step.displayed, 1e-6);
    }
}

TEST(PolyTunerTest, OnlyTheLowest256PeaksAreMatched)
{
    RPolyTuner poly;
    // -1 leaves a slot without a note, so only slot 6 can be detected. The frequencies derived
    // from the notes have to be updated after this change.
    poly.settings->Notes = {-1, -1, -1, -1, -1, -1, 110, -1};
    poly.UpdateStringFrequencies();
    poly.SetSampleRate(48000);
    const double bin = poly.analysis.binWidth;
    // 252 fillers and four harmonics make exactly 256 peaks. With 253 the highest harmonic is peak
    // 257 and is dropped, and the string is no longer detected.
    for (auto [fillers, detected] : {std::pair{252, true}, {253, false}}) {
        SCOPED_TRACE(fillers);
        // Low peaks that match no string, then the string's four harmonics above them.
        std::vector<std::pair<double, double>> peaks;
        // Five bins apart, so the five-bin hills never overlap and each filler stays a peak of its
        // own. The last one is at bin 1270, about 3721 Hz, below the string's fundamental of about
        // 4699 Hz.
        for (int32_t i = 0; i < fillers; ++i)
            peaks.push_back({(10 + 5 * i) * bin, 100.0});
        AddString(peaks, NoteFrequency(110));
        Frame(poly, peaks);
        EXPECT_EQ(poly.IsDetected(6), detected);
    }
}

TEST(PolyTunerTest, HarmonicCountsOutsideTheTablesAreUsedLimited)
{
    RPolyTuner poly;
    poly.SetSampleRate(48000);
    struct Case {
        int32_t stored, harmonics;
        bool detected;
    } cases[] = {{50, 12, true}, {50, 11, false}, {0, 1, true}, {-7, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        poly.settings->HarmonicCount = c.stored;
        std::vector<std::pair<double, double>> peaks;
        // The slower decay keeps the twelfth harmonic at about 314 of 1000; 0.7 would leave it at
        // about 20.
        AddString(peaks, NoteFrequency(45), c.harmonics, 0.9);
        Frame(poly, peaks);
        EXPECT_EQ(poly.IsDetected(2), c.detected);
    }
}

}  // namespace
