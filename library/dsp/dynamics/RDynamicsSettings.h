#pragma once

// RDynamicsSettings: the settings record an owner hands to its dynamics processor at every
// set-up: the detector's times, thresholds and modes (stored by Store) and the gain computer's
// gains and transfer curves (filled by the owner before each set-up, never stored here).
// Times are in seconds, levels are linear amplitudes.

#include <cstdint>

#include "dsp/envelope/REnvelope.h"

struct RStorer;

// Release-time modes: how the release time follows the envelope.
enum class RReleaseTimeMode : int32_t {
    Manual = 0,
    Automatic = 1,
    AutomaticFast = 2,
    Linear1 = 3,
    Linear2 = 4,
    Opto = 5,
};

// Shapes of the attack (rising) and release (falling) follower.
enum class RFollowerShape : int32_t {
    Slowest = 0,
    Slow = 1,
    Medium = 2,
    Fast = 3,
    Fastest = 4,
    Extreme = 5,
    Custom = 6,
    CustomLogarithmic = 7,
};

inline constexpr int32_t kReleaseTimeModeCount = 6;
inline constexpr int32_t kFollowerShapeCount = 8;

// The domain in which the transfer curve is evaluated.
enum class RCurveDomain : int32_t {
    Linear = 0,
    SquareRoot = 1,
    Logarithmic = 2,
};

class RDynamicsSettings
{
public:
    RDynamicsSettings() { SetDefaults(); }

    // The detector defaults, from the attack time to the release mode. The sample rate, the
    // envelope floor and the gain-computer fields stay as they are.
    void SetDefaults();
    // Saves or loads the thirteen detector keys. A load takes every value as converted; the
    // processor's set-up applies its own limits.
    void Store(const RStorer& storer);

    // Detector.
    double SampleRate = 44100.0;
    double AttackTime = 0.001;
    double EnvelopeFloor = 0.0;
    double ReleaseTime = 0.01;
    double ReleaseMinimum = 0.0;
    double AutoReleaseSpeed = 0.1;
    double DetectorThreshold = 0.3;
    double RMSLength = 0.0;
    double PeakHoldLength = 0.0;
    bool TrueRMS = true;
    bool TrueHold = true;
    bool LimitLevel = false;
    int32_t ReleaseTimeMode = 0;
    int32_t AttackMode = 3;
    int32_t ReleaseMode = 3;

    // Gain computer.
    double Amount = 1.0;
    double InputGain = 1.0;
    double OutputGain = 1.0;
    double OutputScale = 1.0;
    double AutomaticMakeUp = 0.0;
    bool Invert = false;
    int32_t CurveDomain = 1;
    bool SecondCurve = false;
    REnvelope TransferCurve;
    REnvelope SecondTransferCurve;
};

// The display names of the modes, in index order (the stored names).
extern const char* const kReleaseTimeModeNames[kReleaseTimeModeCount];
extern const char* const kFollowerShapeNames[kFollowerShapeCount];
