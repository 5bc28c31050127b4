#pragma once

// RSpectrumPointMapper: resamples B linear FFT magnitudes onto P display points spaced
// logarithmically in frequency (the full 1024-point curve, or the points of one resolution band).
// Points below M interpolate between bins in the log domain (cubic around peaks, so a peak
// between two bins is not flattened); later points each reduce the group of bins they cover.
//
// The analyzer's set-up fills the tables through SetTables (it allocates); MapBins only reads
// them and its work buffer, so it may run on the audio thread.

#include <cstdint>
#include <vector>

class RSpectrumPointMapper {
public:
    // Takes the tables of one analysis set-up: per point its frequency in Hz and its fractional
    // bin position (rising with the point), the count of interpolated points and the number of
    // magnitudes MapBins reads. Sizes the work buffer.
    void SetTables(const float* frequencies, const float* positions, int32_t pointCount,
                   int32_t interpolatedCount, int32_t binCount);

    // The tables of `count` points spaced logarithmically from low to high Hz over the bins of an
    // FFT of fftSize at rate: the points up to the first that lies more than one bin above its
    // predecessor interpolate between bins, the rest group the bins they cover. Nothing happens
    // when the same set-up was prepared last (rates and frequencies within 1e-10).
    void Prepare(int32_t fftSize, int32_t count, double rate, double low, double high);

    // Writes P linear display values from the B input magnitudes (linear, or natural logarithms
    // with inputIsLog). Grouped points take the maximum of their bins with useMaximum, else the
    // mean; once two positions fall into the same bin that point and every later one is 0.
    void MapBins(const float* in, float* out, bool useMaximum, bool inputIsLog);

    int32_t GetPointCount() const { return pointCount; }
    int32_t GetInterpolatedCount() const { return interpolatedCount; }
    int32_t GetBinCount() const { return binCount; }
    const float* GetFrequencies() const { return frequencies.data(); }
    const float* GetPositions() const { return positions.data(); }

private:
    std::vector<float> frequencies;
    std::vector<float> positions;
    int32_t pointCount = 0;
    int32_t interpolatedCount = 0;
    int32_t binCount = 0;
    std::vector<float> work;
    // What Prepare made the tables for (fftSize 0: not prepared).
    int32_t preparedSize = 0;
    double preparedRate = 0.0;
    double preparedLow = 0.0;
    double preparedHigh = 0.0;
};
