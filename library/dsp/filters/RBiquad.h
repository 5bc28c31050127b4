#pragma once
// One second-order (or first-order) recursive filter section, its per-channel history and the
// fourth-order section that two consecutive sections form together.
//
// Owners keep sections in contiguous arrays and hand the first one and a count to the cascade
// primitives. A section is designed on the thread that owns it (for the processing-time work that
// is the audio thread); the block matrices and the combined record are built lazily by the
// processing side. A zero-initialised section is type 0 with all coefficients 0: it outputs
// silence until it is set up.

#include <atomic>
#include <cstdint>

// History of one section on one channel. All zero is silence.
struct BiquadState
{
    double y1 = 0.0;  // last output
    double x1 = 0.0;  // last input
    double y2 = 0.0;  // output before that
    double x2 = 0.0;  // input before that
};

// History of a fourth-order section, newest first.
struct FourthOrderState
{
    double x1 = 0.0, x2 = 0.0, x3 = 0.0, x4 = 0.0;
    double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0;
};

// The cascade "first then second" of two sections as one fourth-order section:
// y[n] = b0 x[n] + ... + b4 x[n-4] + negA1 y[n-1] + ... + negA4 y[n-4].
// Owned by the first section of the pair (RBiquad::combined).
struct FourthOrderCoefficients
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0;
    double negA1 = 0.0, negA2 = 0.0, negA3 = 0.0, negA4 = 0.0;
    // Set when the coefficients are recomputed; cleared when the block matrix is rebuilt.
    bool changed = false;
    // 12 rows of 4 doubles: rows x[n-1..n-4], x[n..n+3], y[n-1..n-4]; column k weighs y[n+k].
    alignas(32) double matrixStorage[48] = {};
    // Null until the block matrix has been built once; then matrixStorage.
    double* blockMatrix = nullptr;
    // Serialises the rebuilding of the block matrix. A section is used by one thread at a time, so
    // the bodies only ever try to take it and fall back to the plain recurrence when it is held.
    std::atomic<bool> lock{false};

    // The coefficients (b0, b1, b2, negA1, negA2 of the first section, then of the second) this
    // record was last combined from. A section's block matrix can be rebuilt (clearing its
    // changed flag) outside the pair, for instance when pairing is switched off for a while; the
    // comparison keeps such a redesign from leaving the pair on stale coefficients.
    double source[10] = {};

    bool TryLock() { return !lock.exchange(true, std::memory_order_acquire); }
    void Unlock() { lock.store(false, std::memory_order_release); }
};

// Filter types of RBiquad::Setup.
enum RBiquadType : int32_t
{
    kBiquadPeak = 0,
    kBiquadPeakAnalog = 1,
    kBiquadLowShelf = 2,
    kBiquadHighShelf = 3,
    kBiquadLowPass = 4,
    kBiquadHighPass = 5,
    kBiquadLowPass6 = 6,
    kBiquadHighPass6 = 7,
    kBiquadBandPass = 8,
    kBiquadNotch = 9,
    kBiquadAllPass = 10,
    kBiquadAllPass1 = 11,
    kBiquadLowPassZero1 = 12,      // first-order low-pass with a fixed zero
    kBiquadHighPassZero1 = 13,     // 1 - type 12
    kBiquadLowPassBilinear1 = 14,  // first-order low-pass by the bilinear transform
    kBiquadHighPassBilinear1 = 15, // 1 - type 14
};

// One filter section: design parameters, normalised coefficients of
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + negA1 y[n-1] + negA2 y[n-2],
// and the lazily built derived forms.
struct RBiquad
{
    double gainDb = 0.0;     // written by Setup for the second-order types only
    double frequency = 0.0;  // Hz
    double sampleRate = 0.0; // Hz
    double q = 0.0;
    double b0 = 0.0;
    double negA1 = 0.0;
    double b1 = 0.0;
    double negA2 = 0.0;
    double b2 = 0.0;
    // Set whenever the coefficients are recomputed: the block matrix and the combined section are
    // out of date until a processing routine consumes the flag.
    bool changed = false;
    // Read on the first section of a cascade only: lets the cascade run consecutive sections as
    // combined fourth-order pairs. Set by the cascade's owner, never by the design functions.
    bool pairing = false;
    int32_t type = 0;
    double cosOmega = 0.0; // second-order types
    double alpha = 0.0;    // sin(omega) / (2 q), second-order types
    double omega = 0.0;    // radians per sample, all types
    // 6 rows of 4 doubles: rows y[n-2], y[n-1], v[n..n+3]; column k weighs y[n+k].
    alignas(32) double matrixStorage[24] = {};
    // Null until the block matrix has been built once; then matrixStorage.
    double* blockMatrix = nullptr;
    // Created on first use by GetCombinedSection and owned by this section.
    FourthOrderCoefficients* combined = nullptr;

    RBiquad() = default;
    ~RBiquad();
    // Copies never share the combined record: the copy builds its own when it is paired.
    RBiquad(const RBiquad& other);
    RBiquad& operator=(const RBiquad& other);

    // Designs the section. Raises RException "Invalid filter type." (code 2) for a type outside
    // 0..15; the stored parameters keep their new values in that case.
    static void Setup(RBiquad& section, int type, double gainDb, double frequency, double sampleRate, double q);

    // Recomputes the coefficients of a second-order type from type, cosOmega, alpha, omega, q and
    // A = 10^(gainDb / 40). Cheap enough to run once per sample (only "PeakAnalog" calls two
    // tangents). Raises "Invalid filter type." for the first-order types and types outside 0..10,
    // after setting changed and before touching any coefficient.
    static void ComputeCoefficients(RBiquad& section, double A);

    // The up-to-date combined section of section and next. Allocates the record the first time
    // (and then zeroes state and nextState, each when given); later calls allocate nothing.
    static FourthOrderCoefficients* GetCombinedSection(RBiquad& section, RBiquad& next, BiquadState* state,
                                                       BiquadState* nextState);

    // The type-name table (12 entries); null for types without a name.
    static const char* GetTypeName(int type);
};
