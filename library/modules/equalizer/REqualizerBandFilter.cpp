/*
 * Turns an equalizer band's shape, gain, frequency, width and order into a chain of second-order
 * sections. Design builds the chain for the band itself and DesignDetector the matching one for
 * its detector; both start with Clear and append through the Add helpers. Sections and GainShares
 * run in parallel, and SectionCount says how many entries are in use, since storage is kept
 * between designs. The tilt shapes also measure their own chain through ResponseDbAt and rebuild
 * it with a corrected gain.
 */
#include "modules/equalizer/REqualizerBandFilter.h"

#include <algorithm>
#include <cmath>

#include "core/RException.h"
#include "core/RInlineArray.h"

const int32_t BandTypeShapeTable[15] = {0, 1, 2, 3, 4, 5, 11, 12, 6, 7, 15, 16, 13, 14, 17};


namespace {
constexpr double kSingleSectionQ = 0.7071067811865476;
constexpr double kSqrt2 = 1.41421356234619;
constexpr double kTwoPi = 6.283185307179586;
// This is 20 / ln 10 and the next constant its inverse, so decibel conversions can use the natural
// exp and log.
constexpr double kLnToDb = 8.685889638065037;
constexpr double kDbToLn = 0.11512925464970228;

// Depends on the numbering of the section types: whatever lies between the two constants counts as
// having a dB gain that can be divided among sections.
bool IsGainSplittable(int32_t sectionType)
{
    return sectionType >= kBiquadPeak && sectionType <= kBiquadHighShelf;
}

// The order as a Butterworth row: nearest integer, halves to even.
int32_t RowOf(double order)
{
    // The negated comparison also catches NaN. Together with the upper test it keeps the integer
    // cast below within range.
    if (!(order > -1e6))
        return 0;
    if (order > 1e6)
        return kButterworthRowCount - 1;
    return ClampButterworthRow(static_cast<int32_t>(std::nearbyint(order)));
}

// For example, 20 dB gives exp(2.3026) = 10.
double LinearOfDb(double gainDb)
{
    return std::exp(gainDb * kDbToLn);
}
}  // namespace

int32_t ClampButterworthRow(int32_t row)
{
    return std::clamp(row, 0, kButterworthRowCount - 1);
}

// Leaves the stored sections in place, so a redesign that fits the existing storage does not
// allocate.
void REqualizerBandFilter::Clear(int32_t shape)
{
    Shape = shape;
    SectionCount = 0;
}

// Grows both arrays together so that one index is valid in each; it does not shrink them.
void REqualizerBandFilter::Reserve(int32_t count)
{
    if (count <= static_cast<int32_t>(Sections.size()))
        return;
    Sections.resize(static_cast<size_t>(count));
    GainShares.resize(static_cast<size_t>(count), 0.0);
}

// Hands out the next slot, which may still hold coefficients of an earlier design, so the caller
// must fill it. Use the reference before the next append, since growing the storage can move the
// sections.
RBiquad& REqualizerBandFilter::Append(double share)
{
    if (SectionCount >= GetCapacity())
        Reserve(InlineArrayCapacityFor(SectionCount + 1, 2));
    const size_t index = static_cast<size_t>(SectionCount++);
    GainShares[index] = share;
    return Sections[index];
}

void REqualizerBandFilter::AddSection(int32_t sectionType, double gainDb, double frequency, double sampleRate,
                                      double q, double share)
{
    RBiquad::Setup(Append(share), sectionType, gainDb, frequency, sampleRate, q);
}

// Row r stands for r + 1 sections. Types with a divisible gain split it evenly: 12 dB at row 2
// becomes three sections of 4 dB. The first section records share / count, here a third for a
// share of 1, so that share times the band's gain equals the section's own gain. Other types get 0
// dB and a share of 0.
void REqualizerBandFilter::AddButterworth(int32_t sectionType, double gainDb, double frequency,
                                          double sampleRate, int32_t row, double share)
{
    row = ClampButterworthRow(row);
    const int32_t count = row + 1;
    const bool split = IsGainSplittable(sectionType);
    const double gain = split ? gainDb / count : 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double sectionShare = split && i == 0 ? share / count : 0.0;
        AddSection(sectionType, gain, frequency, sampleRate, ButterworthSectionRow(row)[i], sectionShare);
    }
}

// Unlike AddButterworth, this gives each section the full gain. The first section's Q is
// multiplied by q times the square root of 2, so a q of 0.7071 leaves the Butterworth response
// practically as it is, while a higher q adds resonance at the cut-off.
void REqualizerBandFilter::AddScaledButterworth(int32_t sectionType, double gainDb, double frequency,
                                                double sampleRate, double q, int32_t row, double share)
{
    row = ClampButterworthRow(row);
    for (int32_t i = 0; i <= row; ++i) {
        const double sectionQ =
            i == 0 ? q * kSqrt2 * ButterworthSectionRow(row)[0] : ButterworthSectionRow(row)[i];
        AddSection(sectionType, gainDb, frequency, sampleRate, sectionQ, i == 0 ? share : 0.0);
    }
}

// The slope counts sections and may be fractional. For gain types a fraction blends two cascades:
// a slope of 2.25 with 8 dB gives 6 dB over two sections plus 2 dB over three. Pass types have no
// gain to divide, so they use the whole part alone, and 2.9 gives two sections.
void REqualizerBandFilter::AddSlope(int32_t sectionType, double gainDb, double frequency, double sampleRate,
                                    double slope, double share)
{
    // NaN and huge negative slopes become 0 and huge positive ones 1e6, which keeps the integer
    // cast below defined. The row clamp then limits the length of the cascade.
    if (!(std::fabs(slope) < 1e6))
        slope = slope > 0.0 ? 1e6 : 0.0;
    const double whole = std::trunc(slope);
    const double fraction = slope - whole;
    const int32_t n = static_cast<int32_t>(whole);
    if (n <= 0) {
        // Below slope 1 a single section has its Q raised from 0.38 towards 0.7071, where it meets
        // the single Butterworth section of slope 1 without a jump.
        AddSection(sectionType, gainDb, frequency, sampleRate, 0.38 + 0.32710678118654757 * fraction, share);
        return;
    }
    if (n <= 9 && IsGainSplittable(sectionType) && std::fabs(slope - std::nearbyint(slope)) > 1e-5) {
        AddButterworth(sectionType, gainDb * (1.0 - fraction), frequency, sampleRate, n - 1,
                       share * (1.0 - fraction));
        AddButterworth(sectionType, gainDb * fraction, frequency, sampleRate, n, share * fraction);
        return;
    }
    AddButterworth(sectionType, gainDb, frequency, sampleRate, n - 1, share);
}

// Replaces the whole chain but leaves Shape alone, so the tilt designs can call it repeatedly. The
// first shelf is added unconditionally; later ones stop at half the sample rate. From 5000 Hz at
// 48000 Hz the shelves sit at 5000, 10000 and 20000, and 40000 is dropped.
void REqualizerBandFilter::SetOctaveShelves(int32_t sectionType, double gainEachDb, double share,
                                            double startFrequency, double sampleRate, int32_t count)
{
    SectionCount = 0;
    double frequency = startFrequency;
    for (int32_t i = 0; i < count; ++i) {
        AddSection(sectionType, gainEachDb, frequency, sampleRate, kSingleSectionQ, i == 0 ? share : 0.0);
        frequency *= 2.0;
        if (frequency >= sampleRate * 0.5)
            break;
    }
}

// The section responses multiply, so scaling one numerator changes the level of the whole chain by
// gainDb without moving any pole. An empty chain is left as it is.
void REqualizerBandFilter::ScaleFirstNumerator(double gainDb)
{
    if (SectionCount == 0)
        return;
    RBiquad& first = Sections[0];
    const double factor = LinearOfDb(gainDb);
    first.b0 *= factor;
    first.b1 *= factor;
    first.b2 *= factor;
}

void REqualizerBandFilter::DesignLowTilt(double gainDb, double frequency, double sampleRate)
{
    // Below 10 Hz there is nothing left to halve; an infinite or absurd frequency is taken at
    // the top of the audio range instead of halving without end.
    if (!(frequency < 1e6))
        frequency = 1e6;
    // Halves down to the first frequency at or below 10 Hz. From 100 Hz this gives a start of 6.25
    // Hz and five shelves, the last one at 100 Hz itself.
    int32_t count = 1;
    double start = frequency;
    while (start > 10.0) {
        start *= 0.5;
        ++count;
    }
    if (count > 1)
        start = frequency / std::exp2(count - 1);
    // Octaves between 10 sqrt 2 Hz and f. Below 20 Hz (half an octave) the chain is rescaled at
    // 20 Hz below anyway; holding the divisor there keeps the per-section gain finite where the
    // octave count passes 0 (14.14 Hz) and from turning negative below it.
    double octaves = std::log2(frequency) - 3.8219280948873626;
    if (!(octaves > 0.5))
        octaves = 0.5;
    // At 100 Hz the span is about 2.82 octaves, so 12 dB becomes roughly 4.25 dB per shelf. The
    // share is the same quotient without the gain.
    SetOctaveShelves(kBiquadLowShelf, gainDb / octaves, 1.0 / octaves, start, sampleRate, count);
    if (frequency < 40.0) {
        // One proportional step towards the gain at 20 Hz (close while the per-section gains
        // are moderate, which holds from 20 Hz up).
        const double measured = ResponseDbAt(kTwoPi * 20.0 / sampleRate);
        // A nearly flat response cannot be used as a divisor. A 0 dB tilt ends here, which also
        // keeps RefineLowTilt from dividing by a zero gain.
        if (std::fabs(measured) >= 1e-10) {
            // The new gain per shelf is the old one times wanted over measured. With 12 dB wanted,
            // 4 dB per shelf and 10 dB measured, c is 0.4 and each shelf gets 4.8 dB.
            const double c = (gainDb / octaves) / measured;
            SetOctaveShelves(kBiquadLowShelf, gainDb * c, c, start, sampleRate, count);
            if (frequency < 20.0)
                RefineLowTilt(gainDb / octaves, measured, gainDb * c, gainDb, start, sampleRate, count);
        }
    }
}

// On entry the chain must already be built with gainEach, because the first measurement is taken
// from it; previousGain and previousMeasured describe the chain before that. Whenever the loop
// stops, the last chain built stays in place.
void REqualizerBandFilter::RefineLowTilt(double previousGain, double previousMeasured, double gainEach,
                                         double gainDb, double start, double sampleRate, int32_t count)
{
    // Below 20 Hz every shelf of the chain lies under the measuring point, where the response
    // grows faster than the per-section gain and one proportional step lands far off. A few
    // secant steps on the per-section gain bring the response at 20 Hz to the gain.
    const double omega = kTwoPi * 20.0 / sampleRate;
    double measured = ResponseDbAt(omega);
    for (int32_t round = 0; round < 12 && std::fabs(measured - gainDb) > 1e-9; ++round) {
        // Secant through the last two trials. If 2 dB per shelf measured 3 dB and 4 dB measured 8
        // dB, the slope is 2.5, and a target of 12 dB leads to 4 + 4 / 2.5 = 5.6 dB.
        const double slope = (measured - previousMeasured) / (gainEach - previousGain);
        // Two equal trial gains or two equal measurements give no direction to follow.
        if (!std::isfinite(slope) || slope == 0.0)
            break;
        const double next = gainEach + (gainDb - measured) / slope;
        // Rejects a step that has run away before any filter is designed with it.
        if (!std::isfinite(next) || std::fabs(next) > 200.0)
            break;
        previousGain = gainEach;
        previousMeasured = measured;
        gainEach = next;
        SetOctaveShelves(kBiquadLowShelf, gainEach, gainEach / gainDb, start, sampleRate, count);
        measured = ResponseDbAt(omega);
    }
}

void REqualizerBandFilter::DesignHighTilt(double gainDb, double frequency, double sampleRate)
{
    const double top = std::min(sampleRate * 0.5, 44000.0);
    int32_t count = 1;
    // A frequency of zero or less would not reach the top by doubling, so it keeps one shelf; the
    // limit of 64 bounds the loop for tiny positive values.
    if (frequency > 0.0)
        while (frequency * std::exp2(count) < top && count < 64)
            ++count;
    // Taken when one doubling already reaches the top, for example 12000 Hz at 48000 Hz. The
    // single shelf then carries the full gain.
    if (count == 1) {
        AddSection(kBiquadHighShelf, gainDb, frequency, sampleRate, kSingleSectionQ, 1.0);
        return;
    }
    // The constant is log2 of 20000 times the square root of 2. From 5000 Hz the span is 2.5
    // octaves, so 10 dB becomes 4 dB per shelf. More than one shelf means the frequency is under
    // 22000 Hz, so the span stays above 0.36 and the division is sound.
    const double octaves = 14.787712379549449 - std::log2(frequency);
    SetOctaveShelves(kBiquadHighShelf, gainDb / octaves, 1.0 / octaves, frequency, sampleRate, count);
    if (frequency > 10000.0) {
        // Here twice the frequency exceeds 20000 Hz yet lies below half the sample rate, so the
        // measuring point is inside the valid range. The correction is the same proportional step
        // as in DesignLowTilt.
        const double measured = ResponseDbAt(kTwoPi * 20000.0 / sampleRate);
        if (std::fabs(measured) >= 1e-10) {
            const double c = (gainDb / octaves) / measured;
            SetOctaveShelves(kBiquadHighShelf, gainDb * c, c, frequency, sampleRate, count);
        }
    }
}

// Width shapes derive their edges and steepness from width, while single-section shapes take q
// directly. The shares passed on are fractions of gainDb, negative where a section works against
// the band's gain.
void REqualizerBandFilter::Design(int32_t shape, double gainDb, double frequency, double sampleRate, double q,
                                  double width, double order)
{
    Clear(shape);
    // Holds 1 Hz less than half the sample rate, so the derived edges stay below the limit.
    const double nyquist = sampleRate * 0.5 - 1.0;
    // Ratio from the centre to each edge. Width 0 gives 1.1, so 1000 Hz spans about 909 to 1100
    // Hz; width 1 gives 8.1.
    const double spread = std::pow(8.0, width) + 0.1;
    const double lower = std::min(frequency / spread, nyquist);
    const double upper = std::min(frequency * spread, nyquist);
    // A narrow width means steep edges: width 0 gives slope 10, 0.5 gives 2.5 and 1 gives 0.
    const double widthSlope = 10.0 * (1.0 - width) * (1.0 - width);
    switch (shape) {
        case kEqShapePeak:
            AddSection(kBiquadPeak, gainDb, frequency, sampleRate, q, 1.0);
            break;
        case kEqShapePeakAnalog:
            AddSection(kBiquadPeakAnalog, gainDb, frequency, sampleRate, q, 1.0);
            break;
        case kEqShapeBandShelfByWidth:
        case kEqShapeBandShelfByOrder: {
            const double root = 1.0 - 0.7 * std::sqrt(width);
            const double slope = shape == kEqShapeBandShelfByOrder ? order : 10.0 * root * root;
            // The first shelf lifts everything above the lower edge and the second takes the same
            // gain away above the upper edge, which leaves the gain between the two.
            AddSlope(kBiquadHighShelf, gainDb, lower, sampleRate, slope, 1.0);
            AddSlope(kBiquadHighShelf, -gainDb, upper, sampleRate, slope, -1.0);
            break;
        }
        case kEqShapeLowShelfByWidth:
            AddSlope(kBiquadLowShelf, gainDb, frequency, sampleRate, widthSlope, 1.0);
            break;
        case kEqShapeHighShelfByWidth:
            AddSlope(kBiquadHighShelf, gainDb, frequency, sampleRate, widthSlope, 1.0);
            break;
        case kEqShapeLowTilt:
            DesignLowTilt(gainDb, frequency, sampleRate);
            break;
        case kEqShapeHighTilt:
            DesignHighTilt(gainDb, frequency, sampleRate);
            break;
        case kEqShapeLowPassBySlope:
            AddSlope(kBiquadLowPass, 0.0, frequency, sampleRate, widthSlope, 1.0);
            break;
        case kEqShapeHighPassBySlope:
            AddSlope(kBiquadHighPass, 0.0, frequency, sampleRate, widthSlope, 1.0);
            break;
        case kEqShapeBandPassPair:
            // Order is a section count here, so 1 gives one section per side. In the Butterworth
            // pass shapes below it is a row, so 1 gives two sections.
            AddSlope(kBiquadHighPass, 0.0, lower, sampleRate, order, 1.0);
            AddSlope(kBiquadLowPass, 0.0, upper, sampleRate, order, 1.0);
            break;
        case kEqShapeLowShelf:
            AddSection(kBiquadLowShelf, gainDb, frequency, sampleRate, q, 1.0);
            break;
        case kEqShapeHighShelf:
            AddSection(kBiquadHighShelf, gainDb, frequency, sampleRate, q, 1.0);
            break;
        case kEqShapeLowPass:
            AddScaledButterworth(kBiquadLowPass, gainDb, frequency, sampleRate, q, RowOf(order), 1.0);
            break;
        case kEqShapeHighPass:
            AddScaledButterworth(kBiquadHighPass, gainDb, frequency, sampleRate, q, RowOf(order), 1.0);
            break;
        case kEqShapeBandPass:
            AddSection(kBiquadBandPass, gainDb, frequency, sampleRate, q, 1.0);
            break;
        case kEqShapeNotch:
            AddSection(kBiquadNotch, gainDb, frequency, sampleRate, q, 1.0);
            break;
        case kEqShapeAllPass:
            AddScaledButterworth(kBiquadAllPass, gainDb, frequency, sampleRate, q, RowOf(order), 1.0);
            break;
        // An unknown shape leaves the chain empty, which ResponseAt reports as a gain of 1.
        default:
            break;
    }
}

// Builds a chain that passes the region the band acts on, so the detector follows the level there.
// The complementary flag affects the low-pass and high-pass shapes alone and swaps one for the
// other.
void REqualizerBandFilter::DesignDetector(int32_t shape, double gainDb, double frequency, double sampleRate,
                                          double q, double width, double order, bool complementary)
{
    Clear(shape);
    const double widthSlope = 10.0 * (1.0 - width) * (1.0 - width);
    switch (shape) {
        case kEqShapePeak:
        case kEqShapePeakAnalog:
        case kEqShapeLowShelf:
        case kEqShapeHighShelf: {
            // H - 1 of a section raised by the band's gain plus one: 0 away from the band, the band's
            // linear gain at it.
            const double level =
                std::fabs(gainDb) < 1e-10 ? 6.02059991327 : std::log(LinearOfDb(gainDb) + 1.0) * kLnToDb;
            // The raised level makes room for the subtraction below: a linear gain of 4 is
            // designed as 5, and taking 1 away returns 4. At 0 dB the level is 6.02 dB, a factor
            // of 2 that becomes 1.
            const int32_t type = shape == kEqShapePeak         ? kBiquadPeak
                                 : shape == kEqShapePeakAnalog ? kBiquadPeakAnalog
                                 : shape == kEqShapeLowShelf   ? kBiquadLowShelf
                                                               : kBiquadHighShelf;
            AddSection(type, level, frequency, sampleRate, q, 1.0);
            RBiquad& section = Sections[0];
            // Subtracts the denominator from the numerator. The feedback coefficients are stored
            // negated, so the first-order and second-order terms are added while the constant term
            // loses 1.
            section.b0 -= 1.0;
            section.b1 += section.negA1;
            section.b2 += section.negA2;
            break;
        }
        case kEqShapeBandShelfByWidth:
        case kEqShapeBandShelfByOrder: {
            const double nyquist = sampleRate * 0.5 - 1.0;
            const double spread = std::pow(8.0, width) + 0.1;
            const double slope = shape == kEqShapeBandShelfByOrder ? order : widthSlope;
            // A high-pass at the lower edge and a low-pass at the upper one isolate the band. Both
            // are built at 0 dB, so the band's gain is applied afterwards to the first numerator.
            AddSlope(kBiquadHighPass, 0.0, std::min(frequency / spread, nyquist), sampleRate, slope, 1.0);
            AddSlope(kBiquadLowPass, 0.0, std::min(frequency * spread, nyquist), sampleRate, slope, 1.0);
            ScaleFirstNumerator(gainDb);
            break;
        }
        case kEqShapeLowShelfByWidth:
            AddSlope(kBiquadLowPass, 0.0, frequency, sampleRate, widthSlope, 1.0);
            ScaleFirstNumerator(gainDb);
            break;
        case kEqShapeHighShelfByWidth:
            AddSlope(kBiquadHighPass, 0.0, frequency, sampleRate, widthSlope, 1.0);
            ScaleFirstNumerator(gainDb);
            break;
        case kEqShapeLowTilt:
            AddSection(kBiquadLowPass, 0.0, frequency, sampleRate, kSingleSectionQ, 1.0);
            break;
        case kEqShapeHighTilt:
            AddSection(kBiquadHighPass, 0.0, frequency, sampleRate, kSingleSectionQ, 1.0);
            break;
        case kEqShapeLowPassBySlope:
        case kEqShapeHighPassBySlope: {
            // The comparison acts as an exclusive or: a low-pass band with complementary set gets
            // a high-pass detector, and without it a low-pass one.
            const bool low = (shape == kEqShapeLowPassBySlope) != complementary;
            Design(low ? kEqShapeLowPassBySlope : kEqShapeHighPassBySlope, 0.0, frequency, sampleRate, q,
                   width, order);
            // The nested Design call has recorded the shape it built, which may be the swapped
            // one, so the requested shape is put back.
            Shape = shape;
            break;
        }
        case kEqShapeLowPass:
        case kEqShapeHighPass: {
            const bool low = (shape == kEqShapeLowPass) != complementary;
            Design(low ? kEqShapeLowPass : kEqShapeHighPass, 0.0, frequency, sampleRate, q, width, order);
            Shape = shape;
            break;
        }
        default:
            Design(shape, 0.0, frequency, sampleRate, q, width, order);
            break;
    }
}

// Omega is in radians per sample, 2 pi f / sampleRate. The section responses are multiplied,
// starting from 1. The minus signs in the denominator follow from the negated feedback
// coefficients. A pole exactly at omega raises an exception instead of yielding an infinite
// response.
std::complex<double> REqualizerBandFilter::ResponseAt(double omega) const
{
    const std::complex<double> z1 = std::polar(1.0, -omega);
    const std::complex<double> z2 = std::polar(1.0, -2.0 * omega);
    std::complex<double> response(1.0, 0.0);
    for (int32_t i = 0; i < SectionCount; ++i) {
        const RBiquad& s = Sections[static_cast<size_t>(i)];
        const std::complex<double> numerator = s.b0 + s.b1 * z1 + s.b2 * z2;
        const std::complex<double> denominator = 1.0 - s.negA1 * z1 - s.negA2 * z2;
        if (denominator == 0.0)
            throw RException("Complex division by zero.");
        response *= numerator / denominator;
    }
    return response;
}

// Uses the magnitude and drops the phase; a response of exactly zero comes back as minus infinity.
double REqualizerBandFilter::ResponseDbAt(double omega) const
{
    return std::log(std::abs(ResponseAt(omega))) * kLnToDb;
}
