/*
 * Splits a stereo pair into bands with two gains per band, applied to left and right or to mid and
 * side. Setup derives normalised gains from the split positions and, at an unchanged band count,
 * keeps the old ones and flags each band; the band's next Process call ramps between them and
 * clears its flag. The two share this state without a lock, so the caller must keep them apart.
 */
#include "dsp/multiband/RPanoramaCrossover.h"

#include <algorithm>

#include "dsp/multiband/RBandSplit.h"

namespace
{
template <typename T>
void ResizeKeeping(RAlignedArray<T>& a, int32_t n)
{
    // At an unchanged count no element is touched, so Setup can still read the old weights after
    // this call.
    if (a.GetCapacity() < n)
        a.Resize(n);
    const int32_t old = a.GetCount();
    a.SetCount(n);
    for (int32_t i = old; i < n; ++i)
        a[i] = T();
}
} // namespace

void RPanoramaCrossover::Reset()
{
    // A count of 0 makes the next Setup with bands start at its new weights without a ramp.
    bandCount = 0;
    for (int32_t i = 0; i < changed.GetCount(); ++i)
        changed[i] = 0;
}

void RPanoramaCrossover::Setup(int32_t bands, const double* x, bool newMidSide)
{
    bands = std::max(bands, 0);
    for (RAlignedArray<double>* a : {&firstWeights, &secondWeights, &previousFirstWeights, &previousSecondWeights})
        ResizeKeeping(*a, bands);
    ResizeKeeping(changed, bands);
    // This must be decided before bandCount is overwritten below.
    const bool ramp = bands == bandCount;
    for (int32_t i = 0; i < bands; ++i)
    {
        changed[i] = ramp ? 1 : 0;
        if (ramp)
        {
            previousFirstWeights[i] = firstWeights[i];
            previousSecondWeights[i] = secondWeights[i];
        }
    }
    bandCount = bands;
    midSide = newMidSide;
    if (bands == 0)
        return;
    double sumFirst = 0;
    double sumSecond = 0;
    for (int32_t i = 0; i < bands; ++i)
    {
        firstWeights[i] = i == 0 ? 1.0 : 1.0 - x[i - 1];
        secondWeights[i] = i + 1 < bands ? x[i] : 1.0;
        sumFirst += firstWeights[i];
        sumSecond += secondWeights[i];
    }
    // Mid plus side gives (L + R) + (L - R) = 2L, so the weights sum to 0.5 there to restore L.
    const double total = midSide ? 0.5 : 1.0;
    for (int32_t i = 0; i < bands; ++i)
    {
        // Splits 0.25 and 0.5 give first weights 1, 0.75 and 0.5, divided by 2.25 for Panorama.
        // The leading 1 keeps the sum above zero for positions within 0 .. 1.
        firstWeights[i] = firstWeights[i] * total / sumFirst;
        secondWeights[i] = secondWeights[i] * total / sumSecond;
    }
}

void RPanoramaCrossover::Process(int32_t band, const float* inL, const float* inR, float* outL, float* outR,
                                 int32_t count)
{
    if (count <= 0 || band < 0 || band >= bandCount)
        return;
    const double a = firstWeights[band];
    const double e = secondWeights[band];
    if (changed[band])
    {
        changed[band] = 0;
        const double a0 = previousFirstWeights[band];
        const double e0 = previousSecondWeights[band];
        // From 0.2 to 0.6 over 4 samples the step is 0.1: the block plays 0.2 to 0.5 and the next
        // one starts at 0.6.
        const double ra = (a - a0) / count;
        const double re = (e - e0) / count;
        if (midSide)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                const double l = inL[i];
                const double r = inR[i];
                const auto m = static_cast<float>((l + r) * (a0 + i * ra));
                const auto s = static_cast<float>((l - r) * (e0 + i * re));
                outL[i] = m + s;
                outR[i] = m - s;
            }
        }
        else
        {
            ApplyGainStage(outL, inL, count, static_cast<float>(a0), static_cast<float>(ra));
            ApplyGainStage(outR, inR, count, static_cast<float>(e0), static_cast<float>(re));
        }
        return;
    }
    if (midSide)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            // Both inputs are read before either output is written, so the buffers may be shared.
            const float l = inL[i];
            const float r = inR[i];
            const auto m = static_cast<float>((l + r) * a);
            const auto s = static_cast<float>((l - r) * e);
            outL[i] = m + s;
            outR[i] = m - s;
        }
        return;
    }
    const auto fa = static_cast<float>(a);
    const auto fe = static_cast<float>(e);
    for (int32_t i = 0; i < count; ++i)
    {
        outL[i] = inL[i] * fa;
        outR[i] = inR[i] * fe;
    }
}
