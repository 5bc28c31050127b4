/*
 * Turns a filter type, frequency, q and gain into the normalised coefficients of one recursive
 * section, and keeps the fourth-order record of two neighbouring sections current. Setup stores
 * the parameters, designs the first-order types itself and passes the others to
 * ComputeCoefficients, which can also run alone once type, cosOmega, alpha, omega and q are set.
 * Both raise the changed flag. GetCombinedSection checks that flag and a saved copy of the ten
 * source coefficients to decide whether the record must be combined again.
 */
#include "dsp/filters/RBiquad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RException.h"
#include "dsp/primitives/RPrimitives.h"

namespace
{
// Indexed by type number. Types 10 and 11 share a name, so a name does not identify a type, and
// types 12 to 15 have none.
const char* const kTypeNames[12] = {"Peak",     "PeakAnalog", "LowShelf",  "HighShelf", "LowPass", "HighPass",
                                    "LowPass6", "HighPass6",  "BandPass",  "Notch",     "AllPass", "AllPass"};

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiSquared = 9.869604401089358;
// 10^(gainDb / 40) as e^(gainDb * ln(10) / 40).
constexpr double kDbToAmplitudeQuarter = 0.05756462732485114;
// Type 12: unity gain at DC with a zero at z = -kZero12.
constexpr double kGain12 = 0.8848307453347383;
constexpr double kZero12 = 0.13015964383300485;
constexpr double kComplement12 = 0.11516925466526173; // 1 - kGain12

// Square roots in the analog-matched design: a value of 0 or less (rounding near the identity)
// counts as 0 instead of producing NaN.
double RootOrZero(double v)
{
    return v > 0.0 ? std::sqrt(v) : 0.0;
}

// Peaking equalizer whose Nyquist gain follows the analog prototype centred on omega.
// Fills b[0..2], a[0..2].
void DesignPeakAnalog(const RBiquad& s, double A, double b[3], double a[3])
{
    // Keeps the divisors below above zero where two gains coincide.
    const double eps = 1e-8;
    const double w = s.omega;
    const double q = s.q;
    const double g = A * A;
    const double P = g * g;
    const double w2 = w * w;
    const double d = (w2 - kPiSquared) * (w2 - kPiSquared);
    // Squared gain of the prototype at Nyquist. With omega at pi, d is 0 and this becomes g * g,
    // the full squared peak gain; with omega near 0 it tends to 1.
    const double N = (d + kPiSquared * w2 * g / (q * q)) / (d + kPiSquared * w2 / (g * q * q));
    const double G1 = RootOrZero(N);
    const double G1s = std::max(N, 0.0);
    // Squared gain at which the bandwidth is measured: the geometric mean of the squared peak gain
    // and the squared Nyquist gain.
    const double GB = std::max(G1 * g, 0.0);
    const double F = std::fabs(P - GB);
    const double G00 = std::fabs(P - 1.0) + eps;
    const double F00 = std::fabs(GB - 1.0) + eps;
    const double G11 = std::fabs(P - G1s) + eps;
    const double F11 = std::fabs(GB - G1s) + eps;
    const double G01 = std::fabs(P - G1) + eps;
    const double F01 = std::fabs(GB - G1) + eps;
    const double t = std::tan(w * 0.5);
    const double W2 = RootOrZero(G11 / G00) * t * t;
    const double delta = std::tan(RootOrZero((GB - P) / (1.0 - GB)) * w / (2.0 * q * A));
    const double DW = (1.0 + RootOrZero(F00 / F11) * W2) * delta;
    const double U = F11 * DW * DW - 2.0 * W2 * (F01 - RootOrZero(F00 * F11));
    const double V = 2.0 * W2 * (G01 - RootOrZero(G00 * G11));
    const double Aa = RootOrZero((U + V) / (F + eps));
    const double Bb = RootOrZero((P * U + GB * V) / (F + eps));
    // Bb and Aa cancel in the sums that give the band edges: at DC both polynomials sum to 4 * W2,
    // so the gain is 1, and at Nyquist the ratio is 4 * G1 / 4 = G1.
    b[0] = G1 + W2 + Bb;
    b[1] = -2.0 * (G1 - W2);
    b[2] = G1 + W2 - Bb;
    a[0] = 1.0 + W2 + Aa;
    a[1] = 2.0 * W2 - 2.0;
    a[2] = 1.0 + W2 - Aa;
}
void SourceOf(const RBiquad& f, const RBiquad& s, double out[10])
{
    const double v[10] = {f.b0, f.b1, f.b2, f.negA1, f.negA2, s.b0, s.b1, s.b2, s.negA1, s.negA2};
    std::memcpy(out, v, sizeof(v));
}

bool CombinedFrom(const FourthOrderCoefficients& c, const RBiquad& f, const RBiquad& s)
{
    double v[10];
    SourceOf(f, s, v);
    // A bitwise comparison: 0.0 and -0.0 count as different, which costs only a needless rebuild,
    // while an unchanged NaN still matches.
    return std::memcmp(v, c.source, sizeof(v)) == 0;
}

void RememberSource(FourthOrderCoefficients& c, const RBiquad& f, const RBiquad& s)
{
    SourceOf(f, s, c.source);
}
} // namespace

RBiquad::~RBiquad()
{
    delete combined;
}

// The default member initialisers run first, so combined is null when the assignment deletes it.
RBiquad::RBiquad(const RBiquad& other)
{
    *this = other;
}

RBiquad& RBiquad::operator=(const RBiquad& other)
{
    if (this == &other)
        return *this;
    gainDb = other.gainDb;
    frequency = other.frequency;
    sampleRate = other.sampleRate;
    q = other.q;
    b0 = other.b0;
    negA1 = other.negA1;
    b1 = other.b1;
    negA2 = other.negA2;
    b2 = other.b2;
    pairing = other.pairing;
    type = other.type;
    cosOmega = other.cosOmega;
    alpha = other.alpha;
    omega = other.omega;
    // The derived forms are rebuilt from the copied coefficients on first use.
    changed = true;
    // The source's pointer refers to the storage inside the source, so it must not be copied; null
    // makes the next user build the matrix here.
    blockMatrix = nullptr;
    // The next pairing therefore allocates a new record and clears the states it is given, so
    // assigning to a paired section restarts the pair's history.
    delete combined;
    combined = nullptr;
    return *this;
}

const char* RBiquad::GetTypeName(int type)
{
    return type >= 0 && type < 12 ? kTypeNames[type] : nullptr;
}

void RBiquad::Setup(RBiquad& s, int type, double gainDb, double frequency, double sampleRate, double q)
{
    s.type = type;
    s.frequency = frequency;
    s.sampleRate = sampleRate;
    s.q = q;
    s.omega = frequency * kTwoPi / sampleRate;

    const double d = std::exp(-s.omega);
    switch (type)
    {
    case kBiquadLowPass6:
        // Unity gain at DC, as the denominator there is 1 - d. For 1000 Hz at 48000 Hz, omega is
        // about 0.1309, d about 0.8773 and b0 about 0.1227.
        s.b0 = 1.0 - d;
        s.b1 = 0.0;
        break;
    case kBiquadHighPass6:
        // The zero sits at DC, and the gain at Nyquist is 2 * b0 / (1 + d) = 1.
        s.b0 = 0.5 * d + 0.5;
        s.b1 = -s.b0;
        break;
    case kBiquadAllPass1:
        s.b0 = d;
        s.b1 = -1.0;
        break;
    case kBiquadLowPassZero1:
        s.b0 = kGain12 * (1.0 - d);
        s.b1 = s.b0 * kZero12;
        break;
    case kBiquadHighPassZero1:
        // One minus the type 12 response over the same pole: b0 is 1 - kGain12 * (1 - d), and b1
        // is minus the sum of the pole and the type 12 b1.
        s.b0 = kGain12 * d + kComplement12;
        s.b1 = -(kGain12 * (1.0 - d) * kZero12 + d);
        break;
    case kBiquadLowPassBilinear1:
    case kBiquadHighPassBilinear1: {
        const double sn = std::sin(s.omega);
        const double cs = std::cos(s.omega);
        // The tan(omega / 2) form of the bilinear design, rewritten with sine and cosine. At a
        // quarter of the sample rate sn is 1 and cs is 0, so k is 0.5, the pole is 0 and the
        // low-pass gets b0 = b1 = 0.5.
        const double k = 1.0 / (sn + 1.0 + cs);
        s.changed = true;
        s.negA1 = (1.0 - sn + cs) * k;
        s.negA2 = 0.0;
        s.b2 = 0.0;
        if (type == kBiquadLowPassBilinear1)
        {
            s.b0 = sn * k;
            s.b1 = sn * k;
        }
        else
        {
            s.b0 = 1.0 - sn * k;
            s.b1 = -(s.negA1 + sn * k);
        }
        // Leaves before the shared ending, which would overwrite the pole with d.
        return;
    }
    // Unknown type numbers land here too and are rejected by ComputeCoefficients, after these
    // fields have been written.
    default:
        s.cosOmega = std::cos(s.omega);
        s.alpha = std::sin(s.omega) / (q + q);
        s.gainDb = gainDb;
        // For 6 dB, A is about 1.4125 and A * A about 1.995, the linear gain.
        ComputeCoefficients(s, std::exp(gainDb * kDbToAmplitudeQuarter));
        return;
    }
    // The pole-e^(-omega) first-order types.
    s.changed = true;
    s.negA1 = d;
    s.negA2 = 0.0;
    s.b2 = 0.0;
}

void RBiquad::ComputeCoefficients(RBiquad& s, double A)
{
    s.changed = true;
    const int type = s.type;
    if (type < 0 || type > 10 || type == kBiquadLowPass6 || type == kBiquadHighPass6)
        throw RException("Invalid filter type.", kExceptionInvalidArgument);

    const double c = s.cosOmega;
    const double al = s.alpha;
    double b[3];
    double a[3];
    switch (type)
    {
    case kBiquadPeakAnalog:
        // Within 1e-5 of unity, about 0.00017 dB, the gain differences in the analog design nearly
        // vanish, so the plain peak takes over; at A = 1 its numerator equals its denominator and
        // the signal passes unchanged.
        if (std::fabs(A - 1.0) > 1e-5)
        {
            DesignPeakAnalog(s, A, b, a);
            break;
        }
        [[fallthrough]];
    case kBiquadPeak:
        // At the centre frequency the gain is (al * A) / (al / A) = A * A.
        b[0] = 1.0 + al * A;
        b[1] = -2.0 * c;
        b[2] = 1.0 - al * A;
        a[0] = 1.0 + al / A;
        a[1] = -2.0 * c;
        a[2] = 1.0 - al / A;
        break;
    case kBiquadLowShelf: {
        const double sq = 2.0 * std::sqrt(A) * al;
        // At DC the sums are 4 * A * A * (1 - c) over 4 * (1 - c), a gain of A * A; at Nyquist the
        // gain is 1.
        b[0] = A * ((A + 1.0) - (A - 1.0) * c + sq);
        b[1] = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
        b[2] = A * ((A + 1.0) - (A - 1.0) * c - sq);
        a[0] = (A + 1.0) + (A - 1.0) * c + sq;
        a[1] = -2.0 * ((A - 1.0) + (A + 1.0) * c);
        a[2] = (A + 1.0) + (A - 1.0) * c - sq;
        break;
    }
    case kBiquadHighShelf: {
        const double sq = 2.0 * std::sqrt(A) * al;
        // The low shelf mirrored in frequency: c changes sign, and so do the two middle
        // coefficients.
        b[0] = A * ((A + 1.0) + (A - 1.0) * c + sq);
        b[1] = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
        b[2] = A * ((A + 1.0) + (A - 1.0) * c - sq);
        a[0] = (A + 1.0) - (A - 1.0) * c + sq;
        a[1] = 2.0 * ((A - 1.0) - (A + 1.0) * c);
        a[2] = (A + 1.0) - (A - 1.0) * c - sq;
        break;
    }
    case kBiquadLowPass:
        b[0] = (1.0 - c) * 0.5;
        b[1] = 1.0 - c;
        b[2] = (1.0 - c) * 0.5;
        a[0] = 1.0 + al;
        a[1] = -2.0 * c;
        a[2] = 1.0 - al;
        break;
    case kBiquadHighPass:
        b[0] = (1.0 + c) * 0.5;
        b[1] = -(1.0 + c);
        b[2] = (1.0 + c) * 0.5;
        a[0] = 1.0 + al;
        a[1] = -2.0 * c;
        a[2] = 1.0 - al;
        break;
    case kBiquadBandPass:
        b[0] = al;
        b[1] = 0.0;
        b[2] = -al;
        a[0] = 1.0 + al;
        a[1] = -2.0 * c;
        a[2] = 1.0 - al;
        break;
    case kBiquadNotch:
        b[0] = 1.0;
        b[1] = -2.0 * c;
        b[2] = 1.0;
        a[0] = 1.0 + al;
        a[1] = -2.0 * c;
        a[2] = 1.0 - al;
        break;
    default: // kBiquadAllPass
        // The denominator in reverse order, which gives unit magnitude at every frequency and
        // changes only the phase.
        b[0] = 1.0 - al;
        b[1] = -2.0 * c;
        b[2] = 1.0 + al;
        a[0] = 1.0 + al;
        a[1] = -2.0 * c;
        a[2] = 1.0 - al;
        break;
    }
    // Dividing by a[0] makes the leading denominator term 1. The feedback terms are stored negated
    // so that the recurrence only adds.
    const double r = 1.0 / a[0];
    s.b0 = b[0] * r;
    s.negA1 = -a[1] * r;
    s.b1 = b[1] * r;
    s.negA2 = -a[2] * r;
    s.b2 = b[2] * r;
}

FourthOrderCoefficients* RBiquad::GetCombinedSection(RBiquad& section, RBiquad& next, BiquadState* state,
                                                     BiquadState* nextState)
{
    // The coefficients are compared as well as the flags, because a matrix rebuilt elsewhere
    // clears a flag without updating this record.
    if (section.combined && !section.changed && !next.changed && CombinedFrom(*section.combined, section, next))
        return section.combined;
    if (!section.combined)
    {
        section.combined = new FourthOrderCoefficients();
        // The pair's history now lives in the pair view of the two states; the old per-section
        // history means nothing there.
        if (state)
            *state = BiquadState();
        if (nextState)
            *nextState = BiquadState();
    }
    // The combination below reads only coefficients; building the matrices matters here because it
    // clears both changed flags, without which each later call would combine again.
    if (!section.blockMatrix || section.changed)
        PrepareBiquadBlockMatrix(section);
    if (!next.blockMatrix || next.changed)
        PrepareBiquadBlockMatrix(next);
    // Marks the record as changed, so its own block matrix is rebuilt before its next use.
    CombineBiquadsToFourthOrder(*section.combined, section, next);
    RememberSource(*section.combined, section, next);
    return section.combined;
}
