/*
 * Turns one packed spectrum into bin magnitudes and phase-derived frequencies, then picks a bin as
 * the pitch and smooths its frequency. AnalyzeSpectrum fills the arrays the detectors read, and
 * previousPhases links each frame to the one before. DetectPitch chooses between TrackPeak,
 * FindHarmonicPeak and the plain maximum, and hands the bin to RefinePitch at once or after the
 * hold stage. trackedBin carries the tracker's starting point, written by UpdateTracking,
 * TrackPeak and FindHarmonicPeak. productSpectrum is work space for both the folding and the
 * harmonic search, so its contents do not outlast either.
 */
#include "dsp/network/RSpectralAnalysis.h"

#include "core/RScratchBuffer.h"
#include "dsp/primitives/RPrimitives.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Index of the first maximum of v[begin .. end - 1]; begin - 1 when the range is empty.
int32_t FirstMaximum(const float* v, int32_t begin, int32_t end)
{
    if (end <= begin)
        return begin - 1;
    int32_t best = begin;
    for (int32_t i = begin + 1; i < end; ++i)
        if (v[i] > v[best])
            best = i;
    return best;
}

// Limits a double to the int32 range before the conversion (NaN gives low).
int32_t ToBin(double x, int32_t low, int32_t high)
{
    if (!(x >= low))
        return low;
    if (x >= high)
        return high;
    return static_cast<int32_t>(x);
}

// The transform length of the period estimate of count samples: at least 2 count, a power of
// two from count 2 on, so that the circular autocorrelation is the linear one.
int32_t PeriodTransformLength(int32_t count)
{
    // Callers keep count at or below 2^29, so neither this product nor the doubling below
    // overflows. A count of 1000 gives 2000, then 2048.
    int32_t m = 2 * count;
    if (count >= 2) {
        int32_t power = 1;
        while (power < m)
            power <<= 1;
        m = power;
    }
    return m;
}

}  // namespace

RSpectralAnalysis::RSpectralAnalysis()
{
    fft.divideInverse = true;
}

int32_t RSpectralAnalysis::Setup(double newOverlap, double newSampleRate, int32_t n)
{
    if (n < 0)
        n = 0;
    fftSize = n;
    sampleRate = newSampleRate;
    overlap = newOverlap;
    trackedBin = -1;

    // At n = 2048 and overlap 0.875 this is 1792 samples, a hop of 256. The cap at n - 1 keeps the
    // hop at least one sample, so later divisions by the hop and by hopPhase stay finite.
    double position = std::trunc(n * overlap);
    position = std::min(position, static_cast<double>(n - 1));
    overlapCount = position >= 0 ? static_cast<int32_t>(position) : 0;  // NaN gives 0 too
    overlapRatio = n > 0 ? static_cast<double>(overlapCount) / n : 0.0;
    overlapComplement = 1.0 - overlap;
    // Phase a tone at the centre of bin 1 gains over one hop: 2 pi hop / n, which is pi / 4 for a
    // hop of n / 8. Bin k gains k times as much.
    hopPhase = kTwoPi - kTwoPi * overlapRatio;
    binWidth = n > 0 ? sampleRate / n : 0.0;
    binsPerHertz = sampleRate > 0 ? n / sampleRate : 0.0;

    const int32_t half = n / 2;
    magnitudes.Resize(half);
    phases.Resize(half);
    productSpectrum.Resize(half);
    magnitudes.Zero();
    phases.Zero();
    productSpectrum.Zero();
    SizeAlignedArray(frequencies, half);
    // Starts at zero, so the first frame's frequencies come from a phase advance measured against
    // zero and not against a real earlier frame.
    SizeAlignedArray(previousPhases, half);
    // For a bin of at least 1, RefinePitch stores the fundamental and at most one entry per higher
    // bin, which fits here.
    SizeAlignedArray(harmonicEstimates, half + 1);
    // The period estimate's transform and work space, made here so that the frames neither plan
    // nor allocate; the work space is this analysis's own, whatever other analyses on other
    // threads hold meanwhile.
    if (n >= 1 && n <= (1 << 29)) {
        const int32_t m = PeriodTransformLength(n);
        fft.SetSize(m);
        periodScratch.Reserve(static_cast<int64_t>(m) * static_cast<int64_t>(sizeof(float)));
    } else {
        periodScratch.Clear();
    }

    maxMagnitude = 0;
    pitchBin = -1;
    pitchFrequency = -1.0;
    candidateFrequency = 0;
    holdCountdown = 0;
    if (n != 0)
        UpdateHoldFrames();
    // Runs after UpdateHoldFrames because the step limit is scaled by holdFrames.
    UpdateSmoothing();
    SetFrequencyRange();
    return n;
}

void RSpectralAnalysis::UpdateHoldFrames()
{
    if (sampleRate < 1 || fftSize == 0)
        return;
    // Hold time in hops: 0.05 s at 44100 Hz with a hop of 256 is 8.6, so 9 frames. A result of 0
    // turns the hold stage off in DetectPitch.
    const double frames = std::round(holdTime * sampleRate / (fftSize - overlapCount));
    holdFrames = ToBin(frames, 0, INT32_MAX);
}

void RSpectralAnalysis::UpdateSmoothing()
{
    if (sampleRate < 1)
        return;
    if (smoothing + 1e-10 >= 1.0) {
        smoothingEnabled = false;
        return;
    }
    const double s2 = smoothing * smoothing;
    // Largest pitch change per update in decades (log10). Smoothing 0.5 allows 1.26 decades a
    // second; a 256-sample hop at 44100 Hz then allows 0.0073, about 1.7 percent. The 0.01 lets
    // the pitch still move when smoothing is 0.
    maxLogStep = (fftSize - overlapCount) * (20.0 * s2 * s2 + 0.01) / sampleRate;
    // With the hold stage on, RefinePitch runs at most once in holdFrames frames, so each update
    // may cover that many hops.
    if (holdFrames > 0)
        maxLogStep *= holdFrames;
    smoothingEnabled = true;
}

void RSpectralAnalysis::SetFrequencyRange()
{
    if (sampleRate < 1)
        return;
    const int32_t highest = fftSize / 2 - 1;
    const double scale = fftSize / sampleRate;
    // Rounds the lower edge down and the upper edge up: 20 to 1000 Hz at 2048 points and 44100 Hz
    // gives bins 0 and 47. The outer max also covers an empty transform, where highest is -1.
    firstBin = std::max(0, ToBin(std::floor(minFrequency * scale), INT32_MIN, highest));
    lastBin = std::max(firstBin, ToBin(std::ceil(maxFrequency * scale), INT32_MIN, highest));
}

double RSpectralAnalysis::WrapPhase(double d)
{
    // Converting a non-finite or huge quotient to an integer is undefined, so infinities and NaN
    // leave here.
    if (!std::isfinite(d))
        return 0.0;
    // Half turns are counted and paired into whole ones: d = 4 holds one half turn, (1 + 1) / 2 =
    // 1, giving 4 - 2 pi = -2.28; d = 3 holds none and stays.
    if (d > 0)
        return d - kTwoPi * ((static_cast<int64_t>(d / std::numbers::pi) + 1) / 2);
    return d + kTwoPi * ((static_cast<int64_t>(-d / std::numbers::pi) + 1) / 2);
}

void RSpectralAnalysis::AnalyzeSpectrum(const float* spectrum, int32_t start, int32_t end)
{
    const int32_t half = fftSize / 2;
    if (half < 1 || magnitudes.Size() != half)
        return;
    float* phase = phases.Data();
    float* magnitude = magnitudes.Data();
    // Phases outside the range feed nothing, and the pitch detector's range is a small part of
    // the spectrum: the arc tangents were most of its frame's work.
    const int32_t stop = std::min(end, half);
    for (int32_t k = std::max(start, 0); k < stop; ++k) {
        phase[k] = std::atan2(spectrum[2 * k + 1], spectrum[2 * k]);
        // What remains after removing the bin centre's expected advance is the tone's offset from
        // that centre. With hopPhase pi / 4, a remainder of pi / 8 is half a bin, so bin 10 reads
        // 10.5 bin widths.
        const double d = WrapPhase(phase[k] - previousPhases[k] - k * hopPhase);
        previousPhases[k] = phase[k];
        frequencies[k] = (k + d / hopPhase) * binWidth;
    }

    float largest = 0;
    // Covers the whole spectrum whatever the range, since the folding and the harmonic products
    // read bins far above the pitch range and the threshold needs the overall maximum.
    for (int32_t k = 0; k < half; ++k) {
        magnitude[k] =
            std::sqrt(spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
        largest = std::max(largest, magnitude[k]);
    }
    maxMagnitude = largest;

    // Each fold multiplies a bin by the sum of the two bins an octave up, which lifts a
    // fundamental with strong harmonics above them.
    const int32_t folds = std::clamp(foldCount, 0, 30);
    float* product = productSpectrum.Data();
    for (int32_t f = 1; f <= folds; ++f) {
        // Each fold reads the previous fold's result, so the usable length halves: 1024 bins leave
        // 512, then 256.
        const int32_t c = half >> f;
        float m = 0;
        for (int32_t j = 0; j < c; ++j) {
            product[j] = (magnitude[2 * j] + magnitude[2 * j + 1]) * magnitude[j];
            m = std::max(m, product[j]);
        }
        // Scales the fold's peak back to maxMagnitude, so levels stay comparable with the unfolded
        // spectrum; the floor avoids dividing by zero on silence.
        const float gain = maxMagnitude / std::max(m, 1e-10f);
        for (int32_t j = 0; j < c; ++j)
            magnitude[j] = product[j] * gain;
    }
    // Bins above the last fold's length still hold values from earlier stages and would otherwise
    // compete as peaks.
    if (folds > 0)
        std::fill(magnitude + (half >> folds), magnitude + half, 0.0f);
}

int32_t RSpectralAnalysis::EstimatePeriod(int32_t count, const float* frame, int32_t* bin, RFFT* transform)
{
    if (count < 1 || count > (1 << 29)) {
        *bin = -1;
        return -1;
    }
    const int32_t m = PeriodTransformLength(count);
    transform->divideInverse = true;
    if (!transform->TrySetSize(m) || transform->size != m) {
        *bin = -1;
        return -1;
    }
    RScratchScope scratch(periodScratch, static_cast<int64_t>(m) * static_cast<int64_t>(sizeof(float)));
    float* r = scratch.As<float>();
    std::memcpy(r, frame, sizeof(float) * count);
    std::memset(r + count, 0, sizeof(float) * (m - count));

    // Zero padding to at least 2N makes the circular autocorrelation the linear one.
    transform->Forward(r);
    // The packed layout keeps the two purely real bins, zero and half the sample rate, in the
    // first two slots, so each is squared alone; the others become their squared magnitudes.
    r[0] *= r[0];
    r[1] *= r[1];
    ComplexMultiplyConjugate(r + 2, r + 2, r + 2, m / 2 - 1);
    transform->Inverse(r);
    if (std::fabs(transform->scale - 1.0f) >= 1e-10f)
        for (int32_t i = 0; i < m; ++i)
            r[i] *= transform->scale;

    // Lag 0 is the frame's energy. The negated test also sends NaN down the failure path.
    if (!(r[0] > 1e-5f)) {
        *bin = -1;
        return -1;
    }
    // Past the first lobe and the first negative region, the period is the strongest extreme.
    int32_t i = 1;
    // For a sine of period 100 the curve turns negative near lag 25 and positive again near 75, so
    // the search starts there and finds the peak near 100, not the one at lag 0.
    while (i < count && r[i] >= 0)
        ++i;
    while (i < count && r[i] <= 0)
        ++i;
    const int32_t v = i >= 4 ? i : 3;
    // Used when no lag is left to search. Since v is at least 3, lag is at least 2 and the
    // division below is defined.
    int32_t lag = v - 1;
    if (v < count) {
        int32_t low = v;
        int32_t high = v;
        for (int32_t k = v + 1; k < count; ++k) {
            if (r[k] < r[low])
                low = k;
            if (r[k] > r[high])
                high = k;
        }
        // A negative extreme wins when it is at least as strong as the positive one.
        lag = std::fabs(r[low]) < std::fabs(r[high]) ? high : low;
    }
    *bin = count / lag;
    return lag;
}

void RSpectralAnalysis::UpdateTracking(int32_t count, const float* frame)
{
    const int32_t lag = EstimatePeriod(count, frame, &trackedBin, &fft);
    if (trackedBin > 0 && trackedBin < frequencies.GetCount() && frequencies[trackedBin] >= 500.0) {
        trackingEnabled = false;
        // With tracking off, DetectPitch's mode 0 falls back to FindHarmonicPeak.
        trackedBin = -1;
    } else {
        trackingEnabled = lag > 0;
    }
}

int32_t RSpectralAnalysis::Climb(int32_t i, int32_t low, int32_t high) const
{
    const float* m = magnitudes.Data();
    // Each step moves to a strictly larger bin, so the climb ends; the cap only guards NaN.
    for (int32_t steps = 0; low < i && i < high && steps < fftSize; ++steps) {
        // The loop condition keeps both neighbours within low .. high, so the reads stay in the
        // array when the caller bounds those.
        const float left = m[i - 1];
        const float centre = m[i];
        const float right = m[i + 1];
        if (left >= right) {
            if (centre >= left)
                break;
            --i;
        } else {
            if (centre >= right)
                break;
            ++i;
        }
    }
    return i;
}

int32_t RSpectralAnalysis::TrackPeak(int32_t low, int32_t high)
{
    const int32_t half = fftSize / 2;
    if (half < 1 || magnitudes.Size() != half)
        return -1;
    const int32_t h = std::min(high, half - 1);
    const auto limit = [&](int32_t i) { return std::max(0, std::min(std::max(i, low), h)); };
    // A trackedBin outside the range does not climb at all and is simply moved to the nearest
    // edge.
    int32_t i = limit(Climb(trackedBin, low, h));
    // A bin an octave up more than 30 dB stronger means the tracker sits on a leak below the
    // real tone.
    if (i < half / 2 && frequencies[i] >= 500.0 && magnitudes[i] < 0.0316f * magnitudes[2 * i])
        i = limit(Climb(2 * i, low, h));
    trackedBin = i;
    return i;
}

int32_t RSpectralAnalysis::FindHarmonicPeak()
{
    const int32_t half = fftSize / 2;
    if (fftSize < 2 || magnitudes.Size() != half)
        return -1;
    const float* m = magnitudes.Data();
    float* p = productSpectrum.Data();
    std::memcpy(p, m, sizeof(float) * half);
    if (*std::max_element(p, p + half) < 1.0f)
        return -1;

    const int32_t first = firstBin;
    // lastBin itself is excluded here, unlike in TrackPeak. An empty range gives first - 1, which
    // ends as a result of -1.
    const int32_t peak = FirstMaximum(p, first, lastBin);
    int32_t start = first;
    if (peak > first) {
        const float t = 0.01f * p[peak];
        const int32_t below = FirstMaximum(p, first, peak - 1);
        // If nothing well below the peak reaches one percent of it, the peak is taken as the
        // lowest partial and the harmonic products are skipped.
        if (below < first || p[below] >= t) {
            std::memcpy(p, m, sizeof(float) * half);
            // Walking downward leaves start at the lowest bin that reaches the threshold.
            for (int32_t j = peak - 1; j >= first; --j) {
                if (p[j] < t)
                    p[j] = 0;
                else
                    start = j;
            }
            // Bin j spans up to j + 1, so its second harmonic falls in 2j and 2j + 1, and its
            // third below in 3j to 3j + 2. Factors come from the untouched magnitudes, not from
            // products already formed.
            for (int32_t j = start; 2 * j < half - 2; ++j)
                p[j] *= m[2 * j] + m[2 * j + 1];
            int32_t e = start;
            if (3 * start < half - 3) {
                for (; 3 * e < half - 3; ++e)
                    p[e] *= m[3 * e] + m[3 * e + 1] + m[3 * e + 2];
            }
            // Bins from e up lack the third-harmonic factor and are not comparable: with 1024
            // bins, e ends at 341.
            if (e < half)
                std::fill(p + e, p + half, 0.0f);
        }
    }

    const int32_t candidate = FirstMaximum(p, start, lastBin);
    int32_t result = -1;
    if (candidate > first) {
        result = candidate;
        if (candidate >= 4) {
            // A sub-harmonic carrying a tenth of the candidate's product is the fundamental;
            // the quarter is tried last so that it wins over the third and the half.
            const float t = 0.1f * p[candidate];
            for (int32_t divisor = 2; divisor <= 4; ++divisor) {
                if (candidate < 2 * divisor)
                    break;
                const int32_t q = candidate / divisor;
                // The neighbours make up for the truncated division: candidate 40 tries 13, 14 and
                // 12 for the third. The break above keeps q at 2 or more, so q - 1 is a valid bin.
                for (const int32_t x : {q, q + 1, q - 1}) {
                    if (p[x] >= t) {
                        result = x;
                        break;
                    }
                }
            }
        }
    }
    trackedBin = result;
    return result;
}

void RSpectralAnalysis::RefinePitch(int32_t bin)
{
    const int32_t half = fftSize / 2;
    if (bin < 0 || bin >= half)
        return;
    double f = frequencies[bin];
    if (f >= 1.0 && harmonicCount > 0) {
        double* list = harmonicEstimates.Data();
        int32_t count = 0;
        list[count++] = f;
        const float t = 0.1f * magnitudes[bin];
        // A harmonicCount of 3 tries multiples 2, 3 and 4; the 64-bit product cannot overflow.
        for (int32_t k = 2; k - 1 <= harmonicCount && static_cast<int64_t>(k) * bin < half - 4; ++k) {
            const int32_t j = k * bin;
            if (magnitudes[j] >= t) {
                const double h = frequencies[j] / k;
                if (std::fabs(h / f - 1.0) < 0.1)
                    list[count++] = h;
            }
        }
        // The median needs three estimates: 100, 201 / 2 and 303 / 3 give 100.5. It discards a
        // stray harmonic that an average would let in.
        if (count > 2) {
            std::sort(list, list + count);
            f = list[count / 2];
        }
    }
    pitchBin = bin;
    // The first pitch after Setup is taken unlimited, as pitchFrequency is still -1.
    if (smoothingEnabled && pitchFrequency >= 1.0) {
        if (f < 1.0)
            return;
        const double last = std::log10(pitchFrequency);
        // Clamping logarithms makes the limit a ratio, equal in musical terms at any pitch: with a
        // step of 0.0073, a jump from 200 to 400 Hz moves only to about 203.4.
        f = std::pow(10.0, std::clamp(std::log10(f), last - maxLogStep, last + maxLogStep));
    }
    pitchFrequency = f;
}

void RSpectralAnalysis::DetectPitch()
{
    const int32_t half = fftSize / 2;
    if (half < 1 || magnitudes.Size() != half)
        return;
    // Frames below the threshold leave the last pitch and the hold state as they were; the default
    // of -1 disables the test.
    if (threshold > 1e-20 && threshold * half > maxMagnitude)
        return;
    int32_t bin = -1;
    switch (detectionMode) {
        case 0:
            bin = trackingEnabled ? TrackPeak(firstBin, lastBin) : FindHarmonicPeak();
            break;
        case 1:
            bin = FindHarmonicPeak();
            break;
        case 2:
            bin = FirstMaximum(magnitudes.Data(), firstBin, lastBin);
            break;
        default:
            return;
    }
    if (bin < 1 || bin >= half)
        return;
    const double f = frequencies[bin];
    if (f < minFrequency || f > maxFrequency)
        return;
    if (holdFrames < 1) {
        RefinePitch(bin);
        return;
    }
    // candidateFrequency starts at 0, so the first positive frequency always opens a new hold.
    // Later, a frame outside 0.8 to 1.25 times the candidate restarts the count.
    if (f < 0.8 * candidateFrequency || f > 1.25 * candidateFrequency) {
        candidateFrequency = f;
        holdCountdown = holdFrames;
        return;
    }
    const int32_t c = holdCountdown;
    holdCountdown = c - 1;
    if (c > 1) {
        // The candidate follows each accepted frame, so a glide from 200 to 240 to 280 Hz keeps
        // its hold although 280 is beyond 1.25 times 200.
        candidateFrequency = f;
        return;
    }
    RefinePitch(bin);
    candidateFrequency = f;
    // A steady tone is thus refined again only after another holdFrames frames.
    holdCountdown = holdFrames;
}
