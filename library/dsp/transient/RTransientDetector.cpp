/*
 * Turns squared samples into a measure of rising level. The first ring averages the squares, the
 * root of that mean enters the second ring, and comparing the second ring's mean before and after
 * the step gives the growth. Prepare has to run before Process, which divides by the ring lengths.
 */
#include "dsp/transient/RTransientDetector.h"

#include <algorithm>
#include <cmath>

double RTransientDetector::CapFor(double t)
{
    // A fit of the largest growth the two rings can show for a window of t seconds.
    const double t2 = t * t;
    // Even and odd powers of t are summed separately; t = 0.01 gives about 0.0113 - 0.0037 =
    // 0.0076.
    return ((6571.60321045 * t2 + 1110.73858786) * t2 + 9.19609538838) * t2 + 0.010402976880000026 +
           ((-4340.17949486 * t2 - 139.423931897) * t2 - 0.354776623542) * t;
}

void RTransientDetector::Prepare(double windowSeconds, double release, double rate)
{
    window = windowSeconds;
    releaseTime = release;
    sampleRate = rate;
    // The factor is 1 / 44100. At 88200 Hz one step covers half the time and shows about half the
    // growth, so rateScale is 2.
    rateScale = rate * 0.000022675736961451248;
    levels.SetLength(std::max(window, 0.01) * rate);
    growth.SetLength(window * rate);
    cap = CapFor(window);
    // A release of 0 gives the coefficient 0, so the output follows each new value without
    // holding.
    releaseCoefficient = std::fabs(rate * release) >= 1e-10 ? std::exp(-1.0 / (rate * release)) : 0.0;
}

void RTransientDetector::Empty()
{
    levels.Empty();
    growth.Empty();
}

bool RTransientDetector::PrepareAllocates(double windowSeconds, double rate) const
{
    return levels.SetLengthAllocates(std::max(windowSeconds, 0.01) * rate) ||
           growth.SetLengthAllocates(windowSeconds * rate);
}

void RTransientDetector::Free()
{
    levels.Free();
    growth.Free();
}

float RTransientDetector::Process(float squared)
{
    float mean;
    levels.Process(&squared, &mean, 1);
    level = std::sqrt(std::max(levels.GetRunningSum() / levels.GetLength(), 0.0));
    const double before = growth.GetRunningSum();
    const float held = static_cast<float>(level);
    growth.Process(&held, &mean, 1);
    const double after = growth.GetRunningSum();
    const double n = growth.GetLength();
    // The floor of 1e-8 prevents a division by zero; in silence both means sit on it, the ratio is
    // 1 and the new value is 0.
    const double ratio = std::max(after / n, 1e-8) / std::max(before / n, 1e-8);
    lastRatio = ratio;
    const double v = ratio > 1.0 ? static_cast<float>(std::min((ratio - 1.0) * rateScale, cap)) : 0.0;
    output = std::max(releaseCoefficient * output, v);
    return static_cast<float>(output);
}
