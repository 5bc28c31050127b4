/*
 * Breaks a curve, given in decibels over a logarithmic frequency grid from 20 Hz to 20 kHz, into
 * equalizer bands, one band at a time. Prepare must come first: it builds the grid and a bank of
 * candidates, each the response of one band type and Q at a fixed centre and gain. Fit slides and
 * scales every admitted candidate against the curve, keeps the one with the least squared error,
 * subtracts that band's real response and repeats on what is left. The candidates, the transform
 * and its work buffer are shared members, so calls on one fitter must not overlap.
 */
#include "modules/equalizer/RBandFitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RException.h"
#include "modules/equalizer/REqualizerBand.h"
#include "modules/equalizer/REqualizerBandFilter.h"

namespace {

constexpr double kLog20 = 1.3010299956639813;
constexpr double kLog20000 = 4.301029995663981;
constexpr double kTwoPi = 6.283185307179586;
// Just under the largest float; a score has to come in below it to count, which a NaN error never
// does.
constexpr double kInitialError = 3.4e38;

// The candidate Q series of a band type: 0.1, 0.11, 0.121 ... while below the limit (the first
// always); the slopes take the Butterworth Q alone.
struct RCandidateRow {
    int32_t Type;
    // A limit of 0 sends the row down Prepare's single-Q path.
    double Limit;
};
constexpr RCandidateRow kRows[] = {
    {kEqBandPeak, 10.0},       {kEqBandPeakAnalog, 10.0}, {kEqBandShelfHO, 10.0},   {kEqBandShelfOrderHO, 10.0},
    {kEqBandLowShelfHO, 10.0}, {kEqBandHighShelfHO, 10.0}, {kEqBandLowShelf, 2.5},  {kEqBandHighShelf, 2.5},
    {kEqBandLowSlope, 0.0},    {kEqBandHighSlope, 0.0},    {kEqBandBandPass, 1.2},  {kEqBandNotch, 1.2},
    {kEqBandLowPass, 1.2},     {kEqBandHighPass, 1.2},
};
constexpr double kSlopeQ = 0.7071067811865476;

// Design shapes with a gain: 0..7, 11 and 12.
constexpr uint32_t kGainShapeMask = 0x18FF;

// Four separate sums let the products run side by side. The grouping fixes the rounding, so
// changing it may change the last bits of a score and with them the winner of a near tie.
double Dot(const double* a, const double* b, int32_t n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// Everything one score needs of the curve and a candidate, as doubles.
struct RScoreData {
    double Curve[RBandFitter::kPoints];
    // Entry j is the sum of the first j values, so bins a to b - 1 sum to entry b minus entry a
    // without a loop.
    double CurvePrefix[RBandFitter::kPoints + 1];
    double CurveEnergy = 0.0;
    double Template[RBandFitter::kPoints];
    double SquarePrefix[RBandFitter::kPoints + 1];
};

void LoadCurve(RScoreData& data, const float* curve)
{
    data.CurvePrefix[0] = 0.0;
    data.CurveEnergy = 0.0;
    for (int32_t j = 0; j < RBandFitter::kPoints; ++j) {
        data.Curve[j] = curve[j];
        data.CurvePrefix[j + 1] = data.CurvePrefix[j] + data.Curve[j];
        data.CurveEnergy += data.Curve[j] * data.Curve[j];
    }
}

void LoadTemplate(RScoreData& data, const RBandFitCandidate& candidate)
{
    data.SquarePrefix[0] = 0.0;
    for (int32_t j = 0; j < RBandFitter::kPoints; ++j) {
        data.Template[j] = candidate.Template[static_cast<size_t>(j)];
        data.SquarePrefix[j + 1] = data.SquarePrefix[j] + data.Template[j] * data.Template[j];
    }
}

// Score of the template moved by `shift` bins (its value at bin j is T(j + shift), held at its
// end values beyond the ends).
RBandFitScore ScoreShift(const RScoreData& data, int32_t shift, double lower, double upper)
{
    constexpr int32_t n = RBandFitter::kPoints;
    const double first = data.Template[0];
    const double last = data.Template[n - 1];
    // With shift -3, a is 3 and b is n: bins 0 to 2 hold the first value. With shift 3, a is 0 and
    // b is n - 3: the last three bins hold the last value.
    const int32_t a = std::clamp(-shift, 0, n);     // bins before the template's start
    const int32_t b = std::clamp(n - shift, a, n);  // bins up to the template's end
    // v is the energy of the shifted template and l its product with the curve; the held ends
    // enter in closed form.
    double v = a * first * first + (n - b) * last * last;
    double l = first * data.CurvePrefix[a] + last * (data.CurvePrefix[n] - data.CurvePrefix[b]);
    // A shift of n bins or more leaves no overlap, and the indices below would then leave the
    // arrays.
    if (b > a) {
        v += data.SquarePrefix[b + shift] - data.SquarePrefix[a + shift];
        l += Dot(data.Curve + a, data.Template + a + shift, b - a);
    }
    // l / v is the least-squares gain. The error is a parabola in g, so clamping still gives the
    // best gain within the limits. With curve energy 10, l = 4 and v = 2, g falls from 2 to 1 and
    // the error is 10 - 8 + 2 = 4.
    const double g = std::clamp(v > 1e-300 ? l / v : 0.0, lower, upper);
    return {data.CurveEnergy - 2.0 * g * l + g * g * v, RBandFitCandidate::kHome - shift, g};
}

}  // namespace

RBandFitter::RBandFitter() = default;
RBandFitter::~RBandFitter() = default;

double RBandFitter::QToWidth(double q)
{
    // Falls from 1 at Q 0.05 to 0 at Q 20; Q 0.1 gives about 0.99.
    const double w = (q - 20.0) / 19.95;
    return w * w * w * w;
}

bool RBandFitter::TypeHasGain(int32_t type)
{
    // The range test comes first because type indexes a table.
    return type >= 0 && type < 15 && ((kGainShapeMask >> BandTypeShapeTable[type]) & 1u) != 0;
}

bool RBandFitter::IsPassOrNotch(int32_t type)
{
    return type >= 0 && type < 15 && ((kEqPassShapeMask >> BandTypeShapeTable[type]) & 1u) != 0;
}

void RBandFitter::Response(const REqualizerBandFilter& filter, float* out, double floorMagnitude) const
{
    for (int32_t j = 0; j < kPoints; ++j) {
        const std::complex<double> z1 = Z1[static_cast<size_t>(j)];
        const std::complex<double> z2 = Z2[static_cast<size_t>(j)];
        std::complex<double> h(1.0, 0.0);
        for (int32_t k = 0; k < filter.GetSectionCount(); ++k) {
            const RBiquad& s = filter.GetSection(k);
            // The feedback coefficients are stored negated, hence the minus signs in the
            // denominator.
            h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 - s.negA1 * z1 - s.negA2 * z2);
        }
        // The floor keeps the logarithm finite at a true zero: 1e-15 reads as -300 dB, 1e-10 as
        // -200 dB.
        out[j] = static_cast<float>(20.0 * std::log10(std::max(std::abs(h), floorMagnitude)));
    }
}

void RBandFitter::BuildCandidate(RBandFitCandidate& candidate, int32_t type, double q)
{
    candidate.Type = type;
    candidate.Q = q;
    candidate.HasGain = TypeHasGain(type);
    REqualizerBandFilter filter;
    filter.Design(BandTypeShapeTable[type], kTemplateGainDb, kCentreFrequency, SampleRate, q, QToWidth(q), 1.0);
    candidate.Template.resize(kPoints);
    Response(filter, candidate.Template.data(), 1e-15);

    double sum = 0.0;
    for (float t : candidate.Template)
        sum += std::fabs(t);
    // Scaling does not move the correlation peak, and only its position is used. A flat template
    // keeps scale 1 to avoid dividing by zero.
    const double scale = sum > 0.0 ? 1.0 / sum : 1.0;
    candidate.TemplateSpectrum.assign(RBandFitCandidate::kSpectrumPoints, 0.0f);
    for (int32_t j = 0; j < kPoints; ++j)
        candidate.TemplateSpectrum[static_cast<size_t>(j)] =
            static_cast<float>(candidate.Template[static_cast<size_t>(j)] * scale);
    Fft.Forward(candidate.TemplateSpectrum.data());

    if (SampleRate >= 50000.0) {
        candidate.HighestShift = 512;
    } else {
        // The centre stays below about 8000 Q + 200 Hz, where a band still fits under Nyquist.
        const double shift = 341.3333333333333 * std::log10(8000.0 * q + 200.0) - 956.0849051866389;
        candidate.HighestShift = static_cast<int32_t>(std::clamp(std::trunc(shift), 0.0, 512.0));
    }
}

void RBandFitter::Prepare(double sampleRate)
{
    // The candidates depend on the rate alone, so an unchanged rate keeps them.
    if (!Candidates.empty() && std::fabs(sampleRate - SampleRate) < 1e-10)
        return;
    Grid.resize(kPoints);
    Z1.resize(kPoints);
    Z2.resize(kPoints);
    for (int32_t j = 0; j < kPoints; ++j) {
        Grid[static_cast<size_t>(j)] =
            static_cast<float>(std::pow(10.0, kLog20 + j * (kLog20000 - kLog20) / (kPoints - 1)));
        const double w = kTwoPi * Grid[static_cast<size_t>(j)] / sampleRate;
        // The delays z^-1 and z^-2 on the unit circle, tabulated because Response needs them for
        // every candidate.
        Z1[static_cast<size_t>(j)] = 1.0 / std::polar(1.0, w);
        Z2[static_cast<size_t>(j)] = 1.0 / std::polar(1.0, 2.0 * w);
    }
    Fft.SetSize(RBandFitCandidate::kSpectrumPoints);
    Work.assign(RBandFitCandidate::kSpectrumPoints, 0.0f);
    // BuildCandidate reads SampleRate, the delay tables and the sized transform, so all are set
    // before the loop. Clearing the list ends the life of candidates handed out earlier.
    SampleRate = sampleRate;
    Candidates.clear();
    for (const RCandidateRow& row : kRows) {
        if (row.Limit <= 0.0) {
            Candidates.push_back(std::make_unique<RBandFitCandidate>());
            BuildCandidate(*Candidates.back(), row.Type, kSlopeQ);
            continue;
        }
        double q = 0.1;
        do {
            Candidates.push_back(std::make_unique<RBandFitCandidate>());
            BuildCandidate(*Candidates.back(), row.Type, q);
            // Steps of 10 percent give 49 candidates for a limit of 10, 34 for 2.5 and 27 for 1.2.
            q *= 1.1;
        } while (q < row.Limit);
    }
}

RBandFitScore RBandFitter::EvaluateShift(const RBandFitCandidate& candidate, const float* curve, double lower,
                                         double upper, int32_t shift) const
{
    // Held on the heap because the four arrays of doubles are large for a stack.
    auto data = std::make_unique<RScoreData>();
    LoadCurve(*data, curve);
    LoadTemplate(*data, candidate);
    return ScoreShift(*data, shift, lower, upper);
}

RBandFitScore RBandFitter::EvaluateDefault(const RBandFitCandidate& candidate, const float* curve, double lower,
                                           double upper, int32_t step) const
{
    auto data = std::make_unique<RScoreData>();
    LoadCurve(*data, curve);
    LoadTemplate(*data, candidate);
    RBandFitScore best;
    best.Error = kInitialError;
    // Negative shifts move the template up in frequency, so the search runs from the highest
    // centre down, and a tie keeps the higher one. A step below 1 counts as 1, or the loop would
    // not end.
    for (int32_t shift = -candidate.HighestShift; shift <= 511; shift += std::max(step, 1)) {
        const RBandFitScore score = ScoreShift(*data, shift, lower, upper);
        if (score.Error < best.Error)
            best = score;
    }
    return best;
}

void RBandFitter::TransformCurve(const float* curve, float* spectrum)
{
    std::fill(spectrum, spectrum + RBandFitCandidate::kSpectrumPoints, 0.0f);
    // The 512 zeros ahead of the curve are part of the 1024 that EvaluateOptimized takes off the
    // peak index.
    std::memcpy(spectrum + 512, curve, sizeof(float) * kPoints);
    Fft.Forward(spectrum);
}

// Finds one promising position through the spectra and scores only that one exactly. The spectrum
// must come from TransformCurve on the same curve; Work is overwritten.
RBandFitScore RBandFitter::EvaluateOptimized(const RBandFitCandidate& candidate, const float* curve,
                                             const float* curveSpectrum, double lower, double upper)
{
    constexpr int32_t n = RBandFitCandidate::kSpectrumPoints;
    const float* t = candidate.TemplateSpectrum.data();
    float* w = Work.data();
    MultiplyPackedSpectra(w, curveSpectrum, t, n);
    Fft.Inverse(w);
    const auto [low, high] = std::minmax_element(w, w + n);
    // The largest magnitude of either sign counts, since a cut matches the boost template with a
    // negative peak.
    const auto p = static_cast<int32_t>((std::fabs(*low) >= std::fabs(*high) ? low : high) - w);
    const int32_t centre = std::max(std::min(p - 1024, candidate.HighestShift + 511), 0);
    return EvaluateShift(candidate, curve, lower, upper, RBandFitCandidate::kHome - centre);
}

// Appends to result without clearing it and uses curve as its working residual, so the caller's
// data is changed.
void RBandFitter::Fit(float* curve, double sampleRate, std::vector<RFittedBand>& result, int32_t maxBands,
                      bool allowPassNotch, int32_t algorithm, double maxQ)
{
    Prepare(sampleRate);
    if (maxBands < 1)
        return;
    // The floor of 0.1 admits the smallest Q of the series, and the small margin admits a Q equal
    // to the limit despite rounding. A maxQ of 0.5 leaves out the slopes, whose Q is 0.707.
    const double qLimit = std::max(maxQ, 0.1) + 1e-10;
    std::vector<float> curveSpectrum(RBandFitCandidate::kSpectrumPoints);
    std::vector<float> response(kPoints);
    auto data = std::make_unique<RScoreData>();
    int32_t appended = 0;
    for (;;) {
        if (algorithm == kOptimized)
            TransformCurve(curve, curveSpectrum.data());
        // Reloaded each round because the previous band has been subtracted.
        LoadCurve(*data, curve);
        const RBandFitCandidate* winner = nullptr;
        RBandFitScore best;
        best.Error = kInitialError;
        for (const auto& owned : Candidates) {
            const RBandFitCandidate& candidate = *owned;
            if (candidate.Q > qLimit || (!allowPassNotch && IsPassOrNotch(candidate.Type)))
                continue;
            // Types without gain get 1 as both limits, so they match at full depth or not at all.
            const double lower = candidate.HasGain ? -1.0 : 1.0;
            RBandFitScore score;
            if (algorithm == kOptimized) {
                score = EvaluateOptimized(candidate, curve, curveSpectrum.data(), lower, 1.0);
            } else {
                LoadTemplate(*data, candidate);
                for (int32_t shift = -candidate.HighestShift; shift <= 511; ++shift) {
                    const RBandFitScore at = ScoreShift(*data, shift, lower, 1.0);
                    if (at.Error < score.Error)
                        score = at;
                }
            }
            if (score.Error < best.Error) {
                best = score;
                winner = &candidate;
            }
        }
        // Bands found in earlier rounds are already in result when this throws.
        if (winner == nullptr)
            throw RException("Invalid source data. Please perform analysis.");
        RFittedBand band;
        band.Frequency = Grid[static_cast<size_t>(std::clamp(best.Centre, 0, kPoints - 1))];
        // The factor lies in -1 to 1, so a band never exceeds the template gain in either
        // direction.
        band.GainDb = winner->HasGain ? kTemplateGainDb * best.Gain : 0.0;
        band.Q = winner->Q;
        band.Type = winner->Type;
        result.push_back(band);
        // Returns before the subtraction, so the last band stays in curve.
        if (++appended >= maxBands)
            return;
        // The band is designed anew at its real frequency and gain, since a shifted and scaled
        // template only approximates its response.
        REqualizerBandFilter filter;
        filter.Design(BandTypeShapeTable[band.Type], band.GainDb, band.Frequency, SampleRate, band.Q,
                      QToWidth(band.Q), 1.0);
        Response(filter, response.data(), 1e-10);
        for (int32_t j = 0; j < kPoints; ++j)
            curve[j] -= response[static_cast<size_t>(j)];
    }
}
