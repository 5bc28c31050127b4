// The settings form of the spectrum analyzer: attributes of the owner's sub-element in a fixed
// order, written only where they differ from their store defaults, plus sub-elements for the
// envelopes, the view range, the channels, the comparison curve and the sonogram.

#include <cmath>

#include "core/RKeywordTable.h"
#include "dsp/analyzer/RAnalysisCurve.h"
#include "io/RStoreKeys.h"
#include "dsp/analyzer/RSpectrumAnalyzer.h"

using namespace RStoreKeys;

namespace {

// Forms both the constant and the stored text from one word: R_KEY(Gain) gives kGain for "Gain".
// Renaming an entry therefore changes the stored form.
#define R_KEY(name) const RAttributeKey k##name = RAttributeKey::Literal(#name)
R_KEY(Enabled);
R_KEY(Source);
R_KEY(Slope);
R_KEY(Gain);
R_KEY(Deharmonize);
R_KEY(Decay);
R_KEY(AnalyzerChannelMode);
R_KEY(Normalize);
R_KEY(NormalizeAbove0);
R_KEY(Freeze);
R_KEY(SuperResolution);
R_KEY(ViewType);
R_KEY(Alpha);
R_KEY(AverageLength);
R_KEY(Smoothness);
R_KEY(MinSmoothness);
R_KEY(TimeResolution);
R_KEY(PeakDetection);
R_KEY(PeakDetectionThreshold);
R_KEY(MaximizedSmoothing);
R_KEY(LogAveraging);
R_KEY(EnableWhenHidden);
R_KEY(UsePeakMax);
R_KEY(RainbowEnabled);
R_KEY(RainbowAlpha);
R_KEY(ResolutiondB);
R_KEY(FFTSizePow);
R_KEY(FFTSize);
R_KEY(OverlapPow);
R_KEY(Overlap);
R_KEY(WindowType);
R_KEY(AxisColor);
R_KEY(GridColor);
R_KEY(Depth);
R_KEY(ComparisonEnable);
R_KEY(ShowComparison);
#undef R_KEY

// A name's position is the number held in the setting, and SetupSources tests for 3, "Left and
// right". The text is what gets stored, so changing a name makes older settings load as the
// default.
const char* const kChannelModeNames[] = {"Left", "Right", "Mix", "Left and right"};
const char* const kWindowNames[] = {"Rectangular", "Hamming", "Hann",    "Blackman", "Cosine",
                                    "Lanczos",     "Bartlett", "Gauss", "Kaiser"};

// Stores a numbered setting by name. The usual value is not written, and neither is one outside
// the table, which therefore loads back as the usual one. With usual 2, a channel mode of 0 writes
// "Left" and 2 writes nothing.
template <int32_t N>
void StoreEnumeration(const RStorer& storer, const RAttributeKey& key, int32_t& value,
                      int32_t usual, const char* const (&names)[N], const RKeywordTable<N>& table)
{
    if (storer.IsStoring()) {
        if (value != usual && value >= 0 && value < N) {
            RVariant v;
            v.SetString(RString(names[value]));
            storer.element->SetAttribute(key, v);
        }
        return;
    }
    // A missing attribute, an empty text and an unknown name all end at the usual value, so value
    // is in range after loading if usual is.
    const RVariant* v = Find(*storer.element, key);
    const RString text = v ? v->GetString() : RString();
    const int32_t found = text.IsEmpty() ? -1 : table.Find(text);
    value = found >= 0 ? found : usual;
}

// The number of times n can be halved before it falls below 2: floor(log2 n), 0 below 2.
int32_t Log2Floor(int32_t n)
{
    // 4096 gives 12 and 3000 gives 11; zero and negative numbers give 0.
    int32_t power = 0;
    while (n >= 2) {
        n /= 2;
        ++power;
    }
    return power;
}

// A legacy integer key that, when present on loading, replaces the exponent stored under its
// current key.
void LoadLegacyExponent(const RStorer& storer, const RAttributeKey& key, int32_t& exponent)
{
    // Does nothing on storing, so the old key is not written again. Call it after the current key
    // has been read, or that read would overwrite the result.
    if (storer.IsLoading())
        if (const RVariant* v = Find(*storer.element, key))
            exponent = Log2Floor(v->GetInt32());
}

// GetOrAddSubItem creates an element even when every setting in it has its default. This takes
// such an element out again, on loading as well as on storing.
void RemoveWhenEmpty(RXmlElement& parent, RXmlElement* child)
{
    if (child->GetAttributeCount() == 0 && child->GetSubItemCount() == 0)
        parent.UnlinkSubItem(child, false);
}

}  // namespace

// Serves both directions, so the value passed as a default decides what is left out on storing and
// also what a missing attribute means on loading; changing one alters how existing settings load.
// Loading does not set up the analysis: a new FFT size, window or overlap takes effect with the
// next Setup.
void RSpectrumAnalyzer::Store(const RStorer& storer)
{
    static const RKeywordTable<4> channelModes(kChannelModeNames);
    static const RKeywordTable<9> windows(kWindowNames);
    RXmlElement& element = *storer.element;
    const bool loading = storer.IsLoading();

    StoreBool(storer, kEnabled, Enabled, true);
    StoreInt(storer, kSource, Source, 3);
    // With none of the optional signal flags set there is nothing else to select, so a loaded
    // Source is overruled.
    if ((Flags & kOptionalSignalFlags) == 0)
        Source = 0;
    StoreDouble(storer, kSlope, Slope, 3.0);
    StoreDouble(storer, kGain, Gain, 0.0);
    StoreDouble(storer, kDeharmonize, Deharmonize, 0.0);
    StoreDouble(storer, kDecay, Decay, 0.0);
    StoreEnumeration(storer, kAnalyzerChannelMode, AnalyzerChannelMode, 2, kChannelModeNames,
                     channelModes);
    StoreBool(storer, kNormalize, Normalize, true);
    StoreBool(storer, kNormalizeAbove0, NormalizeAbove0, true);
    StoreBool(storer, kFreeze, Freeze, false);
    StoreBool(storer, kSuperResolution, SuperResolution, false);
    StoreInt(storer, kViewType, ViewType, 0);
    StoreFloat(storer, kAlpha, Alpha, DefaultAlpha);
    StoreDouble(storer, kAverageLength, AverageLength, 0.3);
    StoreDouble(storer, kSmoothness, Smoothness, 0.01);
    StoreDouble(storer, kMinSmoothness, MinSmoothness, 1.0);
    StoreDouble(storer, kTimeResolution, TimeResolution, 0.0);
    StoreDouble(storer, kPeakDetection, PeakDetection, 0.0);
    StoreDouble(storer, kPeakDetectionThreshold, PeakDetectionThreshold, -40.0);
    StoreBool(storer, kMaximizedSmoothing, MaximizedSmoothing, false);
    StoreBool(storer, kLogAveraging, LogAveraging, true);
    StoreBool(storer, kEnableWhenHidden, EnableWhenHidden, false);
    StoreBool(storer, kUsePeakMax, UsePeakMax, true);
    StoreBool(storer, kRainbowEnabled, RainbowEnabled, false);
    StoreFloat(storer, kRainbowAlpha, RainbowAlpha, 0.6f);

    {
        RXmlElement* sub = element.GetOrAddSubItem("SmoothnessEnv");
        Smoothing.Envelope.Store(storer.With(sub), true);
        // An envelope that comes back without points is replaced by a line before UpdateSmoothing
        // works from it.
        if (Smoothing.Envelope.GetPointCount() == 0)
            Smoothing.Envelope.ResetToLine(1.0, 0.0);
        if (loading)
            UpdateSmoothing();
    }
    StoreViewRange(Zoom, storer, "Zoom");

    StoreInt(storer, kResolutiondB, ResolutiondB, -60);
    StoreInt(storer, kFFTSizePow, FFTSizePow, 12);
    // Has to follow the line above: where the old FFTSize is present it wins over FFTSizePow.
    LoadLegacyExponent(storer, kFFTSize, FFTSizePow);
    StoreInt(storer, kOverlapPow, OverlapPow, 2);
    // The old key holds the overlap factor itself: 4 becomes exponent 2, which SetupSource turns
    // into an overlap of 0.75.
    LoadLegacyExponent(storer, kOverlap, OverlapPow);
    StoreEnumeration(storer, kWindowType, WindowType, 2, kWindowNames, windows);
    StoreColor(storer, kAxisColor, AxisColor, RColor(), true);
    StoreColor(storer, kGridColor, GridColor, RColor(), true);

    {
        RXmlElement* sub = element.GetOrAddSubItem("Prefiltering");
        const RStorer prefilter = storer.With(sub);
        Prefilter.Store(prefilter, true);
        // Without points the envelope becomes a line at zero, for which SetupSources leaves the
        // prefilter off.
        if (Prefilter.GetPointCount() == 0)
            Prefilter.ResetToLine(0.0, 0.0);
        StoreDouble(prefilter, kDepth, Depth, 1.0);
    }

    for (int32_t n = 0; n < kChannels; ++n) {
        // Gives "AP0", "AP1" and so on; the single digit limits the scheme to ten channels.
        char name[4] = {'A', 'P', static_cast<char>('0' + n), 0};
        RXmlElement* sub = element.GetOrAddSubItem(name);
        const RStorer channel = storer.With(sub);
        // The same key as the analyzer's own Enabled, kept apart by the sub-element. The default
        // here is false, so only enabled channels write it.
        StoreBool(channel, kEnabled, ChannelEnabled[n], false);
        ChannelDisplays[n].Store(channel);
        RemoveWhenEmpty(element, sub);
    }
    // Channels default to off, so settings without any channel element would show no curve; the
    // first channel is turned on instead.
    if (loading && !ChannelEnabled[0] && !ChannelEnabled[1] && !ChannelEnabled[2] &&
        !ChannelEnabled[3])
        ChannelEnabled[0] = true;

    StoreBool(storer, kComparisonEnable, ComparisonEnable, false);
    // The older ShowComparison, where present, overrides the value just read. This has to be
    // settled before the test below decides whether the comparison curve is loaded.
    if (loading)
        if (const RVariant* v = Find(element, kShowComparison))
            ComparisonEnable = v->GetBool();
    // While the comparison is off its curve and display are neither written nor read: storing
    // drops them, and loading leaves the ones in memory as they are.
    if (ComparisonEnable) {
        RXmlElement* sub = element.GetOrAddSubItem("Comparison");
        const RStorer comparison = storer.With(sub);
        StoreAnalysisCurve(ComparisonCurve, comparison);
        ComparisonDisplay.Store(comparison);
    }

    {
        // Off with alpha 1 writes no attribute, and the element is removed again.
        RXmlElement* sub = element.GetOrAddSubItem("Sonogram");
        const RStorer sonogram = storer.With(sub);
        StoreBool(sonogram, kEnabled, SonogramEnabled, false);
        StoreFloat(sonogram, kAlpha, SonogramAlpha, 1.0f);
        RemoveWhenEmpty(element, sub);
    }

    // The palette is written whole as soon as one colour differs from the default.
    if (storer.IsStoring()) {
        bool differs = false;
        for (int32_t i = 0; i < kSonogramColorCount; ++i)
            differs = differs || !(SonogramPalette[i] == kDefaultSonogramPalette[i]);
        if (differs)
            StoreSonogramPalette(SonogramPalette, storer.With(element.GetOrAddSubItem("Colors")));
    } else if (RXmlElement* colors = element.FindSubItem("Colors")) {
        StoreSonogramPalette(SonogramPalette, storer.With(colors));
    } else {
        // No "Colors" element means the default palette, so it is copied in; otherwise the colours
        // in use before loading would remain.
        std::copy(kDefaultSonogramPalette, kDefaultSonogramPalette + kSonogramColorCount,
                  SonogramPalette);
    }
}
