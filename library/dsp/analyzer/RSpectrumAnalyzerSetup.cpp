// The spectrum analyzer's set-up for its owner's sample rate and its current settings: analysis
// rate (decimated above 100 kHz), FFT size and window, the logarithmic point maps of the full
// curve and of the five resolution bands, the sources' frames and statistics, and the prefilter.

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/analyzer/RSpectrumAnalyzer.h"

namespace {

// Butterworth row 4: the eighth-order low-pass of the decimation and of the band steps.
constexpr double kButterworth8[4] = {2.5629154477, 0.8999762231, 0.6013448869, 0.5097955791};
constexpr int32_t kLowPassType = 4;
constexpr double kLowestFrequency = 20.0;

}  // namespace

// Lock is held across both steps, so analysis and sources change together. SetupAnalysis has to
// run first, because SetupSource reads the FFT size and the analysis rate it leaves behind. A rate
// below 1 Hz changes nothing.
void RSpectrumAnalyzer::Setup(double sampleRate, bool reconfigureSources)
{
    if (sampleRate < 1.0)
        return;
    RLockGuard guard(Lock);
    // Super resolution gains its detail from the halved rates of the bands, so its FFT stays at
    // 2048 points whatever exponent is set. Otherwise the size is a power of two: an exponent of
    // 12 gives 4096.
    const int32_t fftSize = SuperResolution ? 2048 : 1 << GetFFTSizePowForSetup();
    SetupAnalysis(sampleRate, fftSize, 20000, TimeResolution);
    SetupSources(reconfigureSources);
}

void RSpectrumAnalyzer::SetupAnalysis(double inputRate, int32_t newFFTSize, int32_t highestFrequency,
                                      double timeResolution)
{
    SetupSampleRate = inputRate;
    int32_t d = 1;
    if (inputRate > 100000.0)
    {
        // The divisor leaves at least 50 kHz. At 192000 Hz the division gives 3, rounded up to the
        // power of two 4; that would leave 48000 Hz, so it is halved to 2 and the analysis runs at
        // 96000 Hz. At 120000 Hz the divisor is 2 directly and the rate 60000 Hz.
        d = static_cast<int32_t>(inputRate) / 50000;
        if (inputRate >= 150000.0)
            d = static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(std::max(d, 1))));
        if (inputRate / d < 50000.0)
            d /= 2;
        d = std::max(d, 1);
        // Four second-order sections in series, each with its own Q, form the eighth-order
        // low-pass. They are designed for the input rate, and the cutoff lies just under 25 kHz,
        // half the lowest analysis rate the divisor can leave, so that dropped samples fold little
        // back into the curve.
        for (int32_t i = 0; i < 4; ++i)
            RBiquad::Setup(DecimationFilters[i], kLowPassType, 0.0, 24900.0, static_cast<float>(inputRate),
                           kButterworth8[i]);
    }
    Decimation = d;
    AnalysisSampleRate = inputRate / d;
    Fft.SetSize(newFFTSize);

    // The window shrinks from the whole FFT at time resolution 0 to 20 ms at 1, along a square
    // law. With 4096 points at 48 kHz the shortest is 960 samples, and a time resolution of 0.5
    // gives 960 + 0.25 * 3136 = 1744.
    const int32_t shortest = std::min(newFFTSize, static_cast<int32_t>(0.02 * AnalysisSampleRate));
    const double coarse = (1.0 - timeResolution) * (1.0 - timeResolution);
    const int32_t length =
        std::clamp(shortest + static_cast<int32_t>(coarse * (newFFTSize - shortest)), shortest, newFFTSize);
    AnalysisWindow.kaiserAttenuation = WindowParameter;
    AnalysisWindow.Ensure(length, WindowType, false);
    // Dividing by the window's sum keeps the magnitudes comparable between window types and
    // lengths; a sum that is not positive falls back to 1 to avoid a division by zero.
    MagnitudeScale = AnalysisWindow.sum > 0.0f ? 1.0f / AnalysisWindow.sum : 1.0f;

    if (newFFTSize != fftSize)
    {
        // The read-out shares these buffers with the user-interface thread, under the sources'
        // locks.
        RLockGuard a(SourceA.Lock);
        // Taken after A's lock: a thread that took the two in the opposite order could deadlock
        // with this one.
        RLockGuard b(SourceB.Lock);
        PrepareBuffers(newFFTSize);
    }
    feedFrame.assign(static_cast<size_t>(newFFTSize), 0.0f);
    feedMagnitudes.assign(static_cast<size_t>(newFFTSize / 2), 0.0f);

    // Has to come before the band mappers, whose limits are read from this mapper's frequency
    // axis.
    FullMapper.Prepare(newFFTSize, kCurvePoints, AnalysisSampleRate, kLowestFrequency, highestFrequency);
    // A cutoff of 1 at a rate of 4 is a quarter of whatever rate the filter runs at, so one set of
    // coefficients serves each halving step.
    for (int32_t i = 0; i < 4; ++i)
        RBiquad::Setup(HalfBandFilters[i], kLowPassType, 0.0, 1.0, 4.0, kButterworth8[i]);
    const float* axis = FullMapper.GetFrequencies();
    for (int32_t s = 0; s < kBands; ++s)
    {
        const int32_t first = BandFirst[s];
        const int32_t last = BandLast[s];
        // Both ends are inclusive, hence the + 1. The FFT size stays the same while the rate
        // halves per band, so the bins narrow: with 2048 points at 48 kHz, band 0 has bins of 23.4
        // Hz and band 4, at 3 kHz, of about 1.5 Hz.
        BandMappers[s].Prepare(newFFTSize, last - first + 1, AnalysisSampleRate / (1 << s), axis[first], axis[last]);
    }
}

// Without reconfigure the sources keep their frames, statistics and layers, and only the
// prefilter, the active flags and the looks follow the settings. Needs an earlier SetupAnalysis,
// which records the rate tested here.
void RSpectrumAnalyzer::SetupSources(bool reconfigure)
{
    if (SetupSampleRate < 1.0)
        return;
    const bool active = Enabled && SecondEnable;
    if (active || SonogramEnabled)
    {
        // A depth of zero or less, or an envelope that is zero throughout, turns the prefilter
        // off; the weighting table then keeps its old values and must not be read.
        PrefilterActive = !(Depth > 1e-10 && Prefilter.IsConstant(0.0));
        if (PrefilterActive)
        {
            const double first = Prefilter.MinX;
            const double step = (Prefilter.MaxX - Prefilter.MinX) / (kCurvePoints - 1);
            // The factor is ln(10) / 20, so a weight is 10^(-value * Depth / 20): an envelope
            // value of 6 at depth 1 gives about 0.5. The table spans the envelope from MinX to
            // MaxX, both included.
            for (int32_t i = 0; i < kCurvePoints; ++i)
                PrefilterWeighting[i] =
                    static_cast<float>(std::exp(-Prefilter.GetValueAt(first + i * step) * Depth * 0.115129255));
        }
    }
    if (reconfigure)
    {
        // Setup already holds this lock when it calls here, so the lock has to admit the same
        // thread twice.
        RLockGuard guard(Lock);
        bool layers[kChannels];
        for (int32_t k = 0; k < kChannels; ++k)
            layers[k] = LayersInUse[k] = active && ChannelEnabled[k];
        ChannelModeInUse = AnalyzerChannelMode;
        // The sonogram needs layer 0 analysed even with its curve off. Only the local copy is
        // changed: LayersInUse decides below which curves are shown.
        if (SonogramEnabled)
            layers[0] = true;
        // With no curve, no sonogram and EnableWhenHidden off, both sources keep their last
        // set-up.
        if (SonogramEnabled || EnableWhenHidden || active)
            for (RSpectrumSource* source : {&SourceA, &SourceB})
                SetupSource(*source, SuperResolution, LogAveraging, layers);
        // Extra sources analyse their own layer, or all four.
        for (RExtraSource& extra : ExtraSources)
        {
            bool own[kChannels];
            for (int32_t k = 0; k < kChannels; ++k)
                own[k] = extra.Layer < 0 || extra.Layer == k;
            SetupSource(*extra.Source, SuperResolution, LogAveraging, own);
        }
        // The curves shown: source B's only when the source or the channel mode gives two
        // signals (a comparison source, or "Left and right").
        const bool second = ChannelModeInUse == 3 || GetSourceCode() >= 3;
        for (int32_t k = 0; k < kChannels; ++k)
        {
            ChannelLooks[0][k].Shown = active && LayersInUse[k];
            ChannelLooks[1][k].Shown = active && LayersInUse[k] && second;
        }
        for (RExtraSource& extra : ExtraSources)
            extra.Look.Shown = active && (extra.Layer < 0 || LayersInUse[std::min(extra.Layer, kChannels - 1)]);
        SonogramLook.Shown = SonogramEnabled;
        if (!SonogramEnabled)
            ++SonogramClears;
    }
    CurveActive = active;
    SonogramActive = SonogramEnabled;
    ComparisonLook.Shown = ComparisonEnable;
    // Comes last because the fill numbering reads the Shown flags set above.
    ApplyDisplaySettings();
}

// A negative layer means all layers, and one too high becomes the last. The reference stays valid
// while further sources are added, since each source has its own allocation; RemoveExtraSources
// ends it. The source is not set up until SetupSources next runs with reconfigure.
RSpectrumSource& RSpectrumAnalyzer::AddExtraSource(int32_t layer)
{
    RExtraSource extra;
    extra.Layer = layer < 0 ? -1 : std::min(layer, kChannels - 1);
    extra.Source = std::make_unique<RSpectrumSource>();
    ExtraSources.push_back(std::move(extra));
    return *ExtraSources.back().Source;
}

void RSpectrumAnalyzer::RemoveExtraSources()
{
    ExtraSources.clear();
}

void RSpectrumAnalyzer::ApplyDisplaySettings()
{
    const auto apply = [this](RLayerLook& look, const RAnalyzerCurveDisplay& record, float alpha) {
        look.Alpha = alpha;
        look.Rainbow = RainbowEnabled;
        look.RainbowAlpha = RainbowAlpha;
        look.Fill = record.Fill;
        look.Line = record.Line;
        look.Color0 = record.Color0;
        look.Color1 = record.Color1;
        // -1 stands for no fill. Each look has to pass through apply before number, which tests
        // the Fill copied here.
        look.FillOrder = -1;
    };
    // One counter runs through all the looks, so the numbers have no gaps: if only layers 0 and 2
    // of source A are shown and filled, they get 0 and 1.
    int32_t order = 0;
    const auto number = [&order](RLayerLook& look) {
        if (look.Shown && look.Fill > 0.0f)
            look.FillOrder = order++;
    };
    // Drawing order: layer k of source A, then of source B.
    for (int32_t k = 0; k < kChannels; ++k)
        for (int32_t source = 0; source < 2; ++source)
        {
            apply(ChannelLooks[source][k], ChannelDisplays[k], Alpha);
            number(ChannelLooks[source][k]);
        }
    for (RExtraSource& extra : ExtraSources)
    {
        apply(extra.Look, ChannelDisplays[std::max(extra.Layer, 0)], Alpha);
        number(extra.Look);
    }
    apply(ComparisonLook, ComparisonDisplay, Alpha);
    number(ComparisonLook);
    // Gets no number, so its FillOrder stays at -1.
    apply(SonogramLook, ChannelDisplays[0], Alpha * SonogramAlpha);
    if (ResolutiondB != LevelAxisResolution)
    {
        LevelAxisResolution = ResolutiondB;
        ++LevelAxisBuilds;
    }
    // The release order lets a thread that reads the new count with acquire also see the looks
    // written before it.
    DisplayRefreshes.fetch_add(1, std::memory_order_release);
}

// Restarts a source from empty under its own lock: frames, statistics and filter states are all
// cleared, so nothing gathered at an old rate or size reaches the new curve.
void RSpectrumAnalyzer::SetupSource(RSpectrumSource& source, bool superResolution, bool logAveraging,
                                    const bool* layers)
{
    RLockGuard guard(source.Lock);
    const int32_t fftSize = std::max(Fft.size, 1);
    const double overlap = 1.0 - 1.0 / static_cast<double>(1 << std::clamp(OverlapPow, 0, 16));
    source.AverageLength = AverageLength;
    // Rounded down to a multiple of 4. With OverlapPow 2 the overlap is 0.75, or 3072 of 4096
    // samples.
    source.Overlap = static_cast<int32_t>(fftSize * overlap) & ~3;
    source.MultiResolution = superResolution;
    source.LogDomain = logAveraging;
    const int32_t bands = superResolution ? kBands : 1;
    for (int32_t s = 0; s < RSpectrumSource::kBands; ++s)
    {
        RSpectrumSource::RBandFrame& frame = source.Frames[s];
        if (s >= bands)
        {
            // Assigning a new vector gives the memory back, where clear() would keep the capacity.
            frame.frame = std::vector<float>();
            frame.fill = 0;
            for (int32_t k = 0; k < kChannels; ++k)
                source.ClearBandAnalyzer(k, s);
            continue;
        }
        const double rate = AnalysisSampleRate / (1 << s);
        // The hop is the part of a frame that does not overlap. With 4096 points, overlap 0.75 and
        // 48 kHz it is 1024 samples, or 46.9 frames per second, so an average of 0.3 s spans 14
        // frames. Higher bands fill more slowly, and the count stays at 1 or more.
        const double framesPerSecond = rate / ((1.0 - overlap) * fftSize);
        const int32_t frames = std::max(1, static_cast<int32_t>(source.AverageLength * framesPerSecond));
        frame.frame.assign(static_cast<size_t>(fftSize), 0.0f);
        frame.fill = 0;
        for (BiquadState& state : frame.halfBand)
            state = BiquadState();
        for (int32_t k = 0; k < kChannels; ++k)
        {
            if (!layers[k])
            {
                source.ClearBandAnalyzer(k, s);
                continue;
            }
            RSpectrumBandAnalyzer* statistic = source.GetBandAnalyzer(k, s);
            if (!statistic)
                statistic = source.SetBandAnalyzer(k, s, fftSize / 2);
            statistic->Setup(frames, fftSize, framesPerSecond);
            statistic->Reset();
        }
    }
    for (BiquadState& state : source.DecimationState)
        state = BiquadState();
    source.DecimationPhase = 0;
    // Set last, with the source's lock still held, when frames, statistics and filter states are
    // in place.
    source.SetUp = true;
}
