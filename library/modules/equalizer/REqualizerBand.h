#pragma once

// REqualizerBand: one band of the band equalizer: a point of the shape graph (X = log10 of the
// frequency in Hz, Y = gain in dB) with its filter type, width, slope order, channel and mute
// switches, harmonics settings and dynamics record.
//
// Owned by its engine's band list (at most 32 bands). Edited on the user-interface thread and by
// settings loads; read by the band build under the owner's processing lock. The applied copies
// let the engine see which bands changed since their filters were built.

#include <cstdint>

#include "gui/editors/RGraphPoint.h"
#include "modules/equalizer/REqualizerBandDynamics.h"

class RBitmap;
struct RStorer;

// Band types (REqualizerBand::Type); the stored names are kEqualizerBandTypeNames.
enum REqualizerBandType : int32_t {
    kEqBandPeak = 0,
    kEqBandPeakAnalog = 1,
    kEqBandShelfHO = 2,
    kEqBandShelfOrderHO = 3,
    kEqBandLowShelfHO = 4,
    kEqBandHighShelfHO = 5,
    kEqBandLowShelf = 6,
    kEqBandHighShelf = 7,
    kEqBandLowSlope = 8,
    kEqBandHighSlope = 9,
    kEqBandBandPass = 10,
    kEqBandNotch = 11,
    kEqBandLowPass = 12,
    kEqBandHighPass = 13,
    kEqBandAllPass = 14,
};

class REqualizerBand : public RGraphPoint {
public:
    static constexpr double kDefaultWidth = 0.8746168546108438;  // Q 0.7071067811865476
    static constexpr int32_t kDefaultOrder = 5;
    static constexpr int32_t kHarmonicFlagCount = 16;

    // Defaults everywhere; X and Y are 0 until the creator sets them (and Icon).
    REqualizerBand();
    REqualizerBand(const REqualizerBand&) = delete;
    REqualizerBand& operator=(const REqualizerBand&) = delete;
    ~REqualizerBand() override = default;

    // Back to the defaults of everything but X, Y, Enabled and Icon; refreshes the applied copies.
    // inPlace: as REqualizerBandDynamics::SetDefaults.
    void ResetSettings(bool inPlace = false);

    // Saves or loads the band in the storer's element (a "point" element of the engine's graph).
    // Loading never fails: wrong variant types are converted, an unknown type is "Peak", a Q is
    // limited to 0.05 .. 20, missing keys take their defaults. Loading refreshes the applied copies.
    void Store(const RStorer& storer);

    // Q of a normalised width, 20 - 19.95 width^(1/4), and the width of a Q (limited to 0..1).
    static double WidthToQ(double width);
    static double QToWidth(double q);

    double GetQ() const { return WidthToQ(Width); }
    // True for the types whose gain can follow a detector (all but the pass, notch and
    // all-pass types).
    bool HasDynamicGain() const { return Type >= 0 && Type < kEqBandBandPass; }
    // Copies X, Y, Width and the dynamics depth into the applied copies.
    void RefreshAppliedValues();

    double Width = kDefaultWidth;
    int32_t Type = kEqBandPeak;
    int32_t Order = kDefaultOrder;
    bool Left = true;
    bool Right = true;
    const RBitmap* Icon = nullptr;  // one of the engine's band icons; not owned
    bool Mute = false;
    double AppliedX = 0.0;
    double AppliedY = 0.0;
    double AppliedWidth = kDefaultWidth;
    double AppliedDepth = 0.0;
    double HarmonicsDepth = 0.0;
    int32_t HarmonicsMaxCount = 16;
    double HarmonicsSemitones = 12.0;
    bool HarmonicFlags[kHarmonicFlagCount];
    bool HarmonicsLinear = false;
    REqualizerBandDynamics Dynamics;

private:
    void SetBandDefaults();
};
