/*
 * Turns detected pitch into tuner readings in two ways. For a single pitch, the frequency the
 * inherited detector keeps is copied out under the lock and converted to a note name and a
 * distance in semitones. For several strings, each spectrum is reduced to a list of peaks, and the
 * slots take turns, in index order, claiming peaks that form a harmonic series near their target.
 * These results leave through relaxed atomics, so a display can poll them without a lock. The
 * spectrum pass reads only the stored targets, which must therefore be recomputed when the notes
 * or the base frequency change.
 */
#include "gui/editors/RTuner.h"

#include <algorithm>
#include <cmath>

#include "core/RString.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

constexpr int32_t kAccurateFrame = 4096;  // nominal frames at 48 kHz
constexpr int32_t kRobustFrame = 16384;

}  // namespace

// ---- RTuner

RTuner::RTuner()
{
    // ApplyDetectionSettings later replaces the stabilisation but leaves the threshold, overlap,
    // speed and harmonic count as set here.
    analysis.threshold = 0.001;
    SetStabilisation(0.1);
    SetOverlap(0.8);
    SetSpeed(0.75);
    analysis.harmonicCount = 8;
}

void RTuner::SetSampleRate(double sampleRate)
{
    RLockGuard held(lock);
    // The negated comparison turns away NaN along with rates below 1.
    if (!(sampleRate >= 1.0))
        return;
    SetSize(settings->HighAccuracy ? kAccurateFrame : kRobustFrame, sampleRate);
}

void RTuner::ApplyDetectionSettings()
{
    RLockGuard held(lock);
    SetRange(settings->MinFrequency, settings->MaxFrequency);
    SetStabilisation(settings->Stabilization);
    analysis.detectionMode = std::clamp(settings->PitchDetectionMode, 0, 2);
}

bool RTuner::GetNote(double& frequency, double& deviation, RString& name)
{
    double f;
    {
        // Only the copy is made under the lock: the audio feed drops its block when it finds the
        // lock taken.
        RLockGuard held(lock);
        f = analysis.pitchFrequency;
    }
    frequency = f;
    if (!(f > 0.0))
        return false;
    const double base = settings->BaseFrequency;
    // 12 / ln 2 turns the natural logarithm into semitones, and 1269 is note 69 raised by 100
    // octaves, which keeps low pitches positive for the division and remainder below. At f = base,
    // x is 1269: 1269 % 12 = 9 picks "A" and 1269 / 12 - 101 = 4 is the octave.
    const double x = 17.31234049066756 * std::log(f / base) + 1269.0;
    // A base frequency of zero or below gives an infinity or NaN here and ends as no note.
    if (!std::isfinite(x))
        return false;
    const double n = std::nearbyint(x);
    deviation = x - n;
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Far outside the audible range the octave only needs to stay an integer.
    const auto note = static_cast<int64_t>(std::clamp(n, 0.0, 1e9));
    name = RString(RTextRef(kNames[note % 12]));
    name += RString::FromInteger(note / 12 - 101);
    return true;
}

// ---- RPolyTuner

RPolyTuner::RPolyTuner()
{
    overlap = 0.875;
    for (int32_t s = 0; s < kStringCount; ++s) {
        displayedDeviation[static_cast<size_t>(s)].store(0.0, kRelaxed);
        lastDeviation[static_cast<size_t>(s)].store(0.0, kRelaxed);
        detected[static_cast<size_t>(s)].store(false, kRelaxed);
        stringFrequency[static_cast<size_t>(s)].store(-1.0, kRelaxed);
    }
    UpdateStringFrequencies();
}

RPolyTuner::~RPolyTuner() = default;

void RPolyTuner::UpdateStringFrequencies()
{
    const double base = settings->BaseFrequency;
    for (int32_t s = 0; s < kStringCount; ++s) {
        const int32_t note = settings->Notes[static_cast<size_t>(s)];
        // Twelve notes double the frequency: note 57 with a base of 440 gives 220 Hz. The -1 of an
        // unused slot fails the target test in ProcessSpectrum.
        stringFrequency[static_cast<size_t>(s)].store(note < 0 ? -1.0 : base * std::exp2((note - 69) / 12.0),
                                                      kRelaxed);
    }
}

void RPolyTuner::SetSampleRate(double rate)
{
    sampleRate = rate;
    const int32_t n = RPitchDetector::SizeForRate(kRobustFrame, rate);
    if (n != frameSize) {
        frameSize = n;
        Initialize();
    }
    Initialize();
    Reset();
    analysis.minFrequency = 20.0;
    analysis.maxFrequency = 20000.0;
    analysis.foldCount = 0;
    analysis.Setup(overlap, rate, frameSize);
}

// Only the flags go down. The deviations stay, so the first match after a pause is compared with
// the last one before it.
void RPolyTuner::ClearDetected()
{
    for (std::atomic<bool>& flag : detected)
        flag.store(false, kRelaxed);
}

void RPolyTuner::ProcessSpectrum(int32_t length, const float* spectrum)
{
    struct Peak {
        double frequency;
        double level;
        bool used;
    };
    const int32_t half = length / 2;
    if (half < 1 || length != analysis.fftSize || analysis.magnitudes.Size() != half) {
        ClearDetected();
        return;
    }
    analysis.AnalyzeSpectrum(spectrum, 1, half);
    const float* m = analysis.magnitudes.Data();
    const double* fr = analysis.frequencies.Data();
    analysis.peakCount = FindSpectralPeaks(m, half, analysis.peakBins.Data(), nullptr, half);
    const int32_t peakCount = analysis.peakCount;
    const int32_t* bins = analysis.peakBins.Data();

    float strongest = 0.0f;
    for (int32_t p = 0; p < peakCount; ++p)
        strongest = std::max(strongest, m[bins[p]]);
    // This floor is absolute, while later levels are relative to the strongest peak; without it
    // faint noise would be scaled up to full level.
    if (peakCount == 0 || strongest < 10.0f) {
        ClearDetected();
        return;
    }

    const RTunerSettings& s = *settings;
    const int32_t h = s.GetHarmonicCount();
    const double levelThreshold = s.LevelThreshold.load(kRelaxed);
    const double minAverage = s.MinAverageLevel.load(kRelaxed);
    const double maxDeviation = s.MaxHarmonicDeviation.load(kRelaxed);

    Peak peaks[kMaxPeaks];
    int32_t count = 0;
    const double d = strongest;
    for (int32_t p = 0; p < peakCount && count < kMaxPeaks; ++p) {
        const double level = m[bins[p]];
        if (level >= levelThreshold * d)
            peaks[count++] = {fr[bins[p]], std::max(level / d, 1e-10), false};
    }
    if (count < h) {
        ClearDetected();
        return;
    }

    int32_t candidate[RTunerSettings::kMaxHarmonics];
    int32_t best[RTunerSettings::kMaxHarmonics];
    for (int32_t slot = 0; slot < kStringCount; ++slot) {
        const double target = stringFrequency[static_cast<size_t>(slot)].load(kRelaxed);
        if (!(target > 0.0))
            continue;
        // Slots 0 to 2 start from the fundamental, the others from harmonic h. The two factors are
        // one semitone down and up: in slot 3, a 100 Hz target with h = 3 takes anchors from about
        // 283.2 to 317.8 Hz.
        const int32_t anchorHarmonic = slot < 3 ? 1 : h;
        const double low = target * anchorHarmonic * 0.943874313;
        const double high = target * anchorHarmonic * 1.059463094;
        double bestSum = 1.7e308;
        bool found = false;
        // Anchors claimed by an earlier slot are tried only if the free ones give no series, so
        // strings sharing a peak can both be heard.
        for (int32_t pass = 0; pass < 2 && !found; ++pass) {
            // Stopping at high, like the break at the first peak above expected, relies on peaks
            // in ascending frequency.
            for (int32_t a = 0; a < count && peaks[a].frequency < high; ++a) {
                if (peaks[a].frequency < low || (pass == 0 && peaks[a].used))
                    continue;
                const double anchor = peaks[a].frequency;
                candidate[anchorHarmonic - 1] = a;
                double levelSum = peaks[a].level;
                double devSum = 0.0;
                bool matched = true;
                for (int32_t harmonic = 1; harmonic <= h && matched; ++harmonic) {
                    if (harmonic == anchorHarmonic)
                        continue;
                    const double expected = harmonic * anchor / anchorHarmonic;
                    int32_t closest = -1;
                    double closestDistance = 0.0;
                    for (int32_t e = 0; e < count; ++e) {
                        double distance = std::fabs(peaks[e].frequency - expected);
                        // A claimed peak counts as twice as far: 2 Hz away, it loses to a free one
                        // 3 Hz away. The tolerance test afterwards uses the plain distance.
                        if (peaks[e].used)
                            distance *= 2.0;
                        if (closest < 0 || distance < closestDistance) {
                            closest = e;
                            closestDistance = distance;
                        }
                        if (peaks[e].frequency > expected)
                            break;
                    }
                    const double plain = std::fabs(peaks[closest].frequency - expected);
                    if (plain >= maxDeviation * expected) {
                        matched = false;
                        break;
                    }
                    candidate[harmonic - 1] = closest;
                    devSum += plain / expected;
                    levelSum += peaks[closest].level;
                }
                // The lowest summed relative error wins and a tie keeps the earlier anchor.
                if (matched && levelSum >= h * minAverage && devSum < bestSum) {
                    bestSum = devSum;
                    std::copy(candidate, candidate + h, best);
                    found = true;
                }
            }
        }
        if (!found) {
            detected[static_cast<size_t>(slot)].store(false, kRelaxed);
            continue;
        }
        detected[static_cast<size_t>(slot)].store(true, kRelaxed);
        double estimates[RTunerSettings::kMaxHarmonics];
        // Each peak divided by its harmonic number is an estimate of its own: 221 Hz as second
        // harmonic of 110 Hz gives about 0.08 semitones. With three or more harmonics the median
        // keeps one mistaken peak from pulling the result.
        for (int32_t harmonic = 1; harmonic <= h; ++harmonic)
            estimates[harmonic - 1] =
                12.0 * std::log2(peaks[best[harmonic - 1]].frequency / harmonic / target);
        std::nth_element(estimates, estimates + h / 2, estimates + h);
        const double median = estimates[h / 2];
        std::atomic<double>& last = lastDeviation[static_cast<size_t>(slot)];
        // A reading is shown only within 0.1 semitone of the slot's previous one: after 0.02, a
        // jump to 0.40 is held back and a following 0.42 is shown. The previous value is stored
        // either way, or a real jump would never get through.
        if (std::fabs(median - last.load(kRelaxed)) < 0.1)
            displayedDeviation[static_cast<size_t>(slot)].store(median, kRelaxed);
        last.store(median, kRelaxed);
        for (int32_t harmonic = 0; harmonic < h; ++harmonic)
            peaks[best[harmonic]].used = true;
    }
}
