#pragma once

// REqualizerBandDynamics: the settings that make an equalizer band dynamic (its gain follows the
// level of a detector signal): detector timing, threshold and gain, where the detector listens,
// an optional band-pass on the detector, an optional gain-shape curve and the channel linking.
//
// Plain data owned by its REqualizerBand (the band's last member). Written by the user-interface
// thread and by settings loads, read by the band build under the owner's processing lock.

#include <cstdint>
#include <vector>

#include "dsp/envelope/REnvelope.h"

struct RStorer;
class REqualizerBand;

class REqualizerBandDynamics {
public:
    static constexpr double kDetectorHighPassOff = 1.3010299956639813;  // log10 20
    static constexpr double kDetectorLowPassOff = 4.301029995663981;    // log10 20000

    // Detector source (`Mode`).
    static constexpr int32_t kFilteredCompensated = 0;
    static constexpr int32_t kFiltered = 1;
    static constexpr int32_t kEntireSpectrum = 2;
    // Detector curve (`Shape`).
    static constexpr int32_t kLinear = 0;
    static constexpr int32_t kSquared = 1;
    static constexpr int32_t kLogarithmic = 2;

    // Sets the defaults with the equalizer band's default width.
    REqualizerBandDynamics();
    REqualizerBandDynamics(const REqualizerBandDynamics&) = delete;
    REqualizerBandDynamics& operator=(const REqualizerBandDynamics&) = delete;

    // Every field to its default; the detector band-pass widths take defaultWidth. The gain shape
    // becomes the line from 0 to 1 (its change counter advanced) and every cell of the link grid
    // 1.0: a square grid (Setup sizes it to the channels) is refilled where it is, any other
    // becomes 2 x 2. May allocate (the envelope's points), except with inPlace (a fit written
    // on the audio thread): the envelope then keeps the points the line does not need
    // (REnvelope::ResetToLineKeepingPoints; GainShape.ReleaseSparePoints frees them later)
    // unless points kept before leave no room for them.
    void SetDefaults(double defaultWidth, bool inPlace = false);

    // Saves or loads the record in the storer's element (the band's "point" element).
    // defaultWidth is the missing-key value of the two detector widths.
    void Store(const RStorer& storer, double defaultWidth);

    // Resizes the link grid to size x size (size at least 2); new cells are 1.0, kept cells
    // keep their values.
    void ResizeLinkGrid(int32_t size);

    bool Enabled = true;
    REqualizerBand* Owner = nullptr;  // set by the band build; not stored
    double Depth = 0.0;               // dB
    double Attack = 0.0;              // s; 0 derives it from the band frequency
    double Release = 0.0;             // s; 0 derives it from the attack
    double RMSLength = 0.002;         // s
    double PeakHold = 0.002;          // s
    double Threshold = 0.0;           // linear amplitude
    double LevelGain = 0.0;           // dB; 0 leaves it off
    double LinkChannels = 1.0;        // 1 one detector for all channels, 0 one per channel
    double DetectorDelay = 0.0;       // s
    double Transient = 0.0;           // 0..1
    std::vector<std::vector<float>> LinkGrid;
    bool LinkGridEnabled = false;
    int32_t Mode = kFilteredCompensated;
    int32_t Shape = kSquared;
    bool InputMeasurement = false;
    bool SideChain = false;
    double HighPass = kDetectorHighPassOff;  // log10 Hz
    double HighPassQ = 0.0;                  // normalised width
    double LowPass = kDetectorLowPassOff;    // log10 Hz
    double LowPassQ = 0.0;                   // normalised width
    bool BandPassEnabled = false;
    REnvelope GainShape;
    bool GainShapeEnabled = false;
    double GainShapeShift = 0.0;
    double GainShapeScale = 1.0;
    bool HarmonicsByFundamental = false;
};
