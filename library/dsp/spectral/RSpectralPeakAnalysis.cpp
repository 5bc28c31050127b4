/*
 * Finds the peaks of a magnitude spectrum and rebuilds the spectrum with each peak's region moved.
 * Shift only reads the peak list, its bounds and, for the formant form, the envelope, so these
 * must be filled for the current frame before a ShiftPeaks call. It collects a magnitude and a
 * phase per output bin, and Synthesize turns them into real and imaginary parts. Output phases
 * live in RPeakShiftState, so one analysis can serve several states, one after another.
 */
#include "dsp/spectral/RSpectralPeakAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int32_t FindSpectralPeaks(const float* magnitudes, int32_t count, int32_t* peakBins, int32_t* bounds,
                          int32_t limit)
{
    const float* m = magnitudes;
    if (count < 5) {
        if (bounds)
            bounds[0] = std::max(count, 0);
        return 0;
    }
    const int32_t most = std::max(0, std::min(limit, count));
    int32_t found = 0;
    for (int32_t j = 2; j < count - 2 && found < most; ++j)
        if (m[j - 1] < m[j] && m[j] > m[j + 1] && m[j] > m[j - 2] && m[j] > m[j + 2])
            peakBins[found++] = j;
    if (bounds) {
        bounds[0] = 1;
        // Peaks are at least 3 bins apart, since each must exceed two neighbours on both sides, so
        // the bin after the previous peak is a valid start. Magnitudes 0 1 5 1 0 2 7 2 0 give
        // peaks 2 and 6 and bounds 1, 4, 9.
        for (int32_t p = 1; p < found; ++p) {
            int32_t low = peakBins[p - 1] + 1;
            for (int32_t j = low + 1; j < peakBins[p]; ++j)
                if (m[j] < m[low])
                    low = j;
            bounds[p] = low;
        }
        // With no peak this replaces the 1 above, so the list closes at once.
        bounds[found] = count;
    }
    return found;
}

void SmoothSpectralEnvelope(const float* magnitudes, float* envelope, int32_t count, double sampleRate)
{
    if (count < 1)
        return;
    std::memcpy(envelope, magnitudes, sizeof(float) * count);
    // Ties the smoothing to Hz rather than bins: 48000 Hz with 1024 bins gives w = 1 and factors
    // of about 0.7, 0.5 and 0.3; 2048 bins halve w, which spreads each pass over twice the bins.
    const double w = 0.021333333333333333 * sampleRate / count;
    const double coefficients[] = {std::exp2(-0.5145731728297583 * w), std::exp2(-w),
                                   std::exp2(-1.7369655941662063 * w)};
    for (const double k : coefficients) {
        double s = 0;
        for (int32_t i = count - 1; i >= 0; --i) {
            s = s * k + envelope[i] * (1.0 - k);
            envelope[i] = static_cast<float>(s);
        }
        s = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Unlike the backward pass this one is not normalised; its steady gain is k / (1 - k),
            // so the envelope's absolute level is not that of the magnitudes.
            s = (s + envelope[i]) * k;
            envelope[i] = static_cast<float>(s);
        }
    }
}

void RPeakShiftState::Reset(int32_t frameSize)
{
    SizeAlignedArray(outputPhases, std::max(frameSize, 0) / 2);
    resetPending = false;
}

void RSpectralPeakAnalysis::Setup(double newOverlap, double newSampleRate, int32_t n)
{
    RSpectralAnalysis::Setup(newOverlap, newSampleRate, n);
    const int32_t half = std::max(n, 0) / 2;
    envelope.Resize(half);
    envelope.Zero();
    SizeAlignedArray(outputMagnitudes, half);
    SizeAlignedArray(cosines, half);
    SizeAlignedArray(sines, half);
    SizeAlignedArray(phaseScratch, half);
    // One more than the bins: the bounds list closes with an entry after the last peak.
    SizeAlignedArray(peakBins, half + 1);
    SizeAlignedArray(peakBounds, half + 1);
    peakCount = 0;
}

void RSpectralPeakAnalysis::ShiftPeaks(double ratio, double gain, RPeakShiftState& state, float* spectrum,
                                       bool add, RPeakPlacement placement)
{
    Shift(ratio, gain, false, 0.0, 1.0, state, spectrum, add, placement);
}

void RSpectralPeakAnalysis::ShiftPeaksFormant(double ratio, double gain, double follow, double scale,
                                              RPeakShiftState& state, float* spectrum, bool add,
                                              RPeakPlacement placement)
{
    Shift(ratio, gain, true, follow, scale, state, spectrum, add, placement);
}

void RSpectralPeakAnalysis::Shift(double ratio, double gain, bool formant, double follow, double scale,
                                  RPeakShiftState& state, float* spectrum, bool add, RPeakPlacement placement)
{
    const int32_t half = fftSize / 2;
    if (half < 1 || outputMagnitudes.GetCount() != half || magnitudes.Size() != half)
        return;
    // A phase state of another frame size (the owner has not reset it yet) cannot be continued:
    // the frame stays silent.
    if (state.outputPhases.GetCount() != half) {
        if (!add)
            std::memset(spectrum, 0, sizeof(float) * 2 * half);
        return;
    }
    double* out = outputMagnitudes.Data();
    std::fill(out, out + half, 0.0);
    double* phase = state.outputPhases.Data();
    state.shrinking = ratio < 1.0;
    // Synthesize copies the whole scratch back, so it starts as a full copy; bins on which no peak
    // lands then keep their phase.
    if (state.shrinking)
        std::memcpy(phaseScratch.Data(), phase, sizeof(double) * half);
    // While shrinking, peaks land below bins whose old phases later peaks still read.
    double* target = state.shrinking ? phaseScratch.Data() : phase;

    // A frame this quiet is still rendered but arms a restart: the next louder frame starts its
    // peaks from phase 0 instead of continuing from before the gap.
    if (maxMagnitude < 1.0f) {
        state.resetPending = true;
    } else if (state.resetPending) {
        state.resetPending = false;
        std::fill(phase, phase + half, 0.0);
    }

    // Without a detected pitch (negative), the other placements act like ShiftAll.
    const bool harmonic = placement != RPeakPlacement::ShiftAll && pitchFrequency >= 0.0;
    const float* m = magnitudes.Data();
    const float* sourcePhase = phases.Data();
    const float* e = envelope.Data();
    const int32_t peaks = std::min(peakCount, half);
    for (int32_t p = 0; p < peaks; ++p) {
        const int32_t k = peakBins[p];
        const int32_t lo = peakBounds[p];
        const int32_t hi = peakBounds[p + 1];
        int32_t r;
        double g;
        int32_t sourceStart = lo;
        int32_t sourceEnd = hi;
        int32_t destination;
        if (harmonic && k < pitchBin) {
            if (placement == RPeakPlacement::DropBelowPitch)
                continue;
            if (k < 1 || hi > half)
                break;
            if (hi <= 0)
                continue;
            r = k;
            g = frequencies[k];
            destination = lo;
        } else {
            // Peaks come in ascending order: the first that lands below bin 1 or past the top
            // ends the list.
            if (!(k * ratio >= 1.0))
                break;
            // The 1e9 cap keeps the cast within int32_t for huge ratios; such a peak then fails
            // the range test below.
            r = static_cast<int32_t>(std::nearbyint(std::min(k * ratio, 1e9)));
            const int32_t shift = r - k;
            if (static_cast<int64_t>(hi) + shift > half || r >= half)
                break;
            if (hi + shift <= 0)
                continue;
            g = frequencies[k] * ratio;
            destination = lo + shift;
            if (frequencies[k] > g) {
                // Shrinking a region keeps its width in Hz around the peak.
                const double q = g / std::max(frequencies[k], 1.0);
                // Only the middle of the region is copied, bin for bin. With k = 100, bounds 90
                // and 110 and ratio 0.5, q is 0.5 and r is 50: source bins 95 to 104 go to 45 to
                // 54.
                sourceStart = k + static_cast<int32_t>(std::nearbyint(q * (lo - k)));
                sourceEnd = k + static_cast<int32_t>(std::nearbyint(q * (hi - k)));
                destination = r + static_cast<int32_t>(std::nearbyint(q * (lo - k)));
            }
        }
        // Bin 0 holds the DC and Nyquist pair and takes no peak data. Skipping as many source bins
        // keeps the rest aligned: destination -2 drops three.
        if (destination < 1) {
            sourceStart += 1 - destination;
            destination = 1;
        }

        // The bracket is g expressed in bins: with binWidth 10 and binsPerHertz 0.1, g = 103 at r
        // = 10 gives 10.3. Times hopPhase it advances the previous output phase at r by one hop.
        // Subtracting the peak's source phase leaves one offset for the whole region, so its bins
        // keep their phase relations to the peak.
        const double peakPhase =
            WrapPhase(((g - binWidth * r) * binsPerHertz + r) * hopPhase + phase[r]) - sourcePhase[k];
        for (int32_t j = sourceStart, d = destination; j < sourceEnd && d < half; ++j, ++d) {
            double v = m[j] * gain;
            if (formant) {
                // For j = 100 moved to d = 150 with scale 1, follow 1 reads the envelope at 150,
                // follow 0.5 at 125 and follow 0 at 100, where the weight is 1.
                const double read = std::trunc(((d - j) * follow + j) * scale);
                const int32_t at = read >= 0 ? static_cast<int32_t>(std::min(read, half - 1.0)) : 0;
                double weight = static_cast<double>(e[at]) / e[j];
                if (!(weight < 100.0))  // also a silent source bin (0 / 0)
                    weight = 100.0;
                v *= weight;
            }
            // Where regions overlap the louder bin wins; nothing is summed. As out starts at 0, a
            // zero or negative gain writes nothing and leaves the phases alone.
            if (out[d] < v) {
                out[d] = v;
                target[d] = sourcePhase[j] + peakPhase;
            }
        }
    }
    Synthesize(state, spectrum, add);
}

void RSpectralPeakAnalysis::Synthesize(RPeakShiftState& state, float* spectrum, bool add)
{
    const int32_t half = fftSize / 2;
    if (half < 1 || state.outputPhases.GetCount() != half || outputMagnitudes.GetCount() != half)
        return;
    double* phase = state.outputPhases.Data();
    // The scratch and outputMagnitudes belong to the analysis but the flag to the state, so a
    // state has to be synthesized before another one is shifted. Shift does this by ending with
    // this call.
    if (state.shrinking)
        std::memcpy(phase, phaseScratch.Data(), sizeof(double) * half);
    for (int32_t k = 0; k < half; ++k) {
        sines[k] = std::sin(phase[k]);
        cosines[k] = std::cos(phase[k]);
    }
    const double* out = outputMagnitudes.Data();
    if (add) {
        for (int32_t k = 1; k < half; ++k) {
            spectrum[2 * k] += static_cast<float>(out[k] * cosines[k]);
            spectrum[2 * k + 1] += static_cast<float>(out[k] * sines[k]);
        }
    } else {
        spectrum[0] = 0;
        spectrum[1] = 0;
        for (int32_t k = 1; k < half; ++k) {
            spectrum[2 * k] = static_cast<float>(out[k] * cosines[k]);
            spectrum[2 * k + 1] = static_cast<float>(out[k] * sines[k]);
        }
    }
}
