#pragma once

// REqualizerBandFilter: one equalizer band realised as a cascade of biquad sections, with the
// design operations that turn a band's shape, gain, frequency, Q, width and order into sections
// (peaks, shelves, band shelves from two shelving slopes, fractional-slope shelves, octave tilt
// chains, Butterworth pass filters) and the detector variant of each shape.
//
// Designed on the thread that rebuilds the equalizer (under the owner's processing lock), never
// per sample. The section and gain-share arrays keep their capacity across redesigns, so a
// redesign allocates nothing once the largest cascade of the band has been built once.

#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/filters/RBiquad.h"
#include "dsp/filters/ROversampler.h"

// Design shapes (REqualizerBandFilter::Design).
enum REqualizerDesignShape : int32_t {
    kEqShapePeak = 0,
    kEqShapePeakAnalog = 1,
    kEqShapeBandShelfByWidth = 2,
    kEqShapeBandShelfByOrder = 3,
    kEqShapeLowShelfByWidth = 4,
    kEqShapeHighShelfByWidth = 5,
    kEqShapeLowTilt = 6,
    kEqShapeHighTilt = 7,
    kEqShapeLowPassBySlope = 8,
    kEqShapeHighPassBySlope = 9,
    kEqShapeBandPassPair = 10,
    kEqShapeLowShelf = 11,
    kEqShapeHighShelf = 12,
    kEqShapeLowPass = 13,
    kEqShapeHighPass = 14,
    kEqShapeBandPass = 15,
    kEqShapeNotch = 16,
    kEqShapeAllPass = 17,
};
inline constexpr int32_t kEqDesignShapeCount = 18;

// Band type (REqualizerBand::Type) -> design shape.
extern const int32_t BandTypeShapeTable[15];
// Shapes without gain that never run dynamics, and shapes whose width is shown as a Q.
inline constexpr uint32_t kEqPassShapeMask = 0x3E700;
inline constexpr uint32_t kEqQShapeMask = 0x3F8C3;

// Row k (0..9): the k + 1 section Qs of the Butterworth filter of order 2(k + 1), highest first.
inline constexpr int32_t kButterworthRowCount = 10;
// Section Q values of the Butterworth row (row + 1 sections), largest first; the one table of
// the filter code.
inline const double* ButterworthSectionRow(int32_t row) { return kButterworthQ[row].q; }
// The row nearest to `row` inside the table (a stored order is not validated).
int32_t ClampButterworthRow(int32_t row);

// The most sections one design makes: two fractional slopes (a band shelf, a pass pair) of 19
// sections each; a tilt's octave shelves up to the Nyquist frequency stay below it.
inline constexpr int32_t kEqMostFilterSections = 38;

class REqualizerBandFilter {
public:
    REqualizerBandFilter() = default;
    // Copies the sections (each marked changed, so its processing data is rebuilt) and shares.
    REqualizerBandFilter(const REqualizerBandFilter& other) = default;
    REqualizerBandFilter& operator=(const REqualizerBandFilter& other) = default;

    // Appends one section designed by RBiquad::Setup; share is its part of a dynamic gain change.
    void AddSection(int32_t sectionType, double gainDb, double frequency, double sampleRate, double q,
                    double share);
    // Appends the row's sections (row limited to 0..9). Gain-splittable types share gainDb
    // evenly and the first section takes share / count; other types get gain 0 and share 0.
    void AddButterworth(int32_t sectionType, double gainDb, double frequency, double sampleRate, int32_t row,
                        double share);
    // Appends the row's sections, all at gainDb, the first Q scaled by q / 0.70710678.
    void AddScaledButterworth(int32_t sectionType, double gainDb, double frequency, double sampleRate,
                              double q, int32_t row, double share);
    // Appends a slope of real steepness: below 1 one section whose Q runs from 0.38 to 0.7071;
    // fractional shelves blend the two neighbouring Butterworth rows; otherwise row slope - 1.
    void AddSlope(int32_t sectionType, double gainDb, double frequency, double sampleRate, double slope,
                  double share);
    // Replaces the sections by up to `count` sections one octave apart from startFrequency,
    // stopping before one would reach the Nyquist frequency.
    void SetOctaveShelves(int32_t sectionType, double gainEachDb, double share, double startFrequency,
                          double sampleRate, int32_t count);

    // Rebuilds the cascade for a design shape. q is the band Q, width the normalised width
    // (0..1) and order the band's order as a real number.
    void Design(int32_t shape, double gainDb, double frequency, double sampleRate, double q, double width,
                double order);
    // Rebuilds the cascade as the detector of a shape: it passes the region the band acts on.
    // With complementary a pass band listens to what it removes.
    void DesignDetector(int32_t shape, double gainDb, double frequency, double sampleRate, double q,
                        double width, double order, bool complementary);

    // The cascade's response at omega = 2 pi f / fs. Raises "Complex division by zero." when a
    // section's denominator vanishes there.
    std::complex<double> ResponseAt(double omega) const;
    // 20 log10 |ResponseAt(omega)|.
    double ResponseDbAt(double omega) const;

    int32_t GetShape() const { return Shape; }
    int32_t GetSectionCount() const { return SectionCount; }
    RBiquad& GetSection(int32_t index) { return Sections[static_cast<size_t>(index)]; }
    const RBiquad& GetSection(int32_t index) const { return Sections[static_cast<size_t>(index)]; }
    double GetGainShare(int32_t index) const { return GainShares[static_cast<size_t>(index)]; }
    const RBiquad* GetSections() const { return Sections.data(); }
    // Sections the arrays hold room for (a design grows it to powers of two; never shrinks).
    int32_t GetCapacity() const { return static_cast<int32_t>(Sections.size()); }
    // Makes room for exactly `count` sections (when it holds less), so that designs up to that
    // many allocate nothing.
    void Reserve(int32_t count);

private:
    void Clear(int32_t shape);
    RBiquad& Append(double share);
    void ScaleFirstNumerator(double gainDb);
    void DesignLowTilt(double gainDb, double frequency, double sampleRate);
    void DesignHighTilt(double gainDb, double frequency, double sampleRate);
    void RefineLowTilt(double previousGain, double previousMeasured, double gainEach, double gainDb,
                       double start, double sampleRate, int32_t count);

    int32_t Shape = 0;
    std::vector<RBiquad> Sections;
    int32_t SectionCount = 0;
    std::vector<double> GainShares;
};
