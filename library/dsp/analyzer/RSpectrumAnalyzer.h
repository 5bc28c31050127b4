#pragma once

// RSpectrumAnalyzer: the spectrum analyzer a module or the product's editor embeds. It owns the
// two spectrum sources the owner's audio feeds, the analysis engine that reads them out as
// 1024-point curves, the display settings of up to four analyzer channels, a comparison curve and
// a sonogram, the smoothing bank and prefilter of the display chain, the graph scales, and the
// settings store (Store) that keeps all of it with the owner's state.
//
// The owner's set-up and feed (sample rate, FFT size, band analysers, point maps, prefilter
// weighting) live with the multiband engine's code. What only a screen needs (the curve and
// sonogram layers, the frequency and level axes) is RSpectrumAnalyzerDisplay in gui/editors,
// made for an analyzer when an editor shows it. Nothing here needs a window.
//
// Threads: settings and the smoothing widths change on the owner's settings thread under the
// owner's lock (Lock, null for none); GetChannelCurve runs on the user-interface thread and on
// the audio thread (sonogram frames) under the source's lock only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/RColor.h"
#include "core/RLock.h"
#include "core/RScratchBuffer.h"
#include "dsp/analyzer/RAnalyzerCurveDisplay.h"
#include "dsp/analyzer/RSmoothingBank.h"
#include "dsp/analyzer/RSpectrumAnalyzerEngine.h"
#include "dsp/analyzer/RSpectrumAveraging.h"
#include "dsp/analyzer/RSpectrumSource.h"
#include "dsp/envelope/REnvelope.h"
#include "dsp/filters/RBiquad.h"
#include "dsp/spectral/RSignalWindow.h"
#include "dsp/analyzer/RSpectrumCurveSettings.h"
#include "io/RGraphViewRange.h"

struct RStorer;

class RSpectrumAnalyzer : public RSpectrumAnalyzerEngine {
public:
    static constexpr int32_t kChannels = 4;
    // Flags bits 1 and 2: the owner offers its optional signals (side chain, output) as sources.
    static constexpr uint8_t kOptionalSignalFlags = 0x06;
    // The FFT exponents the set-up accepts, and the highest display floor it can divide by.
    static constexpr int32_t kMinFFTSizePow = 6;
    static constexpr int32_t kMaxFFTSizePow = 16;
    static constexpr int32_t kHighestDisplayFloor = -1;

    RSpectrumAnalyzer();
    ~RSpectrumAnalyzer() override = default;

    // Multiplies the curve by the prefilter weighting while the analyzer shows something and
    // the prefilter is active.
    void ApplyPrefilter(float* curve) override;
    // Under the analyzer lock: smoothing widths from Smoothness and MinSmoothness.
    void UpdateSmoothing();
    // Saves or loads every setting in the storer's element.
    void Store(const RStorer& storer);

    // ---- Set-up (RSpectrumAnalyzerSetup.cpp). The owner's set-up thread, under Lock (the
    // owner's processing lock, under which its audio thread feeds): never during a feed.

    // Prepares the analysis for the owner's sample rate (nothing below 1 Hz): FFT size (2048 in
    // super resolution), decimation above 100 kHz, window, point maps, then the sources.
    void Setup(double sampleRate, bool reconfigureSources);
    // Decimation, FFT, window length from the time resolution (20 ms at 1, the FFT size at 0),
    // the 1024-point map up to highestFrequency and the five resolution bands' maps.
    void SetupAnalysis(double inputRate, int32_t fftSize, int32_t highestFrequency, double timeResolution);
    // The prefilter weighting and, when asked, both sources with the layers in use.
    void SetupSources(bool reconfigure);
    // Frames, overlap and statistics of one source: the layers switched on get one statistic
    // per resolution band in use, the others none.
    void SetupSource(RSpectrumSource& source, bool superResolution, bool logAveraging, const bool* layers);

    // ---- Feed (RSpectrumAnalyzerFeed.cpp). Audio thread; allocates nothing once set up. Nothing
    // is analysed unless the analyzer shows something (or "EnableWhenHidden") and a display is
    // attached and not frozen (or "EnableWhenHidden").

    // The owner's input at the start of its block; sideChain is its second input bus, or the
    // inputs again when it has none.
    void FeedInput(const float* const* inputs, const float* const* sideChain, int32_t n, int32_t channels);
    // The owner's output at the end of its block.
    void FeedOutput(const float* const* outputs, int32_t n, int32_t channels);
    // One block of an owner that hands all its signals at once (the product's analysis slots,
    // the dynamic equalizer): the route from the offered sources (Flags bit 2 input, bit 1 side
    // chain) and the "Source" choice picks which signals reach which curve; a choice outside
    // 0..5 adds nothing. Nothing unless the analyzer shows something (or "EnableWhenHidden")
    // and a display is attached and not frozen (or "EnableWhenHidden"). Only tries the feed
    // lock: while the editor holds it the block is dropped. Audio thread; allocates nothing.
    void FeedAudio(const float* const* input, const float* const* sideChain, const float* const* output,
                   int32_t n, int32_t channels);
    // Audio channels into source A (target -1 or 0) or B (1) by "AnalyzerChannelMode"; with
    // target -1 and "Left and right" left goes to A and right to B.
    void FeedChannel(const float* const* channels, int32_t n, int32_t channelCount, int32_t target);
    // Decimates, then fills the full-rate frame; every full frame becomes a spectrum.
    void TakeSamples(RSpectrumSource& source, const float* samples, int32_t n);
    // The spectrum of resolution band `band`'s frame, the half-band step into the next band,
    // and the frame moved on by its hop.
    void ComputeSpectrum(RSpectrumSource& source, int32_t band);
    // Magnitudes, peak emphasis, logarithms, and the push into the band's statistics.
    void PostProcessSpectrum(RSpectrumSource& source, float* spectrum, int32_t band);
    // The source code of the "Source" choice (0 input, 1 output, 2 side chain, 3 input against
    // output, 4 input against side chain, 5 output against side chain), from the options offered.
    int32_t GetSourceCode() const;
    bool IsFeedWanted(bool input) const;

    // ---- Long-term averaging for spectrum captures (RSpectrumAnalyzerAveraging.cpp)

    // The audio of a running capture: one signal formed by AnalyzerChannelMode (1 the second
    // channel, 2 the mean of the channels, otherwise the first) into the averaging input. Nothing
    // when frozen, or when force is not set and no analyzer channel is on. Audio thread: it only
    // tries the averaging lock and drops the block while the settings thread holds it.
    void FeedAnalysis(const float* const* channels, int32_t n, int32_t channelCount, bool force);
    // Settings thread, under the averaging lock: the average starts afresh, or is read out as
    // 1024 linear magnitudes on the analysis grid (zeros before the first complete frame).
    void ResetAverages();
    void GetAverageSpectrum(float* out);
    // Sizes the averaging for the rate, and reserves the scratch block of the channels' mean
    // (set-up thread, allocates).
    void SetupAveraging(double sampleRate);
    // The display smoothing (its Smoothness) over a linear spectrum of count values.
    void SmoothSpectrum(const float* in, float* out, int32_t count);
    // A host skipped `count` samples: when the analyzer runs (either enable flag, and
    // "EnableWhenHidden" or a channel on and not frozen), the averaging's frame moves on as if
    // they had come. Audio thread; tries the averaging lock only.
    void SkipSamples(int32_t count);
    bool HasChannels() const;
    // 1024 floats as an element's binary value, little-endian (4096 bytes). Loading takes 4096
    // bytes as they are and any other size of at least 4 bytes as size / 4 values resampled to
    // 1024; fewer bytes leave the spectrum as it was.
    static void StoreSpectrum(float* spectrum, const RStorer& storer);
    // Linear resampling of `from` values onto `to` values, ends onto ends.
    static void ResampleSpectrum(const float* in, int32_t from, float* out, int32_t to);

    RSpectrumAveraging Averaging;

    int32_t AttachedDisplays = 0;  // displays showing this analyzer (the editor counts them)
    RSignalWindow AnalysisWindow;
    float MagnitudeScale = 1.0f;
    RBiquad DecimationFilters[4];
    RBiquad HalfBandFilters[4];
    bool LayersInUse[kChannels] = {};
    int32_t ChannelModeInUse = 2;

    // ---- What the displays show (data only: RSpectrumAnalyzerDisplay draws it). Set by the
    // set-up (SetupSources) and ApplyDisplaySettings, under Lock.

    // One curve layer as the displays are to draw it.
    struct RLayerLook
    {
        bool Shown = false;
        float Alpha = 0.75f;
        bool Rainbow = true;
        float RainbowAlpha = 0.6f;
        float Fill = 1.0f;
        float Line = 1.0f;
        RColor Color0;
        RColor Color1;
        int32_t FillOrder = -1;  // place among the shown filled layers in drawing order; -1 none
    };
    // An extra analysis source a display adds for one layer (negative: all four).
    struct RExtraSource
    {
        int32_t Layer = -1;
        std::unique_ptr<RSpectrumSource> Source;
        RLayerLook Look;
    };

    // Adds an extra source (user-interface thread, under Lock); it is set up with the next
    // Setup. The analyzer owns it.
    RSpectrumSource& AddExtraSource(int32_t layer);
    void RemoveExtraSources();
    // Copies "Alpha", the rainbow settings and each layer's colours into the looks of both main
    // sources, numbers the shown filled layers in drawing order (source A layer 0, source B
    // layer 0, A 1, ...), does the same for the extra sources, the comparison and the sonogram
    // (alpha times its own), rebuilds the level scale when "ResolutiondB" changed, and asks the
    // displays to refresh.
    void ApplyDisplaySettings();

    RLayerLook ChannelLooks[2][kChannels];  // [source A, B][layer]
    RLayerLook ComparisonLook;
    RLayerLook SonogramLook;
    std::vector<RExtraSource> ExtraSources;
    int32_t LevelAxisResolution = 0;  // the dB span the level scale was last built for; 0 none
    int32_t LevelAxisBuilds = 0;      // how often it was built
    std::atomic<int32_t> DisplayRefreshes{0};  // refresh requests; displays compare it
    int32_t SonogramClears = 0;       // the sonogram's history cleared (the sonogram went off)

    // Points a layer's display chain at this analyzer's settings; the sonogram's rows go without
    // the smoothing bank.
    void BindCurveSettings(RSpectrumCurveSettings& settings, bool withSmoothing);

    // The loaded values kept for the round trip, limited for their users: the display floor at
    // most -1 dB, the FFT exponent within the set-up's sizes.
    int32_t GetDisplayFloordB() const;
    int32_t GetFFTSizePowForSetup() const;

    RLock* Lock = nullptr;  // the owner's processing lock; not owned
    uint8_t Flags = 0x01;

    bool Enabled = true;
    int32_t Source = 1;
    bool SuperResolution = false;
    int32_t ViewType = 0;
    int32_t ResolutiondB = -60;
    int32_t FFTSizePow = 12;
    int32_t OverlapPow = 2;
    double Slope = 3.0;
    double Gain = 0.0;
    double Deharmonize = 0.0;
    double Decay = 0.0;
    double AverageLength = 0.3;
    double Smoothness = 0.05;
    double MinSmoothness = 1.0;
    double TimeResolution = 0.0;
    int32_t AnalyzerChannelMode = 2;
    bool Freeze = false;
    bool Normalize = true;
    bool NormalizeAbove0 = true;
    bool MaximizedSmoothing = false;
    bool LogAveraging = true;
    bool EnableWhenHidden = false;
    bool UsePeakMax = true;
    bool SonogramEnabled = false;
    float SonogramAlpha = 1.0f;
    bool RainbowEnabled = true;
    float RainbowAlpha = 0.6f;
    float Alpha = 0.75f;
    float DefaultAlpha = 0.75f;  // the store default of "Alpha"; the owner sets it with Alpha

    bool SecondEnable = true;   // the owner's own switch
    bool CurveActive = false;   // set by the set-up: Enabled and SecondEnable
    bool SonogramActive = false;  // set by the set-up: the sonogram shows

    float PeakReference = 1.0f;

    // Prefilter over log10 frequency (1.30103 .. 4.30103) in dB (-80 .. 20); the set-up turns it
    // and Depth into PrefilterWeighting and PrefilterActive.
    REnvelope Prefilter;
    bool PrefilterActive = false;
    double Depth = 1.0;
    float PrefilterWeighting[kCurvePoints] = {};

    bool ChannelEnabled[kChannels] = {true, false, false, false};
    RAnalyzerCurveDisplay ChannelDisplays[kChannels];
    RAnalyzerCurveDisplay ComparisonDisplay;
    RColor AxisColor;
    RColor GridColor;
    float ComparisonCurve[kCurvePoints] = {};
    bool ComparisonEnable = false;

    RGraphViewRange Zoom;  // "Zoom": the view the display shows, kept with the settings

    RSpectrumSource SourceA;
    RSpectrumSource SourceB;
    RSmoothingBank Smoothing;  // its Envelope is the SmoothnessEnv setting
    RCriticalSection FeedLock;

private:
    // The mean of the channels that FeedAnalysis forms, a chunk at a time (SetupAveraging).
    RScratchReservation averagingMix;
    std::vector<float> feedFrame;       // FFT size values: the windowed frame and its spectrum
    std::vector<float> feedMagnitudes;  // FFT size / 2 values
};
