#pragma once

// REqBandPoint: one band of the side-chain equalizer as its graph shows it and its core filters
// with: frequency (log10 Hz), gain (dB), normalized width Q, band type and the harmonics fields,
// with the reference copies that the band parameters' applied values point at.
//
// Owned by its equalizer's point list. Written by the band parameters on the user-interface
// thread and read by the equalizer's filter rebuild, without a lock (as every parameter value).

#include <cstdint>

struct RStorer;
class RSideChainEqualizer;

// The filter data the core keeps per band (one record per band point).
struct REqBandRecord
{
    int32_t Section = -1;  // index of the band's filter section, -1 while the band is off
};

// The band types of the side chain (the "Type" choice names).
enum class RSideChainBandType : int32_t {
    Peak = 0,
    PeakAnalog = 1,
    LowShelf = 2,
    HighShelf = 3,
    LowPass = 4,
    HighPass = 5,
    LowPass6 = 6,
    HighPass6 = 7,
    BandPass = 8,
    Notch = 9,
};

inline constexpr int32_t kSideChainBandTypeCount = 10;
// "Peak", "PeakAnalog", ... "Notch", followed by a null.
extern const char* const kSideChainBandTypeNames[kSideChainBandTypeCount + 1];

// The filter Q a band width 0..1 stands for: 20 - 19.95 width^(1/4) (a negative width counts as
// 0), and back: the width of a Q, held in 0..1 (Q 20 or more, or no number, gives 0; 0.05 or less
// gives 1).
double WidthToFilterQ(double width);
double FilterQToWidth(double q);

// Saves or loads sixteen switches under the keys prefix + (first .. first + 15). Saving writes a
// switch only when it differs from `usual`. Loading prefers a child element of the key's name
// (its required "value"), then an attribute of that name, else `usual`; a read text is on when it
// is not empty and does not start with "0".
void StoreFlagArray(const RStorer& storer, bool* flags, const char* prefix, int32_t first, bool usual);

class REqBandPoint
{
public:
    static constexpr double kDefaultQ = 0.8746168546108438;  // Q 0.7071067811865476
    static constexpr int32_t kHarmonicCount = 16;

    // Defaults of every field but frequency and gain, which the equalizer's layout sets.
    REqBandPoint();

    // Saves or loads the point's "point" element. On load a missing key takes its default; the
    // reference copies follow the loaded values.
    void Store(const RStorer& storer);
    // Copies frequency, gain, Q and the core value into their reference copies.
    void Snapshot();
    // The defaults the band editor gives a band before it re-enables it: default width, a peak,
    // no harmonics (depth 0; at most 16, an octave apart, all switched on, not linear), both
    // channels, not muted; then Snapshot. Frequency, gain, the enabled flag and the core value
    // stay: the caller moves and enables the band afterwards.
    void Reset();
    // The filter Q of the normalized width: 20 - 19.95 width^(1/4).
    double GetFilterQ() const;

    double Frequency = 0.0;
    double Gain = 0.0;
    bool Enabled = true;
    bool Selected = false;  // part of the graph's current selection; never stored
    double Q = kDefaultQ;
    int32_t Type = 0;
    int32_t Order = 0;
    bool Left = true;   // the band acts on the first channel
    bool Right = true;  // the band acts on the second channel
    bool Mute = false;
    double HarmonicsDepth = 0.0;
    int32_t HarmonicsMaxCount = 16;
    double HarmonicsSemitones = 12.0;
    bool HarmonicsLinear = false;
    bool Harmonics[kHarmonicCount];
    uint8_t State[3] = {1, 1, 0};
    REqBandPoint* Self = this;
    double ReferenceFrequency = 0.0;
    double ReferenceGain = 0.0;
    double ReferenceQ = kDefaultQ;
    double CoreValue = 0.0;
    double ReferenceCoreValue = 0.0;
    REqBandRecord* Record = nullptr;
    RSideChainEqualizer* Equalizer = nullptr;
};
