/*
 * Moves a pitch toward the nearest enabled note, block by block. UpdateCoefficients turns the
 * settings into a ramp step and a smoothing time, which Process uses; it must run before the first
 * block and after a setting changes.
 */
#include "dsp/dynamics/RScaleQuantizer.h"

#include <algorithm>
#include <cmath>

void RScaleQuantizer::UpdateCoefficients()
{
    const double slow = 1.0 - speed;
    const double loose = 1.0 - smoothing;
    // With speed 0.5 and scaleFactor 48000 the divisor is 0.0625 * 48000 + 1 = 3001, so the ramp
    // fills in 3001 samples; speed 1 fills it in one.
    rampStep = 1.0 / (slow * slow * slow * slow * scaleFactor + 1.0);
    smoothingTime = loose * loose * loose * loose * scaleFactor;
}

int32_t RScaleQuantizer::FindNearestNote(double pitch) const
{
    // Beyond the int32 range (or NaN) there is no note to name.
    if (!(pitch > -0.5 && pitch < 2147483000.0))
        return -1;
    const auto r = static_cast<int32_t>(std::nearbyint(pitch));
    if (r < 0)
        return -1;
    if (pitchClasses[r % 12])
        return r;
    // For pitch 61.3 the order is 62, 60, 63, 59 and so on.
    const int32_t d = pitch > r ? 1 : -1;
    for (int32_t step = 1; step <= 6; ++step) {
        for (const int32_t candidate : {r + step * d, r - step * d}) {
            if (step == 6 && candidate == r - step * d)
                break;  // +6 and -6 are the same pitch class: tried once
            if (pitchClasses[(candidate % 12 + 12) % 12])
                return candidate >= 0 ? candidate : -1;
        }
    }
    return -1;
}

void RScaleQuantizer::Process(double pitch, int32_t blockLength)
{
    inputPitch = pitch;
    const int32_t note = FindNearestNote(pitch);
    if (note < 0) {
        outputPitch = pitch;
        currentNote = -1;
        return;
    }
    // Also true after a block without a note, so returning to the same note restarts the fade.
    if (note != currentNote) {
        correctionRamp = 0;
        smoothedDeviation = 0;
    }
    currentNote = note;
    const double deviation = pitch - note;
    const double c = blockLength != 0 ? smoothingTime / blockLength : 0.0;
    // Without smoothing, e = 0 makes the deviation apply at once and avoids dividing by zero.
    const double e = std::fabs(c) < 1e-10 ? 0.0 : std::exp(-1.0 / c);
    smoothedDeviation = (smoothedDeviation - deviation) * e + deviation;
    // Uses the ramp before it grows, so a new note's first block passes the pitch unchanged.
    outputPitch = pitch - smoothedDeviation * correctionRamp;
    correctionRamp = std::min(correctionRamp + blockLength * rampStep, 1.0);
}
