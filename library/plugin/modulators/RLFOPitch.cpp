// The pitch step of a modulator: the pitch detector sized from "FFT size", the detector settings,
// auto-tune through the note corrector, the shift and the mapping to the modulator's value.
// SetupPitch allocates (set-up, user-interface thread); DetectPitch runs on the audio thread and
// allocates nothing: it never creates or resizes the detector, which SetupPitch and the pending
// change of "FFT size" (on the user-interface thread) do.

#include <algorithm>
#include <cmath>

#include "core/RLock.h"
#include "plugin/modulators/RLFO.h"

namespace {

// 20 Hz .. 20 kHz as base-10 logarithms: the range an empty or inverted one falls back to.
constexpr double kLowestLog = 1.3010299956639813;
constexpr double kHighestLog = 4.301029995663981;
// Semitones per natural-log unit: 12 / ln 2.
constexpr double kSemitonesPerLog = 17.31234049066756;

}  // namespace

void RAudioPlugin::RLFO::SetupPitch(double rate)
{
    if (!hasAudioInput)
        return;
    // An edit of "FFT size" resizes on the user-interface thread (its pending change), under the
    // processing lock, so the block step never meets a size it would have to allocate for.
    fftSize.PendingChangeEvent.ConnectOnce(this, &RLFO::OnPitchSizeChanged);
    // The detector (its buffers and transforms) is made for an LFO that detects pitch now; one
    // switched to it later asks for it from the block (DetectPitch), as for a new size.
    if (!pitchDetector && DetectsPitch())
        pitchDetector = std::make_unique<RPitchDetector>();
    if (pitchDetector)
    {
        const double coarse = 1.0 - detectionAccuracy.GetParameterValue();
        pitchDetector->SetOverlap(0.995 - 0.295 * coarse * coarse);
        const int32_t nominal = int32_t{1} << std::clamp(fftSize.GetValue().GetValue(), 8, 14);
        if (rate >= 1.0 && !pitchDetector->IsSizedFor(nominal, rate))
            pitchDetector->SetSize(nominal, rate);
    }
    noteCorrector.scaleFactor = rate >= 1.0 ? rate : 0.0;
    noteCorrector.UpdateCoefficients();
    pitchResult = 0.0;
}

void RAudioPlugin::RLFO::OnPitchSizeChanged(const RParameterEvent&)
{
    if (!owner || !(owner->internalSampleRate >= 1.0))
        return;
    const double rate = owner->internalSampleRate;
    const int32_t nominal = int32_t{1} << std::clamp(fftSize.GetValue().GetValue(), 8, 14);
    // Only the size: the result and the auto-tune carry on.
    // A block that found no detector asked for it: it is made here.
    if (!pitchDetector)
    {
        MakePitchDetector();
        return;
    }
    RLockGuard processing(owner->GetProcessingLock());
    if (pitchDetector && !pitchDetector->IsSizedFor(nominal, rate))
        pitchDetector->SetSize(nominal, rate);
}

void RAudioPlugin::RLFO::MakePitchDetector()
{
    if (pitchDetector || !hasAudioInput || !owner || !(owner->internalSampleRate >= 1.0))
        return;
    const double rate = owner->internalSampleRate;
    auto made = std::make_unique<RPitchDetector>();
    const double coarse = 1.0 - detectionAccuracy.GetParameterValue();
    made->SetOverlap(0.995 - 0.295 * coarse * coarse);
    made->SetSize(int32_t{1} << std::clamp(fftSize.GetValue().GetValue(), 8, 14), rate);
    // Sized off the audio thread, swapped in under the processing lock.
    RLockGuard processing(owner->GetProcessingLock());
    if (!pitchDetector)
        pitchDetector = std::move(made);
}

bool RAudioPlugin::RLFO::DetectsPitch() const
{
    const int32_t current = GetMode();
    return current == kPitch ||
           (current == kFollower && std::fabs(pitchModulation.GetParameterValue()) >= 1e-10);
}

double RAudioPlugin::RLFO::DetectPitch(float** inputs, int32_t samples, bool linear)
{
    const double rate = owner ? owner->internalSampleRate : 0.0;
    RPitchDetector* detector = pitchDetector.get();
    // None yet (the LFO did not detect pitch at set-up): made here outside a block, else asked
    // of the user-interface thread, which makes it.
    if (!detector && !RAudioPlugin::IsInAudioBlock())
    {
        MakePitchDetector();
        detector = pitchDetector.get();
    }
    if (!detector)
    {
        if (rate >= 1.0)
            fftSize.QueuePendingChange();
        return pitchResult;
    }
    // Unsized (no set-up yet, a rate below 1): nothing is fed, the last result stands.
    if ( detector->frameSize <= 0 || std::fabs(detector->analysis.sampleRate - rate) >= 1e-10)
        return pitchResult;
    // A detector sized for another "FFT size" (a host's write whose edit event was not posted,
    // a value set without one) keeps detecting at its size; the resize is asked of the
    // user-interface thread again (one post at a time), which makes it under the processing lock.
    if (!detector->IsSizedFor(int32_t{1} << std::clamp(fftSize.GetValue().GetValue(), 8, 14), rate))
        fftSize.QueuePendingChange();

    const double threshold = pitchThreshold.GetParameterValue();
    detector->analysis.threshold = threshold * threshold;
    detector->analysis.detectionMode = pitchDetectionMode.GetIndex();
    detector->SetRange(std::pow(10.0, minRecognizedFrequency.GetParameterValue()),
                       std::pow(10.0, maxRecognizedFrequency.GetParameterValue()));
    const double coarse = 1.0 - detectionAccuracy.GetParameterValue();
    detector->SetOverlap(0.995 - 0.295 * coarse * coarse);
    detector->SetStabilisation(stabilization.GetParameterValue());
    detector->SetSpeed(pitchSpeed.GetParameterValue());

    if (samples > 0 && inputs && inputs[0])
        detector->Process(inputs[0], samples);

    double m = detector->analysis.pitchFrequency;
    if (!(m >= 20.0))
        return pitchResult;

    if (autoTuneEnable)
    {
        const double speed = autoTuneSpeed.GetParameterValue();
        const double depth = autoTuneDepth.GetParameterValue();
        if (std::fabs(speed - autoTuneSpeedUsed) >= 1e-10 || std::fabs(depth - autoTuneDepthUsed) >= 1e-10)
        {
            autoTuneSpeedUsed = speed;
            autoTuneDepthUsed = depth;
            noteCorrector.speed = speed;
            noteCorrector.smoothing = depth;
            noteCorrector.UpdateCoefficients();
        }
        noteCorrector.Process(std::log(m / 440.0) * kSemitonesPerLog + 69.0, samples);
        m = 440.0 * std::exp2(noteCorrector.outputPitch / 12.0 - 5.75);
    }

    double lo = minFrequency.GetParameterValue();
    double hi = maxFrequency.GetParameterValue();
    if (!(lo + 1e-10 < hi))
    {
        lo = kLowestLog;
        hi = kHighestLog;
    }
    // The shift as its parameters hold it now (the cents' applied copy waits for an owner).
    const double semitones = 12.0 * pitchShift.Octaves.GetValue().GetValue() + pitchShift.Semitones.GetValue().GetValue() +
                             pitchShift.Cents.GetParameterValue() / 100.0;
    const double f = m * std::exp2(semitones / 12.0);

    double r;
    if (linear)
    {
        const double d = std::pow(10.0, lo);
        const double e = std::pow(10.0, hi);
        r = (f - d) * 0.9998999834060669 / (std::max(d + 1e-5, e) - d) + 0.00009999999747378752;
        r = std::clamp(r, 0.0, 1.0);
    }
    else
    {
        r = 2.0 * std::clamp((std::log10(f) - lo) / (hi - lo), 0.0, 1.0) - 1.0;
    }
    // A shift far beyond the range can overflow to infinity; the clamps keep r finite, but a NaN
    // (none of the inputs can give one today) would stick: keep the last value instead.
    if (std::isfinite(r))
        pitchResult = r;
    return pitchResult;
}

double RAudioPlugin::RLFO::ProcessPitch(float** inputs, int32_t samples, double lfo)
{
    const double r = DetectPitch(inputs, samples, false);
    return r + (lfo - r) * pitchLFOModulation.GetParameterValue();
}
