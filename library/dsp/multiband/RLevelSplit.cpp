/*
 * Turns split levels into edge pairs and applies the resulting band gains to samples. Set or
 * SetFromSplits must run first, as they store the slope and edges that BandGainDb reads.
 * ApplyLevel and ApplyVaryingLevel convert those decibels to factors, the first taking a shortcut
 * when the level is constant over the block.
 */
#include "dsp/multiband/RLevelSplit.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace
{
// 0 dB gives exactly 1.0f, which ApplyLevel relies on to skip the multiplication.
float LevelFactor(double gainDb)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(static_cast<float>(gainDb)) / 20.0));
}
} // namespace

void RLevelSplit::Set(int32_t count, const double* splitLevels, double newSlope)
{
    bandCount = std::max(count, 0);
    slope = std::fabs(newSlope);
    for (RAlignedArray<double>* edges : {&upperEdges, &lowerEdges})
    {
        // Set up again every block: keep the storage that already holds the bands.
        if (edges->GetCapacity() < std::max(bandCount, 1))
            edges->Resize(std::max(bandCount, 1));
        edges->SetCount(0);
        // The last entry stays 0 and is not read, since there is one split fewer than bands.
        edges->SetCount(bandCount);
        for (int32_t i = 0; i < bandCount; ++i)
            (*edges)[i] = 0;
    }
    if (bandCount < 2 || splitLevels == nullptr)
        return;
    // A slope of 0 would put the edges at infinity and the band gains at 0 x infinity.
    const double halfWidth = slope > 0 ? 6.0 / slope : 0.0;
    for (int32_t j = 0; j + 1 < bandCount; ++j)
    {
        upperEdges[j] = splitLevels[j] + halfWidth;
        lowerEdges[j] = splitLevels[j] - halfWidth;
    }
}

void RLevelSplit::SetFromSplits(int32_t count, const double* logFrequencies, double slopeParameter)
{
    const double newSlope = slopeParameter * slopeParameter * slopeParameter * 10.0 + 0.1;
    // The null levels make Set size and zero the edges and store the slope, leaving the edges to
    // be filled below.
    Set(count, nullptr, newSlope);
    if (bandCount < 2 || logFrequencies == nullptr)
        return;
    const double halfWidth = slope > 0 ? 6.0 / slope : 0.0;
    for (int32_t j = 0; j + 1 < bandCount; ++j)
    {
        // A split at 1000 Hz (value 3) gives x = 0.5663 and a threshold of about -9.88 dB. At 20
        // Hz x is about 0, where the floor keeps log10 finite.
        const double x = logFrequencies[j] / 3.0 - 0.4336766652213271;
        const double threshold = 20.0 * std::log10(std::max(x * x, 0.0001));
        upperEdges[j] = threshold + halfWidth;
        lowerEdges[j] = threshold - halfWidth;
    }
}

// With splits at -40 and -20 dB and slope 1.35, band 1 at level -15 is above its upper limit of
// -24.44 and gets -12.75 dB. A band number outside the range acts as the nearest end band.
double RLevelSplit::BandGainDb(int32_t band, double level) const
{
    const int32_t splits = bandCount - 1;
    double d = 0;
    for (int32_t k = 0; k < band && k < splits; ++k)
        d += std::min(0.0, slope * (level - upperEdges[k]));
    for (int32_t k = std::max(band, 0); k < splits; ++k)
        d += std::min(0.0, slope * (lowerEdges[k] - level));
    return d;
}

void RLevelSplit::ApplyLevel(int32_t band, float* samples, int32_t count, const float* level) const
{
    if (count <= 0 || bandCount < 2)
        return;
    // Testing count first keeps level[1] from being read in a one-sample block.
    if (count == 1 || level[0] == level[1])
    {
        const float factor = LevelFactor(BandGainDb(band, level[0]));
        if (factor != 1.0f)
            for (int32_t i = 0; i < count; ++i)
                samples[i] *= factor;
        return;
    }
    ApplyVaryingLevel(band, samples, samples, count, level);
}

void RLevelSplit::ApplyVaryingLevel(int32_t band, const float* in, float* out, int32_t count,
                                    const float* level) const
{
    if (count <= 0)
        return;
    if (bandCount < 2)
    {
        if (in != out)
            std::memmove(out, in, sizeof(float) * static_cast<size_t>(count));
        return;
    }
    // Each output depends on the input at the same index alone, so ApplyLevel can pass one buffer
    // as both.
    for (int32_t i = 0; i < count; ++i)
        out[i] = in[i] * LevelFactor(BandGainDb(band, level[i]));
}
